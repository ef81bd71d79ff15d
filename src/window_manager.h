// The main window's last size, position and maximised state, kept in geometry.json
// in the configuration directory between runs. Main thread only.
#pragma once

#include <string>

struct WindowGeometry {
    int width = 0;  // at least 1100 after loading
    int height = 0; // at least 720 after loading
    int x = 0;      // may be negative on multi-monitor set-ups
    int y = 0;
    bool has_position = false; // both x and y were in the file
    bool maximized = false;
    bool valid = false; // a file was read; otherwise every field is zero or false
};

class WindowManager {
public:
    static constexpr int MIN_WIDTH = 1100;
    static constexpr int MIN_HEIGHT = 720;
    // Stands for a coordinate missing from the file.
    static constexpr int NONE = -1000000;

    static WindowManager& instance();

    WindowGeometry load() const;
    // Writes nothing for a window below the minimum size unless it is maximised.
    void save(int x, int y, int width, int height, bool maximized);
    // geometry.json in the configuration directory; creates nothing (only save() does).
    std::string path() const;

private:
    WindowManager() = default;
};
