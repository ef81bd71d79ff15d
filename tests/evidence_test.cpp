// The reasons behind the level of every project hit: the markers its tool leaves, and what git
// says of it, on fixture repositories made with the git program. Reading a repository never
// writes under .git, takes no lock, and a repository that cannot be read gives "unknown".
#include "app.h"
#include "evidence.h"
#include "fixture.h"
#include "frame.h"
#include "i18n.h"
#include "report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace {

using Act = App::Act;

// Runs a shell command line in a folder with git seeing no configuration but its own.
void git(const std::string& dir, const std::string& commands) {
    ASSERT_EQ(sh("cd " + shq(dir) +
                 " && export GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org "
                 "GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org && " +
                 commands + " >/dev/null 2>&1"),
              0)
        << commands << " in " << dir;
}

void write_text(const std::string& path, const std::string& text) {
    sh("mkdir -p " + shq(path.substr(0, path.rfind('/'))));
    std::ofstream(path, std::ios::binary) << text;
}

// The reasons as the user reads them; "v " marks one that lowered the level.
std::vector<std::string> reasons(const Item& it) {
    std::vector<std::string> out;
    for (const Evidence& e : it.evidence) out.push_back((e.lowers ? "v " : "") + evidence::text(e));
    return out;
}

const Item* item_at(const CatState& c, const std::string& path) {
    for (const Item& it : c.items)
        if (it.path == path) return &it;
    return nullptr;
}

CategoryDef recursive_def(SafetyLevel safety) {
    CategoryDef def;
    def.id = "buildDirs";
    def.listing = ListingKind::Recursive;
    def.safety = safety;
    return def;
}

// Judges single hits as a scan would, straight after listing.
Item judged(const std::string& path, SafetyLevel row) {
    std::vector<Item> items(1);
    items[0].path = path;
    items[0].safety = row;
    evidence::assess(recursive_def(row), items);
    return items[0];
}

const char* level(SafetyLevel s) { return s == SafetyLevel::Safe ? "safe" : s == SafetyLevel::Caution ? "caution" : "risky"; }

class EvidenceTest : public testing::Test {
protected:
    void SetUp() override { I18n::instance().set_language("en"); }
};

// The targets of the rows drawn, by the item's path.
std::map<std::string, const HitTarget*> rows_of(const Frame& f) {
    std::map<std::string, const HitTarget*> rows;
    for (const HitTarget& t : f.app.painter().targets())
        if (t.act == Act::ToggleItem) rows[t.key] = &t;
    return rows;
}

// The painted text that says this, or null.
const TextExtent* painted(const Frame& f, const std::string& text) {
    for (const TextExtent& t : f.app.painter().texts())
        if (t.text == text) return &t;
    return nullptr;
}

