// SPDX-License-Identifier: GPL-3.0-or-later
#include "format.h"
#include "i18n.h"
#include "i18n_data.h"
#include "language_scope.h"
#include "plural.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One letter per form: Z zero, O one, T two, F few, M many, X other.
char letter(plural::Form f) { return "ZOTFMX"[static_cast<int>(f)]; }

// Each language's forms are collected into one string, a letter per number in order, and compared
// with its row. A failure therefore shows the whole pattern, not just one number.
TEST(Plural, FormsOfTheSampleNumbersInEveryLanguage) {
    // The position ties a number to its letter, so adding or moving a number here means changing
    // the string in each row below. For "ru", 11 is the sixth number and gives M, while 21 is the
    // seventh and gives O.
    const int64_t numbers[] = {0, 1, 2, 3, 5, 11, 21, 22, 101, 111, 1000000};
    struct Row {
        // Two-letter codes, with exactly one space between them.
        const char* codes;
        const char* forms; // one letter per sample number
    };
    const Row rows[] = {
        {"ar", "ZOTFFMMMXMX"},
        {"cs", "XOFFXXXXXXX"},
        {"da de el en es fi hu it nl sv tr", "XOXXXXXXXXX"},
        {"fr pt", "OOXXXXXXXXX"},
        {"he", "XOTXXXXXXXX"},
        {"ja ko zh", "XXXXXXXXXXX"},
        {"pl", "MOFFMMMFMMM"},
        {"ro", "FOFFFFXXXFX"},
        {"ru", "MOFFMMOFOMM"},
    };
    for (const Row& row : rows) {
        std::string codes = row.codes;
        // Two letters and a space make a step of 3. For "fr pt" the codes start at 0 and 3, and 6
        // is past the end.
        for (size_t at = 0; at < codes.size(); at += 3) {
            std::string code = codes.substr(at, 2), got;
            for (int64_t n : numbers) got += letter(plural::form_of(code.c_str(), n));
            EXPECT_EQ(got, row.forms) << code;
        }
    }
}

// A form the rule can give must be one the translators are asked for, or the lookup would miss.
TEST(Plural, EveryFormARuleGivesIsOneTheLanguageUses) {
    // Written out by hand: a language missing here is not checked by this test.
    const char* codes[] = {"ar", "cs", "da", "de", "el", "en", "es", "fi", "fr", "he", "hu",
                           "it", "ja", "ko", "nl", "pl", "pt", "ro", "ru", "sv", "tr", "zh"};
    for (const char* code : codes) {
        // A bit mask in which the bit number is the value of the form in plural::Form.
        unsigned used = plural::forms_used(code);
        // Other is required even where whole numbers do not lead to it: the "ru" and "pl" rows
        // above have no X.
        EXPECT_TRUE(used & (1u << static_cast<int>(plural::Form::Other))) << code;
        // Runs past 1000, so that each two-digit ending is met both with and without higher digits
        // before it.
        for (int64_t n = 0; n < 1200; ++n)
            EXPECT_TRUE(used & (1u << static_cast<int>(plural::form_of(code, n)))) << code << " " << n;
    }
    // An unknown code still gets an answer, here the one English gives for 1.
    EXPECT_EQ(plural::form_of("xx", 1), plural::Form::One);
    // The sign does not count: -21 takes the same form as 21.
    EXPECT_EQ(plural::form_of("ru", -21), plural::Form::One);
}

// The next test relies on this answer to decide whether the number may be left out of a text. A
// wrong true would silently drop that check.
TEST(Plural, FormsThatStandForOneNumber) {
    using plural::Form;
    using plural::single_number;
    EXPECT_TRUE(single_number("en", Form::One));
    EXPECT_FALSE(single_number("en", Form::Other));
    EXPECT_FALSE(single_number("ru", Form::One)); // 1, 21, 31 …
    EXPECT_FALSE(single_number("fr", Form::One)); // 0 and 1
    EXPECT_TRUE(single_number("he", Form::Two));
    EXPECT_TRUE(single_number("ar", Form::Zero));
    EXPECT_FALSE(single_number("ar", Form::Few));
    EXPECT_FALSE(single_number("ja", Form::Other));
}

