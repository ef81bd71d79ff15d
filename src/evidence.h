// SPDX-License-Identifier: GPL-3.0-or-later
// Why a hit of a project search deserves its level: the marker its tool leaves next to it or
// inside it, and what git says of it. It only reads: no git lock, hook or write under .git, and
// each repository within the scan's limits. Any thread (the scan threads call it).
#pragma once

#include "catalog.h"

#include <atomic>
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

// What bounds the look at the repositories: where the search for one stops, how long one may take
// to read, and the scan's cancel and overall deadline (either may be null).
struct Limits {
    std::string home;          // where "~/" leads; no repository above it is looked for
    std::string projects_root; // nor above this
    double seconds = 45.0;     // for each repository
    const std::atomic<bool>* cancel = nullptr;
    const std::atomic<bool>* out_of_time = nullptr;
};

// Judges every item of a Recursive category: gives it its reasons and lowers its safety where
// they ask for it (no marker: at most Caution; a virtual environment with no project file beside
// it, a file tracked by git or a repository of its own: Risky; files git neither tracks nor
// ignores, a repository that cannot be read, not in time or not at all: at most Caution). Other
// listings keep theirs. False when the cancel came before every repository was read.
bool assess(const CategoryDef& def, std::vector<Item>& items, const Limits& limits);

// The reason in the current language, its file name filled in.
std::string text(const Evidence& e);

// True when hits of that folder name have markers to look for.
bool knows(const std::string& hit_name);

} // namespace evidence
