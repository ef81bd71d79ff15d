// SPDX-License-Identifier: GPL-3.0-or-later
// The scan as the window shows it, on fixture homes: the progress while it runs, what a stopped
// scan leaves (sizes held against the disk), and a rescan that keeps what was selected. OpenGate
// holds the opening of chosen folders, which stops a measurement at a known point.
#include "fixture.h"
#include "format.h"
#include "frame.h"
#include "i18n.h"
#include "open_gate.h"
#include "wait.h"
#include "scanner.h"
#include "settings.h"

#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using Act = App::Act;

// Allocated bytes as du -sB1 counts them: the folder and all below it, hard links once.
int64_t du(const std::string& path) { return std::stoll(sh_out("du -sB1 " + shq(path) + " | cut -f1")); }

const CatState* cat(const std::vector<CatState>& cats, const std::string& id) {
    for (const CatState& c : cats)
        if (c.def.id == id) return &c;
    return nullptr;
}

// The text painted in the second line of a category's sidebar row.
std::string sidebar_line(const Frame& f, int category) {
    const App::HitTarget* row = f.find(Act::SelectCategory, category);
    if (!row) return "";
    for (const TextExtent& t : f.app.painter().texts())
        if (t.rect.y > row->rect.y + 20 && t.rect.y < row->rect.y + row->rect.h && t.rect.x < row->rect.x + 60 &&
            t.rect.x > row->rect.x + 40)
            return t.text;
    return "";
}

// Where a scan places the category with this id: in catalog order.
int index_of(const std::string& id) {
    const std::vector<CategoryDef> defs = catalog::all();
    for (size_t i = 0; i < defs.size(); ++i)
        if (defs[i].id == id) return static_cast<int>(i);
    return -1;
}

class ScanFlow : public testing::Test {
protected:
    TempHome home;
    void SetUp() override {
        I18n::instance().set_language("en");
        SettingsStore::instance().mutable_get() = Settings{};
        catalog::set_projects_root("");
    }
};

// While a category is measured the toolbar, the sidebar row and the footer tell how far it has
// come, and every poll tick paints a frame so that the spinner turns; once the scan is over an
// idle tick paints nothing.
TEST_F(ScanFlow, ProgressWhileScanning) {
    std::vector<std::string> items;
    for (int i = 0; i < 3; ++i) {
        home.write_file(".gradle/caches/c" + std::to_string(i) + "/f", 40000);
        items.push_back(home.path() + "/.gradle/caches/c" + std::to_string(i));
    }
    Frame f;
    std::atomic<bool> held{false}, released{false};
    OpenGate gate([&] {
        held = true;
        wait_until([&] { return released.load(); });
    });
    if (!gate.ok()) GTEST_SKIP() << "fanotify is not permitted here";
    ASSERT_TRUE(gate.mark(items[1]));
    f.app.start_scan();
    ASSERT_TRUE(wait_until([&] { return held.load(); }));
    const int gradle = index_of("gradleCaches");
    ASSERT_GE(gradle, 0);
    // The toolbar names the category the scan waits for: once those before it are handed over.
    ASSERT_TRUE(wait_until([&] {
        auto shared = f.app.shared();
        const CatState& g = shared->cats[static_cast<size_t>(gradle)];
        return g.scanning && g.progress.measured == 2;
    }));
    const ScanProgress progress = f.app.shared()->cats[static_cast<size_t>(gradle)].progress;
    EXPECT_EQ(progress.found, 3u);
    EXPECT_EQ(progress.bytes, scanner::size(items[0]) + scanner::size(items[2]));

    f.draw();
    EXPECT_TRUE(was_painted(f, "Gradle caches · 2 of 3 items measured"));
    EXPECT_EQ(sidebar_line(f, gradle), "2 of 3 · " + fmt::bytes(progress.bytes));
    const int before = f.app.m_frames_queued;
    f.app.m_dirty = false;
    f.app.on_poll();
    f.app.on_poll();
    EXPECT_EQ(f.app.m_frames_queued, before + 2) << "the spinner turns on every tick";
    const double t0 = f.app.frame().clock;
    f.app.m_clock = [t0] { return t0 + 0.25; };
    f.draw();
    EXPECT_DOUBLE_EQ(f.app.frame().clock, t0 + 0.25);

    released = true;
    ASSERT_TRUE(finish_scan(f.app));
    f.app.m_dirty = false;
    const int idle = f.app.m_frames_queued;
    f.app.on_poll();
    f.app.on_poll();
    EXPECT_EQ(f.app.m_frames_queued, idle) << "no frames while nothing changes";
    f.draw();
    EXPECT_FALSE(was_painted(f, "Gradle caches · 2 of 3 items measured"));
    EXPECT_EQ(sidebar_line(f, gradle), fmt::bytes(du(items[0]) + du(items[1]) + du(items[2])));
}

