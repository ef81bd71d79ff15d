// SPDX-License-Identifier: GPL-3.0-or-later
// The confirmation of a deletion on a real temporary home: every chosen item listed, Risky first,
// those that the pre-checks know will stay (in use by a running program, holding an immutable
// file) apart and not counted, and "This frees" what the deletion then frees on the disk.
#include "confirmation.h"
#include "fixture.h"
#include "format.h"
#include "frame.h"
#include "i18n.h"
#include "immutable.h"
#include "scanner.h"
#include "settings.h"
#include "wait.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Act = App::Act;
using Kind = App::DialogRow::Kind;

int64_t du(const std::string& path) { return std::stoll(sh_out("du -sB1 " + shq(path) + " | cut -f1")); }

bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

class Confirmation : public testing::Test {
  protected:
    TempHome home;
    Frame f{1100, 720};
    std::vector<std::string> locked; // files made immutable, unlocked again at the end

    void SetUp() override {
        I18n::instance().set_language("en");
        SettingsStore::instance().mutable_get() = Settings{};
    }
    void TearDown() override {
        for (const std::string& p : locked) sh("chattr -i " + shq(p) + " 2>/dev/null");
    }

    // A folder of `files` files of `bytes` each, as a listed item of this level.
    Item folder(const std::string& rel, int files, size_t bytes, SafetyLevel level) {
        for (int k = 0; k < files; ++k) home.write_file(rel + "/f" + std::to_string(k), bytes);
        Item it = test_item(rel.substr(rel.rfind('/') + 1), 0, level);
        it.path = home.path() + "/" + rel;
        it.size = scanner::size(it.path);
        it.size_known = true;
        it.selected = true;
        return it;
    }

    void wait_for_pre_checks() {
        ASSERT_TRUE(wait_until([&] {
            f.app.on_poll();
            return !f.app.confirmation_pending();
        }));
    }
};