TEST_F(EvidenceTest, TrackedIgnoredAndBareFoldersThroughTheScanTheDetailPageSafeOnesAndTheReport) {
    TempHome home;
    const std::string h = home.path();
    // A repository that keeps its release scripts in build/.
    home.write_file("code/tool/Makefile", 10);
    home.write_file("code/tool/build/release.sh", 100);
    git(h + "/code/tool", "git init -q && git add -A && git commit -qm init");
    // A crate whose target/ git ignores.
    home.write_file("code/crate/Cargo.toml", 10);
    write_text(h + "/code/crate/.gitignore", "target/\n");
    home.write_file("code/crate/target/debug/crate", 5000);
    git(h + "/code/crate", "git init -q && git add -A && git commit -qm init");
    // A thesis written outside any repository, compiled into out/.
    home.write_file("Documents/thesis/out/thesis.pdf", 3000);

    Frame f;
    App& app = f.app;
    app.start_scan();
    app.m_worker.join();
    app.on_poll();
    CatState found;
    for (const CatState& c : app.shared()->cats)
        if (c.def.id == "buildDirs") found = c;
    const CatState* builds = &found;
    ASSERT_EQ(builds->items.size(), 3u);

    struct Want {
        std::string path;
        SafetyLevel safety;
        std::vector<std::string> reasons;
    };
    const Want wants[] = {
        {h + "/code/tool/build", SafetyLevel::Risky, {"Makefile next to it", "v Holds files tracked by git"}},
        {h + "/code/crate/target", SafetyLevel::Safe, {"Cargo.toml next to it", "Nothing in it is tracked by git"}},
        {h + "/Documents/thesis/out", SafetyLevel::Caution, {"v No build file next to it", "Not in a git repository"}},
    };
    for (const Want& w : wants) {
        const Item* it = item_at(*builds, w.path);
        ASSERT_NE(it, nullptr) << w.path;
        EXPECT_EQ(level(it->safety), std::string(level(w.safety))) << w.path;
        EXPECT_EQ(reasons(*it), w.reasons) << w.path;
    }

    // The detail page writes each row's reasons below its path, a line each inside its row, a
    // lowering one in the colour of the level it gave; screen readers hear them with the row.
    app.m_selection = "buildDirs";
    f.draw();
    std::map<std::string, const HitTarget*> rows = rows_of(f);
    ASSERT_EQ(rows.size(), 3u);
    const Palette& pal = app.painter().palette();
    for (const Want& w : wants) {
        SCOPED_TRACE(w.path);
        const HitTarget* row = rows[w.path];
        EXPECT_FLOAT_EQ(row->rect.h, layout::kItemRowHeight + 2 * layout::kEvidenceLinePitch);
        for (std::string reason : w.reasons) {
            const bool lowers = reason.rfind("v ", 0) == 0;
            if (lowers) reason = reason.substr(2);
            const TextExtent* line = painted(f, reason);
            ASSERT_NE(line, nullptr) << reason;
            EXPECT_GE(line->rect.y, row->rect.y + 40);
            EXPECT_LE(line->rect.y + line->rect.h, row->rect.y + row->rect.h);
            EXPECT_NE(row->description.find(reason), std::string::npos) << row->description;
            // A pixel of the dot before the line: the level's colour or the secondary text's.
            const int dot_x = static_cast<int>(line->rect.x) - 9, dot_y = static_cast<int>(line->rect.y + 8);
            const std::string level_color = catalog::safety_color(item_at(*builds, w.path)->safety);
            const std::string want = lowers ? readable_on(level_color, pal.bar) : pal.secondary;
            Rgb got, expected;
            ASSERT_TRUE(hex_to_rgb(f.pixel(dot_x, dot_y), got) && hex_to_rgb(want, expected));
            EXPECT_LT(std::fabs(got.r - expected.r) + std::fabs(got.g - expected.g) +
                          std::fabs(got.b - expected.b),
                      0.5)
                << f.pixel(dot_x, dot_y) << " for " << want;
        }
    }
    // One pitch for every row, and a click on the lowest reason line toggles its own row.
    std::vector<const HitTarget*> ordered;
    for (const auto& [path, t] : rows) ordered.push_back(t);
    std::sort(ordered.begin(), ordered.end(),
              [](const HitTarget* x, const HitTarget* y) { return x->index < y->index; });
    EXPECT_FLOAT_EQ(ordered[1]->rect.y - ordered[0]->rect.y,
                    layout::kItemRowPitch + 2 * layout::kEvidenceLinePitch);
    EXPECT_FLOAT_EQ(ordered[2]->rect.y - ordered[1]->rect.y, ordered[1]->rect.y - ordered[0]->rect.y);
    const RectF second = ordered[1]->rect;
    EXPECT_EQ(app.hit_test(second.x + 200, second.y + 70).index, 1);
    EXPECT_EQ(app.hit_test(second.x + 200, second.y + second.h + 4).act, Act::None)
        << "the gap between two rows";

    f.click(Act::SelectAllSafe);
    for (const Item& it : app.shared()->cats[static_cast<size_t>(app.frame().open)].items)
        EXPECT_EQ(it.selected, it.path == h + "/code/crate/target") << it.path;
    EXPECT_EQ(builds->safe_size(), item_at(*builds, h + "/code/crate/target")->size);

    // Written right to left, the reasons end at the row's right edge, the path's side.
    I18n::instance().set_language("ar");
    f.draw();
    rows = rows_of(f);
    const HitTarget* out = rows[h + "/Documents/thesis/out"];
    const TextExtent* bare = painted(f, I18n::instance().tr("No build file next to it"));
    ASSERT_NE(bare, nullptr);
    EXPECT_GT(bare->rect.x + bare->rect.w, out->rect.x + out->rect.w / 2);
    EXPECT_LE(bare->rect.x + bare->rect.w, out->rect.x + out->rect.w - 40);
    I18n::instance().set_language("en");

    // The report gives the same reasons, in its language, and a line where a level was lowered.
    const nlohmann::json doc = nlohmann::json::parse(report::json({*builds}, true));
    std::map<std::string, std::vector<std::string>> printed;
    for (const auto& it : doc.at("categories")[0].at("items"))
        printed[it.at("path").get<std::string>()] = it.at("evidence").get<std::vector<std::string>>();
    EXPECT_EQ(printed[h + "/Documents/thesis/out"],
              (std::vector<std::string>{"No build file next to it", "Not in a git repository"}));
    const std::string tables = report::tables({*builds});
    EXPECT_NE(tables.find("\n    1 item rated lower: Holds files tracked by git\n"), std::string::npos) << tables;
    EXPECT_NE(tables.find("\n    1 item rated lower: No build file next to it\n"), std::string::npos) << tables;
    I18n::instance().set_language("de");
    const std::string german = report::json({*builds}, true);
    I18n::instance().set_language("en");
    EXPECT_NE(german.find("Keine Build-Datei daneben"), std::string::npos) << german;
}

