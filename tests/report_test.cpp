// SPDX-License-Identifier: GPL-3.0-or-later
// vornix-report on fixture homes: the same categories, items and sizes as the window's scan on
// real leftovers, the tables in English and German, the language it picks, its usage errors
// and exit statuses, progress only on a terminal, and Ctrl+C in the middle of a scan.
#include "app.h"
#include "fixture.h"
#include "open_gate.h"
#include "report.h"

#include <nlohmann/json.hpp>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Json = nlohmann::json;

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first line of `text` that holds `part`, else "".
std::string line_with(const std::string& text, const std::string& part) {
    const size_t at = text.find(part);
    if (at == std::string::npos) return "";
    const size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    return text.substr(start, text.find('\n', at) - start);
}

// The real program, without a display, with its output caught in files next to the home.
Outcome run_binary(const TempHome& home, const std::vector<std::string>& args, const std::string& stdout_to = "") {
    const std::string out = home.path() + ".out", err = home.path() + ".err";
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + shq(VORNIX_REPORT_BIN);
    for (const std::string& a : args) command += " " + shq(a);
    Outcome r;
    r.status = sh(command + " >" + shq(stdout_to.empty() ? out : stdout_to) + " 2>" + shq(err));
    r.out = read_file(out);
    r.err = read_file(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

// The same program in this process; the flag is never set.
Outcome run_here(const std::vector<std::string>& args) {
    static const std::atomic<bool> never{false};
    std::ostringstream out, err;
    Outcome r;
    r.status = report::run(args, out, err, false, never);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// A path, name or detail back to the file system's bytes (see the JSON encoding).
std::string bytes_of(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    gsize n = 0;
    guchar* raw = g_base64_decode(v.at("bytes_b64").get<std::string>().c_str(), &n);
    std::string bytes(reinterpret_cast<const char*>(raw), n);
    g_free(raw);
    return bytes;
}

int64_t du_bytes(const std::string& path) {
    return std::stoll(sh_out("du -sB1 " + shq(path) + " | cut -f1"));
}

bool have(const char* tool) { return sh(std::string("command -v ") + tool + " >/dev/null 2>&1") == 0; }

void note(const std::string& text) { std::printf("[   NOTE   ] %s\n", text.c_str()); }

// Leftovers made by the real tools where they are installed, and caches laid out as npm and
// pip lay them out, plus the hard cases: a hard link, a symbolic link out of the tree, a
// name that is not UTF-8 and versions of which the newest is kept.
void make_leftovers(const TempHome& home) {
    const std::string h = home.path();
    if (have("python3")) {
        home.write_file("proj/py/src/tool.py", 0);
        sh("printf 'def f():\\n    return 42\\n' >" + shq(h + "/proj/py/src/tool.py"));
        EXPECT_EQ(sh("python3 -m venv --without-pip " + shq(h + "/proj/py/.venv")), 0);
        EXPECT_EQ(sh("python3 -m compileall -q " + shq(h + "/proj/py/src") + " >/dev/null"), 0);
    } else {
        note("python3 is missing: no virtual environment and no __pycache__ in the fixture");
    }
    if (have("cmake")) {
        home.mkdirs("proj/c");
        sh("printf 'cmake_minimum_required(VERSION 3.10)\\nproject(tiny NONE)\\n' >" + shq(h + "/proj/c/CMakeLists.txt"));
        EXPECT_EQ(sh("cmake -S " + shq(h + "/proj/c") + " -B " + shq(h + "/proj/c/build") + " >/dev/null"), 0);
    } else {
        note("cmake is missing: no build folder in the fixture");
    }
    home.write_file(".npm/_cacache/index-v5/3f/a1/9c0e", 700);
    home.write_file(".npm/_cacache/content-v2/sha512/ab/cd/ef01", 150000);
    home.write_file(".npm/_logs/2026-01-02T10_00_00_000Z-debug-0.log", 3000);
    home.write_file(".cache/pip/http-v2/a/b/c/d/e/0123abcd", 90000);
    home.write_file(".cache/pip/wheels/ff/ee/tiny-1.0-py3-none-any.whl", 12000);
    const std::string jar = home.write_file(".gradle/caches/modules-2/files-2.1/lib.jar", 400000);
    sh("ln " + shq(jar) + " " + shq(h + "/.gradle/caches/modules-2/files-2.1/same.jar"));
    sh("ln -s " + shq(jar) + " " + shq(h + "/.gradle/caches/jars-9"));
    home.write_file(".gradle/caches/jars-9/x.jar", 5000);
    home.write_file(".gradle/caches/caf\xe9-1.0/data.bin", 70000);
    home.write_file("Android/Sdk/build-tools/30.0.3/aapt", 80000);
    home.write_file("Android/Sdk/build-tools/34.0.0/aapt", 60000);
}

// Each field of one item as App has it, for comparing without regard to the order of equal sizes.
std::string item_text(const std::string& path, const std::string& name, const std::string& detail, int64_t size,
                      int64_t modified, const std::string& safety, bool keep) {
    return path + " | " + name + " | " + detail + " | " + std::to_string(size) + " | " + std::to_string(modified) +
           " | " + safety + (keep ? " | keep" : "");
}

const char* safety_key(SafetyLevel s) {
    return s == SafetyLevel::Safe ? "safe" : s == SafetyLevel::Caution ? "caution" : "risky";
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

class Report : public ::testing::Test {
protected:
    void SetUp() override {
        // An SDK of the machine itself must not enter the fixture.
        unsetenv("ANDROID_HOME");
        unsetenv("ANDROID_SDK_ROOT");
    }
};

TEST_F(Report, JsonMatchesTheWindowsScanAndDu) {
    TempHome home;
    make_leftovers(home);
    const Outcome r = run_binary(home, {"--json", "--language", "en"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "stderr is no terminal: no progress";
    const Json doc = Json::parse(r.out);

    App app;
    app.start_scan();
    app.m_worker.join();

    EXPECT_TRUE(doc.at("complete").get<bool>());
    EXPECT_EQ(doc.at("total").get<int64_t>(), app.total_reclaimable());
    EXPECT_EQ(doc.at("safe_total").get<int64_t>(), app.safe_reclaimable());
    const Json& cats = doc.at("categories");
    auto shared = app.shared();
    ASSERT_EQ(cats.size(), shared->cats.size());
    std::vector<std::string> found;
    for (size_t i = 0; i < cats.size(); ++i) {
        const Json& c = cats[i];
        const CatState& want = shared->cats[i];
        SCOPED_TRACE(want.def.id);
        EXPECT_EQ(c.at("id"), want.def.id) << "the catalog's order";
        EXPECT_EQ(c.at("title"), want.def.title);
        EXPECT_EQ(c.at("safety"), safety_key(want.def.safety));
        EXPECT_EQ(bytes_of(c.at("path")), want.def.path);
        EXPECT_EQ(c.at("size").get<int64_t>(), want.total_size());
        std::vector<std::string> got_items, want_items;
        for (const Json& it : c.at("items")) {
            const std::string path = bytes_of(it.at("path"));
            EXPECT_EQ(it.at("size").get<int64_t>(), du_bytes(path)) << path;
            got_items.push_back(item_text(path, bytes_of(it.at("name")), bytes_of(it.at("detail")),
                                          it.at("size").get<int64_t>(), it.at("modified").get<int64_t>(),
                                          it.at("safety").get<std::string>(), it.at("keep").get<bool>()));
        }
        for (const Item& it : want.items)
            want_items.push_back(item_text(it.path, it.name, it.detail, it.size, it.modified, safety_key(it.safety),
                                           it.keep_hint));
        EXPECT_EQ(sorted(got_items), sorted(want_items));
        if (!want.items.empty()) found.push_back(want.def.id);
    }
    std::vector<std::string> expected = {"gradleCaches", "npmCache", "pipCache", "npmLogs", "androidBuildTools"};
    if (have("python3")) expected.insert(expected.end(), {"venvs", "pycache"});
    if (have("cmake")) expected.push_back("buildDirs");
    for (const std::string& id : expected)
        EXPECT_NE(std::find(found.begin(), found.end(), id), found.end()) << id << " holds nothing";
}

TEST_F(Report, PathsThatAreNotUtf8SurviveTheRoundTrip) {
    TempHome home;
    const std::string odd = home.mkdirs(".gradle/caches/caf\xe9-1.0");
    home.write_file(".gradle/caches/caf\xe9-1.0/f", 5000);
    home.write_file(".gradle/caches/plain/f", 5000);
    const Outcome r = run_binary(home, {"--json", "--category", "gradleCaches"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json doc = Json::parse(r.out);
    ASSERT_EQ(doc.at("categories").size(), 1u);
    int odd_items = 0;
    for (const Json& it : doc.at("categories")[0].at("items")) {
        if (bytes_of(it.at("path")) != odd) {
            EXPECT_TRUE(it.at("path").is_string());
            continue;
        }
        ++odd_items;
        gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(odd.data()), odd.size());
        EXPECT_EQ(it.at("path"), Json({{"bytes_b64", b64}}));
        g_free(b64);
        EXPECT_EQ(bytes_of(it.at("name")), "caf\xe9-1.0");
        EXPECT_EQ(bytes_of(it.at("detail")), odd);
        EXPECT_EQ(it.at("size").get<int64_t>(), du_bytes(odd));
    }
    EXPECT_EQ(odd_items, 1);
}

// Sizes on tmpfs are exact page multiples, and its folders take no blocks, so the tables are
// the same on every machine.
void make_table_home(const TempHome& home) {
    home.write_file(".gradle/caches/big/f", 1572864);
    home.write_file(".gradle/caches/small/f", 10000);
    home.write_file("Android/Sdk/build-tools/30.0.3/f", 2097152);
    home.write_file("Android/Sdk/build-tools/34.0.0/f", 1048576);
    home.write_file(".npm/_cacache/f", 5000);
    home.write_file("proj/app/package.json", 0);
    home.write_file("proj/app/node_modules/x/f", 20000);
    home.write_file("proj/app/.venv/f", 4096);
    home.write_file("Documents/thesis/out/thesis.pdf", 4096); // no build file: rated lower
    home.mkdirs(".m2/repository"); // a category that is there but empty: not listed
}

const char kEnglish[] = "Android                                      safe to delete\n"
                        "  SDK build tools        2 items · 3.00 MB              0 B\n"
                        "\n"
                        "Java & Gradle                                safe to delete\n"
                        "  Gradle caches          2 items · 1.51 MB          1.51 MB\n"
                        "\n"
                        "JavaScript & Node                            safe to delete\n"
                        "  npm cache                  1 item · 8 KB             8 KB\n"
                        "\n"
                        "Your projects                                safe to delete\n"
                        "  node_modules              1 item · 20 KB            20 KB\n"
                        "  Build output               1 item · 4 KB              0 B\n"
                        "    1 item rated lower: No build file next to it\n"
                        "  Virtual environments       1 item · 4 KB              0 B\n"
                        "\n"
                        "Storage to reclaim       8 items · 4.55 MB          1.54 MB\n";

const char kGerman[] = "Android                                          sicher löschbar\n"
                       "  SDK-Build-Tools         2 Elemente · 3,00 MB               0 B\n"
                       "\n"
                       "Java & Gradle                                    sicher löschbar\n"
                       "  Gradle-Caches           2 Elemente · 1,51 MB           1,51 MB\n"
                       "\n"
                       "JavaScript & Node                                sicher löschbar\n"
                       "  npm-Cache                   1 Element · 8 KB              8 KB\n"
                       "\n"
                       "Ihre Projekte                                    sicher löschbar\n"
                       "  node_modules               1 Element · 20 KB             20 KB\n"
                       "  Build-Ausgaben              1 Element · 4 KB               0 B\n"
                       "    1 Element niedriger eingestuft: Keine Build-Datei daneben\n"
                       "  Virtuelle Umgebungen        1 Element · 4 KB               0 B\n"
                       "\n"
                       "Freizugebender Speicher   8 Elemente · 4,55 MB           1,54 MB\n";

TEST_F(Report, TablesInEnglishAndGerman) {
    struct Case {
        const char* language;
        const char* want;
    };
    const Case cases[] = {{"en", kEnglish}, {"de", kGerman}};
    for (const Case& c : cases) {
        TempHome home;
        const std::string result = in_child([&] {
            if (!private_mount_namespace() || mount("tmpfs", home.path().c_str(), "tmpfs", 0, "size=64m") != 0)
                return std::string("SKIP");
            make_table_home(home);
            const Outcome r = run_here({"--language", c.language});
            if (r.status != 0) return "status " + std::to_string(r.status) + ": " + r.err;
            return r.out == c.want ? std::string() : "got:\n" + r.out;
        });
        if (result == "SKIP") GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(result, "") << c.language;
    }
}

// The language: the option, else the setting, else the desktop. The settings are only read.
TEST_F(Report, LanguageFromOptionSettingOrDesktop) {
    struct Case {
        const char* setting; // null: no settings file
        const char* desktop; // LANGUAGE
        std::vector<std::string> args;
        const char* want; // the column head
    };
    const Case cases[] = {
        {"de", "fr", {}, "sicher löschbar"},
        {"de", "fr", {"--language", "ja"}, "安全に削除可能"},
        {"de", "fr", {"--language=auto"}, "supprimable sans risque"},
        {"auto", "fr_FR.UTF-8", {}, "supprimable sans risque"},
        {nullptr, "de_DE.UTF-8", {}, "sicher löschbar"},
        {nullptr, nullptr, {}, "safe to delete"},
        {"xx", "de", {}, "sicher löschbar"}, // an unknown stored code is ignored
    };
    for (const Case& c : cases) {
        TempHome home;
        home.write_file(".npm/_cacache/f", 100);
        const std::string settings = home.path() + "/.config/Vornix/settings.json";
        const std::string stored = c.setting ? std::string("{\n  \"language\": \"") + c.setting + "\"\n}\n" : "";
        if (c.setting) {
            home.mkdirs(".config/Vornix");
            std::ofstream(settings) << stored;
        }
        const std::string result = in_child([&] {
            unsetenv("LC_ALL");
            unsetenv("LC_MESSAGES");
            unsetenv("LANG");
            if (c.desktop) setenv("LANGUAGE", c.desktop, 1);
            else unsetenv("LANGUAGE");
            const Outcome r = run_here(c.args);
            if (r.status != 0) return "status " + std::to_string(r.status) + ": " + r.err;
            return r.out.find(c.want) != std::string::npos ? std::string() : "got:\n" + r.out;
        });
        EXPECT_EQ(result, "") << (c.setting ? c.setting : "-") << " / " << (c.desktop ? c.desktop : "-");
        if (c.setting)
            EXPECT_EQ(read_file(settings), stored) << "the settings are never written";
        else
            EXPECT_NE(access(settings.c_str(), F_OK), 0) << "no settings file appears";
    }
}

TEST_F(Report, CategoriesAndProjectsRootChosen) {
    TempHome home;
    home.write_file(".npm/_cacache/f", 100);
    home.write_file(".gradle/caches/x/f", 100);
    home.write_file("a/p/node_modules/m/f", 100);
    home.write_file("b/q/node_modules/m/f", 100);
    home.mkdirs("elsewhere");
    struct Case {
        std::vector<std::string> args;
        const char* settings_root; // relative to the home; null: none stored
        std::vector<std::string> want;
    };
    const std::string h = home.path();
    const Case cases[] = {
        {{"--category", "npmCache", "--category=cypress", "--category", "npmCache"},
         nullptr,
         {h + "/.npm/_cacache"}},
        {{"--category", "nodeModules"}, nullptr, {h + "/a/p/node_modules", h + "/b/q/node_modules"}},
        {{"--category", "nodeModules", "--projects-root", h + "/a/"}, nullptr, {h + "/a/p/node_modules"}},
        {{"--category", "nodeModules", "--projects-root", "/" + h + "//a//"},
         nullptr,
         {h + "/a/p/node_modules"}},
        {{"--category", "nodeModules"}, "b", {h + "/b/q/node_modules"}},
        {{"--category", "nodeModules", "--projects-root=" + h + "/elsewhere"}, "b", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const std::string settings = h + "/.config/Vornix/settings.json";
        std::remove(settings.c_str());
        if (c.settings_root) {
            home.mkdirs(".config/Vornix");
            std::ofstream(settings) << "{\n  \"projects_root\": \"" << h << "/" << c.settings_root << "\"\n}\n";
        }
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        const Outcome r = run_binary(home, args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> paths;
        const Json doc = Json::parse(r.out);
        for (const Json& cat : doc.at("categories"))
            for (const Json& it : cat.at("items")) paths.push_back(bytes_of(it.at("path")));
        EXPECT_EQ(sorted(paths), c.want);
    }
}

// The report reads the keep list as the window does, a path through a link included, marks what
// it keeps and leaves the settings file untouched.
TEST_F(Report, KeptItemsAreMarkedAndTheListStaysAsItWas) {
    TempHome home;
    const std::string h = home.path();
    home.write_file(".npm/_cacache/f", 100);
    home.write_file("a/p/node_modules/m/f", 100);
    home.write_file("b/q/node_modules/m/f", 100);
    ASSERT_EQ(sh("ln -s a " + shq(h + "/link-a")), 0);
    const std::string settings = home.mkdirs(".config/Vornix") + "/settings.json";
    const std::string stored = "{\"kept_paths\": [\"" + h + "/link-a\", \"" + h + "/.npm/_cacache\", \"b\"]}";
    std::ofstream(settings) << stored;
    const Outcome r = run_binary(home, {"--json", "--category", "npmCache", "--category", "nodeModules"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> kept, free;
    const Json doc = Json::parse(r.out);
    for (const Json& cat : doc.at("categories"))
        for (const Json& it : cat.at("items"))
            (it.at("kept_by_user").get<bool>() ? kept : free).push_back(bytes_of(it.at("path")));
    EXPECT_EQ(sorted(kept), sorted({h + "/.npm/_cacache", h + "/a/p/node_modules"}));
    EXPECT_EQ(free, std::vector<std::string>{h + "/b/q/node_modules"}) << "a relative path keeps nothing";
    EXPECT_EQ(read_file(settings), stored);
}

// An npm cache of twelve files of 1 to 12 pages and a folder, all three days old, on tmpfs (exact sizes).
void make_inside_home(const TempHome& home) {
    for (int k = 1; k <= 12; ++k) home.write_file(".npm/_cacache/f" + std::to_string(k), 4096 * static_cast<size_t>(k));
    home.write_file(".npm/_cacache/index/a/b", 4096 * 20);
    ASSERT_TRUE(date_tree(home.path() + "/.npm", "3 days ago"));
}

TEST_F(Report, EachItemsLargestContentsInTheJsonAndWithInsideInTheTables) {
    TempHome home;
    const std::string result = in_child([&] {
        if (!private_mount_namespace() || mount("tmpfs", home.path().c_str(), "tmpfs", 0, "size=64m") != 0)
            return std::string("SKIP");
        make_inside_home(home);
        const std::string cache = home.path() + "/.npm/_cacache";
        const Outcome r = run_here({"--json", "--category", "npmCache"});
        if (r.status != 0) return "status " + std::to_string(r.status) + ": " + r.err;
        const Json item = Json::parse(r.out).at("categories").at(0).at("items").at(0);
        std::string got;
        for (const Json& c : item.at("largest"))
            got += bytes_of(c.at("path")) + " " + std::to_string(c.at("size").get<int64_t>()) + " " +
                   std::to_string(du_bytes(bytes_of(c.at("path")))) + "\n";
        std::string want = cache + "/index 81920 81920\n";
        for (int k = 12; k >= 4; --k)
            want += cache + "/f" + std::to_string(k) + " " + std::to_string(4096 * k) + " " + std::to_string(4096 * k) + "\n";
        if (got != want) return "largest:\n" + got;
        if (item.at("largest_rest") != Json({{"count", 3}, {"size", 4096 * 6}})) return "rest: " + item.at("largest_rest").dump();
        const int64_t modified = item.at("largest").at(0).at("modified").get<int64_t>();
        if (std::abs(std::time(nullptr) - 3 * 86400 - modified) > 3600) return "modified: " + std::to_string(modified);

        const Outcome en = run_here({"--inside", "--category", "npmCache", "--language", "en"});
        const Outcome de = run_here({"--inside", "--category", "npmCache", "--language", "de"});
        const Outcome plain = run_here({"--category", "npmCache", "--language", "en"});
        const std::string lines = line_with(en.out, "  _cacache") + "\n" + line_with(en.out, " index ") + "\n" +
                                  line_with(en.out, " f4 ") + "\n" + line_with(en.out, "more") + "\n" +
                                  line_with(de.out, "weitere");
        const std::string want_lines = "    _cacache   392 KB\n"
                                       "      index   80 KB · 20 % · 3 d ago\n"
                                       "      f4      16 KB · 4 % · 3 d ago\n"
                                       "      and 3 more · 24 KB\n"
                                       "      und 3 weitere · 24 KB";
        if (lines != want_lines) return "tables:\n" + en.out + de.out;
        return plain.out.find("index") == std::string::npos ? std::string() : "without --inside:\n" + plain.out;
    });
    if (result == "SKIP") GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(result, "");
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : ", ") + w;
    return out;
}

TEST_F(Report, BadArgumentsAndStatuses) {
    TempHome home;
    const std::string file = home.write_file("plain-file", 10);
    struct Case {
        std::vector<std::string> args;
        std::string message; // in stderr
        int status;
        std::string stdout_to = "";
    };
    const Case cases[] = {
        {{"--category", "nope"},
         "unknown category 'nope'; valid ids: " + joined(catalog::known_ids()) + "\n",
         2},
        {{"--category"}, "--category needs a value", 2},
        {{"--projects-root", "relative/dir"}, "--projects-root needs an absolute path: 'relative/dir'", 2},
        {{"--projects-root="}, "--projects-root needs an absolute path: ''", 2},
        {{"--projects-root", home.path() + "/missing"},
         "--projects-root: no such folder: '" + home.path() + "/missing'",
         2},
        {{"--projects-root", file}, "--projects-root: not a folder: '" + file + "'", 2},
        {{"--language", "xx"},
         "unknown language 'xx'; valid codes: auto, ar, cs, da, de, el, en, es, fi, fr, he, "
         "hu, it, ja, ko, nl, pl, pt, ro, ru, sv, tr, zh\n",
         2},
        {{"--timeout"}, "--timeout needs a value", 2},
        {{"--timeout", "0"}, "--timeout needs a number of seconds above 0: '0'", 2},
        {{"--timeout=-3"}, "--timeout needs a number of seconds above 0: '-3'", 2},
        {{"--timeout", "5s"}, "--timeout needs a number of seconds above 0: '5s'", 2},
        {{"--timeout", "nan"}, "--timeout needs a number of seconds above 0: 'nan'", 2},
        {{"--timeout", "inf"}, "--timeout needs a number of seconds above 0: 'inf'", 2},
        {{"--timeout", "1e999"}, "--timeout needs a number of seconds above 0: '1e999'", 2},
        {{"--bogus"}, "unknown option '--bogus'", 2},
        {{"--json=yes"}, "unknown option '--json=yes'", 2},
        {{"leftover"}, "unexpected argument 'leftover'", 2},
        {{"--older-than", "abc"}, "--older-than needs a number of days from 0 to 36500: 'abc'", 2},
        {{"--older-than", "-3"}, "--older-than needs a number of days from 0 to 36500: '-3'", 2},
        {{"--older-than=99999"}, "--older-than needs a number of days from 0 to 36500: '99999'", 2},
        {{"--older-than"}, "--older-than needs a value", 2},
        {{"--help"}, "cannot write the output", 1, "/dev/full"},
        {{"--json"}, "cannot write the output", 1, "/dev/full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Outcome r = run_binary(home, c.args, c.stdout_to);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find("vornix-report: " + c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        if (c.status == 2) {
            EXPECT_NE(r.err.find("Try 'vornix-report --help'"), std::string::npos);
        }
    }
    const Outcome help = run_binary(home, {"--json", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("never deletes anything"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
}

const Json* category(const Json& doc, const std::string& id) {
    for (const Json& c : doc.at("categories"))
        if (c.at("id") == id) return &c;
    return nullptr;
}

TEST_F(Report, OlderThanListsOnlyTheOldItemsAndTheirSum) {
    TempHome home;
    const std::string h = home.path();
    home.write_file(".cache/pip/http/a/b", 40000);
    home.write_file(".npm/_cacache/index-v5/x", 3000);
    home.write_file(".gradle/caches/modules-1/old.jar", 20000);
    home.write_file(".gradle/caches/modules-2/new.jar", 20000);
    ASSERT_TRUE(date_tree(h + "/.cache/pip", "400 days ago"));
    ASSERT_TRUE(date_tree(h + "/.gradle/caches/modules-1", "100 days ago"));

    const Outcome json = run_binary(home, {"--json", "--older-than", "90", "--language", "en"});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json doc = Json::parse(json.out);
    EXPECT_EQ(doc.at("older_than_days"), 90);
    const Json *pip = category(doc, "pipCache"), *npm = category(doc, "npmCache"), *gradle = category(doc, "gradleCaches");
    ASSERT_TRUE(pip && npm && gradle);
    EXPECT_EQ(pip->at("items").size(), 1u);
    EXPECT_TRUE(npm->at("items").empty());
    ASSERT_EQ(gradle->at("items").size(), 1u);
    EXPECT_EQ(gradle->at("items")[0].at("name"), "modules-1");
    const int64_t old = du_bytes(h + "/.cache/pip") + du_bytes(h + "/.gradle/caches/modules-1");
    EXPECT_EQ(doc.at("total").get<int64_t>(), old);
    const int64_t day = 24 * 60 * 60, now = time(nullptr);
    const int64_t reference = pip->at("items")[0].at("age_reference").get<int64_t>();
    EXPECT_GE((now - reference) / day, 399);

    const Outcome tables = run_binary(home, {"--older-than=90", "--language", "en"});
    ASSERT_EQ(tables.status, 0) << tables.err;
    EXPECT_EQ(tables.out.rfind("Only what was untouched for more than 90 days\n\n", 0), 0u) << tables.out;
    EXPECT_NE(tables.out.find("pip cache"), std::string::npos) << tables.out;
    EXPECT_EQ(tables.out.find("npm cache"), std::string::npos) << tables.out;
    const std::string sum = tables.out.substr(tables.out.rfind("Storage to reclaim"));
    EXPECT_NE(sum.find("2 items"), std::string::npos) << sum;

    const Outcome none = run_binary(home, {"--older-than", "1000", "--language", "de"});
    EXPECT_EQ(none.out, "Nur, was seit mehr als 1.000 Tagen unberührt ist\n\nNichts blieb so lange unberührt.\n");
    const Outcome one = run_binary(home, {"--older-than", "1", "--language", "de"});
    EXPECT_EQ(one.out.rfind("Nur, was seit mehr als 1 Tag unberührt ist\n", 0), 0u) << one.out;
}

TEST_F(Report, APlaceMovedByItsVariableSaysSo) {
    TempHome home;
    const std::string h = home.path();
    home.write_file("ci/gradle/caches/modules-2/a.jar", 20000);
    home.write_file(".npm/_cacache/index-v5/x", 3000);
    home.write_file(".cache/huggingface/hub/models--org--tiny/blobs/abc", 9000);
    home.write_file(".gradle/caches/old-modules/b.jar", 4000);
    home.write_file(".cache/pip/http/c", 100);
    std::ofstream(home.write_file(".config/pip/pip.conf")) << "[global]\ncache-dir = relative/pip\n";
    setenv("GRADLE_USER_HOME", (h + "/ci/gradle").c_str(), 1); // restored by TempHome
    const Outcome r = run_binary(home, {"--json", "--language", "en"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json doc = Json::parse(r.out);
    const Json *gradle = category(doc, "gradleCaches"), *npm = category(doc, "npmCache"),
               *hub = category(doc, "huggingfaceHub");
    ASSERT_TRUE(gradle && npm && hub);
    EXPECT_EQ(gradle->at("relocated_by"), "GRADLE_USER_HOME");
    EXPECT_EQ(bytes_of(gradle->at("path")), h + "/ci/gradle/caches");
    EXPECT_TRUE(npm->at("relocated_by").is_null());
    // Both folders of the moved place, each with where it came from; the old one's entry too.
    const Json& places = gradle->at("places");
    ASSERT_EQ(places.size(), 2u) << places.dump();
    EXPECT_EQ(places[0].at("from"), "environment");
    EXPECT_EQ(places[0].at("setting"), "GRADLE_USER_HOME");
    EXPECT_EQ(bytes_of(places[1].at("path")), h + "/.gradle/caches");
    EXPECT_EQ(places[1].at("from"), "default");
    EXPECT_EQ(gradle->at("items").size(), 2u);
    const Json* pip = category(doc, "pipCache");
    ASSERT_TRUE(pip);
    ASSERT_EQ(pip->at("ignored_settings").size(), 1u);
    EXPECT_EQ(pip->at("ignored_settings")[0].at("setting"), "cache-dir");
    EXPECT_EQ(bytes_of(pip->at("ignored_settings")[0].at("file")), h + "/.config/pip/pip.conf");
    EXPECT_EQ(pip->at("ignored_settings")[0].at("reason"), "relative");
    EXPECT_EQ(pip->at("places")[0].at("from"), "default");
    EXPECT_EQ(hub->at("group"), "aiData");
    EXPECT_EQ(hub->at("group_title"), "AI & data");
    EXPECT_EQ(hub->at("safety"), "caution");
    EXPECT_EQ(hub->at("items").size(), 1u);
}

TEST_F(Report, ProgressOnlyOnATerminal) {
    if (!have("script")) GTEST_SKIP() << "script (util-linux) is missing";
    TempHome home;
    home.write_file(".npm/_cacache/f", 100);
    home.write_file(".gradle/caches/x/f", 100);
    const std::string command = shq(VORNIX_REPORT_BIN) + " --language en --category npmCache --category gradleCaches";
    // script gives the program a terminal; only its standard error reaches ours.
    const std::string on_terminal = sh_out("script -qec " + shq(command + " >/dev/null") + " /dev/null </dev/null");
    EXPECT_EQ(on_terminal, "\r\033[K[1/2] Gradle caches\r\033[K[2/2] npm cache\r\033[K");
    const Outcome piped = run_binary(home, {"--language", "en", "--category", "npmCache"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

// The real program started with its output in a file next to the home (or on the given
// descriptor) and its errors in a file or on the given descriptor; returns its process id.
pid_t spawn_report(const TempHome& home, std::vector<std::string> args, int stdout_fd = -1,
                   int stderr_fd = -1) {
    const std::string out = home.path() + ".out", err = home.path() + ".err";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&files, stdout_fd, 1);
    else
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (stderr_fd >= 0)
        posix_spawn_file_actions_adddup2(&files, stderr_fd, 2);
    else
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    args.insert(args.begin(), VORNIX_REPORT_BIN);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, VORNIX_REPORT_BIN, &files, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

// Waits for the program; its exit status, or -1 when a signal ended it.
int wait_report(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The output and errors of a program started with spawn_report, read and removed.
Outcome outputs_of(const TempHome& home, int status) {
    Outcome r;
    r.status = status;
    r.out = read_file(home.path() + ".out");
    r.err = read_file(home.path() + ".err");
    std::remove((home.path() + ".out").c_str());
    std::remove((home.path() + ".err").c_str());
    return r;
}

// A terminal for the program's standard error, so that it shows its progress: the category
// the scan waits for. The tests read what it says from `reader`.
struct ProgressTerminal {
    int reader = -1, program_side = -1;
    ProgressTerminal() {
        reader = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        const char* name =
            reader >= 0 && grantpt(reader) == 0 && unlockpt(reader) == 0 ? ptsname(reader) : nullptr;
        if (name) program_side = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~ProgressTerminal() {
        for (int fd : {reader, program_side})
            if (fd >= 0) close(fd);
    }
    ProgressTerminal(const ProgressTerminal&) = delete;
    ProgressTerminal& operator=(const ProgressTerminal&) = delete;
};

// Holds every open of the marked folders while the program runs, until it has said `until` on
// its standard error (or closed it): what it says meanwhile, it says while they hang. They are
// let go before the program exits, since a sanitizer stopping its threads at exit would wait
// for the held ones. The first open waits until the program has said `first_after`, then
// `on_first` runs with the program's id. The program's standard error is a terminal, where it
// shows its progress.
class HoldWhileRunning {
  public:
    explicit HoldWhileRunning(std::function<void(pid_t)> on_first, std::string first_after = "")
        : m_gate([this, on_first, first_after] {
              if (m_fired.exchange(true)) return;
              std::unique_lock<std::mutex> lock(m_mutex);
              m_cv.wait(lock, [&] {
                  return (m_child != 0 && m_err.find(first_after) != std::string::npos) || m_released;
              });
              if (on_first && !m_released) on_first(m_child);
              m_cv.wait(lock, [this] { return m_released; });
          }) {}
    bool ok() const { return m_gate.ok(); }
    bool mark(const std::string& dir) { return m_gate.mark(dir); }
    bool fired() const { return m_fired; }

    // Runs the program to its end; its status, what it said on standard error and whether it said
    // `until` while the folders were held.
    Outcome run(const TempHome& home, const std::vector<std::string>& args, const std::string& until,
                bool& said_while_held) {
        ProgressTerminal terminal;
        if (terminal.program_side < 0) {
            ADD_FAILURE() << "no terminal for the program's errors";
            return {};
        }
        const pid_t pid = spawn_report(home, args, -1, terminal.program_side);
        close(terminal.program_side);
        terminal.program_side = -1;
        set([&] { m_child = pid; });
        char buf[512];
        // Reading ends with an error once the program has closed the terminal.
        auto read_some = [&] {
            const ssize_t n = read(terminal.reader, buf, sizeof buf);
            if (n > 0) set([&] { m_err.append(buf, static_cast<size_t>(n)); });
            return n > 0;
        };
        while (said(until) == std::string::npos && read_some()) {
        }
        said_while_held = said(until) != std::string::npos;
        set([&] { m_released = true; });
        while (read_some()) {
        }
        Outcome r = outputs_of(home, wait_report(pid));
        std::lock_guard<std::mutex> lock(m_mutex);
        r.err = m_err;
        return r;
    }

  private:
    size_t said(const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_err.find(text);
    }
    void set(const std::function<void()>& change) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            change();
        }
        m_cv.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    pid_t m_child = 0;
    std::string m_err; // what the program said on its terminal so far
    bool m_released = false;
    std::atomic<bool> m_fired{false};
    OpenGate m_gate; // last: it is stopped before the state it reads goes
};

// A hang (folders held open while the program runs) is cut off at once by Ctrl+C, or by
// --timeout when the time is up: Ctrl+C while every measurement of the Gradle caches hangs (sent
// once the category before has been handed over, as categories overlap), and the time running
// out while their listing hangs. The program prints the categories finished until then and the
// held one as not measured (-1, never 0 bytes), and says why in its status. After Ctrl+C nothing
// follows the held category; once the time is up no listing starts, and the categories listed
// meanwhile follow it, each entry measured or marked as not measured.
TEST_F(Report, AHangEndsAtOnceOnCtrlCOrWhenTheTimeIsUp) {
    struct Case {
        const char* what;
        bool hold_listing; // else every measurement
        std::vector<std::string> args;
        int status;
        const char* says;
        bool timed_out;
        size_t items;
        bool later_ones; // categories after the held one may be printed
    };
    const size_t entries = scan::width() + 6; // more than a scan measures at once
    const Case cases[] = {
        {"Ctrl+C", false, {}, report::kInterrupted, "interrupted", false, entries, false},
        {"--timeout", true, {"--timeout", "1.5"}, report::kTimedOut, "took too long", true, 0, true},
    };
    for (const Case& c : cases)
        for (bool json : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (json ? " json" : " tables"));
            TempHome home;
            home.write_file(".p2/pool/plugins/early/f", 20000); // scanned before
            const std::string caches = home.mkdirs(".gradle/caches");
            std::vector<std::string> items;
            for (size_t i = 0; i < entries; ++i)
                items.push_back(home.write_file(".gradle/caches/c" + std::to_string(i) + "/f", 20000));
            home.write_file(".npm/_cacache/f", 20000); // after the held category
            // A program of the user's holds a lock on the home's disk, as some always does on a busy
            // machine: a look for what uses an item would then open the item itself.
            const std::string lock_file = home.write_file("held.lock");
            Holder locker("gradle", [&] {
                const int fd = open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
                return fd >= 0 && flock(fd, LOCK_EX) == 0;
            });
            ASSERT_TRUE(locker.ready());
            HoldWhileRunning hold(
                c.hold_listing ? std::function<void(pid_t)>() : [](pid_t child) { kill(child, SIGINT); },
                "] Gradle caches");
            if (!hold.ok()) GTEST_SKIP() << "fanotify is not permitted here";
            std::vector<std::string> held = {caches};
            if (!c.hold_listing) {
                held.clear();
                for (const std::string& f : items) held.push_back(f.substr(0, f.rfind('/')));
            }
            for (const std::string& dir : held) ASSERT_TRUE(hold.mark(dir));
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"--language", "en"});
            if (json) args.push_back("--json");
            bool said_while_held = false;
            const Outcome r = hold.run(home, args, c.says, said_while_held);
            ASSERT_TRUE(hold.fired()) << "the Gradle caches were never reached";
            ASSERT_EQ(r.status, c.status) << "-1: ended by a signal\n" << r.err;
            EXPECT_TRUE(said_while_held) << r.err;
            if (!json) {
                EXPECT_NE(r.out.find("Eclipse bundle pool"), std::string::npos) << r.out;
                EXPECT_NE(r.out.find("  Gradle caches"), std::string::npos) << r.out;
                // The held category and the total are lower bounds, and say so.
                EXPECT_NE(line_with(r.out, "  Gradle caches").find(" · at least "), std::string::npos) << r.out;
                EXPECT_NE(line_with(r.out, "Storage to reclaim").find(" · at least "), std::string::npos) << r.out;
                EXPECT_EQ(r.out.find("\n    not measured — took too long\n") != std::string::npos,
                          c.timed_out)
                    << r.out;
                if (!c.later_ones) {
                    EXPECT_EQ(r.out.find("npm cache"), std::string::npos) << r.out;
                }
                continue;
            }
            const Json doc = Json::parse(r.out);
            EXPECT_FALSE(doc.at("complete").get<bool>());
            const Json& cats = doc.at("categories");
            if (c.later_ones)
                ASSERT_GE(cats.size(), 2u) << r.out;
            else
                ASSERT_EQ(cats.size(), 2u) << r.out;
            EXPECT_EQ(cats[0].at("id"), "eclipseP2");
            const Json& early = cats[0].at("items").at(0);
            // A machine too slow to measure it before the time ran out marks it so instead.
            if (!c.later_ones || !early.at("timed_out").get<bool>()) {
                EXPECT_GT(early.at("size").get<int64_t>(), 0);
                EXPECT_FALSE(cats[0].at("timed_out").get<bool>());
            } else {
                EXPECT_EQ(early.at("size").get<int64_t>(), -1);
                EXPECT_TRUE(cats[0].at("timed_out").get<bool>());
            }
            for (size_t k = 2; k < cats.size(); ++k)
                for (const Json& it : cats[k].at("items")) {
                    SCOPED_TRACE(cats[k].at("id").get<std::string>());
                    const bool timed_out = it.at("timed_out").get<bool>();
                    EXPECT_EQ(it.at("size").get<int64_t>() < 0, timed_out) << "measured or marked";
                    if (timed_out) {
                        EXPECT_TRUE(cats[k].at("timed_out").get<bool>());
                    }
                }
            EXPECT_EQ(cats[1].at("id"), "gradleCaches");
            EXPECT_EQ(cats[1].at("timed_out").get<bool>(), c.timed_out);
            EXPECT_FALSE(cats[1].at("complete").get<bool>()) << "its size is only what was measured";
            // A category is complete exactly when nothing in it was cut short or took too long.
            for (size_t k = 0; k < cats.size(); ++k)
                if (k != 1) {
                    SCOPED_TRACE(cats[k].at("id").get<std::string>());
                    EXPECT_EQ(cats[k].at("complete").get<bool>(), !cats[k].at("timed_out").get<bool>());
                }
            const Json& gradle = cats[1].at("items");
            ASSERT_EQ(gradle.size(), c.items);
            for (const Json& it : gradle) {
                EXPECT_EQ(it.at("size").get<int64_t>(), -1) << "not measured, not 0 bytes";
                EXPECT_FALSE(it.at("timed_out").get<bool>()) << "interrupted, not timed out";
            }
        }
}

// An item whose measurement timed out has no size (-1, not 0 bytes as if empty) and says so, as
// does its category; the document is not complete.
TEST_F(Report, ATimedOutItemHasNoSize) {
    CatState cs;
    cs.def.id = "gradleCaches";
    cs.did_scan = cs.timed_out = true;
    Item done, late;
    done.path = "/h/.gradle/caches/a";
    done.size = 4096;
    done.size_known = true;
    late.path = "/h/.gradle/caches/b";
    late.timed_out = true;
    cs.items = {done, late};
    const Json doc = Json::parse(report::json({cs}, false));
    EXPECT_FALSE(doc.at("complete").get<bool>());
    const Json& cat = doc.at("categories").at(0);
    EXPECT_TRUE(cat.at("timed_out").get<bool>());
    EXPECT_EQ(cat.at("size").get<int64_t>(), 4096);
    EXPECT_FALSE(cat.at("items").at(0).at("timed_out").get<bool>());
    EXPECT_EQ(cat.at("items").at(1).at("size").get<int64_t>(), -1);
    EXPECT_TRUE(cat.at("items").at(1).at("timed_out").get<bool>());
}

// Standard error that raises the cancel flag when the program clears its progress line after the
// scan: a Ctrl+C just after the scan ended, before anything is printed.
class CancelAfterTheScan : public std::stringbuf {
  public:
    explicit CancelAfterTheScan(std::atomic<bool>& flag) : m_flag(flag) {}

  protected:
    int sync() override {
        const std::string text = str();
        if (text.size() >= 4 && text.compare(text.size() - 4, 4, "\r\033[K") == 0) m_flag = true;
        return 0;
    }

  private:
    std::atomic<bool>& m_flag;
};

TEST_F(Report, ACancelAfterTheScanKeepsTheWholeResult) {
    TempHome home;
    home.write_file(".npm/_cacache/f", 20000);
    static std::atomic<bool> cancel{false}; // read by detached jobs until the process ends
    CancelAfterTheScan buf(cancel);
    std::ostream err(&buf);
    std::ostringstream out;
    const int status = report::run({"--json", "--category", "npmCache"}, out, err, true, cancel);
    ASSERT_TRUE(cancel.load()) << "the progress line was never cleared";
    EXPECT_EQ(status, report::kOk);
    const Json doc = Json::parse(out.str());
    EXPECT_TRUE(doc.at("complete").get<bool>());
    EXPECT_GT(doc.at("categories").at(0).at("items").at(0).at("size").get<int64_t>(), 0);
}

// A reader that goes away (| head) ends the program with status 1, quietly; it only reads, so it
// leaves no configuration folder behind either.
TEST_F(Report, AClosedOutputEndsItQuietlyAndNothingIsCreated) {
    TempHome home;
    home.write_file(".npm/_cacache/f", 20000);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]); // no reader: every write fails
    const pid_t pid = spawn_report(home, {"--json"}, fds[1]);
    close(fds[1]);
    const Outcome r = outputs_of(home, wait_report(pid));
    EXPECT_EQ(r.status, report::kFailure) << "-1: killed by SIGPIPE";
    EXPECT_EQ(r.err, "");
    struct stat st;
    EXPECT_NE(stat((home.path() + "/.config").c_str(), &st), 0) << "a configuration folder was created";
}

// A reader that stops at any point (head -c N) ends the program with status 1 and no word, for
// small documents and large ones. The pipe holds one page, so a reader that leaves more than a page
// unread is sure to make a write fail, wherever in the document that happens.
TEST_F(Report, AReaderThatStopsAnywhereEndsItQuietly) {
    for (const int items : {10, 150, 1000, 10000}) {
        SCOPED_TRACE(std::to_string(items) + " items");
        TempHome home;
        // Long names make even ten items several pages of JSON.
        const std::string name(120, 'p');
        const std::string packages = home.mkdirs(".nuget/packages");
        for (int i = 0; i < items; ++i) {
            const std::string dir = packages + "/" + name + std::to_string(i);
            ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
            std::ofstream(dir + "/f") << "x";
        }
        const std::vector<std::string> args = {"--json", "--category", "nugetPackages"};
        const Outcome whole = outputs_of(home, wait_report(spawn_report(home, args)));
        ASSERT_EQ(whole.status, report::kOk) << whole.err;
        ASSERT_EQ(Json::parse(whole.out).at("categories").at(0).at("items").size(), static_cast<size_t>(items));
        for (const double part : {0.0, 0.5, 1.0}) {
            int fds[2];
            ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
            const long page = sysconf(_SC_PAGESIZE);
            ASSERT_EQ(fcntl(fds[1], F_SETPIPE_SZ, page), page);
            // From the first byte to the last point that still leaves more than the pipe holds.
            const size_t last = whole.out.size() - static_cast<size_t>(page) - 1;
            const size_t wanted = 1 + static_cast<size_t>(part * static_cast<double>(last - 1));
            ASSERT_GT(whole.out.size(), 2 * static_cast<size_t>(page) + 2);
            const pid_t pid = spawn_report(home, args, fds[1], -1);
            close(fds[1]);
            std::string got;
            char buf[4096];
            while (got.size() < wanted) {
                const ssize_t n = read(fds[0], buf, std::min(sizeof buf, wanted - got.size()));
                if (n <= 0) break;
                got.append(buf, static_cast<size_t>(n));
            }
            close(fds[0]);
            const Outcome r = outputs_of(home, wait_report(pid));
            EXPECT_EQ(got, whole.out.substr(0, wanted));
            EXPECT_EQ(r.status, report::kFailure) << "after " << wanted << " bytes; -1: killed by SIGPIPE";
            EXPECT_EQ(r.err, "") << "after " << wanted << " bytes";
        }
    }
}

} // namespace
