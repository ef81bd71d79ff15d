// The translators' tables in data/translations/*.json with the language list in data/languages.json,
// read and checked the same way for every file made from them: a missing language, a lost or extra
// placeholder, a key in two files or a plural form too few stops the build with file and key named.
#pragma once

#include "plural.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace i18n_tables {

using nlohmann::json;

struct Language {
    std::string code, name;
    bool rtl = false;
};

struct Entry {
    std::string file;
    json values; // language code -> text, or -> {form name -> text} for a counted text
};

struct Tables {
    std::vector<Language> languages;
    std::map<std::string, Entry> plain, counted; // std::map keeps strcmp order for the lookup
};

[[noreturn]] inline void fail(const std::string& where, const std::string& what) {
    throw std::runtime_error(where + ": " + what);
}

inline size_t placeholders(const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + 2)) ++n;
    return n;
}

inline size_t percents(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '%')); }

inline json read_json(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail(path, "cannot be read");
    try {
        return json::parse(in);
    } catch (const json::exception& e) {
        fail(path, e.what());
    }
}

// A text must keep every "%s" of its key and hold no other conversion.
inline void check_text(const std::string& where, const std::string& text, size_t wanted, bool may_drop_number) {
    if (text.find_first_not_of(" \t") == std::string::npos) fail(where, "empty");
    size_t got = placeholders(text);
    bool ok = got == wanted || (may_drop_number && wanted == 1 && got == 0);
    if (!ok) fail(where, "has " + std::to_string(got) + " %s, the key has " + std::to_string(wanted));
    if (percents(text) != got) fail(where, "holds a % that is not %s");
}

inline void check_plain(const std::string& key, const Entry& e, const Tables& t) {
    for (const Language& l : t.languages) {
        if (l.code == "en") continue;
        std::string where = e.file + ": \"" + key + "\" [" + l.code + "]";
        if (!e.values.contains(l.code) || !e.values[l.code].is_string()) fail(where, "missing");
        check_text(where, e.values[l.code].get<std::string>(), placeholders(key), false);
    }
    if (e.values.size() != t.languages.size() - 1) fail(e.file + ": \"" + key + "\"", "names an unknown language");
}

// A form that stands for one number alone may leave the number out ("one file"); Russian "one"
// (1, 21, 31 …) or French "one" (0 and 1) may not.
inline void check_counted(const std::string& key, const Entry& e, const Tables& t) {
    for (const Language& l : t.languages) {
        std::string where = e.file + ": \"" + key + "\" [" + l.code + "]";
        if (!e.values.contains(l.code) || !e.values[l.code].is_object()) fail(where, "missing");
        const json& forms = e.values[l.code];
        unsigned used = plural::forms_used(l.code.c_str());
        size_t count = 0;
        for (int f = 0; f < plural::kFormCount; ++f) {
            const char* name = plural::form_name(static_cast<plural::Form>(f));
            if (!(used & (1u << f))) continue;
            if (!forms.contains(name) || !forms[name].is_string()) fail(where, std::string("lacks the form ") + name);
            check_text(where + "." + name, forms[name].get<std::string>(), placeholders(key),
                       plural::single_number(l.code.c_str(), static_cast<plural::Form>(f)));
            ++count;
        }
        if (forms.size() != count) fail(where, "has a form the language does not use");
    }
    if (e.values.size() != t.languages.size()) fail(e.file + ": \"" + key + "\"", "names an unknown language");
}

inline Tables read_tables(const std::string& languages, const std::vector<std::string>& files) {
    Tables t;
    for (const json& l : read_json(languages))
        t.languages.push_back({l.at("code").get<std::string>(), l.at("name").get<std::string>(), l.at("rtl").get<bool>()});
    for (const std::string& file : files) {
        const json table = read_json(file);
        for (auto& [key, values] : table.items()) {
            if (t.plain.count(key) || t.counted.count(key)) fail(file, "\"" + key + "\" is also in another table");
            bool counted = values.contains("en") && values["en"].is_object();
            (counted ? t.counted : t.plain)[key] = {file, values};
        }
    }
    for (const auto& [key, e] : t.plain) check_plain(key, e, t);
    for (const auto& [key, e] : t.counted) check_counted(key, e, t);
    return t;
}

} // namespace i18n_tables
