// Why a hit of a project search deserves its level: the marker its tool leaves next to it or
// inside it, and what git says of it. It only reads: no git lock, hook or write under .git.
// Any thread (the scan threads call it); the repository cache has a lock of its own.
#pragma once

#include "catalog.h"

#include <string>
#include <vector>

struct Item;

// One reason for an item's level: an English text that is also its translation key, and the
// file name that fills its "%s" (empty when the text has none).
struct Evidence {
    std::string key;
    std::string arg;
    bool lowers = false; // this reason lowered the level the category gives
};

namespace evidence {

// Judges every item of a Recursive category: gives it its reasons and lowers its safety where
// they ask for it (no marker: at most Caution; a file tracked by git or a repository of its
// own: Risky; a repository that cannot be read: at most Caution). Other listings keep theirs.
void assess(const CategoryDef& def, std::vector<Item>& items);

// The reason in the current language, its file name filled in.
std::string text(const Evidence& e);

// True when hits of that folder name have markers to look for.
bool knows(const std::string& hit_name);

} // namespace evidence
