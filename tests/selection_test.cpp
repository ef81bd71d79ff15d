// SPDX-License-Identifier: GPL-3.0-or-later
// Selecting many on one page: Control+A and "Select all" take every Safe and Caution entry of a
// page of 10,000 that the page lists (Risky, kept and in-use ones are left to be ticked one by
// one), a shift-click or Shift+Space ticks the same kinds from the last entry ticked to this one,
// in the order the page shows, and the selection lives through sorting and searching.
#include "fixture.h"
#include "frame.h"
#include "i18n.h"
#include "page_order.h"
#include "settings.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using Act = App::Act;
constexpr int kEntries = 10000;

class Selection : public testing::Test {
  protected:
    TempHome home;
    Frame f;

    void SetUp() override {
        I18n::instance().set_language("en");
        SettingsStore::instance().mutable_get() = Settings{};
        std::vector<Item> items;
        for (int k = 0; k < kEntries; ++k) {
            // Largest first, as listed: entry k is row k. Every 7th is Risky, every 100th in use,
            // the 50th the kept newest; the rest Caution, as a NuGet cache's are.
            Item it = test_item("pkg" + std::to_string(k), kEntries - k,
                                k % 7 == 3 ? SafetyLevel::Risky : SafetyLevel::Caution);
            if (k % 100 == 5) it.in_use_by = "dotnet (4242)";
            if (k == 50) it.keep_hint = true;
            it.modified = modified_of(k);
            items.push_back(std::move(it));
        }
        f.app.shared()->cats = {scanned(test_def("nuget", GroupKind::OtherLangs, SafetyLevel::Caution), items)};
        f.app.m_selection = "nuget";
        f.draw();
    }

    std::vector<int> selected_rows() {
        std::vector<int> rows;
        const std::vector<Item>& items = f.app.shared()->cats[0].items;
        for (size_t k = 0; k < items.size(); ++k)
            if (items[k].selected) rows.push_back(static_cast<int>(k));
        return rows;
    }
    static bool bulk(int k) { return k % 7 != 3 && k % 100 != 5 && k != 50; }
    // Ages in an order of their own: 7919 is prime to 10,000, so no two entries share one.
    static time_t modified_of(int k) { return 1600000000 + static_cast<time_t>((k * 7919) % kEntries) * 3600; }

    // Scrolls row k into view and clicks it, with Shift held or not.
    void click_row(int k, bool shift) {
        f.app.m_scroll = f.app.m_frame.row_pitch * k;
        f.draw();
        f.app.m_extend = shift; // what the press event's state says
        f.click(Act::ToggleItem, k);
        f.app.m_extend = false;
    }
};

TEST_F(Selection, ControlASelectsTheSafeAndCautionEntriesOfAPageOf10000) {
    f.app.on_key(GDK_KEY_a, GDK_CONTROL_MASK);
    const std::vector<int> rows = selected_rows();
    int expected = 0;
    for (int k = 0; k < kEntries; ++k) expected += bulk(k);
    ASSERT_EQ(static_cast<int>(rows.size()), expected);
    for (int k : rows) EXPECT_TRUE(bulk(k)) << "row " << k;
    f.draw();
    EXPECT_EQ(f.app.frame().summary.totals.selected_count, expected);
}

TEST_F(Selection, ShiftClickAndShiftSpaceTickARangeFromTheLastEntryTicked) {
    click_row(9000, false);
    click_row(9020, true);
    std::vector<int> want;
    for (int k = 9000; k <= 9020; ++k)
        if (k == 9000 || bulk(k)) want.push_back(k);
    EXPECT_EQ(selected_rows(), want);
    // Backwards from the same anchor, with the keyboard on a row above it.
    f.app.m_scroll = f.app.m_frame.row_pitch * 8990;
    f.draw();
    f.app.move_focus(f.find(Act::ToggleItem, 8990)->id(), false);
    f.app.on_key(GDK_KEY_space, GDK_SHIFT_MASK);
    std::vector<int> more;
    for (int k = 8990; k < 9000; ++k)
        if (bulk(k)) more.push_back(k);
    more.insert(more.end(), want.begin(), want.end());
    EXPECT_EQ(selected_rows(), more);
    // A plain click still toggles one row and moves the anchor.
    click_row(9010, false);
    EXPECT_FALSE(f.app.shared()->cats[0].items[9010].selected);
}

