// SPDX-License-Identifier: GPL-3.0-or-later
// The text scale: the zoom steps the keys walk, the factor a frame is drawn at, and a window that
// follows it: the frame laid out in logical pixels, clicks and screen readers' extents turned
// between the two, the zoom kept in the settings file.
#include "fixture.h"
#include "frame.h"
#include "settings.h"
#include "text_scale.h"

#include <gtest/gtest.h>

namespace {

TEST(TextScale, ZoomStepsAndTheirEnds) {
    struct Case {
        int from, in, out;
    } const cases[] = {
        {100, 110, 90}, {110, 125, 100}, {200, 250, 175}, {300, 300, 250},
        {50, 67, 50},   {105, 110, 100}, // between steps: to the nearest one each way
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_scale::zoom_in(c.from), c.in) << c.from;
        EXPECT_EQ(text_scale::zoom_out(c.from), c.out) << c.from;
    }
}

TEST(TextScale, FrameScaleKeepsTheSmallestLayout) {
    struct Case {
        double desktop;
        int zoom;
        double width, height, want;
    } const cases[] = {
        {1, 100, 1100, 720, 1},     {1.5, 100, 1440, 900, 1.5}, {1, 150, 1920, 1200, 1.5},
        {1.5, 150, 1920, 1200, 2},  // 2.25 would leave less than 960 × 600
        {2, 100, 1100, 720, 1100.0 / 960},
        {2, 100, 900, 500, 1},      // a window smaller than the layout's least: not enlarged at all
        {1, 80, 1100, 720, 0.8},    {0, 100, 1100, 720, 1}, // a desktop that says nothing
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(text_scale::frame_scale(c.desktop, c.zoom, c.width, c.height, 960, 600), c.want)
            << c.desktop << " × " << c.zoom << "% at " << c.width << "x" << c.height;
}

class ZoomedWindow : public testing::Test {
protected:
    TempHome home;
    Frame f{1440, 900};

    void SetUp() override {
        SettingsStore::instance().mutable_get() = Settings{};
        auto shared = f.app.shared();
        shared->cats = two_categories();
    }
    void TearDown() override { SettingsStore::instance().mutable_get() = Settings{}; }

    void key(unsigned keyval) {
        f.app.on_key(keyval, GDK_CONTROL_MASK);
        f.draw();
    }
};

// Control+Plus and Control+Minus walk the steps and Control+0 goes back; each change is saved
// and the next frame is laid out at it.
TEST_F(ZoomedWindow, KeysZoomAndTheSettingsKeepIt) {
    f.draw();
    EXPECT_DOUBLE_EQ(f.app.painter().width(), 1440);
    for (unsigned plus : {GDK_KEY_plus, GDK_KEY_equal, GDK_KEY_KP_Add}) key(plus); // 110, 125, 150
    EXPECT_EQ(SettingsStore::instance().get().zoom, 150);
    EXPECT_DOUBLE_EQ(f.app.painter().width(), 960);
    EXPECT_DOUBLE_EQ(f.app.painter().height(), 600);
    SettingsStore::instance().mutable_get() = Settings{};
    SettingsStore::instance().load();
    EXPECT_EQ(SettingsStore::instance().get().zoom, 150);
    key(GDK_KEY_minus);
    EXPECT_EQ(SettingsStore::instance().get().zoom, 125);
    key(GDK_KEY_0);
    EXPECT_EQ(SettingsStore::instance().get().zoom, 100);
    EXPECT_DOUBLE_EQ(f.app.painter().width(), 1440);
    // Without Control the keys are no zoom keys.
    f.app.on_key(GDK_KEY_plus, static_cast<GdkModifierType>(0));
    EXPECT_EQ(SettingsStore::instance().get().zoom, 100);
}

// Drawn at 200 %, a button twice as large on the screen: a click on its place in window pixels
// reaches it, and a screen reader finds it there.
TEST_F(ZoomedWindow, ClicksAndExtentsFollowTheScale) {
    SettingsStore::instance().mutable_get().zoom = 200;
    f.resize(1920, 1200);
    f.draw();
    ASSERT_DOUBLE_EQ(f.app.painter().width(), 960);
    const App::HitTarget* about = f.find(App::Act::About);
    ASSERT_NE(about, nullptr);
    const RectF r = about->rect;

    // The toolbar's last button is About.
    AtkObject* root = f.app.m_accessible->standalone_root();
    AtkObject* toolbar = atk_object_ref_accessible_child(root, 0);
    AtkObject* button = atk_object_ref_accessible_child(toolbar, atk_object_get_n_accessible_children(toolbar) - 1);
    int x = 0, y = 0, w = 0, h = 0;
    atk_component_get_extents(ATK_COMPONENT(button), &x, &y, &w, &h, ATK_XY_WINDOW);
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({static_cast<int>(2 * r.x), static_cast<int>(2 * r.y),
                                                                static_cast<int>(2 * r.w), static_cast<int>(2 * r.h)}));
    g_object_unref(button);
    g_object_unref(toolbar);

    GdkEventButton press{};
    press.type = GDK_BUTTON_PRESS;
    press.button = 1;
    press.x = 2 * (r.x + r.w / 2);
    press.y = 2 * (r.y + r.h / 2);
    App::on_button_press_cb(nullptr, &press, &f.app);
    f.draw();
    EXPECT_EQ(f.app.m_overlay, App::Overlay::About);
}

} // namespace
