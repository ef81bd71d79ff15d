// Waiting in tests without sleeping as a way to synchronise: a condition polled every millisecond
// for up to half a minute, and the poll tick driven until the scan worker has been joined.
#pragma once

#include "app.h"

#include <functional>
#include <unistd.h>

inline bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 30000; ++i) {
        if (done()) return true;
        usleep(1000);
    }
    return done();
}

// Drives the poll tick until the worker has been joined.
inline bool finish_scan(App& app) {
    return wait_until([&] {
        app.on_poll();
        return !app.m_scanning;
    });
}
