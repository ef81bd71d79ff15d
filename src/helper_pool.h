// SPDX-License-Identifier: GPL-3.0-or-later
// Helper threads that a measurement or a project search spreads its work over: one pool per
// priority for the whole process, keeping at most as many walkers busy as there are cores.
// Any thread may offer work into a Spread of its own and settle it; the pool never frees itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

// The cores this process may run on.
int usable_cores();

// The work one caller spreads over the helpers. Guarded by the pool's mutex.
struct Spread {
    std::vector<std::function<void()>> queued; // not taken yet
    int running = 0;                           // taken by helpers, not finished
    bool owner_waiting = false;                // the caller sleeps in settle()
    std::condition_variable wake;              // wakes the caller: work queued, or all of it done
    std::exception_ptr failure;                // the first thing one of its jobs threw
};

class HelperPool {
  public:
    // Starts a thread that runs `serve` for the rest of the process; throws std::system_error
    // when none can be had, as std::thread does. Tests pass one that fails on purpose.
    using StartThread = std::function<void(std::function<void()> serve)>;
    static void start_detached(std::function<void()> serve);

    // A pool of up to `helpers` threads at the calling thread's priority; together with the
    // callers' own walkers at most `width` jobs run at once. The threads start only once the
    // pool is whole, and it is handed out once they all wait for work; it is never freed, as
    // they serve it until the process ends: null (and nothing started) when not one of them
    // could start.
    static HelperPool* start(int helpers, int width, const StartThread& start_thread = start_detached);
    HelperPool(const HelperPool&) = delete;
    HelperPool& operator=(const HelperPool&) = delete;

    // How many helper threads serve the pool.
    int helpers() const { return m_helpers; }

    // The pool of the calling thread's priority, started on first use; null on one core.
    static HelperPool* for_this_thread();

    // How many more jobs would start at once now: idle helpers, as far as cores are free.
    int wanted() const;

    void offer(Spread& spread, std::function<void()> job);

    // Runs here what no helper took, then waits until the helpers have done the rest; woken
    // whenever a helper's job queues more work, so that it never sleeps while work of its own waits.
    // Then throws what one of the jobs threw, if one did.
    void settle(Spread& spread);

    // Whether the owner of `spread` is asleep in settle() now.
    bool owner_waiting(const Spread& spread);

    // Counts the calling thread as a busy walker for as long as it lives.
    class Walking {
      public:
        explicit Walking(HelperPool* pool) : m_pool(pool) {
            if (m_pool) ++m_pool->m_active;
        }
        ~Walking() {
            if (m_pool) --m_pool->m_active;
        }
        Walking(const Walking&) = delete;
        Walking& operator=(const Walking&) = delete;

      private:
        HelperPool* m_pool;
    };

  private:
    explicit HelperPool(int width) : m_width(width) {}
    std::function<void()> take(Spread& spread);
    void run_taken(Spread& spread, std::function<void()>& job);
    void serve();

    const int m_width;
    int m_helpers = 0; // written before the pool is handed out
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_ready; // start() waits here for every helper to be idle
    std::vector<Spread*> m_spreads; // spreads with queued jobs, oldest first
    std::atomic<int> m_idle{0}, m_queued{0}, m_active{0};
};
