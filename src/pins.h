// SPDX-License-Identifier: GPL-3.0-or-later
// The versions the user's projects pin in their own files (.nvmrc, .python-version, .sdkmanrc,
// rust-toolchain(.toml), .tool-versions): read from the files a search of the projects root
// found, so that a version manager's row keeps them like the version in use. Pure over small
// reads; any thread.
#pragma once

#include "scanner.h"

#include <string>
#include <vector>

namespace pins {

struct Pin {
    std::string tool;    // "node", "python", "rust", or an SDKMAN! candidate ("java", "gradle")
    std::string version; // as the file writes it ("3.11", "v20.11.0", "21.0.2-tem")
    std::string project; // the folder holding the file (display form)
};

// The names of the files that pin versions.
const std::vector<std::string>& file_names();

// The pins that the text of one such file names; `project` is the folder holding it.
std::vector<Pin> of_file(const std::string& name, const std::string& text, const std::string& project);

// The pins of the files a search found (ScannedInfo of scanner::find_files).
std::vector<Pin> read(const std::vector<ScannedInfo>& files);

} // namespace pins
