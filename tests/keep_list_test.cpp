// SPDX-License-Identifier: GPL-3.0-or-later
// The user's keep list on a temporary home: which paths it keeps, judged where they really are,
// and the deletion refusing them even when their paths are handed to it directly.
#include "age.h"
#include "app.h"
#include "file_text.h"
#include "fixture.h"
#include "frame.h"
#include "frame_model.h"
#include "i18n.h"
#include "item_deletion.h"
#include "keep_list.h"
#include "pre_checks.h"
#include "settings.h"
#include "strutil.h"

#include <algorithm>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// A project reached through a link too, a link to a kept folder, a kept link and a cache.
class KeepList : public testing::Test {
  protected:
    TempHome home;
    std::string h = home.path();

    void SetUp() override {
        home.write_file("proj/app/node_modules/m/index.js", 300);
        home.write_file("proj/app/build/out.o", 200);
        home.write_file("proj/application/build/out.o", 200);
        home.write_file(".cache/pip/wheels/w.whl", 400);
        home.write_file(".cache/pip/http/h", 100);
        home.write_file(".npm/_cacache/index", 100);
        ASSERT_EQ(sh("ln -s proj " + shq(h + "/link")), 0);
        ASSERT_EQ(sh("ln -s app " + shq(h + "/proj/app-link")), 0);
        ASSERT_EQ(sh("ln -s .cache/pip " + shq(h + "/pip-link")), 0);
    }
};

