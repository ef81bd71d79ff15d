// SPDX-License-Identifier: GPL-3.0-or-later
// How long items have been left alone: the time each item's age counts from (for a project hit,
// the newest change of its project outside the hits), and the choice of what has been untouched
// for a number of days. The project walk runs on scan threads; everything else is pure.
#pragma once

#include "item.h"

#include <atomic>
#include <ctime>
#include <string>
#include <vector>

namespace age {

constexpr time_t kDay = 24 * 60 * 60;

// The newest change of a project outside its hits.
struct ProjectTime {
    bool known = false; // false: not walked, timed out or cancelled
    time_t newest = 0;  // 0: no file outside the hits
};

// For a project category, true at the first hit of each project (the folder holding it): the
// one whose measuring also walks the project. All false for any other category.
std::vector<bool> project_walks(const std::vector<Item>& items, const CategoryDef& def);

// The newest modification time of the files in `project` (display form) outside every folder
// a project search reports or never enters (node_modules, build, .git ...), at any depth,
// within `seconds`; the wait ends at once when `cancel` or *out_of_time reads true. Files only:
// creating a hit changes its parent folder's time. Detached work may read the flags after the
// call returns, so they must live until the process ends.
ProjectTime project_newest(const std::string& project, double seconds, const std::atomic<bool>& cancel,
                           const std::atomic<bool>* out_of_time = nullptr);

// Sets each item's age_reference: a project hit's from the walk of its project (`projects`,
// position for position with `items`, filled at the first hit of each project), falling back
// to the hit's own newest change when the project holds nothing else or is the projects
// folder itself; any other item's is its own newest change.
void set_references(std::vector<Item>& items, const CategoryDef& def, const std::vector<ProjectTime>& projects);

// Whether the item's age is known and its reference lies more than `days` days before `now`;
// a reference in the future counts as `now`.
bool older_than(const Item& it, int days, time_t now);
// The sum of the sizes above 0 of the items older_than would keep, over every category.
int64_t older_than_size(const std::vector<CatState>& cats, int days, time_t now);

// Whether "untouched for `days` days" may pick the item: old enough, and neither kept, Risky nor
// held by a process.
bool selectable(const Item& it, int days, time_t now);
// Selects every item of `c` that selectable() allows; the others keep their state. Returns how
// many it selected.
int select_untouched(CatState& c, int days, time_t now);

} // namespace age