TEST_F(EvidenceTest, MarkersOfEveryKindOfHit) {
    TempHome home;
    const std::string h = home.path();
    const std::string tag = "Signature: 8a477f597d28d172789f06886806bc55\n# a cache directory tag\n";
    struct Case {
        const char* hit;
        std::vector<std::pair<const char*, std::string>> files; // relative path, content
        SafetyLevel row, want;
        const char* marker; // the first reason
    };
    const Case cases[] = {
        {"a/node_modules", {{"a/package.json", "{}"}, {"a/node_modules/x/i.js", ""}}, SafetyLevel::Safe,
         SafetyLevel::Safe, "package.json next to it"},
        {"b/node_modules", {{"b/node_modules/.package-lock.json", "{}"}}, SafetyLevel::Safe, SafetyLevel::Safe,
         ".package-lock.json inside"},
        {"c/node_modules", {{"c/node_modules/x/i.js", ""}}, SafetyLevel::Safe, SafetyLevel::Caution,
         "v No package.json next to it"},
        {"d/build", {{"d/build/CMakeCache.txt", ""}}, SafetyLevel::Safe, SafetyLevel::Safe, "CMakeCache.txt inside"},
        {"e/out", {{"e/meson.build", ""}, {"e/out/x", ""}}, SafetyLevel::Safe, SafetyLevel::Safe,
         "meson.build next to it"},
        {"f/target", {{"f/pom.xml", ""}, {"f/target/x", ""}}, SafetyLevel::Safe, SafetyLevel::Safe,
         "pom.xml next to it"},
        {"g/__pycache__", {{"g/__pycache__/m.cpython-311.pyc", ""}}, SafetyLevel::Safe, SafetyLevel::Safe,
         "Compiled Python files inside"},
        {"h/__pycache__", {{"h/__pycache__/notes.txt", ""}}, SafetyLevel::Safe, SafetyLevel::Caution,
         "v No compiled Python file inside"},
        {"i/.pytest_cache", {{"i/.pytest_cache/CACHEDIR.TAG", tag}}, SafetyLevel::Safe, SafetyLevel::Safe,
         "CACHEDIR.TAG inside"},
        {"j/.mypy_cache", {{"j/.mypy_cache/CACHEDIR.TAG", "hello"}}, SafetyLevel::Safe, SafetyLevel::Caution,
         "v No CACHEDIR.TAG inside"},
        {"k/.venv", {{"k/.venv/pyvenv.cfg", "home = /usr/bin\n"}}, SafetyLevel::Caution, SafetyLevel::Caution,
         "pyvenv.cfg inside"},
        {"l/venv", {{"l/venv/bin/python", ""}}, SafetyLevel::Caution, SafetyLevel::Caution, "No pyvenv.cfg inside"},
        {"m/.gradle", {{"m/settings.gradle.kts", ""}, {"m/.gradle/8.5/x", ""}}, SafetyLevel::Safe, SafetyLevel::Safe,
         "settings.gradle.kts next to it"},
        {"n/build", {{"n/Makefile", ""}, {"n/build/.git/HEAD", "ref: refs/heads/main\n"}}, SafetyLevel::Safe,
         SafetyLevel::Risky, "Makefile next to it"},
        {"o/target", {{"o/target/CACHEDIR.TAG", tag}}, SafetyLevel::Safe, SafetyLevel::Safe, "CACHEDIR.TAG inside"},
    };
    for (const Case& c : cases)
        for (const auto& [rel, text] : c.files) write_text(h + "/" + rel, text);
    for (const Case& c : cases) {
        const Item it = judged(h + "/" + c.hit, c.row);
        const std::vector<std::string> got = reasons(it);
        EXPECT_EQ(level(it.safety), std::string(level(c.want))) << c.hit;
        ASSERT_EQ(got.size(), 2u) << c.hit;
        EXPECT_EQ(got[0], c.marker) << c.hit;
        EXPECT_EQ(got[1], std::string(c.want == SafetyLevel::Risky ? "v Holds a git repository of its own"
                                                                   : "Not in a git repository"))
            << c.hit;
    }
}

