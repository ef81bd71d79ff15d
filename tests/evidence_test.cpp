// SPDX-License-Identifier: GPL-3.0-or-later
// The reasons behind the level of every project hit: the markers its tool leaves, and what git
// says of it, on fixture repositories made with the git program. Reading a repository never
// writes under .git, takes no lock, and a repository that cannot be read gives "unknown".
#include "app.h"
#include "evidence.h"
#include "fixture.h"
#include "frame.h"
#include "i18n.h"
#include "paths.h"
#include "report.h"
#include "wait.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Act = App::Act;

// Runs a shell command line in a folder with git seeing no configuration but its own.
void git(const std::string& dir, const std::string& commands) {
    // ASSERT_EQ returns only from this helper, so after a failed command the calling test still
    // runs on, with the failure recorded. The author and committer variables let commit work with
    // no identity configured.
    ASSERT_EQ(sh("cd " + shq(dir) +
                 " && export GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org "
                 "GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org && " +
                 commands + " >/dev/null 2>&1"),
              0)
        << commands << " in " << dir;
}

// The path needs a folder part, because everything before its last slash is created as a folder.
// An existing file is replaced, and an empty text still leaves an empty file, which many marker
// cases below rely on.
void write_text(const std::string& path, const std::string& text) {
    sh("mkdir -p " + shq(path.substr(0, path.rfind('/'))));
    std::ofstream(path, std::ios::binary) << text;
}

// The reasons as the user reads them; "v " marks one that lowered the level.
std::vector<std::string> reasons(const Item& it) {
    std::vector<std::string> out;
    // The order of the evidence is kept, since the tests compare whole lists: the marker's reason
    // comes first, git's second. The wording follows the language set at the time of the call.
    for (const Evidence& e : it.evidence) out.push_back((e.lowers ? "v " : "") + evidence::text(e));
    return out;
}

// Gives null when no item has the path. The pointer leads into c.items, so it holds only while
// that list is left unchanged.
const Item* item_at(const CatState& c, const std::string& path) {
    for (const Item& it : c.items)
        if (it.path == path) return &it;
    return nullptr;
}

// Hits of every kind go in under this one id, node_modules and __pycache__ included, so cases
// differ only in their path and in the level their row starts with.
CategoryDef recursive_def(SafetyLevel safety) {
    CategoryDef def;
    def.id = "buildDirs";
    def.listing = ListingKind::Recursive;
    def.safety = safety;
    return def;
}

// Judges single hits as a scan would, straight after listing, the home being the projects root.
Item judged(const std::string& path, SafetyLevel row) {
    std::vector<Item> items(1);
    items[0].path = path;
    items[0].safety = row;
    evidence::Limits limits;
    limits.home = limits.projects_root = real_home();
    EXPECT_TRUE(evidence::assess(recursive_def(row), items, limits));
    return items[0];
}

// Names make a failed comparison readable. Callers wrap one side in std::string, so that the text
// is compared and not two pointers.
const char* level(SafetyLevel s) { return s == SafetyLevel::Safe ? "safe" : s == SafetyLevel::Caution ? "caution" : "risky"; }

class EvidenceTest : public testing::Test {
protected:
    // The expected reasons are English text and the language is shared by the whole process, so a
    // test that switches it has to switch it back.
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
        {"k/.venv", {{"k/.venv/pyvenv.cfg", "home = /usr/bin\n"}, {"k/requirements.txt", "requests\n"}},
         SafetyLevel::Caution, SafetyLevel::Caution, "pyvenv.cfg inside"},
        {"p/venv", {{"p/venv/pyvenv.cfg", "home = /usr/bin\n"}, {"p/notes.txt", ""}}, SafetyLevel::Caution,
         SafetyLevel::Risky, "v No project file: it may be the only copy of this environment"},
        {"q/.venv", {{"q/.venv/pyvenv.cfg", "home = /usr/bin\n"}, {"q/pyproject.toml", ""}}, SafetyLevel::Caution,
         SafetyLevel::Caution, "pyvenv.cfg inside"},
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
        const bool own_repository = c.files.back().first == std::string(c.hit) + "/.git/HEAD";
        EXPECT_EQ(got[1], std::string(own_repository ? "v Holds a git repository of its own" : "Not in a git repository"))
            << c.hit;
    }
}

