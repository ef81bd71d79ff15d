// SPDX-License-Identifier: GPL-3.0-or-later
// The cleaning flow on a real temporary home: confirm through the dialog's target, let the
// worker run, drive the poll tick, and look at the disk, the lists, the footer and the dialogs.
#include "announcements.h"
#include "deletion_guard.h"
#include "fixture.h"
#include "frame.h"
#include "format.h"
#include "i18n.h"
#include "open_gate.h"
#include "pre_checks.h"
#include "scanner.h"
#include "settings.h"
#include "wait.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

namespace {

using Act = App::Act;
using Overlay = App::Overlay;

// Channel-wise distance of two "#RRGGBB" colours.
int distance_to(const std::string& a, const std::string& b) {
    Rgb x, y;
    if (!hex_to_rgb(a, x) || !hex_to_rgb(b, y)) return 999;
    return static_cast<int>(255 * std::max({std::fabs(x.r - y.r), std::fabs(x.g - y.g), std::fabs(x.b - y.b)}) + 0.5);
}

bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

Item on_disk(const std::string& path, int64_t size) {
    Item it = test_item(path.substr(path.rfind('/') + 1), size);
    it.path = path;
    it.detail = path;
    return it;
}

class CleanFlow : public testing::Test {
protected:
    TempHome home;
    Frame f;
    std::string a, b, c, stuck;

    void SetUp() override {
        I18n::instance().set_language("en");
        SettingsStore::instance().mutable_get() = Settings{};
        a = home.mkdirs(".gradle/caches/modules-2");
        home.write_file(".gradle/caches/modules-2/jar", 100000);
        b = home.mkdirs(".gradle/caches/transforms-3");
        home.write_file(".gradle/caches/transforms-3/x/y/z", 5000);
        c = home.write_file(".npm/_cacache/index", 3000);
        stuck = home.mkdirs(".gradle/caches/jars-9");
        home.write_file(".gradle/caches/jars-9/locked.jar", 2000);
        home.write_file(".gradle/caches/jars-9/other.jar", 2000);
        f.app.shared()->cats = {
            scanned(test_def("gradleCaches", GroupKind::Java),
                    {on_disk(a, 100000), on_disk(b, 5000), on_disk(stuck, 4000)}),
            scanned(test_def("npmCache", GroupKind::JavaScript), {on_disk(c, 3000)}),
        };
    }
    void TearDown() override {
        release = true; // a deletion held in the gate goes on, so that the App can join it
        sh("chattr -i " + shq(stuck + "/locked.jar") + " 2>/dev/null");
    }

