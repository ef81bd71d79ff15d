// SPDX-License-Identifier: GPL-3.0-or-later
// Clicks on recorded targets, the wheel and the keys, driven headlessly.
#include "fixture.h"
#include "frame.h"
#include "i18n.h"
#include "settings.h"

#include <array>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using Act = App::Act;
using Overlay = App::Overlay;

class Input : public testing::Test {
protected:
    TempHome home;
    Frame f;
    void SetUp() override {
        I18n::instance().set_language("en");
        SettingsStore::instance().mutable_get() = Settings{};
        f.app.shared()->cats = two_categories();
    }
};

TEST_F(Input, NavigationTargets) {
    f.app.m_scroll = 50;
    f.click(Act::SelectCategory, 1);
    EXPECT_EQ(f.app.m_selection, "beta");
    EXPECT_EQ(f.app.m_scroll, 0);
    f.click(Act::SelectOverview);
    EXPECT_EQ(f.app.m_selection, "");
    f.click(Act::TopConsumer, 0);
    EXPECT_EQ(f.app.m_selection, "alpha");
    f.app.shared()->manual.push_back(test_item("m", 1));
    f.click(Act::SelectManual);
    EXPECT_EQ(f.app.m_selection, kManualPage);
    // Its button hands the entry to the file manager; none answers here, so the path is explained.
    f.click(Act::OpenManualItem, 0);
    EXPECT_EQ(f.app.m_overlay, Overlay::Dialog);
    EXPECT_NE(f.app.m_dialog_message.find("/tmp/items/m"), std::string::npos);
    f.app.m_overlay = Overlay::About;
    f.click(Act::LinkWebsite); // no browser without a display: nothing happens, nothing breaks
    EXPECT_EQ(f.app.m_overlay, Overlay::About);
    f.app.m_overlay = Overlay::None;
    f.app.m_selection.clear();
    f.click(Act::LegendEntry, static_cast<int>(GroupKind::Java));
    EXPECT_EQ(f.app.m_highlight_group, static_cast<int>(GroupKind::Java));
    f.click(Act::LegendEntry, static_cast<int>(GroupKind::Java));
    EXPECT_EQ(f.app.m_highlight_group, -1);
}

TEST_F(Input, ItemSelection) {
    f.app.m_selection = "alpha";
    f.click(Act::ToggleItem, 1);
    EXPECT_TRUE(f.app.shared()->cats[0].items[1].selected);
    f.click(Act::SelectAllSafe);
    // The Caution item stays selected, the kept newest one is never picked.
    EXPECT_TRUE(f.app.shared()->cats[0].items[0].selected);
    EXPECT_TRUE(f.app.shared()->cats[0].items[1].selected);
    EXPECT_FALSE(f.app.shared()->cats[0].items[2].selected);
    f.click(Act::SelectNone);
    for (const Item& it : f.app.shared()->cats[0].items) EXPECT_FALSE(it.selected);
    // Two clicks are two toggles.
    f.click(Act::ToggleItem, 0);
    f.click(Act::ToggleItem, 0);
    EXPECT_FALSE(f.app.shared()->cats[0].items[0].selected);
}

