// SPDX-License-Identifier: GPL-3.0-or-later
// The catalog of this machine: which rows are offered, where they point, the cache and the
// name lists. The catalog and the sandbox flags are cached per process, so the cases that
// change the environment run in a child process each.
#include "app.h"
#include "catalog.h"
#include "fixture.h"
#include "scanner.h"
#include "wait.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Joins the ids with commas in the order of the vector, so comparing two such strings checks the
// order and duplicates as well as presence. An empty catalog gives "".
std::string ids_of(const std::vector<CategoryDef>& defs) {
    std::string out;
    for (const CategoryDef& d : defs) out += (out.empty() ? "" : ",") + d.id;
    return out;
}

// The pointer leads into the vector that catalog::all() hands out by reference. Use it before the
// projects root is changed, since that makes the catalog be built anew.
const CategoryDef* find_def(const std::string& id) {
    for (const CategoryDef& d : catalog::all())
        if (d.id == id) return &d;
    return nullptr;
}

// "" when the category is offered with that path, else what differs.
std::string expect_path(const std::string& id, const std::string& path) {
    const CategoryDef* d = find_def(id);
    // A message ends in a newline and success is "", so callers can add several results together
    // and see each mismatch in one failure.
    if (!d) return id + " not offered; catalog: " + ids_of(catalog::all()) + "\n";
    return d->path == path ? "" : id + " at " + d->path + ", want " + path + "\n";
}

// The counterpart of expect_path, with the same convention: "" when things are as wanted, so both
// can be added up in one result.
std::string expect_absent(const std::string& id) {
    return find_def(id) ? id + " offered\n" : "";
}

// Where each row's directory lies in a fixture home: base and part as the table gives them, and
// the one entry the fixture makes there.
struct Row {
    // Compared with the id at the same position in the catalog, and with the ids of
    // catalog::known_ids().
    const char* id;
    const char* base; // home, cache, data, config, sdk or root
    // For home and root row_dir puts the slash in between, so the part starts without one; for the
    // other bases it is appended as it stands and must bring its own.
    const char* part; // "$USER" stands for the login name
    // A row names its own entry where a plain v1 directly below the folder would not do, such as
    // java/21.0.2-tem for a candidate and its version. Rows with base root do not use it.
    const char* entry = "v1";
};

