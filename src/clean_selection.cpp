// SPDX-License-Identifier: GPL-3.0-or-later
#include "clean_selection.h"

#include "age.h"

#include <algorithm>

namespace clean_selection {

// Each test is a veto, so a single failed one leaves the item out. Setting with_caution adds the
// Caution level alone; another level still fails.
bool picks(const Item& it, const Filter& filter, time_t now) {
    const bool level =
        it.safety == SafetyLevel::Safe || (filter.with_caution && it.safety == SafetyLevel::Caution);
    // An item whose size is not known frees an unknown amount: it waits for a scan that measures it.
    const bool measured = it.size_known && !it.timed_out && it.size >= 0;
    // A negative older_than_days skips the age test, while 0 still runs it. The size bound is
    // inclusive.
    return level && measured && !kept(it) && !it.current_version && it.pinned_by.empty() &&
           it.in_use_by.empty() && it.size >= filter.min_size &&
           (filter.older_than_days < 0 || age::older_than(it, filter.older_than_days, now));
}

std::vector<CatState> select(std::vector<CatState> cats, const Filter& filter, time_t now) {
    for (CatState& c : cats) {
        c.items.erase(std::remove_if(c.items.begin(), c.items.end(),
                                     [&](const Item& it) { return !picks(it, filter, now); }),
                      c.items.end());
        // Runs after the removal, so only survivors are marked; items_changed() follows once the
        // list and the marks are both final.
        for (Item& it : c.items) it.selected = true;
        c.items_changed();
    }
    // Also drops a category that arrived without items.
    cats.erase(std::remove_if(cats.begin(), cats.end(), [](const CatState& c) { return c.items.empty(); }),
               cats.end());
    return cats;
}

} // namespace clean_selection
