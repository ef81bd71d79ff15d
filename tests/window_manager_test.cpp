// SPDX-License-Identifier: GPL-3.0-or-later
#include "file_text.h"
#include "fixture.h"
#include "paths.h"
#include "window_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The one instance outlives each TempHome, so its path has to follow the current environment
// instead of the first home it saw.
WindowManager& wm() {
    return WindowManager::instance();
}

// The order matters for the brace lists below: {1400, 900, 100, 50, true, false} is 1400 by 900 at
// (100, 50), not maximized. save() takes the place first and the size second.
struct Want {
    int width, height, x, y;
    bool has_position, maximized;
};

// Demands a valid geometry, so tests of absent files check the flag themselves. The checks are
// non-fatal: one run reports every field that differs, labelled with `what`.
void expect_geometry(const WindowGeometry& g, const Want& w, const std::string& what) {
    EXPECT_TRUE(g.valid) << what;
    EXPECT_EQ(g.width, w.width) << what;
    EXPECT_EQ(g.height, w.height) << what;
    EXPECT_EQ(g.x, w.x) << what;
    EXPECT_EQ(g.y, w.y) << what;
    EXPECT_EQ(g.has_position, w.has_position) << what;
    EXPECT_EQ(g.maximized, w.maximized) << what;
}

TEST(WindowGeometryStore, NoFileIsNotValid) {
    TempHome home;
    EXPECT_EQ(wm().path(), home.path() + "/.config/Vornix/geometry.json");
    WindowGeometry g = wm().load();
    EXPECT_FALSE(g.valid);
    // Without a file the size stays 0; the 1100 by 720 fallback belongs to files that were read,
    // even empty ones.
    EXPECT_EQ(g.width, 0);
    EXPECT_EQ(g.height, 0);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_FALSE(g.has_position);
    EXPECT_FALSE(g.maximized);
}

TEST(WindowGeometryStore, SaveWritesSevenLinesAndLoadsBack) {
    TempHome home;
    wm().save(100, 50, 1400, 900, false);
    // The whole text is compared, so key order, indentation and the final newline are fixed too.
    EXPECT_EQ(read_file(wm().path()), "{\n  \"width\": 1400,\n  \"height\": 900,\n  \"x\": 100,\n  \"y\": "
                                      "50,\n  \"maximized\": false\n}\n");
    expect_geometry(wm().load(), {1400, 900, 100, 50, true, false}, "saved");
    struct stat st;
    // A finished save leaves nothing at the temporary name.
    EXPECT_NE(stat((wm().path() + ".tmp").c_str(), &st), 0);
}

// A window on a monitor left of or above the primary one.
TEST(WindowGeometryStore, NegativeCoordinatesRoundTrip) {
    TempHome home;
    // -1000001 lies one below the marker for a missing coordinate, -1000000, and must still count
    // as a real place.
    const int places[][2] = {{-1920, 0}, {-5, -30}, {0, -1080}, {-1000001, 7}};
    for (const auto& p : places) {
        wm().save(p[0], p[1], 1280, 800, false);
        expect_geometry(wm().load(), {1280, 800, p[0], p[1], true, false}, std::to_string(p[0]));
    }
    EXPECT_NE(read_file(wm().path()).find("\"x\": -1000001,"), std::string::npos);
}

TEST(WindowGeometryStore, SmallWindowsAreNotSavedUnlessMaximised) {
    TempHome home;
    wm().save(10, 20, 1200, 800, false);
    std::string old = read_file(wm().path());
    wm().save(30, 40, 900, 700, false);
    wm().save(30, 40, 959, 900, false);
    wm().save(30, 40, 1300, 599, false);
    EXPECT_EQ(read_file(wm().path()), old);
    wm().save(0, 0, 800, 500, true);
    expect_geometry(wm().load(), {1100, 720, 0, 0, true, true}, "maximised small window");
    wm().save(-8, -8, 960, 600, false); // exactly the minimum is saved
    expect_geometry(wm().load(), {960, 600, -8, -8, true, false}, "minimum size");
}

