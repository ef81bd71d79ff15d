// SPDX-License-Identifier: GPL-3.0-or-later
// A test helper that holds every open of chosen directories (fanotify permission events) until
// a callback has returned, which stops a listing or a measurement at a known point. Needs the
// right to use fanotify; ok() is false where the kernel refuses it.
#pragma once

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/fanotify.h>
#include <thread>
#include <unistd.h>

// Holds every open of the marked directories until on_open has returned.
class OpenGate {
  public:
    explicit OpenGate(std::function<void()> on_open) : m_on_open(std::move(on_open)) {
        m_fd = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        if (m_fd >= 0 && pipe2(m_stop, O_CLOEXEC) == 0) m_listener = std::thread([this] { listen(); });
    }
    ~OpenGate() {
        if (m_listener.joinable()) {
            if (write(m_stop[1], "x", 1) != 1) ADD_FAILURE() << "cannot stop the gate";
            m_listener.join();
            close(m_stop[0]);
            close(m_stop[1]);
        }
        if (m_fd >= 0) close(m_fd); // opens still held are allowed
    }
    OpenGate(const OpenGate&) = delete;
    OpenGate& operator=(const OpenGate&) = delete;

    bool ok() const { return m_listener.joinable(); }
    bool mark(const std::string& dir) {
        return fanotify_mark(m_fd, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD, dir.c_str()) == 0;
    }

  private:
    void listen() {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        while (poll(fds, 2, -1) > 0 && !(fds[1].revents & POLLIN)) {
            alignas(fanotify_event_metadata) char buf[4096];
            ssize_t n = read(m_fd, buf, sizeof buf);
            for (auto* e = reinterpret_cast<fanotify_event_metadata*>(buf); FAN_EVENT_OK(e, n);
                 e = FAN_EVENT_NEXT(e, n)) {
                if (e->mask & FAN_OPEN_PERM) m_on_open();
                fanotify_response r{e->fd, FAN_ALLOW};
                if (write(m_fd, &r, sizeof r) != sizeof r) ADD_FAILURE() << "cannot answer an open";
                if (e->fd >= 0) close(e->fd);
            }
        }
    }

    std::function<void()> m_on_open;
    int m_fd = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_listener;
};
