// SPDX-License-Identifier: GPL-3.0-or-later
// Showing a path in the file manager: the user's own command (a real script that records how it
// was started), the file manager on a private session bus (a stand-in that records its calls),
// the default handler when no file manager answers, and naming the desktop's file manager.
// Cases that touch the bus run in a child, which connects to that test's bus afresh.
#include "desktop_session.h"
#include "fixture.h"
#include "frame.h"
#include "i18n.h"
#include "settings.h"
#include "shell_ops.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Record = std::vector<std::string>;

// A program that writes the arguments it was started with, NUL-separated, to a file of its own
// in a folder of the test: one record per run.
class Recorder {
public:
    Recorder(const TempHome& home, const std::string& name)
        : m_bin(home.mkdirs("bin")), m_records(home.mkdirs("records")), m_program(m_bin + "/" + name) {
        std::ofstream(m_program) << "#!/bin/sh\nr=" << shq(m_records)
                                 << "\nprintf '%s\\0' \"$@\" >\"$r/.$$\" && mv \"$r/.$$\" \"$r/$$\"\n";
        chmod(m_program.c_str(), 0755);
    }

    const std::string& program() const { return m_program; }
    const std::string& bin_dir() const { return m_bin; }

    // Waits up to 60 s (a bound for a failure; a busy machine may take long to start the script)
    // until at least `count` runs are recorded, then takes every record there is, sorted, and
    // empties the folder.
    std::vector<Record> take(size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (names().size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<Record> records;
        for (const std::string& name : names()) {
            const std::string file = m_records + "/" + name;
            std::ifstream in(file, std::ios::binary);
            Record args;
            for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
            records.push_back(args);
            unlink(file.c_str());
        }
        std::sort(records.begin(), records.end());
        return records;
    }

private:
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        if (DIR* d = opendir(m_records.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') out.push_back(e->d_name);
            closedir(d);
        }
        return out;
    }

    std::string m_bin, m_records, m_program;
};

std::string path_env_with(const std::string& dir) {
    const char* path = std::getenv("PATH");
    return dir + ":" + (path ? path : "/usr/bin:/bin");
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A desktop entry in the test home that opens folders by running `program`, made the default
// for them. Call before pointing XDG_DATA_DIRS away from the machine's own entries.
void install_folder_handler(const TempHome& home, const std::string& program) {
    home.mkdirs(".local/share/applications");
    std::ofstream(home.path() + "/.local/share/applications/vornix-test-files.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test Files\nExec=" << program
        << " %f\nMimeType=inode/directory;\n";
    home.mkdirs(".config");
    std::ofstream(home.path() + "/.config/mimeapps.list")
        << "[Default Applications]\ninode/directory=vornix-test-files.desktop\n";
}

// Hides the machine's installed applications from GIO (in the calling child only).
void only_home_applications(const TempHome& home) { setenv("XDG_DATA_DIRS", (home.path() + "/no-data").c_str(), 1); }

std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += "[" + l + "]\n";
    return out;
}

// ---------------------------------------------------------------------------------------------
// The user's own command
// ---------------------------------------------------------------------------------------------

class FileManagerCommand : public testing::Test {
protected:
    TempHome home;
    Recorder nemo{home, "nemo"};
    ScopedEnv path{"PATH", path_env_with(nemo.bin_dir())};

    void SetUp() override { SettingsStore::instance().mutable_get() = Settings{}; }
    void TearDown() override { SettingsStore::instance().mutable_get() = Settings{}; }

    bool reveal_with(const std::string& command, const std::string& target) {
        SettingsStore::instance().mutable_get().file_manager_command = command;
        return shell_ops::reveal_in_file_manager(target);
    }
};

TEST_F(FileManagerCommand, PathTakesThePlaceholderOrComesLast) {
    const std::string h = home.path();
    const std::string spaced = h + "/a b";
    const std::string percent = h + "/100%s done";
    const std::string quoted = h + "/it's \"here\"";
    struct Case {
        std::string command, target;
        Record argv;
    };
    const Case cases[] = {
        {"nemo", spaced, {spaced}},
        {"  nemo  ", spaced, {spaced}},
        {"nemo --select=%s", spaced, {"--select=" + spaced}},
        {"nemo --select %s --new-window", spaced, {"--select", spaced, "--new-window"}},
        {"nemo '--select=%s'", spaced, {"--select=" + spaced}},
        {"nemo %s:%s", spaced, {spaced + ":" + spaced}},
        {"nemo --tab 'two words'", spaced, {"--tab", "two words", spaced}},
        // A "%s" that the path brings along is part of the path, not a placeholder.
        {"nemo --select=%s", percent, {"--select=" + percent}},
        {"nemo", percent, {percent}},
        {"nemo %s", quoted, {quoted}},
        {nemo.program() + " %s", spaced, {spaced}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(reveal_with(c.command, c.target)) << c.command;
        EXPECT_EQ(nemo.take(1), std::vector<Record>{c.argv}) << c.command << " with " << c.target;
    }
}

TEST_F(FileManagerCommand, PathIsNeverInterpretedByAShell) {
    const std::string h = home.path();
    const std::string hostile = h + "/x'; touch " + h + "/p1; '`touch " + h + "/p2`$(touch " + h + "/p3)|touch " +
                                h + "/p4 && touch " + h + "/p5";
    for (const char* command : {"nemo", "nemo %s", "nemo --select=%s"}) {
        EXPECT_TRUE(reveal_with(command, hostile)) << command;
        const std::vector<Record> runs = nemo.take(1);
        ASSERT_EQ(runs.size(), 1u) << command;
        EXPECT_EQ(runs[0].back(), std::string(command).find('=') != std::string::npos ? "--select=" + hostile : hostile);
    }
    for (const char* p : {"p1", "p2", "p3", "p4", "p5"}) EXPECT_FALSE(exists(h + "/" + p)) << p;
}

TEST_F(FileManagerCommand, CommandsThatCannotRunStartNothing) {
    const std::string target = home.mkdirs("a b");
    for (const char* command : {"nemo 'a b", "nemo \"%s", "nemo %s\\", "   ", "/nonexistent/nemo %s", "nemo-missing"})
        EXPECT_FALSE(reveal_with(command, target)) << command;
    // A good command afterwards is the only run there is.
    EXPECT_TRUE(reveal_with("nemo", target));
    EXPECT_EQ(nemo.take(1), std::vector<Record>{{target}});
}

// ---------------------------------------------------------------------------------------------
// The file manager on the session bus
// ---------------------------------------------------------------------------------------------

using FileManagerBus = SessionBusTest;

// What the bus driver says about the process that owns `name`; 0 when it has no answer.
guint32 owner_pid(const char* name) {
    GDBusConnection* conn = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!conn) return 0;
    GVariant* reply = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                  g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    g_object_unref(conn);
    guint32 pid = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &pid);
        g_variant_unref(reply);
    }
    return pid;
}