// The window fits the work area that the window manager's frame leaves: the default size stays
// the smallest wherever it fits, and shrinks with a smaller screen.
TEST(WindowGeometryStore, FitsTheWorkArea) {
    struct Case {
        int want_w, want_h, area_w, area_h;
        WindowLimits limits;
    } const cases[] = {
        {1100, 720, 1920, 1050, {1100, 720, 1100, 720}},
        {1600, 1000, 1920, 1050, {1100, 720, 1600, 1000}},
        {1100, 720, 1280, 690, {1100, 690, 1100, 690}},  // 1280 × 720 less a title bar
        {1400, 900, 1366, 705, {1100, 705, 1366, 705}},  // a size saved on a larger screen
        {1100, 720, 1024, 568, {1024, 568, 1024, 568}},  // smaller than the layout's least
        {960, 600, 1920, 1050, {1100, 720, 1100, 720}},  // a window saved small grows to the minimum
    };
    for (const Case& c : cases) {
        const WindowLimits l = WindowManager::fit(c.want_w, c.want_h, c.area_w, c.area_h);
        EXPECT_EQ(std::vector<int>({l.min_width, l.min_height, l.width, l.height}),
                  std::vector<int>({c.limits.min_width, c.limits.min_height, c.limits.width, c.limits.height}))
            << c.want_w << "x" << c.want_h << " in " << c.area_w << "x" << c.area_h;
    }
}

// The file is read as JSON: numbers that fit an int, a boolean for the maximized state, however
// the white space falls; anything else leaves that field's fallback.
TEST(WindowGeometryStore, ReadAsJson) {
    TempHome home;
    // Called for its effect: the folder has to exist before the file is written by hand.
    config_dir();
    const int NONE = WindowManager::NONE;
    struct Case {
        std::string text;
        Want want;
    };
    // Each field falls back on its own: a width of 99999999999 does not fit an int and becomes
    // 1100, while the height 2147483647 beside it is kept. Sizes below the minimum are raised, so
    // 640 by 480 loads as 1100 by 720. A position needs both coordinates: "y": 5 alone is loaded
    // as 5, yet has_position stays false.
    const Case cases[] = {
        {"{\"width\": 1400, \"height\": 900, \"y\": 5}", {1400, 900, NONE, 5, false, false}},
        {"{\"width\": 1400, \"height\": 900, \"x\": 5}", {1400, 900, 5, NONE, false, false}},
        {"{\"width\": 640, \"height\": 480, \"x\": 1, \"y\": 2}", {1100, 720, 1, 2, true, false}},
        {"{}", {1100, 720, NONE, NONE, false, false}},
        {"", {1100, 720, NONE, NONE, false, false}},
        {"{\"maximized\":  true}", {1100, 720, NONE, NONE, false, true}}, // two spaces
        {"{\"maximized\":true}", {1100, 720, NONE, NONE, false, true}},
        {"{\n\t\"maximized\"\n:\ntrue\n}", {1100, 720, NONE, NONE, false, true}},
        {"{\"maximized\": \"true\"}", {1100, 720, NONE, NONE, false, false}},
        {"{\"maximized\": 1}", {1100, 720, NONE, NONE, false, false}},
        {"{\"maximized\": false, \"note\": \"\\\"maximized\\\": true\"}",
         {1100, 720, NONE, NONE, false, false}},
        // Not one JSON object: the text is no geometry, whatever it holds.
        {"\"maximized\": true", {1100, 720, NONE, NONE, false, false}},
        {"\"width\":   \n 1500px, \"height\": +800.7, \"x\": -0, \"y\": 12abc",
         {1100, 720, NONE, NONE, false, false}},
        {"[1400, 900, 1, 2]", {1100, 720, NONE, NONE, false, false}},
        {std::string("{\"width\": 1300\0, \"x\": 4, \"y\": 5}", 30), {1100, 720, NONE, NONE, false, false}},
        // Numbers: integers that fit an int.
        {"{\"width\": 1500.5, \"height\": \"900\", \"x\": -0, \"y\": 1e3}",
         {1100, 720, 0, NONE, false, false}},
        {"{\"width\": 99999999999, \"height\": 2147483647, \"x\": -2147483648, \"y\": -2147483649}",
         {1100, 2147483647, -2147483648, NONE, false, false}},
        {"{\"width\": 18446744073709551615, \"height\": 800, \"x\": null, \"y\": true}",
         {1100, 800, NONE, NONE, false, false}},
        {"{\"x\": -1000000, \"y\": 10}", {1100, 720, NONE, 10, false, false}}, // the marker itself
    };
    for (const Case& c : cases) {
        write_file(wm().path(), c.text);
        expect_geometry(wm().load(), c.want, c.text);
    }
}

