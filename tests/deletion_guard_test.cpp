// SPDX-License-Identifier: GPL-3.0-or-later
#include "deletion_guard.h"
#include "fixture.h"
#include "paths.h"
#include "strutil.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace dg = deletion_guard;
using mounts::Mount;

const char* const P = dg::kProtected;
const char* const R = dg::kReadOnly;
const char* const O = dg::kOtherUser;
const char* const OK = nullptr;

struct Case {
    std::string path;
    const char* want;
};

std::string show(const char* reason) {
    return reason ? reason : "(allowed)";
}

// Runs every case against one home, exact set and mount table; returns the mismatches. It runs in a
// child, after setup, so that the sandbox answers the guard consults are fresh for every table.
std::string check(
    const std::vector<Case>& cases, const std::string& home, const dg::ExactSet& exact,
    const std::vector<Mount>& table, const std::function<void()>& setup = [] {}) {
    return in_child([&] {
        setup();
        std::string err;
        for (const Case& c : cases) {
            const char* got = dg::classify(c.path, home, exact, table);
            if (show(got) != show(c.want))
                err += "'" + c.path.substr(0, 80) + "': got " + show(got) + ", want " + show(c.want) + "\n";
        }
        return err;
    });
}

std::vector<Mount> table_of(const std::vector<std::string>& points) {
    std::vector<Mount> t;
    for (const std::string& p : points) t.push_back({p, "ext4", "/dev/sdz", false});
    return t;
}

const char kUserDirs[] = "# written by the desktop\n"
                         "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                         "XDG_INBOX_DIR=\"$HOME/Incoming\"\n"
                         "XDG_PROJECTS_DIR=\"/data/work\"\n"
                         "XDG_MUSIC_DIR=\"/data//music/\"\n";

TEST(DeletionGuard, HomeUnderHome) {
    dg::ExactSet exact = dg::exact_set_for("/home/u", kUserDirs);
    std::vector<Mount> table = table_of({"/", "/home/u/disk", "/media/u/stick/"});
    std::vector<Case> cases = {
        // The home and its user folders, the built-in ones and those of user-dirs.dirs.
        {"/home/u", P},
        {"/home/u/Downloads", P},
        {"/home/u/Incoming", P},
        {"/home/u/.ssh", P},
        {"/home/u/.local/share", P},
        {"/home/u/.local", P},
        {"/home/u/.config", P},
        {"/home/u/.gnupg", P},
        {"/home/u/snap", P},
        {"/data/work", P},
        {"/data/music", P},
        {"/home/u/.cache/pip", OK},
        {"/home/u/Downloads/x.iso", OK},
        {"/home/u/Incoming/x", OK},
        {"/home/u/.local/share/x", OK},
        {"/data/work/x", OK},
        {"/data/workshop", OK},
        // Other users' homes, and the prefix trap of the own home.
        {"/home/v", O},
        {"/home/u2", O},
        {"/home//v/", O},
        {"/home/v/project", OK},
        // System roots and trees.
        {"/usr/lib/x", P},
        {"/usr", P},
        {"/etc", P},
        {"/etc/passwd", P},
        {"/var/lib/snapd/cache", P},
        {"/run/user/1000/x", P},
        {"/boot/efi", P},
        {"/lib64/x", P},
        {"/snap/x", P},
        {"/sys/x", P},
        {"/proc/1", P},
        {"/dev/sda", P},
        {"/sbin", P},
        {"/var/lib/snapdx", OK},
        {"/var/tmp/x", OK},
        {"/opt/tool", OK},
        {"/tmp/build", OK},
        {"/root/x", OK},
        {"/var", P},
        {"/opt", P},
        {"/tmp", P},
        {"/srv", P},
        {"/root", P},
        {"/media", P},
        {"/mnt", P},
        {"/home", P},
        {"/", P},
        // Normalisation.
        {"//home///u/", P},
        {"/home/u/", P},
        {"/home//u//.ssh/", P},
        {"//", P},
        {"/home/u/.cache//pip/", OK},
        {"/" + std::string(5000, '/') + "etc", P},
        // Not absolute, or not one path at all.
        {"build/out", P},
        {"", P},
        {".", P},
        {"./x", P},
        {"~/x", P},
        {"home/u", P},
        {std::string("/home/u/.cache/x\0/../..", 23), P},
        {std::string("/home/u\0", 8), P},
        // Mount points; what lies inside them may go.
        {"/home/u/disk", P},
        {"/home/u/disk/", P},
        {"/home/u/disk/folder", OK},
        {"/media/u/stick", P},
        // Odd bytes and sizes are judged like any other text.
        {"/home/u/.cache/\xff\xfe", OK},
        {"/home/u/.cache/" + std::string(20000, 'a'), OK},
    };
    std::string many = "/home/u/.cache";
    for (int i = 0; i < 5000; ++i) many += "/d";
    cases.push_back({many, OK});
    EXPECT_EQ(check(cases, "/home/u", exact, table), "");
}

