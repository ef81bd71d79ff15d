// SPDX-License-Identifier: GPL-3.0-or-later
// Small byte-string helpers shared by the system-facing units: prefix tests, path components,
// joining, UTF-8 checks and a version-aware order. Pure functions, safe on any thread; nothing
// here touches the file system or resolves "." and "..".
#pragma once

#include <cstddef>
#include <string>

namespace su {

std::string lower_ascii(std::string s);
bool starts_with(const std::string& text, const std::string& prefix);
bool ends_with(const std::string& text, const std::string& suffix);
// Without the spaces, tabs, carriage returns and line feeds at either end.
std::string trimmed(const std::string& s);
// Last component, trailing slashes ignored; "/" stays "/".
std::string basename_of(const std::string& path);
// Containing directory, trailing slashes ignored; "" for "/" and for a bare name.
std::string parent_of(const std::string& path);
// "." or "..", the two directory entries that name no entry of their own.
bool is_dot_or_dotdot(const char* name);
std::string join_path(const std::string& base, const std::string& tail);
// Lower-cased extension without the dot; "" for hidden names like ".bashrc".
std::string extension_of(const std::string& name);
// Longest prefix of at most max bytes that does not split a UTF-8 sequence.
std::string truncate_utf8(const std::string& text, std::size_t max);
// Structural check only: overlong forms and surrogates are not rejected.
bool is_valid_utf8(const std::string& text);
// Every byte that starts no well-formed sequence becomes U+FFFD.
std::string sanitize_utf8(const std::string& text);
// Version-aware byte-string order: 9 < 10, 30.0.3 < 34.0.0, "007" equals "7".
bool natural_less(const std::string& a, const std::string& b);

} // namespace su
