// SPDX-License-Identifier: GPL-3.0-or-later
#include "evidence.h"

#include "build_scripts.h"
#include "git_facts.h"
#include "i18n.h"
#include "paths.h"
#include "item.h"
#include "scanner.h"
#include "strutil.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kBeside[] = "%s next to it";
const char kInside[] = "%s inside";
const char kBytecode[] = "Compiled Python files inside";
const char kNoBuildFile[] = "No build file next to it";
const char kNoneBeside[] = "No %s next to it";
const char kNoneInside[] = "No %s inside";
const char kNoBytecode[] = "No compiled Python file inside";
const char kNoProjectFile[] = "No project file: it may be the only copy of this environment";
const char kTracked[] = "Holds files tracked by git";
const char kOwnRepository[] = "Holds a git repository of its own";
const char kUntracked[] = "Nothing in it is tracked by git";
const char kNotIgnored[] = "Holds files git does not ignore";
const char kOutside[] = "Not in a git repository";
const char kUnreadable[] = "The git repository could not be read";
const char kScriptWrites[] = "The build script in package.json writes it";
const char kScriptSilent[] = "The build script in package.json does not write it";
const char kOwnFiles[] = "Some projects keep files of their own in it";

const char kCacheTag[] = "CACHEDIR.TAG";
// The first bytes of every cache directory tag, by the tag's own convention.
const char kCacheTagSignature[] = "Signature: 8a477f597d28d172789f06886806bc55";

// What shows that a tool made a folder of one name. The lists end with a null.
struct Rule {
    const char* name;
    const char* const* beside; // files or folders next to it
    const char* const* inside; // files or folders directly in it
    bool bytecode;             // a .pyc file directly in it
    const char* missing;       // the reason when none of them is there
    const char* missing_arg;
    // Files of a project, one of which must lie next to it: else nothing recreates it (null: none
    // asked for).
    const char* const* project = nullptr;
    // Only what the build script of the package.json beside it writes earns the level.
    bool by_build_script = false;
    // A reason that holds it at Caution even with its marker (null: none).
    const char* caution = nullptr;
};

const char* const kNone[] = {nullptr};
const char* const kBuildFiles[] = {"CMakeLists.txt",  "meson.build",         "Makefile",   "GNUmakefile",
                                   "build.gradle",    "build.gradle.kts",    "settings.gradle",
                                   "settings.gradle.kts", "setup.py",        "pyproject.toml", "package.json",
                                   "build.xml",       nullptr};
const char* const kBuildTrees[] = {"CMakeCache.txt", "build.ninja", ".ninja_log", "meson-private", kCacheTag, nullptr};
const char* const kJvmRustFiles[] = {"Cargo.toml", "pom.xml", "build.sbt", "project.clj", "build.sc", nullptr};
const char* const kJvmRustTrees[] = {kCacheTag, ".rustc_info.json", nullptr};
const char* const kPackageFiles[] = {"package.json", nullptr};
// Written by npm, pnpm, Yarn 1 and Yarn 2+ into the folder they fill.
const char* const kPackageTrees[] = {".package-lock.json", ".modules.yaml", ".yarn-integrity", ".yarn-state.yml",
                                     kCacheTag, nullptr};
const char* const kTagged[] = {kCacheTag, nullptr};
const char* const kVenvTrees[] = {"pyvenv.cfg", nullptr};
// What a virtual environment is made again from.
const char* const kPythonProjectFiles[] = {"pyproject.toml", "requirements.txt", "requirements", "setup.py",
                                           "setup.cfg", "Pipfile", "poetry.lock", "uv.lock", "environment.yml",
                                           "tox.ini", nullptr};
const char* const kGradleFiles[] = {"settings.gradle", "settings.gradle.kts", "build.gradle", "build.gradle.kts",
                                    "gradlew", nullptr};
