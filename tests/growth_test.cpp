// SPDX-License-Identifier: GPL-3.0-or-later
// What grew, in the window: three scans of a fixture home on an injected clock, a deletion made
// by the window between them, and what the sidebar, the pages, the Growth card and its menu make
// of them for each scan compared with; the settings' switch and "Forget history".
#include "fixture.h"
#include "format.h"
#include "frame.h"
#include "growth.h"
#include "history.h"
#include "i18n.h"
#include "settings.h"
#include "wait.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>

namespace {

using Act = App::Act;

constexpr int64_t kMB = 1024 * 1024;
constexpr time_t kDay = 86400;
constexpr time_t kFirst = 1796212800;
constexpr time_t kSecond = kFirst + 10 * kDay;
constexpr time_t kCleaned = kSecond + 3600;
constexpr time_t kThird = kSecond + kDay;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class WindowGrowth : public ::testing::Test {
  protected:
    TempHome home;
    std::string dir = home.path() + "/.local/state/Vornix/history";
    Frame f;
    time_t now = kFirst;

    void SetUp() override {
        I18n::instance().set_language("en");
        SettingsStore::instance().mutable_get() = Settings{};
        catalog::set_projects_root("");
        config_dir();
        f.app.m_history_dir = dir;
        f.app.m_history_now = [this] { return now; };
    }
    void TearDown() override { SettingsStore::instance().mutable_get() = Settings{}; }

    // The reader has taken in the folder as it is after what the window did.
    void read_settled() {
        wait_until([&] { return !f.app.m_history_reader.busy() && f.app.m_history_reader.latest(); });
    }
    void scan_at(time_t when) {
        now = when;
        f.app.start_scan();
        ASSERT_TRUE(finish_scan(f.app));
        read_settled();
        f.draw();
    }
    // Three scans: the npm cache grows between the first and the second, the window deletes the
    // pip cache after the second, and a Yarn cache and a Gradle module appear before the third.
    void three_scans() {
        home.write_file(".npm/_cacache/blob", 2 * kMB);
        home.write_file(".cache/pip/wheel", 3 * kMB);
        home.write_file(".gradle/caches/modules-2/jar", 2 * kMB);
        home.mkdirs(".cache/yarn"); // empty until the third scan
        scan_at(kFirst);
        home.write_file(".npm/_cacache/more", 4 * kMB);
        scan_at(kSecond);
        now = kCleaned;
        {
            auto shared = f.app.shared();
            for (CatState& c : shared->cats)
                for (Item& it : c.items) it.selected = c.def.id == "pipCache";
        }
        f.app.do_clean(dir);
        home.write_file(".cache/yarn/v6/pkg", 4 * kMB);
        home.write_file(".gradle/caches/build-cache-1/bin", 3 * kMB);
        scan_at(kThird);
    }

    history::Snapshot kept_at(time_t when) {
        std::ostringstream err;
        for (const history::Snapshot& s : history::load(dir, err))
            if (s.time == when) return s;
        ADD_FAILURE() << "no snapshot at " << when;
        return {};
    }
    int64_t size_now(const std::string& id) {
        auto shared = f.app.shared();
        const int i = frame_model::find_category(shared->cats, id);
        return i < 0 ? 0 : shared->cats[static_cast<size_t>(i)].total_size();
    }
    // What the sidebar row of a category tells a screen reader.
    std::string sidebar(const std::string& id) {
        f.draw();
        for (const HitTarget& t : f.app.painter().targets())
            if (t.act == Act::SelectCategory && t.key == id && t.section == Section::Sidebar) return t.description;
        ADD_FAILURE() << "no sidebar row for " << id;
        return "";
    }
    std::string change(int64_t bytes, time_t since) {
        return I18n::instance().trf("%s since %s", fmt::bytes_change(bytes).c_str(), fmt::date(since).c_str());
    }
    // Through the Growth card's menu; a choice the menu dims is not taken.
    void compare_with(history::Base base) {
        f.app.m_selection.clear();
        f.draw();
        ASSERT_TRUE(std::any_of(f.app.painter().targets().begin(), f.app.painter().targets().end(),
                                [](const HitTarget& t) { return t.act == Act::CompareMenu; }));
        f.app.perform(Act::CompareMenu, 1);
        ASSERT_EQ(f.app.m_overlay, Overlay::CompareMenu);
        f.draw();
        const HitTarget* choice = f.find(Act::CompareWith, static_cast<int>(base));
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->role, Role::RadioMenuItem);
        if (choice->state.sensitive) f.click(Act::CompareWith, static_cast<int>(base));
        else f.app.perform(Act::CloseOverlay, 0);
        EXPECT_EQ(f.app.m_overlay, Overlay::None);
        f.draw();
    }
    // Scrolled to the overview's end, where the Growth card is.
    void show_growth_card() {
        f.app.m_selection.clear();
        f.app.m_scroll = 1e6;
        f.draw();
        f.draw();
    }
};

