// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the program's small configuration files as JSON and replacing them atomically
// (settings and window geometry). Main thread only.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>

namespace config_file {

// Far more than either file ever holds; anything larger is not one of ours and counts as absent.
constexpr size_t kMaxSize = 16 * 1024;

// The whole content of a regular file of at most kMaxSize bytes; false when it cannot be opened
// or read, or is larger (a directory, a pipe or a device counts as unreadable).
bool read_all(const std::string& path, std::string& text);

// The text as a JSON object; an empty object when it is not one (damaged, cut short, another
// kind of value).
nlohmann::json object_of(const std::string& text);

// The string value of `key`, or "" when the object has none.
std::string string_at(const nlohmann::json& object, const char* key);

// The value as a JSON string literal, quotes and escapes included; "\"\"" for text that is not
// UTF-8 (JSON could not carry it, and one such value must not cost the others).
std::string quoted(const std::string& value);

// Writes text to path + ".tmp" and renames that over path, so a reader sees either the old or
// the new file, never a part. The temporary file is always created anew as a regular file: a
// stale one is removed first, whatever it is (a pipe there could block the write forever, a link
// could lead elsewhere). When writing fails (a full disk), the temporary file is left and path
// is untouched; when the rename fails, the temporary file is removed. Returns whether path now
// holds text.
bool write_atomically(const std::string& path, const std::string& text);

} // namespace config_file
