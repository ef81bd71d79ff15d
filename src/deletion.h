// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting the selected items for good (no trash can): each one judged by the deletion guard,
// then removed depth-first through directory descriptors, never following a symbolic link.
// Runs on the deletion worker thread with descriptors private to the call; makes no GTK call.
#pragma once

#include "lineage.h"

#include <functional>
#include <string>
#include <vector>

namespace deletion {

// The reasons an item was not deleted, English texts that double as translation keys: the
// guard's keys (deletion_guard.h) and these. The real cause wins over the generic kCouldNotMove.
inline constexpr char kCouldNotMove[] = "The item could not be moved";
inline constexpr char kNoAccess[] = "No access from inside this app";
inline constexpr char kChanged[] = "The location changed during the deletion";
inline constexpr char kImmutable[] = "A file inside is protected (immutable)";
inline constexpr char kPermission[] = "Permission denied";
inline constexpr char kOtherFileSystem[] = "On another file system";
inline constexpr char kChangedSinceScan[] = "It changed since the scan";

// Why an item stayed: a reason key and the values of its "%s" placeholders, in order (a running
// program that holds the item is named with its process id). The window translates it.
struct Reason {
    std::string key; // "" : no reason
    std::vector<std::string> args;
};

struct DeleteResult {
    std::vector<std::string> deleted;   // in input order
    Reason error;                       // of the first failure; no key if none
    int failed_count = 0;               // always failed.size()
    std::vector<std::string> failed;    // in input order
    std::vector<Reason> failed_reasons; // position for position with failed
};

// An item to delete: its absolute display path and the way to it as the scan saw it (nothing
// recorded: the item is judged as it is now, without comparing).
struct Target {
    std::string path;
    lineage::Lineage seen;
};

// Asked just before an item is started on: a reason with a key refuses the item with it, and
// nothing of the item is touched.
using PreCheck = std::function<Reason(const std::string& path)>;

// Where tests step in; the program passes none.
struct Seams {
    // Runs between the guard's verdict on an item and the opening of its folder (given where it
    // really is), so that a test can change the tree at exactly that moment.
    std::function<void(const std::string& real_parent)> before_open;
    bool without_openat2 = false; // take the walk that kernels without openat2 need
};

// Removes each item after `pre_check` and the deletion guard allowed it, and only when every
// folder on its way is still the one the scan recorded and the item itself can then be taken out
// of its folder; else the item is refused whole and nothing of it is touched. One item's failure
// never stops the batch, and every path ends up in exactly one of deleted and failed.
DeleteResult delete_permanently(const std::vector<Target>& targets, const PreCheck& pre_check = nullptr,
                                const Seams* seams = nullptr);
// The same for paths with nothing recorded.
DeleteResult delete_permanently(const std::vector<std::string>& paths, const PreCheck& pre_check = nullptr,
                                const Seams* seams = nullptr);

// Why delete_permanently would refuse the item before touching it (no key: it would start on it):
// the guard, a way that changed since the scan, or an item that cannot be taken out of its folder
// (the folder is not writable, and not a read-only folder of the user's own inside a tool's place,
// which the deletion makes writable for the moment, as the tool's own clean command would; or the
// item or its folder is immutable). Touches nothing; any thread, a while before the deletion.
Reason removable(const Target& target);

} // namespace deletion
