// SPDX-License-Identifier: GPL-3.0-or-later
// The helper pool: what a helper's job queues while every helper is busy is run by the owner
// asleep in settle(), so that a measurement never waits for a helper to come free; a helper
// thread that cannot start leaves the pool to those that did (run under AddressSanitizer too).
#include "helper_pool.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <sched.h>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace {

// Polls `done` with yields for up to about 30 s; a bound against a hang, not a timing.
bool wait_for(const std::function<bool()>& done) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::yield();
    }
    return done();
}

TEST(HelperPool, SettleRunsWhatABusyHelpersJobQueues) {
    // One helper, never freed: helpers wait for work for the rest of the process.
    HelperPool* pool = HelperPool::start(1, 4);
    ASSERT_NE(pool, nullptr);
    Spread spread;
    std::atomic<bool> outer_started{false}, inner_ran{false}, owner_slept{false}, inner_waited_out{false};
    std::thread::id outer_thread, inner_thread;
    pool->offer(spread, [&] {
        outer_thread = std::this_thread::get_id();
        outer_started = true;
        // Queue more only once the owner sleeps, and keep the only helper busy until it has
        // run: nobody but the owner can take it.
        owner_slept = wait_for([&] { return pool->owner_waiting(spread); });
        pool->offer(spread, [&] {
            inner_thread = std::this_thread::get_id();
            inner_ran = true;
        });
        inner_waited_out = !wait_for([&] { return inner_ran.load(); });
    });
    ASSERT_TRUE(wait_for([&] { return outer_started.load(); })) << "the helper never took the job";
    pool->settle(spread);
    EXPECT_TRUE(owner_slept) << "the owner never waited";
    EXPECT_TRUE(inner_ran);
    EXPECT_FALSE(inner_waited_out) << "the queued job waited for the busy helper";
    EXPECT_EQ(inner_thread, std::this_thread::get_id()) << "run by the owner";
    EXPECT_NE(outer_thread, std::this_thread::get_id());
}

TEST(HelperPool, AThreadThatCannotStartLeavesThoseThatDid) {
    struct Case {
        int helpers, fails_at; // the start that fails, counted from 1
        int serving;           // helpers left; 0: no pool
    };
    for (const Case c : {Case{6, 4, 3}, Case{2, 1, 0}, Case{3, 99, 3}}) {
        SCOPED_TRACE(testing::Message() << c.helpers << " helpers, start " << c.fails_at << " fails");
        int starts = 0;
        HelperPool* pool = HelperPool::start(c.helpers, 8, [&](std::function<void()> serve) {
            if (++starts == c.fails_at) throw std::system_error(EAGAIN, std::generic_category());
            HelperPool::start_detached(std::move(serve));
        });
        EXPECT_EQ(starts, std::min(c.helpers, c.fails_at));
        if (c.serving == 0) {
            EXPECT_EQ(pool, nullptr);
            continue;
        }
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->helpers(), c.serving);
        // Every helper that started serves: as many jobs as helpers run at once, none here.
        Spread spread;
        std::atomic<int> running{0};
        std::atomic<bool> release{false};
        std::mutex m;
        std::set<std::thread::id> threads;
        for (int i = 0; i < c.serving; ++i)
            pool->offer(spread, [&] {
                {
                    std::lock_guard<std::mutex> lock(m);
                    threads.insert(std::this_thread::get_id());
                }
                ++running;
                wait_for([&] { return release.load(); });
            });
        EXPECT_TRUE(wait_for([&] { return running.load() == c.serving; })) << running.load() << " ran at once";
        release = true;
        pool->settle(spread);
        EXPECT_EQ(static_cast<int>(threads.size()), c.serving);
        EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    }
}

// A job that throws, on a helper or on the owner, leaves the others to finish; settle() then
// throws it.
TEST(HelperPool, SettleThrowsWhatAJobThrewOnceTheOthersAreDone) {
    HelperPool* pool = HelperPool::start(2, 4);
    ASSERT_NE(pool, nullptr);
    for (int throwing = 0; throwing < 6; ++throwing) {
        SCOPED_TRACE(throwing);
        Spread spread;
        std::atomic<int> done{0};
        for (int i = 0; i < 6; ++i)
            pool->offer(spread, [&, i] {
                if (i == throwing) throw std::runtime_error("job " + std::to_string(i));
                ++done;
            });
        std::string what;
        try {
            pool->settle(spread);
        } catch (const std::runtime_error& e) {
            what = e.what();
        }
        EXPECT_EQ(what, "job " + std::to_string(throwing));
        EXPECT_EQ(done.load(), 5);
    }
}

} // namespace
