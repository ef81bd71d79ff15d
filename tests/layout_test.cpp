// SPDX-License-Identifier: GPL-3.0-or-later
// Every page, card and dialog drawn headlessly in each of the 22 languages, at the smallest window
// and at a wide one: no painted text runs into another text, across the edge of a control, or out
// of the window. The painter records where each text's line lies, so the check sees what a user
// sees, translated labels and measured buttons included.
#include "catalog.h"
#include "fixture.h"
#include "frame.h"
#include "i18n.h"
#include "language_scope.h"
#include "page_order.h"
#include "settings.h"
#include "wait.h"

#include <functional>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using Act = App::Act;

// Rectangles that share more than a sliver: line boxes of neighbouring texts may touch.
constexpr float kSlack = 1.0f;

bool cross(const RectF& a, const RectF& b) {
    return a.x + kSlack < b.x + b.w && b.x + kSlack < a.x + a.w && a.y + kSlack < b.y + b.h &&
           b.y + kSlack < a.y + a.h;
}

bool inside(const RectF& in, const RectF& out) {
    return in.x + kSlack >= out.x && in.y + kSlack >= out.y && in.x + in.w <= out.x + out.w + kSlack &&
           in.y + in.h <= out.y + out.h + kSlack;
}

std::string where(const RectF& r) {
    std::ostringstream out;
    out << "(" << r.x << ", " << r.y << ", " << r.w << " x " << r.h << ")";
    return out.str();
}

// What went wrong in the last frame, one line per collision or cut text. Only the user's own
// data (names and paths, which `user_data` tells) may be shortened; the program's texts fit.
std::vector<std::string> collisions(const Frame& f, const std::function<bool(const std::string&)>& user_data) {
    const Painter& p = f.app.painter();
    const std::vector<TextExtent>& texts = p.texts();
    std::vector<std::string> found;
    for (size_t i = 0; i < texts.size(); ++i) {
        const TextExtent& t = texts[i];
        if (!t.full.empty() && !user_data(t.full))
            found.push_back("\"" + t.full + "\" is cut to \"" + t.text + "\" " + where(t.rect));
        if (t.rect.x < -kSlack || t.rect.y < -kSlack || t.rect.x + t.rect.w > p.width() + kSlack ||
            t.rect.y + t.rect.h > p.height() + kSlack)
            found.push_back("\"" + t.text + "\" " + where(t.rect) + " leaves the window");
        for (size_t j = i + 1; j < texts.size(); ++j)
            if (cross(t.rect, texts[j].rect))
                found.push_back("\"" + t.text + "\" " + where(t.rect) + " runs into \"" + texts[j].text + "\" " +
                                where(texts[j].rect));
        // A control that its list's clip hides stays recorded for the keyboard, but is not on the screen.
        for (const HitTarget& target : p.targets())
            if (target.state.showing && cross(t.rect, target.rect) && !inside(t.rect, target.rect))
                found.push_back("\"" + t.text + "\" " + where(t.rect) + " crosses the edge of the control \"" +
                                target.text + "\" " + where(target.rect));
    }
    return found;
}

int64_t mb(double n) { return static_cast<int64_t>(n * 1024 * 1024); }

// Every place of the catalog exists in the home, so every title and subtitle is shown.
const char* const kPlaces[] = {
    ".android/avd", ".android/build-cache", ".android/cache", ".android/crashes", ".cargo/git", ".cargo/registry",
    ".ccache", ".conda/pkgs", ".eclipse", ".gradle/caches", ".gradle/daemon", ".gradle/wrapper/dists", ".ivy2/cache",
    ".m2/repository", ".npm/_cacache", ".npm/_logs", ".nuget/packages", ".p2/pool/plugins", ".rustup/toolchains",
    ".sbt/boot", ".vscode/extensions", "eclipse-workspace/.metadata/.plugins/org.eclipse.core.resources/.history",
    "go/pkg/mod", ".cache/Cypress", ".cache/Google", ".cache/JetBrains", ".cache/bower", ".cache/ccache",
    ".cache/composer", ".cache/coursier", ".cache/electron", ".cache/go-build", ".cache/ms-playwright",
    ".cache/node-gyp", ".cache/pip", ".cache/puppeteer", ".cache/pypoetry", ".cache/uv", ".cache/yarn",
    ".config/Code/Cache", ".config/Code/CachedData", ".config/Code/CachedProfilesData", ".config/Code/logs",
    ".local/share/JetBrains", ".local/share/pnpm/store", "Android/Sdk/.temp", "Android/Sdk/build-tools",
    "Android/Sdk/cmake", "Android/Sdk/ndk", "Android/Sdk/platforms", "Android/Sdk/sources",
    "Android/Sdk/system-images"};

