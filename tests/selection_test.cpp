// SPDX-License-Identifier: GPL-3.0-or-later
// Selecting many on one page: Control+A takes every Safe and Caution entry of a page of 10,000
// (Risky, kept and in-use ones are left to be ticked one by one), and a shift-click or
// Shift+Space ticks the same kinds from the last entry ticked to this one.
#include "fixture.h"
#include "frame.h"
#include "i18n.h"
#include "settings.h"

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

} // namespace
