// SPDX-License-Identifier: GPL-3.0-or-later
// The background scan driven headlessly through App (no display, no GTK call), the natural
// name order, and the selection and totals.
//
// Two fixtures observe the scan from outside without hooks in the program:
// - setpriority is defined here, so every thread that lowers its priority (each measuring
//   thread does so first) is recorded before the real system call runs;
// - OpenGate holds the opening of chosen directories (fanotify permission events) until the
//   test has acted, which stops a measurement at a known point.
#include "app.h"
#include "fixture.h"
#include "open_gate.h"
#include "scan.h"
#include "scanner.h"
#include "strutil.h"
#include "wait.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// One recorded call of setpriority. Caller and target are kept apart so that a test can tell a
// thread that lowers its own priority from one that changes another's.
struct NiceCall {
    // A kernel thread id from gettid, not the process id. Linux accepts such an id as the target
    // of PRIO_PROCESS, so caller and who can be compared directly.
    pid_t caller;
    id_t who;
    int prio;
};

// Guards g_nice_calls, because several measuring threads may call setpriority at the same moment.
std::mutex g_nice_mutex;
// Collects over the whole life of the process, so calls of earlier tests stay in it until taken. A
// test that counts calls has to empty it first.
std::vector<NiceCall> g_nice_calls;

// Moving the vector out leaves it empty, so one call both reads the record and clears it. The
// return value is built before the lock is released, so no call is lost or seen twice.
std::vector<NiceCall> take_nice_calls() {
    std::lock_guard<std::mutex> lock(g_nice_mutex);
    return std::move(g_nice_calls);
}

} // namespace

// With C linkage and the signature of the C library, this definition is the one that calls in the
// test program are bound to. The kind of target (which) is passed on but not recorded.
extern "C" int setpriority(__priority_which_t which, id_t who, int prio) noexcept {
    {
        // The inner block releases the mutex before the system call, so threads only queue for the
        // short append.
        std::lock_guard<std::mutex> lock(g_nice_mutex);
        g_nice_calls.push_back(NiceCall{gettid(), who, prio});
    }
    // Goes to the kernel directly, since calling setpriority by name would enter this function
    // again. Like the library function, syscall returns -1 and sets errno on failure.
    return static_cast<int>(syscall(SYS_setpriority, which, who, prio));
}

