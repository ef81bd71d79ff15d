// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog.h"

#include "catalog_rows.h"
#include "deletion_guard.h"
#include "installations.h"
#include "paths.h"
#include "strutil.h"
#include "tool_settings.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace catalog {

namespace {

struct GroupInfo {
    const char* key; // the group's name in vornix-report's JSON
    const char* title;
    Glyph glyph;
    const char* color;
};

const GroupInfo kGroups[] = {
    {"ides", "IDEs & editors", Glyph::Code, "#FF5B54"},
    {"android", "Android", Glyph::Phone, "#FF8A2B"},
    {"java", "Java & Gradle", Glyph::Cube, "#FFB020"},
    {"javascript", "JavaScript & Node", Glyph::Box, "#FF3D91"},
    {"python", "Python", Glyph::Snake, "#FF7EB0"},
    {"otherLangs", "Rust, Go & others", Glyph::Gear, "#FF9C6B"},
    {"projects", "Your projects", Glyph::Folder, "#FF599E"},
    {"logs", "Logs", Glyph::Doc, "#FFD93D"},
    // A violet that sits with the warm colours above in both palettes and carries white glyphs.
    {"aiData", "AI & data", Glyph::Spark, "#A66CFF"},
};

struct SafetyInfo {
    const char* key; // the level's name in vornix-report's JSON
    const char* title;
    const char* explanation;
    const char* color;
};

const SafetyInfo kSafety[] = {
    {"safe", "Safe", "Recreated automatically on the next build or launch.", "#34A853"},
    {"caution", "Caution", "Recreated or downloaded again when needed — costs time, not data.", "#F5A623"},
    {"risky", "Risky", "May hold data that cannot be recreated.", "#E5484D"},
};

const GroupInfo* group_info(GroupKind g) {
    auto i = static_cast<int32_t>(g);
    return i >= 0 && i < static_cast<int32_t>(GroupKind::_Count) ? &kGroups[i] : nullptr;
}

const SafetyInfo* safety_info(SafetyLevel s) {
    auto i = static_cast<int32_t>(s);
    return i >= 0 && i <= static_cast<int32_t>(SafetyLevel::Risky) ? &kSafety[i] : nullptr;
}

// Guards the projects root and the catalog cache; never taken twice by one thread.
std::mutex g_mutex;
std::string g_projects_root;
std::vector<CategoryDef> g_cached;
// No path equals this, so the first call of all() always builds.
std::string g_built_for = "\x01";

// The caller holds g_mutex.
std::string root_locked() { return g_projects_root.empty() ? real_home() : g_projects_root; }

std::string h(const char* rel) {
    std::string home = real_home();
    return home.empty() ? std::string() : home + "/" + rel;
}

bool dir_exists(const std::string& p) {
    struct stat st;
    return !p.empty() && stat(to_scan_path(p).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Inside a sandbox the variables describe the sandbox, not the user's real folders. Flatpak passes
// the host's own as HOST_XDG_CACHE_HOME and the like; a Snap tells nothing of them.
std::string xdg(const char* var, const char* fallback) {
    std::string v;
    if (running_in_flatpak()) v = env_value(("HOST_" + std::string(var)).c_str());
    else if (!running_in_snap()) v = env_value(var);
    return !v.empty() && v[0] == '/' ? v : h(fallback);
}

// The SDK at its default places; ANDROID_HOME and ANDROID_SDK_ROOT move each of its rows.
std::string android_sdk() {
    for (const char* rel : {"Android/Sdk", "Android/sdk", ".android-sdk"}) {
        std::string p = h(rel);
        if (dir_exists(p)) return p;
    }
    return "";
}

// The base directories of this machine; empty where there is none.
struct Bases {
    std::string home, cache, data, config, sdk, projects;

    // Where the XDG base lies when its variable is not set.
    std::string at_home(Base b) const {
        const char* rel = b == Base::Cache ? "/.cache" : b == Base::Data ? "/.local/share" : "/.config";
        return home.empty() ? home : home + rel;
    }

    const std::string& of(Base b) const {
        switch (b) {
        case Base::Home: return home;
        case Base::Cache: return cache;
        case Base::Data: return data;
        case Base::Config: return config;
        case Base::Sdk: return sdk;
        case Base::Projects: break;
        }
        return projects;
    }
};

// The login name, as the tools that put it into a path read it: USER, else the password entry.
std::string user_name() {
    const std::string v = env_value("USER");
    if (!v.empty() && v.find('/') == std::string::npos) return v;
    const passwd* pw = getpwuid(getuid());
    return pw && pw->pw_name && *pw->pw_name && !std::strchr(pw->pw_name, '/') ? pw->pw_name : "";
}

std::string with_user(const std::string& part) {
    const size_t at = part.find("$USER");
    if (at == std::string::npos) return part;
    const std::string user = user_name();
    return user.empty() ? std::string() : part.substr(0, at) + user + part.substr(at + 5);
}

std::string default_path(const Location& where, const Bases& bases) {
    if (where.base == Base::Projects) return bases.projects;
    const std::string& base = bases.of(where.base);
    const std::string part = with_user(where.part);
    if (base.empty() || part.empty()) return "";
    return where.base == Base::Home ? base + "/" + part : base + part;
}

// The tools' settings files, each read once per build.
struct Settings {
    std::string home, config;
    std::map<SettingsFile, std::pair<std::string, std::string>> files; // path, text

    const std::pair<std::string, std::string>& file(SettingsFile f) {
        auto found = files.find(f);
        if (found != files.end()) return found->second;
        const std::string path = tool_settings::file_path(f, home, config);
        return files[f] = {path, tool_settings::read_small(path)};
    }

    // The setting's value as given (of a list, its first entry) and the file it came from.
    std::pair<std::string, std::string> value(const Relocation& move) {
        std::string value, from;
        if (move.file == SettingsFile::Environment) {
            value = env_value(move.var.c_str());
        } else {
            const auto& [path, text] = file(move.file);
            value = tool_settings::value_in(move.file, text, move.var, home);
            from = path;
        }
        if (move.list_separator && !move.every_entry) value = value.substr(0, value.find(move.list_separator));
        return {value, from};
    }
};

// The path itself, or an ancestor of one of the home's protected folders, is one the guard keeps.
bool guarded(const std::string& path) {
    const char* reason = deletion_guard::reason_key(path);
    if (reason && std::strcmp(reason, deletion_guard::kReadOnly) != 0) return true;
    for (const std::string& kept : deletion_guard::protected_exact())
        if (kept != path && deletion_guard::is_inside(kept, path)) return true;
    return false;
}

// Why a setting's own value, before any suffix, cannot be a tool's folder; null when it can. A
// place the guard would never let go of (the home, a user folder, a system folder, what leads
// there) cannot be a tool's cache: such a value is a mistake, and only the default is listed.
const char* unusable(const std::string& value) {
    if (value.empty() || value[0] != '/') return "relative";
    if (!dir_exists(value)) return "missing";
    const std::string written = deletion_guard::normalize(value);
    const std::string real = to_display_path(canonical_path(to_scan_path(written)));
    return guarded(written) || guarded(real) ? "protected" : nullptr;
}

struct Candidate {
    CategoryDef def;
    std::string fallback; // the default path, for a relocation given up
    std::string tool_root; // the followed setting's own folder, when the place lies below it
    std::vector<std::string> alternates; // the other default folders, listed too where they exist
};

// The entries of a setting's value: of a list whose every entry counts, each one; else the value.
std::vector<std::string> entries_of(const std::string& value, const Relocation& move) {
    if (!move.every_entry) return {value};
    std::vector<std::string> out;
    for (size_t from = 0, to; from <= value.size(); from = to + 1) {
        to = std::min(value.find(move.list_separator, from), value.size());
        if (to > from) out.push_back(value.substr(from, to - from));
    }
    return out;
}

// The folders at which a setting puts the place; each entry that cannot be one is noted.
std::vector<std::string> usable_entries(const std::string& value, const std::string& from, const Relocation& move,
                                        CategoryDef& def) {
    std::vector<std::string> out;
    for (const std::string& entry : entries_of(value, move)) {
        if (const char* why = unusable(entry)) def.ignored.push_back({move.var, from, entry, why});
        else out.push_back(deletion_guard::normalize(entry));
    }
    return out;
}

// A place below an XDG base that its variable moved from the home's default is moved like one a
// tool's variable moved: what is left at the home's default is listed as well.
void follow_base(Candidate& c, const Location& where, const Bases& bases) {
    const char* var = where.base == Base::Cache ? "XDG_CACHE_HOME"
                      : where.base == Base::Data ? "XDG_DATA_HOME"
                      : where.base == Base::Config ? "XDG_CONFIG_HOME"
                                                   : nullptr;
    const std::string& base = bases.of(where.base);
    const std::string at_home = var ? bases.at_home(where.base) : std::string();
    if (!var || base.empty() || at_home.empty() || base == at_home || c.def.path.empty()) return;
    // Inside a Flatpak the host's value came as HOST_XDG_..., which is what the report names.
    c.def.relocated_by = running_in_flatpak() ? std::string("HOST_") + var : std::string(var);
    c.fallback = at_home + with_user(where.part);
}

Candidate resolve(const Row& row, const Bases& bases, Settings& settings) {
    Candidate c{row.def, default_path(row.where, bases), "", {}};
    c.def.path = c.fallback;
    for (const std::string& part : row.where.also_parts) {
        Location alt = row.where;
        alt.part = part;
        c.alternates.push_back(default_path(alt, bases));
    }
    for (const Relocation& move : row.where.moves) {
        const auto [value, from] = settings.value(move);
        if (value.empty()) continue;
        const std::vector<std::string> folders = usable_entries(value, from, move, c.def);
        if (folders.empty()) continue;
        const std::string& root = folders.front();
        c.def.also_at.assign(folders.begin() + 1, folders.end());
        c.def.path = root + move.suffix;
        c.def.relocated_by = move.var;
        c.def.relocated_in = from;
        if (!move.suffix.empty() && !move.list_separator) c.tool_root = root;
        break;
    }
    return c;
}

bool lists_children(const CategoryDef& d) {
    return d.listing == ListingKind::ChildDirectories || d.listing == ListingKind::ChildItems ||
           d.listing == ListingKind::NestedDirectories;
}

// A place inside another would count its bytes twice. The table has none but by design (an
// outer place leaves the inner one out, or measures it elsewhere); a variable can make one. An
// outer place that lists its children then leaves the inner one out; otherwise the relocation
// that caused it is given up.
void settle_overlaps(std::vector<Candidate>& cands) {
    for (bool changed = true; changed;) {
        changed = false;
        for (Candidate& outer : cands)
            for (Candidate& inner : cands) {
                CategoryDef &o = outer.def, &i = inner.def;
                if (&outer == &inner || o.path.empty() || i.path.empty()) continue;
                if (o.listing == ListingKind::Recursive || i.listing == ListingKind::Recursive) continue;
                if ((o.relocated_by.empty() && i.relocated_by.empty()) || !deletion_guard::is_inside(i.path, o.path))
                    continue;
                if (lists_children(o) && deletion_guard::is_direct_child(i.path, o.path)) {
                    const std::string name = i.path.substr(o.path.size() + 1);
                    if (std::find(o.left_out.begin(), o.left_out.end(), name) == o.left_out.end())
                        o.left_out.push_back(name);
                    continue;
                }
                Candidate& back = i.relocated_by.empty() ? outer : inner;
                back.def.path = back.fallback;
                back.def.relocated_by.clear();
                back.def.relocated_in.clear();
                changed = true;
            }
    }
}

// "../version" below ".../versions" is ".../version".
std::string beside(std::string path, const std::string& rel) {
    size_t at = 0;
    for (; rel.compare(at, 3, "../") == 0; at += 3) path = su::parent_of(path);
    return path.empty() ? path : su::join_path(path, rel.substr(at));
}

bool overlap(const std::string& a, const std::string& b) {
    return deletion_guard::is_inside(a, b) || deletion_guard::is_inside(b, a);
}

// Every folder a place of a listing row lies at, each as written and where it really is.
std::vector<std::string> places_of(const std::vector<Candidate>& cands) {
    std::vector<std::string> out;
    for (const Candidate& c : cands) {
        if (c.def.listing == ListingKind::Recursive) continue;
        for (const std::string& p : c.def.also_at) out.push_back(p);
        if (!c.def.path.empty()) out.push_back(c.def.path);
    }
    return out;
}

bool overlaps_any(const std::string& path, const std::vector<std::string>& places) {
    const std::string real = canonical_path(to_scan_path(path));
    for (const std::string& p : places)
        if (overlap(path, p) || overlap(real, canonical_path(to_scan_path(p)))) return true;
    return false;
}

// A moved place still lists what is left at its default, unless that folder is the new one or
// lies inside or around any other place, whose bytes it would count again.
void keep_defaults(std::vector<Candidate>& cands) {
    for (Candidate& c : cands) {
        if (c.def.relocated_by.empty() || !dir_exists(c.fallback)) continue;
        if (!overlaps_any(c.fallback, places_of(cands))) c.def.also_at.push_back(c.fallback);
    }
}

// The other default folders of a place are listed where they exist, each once.
void keep_alternates(std::vector<Candidate>& cands) {
    for (Candidate& c : cands)
        for (const std::string& alt : c.alternates)
            if (dir_exists(alt) && !overlaps_any(alt, places_of(cands))) c.def.also_at.push_back(alt);
}

// What the project search never enters: every other row's places, the folders of the tools
// whose settings were followed, and the tools' installations at their default places.
std::vector<std::string> not_searched(const std::vector<Candidate>& cands, const std::string& home) {
    std::vector<std::string> out = installations::home_folders(home);
    for (const std::string& p : places_of(cands)) out.push_back(p);
    for (const Candidate& c : cands)
        if (!c.tool_root.empty()) out.push_back(c.tool_root);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// `root` is the projects root the list is built for.
std::vector<CategoryDef> build(const std::string& root) {
    Bases bases;
    bases.home = real_home();
    if (bases.home.empty()) return {};
    bases.cache = xdg("XDG_CACHE_HOME", ".cache");
    bases.data = xdg("XDG_DATA_HOME", ".local/share");
    bases.config = xdg("XDG_CONFIG_HOME", ".config");
    bases.sdk = android_sdk();
    bases.projects = root;
    Settings settings{bases.home, bases.config, {}};
    std::vector<Candidate> cands;
    for (const Row& row : rows()) cands.push_back(resolve(row, bases, settings));
    settle_overlaps(cands);
    // The table's own nesting (settled above) holds below a moved XDG base as it does at home.
    for (size_t k = 0; k < cands.size(); ++k)
        if (cands[k].def.relocated_by.empty()) follow_base(cands[k], rows()[k].where, bases);
    keep_defaults(cands);
    keep_alternates(cands);
    for (Candidate& c : cands)
        if (!dir_exists(c.def.path) && !c.def.also_at.empty()) {
            // Moved to a folder the tool has not made yet: what is left at the default is listed.
            c.def.path = c.def.also_at.front();
            c.def.also_at.erase(c.def.also_at.begin());
            c.def.relocated_by.clear();
            c.def.relocated_in.clear();
        }
    const std::vector<std::string> skipped = not_searched(cands, bases.home);
    std::vector<CategoryDef> out;
    for (Candidate& c : cands) {
        CategoryDef& d = c.def;
        if (d.current != CurrentMarker::None && d.current != CurrentMarker::CurrentLink)
            d.current_path = beside(d.path, d.current_path);
        if (d.listing == ListingKind::Recursive || !d.pinned_tool.empty()) d.not_searched = skipped;
        if (!d.pinned_tool.empty()) d.pins_below = root;
        if (dir_exists(d.path)) out.push_back(std::move(d));
    }
    return out;
}

} // namespace

const char* group_key(GroupKind g) {
    const GroupInfo* info = group_info(g);
    return info ? info->key : "";
}

const char* group_title(GroupKind g) {
    const GroupInfo* info = group_info(g);
    return info ? info->title : "";
}

Glyph group_glyph(GroupKind g) {
    const GroupInfo* info = group_info(g);
    return info ? info->glyph : Glyph::Box;
}

const char* group_color(GroupKind g) {
    const GroupInfo* info = group_info(g);
    return info ? info->color : "#FF599E";
}

const char* safety_key(SafetyLevel s) {
    const SafetyInfo* info = safety_info(s);
    return info ? info->key : "";
}

const char* safety_title(SafetyLevel s) {
    const SafetyInfo* info = safety_info(s);
    return info ? info->title : "";
}

const char* safety_explanation(SafetyLevel s) {
    const SafetyInfo* info = safety_info(s);
    return info ? info->explanation : "";
}

const char* safety_color(SafetyLevel s) {
    const SafetyInfo* info = safety_info(s);
    return info ? info->color : "#888888";
}

std::string projects_root() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return root_locked();
}

void set_projects_root(const std::string& root) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_projects_root = root;
}

const std::vector<CategoryDef>& all() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string root = root_locked();
    if (root != g_built_for) {
        g_cached = build(root);
        g_built_for = std::move(root);
    }
    return g_cached;
}