TEST_F(EvidenceTest, EveryNameAProjectRowSearchesForHasMarkers) {
    // A name added to the catalogue's recursive rows without markers of its own fails here.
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

    // Once git stops tracking the folder, the next look says so: nothing stale is kept. What it
    // holds is then neither tracked nor ignored, until git ignores it.
    git(repo, "git rm -r -q --cached services/api/build");
    Item after = judged(deep, SafetyLevel::Safe);
    EXPECT_EQ(level(after.safety), std::string("caution"));
    EXPECT_EQ(reasons(after), (std::vector<std::string>{"build.gradle.kts next to it", "v Holds files git does not ignore"}));
    write_text(repo + "/.gitignore", "node_modules/\nbuild/\n");
    after = judged(deep, SafetyLevel::Safe);
    EXPECT_EQ(level(after.safety), std::string("safe"));
    EXPECT_EQ(reasons(after), (std::vector<std::string>{"build.gradle.kts next to it", "Nothing in it is tracked by git"}));
}

// Every entry below a folder: its type, size, modification time and, for files, content.
std::map<std::string, std::string> tree_state(const std::string& dir) {
    std::map<std::string, std::string> state;
    // A folder's modification time changes when an entry is made or removed in it, so even a lock
    // file that was created and deleted again would show up. Access times are left out, as mere
    // reading can change them.
    const std::string listing = sh_out("cd " + shq(dir) + " && find . -printf '%p\\t%y\\t%s\\t%T@\\n'");
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const std::string rel = line.substr(0, line.find('\t'));
        std::string& entry = state[rel];
        entry = line;
        // Only regular files are read. Their content reveals a rewrite that kept both size and
        // time.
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
    // Git runs this hook after it writes the index. It is installed after the commit, so the setup
    // does not set it off, and it leaves its trace in the work tree, outside the folder that is
    // compared.
    git(repo, "git init -q && git add -A && git commit -qm init && "
              "printf '#!/bin/sh\\ntouch \"$GIT_DIR/../hook-ran\"\\n' > .git/hooks/post-index-change && "
              "chmod +x .git/hooks/post-index-change");
    // A git command of the user is running and holds the index lock.
    write_text(repo + "/.git/index.lock", "");
    // Taken with the lock already in place, so the lock must also survive both looks untouched.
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
    // A .git file that points to a folder which does not exist.
    write_text(h + "/gone/.git", "gitdir: " + h + "/nowhere\n");
    home.write_file("broken/Makefile", 10);
    home.write_file("broken/build/x", 10);
    git(h + "/broken", "git init -q && git add -A");
    // The first four bytes are those of a real index and the rest is not, so checking the
    // signature alone would not reveal the damage.
    write_text(h + "/broken/.git/index", "DIRC but not an index at all");
    for (const char* project : {"gone", "broken"}) {
        const Item it = judged(h + "/" + project + "/build", SafetyLevel::Safe);
        // The Makefile is found in both projects, so the step from Safe to Caution comes from the
        // unreadable repository alone. It does not go as far as Risky, which the tests above
        // expect for tracked files or a nested repository.
        EXPECT_EQ(it.safety, SafetyLevel::Caution) << project;
        EXPECT_EQ(reasons(it),
                  (std::vector<std::string>{"Makefile next to it", "v The git repository could not be read"}))
            << project;
    }
}

} // namespace

