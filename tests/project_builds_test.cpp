// SPDX-License-Identifier: GPL-3.0-or-later
// The build folders of today's front-end and native tools in the user's projects: which are found,
// with which level and reasons, beside which marker; folders CMake, tox and pre-commit really
// leave; and nothing of the sort inside an installed tool's tree.
#include "build_scripts.h"
#include "catalog.h"
#include "evidence.h"
#include "fixture.h"
#include "i18n.h"
#include "scan.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

const std::atomic<bool>& never() {
    static const std::atomic<bool> flag{false};
    return flag;
}

int64_t du_bytes(const std::string& path) { return std::stoll(sh_out("du -sB1 -- " + shq(path))); }

// The category as a scan of this process's catalog finds it (empty when it is not offered).
CatState scanned(const std::string& id) {
    CatState cs;
    for (const CategoryDef& d : catalog::all())
        if (d.id == id) cs.def = d;
    if (!cs.def.id.empty()) scan::scan_category(cs, never());
    return cs;
}

std::string reasons_of(const Item& it) {
    std::string out;
    for (const Evidence& e : it.evidence) out += evidence::text(e) + ";";
    return out;
}

// "" when the item at `rel` below the home is listed in `cs` at `level` with `reason` among its
// reasons ("": none asked for) and measured as du measures it; with `level` null, when it is not
// listed at all.
std::string check_item(const std::string& home, const CatState& cs, const char* rel, const SafetyLevel* level,
                       const char* reason) {
    const Item* it = nullptr;
    for (const Item& i : cs.items)
        if (i.path == home + "/" + rel) it = &i;
    if (!level) return it ? std::string(rel) + " is listed\n" : "";
    if (!it) {
        std::string err = std::string(rel) + " not listed by " + cs.def.id + "; listed:";
        for (const Item& i : cs.items) err += " " + i.path;
        return err + "\n";
    }
    std::string err;
    if (it->safety != *level)
        err += std::string(rel) + ": " + catalog::safety_title(it->safety) + ", want " + catalog::safety_title(*level) + "\n";
    const std::string told = reasons_of(*it);
    if (*reason && told.find(std::string(reason) + ";") == std::string::npos) err += std::string(rel) + ": reasons " + told + "\n";
    if (it->size != du_bytes(it->path))
        err += std::string(rel) + ": size " + std::to_string(it->size) + ", du " + std::to_string(du_bytes(it->path)) + "\n";
    return err;
}

constexpr SafetyLevel kSafe = SafetyLevel::Safe, kCaution = SafetyLevel::Caution, kRisky = SafetyLevel::Risky;

// One fixture layout: what the shell makes below the home, the folder that is or is not listed,
// and how.
struct Layout {
    std::string what;
    std::string make;
    const char* id;
    std::string rel;
    const SafetyLevel* level; // null: not listed
    std::string reason;
};

void write_payload(std::string& make, const std::string& dir) {
    make += " && mkdir -p " + dir + "/sub && head -c 7000 /dev/zero >" + dir + "/sub/data && head -c 300 /dev/zero >" +
            dir + "/top";
}

// A folder with its marker beside it, and the same folder without: listed at the row's level, or
// at Caution, or not at all.
void both(std::vector<Layout>& out, const char* id, const std::string& name, const std::string& marker,
          const SafetyLevel* with, const std::string& told, const SafetyLevel* without, const std::string& missing) {
    Layout yes{name + " beside " + marker, "mkdir -p yes && touch yes/" + marker, id, "yes/" + name, with, told};
    write_payload(yes.make, "yes/" + name);
    Layout no{name + " alone", "mkdir -p no", id, "no/" + name, without, missing};
    write_payload(no.make, "no/" + name);
    out.push_back(yes);
    out.push_back(no);
}

