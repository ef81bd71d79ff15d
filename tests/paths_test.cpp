// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixture.h"
#include "paths.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// It uses stat, so a link to a folder counts as a folder, and a path that is missing or cannot be
// read gives false. A relative path is looked up from the current directory, which ConfigDir
// relies on after its chdir calls.
bool is_dir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Returns the failure as text instead of asserting, so that a lambda run by in_child can join
// several checks into one string and hand it back. A match adds nothing, which is why the tests
// compare the whole result with "".
std::string expect_eq(const std::string& what, const std::string& got, const std::string& want) {
    return got == want ? "" : what + ": got '" + got + "', want '" + want + "'\n";
}

// Printing only the value got is enough: the wanted one is its opposite.
std::string expect_bool(const std::string& what, bool got, bool want) {
    return got == want ? "" : what + ": got " + (got ? "true" : "false") + "\n";
}

// The steps take the sources away one after the other, so each answer comes from the next in line:
// SNAP_REAL_HOME, HOME, the password entry, then "". Their order cannot be changed freely, because
// each step builds on what the ones before it removed.
TEST(Paths, RealHomeOrder) {
    TempHome home;
    std::string r = in_child([&] {
        std::string err;
        setenv("SNAP_REAL_HOME", "/home/u", 1);
        err += expect_eq("SNAP_REAL_HOME wins", real_home(), "/home/u");
        // Set but empty must behave like unset. The expected value is the temporary home, so this
        // step relies on HOME pointing at it.
        setenv("SNAP_REAL_HOME", "", 1);
        err += expect_eq("empty SNAP_REAL_HOME falls to HOME", real_home(), home.path());
        unsetenv("SNAP_REAL_HOME");
        unsetenv("HOME");
        err += expect_eq("password entry", real_home(), getpwuid(getuid()) ? getpwuid(getuid())->pw_dir : "");
        // Only root can take another user id, so for other users this check is left out. It has to
        // be the last one, since after setuid the process cannot become root again.
        if (getuid() == 0 && setuid(54321) == 0) // a user id without a password entry
            err += expect_eq("no home at all", real_home(), "");
        return err;
    });
    EXPECT_EQ(r, "");
}

TEST(Paths, ConfigDir) {
    TempHome home;
    std::string r = in_child([&] {
        std::string err;
        setenv("SNAP_REAL_HOME", "/home/elsewhere", 1); // never consulted for the configuration
        unsetenv("XDG_CONFIG_HOME");
        err += expect_eq("from HOME", config_dir(), home.path() + "/.config/Vornix");
        err += expect_bool("created", is_dir(home.path() + "/.config/Vornix"), true);
        struct stat st;
        stat((home.path() + "/.config/Vornix").c_str(), &st);
        err += expect_bool("mode 0700", (st.st_mode & 0777) == 0700, true);
        setenv("XDG_CONFIG_HOME", (home.path() + "/xdg").c_str(), 1);
        err += expect_eq("from XDG_CONFIG_HOME", config_dir(), home.path() + "/xdg/Vornix");
        err += expect_bool("base and dir created", is_dir(home.path() + "/xdg/Vornix"), true);
        // Every return of the lambda must have the same type, hence the explicit std::string
        // around the literal. The chdir itself keeps the relative folder of the next step inside
        // the temporary home.
        if (chdir(home.path().c_str()) != 0) return std::string("chdir");
        setenv("XDG_CONFIG_HOME", "rel", 1);
        err += expect_eq("relative kept unchanged", config_dir(), "rel/Vornix");
        err += expect_bool("relative created below cwd", is_dir(home.path() + "/rel/Vornix"), true);
        setenv("XDG_CONFIG_HOME", "", 1);
        unsetenv("HOME");
        // The home already holds .config from the first step, so the "nothing created" check below
        // needs a fresh, empty directory to look in.
        if (mkdir("cwd", 0700) != 0 || chdir("cwd") != 0) return std::string("chdir cwd");
        err += expect_eq("no base", config_dir(), ".");
        err += expect_bool("nothing created", is_dir("Vornix") || is_dir(".config"), false);
        return err;
    });
    EXPECT_EQ(r, "");
}

