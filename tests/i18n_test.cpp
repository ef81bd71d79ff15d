// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixture.h"
#include "format.h"
#include "i18n.h"
#include "i18n_data.h"
#include "language_scope.h"
#include "strutil.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace {

using i18n_data::KEY_COUNT;
using i18n_data::KEYS;
using i18n_data::LANGS;

// Checks the translation tables and the lookup, formatting and language detection built on them.
// The I18nTables tests read KEYS and LANGS directly, where one index pairs a key with its text in
// each language; the I18n tests go through the single I18n instance. That instance holds the
// current language for the whole process, so a test that switches it uses a LanguageScope, sets
// "en" again at its end, or works in a child process.
size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search resumes behind each match, so matches never overlap: "%s of %s" matches at 0 and
    // 6, then the search from 8 finds nothing and n is 2. `part` must not be empty, since an empty
    // match would not move `at` forward and the loop would not end.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Languages written in a script other than Latin: nearly every text has non-ASCII letters.
bool non_latin(const std::string& code) {
    // A language that is not listed here skips the script check in
    // EveryLanguageIsReallyTranslated, so a new one with its own script has to be added.
    for (const char* c : {"ar", "el", "he", "ja", "ko", "ru", "zh"})
        if (code == c) return true;
    return false;
}

TEST(I18nTables, KeysAreStrictlySortedAndEnglishShowsThem) {
    // Strictly less, so a duplicate key fails as well as a misplaced one. strcmp orders by bytes,
    // which puts a non-ASCII letter after every ASCII one.
    for (int i = 1; i < KEY_COUNT; ++i) EXPECT_LT(std::strcmp(KEYS[i - 1], KEYS[i]), 0) << KEYS[i];
    // Compares addresses, not contents: the English values are the key array itself, so a key and
    // its English text cannot drift apart.
    EXPECT_EQ(static_cast<const void*>(i18n_data::VALUES_en), static_cast<const void*>(KEYS));
}

TEST(I18nTables, LanguageList) {
    // The order counts, not just the set: the loop below uses one index for this list, for
    // available() and for LANGS.
    const char* codes[] = {"ar", "cs", "da", "de", "el", "en", "es", "fi", "fr", "he", "hu",
                           "it", "ja", "ko", "nl", "pl", "pt", "ro", "ru", "sv", "tr", "zh"};
    std::vector<LanguageInfo> list = I18n::available();
    // Fatal, because the loop runs to list.size() and a longer list would read past the end of
    // `codes`.
    ASSERT_EQ(list.size(), 22u);
    ASSERT_EQ(i18n_data::LANG_COUNT, 22);
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].code, codes[i]);
        EXPECT_EQ(list[i].code, LANGS[i].code);
        EXPECT_EQ(list[i].native_name, LANGS[i].native_name);
        EXPECT_TRUE(su::is_valid_utf8(list[i].native_name) && !list[i].native_name.empty()) << codes[i];
        EXPECT_EQ(list[i].rtl, list[i].code == "ar" || list[i].code == "he") << codes[i];
    }
    // The literal is split because a hex escape takes every hex digit that follows: the "a" of
    // "ais" would otherwise become part of \xA7.
    EXPECT_EQ(list[8].native_name, "Fran\xC3\xA7"
                                   "ais");
    EXPECT_EQ(list[12].native_name, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"); // 日本語
}

// trf can never read an argument that is not there: every value has exactly the key's "%s"
// and no other conversion.
TEST(I18nTables, EveryValuePresentWithTheKeysPlaceholders) {
    for (const i18n_data::LangEntry& lang : LANGS) {
        for (int i = 0; i < KEY_COUNT; ++i) {
            const char* v = lang.values[i];
            // Fatal, because building a std::string from a null pointer on the next line is
            // undefined.
            ASSERT_NE(v, nullptr) << lang.code << " " << KEYS[i];
            std::string value = v, key = KEYS[i];
            EXPECT_NE(value.find_first_not_of(" \t"), std::string::npos) << lang.code << " empty: " << key;
            EXPECT_EQ(count_of(value, "%s"), count_of(key, "%s")) << lang.code << ": " << value;
            // Each percent sign has to belong to a "%s", so even an escaped one fails: "%s %%" has
            // three percent signs but one "%s".
            EXPECT_EQ(count_of(value, "%"), count_of(value, "%s")) << lang.code << ": " << value;
            EXPECT_TRUE(su::is_valid_utf8(value)) << lang.code << ": " << key;
        }
    }
}

