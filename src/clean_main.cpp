// SPDX-License-Identifier: GPL-3.0-or-later
// vornix-clean: the window's careful deletion for terminals, scripts and cron. No display is needed.
#include "clean_run.h"
#include "cli_run.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    // Ctrl+C stops the scan at once and the deletion after the item it is on, which is never
    // left half done, however often it comes.
    const std::atomic<bool>& cancel = cli_run::start_process(cli_run::Interrupts::EachStops);
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The question is asked only where a user can answer it.
    const bool asks = isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
    return clean_run::run(
        args, {std::cout, std::cerr, asks ? &std::cin : nullptr, isatty(STDERR_FILENO) == 1}, cancel);
}
