// What the program does to the user's files on their behalf: deleting the selected items for
// good (no trash can). delete_permanently runs on the deletion worker thread; all its file-system
// work goes through descriptors private to the call.
#pragma once

#include <string>
#include <vector>

namespace shell_ops {

struct DeleteResult {
    std::vector<std::string> deleted;        // in input order
    std::string error;                       // translated reason of the first failure, "" if none
    int failed_count = 0;                    // always failed.size()
    std::vector<std::string> failed;         // in input order
    std::vector<std::string> failed_reasons; // translated, position for position with failed
};

// Removes each absolute display path after the deletion guard allowed it; one item's failure
// never stops the batch, and every path ends up in exactly one of deleted and failed.
DeleteResult delete_permanently(const std::vector<std::string>& paths);

} // namespace shell_ops
