// SPDX-License-Identifier: GPL-3.0-or-later
// Writes PNGs of real frames for a developer's home to <build>/screenshots/, for people to look at:
// the overview, a category page, the manual list, the scanning, stopped and empty states, the
// confirmation and a failed deletion, the menus of ages, dark, Arabic, German and Japanese.
// docs/screenshot-NAME.png, which the README and the AppStream data show, is a copy of NAME.png
// from here.
//
// The data is made up for a user called ada, so the pictures read the same on every machine: the
// categories are the catalog's own, found in a fixture home, with their folders shown under
// /home/ada; the entries and sizes are invented, and nothing shown is read from the disk.
#include "catalog.h"
#include "fixture.h"
#include "frame.h"
#include "i18n.h"
#include "keep_list.h"
#include "settings.h"
#include "strutil.h"
#include "wait.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const std::string kOut = VORNIX_SCREENSHOT_DIR;
const std::string kHome = "/home/ada";

int64_t mb(double n) { return static_cast<int64_t>(n * 1024 * 1024); }

Item entry(const CatState& cs, const std::string& name, int64_t size, int days_old) {
    Item it;
    it.path = cs.def.path + "/" + name;
    it.name = name;
    it.detail = it.path;
    it.size = size;
    it.size_known = true;
    it.safety = cs.def.safety;
    it.modified = time(nullptr) - days_old * 86400;
    it.age_reference = it.modified;
    return it;
}

Item project_entry(const CatState& cs, const std::string& project, const std::string& hit, int64_t size) {
    Item it = entry(cs, project + "/" + hit, size, 3);
    it.path = cs.def.path + "/work/" + project + "/" + hit;
    it.detail = cs.def.path + "/work/" + project;
    return it;
}

class Screenshots : public testing::Test {
protected:
    TempHome home;
    Frame f{1100, 720};

    void SetUp() override {
        for (const char* d : {".cache/JetBrains", "Android/Sdk/build-tools", "Android/Sdk/system-images",
                              ".gradle/caches", ".m2/repository", ".npm/_cacache", ".cache/pip", ".cargo/registry",
                              ".cache/ms-playwright", ".npm/_logs"})
            home.mkdirs(d);
        catalog::set_projects_root("");
        I18n::instance().set_language("en");
        SettingsStore::instance().mutable_get() = Settings{};
        mkdir(kOut.c_str(), 0755);
        for (CategoryDef def : catalog::all()) {
            if (def.path.compare(0, home.path().size(), home.path()) == 0)
                def.path = kHome + def.path.substr(home.path().size());
            f.app.shared()->cats.push_back(scanned(def, {}));
        }
        fill();
        // What the settings card shows as the projects folder; no scan runs here.
        catalog::set_projects_root(kHome);
        f.app.m_clock = [] { return 0.3; }; // the spinner stands still at one place
    }
    void TearDown() override {
        I18n::instance().set_language("en");
        catalog::set_projects_root("");
    }

    CatState& cat(const std::string& id) {
        for (CatState& cs : f.app.shared()->cats)
            if (cs.def.id == id) return cs;
        throw std::runtime_error("no category " + id);
    }

