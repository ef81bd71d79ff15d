// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard: Tab through the controls in reading order, the arrow keys within lists and rows of
// choices, Space and Return, Delete, Control+A and Control+C, the focus in overlays and across
// frames, its ring; and the tooltip and the pointer's shape. Driven headlessly, a frame after
// each key as in the window.
#include "fixture.h"
#include "frame.h"
#include "i18n.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Act = App::Act;
using Overlay = App::Overlay;

class Keyboard : public testing::Test {
protected:
    TempHome home;
    Frame f;
    std::vector<std::string> copied;

    void SetUp() override {
        I18n::instance().set_language("en");
        SettingsStore::instance().mutable_get() = Settings{};
        f.app.m_copy_text = [this](const std::string& text) { copied.push_back(text); };
        f.app.shared()->cats = two_categories();
        f.draw();
    }
    void TearDown() override { I18n::instance().set_language("en"); }

    // One key, then the frame it asks for.
    void press(unsigned key, unsigned state = 0) {
        f.app.on_key(key, GdkModifierType(state));
        f.draw();
    }
    const HitTarget* focused() const { return f.app.focused_target(); }
    // Tab until the focus is on a control with this action (at most a full round).
    const HitTarget* tab_to(Act act, int index = -1) {
        for (size_t i = 0; i <= f.app.painter().targets().size(); ++i) {
            press(GDK_KEY_Tab);
            if (focused() && focused()->act == act && (index < 0 || focused()->index == index)) return focused();
        }
        ADD_FAILURE() << "Tab never reached " << static_cast<int>(act);
        return nullptr;
    }
    // A category's row in the sidebar: Tab into it, then Down from its first row (the overview's).
    const HitTarget* sidebar_row(int index) {
        for (size_t i = 0; i <= f.app.painter().targets().size() && !(focused() && focused()->section == Section::Sidebar); ++i)
            press(GDK_KEY_Tab);
        press(GDK_KEY_Home);
        for (int k = 0; k <= index; ++k) press(GDK_KEY_Down);
        return focused();
    }
    // Whether the tooltip with this text shows on the fifth poll tick and not before; draws it.
    bool tip_after_the_delay(const std::string& text) {
        for (int tick = 1; tick < 5; ++tick) {
            f.app.on_poll();
            if (f.app.m_tip_shown) return false;
        }
        f.app.on_poll();
        f.draw();
        return f.app.m_tip_shown && f.app.m_tip == text;
    }
    bool item_selected(int cat, int item) { return f.app.shared()->cats[static_cast<size_t>(cat)].items[static_cast<size_t>(item)].selected; }
};

