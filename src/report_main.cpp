// SPDX-License-Identifier: GPL-3.0-or-later
// vornix-report: the window's scan for terminals and scripts. No display is needed.
#include "report.h"

#include <atomic>
#include <clocale>
#include <csignal>
#include <iostream>
#include <unistd.h>

namespace {

// Detached listing and measuring jobs may read the flag until the process ends, and the
// signal handler writes it: a lock-free atomic with static storage serves both.
std::atomic<bool> g_cancel{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void on_interrupt(int) { g_cancel = true; }

// The first Ctrl+C (or SIGTERM) cancels the scan and lets the program print what it has;
// the handler then resets, so a second one ends the program at once.
void catch_interrupts() {
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    catch_interrupts();
    // A reader that goes away (| head) makes writes fail with EPIPE, which ends the program
    // quietly with status 1, rather than killing it.
    signal(SIGPIPE, SIG_IGN);
    std::setlocale(LC_ALL, "");
    // Numbers are printed in the neutral form and localised only by the formatters.
    std::setlocale(LC_NUMERIC, "C");
    const std::vector<std::string> args(argv + 1, argv + argc);
    return report::run(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1, g_cancel);
}