TEST_F(KeepList, JudgesEachPathWhereItReallyIs) {
    struct Case {
        const char* what;
        std::vector<std::string> kept;
        std::string path;
        const char* want; // reason key, "" for none
    };
    const Case cases[] = {
        {"the kept folder", {h + "/proj/app"}, h + "/proj/app", keep_list::kKept},
        {"below it", {h + "/proj/app"}, h + "/proj/app/node_modules", keep_list::kKept},
        {"kept as written with extra slashes", {h + "//proj/app/"}, h + "/proj/app/build", keep_list::kKept},
        {"a name that only starts alike", {h + "/proj/app"}, h + "/proj/application/build", ""},
        {"a folder that holds a kept one", {h + "/proj/app/node_modules"}, h + "/proj", keep_list::kHoldsKept},
        {"reached through a link", {h + "/proj/app"}, h + "/link/app/node_modules", keep_list::kKept},
        {"kept through a link", {h + "/link/app"}, h + "/proj/app/build", keep_list::kKept},
        {"a kept link keeps where it leads", {h + "/pip-link"}, h + "/.cache/pip/wheels", keep_list::kKept},
        // Removing a link never touches its target, so the link itself is free to go.
        {"a link to a kept folder", {h + "/proj/app"}, h + "/proj/app-link", ""},
        {"a relative path keeps nothing", {"proj/app"}, h + "/proj/app", ""},
        {"a kept path that is gone still keeps its name", {h + "/gone"}, h + "/gone/x", keep_list::kKept},
        {"an empty list", {}, h + "/proj/app", ""},
        {"another item", {h + "/proj/app", h + "/.cache/pip/wheels"}, h + "/.npm/_cacache", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const keep_list::List list(c.kept);
        EXPECT_EQ(list.refusal(c.path).key, c.want) << c.path;
        EXPECT_EQ(list.keeps(c.path), std::string(c.want) == keep_list::kKept) << c.path;
    }
}

// Whatever the other checks say and however the paths come, what the list keeps stays.
TEST_F(KeepList, TheDeletionRefusesWhatIsKeptEvenWhenHandedItsPathsDirectly) {
    const std::vector<std::string> kept = {h + "/link/app", h + "/.cache/pip/wheels"};
    const std::vector<item_deletion::Unit> units = {
        {h + "/proj/app/node_modules", {}, {}, {}},
        {h + "/.cache/pip", {}, {}, {}},
        {h + "/.npm/_cacache", {}, {}, {}},
        {h + "/link/app/build", {}, {}, {}},
    };
    const pre_checks::Check lets_all = [](const std::string&, const std::atomic<bool>*) { return deletion::Reason{}; };
    for (const pre_checks::Check& inner : {lets_all, pre_checks::batch()}) {
        const pre_checks::Check check = pre_checks::keeping(kept, inner);
        const deletion::DeleteResult r =
            item_deletion::delete_items(units, [&](const std::string& path) { return check(path, nullptr); });
        EXPECT_EQ(r.deleted, std::vector<std::string>{h + "/.npm/_cacache"});
        ASSERT_EQ(r.failed.size(), 3u);
        EXPECT_EQ(r.failed[0], h + "/proj/app/node_modules");
        EXPECT_EQ(r.failed_reasons[0].key, keep_list::kKept);
        EXPECT_EQ(r.failed_reasons[1].key, keep_list::kHoldsKept);
        EXPECT_EQ(r.failed_reasons[2].key, keep_list::kKept);
        EXPECT_TRUE(exists(h + "/proj/app/node_modules/m/index.js"));
        EXPECT_TRUE(exists(h + "/proj/app/build/out.o"));
        EXPECT_TRUE(exists(h + "/.cache/pip/wheels/w.whl"));
        EXPECT_TRUE(exists(h + "/.cache/pip/http/h")) << "refused whole, before anything was touched";
        home.write_file(".npm/_cacache/index", 100);
    }
}

// The window's scan marks what the list keeps, a path through a link included, and no command
// that ticks many entries ticks a kept one; ticking it by hand still works.
TEST_F(KeepList, TheScanMarksKeptItemsAndNoBulkCommandTicksThem) {
    ASSERT_TRUE(date_tree(h, "400 days ago"));
    SettingsStore::instance().mutable_get() = Settings{};
    SettingsStore::instance().mutable_get().kept_paths = {h + "/link/app", h + "/.npm/_cacache"};
    App app;
    app.start_scan();
    app.m_worker.join();
    SettingsStore::instance().mutable_get() = Settings{};
    std::vector<std::string> kept, free;
    auto shared = app.shared();
    for (CatState& cs : shared->cats) {
        SCOPED_TRACE(cs.def.id);
        for (const Item& it : cs.items) (it.kept_by_user ? kept : free).push_back(it.path);
        int not_kept_safe = 0;
        for (const Item& it : cs.items) not_kept_safe += it.safety == SafetyLevel::Safe && !::kept(it);
        EXPECT_EQ(frame_model::sums_of(cs.items).safe_selectable, not_kept_safe) << "what \"Safe ones\" offers";
        const std::function<void(CatState&)> commands[] = {
            [&](CatState& c) { app.select_all_safe(c); },
            [&](CatState& c) { app.select_all(c); },
            [](CatState& c) { age::select_untouched(c, 365, std::time(nullptr)); },
        };
        for (const auto& command : commands) {
            app.select_none(cs);
            command(cs);
            for (const Item& it : cs.items)
                EXPECT_FALSE(it.kept_by_user && it.selected) << it.path;
        }
        for (Item& it : cs.items) it.selected = true;
        frame_model::ItemSums sums = frame_model::sums_of(cs.items);
        EXPECT_EQ(sums.selected_count, static_cast<int>(cs.items.size())) << "ticked one by one";
    }
    EXPECT_NE(std::find(kept.begin(), kept.end(), h + "/.npm/_cacache"), kept.end());
    EXPECT_NE(std::find(kept.begin(), kept.end(), h + "/proj/app/node_modules"), kept.end());
    EXPECT_NE(std::find(free.begin(), free.end(), h + "/.cache/pip"), free.end());
    for (const std::string& path : kept)
        EXPECT_TRUE(path == h + "/.npm/_cacache" || path.rfind(h + "/proj/app/", 0) == 0) << path;
}

} // namespace