TEST(I18nTables, EveryLanguageIsReallyTranslated) {
    for (const i18n_data::LangEntry& lang : LANGS) {
        // The English values are the keys themselves, so `differs` would be 0.
        if (std::strcmp(lang.code, "en") == 0) continue;
        int differs = 0, non_ascii = 0;
        for (int i = 0; i < KEY_COUNT; ++i) {
            if (std::strcmp(lang.values[i], KEYS[i]) != 0) ++differs;
            std::string v = lang.values[i];
            // Unsigned, because where plain char is signed the bytes from 0x80 up are negative and
            // the comparison would never hold.
            for (unsigned char c : v)
                if (c >= 0x80) {
                    ++non_ascii;
                    // One such byte is enough: non_ascii counts texts, not letters, and so can be
                    // held against KEY_COUNT.
                    break;
                }
        }
        // Names of tools may stay as they are; nearly everything else is the language's own.
        EXPECT_GE(differs, KEY_COUNT * 85 / 100) << lang.code << ": too many texts left in English";
        if (non_latin(lang.code)) {
            EXPECT_GE(non_ascii, KEY_COUNT * 85 / 100) << lang.code << ": too few texts in its own script";
        }
    }
}

TEST(I18nTables, NoLanguageIsACopyOfAnother) {
    // With b starting above a, each pair is compared once and no language with itself. English
    // takes part too.
    for (int a = 0; a < i18n_data::LANG_COUNT; ++a)
        for (int b = a + 1; b < i18n_data::LANG_COUNT; ++b) {
            int same = 0;
            for (int i = 0; i < KEY_COUNT; ++i)
                same += std::strcmp(LANGS[a].values[i], LANGS[b].values[i]) == 0;
            EXPECT_LT(same, KEY_COUNT / 2) << LANGS[a].code << " and " << LANGS[b].code;
        }
}

TEST(I18n, TrFindsEveryKeyInEveryLanguage) {
    for (const i18n_data::LangEntry& lang : LANGS) {
        LanguageScope scope(lang.code);
        for (int i = 0; i < KEY_COUNT; ++i) {
            // A copy of the key, so the lookup compares bytes and not pointers.
            std::string key = KEYS[i];
            // Both sides are C strings, so this compares pointers: tr hands out the table's own
            // text and makes no copy. In English that is the entry in KEYS, not the local `key`.
            EXPECT_EQ(I18n::instance().tr(key.c_str()), lang.values[i]) << lang.code << ": " << key;
        }
    }
}

TEST(I18n, TrOfAnUnknownTextReturnsTheSamePointer) {
    LanguageScope scope("de");
    // Near misses of a real key (a trailing space, a lower-case letter), the empty text and a byte
    // that is not valid UTF-8: only an exact match is translated.
    const char* unknown[] = {"Not a key", "Cancel ", "cancel", "", "\xFF", "zzz", " "};
    for (const char* text : unknown) EXPECT_EQ(I18n::instance().tr(text), text) << text;
    EXPECT_EQ(I18n::instance().tr(nullptr), nullptr);
    EXPECT_STREQ(I18n::instance().tr("Cancel"), "Abbrechen");
}