// The presses of a double click on one control act once; presses further apart in time or
// place, or on another control, each act.
TEST_F(Input, ADoubleClickCountsAsOneClick) {
    f.app.m_selection = "alpha";
    f.app.m_double_click_ms = 400;
    f.draw();
    const RectF row = f.find(Act::ToggleItem, 0)->rect, other = f.find(Act::ToggleItem, 1)->rect;
    const double x = row.x + 40, y = row.y + 20;
    auto selected = [&](int k) { return f.app.shared()->cats[0].items[static_cast<size_t>(k)].selected; };
    f.app.on_press(x, y, false, 10000);
    f.app.on_press(x + 1, y, false, 10250); // the second press of a double click
    EXPECT_TRUE(selected(0));
    f.app.on_press(x, y, false, 10400); // a triple click is still one
    EXPECT_TRUE(selected(0));
    f.app.on_press(x, y, false, 11000); // later: a click of its own
    EXPECT_FALSE(selected(0));
    f.app.on_press(other.x + 40, other.y + 20, false, 11100); // soon, but on another row
    EXPECT_TRUE(selected(1));
    f.app.on_press(x, y, false, 11200);
    f.app.on_press(x + 20, y, false, 11300); // too far away to be the same click
    EXPECT_FALSE(selected(0));
    // A double click on the legend highlights once instead of on and off again.
    f.app.m_selection.clear();
    f.draw();
    const RectF legend = f.find(Act::LegendEntry, static_cast<int>(GroupKind::Java))->rect;
    f.app.on_press(legend.x + 30, legend.y + 10, false, 20000);
    f.app.on_press(legend.x + 30, legend.y + 10, false, 20200);
    EXPECT_EQ(f.app.m_highlight_group, static_cast<int>(GroupKind::Java));
}

// "Safe ones" and "None" are dimmed while they would change nothing, and still recorded.
TEST_F(Input, SelectionButtonsAreDimmedWhenTheyWouldDoNothing) {
    f.app.shared()->cats.push_back(
        scanned(test_def("careful", GroupKind::Logs), {test_item("c1", 10, SafetyLevel::Caution)}));
    struct Case {
        const char* page;
        bool safe_ones, none;
    };
    for (const Case& c : {Case{"alpha", true, false}, Case{"careful", false, false}}) {
        f.app.m_selection = c.page;
        f.draw();
        ASSERT_NE(f.find(Act::SelectAllSafe), nullptr) << c.page;
        EXPECT_EQ(f.find(Act::SelectAllSafe)->state.sensitive, c.safe_ones) << c.page;
        EXPECT_EQ(f.find(Act::SelectNone)->state.sensitive, c.none) << c.page;
    }
    f.click(Act::SelectAllSafe); // nothing to pick: nothing changes
    EXPECT_FALSE(f.app.shared()->cats[2].items[0].selected);
    f.click(Act::ToggleItem, 0);
    f.draw();
    EXPECT_TRUE(f.find(Act::SelectNone)->state.sensitive);
}

TEST_F(Input, RightClicksRevealInsteadOfActing) {
    f.app.m_selection = "alpha";
    // A row's right click opens its menu, whose "Open folder" reveals it.
    f.click(Act::ToggleItem, 0, /*right=*/true);
    EXPECT_FALSE(f.app.shared()->cats[0].items[0].selected);
    ASSERT_EQ(f.app.m_overlay, Overlay::RowMenu);
    f.click(Act::RevealItem, 0);
    // No file manager answers here, so the reveal explains itself with the path.
    EXPECT_EQ(f.app.m_overlay, Overlay::Dialog);
    EXPECT_NE(f.app.m_dialog_message.find("/tmp/items/a1"), std::string::npos);
    f.app.m_overlay = Overlay::None;
    f.click(Act::SelectCategory, 1, /*right=*/true);
    EXPECT_EQ(f.app.m_selection, "alpha");
    EXPECT_NE(f.app.m_dialog_message.find("/tmp/beta"), std::string::npos);
    f.app.m_overlay = Overlay::None;
    f.click(Act::RevealCategory, 0);
    EXPECT_NE(f.app.m_dialog_message.find("/tmp/alpha"), std::string::npos);
}

