// SPDX-License-Identifier: GPL-3.0-or-later
// The table generator's checks on counted texts: a form of its own for two that keeps the number
// beside its word, or leaves a number out and fills the rest in the wrong order, stops the build.
#include "fixture.h"
#include "i18n_tables.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

// The error the generator gives for a table of one counted key, with every language taken from
// the English forms except Arabic's two form, or "" when it takes the table.
std::string verdict(const std::string& key, const std::string& arabic_two, const std::string& arabic_other) {
    TempHome dir;
    nlohmann::json languages = i18n_tables::read_json(VORNIX_SOURCE_DIR "/data/languages.json");
    nlohmann::json entry;
    for (const nlohmann::json& l : languages) {
        const std::string code = l.at("code").get<std::string>();
        nlohmann::json forms;
        for (int f = 0; f < plural::kFormCount; ++f)
            if (plural::forms_used(code.c_str()) & (1u << f)) forms[plural::form_name(static_cast<plural::Form>(f))] = key;
        if (code == "ar") {
            forms["two"] = arabic_two;
            forms["other"] = arabic_other;
        }
        entry[code] = forms;
    }
    nlohmann::json table;
    table[key] = entry;
    const std::string path = dir.path() + "/table.json";
    std::ofstream(path) << table.dump();
    try {
        i18n_tables::read_tables(VORNIX_SOURCE_DIR "/data/languages.json", {path});
        return "";
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

TEST(TranslationTables, DualFormsSayTheirNumberOnce) {
    struct Case {
        const char* key;
        const char* two;
        const char* other;
        const char* refused; // part of the message, or null when the table is taken
    } const cases[] = {
        {"%s items · %s", "%s عنصران · %s", "%s عنصر · %s", "word of its own for two"},
        {"%s items · %s", "عنصران · %2$s", "%s عنصر · %s", nullptr},
        {"%s items · %s", "%s عنصر · %s", "%s عنصر · %s", nullptr}, // the general form, number first
        // Left out without naming the rest: the size would be filled where the number was.
        {"%s items · %s", "عنصران · %s", "%s عنصر · %s", "name the ones left by position"},
        {"%s items · %s", "%2$s · %2$s", "%s عنصر · %s", "twice"},
        {"%s items · %s", "%1$s · %s", "%s عنصر · %s", "mixes"},
        {"%s items · %s", "عنصران · %3$s", "%s عنصر · %s", "names placeholder 3"},
        {"%s files", "ملفان", "%s ملف", nullptr},
        {"%s files", "%s ملفان", "%s ملف", "word of its own for two"},
    };
    for (const Case& c : cases) {
        const std::string got = verdict(c.key, c.two, c.other);
        if (c.refused)
            EXPECT_NE(got.find(c.refused), std::string::npos) << c.two << ": " << got;
        else
            EXPECT_EQ(got, "") << c.two;
    }
}

} // namespace