TEST_F(Keyboard, TabWalksTheControlsInReadingOrderAndWraps) {
    std::vector<Act> order;
    for (int i = 0; i < 10; ++i) {
        press(GDK_KEY_Tab);
        ASSERT_TRUE(focused());
        order.push_back(focused()->act);
    }
    // The toolbar, the sidebar once (at the open page's row), the overview's filter by age, its
    // legend and biggest consumers, then round again: "Delete permanently" is skipped while
    // nothing is selected.
    const std::vector<Act> want = {Act::Rescan,      Act::AppMenu,     Act::About,       Act::SelectOverview,
                                   Act::UntouchedMenu, Act::LegendEntry, Act::LegendEntry, Act::TopConsumer,
                                   Act::TopConsumer, Act::Rescan};
    EXPECT_EQ(order, want);
    press(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    EXPECT_EQ(focused()->act, Act::TopConsumer);
    f.app.shared()->cats[1].items[0].selected = true;
    f.draw();
    press(GDK_KEY_Tab);
    EXPECT_EQ(focused()->act, Act::Clean) << "reachable once something is selected";
}

TEST_F(Keyboard, TheOrderReadsFromTheRightInRightToLeft) {
    for (const char* lang : {"en", "ar"}) {
        I18n::instance().set_language(lang);
        f.app.m_focus = {};
        f.draw();
        std::vector<float> xs;
        for (int i = 0; i < 4; ++i) {
            press(GDK_KEY_Tab);
            xs.push_back(focused()->rect.x);
        }
        const bool rtl = std::string(lang) == "ar";
        // Rescan, Settings, About along the toolbar: rightwards, or leftwards in right-to-left.
        EXPECT_EQ(xs[1] > xs[0] && xs[2] > xs[1], !rtl) << lang;
        EXPECT_EQ(xs[1] < xs[0] && xs[2] < xs[1], rtl) << lang;
        // Then the sidebar, on the side where reading starts.
        EXPECT_EQ(focused()->act, Act::SelectOverview);
        EXPECT_EQ(xs[3] > 550, rtl) << lang;
    }
}

TEST_F(Keyboard, ArrowsHomeAndEndWalkListsAndRowsOfChoices) {
    tab_to(Act::SelectOverview);
    struct Step {
        unsigned key;
        Act act;
        int index;
    };
    // Down and Up pass the group headings; the ends hold.
    for (const Step& s : {Step{GDK_KEY_Down, Act::SelectCategory, 0}, Step{GDK_KEY_Down, Act::SelectCategory, 1},
                          Step{GDK_KEY_Down, Act::SelectCategory, 1}, Step{GDK_KEY_Home, Act::SelectOverview, 0},
                          Step{GDK_KEY_Up, Act::SelectOverview, 0}, Step{GDK_KEY_End, Act::SelectCategory, 1}}) {
        press(s.key);
        EXPECT_EQ(focused()->act, s.act) << s.key;
        EXPECT_EQ(focused()->index, s.index) << s.key;
    }
    // The toolbar is a row: Left and Right walk it; Down still scrolls the content.
    tab_to(Act::Rescan);
    press(GDK_KEY_Right);
    EXPECT_EQ(focused()->act, Act::AppMenu);
    press(GDK_KEY_Left);
    EXPECT_EQ(focused()->act, Act::Rescan);
    // A window low enough that the overview has more than a step to scroll (a frame keeps the
    // offset within its content).
    f.resize(1100, 420);
    f.draw();
    const double scroll = f.app.m_scroll;
    ASSERT_GT(f.app.m_content_height - f.app.m_r_content.h, scroll + 60);
    press(GDK_KEY_Down);
    EXPECT_EQ(f.app.m_scroll, scroll + 60);
    EXPECT_EQ(focused()->act, Act::Rescan);
    f.resize(1100, 720);

    // The languages are a grid of three columns; Left and Right follow the screen, so that in
    // right-to-left Right goes back.
    f.click(Act::AppMenu);
    f.draw();
    struct Walk {
        const char* lang;
        std::vector<std::pair<unsigned, int>> steps; // a key, the language entry it reaches
    };
    for (const Walk& w : {Walk{"en", {{GDK_KEY_Right, 201}, {GDK_KEY_Down, 204}, {GDK_KEY_Left, 203}, {GDK_KEY_Up, 200}}},
                          Walk{"ar", {{GDK_KEY_Left, 201}, {GDK_KEY_Right, 200}, {GDK_KEY_Down, 203}, {GDK_KEY_Left, 204}}}}) {
        I18n::instance().set_language(w.lang);
        f.app.move_focus(ControlId{Act::SettingsLang, Role::RadioButton, choice::kLanguageAuto, "auto"}, false);
        f.draw();
        for (const auto& [key, index] : w.steps) {
            press(key);
            EXPECT_EQ(focused()->index, index) << w.lang << " " << key;
        }
    }
}

// The sidebar is one list and one Tab stop: Tab enters it at the open page's row, the arrows walk
// its rows, and Tab or Shift+Tab leaves it from whichever row has the focus.
TEST_F(Keyboard, TheSidebarIsOneTabStop) {
    f.app.m_selection = "beta";
    f.draw();
    tab_to(Act::About);
    struct Step {
        unsigned key, state;
        Section section;
        Act act; // Act::None: any control of the section
        int index;
    };
    const Section side = Section::Sidebar;
    for (const Step& s : {Step{GDK_KEY_Tab, 0, side, Act::SelectCategory, 1}, Step{GDK_KEY_Home, 0, side, Act::SelectOverview, 0},
                          Step{GDK_KEY_Down, 0, side, Act::SelectCategory, 0}, Step{GDK_KEY_Tab, 0, Section::Page, Act::None, 0},
                          Step{GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK, side, Act::SelectCategory, 1},
                          Step{GDK_KEY_Up, 0, side, Act::SelectCategory, 0},
                          Step{GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK, Section::Toolbar, Act::About, 0}}) {
        press(s.key, s.state);
        ASSERT_TRUE(focused()) << s.key;
        EXPECT_EQ(focused()->section, s.section) << s.key;
        if (s.act == Act::None) continue;
        EXPECT_EQ(focused()->act, s.act) << s.key;
        EXPECT_EQ(focused()->index, s.index) << s.key;
    }
    EXPECT_EQ(f.app.m_selection, "beta") << "walking the rows opens no page";
    // Without a page of the sidebar's open, Tab enters at its first row.
    f.app.m_selection = "no-such-page";
    f.app.m_focus = {};
    f.draw();
    tab_to(Act::About);
    press(GDK_KEY_Tab);
    EXPECT_EQ(focused()->act, Act::SelectOverview);
}

TEST_F(Keyboard, ALongListScrollsToTheFocusedRow) {
    std::vector<Item> items;
    for (int i = 0; i < 2000; ++i) items.push_back(test_item("row" + std::to_string(i), 100000 - i));
    f.app.shared()->cats.push_back(scanned(test_def("big", GroupKind::Logs), items));
    f.app.m_selection = "big";
    f.draw();
    tab_to(Act::ToggleItem);
    EXPECT_EQ(focused()->index, 0);
    auto whole_in_view = [&] {
        const HitTarget* t = focused();
        return t && t->state.showing && t->rect.y == t->bounds.y && t->rect.h == t->bounds.h;
    };
    press(GDK_KEY_End);
    EXPECT_EQ(focused()->index, 1999);
    EXPECT_EQ(focused()->key, "/tmp/items/row1999");
    EXPECT_TRUE(whole_in_view());
    press(GDK_KEY_Home);
    EXPECT_EQ(focused()->index, 0);
    EXPECT_EQ(f.app.m_scroll, 0);
    for (int i = 0; i < 8; ++i) press(GDK_KEY_Down);
    EXPECT_EQ(focused()->index, 8);
    EXPECT_TRUE(whole_in_view());
    EXPECT_GT(f.app.m_scroll, 0);
    // Page Down scrolls as before and takes the focus along by the rows of a page.
    const double before = f.app.m_scroll;
    press(GDK_KEY_Page_Down);
    EXPECT_EQ(focused()->index, 8 + static_cast<int>((f.app.m_r_content.h - 60) / layout::kItemRowPitch));
    EXPECT_GT(f.app.m_scroll, before);
    EXPECT_TRUE(focused()->state.showing);
}

TEST_F(Keyboard, SpaceAndReturnUseTheFocusedControl) {
    press(GDK_KEY_Return); // nothing has the focus yet: nothing happens
    EXPECT_EQ(f.app.m_overlay, Overlay::None);
    f.app.m_selection = "alpha";
    f.draw();
    tab_to(Act::ToggleItem, 1);
    press(GDK_KEY_space);
    EXPECT_TRUE(item_selected(0, 1));
    press(GDK_KEY_space);
    EXPECT_FALSE(item_selected(0, 1));
    press(GDK_KEY_Return);
    EXPECT_TRUE(item_selected(0, 1));
    tab_to(Act::SelectAllSafe);
    press(GDK_KEY_Return);
    EXPECT_TRUE(item_selected(0, 0));
    EXPECT_FALSE(item_selected(0, 2)) << "the newest one is kept";
    sidebar_row(1);
    press(GDK_KEY_Return);
    EXPECT_EQ(f.app.m_selection, "beta");
}

// The age menus: Return or Space opens one with the focus on an age, the arrows walk the ages,
// Escape closes it and Return chooses; either way the focus comes back to the control.
TEST_F(Keyboard, TheAgeMenusOpenChooseAndClose) {
    for (Item& it : f.app.shared()->cats[0].items) it.age_reference = time(nullptr) - 200 * 86400L;
    f.app.m_selection = "alpha";
    f.draw();
    tab_to(Act::UntouchedMenu);
    press(GDK_KEY_Return);
    ASSERT_EQ(f.app.m_overlay, Overlay::AgeMenu);
    ASSERT_TRUE(focused());
    EXPECT_EQ(focused()->act, Act::SelectUntouched);
    EXPECT_EQ(focused()->index, 30) << "on the first age";
    press(GDK_KEY_Down);
    EXPECT_EQ(focused()->index, 90);
    press(GDK_KEY_Escape);
    EXPECT_EQ(f.app.m_overlay, Overlay::None);
    EXPECT_FALSE(item_selected(0, 0)) << "closed without choosing";
    EXPECT_EQ(focused()->act, Act::UntouchedMenu);
    press(GDK_KEY_space);
    press(GDK_KEY_Down);
    press(GDK_KEY_Down);
    EXPECT_EQ(focused()->index, 180);
    press(GDK_KEY_Return);
    EXPECT_EQ(f.app.m_overlay, Overlay::None);
    EXPECT_TRUE(item_selected(0, 0));
    EXPECT_TRUE(item_selected(0, 1));
    EXPECT_FALSE(item_selected(0, 2)) << "the newest one is kept";
    EXPECT_EQ(focused()->act, Act::UntouchedMenu);

    // The overview's menu opens on the age its filter is set to.
    f.app.m_selection.clear();
    f.draw();
    tab_to(Act::UntouchedMenu);
    press(GDK_KEY_Return);
    ASSERT_EQ(f.app.m_overlay, Overlay::AgeMenu);
    EXPECT_EQ(focused()->act, Act::OlderThan);
    EXPECT_EQ(focused()->index, ages::kEveryAge);
    EXPECT_TRUE(focused()->state.checked);
    press(GDK_KEY_End);
    press(GDK_KEY_Return);
    EXPECT_EQ(f.app.m_older_than, 365);
    press(GDK_KEY_Return);
    EXPECT_EQ(focused()->index, 365) << "on the age that is set";
}

TEST_F(Keyboard, DeleteAsksAndTheDialogStartsOnCancel) {
    f.app.m_selection = "alpha";
    f.draw();
    tab_to(Act::ToggleItem, 0);
    press(GDK_KEY_space);
    press(GDK_KEY_Delete);
    ASSERT_EQ(f.app.m_overlay, Overlay::Dialog);
    ASSERT_TRUE(focused());
    EXPECT_EQ(focused()->act, Act::DialogButton);
    EXPECT_EQ(focused()->index, dialog_button::kDismiss);
    press(GDK_KEY_Return); // Cancel
    EXPECT_EQ(f.app.m_overlay, Overlay::None);
    EXPECT_FALSE(f.app.m_worker.joinable());
    EXPECT_TRUE(item_selected(0, 0));
    EXPECT_EQ(focused()->act, Act::ToggleItem) << "back where it was";

    press(GDK_KEY_Delete);
    press(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    EXPECT_EQ(focused()->index, dialog_button::kConfirmDelete);
    press(GDK_KEY_Escape);
    EXPECT_EQ(f.app.m_overlay, Overlay::None);
    EXPECT_FALSE(f.app.m_worker.joinable());
    EXPECT_EQ(focused()->key, "/tmp/items/a1");
    // With nothing selected, Delete asks nothing.
    press(GDK_KEY_space);
    press(GDK_KEY_Delete);
    EXPECT_EQ(f.app.m_overlay, Overlay::None);
}

TEST_F(Keyboard, KeysTypedBeforeTheDialogIsPaintedWaitForIt) {
    f.app.m_selection = "alpha";
    f.draw();
    tab_to(Act::ToggleItem, 0);
    press(GDK_KEY_space);
    // Delete and Return at once, before a frame: Return must not reach the row below the dialog.
    f.app.on_key(GDK_KEY_Delete, GdkModifierType(0));
    f.app.on_key(GDK_KEY_Return, GdkModifierType(0));
    EXPECT_EQ(f.app.m_overlay, Overlay::Dialog);
    EXPECT_TRUE(item_selected(0, 0));
    f.draw();
    f.app.replay_typed_ahead(); // what the main loop runs after the frame
    EXPECT_EQ(f.app.m_overlay, Overlay::None) << "Return went to Cancel";
    EXPECT_TRUE(item_selected(0, 0));
    EXPECT_FALSE(f.app.m_worker.joinable());
}

TEST_F(Keyboard, ControlAAndControlC) {
    f.app.m_selection = "alpha";
    f.draw();
    press(GDK_KEY_a, GDK_CONTROL_MASK);
    EXPECT_TRUE(item_selected(0, 0));
    EXPECT_TRUE(item_selected(0, 1)) << "Caution is taken with the safe ones";
    EXPECT_FALSE(item_selected(0, 2)) << "a kept version is ticked by itself";
    tab_to(Act::ToggleItem, 1);
    press(GDK_KEY_c, GDK_CONTROL_MASK);
    sidebar_row(1);
    press(GDK_KEY_c, GDK_CONTROL_MASK);
    EXPECT_EQ(copied, (std::vector<std::string>{"/tmp/items/a2", "/tmp/beta"}));

    // The dialog that explains where a folder is: Control+C and its Copy button take the path.
    f.app.reveal_or_explain("/tmp/no/file/manager");
    f.draw();
    press(GDK_KEY_c, GDK_CONTROL_MASK);
    f.click(Act::DialogButton, dialog_button::kCopyPath);
    EXPECT_EQ(copied.size(), 4u);
    EXPECT_EQ(copied[2], "/tmp/no/file/manager");
    EXPECT_EQ(copied[3], "/tmp/no/file/manager");
    EXPECT_EQ(f.app.m_overlay, Overlay::Dialog) << "the dialog stays open";
    f.draw();
    EXPECT_EQ(f.find(Act::DialogButton, dialog_button::kCopyPath)->text, "Copied");
}

TEST_F(Keyboard, TheFocusFollowsItsControlAcrossFrames) {
    f.app.m_selection = "alpha";
    f.draw();
    tab_to(Act::ToggleItem, 1);
    // A larger entry comes in front of it: the focus stays on its entry, one row further down.
    {
        auto shared = f.app.shared();
        shared->cats[0].items.insert(shared->cats[0].items.begin(), test_item("a0", 9000));
    }
    f.draw();
    EXPECT_EQ(focused()->key, "/tmp/items/a2");
    EXPECT_EQ(focused()->index, 2);
    // Its entry goes: the row that took its place has the focus.
    {
        auto shared = f.app.shared();
        shared->cats[0].items.erase(shared->cats[0].items.begin() + 2);
    }
    f.draw();
    EXPECT_EQ(focused()->key, "/tmp/items/a3");
    // Every entry goes: the nearest control before it that is still there.
    f.app.shared()->cats[0].items.clear();
    f.draw();
    EXPECT_EQ(focused()->act, Act::RevealCategory);

    // A dialog closes after the control it opened from went (its category emptied meanwhile):
    // the focus comes back next to where that control was.
    f.app.m_selection.clear();
    f.app.shared()->cats[0].items.push_back(test_item("a9", 100));
    f.draw();
    sidebar_row(1);
    f.app.shared()->cats[1].items[0].selected = true;
    press(GDK_KEY_Delete);
    ASSERT_EQ(f.app.m_overlay, Overlay::Dialog);
    f.app.shared()->cats[1].items.clear();
    press(GDK_KEY_Escape);
    ASSERT_TRUE(focused());
    EXPECT_EQ(focused()->key, "alpha");
}

TEST_F(Keyboard, TheFocusStaysInsideAnOverlay) {
    tab_to(Act::AppMenu);
    press(GDK_KEY_Return);
    ASSERT_EQ(f.app.m_overlay, Overlay::Settings);
    EXPECT_EQ(focused()->act, Act::SettingsTheme);
    for (int i = 0; i < 40; ++i) {
        press(GDK_KEY_Tab);
        ASSERT_TRUE(focused());
        EXPECT_EQ(focused()->section, Section::Overlay);
        if (f.app.m_fm_editing) press(GDK_KEY_Tab); // the command field is edited while focused
    }
    press(GDK_KEY_Escape);
    press(GDK_KEY_Escape);
    EXPECT_EQ(f.app.m_overlay, Overlay::None);
    EXPECT_EQ(focused()->act, Act::AppMenu) << "back on the button that opened it";
    tab_to(Act::About);
    press(GDK_KEY_Return);
    EXPECT_EQ(focused()->act, Act::CloseOverlay);
    EXPECT_EQ(focused()->role, Role::Button);
}

// Whether the focus ring's colour lies just left of the rectangle, at its middle.
bool ring_left_of(const Frame& f, const RectF& r, const std::string& color) {
    for (int x = static_cast<int>(std::floor(r.x)) - 5; x < static_cast<int>(std::floor(r.x)); ++x)
        if (f.pixel(x, static_cast<int>(r.y + r.h / 2)) == color) return true;
    return false;
}

TEST_F(Keyboard, TheRingShowsInBothPalettesAfterAKeyOnly) {
    for (const char* theme : {"light", "dark"}) {
        SettingsStore::instance().mutable_get().theme = theme;
        f.app.apply_theme();
        f.app.m_focus = {};
        press(GDK_KEY_Tab);
        press(GDK_KEY_Tab);
        press(GDK_KEY_Tab);
        press(GDK_KEY_Tab); // the Overview row, on the sidebar's surface
        EXPECT_TRUE(ring_left_of(f, focused()->rect, f.app.painter().palette().focus)) << theme;
    }
    // A click moves the focus without a ring; the next key shows it again.
    f.click(Act::SelectCategory, 1);
    f.draw();
    EXPECT_EQ(focused()->index, 1);
    EXPECT_FALSE(ring_left_of(f, focused()->rect, f.app.painter().palette().focus));
    press(GDK_KEY_Up);
    EXPECT_TRUE(ring_left_of(f, focused()->rect, f.app.painter().palette().focus));
}

TEST_F(Keyboard, TheCommandFieldIsEditedWhileFocused) {
    SettingsStore::instance().mutable_get().file_manager_command = "nemo %s";
    f.click(Act::AppMenu);
    f.draw();
    tab_to(Act::EditFileManager);
    EXPECT_TRUE(f.app.m_fm_editing);
    press(GDK_KEY_x);
    EXPECT_EQ(f.app.m_fm_text, "nemo %sx");
    press(GDK_KEY_Tab); // kept, and on to the next control
    EXPECT_FALSE(f.app.m_fm_editing);
    EXPECT_EQ(SettingsStore::instance().get().file_manager_command, "nemo %sx");
    EXPECT_EQ(focused()->act, Act::ClearFileManager);
}

TEST_F(Keyboard, ATooltipShowsTheFullTextAfterTheHoverDelay) {
    const std::string name(150, 'n');
    f.app.shared()->cats[0].items[0].name = name;
    f.app.m_selection = "alpha";
    f.draw();
    const RectF row = f.find(Act::ToggleItem, 0)->rect;
    f.app.on_motion(row.x + 60, row.y + 20);
    ASSERT_TRUE(tip_after_the_delay(name));
    // Painted below the pointer in the palette's text colour, its text in the bar's.
    EXPECT_EQ(f.pixel(static_cast<int>(row.x + 60 + 14), static_cast<int>(row.y + 20 + 22)), f.app.painter().palette().text);
    // Off the row, and a row whose text is whole has none.
    f.app.on_motion(row.x + 60, row.y + row.h + 4);
    EXPECT_FALSE(f.app.m_tip_shown);
    const RectF other = f.find(Act::ToggleItem, 1)->rect;
    f.app.on_motion(other.x + 60, other.y + 20);
    EXPECT_EQ(f.app.m_tip, "");
}

// The keyboard's focus on a shortened text shows the same tooltip after the same delay, below
// the control; the pointer's own tooltip goes first.
TEST_F(Keyboard, TheFocusShowsItsTooltipToo) {
    const std::string name(150, 'n');
    f.app.shared()->cats[0].items[0].name = name;
    f.app.m_selection = "alpha";
    f.draw();
    tab_to(Act::ToggleItem, 0);
    ASSERT_TRUE(tip_after_the_delay(name));
    const RectF row = focused()->rect;
    EXPECT_EQ(f.pixel(static_cast<int>(row.x + 8 + 14), static_cast<int>(row.y + row.h - 14 + 22)),
              f.app.painter().palette().text);
    press(GDK_KEY_Down); // a row whose text is whole has none
    f.app.on_poll();
    EXPECT_EQ(f.app.m_tip, "");
}

// F6 and Shift+F6 go from one part of the window to the next: toolbar, sidebar (to the open
// page's row), page, footer; a part with nothing to use is passed over.
TEST_F(Keyboard, F6MovesBetweenTheWindowsParts) {
    f.app.m_selection = "alpha";
    f.draw();
    std::vector<Section> went;
    for (int k = 0; k < 5; ++k) {
        press(GDK_KEY_F6);
        ASSERT_TRUE(focused());
        went.push_back(focused()->section);
    }
    // Nothing is ticked: the footer's button is greyed out and the footer passed over.
    EXPECT_EQ(went, (std::vector<Section>{Section::Toolbar, Section::Sidebar, Section::Page, Section::Toolbar,
                                          Section::Sidebar}));
    EXPECT_EQ(focused()->key, "alpha") << "on the open page's row";
    f.app.shared()->cats[0].items[0].selected = true;
    f.draw();
    press(GDK_KEY_F6, GDK_SHIFT_MASK);
    EXPECT_EQ(focused()->section, Section::Toolbar);
    press(GDK_KEY_F6, GDK_SHIFT_MASK);
    EXPECT_EQ(focused()->section, Section::Footer);
    EXPECT_EQ(focused()->act, Act::Clean);
}

TEST_F(Keyboard, ThePointerIsAHandOverWhatAClickUses) {
    const RectF row = f.find(Act::SelectCategory, 0)->rect;
    const RectF del = f.app.painter().targets().back().rect; // the greyed-out delete button
    struct Case {
        double x, y;
        App::Cursor want;
    };
    for (const Case& c : {Case{row.x + 10, row.y + 10, App::Cursor::Hand}, Case{del.x + 5, del.y + 5, App::Cursor::Default},
                          Case{600, 700 - 5, App::Cursor::Default}}) {
        f.app.on_motion(c.x, c.y);
        EXPECT_EQ(f.app.m_cursor, c.want) << c.x << "," << c.y;
    }
    f.click(Act::AppMenu);
    f.draw();
    const RectF field = f.find(Act::EditFileManager)->rect;
    f.app.on_motion(field.x + 5, field.y + 5);
    EXPECT_EQ(f.app.m_cursor, App::Cursor::Text);
    f.app.on_motion(2, 2); // the backdrop closes the card, but is no control
    EXPECT_EQ(f.app.m_cursor, App::Cursor::Default);
}

} // namespace