TEST_F(Input, OverlayRules) {
    f.app.shared()->cats[0].items[0].selected = true;
    f.click(Act::Clean);
    ASSERT_EQ(f.app.m_overlay, Overlay::Dialog);
    EXPECT_EQ(f.app.m_dialog_title, "Delete permanently?");
    f.draw();
    EXPECT_EQ(f.count(Act::Clean), 0); // the page below cannot be clicked
    // A click on an empty spot of the card hits the backdrop and closes the dialog.
    const float card_h = layout::kDialogBaseHeight + 2 * layout::kDialogLineHeight; // two lines of message
    const RectF title{(1100 - layout::kDialogMaxWidth) / 2.0f + 30, (720 - card_h) / 2.0f + 30, 10, 10};
    f.app.on_click(title.x, title.y, false);
    EXPECT_EQ(f.app.m_overlay, Overlay::None);
    // With no overlay, a click on nothing only redraws.
    f.draw();
    f.app.on_click(5, 700 - 10, false);
    EXPECT_EQ(f.app.m_overlay, Overlay::None);
    EXPECT_TRUE(f.app.shared()->cats[0].items[0].selected);

    f.click(Act::About);
    EXPECT_EQ(f.app.m_overlay, Overlay::About);
    f.click(Act::CloseOverlay);
    EXPECT_EQ(f.app.m_overlay, Overlay::None);
    f.app.painter().clear_targets(); // nothing hit at all while an overlay is open closes it
    f.app.m_overlay = Overlay::About;
    f.app.on_click(500, 300, false);
    EXPECT_EQ(f.app.m_overlay, Overlay::None);
}

TEST_F(Input, ConfirmationDialog) {
    f.app.shared()->cats[0].items[0].selected = true;
    f.app.shared()->cats[0].items[1].selected = true;
    f.app.shared()->cats[0].items[1].size = -1;
    f.app.shared()->cats[1].items[0].selected = true;
    f.app.shared()->cats[1].items[0].size = 0;
    f.click(Act::Clean);
    EXPECT_EQ(f.app.m_dialog_message, "3 items · 3 KB");
    ASSERT_EQ(f.app.m_dialog_buttons.size(), 2u);
    EXPECT_EQ(f.app.m_dialog_buttons[0].id, 0); // Cancel first, so the deletion is the button at the right
    EXPECT_FALSE(f.app.m_dialog_buttons[0].destructive);
    EXPECT_EQ(f.app.m_dialog_buttons[1].id, 1);
    EXPECT_TRUE(f.app.m_dialog_buttons[1].destructive);
    f.click(Act::DialogButton, 0);
    EXPECT_EQ(f.app.m_overlay, Overlay::None);
    EXPECT_FALSE(f.app.m_worker.joinable());
    // Nothing selected: no dialog.
    for (CatState& c : f.app.shared()->cats) f.app.select_none(c);
    f.app.confirm_clean();
    EXPECT_EQ(f.app.m_overlay, Overlay::None);
}

// A settings file that cannot be written is told by the next poll tick, after the click that
// caused it (which may close the card) has been handled; the choice holds for the session.
TEST_F(Input, AFailedSettingsSaveIsTold) {
    const std::string blocker = home.write_file(".config/Vornix"); // a file where its folder goes
    f.click(Act::AppMenu);
    f.click(Act::SettingsTheme, 102);
    EXPECT_EQ(SettingsStore::instance().get().theme, "dark");
    EXPECT_EQ(f.app.m_overlay, Overlay::Settings);
    f.app.on_poll();
    ASSERT_EQ(f.app.m_overlay, Overlay::Dialog);
    EXPECT_EQ(f.app.m_dialog_message, "The settings could not be saved to " + SettingsStore::instance().path() + ".");
    f.click(Act::DialogButton, 0);

    ASSERT_EQ(unlink(blocker.c_str()), 0);
    f.click(Act::AppMenu);
    f.click(Act::SettingsTheme, 101);
    f.app.on_poll();
    EXPECT_EQ(f.app.m_overlay, Overlay::Settings) << "a save that worked tells nothing";
}

