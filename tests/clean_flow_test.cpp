// The cleaning flow on a real temporary home: confirm through the dialog's target, let the
// worker run, drive the poll tick, and look at the disk, the lists, the footer and the dialogs.
#include "deletion_guard.h"
#include "fixture.h"
#include "frame.h"
#include "i18n.h"
#include "settings.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

using Act = App::Act;
using Overlay = App::Overlay;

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
    void TearDown() override { sh("chattr -i " + shq(stuck + "/locked.jar") + " 2>/dev/null"); }

    // Waits for the worker's body to return, however long a busy machine takes, then ticks the
    // poll timer once, which joins it.
    void finish_worker() {
        while (f.app.m_worker_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        f.app.on_poll();
        ASSERT_FALSE(f.app.m_worker.joinable());
        ASSERT_FALSE(f.app.m_cleaning);
    }

    void confirm() {
        f.click(Act::Clean);
        ASSERT_EQ(f.app.m_overlay, Overlay::Dialog);
        f.click(Act::DialogButton, 1);
        EXPECT_EQ(f.app.m_overlay, Overlay::None);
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

TEST_F(CleanFlow, FailuresGoToTheManualListOnce) {
    ASSERT_EQ(sh("chattr +i " + shq(stuck + "/locked.jar")), 0) << "needs chattr on this file system";
    f.app.shared()->cats[0].items[0].selected = true;
    f.app.shared()->cats[0].items[2].selected = true;
    confirm();
    finish_worker();
    EXPECT_FALSE(exists(a));
    EXPECT_TRUE(exists(stuck + "/locked.jar"));
    EXPECT_FALSE(exists(stuck + "/other.jar")); // what could go, went
    // The poll tick showed the failure dialog with the count.
    ASSERT_EQ(f.app.m_overlay, Overlay::Dialog);
    EXPECT_EQ(f.app.m_dialog_title, "Could not delete everything");
    EXPECT_EQ(f.app.m_dialog_message,
              "1 item(s) could not be deleted here.\nThe list shows why each one stayed.");
    EXPECT_EQ(f.app.shared()->status_message, "A file inside is protected (immutable)");
    // The failed item stays listed and selected, so the next confirmation includes it again.
    ASSERT_EQ(f.app.shared()->cats[0].items.size(), 2u);
    EXPECT_TRUE(f.app.shared()->cats[0].items[1].selected);

    f.click(Act::DialogButton, 3);
    EXPECT_EQ(f.app.m_selection, kManualPage);
    ASSERT_EQ(f.app.shared()->manual.size(), 1u);
    EXPECT_EQ(f.app.shared()->manual[0].path, stuck);
    EXPECT_EQ(f.app.shared()->manual[0].detail, "A file inside is protected (immutable)");
    EXPECT_FALSE(f.app.shared()->manual[0].selected);
    f.draw();
    EXPECT_EQ(f.count(Act::OpenManualItem), 1);

    confirm(); // fails again: no second copy
    finish_worker();
    EXPECT_EQ(f.app.shared()->manual.size(), 1u);
    EXPECT_EQ(f.app.m_overlay, Overlay::Dialog);
}

// The reason reaches the user in the interface language, and the file manager is offered as the
// way out only inside a sandbox, where it can reach what this program cannot.
TEST_F(CleanFlow, ReasonsAreTranslatedAndTheFileManagerIsAdvisedOnlyInASandbox) {
    // First, before anything in this process asks whether it runs in a Snap.
    std::string r = in_child([&] {
        setenv("SNAP", "/snap/vornix/x1", 1);
        setenv("SNAP_NAME", "vornix", 1);
        f.app.show_failure_dialog(2);
        const std::string want = "2 item(s) could not be deleted here.\nYour file manager can remove them";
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
    EXPECT_EQ(f.app.shared()->status_message, reason);
    ASSERT_EQ(f.app.shared()->manual.size(), 1u);
    EXPECT_EQ(f.app.shared()->manual[0].detail, reason);
    I18n::instance().set_language("en");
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

TEST_F(CleanFlow, AConfirmationWhileTheWorkerIsJoinableStartsNothing) {
    f.app.shared()->cats[0].items[0].selected = true;
    // A finished worker that the poll tick has not joined yet.
    f.app.m_worker = std::thread([] {});
    f.click(Act::Clean);
    f.click(Act::DialogButton, 1);
    EXPECT_EQ(f.app.m_overlay, Overlay::None);
    EXPECT_FALSE(f.app.m_cleaning);
    f.app.m_worker.join();
    EXPECT_TRUE(exists(a));
    // Closing the dialog with Cancel does nothing either.
    f.click(Act::Clean);
    f.click(Act::DialogButton, 0);
    EXPECT_FALSE(f.app.m_worker.joinable());
    EXPECT_TRUE(exists(a));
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

} // namespace
