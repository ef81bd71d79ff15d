// SPDX-License-Identifier: GPL-3.0-or-later
#include "versions.h"

#include "paths.h"
#include "strutil.h"
#include "tool_settings.h"

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace versions {

namespace {

// Marker files are a line or a few; the cap keeps a runaway file from stalling the scan.
constexpr size_t kMarkerMax = 64 * 1024;
// An alias naming an alias naming ...: more hops than this is a loop.
constexpr int kAliasHops = 8;

std::string read_small(const std::string& path) { return tool_settings::read_small(path, kMarkerMax); }

std::string first_line(const std::string& text) { return su::trimmed(text.substr(0, text.find('\n'))); }

std::string name_of(const Item& it) { return su::basename_of(it.path); }

// The item a version name stands for: the one called exactly so, else the newest of those it is
// a prefix of ("3.12" for 3.12.1; "stable" for stable-x86_64-unknown-linux-gnu). `strip` is a
// letter both may begin with that does not count ("v20" and "20" for nvm).
// With `folder`, only the items in a folder of that name count (SDKMAN!'s candidates).
const Item* match(const std::vector<Item>& items, std::string wanted, char strip = '\0', const std::string& folder = "") {
    auto bare = [strip](std::string s) { return strip && !s.empty() && s[0] == strip ? s.substr(1) : s; };
    wanted = bare(wanted);
    if (wanted.empty()) return nullptr;
    const Item* best = nullptr;
    for (const Item& it : items) {
        if (!folder.empty() && su::basename_of(su::parent_of(it.path)) != folder) continue;
        const std::string name = bare(name_of(it));
        if (name == wanted) return &it;
        const bool prefix = su::starts_with(name, wanted + ".") || su::starts_with(name, wanted + "-");
        if (prefix && (!best || su::natural_less(bare(name_of(*best)), name))) best = &it;
    }
    return best;
}

const Item* newest_by_name(const std::vector<Item>& items) {
    const Item* best = nullptr;
    for (const Item& it : items)
        if (!best || su::natural_less(name_of(*best), name_of(it))) best = &it;
    return best;
}

// pyenv: each line names a version in use; "system" is the machine's own Python.
std::vector<const Item*> from_version_file(const std::vector<Item>& items, const std::string& file) {
    std::vector<const Item*> out;
    std::istringstream lines(read_small(file));
    for (std::string line; std::getline(lines, line);) {
        line = su::trimmed(line);
        if (line.empty() || line[0] == '#' || line == "system") continue;
        if (const Item* it = match(items, line)) out.push_back(it);
    }
    return out;
}

// nvm: the default alias names a version, a prefix of one, "node" (the newest) or another
// alias ("lts/iron", "lts/*"), whose file lies beside it.
std::vector<const Item*> from_nvm_alias(const std::vector<Item>& items, const std::string& file) {
    const std::string alias_dir = su::parent_of(file);
    std::string value = first_line(read_small(file));
    for (int hop = 0; hop < kAliasHops && !value.empty(); ++hop) {
        if (value == "node" || value == "stable") return {newest_by_name(items)};
        if (value.find("..") != std::string::npos) return {};
        const std::string next = first_line(read_small(su::join_path(alias_dir, value)));
        if (next.empty()) break;
        value = next;
    }
    const Item* it = match(items, value, 'v');
    return it ? std::vector<const Item*>{it} : std::vector<const Item*>{};
}

// rustup: default_toolchain = "stable-x86_64-unknown-linux-gnu" (or just "stable").
std::vector<const Item*> from_rustup_settings(const std::vector<Item>& items, const std::string& file) {
    std::istringstream lines(read_small(file));
    for (std::string line; std::getline(lines, line);) {
        line = su::trimmed(line);
        if (!su::starts_with(line, "default_toolchain")) continue;
        const size_t a = line.find('"'), b = line.rfind('"');
        if (a == std::string::npos || b <= a) return {};
        const Item* it = match(items, line.substr(a + 1, b - a - 1));
        return it ? std::vector<const Item*>{it} : std::vector<const Item*>{};
    }
    return {};
}

// sdkman: TOOL/current links to the version of TOOL in use.
std::vector<const Item*> from_current_links(const std::vector<Item>& items, const std::string& link_name) {
    std::vector<const Item*> out;
    std::map<std::string, std::string> target_of; // folder -> the name its link points at
    for (const Item& it : items) {
        const std::string dir = su::parent_of(it.path);
        if (!target_of.count(dir)) {
            char buf[PATH_MAX];
            const ssize_t n = readlink(to_scan_path(su::join_path(dir, link_name)).c_str(), buf, sizeof buf - 1);
            target_of[dir] = n > 0 ? su::basename_of(std::string(buf, static_cast<size_t>(n))) : "";
        }
        if (!target_of[dir].empty() && target_of[dir] == name_of(it)) out.push_back(&it);
    }
    return out;
}

std::vector<const Item*> in_use_items(const std::vector<Item>& items, const CategoryDef& def) {
    switch (def.current) {
    case CurrentMarker::VersionFile: return from_version_file(items, def.current_path);
    case CurrentMarker::NvmAlias: return from_nvm_alias(items, def.current_path);
    case CurrentMarker::CurrentLink: return from_current_links(items, def.current_path);
    case CurrentMarker::RustupDefault: return from_rustup_settings(items, def.current_path);
    case CurrentMarker::None: break;
    }
    return {};
}

// The newest of the versions in each folder (a nested category has one folder per tool).
std::vector<size_t> newest_per_folder(const std::vector<Item>& items, NewestBy by) {
    std::map<std::string, size_t> best;
    std::vector<std::string> order;
    for (size_t k = 0; k < items.size(); ++k) {
        const std::string dir = su::parent_of(items[k].path);
        auto found = best.find(dir);
        if (found == best.end()) {
            best[dir] = k;
            order.push_back(dir);
            continue;
        }
        const Item& b = items[found->second];
        const bool newer = by == NewestBy::Time ? items[k].modified > b.modified
                                                : su::natural_less(b.name, items[k].name);
        if (newer) found->second = k;
    }
    std::vector<size_t> out;
    for (const std::string& dir : order) out.push_back(best[dir]);
    return out;
}

void keep(Item& it) {
    it.safety = SafetyLevel::Risky;
    it.keep_hint = true;
}

} // namespace

std::vector<std::string> in_use(const std::vector<Item>& items, const CategoryDef& def) {
    std::vector<std::string> paths;
    for (const Item* it : in_use_items(items, def))
        if (std::find(paths.begin(), paths.end(), it->path) == paths.end()) paths.push_back(it->path);
    return paths;
}

namespace {

std::vector<std::pair<std::string, std::string>> pinned(const std::vector<Item>& items, const CategoryDef& def,
                                                         const std::vector<pins::Pin>& pins) {
    std::vector<std::pair<std::string, std::string>> out; // item path, project
    if (def.pinned_tool.empty()) return out;
    const bool by_folder = def.pinned_tool == "*";
    for (const pins::Pin& pin : pins) {
        if (!by_folder && pin.tool != def.pinned_tool) continue;
        const Item* it = match(items, pin.version, def.pinned_tool == "node" ? 'v' : '\0', by_folder ? pin.tool : "");
        if (it) out.emplace_back(it->path, pin.project);
    }
    return out;
}

} // namespace

void mark_kept(std::vector<Item>& items, const CategoryDef& def, const std::vector<pins::Pin>& pins) {
    if (!def.keep_newest || items.empty()) return;
    for (size_t k : newest_per_folder(items, def.newest_by)) keep(items[k]);
    const std::vector<std::string> current = in_use(items, def);
    for (Item& it : items)
        if (std::find(current.begin(), current.end(), it.path) != current.end()) {
            keep(it);
            it.current_version = true;
        }
    for (const auto& [path, project] : pinned(items, def, pins))
        for (Item& it : items)
            if (it.path == path && it.pinned_by.empty()) {
                keep(it);
                it.pinned_by = project;
            }
}

} // namespace versions
