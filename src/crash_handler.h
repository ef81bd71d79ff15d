// SPDX-License-Identifier: GPL-3.0-or-later
// Crash reporting: after a fatal signal, a plain-text report in the runtime folder (or /tmp), then a
// child process that offers to mail it. install() runs on the main thread before any other thread
// starts; the handler then runs on whichever thread takes the fault.
#pragma once

#include <cstddef>
#include <ctime>

class CrashHandler {
public:
    // Captures everything the report needs that does not change during the run and sets the handler
    // for SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL and SIGTRAP.
    static void install();
    // Gives the fatal signals their default action again: for the crash dialog, whose own fault
    // must leave the report it shows alone.
    static void stand_down();
};

// Percent-encodes text for a mailto link into out (cap bytes, always terminated): ASCII letters,
// digits and "-./_~" stay, every other byte becomes %XX. Returns false when the result did not fit.
// Async-signal-safe.
bool url_escape(const char* text, char* out, std::size_t cap);

// Writes t as "YYYY-MM-DD HH:MM:SS" in the time zone utc_offset seconds east of UTC, into out (at
// least 20 bytes), without taking the C library's time-zone lock. Async-signal-safe.
void crash_time_text(std::time_t t, long utc_offset, char* out);
