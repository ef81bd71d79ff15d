// Deleting the selected items for good (no trash can): each one judged by the deletion guard,
// then removed depth-first through directory descriptors, never following a symbolic link.
// Runs on the deletion worker thread with descriptors private to the call; makes no GTK call.
#pragma once

#include <string>
#include <vector>

namespace deletion {

// The reasons an item was not deleted, English texts that double as translation keys: the
// guard's keys (deletion_guard.h) and these.
inline constexpr char kCouldNotMove[] = "The item could not be moved";
inline constexpr char kNoAccess[] = "No access from inside this app";

struct DeleteResult {
    std::vector<std::string> deleted;        // in input order
    std::string error;                       // reason key of the first failure, "" if none
    int failed_count = 0;                    // always failed.size()
    std::vector<std::string> failed;         // in input order
    std::vector<std::string> failed_reasons; // reason keys, position for position with failed
};

// Removes each absolute display path after the deletion guard allowed it; one item's failure
// never stops the batch, and every path ends up in exactly one of deleted and failed.
DeleteResult delete_permanently(const std::vector<std::string>& paths);

} // namespace deletion