TEST(DeletionGuard, AncestorsOfAHomeElsewhere) {
    dg::ExactSet exact = dg::exact_set_for("/data/users/u", "");
    std::vector<Case> cases = {
        {"/data/users", P},
        {"/data", P},
        {"/data/users/", P},
        {"/data/users/u", P},
        {"/data/users/u/.ssh", P},
        {"/data/users/v", OK},
        {"/data/us", OK},
        {"/data/usersx", OK},
        {"/data/users/u/.cache/x", OK},
        {"/home/u", O},
    };
    EXPECT_EQ(check(cases, "/data/users/u", exact, table_of({"/"})), "");
}

// Each line of user-dirs.dirs as the shell that the XDG tools use reads it: the folder it
// protects beside the built-in ones, or "" for none.
TEST(DeletionGuard, ExactSetFromUserDirs) {
    const struct {
        std::string line;
        const char* want;
    } cases[] = {
        {"XDG_A_DIR=\"$HOME/Quoted\"", "/h/u/Quoted"},
        {"XDG_B_DIR=$HOME/Unquoted", "/h/u/Unquoted"},
        {"XDG_C_DIR=\"/abs//path/\"", "/abs/path"},
        {"XDG_D_DIR=\"${HOME}/Braced\"", "/h/u/Braced"},
        {"XDG_E_DIR=\"$HOME/Crlf\"\r", "/h/u/Crlf"},
        {"XDG_F_DIR=\"$HOME/Noted\" # moved here", "/h/u/Noted"},
        {"XDG_G_DIR=$HOME/Plain\t# note", "/h/u/Plain"},
        {"XDG_H_DIR=\"$HOME/My \\\"Docs\\\"\"", "/h/u/My \"Docs\""},
        {"XDG_I_DIR=\"$HOME/Two words\"", "/h/u/Two words"},
        {"   XDG_J_DIR=\"$HOME/Indented\"", "/h/u/Indented"},
        {"XDG_K_DIR=\"relative/x\"", "/h/u/relative/x"},
        {"XDG_L_DIR=\"/half/quoted", "/half/quoted"},
        {"XDG_M_DIR='$HOME/single'", "/h/u/single"},
        {"XDG_N_DIR=\"/a=b\"", "/a=b"},
        {"XDG_O_DIR=\"$HOME\"", ""},
        {"XDG_P_DIR=\"$HOME/\"", ""},
        {"XDG_Q_DIR=\"\"", ""},
        {"XDG_R_DIR=\"", ""},
        {"# XDG_S_DIR=\"/commented\"", ""},
        {"=/no/name", ""},
        {"no equals sign here", ""},
        {"", ""},
        {"XDG_T_DIR=\"$HOMEX/x\"", ""},
        {"XDG_U_DIR=\"$HOME/x\" not-a-comment", ""},
    };
    const dg::ExactSet base = dg::exact_set_for("/h/u", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        dg::ExactSet got = dg::exact_set_for("/h/u", c.line);
        for (const std::string& p : base) got.erase(p);
        EXPECT_EQ(got.size(), *c.want ? 1u : 0u);
        if (*c.want) {
            EXPECT_EQ(got.count(c.want), 1u) << (got.empty() ? "" : *got.begin());
        }
        // A home written with a trailing slash protects the same places.
        EXPECT_TRUE(dg::exact_set_for("/h/u/", c.line) == dg::exact_set_for("/h/u", c.line));
    }
    EXPECT_TRUE(dg::exact_set_for("", "XDG_A_DIR=\"$HOME/Quoted\"") ==
                (dg::ExactSet{"/", "/home", "/root", "/var", "/opt", "/srv", "/tmp", "/media", "/mnt"}));
}

// The file is read to its end: a line far longer than any path is refused on its own, and the
// lines after it, and after a megabyte of comments, still protect their folders.
TEST(DeletionGuard, UserDirsReadToTheEnd) {
    TempHome home;
    const std::string h = home.path();
    std::ofstream(home.write_file(".config/user-dirs.dirs"), std::ios::binary)
        << "XDG_A_DIR=\"$HOME/First\"\r\n"
        << std::string(2 << 20, '#') << "\n"
        << "XDG_B_DIR=\"$HOME/" << std::string(3 << 20, 'x') << "\"\n"
        << "XDG_C_DIR=\"${HOME}/Late\" # after the long lines\r\n";
    EXPECT_EQ(in_child([&] {
                  std::string err;
                  for (const char* name : {"/First", "/Late"})
                      if (show(dg::reason_key(h + name)) != P) err += std::string(name) + " not protected\n";
                  if (dg::reason_key(h + "/Other")) err += "Other refused\n";
                  return err;
              }),
              "");
}