TEST_F(FileManagerBus, FoldersAreShownAsFoldersEverythingElseAsItems) {
    const std::string h = home.path();
    home.mkdirs("my projects/app");
    home.write_file("my projects/notes #1.txt", 10);
    home.mkdirs("caf\xC3\xA9");
    ASSERT_EQ(symlink((h + "/my projects/app").c_str(), (h + "/to-dir").c_str()), 0);
    ASSERT_EQ(symlink((h + "/my projects/notes #1.txt").c_str(), (h + "/to-file").c_str()), 0);
    FakeDesktop fm({"--file-manager"});
    ASSERT_TRUE(fm.ready());
    struct Case {
        std::string rel, method, uri_tail;
    };
    const Case cases[] = {
        {"my projects/app", "ShowFolders", "/my%20projects/app"},
        {"my projects/notes #1.txt", "ShowItems", "/my%20projects/notes%20%231.txt"},
        {"caf\xC3\xA9", "ShowFolders", "/caf%C3%A9"},
        {"to-dir", "ShowFolders", "/to-dir"},
        {"to-file", "ShowItems", "/to-file"},
        // A path that cannot be examined is shown as an item.
        {"gone/100%s", "ShowItems", "/gone/100%25s"},
    };
    EXPECT_EQ(in_child([&] {
                  std::string err;
                  for (const Case& c : cases)
                      if (!shell_ops::reveal_in_file_manager(h + "/" + c.rel)) err += "no answer for " + c.rel + "\n";
                  return err;
              }),
              "");
    std::vector<std::string> want;
    for (const Case& c : cases) want.push_back(c.method + "\tfile://" + h + c.uri_tail + "\t");
    EXPECT_EQ(join(fm.calls()), join(want));
}

TEST_F(FileManagerBus, WithoutAFileManagerRevealFailsHeadless) {
    const std::string dir = home.mkdirs("proj");
    const std::string file = home.write_file("proj/a.txt", 1);
    EXPECT_EQ(in_child([&] {
                  std::string err;
                  if (shell_ops::reveal_in_file_manager(dir)) err += "a folder was shown\n";
                  if (shell_ops::reveal_in_file_manager(file)) err += "a file was shown\n";
                  return err;
              }),
              "");
    // No session bus at all.
    EXPECT_EQ(in_child([&] {
                  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.path() + "/no-bus").c_str(), 1);
                  return shell_ops::reveal_in_file_manager(dir) ? "shown without a bus" : "";
              }),
              "");
}

