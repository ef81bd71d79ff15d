// SPDX-License-Identifier: GPL-3.0-or-later
#include "installations.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace installations {

namespace {

// Tells which folders belong to an installed tool, using one table of layouts that is searched in
// three ways: by path below the home folder, by folder name and by what a folder contains. The
// search by content, recognise(), first reduces the caller's entry names to those that begin some
// pattern, so a folder with none of them costs no system call. What is left goes to is_layout()
// row by row, and present() then walks the longer patterns on disk, one component at a time, from
// the folder's descriptor. The table and the set derived from it are built on first use and kept
// until the process ends.
const char kEditorOwn[] = "the editor's own code: its out/ and node_modules/ are what it runs";
const char kManaged[] = "versions a manager installed: their build/ and node_modules/ came with them";
const char kStore[] = "a package store or cache: every folder in it is a downloaded package's";
const char kToolchain[] = "a toolchain or SDK: its build/ and lib/ folders are part of it";
const char kPython[] = "a Python installation: its venv/ and build/ are modules of the standard library or "
                       "of installed packages";

// Row order matters, because the searches return the first row that fits: a folder with
// bin/python3, lib/python3.11 and conda-meta is reported as a Python installation, not as conda.
// After the two texts come the lists below_home, named, holds and lacks. A row with nothing in
// holds, such as Deno, cannot be recognised by content.
std::vector<Layout>* make_table() {
    return new std::vector<Layout>{
        {"VS Code server", kEditorOwn,
         {".vscode-server", ".vscode-server-insiders", ".vscodium-server", ".cursor-server", ".windsurf-server"},
         {},
         {"product.json", "out"},
         // A clone of an editor's own source has them too, and its out/ is the user's build.
         {".git"}},
        {"editor extensions", kEditorOwn,
         {".vscode/extensions", ".vscode-insiders/extensions", ".vscode-oss/extensions", ".cursor/extensions",
          ".windsurf/extensions"},
         {},
         {".vsixmanifest"},
         {}},
        {"nvm", kManaged, {".nvm"}, {}, {"nvm.sh"}, {}},
        {"pyenv", kManaged, {".pyenv"}, {}, {"libexec/pyenv"}, {}},
        {"SDKMAN!", kManaged, {".sdkman"}, {}, {"bin/sdkman-init.sh"}, {}},
        {"rustup", kManaged, {".rustup"}, {}, {"settings.toml", "toolchains"}, {}},
        {"Rust toolchain", kToolchain, {}, {}, {"lib/rustlib"}, {}},
        {"Cargo home", kStore, {".cargo"}, {}, {"registry/index"}, {}},
        {"other version managers", kManaged,
         {".asdf", ".volta", ".nodenv", ".rbenv", ".goenv", ".jenv", ".local/share/mise", ".local/share/fnm"},
         {},
         {"asdf.sh"},
         {}},
        {"Go module cache", kStore, {"go/pkg"}, {}, {"cache/download"}, {}},
        {"Go toolchain", kToolchain, {}, {}, {"VERSION", "pkg/tool"}, {}},
        {"bun", kStore, {".bun"}, {}, {"install/cache"}, {}},
        {"pnpm store", kStore, {".pnpm-store", ".local/share/pnpm"}, {".pnpm-store"}, {}, {}},
        {"Deno", kStore, {".deno"}, {}, {}, {}},
        {"Android SDK", kToolchain, {"Android/Sdk", "Android/sdk", ".android-sdk"}, {}, {"licenses", "platform-tools"}, {}},
        // Every package the SDK manager installs (an NDK, build tools, a platform) carries this file.
        {"Android SDK package", kToolchain, {}, {}, {"source.properties"}, {}},
        {"Python installation", kPython, {".local/lib"}, {}, {"bin/python*", "lib/python*.*"}, {}},
        {"conda", kPython, {"miniconda3", "anaconda3", "miniforge3", "mambaforge", ".conda"}, {}, {"conda-meta"}, {}},
        {"pipx and pipenv environments", kPython, {".local/pipx", ".local/share/virtualenvs", ".local/share/pipx"},
         {}, {}, {}},
        {"global npm prefix", kManaged, {".npm-global", ".npm-packages"}, {}, {"lib/node_modules"},
         {"package.json", "lib/package.json"}},
        // The trees of today's compilers and their package managers: their _build/, .build/, bin/
        // and dist/ folders are what they ship or what their packages were built into.
        {"opam", kManaged, {".opam"}, {}, {"opam-init", "repo"}, {}},
        {"Elixir and Hex", kStore, {".mix", ".hex", ".kiex"}, {}, {"bin/elixir", "lib/elixir"}, {}},
        {"Swift toolchain", kToolchain, {".swiftpm", ".local/share/swiftly"}, {}, {"usr/bin/swift*", "usr/lib/swift"}, {}},
        {"Haskell toolchains", kManaged, {".ghcup", ".stack", ".cabal"}, {}, {"bin/ghc*", "lib/ghc-*"}, {}},
        {".NET SDK", kToolchain, {".dotnet"}, {}, {"dotnet", "sdk", "shared/Microsoft.NETCore.App"}, {}},
        {"Flutter SDK", kToolchain, {}, {}, {"bin/flutter", "packages/flutter_tools"}, {}},
        {"Dart SDK", kToolchain, {}, {}, {"bin/dart", "lib/_internal"}, {}},
        {"Zig toolchain", kToolchain, {}, {}, {"zig", "lib/std"}, {}},
    };
}

// "bin/python*" gives "bin", and "nvm.sh" is returned whole. The result is compared as plain text
// with entry names, so a wildcard in a pattern of holds works only after its first slash.
std::string first_component(const char* pattern) {
    const char* slash = std::strchr(pattern, '/');
    return slash ? std::string(pattern, slash) : std::string(pattern);
}

const std::unordered_set<std::string>& first_components() {
    static const auto* set = [] {
        auto* out = new std::unordered_set<std::string>;
        for (const Layout& l : layouts())
            for (const char* h : l.holds) out->insert(first_component(h));
        return out;
    }();
    return *set;
}

bool has_pattern(const std::string& component) { return component.find_first_of("*?[") != std::string::npos; }

bool matches_from(int fd, const std::vector<std::string>& parts, size_t at);

// The entry `name` of `fd` matches the rest of the parts from `at` on.
bool entry_matches(int fd, const char* name, const std::vector<std::string>& parts, size_t at) {
    // The last component only has to exist, so it is not opened and may be a file, a folder or
    // even a dangling link.
    if (at == parts.size()) return true;
    // A component in the middle must be a real folder. O_NOFOLLOW makes a link fail here, which
    // keeps the walk from leaving the folder being examined.
    const int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return false;
    const bool found = matches_from(sub, parts, at);
    close(sub);
    return found;
}

// Some entry below `fd` matches parts[at..]; links are looked at, never followed.
bool matches_from(int fd, const std::vector<std::string>& parts, size_t at) {
    const std::string& part = parts[at];
    if (!has_pattern(part)) {
        struct stat st;
        return fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && entry_matches(fd, part.c_str(), parts, at + 1);
    }
    // Opening "." gives the listing a read position of its own; a dup() would share it with fd,
    // and the next pattern's listing could then start at the end. It also lets closedir() close
    // this descriptor while the caller's stays open.
    const int copy = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = copy < 0 ? nullptr : fdopendir(copy);
    if (!d) {
        // fdopendir() takes over the descriptor only when it succeeds, so after a failure it must
        // be closed here.
        if (copy >= 0) close(copy);
        return false;
    }
    bool found = false;
    while (!found)
        if (const dirent* e = readdir(d)) {
            // FNM_PERIOD keeps a leading wildcard from matching names that start with a dot, "."
            // and ".." among them. When an entry fits but the rest of the pattern fails below it,
            // the loop goes on to the next entry.
            found = fnmatch(part.c_str(), e->d_name, FNM_PERIOD) == 0 && entry_matches(fd, e->d_name, parts, at + 1);
        } else {
            // A read error ends the loop just as the end of the folder does, and counts as no
            // match.
            break;
        }
    closedir(d);
    return found;
}

bool present(int fd, const char* pattern) {
    std::vector<std::string> parts;
    // "lib/python*.*" becomes "lib" and "python*.*". An empty pattern yields no parts and must not
    // reach matches_from(), which reads parts[at] unchecked.
    for (const char* p = pattern; *p;) {
        const char* slash = std::strchr(p, '/');
        parts.emplace_back(p, slash ? slash : p + std::strlen(p));
        p = slash ? slash + 1 : p + std::strlen(p);
    }
    return !parts.empty() && matches_from(fd, parts, 0);
}

bool is_layout(int fd, const Layout& l, const std::vector<std::string>& found) {
    if (l.holds.empty()) return false;
    // This pass costs no system call. For entries bin, lib and share, found holds bin and lib, so
    // the Python row passes here and its two patterns are then looked up on disk.
    for (const char* h : l.holds)
        if (std::find(found.begin(), found.end(), first_component(h)) == found.end()) return false;
    // A pattern without a slash was already proven by the name list, so only the deeper ones need
    // the disk.
    for (const char* h : l.holds)
        if (std::strchr(h, '/') && !present(fd, h)) return false;
    // Looked up on disk because found cannot answer this: recognise() keeps only names that begin
    // a pattern of holds, so a ".git" entry has been dropped from it.
    for (const char* absent : l.lacks)
        if (present(fd, absent)) return false;
    return true;
}

} // namespace

