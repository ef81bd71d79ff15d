// Builds the translation header from the translators' tables in data/translations/*.json and the
// language list in data/languages.json, and refuses tables that would show the user a wrong text:
// a missing language, a lost or extra placeholder, a key in two files, a plural form too few.
//   gen_i18n OUT.h LANGUAGES.json TABLE.json...
#include "plural.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Turns the translators' JSON into constant C++ arrays in stages that main runs in order.
// read_tables loads the language list, merges the table files into two sorted maps, one for plain
// and one for counted texts, and then checks each entry. header prints those maps and relies on
// the checks having passed, because the writers fetch each text without validating it again. A
// failed read, check or write throws, and main turns the exception into one message on stderr and
// exit code 1.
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
    // A key lives in only one of the two maps. The writers walk a map from its start for each
    // language, so position n means the same key in KEYS and in each VALUES_ array.
    std::map<std::string, Entry> plain, counted; // std::map keeps strcmp order for the lookup
};

[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw std::runtime_error(where + ": " + what);
}

size_t placeholders(const std::string& text) {
    size_t n = 0;
    // Stepping by 2 moves past the match just counted, so "%s%s" gives 2.
    for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + 2)) ++n;
    return n;
}

size_t percents(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '%')); }

json read_json(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail(path, "cannot be read");
    try {
        return json::parse(in);
    } catch (const json::exception& e) {
        // The parser reads a stream and cannot name the file, so the path is put in front of its
        // message.
        fail(path, e.what());
    }
}

// A text must keep every "%s" of its key and hold no other conversion.
void check_text(const std::string& where, const std::string& text, size_t wanted, bool may_drop_number) {
    if (text.find_first_not_of(" \t") == std::string::npos) fail(where, "empty");
    size_t got = placeholders(text);
    // With may_drop_number, the key "%s files" accepts "one file" (wanted 1, got 0), but a key
    // with two placeholders must still keep both.
    bool ok = got == wanted || (may_drop_number && wanted == 1 && got == 0);
    if (!ok) fail(where, "has " + std::to_string(got) + " %s, the key has " + std::to_string(wanted));
    // Each %s accounts for one percent sign, so a surplus is something else: "100% of %s" has one
    // placeholder but two percent signs and is refused, and so is "%%".
    if (percents(text) != got) fail(where, "holds a % that is not %s");
}

void check_plain(const std::string& key, const Entry& e, const Tables& t) {
    for (const Language& l : t.languages) {
        // A plain key is itself the English text, so its entry carries no "en" value.
        if (l.code == "en") continue;
        std::string where = e.file + ": \"" + key + "\" [" + l.code + "]";
        if (!e.values.contains(l.code) || !e.values[l.code].is_string()) fail(where, "missing");
        check_text(where, e.values[l.code].get<std::string>(), placeholders(key), false);
    }
    // Each language but English was found above, so a different size means a surplus name. With
    // five languages the entry must hold exactly 4 values, and an "en" string counts as surplus
    // too. The subtraction relies on "en" being in the language list.
    if (e.values.size() != t.languages.size() - 1) fail(e.file + ": \"" + key + "\"", "names an unknown language");
}

// Forms that stand for a single number (zero, one, two) may leave the number out: "one file".
void check_counted(const std::string& key, const Entry& e, const Tables& t) {
    for (const Language& l : t.languages) {
        std::string where = e.file + ": \"" + key + "\" [" + l.code + "]";
        if (!e.values.contains(l.code) || !e.values[l.code].is_object()) fail(where, "missing");
        const json& forms = e.values[l.code];
        unsigned used = plural::forms_used(l.code.c_str());
        size_t count = 0;
        for (int f = 0; f < plural::kFormCount; ++f) {
            const char* name = plural::form_name(static_cast<plural::Form>(f));
            // Bit f of the mask tells whether the language uses form f. An unused form is passed
            // over here; if the table supplies it anyway, the size test after the loop catches it.
            if (!(used & (1u << f))) continue;
            if (!forms.contains(name) || !forms[name].is_string()) fail(where, std::string("lacks the form ") + name);
            check_text(where + "." + name, forms[name].get<std::string>(), placeholders(key),
                       f <= static_cast<int>(plural::Form::Two));
            ++count;
        }
        if (forms.size() != count) fail(where, "has a form the language does not use");
    }
    // No subtraction here, unlike in check_plain: a counted entry spells out its English forms
    // under "en" as well.
    if (e.values.size() != t.languages.size()) fail(e.file + ": \"" + key + "\"", "names an unknown language");
}

Tables read_tables(const std::string& languages, const std::vector<std::string>& files) {
    Tables t;
    for (const json& l : read_json(languages))
        t.languages.push_back({l.at("code").get<std::string>(), l.at("name").get<std::string>(), l.at("rtl").get<bool>()});
    for (const std::string& file : files) {
        const json table = read_json(file);
        for (auto& [key, values] : table.items()) {
            // Both maps are searched, since a key could be plain in one file and counted in
            // another; the assignment below would otherwise replace an entry or split the key
            // between the maps.
            if (t.plain.count(key) || t.counted.count(key)) fail(file, "\"" + key + "\" is also in another table");
            // An object under "en" marks a counted text. Everything else goes to plain, even a
            // value that is no object, for which contains gives false.
            bool counted = values.contains("en") && values["en"].is_object();
            (counted ? t.counted : t.plain)[key] = {file, values};
        }
    }
    for (const auto& [key, e] : t.plain) check_plain(key, e, t);
    for (const auto& [key, e] : t.counted) check_counted(key, e, t);
    return t;
}

