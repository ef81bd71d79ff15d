// SPDX-License-Identifier: GPL-3.0-or-later
// Waiting in tests without sleeping as a way to synchronise: a condition polled every millisecond
// however long a busy machine takes (the test's own time limit ends a hang), and the poll tick
// driven until the scan worker has been joined.
#pragma once

#include "app.h"

#include <functional>
#include <unistd.h>

inline bool wait_until(const std::function<bool()>& done) {
    while (!done()) usleep(1000);
    return true;
}

// Drives the poll tick until the worker has been joined.
inline bool finish_scan(App& app) {
    return wait_until([&] {
        app.on_poll();
        return !app.m_scanning;
    });
}
