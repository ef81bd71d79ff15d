// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog_rows.h"

namespace catalog {

namespace {

// Builds the catalog of folders where development tools leave caches, versions, builds, logs and
// models, as one list of rows that pair a Location with a category's settings. The small helpers
// at the top make a Location from a base, a path and the variables or settings files that can move
// it. Each section function sets the table's group, then appends rows through the Table adders,
// which return the new definition so that the caller, because() or marked() can refine it. That
// reference lasts only until the next row is added. rows() runs the sections in order on its first
// call and hands out the same finished list from then on.
Location at(Base base, const char* part) {
    Location l;
    l.base = base;
    l.part = part;
    return l;
}
// Paths below the home are written without a leading slash, while those for the cache, data,
// config and SDK bases start with one, as do the suffixes given to or_var. Keep to the form of the
// helper in use when adding a row.
Location home(const char* rel) { return at(Base::Home, rel); }
Location cache(const char* part) { return at(Base::Cache, part); }
Location data(const char* part) { return at(Base::Data, part); }
Location config(const char* part) { return at(Base::Config, part); }
// The SDK's own variables move every folder of it.
Location sdk(const char* part) { return at(Base::Sdk, part).or_var("ANDROID_HOME", part).or_var("ANDROID_SDK_ROOT", part); }

// Only four rows are kRisky: Android emulators, conda environments and the two container stores,
// which can hold data that no download brings back. kCaution covers costly downloads, installed
// versions and folders that may hold something made locally.
constexpr SafetyLevel kSafe = SafetyLevel::Safe;
constexpr SafetyLevel kCaution = SafetyLevel::Caution;
constexpr SafetyLevel kRisky = SafetyLevel::Risky;

// Why a place has its level, shown on its page.
const char kRefilled[] = "A cache: the tool fills it again by itself when it needs it.";
const char kAppCache[] = "The app's own cache folder: the app fills it again as it runs.";
// Goes with a reclaim_command on the same row: the text tells the user to leave the cleaning to
// the tool, and the command says which one to run.
const char kContainers[] =
    "Images, containers and volumes may hold data: only the tool's own command knows what is unused.";
const char kCondaPackages[] = "Packages conda downloaded: it downloads again what an environment needs.";
const char kCondaEnvironments[] =
    "An environment may hold packages installed by hand: conda makes it again only from a file you exported.";
const char kPipenv[] = "pipenv install makes it again from the project's Pipfile.";
const char kXetChunks[] = "Chunks of downloaded models: fetched again when a model needs them.";
// Shared by the front-end and the native build rows, so the wording has to stay true for both.
const char kBuildOutput[] = "Build output and caches: the next build writes them again.";

// The places of every conda installation, at its default folder below the home.
Location conda(const char* sub) {
    // Starts from an empty home path because the real one is joined from sub at run time.
    // conda("pkgs") gives .conda/pkgs as the main part, then miniconda3/pkgs, anaconda3/pkgs,
    // miniforge3/pkgs and mambaforge/pkgs as further parts of the same row.
    Location l = home("");
    l.part = std::string(".conda/") + sub;
    for (const char* install : {"miniconda3", "anaconda3", "miniforge3", "mambaforge"})
        l.also_parts.push_back(std::string(install) + "/" + sub);
    // The caller goes on to chain conda's own variable and .condarc key onto this, since those
    // differ between packages and environments.
    return l;
}

// Development tools among sandboxed apps: editors, IDEs, and browsers that tests run in.
const std::vector<std::string> kFlatpakTools = {
    "com.visualstudio.code*", "com.vscodium.codium*", "com.jetbrains.*", "com.google.AndroidStudio*",
    "org.eclipse.Java",       "org.gnome.Builder",    "org.kde.kdevelop", "org.kde.kate",
    "dev.zed.Zed*",           "com.sublimetext.three", "com.sublimemerge.App", "org.geany.Geany",
    "io.neovim.nvim",         "cc.arduino.IDE2",      "io.dbeaver.DBeaverCommunity", "com.getpostman.Postman",
    "rest.insomnia.Insomnia", "com.axosoft.GitKraken", "io.podman_desktop.PodmanDesktop",
    "org.chromium.Chromium",  "com.google.Chrome*",   "org.mozilla.firefox", "com.brave.Browser",
    "com.microsoft.Edge*"};
// Snap names, which differ from the Flatpak ids of the same programs, so a tool offered in both
// forms needs an entry in both lists. A trailing star covers the editions of one product; names
// without it, such as code and code-insiders, are listed one by one. Both lists are constructed
// during static initialization, so the first call of rows() belongs after that.
const std::vector<std::string> kSnapTools = {
    "code", "code-insiders", "codium", "intellij-idea-*", "pycharm-*", "webstorm", "clion", "goland",
    "phpstorm", "rubymine", "rider", "datagrip", "dataspell", "android-studio", "sublime-text", "zed",
    "eclipse", "netbeans", "kate", "arduino", "dbeaver-ce", "postman", "insomnia", "gitkraken",
    "chromium", "firefox", "brave"};

// Appends rows; each adder returns the new definition for the settings a few rows need.
struct Table {
    // Rows in the order they were added. Growing the vector can move its elements, which ends the
    // life of any CategoryDef reference handed out before.
    std::vector<Row> out;
    // Copied into each row as it is added, so a section has to set it before its first row;
    // otherwise its rows land in the group of the section that ran before.
    GroupKind group = GroupKind::Ides;

