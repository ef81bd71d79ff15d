// SPDX-License-Identifier: GPL-3.0-or-later
#include "sandbox_reach.h"

#include "catalog.h"
#include "mounts.h"

#include <algorithm>

namespace sandbox_reach {

// Asks `value` once per variable and keeps the order of `variables`; `exists` is called only for
// an absolute path outside the home.
std::vector<Unseen> unseen(const std::vector<std::string>& variables,
                           const std::function<std::string(const std::string&)>& value, const std::string& home,
                           const std::function<bool(const std::string&)>& exists) {
    std::vector<Unseen> out;
    for (const std::string& variable : variables) {
        const std::string v = value(variable);
        // Without a colon, find gives npos and substr keeps the whole value; "/a:/b" gives "/a",
        // while ":/b" gives an empty entry, which is skipped.
        const std::string first = v.substr(0, v.find(':'));
        if (first.empty() || first[0] != '/' || mounts::at_or_under(first, home) || exists(first)) continue;
        out.push_back({variable, first});
    }
    return out;
}

std::vector<std::string> place_variables() {
    std::vector<std::string> out = catalog::relocation_variables();
    // The search keeps a name the catalog already gives from being listed, and so reported, twice.
    for (const char* sdk : {"ANDROID_HOME", "ANDROID_SDK_ROOT"})
        if (std::find(out.begin(), out.end(), sdk) == out.end()) out.push_back(sdk);
    return out;
}

std::string grant_command(const std::string& path) {
    // A path with a space or a quote is quoted for the shell.
    const bool plain = path.find_first_of(" '\"\\$`") == std::string::npos;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped one and reopens it: /it's becomes '/it'\''s'.
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    return "flatpak override --user --filesystem=" + (plain ? path : quoted) + " org.example.Vornix";
}

} // namespace sandbox_reach
