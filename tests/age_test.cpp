// How long items have been left alone: a project hit counts from its project's newest change
// outside the hits, times in the future count as now, and "untouched for N days" never picks a
// kept version, a Risky item or one a process holds. Fixtures are dated with touch -d.
#include "age.h"
#include "catalog.h"
#include "fixture.h"
#include "scan.h"

#include <algorithm>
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
    return cs;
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
                  std::vector<std::string> chosen;
                  for (const Item& it : nm.items)
                      if (it.selected) chosen.push_back(it.path.substr(h.size()));
                  std::sort(chosen.begin(), chosen.end());
                  if (picked != 2 || chosen != std::vector<std::string>{"/node_modules", "/work/app2/node_modules"})
                      return "picked " + std::to_string(picked);
                  // Asked again, nothing new is picked.
                  return age::select_untouched(nm, 180, now) == 0 ? std::string() : std::string("picked twice");
              }),
              "");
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
