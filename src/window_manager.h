// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's last size, position and maximised state, kept in geometry.json
// in the configuration directory between runs. Main thread only.
#pragma once

#include <string>

struct WindowGeometry {
    int width = 0;  // at least 960 after loading
    int height = 0; // at least 600 after loading
    int x = 0;      // may be negative on multi-monitor set-ups
    int y = 0;
    bool has_position = false; // both x and y were in the file
    bool maximized = false;
    bool valid = false; // a file was read; otherwise every field is zero or false
};

// How large the window may be in a work area: its smallest size and the size it opens at.
struct WindowLimits {
    int min_width = 0, min_height = 0;
    int width = 0, height = 0;
};

class WindowManager {
public:
    // The size of a first start, and the smallest one wherever the screen has room for it.
    static constexpr int DEFAULT_WIDTH = 1100;
    static constexpr int DEFAULT_HEIGHT = 720;
    // The smallest size the layout holds at; smaller saved sizes count as absent.
    static constexpr int MIN_WIDTH = 960;
    static constexpr int MIN_HEIGHT = 600;
    // Stands for a coordinate missing from the file.
    static constexpr int NONE = -1000000;

    static WindowManager& instance();

    WindowGeometry load() const;
    // Writes nothing for a window below the minimum size unless it is maximised.
    void save(int x, int y, int width, int height, bool maximized);
    // The limits for a window that wants `width` × `height` in a work area of `area_width` ×
    // `area_height` (what the window manager's frame leaves of it): the default size as the
    // minimum where it fits, else the work area, and the wanted size shrunk to the work area.
    static WindowLimits fit(int width, int height, int area_width, int area_height);
    // geometry.json in the configuration directory; creates nothing (only save() does).
    std::string path() const;

private:
    WindowManager() = default;
};
