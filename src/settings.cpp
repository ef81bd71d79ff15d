// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings.h"

#include "config_file.h"
#include "i18n.h"
#include "paths.h"
#include "text_scale.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace {

bool is_language_code(const std::string& code) {
    for (const LanguageInfo& lang : I18n::available())
        if (lang.code == code) return true;
    return false;
}

// stat follows symbolic links, so a link to a directory counts as one.
bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// JSON allows no comma after the final member, so `last` must be true for the final line and false
// before it.
std::string line(const char* key, const std::string& value, bool last) {
    return std::string("  \"") + key + "\": " + config_file::quoted(value) + (last ? "\n" : ",\n");
}

// The absolute paths of an array; anything else in it is passed over.
std::vector<std::string> absolute_paths(const nlohmann::json& array) {
    std::vector<std::string> out;
    for (const nlohmann::json& v : array)
        if (v.is_string()) {
            const std::string& p = v.get_ref<const std::string&>();
            if (!p.empty() && p[0] == '/' && p.find('\0') == std::string::npos) out.push_back(p);
        }
    return out;
}

// The kept paths on one line; written only when there are any, so the file stays as it was for
// those who keep nothing. A path JSON cannot carry is left out rather than written empty.
std::string kept_line(const std::vector<std::string>& paths) {
    std::string items;
    for (const std::string& p : paths) {
        const std::string q = config_file::quoted(p);
        if (q != "\"\"") items += (items.empty() ? "" : ", ") + q;
    }
    return items.empty() ? "" : "  \"kept_paths\": [" + items + "]\n";
}

} // namespace

SettingsStore& SettingsStore::instance() {
    static SettingsStore single;
    return single;
}

std::string SettingsStore::path() const {
    return config_dir_path() + "/settings.json";
}

void SettingsStore::load() {
    std::string text;
    if (!config_file::read_all(path(), text)) return;
    const nlohmann::json doc = config_file::object_of(text);

    std::string language = config_file::string_at(doc, "language");
    if (language == "auto" || (!language.empty() && is_language_code(language)))
        m_settings.language = language;

    std::string theme = config_file::string_at(doc, "theme");
    if (theme == "light" || theme == "dark" || theme == "auto") m_settings.theme = theme;

    // A NUL byte would make stat test a shorter path than the one kept.
    std::string root = config_file::string_at(doc, "projects_root");
    if (!root.empty() && root[0] == '/' && root.find('\0') == std::string::npos && is_directory(root))
        m_settings.projects_root = root;

    std::string command = config_file::string_at(doc, "file_manager_command");
    if (settings_util::valid_file_manager_command(command)) m_settings.file_manager_command = command;

    if (auto kept = doc.find("kept_paths"); kept != doc.end() && kept->is_array())
        m_settings.kept_paths = absolute_paths(*kept);

    // Files written before the history existed lack the key: the history is on for them.
    const auto keep = doc.find("keep_history");
    if (keep != doc.end() && keep->is_boolean()) m_settings.keep_history = keep->get<bool>();

    auto zoom = doc.find("zoom");
    if (zoom != doc.end() && zoom->is_number_integer() && text_scale::is_zoom_step(zoom->get<int64_t>()))
        m_settings.zoom = static_cast<int>(zoom->get<int64_t>());
}

bool SettingsStore::save() const {
    const Settings& s = m_settings;
    bool command_ok = settings_util::valid_file_manager_command(s.file_manager_command);
    std::string kept = kept_line(s.kept_paths);
    // Only a history switched off is written: on is what a file without the key means.
    const std::string history = s.keep_history ? "" : "  \"keep_history\": false\n";
    if (!kept.empty() && !history.empty()) kept.insert(kept.size() - 1, ",");
    const int zoom = text_scale::is_zoom_step(s.zoom) ? s.zoom : 100;
    std::string text = "{\n" + line("language", s.language, false) + line("theme", s.theme, false) +
                       line("projects_root", s.projects_root, false) +
                       line("file_manager_command", command_ok ? s.file_manager_command : "", false) +
                       "  \"zoom\": " + std::to_string(zoom) + (kept.empty() && s.keep_history ? "\n" : ",\n") +
                       kept + history + "}\n";
    config_dir(); // only a save creates the configuration directory
    return config_file::write_atomically(path(), text);
}

namespace settings_util {

bool valid_file_manager_command(const std::string& text) {
    if (text.empty() || text.size() > 300) return false;
    bool has_visible = false;
    // Unsigned, because UTF-8 bytes from 0x80 up would be negative in a signed char and fail the
    // test for control characters.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') return false;
        if (c != ' ' && c != '\t') has_visible = true;
    }
    return has_visible;
}

} // namespace settings_util