namespace {

// Gives a pointer into the vector passed in, or null when no category has the id. It is valid only
// while that vector is neither changed nor destroyed, so tests check it at once and use it while
// they hold the shared state.
const CatState* cat(const std::vector<CatState>& cats, const std::string& id) {
    for (const CatState& c : cats)
        if (c.def.id == id) return &c;
    return nullptr;
}

// Writes a file below the home and, for a time other than 0, dates it. Only the file is dated: the
// folders around it keep the time of their creation, which lets a test tell a folder's own time
// from the newest time inside.
void write_file(const TempHome& home, const std::string& rel, size_t bytes, time_t mtime = 0) {
    std::string path = home.write_file(rel, bytes);
    if (mtime) {
        // The first entry is the access time, the second the modification time, both in whole
        // seconds.
        timespec times[2] = {{mtime, 0}, {mtime, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
}

// A category outside the catalog, so that a test decides its folder and its rule alone. The level
// is Caution, which differs from the Risky that a kept entry is raised to.
CatState local_category(const std::string& path, bool keep_newest) {
    CatState cs;
    cs.def.id = "local";
    cs.def.path = path;
    cs.def.listing = ListingKind::ChildDirectories;
    cs.def.safety = SafetyLevel::Caution;
    cs.def.keep_newest = keep_newest;
    return cs;
}

// Runs of digits compare by value and all else byte by byte. For "1.9" and "1.10" the "1." is
// equal and then 9 is less than 10, so the first is less, although plain text order would say
// otherwise. For "x2y" and "x02z" the numbers are equal and y before z decides.
TEST(NaturalLess, Table) {
    struct Case {
        const char* a;
        const char* b;
        // False means either greater or equal. Pairs such as "007" and "7" therefore stand in the
        // table both ways round: false twice is what shows them equal.
        bool less;
    };
    const Case cases[] = {
        {"30.0.3", "34.0.0", true},
        {"34.0.0", "30.0.3", false},
        {"9", "10", true},
        {"10", "9", false},
        {"007", "7", false}, // equal: neither is less
        {"7", "007", false},
        {"000", "0", false},
        {"0", "000", false},
        {"00", "01", true},
        {"x02y", "x2y", false},
        {"x2y", "x02z", true},
        {"r21e", "r23b", true},
        {"abc", "abcd", true},
        {"abcd", "abc", false},
        {"1.9", "1.10", true},
        {"1.10", "1.9", false},
        {"a1", "a1b", true},
        {"99999999999999999999", "100000000000000000000", true}, // beyond 64 bits
        {"a\x80", "ab", true},                                   // signed bytes: 0x80 before ASCII
        {"ab", "a\x80", false},
        {"\xc3\xa9t\xc3\xa9", "zoo", true},
        {"B", "a", true},
        {"", "", false},
        {"", "a", true},
        {"a", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(su::natural_less(c.a, c.b), c.less) << '"' << c.a << "\" < \"" << c.b << '"';
        // A strict order never puts a name before itself; sorting with a comparison that did would
        // be undefined.
        EXPECT_FALSE(su::natural_less(c.a, c.a)) << c.a;
    }
}

// The three build tools are made so that the signs disagree: 30.0.3 is the largest and has the
// latest time, yet 34.0.0 has the highest version. Only a choice by name gives the hint to 34.0.0,
// and only a sort by size puts 30.0.3 first.
TEST(Scan, KeepNewestLargestFirstAndNothingSelected) {
    TempHome home;
    write_file(home, "sdk/build-tools/30.0.3/f", 300000, 2000000000);
    write_file(home, "sdk/build-tools/33.0.1/f", 200000, 1000);
    write_file(home, "sdk/build-tools/34.0.0/f", 100000, 1000);
    write_file(home, ".rustup/toolchains/stable-x86_64/f", 1000);
    write_file(home, ".gradle/caches/small/f", 10000);
    write_file(home, ".gradle/caches/big/f", 900000);
    write_file(home, ".gradle/caches/middle/f", 50000);
    // Set before the App exists and removed only once the scan has ended, so the whole run sees
    // the same SDK folder.
    setenv("ANDROID_HOME", (home.path() + "/sdk").c_str(), 1);
    App app;
    app.start_scan();
    ASSERT_TRUE(finish_scan(app));
    unsetenv("ANDROID_HOME");
    // finish_scan has to leave no thread behind: a std::thread that is destroyed while still
    // joinable ends the program.
    EXPECT_FALSE(app.m_worker.joinable());

    auto shared = app.shared();
    const CatState* tools = cat(shared->cats, "androidBuildTools");
    ASSERT_TRUE(tools);
    ASSERT_EQ(tools->items.size(), 3u);
    for (const Item& it : tools->items) {
        SCOPED_TRACE(it.name);
        // The hint and the level go together: the newest entry becomes Risky while its siblings
        // keep Caution.
        bool newest = it.name == "34.0.0";
        EXPECT_EQ(it.keep_hint, newest);
        EXPECT_EQ(it.safety, newest ? SafetyLevel::Risky : SafetyLevel::Caution);
    }
    // 300000 bytes against 200000 and 100000: being the oldest version does not move it down the
    // list.
    EXPECT_EQ(tools->items[0].name, "30.0.3");
    EXPECT_EQ(tools->items[0].modified, 2000000000) << "raised to the newest time inside";
    const CatState* rust = cat(shared->cats, "rustupToolchains");
    ASSERT_TRUE(rust && rust->items.size() == 1);
    EXPECT_TRUE(rust->items[0].keep_hint) << "a single entry is the newest";

    const CatState* gradle = cat(shared->cats, "gradleCaches");
    ASSERT_TRUE(gradle);
    std::vector<std::string> order;
    for (const Item& it : gradle->items) {
        order.push_back(it.name);
        EXPECT_TRUE(it.size_known);
        // Compared with a fresh measurement and not with the 10000, 50000 or 900000 bytes written,
        // because the space used on disk depends on the block size of the file system.
        EXPECT_EQ(it.size, scanner::size(it.path));
        EXPECT_EQ(it.detail, it.path);
        EXPECT_EQ(it.safety, SafetyLevel::Safe);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"big", "middle", "small"}));
    // Runs over the whole catalog: categories whose folder does not exist in this home must be
    // marked as scanned too, and nothing may come selected out of a scan.
    for (const CatState& c : shared->cats) {
        EXPECT_TRUE(c.did_scan) << c.def.id;
        for (const Item& it : c.items) EXPECT_FALSE(it.selected) << it.path;
    }
}

// The entries are empty folders made one after the other, so neither size nor time singles one
// out. The category is scanned directly on the test's thread, without the worker.
TEST(Scan, KeepNewestComparesNamesOnly) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> kept; // any of these, whichever the listing gives first
    };
    const Case cases[] = {
        {{"1.9", "1.10"}, {"1.10"}},
        {{"7", "07", "5"}, {"7", "07"}},
        {{"r21e", "r23b", "r9"}, {"r23b"}},
    };
    for (const Case& c : cases) {
        TempHome home;
        for (const std::string& n : c.names) home.mkdirs("v/" + n);
        App app;
        CatState cs = local_category(home.path() + "/v", true);
        std::string first_kept;
        // Which of two equal names a directory gives first is up to the file system, so the test
        // lists the folder itself beforehand. If the listing gives 5, 07, 7, then 07 is expected
        // to be kept and 7 is not, although both count as 7.
        for (const ScannedInfo& info : scanner::list(cs.def))
            if (first_kept.empty() && std::count(c.kept.begin(), c.kept.end(), info.name))
                first_kept = info.name;
        app.scan_category(cs);
        for (const Item& it : cs.items) {
            // Checked for each entry, so a second hint on the equal name fails as well as a
            // missing one.
            EXPECT_EQ(it.keep_hint, it.name == first_kept) << it.name;
            EXPECT_FALSE(it.selected);
        }
    }
}

// A scan starts a thread only for a job that would otherwise wait, up to one per core.
TEST(Scan, MeasuringThreadsPerCategory) {
    struct Case {
        int entries;
        // The number of different threads expected to lower their priority during the scan.
        size_t threads;
    };
    const size_t width = scan::width();
    // An empty category still takes one thread. With a width of 8 the last row has 13 entries and
    // expects 8 threads, as the rest wait for a thread that becomes free.
    const Case cases[] = {{0, 1}, {1, 1}, {3, 3}, {static_cast<int>(width) + 5, width}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        TempHome home;
        home.mkdirs("v");
        for (int i = 0; i < c.entries; ++i) home.write_file("v/e" + std::to_string(i) + "/f", 100);
        App app;
        CatState cs = local_category(home.path() + "/v", false);
        // Throws away what earlier rows and tests recorded, so that only the calls of this scan
        // are counted.
        take_nice_calls();
        // Runs on this thread and returns with the category finished, so the calls can be taken
        // straight afterwards.
        app.scan_category(cs);
        std::vector<NiceCall> calls = take_nice_calls();
        EXPECT_EQ(calls.size(), c.threads);
        std::set<pid_t> threads;
        for (const NiceCall& call : calls) {
            threads.insert(call.caller);
            EXPECT_EQ(call.who, static_cast<id_t>(call.caller)) << "each lowers its own priority";
            EXPECT_EQ(call.prio, 10);
            // The thread that asked for the scan must keep its own priority: an unprivileged
            // thread normally cannot raise it again once it is lowered.
            EXPECT_NE(call.caller, gettid());
        }
        // As many calls as threads, and as many different callers as calls: together they show
        // that each thread lowered its priority exactly once.
        EXPECT_EQ(threads.size(), c.threads);
        ASSERT_EQ(cs.items.size(), static_cast<size_t>(c.entries));
        for (const Item& it : cs.items) EXPECT_TRUE(it.size_known);
    }
}

// A scan ends in two steps: the worker clears m_worker_running, and the next poll tick joins it
// and clears m_scanning. The test stops between the two to look at the state there.
TEST(Scan, PollTickJoinsTheFinishedWorker) {
    TempHome home;
    App app;
    take_nice_calls();
    app.start_scan();
    EXPECT_TRUE(app.m_scanning);
    // Waits on the worker's flag alone and does not call on_poll, so the second step has not
    // happened yet.
    ASSERT_TRUE(wait_until([&] { return !app.m_worker_running; }));
    // A thread whose function has returned stays joinable until someone joins it, so the flag
    // alone is not enough to start another worker in its place.
    EXPECT_TRUE(app.m_worker.joinable());
    EXPECT_TRUE(app.m_scanning) << "only the poll tick ends the scan";
    // Raised by hand, so the check below does not depend on what the worker left in the flag.
    app.m_dirty = true;
    app.on_poll();
    EXPECT_FALSE(app.m_worker.joinable());
    EXPECT_FALSE(app.m_scanning);
    EXPECT_FALSE(app.m_dirty) << "no canvas: the redraw request is consumed";
    std::vector<NiceCall> calls = take_nice_calls();
    // The calls are recorded in the order they are made, which makes the first one the scan
    // thread's.
    ASSERT_FALSE(calls.empty());
    EXPECT_NE(calls[0].caller, gettid()) << "the scan thread lowers its priority, not the caller";
}

// The gate stops the scan where a folder of gradleCaches is opened, and the cancel is raised from
// there. That splits the catalog into a category that is finished, one that was listed but not
// measured, and later ones that never began.
TEST(Scan, CancelInTheMiddleOfACategory) {
    TempHome home;
    write_file(home, ".p2/pool/plugins/early/f", 20000); // a category before the cancelled one
    const size_t entries = scan::width() + 6; // more than a scan measures at once
    std::vector<std::string> items;
    for (size_t i = 0; i < entries; ++i) {
        std::string rel = ".gradle/caches/c" + std::to_string(i);
        write_file(home, rel + "/f", 20000);
        items.push_back(home.path() + "/" + rel);
    }
    write_file(home, ".npm/_cacache/f", 20000); // a category after it
    App app;
    std::atomic<bool> fired{false};
    OpenGate gate([&] {
        // exchange gives back the old value, so only the first open waits and cancels; later calls
        // leave at once.
        if (fired.exchange(true)) return;
        // Categories overlap: the one before may still be measured while these are opened. The
        // cancel comes once it has been handed over, before the first measurement may go on.
        wait_until([&] {
            auto shared = app.shared();
            const CatState* early = cat(shared->cats, "eclipseP2");
            return early && early->did_scan;
        });
        app.m_cancel = true;
    });
    // Without the gate nothing would raise the cancel and the scan would simply run to its end, so
    // the test is skipped before it starts one.
    if (!gate.ok()) GTEST_SKIP() << "fanotify is not permitted here";
    // Marked before the scan starts, so none of these folders can be opened unnoticed.
    for (const std::string& dir : items) ASSERT_TRUE(gate.mark(dir));
    app.start_scan();
    ASSERT_TRUE(finish_scan(app));

    auto shared = app.shared();
    const CatState* early = cat(shared->cats, "eclipseP2");
    ASSERT_TRUE(early && early->did_scan && early->items.size() == 1);
    EXPECT_TRUE(early->items[0].size_known);
    const CatState* gradle = cat(shared->cats, "gradleCaches");
    ASSERT_TRUE(gradle);
    // A category cut short still counts as scanned and shows its full list, since the listing was
    // complete before the measuring began.
    EXPECT_TRUE(gradle->did_scan);
    EXPECT_FALSE(gradle->scanning);
    ASSERT_EQ(gradle->items.size(), entries);
    // Every measurement went on only after the cancel, so it may have stopped early: none of them
    // is taken for a size, and no thread took a new entry.
    for (size_t i = 0; i < entries; ++i) {
        SCOPED_TRACE(gradle->items[i].name);
        EXPECT_FALSE(gradle->items[i].size_known);
        // -1 stands for an unknown size. 0 would be a real result, that of an entry that takes no
        // space.
        EXPECT_EQ(gradle->items[i].size, -1);
        EXPECT_FALSE(gradle->items[i].timed_out);
    }
    for (const CatState& c : shared->cats) {
        if (c.def.group == GroupKind::Projects || c.def.id == "npmCache") {
            EXPECT_FALSE(c.did_scan) << c.def.id;
            EXPECT_TRUE(c.items.empty()) << c.def.id;
        }
    }
}

// The time runs out while one measurement hangs (its folder is held open until the category is
// done): that entry is marked timed out with no size, and so is the category. Each other entry
// was either measured before or is timed out too; the entries without a size come last.
TEST(Scan, AMeasurementThatTakesTooLongIsMarkedTimedOut) {
    TempHome home;
    const std::string caches = home.mkdirs(".gradle/caches");
    for (const char* name : {"a", "b", "held"})
        write_file(home, std::string(".gradle/caches/") + name + "/f", 20000);
    CategoryDef def;
    def.id = "gradleCaches";
    def.path = caches;
    def.listing = ListingKind::ChildDirectories;
    // Detached jobs may read the flags after the call: they live as long as the process.
    static std::atomic<bool> cancel{false}, out_of_time{false};
    // Declared before the gate and so destroyed after it: its callback uses the mutex, the
    // condition and the flag.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // The time runs out at the very moment held is opened. The callback then keeps that open
    // waiting until done is set, which is after scan_category has returned, so held cannot get a
    // size.
    OpenGate gate([&] {
        out_of_time = true;
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return done; });
    });
    if (!gate.ok()) GTEST_SKIP() << "fanotify is not permitted here";
    ASSERT_TRUE(gate.mark(caches + "/held"));
    CatState cs;
    cs.def = def;
    // Must return while the measurement of held is still stuck. If it waited for that job, done
    // would never be set and the test would hang.
    const bool whole = scan::scan_category(cs, cancel, &out_of_time);
    {
        // Set under the mutex, so the change cannot fall between the callback's look at done and
        // its going to sleep, where the wake-up would be lost.
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    EXPECT_TRUE(whole) << "timed out is not cut short by a cancel";
    EXPECT_TRUE(cs.timed_out);
    ASSERT_EQ(cs.items.size(), 3u);
    // Once an entry without a size has been passed, no entry with one may follow.
    bool sizeless_seen = false;
    for (const Item& it : cs.items) {
        SCOPED_TRACE(it.name);
        // Two flags that must differ: exactly one of them is set.
        EXPECT_NE(it.timed_out, it.size_known) << "either measured or timed out";
        EXPECT_EQ(it.size < 0, it.timed_out);
        if (it.name == "held") {
            EXPECT_TRUE(it.timed_out);
        }
        if (it.timed_out)
            sizeless_seen = true;
        else
            EXPECT_FALSE(sizeless_seen) << "an entry without a size before one with";
    }
}