namespace {

// One project folder per kind of content in build/, all in one repository: what git tracks makes
// it Risky, what git ignores keeps it Safe, anything else makes it Caution.
TEST_F(EvidenceTest, TrackedIgnoredAndUntrackedFilesInBuild) {
    TempHome home;
    const std::string repo = home.path() + "/mono";
    struct Case {
        const char* project;
        std::vector<const char*> files; // in build/, before the commit, then after it
        SafetyLevel want;
        const char* reason;
    };
    const Case cases[] = {
        {"tracked", {"release.sh"}, SafetyLevel::Risky, "v Holds files tracked by git"},
        {"ignored", {"app.o", "deep/cache.bin"}, SafetyLevel::Safe, "Nothing in it is tracked by git"},
        {"objects", {"app.o", "lib/util.o"}, SafetyLevel::Safe, "Nothing in it is tracked by git"},
        {"notes", {"app.o", "NOTES.md"}, SafetyLevel::Caution, "v Holds files git does not ignore"},
        {"deep", {"app.o", "sub/deep/todo.txt"}, SafetyLevel::Caution, "v Holds files git does not ignore"},
    };
    write_text(repo + "/.gitignore", "*.o\nignored/build/\n");
    for (const Case& c : cases) home.write_file(std::string("mono/") + c.project + "/Makefile", 10);
    home.write_file("mono/tracked/build/release.sh", 10);
    git(repo, "git init -q && git add -A && git commit -qm init");
    for (const Case& c : cases)
        for (const char* f : c.files) home.write_file(std::string("mono/") + c.project + "/build/" + f, 10);

    std::vector<Item> items;
    for (const Case& c : cases) {
        Item it;
        it.path = repo + "/" + c.project + "/build";
        items.push_back(it);
    }
    evidence::Limits limits;
    limits.home = limits.projects_root = home.path();
    ASSERT_TRUE(evidence::assess(recursive_def(SafetyLevel::Safe), items, limits));
    for (size_t k = 0; k < items.size(); ++k) {
        EXPECT_EQ(level(items[k].safety), std::string(level(cases[k].want))) << cases[k].project;
        EXPECT_EQ(reasons(items[k]), (std::vector<std::string>{"Makefile next to it", cases[k].reason}))
            << cases[k].project;
    }
}

// Tracked work stays tracked where the index does not say so: a repository without one is read
// from HEAD's tree, and an inner repository made later does not hide what the outer one tracks.
TEST_F(EvidenceTest, TrackedWorkWithoutAnIndexOrBelowAnInnerRepository) {
    TempHome home;
    const std::string h = home.path();
    home.write_file("noindex/Makefile", 10);
    home.write_file("noindex/build/release.sh", 10);
    git(h + "/noindex", "git init -q && git add -A && git commit -qm init && rm .git/index");
    home.write_file("outer/sub/Makefile", 10);
    home.write_file("outer/sub/build/release.sh", 10);
    git(h + "/outer", "git init -q && git add -A && git commit -qm init && cd sub && git init -q");
    // Without an index and without a commit nothing is tracked.
    home.write_file("fresh/Makefile", 10);
    home.write_file("fresh/build/x.o", 10);
    write_text(h + "/fresh/.gitignore", "build/\n");
    git(h + "/fresh", "git init -q");
    struct Case {
        const char* hit;
        SafetyLevel want;
        const char* reason;
    } const cases[] = {
        {"noindex/build", SafetyLevel::Risky, "v Holds files tracked by git"},
        {"outer/sub/build", SafetyLevel::Risky, "v Holds files tracked by git"},
        {"fresh/build", SafetyLevel::Safe, "Nothing in it is tracked by git"},
    };
    for (const Case& c : cases) {
        const Item it = judged(h + "/" + c.hit, SafetyLevel::Safe);
        EXPECT_EQ(level(it.safety), std::string(level(c.want))) << c.hit;
        EXPECT_EQ(reasons(it), (std::vector<std::string>{"Makefile next to it", c.reason})) << c.hit;
    }
    struct stat st;
    EXPECT_NE(lstat((h + "/noindex/.git/index").c_str(), &st), 0) << "no index was written";
}

} // namespace

