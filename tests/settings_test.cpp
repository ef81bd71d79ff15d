// SPDX-License-Identifier: GPL-3.0-or-later
#include "file_text.h"
#include "fixture.h"
#include "paths.h"
#include "settings.h"

#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A fresh store state and a fresh home for each test.
class SettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
      store().mutable_get() = Settings();
      config_dir(); // the tests write the files there themselves
  }
    static SettingsStore& store() { return SettingsStore::instance(); }
    std::string file() const { return store().path(); }
    Settings load_text(const std::string& text) {
        write_file(file(), text);
        store().mutable_get() = Settings();
        store().load();
        return store().get();
    }

    TempHome home;
};

// The file as a save writes it.
std::string settings_file(const std::string& language, const std::string& theme, const std::string& root,
                          const std::string& command, int zoom = 100) {
    return "{\n  \"language\": \"" + language + "\",\n  \"theme\": \"" + theme +
           "\",\n  \"projects_root\": \"" + root + "\",\n  \"file_manager_command\": \"" + command +
           "\",\n  \"zoom\": " + std::to_string(zoom) + "\n}\n";
}

void expect_settings(const Settings& s, const std::string& language, const std::string& theme,
                     const std::string& root, const std::string& command, const std::string& what) {
    EXPECT_EQ(s.language, language) << what;
    EXPECT_EQ(s.theme, theme) << what;
    EXPECT_EQ(s.projects_root, root) << what;
    EXPECT_EQ(s.file_manager_command, command) << what;
}

TEST_F(SettingsTest, PathIsInTheConfigurationDirectory) {
    EXPECT_EQ(file(), home.path() + "/.config/Vornix/settings.json");
}

// Only a save creates the configuration directory: reading (the report only reads) leaves no trace.
TEST_F(SettingsTest, OnlyASaveCreatesTheConfigurationDirectory) {
    const std::string dir = home.path() + "/.config";
    sh("rm -rf " + shq(dir));
    EXPECT_EQ(file(), dir + "/Vornix/settings.json");
    store().load();
    EXPECT_FALSE(exists(dir));
    store().save();
    EXPECT_EQ(read_file(file()), settings_file("auto", "light", "", ""));
}

TEST_F(SettingsTest, NoFileGivesTheDefaultsAndWritesNothing) {
    store().load();
    expect_settings(store().get(), "auto", "light", "", "", "no file");
    EXPECT_FALSE(exists(file()));
    EXPECT_FALSE(exists(file() + ".tmp"));
}

TEST_F(SettingsTest, EachValueIsValidatedOnItsOwn) {
    std::string dir = home.mkdirs("code");
    std::string gone = home.mkdirs("gone");
    sh("rmdir " + shq(gone));
    std::string plain = home.write_file("plain.txt", 3);
    struct Case {
        std::string text;
        Settings want;
    };
    const Case cases[] = {
        {"{\"language\": \"de\"}", {"de", "light", "", ""}},
        {"{\n  \"language\": \"de\"\n}\n", {"de", "light", "", ""}},
        {settings_file("fr", "dark", dir, "nautilus --select"), {"fr", "dark", dir, "nautilus --select"}},
        {settings_file("auto", "auto", "", ""), {"auto", "auto", "", ""}},
        {settings_file("xx", "Dark", dir, "nemo"), {"auto", "light", dir, "nemo"}},
        {settings_file("DE", "light ", "code", "nemo"), {"auto", "light", "", "nemo"}}, // relative path
        {settings_file(" de", "dark", gone, "a\\tb"), {"auto", "dark", "", ""}},        // deleted folder
        {settings_file("", "", plain, "   "), {"auto", "light", "", ""}},               // a file is no folder
        {settings_file("ja", "light", dir + "/", std::string(301, 'c')), {"ja", "light", dir + "/", ""}},
        {settings_file("ja", "light", dir, std::string(300, 'c')), {"ja", "light", dir, std::string(300, 'c')}},
        // Other keys are ignored and the order of the keys does not matter; values of another
        // kind count as missing.
        {"{\"file_manager_command\": \"dolphin --select\", \"extra\": [1, {}], \"theme\": \"dark\"}",
         {"auto", "dark", "", "dolphin --select"}},
        {"{\"language\": 7, \"theme\": [\"dark\"], \"projects_root\": null, \"file_manager_command\": true}",
         {"auto", "light", "", ""}},
        // The file is read as JSON: what is not one object is no settings file at all.
        {"  \"language\": \"de\",\n", {"auto", "light", "", ""}},
        {"garbage {\"theme\" : \"dark\" \"language\":\"he\" [1,2]", {"auto", "light", "", ""}},
        {settings_file("de", "dark", "", "") + settings_file("fr", "light", "", ""), {"auto", "light", "", ""}},
        {"[\"de\", \"dark\"]", {"auto", "light", "", ""}},
        {"\"de\"", {"auto", "light", "", ""}},
    };
    for (const Case& c : cases) {
        Settings s = load_text(c.text);
        expect_settings(s, c.want.language, c.want.theme, c.want.projects_root, c.want.file_manager_command,
                        c.text);
    }
}

