// Switches the translator to one language for the life of a scope and back to
// English afterwards, so a failing check cannot leave the next test in German.
#pragma once

#include "i18n.h"

#include <initializer_list>
#include <string>

class LanguageScope {
public:
    explicit LanguageScope(const std::string& code) { I18n::instance().set_language(code); }
    ~LanguageScope() { I18n::instance().set_language("en"); }
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;
};

// The template with each "%s" replaced, in order, by the given texts (done by hand,
// independent of the printf-style formatting under test).
inline std::string fill(std::string tmpl, std::initializer_list<std::string> values) {
    size_t at = 0;
    for (const std::string& v : values) {
        at = tmpl.find("%s", at);
        if (at == std::string::npos) break;
        tmpl.replace(at, 2, v);
        at += v.size();
    }
    return tmpl;
}
