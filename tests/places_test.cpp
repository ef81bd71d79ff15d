// SPDX-License-Identifier: GPL-3.0-or-later
// Where the places are and what they offer: the tool variables that move a place (also inside a
// Snap), the places of today's toolchains with their levels, the versions they keep, emulators
// with their .ini files, the IDE log folders and Poetry environments that used to hide inside
// other places, and the README's table of places.
#include "age.h"
#include "app.h"
#include "catalog.h"
#include "catalog_rows.h"
#include "deletion_guard.h"
#include "fixture.h"
#include "frame.h"
#include "i18n.h"
#include "pins.h"
#include "places_doc.h"
#include "scan.h"
#include "scanner.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// scan_category takes a reference to an atomic flag; this one stays false for the whole run. It is
// static so that the reference is still valid after the function returns.
const std::atomic<bool>& never() {
    static const std::atomic<bool> flag{false};
    return flag;
}

// The reference the scanner's sizes are compared with. With -B1 and no --apparent-size, du counts
// the allocated blocks in bytes, so a file of 100 bytes usually counts as more. stoll reads the
// number and stops at the tab before the path; it throws if du printed nothing.
int64_t du_bytes(const std::string& path) { return std::stoll(sh_out("du -sB1 -- " + shq(path))); }

// lstat does not follow links, so a link whose target is gone still counts as present. That
// matters after a deletion, when the question is whether the entry itself is left.
bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// A file that cannot be opened gives "", the same as an empty one. The temporary stream lives
// until the end of the statement, long enough for its buffer to be copied.
std::string read_file(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// Answers for the environment and the folders of the moment, so a test sets its variables and
// makes its folders before the first call. nullptr means that the catalog does not offer the
// place, which callers report as a failure of its own.
const CategoryDef* offered(const std::string& id) {
    for (const CategoryDef& d : catalog::all())
        if (d.id == id) return &d;
    return nullptr;
}

// Takes the definition as the catalog offers it now, with a moved path if a variable applies. An
// id that is not offered leaves the definition empty, so a test that wants to tell "not offered"
// from "no items" asks offered() first, as LevelsKeptVersionsAndTheVersionInUse does.
CatState scanned_category(const std::string& id) {
    CatState cs;
    if (const CategoryDef* d = offered(id)) cs.def = *d;
    scan::scan_category(cs, never());
    cs.did_scan = true;
    return cs;
}

// The pointer leads into cs.items and is valid only while that list lives and is not changed.
// Names are compared in full, including a prefix such as "java/" in the SDKMAN place.
const Item* item_named(const CatState& cs, const std::string& name) {
    for (const Item& it : cs.items)
        if (it.name == name) return &it;
    return nullptr;
}

// The search starts again from the beginning after each replacement, so the home's own path must
// not contain "$H". A literal "$HOME" would be caught as well, which is why the test that writes
// user-dirs.dirs does not send its text through here.
std::string with_home(std::string text, const std::string& home) {
    for (size_t at; (at = text.find("$H")) != std::string::npos;) text.replace(at, 2, home);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Tool variables
// ---------------------------------------------------------------------------------------------

struct Want {
    const char* id;
    const char* path; // "$H" is the home
    const char* by;   // the variable that moved it, "" at the default
};

// One round of the test: the folders are made, the variables set, and then the offered places are
// compared with the wanted ones. The wanted list need not name every place the folders bring up.
struct Relocation {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env; // "$H" is the home
    // A place follows its variable only to a folder that exists, so the targets are made here.
    // Where a value must be ignored, the folder it would lead to is often made too, so that its
    // absence cannot be the reason: "empty" and the relative cases make gh/caches or gp1/pkg/mod.
    std::vector<const char*> dirs;                         // made below the home
    std::vector<Want> want;
};

// "" when every wanted place is offered at its path, moved by its variable.
std::string check_places(const std::vector<Want>& want, const std::string& h) {
    // Differences are gathered rather than returned at the first one, so a failing case shows all
    // its places at once.
    std::string err;
    for (const Want& w : want) {
        const CategoryDef* d = offered(w.id);
        if (!d) {
            err += std::string(w.id) + " not offered\n";
            continue;
        }
        const std::string path = with_home(w.path, h);
        // Both parts count. The right path with the wrong variable is an error too, and so is a
        // place at its default that names a variable.
        if (d->path != path || d->relocated_by != w.by)
            err += std::string(w.id) + " at " + d->path + " by '" + d->relocated_by + "', want " + path + " by '" +
                   w.by + "'\n";
    }
    return err;
}

TEST(ToolVariables, EachPlaceFollowsItsVariable) {
    // Some values need taking apart first. GOPATH is a list with colons and CONDA_PKGS_DIRS one
    // with commas, and the first entry decides: $H/cp1,$H/cp2 gives $H/cp1. A slash at the end is
    // dropped, so $H/rh/ gives $H/rh/toolchains. If the first GOPATH entry is relative, the second
    // is not tried and the default stays. Where two variables could move one place, the more
    // specific wins, as GOMODCACHE does over GOPATH.
    const Relocation cases[] = {
        {"unset: the defaults",
         {},
         {".gradle/caches", ".cargo/registry", "go/pkg/mod", ".cache/pip"},
         {{"gradleCaches", "$H/.gradle/caches", ""},
          {"cargoRegistry", "$H/.cargo/registry", ""},
          {"goModCache", "$H/go/pkg/mod", ""},
          {"pipCache", "$H/.cache/pip", ""}}},
        {"set",
         {{"GRADLE_USER_HOME", "$H/gh"}},
         {".gradle/caches", "gh/caches", "gh/wrapper/dists", "gh/daemon", "gh/jdks"},
         {{"gradleCaches", "$H/gh/caches", "GRADLE_USER_HOME"},
          {"gradleDists", "$H/gh/wrapper/dists", "GRADLE_USER_HOME"},
          {"gradleDaemon", "$H/gh/daemon", "GRADLE_USER_HOME"},
          {"gradleJdks", "$H/gh/jdks", "GRADLE_USER_HOME"}}},
        {"empty", {{"GRADLE_USER_HOME", ""}}, {".gradle/caches", "gh/caches"}, {{"gradleCaches", "$H/.gradle/caches", ""}}},
        {"relative, though it exists below the working directory",
         {{"GRADLE_USER_HOME", "gh"}, {"PLAYWRIGHT_BROWSERS_PATH", "0"}},
         {".gradle/caches", "gh/caches", ".cache/ms-playwright", "0"},
         {{"gradleCaches", "$H/.gradle/caches", ""}, {"playwright", "$H/.cache/ms-playwright", ""}}},
        {"Rust",
         {{"CARGO_HOME", "$H/ch"}, {"RUSTUP_HOME", "$H/rh/"}},
         {"ch/registry", "ch/git", "rh/toolchains"},
         {{"cargoRegistry", "$H/ch/registry", "CARGO_HOME"},
          {"cargoGit", "$H/ch/git", "CARGO_HOME"},
          {"rustupToolchains", "$H/rh/toolchains", "RUSTUP_HOME"}}},
        {"Go: the first entry of GOPATH",
         {{"GOPATH", "$H/gp1:$H/gp2"}, {"GOCACHE", "$H/gc"}},
         {"gp1/pkg/mod", "gp2/pkg/mod", "gc"},
         {{"goModCache", "$H/gp1/pkg/mod", "GOPATH"}, {"goBuildCache", "$H/gc", "GOCACHE"}}},
        {"Go: GOMODCACHE before GOPATH",
         {{"GOMODCACHE", "$H/gm"}, {"GOPATH", "$H/gp1"}},
         {"gm", "gp1/pkg/mod"},
         {{"goModCache", "$H/gm", "GOMODCACHE"}}},
        {"Go: a relative first entry",
         {{"GOPATH", "gp1:$H/gp2"}},
         {"go/pkg/mod", "gp1/pkg/mod", "gp2/pkg/mod"},
         {{"goModCache", "$H/go/pkg/mod", ""}}},
        {"Python",
         {{"PIP_CACHE_DIR", "$H/pc"},
          {"UV_CACHE_DIR", "$H/uc"},
          {"POETRY_CACHE_DIR", "$H/poc"},
          {"CONDA_PKGS_DIRS", "$H/cp1,$H/cp2"}},
         {"pc", "uc", "poc/cache", "poc/virtualenvs/x", "cp1", "cp2"},
         {{"pipCache", "$H/pc", "PIP_CACHE_DIR"},
          {"uvCache", "$H/uc", "UV_CACHE_DIR"},
          {"poetryCache", "$H/poc", "POETRY_CACHE_DIR"},
          {"poetryVenvs", "$H/poc/virtualenvs", "POETRY_CACHE_DIR"},
          {"condaPkgs", "$H/cp1", "CONDA_PKGS_DIRS"}}},
        {"JavaScript",
         {{"npm_config_cache", "$H/nc"}, {"YARN_CACHE_FOLDER", "$H/yc"}, {"PLAYWRIGHT_BROWSERS_PATH", "$H/pw"}},
         {"nc/_cacache", "nc/_logs", "yc", "pw"},
         {{"npmCache", "$H/nc/_cacache", "npm_config_cache"},
          {"npmLogs", "$H/nc/_logs", "npm_config_cache"},
          {"yarnCache", "$H/yc", "YARN_CACHE_FOLDER"},
          {"playwright", "$H/pw", "PLAYWRIGHT_BROWSERS_PATH"}}},
        {"others",
         {{"NUGET_PACKAGES", "$H/nu"}, {"COMPOSER_CACHE_DIR", "$H/co"}, {"CCACHE_DIR", "$H/cc"}, {"HF_HOME", "$H/hf"}},
         {"nu", "co", "cc", "hf/hub", "hf/datasets"},
         {{"nugetPackages", "$H/nu", "NUGET_PACKAGES"},
          {"composerCache", "$H/co", "COMPOSER_CACHE_DIR"},
          {"ccache", "$H/cc", "CCACHE_DIR"},
          {"huggingfaceHub", "$H/hf/hub", "HF_HOME"},
          {"huggingfaceDatasets", "$H/hf/datasets", "HF_HOME"}}},
        {"Android: ANDROID_AVD_HOME before ANDROID_USER_HOME",
         {{"ANDROID_USER_HOME", "$H/au"}, {"ANDROID_AVD_HOME", "$H/avds"}},
         {"au/avd", "au/cache", "au/crashes", "avds"},
         {{"avds", "$H/avds", "ANDROID_AVD_HOME"},
          {"androidCache", "$H/au/cache", "ANDROID_USER_HOME"},
          {"crashReports", "$H/au/crashes", "ANDROID_USER_HOME"}}},
        {"a value that names the home, a system folder or another place",
         {{"PIP_CACHE_DIR", "$H"}, {"CCACHE_DIR", "/usr"}, {"NUGET_PACKAGES", "$H/.gradle"}},
         {".cache/pip", ".cache/ccache", ".nuget/packages", ".gradle/caches"},
         {{"pipCache", "$H/.cache/pip", ""},
          {"ccache", "$H/.cache/ccache", ""},
          {"nugetPackages", "$H/.nuget/packages", ""},
          {"gradleCaches", "$H/.gradle/caches", ""}}},
    };
    for (const Relocation& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case; folders left from the case before could make a place appear
        // that this one does not set up.
        TempHome home;
        const std::string h = home.path();
        for (const char* dir : c.dirs) home.mkdirs(dir);
        EXPECT_EQ(in_child([&] {
                      // The relative values are given from here, where gh/caches does exist. The
                      // place staying at its default then shows that the value was refused for
                      // being relative and not because nothing was found.
                      if (chdir(h.c_str()) != 0) return std::string("chdir");
                      for (const auto& [var, value] : c.env) setenv(var, with_home(value, h).c_str(), 1);
                      return check_places(c.want, h);
                  }),
                  "");
    }
}

// Inside a Snap the value is a host path like any other: scanned through the host file system,
// shown as the user knows it, and read-only for the deletion guard, while one inside the home
// is reached and deleted directly. The XDG variables still describe the sandbox there.
TEST(ToolVariables, InsideASnapTheValueIsAHostPath) {
    TempHome home;
    const std::string h = home.path();
    home.mkdirs("pipc/http");
    home.mkdirs(".cache/uv");
    // The same folder name exists below .cache and below elsewhere, so the uvCache check can tell
    // which base was used: $H/.cache/uv means that XDG_CACHE_HOME was not followed in the Snap.
    home.mkdirs("elsewhere/uv");
    const std::string r = in_child([&] {
        if (!fake_hostfs()) return std::string("SKIP");
        enter_snap(h.c_str());
        setenv("GRADLE_USER_HOME", "/opt/ci/gradle", 1);
        setenv("PIP_CACHE_DIR", (h + "/pipc").c_str(), 1);
        setenv("XDG_CACHE_HOME", (h + "/elsewhere").c_str(), 1);
        // The folder is made below the host prefix only, while the paths wanted below are written
        // without it. The check passes only if the place is looked up through the prefix and shown
        // without it.
        if (sh("mkdir -p /var/lib/snapd/hostfs/opt/ci/gradle/caches/modules-2") != 0) return std::string("mkdir");
        std::string err = check_places({{"gradleCaches", "/opt/ci/gradle/caches", "GRADLE_USER_HOME"},
                                        {"pipCache", "$H/pipc", "PIP_CACHE_DIR"},
                                        {"uvCache", "$H/.cache/uv", ""}},
                                       h);
        // Listing goes one step further than offering: the entry must be found through the host
        // file system and still be named by the path the user knows.
        const std::vector<ScannedInfo> list = scanner::list(*offered("gradleCaches"));
        if (list.size() != 1 || list[0].path != "/opt/ci/gradle/caches/modules-2")
            return err + "the relocated cache was not listed through the host file system\n";
        // reason_key gives null for a path that may be deleted and otherwise the key of the
        // reason. The std::string makes the comparison one of text and not of pointers.
        const char* far = deletion_guard::reason_key(list[0].path);
        if (!far || std::string(far) != deletion_guard::kReadOnly) err += "a host path is not read-only in a Snap\n";
        if (deletion_guard::reason_key(h + "/pipc")) err += "a relocated cache in the home is refused\n";
        return err;
    });
    if (r == "SKIP") GTEST_SKIP() << "needs a private mount namespace (root)";
    EXPECT_EQ(r, "");
}

// Outside a sandbox a relocated place is judged by the guard like any other path.
TEST(ToolVariables, TheGuardJudgesARelocatedPlaceLikeAnyOther) {
    TempHome home;
    const std::string h = home.path();
    home.mkdirs("ci/gradle/caches/modules-2");
    EXPECT_EQ(in_child([&] {
                  setenv("GRADLE_USER_HOME", (h + "/ci/gradle").c_str(), 1);
                  const CategoryDef* d = offered("gradleCaches");
                  if (!d) return std::string("not offered");
                  std::string err;
                  if (deletion_guard::reason_key(h + "/ci/gradle/caches/modules-2")) err += "an entry is refused\n";
                  // The counterpart to the line above: the guard must still refuse something here,
                  // otherwise accepting the entry would prove nothing.
                  if (!deletion_guard::reason_key(h)) err += "the home is allowed\n";
                  return err;
              }),
              "");
}

// A place moved by a setting: where it is now, what put it there (a variable, or a key of a
// tool's settings file), what is still listed at its default, and a setting not followed.
struct Moved {
    const char* id;
    const char* path;  // "$H" is the home
    const char* by;    // "" at the default
    // Written relative to the home; check_moved puts the home in front before comparing, and
    // leaves "" as it is for a variable or a default.
    const char* in;    // the settings file below the home, "" for the environment
    std::vector<const char*> also; // other folders listed, "$H" the home
    // The default lets most cases end their list at `also`. Only those in which a setting is
    // refused spell out a reason.
    const char* ignored = "";      // the reason a setting was not followed, "" for none
};

struct MoveCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env; // "$H" is the home
    std::vector<std::pair<const char*, const char*>> files; // below the home: text, "$H" the home
    // Each path ends one level below the place itself, for example .gradle/caches/modules-2 for
    // .gradle/caches. The place then has exactly one entry to list, which the count in check_moved
    // depends on.
    std::vector<const char*> dirs;                          // made below the home, each with a file
    Moved want;
};

// Checks the definition first (path, setting, settings file, further folders, refused setting) and
// then what the scanner lists for it, so a folder that is named in the definition but never
// visited is noticed too.
std::string check_moved(const Moved& w, const std::string& h) {
    const CategoryDef* d = offered(w.id);
    if (!d) return std::string(w.id) + " not offered\n";
    std::string err;
    const std::string in = *w.in ? h + "/" + w.in : "";
    if (d->path != with_home(w.path, h) || d->relocated_by != w.by || d->relocated_in != in)
        err += std::string(w.id) + " at " + d->path + " by '" + d->relocated_by + "' in '" + d->relocated_in + "'\n";
    std::vector<std::string> also;
    for (const char* a : w.also) also.push_back(with_home(a, h));
    // Compared as lists, so the order of the further folders counts as well. The message gives
    // just their number.
    if (d->also_at != also) err += std::string(w.id) + ": " + std::to_string(d->also_at.size()) + " more places\n";
    // Only the first refused setting is looked at; the cases here set up at most one.
    const std::string ignored = d->ignored.empty() ? "" : d->ignored.front().reason;
    if (ignored != w.ignored) err += std::string(w.id) + " ignored: '" + ignored + "'\n";
    // Every folder is listed: one entry made in each.
    const std::vector<ScannedInfo> listed = scanner::list(*d);
    // One entry for the place and one for each further folder. With GRADLE_USER_HOME moved to gh
    // and leftovers at the default that is 1 + 1 = 2; with the default alone it is 1.
    if (listed.size() != 1 + also.size()) err += std::string(w.id) + ": " + std::to_string(listed.size()) + " listed\n";
    return err;
}

TEST(ToolVariables, AMovedPlaceStillListsWhatIsLeftAtTheDefault) {
    // Three outcomes are told apart. A setting that is followed moves the place and keeps the
    // default as a further folder if it exists. One that names a missing folder or the home is
    // refused with a reason. One whose folder exists but lacks the tool's subfolder, such as gh
    // with no caches in it, leaves the default without a reason. A variable wins over a settings
    // file, and the file's folder is then not listed at all: gm2 exists, yet one entry is wanted.
    const MoveCase cases[] = {
        {"a variable, with leftovers at the default",
         {{"GRADLE_USER_HOME", "$H/gh"}},
         {},
         {".gradle/caches/modules-2", "gh/caches/modules-2"},
         {"gradleCaches", "$H/gh/caches", "GRADLE_USER_HOME", "", {"$H/.gradle/caches"}}},
        {"npm's variable",
         {{"npm_config_cache", "$H/nc"}},
         {},
         {".npm/_cacache", "nc/_cacache"},
         {"npmCache", "$H/nc/_cacache", "npm_config_cache", "", {"$H/.npm/_cacache"}}},
        {"an XDG base moved away from the home",
         {{"XDG_CACHE_HOME", "$H/xc"}},
         {},
         {".cache/pip/http", "xc/pip/http"},
         {"pipCache", "$H/xc/pip", "XDG_CACHE_HOME", "", {"$H/.cache/pip"}}},
        {"a variable naming a missing folder changes nothing",
         {{"GRADLE_USER_HOME", "$H/missing"}},
         {},
         {".gradle/caches/modules-2"},
         {"gradleCaches", "$H/.gradle/caches", "", "", {}, "missing"}},
        {"moved where the tool has not written yet: the default alone",
         {{"GRADLE_USER_HOME", "$H/gh"}},
         {},
         {".gradle/caches/modules-2", "gh/wrapper"},
         {"gradleCaches", "$H/.gradle/caches", "", "", {}}},
        {"the Go env file",
         {},
         {{".config/go/env", "GOPROXY=off\nGOMODCACHE=$H/gm\n"}},
         {"go/pkg/mod/cache", "gm/cache"},
         {"goModCache", "$H/gm", "GOMODCACHE", ".config/go/env", {"$H/go/pkg/mod"}}},
        {"the Go env file's GOPATH",
         {},
         {{".config/go/env", "GOPATH=$H/gp:$H/other\n"}},
         {"gp/pkg/mod/cache"},
         {"goModCache", "$H/gp/pkg/mod", "GOPATH", ".config/go/env", {}}},
        {"the environment before the Go env file",
         {{"GOMODCACHE", "$H/gm1"}},
         {{".config/go/env", "GOMODCACHE=$H/gm2\n"}},
         {"gm1/cache", "gm2/cache"},
         {"goModCache", "$H/gm1", "GOMODCACHE", "", {}}},
        {".npmrc, with ~ for the home",
         {},
         {{".npmrc", "; set by npm config set\ncache=~/npmc\n"}},
         {".npm/_cacache", "npmc/_cacache"},
         {"npmCache", "$H/npmc/_cacache", "cache", ".npmrc", {"$H/.npm/_cacache"}}},
        {"pip.conf",
         {},
         {{".config/pip/pip.conf", "[install]\ncache-dir = /elsewhere\n[global]\ncache-dir = $H/pc\n"}},
         {"pc/http", ".cache/pip/http"},
         {"pipCache", "$H/pc", "cache-dir", ".config/pip/pip.conf", {"$H/.cache/pip"}}},
        {"gradle.properties naming the Android build cache",
         {},
         {{".gradle/gradle.properties", "org.gradle.daemon=true\nandroid.buildCacheDir=$H/abc\n"}},
         {"abc/x", ".android/build-cache/x"},
         {"androidBuildCache", "$H/abc", "android.buildCacheDir", ".gradle/gradle.properties",
          {"$H/.android/build-cache"}}},
        {"a settings file naming the home",
         {},
         {{".npmrc", "cache=~\n"}},
         {".npm/_cacache", "_cacache"},
         {"npmCache", "$H/.npm/_cacache", "", "", {}, "protected"}},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const std::string h = home.path();
        for (const char* dir : c.dirs) home.write_file(std::string(dir) + "/entry", 100);
        // write_file makes the folders and returns the path; the stream then opens the file again
        // and replaces its content. Being a temporary it is closed at the end of the statement, so
        // the text is on disk before the scan.
        for (const auto& [file, text] : c.files) std::ofstream(home.write_file(file)) << with_home(text, h);
        EXPECT_EQ(in_child([&] {
                      for (const auto& [var, value] : c.env) setenv(var, with_home(value, h).c_str(), 1);
                      return check_moved(c.want, h);
                  }),
                  "");
    }
}

// Reads the catalog's table and not the offered places, so the answer does not depend on the
// environment. It tells which places owe an explanation when the variable was not followed.
bool moved_by(const std::string& id, const std::string& var) {
    for (const catalog::Row& row : catalog::rows())
        if (row.def.id == id)
            for (const catalog::Relocation& m : row.where.moves)
                if (m.var == var) return true;
    return false;
}

// Every variable whose place lies below its value (CARGO_HOME/git ...), and the SDK's: a value
// that is the home, leads there or above it, or is relative, is not followed, whatever folders
// the home holds below it; the report says why.
TEST(ToolVariables, AValueIsJudgedAsItIsGiven) {
    TempHome home;
    const std::string h = home.path();
    // Taken from the catalog itself, so a variable added there with a suffix is tested without a
    // change here.
    std::vector<std::pair<std::string, std::string>> moves; // variable, suffix
    for (const catalog::Row& row : catalog::rows())
        for (const catalog::Relocation& m : row.where.moves)
            if (m.file == catalog::SettingsFile::Environment && !m.suffix.empty()) {
                moves.emplace_back(m.var, m.suffix);
                // Every suffix begins with a slash, which substr(1) removes to get a path below
                // the home. For the suffix /git this makes git/entry/file and, on the next line,
                // Documents/git/entry/file. The values below would then lead to folders that
                // exist, and only the judgement of the value itself can stop them.
                home.write_file(m.suffix.substr(1) + "/entry/file", 10);
                home.write_file("Documents" + m.suffix + "/entry/file", 10);
            }
    // A link to the home, so that one value looks like an ordinary subfolder and is recognised
    // only once the link is resolved.
    ASSERT_EQ(symlink(h.c_str(), (h + "/homelink").c_str()), 0);
    // The home in several spellings: plain, with a slash, through the link and by way of "..". "~"
    // is no home here, because it is the shell that expands it and setenv does not. "Documents"
    // and "." are relative, and "/" lies above the home.
    const std::vector<std::string> values = {h, h + "/", "~", h + "/homelink", h + "/Documents/..", "Documents",
                                             ".", "/"};
    for (const std::string& value : values)
        for (const auto& [var, suffix] : moves) {
            SCOPED_TRACE(var + "=" + value);
            // `var` is a structured binding, which a lambda cannot capture before C++20; the
            // capture makes a copy under the same name.
            EXPECT_EQ(in_child([&, var = var] {
                          if (chdir(h.c_str()) != 0) return std::string("chdir");
                          // One variable at a time, so that a place that moved or a missing
                          // explanation can be put down to it.
                          setenv(var.c_str(), value.c_str(), 1);
                          std::string err;
                          for (const CategoryDef& d : catalog::all()) {
                              if (d.relocated_by == var) err += d.id + " moved to " + d.path + "\n";
                              // An offered row that the variable would have moved says why it did not.
                              bool told = false;
                              // Both the variable and the value exactly as given must match, so a
                              // report that shows the value resolved or shortened does not count.
                              for (const IgnoredSetting& i : d.ignored) told = told || (i.variable == var && i.value == value);
                              if (!told && moved_by(d.id, var)) err += d.id + " does not say it ignored the value\n";
                          }
                          return err;
                      }),
                      "");
        }
}

// A value inside a protected folder is a place like any other; one above a folder that
// user-dirs.dirs protects is not.
TEST(ToolVariables, InsideAProtectedFolderYesAboveOneNo) {
    TempHome home;
    const std::string h = home.path();
    home.mkdirs("Documents/gradle/caches/modules-2");
    home.mkdirs("shelf/Papers");
    home.mkdirs("shelf/caches/modules-2");
    // "$HOME" is written literally here, as these files have it. Papers becomes a protected
    // folder, and with it shelf is a folder above a protected one.
    std::ofstream(home.write_file(".config/user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"$HOME/shelf/Papers\"\n";
    EXPECT_EQ(in_child([&] {
                  setenv("GRADLE_USER_HOME", (h + "/Documents/gradle").c_str(), 1);
                  return check_places({{"gradleCaches", "$H/Documents/gradle/caches", "GRADLE_USER_HOME"}}, h);
              }),
              "");
    EXPECT_EQ(in_child([&] {
                  setenv("GRADLE_USER_HOME", (h + "/shelf").c_str(), 1);
                  // No default .gradle/caches was made in this home, so refusing the value means
                  // that the place is not offered at all. shelf/caches does exist, which rules out
                  // a missing folder as the cause.
                  const CategoryDef* d = offered("gradleCaches");
                  return d ? d->id + " at " + d->path : std::string();
              }),
              "");
}

// ---------------------------------------------------------------------------------------------
// Today's toolchains: levels, keep-newest and the version in use
// ---------------------------------------------------------------------------------------------

void make_toolchain_home(const TempHome& home) {
    const std::string h = home.path();
    // v22.1.0 is the newest and v20.11.1 the one in use, so the two reasons for keeping a version
    // fall on different entries and v18.19.0 has neither.
    for (const char* v : {"v18.19.0", "v20.11.1", "v22.1.0"})
        home.write_file(std::string(".nvm/versions/node/") + v + "/bin/node", 3000);
    // Made first for the sake of its folders: the shell below writes into alias and alias/lts and
    // would not create them.
    home.write_file(".nvm/alias/lts/iron");
    // The default is reached in two steps: default names lts/iron, and lts/iron names v20.11.1.
    // Following just one step would find no version in use.
    sh("printf 'lts/iron\\n' >" + shq(h + "/.nvm/alias/default") + "; printf 'v20.11.1\\n' >" +
       shq(h + "/.nvm/alias/lts/iron"));
    for (const char* v : {"3.10.13", "3.11.8", "3.12.2"}) home.write_file(std::string(".pyenv/versions/") + v + "/bin/python", 2000);
    // Only the beginning of a version is written, and 3.11.8 must be recognised by it.
    sh("printf '3.11\\n' >" + shq(h + "/.pyenv/version"));
    for (const char* v : {"java/11.0.22-tem", "java/17.0.10-tem", "java/21.0.2-tem", "gradle/8.5", "gradle/8.7"})
        home.write_file(std::string(".sdkman/candidates/") + v + "/bin/tool", 1000);
    // One link is relative and the other absolute, so both ways of writing `current` are covered.
    // For java the one in use is not the newest; for gradle 8.7 is both.
    sh("ln -s 17.0.10-tem " + shq(h + "/.sdkman/candidates/java/current") + "; ln -s " +
       shq(h + "/.sdkman/candidates/gradle/8.7") + " " + shq(h + "/.sdkman/candidates/gradle/current"));
    for (const char* t : {"1.75.0-x86_64-unknown-linux-gnu", "stable-x86_64-unknown-linux-gnu",
                          "nightly-x86_64-unknown-linux-gnu"})
        home.write_file(std::string(".rustup/toolchains/") + t + "/bin/rustc", 1000);
    // The key stands between two others, and its value is the short name: "nightly" has to be
    // matched with nightly-x86_64-unknown-linux-gnu.
    sh("printf 'version = \"12\"\\ndefault_toolchain = \"nightly\"\\nprofile = \"minimal\"\\n' >" +
       shq(h + "/.rustup/settings.toml"));
    home.write_file(".vscode-server/bin/aaa111/node", 4000);
    home.write_file(".vscode-server/bin/bbb222/node", 4000);
    // These build names say nothing about their order, so age decides. The folder and the file in
    // it are both dated back, which leaves aaa111 as the newest.
    sh("touch -d '10 days ago' " + shq(h + "/.vscode-server/bin/bbb222") + " " +
       shq(h + "/.vscode-server/bin/bbb222/node"));
    const std::string ch = ".local/share/JetBrains/Toolbox/apps/IDEA-U/ch-0/";
    home.write_file(ch + "233.13135.103/bin/idea.sh", 5000);
    home.write_file(ch + "241.14494.240/bin/idea.sh", 5000);
    // Lies beside the build and not in it, like the .vmoptions file below. Neither may show up as
    // an item; both belong to the build whose name they begin with.
    home.write_file(ch + "233.13135.103.plugins/p/lib/p.jar", 7000);
    home.write_file(ch + "233.13135.103.vmoptions", 100);
    home.write_file(".local/share/JetBrains/Toolbox/apps/IDEA-U/ch-0/.history.json", 100);
    home.write_file(".gradle/jdks/eclipse_adoptium-17-amd64-linux.2/bin/java", 2000);
    home.write_file(".gradle/jdks/eclipse_adoptium-21-amd64-linux.2/bin/java", 2000);
    home.write_file(".cache/huggingface/hub/models--org--tiny-model/blobs/abc", 9000);
    home.write_file(".cache/huggingface/hub/datasets--org--tiny-set/blobs/def", 9000);
    // The lock folder and version.txt belong to the cache's own housekeeping. The wanted list for
    // huggingfaceHub has just the model and the dataset, so listing either of them fails the test.
    home.write_file(".cache/huggingface/hub/.locks/models--org--tiny-model/abc.lock");
    home.write_file(".cache/huggingface/hub/version.txt", 1);
    home.write_file(".cache/huggingface/datasets/org___tiny-set/default/0.0.0/data.arrow", 6000);
    home.write_file(".cache/torch/hub/checkpoints/resnet18.pth", 8000);
    home.write_file(".ollama/models/blobs/sha256-0123", 12000);
    home.write_file(".ollama/models/manifests/registry.ollama.ai/library/tiny/latest", 300);
    // Bazel puts the user's name into the folder, so the tree is built for whoever runs the tests.
    const std::string bazel = ".cache/bazel/_bazel_" + login_name() + "/";
    home.write_file(bazel + "0123456789abcdef0123456789abcdef/execroot/ws/bazel-out/x.o", 6000);
    home.write_file(bazel + "install/4.2.3/embedded_tools/tool", 3000);
    home.write_file(".cache/sccache/a/b/0123", 2000);
    home.write_file(".bun/install/cache/left-pad@1.3.0/index.js", 2000);
    home.write_file(".cache/deno/remote/https/deno.land/abc", 2000);
    home.write_file(".yarn/berry/cache/left-pad-npm-1.3.0-abc.zip", 2000);
    home.write_file(".pub-cache/hosted/pub.dev/path-1.9.0/lib/path.dart", 2000);
    // Holds a login and no cache. The wanted list for pubCache has `hosted` alone, so offering
    // this file for deletion would fail the test.
    home.write_file(".pub-cache/credentials.json", 100);
    home.write_file(".konan/kotlin-native-prebuilt-linux-x86_64-1.9.22/bin/konanc", 2000);
}

struct Expect {
    const char* name;
    SafetyLevel safety;
    bool keep;
    bool current;
};

struct PlaceCase {
    const char* id;
    GroupKind group;
    SafetyLevel level;
    // The lists are compared whole, so an entry too many fails the test just as a missing one
    // does.
    std::vector<Expect> items; // every item, by name
};

// Turns the four compared fields into one line, for example "v20.11.1 Risky keep current". The
// lines can be sorted and compared, and they are readable in a failure message as they stand.
std::string describe(const Item& it) {
    return it.name + " " + catalog::safety_title(it.safety) + (it.keep_hint ? " keep" : "") +
           (it.current_version ? " current" : "");
}

TEST(Places, LevelsKeptVersionsAndTheVersionInUse) {
    constexpr SafetyLevel S = SafetyLevel::Safe, C = SafetyLevel::Caution, R = SafetyLevel::Risky;
    // The rule behind the table: an entry that is kept, as the newest or as the one in use, is
    // raised to Risky whatever the level of its place, as aaa111 is in a place that is Safe. The
    // other entries have the level of their place. Places without versions, such as sccache, keep
    // nothing.
    const PlaceCase cases[] = {
        {"nvmVersions",
         GroupKind::JavaScript,
         C,
         {{"v18.19.0", C, false, false}, {"v20.11.1", R, true, true}, {"v22.1.0", R, true, false}}},
        {"pyenvVersions",
         GroupKind::Python,
         C,
         {{"3.10.13", C, false, false}, {"3.11.8", R, true, true}, {"3.12.2", R, true, false}}},
        {"sdkmanCandidates",
         GroupKind::Java,
         C,
         {{"java/11.0.22-tem", C, false, false},
          {"java/17.0.10-tem", R, true, true},
          {"java/21.0.2-tem", R, true, false},
          {"gradle/8.5", C, false, false},
          {"gradle/8.7", R, true, true}}},
        {"rustupToolchains",
         GroupKind::OtherLangs,
         C,
         {{"1.75.0-x86_64-unknown-linux-gnu", C, false, false},
          {"nightly-x86_64-unknown-linux-gnu", R, true, true},
          {"stable-x86_64-unknown-linux-gnu", R, true, false}}},
        {"vscodeServerBuilds", GroupKind::Ides, S, {{"aaa111", R, true, false}, {"bbb222", S, false, false}}},
        {"toolboxOldVersions",
         GroupKind::Ides,
         C,
         {{"IDEA-U/ch-0/233.13135.103", C, false, false}, {"IDEA-U/ch-0/241.14494.240", R, true, false}}},
        {"gradleJdks",
         GroupKind::Java,
         C,
         {{"eclipse_adoptium-17-amd64-linux.2", C, false, false}, {"eclipse_adoptium-21-amd64-linux.2", R, true, false}}},
        {"huggingfaceHub",
         GroupKind::AiData,
         C,
         {{"models--org--tiny-model", C, false, false}, {"datasets--org--tiny-set", C, false, false}}},
        {"huggingfaceDatasets", GroupKind::AiData, C, {{"org___tiny-set", C, false, false}}},
        {"torchHub", GroupKind::AiData, C, {{"torch", C, false, false}}},
        {"ollamaModels", GroupKind::AiData, C, {{"models", C, false, false}}},
        {"bazelOutputBases",
         GroupKind::OtherLangs,
         S,
         {{"0123456789abcdef0123456789abcdef", S, false, false}, {"install", S, false, false}}},
        {"sccache", GroupKind::OtherLangs, S, {{"sccache", S, false, false}}},
        {"bunCache", GroupKind::JavaScript, S, {{"cache", S, false, false}}},
        {"denoCache", GroupKind::JavaScript, S, {{"deno", S, false, false}}},
        {"yarnBerryCache", GroupKind::JavaScript, S, {{"cache", S, false, false}}},
        {"pubCache", GroupKind::OtherLangs, C, {{"hosted", C, false, false}}},
        {"konan", GroupKind::OtherLangs, C, {{"kotlin-native-prebuilt-linux-x86_64-1.9.22", C, false, false}}},
    };
    TempHome home;
    // Made once for all cases. The cases read the tree and change nothing in it, so their order
    // does not matter.
    make_toolchain_home(home);
    EXPECT_EQ(in_child([&] {
                  std::string err;
                  for (const PlaceCase& c : cases) {
                      const CategoryDef* d = offered(c.id);
                      if (!d) {
                          err += std::string(c.id) + " not offered\n";
                          continue;
                      }
                      if (d->group != c.group || d->safety != c.level) err += std::string(c.id) + ": group or level\n";
                      const CatState cs = scanned_category(c.id);
                      std::vector<std::string> got, want;
                      for (const Item& it : cs.items) got.push_back(describe(it));
                      for (const Expect& e : c.items) {
                          // The wanted entry is built as an Item so that describe writes both
                          // sides; a change to its wording cannot make them differ.
                          Item it;
                          it.name = e.name;
                          it.safety = e.safety;
                          it.keep_hint = e.keep;
                          it.current_version = e.current;
                          want.push_back(describe(it));
                      }
                      // The order in which a scan lists its items is not part of this test, so
                      // both sides are sorted.
                      std::sort(got.begin(), got.end());
                      std::sort(want.begin(), want.end());
                      if (got != want) {
                          err += std::string(c.id) + " lists:\n";
                          for (const std::string& g : got) err += "  " + g + "\n";
                      }
                  }
                  return err;
              }),
              "");
}

TEST(Places, AToolboxBuildGoesWithItsPluginsAndOptions) {
    TempHome home;
    make_toolchain_home(home);
    const std::string ch = home.path() + "/.local/share/JetBrains/Toolbox/apps/IDEA-U/ch-0/";
    EXPECT_EQ(in_child([&] {
                  const CatState cs = scanned_category("toolboxOldVersions");
                  const Item* old = item_named(cs, "IDEA-U/ch-0/233.13135.103");
                  if (!old) return std::string("the old build is not listed");
                  // The order counts here: the plug-ins first, then the options. The same two
                  // paths are used again for the size.
                  const std::vector<std::string> want = {ch + "233.13135.103.plugins", ch + "233.13135.103.vmoptions"};
                  std::string err = old->companions == want ? "" : "companions differ\n";
                  // The size of the item covers all that goes with it: the build folder, its
                  // plug-ins and its options file, each measured by du on its own.
                  const int64_t bytes =
                      du_bytes(ch + "233.13135.103") + du_bytes(want[0]) + du_bytes(want[1]);
                  return old->size == bytes ? err : err + "size " + std::to_string(old->size) + ", want " +
                                                        std::to_string(bytes) + "\n";
              }),
              "");
}

// The folders of an nvm tree made by hand follow NVM_DIR, and an alias that loops names nothing.
TEST(Places, AnAliasLoopKeepsOnlyTheNewest) {
    TempHome home;
    const std::string h = home.path();
    for (const char* v : {"v16.20.2", "v18.19.0"}) home.write_file(std::string("nvm/versions/node/") + v + "/bin/node", 100);
    home.write_file("nvm/alias/default");
    // default names loop and loop names default. The scan has to come to an end and mark no
    // version as the one in use, so v18.19.0 is kept for being the newest and nothing else.
    sh("printf 'loop\\n' >" + shq(h + "/nvm/alias/default") + "; printf 'default\\n' >" + shq(h + "/nvm/alias/loop"));
    EXPECT_EQ(in_child([&] {
                  setenv("NVM_DIR", (h + "/nvm").c_str(), 1);
                  const CatState cs = scanned_category("nvmVersions");
                  std::string got;
                  for (const Item& it : cs.items) got += describe(it) + "\n";
                  return got == "v16.20.2 Caution\nv18.19.0 Risky keep\n" || got == "v18.19.0 Risky keep\nv16.20.2 Caution\n"
                             ? std::string()
                             : got;
              }),
              "");
}

// ---------------------------------------------------------------------------------------------
// Versions the user's projects pin
// ---------------------------------------------------------------------------------------------

// Each pin file as its tool writes it, and the versions it names ("" for none).
TEST(ProjectPins, WhatEachFileNames) {
    const struct {
        const char* file;
        const char* text;
        const char* want; // "tool version; ..."
    } cases[] = {
        {".nvmrc", "v20.11.0\n", "node v20.11.0;"},
        {".nvmrc", "18\n", "node 18;"},
        {".nvmrc", "lts/iron\n", ""},
        {".nvmrc", "node", ""},
        {".node-version", "22.1.0", "node 22.1.0;"},
        {".python-version", "3.11.7\n3.10\n", "python 3.11.7;python 3.10;"},
        {".python-version", "# the one we ship\nsystem\n3.12\r\n", "python 3.12;"},
        {".sdkmanrc", "# sdk env init\njava=21.0.2-tem\ngradle = 8.5\n", "java 21.0.2-tem;gradle 8.5;"},
        {"rust-toolchain", "1.75.0\n", "rust 1.75.0;"},
        {"rust-toolchain", "[toolchain]\nchannel = \"nightly-2024-01-01\"\n", "rust nightly-2024-01-01;"},
        {"rust-toolchain.toml", "[toolchain]\nchannel = \"1.76.0\"\ncomponents = [\"clippy\"]\n", "rust 1.76.0;"},
        {".tool-versions", "nodejs 20.11.0\npython 3.12.1 3.11.7 # both\n", "node 20.11.0;python 3.12.1;python 3.11.7;"},
        {".tool-versions", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.text);
        std::string got;
        // The file's text is passed in, so nothing is written to disk. The last argument is the
        // project, which must come back with each pin.
        for (const pins::Pin& p : pins::of_file(c.file, c.text, "/p")) {
            got += p.tool + " " + p.version + ";";
            EXPECT_EQ(p.project, "/p");
        }
        EXPECT_EQ(got, c.want);
    }
}

// A version a project pins is kept like the one in use, whichever manager installed it, and
// "Untouched for …" does not offer it; a pin inside a dependency or an installation pins nothing.
TEST(ProjectPins, APinnedVersionIsKeptAndNotOfferedByAge) {
    TempHome home;
    const std::string h = home.path();
    // 3.12.1 is both the newest and the one in use, 3.9.18 gets a pin below, and 3.11.7 has no
    // reason to be kept. It is the control that the age rule does select something.
    for (const char* v : {"3.9.18", "3.11.7", "3.12.1"}) home.write_file(std::string(".pyenv/versions/") + v + "/bin/python", 100);
    std::ofstream(home.write_file(".pyenv/version")) << "3.12.1\n";
    for (const char* v : {"v16.20.2", "v18.19.0", "v20.11.1"}) home.write_file(std::string(".nvm/versions/node/") + v + "/bin/node", 100);
    for (const char* v : {"17.0.9-tem", "21.0.2-tem"}) home.write_file(std::string(".sdkman/candidates/java/") + v + "/bin/java", 100);
    for (const char* v : {"1.70.0-x86_64-unknown-linux-gnu", "1.82.0-x86_64-unknown-linux-gnu"})
        home.write_file(std::string(".rustup/toolchains/") + v + "/bin/rustc", 100);
    // Pins may be shorter than the version installed: 3.9 stands for 3.9.18, v16 for v16.20.2, and
    // 1.70.0 for the toolchain with the platform in its name.
    std::ofstream(home.write_file("code/old-api/.python-version")) << "3.9\n";
    std::ofstream(home.write_file("code/web/.nvmrc")) << "v16\n";
    // Both this pin and the one inside .nvm name 18 and must be ignored. v18.19.0 is not the
    // newest, so if it were kept, one of these two files would be the cause.
    std::ofstream(home.write_file("code/web/node_modules/dep/.nvmrc")) << "18\n";
    std::ofstream(home.write_file(".nvm/test/.nvmrc")) << "18\n";
    std::ofstream(home.write_file("code/jvm/.sdkmanrc")) << "java=17.0.9-tem\n";
    std::ofstream(home.write_file("code/crate/rust-toolchain.toml")) << "[toolchain]\nchannel = \"1.70.0\"\n";
    // Done after all the versions are written, since writing would set new dates. At 400 days old
    // the versions are well past the limit of 30 days used below, so a pinned one is left out
    // because of its pin and not because of its age.
    ASSERT_TRUE(date_tree(h + "/.pyenv/versions", "400 days ago"));
    EXPECT_EQ(in_child([&] {
                  std::string err;
                  const time_t now = time(nullptr);
                  const std::map<std::string, std::pair<std::string, std::string>> want = {
                      // item: (category, project that pins it)
                      {"3.9.18", {"pyenvVersions", "code/old-api"}},
                      {"v16.20.2", {"nvmVersions", "code/web"}},
                      {"java/17.0.9-tem", {"sdkmanCandidates", "code/jvm"}},
                      {"1.70.0-x86_64-unknown-linux-gnu", {"rustupToolchains", "code/crate"}},
                  };
                  for (const char* id : {"pyenvVersions", "nvmVersions", "sdkmanCandidates", "rustupToolchains"}) {
                      const CatState cs = scanned_category(id);
                      for (const Item& it : cs.items) {
                          const auto pinned = want.find(it.name);
                          // An item that is not in the table must have an empty pinned_by, so a
                          // pin credited to the wrong version is found as well.
                          const std::string by = pinned == want.end() ? "" : h + "/" + pinned->second.second;
                          if (it.pinned_by != by) err += it.name + " pinned by '" + it.pinned_by + "'\n";
                          if (!by.empty() && !(it.keep_hint && it.safety == SafetyLevel::Risky)) err += it.name + " not kept\n";
                          if (!by.empty() && age::selectable(it, 30, now)) err += it.name + " offered by age\n";
                      }
                      if (std::string(id) == "pyenvVersions") {
                          const Item* old = item_named(cs, "3.11.7");
                          // Old, not pinned, not in use and not the newest: this version has to be
                          // offered, or the checks above would also pass if nothing ever were.
                          if (!old || !age::selectable(*old, 30, now)) err += "3.11.7 is not offered by age\n";
                      }
                      if (std::string(id) == "nvmVersions" && item_named(cs, "v18.19.0")->keep_hint)
                          err += "a dependency's pin kept v18.19.0\n";
                  }
                  return err;
              }),
              "");
}

// ---------------------------------------------------------------------------------------------
// Emulators: NAME.avd with NAME.ini
// ---------------------------------------------------------------------------------------------

class Emulators : public ::testing::Test {
protected:
    // Outlives TearDown, which must clear the immutable flag before the home's folders can be
    // removed.
    TempHome home;
    std::string avd;

    void SetUp() override {
        // Three situations: Pixel_7 with a folder and its .ini, Tablet the same with a file that
        // one test makes undeletable, and Orphan with an .ini but no folder.
        avd = home.mkdirs(".android/avd");
        home.write_file(".android/avd/Pixel_7.avd/userdata-qemu.img", 100000);
        home.write_file(".android/avd/Pixel_7.avd/config.ini", 700);
        home.write_file(".android/avd/Pixel_7.ini", 120);
        home.write_file(".android/avd/Tablet.avd/config.ini", 700);
        home.write_file(".android/avd/Tablet.avd/locked.img", 3000);
        home.write_file(".android/avd/Tablet.ini", 120);
        home.write_file(".android/avd/Orphan.ini", 120);
    }
    // An immutable file cannot be removed even by root, so the flag is taken off here whatever the
    // test did. Errors are hidden because the file may be gone or the flag never set.
    void TearDown() override { sh("chattr -i " + shq(avd + "/Tablet.avd/locked.img") + " 2>/dev/null"); }

    // The category scanned as the window scans it, inside an App that can delete.
    void scan_into(App& app) {
        CatState cs = scanned_category("avds");
        // Replaces the whole list, so the emulators are at index 0, where the tests look for them.
        app.shared()->cats = {cs};
    }
};

TEST_F(Emulators, AFolderAndItsIniAreOneItem) {
    const CatState cs = scanned_category("avds");
    std::vector<std::string> names;
    for (const Item& it : cs.items) names.push_back(it.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Orphan.ini", "Pixel_7.avd", "Tablet.avd"}));
    const Item* pixel = item_named(cs, "Pixel_7.avd");
    ASSERT_TRUE(pixel);
    // The item is named after the folder; its .ini appears only as a companion and not as an entry
    // of its own. The list of names above would show a fourth entry otherwise.
    EXPECT_EQ(pixel->companions, std::vector<std::string>{avd + "/Pixel_7.ini"});
    EXPECT_EQ(pixel->size, du_bytes(avd + "/Pixel_7.avd") + du_bytes(avd + "/Pixel_7.ini"));
    EXPECT_EQ(pixel->safety, SafetyLevel::Risky);
    // With no folder to belong to, the file is an item by itself and takes nothing along.
    EXPECT_TRUE(item_named(cs, "Orphan.ini")->companions.empty());
}

TEST_F(Emulators, DeletedTogetherAndTheIniStaysWhenTheFolderCannotGo) {
    App app;
    scan_into(app);
    for (Item& it : app.shared()->cats[0].items) it.selected = it.name != "Orphan.ini";
    // Needs rights and a file system that knows the flag. The outcome is remembered, because
    // without the flag the Tablet folder can be deleted and the test has to expect something else.
    const bool immutable = sh("chattr +i " + shq(avd + "/Tablet.avd/locked.img") + " 2>/dev/null") == 0;
    app.do_clean();
    EXPECT_FALSE(exists(avd + "/Pixel_7.avd"));
    EXPECT_FALSE(exists(avd + "/Pixel_7.ini"));
    EXPECT_TRUE(exists(avd + "/Orphan.ini"));
    if (!immutable) {
        // Without the flag both emulators are deletable, so the pair must be gone together. The
        // part about the folder that stays cannot be shown then, hence the skip after this check.
        EXPECT_FALSE(exists(avd + "/Tablet.ini"));
        GTEST_SKIP() << "chattr +i does not work on this file system";
    }
    // The emulator whose folder stays keeps the file that points the tools at it.
    EXPECT_TRUE(exists(avd + "/Tablet.avd/locked.img"));
    EXPECT_TRUE(exists(avd + "/Tablet.ini"));
    // The item is reported once, by its folder; the .ini that was kept back is not a failure of
    // its own.
    ASSERT_EQ(app.shared()->failed_paths, std::vector<std::string>{avd + "/Tablet.avd"});
    std::vector<std::string> left;
    // The list has to match the disk after cleaning: Pixel_7 is gone, Tablet stays because its
    // folder could not go, and Orphan was not selected.
    for (const Item& it : app.shared()->cats[0].items) left.push_back(it.name);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Orphan.ini", "Tablet.avd"}));
}

// ---------------------------------------------------------------------------------------------
// Places that held more than their label
// ---------------------------------------------------------------------------------------------

// The data folder's JetBrains holds installed IDEs (Toolbox/apps) and plug-ins; the IDEs write
// their logs to PRODUCT/log in the cache folder, which the cache place also contains.
TEST(Places, JetBrainsLogsAreTheLogFoldersCountedOnce) {
    TempHome home;
    const std::string h = home.path();
    // An installed IDE and, on the next line, a plug-in, both in the data folder. None of the
    // three places scanned below may offer anything from there.
    home.write_file(".local/share/JetBrains/Toolbox/apps/IDEA/bin/idea.sh", 40000);
    home.write_file(".local/share/JetBrains/IntelliJIdea2024.1/plugins/foo/lib/foo.jar", 30000);
    home.write_file(".cache/JetBrains/IntelliJIdea2024.1/log/idea.log", 20000);
    home.write_file(".cache/JetBrains/IntelliJIdea2024.1/caches/content.dat", 50000);
    home.write_file(".cache/JetBrains/PyCharm2023.3/caches/content.dat", 10000);
    const std::string product = h + "/.cache/JetBrains/IntelliJIdea2024.1";
    EXPECT_EQ(in_child([&] {
                  std::string err;
                  App app;
                  // The order matters, as the lists are used by index further down: 0 the caches,
                  // 1 the logs, 2 the Toolbox builds.
                  for (const char* id : {"jetbrainsCaches", "jetbrainsLogs", "toolboxOldVersions"})
                      app.shared()->cats.push_back(scanned_category(id));
                  const CatState& logs = app.shared()->cats[1];
                  if (logs.items.size() != 1 || logs.items[0].path != product + "/log" ||
                      logs.items[0].name != "IntelliJIdea2024.1/log")
                      err += "the logs are not exactly the IDE's log folder\n";
                  for (const CatState& c : app.shared()->cats)
                      for (const Item& it : c.items)
                          if (deletion_guard::is_inside(it.path, h + "/.local/share/JetBrains"))
                              err += c.def.id + " offers " + it.path + "\n";
                  // The log folder lies inside the product's cache folder and is listed in both
                  // places. The right total is what du gives for the two product folders; adding
                  // up all items would count the log twice.
                  const int64_t all = du_bytes(product) + du_bytes(h + "/.cache/JetBrains/PyCharm2023.3");
                  if (app.total_reclaimable() != all)
                      err += "total " + std::to_string(app.total_reclaimable()) + ", du " + std::to_string(all) + "\n";
                  // Deleting the IDE's cache folder takes its log folder along, in the lists too.
                  for (Item& it : app.shared()->cats[0].items) it.selected = it.path == product;
                  app.do_clean();
                  if (exists(product) || !app.shared()->cats[1].items.empty()) err += "the log item outlived its folder\n";
                  return err;
              }),
              "");
}

TEST(Places, PoetryEnvironmentsAreCautionAndNotPartOfTheCache) {
    TempHome home;
    const std::string h = home.path();
    home.write_file(".cache/pypoetry/cache/repositories/PyPI/_http/a/b", 20000);
    home.write_file(".cache/pypoetry/artifacts/ab/cd/pkg-1.0-py3-none-any.whl", 30000);
    home.write_file(".cache/pypoetry/virtualenvs/demo-gBwtoG5K-py3.11/pyvenv.cfg", 100);
    home.write_file(".cache/pypoetry/virtualenvs/demo-gBwtoG5K-py3.11/lib/site.py", 40000);
    // A file of Poetry's own beside the environments. It must not be listed, since exactly one
    // environment is wanted.
    home.write_file(".cache/pypoetry/virtualenvs/envs.toml", 100);
    EXPECT_EQ(in_child([&] {
                  std::string err;
                  const CatState cache = scanned_category("poetryCache"), venvs = scanned_category("poetryVenvs");
                  std::vector<std::string> names;
                  for (const Item& it : cache.items) {
                      names.push_back(it.name);
                      // The size is compared with du for each entry, so the 40000 bytes of the
                      // environment cannot hide in one of the cache's items.
                      if (it.safety != SafetyLevel::Safe || it.size != du_bytes(it.path)) err += it.name + " in cache\n";
                  }
                  std::sort(names.begin(), names.end());
                  // virtualenvs lies in the same folder as these two and would be the third name
                  // if the cache still held it.
                  if (names != std::vector<std::string>{"artifacts", "cache"}) err += "the cache lists more\n";
                  if (venvs.items.size() != 1 || venvs.items[0].name != "demo-gBwtoG5K-py3.11" ||
                      venvs.items[0].safety != SafetyLevel::Caution)
                      err += "the environment is not a Caution item of its own\n";
                  return err;
              }),
              "");
}

// Poetry itself makes the environment, offline, where its cache folder is.
TEST(RealLeftovers, PoetryVirtualEnvironment) {
    if (sh("command -v poetry >/dev/null 2>&1") != 0) GTEST_SKIP() << "poetry is not installed";
    TempHome home;
    const std::string h = home.path();
    home.write_file("demo/pyproject.toml");
    std::ofstream(h + "/demo/pyproject.toml") << "[tool.poetry]\nname = \"demo\"\nversion = \"0.1.0\"\n"
                                                 "description = \"\"\nauthors = [\"A <a@example.org>\"]\n\n"
                                                 "[tool.poetry.dependencies]\npython = \">=3.8\"\n";
    // Two rounds, "" for the default cache folder and "moved" for one named by the variable.
    for (const char* where : {"", "moved"}) {
        SCOPED_TRACE(*where ? "POETRY_CACHE_DIR" : "default");
        const std::string cache = *where ? h + "/moved" : h + "/.cache/pypoetry";
        // Put in front of the command, so the variable holds for Poetry alone. The scan gets it
        // separately through setenv; both must name the same folder, or the scan would look where
        // Poetry wrote nothing.
        const std::string env = *where ? "POETRY_CACHE_DIR=" + shq(cache) + " " : "";
        ASSERT_EQ(sh("cd " + shq(h + "/demo") + " && " + env + "poetry env use python3 >/dev/null 2>&1"), 0);
        EXPECT_EQ(in_child([&] {
                      if (*where) setenv("POETRY_CACHE_DIR", cache.c_str(), 1);
                      const CatState venvs = scanned_category("poetryVenvs");
                      if (venvs.items.size() != 1 || venvs.def.path != cache + "/virtualenvs")
                          return "environments at " + venvs.def.path;
                      const Item& it = venvs.items[0];
                      // Poetry adds a hash and the Python version to the project's name, so only
                      // the beginning can be compared.
                      if (it.name.rfind("demo-", 0) != 0 || it.safety != SafetyLevel::Caution)
                          return "item " + it.name;
                      for (const Item& c : scanned_category("poetryCache").items)
                          if (c.name == "virtualenvs") return std::string("the cache holds the environments");
                      return it.size == du_bytes(it.path) ? std::string() : std::string("size");
                  }),
                  "");
    }
}

// A leftover that a real tool makes in the fixture home, offline: the commands (run in the home),
// the category that must find it at `path` (below the home) measured as du measures it, and a
// reason its level rests on ("": a category without reasons).
struct Made {
    const char* tool;
    // Joined with && where there is more than one, so that a failing step fails the whole line.
    // They need not leave the home, because expect_found starts them there.
    const char* commands;
    const char* category;
    const char* path;
    const char* evidence;
};

// GTEST_SKIP and ASSERT_EQ leave this function and not the test that called it. The tests
// therefore call it as their last step.
void expect_found(const Made& m) {
    if (sh(std::string("command -v ") + m.tool + " >/dev/null 2>&1") != 0)
        GTEST_SKIP() << m.tool << " is not installed";
    TempHome home;
    const std::string h = home.path();
    // The braces make one group of the commands, so the redirection silences all of them and the
    // cd before the group applies to all.
    ASSERT_EQ(sh("cd " + shq(h) + " && { " + m.commands + "; } >/dev/null 2>&1"), 0) << m.commands;
    EXPECT_EQ(in_child([&] {
                  const CatState cs = scanned_category(m.category);
                  const Item* it = nullptr;
                  for (const Item& i : cs.items)
                      if (i.path == h + "/" + m.path) it = &i;
                  if (!it) return std::to_string(cs.items.size()) + " items, none at " + m.path;
                  if (it->size != du_bytes(it->path))
                      return "size " + std::to_string(it->size) + ", du " +
                             std::to_string(du_bytes(it->path));
                  std::string reasons;
                  for (const Evidence& e : it->evidence) reasons += evidence::text(e) + ";";
                  // The semicolon after the text makes the match end where a reason ends, so
                  // "pyvenv.cfg inside" is not found in a longer sentence that goes on. With ""
                  // the list of reasons has to be empty, so an unexpected reason fails too.
                  const bool told = *m.evidence
                                        ? reasons.find(std::string(m.evidence) + ";") != std::string::npos
                                        : reasons.empty();
                  return told ? std::string() : "reasons " + reasons;
              }),
              "");
}

TEST(RealLeftovers, CcacheCompilerCache) {
    // expect_found looks for ccache alone, but ccache needs a compiler to call, so that one is
    // checked here.
    if (sh("command -v cc >/dev/null 2>&1") != 0) GTEST_SKIP() << "no C compiler";
    expect_found({"ccache", "printf 'int one(void) { return 1; }\\n' >one.c && ccache cc -c one.c -o one.o",
                  "ccache", ".cache/ccache", ""});
}

TEST(RealLeftovers, PythonVirtualEnvironmentInAProject) {
    // The pyproject.toml makes work/demo a project, and the environment lies inside it. Without
    // pip the environment is made faster and has fewer files; pyvenv.cfg, the reason wanted here,
    // is written all the same.
    expect_found(
        {"python3",
         "mkdir -p work/demo && printf '[project]\\nname = \"demo\"\\n' >work/demo/pyproject.toml && "
         "python3 -m venv --without-pip work/demo/.venv",
         "venvs", "work/demo/.venv", "pyvenv.cfg inside"});
}

// npm packs a package of its own and puts the tarball into its cache, without the network.
TEST(RealLeftovers, NpmCacheOfALocalPackage) {
    expect_found({"npm",
                  "export npm_config_update_notifier=false && mkdir pkg && cd pkg && "
                  "printf '{\"name\": \"demo-pkg\", \"version\": \"1.0.0\"}\\n' >package.json && "
                  "printf 'module.exports = 1;\\n' >index.js && npm pack --offline && "
                  "npm cache add ./demo-pkg-1.0.0.tgz --offline",
                  "npmCache", ".npm/_cacache", ""});
}

// ---------------------------------------------------------------------------------------------
// The catalog's texts and the README
// ---------------------------------------------------------------------------------------------

// Tool names stay as they are, and so do the subtitles of the first table that begin with "~/".
bool untranslated_by_design(const std::string& text) {
    // A new catalog text that is the same in all languages has to be added here, or the test below
    // reports it for each language.
    const char* const names[] = {"NDK", "ccache", "node_modules", "__pycache__", "sccache", "PyTorch Hub"};
    return std::find(std::begin(names), std::end(names), text) != std::end(names) || text.rfind("~/", 0) == 0;
}

TEST(CatalogTexts, EveryTitleAndSubtitleIsTranslated) {
    // Two texts that are not in a row of the catalog, the title of the group for AI data and the
    // mark of the version in use, are added by hand.
    std::vector<std::string> keys = {catalog::group_title(GroupKind::AiData), "current — keep"};
    for (const catalog::Row& row : catalog::rows()) {
        keys.push_back(row.def.title);
        keys.push_back(row.def.subtitle);
        // The reason for a level is optional; an empty one is no text to translate.
        if (!row.def.level_reason.empty()) keys.push_back(row.def.level_reason);
    }
    EXPECT_EQ(in_child([&] {
                  std::string err;
                  for (const LanguageInfo& lang : I18n::available()) {
                      // The keys are the English texts themselves, so in English every one would
                      // come back unchanged and look untranslated.
                      if (lang.code == "en") continue;
                      I18n::instance().set_language(lang.code);
                      // A text without a translation comes back as the key itself.
                      for (const std::string& key : keys)
                          if (!untranslated_by_design(key) && I18n::instance().tr(key.c_str()) == key.c_str())
                              err += lang.code + ": " + key + "\n";
                  }
                  return err;
              }),
              "");
}

TEST(CatalogTexts, TheReadmeListsEveryPlace) {
    const std::string readme = read_file(std::string(VORNIX_SOURCE_DIR) + "/README.md");
    // The result is the README with its table of places written anew from the catalog, or "" if
    // the markers are missing. Comparing the whole text finds a changed row as well as a missing
    // one.
    const std::string generated = places_doc::with_places(readme);
    ASSERT_FALSE(generated.empty()) << "the README has no place markers";
    EXPECT_EQ(readme, generated) << "run: cmake --build build --target readme-places";
    for (const std::string& id : catalog::known_ids())
        EXPECT_NE(readme.find("`" + id + "`"), std::string::npos) << id;
}

// The window tests start the program in a home of their own; a tool variable of the machine
// would point it elsewhere.
TEST(CatalogTexts, WindowTestsClearEveryToolVariable) {
    const std::string lib = read_file(std::string(VORNIX_SOURCE_DIR) + "/tests/window/lib.sh");
    // Tells whether the match at this position is a whole name. The characters on both sides must
    // not be letters, digits or underscores, and the two ends of the text count as borders. GOPATH
    // is thus not found inside a longer name such as MY_GOPATH. The cast is needed because isalnum
    // is undefined for negative values, which a plain char can have.
    auto word_at = [&lib](size_t at, size_t n) {
        auto part = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
        return (at == 0 || !part(lib[at - 1])) && (at + n == lib.size() || !part(lib[at + n]));
    };
    for (const std::string& var : catalog::relocation_variables()) {
        bool found = false;
        // A match inside a longer name does not end the search; it goes on one character later
        // until a whole name is found or the text ends.
        for (size_t at = lib.find(var); at != std::string::npos && !found; at = lib.find(var, at + 1))
            found = word_at(at, var.size());
        EXPECT_TRUE(found) << var;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// On screen
// ---------------------------------------------------------------------------------------------

Item shown_item(const CategoryDef& def, const std::string& name, int64_t mb, SafetyLevel safety) {
    Item it;
    it.path = def.path + "/" + name;
    it.name = name;
    it.detail = it.path;
    // The 64-bit parameter matters: 15300 MB are 16,043,212,800 bytes, more than a 32-bit int can
    // hold. No file of that size exists; the items are made up for display.
    it.size = mb * 1024 * 1024;
    it.size_known = true;
    it.safety = safety;
    it.modified = std::time(nullptr) - 40 * 86400;
    return it;
}

// The model caches in their group, with its colour and glyph, and a version manager's page with
// the version in use kept: written to <build>/screenshots/ for people to look at.
TEST(PlacesOnScreen, ModelCachesAndTheVersionInUse) {
    TempHome home;
    // Needed although the items are made up: the places have to be offered, because the loop below
    // uses the result of offered() without a check for null.
    make_toolchain_home(home);
    EXPECT_EQ(in_child([&] {
                  Frame f{1100, 720};
                  I18n::instance().set_language("en");
                  {
                      // The handle is held for this block only and released before the window is
                      // drawn.
                      auto shared = f.app.shared();
                      std::vector<CatState>& cats = shared->cats;
                      // The order of the ids gives the indices 0 to 6 used below. nvmVersions is
                      // number 3.
                      for (const char* id : {"huggingfaceHub", "ollamaModels", "torchHub", "nvmVersions",
                                             "bazelOutputBases", "huggingfaceDatasets", "vscodeServerBuilds"})
                          cats.push_back(scanned({*offered(id)}, {}));
                      // Taken after the last push_back, which could have moved the elements and
                      // left the reference pointing nowhere.
                      const CategoryDef& nvm = cats[3].def;
                      cats[0].items = {shown_item(cats[0].def, "models--meta-llama--Llama-3.1-8B", 15300,
                                                  SafetyLevel::Caution)};
                      cats[1].items = {shown_item(cats[1].def, "models", 4700, SafetyLevel::Caution)};
                      cats[2].items = {shown_item(cats[2].def, "torch", 900, SafetyLevel::Caution)};
                      cats[3].items = {shown_item(nvm, "v22.1.0", 190, SafetyLevel::Risky),
                                       shown_item(nvm, "v20.11.1", 180, SafetyLevel::Risky),
                                       shown_item(nvm, "v18.19.0", 170, SafetyLevel::Risky),
                                       shown_item(nvm, "v16.20.2", 160, SafetyLevel::Caution)};
                      // One row for each reason to keep a version: v22.1.0 as the newest, v20.11.1
                      // as the one in use and v18.19.0 for a project's pin. v16.20.2 has none and
                      // shows what an ordinary row looks like.
                      cats[3].items[0].keep_hint = true;
                      cats[3].items[1].keep_hint = cats[3].items[1].current_version = true;
                      cats[3].items[2].keep_hint = true;
                      cats[3].items[2].pinned_by = home.path() + "/code/web-shop";
                      cats[4].items = {shown_item(cats[4].def, "3f2a9c0d1e", 2600, SafetyLevel::Safe)};
                      cats[5].items = {shown_item(cats[5].def, "squad", 300, SafetyLevel::Caution)};
                      cats[6].items = {shown_item(cats[6].def, "8b3775030ed1a69b13e4f4c628c612102e30a681", 400,
                                                  SafetyLevel::Safe)};
                  }
                  const std::string out = std::string(VORNIX_SCREENSHOT_DIR);
                  // The result is ignored because the folder usually exists from an earlier run.
                  mkdir(out.c_str(), 0755);
                  f.draw();
                  f.save_png(out + "/places-overview.png");
                  f.app.painter().set_palette(Palette::dark_());
                  f.draw();
                  f.save_png(out + "/places-overview-dark.png");
                  // Back to the light colours, so that the page of versions does not come out dark
                  // as well.
                  f.app.painter().set_palette(Palette::light());
                  f.app.m_selection = "nvmVersions";
                  f.draw();
                  f.save_png(out + "/places-versions.png");
                  // Index 2 is the third row. If it was drawn, the page did open and list its
                  // versions, and the saved picture is not an empty one.
                  if (!f.find(App::Act::ToggleItem, 2)) return std::string("no rows drawn");
                  // The pinned version says by which project, in the interface's language.
                  std::string err;
                  // The pill shows the last part of pinned_by alone: .../code/web-shop gives
                  // "web-shop".
                  for (const auto& [language, pill] : {std::pair<const char*, const char*>{"en", "pinned by web-shop"},
                                                       {"de", "festgelegt von web-shop"}}) {
                      I18n::instance().set_language(language);
                      // The texts are those of the latest drawing, so a new language shows only
                      // after drawing again.
                      f.draw();
                      bool seen = false;
                      // Compares the whole text, so the pill must be painted in one piece and not
                      // cut short.
                      for (const TextExtent& t : f.app.painter().texts()) seen = seen || t.text == pill;
                      if (!seen) err += std::string(pill) + " not painted\n";
                  }
                  return err;
              }),
              "");
}
