// SPDX-License-Identifier: GPL-3.0-or-later
#include "deletion_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

Lock take(const std::string& home, bool wait) {
    Lock lock;
    // The folder itself, not a file in it: its device and inode name the home under every
    // spelling of its path, and nothing is created there.
    const int fd = open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return lock;
    if (flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) {
        lock.m_fd = fd;
        lock.m_state = State::Held;
        return lock;
    }
    const int error = errno;
    close(fd);
    lock.m_state = error == EWOULDBLOCK ? State::Busy
                   : error == EINTR     ? State::Interrupted
                                        : State::Unsupported;
    return lock;
}

} // namespace deletion_lock
