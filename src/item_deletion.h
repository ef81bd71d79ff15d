// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting scanned items together with the files that belong to them (an emulator's NAME.ini
// beside its NAME.avd): the item first, its companions only once it is gone, each path through
// the guarded permanent deletion. Runs on the deletion worker thread; makes no GTK call.
#pragma once

#include "deletion.h"
#include "item.h"

#include <string>
#include <vector>

namespace item_deletion {

struct Unit {
    std::string path;                    // the item, display form
    std::vector<std::string> companions; // deleted after it, only when it went
    lineage::Lineage seen; // the way to the item as the scan saw it; none recorded: not compared
    std::vector<lineage::Lineage> companions_seen; // the same for each companion, in order, where recorded
};

// The unit of a scanned item, with what the scan saw.
Unit unit_of(const Item& item);

// As deletion::delete_permanently over the items, each asked `pre_check` first (so are the
// companions). An item counts as deleted when it and all its companions are gone; when a
// companion stays, the item fails with that reason.
deletion::DeleteResult delete_items(const std::vector<Unit>& units,
                                    const deletion::PreCheck& pre_check = nullptr);

} // namespace item_deletion
