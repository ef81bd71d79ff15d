// SPDX-License-Identifier: GPL-3.0-or-later
#include "guard_threads.h"

#include "by_priority.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr std::chrono::seconds kIdleLife{5};

// One thread's hand: the job given to it while it waits. Each thread has its own lock, so that
// handing a job to one never waits for another.
struct Worker {
    std::mutex m;
    std::condition_variable wake;
    std::function<void()> job;
    bool given = false;
};

// The threads of one nice value that wait for a job.
struct Idle {
    std::mutex m;
    std::vector<Worker*> waiting;
};

Idle& idle_of_this_thread() { return *ByPriority<Idle>::of_this_thread([] { return new Idle; }); }

// Takes a waiting thread off the list; null when none waits.
Worker* take_waiting(Idle& idle) {
    std::lock_guard<std::mutex> lock(idle.m);
    if (idle.waiting.empty()) return nullptr;
    Worker* w = idle.waiting.back();
    idle.waiting.pop_back();
    return w;
}

// Waits for the next job; false when none came for a while and the thread is to end.
bool next_job(Idle& idle, Worker& w, std::function<void()>& job) {
    {
        std::lock_guard<std::mutex> lock(idle.m);
        idle.waiting.push_back(&w);
    }
    std::unique_lock<std::mutex> lock(w.m);
    if (!w.wake.wait_for(lock, kIdleLife, [&] { return w.given; })) {
        {
            std::lock_guard<std::mutex> list(idle.m);
            auto it = std::find(idle.waiting.begin(), idle.waiting.end(), &w);
            if (it != idle.waiting.end()) {
                idle.waiting.erase(it);
                return false;
            }
        }
        // Taken off the list just now: the job is on its way.
        w.wake.wait(lock, [&] { return w.given; });
    }
    job = std::move(w.job);
    w.job = nullptr;
    w.given = false;
    return true;
}

// Runs job, then each job handed to this thread, until none comes for a while.
void serve(Idle& idle, std::function<void()> job) {
    Worker w;
    do {
        job();
        job = nullptr; // what it holds goes before the thread waits
    } while (next_job(idle, w, job));
}

} // namespace

namespace guard_threads {

bool run(std::function<void()> job) {
    Idle& idle = idle_of_this_thread();
    if (Worker* w = take_waiting(idle)) {
        // Notified under the lock: once it is released the thread may take the job, run it and,
        // left idle, end, and its Worker with it.
        std::lock_guard<std::mutex> lock(w->m);
        w->job = std::move(job);
        w->given = true;
        w->wake.notify_one();
        return true;
    }
    try {
        std::thread([&idle, job = std::move(job)]() mutable { serve(idle, std::move(job)); }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

} // namespace guard_threads
