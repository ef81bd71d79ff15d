// SPDX-License-Identifier: GPL-3.0-or-later
// The user's preferences and keep list, and the store that reads them from and writes them
// to settings.json in the configuration directory. Main thread only.
#pragma once

#include <string>
#include <vector>

struct Settings {
    std::string language = "auto";    // "auto" or a language code
    std::string theme = "light";      // "light", "dark" or "auto"
    std::string projects_root;        // empty: the catalog's default
    std::string file_manager_command; // empty: the desktop's file manager
    std::vector<std::string> kept_paths{}; // absolute, as the user wrote them (see keep_list)
    bool keep_history = true;         // record each complete scan in the history of scans
    int zoom = 100;                   // percent, over the desktop's text scale (text_scale::kZoomSteps)
};

class SettingsStore {
public:
    static SettingsStore& instance();

    const Settings& get() const { return m_settings; }
    // Change fields through this, then call save().
    Settings& mutable_get() { return m_settings; }

    // Takes every valid value of the file on its own; anything else keeps its current value.
    void load();
    // Replaces the file atomically; a failed write leaves the old file as it was and returns false.
    bool save() const;
    // settings.json in the configuration directory; creates nothing (only save() does).
    std::string path() const;

private:
    SettingsStore() = default;

    Settings m_settings;
};

namespace settings_util {

// 1 to 300 bytes, no control character, DEL, double quote or backslash, not only blanks.
bool valid_file_manager_command(const std::string& text);

} // namespace settings_util
