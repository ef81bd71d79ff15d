// SPDX-License-Identifier: GPL-3.0-or-later
#include "pins.h"

#include "strutil.h"
#include "tool_settings.h"

#include <sstream>

namespace pins {

namespace {

// A pin file is a line or a few.
constexpr size_t kPinMax = 64 * 1024;

// Gives the lines that still hold text once everything from "#" on is cut and the ends are
// trimmed: "3.11 # main" yields "3.11". Callers can therefore take lines[0] as the first real
// entry.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        line = su::trimmed(line.substr(0, line.find('#')));
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

// A version rather than an alias ("lts/iron", "node", "system"): it begins with a digit, or
// with "v" and a digit.
bool names_a_version(const std::string& v) {
    // A lone "v" puts at equal to the size, so the bounds check rejects it before v[at] is read.
    const size_t at = !v.empty() && v[0] == 'v' ? 1 : 0;
    return at < v.size() && v[at] >= '0' && v[at] <= '9';
}

// asdf's and mise's names for the tools whose versions rows keep.
std::string tool_named(const std::string& name) { return name == "nodejs" ? "node" : name; }

// `channel = "1.75.0"` in a toolchain file's [toolchain] table, or the legacy file's one line.
std::string rust_channel(const std::string& text) {
    for (const std::string& line : lines_of(text)) {
        if (!su::starts_with(line, "channel")) continue;
        const size_t a = line.find('"'), b = line.rfind('"');
        // Takes what lies between the first and last quote; a line with no quotes or just one
        // gives "", which of_file drops.
        return a != std::string::npos && b > a ? line.substr(a + 1, b - a - 1) : "";
    }
    const std::vector<std::string> lines = lines_of(text);
    // A "[" or "=" marks a table or a setting, so only a bare word such as "stable" passes as the
    // legacy form.
    return lines.size() == 1 && lines[0].find_first_of("[=") == std::string::npos ? lines[0] : "";
}

} // namespace

const std::vector<std::string>& file_names() {
    // Allocated once and never deleted, so the returned reference stays valid even while the
    // process exits.
    static const auto* names = new std::vector<std::string>{
        ".nvmrc", ".node-version", ".python-version", ".sdkmanrc", "rust-toolchain", "rust-toolchain.toml",
        ".tool-versions"};
    return *names;
}

std::vector<Pin> of_file(const std::string& name, const std::string& text, const std::string& project) {
    std::vector<Pin> out;
    auto add = [&](const std::string& tool, const std::string& version) {
        // Every branch adds through here, so an empty version or "system", which names no version
        // of its own, never becomes a pin.
        if (!version.empty() && version != "system") out.push_back({tool, version, project});
    };
    const std::vector<std::string> lines = lines_of(text);
    if (name == ".nvmrc" || name == ".node-version") {
        // Only the first entry counts, and an alias such as "lts/iron" gives no pin. The other
        // branches keep aliases, so a Rust "stable" is kept.
        if (!lines.empty() && names_a_version(lines[0])) add("node", lines[0]);
    } else if (name == ".python-version") {
        for (const std::string& line : lines) add("python", line);
    } else if (name == ".sdkmanrc") {
        for (const std::string& line : lines)
            if (const size_t eq = line.find('='); eq != std::string::npos)
                add(su::trimmed(line.substr(0, eq)), su::trimmed(line.substr(eq + 1)));
    } else if (name == "rust-toolchain" || name == "rust-toolchain.toml") {
        add("rust", rust_channel(text));
    } else if (name == ".tool-versions") {
        for (const std::string& line : lines) {
            std::istringstream words(line);
            std::string tool, version;
            // The first word is the tool and each further word is a pin of its own: "python 3.12.1
            // 3.11.7" gives two, and a tool with no version gives none.
            words >> tool;
            while (words >> version) add(tool_named(tool), version);
        }
    }
    return out;
}

// Pins keep the order of the files, and duplicates stay. The file's base name selects the format,
// and its detail field is passed on as the project folder.
std::vector<Pin> read(const std::vector<ScannedInfo>& files) {
    std::vector<Pin> out;
    for (const ScannedInfo& f : files)
        for (Pin& p : of_file(su::basename_of(f.path), tool_settings::read_small(f.path, kPinMax), f.detail))
            out.push_back(std::move(p));
    return out;
}

} // namespace pins
