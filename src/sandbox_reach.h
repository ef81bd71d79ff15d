// SPDX-License-Identifier: GPL-3.0-or-later
// The places a tool variable names where the Flatpak cannot see: only the home is shared with it,
// so ANDROID_HOME=/opt/android-sdk would leave its place out without a word. The window names each
// one and the command that grants it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sandbox_reach {

struct Unseen {
    std::string variable, path;
};

// Of `variables`, those whose value (`value` gives it, "" when unset) is an absolute path outside
// the home that `exists` cannot find; of a list such as GOPATH, its first entry. The home is shared
// with the sandbox: a folder missing there is simply missing.
std::vector<Unseen> unseen(const std::vector<std::string>& variables,
                           const std::function<std::string(const std::string&)>& value, const std::string& home,
                           const std::function<bool(const std::string&)>& exists);

// Every variable that moves a place: the catalog's, and the Android SDK's.
std::vector<std::string> place_variables();

// The command that grants the sandbox the folder, for the user to run outside it.
std::string grant_command(const std::string& path);

} // namespace sandbox_reach
