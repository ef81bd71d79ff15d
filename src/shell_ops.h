// SPDX-License-Identifier: GPL-3.0-or-later
// What the program hands to the desktop: showing a path in the file manager, the folder chooser
// and web links. GTK main thread only.
#pragma once

#include <string>

// The folder chooser's parent; the header needs no more of GTK than this name.
typedef struct _GtkWindow GtkWindow;

namespace shell_ops {

// Shows the path with the user's command (setting file_manager_command) or through the desktop's
// file manager on the session bus, else opens its folder with the default handler. True when
// something was started or answered. Blocks for at most 2 s per bus call.
bool reveal_in_file_manager(const std::string& path);
// Display name of the desktop's file manager, or "".
std::string detect_file_manager();
// The native folder chooser; "" when cancelled or without a display.
std::string pick_folder(GtkWindow* parent);
// Opens a web address in the default browser; failures are silent.
void open_url(const std::string& url);

} // namespace shell_ops
