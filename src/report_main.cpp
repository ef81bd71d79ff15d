// SPDX-License-Identifier: GPL-3.0-or-later
// vornix-report: the window's scan for terminals and scripts. No display is needed.
#include "cli_run.h"
#include "report.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    // The first Ctrl+C cancels the scan and lets the program print what it has; a second ends it.
    const std::atomic<bool>& cancel = cli_run::start_process(cli_run::Interrupts::SecondEnds);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return report::run(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1, cancel);
}