    void fill() {
        cat("jetbrainsCaches").items = {entry(cat("jetbrainsCaches"), "IntelliJIdea2024.3", mb(2310), 12),
                                        entry(cat("jetbrainsCaches"), "PyCharm2023.2", mb(1480), 210)};
        CatState& bt = cat("androidBuildTools");
        bt.items = {entry(bt, "30.0.3", mb(142), 700), entry(bt, "33.0.1", mb(151), 300), entry(bt, "34.0.0", mb(158), 40)};
        bt.items[2].keep_hint = true;
        bt.items[2].safety = SafetyLevel::Risky;
        bt.items[0].selected = true;
        bt.items[1].selected = true;
        cat("androidSystemImages").items = {entry(cat("androidSystemImages"), "android-34", mb(6200), 90)};
        cat("gradleCaches").items = {entry(cat("gradleCaches"), "modules-2", mb(3900), 1),
                                     entry(cat("gradleCaches"), "transforms-3", mb(1200), 1),
                                     entry(cat("gradleCaches"), "build-cache-1", mb(640), 5)};
        cat("mavenRepo").items = {entry(cat("mavenRepo"), "org", mb(880), 30), entry(cat("mavenRepo"), "com", mb(420), 30)};
        cat("npmCache").items = {entry(cat("npmCache"), "_cacache", mb(1750), 2)};
        cat("pipCache").items = {entry(cat("pipCache"), "pip", mb(930), 8)};
        cat("cargoRegistry").items = {entry(cat("cargoRegistry"), "cache", mb(610), 20),
                                      entry(cat("cargoRegistry"), "src", mb(1330), 20)};
        cat("playwright").items = {entry(cat("playwright"), "chromium-1091", mb(480), 60)};
        CatState& nm = cat("nodeModules");
        nm.items = {project_entry(nm, "shop-frontend", "node_modules", mb(812)),
                    project_entry(nm, "api-gateway", "node_modules", mb(344)),
                    project_entry(nm, "design-system", "node_modules", mb(290))};
        for (Item& it : nm.items)
            it.evidence = {{"%s next to it", "package.json", false}, {"Nothing in it is tracked by git", "", false}};
        nm.items[0].in_use_by = "node (48211)";
        CatState& bd = cat("buildDirs");
        bd.items = {project_entry(bd, "engine", "build", mb(2100)), project_entry(bd, "cli", "target", mb(960))};
        bd.items[0].evidence = {{"%s inside", "CMakeCache.txt", false}, {"Nothing in it is tracked by git", "", false}};
        bd.items[1].evidence = {{"%s next to it", "Cargo.toml", false}, {"Holds files tracked by git", "", true}};
        bd.items[1].safety = SafetyLevel::Risky;
        cat("npmLogs").items = {entry(cat("npmLogs"), "2026-12-01T10_11_12_000Z-debug-0.log", 48000, 17)};
        for (CatState& cs : f.app.shared()->cats) {
            std::stable_sort(cs.items.begin(), cs.items.end(), [](const Item& a, const Item& b) { return a.size > b.size; });
        }
        // Categories with nothing in them are hidden once scanned.
        f.app.shared()->manual = {cat("androidSystemImages").items[0]};
        f.app.shared()->manual[0].detail = "No access from inside this app";
        f.app.shared()->manual[0].refused = true;
    }

    void shoot(const std::string& name) {
        f.draw();
        f.save_png(kOut + "/" + name + ".png");
        struct stat st;
        ASSERT_EQ(stat((kOut + "/" + name + ".png").c_str(), &st), 0);
        EXPECT_GT(st.st_size, 10000);
    }
};

// The overview's Growth card over three kept scans, scrolled into view, in both palettes.
TEST_F(Screenshots, Growth) {
    std::vector<CatState> cats;
    {
        auto shared = f.app.shared();
        for (const CatState& cs : shared->cats)
            if (cs.def.id != "npmLogs") cats.push_back(cs);
    }
    const std::string dir = home.path() + "/history";
    const time_t now = time(nullptr);
    record_growth(dir, cats, now);
    f.app.m_history_dir = dir;
    f.app.m_scan_start = now;
    f.app.m_history_reader.read(dir);
    wait_until([&] { return !f.app.m_history_reader.busy() && f.app.m_history_reader.latest(); });
    f.app.shared()->manual.clear();
    f.app.m_scroll = 1e6;
    f.draw();
    shoot("growth");
    f.app.painter().set_palette(Palette::dark_());
    shoot("growth-dark");
    f.app.painter().set_palette(Palette::light());
    f.app.m_selection = "jetbrainsCaches";
    f.app.m_scroll = 0;
    shoot("growth-category");
    f.app.m_overlay = App::Overlay::CompareMenu;
    shoot("growth-menu");
    f.app.m_overlay = App::Overlay::Settings;
    shoot("settings-history");
}

TEST_F(Screenshots, Pages) {
    shoot("overview");
    f.app.m_selection = "androidBuildTools";
    shoot("category");
    f.app.m_selection = "nodeModules";
    f.app.shared()->cats[0].items[0].selected = true;
    shoot("category-projects");
    f.app.m_selection = kManualPage;
    shoot("manual-list");
    f.app.m_selection.clear();
    f.app.m_sidebar_scroll = 0; // the overview as it opens: its row at the top
    f.app.painter().set_palette(Palette::dark_());
    shoot("overview-dark");
    f.app.m_selection = "androidBuildTools";
    shoot("category-dark");
    f.app.painter().set_palette(Palette::light());
    f.app.m_selection.clear();
    f.app.m_sidebar_scroll = 0;
    I18n::instance().set_language("ar");
    shoot("overview-arabic");
    f.app.m_selection = "androidBuildTools";
    shoot("category-arabic");
    I18n::instance().set_language("de");
    f.app.m_selection.clear();
    f.app.m_sidebar_scroll = 0;
    shoot("overview-german");
    f.app.m_selection = "jetbrainsCaches";
    shoot("category-german");
}

