// SPDX-License-Identifier: GPL-3.0-or-later
// Frames drawn headlessly: regions, hit targets, sampled pixels and the text helpers.
#include "build_config.h"
#include "fixture.h"
#include "format.h"
#include "frame.h"
#include "i18n.h"
#include "settings.h"
#include "wait.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using Act = App::Act;
namespace L = layout;

// Where things lie in a 1100 × 720 window: the sidebar at its widest, the content beside it.
constexpr float kTop = L::kToolbarHeight;
constexpr float kContentX = L::kSidebarMaxWidth;
constexpr float kPageX = kContentX + L::kPageMargin;
constexpr float kPageY = kTop + L::kPageMargin;
constexpr float kPageW = 1100 - kContentX - L::kPageWidthRoom;
// The overview's hero, below the row of its filter by age.
constexpr float kHeroY = kPageY + L::kFilterRowStep;
constexpr float kRowX = L::kSidebarRowInset;
constexpr float kRowW = L::kSidebarMaxWidth - L::kSidebarRowRoom;

// Channel-wise distance of two "#RRGGBB" colours.
int distance(const std::string& a, const std::string& b) {
    Rgb x, y;
    if (!hex_to_rgb(a, x) || !hex_to_rgb(b, y)) return 999;
    return static_cast<int>(std::lround(
        255 * std::max({std::fabs(x.r - y.r), std::fabs(x.g - y.g), std::fabs(x.b - y.b)})));
}

#define EXPECT_COLOR_NEAR(got, want, tol) EXPECT_LE(distance(got, want), tol) << (got) << " vs " << (want)

void expect_rect(const RectF& r, float x, float y, float w, float h) {
    EXPECT_FLOAT_EQ(r.x, x);
    EXPECT_FLOAT_EQ(r.y, y);
    EXPECT_FLOAT_EQ(r.w, w);
    EXPECT_FLOAT_EQ(r.h, h);
}

// A few scanned categories in three groups, so that every part of the overview has data.
void fill_sample(App& app) {
    app.shared()->cats = {
        scanned(test_def("alpha", GroupKind::Ides), {test_item("a1", 3 << 20), test_item("a2", 1 << 20)}),
        scanned(test_def("beta", GroupKind::Java), {test_item("b1", 2 << 20)}),
        scanned(test_def("gamma", GroupKind::Projects), {test_item("g1", 5 << 20, SafetyLevel::Caution)}),
        scanned(test_def("empty", GroupKind::Logs), {}),
    };
}

class Render : public testing::Test {
protected:
    TempHome home; // the settings and the language must not come from the machine
    void SetUp() override {
        I18n::instance().set_language("en");
        SettingsStore::instance().mutable_get() = Settings{};
    }
    void TearDown() override { I18n::instance().set_language("en"); }
};

TEST_F(Render, RegionsFollowTheWindowSize) {
    struct C {
        int w, h;
        float sidebar_w, body_h;
    };
    const float bars = L::kToolbarHeight + L::kFooterHeight;
    for (const C& c : {C{600, 720, L::kSidebarShare * 600, 720 - bars}, C{1000, 720, L::kSidebarMaxWidth, 720 - bars},
                       C{1100, 720, L::kSidebarMaxWidth, 720 - bars}, C{1100, 100, L::kSidebarMaxWidth, 0},
                       C{300, 119, L::kSidebarShare * 300, 0}}) {
        Frame f(c.w, c.h);
        f.draw();
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        expect_rect(f.app.m_r_toolbar, 0, 0, c.w, L::kToolbarHeight);
        expect_rect(f.app.m_r_footer, 0, c.h - L::kFooterHeight, c.w, L::kFooterHeight);
        expect_rect(f.app.m_r_sidebar, 0, kTop, c.sidebar_w, c.body_h);
        expect_rect(f.app.m_r_content, c.sidebar_w, kTop, c.w - c.sidebar_w, c.body_h);
        // An empty sidebar is not drawn, so its rows cannot be clicked; the toolbar still is.
        EXPECT_EQ(f.count(Act::SelectOverview), c.body_h > 0 ? 1 : 0);
        EXPECT_EQ(f.count(Act::About), 1);
    }
}

TEST_F(Render, ToolbarButtonsFollowTheWorker) {
    Frame f;
    f.draw();
    EXPECT_EQ(f.count(Act::Rescan), 1);
    EXPECT_EQ(f.count(Act::CancelScan), 0);
    const RectF about = f.find(Act::About)->rect;
    EXPECT_NEAR(about.x + about.w, 1100 - L::kToolbarEdge, 0.01);
    EXPECT_FLOAT_EQ(about.y, L::kToolbarButtonTop);
    EXPECT_FLOAT_EQ(about.h, L::kStandardButton.height);
    EXPECT_LT(f.find(Act::AppMenu)->rect.x + f.find(Act::AppMenu)->rect.w, about.x);

    f.app.m_cleaning = true; // dimmed, but still recorded
    f.draw();
    EXPECT_EQ(f.count(Act::CancelScan), 1);
    EXPECT_EQ(f.count(Act::Rescan), 0);

    // The Settings button shows it is chosen while its overlay is open: the accent's tint, not the
    // gradient that only destructive actions wear.
    f.app.m_cleaning = false;
    f.draw();
    RectF s = f.find(Act::AppMenu)->rect;
    EXPECT_COLOR_NEAR(f.pixel(static_cast<int>(s.x + 3), static_cast<int>(s.y + 15)), "#FFFFFF", 2);
    f.app.m_overlay = App::Overlay::Settings;
    f.draw();
    EXPECT_COLOR_NEAR(f.pixel(static_cast<int>(s.x + 3), static_cast<int>(s.y + 15)), "#A6929A", 8);
}

TEST_F(Render, SidebarListsGroupsAndHidesEmptyScannedCategories) {
    Frame f;
    fill_sample(f.app);
    f.app.shared()->cats.push_back(unscanned(test_def("pending", GroupKind::Logs)));
    f.draw();
    const float first_row = kTop + L::kSidebarTop;
    expect_rect(f.find(Act::SelectOverview)->rect, kRowX, first_row, kRowW, L::kSidebarRowHeight);
    // alpha, beta, gamma and the unscanned "pending"; the scanned empty one is hidden.
    EXPECT_EQ(f.count(Act::SelectCategory), 4);
    EXPECT_EQ(f.find(Act::SelectCategory, 3), nullptr);
    EXPECT_NE(f.find(Act::SelectCategory, 4), nullptr);
    EXPECT_EQ(f.count(Act::SelectManual), 0);
    f.app.shared()->manual.push_back(test_item("stuck", 10));
    f.draw();
    expect_rect(f.find(Act::SelectManual)->rect, kRowX, first_row + L::kSidebarFixedRowStep, kRowW,
                L::kSidebarRowHeight);
    // The first group header follows the two fixed rows.
    expect_rect(f.find(Act::SelectCategory, 0)->rect, kRowX,
                first_row + 2 * L::kSidebarFixedRowStep + L::kGroupHeaderHeight, kRowW, L::kSidebarRowHeight);
}

