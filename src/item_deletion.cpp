// SPDX-License-Identifier: GPL-3.0-or-later
#include "item_deletion.h"

#include <algorithm>
#include <map>

namespace item_deletion {

namespace {

// Deletes units in two passes of the permanent deletion: the items first, then the companions of
// those items that the first pass lists as deleted. The two results are then folded into one that
// speaks of items only, with a companion's failure charged to its item. Passes and units are
// matched by comparing path strings exactly.
bool holds(const std::vector<std::string>& paths, const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// Failure reasons by path, from a result's parallel lists.
std::map<std::string, deletion::Reason> reasons_of(const deletion::DeleteResult& r) {
    // A path listed twice keeps its first reason. Where the list of reasons is shorter than the
    // list of failures, the result's overall error stands in.
    std::map<std::string, deletion::Reason> out;
    for (size_t k = 0; k < r.failed.size(); ++k)
        out.emplace(r.failed[k], k < r.failed_reasons.size() ? r.failed_reasons[k] : r.error);
    return out;
}

} // namespace

Unit unit_of(const Item& item) {
    return {item.path, item.companions, item.seen, item.companions_seen};
}

deletion::DeleteResult delete_items(const std::vector<Unit>& units, const deletion::PreCheck& pre_check) {
    std::vector<deletion::Target> items;
    for (const Unit& u : units) items.push_back({u.path, u.seen});
    const deletion::DeleteResult first = deletion::delete_permanently(items, pre_check);
    // Built from the first result, so an item that failed keeps its companions. A companion
    // without a recorded way gets an empty lineage, which means there is nothing to compare.
    std::vector<deletion::Target> companions;
    for (const Unit& u : units)
        if (holds(first.deleted, u.path))
            for (size_t k = 0; k < u.companions.size(); ++k)
                companions.push_back({u.companions[k], k < u.companions_seen.size() ? u.companions_seen[k]
                                                                                    : lineage::Lineage{}});
    const deletion::DeleteResult second =
        companions.empty() ? deletion::DeleteResult{} : deletion::delete_permanently(companions, pre_check);

    const std::map<std::string, deletion::Reason> item_reasons = reasons_of(first),
                                                  companion_reasons = reasons_of(second);
    deletion::DeleteResult out;
    for (const Unit& u : units) {
        // The item's own reason wins, then that of its first failed companion in order. If
        // NAME.avd went but NAME.ini stayed, NAME.avd is reported as failed with the reason of
        // NAME.ini.
        const deletion::Reason* reason = nullptr;
        if (auto it = item_reasons.find(u.path); it != item_reasons.end()) reason = &it->second;
        for (const std::string& c : u.companions)
            if (auto it = companion_reasons.find(c); !reason && it != companion_reasons.end())
                reason = &it->second;
        if (!reason) {
            // An item that the first pass lists neither as deleted nor as failed ends up in
            // neither list here.
            if (holds(first.deleted, u.path)) out.deleted.push_back(u.path);
            continue;
        }
        out.failed.push_back(u.path);
        out.failed_reasons.push_back(*reason);
    }
    // The items' own first error before their companions', by the deletion's rule of what counts.
    out.error = first.error.key.empty() ? second.error : first.error;
    // Counted from the merged list, so an item with two failed companions counts once.
    out.failed_count = static_cast<int>(out.failed.size());
    return out;
}

} // namespace item_deletion
