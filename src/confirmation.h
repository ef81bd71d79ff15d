// SPDX-License-Identifier: GPL-3.0-or-later
// What the confirmation of a deletion lists: every chosen item, the most dangerous first, and
// apart from them those that the pre-checks already know will stay, with their reasons; and what
// the deletion is expected to free, which counts only what goes. Pure over copies of the items,
// free of GTK; the window fills in the reasons when its pre-checks come back.
#pragma once

#include "deletion.h"
#include "item.h"

#include <cstdint>
#include <string>
#include <vector>

namespace confirmation {

// One chosen item with the category it was chosen in.
struct Entry {
    Item item;
    std::string category; // the category's title key
    bool hidden = false;  // chosen, but the open page's search or filter hides it
    deletion::Reason stays; // with a key: known to be refused, and why
    int64_t frees = 0;      // what deleting this item alone frees
};

struct Plan {
    std::vector<Entry> going;   // Risky (kept versions among them), then Caution, then Safe; largest first
    std::vector<Entry> staying; // the same order
    int64_t size = 0;           // the sizes above 0 of what goes
    int64_t frees = 0;          // what deleting all that goes frees: hard-linked files counted as the deletion does
    int risky = 0, caution = 0, kept = 0, hidden = 0; // among what goes
};

// Orders the entries and splits off those with a reason to stay. An entry without one whose item
// a scan found in use stays for that reason too, until a pre-check says otherwise.
Plan plan(std::vector<Entry> chosen);

// Gives the entries the pre-checks' reasons (position for position) and plans again: the items
// now known to stay leave the counts, and one whose holder has ended goes after all.
Plan replan(std::vector<Entry> chosen, const std::vector<deletion::Reason>& reasons);

// "NAME (PID)" of the running program a reason names, as Item::in_use_by holds it; "" for a reason
// of another kind.
std::string holder_of(const deletion::Reason& reason);

} // namespace confirmation
