// SPDX-License-Identifier: GPL-3.0-or-later
#include "i18n.h"

#include "i18n_data.h"
#include "plural.h"

#include <glib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Separators and short date pattern of one language.
struct Convention {
    const char* code;
    I18n::NumberFormat number;
    const char* date; // strftime pattern, two-digit year
};

// U+202F NARROW NO-BREAK SPACE; Portuguese groups nothing at all.
constexpr char kNnbsp[] = "\xe2\x80\xaf";
const Convention kConventions[] = {
    {"de", {",", "."}, "%d.%m.%y"}, {"en", {".", ","}, "%m/%d/%y"},    {"fr", {",", kNnbsp}, "%d/%m/%y"},
    {"es", {",", "."}, "%d/%m/%y"}, {"it", {",", "."}, "%d/%m/%y"},    {"pt", {",", ""}, "%d/%m/%y"},
    {"nl", {",", "."}, "%d-%m-%y"}, {"pl", {",", kNnbsp}, "%d.%m.%y"}, {"cs", {",", kNnbsp}, "%d.%m.%y"},
    {"hu", {",", "."}, "%y-%m-%d"}, {"ro", {",", "."}, "%d.%m.%y"},    {"sv", {",", kNnbsp}, "%y-%m-%d"},
    {"da", {",", "."}, "%d-%m-%y"}, {"fi", {",", kNnbsp}, "%d.%m.%y"}, {"el", {",", "."}, "%d/%m/%y"},
    {"tr", {",", "."}, "%d-%m-%y"}, {"ru", {",", kNnbsp}, "%d.%m.%y"}, {"ja", {".", ","}, "%y/%m/%d"},
    {"zh", {".", ","}, "%y/%m/%d"}, {"ko", {".", ","}, "%y/%m/%d"},    {"ar", {".", ","}, "%d/%m/%y"},
    {"he", {".", ","}, "%d/%m/%y"},
};

// A code without a row gets the English conventions.
const Convention kFallback = {"", {".", ","}, "%m/%d/%y"};

// Returns a reference into the static tables, so the separators and patterns that number_format
// and date_format hand out stay valid for the whole run.
const Convention& convention_of(const char* code) {
    for (const Convention& c : kConventions)
        if (std::strcmp(c.code, code) == 0) return c;
    return kFallback;
}

int index_of_code(const std::string& code) {
    for (int i = 0; i < i18n_data::LANG_COUNT; ++i)
        if (code == i18n_data::LANGS[i].code) return i;
    return -1;
}

// A desktop language name such as "pt_BR.UTF-8" or "sr@latin" as one of our codes, or "".
std::string code_of_language_name(std::string name) {
    name = name.substr(0, name.find('.'));
    name = name.substr(0, name.find('@'));
    // The name with its region goes first, so a row for one region wins over the plain language;
    // "pt_BR" falls back to "pt" only when it has no row itself.
    if (index_of_code(name) >= 0) return name;
    size_t underscore = name.find('_');
    if (underscore != std::string::npos && index_of_code(name.substr(0, underscore)) >= 0)
        return name.substr(0, underscore);
    return "";
}

// Formats in two passes: the first only measures, the second writes. A result of 5 bytes gets a
// buffer of 6 for the terminating zero, which the resize then cuts off.
std::string vformat(const char* tmpl, va_list args) {
    va_list copy;
    // Measuring uses up the argument list it is given, so it works on a copy and leaves args for
    // the second pass.
    va_copy(copy, args);
    int len = std::vsnprintf(nullptr, 0, tmpl, copy);
    va_end(copy);
    if (len < 0) return tmpl;
    std::string out(static_cast<size_t>(len) + 1, '\0');
    std::vsnprintf(&out[0], out.size(), tmpl, args);
    out.resize(static_cast<size_t>(len));
    return out;
}

// Plain byte order. KEYS and PLURAL_KEYS must be sorted the same way, or the binary searches in tr
// and trn miss entries and return the English key.
bool key_less(const char* a, const char* b) { return std::strcmp(a, b) < 0; }

} // namespace

I18n& I18n::instance() {
    static I18n single;
    return single;
}

I18n::I18n() {
    set_language("auto");
}

// Keeps the request and its outcome apart: an unknown "xx" leaves m_setting at "xx" while m_code
// becomes "en".
void I18n::set_language(const std::string& setting) {
    m_setting = setting.empty() ? "auto" : setting;
    std::string candidate = m_setting == "auto" ? detect_system_language() : m_setting;
    int index = index_of_code(candidate);
    // The table must hold an "en" row, as the index is used unchecked from here on.
    if (index < 0) index = index_of_code("en");
    m_code = i18n_data::LANGS[index].code;
    m_rtl = i18n_data::LANGS[index].rtl;
    m_lang_index = index;
}

