// SPDX-License-Identifier: GPL-3.0-or-later
// Where the project search looks: never inside an installed tool (editor servers and extensions,
// version managers, package stores, SDKs, Python installations, global npm prefixes) nor inside
// another row's place, while the user's own projects beside them are still found. Real tools
// make the fixtures where Debian or npm gives them.
#include "catalog.h"
#include "deletion_guard.h"
#include "fixture.h"
#include "installations.h"
#include "scanner.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

bool have(const char* tool) { return sh(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0; }

// The Debian interpreter, not a version manager's shim that the fixture home would not know.
std::string python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// An installation as its tool leaves it: the folder (below the home) that must never hold a
// hit, the shell commands that make it there (run in the home), and the variable that names it,
// if it is found through one.
struct Installed {
    const char* what;
    const char* root;
    std::string make;
    const char* variable = nullptr;
};

std::vector<Installed> installations_table() {
    const std::string py = python();
    // Python's own standard library holds a package called venv: an installation copies it.
    const std::string stdlib_venv = "cp -r \"$(" + py + " -c 'import venv, os; print(os.path.dirname(venv.__file__))')\"";
    const std::string install_python = py + " -m venv --without-pip --copies ";
    return {
        {"VS Code server build", ".vscode-server/bin/0123abcd",
         "mkdir -p .vscode-server/bin/0123abcd/out .vscode-server/bin/0123abcd/node_modules/x/build && cd "
         ".vscode-server/bin/0123abcd && echo '{}' >product.json && echo '{}' >package.json"},
        {"VS Code extension", ".vscode/extensions/pub.tool-1.2.3",
         "d=.vscode/extensions/pub.tool-1.2.3 && mkdir -p $d/out $d/node_modules/dep && echo '{}' >$d/package.json && "
         "touch $d/.vsixmanifest"},
        {"an editor's extensions elsewhere", "portable/data/extensions/pub.other-2.0.0",
         "d=portable/data/extensions/pub.other-2.0.0 && mkdir -p $d/out $d/node_modules && echo '{}' "
         ">$d/package.json && touch $d/.vsixmanifest"},
        {"bun install cache", ".bun/install/cache/jest-util@29.7.0@@@1",
         "d=.bun/install/cache/jest-util@29.7.0@@@1 && mkdir -p $d/build .bun/bin && echo '{}' >$d/package.json"},
        {"Go module cache (GOMODCACHE)", "gomod",
         "mkdir -p gomod/cache/download gomod/example.com/tool@v1.0.0/build && touch gomod/example.com/tool@v1.0.0/go.mod",
         "GOMODCACHE"},
        {"Go module cache of another GOPATH", "gp/pkg/mod",
         "d=gp/pkg/mod && mkdir -p $d/cache/download $d/example.com/lib@v1.2.0/build && touch "
         "$d/example.com/lib@v1.2.0/go.mod"},
        {"pyenv installation", ".pyenv/versions/3.11.7",
         "mkdir -p .pyenv/libexec && touch .pyenv/libexec/pyenv && " + install_python +
             ".pyenv/versions/3.11.7 && " + stdlib_venv + " .pyenv/versions/3.11.7/lib/python3*/"},
        {"a Python built into a prefix of its own", "opt/python",
         install_python + "opt/python && " + stdlib_venv + " opt/python/lib/python3*/"},
        {"conda installation", "miniconda3",
         install_python + "miniconda3 && mkdir -p miniconda3/conda-meta && " + stdlib_venv + " miniconda3/lib/python3*/"},
        {"conda elsewhere", "tools/mc", "mkdir -p tools/mc/conda-meta tools/mc/pkgs/x/build tools/mc/envs/a/venv"},
        {"nvm global packages", ".nvm/versions/node/v20.11.0",
         "mkdir -p .nvm && touch .nvm/nvm.sh && d=.nvm/versions/node/v20.11.0 && mkdir -p $d/lib/node_modules/npm/node_modules $d/bin && echo '{}' >$d/lib/node_modules/npm/package.json"},
        {"Android NDK", ".android-sdk/ndk/26.1.10909125",
         "d=.android-sdk/ndk/26.1.10909125 && mkdir -p $d/build/core $d/prebuilt && touch $d/source.properties "
         "$d/ndk-build"},
        {"Android SDK named by ANDROID_HOME", "sdks/android",
         "mkdir -p sdks/android/ndk/25.2.9519653/build sdks/android/platforms/android-34",
         "ANDROID_HOME"},
        {"rustup toolchain", ".rustup/toolchains/stable-x86_64-unknown-linux-gnu",
         "d=.rustup/toolchains/stable-x86_64-unknown-linux-gnu && mkdir -p $d/lib/rustlib/build && touch "
         ".rustup/settings.toml"},
        {"SDKMAN! candidates", ".sdkman/candidates/gradle/8.5",
         "mkdir -p .sdkman/candidates/gradle/8.5/lib/build .sdkman/bin && touch .sdkman/bin/sdkman-init.sh"},
        {"pnpm store in a project's drive", "data/.pnpm-store", "mkdir -p data/.pnpm-store/v3/files/00/build"},
        // Build folders of today's tools, each beside the marker that would make it a project's.
        {"a Python installation whose packages ship dist/ and bin/", "opt/py2",
         install_python + "opt/py2 && d=$(echo opt/py2/lib/python3*)/site-packages && mkdir -p $d/webui/dist "
                          "$d/tool/bin $d/tool/obj && echo '{\"scripts\": {\"build\": \"vite build\"}}' "
                          ">$d/webui/package.json && touch $d/tool/Tool.csproj"},
        {"conda with a web app's dist/", "tools/mc2",
         "mkdir -p tools/mc2/conda-meta tools/mc2/share/jupyter/lab/staging/dist && echo '{\"scripts\": {\"build\": "
         "\"webpack\"}}' >tools/mc2/share/jupyter/lab/staging/package.json"},
        {"opam root", ".opam",
         "mkdir -p .opam/opam-init .opam/repo .opam/default/.opam-switch/build/foo.1.0/_build && touch "
         ".opam/default/.opam-switch/build/foo.1.0/dune-project"},
        {"opam root elsewhere", "tools/opam",
         "mkdir -p tools/opam/opam-init tools/opam/repo tools/opam/5.1/lib/bar/_build && touch tools/opam/5.1/lib/bar/dune-project"},
        {"Elixir installation", "opt/elixir",
         "mkdir -p opt/elixir/bin opt/elixir/lib/elixir/ebin opt/elixir/lib/mix/_build && touch opt/elixir/bin/elixir "
         "opt/elixir/lib/mix/mix.exs"},
        {"Hex and Mix archives", ".mix", "mkdir -p .mix/archives/hex-2.0.6/_build && touch .mix/archives/hex-2.0.6/mix.exs"},
        {"Swift toolchain", "opt/swift-5.10",
         "d=opt/swift-5.10/usr && mkdir -p $d/bin $d/lib/swift $d/share/pm/.build && touch $d/bin/swift "
         "$d/share/pm/Package.swift"},
        {".NET SDK", ".dotnet",
         "mkdir -p .dotnet/sdk/8.0.100/templates/bin .dotnet/sdk/8.0.100/templates/obj && touch .dotnet/dotnet "
         ".dotnet/sdk/8.0.100/templates/Demo.csproj"},
        {".NET SDK elsewhere", "opt/dotnet",
         "mkdir -p opt/dotnet/sdk/8.0.100/x/bin opt/dotnet/shared/Microsoft.NETCore.App && touch opt/dotnet/dotnet "
         "opt/dotnet/sdk/8.0.100/x/X.csproj"},
        {"Flutter SDK", "sdks/flutter",
         "mkdir -p sdks/flutter/bin sdks/flutter/packages/flutter_tools/.dart_tool && touch sdks/flutter/bin/flutter "
         "sdks/flutter/packages/flutter_tools/pubspec.yaml"},
        {"Zig toolchain", "opt/zig",
         "mkdir -p opt/zig/lib/std opt/zig/lib/compiler/.zig-cache && touch opt/zig/zig opt/zig/lib/compiler/build.zig"},
        {"ghcup", ".ghcup", "mkdir -p .ghcup/ghc/9.4.8/src/x/dist-newstyle && touch .ghcup/ghc/9.4.8/src/x/x.cabal"},
    };
}

// The global npm prefix is made by npm itself, from a package packed here, offline.
const char kNpmPrefix[] =
    "export npm_config_update_notifier=false && mkdir -p pkg && cd pkg && "
    "printf '{\"name\": \"demo-tool\", \"version\": \"1.0.0\", \"bin\": {\"demo-tool\": \"cli.js\"}}\\n' >package.json && "
    "printf '#!/usr/bin/env node\\n' >cli.js && mkdir -p build && touch build/out.js && npm pack --offline && cd .. && "
    "npm install --global --offline --prefix \"$PWD/PREFIX\" ./pkg/demo-tool-1.0.0.tgz && "
    "mkdir -p PREFIX/lib/node_modules/demo-tool/node_modules/dep PREFIX/share/demo/dist && "
    "echo '{\"scripts\": {\"build\": \"vite build\"}}' >PREFIX/share/demo/package.json";

std::string hits_inside(const std::string& root) {
    std::string found;
    for (const CategoryDef& d : catalog::all()) {
        if (d.listing != ListingKind::Recursive) continue;
        for (const ScannedInfo& info : scanner::list(d))
            if (info.path == root || info.path.rfind(root + "/", 0) == 0) found += d.id + ": " + info.path + "\n";
    }
    return found;
}

std::string hit_paths() {
    std::string found;
    for (const CategoryDef& d : catalog::all())
        if (d.listing == ListingKind::Recursive)
            for (const ScannedInfo& info : scanner::list(d)) found += info.path + "\n";
    return found;
}

TEST(ProjectSearch, NothingOfAnInstalledToolIsOffered) {
    TempHome home;
    const std::string h = home.path();
    std::vector<Installed> table = installations_table();
    if (have("npm")) {
        std::string make = kNpmPrefix;
        for (const char* prefix : {".npm-global", "opt/node"}) {
            std::string m = make;
            for (size_t at; (at = m.find("PREFIX")) != std::string::npos;) m.replace(at, 6, prefix);
            table.push_back({prefix[0] == '.' ? "global npm prefix" : "a global npm prefix elsewhere", prefix, m});
        }
    }
    for (const Installed& i : table)
        ASSERT_EQ(sh("cd " + shq(h) + " && { " + i.make + "; } >/dev/null 2>&1"), 0) << i.what << ": " << i.make;
    // The user's own projects beside them: an npm project, a Python project with a venv python
    // made, a project in a folder named like a tool's folder below the home, and a clone of an
    // editor's own source, which git made.
    home.write_file("code/web/package.json");
    home.mkdirs("code/web/node_modules/left-pad");
    home.mkdirs("code/web/build");
    home.write_file("code/py/pyproject.toml");
    ASSERT_EQ(sh("cd " + shq(h) + " && " + python() + " -m venv --without-pip code/py/venv"), 0);
    home.write_file("code/sdk/package.json");
    home.mkdirs("code/sdk/out");
    ASSERT_EQ(sh("cd " + shq(h) + " && mkdir -p code/editor/out && cd code/editor && git init -q && echo '{}' >product.json"), 0);
    // And the new rows' hits in projects of the user's own.
    home.mkdirs("code/web/dist");
    home.write_file("code/native/CMakeLists.txt");
    home.mkdirs("code/native/cmake-build-debug");
    home.write_file("code/dotnet/App.csproj");
    home.mkdirs("code/dotnet/bin");
    EXPECT_EQ(in_child([&] {
                  for (const Installed& i : table)
                      if (i.variable) setenv(i.variable, (h + "/" + i.root).c_str(), 1);
                  std::string err;
                  for (const Installed& i : table) {
                      const std::string found = hits_inside(h + "/" + i.root);
                      if (!found.empty()) err += std::string(i.what) + " offered:\n" + found;
                  }
                  const std::string all = hit_paths();
                  for (const char* mine : {"code/web/node_modules", "code/web/build", "code/py/venv",
                                           "code/sdk/out", "code/editor/out", "code/web/dist",
                                           "code/native/cmake-build-debug", "code/dotnet/bin"})
                      if (all.find(h + "/" + mine + "\n") == std::string::npos)
                          err += std::string(mine) + " not offered; found:\n" + all;
                  return err;
              }),
              "");
}

// Every layout of the table says why it is left alone and can be recognised somewhere; a
// recognising entry list never starts with a pattern, which the search compares as a name.
TEST(ProjectSearch, EveryLayoutHasAReasonAndAWayToBeFound) {
    for (const installations::Layout& l : installations::layouts()) {
        SCOPED_TRACE(l.tool);
        EXPECT_GT(std::strlen(l.reason), 20u);
        EXPECT_FALSE(l.below_home.empty() && l.named.empty() && l.holds.empty());
        for (const char* h : l.holds) {
            const std::string first = std::string(h).substr(0, std::string(h).find('/'));
            EXPECT_EQ(first.find_first_of("*?["), std::string::npos) << h;
        }
    }
}

// A place of another row is never searched, even where a project search would find hits in it:
// the Poetry environments' folder and a cache moved into the projects folder.
TEST(ProjectSearch, AnotherRowsPlaceIsNeverEntered) {
    TempHome home;
    const std::string h = home.path();
    home.write_file("work/ci-cache/pip/project/package.json");
    home.mkdirs("work/ci-cache/pip/project/node_modules");
    home.write_file("work/app/package.json");
    home.mkdirs("work/app/node_modules");
    EXPECT_EQ(in_child([&] {
                  setenv("PIP_CACHE_DIR", (h + "/work/ci-cache/pip").c_str(), 1);
                  catalog::set_projects_root(h + "/work");
                  const std::string all = hit_paths();
                  std::string err;
                  if (all.find("ci-cache") != std::string::npos) err += "the pip cache was searched:\n" + all;
                  if (all.find(h + "/work/app/node_modules\n") == std::string::npos) err += "the project was missed\n";
                  return err;
              }),
              "");
}

// Run as root with HOME=/root, the home is /root: its projects are offered like any user's, and
// the guard still keeps the home and its folders. /root is a private tmpfs here.
TEST(ProjectSearch, TheHomeOfRootIsSearchedAndStillProtected) {
    TempHome scratch;
    const std::string r = in_child([&] {
        if (!private_mount_namespace() || mount("tmpfs", "/root", "tmpfs", 0, "size=4m") != 0) return std::string("SKIP");
        if (sh("mkdir -p /root/proj/node_modules/x /root/.cache/pip/http /root/.ssh && touch /root/proj/package.json") != 0)
            return std::string("setup");
        setenv("HOME", "/root", 1);
        for (const char* var : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) unsetenv(var);
        std::string err;
        if (hit_paths() != "/root/proj/node_modules\n") err += "projects found: '" + hit_paths() + "'\n";
        bool pip = false;
        for (const CategoryDef& d : catalog::all()) pip = pip || (d.id == "pipCache" && d.path == "/root/.cache/pip");
        if (!pip) err += "pip cache not offered\n";
        for (const char* kept : {"/root", "/root/.ssh", "/root/.cache", "/root/proj/.."})
            if (!deletion_guard::reason_key(kept)) err += std::string(kept) + " may go\n";
        for (const char* gone : {"/root/proj/node_modules", "/root/.cache/pip"})
            if (deletion_guard::reason_key(gone)) err += std::string(gone) + " refused\n";
        return err;
    });
    if (r == "SKIP") GTEST_SKIP() << "needs a private mount namespace (root)";
    EXPECT_EQ(r, "");
}

} // namespace