TEST_F(Render, FooterRecordsTheDeleteButtonOnlyWithASelection) {
    Frame f;
    fill_sample(f.app);
    f.draw();
    // Without a selection the button is there for screen readers, greyed out, and a click on it
    // reaches nothing.
    ASSERT_EQ(f.count(Act::Clean), 1);
    const App::HitTarget* off = f.find(Act::Clean);
    EXPECT_FALSE(off->state.sensitive);
    EXPECT_EQ(f.app.hit_test(off->rect.x + off->rect.w / 2, off->rect.y + off->rect.h / 2).act, Act::None);
    f.app.shared()->cats[0].items[0].selected = true;
    f.draw();
    ASSERT_EQ(f.count(Act::Clean), 1);
    RectF b = f.find(Act::Clean)->rect;
    EXPECT_NEAR(b.x + b.w, 1100 - L::kPageMargin, 0.01);
    EXPECT_FLOAT_EQ(b.h, L::kDeleteButton.height);
    EXPECT_FLOAT_EQ(b.y, 720 - L::kFooterHeight + (L::kFooterHeight - L::kDeleteButton.height) / 2);
}

TEST_F(Render, OverviewDonutAndBiggestConsumers) {
    Frame f;
    f.app.shared()->cats = {scanned(test_def("only", GroupKind::Ides), {test_item("x", 1 << 30)})};
    f.draw();
    // The ring's centre lies half the card's height below the donut card's top, and its
    // radius (half the largest diameter) plus the inset and the room for outside labels from the card's left.
    const int cx = static_cast<int>(kPageX + L::kDonutInset + L::kDonutLabelRoom + L::kDonutMaxDiameter / 2),
              cy = static_cast<int>(kHeroY + L::kDonutCardTop + L::kDonutCardHeight / 2);
    EXPECT_EQ(f.pixel(cx + 87, cy), "#FF5B54");    // a single group is a full ring
    EXPECT_EQ(f.pixel(cx, cy + 87), "#FF5B54");
    EXPECT_EQ(f.pixel(cx + 115, cy), "#FFFFFF");   // outside the ring: the card
    EXPECT_EQ(f.pixel(cx + 55, cy + 20), "#FFFFFF"); // inside the hole
    EXPECT_NE(f.pixel(cx, cy - 87), "#FF5B54");    // the gap at twelve o'clock
    EXPECT_EQ(f.count(Act::LegendEntry), 1);
    EXPECT_EQ(f.count(Act::TopConsumer), 1);

    // A highlighted group without a slice dims every slice to 0.3.
    f.app.m_highlight_group = static_cast<int>(GroupKind::Android);
    f.draw();
    EXPECT_COLOR_NEAR(f.pixel(cx + 87, cy), mix_hex("#FF5B54", "#FFFFFF", 0.3), 1);

    // Three to one: the small slice sits in the upper-left quadrant.
    f.app.m_highlight_group = -1;
    f.app.shared()->cats.push_back(scanned(test_def("small", GroupKind::Java), {test_item("y", (1 << 30) / 3)}));
    f.draw();
    EXPECT_EQ(f.pixel(cx + 87, cy), "#FF5B54");
    EXPECT_EQ(f.pixel(cx - 61, cy - 61), "#FFB020");
    EXPECT_EQ(f.count(Act::LegendEntry), 2);
}

TEST_F(Render, BiggestConsumersKeepTheEightLargest) {
    Frame f(1100, 2000);
    for (int i = 0; i < 10; ++i)
        f.app.shared()->cats.push_back(
            scanned(test_def("c" + std::to_string(i), GroupKind::Ides), {test_item("x", (i + 1) * 1000000)}));
    f.draw();
    EXPECT_EQ(f.count(Act::TopConsumer), L::kBiggestConsumers);
    EXPECT_EQ(f.find(Act::TopConsumer, 0), nullptr); // the two smallest are left out
    EXPECT_EQ(f.find(Act::TopConsumer, 1), nullptr);
    EXPECT_NE(f.find(Act::TopConsumer, 9), nullptr);
}

TEST_F(Render, ScanningAndEmptyFacesFillTheContent) {
    Frame f;
    f.app.m_scanning = true;
    f.draw();
    EXPECT_EQ(f.app.m_content_height, f.app.m_r_content.h);
    EXPECT_EQ(f.count(Act::TopConsumer), 0);
    f.app.m_scanning = false;
    f.app.shared()->cats = {scanned(test_def("e", GroupKind::Ides), {})};
    f.draw();
    EXPECT_EQ(f.app.m_content_height, f.app.m_r_content.h);
}

TEST_F(Render, PaletteSamples) {
    Frame f;
    fill_sample(f.app);
    f.draw();
    const int margin = static_cast<int>(kContentX) + 7;
    EXPECT_EQ(f.pixel(margin, 300), "#F2F1F4"); // the left margin of the content
    // The hero gradient runs from pink at the top-left to orange at the bottom-right.
    const int hx = static_cast<int>(kPageX), hy = static_cast<int>(kHeroY), hw = static_cast<int>(kPageW);
    EXPECT_COLOR_NEAR(f.pixel(hx + 18, hy + 2), "#FF599E", 4);
    EXPECT_COLOR_NEAR(f.pixel(hx + hw - 18, hy + static_cast<int>(L::kHeroHeight) - 2), "#FF9C6B", 4);
    f.app.painter().set_palette(Palette::dark_());
    f.draw();
    EXPECT_EQ(f.pixel(margin, 300), "#1C1C1E");
}