TEST(Paths, SnapDetection) {
    struct C {
        const char* snap;
        const char* name;
        bool want;
    };
    // nullptr leaves the variable unset and "" sets it empty. Both count as missing, and one
    // missing variable is enough for the answer to be false.
    const C cases[] = {{"/snap/x/1", "x", true}, {"/snap/x/1", "", false}, {"", "x", false},
                       {nullptr, "x", false},    {"/snap/x/1", nullptr, false}};
    for (const C& c : cases) {
        // The answer is fixed at first use and the cases want different ones, so each case needs
        // an in_child call of its own.
        std::string r = in_child([&] {
            c.snap ? setenv("SNAP", c.snap, 1) : unsetenv("SNAP");
            c.name ? setenv("SNAP_NAME", c.name, 1) : unsetenv("SNAP_NAME");
            std::string err = expect_bool("running_in_snap", running_in_snap(), c.want);
            // The answer is fixed at first use.
            setenv("SNAP", "/snap/y/2", 1);
            // Both variables are now filled in. For a case such as {"", "x"} a fresh look would
            // give true, so getting false again proves that the first answer was kept.
            setenv("SNAP_NAME", "y", 1);
            return err + expect_bool("cached", running_in_snap(), c.want);
        });
        EXPECT_EQ(r, "") << (c.snap ? c.snap : "(unset)") << " / " << (c.name ? c.name : "(unset)");
    }
}

TEST(Paths, OutsideASandboxNothingIsMapped) {
    std::string r = in_child([] {
        unsetenv("SNAP");
        unsetenv("SNAP_NAME");
        std::string err = expect_bool("no hostfs", hostfs_available(), false);
        // Without a Snap the mapping is the identity for any spelling: the empty path, a relative
        // one, slashes alone, and even a path that already carries the host prefix.
        for (const char* p : {"/usr/share", "/opt/x", "", "rel/x", "////", "/var/lib/snapd/hostfs/usr"}) {
            err += expect_eq(std::string("scan ") + p, to_scan_path(p), p);
            err += expect_bool(std::string("writable ") + p, is_writable_location(p), true);
        }
        return err;
    });
    EXPECT_EQ(r, "");
}

TEST(Paths, InsideASnapWithoutHostAccess) {
    std::string r = in_child([] {
        enter_snap("/home/u");
        // A real mount at this place would make hostfs_available() true and the test meaningless.
        // The lambda can only return a marker, because GTEST_SKIP returns from the function it
        // stands in and must therefore be used in the test body.
        if (is_dir("/var/lib/snapd/hostfs")) return std::string("SKIP");
        std::string err = expect_bool("hostfs", hostfs_available(), false);
        return err + expect_eq("unmapped", to_scan_path("/usr/share"), "/usr/share");
    });
    if (r == "SKIP") GTEST_SKIP() << "this machine has a real host-filesystem mount";
    EXPECT_EQ(r, "");
}

TEST(Paths, WritableLocationsInsideASnap) {
    struct C {
        const char* path;
        bool want;
    };
    // Writable are the home, /mnt, /media and /run/media, each with what lies below. The match
    // ends at a path component: /home/u2/x and /run/mediax begin with the letters of an allowed
    // folder and are still refused, as are the empty path and one without a leading slash.
    const C cases[] = {{"/home/u/x", true},   {"/home/u", true},          {"/home/user2", false},
                       {"/home/u2/x", false}, {"/mnt", true},             {"/mnt/disk/x", true},
                       {"/media", true},      {"/media/u/stick", true},   {"/run/media", true},
                       {"/run/media/u", true}, {"/run/mediax", false},    {"/opt/x", false},
                       {"/", false},          {"", false},                {"home/u/x", false}};
    std::string r = in_child([&] {
        enter_snap("/home/u");
        std::string err;
        for (const C& c : cases) err += expect_bool(c.path, is_writable_location(c.path), c.want);
        return err;
    });
    EXPECT_EQ(r, "");
}

TEST(Paths, ScanPathsWithHostAccess) {
    struct C {
        const char* in;
        const char* want;
    };
    // An absolute path gets the host prefix unless it lies in the home, on removable media or
    // below the prefix already. The prefix is simply put in front, so "/" keeps its slash at the
    // end and "//usr" keeps both of its slashes.
    const C cases[] = {
        {"/home/u/.cache", "/home/u/.cache"},
        {"/usr/share", "/var/lib/snapd/hostfs/usr/share"},
        {"/var/lib/snapd/hostfs/usr/share", "/var/lib/snapd/hostfs/usr/share"},
        {"/var/lib/snapd/hostfs", "/var/lib/snapd/hostfs"},
        {"/run/media/u/stick", "/run/media/u/stick"},
        {"/mnt", "/mnt"},
        {"relative/path", "relative/path"},
        {"", ""},
        {"/", "/var/lib/snapd/hostfs/"},
        {"//usr", "/var/lib/snapd/hostfs//usr"},
    };
    std::string r = in_child([&] {
        if (!fake_hostfs()) return std::string("SKIP");
        enter_snap("/home/u");
        std::string err = expect_bool("hostfs", hostfs_available(), true);
        for (const C& c : cases) {
            std::string once = to_scan_path(c.in);
            err += expect_eq(c.in, once, c.want);
            // Mapping twice must equal mapping once: /usr/share becomes
            // /var/lib/snapd/hostfs/usr/share and then stays so, instead of gaining a second
            // prefix.
            err += expect_eq(std::string("again ") + c.in, to_scan_path(once), once);
        }
        return err;
    });
    if (r == "SKIP") GTEST_SKIP() << "needs a private mount namespace (root)";
    EXPECT_EQ(r, "");
}