TEST(WindowGeometryStore, DamagedAndHugeFiles) {
    TempHome home;
    config_dir();
    std::string garbage = pseudo_random_bytes(65536, 99);
    write_file(wm().path(), garbage.substr(0, 16000));
    // No exact values are expected from garbage, only a valid result no smaller than the minimum.
    WindowGeometry g = wm().load();
    EXPECT_TRUE(g.valid);
    EXPECT_GE(g.width, 1100);
    EXPECT_GE(g.height, 720);
    write_file(wm().path(), std::string(4096, '\0'));
    expect_geometry(wm().load(), {1100, 720, WindowManager::NONE, WindowManager::NONE, false, false},
                    "NUL bytes");
    // Larger than any geometry file is absent, however good its start: nothing of it is read.
    wm().save(100, 50, 1400, 900, true);
    // Extending the saved file leaves its good JSON at the start and adds a hole that takes no
    // disk space. 6LL keeps the shift in 64 bits, as 6442450944 does not fit an int.
    ASSERT_EQ(truncate(wm().path().c_str(), 6LL << 30), 0);
    EXPECT_FALSE(wm().load().valid) << "a sparse file of 6 GiB";
    // Really written, not sparse. With the 16000 bytes accepted above, this puts the size limit
    // somewhere between 16000 and 10485760 bytes.
    write_file(wm().path(), std::string(10 << 20, '\0'));
    EXPECT_FALSE(wm().load().valid) << "10 MB";
    // A folder in the file's place cannot be read as a file and must count as absent.
    sh("rm -f " + shq(wm().path()) + " && mkdir " + shq(wm().path()));
    EXPECT_FALSE(wm().load().valid);
}

// A pipe at the temporary file's name would block the save, and so the window's close, for ever;
// reading leaves no configuration directory behind.
TEST(WindowGeometryStore, APipeAtTheTemporaryNameDoesNotBlockTheSave) {
    TempHome home;
    // Has to run before config_dir(), which creates the very folder whose absence is checked next.
    EXPECT_FALSE(wm().load().valid);
    struct stat st;
    EXPECT_NE(stat((home.path() + "/.config").c_str(), &st), 0) << "reading created the configuration folder";
    config_dir();
    ASSERT_EQ(mkfifo((wm().path() + ".tmp").c_str(), 0600), 0);
    // The child inherits the environment and so saves into the same home; the parent can then look
    // at what is left there.
    std::string r = in_child([&] {
        alarm(20); // a blocked open ends the child, and the test fails
        wm().save(10, 20, 1200, 800, false);
        return wm().load().width == 1200 ? "" : std::string("not saved");
    });
    EXPECT_EQ(r, "");
    // The pipe itself must be gone after the save, not merely bypassed.
    EXPECT_NE(lstat((wm().path() + ".tmp").c_str(), &st), 0);
}

} // namespace