namespace {

// A project whose build/ git ignores, in a repository of its own: Safe while its repository can be
// read. `spoil` then runs in the project, `~` being the home.
struct Trigger {
    const char* what;
    const char* spoil;
    SafetyLevel want;
    const char* reason;
    bool foreign = false; // the repository belongs to another user (needs root to make)
};

const char kIgnoredBuild[] = "Nothing in it is tracked by git";
const char kUnreadableRepo[] = "v The git repository could not be read";

// Files that would hang a reader that waits on them, files too big or lying about their size, and a
// repository of another user: each is refused at once or never read.
const Trigger kTriggers[] = {
    {"a FIFO at .git/index", "rm .git/index && mkfifo .git/index", SafetyLevel::Caution, kUnreadableRepo},
    {"a FIFO at .git/config", "rm .git/config && mkfifo .git/config", SafetyLevel::Caution, kUnreadableRepo},
    {"a FIFO at .git/HEAD", "rm .git/HEAD && mkfifo .git/HEAD", SafetyLevel::Caution, kUnreadableRepo},
    {"a FIFO at .git", "mv .git ../moved.git && mkfifo .git", SafetyLevel::Caution, kUnreadableRepo},
    {"a FIFO at the project's .gitignore", "rm .gitignore && mkfifo .gitignore", SafetyLevel::Caution,
     kUnreadableRepo},
    {"a FIFO that the repository's config includes",
     "mkfifo ../inc.fifo && printf '[include]\\n\\tpath = ../../inc.fifo\\n' >> .git/config", SafetyLevel::Caution,
     kUnreadableRepo},
    {"a FIFO that an include of the repository's config includes from the home",
     "mkfifo ~/inc.fifo && printf '[includeIf \"gitdir:~/\"]\\n  path = \"~/inc.fifo\" # here\\n' >> .git/config",
     SafetyLevel::Caution, kUnreadableRepo},
    {"a FIFO at ~/.gitconfig", "mkfifo ~/.gitconfig", SafetyLevel::Safe, kIgnoredBuild},
    {"~/.gitconfig including a FIFO", "mkfifo ~/g.fifo && printf '[include]\\npath = ~/g.fifo\\n' > ~/.gitconfig",
     SafetyLevel::Safe, kIgnoredBuild},
    {"a FIFO at git's own ignore file in the home", "mkdir -p ~/.config/git && mkfifo ~/.config/git/ignore",
     SafetyLevel::Safe, kIgnoredBuild},
    {"a sparse index of 4 GiB", "rm .git/index && truncate -s 4G .git/index", SafetyLevel::Caution, kUnreadableRepo},
    {"an index whose header claims 620 million entries",
     "head -c 12 .git/index > i && printf '\\044\\365\\000\\000' | dd of=i bs=1 seek=8 conv=notrunc 2>/dev/null && "
     "head -c 200 /dev/zero >> i && mv i .git/index",
     SafetyLevel::Caution, kUnreadableRepo},
    {"a repository of another user", "chown -R nobody .", SafetyLevel::Caution, kUnreadableRepo, true},
};

// Makes the project at home/code/p with build/ ignored, then spoils it.
std::string spoiled_project(const TempHome& home, const Trigger& t) {
    const std::string project = home.path() + "/code/p";
    home.write_file("code/p/Makefile", 10);
    home.write_file("code/p/build/app.o", 4096);
    write_text(project + "/.gitignore", "build/\n");
    git(project, "git init -q && git add -A && git commit -qm init");
    EXPECT_EQ(sh("cd " + shq(project) + " && HOME=" + shq(home.path()) + " && " + t.spoil), 0) << t.spoil;
    return project;
}

TEST_F(EvidenceTest, FilesThatWouldHangOrSwellAreNeverWaitedFor) {
    for (const Trigger& t : kTriggers) {
        SCOPED_TRACE(t.what);
        if (t.foreign && geteuid() != 0) continue;
        TempHome home;
        const std::string project = spoiled_project(home, t);
        const Item it = judged(project + "/build", SafetyLevel::Safe);
        EXPECT_EQ(level(it.safety), std::string(level(t.want)));
        EXPECT_EQ(reasons(it), (std::vector<std::string>{"Makefile next to it", t.reason}));
    }
    // A marker file that is a FIFO is no marker, and is not waited on either.
    TempHome home;
    const std::string cache = home.mkdirs("code/q/.pytest_cache");
    ASSERT_EQ(mkfifo((cache + "/CACHEDIR.TAG").c_str(), 0600), 0);
    const Item it = judged(cache, SafetyLevel::Safe);
    EXPECT_EQ(reasons(it), (std::vector<std::string>{"v No CACHEDIR.TAG inside", "Not in a git repository"}));
}

// Where the search for the repository around a hit ends: at the home, however it is spelt, even
// when the projects root lies deeper inside a repository; never above the home.
TEST_F(EvidenceTest, TheSearchForARepositoryEndsAtTheHome) {
    TempHome home;
    const std::string h = home.path();
    home.write_file("mono/projects/tool/Makefile", 10);
    home.write_file("mono/projects/tool/build/run.sh", 10);
    git(h + "/mono", "git init -q && git add -A && git commit -qm init");
    struct Case {
        std::string home, projects_root;
        const char* want;
    } const cases[] = {
        {h + "//", h + "//", "risky"},
        {h, h + "/mono/projects", "risky"},
        {h + "/mono/projects", h + "/mono/projects", "safe"}, // the repository lies above the home
    };
    for (const Case& c : cases) {
        std::vector<Item> items(1);
        items[0].path = h + "/mono/projects/tool/build";
        evidence::Limits limits;
        limits.home = c.home;
        limits.projects_root = c.projects_root;
        ASSERT_TRUE(evidence::assess(recursive_def(SafetyLevel::Safe), items, limits));
        EXPECT_EQ(level(items[0].safety), std::string(c.want)) << c.home << " " << c.projects_root;
    }
}

// A file that only libgit2 opens (an ignore file deep in a folder git neither tracks nor ignores)
// can still hang: the repository then gets its time and no more, and a cancel ends the wait.
TEST_F(EvidenceTest, ARepositoryThatHangsGetsItsTimeOrTheCancel) {
    TempHome home;
    const std::string project = home.path() + "/code/p";
    home.write_file("code/p/Makefile", 10);
    write_text(project + "/.gitignore", "*.o\n");
    git(project, "git init -q && git add -A && git commit -qm init");
    home.write_file("code/p/build/app.o", 10);
    home.mkdirs("code/p/build/sub");
    ASSERT_EQ(mkfifo((project + "/build/sub/.gitignore").c_str(), 0600), 0);
    const std::atomic<bool> cancel{true};
    for (const std::atomic<bool>* flag : {static_cast<const std::atomic<bool>*>(nullptr), &cancel}) {
        SCOPED_TRACE(flag ? "cancelled" : "in its time");
        std::vector<Item> items(1);
        items[0].path = project + "/build";
        evidence::Limits limits;
        limits.home = limits.projects_root = home.path();
        limits.seconds = 0.3;
        limits.cancel = flag;
        EXPECT_EQ(evidence::assess(recursive_def(SafetyLevel::Safe), items, limits), flag == nullptr);
        EXPECT_EQ(level(items[0].safety), std::string("caution"));
        EXPECT_EQ(reasons(items[0]), (std::vector<std::string>{"Makefile next to it", kUnreadableRepo}));
    }
    // Lets the reads that still wait go on: a writer that comes and goes gives them an empty file.
    const int writer = open((project + "/build/sub/.gitignore").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) close(writer);
}

} // namespace