TEST_F(Input, SettingsChoicesAreSaved) {
    f.click(Act::AppMenu);
    ASSERT_EQ(f.app.m_overlay, Overlay::Settings);
    f.click(Act::SettingsTheme, 102);
    EXPECT_EQ(SettingsStore::instance().get().theme, "dark");
    EXPECT_TRUE(f.app.m_dark);
    EXPECT_EQ(f.app.painter().palette().window, "#1C1C1E");
    f.click(Act::SettingsTheme, 101);
    EXPECT_FALSE(f.app.m_dark);
    f.click(Act::SettingsLang, 201);
    EXPECT_EQ(SettingsStore::instance().get().language, I18n::available()[0].code);
    EXPECT_EQ(I18n::instance().effective_language(), I18n::available()[0].code);
    f.click(Act::SettingsLang, 200);
    EXPECT_EQ(SettingsStore::instance().get().language, "auto");
    std::string saved = sh_out("cat " + shq(SettingsStore::instance().path()));
    EXPECT_NE(saved.find("\"theme\": \"light\""), std::string::npos);
    EXPECT_NE(saved.find("\"language\": \"auto\""), std::string::npos);
    I18n::instance().set_language("en");
    // The chooser needs a display; without one nothing changes.
    f.click(Act::ChooseProjects);
    EXPECT_EQ(SettingsStore::instance().get().projects_root, "");
    // While the card is open its backdrop covers the toolbar: a click there closes it.
    f.click(Act::CloseOverlay);
    EXPECT_EQ(f.app.m_overlay, Overlay::None);
}

// The file manager is looked up when the settings card opens, never while it is painted.
TEST_F(Input, SettingsLookUpTheFileManagerWhenOpened) {
    int lookups = 0;
    f.app.m_detect_file_manager = [&] {
        ++lookups;
        return std::string("Nautilus");
    };
    f.click(Act::AppMenu);
    ASSERT_EQ(f.app.m_overlay, Overlay::Settings);
    EXPECT_EQ(lookups, 1);
    for (int i = 0; i < 3; ++i) f.draw();
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(f.app.frame().overlay_view.fm_detected, "Nautilus");
    f.click(Act::CloseOverlay);
    f.click(Act::AppMenu);
    EXPECT_EQ(lookups, 2) << "each opening looks again";
}

TEST_F(Input, FileManagerFieldClicks) {
    SettingsStore::instance().mutable_get().file_manager_command = "nemo %s";
    f.click(Act::AppMenu);
    EXPECT_EQ(f.app.m_fm_text, "nemo %s");
    EXPECT_EQ(f.app.m_fm_caret, 7u);
    f.click(Act::EditFileManager);
    EXPECT_TRUE(f.app.m_fm_editing);
    // A click on the field itself keeps the edit going; anything else commits first.
    f.app.on_key(GDK_KEY_x, GdkModifierType(0));
    f.click(Act::EditFileManager);
    EXPECT_TRUE(f.app.m_fm_editing);
    f.click(Act::SettingsTheme, 100);
    EXPECT_FALSE(f.app.m_fm_editing);
    EXPECT_EQ(SettingsStore::instance().get().file_manager_command, "nemo %sx");
    // Escape while editing only ends the editing; the second closes the card.
    f.click(Act::EditFileManager);
    f.app.on_key(GDK_KEY_Escape, GdkModifierType(0));
    EXPECT_FALSE(f.app.m_fm_editing);
    EXPECT_EQ(f.app.m_overlay, Overlay::Settings);
    f.app.on_key(GDK_KEY_Escape, GdkModifierType(0));
    EXPECT_EQ(f.app.m_overlay, Overlay::None);
    // The clear button empties field and setting at once.
    f.click(Act::AppMenu);
    f.click(Act::ClearFileManager);
    EXPECT_EQ(f.app.m_fm_text, "");
    EXPECT_EQ(SettingsStore::instance().get().file_manager_command, "");
    // The test button reports a command that cannot start.
    f.app.m_fm_text = "/nonexistent/file-manager %s";
    f.click(Act::EditFileManager);
    f.click(Act::TestFileManager);
    EXPECT_EQ(f.app.m_overlay, Overlay::Dialog);
    EXPECT_EQ(f.app.m_dialog_title, "File manager");
}

