// SPDX-License-Identifier: GPL-3.0-or-later
// One deletion at a time in a home: an advisory lock (flock) on the home folder itself, which the
// window and vornix-clean take before they delete, so that two of them never delete in the same
// home at once, whichever process or user account runs them. Creates nothing; any thread.
#pragma once

#include <string>

namespace deletion_lock {

enum class State {
    Held,        // this one holds it
    Busy,        // another deletion holds it (only when not waiting)
    Interrupted, // a signal ended the wait
    Unsupported, // the home cannot be locked (no such folder, or a file system without locks)
};

// The lock, held until the value goes.
class Lock {
  public:
    Lock() = default;
    ~Lock();
    Lock(Lock&& other) noexcept;
    Lock& operator=(Lock&& other) noexcept;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    State state() const { return m_state; }
    bool held() const { return m_state == State::Held; }

  private:
    friend Lock take(const std::string& home, bool wait);
    int m_fd = -1;
    State m_state = State::Unsupported;
};

// Takes the lock of the home. With `wait`, waits for another holder to let go (a signal handled
// without SA_RESTART ends the wait: Interrupted); without, answers Busy at once.
Lock take(const std::string& home, bool wait);

} // namespace deletion_lock