TEST_F(SettingsTest, LoadKeepsCurrentValuesWhereTheFileHasNone) {
    write_file(file(), "{\"theme\": \"dark\"}");
    store().mutable_get().language = "ru";
    store().load();
    expect_settings(store().get(), "ru", "dark", "", "", "partial file");
}

TEST_F(SettingsTest, FileManagerCommandRules) {
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {"nautilus --select", true},
        {"x", true},
        {std::string(300, 'a'), true},
        {"thunar \xC3\xA9t\xC3\xA9 %s", true}, // UTF-8 is fine
        {"  nemo  ", true},
        {"", false},
        {std::string(301, 'a'), false},
        {"   ", false},
        {" \t ", false},
        {"nemo\t%s", false},
        {"nemo\n", false},
        {"nemo \"%s\"", false},
        {"nemo \\%s", false},
        {"nemo\x7F", false},
        {std::string("nemo\0x", 6), false},
    };
    for (const Case& c : cases) EXPECT_EQ(settings_util::valid_file_manager_command(c.text), c.ok) << c.text;
}

TEST_F(SettingsTest, SaveWritesEveryValueOnALineOfItsOwn) {
    store().mutable_get().theme = "dark";
    store().save();
    EXPECT_EQ(read_file(file()), settings_file("auto", "dark", "", ""));
    EXPECT_FALSE(exists(file() + ".tmp"));

    std::string dir = home.mkdirs("my projects");
    Settings& s = store().mutable_get();
    s = {"ko", "auto", dir, "nemo %s"};
    store().save();
    EXPECT_EQ(read_file(file()), settings_file("ko", "auto", dir, "nemo %s"));
    store().mutable_get() = Settings();
    store().load();
    expect_settings(store().get(), "ko", "auto", dir, "nemo %s", "round trip");
}

// The zoom is one of the steps that the keys walk; any other value, or one of another kind,
// keeps the zoom it had, and a save writes only a step.
TEST_F(SettingsTest, ZoomIsAStep) {
    struct Case {
        const char* text;
        int want;
    } const cases[] = {
        {"{\"zoom\": 150}", 150}, {"{\"zoom\": 50}", 50},   {"{\"zoom\": 300}", 300},
        {"{\"zoom\": 151}", 100}, {"{\"zoom\": 1000}", 100}, {"{\"zoom\": -100}", 100},
        {"{\"zoom\": 1.5}", 100}, {"{\"zoom\": \"150\"}", 100}, {"{\"zoom\": true}", 100},
    };
    for (const Case& c : cases) EXPECT_EQ(load_text(c.text).zoom, c.want) << c.text;
    store().mutable_get().zoom = 175;
    store().save();
    EXPECT_EQ(read_file(file()), settings_file("auto", "light", "", "", 175));
    store().mutable_get().zoom = 33;
    store().save();
    EXPECT_EQ(read_file(file()), settings_file("auto", "light", "", ""));
}

TEST_F(SettingsTest, ARejectedCommandIsWrittenEmpty) {
    store().mutable_get().file_manager_command = "nemo \"%s\"";
    store().save();
    EXPECT_EQ(read_file(file()), settings_file("auto", "light", "", ""));
}