// Each choice names its scan: the last (the second), a week ago (the first: the newest at or
// before then), a month ago (none: the menu dims it and keeps the choice), the oldest (the first).
TEST_F(WindowGrowth, EachComparisonChoiceGivesTheChangeOfEveryCategorySinceItsScan) {
    three_scans();
    struct Case {
        history::Base base;
        time_t since; // 0: the choice is not offered, the one before stays
    } cases[] = {
        {history::Base::Last, kSecond},
        {history::Base::WeekAgo, kFirst},
        {history::Base::MonthAgo, 0},
        {history::Base::Oldest, kFirst},
        {history::Base::Last, kSecond},
    };
    time_t compared = kSecond;
    for (const Case& c : cases) {
        compare_with(c.base);
        if (c.since) compared = c.since;
        SCOPED_TRACE(fmt::date(compared));
        const history::Snapshot then = kept_at(compared);
        for (const char* id : {"npmCache", "yarnCache", "gradleCaches"}) {
            const int64_t before = then.category(id) ? then.category(id)->size : 0;
            const int64_t delta = size_now(id) - before;
            const std::string told = sidebar(id);
            if (delta == 0) EXPECT_FALSE(contains(told, " since ")) << id << ": " << told;
            else EXPECT_TRUE(contains(told, change(delta, compared))) << id << ": " << told;
        }
    }
    // Against the first scan the npm cache grew by what was written into it.
    compare_with(history::Base::Oldest);
    EXPECT_TRUE(contains(sidebar("npmCache"), "+4")) << sidebar("npmCache");
}

TEST_F(WindowGrowth, TheCategoryPageTellsTheChangeAndMarksNewItems) {
    three_scans();
    compare_with(history::Base::Oldest);
    f.app.m_selection = "gradleCaches";
    f.draw();
    const HitTarget* opener = f.find(Act::CompareMenu);
    ASSERT_TRUE(opener);
    EXPECT_TRUE(contains(opener->text, " since " + fmt::date(kFirst))) << opener->text;
    const std::string old_module = home.path() + "/.gradle/caches/modules-2";
    const std::string new_cache = home.path() + "/.gradle/caches/build-cache-1";
    bool saw_old = false, saw_new = false;
    for (const HitTarget& t : f.app.painter().targets()) {
        if (t.act != Act::ToggleItem) continue;
        const bool is_new = contains(t.description, ", new");
        if (t.key == old_module) {
            saw_old = true;
            EXPECT_FALSE(is_new) << t.description;
        }
        if (t.key == new_cache) {
            saw_new = true;
            EXPECT_TRUE(is_new) << t.description;
        }
    }
    EXPECT_TRUE(saw_old && saw_new);
    // Compared with the second scan, the module did not change: nothing is said of it.
    compare_with(history::Base::Last);
    f.app.m_selection = "gradleCaches";
    f.draw();
    for (const HitTarget& t : f.app.painter().targets()) {
        if (t.act == Act::ToggleItem && t.key == old_module) {
            EXPECT_FALSE(contains(t.description, ", new")) << t.description;
        }
    }
}