TEST_F(Render, DetailPageRowsAndSelectionTint) {
    Frame f;
    CategoryDef def = test_def("proj", GroupKind::Projects);
    std::vector<Item> items;
    for (int i = 0; i < 20000; ++i) items.push_back(test_item("item" + std::to_string(i), 20000 - i));
    items[0].selected = true;
    items[1].keep_hint = true;
    f.app.shared()->cats = {scanned(def, std::move(items))};
    f.app.m_selection = "proj";
    f.draw();
    EXPECT_EQ(f.count(Act::RevealCategory), 1);
    EXPECT_EQ(f.count(Act::SelectAllSafe), 1);
    EXPECT_EQ(f.count(Act::SelectNone), 1);
    // The rows start below the header and its tools (the search and the order, a line of legend),
    // each kItemRowHeight high and kItemRowPitch below the last.
    const float list_top = kPageY + L::kListTop + L::kPageToolsRow + L::kLegendLine;
    const int row_top = static_cast<int>(list_top), pitch = static_cast<int>(L::kItemRowPitch);
    expect_rect(f.find(Act::ToggleItem, 0)->rect, kPageX, list_top, kPageW, L::kItemRowHeight);
    EXPECT_LE(f.count(Act::ToggleItem), 6);
    // A selected row is tinted with its group colour at 0.1 over the card.
    EXPECT_COLOR_NEAR(f.pixel(890, row_top + 85), mix_hex("#FF599E", "#FFFFFF", 0.1), 1);
    EXPECT_EQ(f.pixel(890, row_top + pitch + 85), "#FFFFFF");
    // The scroll thumb is at least 28 px long, 8 px inside the right edge.
    const int thumb_top = static_cast<int>(kTop) + 6;
    EXPECT_NE(f.pixel(1094, thumb_top + 14), "#F2F1F4");
    EXPECT_EQ(f.pixel(1094, thumb_top + 40), "#F2F1F4");

    // Scrolled to the middle, only the rows in sight are recorded, and none above the list.
    f.app.m_scroll = L::kItemRowPitch * 10000.0;
    f.draw();
    EXPECT_GE(f.count(Act::ToggleItem), 4);
    EXPECT_LE(f.count(Act::ToggleItem), 7);
    for (const App::HitTarget& t : f.app.painter().targets())
        if (t.act == Act::ToggleItem && t.state.showing) {
            EXPECT_GE(t.index, 9995);
            EXPECT_LE(t.index, 10006);
            EXPECT_GE(t.rect.y, list_top); // rows sliding under the header cannot be clicked there
        }
}

TEST_F(Render, RightToLeftMirrorsTargets) {
    I18n::instance().set_language("ar");
    Frame f;
    fill_sample(f.app);
    f.draw();
    EXPECT_TRUE(f.app.painter().rtl());
    expect_rect(f.find(Act::SelectOverview)->rect, 1100 - kRowX - kRowW, kTop + L::kSidebarTop, kRowW,
                L::kSidebarRowHeight);
    const RectF about = f.find(Act::About)->rect;
    EXPECT_NEAR(about.x, L::kToolbarEdge, 0.01);
    EXPECT_EQ(f.pixel(1100 - static_cast<int>(kContentX) - 7, 300), "#F2F1F4");
    f.click(Act::SelectCategory, 1);
    EXPECT_EQ(f.app.m_selection, "beta");
}

// The overlay's own first target, its backdrop; null while none is open.
const App::HitTarget* first_in_overlay(const Frame& f) {
    for (const App::HitTarget& t : f.app.painter().targets())
        if (t.section == Section::Overlay) return &t;
    return nullptr;
}

TEST_F(Render, OverlayTakesOverTheTargets) {
    Frame f(1100, 720);
    fill_sample(f.app);
    f.app.shared()->cats[0].items[0].selected = true;
    f.app.show_dialog("Title", "one\ntwo\nthree",
                      {{dialog_button::kDismiss, "Cancel", false, true}, {dialog_button::kConfirmDelete, "Delete", true, false}});
    f.draw();
    const App::HitTarget* backdrop = first_in_overlay(f);
    ASSERT_TRUE(backdrop);
    EXPECT_EQ(backdrop->act, Act::CloseOverlay);
    expect_rect(backdrop->rect, 0, 0, 1100, 720);
    // The page's controls stay for screen readers, covered: neither showing nor within reach.
    EXPECT_EQ(f.count(Act::Clean), 0);
    EXPECT_EQ(f.count(Act::SelectOverview), 0);
    for (const App::HitTarget& t : f.app.painter().targets())
        if (t.section != Section::Overlay) {
            EXPECT_TRUE(t.state.covered && !t.state.showing) << t.text;
        }
    EXPECT_EQ(f.app.painter().hit_test(20, 60).act, Act::CloseOverlay) << "the sidebar's first row lies below";
    // Three lines: 210 high, centred; Delete at the right, Cancel to its left.
    const float card_h = L::kDialogBaseHeight + 3 * L::kDialogLineHeight;
    const RectF del = f.find(Act::DialogButton, dialog_button::kConfirmDelete)->rect,
                cancel = f.find(Act::DialogButton, dialog_button::kDismiss)->rect;
    EXPECT_FLOAT_EQ(del.y, (720 - card_h) / 2.0f + card_h - L::kDialogButtonBottom);
    EXPECT_FLOAT_EQ(del.x + del.w, (1100 - L::kDialogMaxWidth) / 2.0f + L::kDialogMaxWidth - 24);
    EXPECT_FLOAT_EQ(cancel.x + cancel.w, del.x - L::kDialogButtonGap);

    // On a narrow window the card keeps kCardRoom to the edges: 340 wide at 400.
    f.resize(400, 720);
    f.draw();
    const float narrow = 400 - L::kCardRoom;
    const RectF narrow_del = f.find(Act::DialogButton, dialog_button::kConfirmDelete)->rect;
    EXPECT_FLOAT_EQ(narrow_del.x + narrow_del.w, (400 - narrow) / 2.0f + narrow - 24);
}

