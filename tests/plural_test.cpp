#include "plural.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One letter per form: Z zero, O one, T two, F few, M many, X other.
char letter(plural::Form f) { return "ZOTFMX"[static_cast<int>(f)]; }

TEST(Plural, FormsOfTheSampleNumbersInEveryLanguage) {
    const int64_t numbers[] = {0, 1, 2, 3, 5, 11, 21, 22, 101, 111, 1000000};
    struct Row {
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
        for (size_t at = 0; at < codes.size(); at += 3) {
            std::string code = codes.substr(at, 2), got;
            for (int64_t n : numbers) got += letter(plural::form_of(code.c_str(), n));
            EXPECT_EQ(got, row.forms) << code;
        }
    }
}

// A form the rule can give must be one the translators are asked for, or the lookup would miss.
TEST(Plural, EveryFormARuleGivesIsOneTheLanguageUses) {
    const char* codes[] = {"ar", "cs", "da", "de", "el", "en", "es", "fi", "fr", "he", "hu",
                           "it", "ja", "ko", "nl", "pl", "pt", "ro", "ru", "sv", "tr", "zh"};
    for (const char* code : codes) {
        unsigned used = plural::forms_used(code);
        EXPECT_TRUE(used & (1u << static_cast<int>(plural::Form::Other))) << code;
        for (int64_t n = 0; n < 1200; ++n)
            EXPECT_TRUE(used & (1u << static_cast<int>(plural::form_of(code, n)))) << code << " " << n;
    }
    EXPECT_EQ(plural::form_of("xx", 1), plural::Form::One);
    EXPECT_EQ(plural::form_of("ru", -21), plural::Form::One);
}

} // namespace