class Layout : public testing::TestWithParam<std::string> {
protected:
    TempHome home;
    // The smallest window the layout holds at.
    Frame f{960, 600};

    void SetUp() override {
        std::string dirs;
        for (const char* place : kPlaces) dirs += " " + shq(home.path() + "/" + place);
        ASSERT_EQ(sh("mkdir -p" + dirs), 0);
        catalog::set_projects_root("");
        SettingsStore::instance().mutable_get() = Settings{};
        I18n::instance().set_language(GetParam());
        auto shared = f.app.shared();
        for (const CategoryDef& def : catalog::all()) shared->cats.push_back(filled(def));
        shared->manual = {shared->cats[0].items[0], shared->cats[1].items[0]};
        shared->manual[0].detail = tr("No access from inside this app");
        shared->manual[1].detail = tr("Protected system location");
        shared->manual[0].refused = shared->manual[1].refused = true;
    }
    void TearDown() override { I18n::instance().set_language("en"); }

    // Three entries with long names and wide sizes: the newest to keep, a selected one with
    // files also linked elsewhere, and one that a program with a long name uses. Project hits
    // give two reasons each, one of them lowering the level.
    static CatState filled(const CategoryDef& def) {
        CatState cs = scanned(def, {});
        const char* names[] = {"IntelliJIdea2024.3-with-a-rather-long-folder-name", "34.0.0", "modules-2"};
        for (int k = 0; k < 3; ++k) {
            Item it = test_item(names[k], mb(987.65) - k * mb(100), k == 2 ? SafetyLevel::Caution : def.safety);
            it.path = def.path + "/" + names[k];
            it.detail = it.path;
            it.modified = time(nullptr) - 86400L * 400 * (k + 1);
            if (def.listing == ListingKind::Recursive)
                it.evidence = {{"%s next to it", "settings.gradle.kts", false},
                               {"Holds a git repository of its own", "", true}};
            // A project hit tells its project's age, a longer text.
            it.age_reference = it.modified + (def.listing == ListingKind::Recursive ? 86400 : 0);
            cs.items.push_back(it);
        }
        cs.items[0].keep_hint = def.keep_newest;
        cs.items[1].selected = true;
        cs.items[1].linked = linked_elsewhere(mb(300));
        cs.items[2].in_use_by = "java-language-server-with-a-long-name (4194303)";
        return cs;
    }

    // One file of `bytes` whose second link lies outside every item.
    static std::shared_ptr<const hardlinks::Linked> linked_elsewhere(int64_t bytes) {
        auto linked = std::make_shared<hardlinks::Linked>();
        hardlinks::Device device;
        device.files.push_back({1, bytes / 512, 2, 1});
        linked->devices.push_back(std::move(device));
        linked->bytes = bytes;
        return linked;
    }

    void check(const std::string& what) {
        f.draw();
        const std::vector<std::string> found = collisions(f, [this](const std::string& text) {
            for (const char* data : {"IntelliJIdea2024", "java-language-server", "Nautilus", "nautilus",
                                     "/opt/android-sdk-with-a-long-folder-name"})
                if (text.find(data) != std::string::npos) return true;
            return text.find(home.path()) != std::string::npos;
        });
        EXPECT_TRUE(found.empty()) << GetParam() << ", " << what << ":\n" << testing::PrintToString(found);
    }

    void each_category_page(const std::string& what) {
        const size_t n = f.app.shared()->cats.size();
        for (size_t i = 0; i < n; ++i) {
            f.app.m_selection = f.app.shared()->cats[i].def.id;
            f.app.m_scroll = 0;
            check(what + " " + f.app.m_selection);
        }
    }
};

TEST_P(Layout, PagesAtTheSmallestWindow) {
    check("overview");
    f.app.m_highlight_group = static_cast<int>(f.app.shared()->cats[0].def.group);
    check("overview, a group highlighted");
    f.app.m_highlight_group = -1;
    each_category_page("category");
    f.app.m_selection = kManualPage;
    check("manual list");
    f.app.m_sandboxed = [] { return true; };
    check("manual list in a sandbox");
    f.app.m_sandboxed = [] { return false; };
    f.app.shared()->status_message = tr("The item could not be moved");
    f.app.shared()->status_failed = true;
    f.app.m_selection.clear();
    check("footer with a failure");
    // Inside a Flatpak that cannot see two places: the card below the biggest consumers.
    f.app.m_unseen = {{"ANDROID_HOME", "/opt/android-sdk-with-a-long-folder-name/for-the-line-to-wrap"},
                      {"GRADLE_USER_HOME", "/data/gradle"}};
    f.app.m_scroll = 1e6; // the end of the page
    check("overview with places the sandbox cannot see");
    f.app.m_scroll = 0;
    f.app.m_unseen.clear();
}