// The smallest window the layout holds at, and both right-to-left languages.
TEST_F(Screenshots, SmallWindowAndRightToLeft) {
    for (const char* lang : {"ar", "he"}) {
        I18n::instance().set_language(lang);
        shoot(std::string("overview-") + (std::string(lang) == "ar" ? "arabic" : "hebrew"));
    }
    I18n::instance().set_language("en");
    f.resize(960, 600);
    shoot("small-window");
    f.app.m_selection = "androidBuildTools";
    shoot("small-window-category");
    I18n::instance().set_language("de");
    f.app.m_selection = "jetbrainsCaches";
    shoot("small-window-german");
    cat("androidSystemImages").items[0].selected = true;
    f.app.confirm_clean();
    shoot("small-window-dialog");
    I18n::instance().set_language("en");
}

// What was left alone: the menu of a category page, the overview counting only what is older
// than 90 days and its menu, in English and in Japanese.
TEST_F(Screenshots, AgeMenus) {
    for (const char* lang : {"en", "ja"}) {
        const std::string suffix = std::string(lang) == "en" ? "" : std::string("-") + lang;
        I18n::instance().set_language(lang);
        f.app.m_selection = "androidBuildTools";
        f.app.m_overlay = App::Overlay::None;
        f.draw();
        f.app.m_overlay = App::Overlay::AgeMenu;
        shoot("category-untouched" + suffix);
        f.app.m_selection.clear();
        f.app.m_overlay = App::Overlay::None;
        f.app.m_older_than = 90;
        shoot("overview-older-than" + suffix);
        f.app.m_overlay = App::Overlay::AgeMenu;
        shoot("overview-older-than-menu" + suffix);
        f.app.m_older_than = ages::kEveryAge;
    }
}

// What the user keeps: a category page with a kept entry under the pointer, and the card of
// kept paths with a kept parent folder and a path that no scan measured.
TEST_F(Screenshots, KeptByYou) {
    CatState& nm = cat("nodeModules");
    const std::string project = su::parent_of(nm.items[0].path);
    SettingsStore::instance().mutable_get().kept_paths = {nm.items[1].path, project, "/home/ada/old-backups"};
    {
        auto shared = f.app.shared();
        for (CatState& cs : shared->cats) keep_list::mark_as_written(cs, keep_list::List({nm.items[1].path, project}));
    }
    f.app.m_selection = "nodeModules";
    f.draw();
    const App::HitTarget* row = f.find(App::Act::ToggleItem, 2);
    ASSERT_NE(row, nullptr);
    f.app.on_motion(row->rect.x + row->rect.w / 2, row->rect.y + row->rect.h / 2);
    shoot("category-kept");
    f.app.on_motion(-1, -1);
    f.click(App::Act::AppMenu);
    f.click(App::Act::ShowKept);
    shoot("kept-by-you");
    f.app.m_overlay = App::Overlay::None;
    SettingsStore::instance().mutable_get().kept_paths.clear();
}