TEST_F(EvidenceTest, EveryNameAProjectRowSearchesForHasMarkers) {
    for (const std::string& name : catalog::recursive_claimed()) EXPECT_TRUE(evidence::knows(name)) << name;
}

TEST_F(EvidenceTest, SubfoldersWorktreesAndAnIndexThatChanges) {
    TempHome home;
    const std::string repo = home.path() + "/mono";
    home.write_file("mono/services/api/build.gradle.kts", 10);
    home.write_file("mono/services/api/build/generated/Api.java", 100);
    home.write_file("mono/web/package.json", 10);
    home.write_file("mono/web/node_modules/left-pad/index.js", 100);
    write_text(repo + "/.gitignore", "node_modules/\n");
    git(repo, "git init -q && git add -A && git commit -qm init && git worktree add -q ../linked");
    const std::string deep = repo + "/services/api/build";
    EXPECT_EQ(reasons(judged(deep, SafetyLevel::Safe)),
              (std::vector<std::string>{"build.gradle.kts next to it", "v Holds files tracked by git"}));
    EXPECT_EQ(reasons(judged(repo + "/web/node_modules", SafetyLevel::Safe)),
              (std::vector<std::string>{"package.json next to it", "Nothing in it is tracked by git"}));
    // A linked work tree has a .git file that names its own index.
    EXPECT_EQ(judged(home.path() + "/linked/services/api/build", SafetyLevel::Safe).safety, SafetyLevel::Risky);

    // Once git stops tracking the folder, the next look says so: nothing stale is kept.
    git(repo, "git rm -r -q --cached services/api/build");
    const Item after = judged(deep, SafetyLevel::Safe);
    EXPECT_EQ(after.safety, SafetyLevel::Safe);
    EXPECT_EQ(reasons(after), (std::vector<std::string>{"build.gradle.kts next to it", "Nothing in it is tracked by git"}));
}

// Every entry below a folder: its type, size, modification time and, for files, content.
std::map<std::string, std::string> tree_state(const std::string& dir) {
    std::map<std::string, std::string> state;
    const std::string listing = sh_out("cd " + shq(dir) + " && find . -printf '%p\\t%y\\t%s\\t%T@\\n'");
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const std::string rel = line.substr(0, line.find('\t'));
        std::string& entry = state[rel];
        entry = line;
        if (line.find("\tf\t") != std::string::npos) {
            std::ifstream in(dir + "/" + rel, std::ios::binary);
            std::stringstream content;
            content << in.rdbuf();
            entry += "\t" + content.str();
        }
    }
    return state;
}

TEST_F(EvidenceTest, ReadingARepositoryWritesNothingUnderGitAndTakesNoLock) {
    TempHome home;
    const std::string repo = home.path() + "/tool";
    home.write_file("tool/Makefile", 10);
    home.write_file("tool/build/run.sh", 10);
    git(repo, "git init -q && git add -A && git commit -qm init && "
              "printf '#!/bin/sh\\ntouch \"$GIT_DIR/../hook-ran\"\\n' > .git/hooks/post-index-change && "
              "chmod +x .git/hooks/post-index-change");
    // A git command of the user is running and holds the index lock.
    write_text(repo + "/.git/index.lock", "");
    const auto before = tree_state(repo + "/.git");
    for (int k = 0; k < 2; ++k) { // the second look comes from the cache
        const Item it = judged(repo + "/build", SafetyLevel::Safe);
        EXPECT_EQ(it.safety, SafetyLevel::Risky);
    }
    EXPECT_EQ(tree_state(repo + "/.git"), before);
    struct stat st;
    EXPECT_NE(lstat((repo + "/hook-ran").c_str(), &st), 0) << "a hook ran";
}

TEST_F(EvidenceTest, ARepositoryThatCannotBeReadGivesUnknown) {
    TempHome home;
    const std::string h = home.path();
    home.write_file("gone/Makefile", 10);
    home.write_file("gone/build/x", 10);
    write_text(h + "/gone/.git", "gitdir: " + h + "/nowhere\n");
    home.write_file("broken/Makefile", 10);
    home.write_file("broken/build/x", 10);
    git(h + "/broken", "git init -q && git add -A");
    write_text(h + "/broken/.git/index", "DIRC but not an index at all");
    for (const char* project : {"gone", "broken"}) {
        const Item it = judged(h + "/" + project + "/build", SafetyLevel::Safe);
        EXPECT_EQ(it.safety, SafetyLevel::Caution) << project;
        EXPECT_EQ(reasons(it),
                  (std::vector<std::string>{"Makefile next to it", "v The git repository could not be read"}))
            << project;
    }
}

} // namespace