// The pip cache went because the window deleted it: its change says so, and the chart marks the
// deletion at the scan after it.
TEST_F(WindowGrowth, OwnDeletionsAreToldApartAndMarkedOnTheChart) {
    three_scans();
    const int64_t was = kept_at(kSecond).category("pipCache")->size;
    // Emptied, the category leaves the sidebar; its page says what went.
    f.app.m_selection = "pipCache";
    f.draw();
    const std::string heading = [&] {
        for (const HitTarget& t : f.app.painter().targets())
            if (t.role == Role::Heading && t.key == "pipCache") return t.description;
        return std::string();
    }();
    EXPECT_TRUE(contains(heading, change(size_now("pipCache") - was, kSecond))) << heading;
    EXPECT_TRUE(contains(heading, I18n::instance().trf("cleaned %s", fmt::bytes(was).c_str()))) << heading;

    show_growth_card();
    std::vector<const HitTarget*> rows;
    for (const HitTarget& t : f.app.painter().targets())
        if (t.key.rfind("growth-", 0) == 0 && t.role == Role::Label) rows.push_back(&t);
    ASSERT_EQ(rows.size(), 3u) << "a row for each kept scan";
    EXPECT_EQ(rows[0]->text, fmt::date(kFirst));
    EXPECT_EQ(rows[2]->text, fmt::date(kThird));
    EXPECT_FALSE(contains(rows[1]->description, "cleaned"));
    EXPECT_TRUE(contains(rows[2]->description, I18n::instance().trf("cleaned %s", fmt::bytes(was).c_str())))
        << rows[2]->description;
    EXPECT_TRUE(contains(rows[0]->description, I18n::instance().trf("%s in total", fmt::bytes(kept_at(kFirst).total()).c_str())))
        << rows[0]->description;
}

TEST_F(WindowGrowth, TheGrowthCardListsWhatGrewMostAndOpensItsCategory) {
    three_scans();
    compare_with(history::Base::Oldest);
    show_growth_card();
    std::vector<std::string> listed;
    for (const HitTarget& t : f.app.painter().targets())
        if (t.act == Act::SelectCategory && t.section == Section::Page) listed.push_back(t.key);
    const std::vector<std::string> want{home.path() + "/.npm/_cacache", home.path() + "/.cache/yarn",
                                        home.path() + "/.gradle/caches/build-cache-1"};
    ASSERT_EQ(listed.size(), want.size());
    for (const std::string& path : want)
        EXPECT_NE(std::find(listed.begin(), listed.end(), path), listed.end()) << path;
    // The deleted pip cache shrank, the unchanged module did not grow: neither is listed.
    for (const HitTarget& t : f.app.painter().targets())
        if (t.act == Act::SelectCategory && t.section == Section::Page && t.key == home.path() + "/.cache/yarn") {
            f.app.perform(t.act, t.index);
            break;
        }
    EXPECT_EQ(f.app.m_selection, "yarnCache");
}

TEST_F(WindowGrowth, WithoutAnEarlierScanOrWithTheSwitchOffNothingIsCompared) {
    home.write_file(".npm/_cacache/blob", 2 * kMB);
    scan_at(kFirst);
    EXPECT_FALSE(contains(sidebar("npmCache"), " since "));
    EXPECT_EQ(f.count(Act::CompareMenu), 0);
    home.write_file(".npm/_cacache/more", 2 * kMB);
    scan_at(kSecond);
    EXPECT_TRUE(contains(sidebar("npmCache"), " since "));
    SettingsStore::instance().mutable_get().keep_history = false;
    EXPECT_FALSE(contains(sidebar("npmCache"), " since ")) << "switched off, the history is not shown";
}

