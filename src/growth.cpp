// SPDX-License-Identifier: GPL-3.0-or-later
#include "growth.h"

#include <algorithm>
#include <iostream>
#include <set>

namespace growth {

// Gathers the three parts of a History with separate calls on the folder, so a file written
// between two of them may show in one and not in another. It leaves forget_failed at false;
// Reader::run sets that afterwards.
History read(const std::string& dir, std::ostream& err) {
    History h;
    h.snapshots = history::load(dir, err);
    h.deletions = history::load_deletions(dir, err);
    h.bytes = history::folder_size(dir);
    return h;
}

Reader::Reader(std::function<void()> done) : m_done(std::move(done)) {}

Reader::~Reader() {
    {
        // The flag is set under the mutex so that the worker cannot check its wait condition, miss
        // the change and then sleep through the notify. The lock must be gone before the join,
        // since run needs it to wake and return.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void Reader::read(const std::string& dir) { ask(dir, false); }
void Reader::forget(const std::string& dir) { ask(dir, true); }

void Reader::ask(const std::string& dir, bool forget) {
    {
        // There is one slot, not a queue: a new request replaces a waiting one. forget("/a")
        // followed at once by read("/a") still deletes, while a following read("/b") drops the
        // waiting forget.
        std::lock_guard<std::mutex> lock(m_mutex);
        // A forget asked for stays asked for, even when a read of the same folder follows it.
        m_forget = (m_pending && m_forget && m_dir == dir) || forget;
        m_dir = dir;
        m_pending = true;
        // The thread starts with the first request, so a Reader never asked anything has none to
        // join.
        if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_all();
}

void Reader::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_pending; });
        if (m_stop) return;
        // The request is copied and its flags cleared in one locked step, so a request that comes
        // in during the disk work sets m_pending again and gets a round of its own.
        const std::string dir = m_dir;
        const bool forget = m_forget;
        m_pending = m_forget = false;
        m_running = true;
        lock.unlock();
        auto h = std::make_shared<History>();
        // An empty folder name touches no disk but still publishes an empty History, so latest()
        // is no longer null afterwards.
        if (!dir.empty()) {
            // Forgetting comes before reading, so the result holds what is left. The outcome is
            // kept aside because the assignment below overwrites the whole History.
            const bool failed = forget && !history::forget(dir);
            *h = growth::read(dir, std::cerr);
            h->forget_failed = failed;
        }
        lock.lock();
        m_latest = h;
        m_running = false;
        lock.unlock();
        // Called without the lock, so the callback may itself use latest(), busy() or read(). By
        // then the result is in and m_running is false.
        if (m_done) m_done();
        lock.lock();
    }
}

std::shared_ptr<const History> Reader::latest() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_latest;
}

bool Reader::busy() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending || m_running;
}

int64_t Since::category(const std::string& id) const {
    const auto it = categories.find(id);
    return it == categories.end() ? 0 : it->second;
}

bool Since::item_change(const std::string& path, int64_t size, int64_t& change, bool& is_new) const {
    const auto it = items.find(path);
    // Set before the size check, so is_new can be true although the method returns false; callers
    // go by the return value first.
    is_new = it == items.end();
    // An item the snapshots leave out as too small cannot be told apart from a new one.
    if (size < history::kMinItemSize) return false;
    // With 300 recorded and 500 now the change is 200; an item not recorded counts with its whole
    // size.
    change = is_new ? size : size - it->second;
    return is_new || change != 0;
}

namespace {

std::vector<history::Snapshot> before(const History& h, time_t scan_start) {
    std::vector<history::Snapshot> past;
    // Strictly earlier: a snapshot stamped with scan_start itself is left out.
    for (const history::Snapshot& s : h.snapshots)
        if (s.time < scan_start) past.push_back(s);
    return past;
}

} // namespace

const history::Snapshot* base_of(const History& h, history::Base base, time_t scan_start, time_t now) {
    const std::vector<history::Snapshot> past = before(h, scan_start);
    // The pointer handed back is taken as one into the local list, which ends with this function,
    // so the snapshot is looked up again by its time in h. The result is valid only as long as
    // h.snapshots is unchanged.
    const history::Snapshot* chosen = history::choose(past, base, now);
    if (!chosen) return nullptr;
    for (const history::Snapshot& s : h.snapshots)
        if (s.time == chosen->time) return &s;
    return nullptr;
}

