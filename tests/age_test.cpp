// SPDX-License-Identifier: GPL-3.0-or-later
// How long items have been left alone: a project hit counts from its project's newest change
// outside the hits, times in the future count as now, and "untouched for N days" never picks a
// kept version, a Risky item or one a process holds. In the window: the menu of a category page
// that selects by age, dimmed while it would pick nothing, and the overview's filter, whose
// totals are what is older. Fixtures are dated with touch -d.
#include "age.h"
#include "catalog.h"
#include "fixture.h"
#include "format.h"
#include "frame.h"
#include "scan.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>

namespace {

const std::atomic<bool>& never() {
    static const std::atomic<bool> flag{false};
    return flag;
}

CatState scan_of(const std::string& id) {
    CatState cs;
    for (const CategoryDef& d : catalog::all())
        if (d.id == id) cs.def = d;
    scan::scan_category(cs, never());
    cs.did_scan = true;
    return cs;
}

// The paths below the home of the selected items, sorted.
std::vector<std::string> selected_below(const CatState& cs, const std::string& home) {
    std::vector<std::string> chosen;
    for (const Item& it : cs.items)
        if (it.selected) chosen.push_back(it.path.substr(home.size()));
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

std::string listed(const std::vector<std::string>& paths) {
    std::string out;
    for (const std::string& p : paths) out += " " + p;
    return out;
}

// The text a screen reader gets for the recorded control or note with this key.
const HitTarget* noted(const Frame& f, const std::string& key) {
    for (const HitTarget& t : f.app.painter().targets())
        if (t.key == key) return &t;
    return nullptr;
}

Item* item_at(CatState& cs, const std::string& path) {
    for (Item& it : cs.items)
        if (it.path == path) return &it;
    return nullptr;
}

// The days between a time and now, rounded down.
long days_before(time_t now, time_t t) { return static_cast<long>((now - t) / age::kDay); }

// Projects in ~/work, each with sources and hits dated apart, and a hit directly in the home.
class ProjectAges : public ::testing::Test {
protected:
    TempHome home;
    std::string h;

    void SetUp() override {
        h = home.path();
        for (const char* p : {"app1", "app2", "app3"}) {
            home.write_file(std::string("work/") + p + "/src/index.js", 2000);
            home.write_file(std::string("work/") + p + "/package.json", 100);
            home.write_file(std::string("work/") + p + "/node_modules/dep/index.js", 9000);
        }
        home.write_file("work/app4/src/main.c", 2000);
        home.write_file("work/app4/build/main.o", 5000);
        home.write_file("work/app4/out/app", 5000);
        home.write_file("work/app4/.git/FETCH_HEAD", 100);
        home.write_file("node_modules/stray/index.js", 3000);
        // Sources new, dependencies old: the project is in use.
        ASSERT_TRUE(date_tree(h + "/work/app1/node_modules", "400 days ago"));
        // Sources old, dependencies just reinstalled: the project is not.
        ASSERT_TRUE(date_tree(h + "/work/app2/src", "200 days ago"));
        ASSERT_TRUE(date_tree(h + "/work/app2/package.json", "200 days ago"));
        // Sources dated in the future (a clock that was wrong) count as now.
        ASSERT_TRUE(date_tree(h + "/work/app3/src", "+30 days"));
        ASSERT_TRUE(date_tree(h + "/work/app3/package.json", "+30 days"));
        ASSERT_TRUE(date_tree(h + "/work/app3/node_modules", "400 days ago"));
        // Two hits of one project, a fetch in its .git that is no change of the sources.
        ASSERT_TRUE(date_tree(h + "/work/app4", "200 days ago"));
        ASSERT_TRUE(date_tree(h + "/work/app4/build", "400 days ago"));
        ASSERT_TRUE(date_tree(h + "/work/app4/.git", "now"));
        ASSERT_TRUE(date_tree(h + "/node_modules", "400 days ago"));
    }
};

TEST_F(ProjectAges, AHitCountsFromItsProjectOutsideTheHits) {
    const time_t now = std::time(nullptr);
    EXPECT_EQ(in_child([&] {
                  CatState nm = scan_of("nodeModules"), build = scan_of("buildDirs");
                  std::string err;
                  struct Case {
                      CatState* cs;
                      const char* path;
                      long reference_days; // -1: today or later
                      bool at_90, at_365;
                  };
                  const Case cases[] = {
                      {&nm, "/work/app1/node_modules", -1, false, false},
                      {&nm, "/work/app2/node_modules", 200, true, false},
                      {&nm, "/work/app3/node_modules", -1, false, false},
                      {&nm, "/node_modules", 400, true, true}, // no project of its own: its own age
                      {&build, "/work/app4/build", 200, true, false},
                      {&build, "/work/app4/out", 200, true, false},
                  };
                  for (const Case& c : cases) {
                      const Item* it = item_at(*c.cs, h + c.path);
                      if (!it) {
                          err += std::string(c.path) + " not found\n";
                          continue;
                      }
                      const long days = days_before(now, it->age_reference);
                      const bool ok_days = c.reference_days < 0 ? days <= 0 : days == c.reference_days ||
                                                                                  days == c.reference_days - 1;
                      if (!ok_days) err += std::string(c.path) + ": reference " + std::to_string(days) + " days ago\n";
                      if (age::older_than(*it, 90, now) != c.at_90 || age::older_than(*it, 365, now) != c.at_365)
                          err += std::string(c.path) + ": wrong side of the limit\n";
                  }
                  // A hit's own newest change stays what the list shows.
                  if (const Item* old = item_at(nm, h + "/work/app1/node_modules"))
                      if (days_before(now, old->modified) < 399) err += "app1's node_modules looks new\n";
                  return err;
              }),
              "");
}

TEST_F(ProjectAges, UntouchedSelectsOnlyWhatIsOldEnough) {
    const time_t now = std::time(nullptr);
    EXPECT_EQ(in_child([&] {
                  CatState nm = scan_of("nodeModules");
                  const int picked = age::select_untouched(nm, 180, now);
                  const std::vector<std::string> chosen = selected_below(nm, h);
                  if (picked != 2 || chosen != std::vector<std::string>{"/node_modules", "/work/app2/node_modules"})
                      return "picked " + std::to_string(picked);
                  // Asked again, nothing new is picked.
                  return age::select_untouched(nm, 180, now) == 0 ? std::string() : std::string("picked twice");
              }),
              "");
}

// Chosen in the window's menu: 90 days picks the old project's node_modules and the stray one in
// the home, not those of a project whose sources are new or dated in the future.
TEST_F(ProjectAges, TheMenuOfAPageSelectsWhatWasLeftAlone) {
    EXPECT_EQ(in_child([&] {
                  Frame f{1100, 900}; // tall enough for all four rows below the page's tools
                  f.app.shared()->cats = {scan_of("nodeModules")};
                  f.app.m_selection = "nodeModules";
                  f.click(App::Act::UntouchedMenu);
                  if (f.app.m_overlay != App::Overlay::AgeMenu) return std::string("the menu did not open");
                  f.click(App::Act::SelectUntouched, 90);
                  if (f.app.m_overlay != App::Overlay::None) return std::string("the menu stayed open");
                  const std::vector<std::string> chosen = selected_below(f.app.shared()->cats[0], h);
                  const std::vector<std::string> want = {"/node_modules", "/work/app2/node_modules"};
                  if (chosen != want) return "selected" + listed(chosen);
                  // Each row says whose age it shows: a project's, or its own where it has no project.
                  f.draw();
                  std::string err;
                  const std::pair<const char*, const char*> ages[] = {
                      {"/work/app1/node_modules", "project last changed just now"},
                      {"/work/app2/node_modules", "project last changed 7 mo ago"},
                      {"/work/app3/node_modules", "project last changed just now"},
                      {"/node_modules", "last changed 1 y ago"},
                  };
                  for (const auto& [path, age] : ages) {
                      const HitTarget* row = noted(f, h + path);
                      const std::string told = row ? row->description : "no row";
                      const size_t at = told.rfind(age);
                      if (at == std::string::npos || at + std::strlen(age) != told.size())
                          err += std::string(path) + ": " + told + "\n";
                  }
                  return err;
              }),
              "");
}

// The overview's filter: its totals, donut and sidebar count what age::older_than keeps, a
// category with nothing that old leaves the sidebar, and the page says that it filters.
TEST_F(ProjectAges, TheOverviewCountsWhatIsOlderThanItsFilter) {
    EXPECT_EQ(in_child([&] {
                  Frame f;
                  const std::vector<CatState> cats = {scan_of("nodeModules"), scan_of("buildDirs")};
                  f.app.shared()->cats = cats;
                  std::string err;
                  for (int days : {90, 365, ages::kEveryAge}) {
                      f.click(App::Act::UntouchedMenu);
                      f.draw();
                      // Frame::click takes index -1 for any; the choice of every age is that index.
                      const HitTarget* choice = nullptr;
                      for (const HitTarget& t : f.app.painter().targets())
                          if (t.act == App::Act::OlderThan && t.index == days) choice = &t;
                      if (!choice) return "no choice of " + std::to_string(days) + " days";
                      f.app.on_click(choice->rect.x + choice->rect.w / 2, choice->rect.y + choice->rect.h / 2,
                                     false);
                      f.draw();
                      const std::string at = std::to_string(days) + " days: ";
                      const frame_model::Summary& counted = f.app.frame().counted();
                      const int64_t want = days == ages::kEveryAge
                                               ? f.app.frame().summary.totals.reclaimable
                                               : age::older_than_size(cats, days, std::time(nullptr));
                      int64_t slices = 0, groups = 0;
                      for (const frame_model::Slice& sl : counted.slices) slices += sl.size;
                      for (const frame_model::GroupView& g : counted.groups) groups += g.size;
                      if (want <= 0 || counted.totals.reclaimable != want || slices != want || groups != want)
                          err += at + "counted " + std::to_string(counted.totals.reclaimable) + ", want " +
                                 std::to_string(want) + "\n";
                      const bool build_listed = f.find(App::Act::SelectCategory, 1) != nullptr;
                      if (build_listed != (days != 365))
                          err += at + "build folders listed: " + std::to_string(build_listed) + "\n";
                      const HitTarget* hero = noted(f, "hero");
                      if (!hero || hero->text.find(fmt::bytes(want)) == std::string::npos)
                          err += at + "hero\n";
                      const HitTarget* says = noted(f, "older-than");
                      const HitTarget* row = f.find(App::Act::SelectOverview);
                      const bool filtered = days != ages::kEveryAge;
                      const std::string suffix = "older than " + std::to_string(days) + " days";
                      if ((says != nullptr) != filtered || !row ||
                          (row->description.find(suffix) != std::string::npos) != filtered)
                          err += at + "the page does not say what it counts\n";
                  }
                  return err;
              }),
              "");
}

// Made by hand: the menu dims the ages that would pick nothing, and the control itself while no
// age would; what it picks is never kept, Risky, held or dated in the future.
TEST(Untouched, TheMenuOffersOnlyWhatItMaySelect) {
    const time_t now = std::time(nullptr);
    auto aged = [&](const char* name, long days, SafetyLevel level) {
        Item it = test_item(name, 1000, level);
        it.age_reference = now - days * age::kDay;
        return it;
    };
    std::vector<Item> items = {aged("new", 10, SafetyLevel::Safe), aged("risky", 400, SafetyLevel::Risky),
                               aged("kept", 400, SafetyLevel::Safe), aged("held", 400, SafetyLevel::Safe),
                               aged("future", -30, SafetyLevel::Safe)};
    items[2].keep_hint = true;
    items[3].in_use_by = "vim (4242)";
    Frame f;
    f.app.shared()->cats = {scanned(test_def("old", GroupKind::Logs), items)};
    f.app.m_selection = "old";
    f.draw();
    ASSERT_NE(f.find(App::Act::UntouchedMenu), nullptr);
    EXPECT_FALSE(f.find(App::Act::UntouchedMenu)->state.sensitive);
    f.click(App::Act::UntouchedMenu); // dimmed: the click passes through it
    EXPECT_EQ(f.app.m_overlay, App::Overlay::None);

    f.app.shared()->cats[0].items.push_back(aged("caution", 100, SafetyLevel::Caution));
    f.draw();
    EXPECT_TRUE(f.find(App::Act::UntouchedMenu)->state.sensitive);
    f.click(App::Act::UntouchedMenu);
    ASSERT_EQ(f.app.m_overlay, App::Overlay::AgeMenu);
    f.draw();
    for (int days : ages::kChoices) {
        ASSERT_NE(f.find(App::Act::SelectUntouched, days), nullptr) << days;
        EXPECT_EQ(f.find(App::Act::SelectUntouched, days)->state.sensitive, days < 100) << days;
    }
    f.click(App::Act::SelectUntouched, 30);
    std::vector<std::string> chosen;
    for (const Item& it : f.app.shared()->cats[0].items)
        if (it.selected) chosen.push_back(it.name);
    EXPECT_EQ(chosen, std::vector<std::string>{"caution"});
}

TEST(Untouched, NeverKeptRiskyOrHeldItems) {
    TempHome home;
    const std::string h = home.path();
    for (const char* v : {"v18.19.0", "v20.11.1", "v22.1.0"})
        home.write_file(std::string(".nvm/versions/node/") + v + "/bin/node", 3000);
    home.write_file(".nvm/alias/default");
    sh("printf 'v20\\n' >" + shq(h + "/.nvm/alias/default"));
    home.write_file(".android/avd/Old.avd/config.ini", 500);
    home.write_file(".cache/pip/http/a", 4000);
    home.write_file(".cache/uv/x", 4000);
    ASSERT_TRUE(date_tree(h + "/.nvm", "400 days ago"));
    ASSERT_TRUE(date_tree(h + "/.android", "400 days ago"));
    ASSERT_TRUE(date_tree(h + "/.cache/pip", "400 days ago"));
    ASSERT_TRUE(date_tree(h + "/.cache/uv", "+2 days"));
    const time_t now = std::time(nullptr);
    EXPECT_EQ(in_child([&] {
                  std::string err;
                  CatState nvm = scan_of("nvmVersions"), avds = scan_of("avds"), pip = scan_of("pipCache"),
                           uv = scan_of("uvCache");
                  age::select_untouched(nvm, 30, now);
                  for (const Item& it : nvm.items)
                      if (it.selected != (it.name == "v18.19.0")) err += "nvm: " + it.name + "\n";
                  if (age::select_untouched(avds, 30, now) != 0) err += "a Risky emulator was picked\n";
                  pip.items.at(0).in_use_by = "pip (4242)";
                  if (age::select_untouched(pip, 30, now) != 0) err += "an item in use was picked\n";
                  if (age::older_than(uv.items.at(0), 0, now)) err += "a future time counts as old\n";
                  // The totals filter counts every old item, kept or not, and nothing newer.
                  int64_t want = pip.total_size() + avds.total_size() + nvm.total_size();
                  if (age::older_than_size({nvm, avds, pip, uv}, 30, now) != want) err += "filtered total\n";
                  return err;
              }),
              "");
}

TEST(Untouched, UnknownAgesAndTheirLimits) {
    const time_t now = 1800000000;
    Item it;
    it.age_reference = 0; // not known: a project walk that timed out
    EXPECT_FALSE(age::older_than(it, 0, now));
    it.age_reference = now - 31 * age::kDay;
    EXPECT_TRUE(age::older_than(it, 30, now));
    EXPECT_FALSE(age::older_than(it, 31, now));
    EXPECT_FALSE(age::older_than(it, -1, now));
    it.age_reference = now + age::kDay;
    EXPECT_FALSE(age::older_than(it, 0, now));
}

TEST(Untouched, ACancelledProjectWalkGivesNoAge) {
    TempHome home;
    home.write_file("work/p/src/a.c", 10);
    static const std::atomic<bool> stop{true};
    EXPECT_FALSE(age::project_newest(home.path() + "/work/p", 45, stop).known);
    const age::ProjectTime t = age::project_newest(home.path() + "/work/p", 45, never());
    EXPECT_TRUE(t.known);
    EXPECT_GT(t.newest, 0);
}

} // namespace
