// Frames drawn headlessly: regions, hit targets, sampled pixels and the text helpers.
#include "fixture.h"
#include "frame.h"
#include "i18n.h"
#include "settings.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using Act = App::Act;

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
    app.m_cats = {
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
    for (const C& c : {C{600, 720, 204, 600}, C{1000, 720, 268, 600}, C{1100, 720, 268, 600}, C{1100, 100, 268, 0},
                       C{300, 119, 102, 0}}) {
        Frame f(c.w, c.h);
        f.draw();
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        expect_rect(f.app.m_r_toolbar, 0, 0, c.w, 46);
        expect_rect(f.app.m_r_footer, 0, c.h - 74.0f, c.w, 74);
        expect_rect(f.app.m_r_sidebar, 0, 46, c.sidebar_w, c.body_h);
        expect_rect(f.app.m_r_content, c.sidebar_w, 46, c.w - c.sidebar_w, c.body_h);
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
    EXPECT_NEAR(about.x + about.w, 1100 - 13.2, 0.01);
    EXPECT_FLOAT_EQ(about.y, 8);
    EXPECT_FLOAT_EQ(about.h, 30);
    EXPECT_LT(f.find(Act::AppMenu)->rect.x + f.find(Act::AppMenu)->rect.w, about.x);

    f.app.m_cleaning = true; // dimmed, but still recorded
    f.draw();
    EXPECT_EQ(f.count(Act::CancelScan), 1);
    EXPECT_EQ(f.count(Act::Rescan), 0);

    // The Settings button turns primary while its overlay is open: its face is the brand gradient.
    f.app.m_cleaning = false;
    f.app.m_fm_detected_valid = true; // no file-manager lookup in a unit test
    f.draw();
    RectF s = f.find(Act::AppMenu)->rect;
    EXPECT_COLOR_NEAR(f.pixel(static_cast<int>(s.x + 3), static_cast<int>(s.y + 15)), "#FFFFFF", 2);
    f.app.m_overlay = App::Overlay::Settings;
    f.draw();
    EXPECT_COLOR_NEAR(f.pixel(static_cast<int>(s.x + 3), static_cast<int>(s.y + 15)), "#A63A67", 12);
}

TEST_F(Render, SidebarListsGroupsAndHidesEmptyScannedCategories) {
    Frame f;
    fill_sample(f.app);
    f.app.m_cats.push_back(CatState{test_def("pending", GroupKind::Logs), {}, false, false});
    f.draw();
    expect_rect(f.find(Act::SelectOverview)->rect, 8, 54, 248, 46);
    // alpha, beta, gamma and the unscanned "pending"; the scanned empty one is hidden.
    EXPECT_EQ(f.count(Act::SelectCategory), 4);
    EXPECT_EQ(f.find(Act::SelectCategory, 3), nullptr);
    EXPECT_NE(f.find(Act::SelectCategory, 4), nullptr);
    EXPECT_EQ(f.count(Act::SelectManual), 0);
    f.app.m_manual.push_back(test_item("stuck", 10));
    f.draw();
    expect_rect(f.find(Act::SelectManual)->rect, 8, 104, 248, 46);
    // The first group header (26 px) follows the two fixed rows.
    expect_rect(f.find(Act::SelectCategory, 0)->rect, 8, 180, 248, 46);
}

TEST_F(Render, FooterRecordsTheDeleteButtonOnlyWithASelection) {
    Frame f;
    fill_sample(f.app);
    f.draw();
    EXPECT_EQ(f.count(Act::Clean), 0);
    f.app.m_cats[0].items[0].selected = true;
    f.draw();
    ASSERT_EQ(f.count(Act::Clean), 1);
    RectF b = f.find(Act::Clean)->rect;
    EXPECT_NEAR(b.x + b.w, 1100 - 22, 0.01);
    EXPECT_FLOAT_EQ(b.h, 36);
    EXPECT_FLOAT_EQ(b.y, 720 - 74 + 19);
}

TEST_F(Render, OverviewDonutAndBiggestConsumers) {
    Frame f;
    f.app.m_cats = {scanned(test_def("only", GroupKind::Ides), {test_item("x", 1 << 30)})};
    f.draw();
    // Content (268, 46); cards start 22 px in; the donut card is 148 px below the hero's top,
    // and the ring's centre 134 px below the donut card's top and 24 + 110 px from its left.
    const int cx = 268 + 22 + 24 + 110, cy = 46 + 22 + 148 + 134;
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
    f.app.m_cats.push_back(scanned(test_def("small", GroupKind::Java), {test_item("y", (1 << 30) / 3)}));
    f.draw();
    EXPECT_EQ(f.pixel(cx + 87, cy), "#FF5B54");
    EXPECT_EQ(f.pixel(cx - 61, cy - 61), "#FFB020");
    EXPECT_EQ(f.count(Act::LegendEntry), 2);
}

TEST_F(Render, BiggestConsumersKeepTheEightLargest) {
    Frame f(1100, 2000);
    for (int i = 0; i < 10; ++i)
        f.app.m_cats.push_back(
            scanned(test_def("c" + std::to_string(i), GroupKind::Ides), {test_item("x", (i + 1) * 1000000)}));
    f.draw();
    EXPECT_EQ(f.count(Act::TopConsumer), 8);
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
    f.app.m_cats = {scanned(test_def("e", GroupKind::Ides), {})};
    f.draw();
    EXPECT_EQ(f.app.m_content_height, f.app.m_r_content.h);
}

TEST_F(Render, PaletteSamples) {
    Frame f;
    fill_sample(f.app);
    f.draw();
    EXPECT_EQ(f.pixel(275, 300), "#F2F1F4"); // the left margin of the content
    // The hero gradient runs from pink at the top-left to orange at the bottom-right.
    const int hx = 268 + 22, hy = 46 + 22, hw = 1100 - 268 - 50;
    EXPECT_COLOR_NEAR(f.pixel(hx + 18, hy + 2), "#FF599E", 4);
    EXPECT_COLOR_NEAR(f.pixel(hx + hw - 18, hy + 126), "#FF9C6B", 4);
    f.app.m_palette = Palette::dark_();
    f.draw();
    EXPECT_EQ(f.pixel(275, 300), "#1C1C1E");
}

TEST_F(Render, DetailPageRowsAndSelectionTint) {
    Frame f;
    CategoryDef def = test_def("proj", GroupKind::Projects);
    std::vector<Item> items;
    for (int i = 0; i < 20000; ++i) items.push_back(test_item("item" + std::to_string(i), 20000 - i));
    items[0].selected = true;
    items[1].keep_hint = true;
    f.app.m_cats = {scanned(def, std::move(items))};
    f.app.m_selection = "proj";
    f.draw();
    EXPECT_EQ(f.count(Act::RevealCategory), 1);
    EXPECT_EQ(f.count(Act::SelectAllSafe), 1);
    EXPECT_EQ(f.count(Act::SelectNone), 1);
    // Rows are 96 high, 104 apart, starting 70 px below the header's top.
    expect_rect(f.find(Act::ToggleItem, 0)->rect, 290, 138, 782, 96);
    EXPECT_LE(f.count(Act::ToggleItem), 6);
    // A selected row is tinted with its group colour at 0.1 over the card.
    EXPECT_COLOR_NEAR(f.pixel(890, 138 + 85), mix_hex("#FF599E", "#FFFFFF", 0.1), 1);
    EXPECT_EQ(f.pixel(890, 138 + 104 + 85), "#FFFFFF");
    // The scroll thumb is at least 28 px long, 8 px inside the right edge.
    EXPECT_NE(f.pixel(1094, 52 + 14), "#F2F1F4");
    EXPECT_EQ(f.pixel(1094, 52 + 40), "#F2F1F4");

    // Scrolled to the middle, only the rows in sight are recorded, and none above the list.
    f.app.m_scroll = 104.0 * 10000;
    f.draw();
    EXPECT_GE(f.count(Act::ToggleItem), 4);
    EXPECT_LE(f.count(Act::ToggleItem), 7);
    for (const App::HitTarget& t : f.app.m_targets)
        if (t.act == Act::ToggleItem) {
            EXPECT_GE(t.index, 9995);
            EXPECT_LE(t.index, 10006);
            EXPECT_GE(t.rect.y, 138); // rows sliding under the header cannot be clicked there
        }
}

TEST_F(Render, RightToLeftMirrorsTargets) {
    I18n::instance().set_language("ar");
    Frame f;
    fill_sample(f.app);
    f.draw();
    EXPECT_TRUE(f.app.m_rtl);
    expect_rect(f.find(Act::SelectOverview)->rect, 1100 - 8 - 248, 54, 248, 46);
    const RectF about = f.find(Act::About)->rect;
    EXPECT_NEAR(about.x, 13.2, 0.01);
    EXPECT_EQ(f.pixel(1100 - 275, 300), "#F2F1F4");
    f.click(Act::SelectCategory, 1);
    EXPECT_EQ(f.app.m_selection, "beta");
}

TEST_F(Render, OverlayTakesOverTheTargets) {
    Frame f(1100, 720);
    fill_sample(f.app);
    f.app.m_cats[0].items[0].selected = true;
    f.app.show_dialog("Title", "one\ntwo\nthree", {{0, "Cancel", false, true}, {1, "Delete", true, false}});
    f.draw();
    ASSERT_FALSE(f.app.m_targets.empty());
    EXPECT_EQ(f.app.m_targets[0].act, Act::CloseOverlay);
    expect_rect(f.app.m_targets[0].rect, 0, 0, 1100, 720);
    EXPECT_EQ(f.count(Act::Clean), 0);
    EXPECT_EQ(f.count(Act::SelectOverview), 0);
    // Three lines: 210 high, centred; Delete at the right, Cancel 10 px to its left.
    const RectF del = f.find(Act::DialogButton, 1)->rect, cancel = f.find(Act::DialogButton, 0)->rect;
    EXPECT_FLOAT_EQ(del.y, (720 - 210) / 2.0f + 210 - 48);
    EXPECT_FLOAT_EQ(del.x + del.w, (1100 - 460) / 2.0f + 460 - 24);
    EXPECT_FLOAT_EQ(cancel.x + cancel.w, del.x - 10);

    f.resize(400, 720);
    f.draw();
    EXPECT_FLOAT_EQ(f.find(Act::DialogButton, 1)->rect.x + f.find(Act::DialogButton, 1)->rect.w,
                    (400 - 340) / 2.0f + 340 - 24);
}

TEST_F(Render, SettingsAndAboutCards) {
    Frame f;
    f.app.m_overlay = App::Overlay::Settings;
    f.app.m_fm_detected_valid = true; // no file-manager lookup in a unit test
    f.draw();
    EXPECT_EQ(f.count(Act::SettingsLang), 23);
    EXPECT_EQ(f.count(Act::SettingsTheme), 3);
    // 22 languages: the card is 26 × 8 + 332 + 76 = 616 high; Close sits 44 px above its bottom.
    EXPECT_FLOAT_EQ(f.find(Act::CloseOverlay)->rect.y, (720 - 616) / 2.0f + 616 - 44);
    EXPECT_EQ(f.count(Act::ClearFileManager), 0);
    f.app.m_fm_text = "nemo %s";
    f.draw();
    EXPECT_EQ(f.count(Act::ClearFileManager), 1);

    std::string r = in_child([] {
        setenv("SNAP", "/snap/vornix/1", 1);
        Frame g;
        g.app.m_overlay = App::Overlay::Settings;
        g.app.m_fm_detected_valid = true;
        g.draw();
        float y = g.find(App::Act::CloseOverlay)->rect.y;
        return y == (720 - 634) / 2.0f + 634 - 44 ? "" : "snap card close at " + std::to_string(y);
    });
    EXPECT_EQ(r, "");

    unsetenv("SNAP_VERSION");
    f.app.m_overlay = App::Overlay::About;
    f.draw();
    EXPECT_FLOAT_EQ(f.find(Act::CloseOverlay)->rect.y, (720 - 340) / 2.0f + 340 - 46);
    EXPECT_EQ(f.count(Act::LinkWebsite), 1);
    setenv("SNAP_VERSION", "1.0.2", 1);
    setenv("SNAP_REVISION", "", 1);
    f.draw();
    EXPECT_FLOAT_EQ(f.find(Act::CloseOverlay)->rect.y, (720 - 360) / 2.0f + 360 - 46);
    unsetenv("SNAP_VERSION");
    unsetenv("SNAP_REVISION");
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
    App& a = f.app;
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

    std::vector<std::string> lines = a.wrap_text("alpha beta gamma", body, a.measure_text("alpha beta", body) + 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0] + lines[1], "alpha beta gamma");
    EXPECT_TRUE(a.wrap_text("", body, 100).empty());
    EXPECT_EQ(a.wrap_text("Supercalifragilistic", body, 30).size() > 1, true); // broken between characters
}

TEST_F(Render, ShapesAndRightToLeftPrimitives) {
    Frame f(500, 60);
    App& a = f.app;
    auto segments = [&](const RectF& r, double radius) {
        int curves = 0;
        f.paint([&] {
            cairo_new_path(a.m_cr);
            a.round_rect_path(r, radius);
            cairo_path_t* p = cairo_copy_path(a.m_cr);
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
    a.m_rtl = true;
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
    a.m_rtl = false;
    EXPECT_EQ(a.ltr("1.2 GB"), "1.2 GB");
}

} // namespace
