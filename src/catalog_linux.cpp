#include "catalog.h"

#include "paths.h"

#include <algorithm>
#include <mutex>
#include <sys/stat.h>

namespace catalog {

namespace {

struct GroupInfo {
    const char* key; // the group's name in vornix-report's JSON
    const char* title;
    Glyph glyph;
    const char* color;
};

const GroupInfo kGroups[] = {
    {"ides", "IDEs & editors", Glyph::Code, "#FF5B54"},
    {"android", "Android", Glyph::Phone, "#FF8A2B"},
    {"java", "Java & Gradle", Glyph::Cube, "#FFB020"},
    {"javascript", "JavaScript & Node", Glyph::Box, "#FF3D91"},
    {"python", "Python", Glyph::Snake, "#FF7EB0"},
    {"otherLangs", "Rust, Go & others", Glyph::Gear, "#FF9C6B"},
    {"projects", "Your projects", Glyph::Folder, "#FF599E"},
    {"logs", "Logs", Glyph::Doc, "#FFD93D"},
};

struct SafetyInfo {
    const char* key; // the level's name in vornix-report's JSON
    const char* title;
    const char* explanation;
    const char* color;
};

const SafetyInfo kSafety[] = {
    {"safe", "Safe", "Recreated automatically on the next build or launch.", "#34A853"},
    {"caution", "Caution", "Recreated or downloaded again when needed — costs time, not data.", "#F5A623"},
    {"risky", "Risky", "May hold data that cannot be recreated.", "#E5484D"},
};

const GroupInfo* group_info(GroupKind g) {
    auto i = static_cast<int32_t>(g);
    return i >= 0 && i < static_cast<int32_t>(GroupKind::_Count) ? &kGroups[i] : nullptr;
}

const SafetyInfo* safety_info(SafetyLevel s) {
    auto i = static_cast<int32_t>(s);
    return i >= 0 && i <= static_cast<int32_t>(SafetyLevel::Risky) ? &kSafety[i] : nullptr;
}

// Guards the projects root and the catalog cache; never taken twice by one thread.
std::mutex g_mutex;
std::string g_projects_root;
std::vector<CategoryDef> g_cached;
// No path equals this, so the first call of all() always builds.
std::string g_built_for = "\x01";

// The caller holds g_mutex.
std::string root_locked() { return g_projects_root.empty() ? real_home() : g_projects_root; }

std::string h(const std::string& rel) {
    std::string home = real_home();
    return home.empty() ? std::string() : home + "/" + rel;
}

bool dir_exists(const std::string& p) {
    struct stat st;
    return !p.empty() && stat(to_scan_path(p).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Inside a sandbox the variables describe the sandbox, not the user's real folders.
std::string xdg(const char* var, const char* fallback) {
    if (!running_in_snap() && !running_in_flatpak()) {
        const std::string v = env_value(var);
        if (!v.empty() && v[0] == '/') return v;
    }
    return h(fallback);
}

std::string android_sdk() {
    for (const char* var : {"ANDROID_HOME", "ANDROID_SDK_ROOT"}) {
        const std::string v = env_value(var);
        if (dir_exists(v)) return v;
    }
    for (const char* rel : {"Android/Sdk", "Android/sdk", ".android-sdk"}) {
        std::string p = h(rel);
        if (dir_exists(p)) return p;
    }
    return "";
}

// A base directory joined with a suffix that begins with "/"; empty when there is no base.
std::string under(const std::string& base, const char* suffix) {
    return base.empty() ? std::string() : base + suffix;
}

// The rows searched for below the projects root. The claimed names come from here,
// not from the built list, so they hold even when the projects root is missing.
struct ProjectRow {
    const char* id;
    const char* title;
    const char* sub;
    Glyph icon;
    const char* names[4]; // unused slots stay null; a plain array needs no destruction at exit
    SafetyLevel safety;
};

std::vector<std::string> names_of(const ProjectRow& row) {
    std::vector<std::string> out;
    for (const char* name : row.names)
        if (name) out.push_back(name);
    return out;
}

const ProjectRow kProjectRows[] = {
    {"nodeModules", "node_modules", "Dependency folders in your projects — npm install restores them",
     Glyph::Folder, {"node_modules"}, SafetyLevel::Safe},
    {"buildDirs", "Build output", "build, out and target folders in your projects", Glyph::Cube,
     {"build", "out", "target"}, SafetyLevel::Safe},
    {"pycache", "__pycache__", "Compiled Python bytecode in your projects", Glyph::Snake,
     {"__pycache__", ".pytest_cache", ".mypy_cache", ".ruff_cache"}, SafetyLevel::Safe},
    {"venvs", "Virtual environments", "venv and .venv folders — recreated from requirements", Glyph::Snake,
     {"venv", ".venv"}, SafetyLevel::Caution},
    {"gradleProject", "Project Gradle caches", ".gradle folders inside your projects", Glyph::Box, {".gradle"},
     SafetyLevel::Safe},
};

CategoryDef make_def(const char* id, GroupKind g, const char* title, const char* sub, Glyph icon,
                     std::string path, ListingKind listing, SafetyLevel safety) {
    CategoryDef d;
    d.id = id;
    d.group = g;
    d.title = title;
    d.subtitle = sub;
    d.glyph = icon;
    d.path = std::move(path);
    d.listing = listing;
    d.safety = safety;
    return d;
}

struct Builder {
    std::vector<CategoryDef> out;
    bool every = false; // keeps the rows whose folder is missing too

    void add(CategoryDef def) {
        if (every || (!def.path.empty() && dir_exists(def.path))) out.push_back(std::move(def));
    }
    void dirs(const char* id, GroupKind g, const char* title, const char* sub, Glyph icon, std::string path,
              SafetyLevel safety, bool keep_newest) {
        CategoryDef d = make_def(id, g, title, sub, icon, std::move(path), ListingKind::ChildDirectories, safety);
        d.keep_newest = keep_newest;
        add(std::move(d));
    }
    void items(const char* id, GroupKind g, const char* title, const char* sub, Glyph icon, std::string path,
               SafetyLevel safety) {
        add(make_def(id, g, title, sub, icon, std::move(path), ListingKind::ChildItems, safety));
    }
    void whole(const char* id, GroupKind g, const char* title, const char* sub, Glyph icon, std::string path,
               SafetyLevel safety) {
        add(make_def(id, g, title, sub, icon, std::move(path), ListingKind::SelfFolder, safety));
    }
    void recursive(const char* id, GroupKind g, const char* title, const char* sub, Glyph icon,
                   std::vector<std::string> names, SafetyLevel safety, const std::string& root) {
        CategoryDef d = make_def(id, g, title, sub, icon, root, ListingKind::Recursive, safety);
        d.names = std::move(names);
        add(std::move(d));
    }
};

void add_ide_rows(Builder& b, const std::string& cache, const std::string& config) {
    const GroupKind g = GroupKind::Ides;
    b.dirs("jetbrainsCaches", g, "JetBrains caches",
           "IntelliJ IDEA, PyCharm, WebStorm, CLion — one folder per version", Glyph::Code,
           under(cache, "/JetBrains"), SafetyLevel::Safe, false);
    b.dirs("eclipseP2", g, "Eclipse bundle pool", "~/.p2 — plug-in bundles left behind by updates", Glyph::Puzzle,
           h(".p2/pool/plugins"), SafetyLevel::Caution, false);
    b.dirs("eclipseConfig", g, "Eclipse configuration cache", "~/.eclipse — OSGi and index caches per installation",
           Glyph::Code, h(".eclipse"), SafetyLevel::Safe, false);
    b.whole("eclipseHistory", g, "Eclipse local history", "Every saved version of your files in the workspace",
            Glyph::Doc, h("eclipse-workspace/.metadata/.plugins/org.eclipse.core.resources/.history"),
            SafetyLevel::Caution);
    b.dirs("vscodeCachedData", g, "VS Code — CachedData", "One bundle per version the editor has ever run",
           Glyph::Code, under(config, "/Code/CachedData"), SafetyLevel::Safe, false);
    b.whole("vscodeCache", g, "VS Code — Cache", "Network and blob cache", Glyph::Code, under(config, "/Code/Cache"),
            SafetyLevel::Safe);
    b.whole("vscodeCodeCache", g, "VS Code — Code Cache", "Compiled JavaScript bytecode", Glyph::Code,
            under(config, "/Code/CachedProfilesData"), SafetyLevel::Safe);
    b.dirs("vscodeExtensions", g, "VS Code — extensions", "Installed extensions, older versions included",
           Glyph::Puzzle, h(".vscode/extensions"), SafetyLevel::Caution, false);
    b.dirs("androidStudioCaches", g, "Android Studio caches", "One folder per Android Studio version", Glyph::Wrench,
           under(cache, "/Google"), SafetyLevel::Safe, false);
}

void add_android_rows(Builder& b, const std::string& sdk) {
    const GroupKind g = GroupKind::Android;
    b.dirs("androidBuildTools", g, "SDK build tools", "Old build-tools versions (the newest is kept)",
           Glyph::Wrench, under(sdk, "/build-tools"), SafetyLevel::Caution, true);
    b.dirs("androidPlatforms", g, "SDK platforms", "Installed Android API levels", Glyph::Layers,
           under(sdk, "/platforms"), SafetyLevel::Caution, true);
    b.dirs("androidSystemImages", g, "System images", "Emulator system images — usually the biggest item here",
           Glyph::Phone, under(sdk, "/system-images"), SafetyLevel::Caution, false);
    b.dirs("androidSources", g, "SDK sources", "Android source code per API level", Glyph::Doc,
           under(sdk, "/sources"), SafetyLevel::Safe, false);
    b.dirs("androidNdk", g, "NDK", "Native development kits (the newest is kept)", Glyph::Layers,
           under(sdk, "/ndk"), SafetyLevel::Caution, true);
    b.dirs("androidCmake", g, "SDK CMake", "CMake versions installed by the SDK manager", Glyph::Wrench,
           under(sdk, "/cmake"), SafetyLevel::Caution, true);
    b.whole("androidEmulatorCache", g, "Emulator caches", "Downloaded emulator artefacts", Glyph::Box,
            under(sdk, "/.temp"), SafetyLevel::Safe);
    b.items("avds", g, "Emulators (AVDs)", "Created Android emulators including their data", Glyph::Phone,
            h(".android/avd"), SafetyLevel::Risky);
    b.whole("androidCache", g, "Android SDK download cache", "~/.android/cache — installer downloads", Glyph::Box,
            h(".android/cache"), SafetyLevel::Safe);
    b.whole("androidBuildCache", g, "Android build cache", "~/.android/build-cache", Glyph::Box,
            h(".android/build-cache"), SafetyLevel::Safe);
}

void add_java_rows(Builder& b, const std::string& cache) {
    const GroupKind g = GroupKind::Java;
    b.dirs("gradleCaches", g, "Gradle caches", "Downloaded dependencies and the build cache", Glyph::Box,
           h(".gradle/caches"), SafetyLevel::Safe, false);
    b.dirs("gradleDists", g, "Gradle distributions", "Gradle versions unpacked by the wrapper", Glyph::Cube,
           h(".gradle/wrapper/dists"), SafetyLevel::Safe, false);
    b.dirs("gradleDaemon", g, "Gradle daemon logs", "One log directory per Gradle version", Glyph::Doc,
           h(".gradle/daemon"), SafetyLevel::Safe, false);
    b.dirs("mavenRepo", g, "Maven repository", "~/.m2 — downloaded Java dependencies", Glyph::Box,
           h(".m2/repository"), SafetyLevel::Caution, false);
    b.dirs("ivyCache", g, "Ivy cache", "~/.ivy2 — Scala and SBT dependencies", Glyph::Box, h(".ivy2/cache"),
           SafetyLevel::Safe, false);
    b.whole("coursierCache", g, "Coursier cache", "SBT and Scala CLI artefact cache", Glyph::Box,
            under(cache, "/coursier"), SafetyLevel::Safe);
    b.dirs("sbtBoot", g, "SBT boot", "~/.sbt — bootstrapped SBT and Scala versions", Glyph::Cube, h(".sbt/boot"),
           SafetyLevel::Safe, false);
}

void add_javascript_rows(Builder& b, const std::string& cache, const std::string& data) {
    const GroupKind g = GroupKind::JavaScript;
    b.whole("npmCache", g, "npm cache", "~/.npm/_cacache", Glyph::Box, h(".npm/_cacache"), SafetyLevel::Safe);
    b.whole("yarnCache", g, "Yarn cache", "Downloaded packages", Glyph::Box, under(cache, "/yarn"),
            SafetyLevel::Safe);
    b.whole("pnpmStore", g, "pnpm store", "Shared package store", Glyph::Box, under(data, "/pnpm/store"),
            SafetyLevel::Safe);
    b.whole("nodeGyp", g, "node-gyp headers", "Node headers per version, for native modules", Glyph::Wrench,
            under(cache, "/node-gyp"), SafetyLevel::Safe);
    b.whole("electronCache", g, "Electron downloads", "Electron binaries per version", Glyph::Cube,
            under(cache, "/electron"), SafetyLevel::Safe);
    b.dirs("playwright", g, "Playwright browsers", "Browser builds downloaded for tests", Glyph::Box,
           under(cache, "/ms-playwright"), SafetyLevel::Caution, false);
    b.dirs("puppeteer", g, "Puppeteer browsers", "Chromium builds downloaded for tests", Glyph::Box,
           under(cache, "/puppeteer"), SafetyLevel::Caution, false);
    b.dirs("cypress", g, "Cypress binaries", "One Cypress build per version", Glyph::Box, under(cache, "/Cypress"),
           SafetyLevel::Caution, false);
    b.whole("bowerCache", g, "Bower cache", "Legacy front-end package cache", Glyph::Box, under(cache, "/bower"),
            SafetyLevel::Safe);
}

void add_python_rows(Builder& b, const std::string& cache) {
    const GroupKind g = GroupKind::Python;
    b.whole("pipCache", g, "pip cache", "Downloaded Python packages", Glyph::Snake, under(cache, "/pip"),
            SafetyLevel::Safe);
    b.whole("poetryCache", g, "Poetry cache", "Poetry dependency cache", Glyph::Snake, under(cache, "/pypoetry"),
            SafetyLevel::Safe);
    b.whole("uvCache", g, "uv cache", "uv package cache", Glyph::Snake, under(cache, "/uv"), SafetyLevel::Safe);
    b.dirs("condaPkgs", g, "Conda packages", "Unpacked conda packages", Glyph::Box, h(".conda/pkgs"),
           SafetyLevel::Caution, false);
}

void add_other_language_rows(Builder& b, const std::string& cache) {
    const GroupKind g = GroupKind::OtherLangs;
    b.dirs("cargoRegistry", g, "Cargo registry", "Downloaded and unpacked crates", Glyph::Box, h(".cargo/registry"),
           SafetyLevel::Safe, false);
    b.dirs("cargoGit", g, "Cargo git checkouts", "Dependencies pulled straight from git", Glyph::Box,
           h(".cargo/git"), SafetyLevel::Safe, false);
    b.dirs("rustupToolchains", g, "Rust toolchains", "Installed toolchains (the newest is kept)", Glyph::Layers,
           h(".rustup/toolchains"), SafetyLevel::Caution, true);
    b.whole("goModCache", g, "Go module cache", "~/go/pkg/mod — downloaded modules", Glyph::Box, h("go/pkg/mod"),
            SafetyLevel::Caution);
    b.whole("goBuildCache", g, "Go build cache", "Compiled intermediates", Glyph::Cube, under(cache, "/go-build"),
            SafetyLevel::Safe);
    b.whole("ccache", g, "ccache", "C/C++ compiler cache", Glyph::Cube, under(cache, "/ccache"), SafetyLevel::Safe);
    b.whole("ccacheLegacy", g, "ccache (legacy path)", "~/.ccache from older ccache versions", Glyph::Cube,
            h(".ccache"), SafetyLevel::Safe);
    b.dirs("nugetPackages", g, ".NET NuGet packages", "~/.nuget — downloaded packages", Glyph::Box,
           h(".nuget/packages"), SafetyLevel::Caution, false);
    b.whole("composerCache", g, "Composer cache", "PHP dependency cache", Glyph::Box, under(cache, "/composer"),
            SafetyLevel::Safe);
}

void add_project_rows(Builder& b, const std::string& root) {
    for (const ProjectRow& row : kProjectRows)
        b.recursive(row.id, GroupKind::Projects, row.title, row.sub, row.icon, names_of(row), row.safety, root);
}

void add_log_rows(Builder& b, const std::string& config, const std::string& data) {
    const GroupKind g = GroupKind::Logs;
    b.items("npmLogs", g, "npm logs", "~/.npm/_logs — one file per failed install", Glyph::Doc, h(".npm/_logs"),
            SafetyLevel::Safe);
    b.items("vscodeLogs", g, "VS Code logs", "Logs of the editor and its extensions", Glyph::Doc,
            under(config, "/Code/logs"), SafetyLevel::Safe);
    b.dirs("jetbrainsLogs", g, "JetBrains logs", "Logs of the JetBrains IDEs", Glyph::Doc, under(data, "/JetBrains"),
           SafetyLevel::Safe, false);
    b.items("crashReports", g, "Crash reports", "Crash dumps left by development tools", Glyph::Doc,
            h(".android/crashes"), SafetyLevel::Safe);
}

// `root` is the projects root the list is built for; `every` keeps each row of the table,
// whether its folder exists or not.
std::vector<CategoryDef> build(const std::string& root, bool every) {
    if (real_home().empty() && !every) return {};
    const std::string cache = xdg("XDG_CACHE_HOME", ".cache");
    const std::string data = xdg("XDG_DATA_HOME", ".local/share");
    const std::string config = xdg("XDG_CONFIG_HOME", ".config");
    const std::string sdk = android_sdk();
    Builder b;
    b.every = every;
    add_ide_rows(b, cache, config);
    add_android_rows(b, sdk);
    add_java_rows(b, cache);
    add_javascript_rows(b, cache, data);
    add_python_rows(b, cache);
    add_other_language_rows(b, cache);
    add_project_rows(b, root);
    add_log_rows(b, config, data);
    return b.out;
}

} // namespace

const char* group_key(GroupKind g) {
    const GroupInfo* info = group_info(g);
    return info ? info->key : "";
}

const char* group_title(GroupKind g) {
    const GroupInfo* info = group_info(g);
    return info ? info->title : "";
}

Glyph group_glyph(GroupKind g) {
    const GroupInfo* info = group_info(g);
    return info ? info->glyph : Glyph::Box;
}

const char* group_color(GroupKind g) {
    const GroupInfo* info = group_info(g);
    return info ? info->color : "#FF599E";
}

const char* safety_key(SafetyLevel s) {
    const SafetyInfo* info = safety_info(s);
    return info ? info->key : "";
}

const char* safety_title(SafetyLevel s) {
    const SafetyInfo* info = safety_info(s);
    return info ? info->title : "";
}

const char* safety_explanation(SafetyLevel s) {
    const SafetyInfo* info = safety_info(s);
    return info ? info->explanation : "";
}

const char* safety_color(SafetyLevel s) {
    const SafetyInfo* info = safety_info(s);
    return info ? info->color : "#888888";
}

std::string projects_root() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return root_locked();
}

void set_projects_root(const std::string& root) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_projects_root = root;
}

const std::vector<CategoryDef>& all() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string root = root_locked();
    if (root != g_built_for) {
        g_cached = build(root, false);
        g_built_for = std::move(root);
    }
    return g_cached;
}

std::vector<std::string> known_ids() {
    std::vector<std::string> ids;
    for (const CategoryDef& def : build(projects_root(), true)) ids.push_back(def.id);
    return ids;
}

// Both lists are heap-held and never freed: a listing job that outlived its deadline
// may still read them while the process exits.
const std::vector<std::string>& recursive_skip() {
    static const auto* names = new std::vector<std::string>{
        ".cache", ".local", ".config", ".var", "snap", ".steam", ".wine", ".gradle",
        ".m2", ".npm", ".cargo", ".rustup", ".nuget", ".ivy2", ".android", "Android",
        "go", ".git", ".svn", ".Trash", "Music", "Pictures", "Videos", "Downloads"};
    return *names;
}

const std::vector<std::string>& recursive_claimed() {
    static const auto* names = [] {
        auto* list = new std::vector<std::string>;
        for (const ProjectRow& row : kProjectRows)
            for (const std::string& name : names_of(row))
                if (std::find(list->begin(), list->end(), name) == list->end()) list->push_back(name);
        return list;
    }();
    return *names;
}

} // namespace catalog