// A C string literal in ASCII; a hex escape followed by a hex digit closes the literal first.
std::string literal(const std::string& s) {
    std::string out = "\"";
    bool after_hex = false;
    // Bytes are taken as unsigned: where char is signed, a UTF-8 byte such as 0xc3 would be
    // negative, which isxdigit does not accept and %02x would print with extra digits.
    for (unsigned char c : s) {
        // A hex escape swallows all hex digits that follow it. "éd" therefore becomes "\xc3\xa9"
        // "d"; unbroken, \xa9d would be read as a single value too large for a char. Adjacent
        // literals are joined again when the header is compiled.
        if (after_hex && std::isxdigit(c)) out += "\" \"";
        after_hex = false;
        if (c == '"' || c == '\\' || c == '?') { // '?' escaped so no "??x" reads as a trigraph
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
            after_hex = true;
        }
    }
    return out + "\"";
}

// The literal, with the text itself as a comment where the literal hides it.
std::string literal_line(const std::string& s) {
    std::string lit = literal(s);
    bool plain = std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
    return "    " + lit + (plain ? "," : ",  // " + s);
}

void write_plain(std::ostream& out, const Tables& t) {
    out << "inline constexpr const char* KEYS[KEY_COUNT] = {\n";
    for (const auto& [key, e] : t.plain) out << literal_line(key) << "\n";
    // The English values are a reference to KEYS, not a second array, because key and English text
    // are the same string.
    out << "};\n\ninline constexpr const char* const (&VALUES_en)[KEY_COUNT] = KEYS;\n\n";
    for (const Language& l : t.languages) {
        if (l.code == "en") continue;
        // The language code becomes part of an identifier here and in PLURALS_, so it may hold
        // only characters that are valid in one.
        out << "inline constexpr const char* VALUES_" << l.code << "[KEY_COUNT] = {\n";
        for (const auto& [key, e] : t.plain) out << literal_line(e.values[l.code].get<std::string>()) << "\n";
        out << "};\n\n";
    }
}

void write_counted(std::ostream& out, const Tables& t) {
    out << "inline constexpr const char* PLURAL_KEYS[PLURAL_SLOTS] = {\n";
    for (const auto& [key, e] : t.counted) out << literal_line(key) << "\n";
    // PLURAL_SLOTS stays 1 when there are no counted texts, as C++ has no arrays of length zero.
    // This null and the {} row below fill that one slot.
    if (t.counted.empty()) out << "    nullptr,\n";
    out << "};\n\n";
    for (const Language& l : t.languages) {
        out << "// Per counted text: its zero, one, two, few, many and other forms; null where unused.\n"
            << "inline constexpr const char* PLURALS_" << l.code << "[PLURAL_SLOTS][FORM_COUNT] = {\n";
        for (const auto& [key, e] : t.counted) {
            out << "    {\n";
            for (int f = 0; f < plural::kFormCount; ++f) {
                const char* name = plural::form_name(static_cast<plural::Form>(f));
                const json& forms = e.values[l.code];
                // A form the language does not use still gets a nullptr, so each row has
                // kFormCount entries and the form number can index it directly.
                if (forms.contains(name))
                    out << "    " << literal_line(forms[name].get<std::string>()) << "\n";
                else
                    out << "        nullptr,\n";
            }
            out << "    },\n";
        }
        if (t.counted.empty()) out << "    {},\n";
        out << "};\n\n";
    }
}

void write_languages(std::ostream& out, const Tables& t) {
    out << "struct LangEntry {\n"
           "    const char* code;        // two lower-case letters\n"
           "    const char* native_name; // UTF-8\n"
           "    bool rtl;\n"
           "    const char* const* values;\n"
           "    const char* const (*plurals)[FORM_COUNT];\n"
           "};\n\n"
           "inline constexpr LangEntry LANGS[LANG_COUNT] = {\n";
    for (const Language& l : t.languages)
        out << "    {\"" << l.code << "\", " << literal(l.name) << ", " << (l.rtl ? "true" : "false") << ", VALUES_"
            << l.code << ", PLURALS_" << l.code << "},  // " << l.name << "\n";
    out << "};\n";
}

std::string header(const Tables& t) {
    std::ostringstream out;
    out << "// Generated by tools/gen_i18n.cpp from data/translations/*.json and data/languages.json;\n"
           "// edit those instead. The English keys in strcmp order, one value table per language\n"
           "// parallel to them, the counted texts with their plural forms, and the language list.\n"
           "#pragma once\n\nnamespace i18n_data {\n\n"
        << "inline constexpr int KEY_COUNT = " << t.plain.size() << ";\n"
        << "inline constexpr int LANG_COUNT = " << t.languages.size() << ";\n"
        << "inline constexpr int PLURAL_COUNT = " << t.counted.size() << ";\n"
        << "inline constexpr int PLURAL_SLOTS = PLURAL_COUNT > 0 ? PLURAL_COUNT : 1;\n"
        << "inline constexpr int FORM_COUNT = " << plural::kFormCount << ";\n\n";
    // The order matters: the rows of LANGS name the VALUES_ and PLURALS_ arrays, which must
    // already be declared at that point in the header.
    write_plain(out, t);
    write_counted(out, t);
    write_languages(out, t);
    out << "\n} // namespace i18n_data\n";
    return out.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: gen_i18n OUT.h LANGUAGES.json TABLE.json...\n";
        return 2;
    }
    try {
        Tables t = read_tables(argv[2], std::vector<std::string>(argv + 3, argv + argc));
        std::string text = header(t);
        // Opened only once the whole header exists in memory, so a table that fails its checks
        // leaves the previous header untouched.
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing brings out write errors that buffering would hide until the destructor. A
        // failed open ends up here too, since the stream stays in its failed state.
        if (!out.flush()) fail(argv[1], "cannot be written");
    } catch (const std::exception& e) {
        std::cerr << "gen_i18n: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