namespace {

// How a run of the real report ended: its exit status (-1: a signal ended it, -2: still running
// when the test gave up and killed it), how long it ran, its peak memory and its output.
struct Ended {
    int status = -2;
    double seconds = 0;
    long peak_kib = 0;
    nlohmann::json doc;
};

// The real report on the buildDirs row, its home `home`, its output in a file beside the home.
class ReportRun {
  public:
    ReportRun(const std::string& home, const std::vector<std::string>& extra) : m_out(home + ".out") {
        std::vector<std::string> args = {VORNIX_REPORT_BIN, "--category", "buildDirs", "--json", "--language", "en"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<std::string> env = {"HOME=" + home};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "HOME=", 5) != 0) env.emplace_back(*e);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        m_start = std::chrono::steady_clock::now();
        EXPECT_EQ(posix_spawn(&m_pid, VORNIX_REPORT_BIN, &files, nullptr, pointers(args).data(), pointers(env).data()),
                  0);
        posix_spawn_file_actions_destroy(&files);
        m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    }
    ~ReportRun() {
        if (m_pid > 0) finish(0);
        if (m_pidfd >= 0) close(m_pidfd);
        std::remove(m_out.c_str());
    }
    ReportRun(const ReportRun&) = delete;
    ReportRun& operator=(const ReportRun&) = delete;

