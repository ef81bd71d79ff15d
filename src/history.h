// SPDX-License-Identifier: GPL-3.0-or-later
// The history of scans: a compact snapshot after each complete scan and a note of each deletion,
// kept as small JSON files in one folder, and the change between two snapshots. GTK-free; any
// thread. Writers in this and other processes take turns on a lock file in the folder.
#pragma once

#include "item.h"

#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

namespace history {

// Items smaller than this are left out of a snapshot: they cannot explain where gigabytes went.
constexpr int64_t kMinItemSize = 1024 * 1024;
// The largest items a snapshot keeps, so that even a huge scan gives a small file.
constexpr size_t kMaxItems = 3000;
// A file larger than this is not one of ours and is not read.
constexpr int64_t kMaxFileSize = 1024 * 1024;
// What the folder keeps at most; the oldest go first.
constexpr size_t kMaxSnapshots = 60;
constexpr int64_t kMaxTotalSize = 4 * 1024 * 1024;

struct ItemSnap {
    std::string path;
    int64_t size = 0;
    time_t age_reference = 0; // the time the item's age counts from; 0 when unknown
};

struct CategorySnap {
    std::string id;
    int64_t size = 0;  // the sum of its item sizes
    int64_t frees = 0; // what deleting all of it frees (hard links counted)
    std::vector<ItemSnap> items; // those of at least kMinItemSize, largest first
};

struct Snapshot {
    time_t time = 0;
    std::vector<CategorySnap> categories; // in catalog order
    std::string file;                     // where it was read from; empty for one not stored
    int64_t total() const;
    const CategorySnap* category(const std::string& id) const;
};

// One item Vornix itself deleted.
struct Deleted {
    std::string category, path;
    int64_t size = 0;
};
struct Deletion {
    time_t time = 0;
    std::vector<Deleted> items;
};

// The history folder: $XDG_STATE_HOME/Vornix/history when that is an absolute path, else
// HOME/.local/state/Vornix/history. The values come from the caller; creates nothing.
std::string folder_for(const std::string& xdg_state_home, const std::string& home);
// The same from this process's environment, for the mains.
std::string default_folder();

// The snapshot of scanned categories at `now`.
Snapshot snapshot_of(const std::vector<CatState>& cats, time_t now);

// Stores the snapshot (or the deletion) as a new file in `dir`, created with its parents when
// missing, then thins the folder to its limits. The file is written whole beside its final name,
// flushed to the disk and renamed, under the folder's lock: a reader and another writer never see
// a part, and two writers at once both keep their file. False, with a line on `err`, when it
// could not be stored.
bool record(const std::string& dir, const Snapshot& snapshot, time_t now, std::ostream& err);
bool record_deletion(const std::string& dir, const Deletion& deletion, time_t now, std::ostream& err);

// The stored snapshots, oldest first. A file that is damaged, foreign or larger than kMaxFileSize
// is skipped with a line on `err`. A missing folder is an empty history.
std::vector<Snapshot> load(const std::string& dir, std::ostream& err);
// The deletions noted, oldest first, read under the same rules.
std::vector<Deletion> load_deletions(const std::string& dir, std::ostream& err);

// Bytes of the history files in `dir`; 0 when there is none.
int64_t folder_size(const std::string& dir);
// Deletes the history files (and only those) from `dir`, under its lock. False when one stayed.
bool forget(const std::string& dir);

// One stored file as thinning sees it.
struct Kept {
    time_t time = 0;
    int64_t bytes = 0;
};
// Which of the files (oldest first) thinning removes at `now`, by index: everything of the last
// month stays; beyond it one per calendar week, beyond a year one per calendar month (the oldest
// of each); then the oldest go until at most kMaxSnapshots and kMaxTotalSize remain. The newest
// always stays.
std::vector<size_t> to_remove(const std::vector<Kept>& files, time_t now);

// What to compare the newest scan with.
enum class Base { Last, WeekAgo, MonthAgo, Oldest };
// The snapshot of `past` (oldest first) that `base` names at `now`; null when there is none.
const Snapshot* choose(const std::vector<Snapshot>& past, Base base, time_t now);
// The newest snapshot of `past` taken at or before `when`; null when there is none.
const Snapshot* at_or_before(const std::vector<Snapshot>& past, time_t when);

struct ItemChange {
    std::string category, path;
    int64_t before = 0, after = 0; // 0 where it was not (new) or is no more
    bool is_new = false;           // not among the earlier snapshot's items
    bool cleaned = false;          // gone because Vornix deleted it
    int64_t change() const { return after - before; }
};
struct CategoryChange {
    std::string id;
    int64_t before = 0, after = 0;
    int64_t cleaned = 0; // what Vornix deleted there between the two
    int64_t change() const { return after - before; }
};
struct Comparison {
    time_t before_time = 0, after_time = 0;
    std::vector<CategoryChange> categories; // every category of either, in the later one's order
    std::vector<ItemChange> items;          // every item that changed, the largest change first
    int64_t before = 0, after = 0, cleaned = 0;
    int64_t change() const { return after - before; }
    const CategoryChange* category(const std::string& id) const;
    const ItemChange* item(const std::string& path) const;
};
// The change from `before` to `after`, with the deletions noted between their times.
Comparison compare(const Snapshot& before, const Snapshot& after, const std::vector<Deletion>& deletions);

} // namespace history
