// SPDX-License-Identifier: GPL-3.0-or-later
#include "scan.h"

#include "age.h"
#include "evidence.h"
#include "guard_threads.h"
#include "helper_pool.h"
#include "in_use.h"
#include "paths.h"
#include "pins.h"
#include "scanner.h"
#include "strutil.h"
#include "versions.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

constexpr double kListSeconds = 120.0;
constexpr double kMeasureSeconds = 45.0;
constexpr size_t kMinWidth = 4;
// The most entries one measuring job takes (see Pipeline::run_length).
constexpr size_t kRunLength = 16;
// How often a wait looks at the cancel and out-of-time flags.
constexpr std::chrono::milliseconds kFlagPoll{50};
// A run's results that wake the slot waiting for them: every fourth.
constexpr size_t kWakeEvery = 4;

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
        it.seen = std::move(info.seen);
        it.companions_seen = std::move(info.companions_seen);
        items.push_back(std::move(it));
    }
    return items;
}

bool is_real_dir(const std::string& path) {
    struct stat st;
    return lstat(to_scan_path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry with its companions, less the folders inside it that another row counts, each
// walked by walk(path, gather, ending); only the entry's own walk gathers its children, those
// other rows count left off its list. `ending` takes the worst of the walks' endings: Done only
// when every one of them finished; after the first that did not, the rest are not started, as
// the sum would be thrown away.
template <class Walk>
scanner::Measure measure_entry(const Item& it, const std::vector<std::string>& measured_elsewhere, Walk walk_one,
                               scanner::Ending& ending) {
    auto walk = [&](const std::string& path, const scanner::Gather& gather) {
        if (ending != scanner::Ending::Done) return scanner::Measure{};
        scanner::Ending e = scanner::Ending::TimedOut;
        scanner::Measure m = walk_one(path, gather, e);
        ending = std::max(ending, e);
        return m;
    };
    const scanner::Gather size_only{false, {}};
    ending = scanner::Ending::Done;
    scanner::Measure m = walk(it.path, scanner::Gather{true, measured_elsewhere});
    for (const std::string& companion : it.companions) {
        scanner::Measure c = walk(companion, size_only);
        m.bytes += c.bytes;
        m.newest_mtime = std::max(m.newest_mtime, c.newest_mtime);
        m.linked = hardlinks::merged(m.linked, c.linked, +1);
    }
    for (const std::string& name : measured_elsewhere) {
        const std::string inner = su::join_path(it.path, name);
        if (!is_real_dir(inner)) continue;
        scanner::Measure c = walk(inner, size_only);
        m.bytes -= c.bytes;
        m.linked = hardlinks::merged(m.linked, c.linked, -1);
    }
    m.bytes = std::max<int64_t>(m.bytes, 0);
    return m;
}

// Gives the item what its measuring found. One that took too long, or was not started because
// the time was up, is marked timed out; one that the cancel may have cut short stays
// unmeasured, and the result is false.
bool settle(Item& item, scanner::Measure& m, scanner::Ending ending, const std::atomic<bool>& cancel) {
    // A walk that saw the cancel may have stopped early; one that ended before it is whole.
    if (ending == scanner::Ending::Done && cancel) ending = scanner::Ending::Cancelled;
    switch (ending) {
    case scanner::Ending::Done:
        item.size = m.bytes;
        item.size_known = true;
        if (m.newest_mtime > item.modified) item.modified = m.newest_mtime;
        item.linked = std::move(m.linked);
        item.largest = std::move(m.largest);
        return true;
    case scanner::Ending::TimedOut:
        item.timed_out = true;
        return true;
    case scanner::Ending::Cancelled:
        break;
    }
    return false;
}

// Measures one item, each of its walks under its own time limit (see settle).
bool measure_item(Item& item, const CategoryDef& def, const std::atomic<bool>& cancel,
                  const std::atomic<bool>* out_of_time) {
    scanner::Ending ending = scanner::Ending::TimedOut;
    scanner::Measure m;
    auto guarded = [&](const std::string& path, const scanner::Gather& gather, scanner::Ending& e) {
        return scanner::measure_guarded(path, kMeasureSeconds, &cancel, out_of_time, &e, gather);
    };
    if (!(out_of_time && *out_of_time)) m = measure_entry(item, def.measured_elsewhere, guarded, ending);
    return settle(item, m, ending, cancel);
}

// A run of entries measured one after another on one guarded thread, which costs a category of
// thousands of small entries two thread switches a run instead of two an entry. Shared by the
// job and the slot that waits for it: whichever lets go last frees it.
struct Run {
    struct Result {
        scanner::Measure measure;
        scanner::Ending ending;
    };
    std::mutex m;
    std::condition_variable cv;
    std::vector<Result> results; // one an entry, in order, as they come
    bool given_up = false;       // the slot waits no longer: no further entry is started
    std::exception_ptr failure;  // what measuring the entry after the results threw
};

// The job of a run: only copies of what it needs, as it may outlive the scan.
void measure_run(const std::shared_ptr<Run>& run, const std::vector<Item>& entries,
                 const std::vector<std::string>& measured_elsewhere, const std::atomic<bool>* cancel) {
    auto walk = [cancel](const std::string& path, const scanner::Gather& gather, scanner::Ending& e) {
        scanner::Measure m = scanner::measure(path, cancel, gather);
        e = cancel && *cancel ? scanner::Ending::Cancelled : scanner::Ending::Done;
        return m;
    };
    for (const Item& entry : entries) {
        {
            std::lock_guard<std::mutex> lock(run->m);
            if (run->given_up) return;
        }
        Run::Result r{};
        std::exception_ptr failure;
        try {
            r.measure = measure_entry(entry, measured_elsewhere, walk, r.ending);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) { // handed over once this thread is done with it
            {
                std::lock_guard<std::mutex> lock(run->m);
                run->failure = std::move(failure);
            }
            run->cv.notify_one();
            return;
        }
        size_t done;
        {
            std::lock_guard<std::mutex> lock(run->m);
            run->results.push_back(std::move(r));
            done = run->results.size();
        }
        // The slot is woken for every few results, and for the last: it looks at what came
        // meanwhile at each of its polls anyway.
        if (done % kWakeEvery == 0 || done == entries.size()) run->cv.notify_one();
    }
}

bool larger(const Item& a, const Item& b) { return a.size > b.size; }

// One category on its way through the scan. Guarded by the pipeline's mutex, apart from
// cs.items and cs.timed_out, which only the thread that took a job touches: the lister all of
// them until `listed` is set, then each measuring thread the one entry it took.
struct Stage {
    CatState cs;
    std::vector<bool> walks;                 // per entry: its measuring walks its project too
    std::vector<age::ProjectTime> projects;  // per entry: what that walk found
    bool taken = false;  // its listing has begun
    bool listed = false; // the listing and its hook are done: the items keep their number
    bool cut = false;    // the cancel may have cut the listing or an entry's measuring short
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
    Pipeline(const std::vector<CategoryDef>& defs, const std::atomic<bool>& cancel,
             const std::atomic<bool>* out_of_time, const scan::Callbacks& cb)
        : m_cancel(cancel), m_out_of_time(out_of_time), m_cb(cb), m_stages(defs.size()),
          m_width(scan::width()) {
        for (size_t i = 0; i < defs.size(); ++i) m_stages[i].cs.def = defs[i];
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    scan::Outcome run() {
        bool alone;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            grow(0);
            alone = m_slots.empty();
        }
        std::exception_ptr failure;
        try {
            if (alone) slot(false); // no thread to spare: every job on this one, then the results
            for (size_t i = 0; i < m_stages.size() && hand_over(i);) ++i;
        } catch (...) { // from a publish, say: the slots are stopped and joined all the same
            failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            if (!failure) failure = m_failure;
        }
        m_work.notify_all();
        for (std::thread& t : m_slots) t.join();
        if (failure) std::rethrow_exception(failure);
        return m_outcome;
    }

  private:
    struct Job {
        size_t stage;
        size_t item;  // the first entry of the run
        size_t count; // entries in the run
        bool list;
    };

    // Entries one job measures: one, unless so many are left that the slots stay busy with runs
    // of them until the last few, which go one by one again so that the slots finish together.
    size_t run_length(size_t left) const { return std::clamp<size_t>(left / (4 * m_width), 1, kRunLength); }

    bool stopping() const { return m_stop || m_cancel; }
    // The overall time is up: no listing starts, and what is left to measure is marked timed out.
    bool late() const { return m_out_of_time && *m_out_of_time; }
    // A stage whose listing never began is left out once the scan is cancelled or out of time.
    bool left_out(const Stage& st) const { return !st.taken && (m_cancel || late()); }

    // Waits for stage i and hands it to the caller; false when nothing comes after it.
    bool hand_over(size_t i) {
        Stage& st = m_stages[i];
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!left_out(st)) {
            lock.unlock();
            if (m_cb.turn) m_cb.turn(i);
            lock.lock();
            m_progress.wait(lock, [&] { return finished(st) || left_out(st) || m_failure; });
        }
        if (m_failure) return false; // run() throws it
        if (!st.taken) {
            // The cancel counts first: what it left out is no sign of a place that took too long.
            (m_cancel ? m_outcome.interrupted : m_outcome.timed_out) = true;
            return false;
        }
        const bool complete = !st.cut && st.measured == st.cs.items.size();
        CatState cs = std::move(st.cs);
        lock.unlock();
        cs.stopped = !complete;
        conclude(cs, st.projects);
        m_outcome.timed_out = m_outcome.timed_out || cs.timed_out;
        const bool go_on = !m_cb.publish || m_cb.publish(i, cs);
        if (!(go_on && complete)) m_outcome.interrupted = true;
        return go_on && complete;
    }

    // What follows the measuring of a category, on the caller's thread.
    void conclude(CatState& cs, const std::vector<age::ProjectTime>& projects) {
        age::set_references(cs.items, cs.def, projects);
        // After measuring: some versions are told apart by their newest change.
        versions::mark_kept(cs.items, cs.def, project_pins(cs.def));
        // Unmeasured entries (-1) end up last.
        std::stable_sort(cs.items.begin(), cs.items.end(), larger);
        for (const Item& it : cs.items) cs.timed_out = cs.timed_out || it.timed_out;
    }

    // The versions the projects pin, looked for once a scan, by the first category that keeps
    // versions of a tool projects pin, within the listing's limit. The search reads the projects
    // root as the project rows do; a cancel or the overall limit leaves what it found so far.
    const std::vector<pins::Pin>& project_pins(const CategoryDef& def) {
        if (def.pinned_tool.empty() || def.pins_below.empty() || m_pins_looked) return m_pins;
        m_pins_looked = true;
        CategoryDef search = def;
        search.listing = ListingKind::Recursive;
        search.path = def.pins_below;
        search.names.clear();
        const std::atomic<bool>* cancel = &m_cancel;
        const std::vector<ScannedInfo> files = scanner::with_deadline<std::vector<ScannedInfo>>(
            kListSeconds, {}, [search, cancel] { return scanner::find_files(search, pins::file_names(), cancel); },
            &m_cancel, m_out_of_time);
        m_pins = pins::read(files);
        return m_pins;
    }

    // Which program of the user's uses the item, on the thread that measured it, as the look
    // may open it and takes a while for each of thousands: only once its measuring finished (it
    // may hang as that did), and not after a cancel or once the time is up. One look at what the
    // programs hold serves the whole scan, taken by the first thread that needs it; with many
    // processes that takes a while, which a cancel or the end of the time cuts short.
    void mark_in_use(Item& it) {
        if (!it.size_known || m_cancel || late()) return;
        std::call_once(m_in_use_once, [this] {
            m_in_use = std::make_unique<in_use::Snapshot>(in_use::Snapshot::take([this] { return m_cancel || late(); }));
        });
        in_use::mark(it, *m_in_use);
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
                job = Job{i, st.next, run_length(st.cs.items.size() - st.next), false};
                st.next += job.count;
                ++st.running;
                return true;
            }
        }
        if (m_next_list == m_stages.size() || late()) return false;
        job = Job{m_next_list, 0, 0, true};
        m_stages[m_next_list++].taken = true;
        return true;
    }

    // Jobs that could start now; the caller holds the lock.
    size_t open_jobs() const {
        if (stopping()) return 0;
        size_t n = late() ? 0 : m_stages.size() - m_next_list;
        for (size_t i = 0, listed = measurable(); i < listed; ++i) n += untaken(m_stages[i]);
        return n;
    }

    // Entries of a listed stage that no job has taken; none once the stage has been handed over,
    // which takes its items along.
    static size_t untaken(const Stage& st) { return st.cs.items.size() - std::min(st.next, st.cs.items.size()); }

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
                Stage& st = m_stages[job.stage];
                bool cut = true;
                try {
                    cut = job.list ? list(st) : job.count == 1 ? measure(st, job.item) : measure(st, job);
                } catch (...) {
                    lock.lock();
                    fail(std::current_exception());
                    return;
                }
                lock.lock();
                done(job, cut);
            } else if (stopping() || all_taken() || late()) {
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

    // What a job threw ends the scan: every slot stops, and run() throws it once they have. The
    // caller holds the lock.
    void fail(std::exception_ptr failure) {
        if (!m_failure) m_failure = std::move(failure);
        m_stop = true;
        m_progress.notify_all();
        m_work.notify_all();
    }

    // The caller holds the lock.
    void done(const Job& job, bool cut) {
        Stage& st = m_stages[job.stage];
        st.cut = st.cut || cut;
        if (job.list) {
            st.listed = true;
            grow(1);
        } else {
            --st.running;
            st.measured += job.count;
        }
        if (finished(st)) m_progress.notify_all();
    }

    // Lists the stage's category; true when the cancel may have cut the listing short.
    bool list(Stage& st) {
        scanner::Ending ending = scanner::Ending::Done;
        std::vector<ScannedInfo> found =
            scanner::list_guarded(st.cs.def, kListSeconds, &m_cancel, m_out_of_time, &ending);
        // Read at once: a listing that ended before the cancel is whole.
        const bool cut =
            ending == scanner::Ending::Cancelled || (ending == scanner::Ending::Done && m_cancel);
        st.cs.timed_out = ending == scanner::Ending::TimedOut;
        st.cs.items = items_from(found, st.cs.def.safety);
        const evidence::Limits limits{real_home(), st.cs.def.path, kMeasureSeconds, &m_cancel, m_out_of_time};
        const bool judged = evidence::assess(st.cs.def, st.cs.items, limits);
        if (m_cb.listed) m_cb.listed(st.cs);
        st.walks = age::project_walks(st.cs.items, st.cs.def);
        st.projects.assign(st.cs.items.size(), age::ProjectTime{});
        return cut || !judged;
    }

    // Measures entry k; true when the cancel may have cut it short, which leaves it unmeasured.
    bool measure(Stage& st, size_t k) {
        if (!measure_item(st.cs.items[k], st.cs.def, m_cancel, m_out_of_time)) return true;
        measured(st, k);
        return false;
    }

    // What follows the measuring of entry k.
    void measured(Stage& st, size_t k) {
        Item& it = st.cs.items[k];
        mark_in_use(it);
        if (st.walks[k])
            st.projects[k] = age::project_newest(it.detail, kMeasureSeconds, m_cancel, m_out_of_time);
        if (m_cb.measured) m_cb.measured(st.cs.def, it);
    }

    // Measures the job's run of entries on one guarded thread, each entry within its time limit
    // from the end of the one before; after one that took too long the rest go one by one, as
    // measure() takes them. True when the cancel may have cut an entry short.
    bool measure(Stage& st, const Job& job) {
        auto run = std::make_shared<Run>();
        std::vector<Item> entries(job.count);
        for (size_t i = 0; i < job.count; ++i) {
            entries[i].path = st.cs.items[job.item + i].path;
            entries[i].companions = st.cs.items[job.item + i].companions;
        }
        const std::atomic<bool>* cancel = &m_cancel;
        const bool started = guard_threads::run(
            [run, entries = std::move(entries), elsewhere = st.cs.def.measured_elsewhere, cancel] {
                measure_run(run, entries, elsewhere, cancel);
            });
        size_t k = 0;
        bool cut = false, one_by_one = !started;
        while (!one_by_one && !cut && k < job.count) {
            Run::Result r{};
            one_by_one = !wait_for_entry(*run, k, r);
            cut = !settle(st.cs.items[job.item + k], r.measure, r.ending, m_cancel);
            if (!cut) measured(st, job.item + k);
            ++k;
        }
        {
            std::lock_guard<std::mutex> lock(run->m);
            run->given_up = true;
        }
        for (; k < job.count && !cut; ++k) cut = measure(st, job.item + k);
        return cut;
    }

    // Waits for the run's result of entry k. False when it did not come: it took longer than its
    // limit or the overall time was up (the result says timed out), or the cancel came first.
    bool wait_for_entry(Run& run, size_t k, Run::Result& out) {
        std::unique_lock<std::mutex> lock(run.m);
        const auto deadline = std::chrono::steady_clock::now() + scanner::wait_limit(kMeasureSeconds);
        for (;;) {
            if (run.results.size() > k) {
                out = std::move(run.results[k]);
                return true;
            }
            if (run.failure) std::rethrow_exception(std::exchange(run.failure, nullptr)); // ends here
            const auto now = std::chrono::steady_clock::now();
            if (m_cancel || late() || now >= deadline) {
                out = Run::Result{};
                out.ending = m_cancel ? scanner::Ending::Cancelled : scanner::Ending::TimedOut;
                return false;
            }
            run.cv.wait_until(lock, std::min(deadline, now + kFlagPoll));
        }
    }

    const std::atomic<bool>& m_cancel;
    const std::atomic<bool>* m_out_of_time; // null: no overall limit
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
    std::once_flag m_in_use_once;
    std::unique_ptr<in_use::Snapshot> m_in_use; // written once under m_in_use_once, then only read
    // Only the caller's thread, which concludes the categories, touches these.
    bool m_pins_looked = false;
    std::vector<pins::Pin> m_pins;
    scan::Outcome m_outcome;                    // likewise
    std::exception_ptr m_failure;               // the first thing a job threw
};

} // namespace

void be_nice() { setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10); }

namespace scan {

size_t width() { return std::max<size_t>(kMinWidth, static_cast<size_t>(usable_cores())); }

Outcome run(const std::vector<CategoryDef>& defs, const std::atomic<bool>& cancel, const Callbacks& cb,
            const std::atomic<bool>* out_of_time) {
    return Pipeline(defs, cancel, out_of_time, cb).run();
}

void measure_again(Item& item, const CategoryDef& def) {
    // Detached measuring jobs may read the flag after the call has returned.
    static const std::atomic<bool> never{false};
    item.size = -1;
    item.size_known = item.timed_out = false;
    item.linked.reset();
    item.largest.reset();
    measure_item(item, def, never, nullptr);
}

bool scan_category(CatState& cs, const std::atomic<bool>& cancel, const std::atomic<bool>* out_of_time) {
    cs.items.clear();
    Callbacks cb;
    cb.publish = [&cs](size_t, CatState& done) {
        cs.items = std::move(done.items);
        cs.stopped = done.stopped;
        return true;
    };
    const Outcome outcome = run({cs.def}, cancel, cb, out_of_time);
    cs.timed_out = outcome.timed_out;
    return !outcome.interrupted;
}

} // namespace scan
