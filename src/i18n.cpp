#include "i18n.h"

#include <cstdarg>
#include <cstdio>

I18n& I18n::instance() {
    static I18n single;
    return single;
}

I18n::I18n() = default;

void I18n::set_language(const std::string& setting) {
    m_setting = setting.empty() ? "auto" : setting;
}

const char* I18n::tr(const char* key) const { return key; }

std::string I18n::trf(const char* key, ...) const {
    const char* tmpl = tr(key);
    va_list args;
    va_start(args, key);
    va_list copy;
    va_copy(copy, args);
    int len = std::vsnprintf(nullptr, 0, tmpl, copy);
    va_end(copy);
    std::string out;
    if (len < 0) {
        out = tmpl;
    } else {
        out.resize(static_cast<size_t>(len) + 1);
        std::vsnprintf(&out[0], out.size(), tmpl, args);
        out.resize(static_cast<size_t>(len));
    }
    va_end(args);
    return out;
}

I18n::NumberFormat I18n::number_format() const { return {".", ","}; }

const char* I18n::date_format() const { return "%m/%d/%y"; }

std::vector<LanguageInfo> I18n::available() { return {}; }

std::string I18n::detect_system_language() { return "en"; }
