// SPDX-License-Identifier: GPL-3.0-or-later
// The scan pipeline that the window and the report share: categories handed over in catalog
// order while later ones are listed and measured meanwhile, its hooks, and stopping it.
#include "fixture.h"
#include "open_gate.h"
#include "scan.h"
#include "scanner.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

CategoryDef folder_category(const std::string& id, const std::string& path) {
    CategoryDef def;
    def.id = id;
    def.path = path;
    def.listing = ListingKind::ChildDirectories;
    def.safety = SafetyLevel::Caution;
    return def;
}

// Events as the callbacks saw them, in the order they came.
class Journal {
  public:
    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        m_changed.notify_all();
    }
    // Waits up to 30 s for the event: a bound against a hang, not a timing.
    bool wait_for(const std::string& event) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] {
            return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
        });
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    size_t index(const std::string& event) {
        std::vector<std::string> all = events();
        return static_cast<size_t>(std::find(all.begin(), all.end(), event) - all.begin());
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

scan::Callbacks journaled(Journal& j, std::vector<CatState>& published) {
    scan::Callbacks cb;
    cb.turn = [&j](size_t i) { j.add("turn " + std::to_string(i)); };
    cb.publish = [&j, &published](size_t i, CatState& cs) {
        j.add("publish " + std::to_string(i));
        published.push_back(std::move(cs));
        return true;
    };
    cb.listed = [&j](CatState& cs) {
        j.add("listed " + cs.def.id);
        for (Item& it : cs.items) it.detail = "seen by the hook";
    };
    cb.measured = [&j](const CategoryDef& def, Item& it) { j.add("measured " + def.id + "/" + it.name); };
    return cb;
}

// Categories cat0, cat1 ... of folders in `home`, the one numbered c with entries(c) entries,
// entry e holding a file of 1000 × (e + 1) bytes.
std::vector<CategoryDef> folder_categories(const TempHome& home, int count, const std::function<int(int)>& entries) {
    std::vector<CategoryDef> defs;
    for (int c = 0; c < count; ++c) {
        const std::string id = "cat" + std::to_string(c);
        defs.push_back(folder_category(id, home.mkdirs(id)));
        for (int e = 0; e < entries(c); ++e) home.write_file(id + "/e" + std::to_string(e) + "/f", 1000 * (e + 1));
    }
    return defs;
}

TEST(Pipeline, HandsOverInCatalogOrderWithEveryHook) {
    TempHome home;
    const std::vector<CategoryDef> defs = folder_categories(home, 5, [](int c) { return c + 1; });
    Journal j;
    std::vector<CatState> published;
    std::atomic<bool> cancel{false};
    scan::run(defs, cancel, journaled(j, published));

    ASSERT_EQ(published.size(), defs.size());
    for (size_t i = 0; i < defs.size(); ++i) {
        SCOPED_TRACE(defs[i].id);
        EXPECT_EQ(published[i].def.id, defs[i].id);
        EXPECT_LT(j.index("turn " + std::to_string(i)), j.index("publish " + std::to_string(i)));
        if (i > 0) {
            EXPECT_LT(j.index("publish " + std::to_string(i - 1)), j.index("turn " + std::to_string(i)));
        }
        const std::vector<Item>& items = published[i].items;
        ASSERT_EQ(items.size(), i + 1);
        for (const Item& it : items) {
            EXPECT_TRUE(it.size_known);
            EXPECT_EQ(it.detail, "seen by the hook");
            const size_t measured = j.index("measured " + defs[i].id + "/" + it.name);
            EXPECT_LT(j.index("listed " + defs[i].id), measured);
            EXPECT_LT(measured, j.index("publish " + std::to_string(i)));
        }
        EXPECT_TRUE(std::is_sorted(items.begin(), items.end(), [](const Item& a, const Item& b) {
            return a.size > b.size;
        })) << "largest first";
    }
}

// While the first category's only entry is held, the next category is listed and measured; it
// is still handed over second.
TEST(Pipeline, NextCategoriesGoOnWhileOneIsHeld) {
    TempHome home;
    const std::vector<CategoryDef> defs = {folder_category("first", home.mkdirs("first")),
                                           folder_category("second", home.mkdirs("second"))};
    home.write_file("first/held/f", 5000);
    home.write_file("second/free/f", 5000);
    Journal j;
    std::atomic<bool> went_on{false};
    OpenGate gate([&] { went_on = j.wait_for("measured second/free"); });
    if (!gate.ok()) GTEST_SKIP() << "fanotify is not permitted here";
    ASSERT_TRUE(gate.mark(home.path() + "/first/held"));
    std::vector<CatState> published;
    std::atomic<bool> cancel{false};
    scan::run(defs, cancel, journaled(j, published));
    EXPECT_TRUE(went_on) << "the second category waited for the first";
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[0].def.id, "first");
    EXPECT_EQ(published[1].def.id, "second");
    EXPECT_LT(j.index("measured second/free"), j.index("measured first/held"));
}