// Every template, filled with samples in each language: each sample shows exactly once and no
// placeholder is left over. Values given as data (trv) fill it alike, a "%s" inside them kept.
TEST(I18n, TrfAndTrvFillEveryTemplateInEveryLanguage) {
    // The brackets around each letter keep a sample from being mistaken for words of a template.
    // The letters stand in literals of their own because A, B and C are hex digits and would
    // extend the escape before them.
    const std::string a = "\xE2\x9F\xA6"
                          "A"
                          "\xE2\x9F\xA7",
                      b = "\xE2\x9F\xA6"
                          "B"
                          "\xE2\x9F\xA7",
                      c = "\xE2\x9F\xA6"
                          "C"
                          "\xE2\x9F\xA7";
    for (const i18n_data::LangEntry& lang : LANGS) {
        LanguageScope scope(lang.code);
        for (int i = 0; i < KEY_COUNT; ++i) {
            size_t n = count_of(KEYS[i], "%s");
            std::string out;
            if (n == 0) out = I18n::instance().trf(KEYS[i], "");
            if (n == 1) out = I18n::instance().trf(KEYS[i], a.c_str());
            if (n == 2) out = I18n::instance().trf(KEYS[i], a.c_str(), b.c_str());
            if (n == 3) out = I18n::instance().trf(KEYS[i], a.c_str(), b.c_str(), c.c_str());
            // A key with four placeholders leaves `out` empty and stops the test here; it would
            // need a fourth sample above.
            ASSERT_LE(n, 3u);
            EXPECT_EQ(count_of(out, a), n >= 1 ? 1u : 0u) << lang.code << ": " << out;
            EXPECT_EQ(count_of(out, b), n >= 2 ? 1u : 0u) << lang.code << ": " << out;
            EXPECT_EQ(count_of(out, c), n == 3 ? 1u : 0u) << lang.code << ": " << out;
            EXPECT_EQ(out.find('%'), std::string::npos) << lang.code << ": " << out;
            // fill gets all three samples whatever n is, so values beyond the last placeholder
            // must leave no trace.
            EXPECT_EQ(out, fill(lang.values[i], {a, b, c})) << lang.code;
            const std::vector<std::string> values = {a, b, c};
            // trv gets exactly the first n values, and none for a text without placeholders.
            EXPECT_EQ(I18n::instance().trv(KEYS[i], {values.begin(), values.begin() + static_cast<long>(n)}), out)
                << lang.code;
        }
    }
    LanguageScope scope("en");
    EXPECT_EQ(I18n::instance().trv("%s freed", {"50%s"}), "50%s freed");
}

// What the footer, the dialogs and the item rows show, with real formatted values.
TEST(I18n, FooterDialogAndAgeTextsShowTheirValues) {
    const time_t now = 1700000000;
    for (const i18n_data::LangEntry& lang : LANGS) {
        LanguageScope scope(lang.code);
        const I18n& t = I18n::instance();
        // Made inside the scope, since separators differ by language and the texts below must
        // contain the number as that language writes it.
        std::string n = fmt::count(1234), size = fmt::bytes(1288490188), days = fmt::count(3);
        struct Shown {
            std::string text;
            std::vector<std::string> values;
        };
        // trnf takes the raw number beside its formatted text, and only the formatted text is
        // looked for. The ages are whole units: 3 * 604800 seconds are three weeks, 4 * 2629800
        // are four months of 30.4375 days, 7 * 31557600 are seven years of 365.25 days.
        const Shown shown[] = {
            {t.trnf("%s items selected", 1234, n.c_str()), {n}},
            {t.trf("found in total: %s", size.c_str()), {size}},
            {t.trf("found so far: %s", size.c_str()), {size}},
            {t.trf("%s freed", size.c_str()), {size}},
            {t.trnf("%s items \xC2\xB7 %s", 1234, n.c_str(), size.c_str()), {n, size}},
            {t.trnf("%s items \xC2\xB7 at least %s", 1234, n.c_str(), size.c_str()), {n, size}},
            {t.trnf("%s items could not be deleted here.", 1234, n.c_str()), {n}},
            {t.trnf("%s entries \xC2\xB7 %s in total", 1234, n.c_str(), size.c_str()), {n, size}},
            {t.trf("at least %s \xC2\xB7 stopped", size.c_str()), {size}},
            {t.trnf("%s of %s items measured", 1234, days.c_str(), n.c_str()), {days, n}},
            {t.trf("last changed %s", fmt::relative(now - 3 * 86400, now).c_str()), {days}},
            // Three, not two: a dual form may say "two" in words (see the plural tests).
            {fmt::relative(now - 180, now), {fmt::count(3)}},
            {fmt::relative(now - 5 * 3600, now), {fmt::count(5)}},
            {fmt::relative(now - 3 * 86400, now), {days}},
            {fmt::relative(now - 3 * 604800, now), {fmt::count(3)}},
            {fmt::relative(now - 4 * 2629800, now), {fmt::count(4)}},
            {fmt::relative(now - 7 * 31557600LL, now), {fmt::count(7)}},
            {fmt::files(1234), {n}},
        };
        for (const Shown& s : shown) {
            for (const std::string& v : s.values)
                EXPECT_NE(s.text.find(v), std::string::npos) << lang.code << ": " << s.text << " lacks " << v;
            EXPECT_EQ(s.text.find('%'), std::string::npos) << lang.code << ": " << s.text;
            EXPECT_TRUE(su::is_valid_utf8(s.text)) << lang.code;
        }
        EXPECT_EQ(t.trf("%s freed", size.c_str()), fill(t.tr("%s freed"), {size})) << lang.code;
    }
}

