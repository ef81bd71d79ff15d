// The built-in knowledge of where developer leftovers live: the category record,
// its enumerations, the group and safety metadata, and the list of categories
// that exist on this machine. Metadata is pure; the projects root and the
// catalog cache sit behind one catalog-wide mutex, so any thread may call these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class GroupKind : int32_t { Ides, Android, Java, JavaScript, Python, OtherLangs, Projects, Logs, _Count };
enum class SafetyLevel : int32_t { Safe, Caution, Risky };
enum class Glyph : int32_t { Box, Cube, Phone, Doc, Wrench, Code, Layers, Puzzle, Snake, Gear, Folder, Pencil, Clock };
enum class ListingKind : int32_t { ChildDirectories, ChildItems, SelfFolder, Recursive };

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
// Names a recursive search never enters directly below the projects root.
const std::vector<std::string>& recursive_skip();
// Every name some recursive category searches for, each once.
const std::vector<std::string>& recursive_claimed();

} // namespace catalog