// The order is part of what is tested: row i here must be row i of the catalog. A category added,
// removed or moved there needs the same change here, or the size check or the comparison of ids
// fails.
const Row kRows[] = {
    {"jetbrainsCaches", "cache", "/JetBrains"},
    {"eclipseP2", "home", ".p2/pool/plugins"},
    {"eclipseConfig", "home", ".eclipse"},
    {"eclipseHistory", "home", "eclipse-workspace/.metadata/.plugins/org.eclipse.core.resources/.history"},
    {"vscodeCachedData", "config", "/Code/CachedData"},
    {"vscodeCache", "config", "/Code/Cache"},
    {"vscodeCodeCache", "config", "/Code/CachedProfilesData"},
    {"vscodeExtensions", "home", ".vscode/extensions"},
    {"androidStudioCaches", "cache", "/Google"},
    {"vscodeServerBuilds", "home", ".vscode-server/bin"},
    {"vscodeServerCli", "home", ".vscode-server/cli/servers"},
    {"toolboxOldVersions", "data", "/JetBrains/Toolbox/apps", "IDEA-U/ch-0/241.14494.240"},
    {"vscodeCpptools", "cache", "/vscode-cpptools"},
    {"flatpakAppCaches", "home", ".var/app", "com.visualstudio.code/cache"},
    {"snapAppCaches", "home", "snap", "code/common/.cache"},
    {"androidBuildTools", "sdk", "/build-tools"},
    {"androidPlatforms", "sdk", "/platforms"},
    {"androidSystemImages", "sdk", "/system-images"},
    {"androidSources", "sdk", "/sources"},
    {"androidNdk", "sdk", "/ndk"},
    {"androidCmake", "sdk", "/cmake"},
    {"androidEmulatorCache", "sdk", "/.temp"},
    {"avds", "home", ".android/avd"},
    {"androidCache", "home", ".android/cache"},
    {"androidBuildCache", "home", ".android/build-cache"},
    {"gradleCaches", "home", ".gradle/caches"},
    {"gradleDists", "home", ".gradle/wrapper/dists"},
    {"gradleDaemon", "home", ".gradle/daemon"},
    {"mavenRepo", "home", ".m2/repository"},
    {"ivyCache", "home", ".ivy2/cache"},
    {"coursierCache", "cache", "/coursier"},
    {"sbtBoot", "home", ".sbt/boot"},
    {"gradleJdks", "home", ".gradle/jdks"},
    {"sdkmanCandidates", "home", ".sdkman/candidates", "java/21.0.2-tem"},
    {"sdkmanArchives", "home", ".sdkman/archives"},
    {"sdkmanTmp", "home", ".sdkman/tmp"},
    {"npmCache", "home", ".npm/_cacache"},
    {"yarnCache", "cache", "/yarn"},
    {"pnpmStore", "data", "/pnpm/store"},
    {"nodeGyp", "cache", "/node-gyp"},
    {"electronCache", "cache", "/electron"},
    {"playwright", "cache", "/ms-playwright"},
    {"puppeteer", "cache", "/puppeteer"},
    {"cypress", "cache", "/Cypress"},
    {"bowerCache", "cache", "/bower"},
    {"bunCache", "home", ".bun/install/cache"},
    {"denoCache", "cache", "/deno"},
    {"yarnBerryCache", "home", ".yarn/berry/cache"},
    {"nvmVersions", "home", ".nvm/versions/node"},
    {"nvmCache", "home", ".nvm/.cache"},
    {"npxCache", "home", ".npm/_npx"},
    {"pnpmCache", "cache", "/pnpm"},
    {"prismaEngines", "cache", "/prisma"},
    {"pipCache", "cache", "/pip"},
    {"poetryCache", "cache", "/pypoetry"},
    {"uvCache", "cache", "/uv"},
    {"condaPkgs", "home", ".conda/pkgs"},
    {"condaEnvs", "home", ".conda/envs"},
    {"poetryVenvs", "cache", "/pypoetry/virtualenvs"},
    {"pyenvVersions", "home", ".pyenv/versions"},
    {"pipenvVenvs", "data", "/virtualenvs"},
    {"preCommit", "cache", "/pre-commit"},
    {"cargoRegistry", "home", ".cargo/registry"},
    {"cargoGit", "home", ".cargo/git"},
    {"rustupToolchains", "home", ".rustup/toolchains"},
    {"goModCache", "home", "go/pkg/mod"},
    {"goBuildCache", "cache", "/go-build"},
    {"ccache", "cache", "/ccache"},
    {"ccacheLegacy", "home", ".ccache"},
    {"nugetPackages", "home", ".nuget/packages"},
    {"composerCache", "cache", "/composer"},
    {"bazelOutputBases", "cache", "/bazel/_bazel_$USER"},
    {"sccache", "cache", "/sccache"},
    {"pubCache", "home", ".pub-cache"},
    {"konan", "home", ".konan"},
    {"terraformPlugins", "home", ".terraform.d/plugin-cache"},
    {"podmanStorage", "data", "/containers/storage"},
    {"dockerRootless", "data", "/docker"},
    {"nodeModules", "root", "proj/node_modules"},
    {"buildDirs", "root", "proj/build"},
    {"pycache", "root", "proj/__pycache__"},
    {"venvs", "root", "proj/venv"},
    {"gradleProject", "root", "proj/.gradle"},
    {"frontendBuilds", "root", "proj/.next"},
    {"nativeBuilds", "root", "proj/.tox"},
    {"npmLogs", "home", ".npm/_logs"},
    {"vscodeLogs", "config", "/Code/logs"},
    // The IDEs' log folders lie inside the cache folders of jetbrainsCaches.
    {"jetbrainsLogs", "cache", "/JetBrains", "v1/log"},
    {"crashReports", "home", ".android/crashes"},
    {"huggingfaceHub", "cache", "/huggingface/hub"},
    {"huggingfaceDatasets", "cache", "/huggingface/datasets"},
    {"torchHub", "cache", "/torch"},
    {"huggingfaceXet", "cache", "/huggingface/xet"},
    {"ollamaModels", "home", ".ollama/models"},
};

