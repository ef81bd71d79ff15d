// SPDX-License-Identifier: GPL-3.0-or-later
// The window's part of the history of scans: the scan worker records a complete scan while the
// setting keeps a history, the deletion worker notes what it deleted, and the settings file keeps
// the switch (on for a file written before the key existed).
#include "fixture.h"
#include "frame.h"
#include "history.h"
#include "i18n.h"
#include "settings.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Runs a Frame's scan and deletion, and the settings store, inside a temporary home, then reads
// the results back from disk. The fixture points the app's history folder into that home and fixes
// its clock, so recorded times can be compared exactly. Settings are shared by the whole process,
// so they return to their defaults before and after each test.
constexpr int64_t kMB = 1024 * 1024;

class WindowHistory : public ::testing::Test {
  protected:
    // Declaration order matters: dir is built from home's path, and f is destroyed before home.
    TempHome home;
    std::string dir = home.path() + "/state/history";
    Frame f;

    void SetUp() override {
        I18n::instance().set_language("en");
        SettingsStore::instance().mutable_get() = Settings{};
        catalog::set_projects_root("");
        f.app.m_history_dir = dir;
        f.app.m_history_now = [] { return time_t{1796212800}; };
    }
    void TearDown() override { SettingsStore::instance().mutable_get() = Settings{}; }

    // Anything load() writes to err fails the test, but the snapshots are still returned for the
    // caller's own checks.
    std::vector<history::Snapshot> kept() {
        std::ostringstream err;
        std::vector<history::Snapshot> out = history::load(dir, err);
        EXPECT_EQ(err.str(), "");
        return out;
    }
};

TEST_F(WindowHistory, ACompleteScanIsRecordedWhileTheSettingKeepsAHistory) {
    const std::string cache = home.path() + "/.npm/_cacache";
    home.write_file(".npm/_cacache/blob", 2 * kMB);
    f.app.start_scan();
    ASSERT_TRUE(finish_scan(f.app));
    std::vector<history::Snapshot> snaps = kept();
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].time, 1796212800);
    const history::CategorySnap* npm = snaps[0].category("npmCache");
    ASSERT_NE(npm, nullptr);
    ASSERT_EQ(npm->items.size(), 1u);
    EXPECT_EQ(npm->items[0].path, cache);
    {
        // The inner scope gives up this handle before the next start_scan().
        auto shared = f.app.shared();
        const int i = frame_model::find_category(shared->cats, "npmCache");
        ASSERT_GE(i, 0);
        EXPECT_EQ(npm->size, shared->cats[static_cast<size_t>(i)].total_size());
    }

    SettingsStore::instance().mutable_get().keep_history = false;
    f.app.start_scan();
    ASSERT_TRUE(finish_scan(f.app));
    // Still one: the first scan's snapshot stays, and the second adds none.
    EXPECT_EQ(kept().size(), 1u) << "switched off, a scan records nothing";
}

TEST_F(WindowHistory, TheDeletionNotesWhatItDeleted) {
    const std::string gone = home.mkdirs(".npm/_cacache");
    home.write_file(".npm/_cacache/blob", 3000);
    Item it = test_item("_cacache", 3000);
    it.path = gone;
    it.selected = true;
    // The scan result is put in place by hand, with the item selected and its path naming a real
    // folder, so no scan has to run first.
    f.app.shared()->cats = {scanned(test_def("npmCache", GroupKind::JavaScript), {it})};
    f.app.do_clean(dir);
    std::ostringstream err;
    const std::vector<history::Deletion> notes = history::load_deletions(dir, err);
    EXPECT_EQ(err.str(), "");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].time, 1796212800);
    ASSERT_EQ(notes[0].items.size(), 1u);
    EXPECT_EQ(notes[0].items[0].category, "npmCache");
    EXPECT_EQ(notes[0].items[0].path, gone);
    EXPECT_EQ(notes[0].items[0].size, 3000);
}

TEST_F(WindowHistory, TheSettingsFileKeepsTheSwitch) {
    struct Case {
        const char* file;
        bool want;
    } cases[] = {
        {"{\"language\": \"en\"}", true}, // written before the key existed
        {"{\"keep_history\": false}", false},
        {"{\"keep_history\": true}", true},
        {"{\"keep_history\": \"no\"}", true}, // not a switch: the default stays
    };
    SettingsStore& store = SettingsStore::instance();
    for (const Case& c : cases) {
        // An ofstream creates no folders, so this call comes before the write.
        config_dir();
        // The temporary stream closes at the end of this statement, so load() finds the whole
        // text.
        std::ofstream(store.path()) << c.file;
        // Without this reset, a value left by the previous case could pass for the default.
        store.mutable_get() = Settings{};
        store.load();
        EXPECT_EQ(store.get().keep_history, c.want) << c.file;
    }
    store.mutable_get().keep_history = false;
    ASSERT_TRUE(store.save());
    // Puts the switch back to true in memory, so the false expected below can come only from the
    // file.
    store.mutable_get() = Settings{};
    store.load();
    EXPECT_FALSE(store.get().keep_history) << "a saved switch reads back";
}

} // namespace
