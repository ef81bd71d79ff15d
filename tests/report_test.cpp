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
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <sys/mount.h>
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

const char kEnglish[] = "Android                                        safe to delete\n"
                        "  SDK build tools        2 item(s) · 3.00 MB              0 B\n"
                        "\n"
                        "Java & Gradle                                  safe to delete\n"
                        "  Gradle caches          2 item(s) · 1.51 MB          1.51 MB\n"
                        "\n"
                        "JavaScript & Node                              safe to delete\n"
                        "  npm cache                 1 item(s) · 8 KB             8 KB\n"
                        "\n"
                        "Your projects                                  safe to delete\n"
                        "  node_modules             1 item(s) · 20 KB            20 KB\n"
                        "  Build output              1 item(s) · 4 KB              0 B\n"
                        "    1 item(s) rated lower: No build file next to it\n"
                        "  Virtual environments      1 item(s) · 4 KB              0 B\n"
                        "\n"
                        "Storage to reclaim       8 item(s) · 4.55 MB          1.54 MB\n";

const char kGerman[] = "Android                                            sicher löschbar\n"
                       "  SDK-Build-Tools         2 Element(e) · 3,00 MB               0 B\n"
                       "\n"
                       "Java & Gradle                                      sicher löschbar\n"
                       "  Gradle-Caches           2 Element(e) · 1,51 MB           1,51 MB\n"
                       "\n"
                       "JavaScript & Node                                  sicher löschbar\n"
                       "  npm-Cache                  1 Element(e) · 8 KB              8 KB\n"
                       "\n"
                       "Ihre Projekte                                      sicher löschbar\n"
                       "  node_modules              1 Element(e) · 20 KB             20 KB\n"
                       "  Build-Ausgaben             1 Element(e) · 4 KB               0 B\n"
                       "    1 Element(e) niedriger eingestuft: Keine Build-Datei daneben\n"
                       "  Virtuelle Umgebungen       1 Element(e) · 4 KB               0 B\n"
                       "\n"
                       "Freizugebender Speicher   8 Element(e) · 4,55 MB           1,54 MB\n";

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
        {{"--category", "npmCache", "--category=cypress", "--category", "npmCache"}, nullptr, {h + "/.npm/_cacache"}},
        {{"--category", "nodeModules"}, nullptr, {h + "/a/p/node_modules", h + "/b/q/node_modules"}},
        {{"--category", "nodeModules", "--projects-root", h + "/a/"}, nullptr, {h + "/a/p/node_modules"}},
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
        {{"--category", "nope"}, "unknown category 'nope'; valid ids: " + joined(catalog::known_ids()) + "\n", 2},
        {{"--category"}, "--category needs a value", 2},
        {{"--projects-root", "relative/dir"}, "--projects-root needs an absolute path: 'relative/dir'", 2},
        {{"--projects-root="}, "--projects-root needs an absolute path: ''", 2},
        {{"--projects-root", home.path() + "/missing"}, "--projects-root: no such folder: '" + home.path() + "/missing'", 2},
        {{"--projects-root", file}, "--projects-root: not a folder: '" + file + "'", 2},
        {{"--language", "xx"}, "unknown language 'xx'; valid codes: auto, ar, cs, da, de, el, en, es, fi, fr, he, "
                               "hu, it, ja, ko, nl, pl, pt, ro, ru, sv, tr, zh\n", 2},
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
    EXPECT_NE(sum.find("2 item(s)"), std::string::npos) << sum;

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

// A user sees the program end within a second of Ctrl+C. The sanitizers make every thread start
// and system call several times slower (and the scan runs at nice 10 beside the other tests), so
// their builds get a longer bound.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr std::chrono::milliseconds kPromptly{4000};
#else
constexpr std::chrono::milliseconds kPromptly{1000};
#endif

// Holds the measurement of the Gradle caches, sends SIGINT there and lets it go on: the program
// must stop promptly and print the categories finished until then.
TEST_F(Report, InterruptInTheMiddleOfAScan) {
    struct Case {
        bool json;
    };
    for (const Case& c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.json ? "json" : "tables");
        TempHome home;
        home.write_file(".p2/pool/plugins/early/f", 20000); // scanned before
        // More entries than a scan measures at once.
        const size_t entries = scan::width() + 6;
        std::vector<std::string> items;
        for (size_t i = 0; i < entries; ++i) {
            const std::string rel = ".gradle/caches/c" + std::to_string(i);
            home.write_file(rel + "/f", 20000);
            items.push_back(home.path() + "/" + rel);
        }
        home.write_file(".npm/_cacache/f", 20000); // never reached
        std::atomic<pid_t> child{0};
        std::atomic<bool> fired{false};
        std::atomic<std::chrono::steady_clock::rep> sent{0};
        OpenGate gate([&] {
            if (fired.exchange(true)) return;
            while (child == 0) usleep(1000);
            sent = std::chrono::steady_clock::now().time_since_epoch().count();
            kill(child, SIGINT);
            // Every other open stays held meanwhile: give the child's handler time to raise the
            // cancel flag before any measuring thread can finish its entry and take the next.
            usleep(200000);
        });
        if (!gate.ok()) GTEST_SKIP() << "fanotify is not permitted here";
        for (const std::string& dir : items) ASSERT_TRUE(gate.mark(dir));

        const std::string out = home.path() + ".out", err = home.path() + ".err";
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> args = {VORNIX_REPORT_BIN, "--language", "en"};
        if (c.json) args.push_back("--json");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, VORNIX_REPORT_BIN, &files, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&files);
        child = pid;
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const auto waited = std::chrono::steady_clock::now().time_since_epoch() -
                            std::chrono::steady_clock::duration(sent.load());
        ASSERT_TRUE(fired.load()) << "the Gradle caches were never measured";
        EXPECT_LT(waited, kPromptly) << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
                                     << " ms";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: the interrupt was not caught";
        EXPECT_EQ(WEXITSTATUS(status), report::kInterrupted);
        const std::string text = read_file(out);
        EXPECT_NE(read_file(err).find("interrupted"), std::string::npos);
        std::remove(out.c_str());
        std::remove(err.c_str());
        if (!c.json) {
            EXPECT_NE(text.find("Eclipse bundle pool"), std::string::npos) << text;
            EXPECT_NE(text.find("Gradle caches"), std::string::npos) << text;
            EXPECT_EQ(text.find("npm cache"), std::string::npos) << text;
            continue;
        }
        const Json doc = Json::parse(text);
        EXPECT_FALSE(doc.at("complete").get<bool>());
        const Json& cats = doc.at("categories");
        ASSERT_EQ(cats.size(), 2u) << text;
        EXPECT_EQ(cats[0].at("id"), "eclipseP2");
        EXPECT_GT(cats[0].at("items").at(0).at("size").get<int64_t>(), 0);
        EXPECT_EQ(cats[1].at("id"), "gradleCaches");
        const Json& gradle = cats[1].at("items");
        ASSERT_EQ(gradle.size(), entries);
        size_t measured = 0;
        while (measured < entries && gradle[measured].at("size").get<int64_t>() >= 0) ++measured;
        EXPECT_GE(measured, 1u);
        EXPECT_LE(measured, scan::width()) << "no thread takes a new entry once cancelled";
        for (size_t i = measured; i < entries; ++i) EXPECT_EQ(gradle[i].at("size").get<int64_t>(), -1) << "unmeasured last";
    }
}

} // namespace
