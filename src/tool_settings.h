// SPDX-License-Identifier: GPL-3.0-or-later
// The tools' own settings files that can move a cache, read where they are plain text: the Go env
// file (`go env -w`), ~/.npmrc, pip's pip.conf, ~/.gradle/gradle.properties, ~/.condarc and
// containers/storage.conf. Pure parsing over a bounded read; any thread may call these.
#pragma once

#include "catalog_rows.h"

#include <cstddef>
#include <string>

namespace tool_settings {

// Where the file lies for this home and configuration folder; "" for the environment.
std::string file_path(catalog::SettingsFile file, const std::string& home, const std::string& config);

// The value `key` has in the text of such a file, with "~/" (and, where the tool does so,
// "$HOME" and "${HOME}") at its start standing for `home`; "" when the text sets none.
std::string value_in(catalog::SettingsFile file, const std::string& text, const std::string& key,
                     const std::string& home);

// The text of a regular file (display form), at most `max` bytes of it; "" for anything else (a
// FIFO must not block the scan).
std::string read_small(const std::string& path, size_t max = 1 << 20);

} // namespace tool_settings