// A caller that declines a category (its states were replaced) ends the scan there.
TEST(Pipeline, DeclinedPublicationStopsTheScan) {
    TempHome home;
    std::vector<CategoryDef> defs;
    for (int c = 0; c < 4; ++c) {
        const std::string id = "cat" + std::to_string(c);
        defs.push_back(folder_category(id, home.mkdirs(id)));
        home.write_file(id + "/e/f", 100);
    }
    std::vector<size_t> offered;
    scan::Callbacks cb;
    cb.publish = [&](size_t i, CatState&) {
        offered.push_back(i);
        return i < 1;
    };
    std::atomic<bool> cancel{false};
    scan::run(defs, cancel, cb);
    EXPECT_EQ(offered, (std::vector<size_t>{0, 1}));
}

// What a hook throws on a scan thread or on the caller's ends the scan: run() throws it once every
// thread of the scan has stopped, instead of ending the process.
TEST(Pipeline, WhatAHookThrowsEndsTheScanWithIt) {
    TempHome home;
    const std::vector<CategoryDef> defs = folder_categories(home, 6, [](int) { return 3; });
    enum class Where { Listed, Measured, Publish };
    for (const Where where : {Where::Listed, Where::Measured, Where::Publish}) {
        SCOPED_TRACE(static_cast<int>(where));
        scan::Callbacks cb;
        std::atomic<int> published{0};
        cb.listed = [&](CatState& cs) {
            if (where == Where::Listed && cs.def.id == "cat2") throw std::bad_alloc();
        };
        cb.measured = [&](const CategoryDef& def, Item&) {
            if (where == Where::Measured && def.id == "cat3") throw std::runtime_error("measured");
        };
        cb.publish = [&](size_t i, CatState&) {
            if (where == Where::Publish && i == 1) throw std::runtime_error("publish");
            ++published;
            return true;
        };
        std::atomic<bool> cancel{false};
        bool thrown = false;
        try {
            scan::run(defs, cancel, cb);
        } catch (const std::exception&) {
            thrown = true;
        }
        EXPECT_TRUE(thrown);
        EXPECT_LT(published.load(), 6) << "the scan went on after it";
    }
}

