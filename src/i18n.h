// SPDX-License-Identifier: GPL-3.0-or-later
// The one translator of the program: English texts are the keys, 22 languages
// are built in as constant tables. It also decides the writing direction, the
// font families and the number and date conventions. set_language runs on the
// main thread; tr, trf and the format queries may also run on worker threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct LanguageInfo {
    std::string code;
    std::string native_name;
    bool rtl = false;
};

class I18n {
public:
    struct NumberFormat {
        const char* decimal;
        const char* group;
    };

    static I18n& instance();

    void set_language(const std::string& setting);
    const std::string& language() const { return m_setting; }
    const std::string& effective_language() const { return m_code; }
    bool is_rtl() const { return m_rtl; }

    // The translation, or the key itself when it has none. Never needs freeing.
    const char* tr(const char* key) const;
    // Translates, then fills the "%s" placeholders printf-style.
    std::string trf(const char* key, ...) const __attribute__((format(printf, 2, 3)));
    // Translates, then fills the "%s" placeholders with `args` in order, for texts whose values
    // come as data (a deletion's reason); "%%" gives "%".
    std::string trv(const char* key, const std::vector<std::string>& args) const;
    // The form of a counted text that `n` takes in the current language ("%s files" gives
    // "%s Datei" for 1 in German); the key itself when it is not a counted text.
    const char* trn(const char* key, int64_t n) const;
    // trn, then fills the placeholders with the texts that follow (const char*, one per "%s" of
    // the key); the count itself is one of them. A form may take them by position ("%2$s").
    std::string trnf(const char* key, int64_t n, ...) const __attribute__((format(printf, 2, 4)));

    // The text framed by LEFT-TO-RIGHT ISOLATE and POP DIRECTIONAL ISOLATE when rtl, so that sizes,
    // counts and paths read left to right inside right-to-left text; unchanged otherwise.
    // The text with "%s" filled from args in order, "%N$s" with args[N - 1], and "%%" as "%".
    static std::string fill_placeholders(const char* text, const std::vector<std::string>& args);

    static std::string ltr_isolated(const std::string& text, bool rtl);

    const char* ui_font_family() const { return "sans-serif"; }
    static const char* mono_font_family() { return "monospace"; }
    NumberFormat number_format() const;
    const char* date_format() const;

    static std::vector<LanguageInfo> available();
    static std::string detect_system_language();

private:
    I18n();

    std::string m_setting = "auto";
    std::string m_code = "en";
    // Read by worker threads through tr/trf and the formatters, hence atomic.
    std::atomic<bool> m_rtl{false};
    std::atomic<int> m_lang_index{0};
};

// The translation of a key in the current language: I18n::instance().tr, for short.
const char* tr(const char* key);
std::string tr(const std::string& key);