// Plays a rescan step by step: the first scan is held inside a measurement, the second start_scan
// cancels it and is only noted, and on_poll starts the new scan once the old one has ended. The
// gate then holds the new scan too, until its fresh state has been checked.
TEST(Scan, RescanWhileAScanRuns) {
    TempHome home;
    const std::string item = home.path() + "/.gradle/caches/only";
    write_file(home, ".gradle/caches/only/f", 30000);
    write_file(home, ".npm/_cacache/f", 20000);
    // Measured before the folder is marked, so this open is neither held nor counted.
    const int64_t want = scanner::size(item);
    App app;
    std::atomic<int> opens{0};
    std::atomic<bool> held{false}, released{false};
    OpenGate gate([&] {
        // The counter gives its value from before the increase, so just the very first open takes
        // this branch.
        if (opens++ == 0) {
            held = true; // the first scan waits here until the second one cancels it
            wait_until([&] { return app.m_cancel.load(); });
        } else {
            wait_until([&] { return released.load(); });
        }
    });
    if (!gate.ok()) GTEST_SKIP() << "fanotify is not permitted here";
    ASSERT_TRUE(gate.mark(item));
    app.start_scan();
    ASSERT_TRUE(wait_until([&] { return held.load(); }));
    {
        auto shared = app.shared();
        ASSERT_TRUE(cat(shared->cats, "gradleCaches")->scanning);
        // Remains of an earlier deletion, planted so that the checks below can see the new scan
        // clear them.
        shared->status_message = "Freed 1 GB";
        shared->freed_bytes = 1 << 30;
    }
    // The rescan cancels the running scan without waiting for it; the poll tick that sees the
    // cancelled scan's end starts the new one.
    app.start_scan();
    EXPECT_EQ(app.m_rescan, App::Rescan::AfterScan);
    // The test plays the main loop here: without these ticks the noted rescan would never start.
    ASSERT_TRUE(wait_until([&] {
        app.on_poll();
        return app.m_rescan == App::Rescan::None;
    }));
    // From the outside one scan seems to run on: the flag is up although the worker has been
    // replaced.
    EXPECT_TRUE(app.m_scanning);
    {
        auto shared = app.shared();
        EXPECT_TRUE(shared->status_message.empty());
        EXPECT_EQ(shared->freed_bytes, 0);
        for (const CatState& c : shared->cats) {
            EXPECT_FALSE(c.did_scan) << c.def.id << ": all start again unscanned";
            EXPECT_TRUE(c.items.empty()) << c.def.id;
        }
    }
    released = true;
    ASSERT_TRUE(finish_scan(app));
    auto shared = app.shared();
    const CatState* gradle = cat(shared->cats, "gradleCaches");
    ASSERT_TRUE(gradle && gradle->did_scan && gradle->items.size() == 1);
    EXPECT_EQ(gradle->items[0].size, want) << "measured in full by the second scan";
    // Each scan opened it once to measure; the look for a program using it opens it once more
    // where any program of the user's holds a lock on its disk, as other tests may meanwhile.
    EXPECT_GE(opens.load(), 2);
    EXPECT_LE(opens.load(), 3);
}