const char* const kGradleTrees[] = {"buildOutputCleanup", nullptr};
const char* const kAngularFiles[] = {"angular.json", "package.json", nullptr};
const char* const kCMakeFiles[] = {"CMakeLists.txt", nullptr};
const char* const kZigFiles[] = {"build.zig", nullptr};
const char* const kStackFiles[] = {"stack.yaml", nullptr};
const char* const kCabalFiles[] = {"cabal.project", "*.cabal", nullptr};
// dune and mix build into _build, and so do rebar3 and Sphinx (beside its conf.py).
const char* const kUnderscoreBuildFiles[] = {"dune-project", "mix.exs", "rebar.config", "conf.py", nullptr};
const char* const kSwiftFiles[] = {"Package.swift", nullptr};
const char* const kDartFiles[] = {"pubspec.yaml", nullptr};
const char* const kToxFiles[] = {"tox.ini", nullptr};
const char* const kNoxFiles[] = {"noxfile.py", nullptr};
const char* const kDotnetFiles[] = {"*.csproj", "*.fsproj", "*.vbproj", nullptr};
const char* const kMarkedTrees[] = {"CMakeCache.txt", "build.ninja", nullptr};

const Rule kRules[] = {
    {"node_modules", kPackageFiles, kPackageTrees, false, kNoneBeside, "package.json"},
    {"build", kBuildFiles, kBuildTrees, false, kNoBuildFile, ""},
    {"out", kBuildFiles, kBuildTrees, false, kNoBuildFile, ""},
    {"target", kJvmRustFiles, kJvmRustTrees, false, kNoBuildFile, ""},
    {"__pycache__", kNone, kNone, true, kNoBytecode, ""},
    {".pytest_cache", kNone, kTagged, false, kNoneInside, kCacheTag},
    {".mypy_cache", kNone, kTagged, false, kNoneInside, kCacheTag},
    {".ruff_cache", kNone, kTagged, false, kNoneInside, kCacheTag},
    {"venv", kNone, kVenvTrees, false, kNoneInside, "pyvenv.cfg", kPythonProjectFiles},
    {".venv", kNone, kVenvTrees, false, kNoneInside, "pyvenv.cfg", kPythonProjectFiles},
    {".gradle", kGradleFiles, kGradleTrees, false, kNoBuildFile, ""},
    {".next", kPackageFiles, kTagged, false, kNoneBeside, "package.json"},
    {".nuxt", kPackageFiles, kTagged, false, kNoneBeside, "package.json"},
    {".svelte-kit", kPackageFiles, kTagged, false, kNoneBeside, "package.json"},
    {".turbo", kPackageFiles, kTagged, false, kNoneBeside, "package.json"},
    {".parcel-cache", kPackageFiles, kTagged, false, kNoneBeside, "package.json"},
    {".angular/cache", kAngularFiles, kTagged, false, kNoneBeside, "angular.json"},
    {".vite", kPackageFiles, kTagged, false, kNoneBeside, "package.json"},
    {".astro", kPackageFiles, kTagged, false, kNoneBeside, "package.json"},
    {".docusaurus", kPackageFiles, kTagged, false, kNoneBeside, "package.json"},
    {"storybook-static", kPackageFiles, kTagged, false, kNoneBeside, "package.json"},
    {".expo", kPackageFiles, kTagged, false, kNoneBeside, "package.json"},
    {"dist", kPackageFiles, kNone, false, kNoneBeside, "package.json", nullptr, true},
    {"cmake-build-*", kCMakeFiles, kBuildTrees, false, kNoneBeside, "CMakeLists.txt"},
    {".zig-cache", kZigFiles, kTagged, false, kNoneBeside, "build.zig"},
    {"zig-cache", kZigFiles, kTagged, false, kNoneBeside, "build.zig"},
    {"zig-out", kZigFiles, kTagged, false, kNoneBeside, "build.zig"},
    {".stack-work", kStackFiles, kTagged, false, kNoneBeside, "stack.yaml"},
    {"dist-newstyle", kCabalFiles, kTagged, false, kNoBuildFile, ""},
    {"_build", kUnderscoreBuildFiles, kTagged, false, kNoBuildFile, ""},
    {".build", kSwiftFiles, kTagged, false, kNoneBeside, "Package.swift"},
    {".dart_tool", kDartFiles, kTagged, false, kNoneBeside, "pubspec.yaml"},
    {".tox", kToxFiles, kTagged, false, kNoneBeside, "tox.ini"},
    {".nox", kNoxFiles, kTagged, false, kNoneBeside, "noxfile.py"},
    {"bin", kDotnetFiles, kNone, false, kNoBuildFile, "", nullptr, false, kOwnFiles},
    {"obj", kDotnetFiles, kNone, false, kNoBuildFile, "", nullptr, false, kOwnFiles},
};