// Counts matches that do not overlap. `part` must not be empty, or the search would find the same
// place again without end.
size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Every counted text in every language, for the sample numbers: the form the language's rule
// chooses, filled in; the number itself shows unless the form stands for that number alone, and
// the other values always show.
TEST(Plural, EveryCountedTextInEveryLanguageShowsItsNumbers) {
    const int64_t numbers[] = {0, 1, 2, 3, 5, 11, 21, 22, 101};
    // The literal is split because B is a hex digit and would otherwise be read as part of the
    // escape before it. The marker holds no digit and no percent sign, so it can neither pass for
    // the number nor trip the check for a leftover '%'.
    const std::string other = "\xE2\x9F\xA6"
                              "B"
                              "\xE2\x9F\xA7";
    // With no keys the loops below would check nothing and the test would still pass.
    ASSERT_GT(i18n_data::PLURAL_COUNT, 0);
    for (const i18n_data::LangEntry& lang : i18n_data::LANGS) {
        // Lives for one pass of the loop. The trnf calls take no language, so they depend on it.
        LanguageScope scope(lang.code);
        for (int k = 0; k < i18n_data::PLURAL_COUNT; ++k) {
            const char* key = i18n_data::PLURAL_KEYS[k];
            const size_t slots = count_of(key, "%s");
            ASSERT_GE(slots, 1u) << key;
            for (int64_t n : numbers) {
                const plural::Form form = plural::form_of(lang.code, n);
                const char* chosen = lang.plurals[k][static_cast<int>(form)];
                // Stops the test here, because the expected text below is built from this pointer.
                ASSERT_NE(chosen, nullptr) << lang.code << " " << key << " " << n;
                const std::string number = fmt::count(n);
                // The values given here cover keys with up to three places. A key with more needs
                // another argument, both here and in the fill call.
                const std::string text = slots == 1 ? I18n::instance().trnf(key, n, number.c_str())
                                                    : I18n::instance().trnf(key, n, number.c_str(), other.c_str(),
                                                                            other.c_str());
                SCOPED_TRACE(std::string(lang.code) + " " + key + " " + std::to_string(n) + ": " + text);
                EXPECT_EQ(text, fill(chosen, {number, other, other}));
                // French One covers 0 and 1, so its text must show which it is. Arabic Two means
                // only 2 and may leave the number out.
                if (!plural::single_number(lang.code, form)) {
                    EXPECT_NE(text.find(number), std::string::npos);
                }
                // A key with two places must show the marker once, whether or not the translation
                // writes the number.
                EXPECT_EQ(count_of(text, other), slots - 1);
                // This also means that no counted translation may contain a percent sign of its
                // own.
                EXPECT_EQ(text.find('%'), std::string::npos);
            }
        }
    }
}

// What users of some languages read, word for word.
TEST(Plural, RealTextsReadRight) {
    struct Case {
        const char* code;
        const char* key;
        int64_t n;
        const char* want;
    };
    const Case cases[] = {
        {"en", "%s files", 0, "0 files"},
        {"en", "%s files", 1, "1 file"},
        {"en", "%s items selected", 1, "1 item selected"},
        {"en", "%s items selected", 2, "2 items selected"},
        {"de", "%s entries", 1, "1 Eintrag"},
        {"de", "%s entries", 21, "21 Einträge"},
        {"fr", "%s items selected", 0, "0 élément sélectionné"},
        {"fr", "%s items selected", 2, "2 éléments sélectionnés"},
        {"ru", "%s files", 1, "1 файл"},
        {"ru", "%s files", 3, "3 файла"},
        {"ru", "%s files", 5, "5 файлов"},
        {"ru", "%s files", 11, "11 файлов"},
        {"ru", "%s files", 21, "21 файл"},
        {"ru", "%s files", 22, "22 файла"},
        {"ru", "%s files", 101, "101 файл"},
        {"pl", "%s files", 1, "1 plik"},
        {"pl", "%s files", 22, "22 pliki"},
        {"pl", "%s files", 21, "21 plików"},
        {"cs", "%s files", 3, "3 soubory"},
        {"cs", "%s files", 5, "5 souborů"},
        {"ro", "%s files", 2, "2 fișiere"},
        {"ro", "%s files", 21, "21 de fișiere"},
        {"he", "%s y ago", 1, "לפני שנה"},
        {"he", "%s y ago", 2, "לפני שנתיים"},
        {"he", "%s y ago", 3, "לפני 3 שנים"},
        {"ar", "%s files", 0, "لا ملفات"},
        {"ar", "%s files", 1, "ملف واحد"},
        {"ar", "%s files", 2, "ملفان"},
        {"ar", "%s files", 3, "3 ملفات"},
        {"ar", "%s files", 11, "11 ملفًا"},
        {"ar", "%s files", 101, "101 ملف"},
        {"ja", "%s files", 1, "1 ファイル"},
    };
    for (const Case& c : cases) {
        LanguageScope scope(c.code);
        // The count goes in twice: c.n picks the form, and the formatted string is what the reader
        // sees.
        EXPECT_EQ(I18n::instance().trnf(c.key, c.n, fmt::count(c.n).c_str()), c.want) << c.code << " " << c.n;
    }
    // A plain text is no counted one: trn hands back the key, as tr would.
    EXPECT_STREQ(I18n::instance().trn("Cancel", 2), "Cancel");
}

} // namespace

// The Arabic dual says "two" in its word: the number is not written beside it, and what follows
// it still gets its own value.
TEST(Plural, ArabicDualWritesNoNumber) {
    LanguageScope scope("ar");
    const I18n& t = I18n::instance();
    // The chosen text has no place for the "2", yet the size must still land in its own place.
    // Handing out the values simply from left to right would print "2" there.
    EXPECT_EQ(t.trnf("%s items · %s", 2, "2", "1.2 GB"), "عنصران · 1.2 GB");
    // 3 takes the Few form, which does write its number, so both values appear.
    EXPECT_EQ(t.trnf("%s items · %s", 3, "3", "1.2 GB"), "3 عناصر · 1.2 GB");
    EXPECT_EQ(t.trnf("%s entries · %s in total", 2, "2", "4 KB"), "عنصران · الإجمالي 4 KB");
    EXPECT_EQ(t.trnf("%s items selected · %s", 2, "2", "1 MB"), "عنصران محددان · 1 MB");
}