// Every spelling of one place gives the same canonical path; what does not exist yet is appended
// to where its existing part really is.
TEST(Paths, CanonicalPaths) {
    TempHome home;
    const std::string h = home.path();
    const std::string real = canonical_path(h); // the temporary folder may lie below a link itself
    home.mkdirs("var/home/u/Documents");
    home.write_file("var/home/u/file", 1);
    ASSERT_EQ(symlink((h + "/var/home").c_str(), (h + "/home").c_str()), 0);
    struct C {
        std::string in, want;
    };
    // Links are resolved before "..", which the case home/u/../../.. shows: through the link it
    // climbs from var/home/u to the temporary folder, while cutting the text alone would end one
    // level above it. In the part that does not exist, ".." just removes the name before it, so
    // not/yet/../there becomes not/there.
    const C cases[] = {
        {h + "/home/u", real + "/var/home/u"},
        {h + "/home/u/", real + "/var/home/u"},
        {h + "//home///u/Documents", real + "/var/home/u/Documents"},
        {h + "/var/home/u/../u/./Documents", real + "/var/home/u/Documents"},
        {h + "/home/u/.ssh", real + "/var/home/u/.ssh"},
        {h + "/home/u/not/yet/../there", real + "/var/home/u/not/there"},
        {h + "/home/u/file/below", real + "/var/home/u/file/below"},
        {h + "/home/u/../../..", real},
        {"home/u/Documents", real + "/var/home/u/Documents"}, // from the current directory
        {"/", "/"},
        {"/no/such/place/..", "/no/such"},
        {"", ""},
    };
    std::string r = in_child([&] {
        if (chdir(h.c_str()) != 0) return std::string("chdir");
        std::string err;
        for (const C& c : cases) err += expect_eq(c.in, canonical_path(c.in), c.want);
        return err;
    });
    EXPECT_EQ(r, "");
}

// Inside a Snap the real home is reachable directly under either spelling.
TEST(Paths, ALinkedHomeIsWritableInsideASnapUnderBothSpellings) {
    TempHome home;
    const std::string h = home.path();
    home.mkdirs("var/home/u/.cache");
    ASSERT_EQ(symlink((h + "/var/home").c_str(), (h + "/home").c_str()), 0);
    const std::string real = canonical_path(h + "/var/home/u");
    std::string r = in_child([&] {
        // The home is given in the linked spelling, so the canonical path below is accepted only
        // if both spellings are compared. The last check adds "2" to the home's name, so that a
        // plain prefix match would fail it.
        enter_snap((h + "/home/u").c_str());
        std::string err;
        err += expect_bool("written", is_writable_location(h + "/home/u/.cache"), true);
        err += expect_bool("canonical", is_writable_location(real + "/.cache"), true);
        err += expect_bool("a neighbour", is_writable_location(real + "2/.cache"), false);
        return err;
    });
    EXPECT_EQ(r, "");
}

TEST(Paths, DisplayPaths) {
    struct C {
        const char* in;
        const char* want;
    };
    // The reverse of to_scan_path, checked here without entering a Snap. The prefix is removed
    // only as a whole component, so hostfs2 stays, and a path that is nothing but the prefix
    // becomes "/" and not "".
    const C cases[] = {{"/var/lib/snapd/hostfs", "/"},
                       {"/var/lib/snapd/hostfs/usr/share", "/usr/share"},
                       {"/var/lib/snapd/hostfs/", "/"},
                       {"/var/lib/snapd/hostfs2/x", "/var/lib/snapd/hostfs2/x"},
                       {"/home/u/x", "/home/u/x"},
                       {"", ""},
                       {"rel", "rel"}};
    for (const C& c : cases) EXPECT_EQ(to_display_path(c.in), c.want) << c.in;
}

} // namespace
