#include "window_manager.h"

#include "config_file.h"
#include "paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// The integer after the colon that follows "key", as strtol reads it; the fallback
// when the key, the colon or the number is missing or the number does not fit an int.
int read_int(const std::string& text, const std::string& key, int fallback) {
    size_t from = config_file::value_after_key(text, key);
    if (from == std::string::npos) return fallback;
    const char* start = text.c_str() + from;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(start, &end, 10);
    if (end == start || errno == ERANGE || value < INT_MIN || value > INT_MAX) return fallback;
    return static_cast<int>(value);
}

} // namespace

WindowManager& WindowManager::instance() {
    static WindowManager single;
    return single;
}

std::string WindowManager::path() const {
    return config_dir() + "/geometry.json";
}

WindowGeometry WindowManager::load() const {
    WindowGeometry g;
    std::string text;
    if (!config_file::read_all(path(), text)) return g;
    g.x = read_int(text, "x", NONE);
    g.y = read_int(text, "y", NONE);
    g.has_position = g.x != NONE && g.y != NONE;
    g.width = std::max(read_int(text, "width", MIN_WIDTH), MIN_WIDTH);
    g.height = std::max(read_int(text, "height", MIN_HEIGHT), MIN_HEIGHT);
    g.maximized = text.find("\"maximized\": true") != std::string::npos;
    g.valid = true;
    return g;
}

void WindowManager::save(int x, int y, int width, int height, bool maximized) {
    if (!maximized && (width < MIN_WIDTH || height < MIN_HEIGHT)) return;
    std::string text = "{\n  \"width\": " + std::to_string(width) +
                       ",\n  \"height\": " + std::to_string(height) + ",\n  \"x\": " + std::to_string(x) +
                       ",\n  \"y\": " + std::to_string(y) +
                       ",\n  \"maximized\": " + (maximized ? "true" : "false") + "\n}\n";
    config_file::write_atomically(path(), text);
}