class HistorySettings : public WindowGrowth {
  protected:
    void open() {
        f.app.m_detect_file_manager = [] { return std::string(); };
        f.click(Act::AppMenu);
        ASSERT_EQ(f.app.m_overlay, Overlay::Settings);
        read_settled();
        f.draw();
    }
    std::string size_told() {
        f.draw();
        for (const HitTarget& t : f.app.painter().targets())
            if (t.key == "history-size") return t.text;
        return "";
    }
};

TEST_F(HistorySettings, TheSwitchSetsAndSavesTheSetting) {
    open();
    const HitTarget* sw = f.find(Act::KeepHistory);
    ASSERT_TRUE(sw);
    EXPECT_EQ(sw->role, Role::ToggleButton);
    EXPECT_TRUE(sw->state.checked) << "on by default";
    f.click(Act::KeepHistory);
    EXPECT_FALSE(SettingsStore::instance().get().keep_history);
    f.draw();
    EXPECT_FALSE(f.find(Act::KeepHistory)->state.checked);
    SettingsStore::instance().mutable_get() = Settings{};
    SettingsStore::instance().load();
    EXPECT_FALSE(SettingsStore::instance().get().keep_history) << "saved to the settings file";
    f.click(Act::KeepHistory);
    EXPECT_TRUE(SettingsStore::instance().get().keep_history);
    const HitTarget* folder = nullptr;
    for (const HitTarget& t : f.app.painter().targets())
        if (t.key == "history-dir") folder = &t;
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->text, dir);
}

TEST_F(HistorySettings, ForgetHistoryDeletesOnlyTheHistoryAfterAConfirmation) {
    home.write_file(".npm/_cacache/blob", 2 * kMB);
    scan_at(kFirst);
    home.write_file(".npm/_cacache/more", 2 * kMB);
    scan_at(kSecond);
    const std::string foreign = dir + "/README.txt";
    std::ofstream(foreign) << "not ours";
    open();
    EXPECT_EQ(size_told(), I18n::instance().trf("Size: %s", fmt::bytes(history::folder_size(dir)).c_str()));
    ASSERT_GT(history::folder_size(dir), 0);

    // The confirmation says what goes and where; cancelling goes back to the settings, keeping all.
    f.click(Act::ForgetHistory);
    ASSERT_EQ(f.app.m_overlay, Overlay::Dialog);
    EXPECT_EQ(f.app.m_dialog_title, "Forget the history of scans?");
    EXPECT_TRUE(contains(f.app.m_dialog_message, dir)) << f.app.m_dialog_message;
    EXPECT_TRUE(contains(f.app.m_dialog_message, fmt::bytes(history::folder_size(dir))));
    f.click(Act::DialogButton, dialog_button::kBackToSettings);
    EXPECT_EQ(f.app.m_overlay, Overlay::Settings);
    std::ostringstream err;
    EXPECT_EQ(history::load(dir, err).size(), 2u);

    f.click(Act::ForgetHistory);
    f.click(Act::DialogButton, dialog_button::kForgetHistory);
    EXPECT_EQ(f.app.m_overlay, Overlay::Settings);
    read_settled();
    EXPECT_EQ(size_told(), I18n::instance().trf("Size: %s", fmt::bytes(0).c_str()));
    EXPECT_TRUE(history::load(dir, err).empty());
    EXPECT_TRUE(history::load_deletions(dir, err).empty());
    struct stat st;
    EXPECT_EQ(stat(foreign.c_str(), &st), 0) << "a file that is not history stays";
    f.draw();
    EXPECT_FALSE(f.find(Act::ForgetHistory)->state.sensitive) << "nothing left to forget";
    f.app.m_overlay = Overlay::None;
    EXPECT_FALSE(contains(sidebar("npmCache"), " since ")) << "the changes went with the history";
}