TEST_F(Screenshots, StatesAndOverlays) {
    f.app.m_fm_detected = "Nautilus";
    f.app.m_overlay = App::Overlay::Settings;
    shoot("settings");
    // In Arabic, reached with the keyboard: three Tabs bring the focus ring to “Choose …”.
    I18n::instance().set_language("ar");
    f.draw();
    for (int k = 0; k < 3; ++k) {
        f.app.on_key(GDK_KEY_Tab, static_cast<GdkModifierType>(0));
        f.draw();
    }
    shoot("settings-arabic-focus");
    I18n::instance().set_language("en");
    f.app.m_focus_visible = false;
    f.app.m_overlay = App::Overlay::About;
    shoot("about");
    cat("androidSystemImages").items[0].selected = true;
    cat("androidSystemImages").items[0].safety = SafetyLevel::Caution;
    for (Item& it : cat("gradleCaches").items) it.selected = true;
    cat("nodeModules").items[0].selected = true;
    cat("nodeModules").items[1].selected = true;
    cat("mavenRepo").items[0].selected = true;
    cat("buildDirs").items[1].selected = true;
    for (Item& it : cat("androidBuildTools").items) it.selected = true; // the kept newest too
    // The made-up paths are not on this disk: the pre-checks are told what stays.
    const std::string used = cat("nodeModules").items[0].path, stuck = cat("gradleCaches").items[2].path;
    f.app.m_pre_check = [used, stuck](const std::string& path, const std::atomic<bool>*) {
        return path == used    ? deletion::Reason{"In use by %s (%s)", {"node", "48211"}}
               : path == stuck ? deletion::Reason{deletion::kImmutable, {}}
                               : deletion::Reason{};
    };
    f.app.confirm_clean();
    ASSERT_TRUE(wait_until([&] {
        f.app.on_poll();
        return !f.app.confirmation_pending();
    }));
    shoot("dialog");
    f.app.painter().set_palette(Palette::dark_());
    shoot("dialog-dark");
    f.app.painter().set_palette(Palette::light());
    I18n::instance().set_language("ar");
    f.app.confirm_clean();
    ASSERT_TRUE(wait_until([&] {
        f.app.on_poll();
        return !f.app.confirmation_pending();
    }));
    shoot("dialog-arabic");
    I18n::instance().set_language("en");
    f.app.confirm_clean();
    ASSERT_TRUE(wait_until([&] {
        f.app.on_poll();
        return !f.app.confirmation_pending();
    }));
    // As the keyboard finds it: the focus ring on Cancel, where the focus starts.
    f.app.m_focus_visible = true;
    shoot("dialog-focus");
    f.app.m_focus_visible = false;
    f.app.m_overlay = App::Overlay::None;
    // After a deletion that could not take everything: the footer says so in the danger colour.
    f.app.shared()->status_message = "4.78 MB freed · 1 item could not be deleted here.";
    f.app.shared()->status_failed = true;
    f.app.m_selection = kManualPage;
    shoot("failure");
    f.app.shared()->status_message.clear();
    f.app.m_selection.clear();
    for (CatState& cs : f.app.shared()->cats)
        for (Item& it : cs.items) it.selected = false;

    // Half way through a scan, then stopped there. The category after the one the scan waits for
    // is measured already, as categories overlap.
    {
        auto shared = f.app.shared();
        bool reached = true, ahead = false;
        for (CatState& cs : shared->cats) {
            if (cs.def.id == "mavenRepo") {
                reached = false;
                ahead = true;
                cs.scanning = true;
                cs.did_scan = false;
                cs.progress = ScanProgress{cs.items.size() + 10, 7, cs.total_size() / 2};
                cs.items.clear();
            } else if (!reached) {
                if (ahead && !cs.items.empty()) {
                    cs.progress = ScanProgress{cs.items.size() + 3, 2, cs.total_size() / 3};
                    ahead = false;
                }
                cs.items.clear();
                cs.did_scan = false;
            }
        }
    }
    f.app.m_scanning = true;
    shoot("scanning-progress");
    {
        auto shared = f.app.shared();
        for (CatState& cs : shared->cats)
            if (cs.scanning) {
                cs.scanning = false;
                cs.did_scan = true;
                cs.stopped = true;
                Item part;
                part.name = "org";
                part.path = cs.def.path + "/org";
                part.detail = part.path;
                part.size = cs.progress.bytes;
                part.size_known = true;
                part.safety = cs.def.safety;
                part.modified = time(nullptr) - 30 * 86400;
                Item left_out = part;
                left_out.name = "com";
                left_out.path = cs.def.path + "/com";
                left_out.detail = left_out.path;
                left_out.size = -1;
                left_out.size_known = false;
                cs.items = {part, left_out};
            }
    }
    f.app.m_scanning = false;
    shoot("stopped");
    f.app.m_selection = "mavenRepo";
    shoot("stopped-category");
    f.app.m_selection.clear();
    for (CatState& cs : f.app.shared()->cats) cs.items.clear();
    f.app.shared()->manual.clear();
    f.app.m_scanning = true;
    for (CatState& cs : f.app.shared()->cats) cs.did_scan = false;
    shoot("scanning");
    f.app.m_scanning = false;
    for (CatState& cs : f.app.shared()->cats) cs.did_scan = true;
    shoot("empty");
}

} // namespace
