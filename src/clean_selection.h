// SPDX-License-Identifier: GPL-3.0-or-later
// What vornix-clean picks from a scan: every Safe item (Caution too when asked) that nothing keeps,
// nothing uses and that was measured, narrowed by age and size. Risky items, versions kept for the
// user and what the user keeps are never picked, whatever the filter says. Pure; any thread.
#pragma once

#include "item.h"

#include <cstdint>
#include <ctime>
#include <vector>

namespace clean_selection {

struct Filter {
    int older_than_days = -1; // -1: any age; else only items untouched for more than this
    int64_t min_size = 0;     // only items of at least this many bytes
    bool with_caution = false;
};

// Whether the filter picks the item at `now`.
bool picks(const Item& it, const Filter& filter, time_t now);

// The categories with only the items the filter picks, each marked selected; categories left
// empty are dropped. The order of categories and items stays.
std::vector<CatState> select(std::vector<CatState> cats, const Filter& filter, time_t now);

} // namespace clean_selection
