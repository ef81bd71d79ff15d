// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the fonts the frames are drawn with on a thread of its own while GTK starts, and hands
// the font map it filled to the main thread, so that the first frame does not wait for
// fontconfig and the font files.
#pragma once

#include <pango/pango.h>

#include <thread>

class FontWarmup {
  public:
    // Starts the thread; without one, install() does nothing and the first frame reads the fonts.
    FontWarmup();
    ~FontWarmup();
    FontWarmup(const FontWarmup&) = delete;
    FontWarmup& operator=(const FontWarmup&) = delete;

    // Waits for the thread and makes its font map the calling thread's default, which the
    // contexts GTK makes for widgets come from (Pango keeps one default per thread).
    void install();

  private:
    void join();

    std::thread m_thread;
    PangoFontMap* m_map = nullptr; // written by the thread, read after joining it
};
