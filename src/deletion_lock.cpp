// SPDX-License-Identifier: GPL-3.0-or-later
#include "deletion_lock.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace deletion_lock {

Lock::~Lock() {
    if (m_fd >= 0) close(m_fd); // closing lets the lock go
}

Lock::Lock(Lock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)), m_state(other.m_state) {
    other.m_state = State::Unsupported;
}

Lock& Lock::operator=(Lock&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_state = std::exchange(other.m_state, State::Unsupported);
    }
    return *this;
}

Lock try_take(const std::string& home) {
    Lock lock;
    // The folder itself, not a file in it: its device and inode name the home under every
    // spelling of its path, and nothing is created there.
    const int fd = open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return lock;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lock.m_fd = fd;
        lock.m_state = State::Held;
        return lock;
    }
    lock.m_state = errno == EWOULDBLOCK ? State::Busy : State::Unsupported;
    close(fd);
    return lock;
}

Lock take(const std::string& home, const std::function<bool()>& give_up) {
    // flock cannot wait with a limit; a blocking one would outlast Ctrl+C and every deadline.
    for (Lock lock = try_take(home);; lock = try_take(home)) {
        if (lock.state() != State::Busy) return lock;
        if (give_up()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Lock gave_up;
    gave_up.m_state = State::Interrupted;
    return gave_up;
}

} // namespace deletion_lock