const std::vector<Layout>& layouts() {
    static const std::vector<Layout>* table = make_table();
    return *table;
}

// The paths are not checked for existence. An empty home gives no paths, as joining would
// otherwise produce ones at the root, such as "/.nvm".
std::vector<std::string> home_folders(const std::string& home) {
    std::vector<std::string> out;
    if (home.empty()) return out;
    for (const Layout& l : layouts())
        for (const char* rel : l.below_home) out.push_back(home + "/" + rel);
    return out;
}

// Compares the whole name, case included, so pass a single folder name and not a path. The pointer
// leads into the permanent table: it stays valid and must not be freed.
const Layout* named(const char* name) {
    for (const Layout& l : layouts())
        for (const char* n : l.named)
            if (std::strcmp(n, name) == 0) return &l;
    return nullptr;
}

// The names must be the entries of the folder behind dir_fd, since a first component missing from
// them rules a row out without a look at the disk. The descriptor stays the caller's to close.
const Layout* recognise(int dir_fd, const std::vector<std::string>& names) {
    const std::unordered_set<std::string>& firsts = first_components();
    std::vector<std::string> found;
    for (const std::string& n : names)
        if (firsts.count(n)) found.push_back(n);
    if (found.empty()) return nullptr;
    for (const Layout& l : layouts())
        if (is_layout(dir_fd, l, found)) return &l;
    return nullptr;
}

} // namespace installations
