// SPDX-License-Identifier: GPL-3.0-or-later
#include "window_manager.h"

#include "config_file.h"
#include "paths.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// The integer value of "key" when it fits an int, else the fallback.
int int_at(const nlohmann::json& doc, const char* key, int fallback) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_number_integer()) return fallback;
    // Non-negative numbers are parsed as unsigned, so they are checked before any signed
    // conversion: 18446744073709551615 read as int64_t would become -1 and pass the range check
    // below.
    if (it->is_number_unsigned()) {
        const auto v = it->get<uint64_t>();
        return v > static_cast<uint64_t>(INT_MAX) ? fallback : static_cast<int>(v);
    }
    const auto v = it->get<int64_t>();
    return v < INT_MIN || v > INT_MAX ? fallback : static_cast<int>(v);
}

} // namespace

WindowManager& WindowManager::instance() {
    static WindowManager single;
    return single;
}

std::string WindowManager::path() const {
    return config_dir_path() + "/geometry.json";
}

WindowGeometry WindowManager::load() const {
    WindowGeometry g;
    std::string text;
    // Without a readable file the sizes stay 0, not the defaults, so callers must check `valid`
    // first.
    if (!config_file::read_all(path(), text)) return g;
    const nlohmann::json doc = config_file::object_of(text);
    g.x = int_at(doc, "x", NONE);
    g.y = int_at(doc, "y", NONE);
    // With only one coordinate in the file this is false, and the other field still holds NONE.
    g.has_position = g.x != NONE && g.y != NONE;
    g.width = int_at(doc, "width", DEFAULT_WIDTH);
    g.height = int_at(doc, "height", DEFAULT_HEIGHT);
    // Too small a size goes back to the default instead of up to the minimum: 959 becomes 1100,
    // while 960 stays. Width and height are judged separately.
    if (g.width < MIN_WIDTH) g.width = DEFAULT_WIDTH;
    if (g.height < MIN_HEIGHT) g.height = DEFAULT_HEIGHT;
    auto maximized = doc.find("maximized");
    // The type check comes first because get<bool>() throws on a value of another type.
    g.maximized = maximized != doc.end() && maximized->is_boolean() && maximized->get<bool>();
    g.valid = true;
    return g;
}

WindowLimits WindowManager::fit(int width, int height, int area_width, int area_height) {
    WindowLimits l;
    // The outer max keeps the minimum positive even for an empty area.
    l.min_width = std::max(1, std::min(DEFAULT_WIDTH, area_width));
    l.min_height = std::max(1, std::min(DEFAULT_HEIGHT, area_height));
    // The minimum wins over the wanted width: in an area 1920 wide, 960 opens at 1100; in one 1000
    // wide, 1300 opens at 1000.
    l.width = std::max(l.min_width, std::min(width, area_width));
    l.height = std::max(l.min_height, std::min(height, area_height));
    return l;
}

void WindowManager::save(int x, int y, int width, int height, bool maximized) {
    // A small maximised window is still written to keep its flag; load() then replaces the small
    // size with the default.
    if (!maximized && (width < MIN_WIDTH || height < MIN_HEIGHT)) return;
    std::string text = "{\n  \"width\": " + std::to_string(width) +
                       ",\n  \"height\": " + std::to_string(height) + ",\n  \"x\": " + std::to_string(x) +
                       ",\n  \"y\": " + std::to_string(y) +
                       ",\n  \"maximized\": " + (maximized ? "true" : "false") + "\n}\n";
    config_dir(); // only a save creates the configuration directory
    config_file::write_atomically(path(), text);
}
