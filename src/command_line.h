// The window program's command line, read as every GTK program reads its own: --help (with GTK's
// options), --version, and an unknown option refused with status 2. Main thread, before gtk_init.
#pragma once

#include <optional>

namespace command_line {

// Takes the options it knows out of argv; the status to end with at once, or nothing when the
// window should open. --help prints the help and ends the process itself, as GLib does.
std::optional<int> parse(int& argc, char**& argv);

} // namespace command_line