TEST_F(Confirmation, ListsEveryItemAndFreesWhatTheDeletionFrees) {
    using L = SafetyLevel;
    std::vector<Item> caches, projects;
    // Twelve items: Safe and Caution caches, Risky and Caution project folders.
    const L cache_levels[] = {L::Safe, L::Safe, L::Caution, L::Safe, L::Caution, L::Safe, L::Safe};
    for (int k = 0; k < 7; ++k)
        caches.push_back(folder(".cache/tool/c" + std::to_string(k), k + 1, 5000 * (k + 1), cache_levels[k]));
    const L project_levels[] = {L::Risky, L::Caution, L::Risky, L::Safe, L::Caution};
    for (int k = 0; k < 5; ++k)
        projects.push_back(folder("code/p" + std::to_string(k) + "/build", 2, 7000 * (k + 1), project_levels[k]));
    const std::string used = caches[1].path, stuck = projects[3].path;
    Holder holder("gradle", [&] { return chdir(used.c_str()) == 0; });
    ASSERT_TRUE(holder.ready());
    locked.push_back(stuck + "/f1");
    ASSERT_EQ(sh("chattr +i " + shq(locked.back())), 0) << "needs chattr on this file system";
    f.app.shared()->cats = {scanned(test_def("toolCache", GroupKind::JavaScript), caches),
                            scanned(test_def("buildOutput", GroupKind::Projects), projects)};

    f.click(Act::Clean);
    ASSERT_EQ(f.app.m_overlay, App::Overlay::Dialog);
    wait_for_pre_checks();
    const std::vector<App::DialogRow>& rows = *f.app.m_dialog_rows;
    ASSERT_EQ(rows.size(), 13u); // ten that go, the heading, two that stay
    std::vector<std::string> going, staying;
    int64_t expected = 0;
    for (const App::DialogRow& r : rows) {
        if (r.kind == Kind::Going) going.push_back(r.path);
        if (r.kind == Kind::Staying) staying.push_back(r.path + ": " + r.second);
    }
    for (const std::vector<Item>* list : {&caches, &projects})
        for (const Item& it : *list)
            if (it.path != used && it.path != stuck) expected += it.size;
    // Risky first, then Caution, then Safe, the largest first within each.
    const std::string h = home.path();
    EXPECT_EQ(going, (std::vector<std::string>{h + "/code/p2/build", h + "/code/p0/build", h + "/.cache/tool/c4",
                                               h + "/code/p4/build", h + "/.cache/tool/c2", h + "/code/p1/build",
                                               h + "/.cache/tool/c6", h + "/.cache/tool/c5", h + "/.cache/tool/c3",
                                               h + "/.cache/tool/c0"}));
    EXPECT_EQ(rows[10].kind, Kind::Heading);
    EXPECT_EQ(staying, (std::vector<std::string>{stuck + ": A file inside is protected (immutable)",
                                                 used + ": In use by gradle (" + std::to_string(holder.pid()) + ")"}));
    EXPECT_EQ(f.app.m_dialog_message, "10 items · " + fmt::bytes(expected));
    EXPECT_EQ(f.app.m_confirm_frees, expected);
    EXPECT_EQ(f.app.m_dialog_notes[0].text, "This frees " + fmt::bytes(expected) + ".");
    // The footer counts as the dialog does, and the focus stays on Cancel.
    f.draw();
    EXPECT_EQ(f.app.frame().summary.totals.selected_frees, expected);
    ASSERT_NE(f.app.focused_target(), nullptr);
    EXPECT_EQ(f.app.focused_target()->index, dialog_button::kDismiss);

    const int64_t before = du(h);
    f.click(Act::DialogButton, dialog_button::kConfirmDelete);
    ASSERT_TRUE(wait_until([&] { return !f.app.m_worker_running; }));
    f.app.on_poll();
    EXPECT_EQ(before - du(h), expected);
    EXPECT_EQ(f.app.shared()->freed_bytes, expected);
    // Both that stayed are whole: nothing of the immutable one was emptied around its file.
    EXPECT_TRUE(exists(stuck + "/f0"));
    EXPECT_TRUE(exists(used + "/f0") && exists(used + "/f1"));
    EXPECT_TRUE(holder.release()) << "the program that used the item ran on undisturbed";
}

// The immutable check, as a table: what an item holds, or the folder holding it.
TEST_F(Confirmation, LockedFilesAreFoundWhereTheDeletionWouldMeetThem) {
    struct Case {
        const char* what;
        const char* lock; // relative to the item's parent; "" for nothing
        const char* flag;
        bool refused;
    };
    const Case cases[] = {
        {"nothing locked", "", "", false},
        {"a file deep inside", "item/a/b/c/file", "+i", true},
        {"an append-only log inside", "item/a/log", "+a", true},
        {"a locked folder inside", "item/a", "+i", true},
        {"the item itself", "item", "+i", true},
        {"the folder holding it", ".", "+i", true},
        {"a locked file beside it", "other", "+i", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = home.mkdirs(std::string("t/") + c.what);
        home.write_file(std::string("t/") + c.what + "/item/a/b/c/file", 10);
        home.write_file(std::string("t/") + c.what + "/item/a/log", 10);
        home.write_file(std::string("t/") + c.what + "/other", 10);
        if (*c.lock) {
            locked.push_back(root + "/" + c.lock);
            ASSERT_EQ(sh(std::string("chattr ") + c.flag + " " + shq(locked.back())), 0);
        }
        EXPECT_EQ(immutable::holds_locked(root + "/item"), c.refused);
        EXPECT_EQ(immutable::refusal(root + "/item").key.empty(), !c.refused);
        if (!locked.empty()) sh("chattr -i -a " + shq(locked.back()));
    }
    EXPECT_FALSE(immutable::holds_locked(home.path() + "/does/not/exist"));
}

} // namespace