    pid_t pid() const { return m_pid; }
    // Whether it ended within `ms` milliseconds.
    bool ends_within(int ms) const {
        pollfd p{m_pidfd, POLLIN, 0};
        return m_pidfd >= 0 && poll(&p, 1, ms) == 1;
    }
    // Waits up to `seconds` for it to end, then kills it. Its peak memory is read from its own
    // high-water mark while it runs: the rusage of a program spawned from here also counts this
    // test process, whose memory the child shares until it starts the report.
    Ended finish(double seconds) {
        Ended e;
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            e.peak_kib = std::max(e.peak_kib, high_water_kib());
            if (ends_within(20)) break;
            if (std::chrono::steady_clock::now() >= until) {
                kill(m_pid, SIGKILL);
                break;
            }
        }
        int status = 0;
        if (waitpid(m_pid, &status, 0) == m_pid && e.status == -2 && !WIFSIGNALED(status) && seconds > 0)
            e.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL) e.status = -1;
        e.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        m_pid = -1;
        std::ifstream in(m_out);
        e.doc = nlohmann::json::parse(in, nullptr, false);
        return e;
    }

  private:
    // VmHWM of the running report, in KiB; 0 once it has ended.
    long high_water_kib() const {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
        return 0;
    }
    static std::vector<char*> pointers(std::vector<std::string>& strings) {
        std::vector<char*> out;
        for (std::string& s : strings) out.push_back(&s[0]);
        out.push_back(nullptr);
        return out;
    }
    std::string m_out;
    pid_t m_pid = -1;
    int m_pidfd = -1;
    std::chrono::steady_clock::time_point m_start;
};

// The level and reasons the report gives the item at `path`, "" when it lists none there.
std::string printed_level(const nlohmann::json& doc, const std::string& path, std::vector<std::string>& reasons) {
    if (!doc.is_object()) return "";
    for (const auto& cat : doc.at("categories"))
        for (const auto& it : cat.at("items"))
            if (it.at("path") == path) {
                reasons = it.at("evidence").get<std::vector<std::string>>();
                return it.at("safety").get<std::string>();
            }
    return "";
}

constexpr double kReportLimit = 30;      // its --timeout
constexpr long kPeakLimitKib = 200 << 10; // far below what reading a 4 GiB index takes