TEST_F(Render, SettingsAndAboutCards) {
    // 22 languages and "Automatic" in 8 rows: the card is 26 × 8 + 332 + 76 = 616 high.
    const float rows = 8 * L::kLanguageRowPitch;
    // Forked before this process paints its first frame: Pango starts fontconfig on a thread of
    // its own, and a child forked while that thread runs waits for it forever.
    std::string r = in_child([rows] {
        setenv("SNAP", "/snap/vornix/1", 1);
        Frame g;
        g.app.m_overlay = App::Overlay::Settings;
        g.draw();
        float y = g.find(App::Act::CloseOverlay)->rect.y;
        const float snap_h = rows + L::kSettingsSnapBaseHeight + L::kSettingsCloseRoom; // 634
        return y == (720 - snap_h) / 2.0f + snap_h - L::kSettingsCloseBottom ? "" : "snap card close at " + std::to_string(y);
    });
    EXPECT_EQ(r, "");

    Frame f;
    f.app.m_overlay = App::Overlay::Settings;
    f.draw();
    EXPECT_EQ(f.count(Act::SettingsLang), 23);
    EXPECT_EQ(f.count(Act::SettingsTheme), 3);
    const float card_h = rows + L::kSettingsBaseHeight + L::kSettingsCloseRoom;
    EXPECT_FLOAT_EQ(f.find(Act::CloseOverlay)->rect.y, (720 - card_h) / 2.0f + card_h - L::kSettingsCloseBottom);
    EXPECT_EQ(f.count(Act::ClearFileManager), 0);
    f.app.m_fm_text = "nemo %s";
    f.draw();
    EXPECT_EQ(f.count(Act::ClearFileManager), 1);

    // The Snap's variables are read once, when the App is made.
    unsetenv("SNAP_VERSION");
    Frame about;
    about.app.m_overlay = App::Overlay::About;
    about.draw();
    EXPECT_FLOAT_EQ(about.find(Act::CloseOverlay)->rect.y,
                    (720 - L::kAboutHeight) / 2.0f + L::kAboutHeight - L::kAboutCloseBottom);
    EXPECT_EQ(about.count(Act::LinkWebsite), 1);
    setenv("SNAP_VERSION", "1.0.2", 1);
    setenv("SNAP_REVISION", "", 1);
    Frame snap_about;
    snap_about.app.m_overlay = App::Overlay::About;
    snap_about.draw();
    EXPECT_FLOAT_EQ(snap_about.find(Act::CloseOverlay)->rect.y,
                    (720 - L::kAboutSnapHeight) / 2.0f + L::kAboutSnapHeight - L::kAboutCloseBottom);
    unsetenv("SNAP_VERSION");
    unsetenv("SNAP_REVISION");
}

// The About card names its maker once and shows the icon the toolbar shows: the same picture at
// the same places of each, its gradient corners and its white broom.
TEST_F(Render, AboutNamesTheMakerOnceWithTheToolbarsIcon) {
    Frame f;
    f.app.m_overlay = App::Overlay::About;
    f.draw();
    int named = 0;
    for (const TextExtent& t : f.app.painter().texts())
        named += t.text.find(VORNIX_MAKER) != std::string::npos;
    EXPECT_EQ(named, 1);
    // Where each icon lies: the toolbar's at its edge, the card's centred above the name.
    const App::HitTarget* name = nullptr;
    for (const App::HitTarget& t : f.app.painter().targets())
        if (t.key == "about") name = &t;
    ASSERT_NE(name, nullptr);
    const RectF toolbar{L::kToolbarEdge, 10, 26, 26};
    const RectF card{name->rect.x + (name->rect.w - 72) / 2, name->rect.y - 88, 72, 72};
    Frame plain;
    plain.draw();
    auto rgb = [](const std::string& hex) {
        return std::array<int, 3>{std::stoi(hex.substr(1, 2), nullptr, 16), std::stoi(hex.substr(3, 2), nullptr, 16),
                                  std::stoi(hex.substr(5, 2), nullptr, 16)};
    };
    // Points of the picture away from its edges and from the broom's thin lines.
    const std::pair<float, float> points[] = {{0.2f, 0.8f}, {0.85f, 0.15f}, {0.5f, 0.9f}, {0.3f, 0.3f}};
    for (const auto& [u, v] : points) {
        SCOPED_TRACE(std::to_string(u) + ", " + std::to_string(v));
        const std::string a = plain.pixel(static_cast<int>(toolbar.x + u * toolbar.w), static_cast<int>(toolbar.y + v * toolbar.h));
        const std::string b = f.pixel(static_cast<int>(card.x + u * card.w), static_cast<int>(card.y + v * card.h));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgb(a)[k], rgb(b)[k], 40) << a << " in the toolbar, " << b << " in the card";
    }
}

// Each target says what it is, what it reads and its state, in reading order, for assistive
// technology; act and key name the same control from frame to frame.
TEST_F(Render, TargetsDescribeTheirControls) {
    Frame f;
    fill_sample(f.app);
    f.app.shared()->cats[0].items[1].selected = true;
    f.app.m_selection = "alpha";
    f.draw();
    const App::HitTarget* rescan = f.find(Act::Rescan);
    const App::HitTarget* settings = f.find(Act::AppMenu);
    const App::HitTarget* about = f.find(Act::About);
    ASSERT_TRUE(rescan && settings && about);
    // The list is in reading order: the toolbar from left to right.
    EXPECT_LT(rescan, settings);
    EXPECT_LT(settings, about);
    EXPECT_EQ(rescan->text, "Rescan");
    EXPECT_EQ(settings->role, Role::ToggleButton);
    EXPECT_FALSE(settings->state.checked);

    const App::HitTarget* open = f.find(Act::SelectCategory, 0);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->role, Role::ListItem);
    EXPECT_TRUE(open->state.selected);
    EXPECT_EQ(open->key, "alpha");
    EXPECT_FALSE(f.find(Act::SelectCategory, 1)->state.selected);
    EXPECT_FALSE(f.find(Act::SelectOverview)->state.selected);

    const App::HitTarget* safe = f.find(Act::SelectAllSafe);
    const App::HitTarget* folder = f.find(Act::RevealCategory);
    ASSERT_TRUE(safe && folder);
    EXPECT_LT(safe, folder) << "the header's buttons read from left to right";
    EXPECT_EQ(folder->key, "alpha");

    const App::HitTarget* row = f.find(Act::ToggleItem, 1);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->role, Role::CheckBox);
    EXPECT_TRUE(row->state.checked);
    EXPECT_EQ(row->text, "a2");
    EXPECT_EQ(row->key, "/tmp/items/a2");
    EXPECT_FALSE(f.find(Act::ToggleItem, 0)->state.checked);

    // The dimmed Cancel stays a target, marked as not sensitive.
    f.app.m_cleaning = true;
    f.draw();
    ASSERT_TRUE(f.find(Act::CancelScan));
    EXPECT_FALSE(f.find(Act::CancelScan)->state.sensitive);
    EXPECT_TRUE(f.find(Act::About)->state.sensitive);
    f.app.m_cleaning = false;

    SettingsStore::instance().mutable_get().theme = "dark";
    f.app.m_overlay = App::Overlay::Settings;
    f.app.m_fm_text = "nemo %s";
    f.app.m_fm_editing = true;
    f.draw();
    ASSERT_TRUE(first_in_overlay(f));
    EXPECT_EQ(first_in_overlay(f)->role, Role::Dialog);
    EXPECT_EQ(first_in_overlay(f)->text, "Settings");
    EXPECT_TRUE(f.find(Act::AppMenu) == nullptr) << "the card covers the toolbar";
    for (const choice::Theme& theme : choice::kThemes) {
        const App::HitTarget* t = f.find(Act::SettingsTheme, theme.index);
        ASSERT_TRUE(t) << theme.value;
        EXPECT_EQ(t->role, Role::RadioButton);
        EXPECT_EQ(t->state.checked, std::string(theme.value) == "dark") << theme.value;
    }
    const App::HitTarget* field = f.find(Act::EditFileManager);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->role, Role::TextField);
    EXPECT_EQ(field->text, "File manager command"); // its label; the command is its value
    EXPECT_EQ(field->value, "nemo %s");
    EXPECT_TRUE(field->state.focused);
    EXPECT_FALSE(f.find(Act::SettingsLang, choice::kLanguageAuto)->state.checked);
    const std::vector<LanguageInfo> langs = I18n::available();
    for (size_t j = 0; j < langs.size(); ++j) {
        const App::HitTarget* t = f.find(Act::SettingsLang, choice::kFirstLanguage + static_cast<int>(j));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->key, langs[j].code);
        EXPECT_EQ(t->state.checked, langs[j].code == "en") << langs[j].code;
    }
}

