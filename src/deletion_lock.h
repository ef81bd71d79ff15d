// SPDX-License-Identifier: GPL-3.0-or-later
// One deletion at a time in a home: an advisory lock (flock) on the home folder itself, which the
// window and vornix-clean take before they delete, so that two of them never delete in the same
// home at once, whichever process or user account runs them. Creates nothing; any thread.
#pragma once

#include <functional>
#include <string>

namespace deletion_lock {

enum class State {
    Held,        // this one holds it
    Busy,        // another deletion holds it (only when not waiting)
    Interrupted, // the waiter gave up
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
    friend Lock try_take(const std::string& home);
    friend Lock take(const std::string& home, const std::function<bool()>& give_up);
    int m_fd = -1;
    State m_state = State::Unsupported;
};

// Takes the lock of the home at once, or answers Busy.
Lock try_take(const std::string& home);
// Waits for the lock until another holder lets go, or until `give_up` (asked a few times a second,
// so that Ctrl+C, a time limit or a closing window end the wait) says so: Interrupted.
Lock take(const std::string& home, const std::function<bool()>& give_up);

} // namespace deletion_lock