std::vector<Layout> layouts() {
    std::vector<Layout> out;
    for (const char* name : {".next", ".nuxt", ".svelte-kit", ".turbo", ".parcel-cache", ".vite", ".astro",
                             ".docusaurus", "storybook-static", ".expo"})
        both(out, "frontendBuilds", name, "package.json", &kSafe, "package.json next to it", &kCaution,
             "No package.json next to it");
    both(out, "frontendBuilds", ".angular/cache", "angular.json", &kSafe, "angular.json next to it", &kCaution,
         "No angular.json next to it");
    both(out, "nativeBuilds", "cmake-build-debug", "CMakeLists.txt", &kSafe, "CMakeLists.txt next to it", &kCaution,
         "No CMakeLists.txt next to it");
    for (const char* name : {".zig-cache", "zig-cache", "zig-out"})
        both(out, "nativeBuilds", name, "build.zig", &kSafe, "build.zig next to it", &kCaution, "No build.zig next to it");
    both(out, "nativeBuilds", ".stack-work", "stack.yaml", &kSafe, "stack.yaml next to it", &kCaution,
         "No stack.yaml next to it");
    both(out, "nativeBuilds", "dist-newstyle", "demo.cabal", &kSafe, "demo.cabal next to it", &kCaution,
         "No build file next to it");
    both(out, "nativeBuilds", "_build", "mix.exs", &kSafe, "mix.exs next to it", &kCaution, "No build file next to it");
    both(out, "nativeBuilds", "_build", "dune-project", &kSafe, "dune-project next to it", &kCaution,
         "No build file next to it");
    both(out, "nativeBuilds", ".build", "Package.swift", &kSafe, "Package.swift next to it", nullptr, "");
    both(out, "nativeBuilds", ".dart_tool", "pubspec.yaml", &kSafe, "pubspec.yaml next to it", &kCaution,
         "No pubspec.yaml next to it");
    both(out, "nativeBuilds", ".tox", "tox.ini", &kSafe, "tox.ini next to it", &kCaution, "No tox.ini next to it");
    both(out, "nativeBuilds", ".nox", "noxfile.py", &kSafe, "noxfile.py next to it", &kCaution,
         "No noxfile.py next to it");
    // Some projects keep files of their own in bin/: Caution even beside the project file, and
    // without it bin/ and obj/ are anyone's folders.
    for (const char* name : {"bin", "obj"})
        both(out, "nativeBuilds", name, "Demo.csproj", &kCaution, "Some projects keep files of their own in it",
             nullptr, "");
    // A folder CMake configured, whatever its name; one holding the sources is the project itself.
    Layout marked{"a build folder CMake made", "mkdir -p app/release && touch app/CMakeLists.txt app/release/CMakeCache.txt",
                  "nativeBuilds", "app/release", &kSafe, "CMakeCache.txt inside"};
    write_payload(marked.make, "app/release");
    out.push_back(marked);
    out.push_back({"a build in the source tree", "mkdir -p src/app && touch src/app/CMakeLists.txt src/app/CMakeCache.txt",
                   "nativeBuilds", "src/app", nullptr, ""});
    out.push_back({"a Ninja build folder", "mkdir -p ninja/out-x && touch ninja/out-x/build.ninja", "nativeBuilds",
                   "ninja/out-x", &kSafe, "build.ninja inside"});
    // dist/: Safe only where the build script writes it.
    const std::string vite = R"({"scripts": {"build": "vite build"}})";
    const std::string echo = R"({"scripts": {"build": "echo nothing to build"}})";
    Layout by_script{"dist that the build script writes", "mkdir -p web && printf '%s' '" + vite + "' >web/package.json",
                     "frontendBuilds", "web/dist", &kSafe, "The build script in package.json writes it"};
    write_payload(by_script.make, "web/dist");
    Layout not_by_script{"dist that the build script does not write",
                         "mkdir -p docs && printf '%s' '" + echo + "' >docs/package.json", "frontendBuilds", "docs/dist",
                         &kCaution, "The build script in package.json does not write it"};
    write_payload(not_by_script.make, "docs/dist");
    Layout no_package{"dist without a package.json", "mkdir -p py", "frontendBuilds", "py/dist", &kCaution,
                      "No package.json next to it"};
    write_payload(no_package.make, "py/dist");
    out.insert(out.end(), {by_script, not_by_script, no_package});
    // What git says still counts: an ignored .next keeps Safe, a dist that git tracks is Risky.
    const std::string git = "export GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org "
                            "GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org && ";
    Layout ignored{"an ignored .next in a repository",
                   git + "mkdir -p repo && cd repo && git init -q && printf '.next/\\n' >.gitignore && touch package.json "
                         "&& git add . && git commit -qm one && cd ..",
                   "frontendBuilds", "repo/.next", &kSafe, "Nothing in it is tracked by git"};
    write_payload(ignored.make, "repo/.next");
    Layout tracked{"a dist that git tracks", "", "frontendBuilds", "lib/dist", &kRisky, "Holds files tracked by git"};
    tracked.make = git + "mkdir -p lib/dist && cd lib && printf '%s' '" + vite +
                   "' >package.json && head -c 4000 /dev/zero >dist/index.js && git init -q && git add . && "
                   "git commit -qm one && cd ..";
    out.push_back(ignored);
    out.push_back(tracked);
    return out;
}

// Every layout in a folder of its own below one home, each category scanned once.
TEST(ProjectBuilds, EveryLayoutWithItsMarkerAndWithout) {
    I18n::instance().set_language("en");
    TempHome home;
    const std::string h = home.path();
    std::vector<Layout> all = layouts();
    for (size_t k = 0; k < all.size(); ++k) {
        Layout& l = all[k];
        const std::string dir = "case" + std::to_string(k);
        ASSERT_EQ(sh("mkdir -p " + shq(h + "/" + dir) + " && cd " + shq(h + "/" + dir) + " && { " + l.make +
                     "; } >/dev/null 2>&1"),
                  0)
            << l.what << ": " << l.make;
        l.rel = dir + "/" + l.rel;
    }
    EXPECT_EQ(in_child([&] {
                  std::map<std::string, CatState> by_id;
                  std::string err;
                  for (const Layout& l : all) {
                      if (!by_id.count(l.id)) by_id[l.id] = scanned(l.id);
                      const std::string e = check_item(h, by_id[l.id], l.rel.c_str(), l.level, l.reason.c_str());
                      if (!e.empty()) err += l.what + ": " + e;
                  }
                  return err;
              }),
              "");
}