// ---- Selection and totals ----

Item item_of(int64_t size, SafetyLevel safety, bool selected = false, bool keep = false) {
    Item it;
    it.size = size;
    // Zero is a known size and only a negative one is unknown, so item_of(0, ...) and item_of(-1,
    // ...) are different cases in the tables below.
    it.size_known = size >= 0;
    it.safety = safety;
    it.selected = selected;
    it.keep_hint = keep;
    return it;
}

// Builds a category as a scan would leave it, with nothing read from disk. did_scan is true by
// default because an empty category is hidden only after it has been scanned.
CatState state_of(const char* id, GroupKind g, std::vector<Item> items, bool did_scan = true) {
    CatState c;
    c.def.id = id;
    c.def.group = g;
    c.items = std::move(items);
    c.did_scan = did_scan;
    return c;
}

// Writes the visible groups as one line: group number, colon, each category id with a comma, then
// the group's size and a space. Ides with a and b and no bytes gives "0:a,b,0 ".
std::string groups_text(App& app) {
    std::string out;
    auto shared = app.shared();
    for (const App::VisibleGroup& g : app.visible_groups()) {
        out += std::to_string(static_cast<int>(g.group)) + ":";
        // The groups hold indexes into cats, not copies, so they are good only while the list
        // stays as it is.
        for (int i : g.categories) out += shared->cats[i].def.id + ",";
        out += std::to_string(g.size) + " ";
    }
    return out;
}

