// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool_settings.h"

#include "paths.h"
#include "strutil.h"

#include <fcntl.h>
#include <sstream>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace tool_settings {

using catalog::SettingsFile;

namespace {

std::string unquoted(std::string v) {
    // A lone quote character is both front and back, so the length test keeps it from being taken
    // for a pair. One matching pair comes off; a value quoted at one end, or with two different
    // quotes, stays as it is.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// "~/x" and, with `variables`, "$HOME/x" and "${HOME}/x" below the home.
std::string expanded(const std::string& v, const std::string& home, bool variables) {
    std::vector<const char*> forms = {"~"};
    if (variables) forms.insert(forms.end(), {"${HOME}", "$HOME"});
    for (const char* form : forms) {
        const std::string f = form;
        // The form must end the value or be followed by a slash, so "~bob/x" and "$HOMEDIR/x" pass
        // through unchanged. With home "/home/a", "${HOME}/x" becomes "/home/a/x". An empty home
        // gives "", as the remainder alone would be a path from the root.
        if (v.compare(0, f.size(), f) == 0 && (v.size() == f.size() || v[f.size()] == '/'))
            return home.empty() ? std::string() : home + v.substr(f.size());
    }
    return v;
}

// KEY=VALUE lines; the Go env file takes values as written.
std::string go_env(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        line = su::trimmed(line);
        // The "=" is part of the prefix, so a longer key that begins with this one does not match.
        // The first match wins here, unlike in ini_value and property.
        if (su::starts_with(line, key + "=")) return line.substr(key.size() + 1);
    }
    return "";
}

// A key as compared: pip takes "cache-dir" and "cache_dir" alike.
std::string dashed(std::string name) {
    for (char& c : name)
        if (c == '_') c = '-';
    return name;
}

// An ini file's `key = value` (or `key: value` where `colon`) in `section` ("" before any); the
// last one counts.

std::string ini_value(const std::string& text, const std::string& key, const std::string& section, bool colon) {
    std::string in, value;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        line = su::trimmed(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        // Without a closing bracket, find gives npos and the count stays huge, so the rest of the
        // line becomes the section name.
        if (line[0] == '[') {
            in = su::trimmed(line.substr(1, line.find(']') - 1));
            continue;
        }
        // The line splits at its first separator, so later "=" or ":" characters stay in the
        // value.
        size_t sep = line.find_first_of(colon ? "=:" : "=");
        if (sep == std::string::npos || in != section) continue;
        if (dashed(su::trimmed(line.substr(0, sep))) == dashed(key)) value = unquoted(su::trimmed(line.substr(sep + 1)));
    }
    return value;
}

// A Java properties file: `key=value`, `key: value` or `key value`; "!" and "#" begin comments.
std::string property(const std::string& text, const std::string& key) {
    std::string value;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        line = su::trimmed(line);
        if (line.empty() || line[0] == '#' || line[0] == '!' || !su::starts_with(line, key)) continue;
        const std::string rest = line.substr(key.size());
        const size_t at = rest.find_first_not_of(" \t");
        // What follows the key must be a blank or a separator: for key "a.b", the line "a.bc=1"
        // leaves "c=1" and is skipped. A key with nothing after it is skipped too and leaves an
        // earlier value standing, while "a.b=" sets it to empty.
        if (at == std::string::npos || (at == 0 && rest[0] != '=' && rest[0] != ':')) continue;
        const bool sep = rest[at] == '=' || rest[at] == ':';
        value = su::trimmed(rest.substr(at + (sep ? 1 : 0)));
    }
    return value;
}

// The items of a YAML list: "[a, b]" in flow style, else "- a" lines below the key.
std::vector<std::string> yaml_items(const std::string& rest, std::istringstream& lines) {
    std::vector<std::string> items;
    if (!rest.empty() && rest[0] == '[') {
        std::istringstream flow(rest.substr(1, rest.find(']') - 1));
        for (std::string item; std::getline(flow, item, ',');) items.push_back(unquoted(su::trimmed(item)));
        return items;
    }
    if (!rest.empty()) return {unquoted(rest)};
    // Reads on in the caller's stream, which stands just after the key's line. The first line that
    // is no list item ends the list; it is consumed, which does no harm because yaml_list returns
    // straight afterwards.
    for (std::string line; std::getline(lines, line);) {
        line = su::trimmed(line.substr(0, line.find(" #")));
        if (line.empty() || line[0] == '#') continue;
        if (line[0] != '-') break;
        items.push_back(unquoted(su::trimmed(line.substr(1))));
    }
    return items;
}

// A top-level key of a YAML file whose value is a list of paths, as one value: the entries
// joined by commas, each with the home put in.
std::string yaml_list(const std::string& text, const std::string& key, const std::string& home) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The line is left untrimmed so that an indented key of the same name does not count.
        if (!su::starts_with(line, key + ":")) continue;
        std::string value;
        for (const std::string& item : yaml_items(su::trimmed(line.substr(key.size() + 1, line.find(" #") - key.size() - 1)), lines)) {
            const std::string path = expanded(item, home, true);
            // Items that expand to nothing are dropped, so the joined value has no empty entries
            // between commas.
            if (!path.empty()) value += (value.empty() ? "" : ",") + path;
        }
        return value;
    }
    return "";
}

} // namespace

std::string file_path(SettingsFile file, const std::string& home, const std::string& config) {
    // Without a home there is no path at all, even for the files that lie below config.
    if (home.empty()) return "";
    switch (file) {
    case SettingsFile::GoEnv: return config.empty() ? "" : config + "/go/env";
    case SettingsFile::Npmrc: return home + "/.npmrc";
    case SettingsFile::PipConf: return config.empty() ? "" : config + "/pip/pip.conf";
    case SettingsFile::GradleProperties: return home + "/.gradle/gradle.properties";
    case SettingsFile::Condarc: return home + "/.condarc";
    case SettingsFile::ContainersStorage: return config.empty() ? "" : config + "/containers/storage.conf";
    case SettingsFile::Environment: break;
    }
    return "";
}

std::string value_in(SettingsFile file, const std::string& text, const std::string& key, const std::string& home) {
    switch (file) {
    // Go's value skips expanded, so a leading "~" stays literal.
    case SettingsFile::GoEnv: return go_env(text, key);
    case SettingsFile::Npmrc: return expanded(ini_value(text, key, "", false), home, true);
    case SettingsFile::PipConf: return expanded(ini_value(text, key, "global", true), home, true);
    case SettingsFile::GradleProperties: return expanded(property(text, key), home, false);
    case SettingsFile::Condarc: return yaml_list(text, key, home);
    case SettingsFile::ContainersStorage: return expanded(ini_value(text, key, "storage", false), home, true);
    case SettingsFile::Environment: break;
    }
    return "";
}

std::string read_small(const std::string& path, size_t max) {
    std::string text;
    if (path.empty()) return text;
    // Opening a FIFO for reading would wait for a writer; O_NONBLOCK makes open return at once,
    // and the check below then turns the FIFO away.
    const int fd = open(to_scan_path(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return text;
    struct stat st;
    // Asks about the open descriptor, not the path, so the answer holds for the very file that is
    // read.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[4096];
        // End of file and a read error both end the loop, and the text gathered so far is
        // returned.
        for (ssize_t n; text.size() < max && (n = read(fd, buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

} // namespace tool_settings