// Values are written as JSON strings: quotes, backslashes and line breaks are escaped and read
// back exactly, and no value can pose as another key. Text that is not UTF-8 is written empty.
TEST_F(SettingsTest, ValuesWithQuotesBackslashesAndLineBreaksRoundTrip) {
    struct Case {
        std::string folder, written;
    };
    const Case cases[] = {
        {"a\", \"file_manager_command\": \"xterm -e evil",
         "a\\\", \\\"file_manager_command\\\": \\\"xterm -e evil"},
        {"back\\slash\\n", "back\\\\slash\\\\n"},
        {"line\nbreak\ttab", "line\\nbreak\\ttab"},
        {"caf\xC3\xA9 \xE2\x80\x94 \x7F", "caf\xC3\xA9 \xE2\x80\x94 \x7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string dir = home.mkdirs(c.folder);
        store().mutable_get() = Settings();
        store().mutable_get().projects_root = dir;
        store().save();
        const std::string dir_written = home.path() + "/" + c.written;
        EXPECT_EQ(read_file(file()), settings_file("auto", "light", dir_written, ""));
        store().mutable_get() = Settings();
        store().load();
        expect_settings(store().get(), "auto", "light", dir, "", "read back");
    }
    store().mutable_get() = Settings{"pt\nx", "light", home.mkdirs("bad\xff"), ""};
    store().save();
    EXPECT_EQ(read_file(file()), settings_file("pt\\nx", "light", "", ""));
    store().mutable_get() = Settings();
    store().load();
    expect_settings(store().get(), "auto", "light", "", "",
                    "an unknown language and a folder that is not UTF-8");
}

// A NUL byte inside a value would make the folder test look at a shorter path. Written raw it
// makes the file no JSON at all; escaped it reaches the checks, which refuse it.
TEST_F(SettingsTest, NulBytesDoNotLoad) {
    std::string dir = home.mkdirs("code");
    std::string raw = settings_file(std::string("d\0e", 3), "dark", dir + std::string("\0/x", 3), "");
    expect_settings(load_text(raw), "auto", "light", "", "", "raw NUL inside values");
    std::string escaped = settings_file("d\\u0000e", "dark", dir + "\\u0000/x", "nemo\\u0000");
    expect_settings(load_text(escaped), "auto", "dark", "", "", "escaped NUL inside values");
    expect_settings(load_text(std::string(4096, '\0')), "auto", "light", "", "", "only NUL bytes");
    // The parser ends the text at a NUL byte, as C does.
    std::string nul_after = settings_file("de", "dark", dir, "nemo") + std::string("\0{", 2);
    expect_settings(load_text(nul_after), "de", "dark", dir, "nemo", "NUL after a good file");
}

// Larger than any settings file is absent, however good its start: nothing of it is read into
// memory, not even from a sparse file of gigabytes.
TEST_F(SettingsTest, GarbageAndHugeFilesLoadTheDefaults) {
    std::string garbage = pseudo_random_bytes(65536, 12345);
    expect_settings(load_text(garbage), "auto", "light", "", "", "random bytes");
    expect_settings(load_text("{{{{\"\"\"\":::::\"\"\"language"), "auto", "light", "", "",
                    "quotes and colons");
    expect_settings(load_text(std::string(10 << 20, 'x')), "auto", "light", "", "", "10 MB of text");
    std::string padded = settings_file("de", "dark", "", "") + std::string(10 << 20, ' ');
    expect_settings(load_text(padded), "auto", "light", "", "", "10 MB after a good file");
    std::string quotes(10 << 20, '"');
    expect_settings(load_text(quotes), "auto", "light", "", "", "10 MB of quotes");
    std::string just_fits = settings_file("de", "dark", "", "");
    just_fits += std::string(16 * 1024 - just_fits.size(), '\n');
    expect_settings(load_text(just_fits), "de", "dark", "", "", "16 KiB");
    expect_settings(load_text(just_fits + " "), "auto", "light", "", "", "one byte more");
    write_file(file(), settings_file("de", "dark", "", ""));
    ASSERT_EQ(truncate(file().c_str(), 6LL << 30), 0);
    store().mutable_get() = Settings();
    store().load();
    expect_settings(store().get(), "auto", "light", "", "", "a sparse file of 6 GiB");
}

// A file cut anywhere gives, for every field, either its saved value or its default.
TEST_F(SettingsTest, TruncatedFiles) {
    std::string dir = home.mkdirs("p");
    std::string full = settings_file("de", "dark", dir, "nemo %s");
    for (size_t len = 0; len < full.size(); ++len) {
        Settings s = load_text(full.substr(0, len));
        std::string what = "cut at " + std::to_string(len);
        EXPECT_TRUE(s.language == "de" || s.language == "auto") << what;
        EXPECT_TRUE(s.theme == "dark" || s.theme == "light") << what;
        EXPECT_TRUE(s.projects_root == dir || s.projects_root.empty()) << what;
        EXPECT_TRUE(s.file_manager_command == "nemo %s" || s.file_manager_command.empty()) << what;
    }
}

TEST_F(SettingsTest, UnreadableOrOddFilesKeepTheDefaults) {
    sh("mkdir -p " + shq(file()));
    store().load();
    expect_settings(store().get(), "auto", "light", "", "", "a directory");
    sh("rmdir " + shq(file()) + " && mkfifo " + shq(file()));
    store().load(); // a pipe must not block the start
    expect_settings(store().get(), "auto", "light", "", "", "a pipe");
}

// As far as the store can tell an unchanged value writes nothing: loading never writes,
// and saving what was loaded gives the same bytes again.
TEST_F(SettingsTest, LoadingWritesNothingAndSavingIsStable) {
    std::string dir = home.mkdirs("code");
    write_file(file(), settings_file("de", "dark", dir, "nemo %s"));
    sh("touch -d '2001-02-03 04:05:06' " + shq(file()));
    struct stat before, after;
    ASSERT_EQ(stat(file().c_str(), &before), 0);
    store().load();
    store().load();
    ASSERT_EQ(stat(file().c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtime, after.st_mtime);
    EXPECT_EQ(sh_out("ls -A " + shq(home.path() + "/.config/Vornix")), "settings.json\n");

    store().save();
    std::string once = read_file(file());
    EXPECT_EQ(once, settings_file("de", "dark", dir, "nemo %s"));
    store().mutable_get() = Settings();
    store().load();
    store().save();
    EXPECT_EQ(read_file(file()), once);
}

TEST_F(SettingsTest, AFailedRenameRemovesTheTemporaryFile) {
    sh("mkdir -p " + shq(file()) + "/inside"); // a non-empty directory cannot be replaced
    store().mutable_get().language = "de";
    store().save();
    EXPECT_TRUE(exists(file() + "/inside"));
    EXPECT_FALSE(exists(file() + ".tmp"));
}

// Whatever stands at the temporary file's name is replaced, never opened: a pipe would block the
// save (and the window's close) for ever, a link would lead the write elsewhere.
TEST_F(SettingsTest, WhateverStandsAtTheTemporaryNameIsReplaced) {
    const std::string tmp = file() + ".tmp";
    const std::string elsewhere = home.write_file("elsewhere.txt", 5);
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a pipe", [&] { ASSERT_EQ(mkfifo(tmp.c_str(), 0600), 0); }},
        {"a link", [&] { ASSERT_EQ(symlink(elsewhere.c_str(), tmp.c_str()), 0); }},
        {"a dangling link", [&] { ASSERT_EQ(symlink((home.path() + "/nowhere").c_str(), tmp.c_str()), 0); }},
        {"a stale file", [&] { write_file(tmp, "stale"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        std::string r = in_child([&] {
            alarm(20); // a blocked open ends the child, and the test fails
            store().mutable_get().language = "de";
            store().save();
            return read_file(file()) == settings_file("de", "light", "", "") ? ""
                                                                         : "not saved: " + read_file(file());
        });
        EXPECT_EQ(r, "");
        EXPECT_FALSE(exists(tmp));
        EXPECT_EQ(read_file(elsewhere), "xxxxx");
        EXPECT_FALSE(exists(home.path() + "/nowhere"));
    }
}

TEST_F(SettingsTest, AnUnopenableTemporaryFileWritesNothing) {
    store().mutable_get().language = "fr";
    store().save();
    std::string old = read_file(file());
    sh("mkdir -p " + shq(file() + ".tmp"));
    store().mutable_get().language = "de";
    store().save();
    EXPECT_EQ(read_file(file()), old);
}

// The configuration directory on a tiny tmpfs that is filled up, in a private mount
// namespace of a child process: the previous settings.json must survive unchanged.
TEST_F(SettingsTest, ASaveOnAFullDiskKeepsThePreviousFile) {
    std::string r = in_child([this]() -> std::string {
        std::string dir = config_dir();
        if (unshare(CLONE_NEWNS) != 0) return "skip";
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return "cannot make mounts private";
        if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) return "cannot mount a tmpfs";
        store().mutable_get() = Settings{"de", "dark", "", "nemo %s"};
        store().save();
        std::string old = read_file(file());
        if (old != settings_file("de", "dark", "", "nemo %s")) return "first save failed: " + old;
        sh("dd if=/dev/zero of=" + shq(dir + "/fill") + " bs=4k 2>/dev/null");
        if (sh("head -c 1 /dev/zero >> " + shq(dir + "/probe") + " 2>/dev/null") == 0)
            return "the disk is not full";
        store().mutable_get() = Settings{"fr", "light", "", "thunar"};
        store().save();
        std::string now = read_file(file());
        if (now != old) return "settings.json changed on a full disk: " + now;
        store().mutable_get() = Settings();
        store().load();
        if (store().get().language != "de" || store().get().file_manager_command != "nemo %s")
            return "the old settings do not load any more";
        return "";
    });
    if (r == "skip") GTEST_SKIP() << "no private mount namespace here (needs root)";
    EXPECT_EQ(r, "");
}

// The keep list loads only from an array, one absolute path at a time; an older file without it
// loads as before, and a damaged value costs no other key.
TEST_F(SettingsTest, KeptPathsLoadAsAnArrayOfAbsolutePaths) {
    using Paths = std::vector<std::string>;
    struct Case {
        std::string kept; // the value of kept_paths; empty: no such key
        Paths want;
    };
    const Case cases[] = {
        {"", {}},
        {"[\"/a/b\", \"/c d/caf\xC3\xA9\"]", {"/a/b", "/c d/caf\xC3\xA9"}},
        {"[\"/a//b/\"]", {"/a//b/"}}, // stored as written
        {"[]", {}},
        {"\"/a/b\"", {}},
        {"{\"0\": \"/a\"}", {}},
        {"null", {}},
        {"[\"rel/a\", \"\", \"~/x\", 7, null, [\"/n\"], \"/ok\", \"/x\\u0000y\", \"./y\"]", {"/ok"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        const std::string text = "{\"language\": \"de\"" + (c.kept.empty() ? "" : ", \"kept_paths\": " + c.kept) + "}";
        const Settings s = load_text(text);
        EXPECT_EQ(s.language, "de");
        EXPECT_EQ(s.kept_paths, c.want);
    }
    const Settings cut = load_text("{\"language\": \"de\", \"kept_paths\": [\"/a\", ");
    EXPECT_EQ(cut.language, "auto") << "a file cut short is no settings file";
    EXPECT_EQ(cut.kept_paths, Paths{});
}

// A keep list adds one line after the others and changes none of them; without one the file is
// the same as ever, and what is loaded saves to the same bytes.
TEST_F(SettingsTest, KeptPathsRoundTripAndLeaveTheOtherLinesAsTheyWere) {
    const std::string dir = home.mkdirs("code");
    const std::string without = settings_file("de", "dark", dir, "nemo %s");
    store().mutable_get() = Settings{"de", "dark", dir, "nemo %s", {"/a b", "/q\"uote", "/back\\slash", "/bad\xff"}};
    store().save();
    const std::string with = read_file(file());
    EXPECT_EQ(with, without.substr(0, without.size() - 3) +
                        ",\n  \"kept_paths\": [\"/a b\", \"/q\\\"uote\", \"/back\\\\slash\"]\n}\n")
        << "a path that is not UTF-8 is left out";
    store().mutable_get() = Settings();
    store().load();
    EXPECT_EQ(store().get().kept_paths, (std::vector<std::string>{"/a b", "/q\"uote", "/back\\slash"}));
    expect_settings(store().get(), "de", "dark", dir, "nemo %s", "beside the keep list");
    store().save();
    EXPECT_EQ(read_file(file()), with);
    store().mutable_get().kept_paths.clear();
    store().save();
    EXPECT_EQ(read_file(file()), without);
}

} // namespace
