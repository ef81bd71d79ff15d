// SPDX-License-Identifier: GPL-3.0-or-later
// What a JavaScript project's own build script writes: whether `npm run build` fills a folder
// such as dist, read from package.json (and tsconfig.json for tsc). Pure; any thread.
#pragma once

#include <string>

namespace build_scripts {

// Whether the build script of the package.json text `package_json` writes the folder `folder`
// beside it: the script names it, or runs a bundler whose output goes there by default (for
// tsc: the outDir of `tsconfig`, the text of tsconfig.json, "" when there is none).
bool writes(const std::string& package_json, const std::string& tsconfig, const std::string& folder);

} // namespace build_scripts
