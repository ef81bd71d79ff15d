// SPDX-License-Identifier: GPL-3.0-or-later
// The window program's command line, read as every GTK program reads its own: --help (with GTK's
// options), --version, and an unknown option refused with status 2. Main thread, before gtk_init.
#pragma once

#include <optional>
#include <string>

namespace command_line {

struct Request {
    std::optional<int> status; // end at once with this status
    std::string crash_report;  // show this crash report instead of the window
};

// Takes the options it knows out of argv: what the program is to do; nothing set means the window.
// --help prints the help and ends the process itself, as GLib does. --crash-dialog=FILE, which the
// crash handler passes, is left out of the help.
Request parse(int& argc, char**& argv);

} // namespace command_line
