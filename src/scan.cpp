#include "scan.h"

#include "age.h"
#include "evidence.h"
#include "helper_pool.h"
#include "in_use.h"
#include "paths.h"
#include "scanner.h"
#include "strutil.h"
#include "versions.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

constexpr double kListSeconds = 120.0;
constexpr double kMeasureSeconds = 45.0;
constexpr size_t kMinWidth = 4;

// Sum of the sizes above 0 of the items that pass `counts`.
template <class Pred>
int64_t sum_positive(const std::vector<Item>& items, Pred counts) {
    int64_t sum = 0;
    for (const Item& it : items)
        if (it.size > 0 && counts(it)) sum += it.size;
    return sum;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// End of the run of digits starting at i.
size_t digits_end(const std::string& s, size_t i) {
    while (i < s.size() && is_digit(s[i])) ++i;
    return i;
}

// Start of the run [i, end) without its leading zeros, keeping at least one digit.
size_t skip_zeros(const std::string& s, size_t i, size_t end) {
    while (i + 1 < end && s[i] == '0') ++i;
    return i;
}

std::vector<Item> items_from(std::vector<ScannedInfo>& list, SafetyLevel safety) {
    std::vector<Item> items;
    items.reserve(list.size());
    for (ScannedInfo& info : list) {
        Item it;
        it.path = std::move(info.path);
        it.name = std::move(info.name);
        it.detail = std::move(info.detail);
        it.modified = info.modified;
        it.safety = safety;
        it.companions = std::move(info.companions);
        items.push_back(std::move(it));
    }
    return items;
}

bool is_real_dir(const std::string& path) {
    struct stat st;
    return lstat(to_scan_path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry with its companions, less the folders inside it that another row counts.
scanner::Measure measure_entry(const Item& it, const CategoryDef& def, const std::atomic<bool>& cancel) {
    scanner::Measure m = scanner::measure_guarded(it.path, kMeasureSeconds, &cancel);
    for (const std::string& companion : it.companions) {
        scanner::Measure c = scanner::measure_guarded(companion, kMeasureSeconds, &cancel);
        m.bytes += c.bytes;
        m.newest_mtime = std::max(m.newest_mtime, c.newest_mtime);
        m.linked = hardlinks::merged(m.linked, c.linked, +1);
    }
    for (const std::string& name : def.measured_elsewhere) {
        const std::string inner = su::join_path(it.path, name);
        if (!is_real_dir(inner)) continue;
        scanner::Measure c = scanner::measure_guarded(inner, kMeasureSeconds, &cancel);
        m.bytes -= c.bytes;
        m.linked = hardlinks::merged(m.linked, c.linked, -1);
    }
    m.bytes = std::max<int64_t>(m.bytes, 0);
    return m;
}

bool larger(const Item& a, const Item& b) { return a.size > b.size; }

// One category on its way through the scan. Guarded by the pipeline's mutex, apart from
// cs.items, which only the thread that took a job touches: the lister all of them until
// `listed` is set, then each measuring thread the one entry it took.
struct Stage {
    CatState cs;
    std::vector<bool> walks;                 // per entry: its measuring walks its project too
    std::vector<age::ProjectTime> projects;  // per entry: what that walk found
    bool taken = false;  // its listing has begun
    bool listed = false; // the listing and its hook are done: the items keep their number
    bool cut = false;    // the listing ended after a cancel and may lack entries
    size_t next = 0;     // the next entry to measure
    size_t running = 0;  // entries being measured
    size_t measured = 0;
};

// Slot threads take jobs (list a category, measure one entry) earliest category first, so
// that the category whose results come next is done soonest while later ones fill the cores.
// Each job runs under its deadline on a thread of its own (the guarded calls), and the slot
// waits for it; a slot is started only when a job would otherwise wait for one.
class Pipeline {
  public:
    Pipeline(const std::vector<CategoryDef>& defs, const std::atomic<bool>& cancel, const scan::Callbacks& cb)
        : m_cancel(cancel), m_cb(cb), m_stages(defs.size()), m_width(scan::width()) {
        for (size_t i = 0; i < defs.size(); ++i) m_stages[i].cs.def = defs[i];
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    void run() {
        bool alone;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            grow(0);
            alone = m_slots.empty();
        }
        if (alone) slot(false); // no thread to spare: every job on this one, then the results
        for (size_t i = 0; i < m_stages.size() && hand_over(i);) ++i;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_work.notify_all();
        for (std::thread& t : m_slots) t.join();
    }

  private:
    struct Job {
        size_t stage;
        size_t item;
        bool list;
    };

    bool stopping() const { return m_stop || m_cancel; }

    // Waits for stage i and hands it to the caller; false when nothing comes after it.
    bool hand_over(size_t i) {
        Stage& st = m_stages[i];
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_cancel && !st.taken) return false;
        lock.unlock();
        if (m_cb.turn) m_cb.turn(i);
        lock.lock();
        m_progress.wait(lock, [&] { return finished(st) || (m_cancel && !st.taken); });
        if (!st.taken) return false;
        const bool complete = !st.cut && st.measured == st.cs.items.size();
        CatState cs = std::move(st.cs);
        lock.unlock();
        age::set_references(cs.items, cs.def, st.projects);
        // After measuring: some versions are told apart by their newest change.
        versions::mark_kept(cs.items, cs.def);
        mark_in_use(cs.items);
        // Unmeasured entries (-1) end up last.
        std::stable_sort(cs.items.begin(), cs.items.end(), larger);
        const bool go_on = !m_cb.publish || m_cb.publish(i, cs);
        return go_on && complete;
    }

    // One look at what the user's programs hold serves the whole scan, taken by the thread
    // that hands the categories over, which has nothing else to do meanwhile.
    void mark_in_use(std::vector<Item>& items) {
        if (items.empty()) return;
        if (!m_in_use) m_in_use = std::make_unique<in_use::Snapshot>(in_use::Snapshot::take());
        in_use::mark(items, *m_in_use);
    }

    bool finished(const Stage& st) const {
        return st.listed && st.running == 0 && (st.measured == st.cs.items.size() || m_cancel);
    }

    // The categories whose entries may be measured: those listed with every one before them.
    // A cancel thus never finds a category cut short while a later one was measured.
    size_t measurable() const {
        size_t n = 0;
        while (n < m_next_list && m_stages[n].listed) ++n;
        return n;
    }

    // The next job, earliest category first; the caller holds the lock.
    bool take(Job& job) {
        if (stopping()) return false;
        for (size_t i = 0, n = measurable(); i < n; ++i) {
            Stage& st = m_stages[i];
            if (st.next < st.cs.items.size()) {
                job = Job{i, st.next++, false};
                ++st.running;
                return true;
            }
        }
        if (m_next_list == m_stages.size()) return false;
        job = Job{m_next_list, 0, true};
        m_stages[m_next_list++].taken = true;
        return true;
    }

    // Jobs that could start now; the caller holds the lock.
    size_t open_jobs() const {
        if (stopping()) return 0;
        size_t n = m_stages.size() - m_next_list;
        for (size_t i = 0, listed = measurable(); i < listed; ++i) n += m_stages[i].cs.items.size() - m_stages[i].next;
        return n;
    }

    // Whether every job has been taken and no listing can bring more; the caller holds the lock.
    bool all_taken() const {
        if (m_next_list < m_stages.size()) return false;
        for (const Stage& st : m_stages)
            if (!st.listed || st.next < st.cs.items.size()) return false;
        return true;
    }

    // Wakes idle slots and starts new ones for the jobs that no thread would take now, `self`
    // counting the caller if it is a slot about to take one. The caller holds the lock.
    void grow(size_t self) {
        size_t open = open_jobs();
        for (size_t n = std::min(open, m_idle); n > 0; --n) m_work.notify_one();
        size_t takers = m_idle + m_starting + self;
        while (open > takers && m_slots.size() < m_width) {
            try {
                m_slots.emplace_back([this] { slot(); });
            } catch (const std::system_error&) {
                m_width = m_slots.size(); // no more threads: the ones there take the rest
                return;
            }
            ++m_starting;
            ++takers;
        }
    }

    void slot(bool started = true) {
        be_nice();
        std::unique_lock<std::mutex> lock(m_mutex);
        if (started) --m_starting;
        for (;;) {
            Job job;
            if (take(job)) {
                grow(1);
                lock.unlock();
                if (job.list)
                    list(m_stages[job.stage]);
                else
                    measure(m_stages[job.stage], job.item);
                lock.lock();
                done(job);
            } else if (stopping() || all_taken()) {
                m_progress.notify_all(); // the caller may wait for a listing no slot will begin
                m_work.notify_all();
                return;
            } else {
                ++m_idle;
                m_work.wait(lock);
                --m_idle;
            }
        }
    }

    // The caller holds the lock.
    void done(const Job& job) {
        Stage& st = m_stages[job.stage];
        if (job.list) {
            st.listed = true;
            st.cut = m_cancel;
            grow(1);
        } else {
            --st.running;
            ++st.measured;
        }
        if (finished(st)) m_progress.notify_all();
    }

    void list(Stage& st) {
        std::vector<ScannedInfo> found = scanner::list_guarded(st.cs.def, kListSeconds, &m_cancel);
        st.cs.items = items_from(found, st.cs.def.safety);
        evidence::assess(st.cs.def, st.cs.items);
        if (m_cb.listed) m_cb.listed(st.cs);
        st.walks = age::project_walks(st.cs.items, st.cs.def);
        st.projects.assign(st.cs.items.size(), age::ProjectTime{});
    }

    void measure(Stage& st, size_t k) {
        Item& it = st.cs.items[k];
        scanner::Measure m = measure_entry(it, st.cs.def, m_cancel);
        it.size = m.bytes;
        it.size_known = true;
        if (m.newest_mtime > it.modified) it.modified = m.newest_mtime;
        it.linked = std::move(m.linked);
        if (st.walks[k]) st.projects[k] = age::project_newest(it.detail, kMeasureSeconds, m_cancel);
        if (m_cb.measured) m_cb.measured(st.cs.def, it);
    }

    const std::atomic<bool>& m_cancel;
    const scan::Callbacks& m_cb;
    std::mutex m_mutex;
    std::condition_variable m_work;     // idle slots wait here
    std::condition_variable m_progress; // the caller waits here for its next category
    std::vector<Stage> m_stages;        // never resized: jobs keep references into it
    size_t m_next_list = 0;
    size_t m_idle = 0;     // slots waiting for a job
    size_t m_starting = 0; // slots started that have not looked for a job yet
    bool m_stop = false;
    size_t m_width;
    std::vector<std::thread> m_slots;
    std::unique_ptr<in_use::Snapshot> m_in_use; // only the caller's thread touches it
};

} // namespace

int64_t CatState::total_size() const {
    return sum_positive(items, [](const Item&) { return true; });
}

int64_t CatState::safe_size() const {
    return sum_positive(items, [](const Item& it) { return it.safety == SafetyLevel::Safe; });
}

void be_nice() { setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10); }