TEST_P(Layout, ScanningStoppedAndEmpty) {
    {
        // Half way through a scan: one category measuring, the rest waiting.
        auto shared = f.app.shared();
        for (size_t i = 0; i < shared->cats.size(); ++i) {
            CatState& cs = shared->cats[i];
            if (i < 3) continue;
            cs.items.clear();
            cs.did_scan = false;
            cs.scanning = i == 3;
            cs.progress = ScanProgress{1234, 567, mb(8765)};
        }
    }
    f.app.m_scanning = true;
    check("overview while scanning");
    f.app.m_selection = f.app.shared()->cats[3].def.id;
    check("the category being scanned");
    f.app.m_selection.clear();
    {
        auto shared = f.app.shared();
        for (CatState& cs : shared->cats) cs.items.clear();
    }
    check("the scanning face");

    // Stopped there: a category cut short, one with an entry that took too long, the rest not reached.
    f.app.m_scanning = false;
    {
        auto shared = f.app.shared();
        for (size_t i = 0; i < 3; ++i) shared->cats[i] = filled(shared->cats[i].def);
        shared->cats[0].stopped = true;
        shared->cats[0].items[2].size = -1;
        shared->cats[0].items[2].size_known = false;
        shared->cats[1].items[2].timed_out = true;
        shared->cats[1].items[2].size = 0;
        for (size_t i = 3; i < shared->cats.size(); ++i) shared->cats[i].scanning = false;
    }
    check("overview after a cancel");
    for (size_t i : {0, 1, 3}) {
        f.app.m_selection = f.app.shared()->cats[i].def.id;
        check("stopped category " + f.app.m_selection);
    }
    f.app.m_selection.clear();
    {
        auto shared = f.app.shared();
        for (CatState& cs : shared->cats) cs = scanned(cs.def, {});
        shared->manual.clear();
    }
    check("nothing found");
    f.app.m_unseen = {{"ANDROID_HOME", "/opt/android-sdk-with-a-long-folder-name/for-the-line-to-wrap"},
                      {"GRADLE_USER_HOME", "/data/gradle"}};
    check("nothing found, and places the sandbox cannot see");
}

TEST_P(Layout, CardsAndDialogs) {
    f.app.m_fm_detected = "Nautilus";
    f.app.m_overlay = App::Overlay::Settings;
    check("settings");
    f.app.m_fm_text = "nautilus --select %s";
    check("settings with a command");
    f.click(Act::ShowKept);
    check("nothing kept");
    SettingsStore::instance().mutable_get().kept_paths = {f.app.shared()->cats[0].items[0].path,
                                                          home.path() + "/" + kPlaces[21]};
    f.app.m_overlay = App::Overlay::Settings;
    f.click(Act::ShowKept);
    check("kept by you");
    SettingsStore::instance().mutable_get().kept_paths.clear();
    f.app.m_overlay = App::Overlay::None;
    f.app.m_selection = f.app.shared()->cats[0].def.id;
    f.click(Act::ToggleItem, 0, /*right=*/true);
    check("a row's menu");
    f.click(Act::KeepItem, 0);
    SettingsStore::instance().mutable_get().kept_paths.clear();
    f.draw();
    {
        const HitTarget* row = f.find(Act::ToggleItem, 2); // kept entries come last
        ASSERT_TRUE(f.app.shared()->cats[0].items[2].kept_by_user);
        ASSERT_NE(row, nullptr);
        f.app.on_motion(row->rect.x + row->rect.w / 2, row->rect.y + row->rect.h / 2);
    }
    check("a kept row under the pointer, with its Unkeep button");
    f.app.m_selection.clear();
    check("the overview with something kept");
    f.app.on_motion(-1, -1);
    f.app.m_overlay = App::Overlay::About;
    check("about");
    {
        auto shared = f.app.shared();
        for (CatState& cs : shared->cats)
            for (Item& it : cs.items) it.selected = true;
    }
    f.app.confirm_clean();
    check("confirmation");
    f.app.show_failure_dialog(1234);
    check("failure dialog");
    // The dialog reveal_or_explain shows when no file manager answers, with a long path.
    f.app.show_dialog(tr("Could not open the file manager"),
                      std::string(tr("No file manager answered. The folder is here:")) + "\n\n" +
                          f.app.ltr(home.path() + "/" + kPlaces[21]),
                      {{dialog_button::kDismiss, tr("Close"), false, true}});
    check("file manager dialog");
}

