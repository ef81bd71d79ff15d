// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's colour-scheme preference, read from the desktop portal over the
// session bus (GTK's own settings as the fallback), and a watch on its changes; the desktop's
// text-scaling factor.
// Main thread only: the change signal arrives through the default main context.
#pragma once

#include <functional>

namespace desktop_theme {

// Blocks for at most 500 ms while the portal is asked.
bool prefers_dark();
// Calls the callback on every change of the desktop's colour scheme, for the
// life of the process. Without a session bus nothing is watched.
void watch(std::function<void()> callback);
// How much larger than normal the desktop draws text (1 when it says nothing): from GDK's
// resolution (Xft/DPI, GDK_DPI_SCALE), else the portal's text-scaling-factor. Blocks for at
// most 500 ms while the portal is asked.
double text_scaling_factor();

} // namespace desktop_theme
