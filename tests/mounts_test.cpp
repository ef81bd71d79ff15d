// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixture.h"
#include "mounts.h"

#include <gtest/gtest.h>
#include <sstream>
#include <sys/mount.h>

namespace {

using mounts::Mount;

// Wraps the text in a stream because read_mountinfo takes one. The tests pass both whole tables
// and a single line without a final newline.
std::vector<Mount> parse(const std::string& text) {
    std::istringstream in(text);
    return mounts::read_mountinfo(in);
}

// One well-formed mountinfo line.
std::string row(const std::string& point, const std::string& type, const std::string& source,
                const std::string& options = "rw,relatime") {
    // The mount point is field five and the per-mount options field six; the type and source
    // follow the lone "-". The values go in unescaped, so a point holding a space would split into
    // two fields. The final newline lets rows be joined with "+".
    return "30 1 8:1 / " + point + " " + options + " shared:1 - " + type + " " + source + " rw\n";
}

// Puts "|" after each point, so one string comparison checks the points, their order and their
// number. An empty table gives "".
std::string points(const std::vector<Mount>& table) {
    std::string out;
    for (const Mount& m : table) out += m.point + "|";
    return out;
}

// A null pointer becomes "(null)", which no absolute mount point can equal, so a failed lookup
// shows up as a plain text mismatch.
std::string point_of(const Mount* m) {
    return m ? m->point : "(null)";
}

TEST(Mounts, ParsesRowsWithEscapesAndOptions) {
    struct C {
        const char* line;
        Mount want;
    };
    // Each expected Mount gives the point, type, source and read-only flag. "rootcontext=x" starts
    // with "ro" but must not count as read-only, so options are compared whole. The row for /many
    // mixes a tab with runs of spaces and has three optional fields, so "-" cannot be expected at
    // a fixed position. The last row ends after the source: two fields behind the separator are
    // enough.
    const C cases[] = {
        {"36 35 98:0 /mnt1 /mnt/with\\040space rw,nosuid master:1 - ext3 /dev/root\\134x rw,errors=continue",
         {"/mnt/with space", "ext3", "/dev/root\\x", false}},
        {"37 35 8:1 / /ro1 ro,relatime - ext4 /dev/sda1 rw", {"/ro1", "ext4", "/dev/sda1", true}},
        {"38 35 8:2 / /ro2 ro - ext4 /dev/sda2 rw", {"/ro2", "ext4", "/dev/sda2", true}},
        // Only the per-mount options count, not the file system's own.
        {"39 35 8:3 / /rw1 rw,nosuid - ext4 /dev/sda3 ro", {"/rw1", "ext4", "/dev/sda3", false}},
        {"40 35 8:4 / /rw2 rootcontext=x - ext4 /dev/sda4 rw", {"/rw2", "ext4", "/dev/sda4", false}},
        {"41 35 0:5 / /none rw - tmpfs tmpfs rw", {"/none", "tmpfs", "tmpfs", false}},
        {"42\t35  0:5 / /many   rw shared:2 master:3 propagate_from:4 - fuse.sshfs u@h:/x\\040y rw",
         {"/many", "fuse.sshfs", "u@h:/x y", false}},
        {"43 35 0:6 / /tail rw - nfs4 srv:/e", {"/tail", "nfs4", "srv:/e", false}},
    };
    for (const C& c : cases) {
        std::vector<Mount> t = parse(c.line);
        // Stops the test here if the row was dropped, since t[0] on an empty vector is undefined.
        ASSERT_EQ(t.size(), 1u) << c.line;
        EXPECT_EQ(t[0].point, c.want.point) << c.line;
        EXPECT_EQ(t[0].fs_type, c.want.fs_type) << c.line;
        EXPECT_EQ(t[0].source, c.want.source) << c.line;
        EXPECT_EQ(t[0].read_only, c.want.read_only) << c.line;
    }
}

TEST(Mounts, MalformedLinesAreSkipped) {
    // A row needs six fields before the separator and two after it. The line with the NUL byte is
    // built with its length, 15, because the bare literal would end after ten characters.
    const std::string junk[] = {
        "",
        "   \t ",
        "garbage",
        "1 2 3 4 /p rw shared:1 ext4 /dev/x rw",         // no separator
        "1 2 3 4 /p - ext4 /dev/x rw",                   // five fields before it
        "1 2 3 4 /p rw - ext4",                          // one field after it
        "- 2 3 4 /p rw - ext4 /dev/x",                   // separator first
        "1 2 3 4 relative rw - ext4 /dev/x rw",          // not an absolute point
        "1 2 3 4 \\ rw - ext4 /dev/x rw",                // a lone backslash as point
        std::string("1 2 3 4 /p\0q rw", 15),             // cut by a NUL byte, no separator left
        "\xff\xfe\x80 \x01\x02 - \x7f",                  // binary noise
        std::string(1 << 20, 'x'),                       // one very long line
        "1 2 3 4 " + std::string(1 << 16, '/') + "\\04", // long, an escape cut short, no separator
    };
    std::string all_text;
    for (const std::string& line : junk) {
        EXPECT_TRUE(parse(line).empty()) << line.substr(0, 60);
        // The newline keeps each piece of junk a line of its own; without it the last one would
        // swallow the good row that follows.
        all_text += line + "\n";
    }
    // Good rows among the junk survive, in order.
    std::vector<Mount> t = parse(row("/a", "ext4", "/dev/sda1") + all_text + row("/b", "xfs", "/dev/sdb1"));
    // /b comes after an empty line and a line of 1 MiB, so a reader that stopped at either would
    // lose it.
    EXPECT_EQ(points(t), "/a|/b|");
}

TEST(Mounts, Unescape) {
    struct C {
        std::string in, want;
    };
    // An escape is a backslash and exactly three octal digits: \134 is 1*64 + 3*8 + 4 = 92, the
    // backslash, and \0400 is a space followed by a plain 0. Anything else stays as it is: \04 is
    // too short, and 8 in \08x is no octal digit. Of two backslashes before 040, the first stays
    // and the second starts the escape.
    const C cases[] = {
        {"/a\\040b", "/a b"}, {"\\134", "\\"}, {"\\101\\102", "AB"},  {"\\0400", " 0"},
        {"x\\04", "x\\04"},   {"x\\", "x\\"},  {"\\08x", "\\08x"},    {"\\\\040", "\\ "},
        {"plain", "plain"},   {"", ""},        {"\\011tab", "\ttab"},
    };
    for (const C& c : cases) EXPECT_EQ(mounts::unescape(c.in), c.want) << c.in;
}

TEST(Mounts, LookupTakesTheLongestAndTheLastEqualPoint) {
    std::vector<Mount> t = parse(row("/", "ext4", "/dev/sda1") + row("/home", "ext4", "/dev/sda2") +
                                 row("/data", "ext4", "/dev/sdb1") + row("/data", "tmpfs", "over"));
    struct C {
        const char* path;
        const char* want;
    };
    // A point matches whole path components, so /homework falls to "/" and not to /home. Relative
    // and empty paths also end at the root row.
    const C cases[] = {{"/home/u/x", "/home"}, {"/homework", "/"}, {"/home", "/home"}, {"/", "/"},
                       {"/data/x", "/data"},   {"relative", "/"},  {"", "/"}};
    for (const C& c : cases) EXPECT_EQ(point_of(mounts::lookup(t, c.path)), c.want) << c.path;
    // Both /data rows have the same point, so only the type shows that the later one, which covers
    // the earlier, was taken.
    EXPECT_EQ(mounts::lookup(t, "/data/x")->fs_type, "tmpfs");

    // Without a root row there is nothing to fall back on, and the result is null.
    std::vector<Mount> no_root = parse(row("/home", "ext4", "/dev/sda2"));
    EXPECT_EQ(mounts::lookup(no_root, "/etc"), nullptr);
    EXPECT_EQ(mounts::lookup({}, "/etc"), nullptr);
}

TEST(Mounts, ForPathPrefersASpecificMount) {
    std::vector<Mount> t =
        parse(row("/", "ext4", "/dev/sda1") + row("/var/lib/snapd/hostfs", "ext4", "/dev/sda1") +
              row("/data", "xfs", "/dev/sdb1"));
    struct C {
        const char* path;
        const char* want;
    };
    const C cases[] = {
        {"/data/p", "/data"},
        // The host's root seen through the hostfs mount is no specific mount: the display form decides.
        {"/var/lib/snapd/hostfs/data/p", "/data"},
        {"/var/lib/snapd/hostfs/etc", "/var/lib/snapd/hostfs"},
        {"/etc/x", "/"},
    };
    // In a child: the path forms consult the sandbox answers, which are cached once per process.
    std::string r = in_child([&] {
        // Mismatches are gathered as text and returned, because a failed EXPECT inside a child
        // process would not reach the parent's test result.
        std::string err;
        for (const C& c : cases) {
            std::string got = point_of(mounts::for_path(t, c.path));
            if (got != c.want) err += std::string(c.path) + ": got " + got + "\n";
        }
        if (mounts::for_path({}, "/etc")) err += "empty table found a mount\n";
        return err;
    });
    EXPECT_EQ(r, "");
}

TEST(Mounts, ScannableRootsFilters) {
    std::string text =
        row("/", "ext4", "/dev/sda1") + row("/proc", "proc", "proc") + row("/sys", "sysfs", "sysfs") +
        row("/run/user/1000", "tmpfs", "tmpfs") + row("/snap/core/123", "squashfs", "/dev/loop0") +
        row("/opt/image", "squashfs", "/dev/loop1") + row("/boot/efi", "vfat", "/dev/sda9") +
        row("/var/lib/docker", "ext4", "/dev/sdc1") + row("/var/snap/x", "ext4", "/dev/sdc2") +
        row("/var/lib/snapd/hostfs", "ext4", "/dev/sdc3") + row("/home", "ext4", "/dev/sda2") +
        row("/run/media/u/stick", "vfat", "/dev/sdd1") + row("/run/mediax", "vfat", "/dev/sdd2") +
        row("/media/x", "ext4", "/dev/sdb1") + row("/mnt/y", "ext4", "/dev/sdb1") +
        row("/home", "ext4", "/dev/sde1") + row("/srv/a", "nfs", "server:/x") +
        row("/srv/b", "nfs", "server:/x") + row("/tmp", "tmpfs", "tmpfs") +
        row("/snapshots", "btrfs", "/dev/sdf1") + row("/variable", "ext4", "/dev/sdf2");
    // Prefixes end at a component: /snapshots and /variable stay while /snap/core/123 and
    // /var/snap/x go, and /run/mediax is not under /run/media. /mnt/y shares /dev/sdb1 with
    // /media/x and goes, yet the two nfs mounts of one source both stay. /opt/image goes although
    // it lies outside /snap.
    std::vector<Mount> kept = mounts::scannable_roots(parse(text));
    EXPECT_EQ(points(kept), "/|/home|/run/media/u/stick|/media/x|/srv/a|/srv/b|/snapshots|/variable|");
    // The first row of a point wins.
    ASSERT_EQ(kept.size(), 8u);
    // The other /home row has /dev/sde1, so the source tells which one stayed. This is the reverse
    // of lookup, where the last row of a point wins.
    EXPECT_EQ(kept[1].source, "/dev/sda2");
}

TEST(Mounts, TypeClasses) {
    struct C {
        const char* type;
        bool pseudo, risky, image;
    };
    // No type belongs to two classes, and tmpfs, ext4 and the empty type belong to none. Matching
    // is case-sensitive: "Proc" is not "proc".
    const C cases[] = {
        {"proc", true, false, false},     {"cgroup2", true, false, false},
        {"swap", true, false, false},     {"tmpfs", false, false, false},
        {"ext4", false, false, false},    {"fuse.sshfs", false, true, false},
        {"fuseblk", false, true, false},  {"nfs4", false, true, false},
        {"9p", false, true, false},       {"curlftpfs", false, true, false},
        {"squashfs", false, false, true}, {"erofs", false, false, true},
        {"iso9660", false, false, true},  {"Proc", false, false, false},
        {"", false, false, false},
    };
    for (const C& c : cases) {
        EXPECT_EQ(mounts::is_pseudo_fs(c.type), c.pseudo) << c.type;
        EXPECT_EQ(mounts::is_risky_fs(c.type), c.risky) << c.type;
        EXPECT_EQ(mounts::is_image_fs(c.type), c.image) << c.type;
    }
}

// The process's own table is read at first use and kept; a mount made later is not seen.
TEST(Mounts, ProcessTableIsReadOnce) {
    TempHome home;
    std::string spaced = home.mkdirs("with space");
    std::string later = home.mkdirs("later");
    std::string r = in_child([&] {
        if (!private_mount_namespace()) return std::string("SKIP");
        // This mount has to come before the first use of the table, or it would be missing from
        // it. MS_RDONLY makes the read_only flag testable, and the space in the path sends a real
        // escape through the parser.
        if (mount("tmpfs", spaced.c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0)
            return std::string("mount failed");
        const std::vector<Mount>& first = mounts::all();
        const Mount* m = mounts::for_path(spaced + "/x");
        if (!m || m->point != spaced || m->fs_type != "tmpfs" || !m->read_only)
            return "not found: " + point_of(m);
        if (mount("tmpfs", later.c_str(), "tmpfs", 0, "size=1m") != 0)
            return std::string("second mount failed");
        // The same address means the same table object; the lookup after it shows that its content
        // was not refreshed either.
        if (&mounts::all() != &first) return std::string("table rebuilt");
        if (point_of(mounts::for_path(later + "/x")) == later) return std::string("later mount seen");
        return std::string();
    });
    // The child can only report by its string, so the skip is raised here, in the test's own body.
    if (r == "SKIP") GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(r, "");
}

} // namespace
