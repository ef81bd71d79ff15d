// SPDX-License-Identifier: GPL-3.0-or-later
// What is known to stop an item's deletion before it starts: the guard, an item that cannot leave
// its folder, the user's keep list, a running program that uses it, a file inside that is immutable. The confirmation asks it
// for every chosen item (on a thread of its own, through Runner) and the deletion asks it again
// just before each item, so that what the confirmation lists as staying is what stays, untouched.
#pragma once

#include "deletion.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pre_checks {

// The first reason that refuses the item at the path (display form), or no key. Reads /proc and
// the item's metadata: never on the main thread. A set `stop` ends it early with no key.
deletion::Reason refusal(const std::string& path, const std::atomic<bool>* stop = nullptr);

using Check = std::function<deletion::Reason(const std::string& path, const std::atomic<bool>* stop)>;

// refusal() for the paths of one batch, asked one after the other: the calls share one look at
// the processes, taken again only when it has grown old.
Check batch();

// `inner` with the user's keep list asked first: a kept path, or a folder holding one, is refused
// whatever `inner` says. The list is resolved at the first call (off the main thread) and serves
// the whole batch.
Check keeping(std::vector<std::string> kept, Check inner);

// Runs refusal() over a list of paths on a thread of its own. Starting again drops what an
// earlier run would have answered; the destructor stops the run and waits for its thread.
class Runner {
  public:
    using Check = pre_checks::Check;
    Runner() = default;
    ~Runner() { stop(); }
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Starts `check` on the paths; returns the run's number, which answer() is asked with.
    int start(std::vector<std::string> paths, Check check);
    // The reasons, position for position with the paths, once run `run` has ended; empty while
    // it runs, or when a later start replaced it.
    std::optional<std::vector<deletion::Reason>> answer(int run);
    // Stops the run and waits for its thread (a check in progress ends at its next entry).
    void stop();

  private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex; // guards what follows
    int m_run = 0;
    bool m_done = false;
    std::vector<deletion::Reason> m_reasons;
};

} // namespace pre_checks
