// SPDX-License-Identifier: GPL-3.0-or-later
// One object of a kind for each nice value a thread of the process runs at: thread pools whose
// threads take the priority of the thread that started them, so that work handed over keeps
// the priority it was handed over at. Made on first use and never freed, as detached threads
// use them until the process ends; a forked child, which has none of the threads, starts anew.
#pragma once

#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

template <class T> class ByPriority {
  public:
    // The object of the calling thread's nice value; `make` makes it the first time (null is
    // kept as an answer too).
    static T* of_this_thread(const std::function<T*()>& make) {
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        std::lock_guard<std::mutex> lock(s_mutex);
        if (!s_made) {
            s_made = new std::map<int, T*>;
            pthread_atfork([] { s_mutex.lock(); }, [] { s_mutex.unlock(); },
                           [] {
                               s_made = new std::map<int, T*>;
                               s_mutex.unlock();
                           });
        }
        auto it = s_made->find(nice);
        if (it != s_made->end()) return it->second;
        return (*s_made)[nice] = make();
    }

  private:
    static inline std::mutex s_mutex;
    static inline std::map<int, T*>* s_made = nullptr;
};
