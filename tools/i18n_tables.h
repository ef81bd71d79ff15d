// SPDX-License-Identifier: GPL-3.0-or-later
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

// The positions a text fills, in the order it names them: "%s" takes the next one, "%N$s" the Nth
// (1 to 9). Numbered and plain ones in one text would be read two ways, so a text uses one kind.
inline std::vector<size_t> positions(const std::string& where, const std::string& text) {
    std::vector<size_t> out;
    bool plain = false, numbered = false;
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
        if (text.compare(at, 2, "%s") == 0) {
            plain = true;
            out.push_back(out.size() + 1);
        } else if (at + 3 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '9' && text[at + 2] == '$' &&
                   text[at + 3] == 's') {
            numbered = true;
            out.push_back(static_cast<size_t>(text[at + 1] - '0'));
        } else {
            fail(where, "holds a % that is not %s");
        }
    }
    if (plain && numbered) fail(where, "mixes %s with numbered placeholders");
    return out;
}

inline size_t placeholders(const std::string& text) { return positions(text, text).size(); }

inline bool numbered(const std::string& text) { return text.find("$s") != std::string::npos; }

inline json read_json(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail(path, "cannot be read");
    try {
        return json::parse(in);
    } catch (const json::exception& e) {
        fail(path, e.what());
    }
}

// A text must fill every placeholder of its key once and hold no other conversion. A form that
// stands for one number alone may leave the number out ("one file"); where other placeholders
// remain, they are named by position, so that each still gets its own value.
inline void check_text(const std::string& where, const std::string& text, size_t wanted, bool may_drop_number) {
    if (text.find_first_not_of(" \t") == std::string::npos) fail(where, "empty");
    std::vector<size_t> got = positions(where, text);
    std::vector<size_t> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) fail(where, "fills a placeholder twice");
    if (!sorted.empty() && sorted.back() > wanted)
        fail(where, "names placeholder " + std::to_string(sorted.back()) + ", the key has " + std::to_string(wanted));
    bool ok = got.size() == wanted || (may_drop_number && got.size() + 1 == wanted && (wanted == 1 || numbered(text)));
    if (!ok) {
        std::string why = "has " + std::to_string(got.size()) + " %s, the key has " + std::to_string(wanted);
        if (may_drop_number && got.size() + 1 == wanted) why += "; name the ones left by position (%2$s)";
        fail(where, why);
    }
}

inline void check_plain(const std::string& key, const Entry& e, const Tables& t) {
    for (const Language& l : t.languages) {
        if (l.code == "en") continue;
        std::string where = e.file + ": \"" + key + "\" [" + l.code + "]";
        if (!e.values.contains(l.code) || !e.values[l.code].is_string()) fail(where, "missing");
        const std::string text = e.values[l.code].get<std::string>();
        // Only counted texts are filled by the program itself; printf fills plain ones.
        if (numbered(text)) fail(where, "names a placeholder by position");
        check_text(where, text, placeholders(key), false);
    }
    if (e.values.size() != t.languages.size() - 1) fail(e.file + ": \"" + key + "\"", "names an unknown language");
}

// A form of its own for two (an Arabic dual: "عنصران", two items) says the number in its word;
// the digits beside it would say it twice ("2 عنصران"). A two form either leaves the number out
// or reads as the general form does, with the number standing before an ordinary plural.
inline void check_dual(const std::string& where, const json& forms, plural::Form f, size_t wanted) {
    if (f != plural::Form::Two || !forms.contains("other")) return;
    const std::string two = forms["two"].get<std::string>();
    if (placeholders(two) == wanted && two != forms["other"].get<std::string>())
        fail(where + ".two", "has a word of its own for two and the number too; leave the number out");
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
            check_dual(where, forms, static_cast<plural::Form>(f), placeholders(key));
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