// What a package.json's build script writes, as a table.
TEST(ProjectBuilds, WhatTheBuildScriptWrites) {
    struct Case {
        const char* package;
        const char* tsconfig;
        const char* folder;
        bool writes;
    };
    const Case cases[] = {
        {R"({"scripts": {"build": "vite build"}})", "", "dist", true},
        {R"({"scripts": {"build": "vite build --outDir public"}})", "", "dist", false},
        {R"({"scripts": {"build": "rollup -c && cp -r assets dist/assets"}})", "", "dist", true},
        {R"({"scripts": {"build": "NODE_ENV=production npx webpack"}})", "", "dist", true},
        {R"({"scripts": {"build": "tsc -p ."}})", R"({"compilerOptions": {"outDir": "./dist"}})", "dist", true},
        // tsconfig.json may hold comments.
        {R"({"scripts": {"build": "tsc"}})", "{ // emitted here\n \"compilerOptions\": {\"outDir\": \"lib\"} }", "dist",
         false},
        {R"({"scripts": {"build": "npm run build:web", "build:web": "parcel build src/index.html"}})", "", "dist", true},
        {R"({"scripts": {"build": "yarn compile", "compile": "tsup src/index.ts"}})", "", "dist", true},
        {R"({"scripts": {"build": "npm run build"}})", "", "dist", false},
        {R"({"scripts": {"test": "vite build"}})", "", "dist", false},
        {R"({"scripts": {"build": "make"}})", "", "dist", false},
        {R"({"scripts": {"build": "ng build"}})", "", "dist", true},
        {"not json", "", "dist", false},
        {R"({"scripts": {"build": 7}})", "", "dist", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(build_scripts::writes(c.package, c.tsconfig, c.folder), c.writes) << c.package << " " << c.tsconfig;
}

// ---------------------------------------------------------------------------------------------
// What the real tools leave, made offline
// ---------------------------------------------------------------------------------------------

bool have(const char* tool) { return sh(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0; }

// Runs `commands` in the home and checks that the category lists `rel` with the reason.
void expect_made(const char* commands, const char* id, const char* rel, SafetyLevel level, const char* reason) {
    I18n::instance().set_language("en");
    TempHome home;
    const std::string h = home.path();
    ASSERT_EQ(sh("cd " + shq(h) + " && { " + commands + "; } >/dev/null 2>&1"), 0) << commands;
    EXPECT_EQ(in_child([&] { return check_item(h, scanned(id), rel, &level, reason); }), "");
}

TEST(ProjectBuilds, CMakeAndNinjaBuildFolders) {
    if (!have("cmake") || !have("ninja") || !have("cc")) GTEST_SKIP() << "needs cmake, ninja and a C compiler";
    const char* project = "mkdir -p hello && cd hello && printf 'cmake_minimum_required(VERSION 3.13)\\nproject(hello C)\\n"
                          "add_executable(hello main.c)\\n' >CMakeLists.txt && printf 'int main(void) { return 0; }\\n' "
                          ">main.c && ";
    expect_made((std::string(project) + "cmake -S . -B cmake-build-debug -G Ninja && cmake --build cmake-build-debug").c_str(),
                "nativeBuilds", "hello/cmake-build-debug", kSafe, "CMakeLists.txt next to it");
    expect_made((std::string(project) + "cmake -S . -B ../hello-release -G Ninja && cmake --build ../hello-release").c_str(),
                "nativeBuilds", "hello-release", kSafe, "CMakeCache.txt inside");
}

TEST(ProjectBuilds, AToxRun) {
    if (!have("tox")) GTEST_SKIP() << "tox is not installed";
    // One environment that installs nothing and runs a Python one-liner: no network needed.
    expect_made("mkdir -p lib && cd lib && printf '[tox]\\nskipsdist = true\\nenvlist = check\\n[testenv:check]\\n"
                "skip_install = true\\ncommands = python -c \"print(1)\"\\n' >tox.ini && "
                "PIP_NO_INDEX=1 tox -e check",
                "nativeBuilds", "lib/.tox", kSafe, "tox.ini next to it");
}

TEST(ProjectBuilds, APreCommitCache) {
    if (!have("pre-commit") || !have("git")) GTEST_SKIP() << "pre-commit is not installed";
    // A local hook needs no repository from the network; pre-commit still makes its cache.
    expect_made("export GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org "
                "GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org && mkdir -p repo && cd repo && git init -q && "
                "printf 'repos:\\n- repo: local\\n  hooks:\\n  - id: noop\\n    name: noop\\n    entry: \"true\"\\n"
                "    language: system\\n    pass_filenames: false\\n' >.pre-commit-config.yaml && "
                "git add . && pre-commit run --all-files",
                "preCommit", ".cache/pre-commit", kSafe, "");
}

} // namespace
