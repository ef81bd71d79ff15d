#include "helper_pool.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// A walker holds at most 17 descriptors; this keeps all of them far below the usual limit of
// 1024 on machines with many cores.
constexpr int kMaxHelpers = 31;

// Pools by nice value. Never freed: detached helpers use them until the process ends.
std::mutex g_pools_mutex;
std::map<int, HelperPool*>* g_pools = nullptr;

} // namespace

int usable_cores() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

HelperPool::HelperPool(int helpers, int width) : m_width(width) {
    for (int i = 0; i < helpers; ++i) std::thread([this] { serve(); }).detach();
}

HelperPool* HelperPool::for_this_thread() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    std::lock_guard<std::mutex> lock(g_pools_mutex);
    if (!g_pools) {
        g_pools = new std::map<int, HelperPool*>;
        // A forked child has none of the helpers: it starts its own pools.
        pthread_atfork([] { g_pools_mutex.lock(); }, [] { g_pools_mutex.unlock(); },
                       [] {
                           g_pools = new std::map<int, HelperPool*>;
                           g_pools_mutex.unlock();
                       });
    }
    auto it = g_pools->find(nice);
    if (it != g_pools->end()) return it->second;
    const int width = usable_cores();
    const int helpers = std::min(kMaxHelpers, width - 1);
    HelperPool* pool = nullptr;
    if (helpers > 0) {
        try {
            pool = new HelperPool(helpers, width);
        } catch (const std::system_error&) {
            // no threads to spare: measure alone
        }
    }
    (*g_pools)[nice] = pool;
    return pool;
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
            run_taken(job);
            lock.lock();
        } else if (spread.running > 0) {
            spread.owner_waiting = true;
            spread.wake.wait(lock);
            spread.owner_waiting = false;
        } else {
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

void HelperPool::run_taken(std::function<void()>& job) {
    Walking walking(this);
    job();
    job = nullptr; // what it holds goes before its owner may return
}

void HelperPool::serve() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_work.wait(lock, [this] { return !m_spreads.empty(); });
        --m_idle;
        Spread& spread = *m_spreads.front();
        std::function<void()> job = take(spread);
        ++spread.running;
        lock.unlock();
        run_taken(job);
        lock.lock();
        if (--spread.running == 0 && spread.queued.empty() && spread.owner_waiting) spread.wake.notify_one();
    }
}