TEST(I18n, TrfHasNoLengthLimit) {
    // No LanguageScope here: the expected size, 100000 + 6, and "Cancel" hold only while the
    // language is English, which the other tests have to leave behind.
    std::string path(100000, 'p');
    std::string out = I18n::instance().trf("%s freed", path.c_str());
    EXPECT_EQ(out.size(), path.size() + std::strlen(" freed"));
    EXPECT_EQ(I18n::instance().trf("Cancel"), "Cancel");
}

TEST(I18n, SetLanguage) {
    I18n& i18n = I18n::instance();
    // An unknown code is kept as the setting, while the texts and the direction fall back to
    // English.
    i18n.set_language("xx");
    EXPECT_EQ(i18n.language(), "xx");
    EXPECT_EQ(i18n.effective_language(), "en");
    EXPECT_FALSE(i18n.is_rtl());
    i18n.set_language("DE"); // codes are case-sensitive
    EXPECT_EQ(i18n.effective_language(), "en");
    i18n.set_language("de");
    EXPECT_EQ(i18n.effective_language(), "de");
    EXPECT_EQ(i18n.trf("%s freed", "1.2 GB"), "1.2 GB freigegeben");
    // An empty setting is stored as "auto".
    i18n.set_language("");
    EXPECT_EQ(i18n.language(), "auto");
    for (const LanguageInfo& lang : I18n::available()) {
        i18n.set_language(lang.code);
        EXPECT_EQ(i18n.effective_language(), lang.code);
        EXPECT_EQ(i18n.is_rtl(), lang.code == "ar" || lang.code == "he") << lang.code;
    }
    // The instance outlives this test, so the language goes back to English for the tests that
    // follow.
    i18n.set_language("en");
    EXPECT_EQ(i18n.trf("%s freed", "1.2 GB"), "1.2 GB freed");
}

TEST(I18n, NumberAndDateConventions) {
    struct Case {
        const char* code;
        const char* decimal;
        const char* group;
        const char* date;
    };
    // The bytes E2 80 AF are U+202F, a narrow no-break space, and an empty group means that
    // thousands are not separated. The unknown "xx" expects the same conventions as English.
    const Case cases[] = {
        {"en", ".", ",", "%m/%d/%y"},
        {"de", ",", ".", "%d.%m.%y"},
        {"fr", ",", "\xE2\x80\xAF", "%d/%m/%y"},
        {"pt", ",", "", "%d/%m/%y"},
        {"ru", ",", "\xE2\x80\xAF", "%d.%m.%y"},
        {"nl", ",", ".", "%d-%m-%y"},
        {"hu", ",", ".", "%y-%m-%d"},
        {"sv", ",", "\xE2\x80\xAF", "%y-%m-%d"},
        {"ja", ".", ",", "%y/%m/%d"},
        {"ar", ".", ",", "%d/%m/%y"},
        {"xx", ".", ",", "%m/%d/%y"},
    };
    for (const Case& c : cases) {
        LanguageScope scope(c.code);
        I18n::NumberFormat nf = I18n::instance().number_format();
        EXPECT_STREQ(nf.decimal, c.decimal) << c.code;
        EXPECT_STREQ(nf.group, c.group) << c.code;
        EXPECT_STREQ(I18n::instance().date_format(), c.date) << c.code;
    }
    // Every language has its own row: only English (and unknown codes) write dates month first.
    for (const LanguageInfo& lang : I18n::available()) {
        LanguageScope scope(lang.code);
        // Compares two truth values, so it fails both when English loses this pattern and when
        // another language falls back to it.
        EXPECT_EQ(std::string(I18n::instance().date_format()) == "%m/%d/%y", lang.code == "en") << lang.code;
    }
}