// The chart of three snapshots: a column per snapshot placed by its time, the groups stacked in
// their order from the base line, categories the catalog no longer has left out, and each
// deletion marked at the first column after it.
TEST(GrowthChart, StacksTheGroupsAndMarksDeletionsAtTheNextColumn) {
    auto snap = [](time_t t, int64_t ide, int64_t java) {
        history::Snapshot s;
        s.time = t;
        s.categories = {{"ide", ide, ide, {}}, {"java", java, java, {}}, {"gone", 999, 999, {}}};
        return s;
    };
    growth::History h;
    h.snapshots = {snap(0, 100, 100), snap(10 * kDay, 100, 300), snap(40 * kDay, 200, 200)};
    h.deletions = {{5 * kDay, {{"java", "/x", 30}}}, {20 * kDay, {{"ide", "/y", 10}, {"java", "/z", 20}}},
                   {50 * kDay, {{"ide", "/late", 1}}}};
    const growth::Chart chart = growth::chart_of(h, [](const std::string& id) {
        return id == "ide" ? static_cast<int>(GroupKind::Ides) : id == "java" ? static_cast<int>(GroupKind::Java) : -1;
    });
    ASSERT_EQ(chart.columns.size(), 3u);
    EXPECT_EQ(chart.columns[1].total, 400) << "the category the catalog lost is left out";
    EXPECT_EQ(chart.largest, 400);
    ASSERT_EQ(chart.cleaned.size(), 2u) << "the deletion after the last scan has no column";
    EXPECT_EQ(chart.cleaned[0].column, 1u);
    EXPECT_EQ(chart.cleaned[0].bytes, 30);
    EXPECT_EQ(chart.cleaned[1].column, 2u);
    EXPECT_EQ(chart.cleaned[1].bytes, 30);

    const growth::Layout l = growth::layout_of(chart, 10, 0, 400, 100);
    EXPECT_DOUBLE_EQ(l.xs[0], 10);
    EXPECT_DOUBLE_EQ(l.xs[1], 110) << "a quarter of the time, a quarter of the width";
    EXPECT_DOUBLE_EQ(l.xs[2], 410);
    const size_t ide = static_cast<size_t>(GroupKind::Ides), java = static_cast<size_t>(GroupKind::Java);
    EXPECT_DOUBLE_EQ(l.tops[ide][1], 75) << "IDEs at the bottom: 100 of 400";
    EXPECT_DOUBLE_EQ(l.tops[java][1], 0) << "Java on top of them reaches the largest total";
    EXPECT_DOUBLE_EQ(l.tops.back()[2], l.y_of(400)) << "the last band's top is the column's total";

    growth::History one;
    one.snapshots = {snap(7, 1, 1)};
    EXPECT_DOUBLE_EQ(growth::layout_of(growth::chart_of(one, [](const std::string&) { return 0; }), 10, 0, 400, 100).xs[0],
                     210)
        << "a single scan stands in the middle";
}

// What an item's change says: grown, shrunk, the same, new, or too small to tell from new.
TEST(GrowthSince, ItemChanges) {
    growth::Since since;
    since.items = {{"/a", 5 * kMB}};
    struct Case {
        const char* path;
        int64_t size;
        bool told, is_new;
        int64_t change;
    } cases[] = {
        {"/a", 7 * kMB, true, false, 2 * kMB}, {"/a", 4 * kMB, true, false, -kMB}, {"/a", 5 * kMB, false, false, 0},
        {"/b", 3 * kMB, true, true, 3 * kMB},  {"/b", kMB / 2, false, true, 0},
    };
    for (const Case& c : cases) {
        int64_t change = 0;
        bool is_new = false;
        EXPECT_EQ(since.item_change(c.path, c.size, change, is_new), c.told) << c.path << " " << c.size;
        if (!c.told) continue;
        EXPECT_EQ(is_new, c.is_new) << c.path;
        EXPECT_EQ(change, c.change) << c.path;
    }
}

} // namespace