// Each trigger through the real report: it ends by itself, within its --timeout (its status says
// so by its own clock: a timeout ends it with 124; the wall clock here also counts the start and
// end of a sanitized process on a loaded machine), with the memory a small home needs, and rates
// the hit as the evidence does. A repository of another user
// above the home is never reached.
TEST_F(EvidenceTest, TheReportEndsWithinItsTimeOnEveryTrigger) {
    std::vector<Trigger> triggers(std::begin(kTriggers), std::end(kTriggers));
    for (const Trigger& t : triggers) {
        SCOPED_TRACE(t.what);
        if (t.foreign && geteuid() != 0) continue;
        TempHome home;
        const std::string project = spoiled_project(home, t);
        ReportRun run(home.path(), {"--timeout", std::to_string(kReportLimit)});
        const Ended e = run.finish(kReportLimit + 30);
        EXPECT_EQ(e.status, 0);
        EXPECT_GT(e.peak_kib, 0) << "its peak memory was never read";
        EXPECT_LT(e.peak_kib, kPeakLimitKib);
        std::vector<std::string> said;
        EXPECT_EQ(printed_level(e.doc, project + "/build", said), std::string(level(t.want)));
        const std::string reason = t.reason[0] == 'v' ? t.reason + 2 : t.reason;
        EXPECT_EQ(said, (std::vector<std::string>{"Makefile next to it", reason}));
    }

    // Another user's repository around the home, which tracks the project's build/ and whose index
    // would hang a reader.
    TempHome top;
    const std::string outer = top.path() + "/shared", h = outer + "/home";
    write_text(outer + "/home/code/p/Makefile", "all:\n");
    write_text(outer + "/home/code/p/build/release.sh", "#!/bin/sh\n");
    git(outer, "git init -q && git add -A && git commit -qm init && rm .git/index && mkfifo .git/index");
    if (geteuid() == 0) {
        ASSERT_EQ(sh("chown -R nobody " + shq(outer) + " && chown -R root " + shq(h)), 0);
    }
    ReportRun run(h, {"--timeout", std::to_string(kReportLimit)});
    const Ended e = run.finish(kReportLimit + 30);
    EXPECT_EQ(e.status, 0);
    std::vector<std::string> said;
    EXPECT_EQ(printed_level(e.doc, h + "/code/p/build", said), "safe");
    EXPECT_EQ(said, (std::vector<std::string>{"Makefile next to it", "Not in a git repository"}));
}

// A repository at code/p that hangs where only libgit2 reads: an ignore file that is a FIFO no one
// writes, in a folder git neither tracks nor ignores. Returns the FIFO's path ("" if it failed).
std::string hanging_repository(TempHome& home) {
    const std::string project = home.path() + "/code/p";
    home.write_file("code/p/Makefile", 10);
    write_text(project + "/.gitignore", "*.o\n");
    git(project, "git init -q && git add -A && git commit -qm init");
    home.write_file("code/p/build/app.o", 10);
    const std::string fifo = home.mkdirs("code/p/build/sub") + "/.gitignore";
    return mkfifo(fifo.c_str(), 0600) == 0 ? fifo : "";
}

// Whether a thread of the process waits in the open of a FIFO for the other end (threads come and
// go while this looks).
bool waits_on_a_fifo(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(tasks.c_str());
    if (!d) return false;
    bool waits = false;
    while (const dirent* e = readdir(d)) {
        std::ifstream in(tasks + "/" + e->d_name + "/wchan");
        std::string where;
        waits = waits || (std::getline(in, where) && where == "wait_for_partner");
    }
    closedir(d);
    return waits;
}

