// SPDX-License-Identifier: GPL-3.0-or-later
// The table of every place the program knows, as data: what each row lists, how safe it is, and
// where its folder lies by default and when a tool's own variable moves it. Read by the catalog
// builder and by the README's table of places. Built once; any thread may read it.
#pragma once

#include "catalog.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace catalog {

// The folder a default location starts from.
enum class Base : int32_t { Home, Cache, Data, Config, Sdk, Projects };

// The tools' own settings files that can move a place, where they are plain text.
enum class SettingsFile : int32_t {
    Environment, // not a file: the process's environment
    GoEnv,       // the config folder's go/env, which `go env -w` writes
    Npmrc,       // ~/.npmrc
    PipConf,     // the config folder's pip/pip.conf, else ~/.pip/pip.conf ([global])
    GradleProperties, // ~/.gradle/gradle.properties
    Condarc,          // ~/.condarc (YAML: a key's list, block or flow style)
    ContainersStorage, // the config folder's containers/storage.conf ([storage])
};

// A tool's setting that moves a place: its value, or the first entry of a list, then `suffix`.
struct Relocation {
    std::string var;             // the variable, or the key in `file`
    std::string suffix;          // "" or "/..."
    char list_separator = '\0';  // '\0': the value is one path
    SettingsFile file = SettingsFile::Environment;
    // Of a list: every entry is a folder of the place (conda's package folders), not only the first.
    bool every_entry = false;
};

struct Location {
    Base base = Base::Home;
    // Joined to the base: "rel" below the home, "/rel" below the others; "$USER" stands for
    // the user's login name.
    std::string part;
    std::vector<Relocation> moves; // tried in order; the first usable value wins
    // Other default folders at the same base, listed as well where they exist (the package
    // folder of each conda installation).
    std::vector<std::string> also_parts;

    Location& or_var(const char* var, const char* suffix = "") {
        moves.push_back({var, suffix, '\0'});
        return *this;
    }
    // The first entry of a list such as GOPATH ("a:b") or CONDA_PKGS_DIRS ("a,b").
    Location& or_list_var(const char* var, char separator, const char* suffix = "") {
        moves.push_back({var, suffix, separator});
        return *this;
    }
    // Every entry of a list, each a folder of the place; the first is its path.
    Location& or_each_of(const char* var, char separator) {
        moves.push_back({var, "", separator, SettingsFile::Environment, true});
        return *this;
    }
    Location& or_each_setting(SettingsFile file, const char* key) {
        moves.push_back({key, "", ',', file, true});
        return *this;
    }
    Location& also(std::initializer_list<const char*> parts) {
        also_parts.insert(also_parts.end(), parts.begin(), parts.end());
        return *this;
    }
    // The value of `key` in one of the tools' settings files.
    Location& or_setting(SettingsFile file, const char* key, const char* suffix = "", char separator = '\0') {
        moves.push_back({key, suffix, separator, file});
        return *this;
    }
};

struct Row {
    // Everything but the path and the variable that moved it. A file marker's `current_path`
    // is relative to the place ("../version"); a link's is its name beside the versions.
    CategoryDef def;
    Location where;
};

// Every row in table order: the groups in their order, each group's rows in sidebar order.
const std::vector<Row>& rows();

} // namespace catalog