TEST_F(Render, ColourHelpers) {
    Rgb c{9, 9, 9};
    EXPECT_TRUE(hex_to_rgb("#ff599e", c));
    EXPECT_DOUBLE_EQ(c.r, 1.0);
    EXPECT_DOUBLE_EQ(c.g, 89 / 255.0);
    EXPECT_DOUBLE_EQ(c.b, 158 / 255.0);
    EXPECT_TRUE(hex_to_rgb("FF599E", c));
    for (const char* bad : {"#FFF", "##FF599E", "#FF599G", "#", "", "FF599E0"}) {
        Rgb untouched{0.5, 0.5, 0.5};
        EXPECT_FALSE(hex_to_rgb(bad, untouched)) << bad;
        EXPECT_DOUBLE_EQ(untouched.r, 0.5);
    }
    EXPECT_EQ(rgb_to_hex({1.2, -0.1, 0.5}), "#FF0080");
    EXPECT_EQ(rgb_to_hex({0.998, 0, 0}), "#FE0000");
    EXPECT_EQ(rgb_to_hex({0.999, 0, 0}), "#FF0000");
    // Far outside int's range, infinite or not a number: clamped before any conversion.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(rgb_to_hex({1e300, -1e300, std::nan("")}), "#FF0000");
    EXPECT_EQ(rgb_to_hex({-inf, inf, 2147483648.0 / 255}), "#00FFFF");
    EXPECT_EQ(mix_hex("#FFFFFF", "#000000", 0.72), "#B8B8B8");
    EXPECT_EQ(mix_hex("nope", "#000000", 0.72), "nope");
    EXPECT_EQ(mix_hex("#E5484D", "#FFFFFF", 0.72), "#EC7B7F");
    EXPECT_EQ(rgb_to_hex(hsb(1, 1, 1)), "#FF0000");
    EXPECT_EQ(rgb_to_hex(hsb(0, 1, 1)), "#FF0000");
    EXPECT_EQ(rgb_to_hex(hsb(-0.25, 1, 1)), rgb_to_hex(hsb(0.75, 1, 1)));
    EXPECT_EQ(rgb_to_hex(hsb(1.0 / 3, 2, 1)), "#00FF00"); // saturation clamped
    EXPECT_EQ(Palette::light().window, "#F2F1F4");
    EXPECT_EQ(Palette::dark_().window, "#1C1C1E");
    EXPECT_TRUE(Palette::dark_().dark);
}

TEST_F(Render, TextHelpers) {
    Frame f;
    Painter& a = f.app.painter();
    const App::Font body = App::Font::Body;
    const std::string hello = "Hello world";
    EXPECT_EQ(a.truncate_to_width(hello, body, 0), "");
    EXPECT_EQ(a.truncate_to_width(hello, body, 1000), hello);
    EXPECT_EQ(a.truncate_to_width(hello, body, a.measure_text("Hello w…", body)), "Hello w…");
    EXPECT_EQ(a.truncate_to_width(hello, body, a.measure_text("Hello w…", body) - 1), "Hello …");
    EXPECT_EQ(a.truncate_to_width("W", body, 2), "…");
    EXPECT_EQ(a.truncate_to_width("Wide", body, 1), "…");
    // Characters are never split: an invalid byte shows as one replacement character.
    EXPECT_EQ(a.truncate_to_width("é\xFFéééééééé", body, a.measure_text("é\xEF\xBF\xBD…", body)),
              "é\xEF\xBF\xBD…");

    const std::string path = "/home/someone/projects/abcdefghijklmnopq"; // 40 characters
    ASSERT_EQ(g_utf8_strlen(path.c_str(), -1), 40);
    const std::string twenty = path.substr(0, 10) + "…" + path.substr(30);
    EXPECT_EQ(a.truncate_path_middle(path, body, a.measure_text(path, body) - 1), twenty); // never more than half
    EXPECT_EQ(a.truncate_path_middle(path, body, a.measure_text(twenty, body) - 1),
              path.substr(0, 10) + "…" + path.substr(31));
    EXPECT_EQ(a.truncate_path_middle("abc", body, 5), a.truncate_to_width("abc", body, 5));
    EXPECT_EQ(a.truncate_path_middle(path, body, 0), "");

    // Each line fits as it is drawn: without the space it broke at, which would cut its last word.
    const double width = a.measure_text("alpha beta", body) + 2;
    const std::vector<std::string> lines = a.wrap_text("alpha beta gamma", body, width);
    EXPECT_EQ(lines, (std::vector<std::string>{"alpha beta", "gamma"}));
    for (const std::string& line : lines) EXPECT_EQ(a.truncate_to_width(line, body, width), line);
    EXPECT_TRUE(a.wrap_text("", body, 100).empty());
    EXPECT_EQ(a.wrap_text("Supercalifragilistic", body, 30).size() > 1, true); // broken between characters
}