TEST(I18n, FontFamilies) {
    LanguageScope scope("ja");
    EXPECT_STREQ(I18n::instance().ui_font_family(), "sans-serif");
    EXPECT_STREQ(I18n::mono_font_family(), "monospace");
}

// Workers translate and format while the main thread switches the language.
TEST(I18n, WorkersReadWhileTheLanguageChanges) {
    // Atomic because the worker reads it while the main thread writes it; with a plain bool that
    // would be a data race.
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop) {
            std::string s = I18n::instance().trf("%s freed", fmt::bytes(123456789).c_str());
            // The worker cannot know which language is current, so it only checks that some text
            // came back. A failed ASSERT leaves just this lambda, and the join below still
            // returns.
            ASSERT_FALSE(s.empty());
            ASSERT_NE(std::strcmp(I18n::instance().tr("Cancel"), ""), 0);
        }
    });
    for (int i = 0; i < 2000; ++i) I18n::instance().set_language(i % 2 ? "ar" : "fr");
    // Set before the join, which would otherwise wait forever. The join also keeps `stop` alive
    // for as long as the worker refers to it.
    stop = true;
    worker.join();
    // The last turn, i = 1999, left "ar" behind.
    I18n::instance().set_language("en");
}

// The desktop's language through the environment GLib reads (LANGUAGE, then LC_ALL, then
// LC_MESSAGES, then LANG), each case in a fresh child process.
TEST(I18n, DetectSystemLanguage) {
    // A null pointer means the variable is unset, "" that it is set but empty; the two are
    // separate cases.
    struct Case {
        const char* language;
        const char* lc_all;
        const char* lang;
        const char* want;
    };
    // In "sr@latin:pt_BR.UTF-8" the first entry has no table, so the second decides and is cut
    // down to "pt". An empty LANGUAGE gives way to LC_ALL, which wins over LANG.
    const Case cases[] = {
        {"de_DE.UTF-8:en", nullptr, nullptr, "de"},
        {"sr@latin:pt_BR.UTF-8", nullptr, nullptr, "pt"},
        {nullptr, "C", "C", "en"},
        {nullptr, nullptr, nullptr, "en"},
        {"", "zh_CN.UTF-8", "ru_RU.UTF-8", "zh"},
        {nullptr, nullptr, "fr_FR.UTF-8", "fr"},
        {nullptr, "ja_JP.UTF-8", "ru_RU.UTF-8", "ja"},
        {"nl_NL@euro", nullptr, nullptr, "nl"},
        {"xx_YY:tlh", nullptr, "C", "en"},
        {"he_IL.UTF-8", nullptr, "de_DE.UTF-8", "he"},
        {nullptr, nullptr, "ko_KR.eucKR", "ko"},
    };
    for (const Case& c : cases) {
        // The environment and the language change only in the child. A failed expectation there
        // would not reach this process, so the child returns its complaints as text, and an empty
        // text means success.
        std::string r = in_child([&] {
            auto put = [](const char* name, const char* value) {
                if (value)
                    setenv(name, value, 1);
                else
                    unsetenv(name);
            };
            put("LANGUAGE", c.language);
            put("LC_ALL", c.lc_all);
            // Cleared in each case, so that a value inherited from the shell running the tests
            // cannot override LANG.
            put("LC_MESSAGES", nullptr);
            put("LANG", c.lang);
            std::string got = I18n::detect_system_language();
            std::string err = got == c.want ? "" : "detected " + got + ", want " + c.want;
            // "auto" follows the desktop; the setting itself stays "auto".
            I18n::instance().set_language("auto");
            if (I18n::instance().effective_language() != c.want)
                err += " auto gave " + I18n::instance().effective_language();
            if (I18n::instance().language() != "auto") err += " setting lost";
            // "he" is the only right-to-left language among the cases; one that wants "ar" would
            // need this condition widened.
            if (I18n::instance().is_rtl() != (got == "he")) err += " wrong direction";
            return err;
        });
        EXPECT_EQ(r, "") << (c.language ? c.language : "-") << " / " << (c.lc_all ? c.lc_all : "-") << " / "
                         << (c.lang ? c.lang : "-");
    }
}

} // namespace