// While the first category's only entry hangs, the second is measured; then the scan is
// cancelled, or its time runs out. A cancel leaves the held entry unmeasured and hands over
// nothing after its category; once the time is up the held entry is marked timed out, and the
// category listed meanwhile follows whole. Out of time from the start, no listing begins.
// A category of many small entries is measured in runs, several entries to a guarded thread:
// each entry comes out as it would alone, and one that hangs inside a run holds up only itself
// until the cancel or the time limit, as a single entry would.
TEST(Pipeline, EntriesMeasuredInRuns) {
    struct Case {
        const char* what;
        bool hang, cancel; // an entry hangs; then a cancel, else the time runs out
    };
    const Case cases[] = {{"every entry free", false, false}, {"a cancel", true, true}, {"out of time", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        // Enough entries that the slots take runs of several (see run_length); the held one is
        // the fourth of the first run.
        const size_t n = 20 * scan::width();
        for (size_t i = 0; i < n; ++i) home.write_file("many/e" + std::to_string(1000 + i) + "/f", 100 * (i % 50));
        static std::atomic<bool> cancel, out_of_time; // read by detached jobs after the call
        cancel = out_of_time = false;
        std::mutex m;
        std::condition_variable cv;
        bool over = false;
        OpenGate gate([&] {
            (c.cancel ? cancel : out_of_time) = true;
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return over; }); // held until the scan is over
        });
        const std::string held = home.path() + "/many/e1003";
        if (c.hang && !gate.ok()) GTEST_SKIP() << "fanotify is not permitted here";
        if (c.hang) {
            ASSERT_TRUE(gate.mark(held));
        }
        Journal j;
        std::vector<CatState> published;
        const scan::Outcome outcome =
            scan::run({folder_category("many", home.path() + "/many")}, cancel, journaled(j, published), &out_of_time);
        {
            std::lock_guard<std::mutex> lock(m);
            over = true;
        }
        cv.notify_all();
        ASSERT_EQ(published.size(), 1u);
        ASSERT_EQ(published[0].items.size(), n);
        EXPECT_EQ(outcome.interrupted, c.hang && c.cancel);
        EXPECT_EQ(outcome.timed_out, c.hang && !c.cancel);
        size_t measured = 0;
        for (const Item& it : published[0].items) {
            if (it.path == held && c.hang) {
                EXPECT_FALSE(it.size_known);
                EXPECT_EQ(it.timed_out, !c.cancel);
                continue;
            }
            if (!it.size_known) {
                EXPECT_TRUE(c.hang) << it.path;
                continue;
            }
            ++measured;
            EXPECT_FALSE(it.timed_out);
            EXPECT_EQ(it.size, scanner::measure(it.path, nullptr).bytes) << it.path;
        }
        if (!c.hang) {
            EXPECT_EQ(measured, n);
        }
        // The hook heard of every entry measured or timed out, once.
        const std::vector<std::string> events = j.events();
        const auto told = std::count_if(events.begin(), events.end(),
                                        [](const std::string& e) { return e.rfind("measured ", 0) == 0; });
        const auto done = std::count_if(published[0].items.begin(), published[0].items.end(),
                                        [](const Item& it) { return it.size_known || it.timed_out; });
        EXPECT_EQ(told, done);
    }
}

TEST(Pipeline, ACancelOrTheTimeRunningOutWhileAnEntryHangs) {
    struct Case {
        const char* what;
        bool cancel; // else the time runs out
        size_t published;
        scan::Outcome want;
    };
    const Case cases[] = {
        {"cancel", true, 1, {true, false}},
        {"out of time", false, 2, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        const std::vector<CategoryDef> defs = {folder_category("first", home.mkdirs("first")),
                                               folder_category("second", home.mkdirs("second"))};
        home.write_file("first/held/f", 5000);
        home.write_file("second/free/f", 5000);
        // Detached jobs may read the flags after the call: they live as long as the process.
        static std::atomic<bool> cancel, out_of_time;
        cancel = out_of_time = false;
        Journal j;
        std::mutex m;
        std::condition_variable cv;
        bool over = false;
        OpenGate gate([&] {
            j.wait_for("measured second/free");
            (c.cancel ? cancel : out_of_time) = true;
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return over; }); // held until the scan is over
        });
        if (!gate.ok()) GTEST_SKIP() << "fanotify is not permitted here";
        ASSERT_TRUE(gate.mark(home.path() + "/first/held"));
        std::vector<CatState> published;
        const scan::Outcome outcome = scan::run(defs, cancel, journaled(j, published), &out_of_time);
        {
            std::lock_guard<std::mutex> lock(m);
            over = true;
        }
        cv.notify_all();
        EXPECT_EQ(outcome.interrupted, c.want.interrupted);
        EXPECT_EQ(outcome.timed_out, c.want.timed_out);
        ASSERT_EQ(published.size(), c.published);
        const Item& held = published[0].items.at(0);
        EXPECT_FALSE(held.size_known);
        EXPECT_EQ(held.size, -1);
        EXPECT_EQ(held.timed_out, !c.cancel);
        EXPECT_EQ(published[0].timed_out, !c.cancel);
        if (published.size() > 1) {
            EXPECT_FALSE(published[1].timed_out);
            EXPECT_TRUE(published[1].items.at(0).size_known);
        }
    }
    std::atomic<bool> cancel{false}, out_of_time{true};
    TempHome home;
    Journal j;
    std::vector<CatState> published;
    const scan::Outcome outcome = scan::run({folder_category("any", home.mkdirs("any"))}, cancel,
                                            journaled(j, published), &out_of_time);
    EXPECT_TRUE(outcome.timed_out);
    EXPECT_FALSE(outcome.interrupted);
    EXPECT_TRUE(j.events().empty()) << "a listing began";
}

} // namespace