TEST(DeletionGuard, Helpers) {
    EXPECT_EQ(dg::normalize(""), "");
    EXPECT_EQ(dg::normalize("///"), "/");
    EXPECT_EQ(dg::normalize("a//b/"), "a/b");
    EXPECT_EQ(dg::normalize("/a/./../b"), "/a/./../b");
    EXPECT_FALSE(dg::is_inside("/a", ""));
    EXPECT_TRUE(dg::is_inside("/anything", "/"));
    EXPECT_TRUE(dg::is_inside("/a/b", "/a"));
    EXPECT_TRUE(dg::is_inside("/a", "/a"));
    EXPECT_FALSE(dg::is_inside("/ab", "/a"));
    EXPECT_TRUE(dg::is_direct_child("/home/v", "/home"));
    EXPECT_FALSE(dg::is_direct_child("/home/", "/home"));
    EXPECT_FALSE(dg::is_direct_child("/home/v/x", "/home"));
    EXPECT_FALSE(dg::is_direct_child("/homev", "/home"));
    EXPECT_FALSE(dg::is_direct_child("/x", ""));
}

// A link itself may go; a path through a linked ancestor is judged by where it leads.
TEST(DeletionGuard, SymbolicLinks) {
    TempHome home;
    const std::string& h = home.path();
    home.mkdirs("Documents");
    home.mkdirs("disk/folder");
    home.mkdirs("work");
    auto link = [&](const std::string& target, const std::string& rel) {
        ASSERT_EQ(symlink(target.c_str(), (h + "/" + rel).c_str()), 0) << rel;
    };
    link("/usr/share", "cache-link");
    link("/usr", "link");
    link(h, "work/alias");
    link(h + "/Documents", "work/docs-link");
    link("/etc", "work/etc-link");
    dg::ExactSet exact = dg::exact_set_for(h, "");
    std::vector<Mount> table = table_of({"/", h + "/disk"});
    std::vector<Case> cases = {
        {h + "/cache-link", OK},
        {h + "/cache-link/", OK},
        {h + "/link/share", P},
        {h + "/link/share/..", P},
        {h + "/work/alias", OK},
        {h + "/work/alias/Documents", P},
        {h + "/work/alias/Documents/", P},
        {h + "/work/alias/work/alias/Documents", P},
        {h + "/work/alias/disk", P},
        {h + "/work/alias/disk/folder", OK},
        {h + "/work/alias/work", OK},
        {h + "/work/docs-link", OK},
        {h + "/work/docs-link/.", P},
        {h + "/work/etc-link", OK},
        {h + "/work/etc-link/.", P},
        {h + "/work/..", P},
        {h + "/work/../Documents", P},
    };
    EXPECT_EQ(check(cases, h, exact, table), "");
}

// A home named through a linked /home (as on distributions that keep homes in /var/home), with
// "x/../" in it, or relative: its user folders and everything that leads to it stay protected
// under every spelling, and what lies inside may still go. Runs process-wide, with HOME set.
TEST(DeletionGuard, AHomeWrittenAnotherWayKeepsItsProtection) {
    TempHome tmp;
    const std::string t = tmp.path();
    const std::string var = tmp.mkdirs("var/home");
    tmp.mkdirs("var/home/u/Documents");
    tmp.mkdirs("var/home/u/.ssh");
    tmp.mkdirs("var/home/u/.cache/pip");
    tmp.mkdirs("var/home/u/Work/x");
    tmp.mkdirs("var/home/x");
    std::ofstream(tmp.write_file("var/home/u/.config/user-dirs.dirs")) << "XDG_PROJECTS_DIR=\"$HOME/Work\"\n";
    ASSERT_EQ(symlink(var.c_str(), (t + "/home").c_str()), 0);
    ASSERT_EQ(symlink((var + "/u/Documents").c_str(), (var + "/u/docs-link").c_str()), 0);
    const std::string real = canonical_path(var); // the temporary folder may lie below a link itself
    const std::vector<std::string> spellings = {t + "/home/u", t + "/home/u/", t + "/var/home/x/../u",
                                                t + "/home/./u", "home/u"};
    // Each place under the linked, the real and an odd spelling.
    auto forms = [&](const std::string& rel) {
        return std::vector<std::string>{t + "/home/u" + rel, real + "/u" + rel, t + "/var/home/x/../u" + rel};
    };
    std::vector<Case> cases;
    for (const char* rel : {"", "/Documents", "/.ssh", "/Work", "/.config", "/.local/share"})
        for (const std::string& p : forms(rel)) cases.push_back({p, P});
    for (const char* rel : {"/.cache/pip", "/Work/x", "/Documents/x", "/docs-link"})
        for (const std::string& p : forms(rel)) cases.push_back({p, OK});
    for (const std::string& p : {t + "/home/u/docs-link/.", real + "/u/docs-link/.", t + "/home/u/Work/.."})
        cases.push_back({p, P});
    // What leads to the home, written or real: the folder of the homes through its link, itself, and above.
    for (const std::string& p : {t + "/home/.", real, t + "/var", t, t + "/home/u/.."})
        cases.push_back({p, P});
    for (const std::string& home : spellings) {
        SCOPED_TRACE(home);
        std::string r = in_child([&] {
            setenv("HOME", home.c_str(), 1);
            if (chdir(t.c_str()) != 0) return std::string("chdir");
            std::string err;
            for (const Case& c : cases)
                if (show(dg::reason_key(c.path)) != show(c.want))
                    err += c.path + ": got " + show(dg::reason_key(c.path)) + ", want " + show(c.want) + "\n";
            return err;
        });
        EXPECT_EQ(r, "");
    }
}