// The directory of a row below a TempHome (whose XDG variables point into it).
std::string row_dir(const TempHome& home, const Row& row) {
    // Turned into a std::string so that == below compares the text and not two pointers.
    const std::string base = row.base;
    const std::string& h = home.path();
    std::string part = row.part;
    // Replaces the 5 characters of "$USER". For the login name ann, /bazel/_bazel_$USER becomes
    // /bazel/_bazel_ann.
    if (part.find("$USER") != std::string::npos) part.replace(part.find("$USER"), 5, login_name());
    if (base == "home" || base == "root") return h + "/" + part;
    if (base == "cache") return h + "/.cache" + part;
    if (base == "data") return h + "/.local/share" + part;
    if (base == "config") return h + "/.config" + part;
    // Reached by sdk, and by any base not named above. Android/Sdk below the home is a place where
    // the catalog looks without ANDROID_HOME being set.
    return h + "/Android/Sdk" + part;
}

// Gives the space allocated on disk, not the length of the files: -s asks for one total and -B1
// for units of one byte. With blocks of 4096 bytes a payload of 5000 typically takes two, 8192,
// plus what its directories take. The output is the number, a tab and the path; stoll stops
// reading at the tab.
int64_t du_bytes(const std::string& path) {
    return std::stoll(sh_out("du -sB1 -- " + shq(path)));
}

// What an item's size must be: du of the item and its companions, less the folders inside it
// that another category counts.
int64_t expected_size(const Item& it, const CategoryDef& def) {
    int64_t bytes = du_bytes(it.path);
    // Companions are paths of their own outside the item's total, so they are given whole, while
    // the names in measured_elsewhere are relative to the item.
    for (const std::string& c : it.companions) bytes += du_bytes(c);
    // Without this subtraction a folder nested in the item would be expected in the totals of two
    // categories.
    for (const std::string& name : def.measured_elsewhere) bytes -= du_bytes(it.path + "/" + name);
    return bytes;
}