    // Waits for the worker's body to return, however long a busy machine takes, then ticks the
    // poll timer once, which joins it.
    void finish_worker() {
        while (f.app.m_worker_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        f.app.on_poll();
        ASSERT_FALSE(f.app.m_worker.joinable());
        ASSERT_FALSE(f.app.m_cleaning);
    }

    // The listed item with this path (the handle is let go at once), or null.
    Item* listed(const std::string& path) {
        for (CatState& cs : f.app.shared()->cats)
            for (Item& it : cs.items)
                if (it.path == path) return &it;
        return nullptr;
    }

    void confirm() {
        f.click(Act::Clean);
        ASSERT_EQ(f.app.m_overlay, Overlay::Dialog);
        f.click(Act::DialogButton, 1);
        EXPECT_EQ(f.app.m_overlay, Overlay::None);
    }

    // Starts deleting a, b and c, in that order, and returns once the batch is held inside b, whose
    // inner folder cannot be opened before `release` is set: a deletion that takes long. False
    // where fanotify is not permitted.
    std::atomic<bool> held{false}, release{false};
    std::unique_ptr<OpenGate> gate;
    bool start_held_deletion() {
        gate = std::make_unique<OpenGate>([this] {
            held = true;
            wait_until([this] { return release.load(); });
        });
        if (!gate->ok() || !gate->mark(b + "/x")) return false;
        // The gate holds every opening of the folder, the one by the checks that look for
        // immutable files too: it is the deletion that has to be caught in it here.
        f.app.m_pre_check = [](const std::string& path, const std::atomic<bool>*) {
            return deletion::removable(deletion::Target{path, {}});
        };
        f.app.shared()->cats[0].items[0].selected = true;
        f.app.shared()->cats[0].items[1].selected = true;
        f.app.shared()->cats[1].items[0].selected = true;
        confirm();
        return wait_until([this] { return held.load(); });
    }

    // Ticks of the poll timer while the batch is held: each one with news queues a frame, and
    // the frame is drawn (its snapshot takes the lock the worker shares).
    void expect_frames_keep_coming() {
        ::expect_frames_keep_coming(f);
        EXPECT_FALSE(exists(b + "/x/y/z") && !held) << "the batch was held";
    }

    // Deletes the first Gradle item and the one holding an immutable file, which fails.
    void confirm_with_a_stuck_file() {
        ASSERT_EQ(sh("chattr +i " + shq(stuck + "/locked.jar")), 0) << "needs chattr on this file system";
        f.app.shared()->cats[0].items[0].selected = true;
        f.app.shared()->cats[0].items[2].selected = true;
        confirm();
    }
};

TEST_F(CleanFlow, DeletesTheSelectionAndReportsTheFreedSpace) {
    f.app.m_selection = "gradleCaches";
    f.click(Act::ToggleItem, 0);
    f.click(Act::ToggleItem, 1);
    f.app.shared()->cats[1].items[0].selected = true;
    confirm();
    EXPECT_TRUE(f.app.m_cleaning);
    finish_worker();
    EXPECT_FALSE(exists(a));
    EXPECT_FALSE(exists(b));
    EXPECT_FALSE(exists(c));
    EXPECT_TRUE(exists(stuck + "/locked.jar"));
    EXPECT_TRUE(exists(home.path() + "/.gradle/caches"));
    ASSERT_EQ(f.app.shared()->cats[0].items.size(), 1u);
    EXPECT_EQ(f.app.shared()->cats[0].items[0].path, stuck);
    EXPECT_TRUE(f.app.shared()->cats[1].items.empty());
    EXPECT_EQ(f.app.shared()->status_message, "105 KB freed"); // 108,000 bytes; KB show no decimals
    EXPECT_EQ(f.app.shared()->freed_bytes, 108000);
    EXPECT_EQ(f.app.m_overlay, Overlay::None); // no failures, no dialog
    EXPECT_TRUE(f.app.shared()->manual.empty());
}

// A screen reader hears "Deleting …" when the deletion starts and what it freed once at its end,
// also where the deletion ended before a frame could show it running.
TEST_F(CleanFlow, TheDeletionIsAnnouncedWhenItStartsAndOnceWhenItEnds) {
    AtkObject* root = f.app.m_accessible->standalone_root();
    for (const bool frame_while_deleting : {true, false}) {
        f.app.shared()->cats[frame_while_deleting ? 0 : 1].items[0].selected = true;
        f.click(Act::Clean);
        ASSERT_EQ(f.app.m_overlay, Overlay::Dialog);
        f.draw();
        Announcements heard(root);
        f.click(Act::DialogButton, 1);
        if (frame_while_deleting) f.draw();
        finish_worker();
        f.draw();
        f.draw();
        const std::string freed = frame_while_deleting ? "98 KB freed" : "3 KB freed";
        EXPECT_EQ(heard.said, (std::vector<std::string>{"Deleting …", freed})) << frame_while_deleting;
    }
}

TEST_F(CleanFlow, FailuresGoToTheManualListOnce) {
    ASSERT_NO_FATAL_FAILURE(confirm_with_a_stuck_file());
    finish_worker();
    EXPECT_FALSE(exists(a));
    EXPECT_TRUE(exists(stuck + "/locked.jar"));
    EXPECT_TRUE(exists(stuck + "/other.jar")); // refused whole before it was touched
    // The poll tick showed the failure dialog with the count.
    ASSERT_EQ(f.app.m_overlay, Overlay::Dialog);
    EXPECT_EQ(f.app.m_dialog_title, "Could not delete everything");
    EXPECT_EQ(f.app.m_dialog_message, "1 item could not be deleted here.\nThe list shows why each one stayed.");
    // 100,000 bytes went with the first item; the failed one's part is no longer than before.
    EXPECT_EQ(f.app.shared()->status_message, "98 KB freed · 1 item could not be deleted here.");
    EXPECT_TRUE(f.app.shared()->status_failed);
    // The failed item stays listed with what is left of it, and no longer selected: trying again
    // would fail the same way, the manual list takes it from here.
    ASSERT_EQ(f.app.shared()->cats[0].items.size(), 2u);
    ASSERT_NE(listed(stuck), nullptr);
    EXPECT_EQ(listed(stuck)->size, scanner::size(stuck));
    EXPECT_FALSE(listed(stuck)->selected);

    f.click(Act::DialogButton, 3);
    EXPECT_EQ(f.app.m_selection, kManualPage);
    ASSERT_EQ(f.app.shared()->manual.size(), 1u);
    EXPECT_EQ(f.app.shared()->manual[0].path, stuck);
    EXPECT_EQ(f.app.shared()->manual[0].detail, "A file inside is protected (immutable)");
    EXPECT_FALSE(f.app.shared()->manual[0].selected);
    f.draw();
    EXPECT_EQ(f.count(Act::OpenManualItem), 1);

    listed(stuck)->selected = true;
    confirm(); // fails again: no second copy
    finish_worker();
    EXPECT_EQ(f.app.shared()->manual.size(), 1u);
    EXPECT_EQ(f.app.m_overlay, Overlay::Dialog);
}

// A language chosen after a deletion rewrites what the deletion told: the footer and the reasons
// of the manual list, and back again.
TEST_F(CleanFlow, TheOutcomeFollowsALanguageChosenAfterIt) {
    ASSERT_NO_FATAL_FAILURE(confirm_with_a_stuck_file());
    finish_worker();
    f.app.m_overlay = Overlay::Settings; // the failure dialog gives way to the card
    auto language = [](const std::string& code) {
        const auto langs = I18n::available();
        for (size_t j = 0; j < langs.size(); ++j)
            if (langs[j].code == code) return choice::kFirstLanguage + static_cast<int>(j);
        return choice::kLanguageAuto;
    };
    struct Case {
        const char* code;
        std::string status, reason;
    };
    const Case cases[] = {
        {"de", "98 KB freigegeben · 1 Element konnte hier nicht gelöscht werden.",
         "Eine Datei darin ist geschützt (unveränderlich)"},
        {"en", "98 KB freed · 1 item could not be deleted here.", "A file inside is protected (immutable)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        f.click(Act::SettingsLang, language(c.code));
        EXPECT_EQ(f.app.shared()->status_message, c.status);
        ASSERT_EQ(f.app.shared()->manual.size(), 1u);
        EXPECT_EQ(f.app.shared()->manual[0].detail, c.reason);
    }
    EXPECT_TRUE(f.app.shared()->status_failed);
}

// The reason reaches the user in the interface language, and the file manager is offered as the
// way out only inside a sandbox, where it can reach what this program cannot.
TEST_F(CleanFlow, ReasonsAreTranslatedAndTheFileManagerIsAdvisedOnlyInASandbox) {
    // First, before anything in this process asks whether it runs in a Snap.
    std::string r = in_child([&] {
        setenv("SNAP", "/snap/vornix/x1", 1);
        setenv("SNAP_NAME", "vornix", 1);
        f.app.show_failure_dialog(2);
        const std::string want = "2 items could not be deleted here.\nYour file manager can remove them";
        return f.app.m_dialog_message.rfind(want, 0) == 0 ? "" : "in a sandbox: " + f.app.m_dialog_message;
    });
    EXPECT_EQ(r, "");

    ASSERT_EQ(sh("chattr +i " + shq(stuck + "/locked.jar")), 0) << "needs chattr on this file system";
    I18n::instance().set_language("de");
    f.app.shared()->cats[0].items[2].selected = true;
    confirm();
    finish_worker();
    const std::string reason = I18n::instance().tr("A file inside is protected (immutable)");
    EXPECT_NE(reason, "A file inside is protected (immutable)");
    // The footer counts what stayed; the list names why.
    EXPECT_EQ(f.app.shared()->status_message, "1 Element konnte hier nicht gelöscht werden.");
    ASSERT_EQ(f.app.shared()->manual.size(), 1u);
    EXPECT_EQ(f.app.shared()->manual[0].detail, reason);
    I18n::instance().set_language("en");

    // The list and its sidebar row advise the file manager only inside a sandbox; elsewhere they
    // point to each entry's reason.
    auto shown = [&](const std::string& text) {
        for (const TextExtent& t : f.app.painter().texts())
            if (t.text.find(text) != std::string::npos) return true;
        return false;
    };
    f.app.m_overlay = Overlay::None; // the failure dialog
    f.app.m_selection = kManualPage;
    for (const bool sandbox : {false, true}) {
        SCOPED_TRACE(sandbox ? "in a sandbox" : "outside");
        f.app.m_sandboxed = [sandbox] { return sandbox; };
        f.draw();
        EXPECT_EQ(shown("outside this app's reach"), sandbox);
        EXPECT_EQ(shown("your file manager can do it"), sandbox);
        EXPECT_EQ(shown("could not be deleted, each for the reason"), !sandbox);
        EXPECT_EQ(shown("see why each one stayed"), !sandbox);
        f.app.show_failure_dialog(1);
        EXPECT_EQ(f.app.m_dialog_message.find("Your file manager can remove them") != std::string::npos,
                  sandbox);
        f.app.m_overlay = Overlay::None;
    }
}

TEST_F(CleanFlow, ProtectedItemsAreSkippedSilently) {
    // The guard learns the home once per process; ctest runs every test in a process of its own.
    if (!deletion_guard::is_protected(home.path())) GTEST_SKIP() << "the guard knows another test's home";
    f.app.shared()->cats[1].items.push_back(on_disk(home.path(), 1));
    f.app.shared()->cats[1].items.push_back(on_disk(home.path() + "/.ssh", 1));
    home.write_file(".ssh/id_canary", 10);
    f.app.shared()->cats[1].items[1].selected = true;
    f.app.shared()->cats[1].items[2].selected = true;
    confirm();
    finish_worker();
    EXPECT_TRUE(exists(home.path() + "/.ssh/id_canary"));
    EXPECT_EQ(f.app.shared()->status_message, "");
    EXPECT_EQ(f.app.m_overlay, Overlay::None);
    EXPECT_EQ(f.app.shared()->cats[1].items.size(), 3u);
    EXPECT_TRUE(f.app.shared()->cats[1].items[1].selected);

    // Mixed with a deletable one, the protected ones still stay out of the batch and the report.
    f.app.shared()->cats[1].items[0].selected = true;
    confirm();
    finish_worker();
    EXPECT_FALSE(exists(c));
    EXPECT_EQ(f.app.shared()->status_message, "3 KB freed");
    EXPECT_TRUE(f.app.shared()->failed_paths.empty());
}

// While a scan runs, a confirmed deletion starts nothing (and Cancel nothing either). A scan whose
// thread has returned but that the poll tick has not joined yet does not swallow it: the scan's
// end is handled first, then the batch runs.
TEST_F(CleanFlow, AConfirmationWhileAScanRunsStartsNothingButOneJustAfterItDeletes) {
    f.app.shared()->cats[0].items[0].selected = true;
    std::atomic<bool> release{false};
    f.app.m_scanning = f.app.m_worker_running = true;
    f.app.m_worker = std::thread([&] {
        while (!release) std::this_thread::yield();
        f.app.m_worker_running = false;
    });
    confirm();
    EXPECT_FALSE(f.app.m_cleaning);
    f.click(Act::Clean);
    f.click(Act::DialogButton, 0);
    EXPECT_FALSE(f.app.m_cleaning);
    EXPECT_TRUE(exists(a));

    release = true;
    while (f.app.m_worker_running) std::this_thread::yield();
    confirm();
    EXPECT_FALSE(f.app.m_scanning);
    ASSERT_TRUE(f.app.m_cleaning) << "the deletion did not start";
    finish_worker();
    EXPECT_FALSE(exists(a));
    EXPECT_EQ(listed(a), nullptr);
}

TEST_F(CleanFlow, RightToLeftWrapsNumbersInTheDialogs) {
    I18n::instance().set_language("he");
    f.draw();
    f.app.shared()->cats[0].items[0].selected = true;
    f.app.confirm_clean();
    EXPECT_NE(f.app.m_dialog_message.find("\xE2\x81\xA6" "1\xE2\x81\xA9"), std::string::npos);
    f.app.m_overlay = Overlay::None;
    I18n::instance().set_language("en");
}

// Allocated bytes as du -sB1 counts them.
int64_t du(const std::string& path) { return std::stoll(sh_out("du -sB1 " + shq(path) + " | cut -f1")); }

// The darkest pixel of a painted text: its own colour, where the glyphs are solid.
std::string ink_of(const Frame& f, const std::string& text) {
    for (const TextExtent& t : f.app.painter().texts()) {
        if (t.text != text) continue;
        std::string darkest = "#FFFFFF";
        int best = 3 * 255;
        for (int y = static_cast<int>(t.rect.y); y < static_cast<int>(t.rect.y + t.rect.h); ++y)
            for (int x = static_cast<int>(t.rect.x); x < static_cast<int>(t.rect.x + t.rect.w); ++x) {
                Rgb c;
                hex_to_rgb(f.pixel(x, y), c);
                const int sum = static_cast<int>((c.r + c.g + c.b) * 255);
                if (sum < best) best = sum, darkest = f.pixel(x, y);
            }
        return darkest;
    }
    return "";
}

// A Gradle-like cache folder of six files, one of them made immutable after the checks before the
// deletion passed it: five go, the folder stays with what is left, measured again, so the list,
// the sidebar and the totals show the disk.
TEST_F(CleanFlow, APartlyDeletedItemShowsWhatIsLeftOnDisk) {
    const std::string cache = home.mkdirs(".gradle/caches/modules-2/files-2.1");
    const char* const files[] = {"org.a/a/1.0/h1/a.jar", "org.a/a/1.0/h2/a.pom", "org.b/b/2.1/h3/b.jar",
                                 "org.b/b/2.1/h4/b.module", "com.c/c/3/h5/c.jar", "com.c/c/3/h6/c-sources.jar"};
    for (int k = 0; k < 6; ++k)
        home.write_file(".gradle/caches/modules-2/files-2.1/" + std::string(files[k]), 300000 + 170000 * k);
    const std::string stuck_file = cache + "/org.b/b/2.1/h3/b.jar";
    const int64_t before = du(cache);
    f.app.shared()->cats = {scanned(test_def("gradleCaches", GroupKind::Java), {on_disk(cache, before)})};
    f.app.shared()->cats[0].items[0].selected = true;
    f.app.m_selection = "gradleCaches";
    f.click(Act::Clean);
    ASSERT_TRUE(wait_until([&] {
        f.app.on_poll();
        return !f.app.confirmation_pending();
    }));
    // The file is locked once the deletion's own check has let the item through.
    f.app.m_pre_check = [&](const std::string& path, const std::atomic<bool>* stop) {
        deletion::Reason r = pre_checks::refusal(path, stop);
        if (sh("chattr +i " + shq(stuck_file)) != 0) r = {"needs chattr on this file system", {}};
        return r;
    };
    f.click(Act::DialogButton, 1);
    finish_worker();
    sh("chattr -i " + shq(stuck_file));
    const int64_t left = du(cache);
    ASSERT_LT(left, before);
    ASSERT_TRUE(exists(cache));
    {
        auto shared = f.app.shared();
        ASSERT_EQ(shared->cats[0].items.size(), 1u);
        EXPECT_EQ(shared->cats[0].items[0].size, left) << "measured again after the batch";
        EXPECT_FALSE(shared->cats[0].items[0].selected);
        EXPECT_EQ(shared->freed_bytes, before - left);
        ASSERT_EQ(shared->manual.size(), 1u);
        EXPECT_EQ(shared->manual[0].size, left);
    }
    f.app.m_overlay = Overlay::None;
    f.draw();
    EXPECT_EQ(f.find(Act::ToggleItem, 0)->state.checked, false);
    const std::string shown = fmt::bytes(left);
    bool in_row = false, in_sidebar = false;
    for (const TextExtent& t : f.app.painter().texts()) {
        in_row |= t.text == shown && t.rect.x > f.app.m_r_content.x;
        in_sidebar |= t.text == shown && t.rect.x < f.app.m_r_sidebar.w;
    }
    EXPECT_TRUE(in_row) << shown;
    EXPECT_TRUE(in_sidebar) << shown;
    // The footer tells of the failure in the danger colour, not in the colour of success.
    const std::string status = f.app.shared()->status_message;
    EXPECT_EQ(status, fmt::bytes(before - left) + " freed · 1 item could not be deleted here.");
    EXPECT_LE(distance_to(ink_of(f, status), f.app.painter().palette().danger_fg), 40);
    EXPECT_GT(distance_to(ink_of(f, status), f.app.painter().palette().ok_fg), 60);
}

// F5 during a deletion does not wait for the batch: the rescan waits. The poll tick that sees the
// deletion's end handles it (its flag cleared, its failure dialog shown, its status kept) and then
// starts the scan, whose Cancel is not dimmed.
TEST_F(CleanFlow, ARescanDuringADeletionWaitsForItsEnd) {
    ASSERT_NO_FATAL_FAILURE(confirm_with_a_stuck_file());
    ASSERT_TRUE(f.app.m_cleaning);
    f.app.on_key(GDK_KEY_F5, static_cast<GdkModifierType>(0));
    EXPECT_TRUE(f.app.m_cleaning);
    EXPECT_FALSE(f.app.m_scanning);
    EXPECT_EQ(f.app.m_rescan, App::Rescan::AfterDeletion);
    while (f.app.m_worker_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    f.app.on_poll();
    EXPECT_FALSE(f.app.m_cleaning);
    EXPECT_TRUE(f.app.m_scanning);
    EXPECT_FALSE(exists(a));
    EXPECT_EQ(f.app.m_overlay, Overlay::Dialog) << "the failure dialog does not wait for the scan";
    EXPECT_EQ(f.app.m_dialog_title, "Could not delete everything");
    EXPECT_NE(f.app.shared()->status_message.find("1 item could not be deleted here."), std::string::npos)
        << "the deletion's outcome stays in the footer";
    f.app.m_overlay = Overlay::None;
    f.draw();
    ASSERT_NE(f.find(Act::CancelScan), nullptr);
    EXPECT_TRUE(f.find(Act::CancelScan)->state.sensitive);
    f.app.m_cancel = true;
    EXPECT_TRUE(finish_scan(f.app)); // however long a busy machine takes to stop it
}

// F5 while a long deletion runs returns at once and says that the rescan waits; the loop keeps
// turning meanwhile, and once the batch ends its outcome is told and the scan starts.
TEST_F(CleanFlow, F5DuringALongDeletionKeepsTheLoopTurning) {
    if (!start_held_deletion()) GTEST_SKIP() << "fanotify is not permitted here";
    f.app.on_key(GDK_KEY_F5, static_cast<GdkModifierType>(0));
    EXPECT_TRUE(f.app.m_cleaning);
    EXPECT_FALSE(f.app.m_scanning);
    const std::string waits = "The rescan starts once the deletion has finished.";
    EXPECT_EQ(f.app.shared()->status_message, waits);
    expect_frames_keep_coming();
    bool shown = false;
    for (const TextExtent& t : f.app.painter().texts()) shown |= t.text == waits;
    EXPECT_TRUE(shown) << "the footer says that the rescan waits";

    release = true;
    ASSERT_TRUE(wait_until([&] {
        f.app.on_poll();
        return f.app.m_scanning;
    }));
    EXPECT_FALSE(f.app.m_cleaning);
    for (const std::string& gone : {a, b, c}) EXPECT_FALSE(exists(gone)) << gone;
    EXPECT_EQ(f.app.shared()->status_message, fmt::bytes(108000) + " freed");
    ASSERT_TRUE(finish_scan(f.app));
    EXPECT_EQ(f.app.shared()->status_message, fmt::bytes(108000) + " freed") << "the scan keeps the outcome";
}

// Closing the window while a long deletion runs returns at once; the item being deleted is
// finished, the rest are not started, and the poll tick ends the main loop once the worker ended.
TEST_F(CleanFlow, ClosingDuringALongDeletionStopsItAndQuitsWhenItHasEnded) {
    int quits = 0;
    f.app.m_quit = [&] { ++quits; };
    if (!start_held_deletion()) GTEST_SKIP() << "fanotify is not permitted here";
    f.app.close_window();
    for (int i = 0; i < 3; ++i) f.app.on_poll();
    EXPECT_EQ(quits, 0) << "quit while the worker still ran";
    EXPECT_TRUE(f.app.m_worker.joinable());
    f.app.start_scan();
    EXPECT_EQ(f.app.m_rescan, App::Rescan::None) << "a closed window starts no scan";

    release = true;
    ASSERT_TRUE(wait_until([&] {
        f.app.on_poll();
        return quits > 0;
    }));
    EXPECT_FALSE(f.app.m_worker.joinable());
    EXPECT_FALSE(exists(a));
    EXPECT_FALSE(exists(b)) << "the item begun is finished";
    EXPECT_TRUE(exists(c)) << "an item after the close was started";
    EXPECT_NE(f.app.m_overlay, Overlay::Dialog) << "no failure dialog on the way out";
    EXPECT_FALSE(f.app.m_scanning);
}

// What a worker throws ends its scan or deletion with a message in the footer, in the colour of
// a failure, and the worker is joined as any other.
TEST_F(CleanFlow, AWorkerThatThrowsEndsInAFailureWithItsMessage) {
    struct Case {
        const char* failure;
        std::function<void()> work;
        std::string status;
    };
    const Case cases[] = {
        {"The scan stopped because of an error: %s", [] { throw std::bad_alloc(); },
         "The scan stopped because of an error: std::bad_alloc"},
        {"The deletion stopped because of an error: %s", [] { throw std::runtime_error("no space left"); },
         "The deletion stopped because of an error: no space left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        f.app.shared()->cats[0].scanning = true;
        f.app.m_worker_running = true;
        f.app.m_worker = std::thread([&] { f.app.run_worker(c.work, c.failure); });
        ASSERT_NO_FATAL_FAILURE(finish_worker());
        auto shared = f.app.shared();
        EXPECT_EQ(shared->status_message, c.status);
        EXPECT_TRUE(shared->status_failed);
        EXPECT_FALSE(shared->cats[0].scanning);
    }
}

// The content shrinks under the offset (the last rows deleted): the page is drawn from an offset
// brought back within the rest, never as a blank page.
TEST_F(CleanFlow, TheScrollOffsetFollowsShrinkingContent) {
    std::vector<Item> many;
    for (int k = 0; k < 30; ++k) many.push_back(test_item("i" + std::to_string(k), 1000 - k));
    f.app.shared()->cats = {scanned(test_def("long", GroupKind::Java), many)};
    f.app.m_selection = "long";
    f.draw();
    f.app.on_key(GDK_KEY_End, static_cast<GdkModifierType>(0));
    for (int k = 0; k < 60; ++k) f.app.on_key(GDK_KEY_Page_Down, static_cast<GdkModifierType>(0));
    f.draw();
    ASSERT_GT(f.app.m_scroll, 2000);
    {
        auto shared = f.app.shared();
        shared->cats[0].items.resize(4);
    }
    f.draw();
    EXPECT_LE(f.app.m_scroll, std::max(0.0, f.app.m_content_height - f.app.m_r_content.h));
    EXPECT_EQ(f.count(Act::ToggleItem), 4) << "every row that is left is in view";
    {
        auto shared = f.app.shared();
        shared->cats[0].items.resize(1);
    }
    f.draw();
    EXPECT_EQ(f.app.m_scroll, 0);
    EXPECT_EQ(f.count(Act::ToggleItem), 1);
}

// Items the user keeps stay, with the reason, whatever the check the batch was given: the keep
// list is asked before it. A kept parent keeps its items; a kept folder inside keeps its item.
TEST_F(CleanFlow, KeptItemsStayWithTheReason) {
    SettingsStore::instance().mutable_get().kept_paths = {home.path() + "/.gradle/caches/modules-2/",
                                                          b + "/x/y"};
    f.app.m_pre_check = [](const std::string& path, const std::atomic<bool>*) {
        return deletion::removable(deletion::Target{path, {}});
    };
    for (CatState& cs : f.app.shared()->cats)
        for (Item& it : cs.items) it.selected = it.path != stuck;
    confirm();
    finish_worker();
    EXPECT_TRUE(exists(a + "/jar"));
    EXPECT_TRUE(exists(b + "/x/y/z"));
    EXPECT_FALSE(exists(c));
    auto shared = f.app.shared();
    ASSERT_EQ(shared->manual.size(), 2u);
    EXPECT_EQ(shared->manual[0].path, a);
    EXPECT_EQ(shared->manual[0].detail, "You chose to keep this");
    EXPECT_EQ(shared->manual[1].path, b);
    EXPECT_EQ(shared->manual[1].detail, "You chose to keep something inside this");
    EXPECT_EQ(shared->freed_bytes, 3000);
}

} // namespace
