// The helper pool: what a helper's job queues while every helper is busy is run by the owner
// asleep in settle(), so that a measurement never waits for a helper to come free.
#include "helper_pool.h"

#include <atomic>
#include <gtest/gtest.h>
#include <sched.h>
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
    auto* pool = new HelperPool(1, 4);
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

} // namespace