// Builds one entry per row, then checks the catalog against the table and the result of a real
// scan against du. The comparison by position needs the complete fixture, since a row whose folder
// is missing is not offered and would shift those after it.
TEST(Catalog, EveryRowOfferedInTableOrderAndScanned) {
    TempHome home;
    for (const Row& row : kRows) {
        // For a root row the folder itself is the hit, so the payload goes straight into it:
        // proj/venv/payload. The other rows get an entry below their folder: pipCache becomes
        // .cache/pip/v1/payload.
        std::string base = std::string(row.base) == "root" ? row_dir(home, row) : row_dir(home, row) + "/" + row.entry;
        // write_file takes a path relative to the home, so the home and the slash after it are cut
        // off.
        home.write_file(base.substr(home.path().size() + 1) + "/payload", 5000);
    }
    const std::vector<CategoryDef>& all = catalog::all();
    // An assertion that stops the test, because the loop below uses the index of the catalog to
    // read kRows. The ids are printed to show which row is missing or extra.
    ASSERT_EQ(all.size(), std::size(kRows)) << ids_of(all);
    std::vector<std::string> keep;
    for (size_t i = 0; i < all.size(); ++i) {
        const Row& row = kRows[i];
        EXPECT_EQ(all[i].id, row.id);
        // A project row is found by searching, so three properties go together and are checked as
        // one: its path is the projects root (here the home, not proj/build), its listing is
        // Recursive and its group is Projects.
        const bool recursive = std::string(row.base) == "root";
        EXPECT_EQ(all[i].path, recursive ? home.path() : row_dir(home, row)) << row.id;
        EXPECT_EQ(all[i].listing == ListingKind::Recursive, recursive) << row.id;
        EXPECT_EQ(all[i].group == GroupKind::Projects, recursive) << row.id;
        EXPECT_EQ(all[i].max_depth, 5);
        // Collected in catalog order, so the list below must follow the table too. It names the
        // rows where versions lie side by side and the newest one is marked to be kept; a new row
        // of that sort has to be added there.
        if (all[i].keep_newest) keep.push_back(all[i].id);
    }
    EXPECT_EQ(keep, (std::vector<std::string>{"vscodeServerBuilds", "vscodeServerCli", "toolboxOldVersions",
                                              "androidBuildTools", "androidPlatforms", "androidNdk", "androidCmake",
                                              "gradleJdks", "sdkmanCandidates", "nvmVersions", "pyenvVersions",
                                              "rustupToolchains"}));

    // The second half goes through App, as the program does, instead of calling the scanner row by
    // row.
    App app;
    app.start_scan();
    // The states and sizes below are complete only once the scan has ended; if it does not finish,
    // there is nothing useful to compare.
    ASSERT_TRUE(finish_scan(app));
    auto shared = app.shared();
    ASSERT_EQ(shared->cats.size(), std::size(kRows));
    for (const CatState& c : shared->cats) {
        SCOPED_TRACE(c.def.id);
        EXPECT_TRUE(c.did_scan);
        EXPECT_FALSE(c.scanning);
        // One entry was made per row, so a second item would mean that a neighbour's folder was
        // listed as well. For example .cache/pypoetry holds both v1 and the virtualenvs folder of
        // poetryVenvs, yet poetryCache must show one item. It also guards the items[0] below.
        ASSERT_EQ(c.items.size(), 1u);
        // Checked apart from the size, so that a size still being worked out is not mistaken for a
        // wrong one.
        EXPECT_TRUE(c.items[0].size_known);
        EXPECT_EQ(c.items[0].size, expected_size(c.items[0], c.def));
    }
}

// Two folders are made and nine rows expected: the seven project rows depend on their root, which
// is the home and exists, and not on there being a node_modules or build in it.
TEST(Catalog, OnlyWhatExistsIsOffered) {
    TempHome home;
    home.mkdirs(".gradle/caches");
    home.mkdirs(".npm/_cacache");
    // The child returns "" on success and the actual ids otherwise, so a failure prints what the
    // catalog really offered.
    EXPECT_EQ(in_child([] {
                  std::string ids = ids_of(catalog::all());
                  return ids == "gradleCaches,npmCache,nodeModules,buildDirs,pycache,venvs,gradleProject,frontendBuilds,nativeBuilds"
                             ? ""
                             : ids;
              }),
              "");
    // A second child, because the catalog built in the first would be cached there. With no home
    // to be found, even the project rows have no root and the catalog must be empty.
    EXPECT_EQ(in_child([] {
                  unsetenv("HOME");
                  unsetenv("SNAP_REAL_HOME");
                  // Needs root to change the user; for anyone else the case ends here as passed.
                  if (getuid() != 0 || setuid(54321) != 0) return std::string(); // a user without a home
                  return catalog::all().empty() ? std::string() : ids_of(catalog::all());
              }),
              "");
}