TEST_F(Render, ShapesAndRightToLeftPrimitives) {
    Frame f(500, 60);
    Painter& a = f.app.painter();
    auto segments = [&](const RectF& r, double radius) {
        int curves = 0;
        f.paint([&] {
            cairo_new_path(a.cr());
            a.round_rect_path(r, radius);
            cairo_path_t* p = cairo_copy_path(a.cr());
            for (int i = 0; i < p->num_data; i += p->data[i].header.length)
                curves += p->data[i].header.type == CAIRO_PATH_CURVE_TO;
            cairo_path_destroy(p);
        });
        return curves;
    };
    EXPECT_EQ(segments({0, 0, 20, 10}, 0.4), 0); // a plain rectangle
    EXPECT_GT(segments({0, 0, 20, 10}, 8), 0);   // a capsule of radius 5

    // A bar of 200 px with a tiny share shows a 5-px stub; a share above 1 fills it.
    auto filled_width = [&](double fraction) {
        f.paint([&] {
            a.fill_rect({0, 0, 500, 60}, "#FFFFFF");
            a.draw_bar({10, 20, 200, 8}, fraction, "#000000");
        });
        int w = 0;
        for (int x = 0; x < 500; ++x) w += f.pixel(x, 24) == "#000000";
        return w;
    };
    EXPECT_NEAR(filled_width(0.001), 5, 1);
    EXPECT_EQ(filled_width(0), 0);
    EXPECT_EQ(filled_width(-1), 0);
    EXPECT_NEAR(filled_width(3), 200, 2); // the rounded ends are antialiased

    I18n::instance().set_language("he");
    a.set_rtl(true);
    f.paint([&] {
        a.fill_rect({0, 0, 500, 60}, "#FFFFFF");
        a.draw_label("Wide text", App::Font::Body, {10, 0, 100, 20}, "#000000");
        a.draw_hairline(40.2, 0, 100);
    });
    int rightmost = 0;
    for (int x = 0; x < 500; ++x)
        for (int y = 0; y < 20; ++y)
            if (f.pixel(x, y) != "#FFFFFF") rightmost = x;
    EXPECT_NEAR(rightmost, 489, 2);
    EXPECT_EQ(f.pixel(450, 40), Palette::light().divider);
    EXPECT_EQ(f.pixel(50, 40), "#FFFFFF");
    EXPECT_EQ(a.ltr("1.2 GB"), "\xE2\x81\xA6" "1.2 GB\xE2\x81\xA9");
    a.set_rtl(false);
    EXPECT_EQ(a.ltr("1.2 GB"), "1.2 GB");
}

// ---- What the frame tells, read from the texts it painted ----

const TextExtent* painted(const Frame& f, const std::string& text) {
    for (const TextExtent& t : f.app.painter().texts())
        if (t.text == text) return &t;
    return nullptr;
}

// The brightest and darkest channel sums within a rectangle of the last frame.
std::pair<int, int> light_range(const Frame& f, const RectF& r) {
    int lo = 3 * 255, hi = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
        for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x) {
            Rgb c;
            hex_to_rgb(f.pixel(x, y), c);
            const int sum = static_cast<int>((c.r + c.g + c.b) * 255);
            lo = std::min(lo, sum), hi = std::max(hi, sum);
        }
    return {lo, hi};
}

// Two halves put the labels at three and nine o'clock, where the ring's band is narrower than
// the text: they go beside the ring, inside the card, with a leader line in the slice's colour.
// A label that fits stays inside its slice. A highlighted group is named in the centre.
TEST_F(Render, DonutLabelsStayReadable) {
    Frame f;
    f.app.shared()->cats = {scanned(test_def("a", GroupKind::Ides), {test_item("x", 900 << 20)}),
                            scanned(test_def("b", GroupKind::Java), {test_item("y", 900 << 20)})};
    f.draw();
    const float R = L::kDonutMaxDiameter / 2, r_in = 0.58f * R;
    const float cx = kPageX + L::kDonutInset + L::kDonutLabelRoom + R,
                cy = kHeroY + L::kDonutCardTop + L::kDonutCardHeight / 2;
    const RectF card{kPageX, kHeroY + L::kDonutCardTop, kPageW, L::kDonutCardHeight};
    std::vector<const TextExtent*> labels;
    for (const TextExtent& t : f.app.painter().texts())
        if (t.text == fmt::bytes_short(900 << 20)) labels.push_back(&t);
    ASSERT_EQ(labels.size(), 2u);
    // The centre gives the total as precisely as the headline, over all areas, not one area's name.
    auto at_centre = [&](const std::string& text) {
        for (const TextExtent& t : f.app.painter().texts())
            if (t.text == text && std::fabs(t.rect.x + t.rect.w / 2 - cx) < 2 && std::fabs(t.rect.y - cy) < 40)
                return true;
        return false;
    };
    EXPECT_TRUE(at_centre(fmt::bytes(1800 << 20)));
    EXPECT_TRUE(at_centre("all areas"));
    EXPECT_FALSE(at_centre(tr(catalog::group_title(GroupKind::Ides))));
    for (const TextExtent* t : labels) {
        const RectF& b = t->rect;
        SCOPED_TRACE(testing::Message() << b.x << "," << b.y << " " << b.w << "x" << b.h);
        // Beside the ring: every corner outside its outer edge, and within the card.
        for (float x : {b.x, b.x + b.w})
            for (float y : {b.y, b.y + b.h}) EXPECT_GT(std::hypot(x - cx, y - cy), R);
        EXPECT_GE(b.x, card.x);
        EXPECT_LE(b.x + b.w, card.x + card.w);
        EXPECT_LT(std::fabs(b.y + b.h / 2 - cy), 12) << "level with the middle of the ring";
    }
    // The leader line between the ring and the label at three o'clock is in the slice's colour.
    const TextExtent* right = labels[0]->rect.x > cx ? labels[0] : labels[1];
    const int ly = static_cast<int>(right->rect.y + right->rect.h / 2);
    std::string line = "#FFFFFF";
    for (int y = ly - 2; y <= ly + 2; ++y) {
        const std::string px = f.pixel(static_cast<int>(cx + R + 6), y);
        if (distance(px, catalog::group_color(GroupKind::Ides)) < distance(line, catalog::group_color(GroupKind::Ides)))
            line = px;
    }
    EXPECT_LT(distance(line, catalog::group_color(GroupKind::Ides)), distance(line, f.app.painter().palette().bar))
        << line;

    // 40, 20, 20 and 20: the second slice spans six o'clock, where its label fits inside the
    // band; it is drawn there in a colour that reads on the slice.
    const int64_t mib = int64_t{1} << 20;
    f.app.shared()->cats = {scanned(test_def("a", GroupKind::Ides), {test_item("x", 400 * mib)}),
                            scanned(test_def("b", GroupKind::Java), {test_item("y", 200 * mib)}),
                            scanned(test_def("c", GroupKind::JavaScript), {test_item("z", 200 * mib)}),
                            scanned(test_def("d", GroupKind::Python), {test_item("w", 200 * mib)})};
    auto label_at_six = [&]() -> const TextExtent* {
        for (const TextExtent& t : f.app.painter().texts())
            if (t.text == fmt::bytes_short(200 * mib) && std::fabs(t.rect.x + t.rect.w / 2 - cx) < 2) return &t;
        return nullptr;
    };
    f.draw();
    const TextExtent* six = label_at_six();
    ASSERT_NE(six, nullptr);
    const float my = six->rect.y + six->rect.h / 2 - cy;
    EXPECT_GT(my, r_in);
    EXPECT_LT(my, R);
    EXPECT_LT(light_range(f, six->rect).first, 3 * 120) << "dark on the bright yellow of Java & Gradle";

    // Another group highlighted, the slice is pale: its label is no longer white on it, and the
    // centre names the highlighted group with its share and size instead of the largest group.
    f.app.m_highlight_group = static_cast<int>(GroupKind::Python);
    f.draw();
    six = label_at_six();
    ASSERT_NE(six, nullptr);
    EXPECT_LT(light_range(f, six->rect).first, 3 * 200) << "a label darker than the pale slice";
    int shares = 0, largest_titles = 0, highlighted_titles = 0;
    for (const TextExtent& t : f.app.painter().texts()) {
        shares += t.text == "20 %";
        largest_titles += t.text == "IDEs & editors";
        highlighted_titles += t.text == "Python";
    }
    EXPECT_EQ(shares, 4) << "three in the legend and one in the centre";
    EXPECT_EQ(highlighted_titles, 2);
    EXPECT_EQ(largest_titles, 1) << "only in the legend: the centre names the highlighted group";
}

