// SPDX-License-Identifier: GPL-3.0-or-later
// The crash report shown by Vornix itself, where zenity is missing (as in the Flatpak): a small GTK
// window, started as a new process of the program by the crash handler, that shows the report file
// and offers to add a description and mail it. Main thread only.
#pragma once

#include <string>

namespace crash_dialog {

// The mail link that sends the report at `report_path`, whose text is `report`: the subject names
// the signal and the time from the report's own lines, the body the file to attach.
std::string mail_link(const std::string& report, const std::string& report_path, const std::string& address);

// Shows the dialog for the report file until the user answers; sending appends the description to
// the report and opens the mail link. The exit status of the process.
int run(const std::string& report_path, int& argc, char**& argv);

} // namespace crash_dialog
