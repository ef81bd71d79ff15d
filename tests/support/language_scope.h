// SPDX-License-Identifier: GPL-3.0-or-later
// Switches the translator to one language for the life of a scope and back to
// English afterwards, so a failing check cannot leave the next test in German.
#pragma once

#include "i18n.h"

#include <initializer_list>
#include <string>
#include <vector>

class LanguageScope {
public:
    explicit LanguageScope(const std::string& code) { I18n::instance().set_language(code); }
    ~LanguageScope() { I18n::instance().set_language("en"); }
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;
};

// The template with each "%s" replaced, in order, by the given texts, and each "%N$s" by the Nth
// (done by hand, independent of the formatting under test).
inline std::string fill(std::string tmpl, std::initializer_list<std::string> values) {
    const std::vector<std::string> v(values);
    for (size_t n = 1; n <= v.size(); ++n) {
        const std::string mark = "%" + std::to_string(n) + "$s";
        for (size_t at = tmpl.find(mark); at != std::string::npos; at = tmpl.find(mark, at + v[n - 1].size()))
            tmpl.replace(at, mark.size(), v[n - 1]);
    }
    size_t at = 0;
    for (const std::string& value : v) {
        at = tmpl.find("%s", at);
        if (at == std::string::npos) break;
        tmpl.replace(at, 2, value);
        at += value.size();
    }
    return tmpl;
}
