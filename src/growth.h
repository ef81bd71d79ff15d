// SPDX-License-Identifier: GPL-3.0-or-later
// What grew: the window's reading of the history of scans (off the main thread), the change of
// each category and item since the scan it is compared with, and the Growth card's chart, its
// model and its layout in pixels. GTK-free; the Reader's results may be taken from any thread.
#pragma once

#include "catalog.h"
#include "history.h"

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace growth {

// The history folder as one read found it.
struct History {
    std::vector<history::Snapshot> snapshots; // oldest first
    std::vector<history::Deletion> deletions; // oldest first
    int64_t bytes = 0;                        // what its files take
    bool forget_failed = false;               // a file asked to go stayed
};

// Reads the folder (any thread; damaged files are skipped with a line on `err`).
History read(const std::string& dir, std::ostream& err);

// Reads (and forgets) the history on a thread of its own, the latest request winning, so that
// neither the main thread nor drawing waits for the disk. `done` runs on that thread after each
// result is in.
class Reader {
public:
    explicit Reader(std::function<void()> done);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    void read(const std::string& dir);
    // Deletes the history files of `dir`, then reads what is left.
    void forget(const std::string& dir);
    // The last result; null until the first read has ended.
    std::shared_ptr<const History> latest() const;
    // Whether a request waits or runs.
    bool busy() const;

private:
    void ask(const std::string& dir, bool forget);
    void run();

    std::function<void()> m_done;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_dir;
    bool m_pending = false, m_forget = false, m_running = false, m_stop = false;
    std::shared_ptr<const History> m_latest;
    std::thread m_thread;
};

// One way to choose the scan to compare with, as the menu offers it.
struct BaseChoice {
    history::Base base;
    const char* label; // translation key
};
constexpr BaseChoice kBases[] = {{history::Base::Last, "The last scan"},
                                 {history::Base::WeekAgo, "A week ago"},
                                 {history::Base::MonthAgo, "A month ago"},
                                 {history::Base::Oldest, "The oldest kept"}};

// The items that grew most are listed up to this many.
constexpr size_t kMostGrown = 5;

// The scan the window's figures are compared with, as far as the window needs it.
struct Since {
    time_t time = 0;
    std::unordered_map<std::string, int64_t> categories; // its category sizes by id
    std::unordered_map<std::string, int64_t> items;      // its items' sizes by path
    std::unordered_map<std::string, int64_t> cleaned;    // by category id: what Vornix deleted since
    int64_t cleaned_total = 0;
    std::vector<history::ItemChange> grew; // what grew most up to the newest scan, at most kMostGrown
    // Its size of the category; 0 where it had none.
    int64_t category(const std::string& id) const;
    // The change of an item now `size` large: false where the item is too small to judge or
    // unchanged; `is_new` when the compared scan did not have it.
    bool item_change(const std::string& path, int64_t size, int64_t& change, bool& is_new) const;
};

// The scan `base` names among those taken before `scan_start` (the window's own scan is not
// compared with itself), at `now`; null when there is none.
std::shared_ptr<const Since> since(const History& h, history::Base base, time_t scan_start, time_t now);
// The snapshot the choice would compare with (for the menu's dates); null when none.
const history::Snapshot* base_of(const History& h, history::Base base, time_t scan_start, time_t now);

// The chart: one column per kept snapshot, each with its groups' sizes; what Vornix deleted
// between two columns is marked at the later one.
struct Column {
    time_t time = 0;
    int64_t total = 0;
    std::vector<int64_t> groups; // by GroupKind number
};
struct Mark {
    size_t column = 0; // the column after the deletions
    int64_t bytes = 0;
};
struct Chart {
    std::vector<Column> columns; // oldest first
    std::vector<Mark> cleaned;
    int64_t largest = 0; // the largest column total
};
// `group_of` gives a category's GroupKind number, or -1 for one the catalog no longer has.
Chart chart_of(const History& h, const std::function<int(const std::string&)>& group_of);

// Where the chart lies in its box: each column's x, and for each group the top of its band at
// each column (bands are stacked in GroupKind order from the bottom). Logical left-to-right
// pixels; the view mirrors.
struct Layout {
    double left = 0, top = 0, width = 0, height = 0;
    std::vector<double> xs;                // by column
    std::vector<std::vector<double>> tops; // [group][column]: the band's upper edge
    double bottom = 0;                     // the chart's base line
    int64_t largest = 0;                   // what the full height stands for
    double y_of(int64_t bytes) const;
};
Layout layout_of(const Chart& chart, double left, double top, double width, double height);

} // namespace growth
