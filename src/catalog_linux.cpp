#include "catalog.h"

#include "paths.h"

#include <mutex>

namespace catalog {

namespace {

struct GroupInfo {
    const char* title;
    Glyph glyph;
    const char* color;
};

const GroupInfo kGroups[] = {
    {"IDEs & editors", Glyph::Code, "#FF5B54"},   {"Android", Glyph::Phone, "#FF8A2B"},
    {"Java & Gradle", Glyph::Cube, "#FFB020"},    {"JavaScript & Node", Glyph::Box, "#FF3D91"},
    {"Python", Glyph::Snake, "#FF7EB0"},          {"Rust, Go & others", Glyph::Gear, "#FF9C6B"},
    {"Your projects", Glyph::Folder, "#FF599E"},  {"Logs", Glyph::Doc, "#FFD93D"},
};

struct SafetyInfo {
    const char* title;
    const char* explanation;
    const char* color;
};

const SafetyInfo kSafety[] = {
    {"Safe", "Recreated automatically on the next build or launch.", "#34A853"},
    {"Caution", "Recreated or downloaded again when needed — costs time, not data.", "#F5A623"},
    {"Risky", "May hold data that cannot be recreated.", "#E5484D"},
};

const GroupInfo* group_info(GroupKind g) {
    auto i = static_cast<int32_t>(g);
    return i >= 0 && i < static_cast<int32_t>(GroupKind::_Count) ? &kGroups[i] : nullptr;
}

const SafetyInfo* safety_info(SafetyLevel s) {
    auto i = static_cast<int32_t>(s);
    return i >= 0 && i <= static_cast<int32_t>(SafetyLevel::Risky) ? &kSafety[i] : nullptr;
}

// Guards the projects root and the catalog cache; never taken twice by one thread.
std::mutex g_mutex;
std::string g_projects_root;

} // namespace

const char* group_title(GroupKind g) {
    const GroupInfo* info = group_info(g);
    return info ? info->title : "";
}

Glyph group_glyph(GroupKind g) {
    const GroupInfo* info = group_info(g);
    return info ? info->glyph : Glyph::Box;
}

const char* group_color(GroupKind g) {
    const GroupInfo* info = group_info(g);
    return info ? info->color : "#FF599E";
}

const char* safety_title(SafetyLevel s) {
    const SafetyInfo* info = safety_info(s);
    return info ? info->title : "";
}

const char* safety_explanation(SafetyLevel s) {
    const SafetyInfo* info = safety_info(s);
    return info ? info->explanation : "";
}

const char* safety_color(SafetyLevel s) {
    const SafetyInfo* info = safety_info(s);
    return info ? info->color : "#888888";
}

std::string projects_root() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_projects_root.empty() ? real_home() : g_projects_root;
}

void set_projects_root(const std::string& root) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_projects_root = root;
}

} // namespace catalog