bool natural_less(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            size_t a_end = digits_end(a, i), b_end = digits_end(b, j);
            size_t a_start = skip_zeros(a, i, a_end), b_start = skip_zeros(b, j, b_end);
            size_t a_len = a_end - a_start, b_len = b_end - b_start;
            if (a_len != b_len) return a_len < b_len;
            int c = a.compare(a_start, a_len, b, b_start, b_len);
            if (c != 0) return c < 0;
            i = a_end;
            j = b_end;
        } else if (a[i] != b[j]) {
            // Signed bytes: UTF-8 lead bytes and other high bytes sort before ASCII.
            return static_cast<signed char>(a[i]) < static_cast<signed char>(b[j]);
        } else {
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

namespace scan {

size_t width() { return std::max<size_t>(kMinWidth, static_cast<size_t>(usable_cores())); }

void run(const std::vector<CategoryDef>& defs, const std::atomic<bool>& cancel, const Callbacks& cb) {
    Pipeline(defs, cancel, cb).run();
}

void scan_category(CatState& cs, const std::atomic<bool>& cancel) {
    cs.items.clear();
    Callbacks cb;
    cb.publish = [&cs](size_t, CatState& done) {
        cs.items = std::move(done.items);
        return true;
    };
    run({cs.def}, cancel, cb);
}

} // namespace scan
