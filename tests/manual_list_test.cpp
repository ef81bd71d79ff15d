// SPDX-License-Identifier: GPL-3.0-or-later
// The "Remove manually" list follows the disk: after a scan or a deletion an entry that is gone
// leaves it, one whose holder ended or whose file is no longer immutable says that nothing stops
// its deletion now, and the sidebar's badge counts only the entries still held back. A real
// scan of a temporary home, a real program holding a folder, real immutable files.
#include "catalog.h"
#include "fixture.h"
#include "frame.h"
#include "i18n.h"
#include "settings.h"
#include "wait.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Act = App::Act;

constexpr char kFree[] = "Nothing stops its deletion now: tick it on its page to delete it.";

class ManualList : public testing::Test {
  protected:
    TempHome home;
    std::string c0, c1, c2;
    std::unique_ptr<Frame> f;

    void SetUp() override {
        I18n::instance().set_language("en");
        SettingsStore::instance().mutable_get() = Settings{};
        catalog::set_projects_root("");
        for (int k = 0; k < 3; ++k) home.write_file(".gradle/caches/c" + std::to_string(k) + "/f", 40000);
        c0 = home.path() + "/.gradle/caches/c0";
        c1 = home.path() + "/.gradle/caches/c1";
        c2 = home.path() + "/.gradle/caches/c2";
        f = std::make_unique<Frame>();
        rescan();
    }
    void TearDown() override { sh("chattr -i " + shq(c0 + "/f") + " 2>/dev/null"); }

    void rescan() {
        f->app.start_scan();
        ASSERT_TRUE(finish_scan(f->app));
        f->draw();
    }

    // Ticks the listed items with these paths and confirms their deletion, once the confirmation
    // has its pre-checks' answer and `meanwhile` has run.
    void delete_these(const std::vector<std::string>& paths, const std::function<void()>& meanwhile = {}) {
        {
            auto shared = f->app.shared();
            for (CatState& cs : shared->cats)
                for (Item& it : cs.items)
                    it.selected = std::find(paths.begin(), paths.end(), it.path) != paths.end();
        }
        f->click(Act::Clean);
        ASSERT_TRUE(wait_until([&] {
            f->app.on_poll();
            return !f->app.confirmation_pending();
        }));
        if (meanwhile) meanwhile();
        f->click(Act::DialogButton, dialog_button::kConfirmDelete);
        ASSERT_TRUE(wait_until([&] { return !f->app.m_worker_running; }));
        f->app.on_poll();
        f->app.m_overlay = App::Overlay::None; // the failure dialog, if any
        f->draw();
    }

    // "path: reason" of each entry.
    std::vector<std::string> entries() {
        std::vector<std::string> out;
        for (const Item& m : f->app.shared()->manual) out.push_back(m.path + ": " + m.detail);
        return out;
    }

    // The badge's number as the sidebar row tells it, "" without a badge or without the row.
    std::string badge() {
        const App::HitTarget* row = f->find(Act::SelectManual);
        if (!row) return "no row";
        const std::string& d = row->description;
        return d.empty() || !isdigit(static_cast<unsigned char>(d[0])) ? "" : d.substr(0, d.find(','));
    }
};

TEST_F(ManualList, AHolderThatEndedThenASuccessfulRetry) {
    auto holder = std::make_unique<Holder>("gradle", [&] { return chdir(c1.c_str()) == 0; });
    ASSERT_TRUE(holder->ready());
    const std::string held = "In use by gradle (" + std::to_string(holder->pid()) + ")";
    ASSERT_NO_FATAL_FAILURE(delete_these({c1, c2}));
    EXPECT_EQ(entries(), std::vector<std::string>{c1 + ": " + held});
    EXPECT_EQ(badge(), "1");

    ASSERT_TRUE(holder->release());
    // Twice, as the user did: the entry says what is true now from the first scan on.
    for (int k = 0; k < 2; ++k) {
        ASSERT_NO_FATAL_FAILURE(rescan());
        EXPECT_EQ(entries(), std::vector<std::string>{c1 + ": " + kFree});
        EXPECT_EQ(badge(), "");
    }
    ASSERT_NO_FATAL_FAILURE(delete_these({c1}));
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(badge(), "no row");
}

// What the confirmation lists as staying stays, even when its cause ends before the click: it is
// not handed to the deletion, it goes to the manual list, which then says that it may go now.
TEST_F(ManualList, WhatTheConfirmationSaysStaysIsNotTriedWhenItsHolderEndsBeforeTheClick) {
    auto holder = std::make_unique<Holder>("gradle", [&] { return chdir(c1.c_str()) == 0; });
    ASSERT_TRUE(holder->ready());
    const std::string held = "In use by gradle (" + std::to_string(holder->pid()) + ")";
    ASSERT_NO_FATAL_FAILURE(delete_these({c1, c2}, [&] {
        std::vector<std::string> staying;
        for (const App::DialogRow& r : *f->app.m_dialog_rows)
            if (r.kind == App::DialogRow::Kind::Staying) staying.push_back(r.path + ": " + r.second);
        EXPECT_EQ(staying, std::vector<std::string>{c1 + ": " + held});
        EXPECT_TRUE(holder->release());
    }));
    struct stat st;
    EXPECT_EQ(lstat((c1 + "/f").c_str(), &st), 0) << "the item that stays was deleted";
    EXPECT_NE(lstat(c2.c_str(), &st), 0);
    EXPECT_EQ(entries(), std::vector<std::string>{c1 + ": " + kFree});
    EXPECT_EQ(f->app.shared()->failed_count, 1);
    EXPECT_NE(f->app.shared()->status_message.find("1 item could not be deleted here."), std::string::npos)
        << f->app.shared()->status_message;
}

TEST_F(ManualList, AFileNoLongerImmutableThenGoneAfterARescan) {
    ASSERT_EQ(sh("chattr +i " + shq(c0 + "/f")), 0) << "needs chattr on this file system";
    ASSERT_NO_FATAL_FAILURE(delete_these({c0, c2}));
    EXPECT_EQ(entries(), std::vector<std::string>{c0 + ": A file inside is protected (immutable)"});
    EXPECT_EQ(badge(), "1");
    // A deletion of something else looks again too.
    sh("chattr -i " + shq(c0 + "/f"));
    ASSERT_NO_FATAL_FAILURE(delete_these({c1}));
    EXPECT_EQ(entries(), std::vector<std::string>{c0 + ": " + kFree});
    EXPECT_EQ(badge(), "");
    // Made immutable again, then removed by hand: each scan says what is true.
    ASSERT_EQ(sh("chattr +i " + shq(c0 + "/f")), 0);
    ASSERT_NO_FATAL_FAILURE(rescan());
    EXPECT_EQ(entries(), std::vector<std::string>{c0 + ": A file inside is protected (immutable)"});
    EXPECT_EQ(badge(), "1");
    ASSERT_EQ(sh("chattr -i " + shq(c0 + "/f") + " && rm -r " + shq(c0)), 0);
    ASSERT_NO_FATAL_FAILURE(rescan());
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(badge(), "no row");
}

} // namespace