// A scan stopped in the middle of the Gradle caches: the category before it shows its size as on
// disk, the stopped one what it measured (less than the disk holds, by the entry the cancel cut
// short) and says so, the ones after it were not scanned, and the hero and the footer say the
// total is a part.
TEST_F(ScanFlow, AStoppedScanSaysWhatIsPartial) {
    home.write_file(".p2/pool/plugins/early/f", 20000);
    std::vector<std::string> items;
    for (int i = 0; i < 12; ++i) {
        std::string rel = ".gradle/caches/c" + std::to_string(i);
        home.write_file(rel + "/f", 20000);
        home.write_file(rel + "/sub/g", 30000);
        items.push_back(home.path() + "/" + rel);
    }
    home.write_file(".npm/_cacache/f", 20000);
    Frame f;
    const int early = index_of("eclipseP2"), gradle = index_of("gradleCaches"),
              npm = index_of("npmCache");
    ASSERT_GE(gradle, 0);
    // One entry is held while the others are measured; then the cancel comes, as from the Cancel
    // button, while the Gradle caches are the category the scan waits for (categories overlap:
    // the ones before it have been handed over by then).
    auto others_measured = [&] {
        auto shared = f.app.shared();
        const CatState& g = shared->cats[static_cast<size_t>(gradle)];
        return g.scanning && g.progress.measured == items.size() - 1;
    };
    std::atomic<bool> fired{false};
    OpenGate gate([&] {
        if (fired.exchange(true)) return;
        wait_until(others_measured);
        f.app.m_cancel = true;
    });
    if (!gate.ok()) GTEST_SKIP() << "fanotify is not permitted here";
    ASSERT_TRUE(gate.mark(items[5]));
    f.app.start_scan();
    ASSERT_TRUE(finish_scan(f.app));
    ASSERT_TRUE(fired.load()) << "the held entry was never measured";

    int64_t measured = 0;
    {
        auto shared = f.app.shared();
        const CatState* g = cat(shared->cats, "gradleCaches");
        ASSERT_TRUE(g && g->did_scan);
        EXPECT_TRUE(g->stopped);
        for (const Item& it : g->items)
            if (it.size > 0) measured += it.size;
        EXPECT_FALSE(cat(shared->cats, "eclipseP2")->stopped);
        EXPECT_FALSE(cat(shared->cats, "npmCache")->did_scan);
    }
    int64_t others = 0;
    for (size_t k = 0; k < items.size(); ++k)
        if (k != 5) others += du(items[k]);
    EXPECT_EQ(measured, others) << "every entry measured before the cancel, the held one not";

    f.draw();
    EXPECT_EQ(sidebar_line(f, early), fmt::bytes(du(home.path() + "/.p2/pool/plugins/early")));
    EXPECT_EQ(sidebar_line(f, gradle), "at least " + fmt::bytes(measured) + " · stopped");
    EXPECT_EQ(sidebar_line(f, npm), "not scanned");
    const int incomplete = f.app.frame().summary.incomplete;
    EXPECT_GE(incomplete, 2);
    EXPECT_TRUE(was_painted(f, "At least this much: " + fmt::count(incomplete) + " categories were not measured in full"));
    // "so far" only while the scan runs: a stopped scan's total is a lower bound.
    EXPECT_TRUE(was_painted(f, "found in total: at least " + fmt::bytes(f.app.frame().summary.totals.reclaimable)));

    // The stopped category's own page: its entries and what is known of them.
    f.app.m_selection = "gradleCaches";
    f.draw();
    EXPECT_TRUE(was_painted(f, "12 entries · at least " + fmt::bytes(measured) + " · stopped"));
    // The entries the cancel left out come last; at the end of the list they show no size.
    for (int k = 0; k < 20; ++k) f.app.on_key(GDK_KEY_Page_Down, static_cast<GdkModifierType>(0));
    f.draw();
    EXPECT_TRUE(was_painted(f, "not measured"));
    // A category never reached has a page that says so, not a scanning face.
    f.app.m_selection = "npmCache";
    f.draw();
    EXPECT_TRUE(was_painted(f, "Not scanned"));
    EXPECT_FALSE(was_painted(f, "Scanning your system …"));
}

// A rescan selects again what was selected and still exists; what is gone from the disk is gone
// from the list and the selection.
TEST_F(ScanFlow, ARescanKeepsTheSelectionOfItemsThatStillExist) {
    for (const char* name : {"a", "b", "c"}) home.write_file(std::string(".gradle/caches/") + name + "/f", 10000);
    Frame f;
    f.app.start_scan();
    ASSERT_TRUE(finish_scan(f.app));
    {
        auto shared = f.app.shared();
        for (CatState& cs : shared->cats)
            for (Item& it : cs.items) it.selected = it.name != "c";
    }
    sh("rm -rf " + shq(home.path() + "/.gradle/caches/b"));
    f.app.start_scan();
    ASSERT_TRUE(finish_scan(f.app));
    auto shared = f.app.shared();
    const CatState* gradle = cat(shared->cats, "gradleCaches");
    ASSERT_TRUE(gradle);
    std::string selected;
    for (const Item& it : gradle->items) selected += it.name + (it.selected ? "+ " : "- ");
    EXPECT_EQ(selected.size(), 6u);
    EXPECT_NE(selected.find("a+"), std::string::npos) << selected;
    EXPECT_NE(selected.find("c-"), std::string::npos) << selected;
    EXPECT_EQ(selected.find("b"), std::string::npos) << selected;
}

} // namespace
