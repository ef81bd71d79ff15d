// Reading and atomically replacing the program's small configuration files
// (settings and window geometry). Main thread only, like its two users.
#pragma once

#include <string>

namespace config_file {

// The whole content of a regular file; false when it cannot be opened or read
// (a directory, a pipe or a device counts as unreadable).
bool read_all(const std::string& path, std::string& text);

// Writes text to path + ".tmp" and renames that over path, so a reader sees either
// the old or the new file, never a part. When writing fails (a full disk), the
// temporary file is left and path is untouched; when the rename fails, the
// temporary file is removed. Returns whether path now holds text.
bool write_atomically(const std::string& path, const std::string& text);

} // namespace config_file
