// Deleting the selected items for good (no trash can): each one judged by the deletion guard,
// then removed depth-first through directory descriptors, never following a symbolic link.
// Runs on the deletion worker thread with descriptors private to the call; makes no GTK call.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace deletion {

// The reasons an item was not deleted, English texts that double as translation keys: the
// guard's keys (deletion_guard.h) and these. The real cause wins over the generic kCouldNotMove.
// (An item that a running program still holds will get a reason naming that program.)
inline constexpr char kCouldNotMove[] = "The item could not be moved";
inline constexpr char kNoAccess[] = "No access from inside this app";
inline constexpr char kChanged[] = "The location changed during the deletion";
inline constexpr char kImmutable[] = "A file inside is protected (immutable)";
inline constexpr char kPermission[] = "Permission denied";
inline constexpr char kOtherFileSystem[] = "On another file system";

struct DeleteResult {
    std::vector<std::string> deleted;        // in input order
    std::string error;                       // reason key of the first failure, "" if none
    int failed_count = 0;                    // always failed.size()
    std::vector<std::string> failed;         // in input order
    std::vector<std::string> failed_reasons; // reason keys, position for position with failed
};

// Where tests step in; the program passes none.
struct Seams {
    // Runs between the guard's verdict on an item and the opening of its folder (given where it
    // really is), so that a test can change the tree at exactly that moment.
    std::function<void(const std::string& real_parent)> before_open;
    bool without_openat2 = false; // take the walk that kernels without openat2 need
};

// Removes each absolute display path after the deletion guard allowed it; one item's failure
// never stops the batch, and every path ends up in exactly one of deleted and failed.
DeleteResult delete_permanently(const std::vector<std::string>& paths, const Seams* seams = nullptr);

} // namespace deletion