// Every row's id, in table order, whether its folder exists or not, and even without a home.
TEST(Catalog, KnownIdsNameEveryRow) {
    // The expected string comes from kRows, so this test follows the table without a list of its
    // own.
    std::string want;
    for (const Row& row : kRows) want += std::string(want.empty() ? "" : ",") + row.id;
    TempHome home;
    home.mkdirs(".npm/_cacache");
    // Called inside the children, so the ids are asked for in the environment that each child has
    // set up.
    auto known = [] {
        std::string ids;
        for (const std::string& id : catalog::known_ids()) ids += (ids.empty() ? "" : ",") + id;
        return ids;
    };
    // Just .npm/_cacache exists here. catalog::all() would leave out most rows, while known_ids()
    // must still name them.
    EXPECT_EQ(in_child([&] { return known() == want ? std::string() : known(); }), "");
    EXPECT_EQ(in_child([&] {
                  unsetenv("HOME");
                  unsetenv("SNAP_REAL_HOME");
                  // The same early return as above for ordinary users. The ids must come out
                  // unchanged although no path can be formed from a home.
                  if (getuid() != 0 || setuid(54321) != 0) return std::string(); // a user without a home
                  return known() == want ? std::string() : known();
              }),
              "");
}

// Outside a sandbox an absolute XDG variable moves the rows that hang on it; inside a snap the
// variables are passed over in favour of the real home.
TEST(Catalog, XdgDirectoriesOutsideAndInsideASandbox) {
    TempHome home;
    const std::string h = home.path();
    // Made in both places, so a wrong choice of base shows up as a wrong path and not merely as a
    // row that is not offered.
    for (const char* part : {"/Code/CachedData", "/Code/Cache", "/Code/CachedProfilesData", "/Code/logs"}) {
        home.mkdirs(std::string(".config") + part);
        home.mkdirs(std::string("elsewhere/config") + part);
    }
    home.mkdirs(".vscode/extensions");
    home.mkdirs(".cache/JetBrains");
    home.mkdirs("elsewhere/cache/JetBrains");
    // Exists on purpose: together with the chdir below, rel/cache leads to a real folder, so it
    // can be turned down only for being relative and not for being missing.
    home.mkdirs("rel/cache/JetBrains");
    EXPECT_EQ(in_child([&] {
                  setenv("XDG_CONFIG_HOME", (h + "/elsewhere/config").c_str(), 1);
                  setenv("XDG_CACHE_HOME", "rel/cache", 1); // relative: ignored
                  if (chdir(h.c_str()) != 0) return std::string("chdir");
                  return expect_path("vscodeCachedData", h + "/elsewhere/config/Code/CachedData") +
                         expect_path("vscodeCache", h + "/elsewhere/config/Code/Cache") +
                         expect_path("vscodeCodeCache", h + "/elsewhere/config/Code/CachedProfilesData") +
                         expect_path("vscodeLogs", h + "/elsewhere/config/Code/logs") +
                         expect_path("vscodeExtensions", h + "/.vscode/extensions") +
                         expect_path("jetbrainsCaches", h + "/.cache/JetBrains");
              }),
              "");
    // The variables name folders that exist, as in the first child, and yet the paths must be
    // those below SNAP_REAL_HOME. What differs is SNAP and SNAP_NAME, which mark the process as
    // running in a snap.
    EXPECT_EQ(in_child([&] {
                  setenv("SNAP", "/snap/vornix/x1", 1);
                  setenv("SNAP_NAME", "vornix", 1);
                  setenv("SNAP_REAL_HOME", h.c_str(), 1);
                  setenv("XDG_CONFIG_HOME", (h + "/elsewhere/config").c_str(), 1);
                  setenv("XDG_CACHE_HOME", (h + "/elsewhere/cache").c_str(), 1);
                  return expect_path("vscodeCache", h + "/.config/Code/Cache") +
                         expect_path("jetbrainsCaches", h + "/.cache/JetBrains");
              }),
              "");
}

