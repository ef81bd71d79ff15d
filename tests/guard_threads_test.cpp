// SPDX-License-Identifier: GPL-3.0-or-later
// The threads of guarded jobs: a job that hangs holds only its own thread, a thread whose job
// ended takes a later one, and every job runs at the priority of the thread that handed it over.
// The hand-off runs a thousand times in one process, which ThreadSanitizer watches.
#include "guard_threads.h"
#include "wait.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

int own_nice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

// Hands over a job that notes the thread and the priority it ran at, and waits for it.
struct Ran {
    pid_t tid = 0;
    int nice = 0;
};
Ran run_and_wait() {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto ran = std::make_shared<Ran>();
    EXPECT_TRUE(guard_threads::run([done, ran] {
        ran->tid = gettid();
        ran->nice = own_nice();
        *done = true;
    }));
    wait_until([&] { return done->load(); });
    return *ran;
}

TEST(GuardThreads, AHangingJobHoldsOnlyItsOwnThread) {
    auto gate = std::make_shared<std::atomic<bool>>(false);
    auto hung_ended = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(guard_threads::run([gate, hung_ended] {
        wait_until([&] { return gate->load(); });
        *hung_ended = true;
    }));
    // Later jobs run meanwhile, on other threads.
    for (int i = 0; i < 3; ++i) EXPECT_NE(run_and_wait().tid, 0);
    EXPECT_FALSE(hung_ended->load());
    *gate = true;
    wait_until([&] { return hung_ended->load(); });
}

TEST(GuardThreads, ThreadsAreKeptForLaterJobsAtTheirPriority) {
    // Each job waits for the one before: some later one finds an earlier job's thread waiting.
    std::set<pid_t> seen;
    bool again = false;
    for (int i = 0; i < 1000 && !again; ++i) {
        const Ran r = run_and_wait();
        EXPECT_EQ(r.nice, own_nice());
        again = !seen.insert(r.tid).second;
    }
    EXPECT_TRUE(again) << "every job had a thread of its own";

    // Handed over from a thread at nice 10, a job runs at nice 10, and so do later ones from there.
    std::thread lowered([] {
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10), 0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(run_and_wait().nice, 10);
    });
    lowered.join();
    // The threads of nice 10 serve no job of this thread's priority.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(run_and_wait().nice, own_nice());
}

TEST(GuardThreads, AThousandHandOffsFromSeveralThreads) {
    // Four threads hand over jobs one after the other, each waiting for its job: most go to a
    // thread that an earlier job left waiting, while other hand-offs run beside them.
    constexpr int kHanders = 4, kEach = 250;
    std::mutex m;
    std::set<pid_t> threads;
    std::atomic<int> ran{0};
    std::vector<std::thread> handers;
    for (int h = 0; h < kHanders; ++h)
        handers.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                const pid_t tid = run_and_wait().tid;
                ++ran;
                std::lock_guard<std::mutex> lock(m);
                threads.insert(tid);
            }
        });
    for (std::thread& t : handers) t.join();
    EXPECT_EQ(ran.load(), kHanders * kEach);
    EXPECT_LT(threads.size(), static_cast<size_t>(kHanders * kEach)) << "no thread was handed a second job";
    EXPECT_EQ(threads.count(0), 0u) << "a job did not run";
}

} // namespace
