// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the launcher entry and the AppStream data with their texts in every language, taken from
// the same tables as the program's (data/translations/*.json), so the desktop and the window never
// say different things. The English template names the texts; a text that the tables do not hold
// stops the build, as does a translated element of the AppStream data that spans several lines.
//   gen_desktop_files desktop|metainfo TEMPLATE OUT LANGUAGES.json TABLE.json...
#include "i18n_tables.h"

#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using i18n_tables::fail;
using i18n_tables::Tables;

struct Source {
    std::string path;
    int line = 0;
    std::string where() const { return path + ":" + std::to_string(line); }
};

const std::string& translation(const Tables& t, const Source& src, const std::string& english, const std::string& code) {
    auto it = t.plain.find(english);
    if (it == t.plain.end()) fail(src.where(), "\"" + english + "\" is in no table of data/translations");
    return it->second.values.at(code).get_ref<const std::string&>();
}

// A keyword list is a row of words, each closed by ";": an empty word or a missing ";" would hide
// the entry from the search of some desktops.
void check_keywords(const Source& src, const std::string& code, const std::string& list) {
    bool ok = !list.empty() && list.back() == ';' && list.front() != ';' && list.find(";;") == std::string::npos;
    if (!ok) fail(src.where(), "the keywords [" + code + "] are not a list of words each closed by \";\": " + list);
}

// A value of a launcher entry is one line; a backslash would start an escape.
void check_desktop_value(const Source& src, const std::string& code, const std::string& value) {
    for (unsigned char c : value)
        if (c < 0x20 || c == '\\') fail(src.where(), "[" + code + "] holds a line break or a backslash");
}

// Copies the template line by line; after each line, `more` may add lines of its own.
template <typename More>
void copy_lines(std::istream& in, std::ostream& out, Source& src, More more) {
    std::string line;
    while (std::getline(in, line)) {
        ++src.line;
        out << line << "\n";
        more(line);
    }
}

// Every GenericName, Comment and Keywords line is followed by one line per language.
void translate_desktop(std::istream& in, std::ostream& out, const Tables& t, Source src) {
    static const std::regex kLine(R"(^(GenericName|Comment|Keywords)=(.*)$)");
    copy_lines(in, out, src, [&](const std::string& line) {
        std::smatch m;
        if (!std::regex_match(line, m, kLine)) return;
        const std::string key = m[1], english = m[2];
        for (const auto& l : t.languages) {
            if (l.code == "en") continue;
            const std::string& text = translation(t, src, english, l.code);
            check_desktop_value(src, l.code, text);
            if (key == "Keywords") check_keywords(src, l.code, text);
            out << key << "[" << l.code << "]=" << text << "\n";
        }
    });
}

std::string xml_unescape(std::string s) {
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, c] : kEntities)
        for (size_t at = s.find(entity); at != std::string::npos; at = s.find(entity, at + 1))
            s.replace(at, std::char_traits<char>::length(entity), c);
    return s;
}

std::string xml_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

// Every <summary>, <p>, <li> and <caption> is followed by one copy per language with xml:lang.
void translate_metainfo(std::istream& in, std::ostream& out, const Tables& t, Source src) {
    static const std::regex kElement(R"(^(\s*)<(summary|p|li|caption)>([^<]*)</\2>\s*$)");
    static const std::regex kOpening(R"(<(summary|p|li|caption)[\s>])");
    copy_lines(in, out, src, [&](const std::string& line) {
        std::smatch m;
        if (!std::regex_match(line, m, kElement)) {
            if (std::regex_search(line, kOpening)) fail(src.where(), "a translated element must stand on one line");
            return;
        }
        const std::string indent = m[1], tag = m[2], english = xml_unescape(m[3]);
        for (const auto& l : t.languages) {
            if (l.code == "en") continue;
            out << indent << "<" << tag << " xml:lang=\"" << l.code << "\">"
                << xml_escape(translation(t, src, english, l.code)) << "</" << tag << ">\n";
        }
    });
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::cerr << "usage: gen_desktop_files desktop|metainfo TEMPLATE OUT LANGUAGES.json TABLE.json...\n";
        return 2;
    }
    const std::string kind = argv[1];
    try {
        if (kind != "desktop" && kind != "metainfo") fail(kind, "is neither desktop nor metainfo");
        Tables t = i18n_tables::read_tables(argv[4], std::vector<std::string>(argv + 5, argv + argc));
        std::ifstream in(argv[2]);
        if (!in) fail(argv[2], "cannot be read");
        std::ostringstream text;
        if (kind == "desktop")
            translate_desktop(in, text, t, {argv[2]});
        else
            translate_metainfo(in, text, t, {argv[2]});
        std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
        out << text.str();
        if (!out.flush()) fail(argv[3], "cannot be written");
    } catch (const std::exception& e) {
        std::cerr << "gen_desktop_files: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
