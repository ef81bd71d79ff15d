#include "settings.h"

#include "config_file.h"
#include "i18n.h"
#include "paths.h"

#include <sys/stat.h>

namespace {

// The value of "key": the text between the two double quotes that follow its colon,
// verbatim, without unescaping or trimming; a missing piece gives "".
std::string read_string(const std::string& text, const std::string& key) {
    size_t from = config_file::value_after_key(text, key);
    if (from == std::string::npos) return "";
    size_t open = text.find('"', from);
    if (open == std::string::npos) return "";
    size_t close = text.find('"', open + 1);
    if (close == std::string::npos) return "";
    return text.substr(open + 1, close - open - 1);
}

bool is_language_code(const std::string& code) {
    for (const LanguageInfo& lang : I18n::available())
        if (lang.code == code) return true;
    return false;
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Values are stored without escaping, so one holding a double quote or a line break
// could not be read back and would let its text pose as the following keys (a folder
// named like a command line must not become the file-manager command). Such a value
// is written empty, which reads back as the default.
std::string storable(const std::string& value) {
    for (unsigned char c : value)
        if (c == '"' || c < 0x20 || c == 0x7F) return "";
    return value;
}

std::string line(const char* key, const std::string& value, bool last) {
    return std::string("  \"") + key + "\": \"" + storable(value) + (last ? "\"\n" : "\",\n");
}

} // namespace

SettingsStore& SettingsStore::instance() {
    static SettingsStore single;
    return single;
}

std::string SettingsStore::path() const {
    return config_dir() + "/settings.json";
}

void SettingsStore::load() {
    std::string text;
    if (!config_file::read_all(path(), text)) return;

    std::string language = read_string(text, "language");
    if (language == "auto" || (!language.empty() && is_language_code(language)))
        m_settings.language = language;

    std::string theme = read_string(text, "theme");
    if (theme == "light" || theme == "dark" || theme == "auto") m_settings.theme = theme;

    // A NUL byte would make stat test a shorter path than the one kept.
    std::string root = read_string(text, "projects_root");
    if (!root.empty() && root[0] == '/' && root.find('\0') == std::string::npos && is_directory(root))
        m_settings.projects_root = root;

    std::string command = read_string(text, "file_manager_command");
    if (settings_util::valid_file_manager_command(command)) m_settings.file_manager_command = command;
}

void SettingsStore::save() const {
    const Settings& s = m_settings;
    bool command_ok = settings_util::valid_file_manager_command(s.file_manager_command);
    std::string text = "{\n" + line("language", s.language, false) + line("theme", s.theme, false) +
                       line("projects_root", s.projects_root, false) +
                       line("file_manager_command", command_ok ? s.file_manager_command : "", true) + "}\n";
    config_file::write_atomically(path(), text);
}

namespace settings_util {

bool valid_file_manager_command(const std::string& text) {
    if (text.empty() || text.size() > 300) return false;
    bool has_visible = false;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') return false;
        if (c != ' ' && c != '\t') has_visible = true;
    }
    return has_visible;
}

} // namespace settings_util
