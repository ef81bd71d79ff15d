// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in knowledge of where developer leftovers live: the category record,
// its enumerations, the group and safety metadata, and the list of categories
// that exist on this machine. Metadata is pure; the projects root and the
// catalog cache sit behind one catalog-wide mutex, so any thread may call these.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The numbers are fixed: new values go last.
enum class GroupKind : int32_t { Ides, Android, Java, JavaScript, Python, OtherLangs, Projects, Logs, AiData, _Count };
enum class SafetyLevel : int32_t { Safe, Caution, Risky };
enum class Glyph : int32_t {
    Box, Cube, Phone, Doc, Wrench, Code, Layers, Puzzle, Snake, Gear, Folder, Pencil, Clock,
    Spark, Tag, Server, Database,
};
// NestedDirectories: the directories `nest_depth` levels below the path, named by their
// path below it ("java/21.0.2-tem").
enum class ListingKind : int32_t { ChildDirectories, ChildItems, SelfFolder, Recursive, NestedDirectories };
// How a version manager names the version in use (kept like the newest, never Safe).
enum class CurrentMarker : int32_t {
    None,
    VersionFile,   // a file whose lines name versions ("3.12.1", or a prefix of one)
    NvmAlias,      // an alias file naming a version, a prefix of one or another alias
    CurrentLink,   // a link named `current_path` beside the versions, pointing at one of them
    RustupDefault, // a settings file whose default_toolchain names one
};
// Which child of a keep-newest category is the newest.
enum class NewestBy : int32_t { Name, Time };

// A tool's setting that names a place but was not followed, and why.
struct IgnoredSetting {
    std::string variable; // the variable, or the key in `file`
    std::string file;     // the settings file it was read from; "" for the environment
    std::string value;
    std::string reason; // "relative", "missing" or "protected"
};

struct CategoryDef {
    std::string id;
    GroupKind group = GroupKind::Ides;
    std::string title;    // translation key
    std::string subtitle; // translation key
    Glyph glyph = Glyph::Box;
    std::string path; // display form; the projects root for Recursive
    ListingKind listing = ListingKind::ChildDirectories;
    std::vector<std::string> names; // Recursive only: exact folder names searched for
    int32_t max_depth = 5;
    SafetyLevel safety = SafetyLevel::Safe;
    bool keep_newest = false;
    // The tool's variable that moved the place away from its default; "" at the default.
    std::string relocated_by;
    // The settings file `relocated_by` was read from; "" for the environment.
    std::string relocated_in;
    // Folders listed as well as `path`: what is left at the default of a place that was moved.
    std::vector<std::string> also_at;
    // Settings that would have moved the place and why they were not followed.
    std::vector<IgnoredSetting> ignored;
    // The tool whose versions the user's projects pin in their own files ("node", "python",
    // "rust"; "*": the tool is the folder each version lies in, as SDKMAN!'s candidates); "" none.
    std::string pinned_tool;
    // With a pinned tool: the projects root, below which the projects' files are looked for.
    std::string pins_below;
    // Recursive, and rows with a pinned tool: folders a search of the projects root never enters
    // (other rows' places, tools' installations).
    std::vector<std::string> not_searched;
    NewestBy newest_by = NewestBy::Name;
    CurrentMarker current = CurrentMarker::None;
    // CurrentLink: the link's name beside the versions; else the marker file (display form).
    std::string current_path;
    // NestedDirectories: how many levels below `path` the entries lie; `names`, when not empty,
    // are the names accepted at the deepest level, and `parent_prefix` what their parent's
    // name must begin with.
    int32_t nest_depth = 1;
    std::string parent_prefix;
    // Only entries named like a version or build number (digits and dots).
    bool versions_only = false;
    // Children of `path` that are not listed: another row lists them.
    std::vector<std::string> left_out;
    // Folders directly inside each entry that another row lists: not counted in the entry's size.
    std::vector<std::string> measured_elsewhere;
    // Files beside an entry that belong to it and go with it: the entry's name without
    // `entry_suffix`, followed by one of these ("Pixel.avd" and "Pixel.ini").
    std::string entry_suffix;
    std::vector<std::string> companion_suffixes;
    // Why the place has its level, in one line shown on its page (a translation key); "" none.
    std::string level_reason;
    // The tool's own command that reclaims the place. Its entries may hold data only the tool can
    // tell apart, so the program never deletes them itself: they are never selected. "" none.
    std::string reclaim_command;
    // A file directly inside each entry whose first line, a path, is shown as the entry's detail
    // (the project a pipenv environment was made for); "" none.
    std::string detail_file;
    // NestedDirectories: the shell patterns one of which a first-level name must match (the ids
    // of development tools among sandboxed apps); empty: any name.
    std::vector<std::string> first_level;
    // Recursive: `names` may hold shell patterns ("cmake-build-*") and paths ("a/b": the folder b
    // in a folder a). Names that are hits only beside a file matching one of the patterns ("bin"
    // beside "*.csproj"):
    std::vector<std::pair<std::string, std::vector<std::string>>> only_beside;
    // Recursive: files that make the folder holding them a hit whatever its name (a CMake build
    // folder's CMakeCache.txt), unless it holds one of `source_files` too (a build in the source).
    std::vector<std::string> marked_by;
    std::vector<std::string> source_files;
};


namespace catalog {

// Stable names of the group and the safety level in machine-readable output ("ides", "safe").
const char* group_key(GroupKind g);
const char* safety_key(SafetyLevel s);
const char* group_title(GroupKind g);
Glyph group_glyph(GroupKind g);
const char* group_color(GroupKind g);
const char* safety_title(SafetyLevel s);
const char* safety_explanation(SafetyLevel s);
const char* safety_color(SafetyLevel s);
// Whether the entries of the place may be selected for deletion at all: not those that only the
// tool's own command may reclaim.
inline bool selectable(const CategoryDef& d) { return d.reclaim_command.empty(); }

// The set folder, or the real home when none is set.
std::string projects_root();
// The empty string restores the default.
void set_projects_root(const std::string& root);

// The categories of this machine, in table order, only those whose directory existed
// when the list was built. Rebuilt only when the projects root changes; the reference
// stays valid until then (only the main thread changes the root).
const std::vector<CategoryDef>& all();
// The id of every row of the table, in table order, whether its folder exists here or not.
std::vector<std::string> known_ids();
// Every environment variable that can move a place, each once (settings files' keys are not).
std::vector<std::string> relocation_variables();
// Names a recursive search never enters directly below the projects root.
const std::vector<std::string>& recursive_skip();
// Every name some recursive category searches for, each once.
const std::vector<std::string>& recursive_claimed();

} // namespace catalog