namespace {

// A page of three entries in the temporary home, drawn headlessly; the settings are saved where
// the home's XDG_CONFIG_HOME points.
class KeepInWindow : public testing::Test {
  protected:
    TempHome home;
    std::string h = home.path();
    Frame f;

    void SetUp() override {
        I18n::instance().set_language("en");
        SettingsStore::instance().mutable_get() = Settings{};
        std::vector<Item> items;
        for (const auto& [rel, size] : {std::pair<const char*, int64_t>{"proj/app/node_modules", 30000},
                                        {"proj/app/build", 20000}, {".npm/_cacache", 10000}}) {
            Item it = test_item(su::basename_of(rel), size);
            it.path = home.mkdirs(rel);
            items.push_back(it);
        }
        f.app.shared()->cats = {scanned(test_def("alpha", GroupKind::Projects), items)};
        f.app.m_selection = "alpha";
        f.draw();
    }
    void TearDown() override { SettingsStore::instance().mutable_get() = Settings{}; }

    const std::vector<Item> items() { return f.app.shared()->cats[0].items; }
    const Item* item(const std::string& rel) {
        static Item found;
        for (const Item& it : items())
            if (it.path == h + "/" + rel) return &(found = it);
        return nullptr;
    }
    std::string saved() { return read_file(h + "/.config/Vornix/settings.json"); }
    const frame_model::Totals& totals() {
        f.draw();
        return f.app.frame().summary.totals;
    }
    // The keyboard on the row of this entry.
    void focus_row(const std::string& rel) {
        f.draw();
        for (const HitTarget& t : f.app.painter().targets())
            if (t.act == App::Act::ToggleItem && t.key == h + "/" + rel) f.app.move_focus(t.id(), false);
        f.draw();
    }
    int row_of(const std::string& rel) {
        const std::vector<Item> now = items();
        for (size_t k = 0; k < now.size(); ++k)
            if (now[k].path == h + "/" + rel) return static_cast<int>(k);
        return -1;
    }
};

// K, the row's button and its menu keep an entry at once: saved, set apart at the end of its
// page, out of what may be reclaimed and in what was found; K and "Unkeep" let it go again.
TEST_F(KeepInWindow, KTheButtonAndTheMenuKeepAndUnkeep) {
    EXPECT_EQ(totals().reclaimable, 60000);
    focus_row("proj/app/node_modules");
    ASSERT_NE(f.find(App::Act::KeepItem, 0), nullptr) << "the keyboard's row shows its Keep button";
    f.app.on_key(GDK_KEY_k, GdkModifierType(0));
    ASSERT_TRUE(item("proj/app/node_modules")->kept_by_user);
    EXPECT_EQ(row_of("proj/app/node_modules"), 2) << "kept entries come last, apart";
    EXPECT_EQ(SettingsStore::instance().get().kept_paths, std::vector<std::string>{h + "/proj/app/node_modules"});
    EXPECT_NE(saved().find("\"kept_paths\": [\"" + h + "/proj/app/node_modules\"]"), std::string::npos) << saved();
    EXPECT_EQ(totals().reclaimable, 30000);
    EXPECT_EQ(totals().safe, 30000);
    EXPECT_EQ(totals().found, 60000);

    // The pointer on a row shows its button; a click on it keeps the row.
    f.app.move_focus({}, false);
    const HitTarget* row = f.find(App::Act::ToggleItem, row_of("proj/app/build"));
    ASSERT_NE(row, nullptr);
    f.app.on_motion(row->rect.x + row->rect.w / 2, row->rect.y + row->rect.h / 2);
    f.draw();
    f.click(App::Act::KeepItem, row_of("proj/app/build"));
    EXPECT_TRUE(item("proj/app/build")->kept_by_user);
    EXPECT_FALSE(item("proj/app/build")->selected);

    // The menu, from a right click, and from the Menu key.
    f.click(App::Act::ToggleItem, row_of(".npm/_cacache"), /*right=*/true);
    ASSERT_EQ(f.app.m_overlay, App::Overlay::RowMenu);
    f.draw();
    const HitTarget* keep = f.find(App::Act::KeepItem);
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep->role, Role::MenuItem);
    EXPECT_EQ(keep->text, "Keep");
    f.click(App::Act::KeepItem);
    EXPECT_EQ(f.app.m_overlay, App::Overlay::None);
    EXPECT_TRUE(item(".npm/_cacache")->kept_by_user);
    EXPECT_EQ(totals().reclaimable, 0);
    EXPECT_EQ(totals().found, 60000);
    EXPECT_EQ(totals().kept_count, 3);
    f.app.m_selection.clear();
    f.draw();
    bool found_chip = false;
    for (const HitTarget& t : f.app.painter().targets()) found_chip |= t.key == "found in total";
    EXPECT_TRUE(found_chip) << "all kept is not an empty home: the hero says what was found";