// A folder of any name that a build tool's file inside marks (a CMake or Ninja build folder).
const Rule kMarkedBuild = {"", kNone, kMarkedTrees, false, kNoBuildFile, ""};

bool is_pattern(const char* name) { return std::strchr(name, '*') != nullptr; }

const Rule* rule_for(const std::string& name) {
    for (const Rule& r : kRules)
        if (name == r.name) return &r;
    for (const Rule& r : kRules)
        if (is_pattern(r.name) && fnmatch(r.name, name.c_str(), FNM_PERIOD) == 0) return &r;
    return nullptr;
}

// The rule of a hit and the folder of its project: the hit's parent, or for a hit named by a
// path (".angular/cache") the folder that holds the path.
std::pair<const Rule*, std::string> rule_of(const CategoryDef& def, const std::string& path) {
    for (const Rule& r : kRules)
        if (std::strchr(r.name, '/') && su::ends_with(path, std::string("/") + r.name))
            return {&r, path.substr(0, path.size() - std::strlen(r.name) - 1)};
    const Rule* by_name = rule_for(su::basename_of(path));
    return {by_name || def.marked_by.empty() ? by_name : &kMarkedBuild, su::parent_of(path)};
}

// A reason and the level it asks for at least.
struct Finding {
    Evidence reason;
    SafetyLevel at_least = SafetyLevel::Safe;
};