// In the third row b has 9 bytes, a and d have 5 each, and c and e have none that are known. That
// gives the order b, a, d, c, e and the sum 19: the unknown size in c adds nothing and takes
// nothing away.
TEST(Totals, VisibleGroups) {
    using S = SafetyLevel;
    struct Case {
        const char* name;
        std::vector<CatState> cats;
        const char* want;
    };
    const Case cases[] = {
        {"before any scan: all shown, catalog order",
         {state_of("p", GroupKind::Projects, {}, false), state_of("a", GroupKind::Ides, {}, false),
          state_of("j", GroupKind::Java, {}, false), state_of("b", GroupKind::Ides, {}, false)},
         "0:a,b,0 2:j,0 6:p,0 "},
        {"scanned empty is hidden, and its group with it",
         {state_of("a", GroupKind::Ides, {item_of(5, S::Safe)}), state_of("j", GroupKind::Java, {}),
          state_of("b", GroupKind::Ides, {})},
         "0:a,5 "},
        {"largest first, equal sizes in catalog order",
         {state_of("a", GroupKind::Ides, {item_of(5, S::Safe)}),
          state_of("b", GroupKind::Ides, {item_of(9, S::Risky)}),
          state_of("c", GroupKind::Ides, {item_of(-1, S::Safe), item_of(0, S::Safe)}),
          state_of("d", GroupKind::Ides, {item_of(5, S::Caution)}),
          state_of("e", GroupKind::Ides, {item_of(0, S::Safe)})},
         "0:b,a,d,c,e,19 "},
        {"groups keep their order whatever their size",
         {state_of("l", GroupKind::Logs, {item_of(1000, S::Safe)}),
          state_of("a", GroupKind::Ides, {item_of(1, S::Safe)})},
         "0:a,1 7:l,1000 "},
    };
    for (const Case& c : cases) {
        App app;
        // Replaces the catalog of a fresh App, so a row sees only its own categories.
        app.shared()->cats = c.cats;
        EXPECT_EQ(groups_text(app), c.want) << c.name;
    }
    App app;
    // Scanned and empty would hide it, as in the second row above; the scanning flag alone keeps
    // it visible.
    app.shared()->cats = {state_of("s", GroupKind::Ides, {}, true)};
    app.shared()->cats[0].scanning = true;
    EXPECT_EQ(groups_text(app), "0:s,0 ") << "a category being scanned is shown";
}