    f.app.m_selection = "alpha";
    focus_row(".npm/_cacache");
    f.app.on_key(GDK_KEY_Menu, GdkModifierType(0));
    ASSERT_EQ(f.app.m_overlay, App::Overlay::RowMenu);
    f.draw();
    ASSERT_NE(f.find(App::Act::KeepItem), nullptr);
    EXPECT_EQ(f.find(App::Act::KeepItem)->text, "Unkeep");
    f.click(App::Act::KeepItem);
    EXPECT_FALSE(item(".npm/_cacache")->kept_by_user);
    focus_row("proj/app/build");
    f.app.on_key(GDK_KEY_K, GdkModifierType(0));
    EXPECT_FALSE(item("proj/app/build")->kept_by_user);
    EXPECT_EQ(SettingsStore::instance().get().kept_paths, std::vector<std::string>{h + "/proj/app/node_modules"});
    EXPECT_EQ(totals().reclaimable, 30000);
}

// A kept parent of entries, written through a link: the card from Settings gives what lies below
// it, and "Unkeep" there lets go of its entries at once; a save that fails is told.
TEST_F(KeepInWindow, TheCardOfKeptPathsUnkeeps) {
    ASSERT_EQ(sh("ln -s proj " + shq(h + "/link")), 0);
    SettingsStore::instance().mutable_get().kept_paths = {h + "/link/app", h + "/gone"};
    {
        auto shared = f.app.shared();
        keep_list::mark(shared->cats[0], keep_list::List(SettingsStore::instance().get().kept_paths));
    }
    EXPECT_EQ(totals().reclaimable, 10000);
    f.click(App::Act::AppMenu);
    f.click(App::Act::ShowKept);
    ASSERT_EQ(f.app.m_overlay, App::Overlay::Kept);
    f.draw();
    const frame_model::OverlayView& card = f.app.frame().overlay_view;
    ASSERT_EQ(card.kept.size(), 2u);
    EXPECT_EQ(card.kept[0], std::make_pair(h + "/link/app", int64_t{50000}));
    EXPECT_EQ(card.kept[1], std::make_pair(h + "/gone", int64_t{-1})) << "nothing below it: not measured";
    ASSERT_NE(f.find(App::Act::RevealKept, 0), nullptr);
    // The configuration folder cannot be made: the save fails, and the window says so.
    home.write_file(".config/Vornix", 1);
    f.click(App::Act::UnkeepPath, 0);
    EXPECT_EQ(SettingsStore::instance().get().kept_paths, std::vector<std::string>{h + "/gone"});
    EXPECT_TRUE(f.app.m_settings_unsaved);
    EXPECT_FALSE(item("proj/app/node_modules")->kept_by_user);
    EXPECT_FALSE(item("proj/app/build")->kept_by_user);
    EXPECT_EQ(totals().reclaimable, 60000);
    EXPECT_EQ(f.app.frame().overlay_view.kept.size(), 1u);
}

} // namespace