TEST_F(Input, KeysScanAndScroll) {
    f.draw();
    f.app.m_content_height = 5000;
    struct K {
        unsigned key;
        double from, want;
    };
    const double ch = f.app.m_r_content.h; // 600
    for (const K& k : {K{GDK_KEY_Down, 0, 60}, K{GDK_KEY_Up, 30, 0}, K{GDK_KEY_Page_Down, 0, ch - 60},
                       K{GDK_KEY_Page_Up, 1000, 1000 - (ch - 60)}, K{GDK_KEY_Home, 700, 0},
                       K{GDK_KEY_Down, 4390, 4400}, K{GDK_KEY_End, 200, 200}, K{GDK_KEY_Left, 200, 200}}) {
        f.app.m_scroll = k.from;
        f.app.on_key(k.key, GdkModifierType(0));
        EXPECT_DOUBLE_EQ(f.app.m_scroll, k.want) << k.key;
    }
    f.app.m_r_content.h = 100; // a small region still pages by 80
    f.app.m_scroll = 0;
    f.app.on_key(GDK_KEY_Page_Down, GdkModifierType(0));
    EXPECT_DOUBLE_EQ(f.app.m_scroll, 80);
    f.app.m_r_content.h = 500;
    f.app.m_scroll = 0;
    f.app.on_key(GDK_KEY_Page_Down, GdkModifierType(0));
    EXPECT_DOUBLE_EQ(f.app.m_scroll, 440);

    // F5 and Control+r rescan; Shift+Control+R (the upper-case key) does not.
    f.app.on_key(GDK_KEY_R, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    EXPECT_FALSE(f.app.m_scanning);
    f.app.on_key(GDK_KEY_r, GdkModifierType(0));
    EXPECT_FALSE(f.app.m_scanning);
    f.app.on_key(GDK_KEY_r, GDK_CONTROL_MASK);
    EXPECT_TRUE(f.app.m_scanning);
    f.app.on_key(GDK_KEY_F5, GdkModifierType(0)); // again while one runs: stopped and restarted
    EXPECT_TRUE(f.app.m_scanning);
    f.app.m_cancel = true;
    f.app.m_worker.join();
}

TEST_F(Input, RescanButtonWaitsForTheWorker) {
    f.app.m_scanning = true;
    f.click(Act::CancelScan);
    EXPECT_TRUE(f.app.m_cancel.load());
    f.app.m_cancel = false;
    f.app.m_scanning = false;
    f.app.m_cleaning = true;
    {
        std::unique_lock<std::mutex> lock(f.app.m_mutex); // the button is not drawn while cleaning
        f.app.dispatch_actions(Act::Rescan, 0, lock);
    }
    EXPECT_FALSE(f.app.m_worker.joinable());
    f.app.m_cleaning = false;
    f.click(Act::Rescan);
    EXPECT_TRUE(f.app.m_scanning);
    f.app.m_worker.join();
}

TEST_F(Input, WheelScrollsWhatIsUnderThePointer) {
    f.draw();
    f.app.m_sidebar_height = 1000;
    f.app.m_content_height = 2000;
    struct W {
        double x, delta, side, content;
    };
    // Both start at 30. The sidebar is 600 high and the content 600: at most 400 and 1400.
    for (const W& w : {W{100, 60, 90, 30}, W{100, -200, 0, 30}, W{100, 1000, 400, 30}, W{600, 60, 30, 90},
                       W{600, -100, 30, 0}, W{600, 5000, 30, 1400}, W{600, 0, 30, 30}}) {
        f.app.m_sidebar_scroll = f.app.m_scroll = 30;
        f.app.on_wheel(w.x, 300, w.delta);
        EXPECT_DOUBLE_EQ(f.app.m_sidebar_scroll, w.side) << w.x << " " << w.delta;
        EXPECT_DOUBLE_EQ(f.app.m_scroll, w.content) << w.x << " " << w.delta;
    }
    // In right-to-left the sidebar is shown at the right.
    I18n::instance().set_language("ar");
    f.draw();
    f.app.m_sidebar_height = 1000;
    f.app.m_sidebar_scroll = f.app.m_scroll = 0;
    f.app.on_wheel(1000, 300, 60);
    EXPECT_DOUBLE_EQ(f.app.m_sidebar_scroll, 60);
    I18n::instance().set_language("en");
}

TEST_F(Input, MotionKeepsTheHoverState) {
    f.draw();
    const RectF r = f.find(Act::SelectCategory, 1)->rect;
    f.app.on_motion(r.x + r.w, r.y + r.h); // the right and bottom edges still hit
    EXPECT_EQ(f.app.m_hover_act, Act::SelectCategory);
    EXPECT_EQ(f.app.m_hover_index, 1);
    f.app.on_motion(r.x + r.w + 1, r.y + r.h + 200);
    EXPECT_NE(f.app.m_hover_index == 1 && f.app.m_hover_act == Act::SelectCategory, true);
    // Overlapping targets: the later one wins for hover and click alike.
    f.app.painter().clear_targets();
    f.app.painter().add_target(RectF{0, 0, 100, 100}, Act::SelectOverview, 0);
    f.app.painter().add_target(RectF{50, 50, 100, 100}, Act::About, 0);
    f.app.on_motion(60, 60);
    EXPECT_EQ(f.app.m_hover_act, Act::About);
    f.app.on_click(60, 60, false);
    EXPECT_EQ(f.app.m_overlay, Overlay::About);
}

// ---- The command field as a line editor ----

struct FieldCase {
    const char* name;
    std::string text;
    size_t caret;
    unsigned key;
    unsigned state;
    std::string want_text;
    size_t want_caret;
    bool want_used;
};

TEST_F(Input, CommandFieldKeys) {
    const std::string e = "\xC3\xA9"; // é, two bytes
    const FieldCase cases[] = {
        {"letter", "ab", 1, GDK_KEY_x, 0, "axb", 2, true},
        {"double quote refused", "ab", 2, GDK_KEY_quotedbl, 0, "ab", 2, false},
        {"backslash refused", "ab", 2, GDK_KEY_backslash, 0, "ab", 2, false},
        {"control+r types r", "ab", 2, GDK_KEY_r, GDK_CONTROL_MASK, "abr", 3, true},
        {"backspace over two bytes", "a" + e, 3, GDK_KEY_BackSpace, 0, "a", 1, true},
        {"backspace at start", "ab", 0, GDK_KEY_BackSpace, 0, "ab", 0, true},
        {"delete a character", e + "b", 0, GDK_KEY_Delete, 0, "b", 0, true},
        {"delete at end", "ab", 2, GDK_KEY_Delete, 0, "ab", 2, true},
        {"left over two bytes", "a" + e, 3, GDK_KEY_Left, 0, "a" + e, 1, true},
        {"right over two bytes", e + "a", 0, GDK_KEY_Right, 0, e + "a", 2, true},
        {"home", "abc", 2, GDK_KEY_Home, 0, "abc", 0, true},
        {"end", "abc", 1, GDK_KEY_End, 0, "abc", 3, true},
        {"two-byte at 299 refused", std::string(299, 'a'), 299, GDK_KEY_eacute, 0, std::string(299, 'a'), 299, true},
        {"ascii at 299 taken", std::string(299, 'a'), 299, GDK_KEY_b, 0, std::string(299, 'a') + "b", 300, true},
        {"nothing at 300", std::string(300, 'a'), 300, GDK_KEY_b, 0, std::string(300, 'a'), 300, true},
    };
    for (const FieldCase& c : cases) {
        f.app.m_overlay = Overlay::Settings;
        f.app.m_fm_editing = true;
        f.app.m_fm_text = c.text;
        f.app.m_fm_caret = c.caret;
        bool used = f.app.fm_key(c.key, GdkModifierType(c.state));
        EXPECT_EQ(f.app.m_fm_text, c.want_text) << c.name;
        EXPECT_EQ(f.app.m_fm_caret, c.want_caret) << c.name;
        EXPECT_EQ(used, c.want_used) << c.name;
        EXPECT_TRUE(f.app.m_fm_editing) << c.name;
    }
    EXPECT_FALSE(f.app.m_scanning); // Control+r went to the field
}

TEST_F(Input, CommandFieldPasteAndCommit) {
    f.app.m_fm_text = "x";
    f.app.m_fm_caret = 1;
    f.app.fm_paste("ab\t\"c\\d\nsecond line");
    EXPECT_EQ(f.app.m_fm_text, "xabcd");
    EXPECT_EQ(f.app.m_fm_caret, 5u);
    f.app.m_fm_text = std::string(298, 'a');
    f.app.m_fm_caret = 0;
    f.app.fm_paste("123456");
    EXPECT_EQ(f.app.m_fm_text.size(), 300u);
    EXPECT_EQ(f.app.m_fm_text.substr(0, 3), "12a");

    struct C {
        std::string typed, stored;
    };
    for (const C& c : {C{"  nemo %s  ", "nemo %s"}, C{"   ", ""}, C{"\t", ""}, C{"dolphin --select %s", "dolphin --select %s"}}) {
        f.app.m_fm_editing = true;
        f.app.m_fm_text = c.typed;
        f.app.fm_commit();
        EXPECT_FALSE(f.app.m_fm_editing);
        EXPECT_EQ(f.app.m_fm_text, c.stored) << "[" << c.typed << "]";
        EXPECT_EQ(SettingsStore::instance().get().file_manager_command, c.stored);
        EXPECT_EQ(f.app.m_fm_caret, c.stored.size());
    }
    // Committing an unchanged text writes nothing.
    const std::string path = SettingsStore::instance().path();
    sh("rm -f " + shq(path));
    f.app.m_fm_editing = true;
    f.app.m_fm_text = "dolphin --select %s";
    f.app.fm_commit();
    EXPECT_NE(sh("test -e " + shq(path)), 0);
    f.app.fm_commit(); // not editing: nothing at all
}

// While maximised the window keeps the size and place it had before, whatever the window manager
// configured on the way: the maximised size first, the maximised place with the old size, or
// nothing before the state.
TEST_F(Input, TheUnmaximisedGeometryIsKeptWhileMaximised) {
    struct Case {
        const char* order;
        std::vector<std::array<int, 4>> on_the_way; // x, y, width, height, not yet maximised
    };
    const Case cases[] = {
        {"state first", {}},
        {"size first", {{0, 0, 1600, 1000}}},
        {"place first", {{0, 0, 1300, 800}}},
        {"place, then size", {{0, 0, 1300, 800}, {0, 0, 1600, 1000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        App app;
        app.note_configured(0, 0, 1100, 720, false);    // mapped at the origin before it was placed
        app.note_configured(150, 90, 1300, 800, false);  // moved and resized by the user
        for (const auto& g : c.on_the_way) app.note_configured(g[0], g[1], g[2], g[3], false);
        app.note_maximized(true);
        app.note_configured(0, 0, 1600, 1000, true);
        EXPECT_TRUE(app.m_maximized);
        const App::Placement kept = app.normal_while_maximized(0, 0, 1600, 1000);
        EXPECT_EQ(std::vector<int>({kept.x, kept.y, kept.width, kept.height}), std::vector<int>({150, 90, 1300, 800}));
        // Un-maximised and moved: the new place is the window's own again.
        app.note_maximized(false);
        app.note_configured(200, 120, 1300, 800, false);
        EXPECT_EQ(app.m_normal.x, 200);
        EXPECT_FALSE(app.m_maximized);
    }
}

} // namespace
