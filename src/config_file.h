// Reading the program's small configuration files, finding a value in them, and
// replacing them atomically (settings and window geometry). Main thread only.
#pragma once

#include <cstddef>
#include <string>

namespace config_file {

// The whole content of a regular file; false when it cannot be opened or read
// (a directory, a pipe or a device counts as unreadable).
bool read_all(const std::string& path, std::string& text);

// Where the value of "key" begins in a file's text: just after the first ":" that follows
// the first occurrence of the key in double quotes. npos when either is missing. The
// files are read this leniently: no nesting, no escapes, other content ignored.
size_t value_after_key(const std::string& text, const std::string& key);

// Writes text to path + ".tmp" and renames that over path, so a reader sees either
// the old or the new file, never a part. When writing fails (a full disk), the
// temporary file is left and path is untouched; when the rename fails, the
// temporary file is removed. Returns whether path now holds text.
bool write_atomically(const std::string& path, const std::string& text);

} // namespace config_file