// A directory opened for looking only; closed with the object. -1 when it cannot be opened.
struct Dir {
    int fd = -1;
    explicit Dir(const std::string& display_path) {
        const std::string path = to_scan_path(display_path);
        fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOATIME);
        if (fd < 0 && errno == EPERM) fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    ~Dir() {
        if (fd >= 0) close(fd);
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
};

bool has_cache_tag(int dirfd) {
    // A FIFO or a device of that name is no tag, and is never waited on.
    struct stat st;
    if (fstatat(dirfd, kCacheTag, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    int fd = openat(dirfd, kCacheTag, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    char head[sizeof kCacheTagSignature - 1];
    const ssize_t n = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? read(fd, head, sizeof head) : -1;
    close(fd);
    return n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kCacheTagSignature, sizeof head) == 0;
}

bool present(int dirfd, const char* name) {
    if (dirfd < 0) return false;
    if (std::strcmp(name, kCacheTag) == 0) return has_cache_tag(dirfd);
    struct stat st;
    return fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The first entry of `dirfd` that the pattern matches; "" when none.
std::string matching(int dirfd, const char* pattern) {
    const int fd = dirfd < 0 ? -1 : dup(dirfd);
    DIR* d = fd < 0 ? nullptr : fdopendir(fd);
    if (!d) {
        if (fd >= 0) close(fd);
        return "";
    }
    rewinddir(d);
    std::string found;
    while (const dirent* e = readdir(d))
        if (fnmatch(pattern, e->d_name, FNM_PERIOD) == 0) {
            found = e->d_name;
            break;
        }
    closedir(d);
    return found;
}

// The first of the names (or shell patterns) present; "" when none is.
std::string first_present(int dirfd, const char* const* names) {
    for (; *names; ++names) {
        if (is_pattern(*names)) {
            const std::string found = matching(dirfd, *names);
            if (!found.empty()) return found;
        } else if (present(dirfd, *names)) {
            return *names;
        }
    }
    return "";
}

// The text of a small regular file in `dirfd`, never waited on; "" for anything else.
std::string small_file(int dirfd, const char* name) {
    struct stat st;
    if (dirfd < 0 || fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > (1 << 20))
        return "";
    const int fd = openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return "";
    std::string text;
    char buf[4096];
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        for (ssize_t n; text.size() < (1 << 20) && (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

bool holds_bytecode(int dirfd) {
    if (dirfd < 0) return false;
    const int fd = dup(dirfd);
    DIR* d = fd < 0 ? nullptr : fdopendir(fd);
    if (!d) {
        if (fd >= 0) close(fd);
        return false;
    }
    bool found = false;
    while (const dirent* e = readdir(d))
        if ((e->d_type == DT_REG || e->d_type == DT_UNKNOWN) && su::ends_with(e->d_name, ".pyc")) {
            found = true;
            break;
        }
    closedir(d);
    return found;
}

// Whether the build script of the package.json in `parent_fd` writes the folder `name`.
bool written_by_build_script(int parent_fd, const std::string& name) {
    return build_scripts::writes(small_file(parent_fd, "package.json"), small_file(parent_fd, "tsconfig.json"), name);
}

Finding marker_of(const Rule* rule, int parent_fd, int hit_fd, const std::string& hit_name) {
    if (!rule) return {{kNoBuildFile, ""}, SafetyLevel::Caution};
    const std::string beside = first_present(parent_fd, rule->beside);
    if (!beside.empty() && rule->by_build_script) {
        if (written_by_build_script(parent_fd, hit_name)) return {{kScriptWrites, ""}};
        return {{kScriptSilent, ""}, SafetyLevel::Caution};
    }
    if (!beside.empty()) return {{kBeside, beside}};
    const std::string inside = first_present(hit_fd, rule->inside);
    if (!inside.empty()) {
        if (!rule->project || !first_present(parent_fd, rule->project).empty()) return {{kInside, inside}};
        return {{kNoProjectFile, ""}, SafetyLevel::Risky};
    }
    if (rule->bytecode && holds_bytecode(hit_fd)) return {{kBytecode, ""}};
    return {{rule->missing, rule->missing_arg}, SafetyLevel::Caution};
}

// What the repositories around a hit say of it.
struct GitView {
    bool held = false;         // a work tree holds it
    bool all_read = true;      // every repository around it could be read
    bool tracked = false;      // one of them tracks something inside
    bool untracked = false;    // its own (the innermost) holds files there that it neither tracks nor ignores
};

Finding git_of(const GitView& v, int hit_fd) {
    if (present(hit_fd, ".git")) return {{kOwnRepository, ""}, SafetyLevel::Risky};
    if (v.tracked) return {{kTracked, ""}, SafetyLevel::Risky};
    if (!v.all_read) return {{kUnreadable, ""}, SafetyLevel::Caution};
    if (!v.held) return {{kOutside, ""}};
    if (v.untracked) return {{kNotIgnored, ""}, SafetyLevel::Caution};
    return {{kUntracked, ""}};
}

// The hit's path below the work tree root.
std::string relative_to(const std::string& root, const std::string& path) {
    if (root == "/") return path.substr(1);
    return path.size() > root.size() + 1 ? path.substr(root.size() + 1) : std::string();
}

// What one repository is asked: the hits inside its work tree.
struct Question {
    std::vector<std::string> folders; // relative to its root
    std::vector<bool> innermost;      // whether it is the hit's own repository
    std::vector<size_t> items;        // the item of each folder
};

// Asks one repository on a thread of its own, within the limits; a repository that does not answer
// in time (or at all) could not be read.
git_facts::Facts ask(const std::string& root, const Question& q, const evidence::Limits& limits,
                     scanner::Ending& ending) {
    auto out = std::make_shared<git_facts::Facts>();
    const bool answered = scanner::with_deadline<bool>(
        limits.seconds, false,
        [out, root, folders = q.folders, innermost = q.innermost, home = limits.home] {
            *out = git_facts::read(root, folders, innermost, home);
            return true;
        },
        limits.cancel, limits.out_of_time, &ending);
    return answered ? std::move(*out) : git_facts::Facts{};
}

void take(const git_facts::Facts& facts, const Question& q, std::vector<GitView>& views) {
    for (size_t k = 0; k < q.items.size(); ++k) {
        GitView& v = views[q.items[k]];
        if (facts.state == git_facts::State::Bare) continue;
        v.held = true;
        if (facts.state == git_facts::State::Unreadable) {
            v.all_read = false;
            continue;
        }
        v.tracked = v.tracked || facts.tracked[k];
        v.untracked = v.untracked || (q.innermost[k] && facts.untracked[k]);
    }
}

// What git says of every item. A repository is looked for no higher than the home or the projects
// root; every repository around an item is asked, as an outer one may track what an inner one does
// not. False when the cancel came first (the items not reached could not be read).
bool git_views(const std::vector<Item>& items, const evidence::Limits& limits, std::vector<GitView>& views) {
    git_facts::Finder finder({limits.home, limits.projects_root});
    std::map<std::string, Question> questions;
    for (size_t k = 0; k < items.size(); ++k) {
        const std::vector<std::string>& roots = finder.around(su::parent_of(items[k].path));
        for (size_t j = 0; j < roots.size(); ++j) {
            Question& q = questions[roots[j]];
            q.folders.push_back(relative_to(roots[j], items[k].path));
            q.innermost.push_back(j == 0);
            q.items.push_back(k);
        }
    }
    views.assign(items.size(), GitView{});
    scanner::Ending ending = scanner::Ending::Done;
    bool late = false;
    for (const auto& [root, q] : questions) {
        // Once the cancel came or the time is up, the repositories left are not read.
        late = late || ending == scanner::Ending::Cancelled || (limits.out_of_time && *limits.out_of_time);
        take(late ? git_facts::Facts{} : ask(root, q, limits, ending), q, views);
    }
    return ending != scanner::Ending::Cancelled;
}

void apply(Item& it, Finding f) {
    if (f.at_least > it.safety) {
        it.safety = f.at_least;
        f.reason.lowers = true;
    }
    it.evidence.push_back(std::move(f.reason));
}

} // namespace

namespace evidence {

bool assess(const CategoryDef& def, std::vector<Item>& items, const Limits& limits) {
    if (def.listing != ListingKind::Recursive) return true;
    std::vector<GitView> views;
    const bool whole = git_views(items, limits, views);
    for (size_t k = 0; k < items.size(); ++k) {
        Item& it = items[k];
        const auto [rule, project] = rule_of(def, it.path);
        const Dir parent_dir(project);
        const Dir hit_dir(it.path);
        it.evidence.clear();
        apply(it, marker_of(rule, parent_dir.fd, hit_dir.fd, su::basename_of(it.path)));
        if (rule && rule->caution) apply(it, {{rule->caution, ""}, SafetyLevel::Caution});
        apply(it, git_of(views[k], hit_dir.fd));
    }
    return whole;
}

std::string text(const Evidence& e) {
    const I18n& i18n = I18n::instance();
    return e.arg.empty() ? std::string(i18n.tr(e.key.c_str())) : i18n.trf(e.key.c_str(), e.arg.c_str());
}

bool knows(const std::string& hit_name) {
    for (const Rule& r : kRules)
        if (hit_name == r.name) return true;
    return false;
}

} // namespace evidence