// What the user picks, sorted or searched, is what is selected: "Select all" takes the Safe and
// Caution entries the page lists, a range runs over the rows as listed, and the selection stays
// through a change of order and of search, also where the search hides it.
TEST_F(Selection, SelectAllSortAndSearchOnAPageOf10000) {
    f.click(Act::SelectAll);
    int all = 0;
    for (int k = 0; k < kEntries; ++k) all += bulk(k);
    EXPECT_EQ(static_cast<int>(selected_rows().size()), all) << "the button takes what Control+A takes";
    f.click(Act::SelectNone);
    ASSERT_TRUE(selected_rows().empty());

    // Typing on the page goes to its search: "pkg99" finds pkg99, pkg990 … pkg999, pkg9900 … pkg9999.
    for (char ch : std::string("PKG99")) f.app.on_key(gdk_unicode_to_keyval(static_cast<guint32>(ch)), GdkModifierType(0));
    f.draw();
    EXPECT_EQ(f.app.m_page_view.search, "PKG99");
    std::vector<int> found;
    for (int k = 0; k < kEntries; ++k) {
        const std::string n = std::to_string(k);
        if (n.rfind("99", 0) == 0) found.push_back(k);
    }
    ASSERT_EQ(f.app.frame().listed, found.size());
    f.click(Act::SelectAll);
    std::vector<int> want;
    for (int k : found)
        if (bulk(k)) want.push_back(k);
    EXPECT_EQ(selected_rows(), want) << "only what the search finds";

    // By age, the oldest first: the rows follow the age, and a range runs over them as listed.
    f.click(Act::SelectNone);
    f.click(Act::SortPage, static_cast<int>(page_order::Sort::Age));
    f.draw();
    std::vector<int> by_age = found;
    std::stable_sort(by_age.begin(), by_age.end(), [](int a, int b) { return modified_of(a) < modified_of(b); });
    for (size_t r = 0; r < by_age.size(); ++r)
        ASSERT_EQ(f.app.page_rows(f.app.shared()->cats[0])[r], static_cast<size_t>(by_age[r])) << "row " << r;
    click_row(10, false);
    click_row(40, true);
    want.clear();
    for (int r = 10; r <= 40; ++r)
        if (r == 10 || bulk(by_age[static_cast<size_t>(r)])) want.push_back(by_age[static_cast<size_t>(r)]);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(selected_rows(), want);

    // Another search hides them; they stay selected, and the confirmation lists and names them.
    f.app.on_key(GDK_KEY_Escape, GdkModifierType(0));
    EXPECT_EQ(f.app.m_page_view.search, "");
    f.app.on_key(GDK_KEY_f, GDK_CONTROL_MASK); // from the row the click focused, to the field
    for (char ch : std::string("pkg1")) f.app.on_key(gdk_unicode_to_keyval(static_cast<guint32>(ch)), GdkModifierType(0));
    f.draw();
    EXPECT_EQ(selected_rows(), want) << "the selection survives the search";
    EXPECT_EQ(f.app.frame().hidden_selected, static_cast<int>(want.size()));
    f.app.confirm_clean();
    int hidden = 0;
    for (const App::DialogRow& r : *f.app.m_dialog_rows) hidden += r.hidden;
    EXPECT_EQ(hidden, static_cast<int>(want.size()));
    const std::string named = std::to_string(want.size()) + " selected entries are hidden by the search.";
    EXPECT_TRUE(std::any_of(f.app.m_dialog_notes.begin(), f.app.m_dialog_notes.end(),
                            [&](const App::DialogNote& n) { return n.text == named; }))
        << named;
    f.app.m_overlay = App::Overlay::None;

    // Back to size with no search: every entry again, in the list's own order, the selection as it was.
    f.app.on_key(GDK_KEY_Escape, GdkModifierType(0));
    f.click(Act::SortPage, static_cast<int>(page_order::Sort::Size));
    f.draw();
    EXPECT_EQ(f.app.frame().listed, static_cast<size_t>(kEntries));
    EXPECT_EQ(f.app.page_rows(f.app.shared()->cats[0])[123], 123u);
    EXPECT_EQ(selected_rows(), want);
    EXPECT_EQ(f.app.frame().hidden_selected, 0);
}

} // namespace