std::shared_ptr<const Since> since(const History& h, history::Base base, time_t scan_start, time_t now) {
    const history::Snapshot* b = base_of(h, base, scan_start, now);
    if (!b) return nullptr;
    auto out = std::make_shared<Since>();
    out->time = b->time;
    for (const history::CategorySnap& c : b->categories) {
        out->categories[c.id] = std::max<int64_t>(c.size, 0);
        for (const history::ItemSnap& i : c.items) out->items[i.path] = i.size;
    }
    std::set<std::string> gone_later; // deleted after the newest scan: no longer there to grow
    // The list cannot be empty here, as base_of found a snapshot in it.
    const history::Snapshot& newest = h.snapshots.back();
    for (const history::Deletion& d : h.deletions) {
        // What was deleted up to the compared scan is already missing from its sizes.
        if (d.time <= b->time) continue;
        for (const history::Deleted& i : d.items) {
            out->cleaned[i.category] += std::max<int64_t>(i.size, 0);
            out->cleaned_total += std::max<int64_t>(i.size, 0);
            if (d.time > newest.time) gone_later.insert(i.path);
        }
    }
    // The list is filled only once the window's own scan is among the snapshots; before that, grew
    // stays empty. It keeps the order compare gives and stops at kMostGrown.
    if (newest.time >= scan_start)
        for (const history::ItemChange& c : history::compare(*b, newest, h.deletions).items)
            if (c.change() > 0 && !gone_later.count(c.path) && out->grew.size() < kMostGrown) out->grew.push_back(c);
    return out;
}

Chart chart_of(const History& h, const std::function<int(const std::string&)>& group_of) {
    Chart chart;
    const size_t groups = static_cast<size_t>(GroupKind::_Count);
    for (const history::Snapshot& s : h.snapshots) {
        Column col;
        col.time = s.time;
        col.groups.assign(groups, 0);
        for (const history::CategorySnap& c : s.categories) {
            const int g = group_of(c.id);
            if (g < 0 || static_cast<size_t>(g) >= groups || c.size <= 0) continue;
            // The total adds only what went into a group, so the stacked bands reach exactly the
            // column's total.
            col.groups[static_cast<size_t>(g)] += c.size;
            col.total += c.size;
        }
        chart.largest = std::max(chart.largest, col.total);
        chart.columns.push_back(std::move(col));
    }
    // Deletions between two columns are marked at the later one; those before the first or after
    // the last have no column to stand at.
    for (size_t k = 1; k < chart.columns.size(); ++k) {
        // With columns at 100, 200 and 300, a deletion at 200 counts for column 1, one at 201 for
        // column 2, and one at 100 for none.
        Mark m{k, 0};
        for (const history::Deletion& d : h.deletions)
            if (d.time > chart.columns[k - 1].time && d.time <= chart.columns[k].time)
                for (const history::Deleted& i : d.items) m.bytes += std::max<int64_t>(i.size, 0);
        if (m.bytes > 0) chart.cleaned.push_back(m);
    }
    return chart;
}

double Layout::y_of(int64_t bytes) const {
    // Without any size there is nothing to divide by, and everything lies on the base line.
    if (largest <= 0) return bottom;
    // Pixels grow downwards: with bottom 200, height 100 and largest 400, 100 bytes lie at 175.
    return bottom - height * static_cast<double>(bytes) / static_cast<double>(largest);
}

Layout layout_of(const Chart& chart, double left, double top, double width, double height) {
    Layout l;
    l.left = left, l.top = top, l.width = width, l.height = height;
    l.bottom = top + height;
    l.largest = chart.largest;
    const size_t n = chart.columns.size();
    if (n == 0) return l;
    // Time runs left to right in proportion; snapshots all of one moment stand in the middle.
    const time_t t0 = chart.columns.front().time, t1 = chart.columns.back().time;
    // Times 10, 20 and 40 over a width of 300 stand at 0, 100 and 300 from the left.
    for (const Column& c : chart.columns)
        l.xs.push_back(t1 > t0 ? left + width * static_cast<double>(c.time - t0) / static_cast<double>(t1 - t0)
                               : left + width / 2);
    const size_t groups = static_cast<size_t>(GroupKind::_Count);
    std::vector<int64_t> below(n, 0);
    for (size_t g = 0; g < groups; ++g) {
        std::vector<double> tops;
        for (size_t k = 0; k < n; ++k) {
            // A running sum for each column: group sizes 5, 0 and 3 give edges at 5, 5 and 8, so
            // an empty group's edge falls on the one below it.
            below[k] += g < chart.columns[k].groups.size() ? chart.columns[k].groups[g] : 0;
            tops.push_back(l.y_of(below[k]));
        }
        l.tops.push_back(std::move(tops));
    }
    return l;
}

} // namespace growth