// What a scan leaves, row by row: a category not reached says "not scanned" once no scan runs
// (while one runs it is waiting its turn), an entry that took too long is never shown as 0 B, and
// a category whose listing took too long says so too.
TEST_F(Render, UnscannedAndTimedOutAreNamedAsSuch) {
    Frame f;
    Item slow = test_item("slow", -1); // as the scan leaves it: no size
    slow.timed_out = true;
    CatState listing = scanned(test_def("listing", GroupKind::Java), {test_item("y", 1 << 20)});
    listing.timed_out = true;
    f.app.shared()->cats = {scanned(test_def("a", GroupKind::Ides), {test_item("x", 5 << 20), slow}),
                            unscanned(test_def("later", GroupKind::Logs)), listing};
    f.app.m_scanning = true;
    f.draw();
    EXPECT_NE(painted(f, "scanning …"), nullptr);
    EXPECT_EQ(painted(f, "not scanned"), nullptr);
    f.app.m_scanning = false;
    f.draw();
    EXPECT_NE(painted(f, "not scanned"), nullptr);
    EXPECT_NE(painted(f, "at least 5.00 MB · timed out"), nullptr);
    EXPECT_NE(painted(f, "at least 1.00 MB · timed out"), nullptr);
    f.app.m_selection = "a";
    f.draw();
    EXPECT_NE(painted(f, "not measured — took too long"), nullptr);
    EXPECT_EQ(painted(f, "0 B"), nullptr);
}

// A hint too long for the settings card wraps onto more lines, and the card grows to hold them.
TEST_F(Render, LongSettingsHintsWrap) {
    Frame f;
    f.app.m_overlay = App::Overlay::Settings;
    f.draw();
    const float english = f.find(Act::CloseOverlay, 0) ? f.find(Act::CloseOverlay, 0)->rect.y : 0;
    I18n::instance().set_language("de");
    f.draw();
    const std::string hint = tr("Empty uses the system default. %s becomes the path.");
    std::string shown;
    int lines = 0;
    for (const TextExtent& t : f.app.painter().texts())
        if (hint.find(t.text) != std::string::npos && t.text.size() > 4) shown += t.text, ++lines;
    EXPECT_GE(lines, 2);
    auto words = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
        return text;
    };
    EXPECT_EQ(words(shown), words(hint)) << "every word shown, none cut off";
    EXPECT_GT(f.find(Act::CloseOverlay, 0)->rect.y, english) << "the Close button moved down with the card";
}

// On a wide window the pages keep a readable width, centred, and a legend row keeps a group's
// name near its figures.
TEST_F(Render, WideWindowsKeepAReadableWidth) {
    Frame f(1920, 1080);
    fill_sample(f.app);
    f.draw();
    const RectF legend = f.find(Act::LegendEntry, static_cast<int>(GroupKind::Ides))->rect;
    EXPECT_LE(legend.w, L::kLegendMaxWidth + 6);
    const RectF consumer = f.find(Act::TopConsumer, 0)->rect;
    EXPECT_LE(consumer.w, L::kPageMaxWidth);
    const RectF content = f.app.m_r_content;
    EXPECT_NEAR((consumer.x - content.x) - (content.x + content.w - consumer.x - consumer.w), -28 + 24, 30)
        << "centred in the content region";
    f.app.m_selection = "alpha";
    f.draw();
    EXPECT_LE(f.find(Act::ToggleItem, 0)->rect.w, L::kPageMaxWidth);
}

// A sidebar longer than its region shows a scroll thumb; the open category keeps its place when
// rows above it go, and a category opened from elsewhere is brought into view.
TEST_F(Render, TheSidebarKeepsTheOpenCategoryInView) {
    Frame f(1100, 720);
    std::vector<CatState> cats;
    for (int i = 0; i < 14; ++i)
        cats.push_back(scanned(test_def("c" + std::to_string(i), static_cast<GroupKind>(i % 8)),
                               {test_item("x", (100 - i) << 20)}));
    f.app.shared()->cats = cats;
    f.draw();
    ASSERT_GT(f.app.m_sidebar_height, f.app.m_r_sidebar.h);
    const RectF sb = f.app.m_r_sidebar;
    bool thumb = false;
    for (int y = static_cast<int>(sb.y); y < static_cast<int>(sb.y + sb.h); y += 4)
        thumb |= f.pixel(static_cast<int>(sb.x + sb.w - 4), y) != f.pixel(static_cast<int>(sb.x + sb.w - 12), y);
    EXPECT_TRUE(thumb);

    // Opened from the overview's list while its row is far below: scrolled into view.
    f.app.m_selection = "c13";
    f.draw();
    const RectF opened = f.find(Act::SelectCategory, 13)->rect;
    EXPECT_GE(opened.y, sb.y);
    EXPECT_LE(opened.y + opened.h, sb.y + sb.h);
    // Two categories above it are emptied by a deletion and disappear: it stays where it was.
    const float before = opened.y;
    f.app.shared()->cats[5].items.clear();
    f.app.shared()->cats[13 - 8].items.clear();
    f.app.shared()->cats[12].items.clear();
    f.draw();
    ASSERT_NE(f.find(Act::SelectCategory, 13), nullptr);
    EXPECT_FLOAT_EQ(f.find(Act::SelectCategory, 13)->rect.y, before);

    // Opened from elsewhere while the sidebar shows its end: the first row of a group comes into
    // view with the group's header whole above it, not cut at the edge.
    f.app.m_sidebar_scroll = 1e6;
    f.draw();
    f.app.m_selection = "c1";
    f.draw();
    const HitTarget* header = nullptr;
    for (const HitTarget& t : f.app.painter().targets())
        if (t.role == Role::Heading && t.section == Section::Sidebar && t.key == catalog::group_key(GroupKind::Android))
            header = &t;
    ASSERT_NE(header, nullptr);
    EXPECT_GE(header->bounds.y, sb.y);
    EXPECT_LT(header->bounds.y, f.find(Act::SelectCategory, 1)->rect.y);
}