// Inside a Snap, what the sandbox only reads is refused after the mount points and before the rest.
TEST(DeletionGuard, SnapReadOnlyVerdict) {
    std::vector<Case> cases = {
        {"/opt/tool", R},         {"/home/u/.cache/x", OK}, {"/usr/lib/x", R},   {"/etc", R},
        {"/home/v", R},           {"/home/u/Downloads", P}, {"/home/u", P},      {"/mnt", P},
        {"/media/u/stick/x", OK}, {"/opt/mnt", P},          {"/home/u/disk", P}, {"build/out", P},
    };
    auto enter_snap = [] {
        setenv("SNAP", "/snap/vornix/x1", 1);
        setenv("SNAP_NAME", "vornix", 1);
        setenv("SNAP_REAL_HOME", "/home/u", 1);
    };
    EXPECT_EQ(check(cases, "/home/u", dg::exact_set_for("/home/u", ""),
                    table_of({"/", "/opt/mnt", "/home/u/disk"}), enter_snap),
              "");
}

// The process-wide guard: the real mount table, and another user's home reached through a link.
// /home is a private tmpfs here, so nothing is created in the machine's own /home.
TEST(DeletionGuard, ProcessWideWithRealMountsAndHomes) {
    TempHome home;
    const std::string& h = home.path();
    if (su::starts_with(h, "/home/")) GTEST_SKIP() << "the temporary folder lies below /home";
    std::ofstream(home.write_file(".config/user-dirs.dirs")) << "XDG_X_DIR=\"$HOME/Shelf\"\n";
    std::string disk = home.mkdirs("disk");
    std::string r = in_child([&] {
        if (!private_mount_namespace()) return std::string("SKIP");
        if (mount("tmpfs", "/home", "tmpfs", 0, "size=1m") != 0 || mkdir("/home/v", 0755) != 0 ||
            mkdir("/home/v/project", 0755) != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0 ||
            mkdir((disk + "/folder").c_str(), 0755) != 0 || symlink("/home", (h + "/homes").c_str()) != 0)
            return std::string("setup failed");
        std::vector<Case> cases = {
            {h, P},
            {h + "/Shelf", P},
            {h + "/.ssh", P},
            {disk, P},
            {disk + "/folder", OK},
            {h + "/homes", OK},
            {h + "/homes/v", O},
            {h + "/homes/v/project", OK},
            {"/home/v", O},
            {"/home/./v", O},
            {"/home", P},
        };
        std::string err;
        for (const Case& c : cases) {
            if (show(dg::reason_key(c.path)) != show(c.want))
                err += c.path + ": " + show(dg::reason_key(c.path)) + "\n";
            if (dg::is_protected(c.path) != (c.want != nullptr)) err += c.path + ": is_protected disagrees\n";
        }
        return err;
    });
    if (r == "SKIP") GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(r, "");
}

// A FIFO in place of user-dirs.dirs must not stall the guard; the built-in folders still count.
TEST(DeletionGuard, UserDirsThatIsNoFile) {
    TempHome home;
    home.mkdirs(".config");
    ASSERT_EQ(mkfifo((home.path() + "/.config/user-dirs.dirs").c_str(), 0600), 0);
    std::string r = in_child([&] {
        alarm(20); // a stalled read ends the child, and the test fails
        std::string err;
        if (show(dg::reason_key(home.path() + "/Documents")) != P) err += "Documents not protected\n";
        if (dg::is_protected(home.path() + "/work")) err += "work refused\n";
        return err;
    });
    EXPECT_EQ(r, "");
}

} // namespace