TEST_F(FileManagerBus, NamesTheProcessThatOwnsTheFileManagerName) {
    struct Case {
        std::string comm, want;
    };
    const Case cases[] = {
        {"nautilus", "Nautilus"}, {"Thunar", "Thunar"},       {"pcmanfm-qt", "Pcmanfm-qt"},
        {"nemo  ", "Nemo"},       {"9fm", "9fm"},             {"\xC3\xA9" "fm", "\xC3\xA9" "fm"},
    };
    for (const Case& c : cases) {
        FakeDesktop fm({"--file-manager", "--comm", c.comm});
        ASSERT_TRUE(fm.ready()) << c.comm;
        EXPECT_EQ(in_child([&] {
                      const guint32 pid = owner_pid("org.freedesktop.FileManager1");
                      if (pid != static_cast<guint32>(fm.pid()))
                          return "the bus driver names process " + std::to_string(pid) + ", not " +
                                 std::to_string(fm.pid());
                      const std::string got = shell_ops::detect_file_manager();
                      return got == c.want ? std::string() : "got \"" + got + "\"";
                  }),
                  "")
            << c.comm;
    }
}

TEST_F(FileManagerBus, WithoutAFileManagerNamesTheDefaultFolderHandler) {
    EXPECT_EQ(in_child([&] {
                  only_home_applications(home);
                  const std::string got = shell_ops::detect_file_manager();
                  return got.empty() ? "" : "got \"" + got + "\" with no handler";
              }),
              "");
    install_folder_handler(home, "true");
    EXPECT_EQ(in_child([&] {
                  only_home_applications(home);
                  const std::string got = shell_ops::detect_file_manager();
                  return got == "Test Files" ? "" : "got \"" + got + "\"";
              }),
              "");
}

// Right-clicks the first item row of a headless frame whose item is `path` and chooses "Open
// folder" in its menu; returns what the dialog then says (empty without a dialog), or why the
// click could not be made.
std::string right_click_item(const std::string& path) {
    I18n::instance().set_language("en");
    Frame f;
    f.app.shared()->cats = {scanned(test_def("alpha", GroupKind::Ides), {test_item("node_modules", 4096)})};
    f.app.shared()->cats[0].items[0].path = path;
    f.app.m_selection = "alpha";
    f.draw();
    const App::HitTarget* row = f.find(App::Act::ToggleItem, 0);
    if (!row) return "no item row";
    f.app.on_click(row->rect.x + row->rect.w / 2, row->rect.y + row->rect.h / 2, true);
    if (f.app.shared()->cats[0].items[0].selected) return "the right click selected the item";
    if (f.app.m_overlay != App::Overlay::RowMenu) return "the right click opened no menu";
    f.click(App::Act::RevealItem, 0);
    if (f.app.m_overlay == App::Overlay::None) return "";
    std::string text = f.app.m_dialog_title + "|" + f.app.m_dialog_message;
    for (const App::DialogButton& b : f.app.m_dialog_buttons)
        text += "|" + std::to_string(b.id) + " " + b.label + (b.cancel ? " (cancel)" : "");
    return text;
}

TEST_F(FileManagerBus, RevealOrExplainShowsThePathWhenNothingAnswers) {
    const std::string dir = home.mkdirs("proj/node_modules");
    EXPECT_EQ(in_child([&] { return right_click_item(dir); }),
              "Could not open the file manager|No file manager answered. The folder is here:\n\n" + dir +
                  "|4 Copy path|0 Close (cancel)");
    FakeDesktop fm({"--file-manager"});
    ASSERT_TRUE(fm.ready());
    EXPECT_EQ(in_child([&] { return right_click_item(dir); }), "");
    EXPECT_EQ(fm.calls(), std::vector<std::string>{"ShowFolders\tfile://" + dir + "\t"});
}

// ---------------------------------------------------------------------------------------------
// The default handler, on a display
// ---------------------------------------------------------------------------------------------

class FileManagerDisplay : public SessionBusTest {
protected:
    PrivateDisplay display;

    void SetUp() override {
        SessionBusTest::SetUp();
        ASSERT_TRUE(display.ready()) << "Xvfb did not start";
    }
};

TEST_F(FileManagerDisplay, WithoutAFileManagerTheDefaultHandlerOpensTheFolder) {
    Recorder opener(home, "open-folder");
    install_folder_handler(home, opener.program());
    const std::string dir = home.mkdirs("proj/build");
    const std::string file = home.write_file("proj/notes.txt", 1);
    EXPECT_EQ(in_child([&] {
                  only_home_applications(home);
                  setenv("NO_AT_BRIDGE", "1", 1);
                  if (!gtk_init_check(nullptr, nullptr)) return std::string("no display");
                  std::string err;
                  if (!shell_ops::reveal_in_file_manager(file)) err += "the file's folder did not open\n";
                  if (!shell_ops::reveal_in_file_manager(dir)) err += "the folder did not open\n";
                  return err;
              }),
              "");
    // A file opens its parent folder, a folder itself.
    EXPECT_EQ(opener.take(2), (std::vector<Record>{{home.path() + "/proj"}, {dir}}));
}

} // namespace