    // The common path of the other adders: fills a fresh row and returns a reference to the
    // definition inside the vector. Finish changing that definition before adding another row.
    // Nothing here checks that the id is new, so a repeated one would simply make a second row.
    CategoryDef& add(const char* id, const char* title, const char* sub, Glyph icon, Location where,
                     ListingKind listing, SafetyLevel safety) {
        Row row;
        row.def.id = id;
        row.def.group = group;
        row.def.title = title;
        row.def.subtitle = sub;
        row.def.glyph = icon;
        row.def.listing = listing;
        row.def.safety = safety;
        // where was taken by value, so its strings and lists can be moved into the row instead of
        // copied.
        row.where = std::move(where);
        out.push_back(std::move(row));
        // Must refer to the element in the vector: the local row has been moved from, and changes
        // made to it would be lost.
        return out.back().def;
    }
    // One item for each folder directly below the place; loose files there are not listed. With
    // keep_newest set, the newest of these folders is held back, which makes sense only where the
    // children are versions of one thing.
    CategoryDef& dirs(const char* id, const char* title, const char* sub, Glyph icon, Location where,
                      SafetyLevel safety, bool keep_newest) {
        CategoryDef& d = add(id, title, sub, icon, std::move(where), ListingKind::ChildDirectories, safety);
        d.keep_newest = keep_newest;
        return d;
    }
    // Like dirs, but files count as items too, which logs and crash dumps need.
    CategoryDef& items(const char* id, const char* title, const char* sub, Glyph icon, Location where,
                       SafetyLevel safety) {
        return add(id, title, sub, icon, std::move(where), ListingKind::ChildItems, safety);
    }
    // The place itself is the single item, for caches whose inner folders mean nothing to the user
    // or cannot be removed one by one.
    CategoryDef& whole(const char* id, const char* title, const char* sub, Glyph icon, Location where,
                       SafetyLevel safety) {
        return add(id, title, sub, icon, std::move(where), ListingKind::SelfFolder, safety);
    }
    // Items lie exactly depth levels below the place. For .var/app/APP/cache under .var/app that
    // is 2, and for snap/APP/common/.cache under snap it is 3. Callers then narrow the levels with
    // names, first_level or parent_prefix.
    CategoryDef& nested(const char* id, const char* title, const char* sub, Glyph icon, Location where,
                        int32_t depth, SafetyLevel safety, bool keep_newest) {
        CategoryDef& d = add(id, title, sub, icon, std::move(where), ListingKind::NestedDirectories, safety);
        d.nest_depth = depth;
        d.keep_newest = keep_newest;
        return d;
    }
    // Has no Location parameter: the search starts at the projects base with an empty part, and
    // names alone decide which folders found on the way become items.
    CategoryDef& recursive(const char* id, const char* title, const char* sub, Glyph icon,
                           std::vector<std::string> names, SafetyLevel safety) {
        CategoryDef& d = add(id, title, sub, icon, at(Base::Projects, ""), ListingKind::Recursive, safety);
        d.names = std::move(names);
        return d;
    }
};

// The place's level and why, for rows that say it on their page.
CategoryDef& because(CategoryDef& d, const char* reason) {
    d.level_reason = reason;
    // Returns the same definition, so that a caller can keep it or set one more field on it, as
    // the pipenv row does with detail_file.
    return d;
}

// The cache folder each development tool among sandboxed apps keeps: APP/cache of a Flatpak,
// APP/common/.cache of a Snap.
void sandboxed_app_rows(Table& t) {
    // Depth 2 reaches APP/cache, but also APP/config and APP/data, which hold the app's settings
    // and documents. The names set below are what keep those two out.
    CategoryDef& flatpak = because(
        t.nested("flatpakAppCaches", "Sandboxed apps' caches (Flatpak)",
                 "Caches of editors, IDEs and browsers installed as Flatpaks, one per app", Glyph::Code,
                 home(".var/app"), 2, kSafe, false),
        kAppCache);
    // These two settings are written before the Snap row is added, because that add may move the
    // rows and leave flatpak referring to freed memory.
    flatpak.names = {"cache"};
    flatpak.first_level = kFlatpakTools;
    CategoryDef& snap = because(t.nested("snapAppCaches", "Sandboxed apps' caches (Snap)",
                                         "Caches of editors, IDEs and browsers installed as Snaps, one per app",
                                         Glyph::Code, home("snap"), 3, kSafe, false),
                                kAppCache);
    snap.names = {".cache"};
    // The level above the item has to start with this. snap/code/common/.cache is taken, while a
    // .cache inside a revision folder such as snap/code/42 is not.
    snap.parent_prefix = "common";
    snap.first_level = kSnapTools;
}

// A version manager's marker: a file relative to the place, or a link beside the versions; and
// the tool whose versions projects pin.
void marked(CategoryDef& d, CurrentMarker kind, const char* path, const char* pinned_tool) {
    // The path is resolved from the place that holds the versions, so "../version" below
    // .pyenv/versions means .pyenv/version. It moves along when a variable moves the place.
    // pinned_tool names one tool, or is "*" for SDKMAN!, whose place holds versions of many tools.
    d.current = kind;
    d.current_path = path;
    d.pinned_tool = pinned_tool;
}

// Besides the editors' own folders, this section takes in the sandboxed apps, so their rows share
// its group. The JetBrains cache folder is read twice in the catalog, here for caches and in
// log_rows for the log folders.
void ide_rows(Table& t) {
    t.group = GroupKind::Ides;
    // The log folder of each product is listed by jetbrainsLogs.
    t.dirs("jetbrainsCaches", "JetBrains caches", "IntelliJ IDEA, PyCharm, WebStorm, CLion — one folder per version",
           Glyph::Code, cache("/JetBrains"), kSafe, false)
        .measured_elsewhere = {"log"};
    t.dirs("eclipseP2", "Eclipse bundle pool", "~/.p2 — plug-in bundles left behind by updates", Glyph::Puzzle,
           home(".p2/pool/plugins"), kCaution, false);
    t.dirs("eclipseConfig", "Eclipse configuration cache", "~/.eclipse — OSGi and index caches per installation",
           Glyph::Code, home(".eclipse"), kSafe, false);
    // Caution although it looks like a cache: these are earlier states of the user's own files,
    // and nothing can produce them again. Only a workspace at the default folder name is found.
    t.whole("eclipseHistory", "Eclipse local history", "Every saved version of your files in the workspace",
            Glyph::Doc, home("eclipse-workspace/.metadata/.plugins/org.eclipse.core.resources/.history"), kCaution);
    t.dirs("vscodeCachedData", "VS Code — CachedData", "One bundle per version the editor has ever run", Glyph::Code,
           config("/Code/CachedData"), kSafe, false);
    t.whole("vscodeCache", "VS Code — Cache", "Network and blob cache", Glyph::Code, config("/Code/Cache"), kSafe);
    t.whole("vscodeCodeCache", "VS Code — Code Cache", "Compiled JavaScript bytecode", Glyph::Code,
            config("/Code/CachedProfilesData"), kSafe);
    // The children belong to many different extensions, so a single newest folder among them would
    // not stand for the current version of each; keep_newest is therefore off.
    t.dirs("vscodeExtensions", "VS Code — extensions", "Installed extensions, older versions included",
           Glyph::Puzzle, home(".vscode/extensions"), kCaution, false);
    t.dirs("androidStudioCaches", "Android Studio caches", "One folder per Android Studio version", Glyph::Wrench,
           cache("/Google"), kSafe, false);
    // Builds are named by commit, not by version: the newest is the one unpacked last.
    t.dirs("vscodeServerBuilds", "VS Code Server builds",
           "Editor servers for remote sessions, one per version (the newest is kept)", Glyph::Server,
           home(".vscode-server/bin").or_var("VSCODE_AGENT_FOLDER", "/bin"), kSafe, true)
        .newest_by = NewestBy::Time;
    // Shares VSCODE_AGENT_FOLDER with the row above. If it is /srv/agent, the two rows look in
    // /srv/agent/bin and /srv/agent/cli/servers, so a suffix repeats what follows .vscode-server
    // in the default path.
    t.dirs("vscodeServerCli", "VS Code Server builds (CLI)",
           "Servers the code command downloaded for remote tunnels (the newest is kept)", Glyph::Server,
           home(".vscode-server/cli/servers").or_var("VSCODE_AGENT_FOLDER", "/cli/servers"), kSafe, true)
        .newest_by = NewestBy::Time;
    // apps/IDE/ch-N/BUILD, with BUILD.plugins and BUILD.vmoptions beside each build.
    CategoryDef& toolbox = t.nested("toolboxOldVersions", "JetBrains Toolbox — older IDE builds",
                                    "Builds Toolbox keeps for rolling back (the newest is kept)", Glyph::Layers,
                                    data("/JetBrains/Toolbox/apps"), 3, kCaution, true);
    // Only children of channel folders count as builds; anything else Toolbox keeps three levels
    // down is passed over.
    toolbox.parent_prefix = "ch-";
    // BUILD.plugins sits at the same level as BUILD and would otherwise be an item of its own, and
    // could even be taken for the newest build.
    toolbox.versions_only = true;
    // These are appended to the full build name and go with it, so that removing a build leaves no
    // orphaned plug-ins or options behind.
    toolbox.companion_suffixes = {".plugins", ".vmoptions"};
    because(t.whole("vscodeCpptools", "C/C++ extension cache", "IntelliSense databases of the VS Code C/C++ extension",
                    Glyph::Code, cache("/vscode-cpptools"), kSafe),
            kRefilled);
    sandboxed_app_rows(t);
}

// Two roots are in play: the SDK, which sdk() resolves through ANDROID_HOME or ANDROID_SDK_ROOT,
// and the .android folder of the user, which ANDROID_USER_HOME moves. A new row has to use the one
// its folder really lies in.
void android_rows(Table& t) {
    t.group = GroupKind::Android;
    // With ANDROID_HOME set to /opt/sdk this is /opt/sdk/build-tools, and each version folder in
    // it is an item.
    t.dirs("androidBuildTools", "SDK build tools", "Old build-tools versions (the newest is kept)", Glyph::Wrench,
           sdk("/build-tools"), kCaution, true);
    t.dirs("androidPlatforms", "SDK platforms", "Installed Android API levels", Glyph::Layers, sdk("/platforms"),
           kCaution, true);
    t.dirs("androidSystemImages", "System images", "Emulator system images — usually the biggest item here",
           Glyph::Phone, sdk("/system-images"), kCaution, false);
    // Safe, unlike the platforms: sources serve reading and debugging, and a build does not need
    // them.
    t.dirs("androidSources", "SDK sources", "Android source code per API level", Glyph::Doc, sdk("/sources"), kSafe,
           false);
    t.dirs("androidNdk", "NDK", "Native development kits (the newest is kept)", Glyph::Layers, sdk("/ndk"), kCaution,
           true);
    t.dirs("androidCmake", "SDK CMake", "CMake versions installed by the SDK manager", Glyph::Wrench, sdk("/cmake"),
           kCaution, true);
    t.whole("androidEmulatorCache", "Emulator caches", "Downloaded emulator artefacts", Glyph::Box, sdk("/.temp"),
            kSafe);
    // An emulator is its NAME.avd folder and the NAME.ini that points the tools at it.
    CategoryDef& avds = t.items("avds", "Emulators (AVDs)", "Created Android emulators including their data",
                                Glyph::Phone,
                                home(".android/avd").or_var("ANDROID_AVD_HOME").or_var("ANDROID_USER_HOME", "/avd"),
                                kRisky);
    // Items include files, so the suffix is needed to list only the emulators and not their .ini
    // files. For Pixel.avd the companion is Pixel.ini: here the suffix replaces .avd, while
    // Toolbox companions are added to the whole name.
    avds.entry_suffix = ".avd";
    avds.companion_suffixes = {".ini"};
    t.whole("androidCache", "Android SDK download cache", "~/.android/cache — installer downloads", Glyph::Box,
            home(".android/cache").or_var("ANDROID_USER_HOME", "/cache"), kSafe);
    // The Gradle property names the cache folder itself and takes no suffix, whereas
    // ANDROID_USER_HOME names the folder above it.
    t.whole("androidBuildCache", "Android build cache", "~/.android/build-cache", Glyph::Box,
            home(".android/build-cache")
                .or_var("ANDROID_USER_HOME", "/build-cache")
                .or_setting(SettingsFile::GradleProperties, "android.buildCacheDir"),
            kSafe);
}

void java_rows(Table& t) {
    t.group = GroupKind::Java;
    // GRADLE_USER_HOME stands for .gradle as a whole, so the Gradle rows in this section each
    // append their own subfolder to it. Set to /srv/gradle, it gives /srv/gradle/caches here.
    t.dirs("gradleCaches", "Gradle caches", "Downloaded dependencies and the build cache", Glyph::Box,
           home(".gradle/caches").or_var("GRADLE_USER_HOME", "/caches"), kSafe, false);
    t.dirs("gradleDists", "Gradle distributions", "Gradle versions unpacked by the wrapper", Glyph::Cube,
           home(".gradle/wrapper/dists").or_var("GRADLE_USER_HOME", "/wrapper/dists"), kSafe, false);
    t.dirs("gradleDaemon", "Gradle daemon logs", "One log directory per Gradle version", Glyph::Doc,
           home(".gradle/daemon").or_var("GRADLE_USER_HOME", "/daemon"), kSafe, false);
    // Caution, because mvn install also puts artefacts built on this machine here, and no remote
    // repository may have those.
    t.dirs("mavenRepo", "Maven repository", "~/.m2 — downloaded Java dependencies", Glyph::Box,
           home(".m2/repository"), kCaution, false);
    t.dirs("ivyCache", "Ivy cache", "~/.ivy2 — Scala and SBT dependencies", Glyph::Box, home(".ivy2/cache"), kSafe,
           false);
    t.whole("coursierCache", "Coursier cache", "SBT and Scala CLI artefact cache", Glyph::Box, cache("/coursier"),
            kSafe);
    t.dirs("sbtBoot", "SBT boot", "~/.sbt — bootstrapped SBT and Scala versions", Glyph::Cube, home(".sbt/boot"),
           kSafe, false);
    // Holds whole JDKs rather than cached files, so the newest is kept and the rest ask for
    // caution.
    t.dirs("gradleJdks", "Gradle JDKs", "Java toolchains Gradle downloaded for builds (the newest is kept)",
           Glyph::Layers, home(".gradle/jdks").or_var("GRADLE_USER_HOME", "/jdks"), kCaution, true);
    // candidates/TOOL/VERSION, with TOOL/current linking to the version in use.
    marked(t.nested("sdkmanCandidates", "SDKMAN! versions",
                    "Java, Gradle, Maven and other versions (the current and the newest are kept)", Glyph::Tag,
                    home(".sdkman/candidates").or_var("SDKMAN_DIR", "/candidates"), 2, kCaution, true),
           CurrentMarker::CurrentLink, "current", "*");
    because(t.whole("sdkmanArchives", "SDKMAN! downloads", "Archives of installed versions, kept after unpacking",
                    Glyph::Box, home(".sdkman/archives").or_var("SDKMAN_DIR", "/archives"), kSafe),
            kRefilled);
    because(t.whole("sdkmanTmp", "SDKMAN! temporary files", "Left over from interrupted installs", Glyph::Box,
                    home(".sdkman/tmp").or_var("SDKMAN_DIR", "/tmp"), kSafe),
            kRefilled);
}

void javascript_rows(Table& t) {
    t.group = GroupKind::JavaScript;
    // The npm cache folder has several parts, each with a row of its own: _cacache here, _npx in
    // npxCache and _logs in npmLogs. All three repeat the same variables and .npmrc key and differ
    // in the suffix only, so a change to one lookup belongs in all of them. With cache=/tmp/npm
    // this row is /tmp/npm/_cacache.
    t.whole("npmCache", "npm cache", "~/.npm/_cacache", Glyph::Box,
            home(".npm/_cacache")
                .or_var("npm_config_cache", "/_cacache")
                .or_var("NPM_CONFIG_CACHE", "/_cacache")
                .or_setting(SettingsFile::Npmrc, "cache", "/_cacache"),
            kSafe);
    t.whole("yarnCache", "Yarn cache", "Downloaded packages", Glyph::Box, cache("/yarn").or_var("YARN_CACHE_FOLDER"),
            kSafe);
    // The package store lies under the data base, while pnpm's metadata lies under the cache base
    // and has its own row, pnpmCache.
    t.whole("pnpmStore", "pnpm store", "Shared package store", Glyph::Box, data("/pnpm/store"), kSafe);
    t.whole("nodeGyp", "node-gyp headers", "Node headers per version, for native modules", Glyph::Wrench,
            cache("/node-gyp"), kSafe);
    t.whole("electronCache", "Electron downloads", "Electron binaries per version", Glyph::Cube, cache("/electron"),
            kSafe);
    // The variable names the browser folder itself, so it has no suffix. Several browsers live
    // side by side here, which is why no single newest one is kept.
    t.dirs("playwright", "Playwright browsers", "Browser builds downloaded for tests", Glyph::Box,
           cache("/ms-playwright").or_var("PLAYWRIGHT_BROWSERS_PATH"), kCaution, false);
    t.dirs("puppeteer", "Puppeteer browsers", "Chromium builds downloaded for tests", Glyph::Box,
           cache("/puppeteer").or_var("PUPPETEER_CACHE_DIR"), kCaution, false);
    t.dirs("cypress", "Cypress binaries", "One Cypress build per version", Glyph::Box,
           cache("/Cypress").or_var("CYPRESS_CACHE_FOLDER"), kCaution, false);
    t.whole("bowerCache", "Bower cache", "Legacy front-end package cache", Glyph::Box, cache("/bower"), kSafe);
    // BUN_INSTALL_CACHE_DIR is the cache itself; BUN_INSTALL is the root that replaces .bun, so
    // the rest of the default path follows it.
    t.whole("bunCache", "Bun install cache", "Packages downloaded by bun install", Glyph::Box,
            home(".bun/install/cache").or_var("BUN_INSTALL_CACHE_DIR").or_var("BUN_INSTALL", "/install/cache"),
            kSafe);
    t.whole("denoCache", "Deno cache", "Downloaded modules and compiled code", Glyph::Box,
            cache("/deno").or_var("DENO_DIR"), kSafe);
    t.whole("yarnBerryCache", "Yarn Berry cache", "Global package cache of Yarn 2 and later", Glyph::Box,
            home(".yarn/berry/cache").or_var("YARN_GLOBAL_FOLDER", "/cache"), kSafe);
    // From .nvm/versions/node the marker path climbs two levels to .nvm/alias/default, the file
    // with nvm's default version. Projects pin their version under the tool name node. Both the
    // default and the newest stay, since they need not be the same.
    marked(t.dirs("nvmVersions", "Node versions (nvm)",
                  "Node.js versions installed by nvm (the default and the newest are kept)", Glyph::Tag,
                  home(".nvm/versions/node").or_var("NVM_DIR", "/versions/node"), kCaution, true),
           CurrentMarker::NvmAlias, "../../alias/default", "node");
    because(t.whole("nvmCache", "nvm downloads", "Node.js archives nvm downloaded for installs", Glyph::Box,
                    home(".nvm/.cache").or_var("NVM_DIR", "/.cache"), kSafe),
            kRefilled);
    // Separate from npmCache because these are unpacked packages that npx runs, not the download
    // store.
    because(t.whole("npxCache", "npx packages", "Packages npx downloaded to run a command", Glyph::Box,
                    home(".npm/_npx")
                        .or_var("npm_config_cache", "/_npx")
                        .or_var("NPM_CONFIG_CACHE", "/_npx")
                        .or_setting(SettingsFile::Npmrc, "cache", "/_npx"),
                    kSafe),
            kRefilled);
    because(t.whole("pnpmCache", "pnpm metadata cache", "Package metadata pnpm downloaded", Glyph::Box,
                    cache("/pnpm"), kSafe),
            kRefilled);
    because(t.whole("prismaEngines", "Prisma engines", "Query and schema engines downloaded by Prisma", Glyph::Cube,
                    cache("/prisma"), kSafe),
            kRefilled);
}

void python_rows(Table& t) {
    t.group = GroupKind::Python;
    // Both the variable and the cache-dir key of pip's configuration give the full path, so
    // neither needs a suffix.
    t.whole("pipCache", "pip cache", "Downloaded Python packages", Glyph::Snake,
            cache("/pip").or_var("PIP_CACHE_DIR").or_setting(SettingsFile::PipConf, "cache-dir"), kSafe);
    // Poetry keeps its virtual environments inside its cache; poetryVenvs lists them.
    t.dirs("poetryCache", "Poetry cache", "Poetry dependency cache", Glyph::Snake,
           cache("/pypoetry").or_var("POETRY_CACHE_DIR"), kSafe, false)
        .left_out = {"virtualenvs"};
    t.whole("uvCache", "uv cache", "uv package cache", Glyph::Snake, cache("/uv").or_var("UV_CACHE_DIR"), kSafe);
    // Several package folders can be in use at once, so the each-forms take every entry of the
    // list. CONDA_PKGS_DIRS is split at commas, but CONDA_ENVS_PATH in the next row at colons; the
    // two separators are not interchangeable.
    because(t.dirs("condaPkgs", "Conda packages", "Unpacked conda packages", Glyph::Box,
                   conda("pkgs").or_each_of("CONDA_PKGS_DIRS", ',').or_each_setting(SettingsFile::Condarc, "pkgs_dirs"),
                   kCaution, false),
            kCondaPackages);
    // Each environment is one item; the one a running program's CONDA_PREFIX names is in use.
    because(t.dirs("condaEnvs", "Conda environments", "Environments made with conda create, one item each",
                   Glyph::Snake,
                   conda("envs").or_each_of("CONDA_ENVS_PATH", ':').or_each_setting(SettingsFile::Condarc, "envs_dirs"),
                   kRisky, false),
            kCondaEnvironments);
    // The counterpart of the virtualenvs folder left out of poetryCache, so that it is not counted
    // twice. POETRY_CACHE_DIR has to appear in both rows: set to /c, it puts the cache at /c and
    // the environments at /c/virtualenvs. POETRY_VIRTUALENVS_PATH already is the environments
    // folder.
    t.dirs("poetryVenvs", "Poetry virtual environments",
           "Environments Poetry made for your projects — poetry install recreates them", Glyph::Snake,
           cache("/pypoetry/virtualenvs")
               .or_var("POETRY_VIRTUALENVS_PATH")
               .or_var("POETRY_CACHE_DIR", "/virtualenvs"),
           kCaution, false);
    // The marker is the file .pyenv/version, which holds the global choice. It lies beside the
    // versions folder, hence the step up.
    marked(t.dirs("pyenvVersions", "Python versions (pyenv)",
                  "Python builds installed by pyenv (the global and the newest are kept)", Glyph::Tag,
                  home(".pyenv/versions").or_var("PYENV_ROOT", "/versions"), kCaution, true),
           CurrentMarker::VersionFile, "../version", "python");
    // pipenv writes the folder of the project an environment belongs to into its .project file.
    because(t.dirs("pipenvVenvs", "pipenv virtual environments",
                   "Environments pipenv made for your projects, each with its project", Glyph::Snake,
                   data("/virtualenvs").or_var("WORKON_HOME"), kCaution, false),
            kPipenv)
        .detail_file = ".project";
    // One item, not one per child: hook repositories and the environments built from them refer to
    // each other through pre-commit's own records.
    because(t.whole("preCommit", "pre-commit environments",
                    "Hook repositories and the environments pre-commit made for them", Glyph::Wrench,
                    cache("/pre-commit").or_var("PRE_COMMIT_HOME"), kSafe),
            kRefilled);
}

void other_language_rows(Table& t) {
    t.group = GroupKind::OtherLangs;
    // The place is the registry folder and not .cargo itself, which also holds installed programs
    // and may hold credentials.
    t.dirs("cargoRegistry", "Cargo registry", "Downloaded and unpacked crates", Glyph::Box,
           home(".cargo/registry").or_var("CARGO_HOME", "/registry"), kSafe, false);
    t.dirs("cargoGit", "Cargo git checkouts", "Dependencies pulled straight from git", Glyph::Box,
           home(".cargo/git").or_var("CARGO_HOME", "/git"), kSafe, false);
    // The default toolchain is read from .rustup/settings.toml, one level above the toolchains. It
    // is kept along with the newest.
    marked(t.dirs("rustupToolchains", "Rust toolchains", "Installed toolchains (the newest is kept)", Glyph::Layers,
                  home(".rustup/toolchains").or_var("RUSTUP_HOME", "/toolchains"), kCaution, true),
           CurrentMarker::RustupDefault, "../settings.toml", "rust");
    // GOMODCACHE is the module folder itself, while GOPATH is a parent that needs /pkg/mod, and
    // may be a list split at colons. Each can come from the environment or from Go's own env file.
    // Mind the argument order: or_list_var takes the separator before the suffix, or_setting after
    // it.
    t.whole("goModCache", "Go module cache", "~/go/pkg/mod — downloaded modules", Glyph::Box,
            home("go/pkg/mod")
                .or_var("GOMODCACHE")
                .or_setting(SettingsFile::GoEnv, "GOMODCACHE")
                .or_list_var("GOPATH", ':', "/pkg/mod")
                .or_setting(SettingsFile::GoEnv, "GOPATH", "/pkg/mod", ':'),
            kCaution);
    t.whole("goBuildCache", "Go build cache", "Compiled intermediates", Glyph::Cube,
            cache("/go-build").or_var("GOCACHE").or_setting(SettingsFile::GoEnv, "GOCACHE"), kSafe);
    // CCACHE_DIR belongs to this row alone. The legacy row below looks only at ~/.ccache, so a
    // cache moved elsewhere by the variable appears once.
    t.whole("ccache", "ccache", "C/C++ compiler cache", Glyph::Cube, cache("/ccache").or_var("CCACHE_DIR"), kSafe);
    t.whole("ccacheLegacy", "ccache (legacy path)", "~/.ccache from older ccache versions", Glyph::Cube,
            home(".ccache"), kSafe);
    t.dirs("nugetPackages", ".NET NuGet packages", "~/.nuget — downloaded packages", Glyph::Box,
           home(".nuget/packages").or_var("NUGET_PACKAGES"), kCaution, false);
    t.whole("composerCache", "Composer cache", "PHP dependency cache", Glyph::Box,
            cache("/composer").or_var("COMPOSER_CACHE_DIR"), kSafe);
    // $USER is plain text in this string and is not expanded here. For a user named ana the folder
    // meant is _bazel_ana.
    t.dirs("bazelOutputBases", "Bazel output bases", "One folder per workspace — the next build recreates it",
           Glyph::Cube, cache("/bazel/_bazel_$USER"), kSafe, false);
    t.whole("sccache", "sccache", "Shared compiler cache for C, C++ and Rust", Glyph::Cube,
            cache("/sccache").or_var("SCCACHE_DIR"), kSafe);
    // Folders only: an old pub kept its credentials in a file here.
    t.dirs("pubCache", "Dart and Flutter packages", "Packages downloaded by pub and flutter pub get", Glyph::Box,
           home(".pub-cache").or_var("PUB_CACHE"), kCaution, false);
    t.dirs("konan", "Kotlin/Native toolchains", "Compilers and dependencies Kotlin/Native downloaded",
           Glyph::Layers, home(".konan").or_var("KONAN_DATA_DIR"), kCaution, false);
    because(t.whole("terraformPlugins", "Terraform plug-in cache", "Providers Terraform downloaded for your configurations",
                    Glyph::Puzzle, home(".terraform.d/plugin-cache").or_var("TF_PLUGIN_CACHE_DIR"), kSafe),
            kRefilled);
    // Rootless container storage: what is unused only the tool can tell, so it is never deleted here.
    CategoryDef& podman = because(t.whole("podmanStorage", "Podman containers and images",
                                          "Rootless storage of podman and buildah: images, containers, volumes",
                                          Glyph::Server,
                                          data("/containers/storage")
                                              .or_setting(SettingsFile::ContainersStorage, "rootless_storage_path"),
                                          kRisky),
                                  kContainers);
    // Set before the Docker row is added, since that add can invalidate the podman reference.
    podman.reclaim_command = "podman system prune";
    CategoryDef& docker = because(t.whole("dockerRootless", "Docker containers and images (rootless)",
                                          "Storage of a rootless Docker daemon", Glyph::Server, data("/docker"), kRisky),
                                  kContainers);
    // Kept as text for the user: together with kContainers it replaces deletion, because removing
    // files from under the daemon would damage images and volumes still in use.
    docker.reclaim_command = "docker system prune";
}

// These rows have no fixed place and match by folder name anywhere in the projects, so a name that
// is too general would pick up folders that are not build output.
void project_rows(Table& t) {
    t.group = GroupKind::Projects;
    t.recursive("nodeModules", "node_modules", "Dependency folders in your projects — npm install restores them",
                Glyph::Folder, {"node_modules"}, kSafe);
    t.recursive("buildDirs", "Build output", "build, out and target folders in your projects", Glyph::Cube,
                {"build", "out", "target"}, kSafe);
    t.recursive("pycache", "__pycache__", "Compiled Python bytecode in your projects", Glyph::Snake,
                {"__pycache__", ".pytest_cache", ".mypy_cache", ".ruff_cache"}, kSafe);
    t.recursive("venvs", "Virtual environments", "venv and .venv folders — recreated from requirements",
                Glyph::Snake, {"venv", ".venv"}, kCaution);
    // Meant for the .gradle folder inside a project. The one in the home belongs to the rows of
    // java_rows.
    t.recursive("gradleProject", "Project Gradle caches", ".gradle folders inside your projects", Glyph::Box,
                {".gradle"}, kSafe);
    // An entry may be a path: .angular/cache takes only the cache folder and leaves the rest of
    // .angular alone.
    because(t.recursive("frontendBuilds", "Front-end build caches",
                        "Caches and output of Next.js, Nuxt, Vite, Angular and other tools beside a package.json",
                        Glyph::Layers,
                        {".next", ".nuxt", ".svelte-kit", ".turbo", ".parcel-cache", ".angular/cache", ".vite", ".astro",
                         ".docusaurus", "storybook-static", ".expo", "dist"},
                        kSafe),
            kBuildOutput);
    // Beside the sources of .NET and Swift projects only: elsewhere bin/ and .build/ are anyone's.
    CategoryDef& native = because(
        t.recursive("nativeBuilds", "Native and other build folders",
                    "CMake, Zig, Haskell, OCaml, Elixir, Swift, Dart and .NET builds, tox and nox environments",
                    Glyph::Wrench,
                    {"cmake-build-*", ".zig-cache", "zig-cache", "zig-out", ".stack-work", "dist-newstyle", "_build",
                     ".build", ".dart_tool", ".tox", ".nox", "bin", "obj"},
                    kSafe),
        kBuildOutput);
    // One pattern per .NET language, used for both bin and obj.
    const std::vector<std::string> dotnet = {"*.csproj", "*.fsproj", "*.vbproj"};
    // Ties the three ambiguous names to a neighbour: app/bin counts when app holds something like
    // app.csproj, while a bin folder of scripts does not. Names without an entry here, such as
    // zig-out or .tox, need no neighbour.
    native.only_beside = {{"bin", dotnet}, {"obj", dotnet}, {".build", {"Package.swift"}}};
    // A folder CMake or Ninja built into, whatever its name; one that holds the sources too is the
    // project itself.
    native.marked_by = {"CMakeCache.txt", "build.ninja"};
    // Guards the marked_by rule. A folder release with only CMakeCache.txt in it is build output,
    // but a project configured in place holds CMakeCache.txt next to CMakeLists.txt or .git.
    // Without this list the sources would be offered along with the build.
    native.source_files = {"CMakeLists.txt", "meson.build", "configure.ac", "build.zig", ".git"};
}

void log_rows(Table& t) {
    t.group = GroupKind::Logs;
    // The third reader of npm's cache setting. Files count as items, so single logs can be
    // removed.
    t.items("npmLogs", "npm logs", "~/.npm/_logs — one file per failed install", Glyph::Doc,
            home(".npm/_logs")
                .or_var("npm_config_cache", "/_logs")
                .or_var("NPM_CONFIG_CACHE", "/_logs")
                .or_setting(SettingsFile::Npmrc, "cache", "/_logs"),
            kSafe);
    t.items("vscodeLogs", "VS Code logs", "Logs of the editor and its extensions", Glyph::Doc, config("/Code/logs"),
            kSafe);
    // The IDEs write their logs to PRODUCT/log in the cache folder; the data folder holds their
    // plug-ins and the IDEs Toolbox installed, which are no logs.
    t.nested("jetbrainsLogs", "JetBrains logs", "Logs of the JetBrains IDEs", Glyph::Doc, cache("/JetBrains"), 2,
             kSafe, false)
        .names = {"log"};
    // Follows ANDROID_USER_HOME like the other .android rows, though it is shown among the logs.
    t.items("crashReports", "Crash reports", "Crash dumps left by development tools", Glyph::Doc,
            home(".android/crashes").or_var("ANDROID_USER_HOME", "/crashes"), kSafe);
}

void ai_data_rows(Table& t) {
    t.group = GroupKind::AiData;
    // HF_HUB_CACHE is the hub folder itself, whereas HF_HOME is the root shared with the datasets
    // and Xet rows, each adding its own subfolder: with HF_HOME=/m this is /m/hub. Caution, as
    // models can be many gigabytes to fetch again.
    t.dirs("huggingfaceHub", "Hugging Face models", "Models and datasets downloaded from the Hub, one folder each",
           Glyph::Spark, cache("/huggingface/hub").or_var("HF_HUB_CACHE").or_var("HF_HOME", "/hub"), kCaution,
           false);
    t.dirs("huggingfaceDatasets", "Hugging Face datasets", "Datasets prepared by the datasets library",
           Glyph::Database,
           cache("/huggingface/datasets").or_var("HF_DATASETS_CACHE").or_var("HF_HOME", "/datasets"), kCaution,
           false);
    // The whole torch folder is the item, not only its hub part, so anything else stored under
    // TORCH_HOME goes with it.
    t.whole("torchHub", "PyTorch Hub", "Model weights and repositories downloaded by torch.hub", Glyph::Spark,
            cache("/torch").or_var("TORCH_HOME"), kCaution);
    because(t.whole("huggingfaceXet", "Hugging Face Xet cache", "Chunks of models and datasets downloaded through Xet",
                    Glyph::Spark, cache("/huggingface/xet").or_var("HF_XET_CACHE").or_var("HF_HOME", "/xet"), kCaution),
            kXetChunks);
    // One item for all models: Ollama lets them share layer files, so deleting by child folder
    // could break a model that is meant to stay.
    t.whole("ollamaModels", "Ollama models", "Local language models pulled by Ollama", Glyph::Spark,
            home(".ollama/models").or_var("OLLAMA_MODELS"), kCaution);
}

} // namespace

// Heap-held and never freed, like the name lists: a late listing job may read the catalog while
// the process exits.
const std::vector<Row>& rows() {
    // A function-local static is initialized once, on the first call, and C++ makes other threads
    // wait until that is done. After this the list does not change, so it can be read from several
    // threads without a lock.
    static const auto* table = [] {
        Table t;
        // The order of these calls is the order of the rows in the catalog. Each section sets its
        // own group, so moving a call changes the order only.
        ide_rows(t);
        android_rows(t);
        java_rows(t);
        javascript_rows(t);
        python_rows(t);
        other_language_rows(t);
        project_rows(t);
        log_rows(t);
        ai_data_rows(t);
        // Takes over the table's vector without copying the rows. The table itself ends with the
        // lambda, by which time no section still holds a reference into it.
        return new std::vector<Row>(std::move(t.out));
    }();
    // Callers get a reference that stays valid for the life of the process, so they may keep
    // pointers to single rows.
    return *table;
}

} // namespace catalog
