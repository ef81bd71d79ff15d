// SPDX-License-Identifier: GPL-3.0-or-later
#include "helper_pool.h"

#include "by_priority.h"

#include <algorithm>
#include <sched.h>
#include <system_error>
#include <thread>

namespace {

// A walker holds at most 17 descriptors; this keeps all of them far below the usual limit of
// 1024 on machines with many cores.
constexpr int kMaxHelpers = 31;

} // namespace

int usable_cores() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

void HelperPool::start_detached(std::function<void()> serve) { std::thread(std::move(serve)).detach(); }

HelperPool* HelperPool::start(int helpers, int width, const StartThread& start_thread) {
    auto* pool = new HelperPool(width);
    for (int i = 0; i < helpers; ++i) {
        try {
            start_thread([pool] { pool->serve(); });
        } catch (const std::system_error&) {
            break; // no more threads to spare: the helpers that started serve alone
        }
        ++pool->m_helpers;
    }
    if (pool->m_helpers == 0) {
        delete pool; // no thread knows it
        return nullptr;
    }
    // Handed out once every helper waits for work: none is still starting up (a fork would find
    // it halfway through the allocator's locks, say).
    std::unique_lock<std::mutex> lock(pool->m_mutex);
    pool->m_ready.wait(lock, [pool] { return pool->m_idle.load() == pool->m_helpers; });
    return pool;
}

HelperPool* HelperPool::for_this_thread() {
    return ByPriority<HelperPool>::of_this_thread([]() -> HelperPool* {
        const int width = usable_cores();
        const int helpers = std::min(kMaxHelpers, width - 1);
        return helpers > 0 ? start(helpers, width) : nullptr;
    });
}

int HelperPool::wanted() const {
    const int idle = m_idle.load(std::memory_order_relaxed);
    const int free_cores = m_width - m_active.load(std::memory_order_relaxed);
    return std::min(idle, free_cores) - m_queued.load(std::memory_order_relaxed);
}

void HelperPool::offer(Spread& spread, std::function<void()> job) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (spread.queued.empty()) m_spreads.push_back(&spread);
    spread.queued.push_back(std::move(job));
    ++m_queued;
    m_work.notify_one();
    // A helper's job queues into a spread whose owner may be asleep, and every helper may be
    // busy elsewhere: the owner takes it then. Notified under the lock, as the spread lives
    // only as long as its owner waits.
    if (spread.owner_waiting) spread.wake.notify_one();
}

void HelperPool::settle(Spread& spread) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (!spread.queued.empty()) {
            std::function<void()> job = take(spread);
            lock.unlock();
            run_taken(spread, job);
            lock.lock();
        } else if (spread.running > 0) {
            spread.owner_waiting = true;
            spread.wake.wait(lock);
            spread.owner_waiting = false;
        } else {
            if (spread.failure) std::rethrow_exception(spread.failure);
            return;
        }
    }
}

bool HelperPool::owner_waiting(const Spread& spread) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return spread.owner_waiting;
}

// The caller holds m_mutex; spread has queued jobs.
std::function<void()> HelperPool::take(Spread& spread) {
    std::function<void()> job = std::move(spread.queued.back());
    spread.queued.pop_back();
    --m_queued;
    if (spread.queued.empty()) m_spreads.erase(std::find(m_spreads.begin(), m_spreads.end(), &spread));
    return job;
}

void HelperPool::run_taken(Spread& spread, std::function<void()>& job) {
    Walking walking(this);
    try {
        job();
    } catch (...) { // kept for the owner, who throws it from settle()
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!spread.failure) spread.failure = std::current_exception();
    }
    job = nullptr; // what it holds goes before its owner may return
}

void HelperPool::serve() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_ready.notify_all();
        m_work.wait(lock, [this] { return !m_spreads.empty(); });
        --m_idle;
        Spread& spread = *m_spreads.front();
        std::function<void()> job = take(spread);
        ++spread.running;
        lock.unlock();
        run_taken(spread, job);
        lock.lock();
        if (--spread.running == 0 && spread.queued.empty() && spread.owner_waiting) spread.wake.notify_one();
    }
}
