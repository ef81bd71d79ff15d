// SPDX-License-Identifier: GPL-3.0-or-later
// The threads that deadline-guarded jobs run on: each job on a thread of its own, which its
// caller may give up waiting for, but a thread whose job has ended takes the next job of its
// priority instead of ending, so that a scan of thousands of entries does not make and unmake
// a thread for each (the kernel's bookkeeping for that costs more than measuring a small one).
#pragma once

#include <functional>

namespace guard_threads {

// Runs `job` on an idle thread of the calling thread's priority, or on a new one, which then
// has that priority; false when no thread could be started. A thread left idle for a few
// seconds ends.
bool run(std::function<void()> job);

} // namespace guard_threads
