// The desktop's colour-scheme preference, read from the desktop portal over the
// session bus (GTK's own settings as the fallback), and a watch on its changes.
// Main thread only: the change signal arrives through the default main context.
#pragma once

#include <functional>

namespace desktop_theme {

// Blocks for at most 500 ms while the portal is asked.
bool prefers_dark();
// Calls the callback on every change of the desktop's colour scheme, for the
// life of the process. Without a session bus nothing is watched.
void watch(std::function<void()> callback);

} // namespace desktop_theme
