// SPDX-License-Identifier: GPL-3.0-or-later
// Every text of the Arabic and Hebrew tables laid out as the window lays it out: the line reads
// from the right even where the text starts with a Latin word ("Java وGradle"), so the reader
// meets its first word first; numbers and paths filled in stay left-to-right islands.
#include "frame.h"
#include "i18n.h"
#include "i18n_data.h"
#include "language_scope.h"

#include <gtest/gtest.h>

namespace {

// Why the first line of the text does not start at its right-hand end, or "" when it does.
std::string reads_from_the_right(const Painter& p, const std::string& text) {
    PangoLayout* layout = p.layout_for(text, Font::Body);
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    std::string fault;
    if (line->resolved_dir != PANGO_DIRECTION_RTL) fault = "the line is laid out left to right";
    // Runs are listed from left to right; the rightmost must hold the text's first character.
    const PangoGlyphItem* rightmost = nullptr;
    for (GSList* r = line->runs; r; r = r->next) rightmost = static_cast<const PangoGlyphItem*>(r->data);
    if (fault.empty() && rightmost && rightmost->item->offset != 0)
        fault = "the rightmost run starts at byte " + std::to_string(rightmost->item->offset);
    g_object_unref(layout);
    return fault;
}

std::string fill_all(std::string text, const std::string& value) {
    for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + value.size()))
        text.replace(at, 2, value);
    return text;
}

// Every plain and counted text of one language, with the place it comes from.
std::vector<std::pair<std::string, std::string>> texts_of(const i18n_data::LangEntry& lang) {
    std::vector<std::pair<std::string, std::string>> out;
    for (int k = 0; k < i18n_data::KEY_COUNT; ++k) out.push_back({i18n_data::KEYS[k], lang.values[k]});
    for (int k = 0; k < i18n_data::PLURAL_COUNT; ++k)
        for (int f = 0; f < i18n_data::FORM_COUNT; ++f)
            if (lang.plurals[k][f])
                out.push_back({std::string(i18n_data::PLURAL_KEYS[k]) + " #" + std::to_string(f), lang.plurals[k][f]});
    return out;
}

TEST(Direction, RightToLeftTablesReadFromTheRight) {
    Frame f;
    for (const i18n_data::LangEntry& lang : i18n_data::LANGS) {
        if (!lang.rtl) continue;
        LanguageScope language(lang.code);
        f.draw(); // the frame sets the painter's direction from the language
        for (const auto& [key, text] : texts_of(lang)) {
            // Placeholders are filled with isolated left-to-right texts, as the pages fill them.
            const std::string shown = fill_all(text, f.app.painter().ltr("1.2 GB"));
            EXPECT_EQ(reads_from_the_right(f.app.painter(), shown), "") << lang.code << " \"" << key << "\": " << shown;
        }
    }
}

// The base direction follows the language: after Arabic, an English text that starts with an
// Arabic file name is laid out left to right again.
TEST(Direction, LeftToRightLanguagesKeepTheirBase) {
    Frame f;
    {
        LanguageScope language("he");
        f.draw();
    }
    f.draw();
    PangoLayout* layout = f.app.painter().layout_for("ملف notes", Font::Body);
    EXPECT_EQ(pango_layout_get_line_readonly(layout, 0)->resolved_dir, PANGO_DIRECTION_LTR);
    g_object_unref(layout);
}

} // namespace