// The result points into the constant tables, except for an unknown key, which comes back as the
// caller's own pointer and lives only as long as that.
const char* I18n::tr(const char* key) const {
    if (!key || !*key) return key;
    const char* const* begin = i18n_data::KEYS;
    const char* const* end = begin + i18n_data::KEY_COUNT;
    const char* const* found = std::lower_bound(begin, end, key, key_less);
    if (found == end || std::strcmp(*found, key) != 0) return key;
    return i18n_data::LANGS[m_lang_index.load()].values[found - begin];
}

// The compiler checks the arguments against the key, not the translation, so each translation must
// take the same conversions in the same order.
std::string I18n::trf(const char* key, ...) const {
    va_list args;
    va_start(args, key);
    std::string out = vformat(tr(key), args);
    va_end(args);
    return out;
}

std::string I18n::trv(const char* key, const std::vector<std::string>& args) const {
    return fill_placeholders(tr(key), args);
}

// Numbered placeholders do not advance next: "%2$s of %s" with "3" and "x" gives "x of 3".
// Inserted text is not scanned again, and a placeholder without an argument stays as written.
std::string I18n::fill_placeholders(const char* text, const std::vector<std::string>& args) {
    std::string out;
    size_t next = 0;
    for (const char* p = text; p && *p; ++p) {
        // The tests run left to right and stop at the terminating zero, so a text that ends in "%"
        // is not read past its end.
        const bool numbered = p[0] == '%' && p[1] >= '1' && p[1] <= '9' && p[2] == '$' && p[3] == 's' &&
                              static_cast<size_t>(p[1] - '1') < args.size();
        if (numbered) {
            out += args[static_cast<size_t>(p[1] - '1')];
            p += 3;
        } else if (p[0] == '%' && p[1] == 's' && next < args.size()) {
            out += args[next++];
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string I18n::ltr_isolated(const std::string& text, bool rtl) {
    return rtl ? "\xE2\x81\xA6" + text + "\xE2\x81\xA9" : text;
}

const char* I18n::trn(const char* key, int64_t n) const {
    if (!key || !*key || i18n_data::PLURAL_COUNT == 0) return key;
    const char* const* begin = i18n_data::PLURAL_KEYS;
    const char* const* end = begin + i18n_data::PLURAL_COUNT;
    const char* const* found = std::lower_bound(begin, end, key, key_less);
    if (found == end || std::strcmp(*found, key) != 0) return key;
    // The index is loaded once, so the plural rule and the forms come from the same language even
    // if set_language runs meanwhile.
    const i18n_data::LangEntry& lang = i18n_data::LANGS[m_lang_index.load()];
    const char* const* forms = lang.plurals[found - begin];
    const char* text = forms[static_cast<int>(plural::form_of(lang.code, n))];
    // A form the language leaves null falls back to Other, which must therefore be filled for
    // every counted key.
    return text ? text : forms[static_cast<int>(plural::Form::Other)];
}

std::string I18n::trnf(const char* key, int64_t n, ...) const {
    // The key's "%s" tell how many texts follow; a form may name them by position ("%2$s"), as an
    // Arabic dual does that leaves the number out because its word already says it.
    std::vector<std::string> args;
    va_list list;
    va_start(list, n);
    for (const char* p = key ? std::strstr(key, "%s") : nullptr; p; p = std::strstr(p + 2, "%s"))
        args.emplace_back(va_arg(list, const char*));
    va_end(list);
    return fill_placeholders(trn(key, n), args);
}

// Takes the code from the table through the atomic index, because m_code is a plain string that
// set_language may be changing on another thread.
I18n::NumberFormat I18n::number_format() const {
    return convention_of(i18n_data::LANGS[m_lang_index.load()].code).number;
}

const char* I18n::date_format() const {
    return convention_of(i18n_data::LANGS[m_lang_index.load()].code).date;
}

std::vector<LanguageInfo> I18n::available() {
    std::vector<LanguageInfo> list;
    list.reserve(i18n_data::LANG_COUNT);
    for (const i18n_data::LangEntry& row : i18n_data::LANGS)
        list.push_back({row.code, row.native_name, row.rtl});
    return list;
}

std::string I18n::detect_system_language() {
    const gchar* const* names = g_get_language_names();
    if (!names) return "en";
    for (; *names; ++names) {
        if (!**names || std::strcmp(*names, "C") == 0) continue;
        // With no row for Serbian, the list "sr_RS", "sr", "de" gives "de".
        std::string code = code_of_language_name(*names);
        if (!code.empty()) return code;
    }
    return "en";
}

const char* tr(const char* key) { return I18n::instance().tr(key); }

// Returns a copy, since an unknown key comes back as a pointer into key, which may be a temporary.
std::string tr(const std::string& key) { return I18n::instance().tr(key.c_str()); }