std::vector<std::string> known_ids() {
    std::vector<std::string> ids;
    for (const Row& row : rows()) ids.push_back(row.def.id);
    return ids;
}

std::vector<std::string> relocation_variables() {
    std::vector<std::string> vars;
    for (const Row& row : rows())
        for (const Relocation& move : row.where.moves)
            if (move.file == SettingsFile::Environment && std::find(vars.begin(), vars.end(), move.var) == vars.end())
                vars.push_back(move.var);
    return vars;
}

// Both lists are heap-held and never freed: a listing job that outlived its deadline
// may still read them while the process exits.
const std::vector<std::string>& recursive_skip() {
    static const auto* names = new std::vector<std::string>{
        ".cache", ".local", ".config", ".var", "snap", ".steam", ".wine", ".gradle",
        ".m2", ".npm", ".cargo", ".rustup", ".nuget", ".ivy2", ".android", "Android",
        "go", ".git", ".svn", ".Trash", "Music", "Pictures", "Videos", "Downloads"};
    return *names;
}

const std::vector<std::string>& recursive_claimed() {
    static const auto* names = [] {
        auto* list = new std::vector<std::string>;
        for (const Row& row : rows())
            if (row.def.listing == ListingKind::Recursive)
                for (const std::string& name : row.def.names)
                    if (std::find(list->begin(), list->end(), name) == list->end()) list->push_back(name);
        return list;
    }();
    return *names;
}

} // namespace catalog