// The confirmation lists every item, Risky first (a kept version among them, marked "kept"),
// then Caution, then Safe, each with its category, path and size; what a running program uses is
// listed apart as staying and not counted. The list scrolls inside the card, by wheel and by key,
// and each row tells a screen reader its full path. Its delete button is the one destructive
// face, which the cards' Close buttons do not wear.
TEST_F(Render, TheConfirmationListsWhatGoes) {
    Frame f;
    std::vector<Item> items;
    const SafetyLevel levels[] = {SafetyLevel::Safe, SafetyLevel::Caution, SafetyLevel::Safe, SafetyLevel::Safe,
                                  SafetyLevel::Risky, SafetyLevel::Risky, SafetyLevel::Safe, SafetyLevel::Caution};
    for (int k = 0; k < 8; ++k) {
        items.push_back(test_item("item" + std::to_string(k), (k + 1) << 20, levels[k]));
        items.back().path = home.mkdirs("confirm-render/a-rather-long-folder-name/" + items.back().name);
        items.back().selected = true;
    }
    items[4].keep_hint = true;
    items[3].in_use_by = "java (4242)";
    f.app.shared()->cats = {scanned(test_def("a", GroupKind::Ides), items)};
    f.app.confirm_clean();
    ASSERT_EQ(f.app.m_overlay, App::Overlay::Dialog);
    // Until the pre-checks answer, what the scan found in use stays: 36 MB of 8 items, less 4 MB.
    EXPECT_EQ(f.app.m_dialog_message, "7 items · 32.00 MB");
    std::string rows;
    for (const App::DialogRow& r : *f.app.m_dialog_rows)
        rows += (r.kind == App::DialogRow::Kind::Heading ? r.name : r.path.substr(r.path.rfind('/') + 1) + "=" + r.size) + " ";
    EXPECT_EQ(rows, "item5=6.00 MB item4=5.00 MB item7=8.00 MB item1=2.00 MB item6=7.00 MB item2=3.00 MB "
                    "item0=1.00 MB Will stay — not counted item3=4.00 MB ");
    EXPECT_TRUE((*f.app.m_dialog_rows)[1].kept);
    EXPECT_EQ((*f.app.m_dialog_rows)[0].second, "frees 6.00 MB");
    EXPECT_EQ(f.app.m_dialog_rows->back().second, "In use by java (4242)");
    std::vector<std::string> notes;
    for (const App::DialogNote& n : f.app.m_dialog_notes) notes.push_back(n.text);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "Checking which of them can be deleted …", "This frees 32.00 MB.",
                         "1 item will stay, for the reason given at the end of the list.",
                         "1 is marked Risky: its tool cannot recreate it.",
                         "1 is a kept version: the newest, or the one in use.",
                         "2 are marked Caution: they are recreated or downloaded again when needed, which costs "
                         "time, not data.",
                         "This cannot be undone. Caches and build folders are recreated by their tools; anything "
                         "marked Risky is not."}));
    f.draw();
    // Every row is there for a screen reader, with its full path, also those the list's view hides.
    int listed = 0;
    for (const HitTarget& t : f.app.painter().targets())
        if (t.role == Role::ListItem && t.section == Section::Overlay) {
            ++listed;
            EXPECT_NE(t.description.find(home.path() + "/confirm-render/a-rather-long-folder-name/item"), std::string::npos);
        }
    EXPECT_GE(listed, 4);
    // The list is taller than its view: the wheel and the keys move it, and the last row shows.
    ASSERT_GT(f.app.m_dialog_list.content, f.app.m_dialog_list.view);
    EXPECT_EQ(painted(f, "In use by java (4242)"), nullptr);
    f.app.on_wheel(550, 360, 1e6);
    f.draw();
    EXPECT_EQ(f.app.m_dialog_scroll, f.app.m_dialog_list.content - f.app.m_dialog_list.view);
    EXPECT_NE(painted(f, "In use by java (4242)"), nullptr);
    f.app.on_key(GDK_KEY_Page_Up, GdkModifierType(0));
    f.app.on_key(GDK_KEY_Page_Up, GdkModifierType(0));
    f.app.on_key(GDK_KEY_Page_Up, GdkModifierType(0));
    EXPECT_EQ(f.app.m_dialog_scroll, 0);
    // No program holds the item now: once the pre-checks answer, it goes with the rest.
    ASSERT_TRUE(wait_until([&] {
        f.app.on_poll();
        return !f.app.confirmation_pending();
    }));
    EXPECT_EQ(f.app.m_dialog_message, "8 items · 36.00 MB");
    EXPECT_EQ(f.app.m_dialog_notes[0].text, "This frees 36.00 MB.");
    EXPECT_EQ(f.app.m_dialog_rows->back().kind, App::DialogRow::Kind::Going);
    f.draw();
    const RectF del = f.find(Act::DialogButton, dialog_button::kConfirmDelete)->rect;
    // The gradient starts in the danger red at the button's left edge.
    EXPECT_COLOR_NEAR(f.pixel(static_cast<int>(del.x + 4), static_cast<int>(del.y + del.h / 2)), brand::kDanger, 40);
    const RectF cancel = f.find(Act::DialogButton, dialog_button::kDismiss)->rect;
    EXPECT_COLOR_NEAR(f.pixel(static_cast<int>(cancel.x + 4), static_cast<int>(cancel.y + cancel.h / 2)),
                      f.app.painter().palette().control, 4);
    for (App::Overlay card : {App::Overlay::About, App::Overlay::Settings}) {
        f.app.m_overlay = card;
        f.draw();
        const RectF close = f.find(Act::CloseOverlay, 0)->rect;
        EXPECT_COLOR_NEAR(f.pixel(static_cast<int>(close.x + 4), static_cast<int>(close.y + close.h / 2)),
                          f.app.painter().palette().control, 4);
    }
}

} // namespace