// The menu of ages on a category page and on the overview, the overview counting only what is
// older, and a filter that keeps nothing.
TEST_P(Layout, AgeMenusAndTheFilter) {
    f.app.m_selection = f.app.shared()->cats[0].def.id;
    f.app.m_overlay = App::Overlay::AgeMenu;
    check("a category's age menu");
    f.app.m_selection.clear();
    f.app.m_overlay = App::Overlay::None;
    f.app.m_older_than = 365;
    check("overview older than 365 days");
    f.app.m_overlay = App::Overlay::AgeMenu;
    check("the overview's age menu");
    f.app.m_overlay = App::Overlay::None;
    {
        auto shared = f.app.shared();
        for (CatState& cs : shared->cats)
            for (Item& it : cs.items) it.age_reference = time(nullptr);
    }
    check("a filter that keeps nothing");
}

// A category page's tools: on every page the age filter's line, then one page sorted by age with
// a search that hides its selected entry, and a search that finds nothing, the field focused.
TEST_P(Layout, PageToolsAtTheSmallestWindow) {
    f.app.m_older_than = 365;
    each_category_page("the age filter on");
    f.app.m_selection = "gradleCaches";
    f.draw();
    f.app.m_focus = ControlId{Act::SearchPage, Role::TextField, 0, {}};
    f.app.m_page_view.sort = page_order::Sort::Age;
    f.app.set_search("modules");
    check("a search that hides a selected entry");
    ASSERT_EQ(f.app.frame().hidden_selected, 1);
    f.app.set_search("nothing-is-called-so");
    check("a search that finds nothing");
    ASSERT_EQ(f.app.frame().listed, 0u);
}

// What grew: the Growth card with its chart, the menu of scans to compare with, the changes in
// the sidebar and on a category page, and the settings' history part, in both palettes.
TEST_P(Layout, GrowthCardAndComparisons) {
    const std::string dir = home.path() + "/history";
    const time_t now = time(nullptr);
    {
        auto shared = f.app.shared();
        record_growth(dir, shared->cats, now);
    }
    f.app.m_history_dir = dir;
    f.app.m_scan_start = now;
    f.app.m_history_reader.read(dir);
    wait_until([&] { return !f.app.m_history_reader.busy() && f.app.m_history_reader.latest(); });
    for (bool dark : {false, true}) {
        f.app.painter().set_palette(dark ? Palette::dark_() : Palette::light());
        const std::string in = dark ? " (dark)" : " (light)";
        f.app.m_selection.clear();
        f.app.m_scroll = 1e6;
        f.draw();
        ASSERT_TRUE(f.app.frame().since && f.app.frame().chart) << "the card is there" << in;
        check("the end of the growth card" + in);
        f.app.m_scroll -= 260;
        check("the growth card's chart" + in);
        ASSERT_GT(f.count(Act::CompareMenu), 0) << in;
        f.app.m_overlay = App::Overlay::CompareMenu;
        check("the menu of scans to compare with" + in);
        f.app.m_overlay = App::Overlay::None;
        f.app.m_scroll = 0;
        f.app.m_selection = f.app.shared()->cats[0].def.id;
        check("a category's change and its new item" + in);
        f.app.m_overlay = App::Overlay::CompareMenu;
        check("the menu over a category page" + in);
        f.app.m_overlay = App::Overlay::Settings;
        check("settings with the history's size" + in);
        f.app.m_overlay = App::Overlay::None;
    }
}

// At 150 % and 200 % the window that holds the smallest layout: every page, card and dialog.
TEST_P(Layout, TextScaledUp) {
    for (int zoom : {150, 200}) {
        SettingsStore::instance().mutable_get().zoom = zoom;
        f.resize(960 * zoom / 100, 600 * zoom / 100);
        const std::string at = std::to_string(zoom) + " %";
        f.app.m_selection.clear();
        check("overview at " + at);
        ASSERT_DOUBLE_EQ(f.app.painter().width(), 960) << "drawn at " << at;
        each_category_page("at " + at);
        f.app.m_selection = kManualPage;
        check("manual list at " + at);
        f.app.m_overlay = App::Overlay::Settings;
        check("settings at " + at);
        f.app.m_overlay = App::Overlay::None;
        f.app.confirm_clean();
        check("confirmation at " + at);
        f.app.m_overlay = App::Overlay::None;
    }
    SettingsStore::instance().mutable_get().zoom = 100;
}

TEST_P(Layout, WideWindow) {
    f.resize(1920, 1080);
    check("overview");
    f.app.m_selection = "gradleCaches";
    check("category");
    f.app.m_overlay = App::Overlay::Settings;
    check("settings");
}

INSTANTIATE_TEST_SUITE_P(EveryLanguage, Layout, testing::ValuesIn([] {
                             std::vector<std::string> codes;
                             for (const LanguageInfo& l : I18n::available()) codes.push_back(l.code);
                             return codes;
                         }()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