// The order pinned here is ANDROID_HOME, ANDROID_SDK_ROOT, then Android/Sdk or Android/sdk below
// the home, then .android-sdk. A variable counts only if it is an absolute path to a folder;
// otherwise the search goes on to the next place.
TEST(Catalog, AndroidSdkSearchOrder) {
    struct Case {
        const char* name;
        std::vector<const char*> sdks; // home-relative SDK roots made, each with build-tools
        const char* android_home;      // home-relative, or null for unset
        const char* android_sdk_root;
        const char* want; // home-relative root chosen, or null for none
    };
    // Traced for the first case: ANDROID_HOME is <home>/a-file, a plain file, so it is passed
    // over; ANDROID_SDK_ROOT is <home>/env-root, which exists, so androidBuildTools must be at
    // <home>/env-root/build-tools.
    const Case cases[] = {
        {"home names a file, sdk root a folder", {"env-root"}, "a-file", "env-root", "env-root"},
        {"home wins over sdk root", {"env-home", "env-root"}, "env-home", "env-root", "env-home"},
        {"Android/Sdk before .android-sdk", {"Android/Sdk", ".android-sdk"}, nullptr, nullptr, "Android/Sdk"},
        {"Android/sdk before .android-sdk", {"Android/sdk", ".android-sdk"}, nullptr, nullptr, "Android/sdk"},
        {"a missing variable falls through", {".android-sdk"}, "nowhere", nullptr, ".android-sdk"},
        {"relative to the working directory: ignored", {"rel"}, "rel", nullptr, nullptr},
        {"no SDK at all", {}, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, so that an SDK made for one cannot be found by the next.
        TempHome home;
        const std::string h = home.path();
        for (const char* sdk : c.sdks) home.mkdirs(std::string(sdk) + "/build-tools");
        home.write_file("a-file", 1);
        // Gives a row that does not depend on the SDK. It must be offered in each case, which
        // shows that a missing androidBuildTools is due to the SDK search and not to an empty
        // catalog.
        home.mkdirs(".android/avd");
        EXPECT_EQ(in_child([&] {
                      // Makes the relative value "rel" point to a folder that really holds
                      // build-tools, so the case tests that it is ignored and not that it is
                      // absent.
                      if (chdir(h.c_str()) != 0) return std::string("chdir");
                      // Both are cleared first, or an SDK set up on the machine running the tests
                      // would take part in the search.
                      unsetenv("ANDROID_HOME");
                      unsetenv("ANDROID_SDK_ROOT");
                      // "rel" is passed on as it stands, while the other values are made absolute
                      // below the home; null leaves the variable unset.
                      if (c.android_home)
                          setenv("ANDROID_HOME",
                                 std::string(c.android_home) == "rel" ? "rel"
                                                                      : (h + "/" + c.android_home).c_str(),
                                 1);
                      if (c.android_sdk_root)
                          setenv("ANDROID_SDK_ROOT", (h + "/" + c.android_sdk_root).c_str(), 1);
                      const std::string want_root = c.want ? h + "/" + c.want : "";
                      std::string r = expect_path("avds", h + "/.android/avd");
                      // Where no root is wanted, the row has to be missing altogether, not offered
                      // with a path that does not exist.
                      return r + (c.want ? expect_path("androidBuildTools", want_root + "/build-tools")
                                         : expect_absent("androidBuildTools"));
                  }),
                  "");
    }
}

// An SDK that was found does not bring its whole set of rows: with build-tools and platforms made,
// ndk, cmake and the others must stay away.
TEST(Catalog, SdkRowsOnlyForTheFoldersTheSdkHas) {
    TempHome home;
    home.mkdirs("sdk/build-tools/34.0.0");
    home.mkdirs("sdk/platforms/android-34");
    EXPECT_EQ(in_child([&] {
                  setenv("ANDROID_HOME", (home.path() + "/sdk").c_str(), 1);
                  std::string ids;
                  for (const CategoryDef& d : catalog::all())
                      if (d.group == GroupKind::Android) ids += d.id + " ";
                  // The loop puts a space after each id, so the expected text ends in one too.
                  return ids == "androidBuildTools androidPlatforms " ? "" : ids;
              }),
              "");
}

// The first child follows one catalog through changes on disk and of the root; the second starts
// with its own and looks at a linked folder.
TEST(Catalog, CacheStaysUntilTheProjectsRootChanges) {
    TempHome home;
    const std::string h = home.path();
    home.mkdirs("work");
    EXPECT_EQ(in_child([&] {
                  const std::vector<CategoryDef>* first = &catalog::all();
                  // A copy of the ids, because a rebuild in place would change *first as well and
                  // comparing it with itself would show nothing.
                  std::string before = ids_of(*first);
                  home.mkdirs(".gradle/caches");
                  // The new .gradle/caches must not appear yet, and the address must stay the
                  // same, since callers may hold pointers and references into the vector.
                  if (ids_of(catalog::all()) != before || &catalog::all() != first)
                      return std::string("rebuilt too early");
                  catalog::set_projects_root(h + "/work");
                  // Changing the root renews the whole catalog, not just the project rows:
                  // gradleCaches, made after the first build, is offered from here on.
                  std::string r = expect_path("gradleCaches", h + "/.gradle/caches") +
                                  expect_path("nodeModules", h + "/work");
                  // A root that does not exist takes the project rows away; the empty root set
                  // afterwards brings them back at the home.
                  catalog::set_projects_root(h + "/missing");
                  r += expect_absent("nodeModules") + expect_absent("venvs");
                  catalog::set_projects_root("");
                  return r + expect_path("venvs", h);
              }),
              "");
    EXPECT_EQ(in_child([&] {
                  // A category folder that is a link to a directory is offered and listed through it.
                  home.mkdirs("link-target/7.0");
                  // symlink does not create parent folders, so wrapper has to exist before dists
                  // can be made in it.
                  home.mkdirs(".gradle/wrapper");
                  if (symlink((h + "/link-target").c_str(), (h + "/.gradle/wrapper/dists").c_str()) != 0)
                      return std::string("symlink");
                  const CategoryDef* d = find_def("gradleDists");
                  if (!d) return std::string("gradleDists not offered");
                  // The name 7.0 exists only in link-target, so finding it proves that the listing
                  // went through the link and did not stop at it or return the link itself.
                  std::vector<ScannedInfo> list = scanner::list(*d);
                  return list.size() == 1 && list[0].name == "7.0" ? std::string()
                                                                   : std::string("not listed");
              }),
              "");
}

// Both lists are compared as vectors, so order and duplicates count along with the names. An entry
// may be more than a plain folder name: .angular/cache has two parts and cmake-build-* a wildcard.
TEST(Catalog, NameLists) {
    const std::vector<std::string> claimed = {"node_modules", "build",         "out",         "target",
                                              "__pycache__",  ".pytest_cache", ".mypy_cache", ".ruff_cache",
                                              "venv",         ".venv",         ".gradle",
                                              ".next",        ".nuxt",         ".svelte-kit", ".turbo",
                                              ".parcel-cache", ".angular/cache", ".vite",     ".astro",
                                              ".docusaurus",  "storybook-static", ".expo",    "dist",
                                              "cmake-build-*", ".zig-cache",   "zig-cache",   "zig-out",
                                              ".stack-work",  "dist-newstyle", "_build",      ".build",
                                              ".dart_tool",   ".tox",          ".nox",        "bin",
                                              "obj"};
    // .gradle stands in both lists, so removing it from one as a duplicate would fail here.
    const std::vector<std::string> skip = {
        ".cache", ".local", ".config", ".var",    "snap",   ".steam",   ".wine",    ".gradle",
        ".m2",    ".npm",   ".cargo",  ".rustup", ".nuget", ".ivy2",    ".android", "Android",
        "go",     ".git",   ".svn",    ".Trash",  "Music",  "Pictures", "Videos",   "Downloads"};
    TempHome home;
    EXPECT_EQ(in_child([&] {
                  // Asked first while no project row is offered, the claimed names still hold.
                  catalog::set_projects_root(home.path() + "/missing");
                  // Returns which of the two lists differs; the claimed names are asked for first,
                  // before any other use of the catalog in this child.
                  if (catalog::recursive_claimed() != claimed) return std::string("claimed names differ");
                  return catalog::recursive_skip() == skip ? std::string() : std::string("skip list differs");
              }),
              "");
}

} // namespace