TEST(Totals, SumsAndCounts) {
    using S = SafetyLevel;
    App app;
    app.shared()->cats = {
        state_of("a", GroupKind::Ides,
                 {item_of(100, S::Safe, true), item_of(20, S::Caution, true), item_of(-1, S::Safe, true),
                  item_of(0, S::Safe, true)}),
        state_of("b", GroupKind::Android, {item_of(7, S::Risky, false, true), item_of(3, S::Safe)}),
    };
    // Selected and large on purpose: if the manual entries slipped into a total, it would be off
    // by 5000, or the count by one.
    app.shared()->manual = {item_of(5000, S::Safe, true)};
    // 100 + 20 + 0 from the first category and 7 + 3 from the second; the unknown size is left out
    // instead of being added as -1.
    EXPECT_EQ(app.total_reclaimable(), 130);
    EXPECT_EQ(app.safe_reclaimable(), 103) << "Caution, Risky and the kept entry do not count";
    // 100 + 20; the selected entries with unknown and zero size add nothing.
    EXPECT_EQ(app.selected_size(), 120);
    EXPECT_EQ(app.selected_count(), 4) << "unknown and empty sizes count as selected entries";
}

// Of the five entries the first, Safe, gets selected. The second is Caution but was already
// selected and stays so. The third is Caution, the fourth Risky, and the fifth is Safe but kept,
// so these three stay unselected.
TEST(Totals, SelectSafeOnesAndNone) {
    using S = SafetyLevel;
    App app;
    auto shared = app.shared();
    shared->cats = {state_of("a", GroupKind::Ides,
                             {item_of(1, S::Safe), item_of(2, S::Caution, true), item_of(3, S::Caution),
                              item_of(4, S::Risky, false, true), item_of(5, S::Safe, false, true)})};
    // Refers to the element in the shared list, so the selection is changed in place and
    // selected_count sees it.
    CatState& c = shared->cats[0];
    app.select_all_safe(c);
    std::vector<bool> got;
    for (const Item& it : c.items) got.push_back(it.selected);
    EXPECT_EQ(got, (std::vector<bool>{true, true, false, false, false}));
    // Clears the selection made by hand on the Caution entry as well.
    app.select_none(c);
    EXPECT_EQ(app.selected_count(), 0);
}

TEST(Totals, CurrentCategory) {
    App app;
    auto shared = app.shared();
    shared->cats = {state_of("a", GroupKind::Ides, {}), state_of("b", GroupKind::Java, {})};
    // A const reference picks the const overload, so both versions are held to the same table.
    const App& view = app;
    struct Case {
        const char* selection;
        const CatState* want;
    };
    // The result is compared by address: it has to be the element of the shared list itself and
    // not a copy. No selection, the manual page and an id that no category has all give null.
    const Case cases[] = {{"", nullptr}, {kManualPage, nullptr}, {"b", &shared->cats[1]}, {"gone", nullptr}};
    for (const Case& c : cases) {
        app.m_selection = c.selection;
        EXPECT_EQ(app.current_category(), c.want) << c.selection;
        EXPECT_EQ(view.current_category(), c.want) << c.selection;
    }
}

} // namespace