// A repository that hangs where only libgit2 reads (an ignore file in a folder git neither tracks
// nor ignores, a FIFO that no one writes): the report still ends when its --timeout is up, and on
// the first Ctrl+C or SIGTERM, sent while the read waits on the FIFO.
TEST_F(EvidenceTest, TheReportEndsOnItsTimeoutOrTheFirstSignalWhileARepositoryHangs) {
    for (int signal : {0, SIGINT, SIGTERM}) {
        const bool interrupt = signal != 0;
        SCOPED_TRACE(interrupt ? strsignal(signal) : "--timeout");
        TempHome home;
        const std::string project = home.path() + "/code/p";
        const std::string fifo = hanging_repository(home);
        ASSERT_FALSE(fifo.empty());
        const double limit = interrupt ? 600 : 2;
        ReportRun run(home.path(), {"--timeout", std::to_string(limit)});
        if (interrupt) {
            bool waits = false;
            while (!(waits = waits_on_a_fifo(run.pid())) && !run.ends_within(5)) {
            }
            ASSERT_TRUE(waits) << "the report ended without waiting on the FIFO";
            kill(run.pid(), signal);
        }
        const Ended e = run.finish(60);
        EXPECT_EQ(e.status, interrupt ? report::kInterrupted : report::kTimedOut) << "-1: a signal, -2: it hung";
        EXPECT_LT(e.seconds, limit + 15);
        EXPECT_GT(e.peak_kib, 0) << "its peak memory was never read";
        EXPECT_LT(e.peak_kib, kPeakLimitKib);
        std::vector<std::string> said;
        const std::string printed = printed_level(e.doc, project + "/build", said);
        EXPECT_TRUE(printed.empty() || printed == "caution") << printed;
    }
}

// The same hang in the window holds the scan, never the main loop: F5 cancels the scan without
// waiting for it and the poll tick starts the next, frames keep coming while the next one hangs
// again, and closing the window quits once the worker has ended.
TEST_F(EvidenceTest, AHangingRepositoryNeverHoldsTheWindow) {
    TempHome home;
    const std::string fifo = hanging_repository(home);
    ASSERT_FALSE(fifo.empty());
    Frame f;
    int quits = 0;
    f.app.m_quit = [&] { ++quits; };
    f.app.start_scan();
    ASSERT_TRUE(wait_until([] { return waits_on_a_fifo(getpid()); })) << "the scan never reached the FIFO";

    f.app.on_key(GDK_KEY_F5, static_cast<GdkModifierType>(0));
    EXPECT_EQ(f.app.m_rescan, App::Rescan::AfterScan);
    ASSERT_TRUE(wait_until([&] {
        f.app.on_poll();
        return f.app.m_rescan == App::Rescan::None;
    })) << "the cancelled scan did not end";
    EXPECT_TRUE(f.app.m_scanning);
    expect_frames_keep_coming(f);

    f.app.close_window();
    ASSERT_TRUE(wait_until([&] {
        f.app.on_poll();
        return quits > 0;
    })) << "the window did not quit";
    EXPECT_FALSE(f.app.m_worker.joinable());
    // The reads still waiting on the FIFO find its other end and go on to nothing.
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
}

} // namespace

namespace {

// As an ordinary user: the user's own repository is read, one that another user (here root) owns
// in the user's home is not, as git itself would refuse it.
TEST_F(EvidenceTest, AnOrdinaryUserReadsOwnRepositoriesOnly) {
    if (geteuid() != 0) GTEST_SKIP() << "making another user's repository needs root";
    TempHome home;
    const std::string h = home.path();
    for (const char* project : {"own", "theirs"}) {
        home.write_file(std::string(project) + "/Makefile", 10);
        home.write_file(std::string(project) + "/build/release.sh", 10);
        git(h + "/" + project, "git init -q && git add -A && git commit -qm init");
    }
    ASSERT_EQ(sh("chown -R nobody " + shq(h) + " && chown -R root " + shq(h + "/theirs")), 0);
    EXPECT_EQ(in_child([&] {
                  if (!become_nobody()) return std::string("cannot become nobody");
                  std::string wrong;
                  for (const auto& [project, want] : {std::pair<std::string, const char*>{"own", "risky"},
                                                      std::pair<std::string, const char*>{"theirs", "caution"}}) {
                      const Item it = judged(h + "/" + project + "/build", SafetyLevel::Safe);
                      if (level(it.safety) != std::string(want)) wrong += project + " is " + level(it.safety) + "; ";
                  }
                  return wrong;
              }),
              "");
}

} // namespace
