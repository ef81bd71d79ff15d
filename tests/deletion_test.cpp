// SPDX-License-Identifier: GPL-3.0-or-later
// Permanent deletion on real files in a temporary home. Every deletion runs in a child process
// (in_child), so that the guard's process-wide sets are built for that home.
#include "deletion.h"
#include "deletion_guard.h"
#include "fixture.h"
#include "item_deletion.h"
#include "scan.h"
#include "scanner.h"
#include "strutil.h"

#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const char kProtected[] = "Protected system location";
const char kOtherUser[] = "Another user's home directory";
const char kCouldNotMove[] = "The item could not be moved";
const char kNoAccess[] = "No access from inside this app";
const char kChanged[] = "The location changed during the deletion";
const char kImmutable[] = "A file inside is protected (immutable)";
const char kPermission[] = "Permission denied";
const char kOtherFileSystem[] = "On another file system";
const char kChangedSinceScan[] = "It changed since the scan";

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string missing(const std::vector<std::string>& paths) {
    std::string err;
    for (const std::string& p : paths)
        if (!exists(p)) err += "lost " + p + "\n";
    return err;
}

std::string present(const std::vector<std::string>& paths) {
    std::string err;
    for (const std::string& p : paths)
        if (exists(p)) err += "still there: " + p + "\n";
    return err;
}

void make_link(const std::string& target, const std::string& link) {
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

// A reason as its key, then its values in brackets where it has any.
std::string shown(const deletion::Reason& r) {
    std::string out = r.key;
    for (std::size_t i = 0; i < r.args.size(); ++i) out += (i ? ", " : " [") + r.args[i];
    return r.args.empty() ? out : out + "]";
}

std::string describe(const deletion::DeleteResult& r) {
    std::string out = "deleted:";
    for (const std::string& p : r.deleted) out += " " + p;
    out += "\nfailed:";
    for (std::size_t i = 0; i < r.failed.size(); ++i)
        out += " " + r.failed[i] + " (" +
               (i < r.failed_reasons.size() ? shown(r.failed_reasons[i]) : "no reason") + ")";
    if (r.failed_reasons.size() != r.failed.size()) out += "\nreasons do not match the failures";
    return out + "\nerror: " + shown(r.error) + "\ncount: " + std::to_string(r.failed_count);
}

// What describe gives for a result, built from its parts.
std::string expected(const std::vector<std::string>& deleted,
                     const std::vector<std::pair<std::string, std::string>>& failed,
                     const std::string& error) {
    deletion::DeleteResult r;
    r.deleted = deleted;
    for (const auto& f : failed) {
        r.failed.push_back(f.first);
        r.failed_reasons.push_back({f.second, {}});
    }
    r.failed_count = static_cast<int>(failed.size());
    r.error = {error, {}};
    return describe(r);
}

std::string compare(const deletion::DeleteResult& got, const std::string& want) {
    std::string text = describe(got);
    return text == want ? "" : "got\n" + text + "\nwant\n" + want + "\n";
}

// Makes a file immutable for the life of the object; chattr -i always runs at the end.
class Immutable {
  public:
    explicit Immutable(std::string path) : m_path(std::move(path)) {
        m_ok = sh("chattr +i " + shq(m_path) + " 2>/dev/null") == 0;
    }
    ~Immutable() { sh("chattr -i " + shq(m_path) + " 2>/dev/null"); }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool ok() const { return m_ok; }

  private:
    std::string m_path;
    bool m_ok = false;
};

int open_descriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// Builds depth nested folders named d below dir, through descriptors (the path would be too long),
// with an empty file named mark in the folder at level mark_level.
bool make_chain(const std::string& dir, int depth, int mark_level) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 1; i <= depth && fd >= 0; ++i) {
        int next = mkdirat(fd, "d", 0755) == 0 ? openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        close(fd);
        fd = next;
        if (i == mark_level && fd >= 0) close(openat(fd, "mark", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    if (fd < 0) return false;
    close(fd);
    return true;
}

std::string chain_path(const std::string& dir, int levels) {
    std::string path = dir;
    for (int i = 0; i < levels; ++i) path += "/d";
    return path;
}

TEST(Deletion, SymbolicLinkItemGoesAndItsTargetStays) {
    TempHome home;
    std::string file = home.write_file("work/target.txt", 100);
    std::string dir = home.write_file("work/target-dir/inner", 100);
    std::string sel = home.mkdirs("work/sel");
    make_link(file, sel + "/to-file");
    make_link(home.path() + "/work/target-dir", sel + "/to-dir");
    make_link(home.path() + "/work/nothing", sel + "/dangling");
    std::string r = in_child([&] {
        std::vector<std::string> items = {sel + "/to-file", sel + "/to-dir/", sel + "/dangling"};
        std::string err = compare(deletion::delete_permanently(items), expected(items, {}, ""));
        return err + present(items) + missing({file, dir});
    });
    EXPECT_EQ(r, "");
}

TEST(Deletion, LinksInsideADeletedFolderGoAsLinks) {
    TempHome home;
    const std::string& h = home.path();
    std::string keep_file = home.write_file("keep/file", 10);
    std::string keep_dir = home.write_file("keep/dir/inner", 10);
    std::string far_dir = home.write_file("elsewhere/far/inner", 10);
    std::string doomed = home.mkdirs("work/doomed");
    home.write_file("work/doomed/a.txt", 5000);
    home.write_file("work/doomed/sub/b.txt", 5000);
    make_link(keep_file, doomed + "/lf");
    make_link(h + "/keep/dir", doomed + "/ld");
    make_link(h + "/elsewhere/far", doomed + "/sub/lo");
    make_link("../../keep/dir", doomed + "/relative");
    std::string r = in_child([&] {
        std::string err = compare(deletion::delete_permanently({doomed}), expected({doomed}, {}, ""));
        return err + present({doomed}) + missing({keep_file, keep_dir, far_dir});
    });
    EXPECT_EQ(r, "");
}

TEST(Deletion, AnImmutableFileFailsItsItemWhileSiblingsGo) {
    TempHome home;
    std::string doomed = home.mkdirs("work/doomed");
    home.write_file("work/doomed/a", 10);
    home.write_file("work/doomed/b/c", 10);
    home.write_file("work/doomed/sub/ok", 10);
    std::string locked = home.write_file("work/doomed/sub/locked", 10);
    std::string other = home.write_file("work/other/x", 10);
    Immutable guard(locked);
    if (!guard.ok()) GTEST_SKIP() << "chattr +i is not supported here";
    std::string r = in_child([&] {
        deletion::DeleteResult res = deletion::delete_permanently({doomed, home.path() + "/work/other"});
        std::string want = expected({home.path() + "/work/other"}, {{doomed, kImmutable}}, kImmutable);
        return compare(res, want) + missing({locked}) +
               present({doomed + "/a", doomed + "/b", doomed + "/sub/ok", other});
    });
    EXPECT_EQ(r, "");
}

TEST(Deletion, MixedBatchInInputOrder) {
    TempHome home;
    const std::string& h = home.path();
    std::string ok = home.write_file("work/ok.txt", 10);
    std::string stuck = home.mkdirs("work/stuck");
    std::string locked = home.write_file("work/stuck/locked", 10);
    std::string dir = home.write_file("work/dir/x", 10);
    Immutable guard(locked);
    if (!guard.ok()) GTEST_SKIP() << "chattr +i is not supported here";
    std::string r = in_child([&] {
        std::vector<std::string> batch = {
            h + "/.ssh", ok, stuck, h + "/work/gone", "rel/x", h + "/work/dir/.", h + "/no/such/x"};
        std::string err =
            compare(deletion::delete_permanently(batch), expected({ok, h + "/work/gone"},
                                                                  {{h + "/.ssh", kProtected},
                                                                   {stuck, kImmutable},
                                                                   {"rel/x", kProtected},
                                                                   {h + "/work/dir/.", kCouldNotMove},
                                                                   {h + "/no/such/x", kNoAccess}},
                                                                  kProtected));
        // "." names no entry of its own; it fails without becoming the batch's error.
        err += compare(deletion::delete_permanently({h + "/work/dir/."}),
                       expected({}, {{h + "/work/dir/.", kCouldNotMove}}, ""));
        err += compare(deletion::delete_permanently(std::vector<std::string>{}), expected({}, {}, ""));
        return err + missing({dir, locked});
    });
    EXPECT_EQ(r, "");
}

// Nothing mounted below a selected folder is entered, whether another file system or a bind
// mount of the same one; a selected folder that became a mount point after the table was read
// is not emptied either.
// A refusal by the pre-check (a running program holds the item) leaves the item whole and keeps
// the values its reason names; what the pre-check lets through is still judged by the guard.
TEST(Deletion, APreCheckRefusalLeavesTheItemWholeAndNamesItsHolder) {
    TempHome home;
    const std::string& h = home.path();
    const std::string held = home.mkdirs("work/held");
    const std::string inside = home.write_file("work/held/open.bin", 10);
    home.write_file("work/free/x", 10);
    std::string r = in_child([&] {
        std::vector<std::string> asked;
        const deletion::PreCheck check = [&](const std::string& path) {
            asked.push_back(path);
            return path == held ? deletion::Reason{"In use by %s (%s)", {"gradle", "4242"}}
                                : deletion::Reason{};
        };
        const std::vector<std::string> batch = {held, h + "/.ssh", h + "/work/free"};
        const std::string in_use = "In use by %s (%s) [gradle, 4242]";
        std::string err =
            compare(deletion::delete_permanently(batch, check),
                    expected({h + "/work/free"}, {{held, in_use}, {h + "/.ssh", kProtected}}, in_use));
        if (asked != batch) err += "the pre-check was not asked once per item, in order\n";
        return err + missing({inside}) + present({h + "/work/free"});
    });
    EXPECT_EQ(r, "");
}

TEST(Deletion, MountsBelowAndAtTheItemKeepTheirContents) {
    TempHome home;
    const std::string& h = home.path();
    std::string doomed = home.mkdirs("work/doomed");
    home.write_file("work/doomed/a", 10);
    home.mkdirs("work/doomed/bound");
    home.mkdirs("work/doomed/deeper/tmp");
    std::string precious = home.write_file("outside/data/precious", 10);
    std::string disk = home.mkdirs("work/disk");
    std::string stick = home.mkdirs("work/stick");
    std::string r = in_child([&] {
        if (!private_mount_namespace()) return std::string("SKIP");
        std::string tmp = doomed + "/deeper/tmp";
        if (mount((h + "/outside/data").c_str(), (doomed + "/bound").c_str(), nullptr, MS_BIND, nullptr) !=
                0 ||
            mount("tmpfs", tmp.c_str(), "tmpfs", 0, "size=1m") != 0 ||
            mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
            return std::string("mount failed");
        std::ofstream(tmp + "/f") << "x";
        std::ofstream(disk + "/f") << "x";
        // The mount table is read here, so the guard knows disk but not stick.
        deletion::delete_permanently({h + "/work/never"});
        if (mount("tmpfs", stick.c_str(), "tmpfs", 0, "size=1m") != 0) return std::string("mount failed");
        std::ofstream(stick + "/f") << "x";
        deletion::DeleteResult res = deletion::delete_permanently({doomed, disk, stick});
        std::string want =
            expected({}, {{doomed, kOtherFileSystem}, {disk, kProtected}, {stick, kOtherFileSystem}},
                     kOtherFileSystem);
        return compare(res, want) + present({doomed + "/a"}) +
               missing({precious, doomed + "/bound/precious", tmp + "/f", disk + "/f", stick + "/f"});
    });
    if (r == "SKIP") GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(r, "");
}

TEST(Deletion, OddPathsGetACleanAnswer) {
    TempHome home;
    const std::string& h = home.path();
    std::string odd = home.write_file("work/\xff\xfe name.bin", 10);
    std::string keep = home.write_file("work/keep/file", 10);
    std::string long_path = h + "/work/keep";
    for (int i = 0; i < 3000; ++i) long_path += "/x";
    std::string up = h + "/work/keep";
    for (int i = 0; i < 2000; ++i) up += "/..";
    up += h + "/work/keep";
    std::string long_name = h + "/work/" + std::string(300, 'n');
    std::string r = in_child([&] {
        deletion::DeleteResult res = deletion::delete_permanently({odd, long_path, up, long_name});
        std::string want =
            expected({odd}, {{long_path, kNoAccess}, {up, kNoAccess}, {long_name, kCouldNotMove}}, kNoAccess);
        return compare(res, want) + present({odd}) + missing({keep});
    });
    EXPECT_EQ(r, "");
}

// The walk's depth is bounded: a pathologically deep chain fails its item without exhausting
// the stack or the descriptors, and what lies within reach still goes.
TEST(Deletion, DepthIsBounded) {
    TempHome home;
    std::string deep = home.mkdirs("work/deep");
    std::string shallow = home.mkdirs("work/shallow");
    ASSERT_TRUE(make_chain(deep, 20000, 300));
    ASSERT_TRUE(make_chain(shallow, 200, 200));
    std::string top_file = home.write_file("work/deep/f0", 10);
    std::string inner_file = home.write_file("work/deep/d/f1", 10);
    std::string r = in_child([&] {
        int before = open_descriptors();
        deletion::DeleteResult res = deletion::delete_permanently({deep, shallow});
        std::string err = compare(res, expected({shallow}, {{deep, kCouldNotMove}}, kCouldNotMove));
        if (open_descriptors() != before) err += "descriptors leaked\n";
        // The walk stopped at its bound rather than where the descriptors ran out.
        err += missing({chain_path(deep, 300) + "/mark"});
        return err + present({top_file, inner_file, shallow});
    });
    EXPECT_EQ(r, "");
    sh("rm -rf " + shq(deep));
}

// Doubles every slash: the same path written the way a careless caller might.
std::string doubled(const std::string& path) {
    std::string out;
    for (char c : path) out += c == '/' ? "//" : std::string(1, c);
    return out;
}

// A home full of canaries, and a batch of every protected place in every disguise: written with
// trailing and doubled slashes, reached through links, relative, empty. Nothing protected may go,
// and every refusal carries its reason. /home is a private tmpfs, so the second user's home is
// real without touching the machine's own /home.
TEST(Deletion, CanariesSurviveAHostileBatch) {
    TempHome home;
    const std::string& h = home.path();
    if (h.rfind("/home/", 0) == 0) GTEST_SKIP() << "the temporary folder lies below /home";
    std::ofstream(home.write_file(".config/user-dirs.dirs"))
        << "XDG_PROJECTS_DIR=\"$HOME/Projects\"\nXDG_ARCHIVE_DIR=\"" << h << "/elsewhere/archive\"\n";
    const std::vector<std::string> own = {
        "",        "/Desktop",  "/Documents",        "/Downloads",    "/Music",
        "/.ssh",   "/.config",  "/.local",           "/.local/share", "/.cache",
        "/.gnupg", "/Projects", "/elsewhere/archive"};
    std::vector<std::string> canaries;
    for (const std::string& rel : own)
        canaries.push_back(home.write_file(rel.empty() ? "canary" : rel.substr(1) + "/canary", 10));
    std::string target = home.write_file("elsewhere/target/canary", 10);
    canaries.push_back(target);
    std::string doomed = home.mkdirs("work/doomed");
    home.write_file("work/doomed/junk/x", 1000);
    make_link(h + "/.ssh", doomed + "/to-ssh");
    make_link(h + "/elsewhere/target", doomed + "/junk/to-target");
    make_link(h, h + "/elsewhere/alias");
    make_link("/home", h + "/elsewhere/homes");
    make_link(h + "/Documents", h + "/work/keep-link");
    std::string r = in_child([&] {
        if (!private_mount_namespace()) return std::string("SKIP");
        if (mount("tmpfs", "/home", "tmpfs", 0, "size=1m") != 0 || mkdir("/home/v", 0755) != 0)
            return std::string("setup failed");
        std::ofstream("/home/v/canary") << "x";
        if (chdir(h.c_str()) != 0) return std::string("chdir failed");
        std::vector<std::pair<std::string, std::string>> hostile;
        auto refuse = [&](const std::string& path, const char* reason) { hostile.push_back({path, reason}); };
        for (const std::string& rel : own) {
            for (const std::string& p : {h + rel, h + rel + "/", h + rel + "//", doubled(h + rel)})
                refuse(p, kProtected);
            refuse(h + "/elsewhere/alias" + (rel.empty() ? "/." : rel), kProtected);
            refuse(h + "/elsewhere/alias/work/.." + rel, kProtected);
        }
        for (const std::string& p : {std::string("/home/v"), std::string("/home/v/"), doubled("/home/v"),
                                     h + "/elsewhere/homes/v", std::string("/home/./v")})
            refuse(p, kOtherUser);
        for (const std::string& p :
             {std::string("/home"), std::string("//home/"), h + "/elsewhere/homes/.", doomed + "/to-ssh/.",
              doomed + "/to-ssh/..", h + "/work/..", h + "/work/keep-link/../.ssh", std::string("Documents"),
              std::string("./Documents"), std::string(".ssh"), std::string("."), std::string(".."),
              std::string("~"), std::string(""), "../" + h.substr(h.rfind('/') + 1) + "/Documents",
              h + std::string("/Documents\0", 11)})
            refuse(p, kProtected);
        std::vector<std::string> batch;
        for (const auto& f : hostile) batch.push_back(f.first);
        // Links to protected places may go themselves, with a trailing slash too.
        std::vector<std::string> allowed = {h + "/work/keep-link/", doomed};
        batch.insert(batch.end(), allowed.begin(), allowed.end());
        std::string err =
            compare(deletion::delete_permanently(batch), expected(allowed, hostile, kProtected));
        return err + missing(canaries) + missing({"/home/v/canary", h + "/Documents"}) + present(allowed);
    });
    if (r == "SKIP") GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(r, "");
}

// Creates dir with the given number of subfolders, each holding that many files, and as many files of its
// own.
void fill(const std::string& dir, int folders, int files) {
    mkdir(dir.c_str(), 0755);
    for (int k = 0; k < files; ++k) std::ofstream(dir + "/f" + std::to_string(k)) << "x";
    for (int i = 0; i < folders; ++i) fill(dir + "/d" + std::to_string(i), 0, files);
}

// Flips a subfolder of the doomed folder with a link to the canary folder, as fast as it can,
// until told to stop; returns how many flips succeeded.
long flip_until(const std::string& doomed, const std::string& canary, const std::atomic<bool>& stop) {
    std::string sub = doomed + "/sub";
    std::string link = doomed + "/link";
    long flips = 0;
    while (!stop.load()) {
        if (renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) {
            ++flips;
            continue;
        }
        // The walk removed one of them: put a fresh folder or link back in its place. A failure
        // means the walk got there first; the next round tries again.
        if (!exists(sub) && mkdir(sub.c_str(), 0755) == 0) std::ofstream(sub + "/f") << "x";
        if (!exists(link) && symlink(canary.c_str(), link.c_str()) != 0) continue;
    }
    return flips;
}

TEST(Deletion, ARacingLinkSwapNeverReachesTheCanary) {
    TempHome home;
    std::string canary = home.mkdirs("canary");
    std::vector<std::string> precious = {home.write_file("canary/a", 10),
                                         home.write_file("canary/deeper/b", 10)};
    std::string doomed = home.mkdirs("work") + "/doomed";
    std::string r = in_child([&] {
        long flips = 0;
        for (int round = 0; round < 100; ++round) {
            fill(doomed, 20, 5);
            fill(doomed + "/sub", 0, 1);
            if (symlink(canary.c_str(), (doomed + "/link").c_str()) != 0) return std::string("setup failed");
            std::atomic<bool> stop{false};
            std::thread flipper([&] { flips += flip_until(doomed, canary, stop); });
            deletion::delete_permanently({doomed});
            stop = true;
            flipper.join();
            std::string lost = missing(precious);
            if (!lost.empty()) return "round " + std::to_string(round) + ": " + lost;
            sh("rm -rf " + shq(doomed));
        }
        return flips > 0 ? std::string() : std::string("the swap never happened");
    });
    EXPECT_EQ(r, "");
}

// The guard judges the path as text; an ancestor flipped to a link right after that must not lead
// the removal into a protected place. The flipper turns work/gate back and forth between an empty
// folder (the item does not exist, so the guard lets it pass) and a link to the home (the item is
// the home's Documents folder).
TEST(Deletion, AnAncestorFlippedAfterTheGuardNeverLeadsIntoTheHome) {
    TempHome home;
    const std::string& h = home.path();
    std::string canary = home.write_file("Documents/canary", 10);
    std::string gate = home.mkdirs("work/gate");
    std::string other = home.mkdirs("work/other");
    make_link(h, other + "/as-link");
    std::string r = in_child([&] {
        std::atomic<bool> stop{false};
        std::thread flipper([&] {
            while (!stop.load())
                renameat2(AT_FDCWD, gate.c_str(), AT_FDCWD, (other + "/as-link").c_str(), RENAME_EXCHANGE);
        });
        std::string err;
        for (int i = 0; i < 3000 && err.empty(); ++i) {
            deletion::delete_permanently({gate + "/Documents"});
            err = missing({canary});
        }
        stop = true;
        flipper.join();
        return err;
    });
    EXPECT_EQ(r, "");
}

// An ancestor of the item is swapped for a link to a folder holding an entry of the same name,
// exactly between the guard's verdict and the opening of the item's folder: the deletion stops
// there, and neither the other folder nor the item is touched. Both ways of opening are taken:
// openat2 and the walk for kernels without it.
TEST(Deletion, AnAncestorSwappedForALinkAfterTheVerdictStopsTheDeletion) {
    struct Case {
        const char* swapped; // relative to the home; "" swaps nothing
        bool without_openat2;
    };
    const Case cases[] = {{"", false},      {"", true},      {"work/a", false},
                          {"work/a", true}, {"work", false}, {"work", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.swapped) + (c.without_openat2 ? " (walk)" : " (openat2)"));
        TempHome home;
        const std::string& h = home.path();
        const std::string item = home.mkdirs("work/a/cache");
        home.write_file("work/a/cache/junk", 100);
        // The same names below the folder the link leads to.
        const std::vector<std::string> precious = {home.write_file("other/cache/precious", 10),
                                                   home.write_file("other/a/cache/precious", 10)};
        std::string r = in_child([&] {
            deletion::Seams seams;
            seams.without_openat2 = c.without_openat2;
            seams.before_open = [&](const std::string&) {
                if (!*c.swapped) return;
                const std::string at = h + "/" + c.swapped;
                if (rename(at.c_str(), (at + ".moved").c_str()) != 0 ||
                    symlink((h + "/other").c_str(), at.c_str()) != 0)
                    ADD_FAILURE() << "swap failed";
            };
            deletion::DeleteResult res = deletion::delete_permanently({item}, nullptr, &seams);
            std::string err = missing(precious);
            if (!*c.swapped) return err + compare(res, expected({item}, {}, "")) + present({item});
            const std::string moved = h + "/" + c.swapped + ".moved";
            const std::string kept = moved + item.substr((h + "/" + c.swapped).size()) + "/junk";
            return err + compare(res, expected({}, {{item, kChanged}}, kChanged)) + missing({kept});
        });
        EXPECT_EQ(r, "");
    }
}

// The mode bits of a path, or -1.
int mode_of(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// A failed item says what happened. Each case builds its tree in a fresh home and deletes one
// item in a child: some as the user nobody (for whom modes still count), some in a private
// mount namespace.
TEST(Deletion, ReasonsSayWhatHappened) {
    struct Case {
        const char* what;
        const char* reason;
        bool as_nobody, with_mounts;
        // Builds the tree below the home (in the child for mounts); returns the item, "" to skip.
        std::function<std::string(const TempHome&)> build;
    };
    auto immutable = [](const TempHome& home, const std::string& rel) {
        home.write_file("work/item/ok", 10);
        home.write_file(rel, 10);
        return sh("chattr +i " + shq(home.path() + "/" + rel) + " 2>/dev/null") == 0
                   ? home.path() + "/work/item"
                   : "";
    };
    const Case cases[] = {
        {"an immutable file", kImmutable, false, false,
         [&](const TempHome& home) { return immutable(home, "work/item/sub/locked"); }},
        {"an immutable folder", kImmutable, false, false,
         [&](const TempHome& home) {
             home.write_file("work/item/frozen/inner", 10);
             return immutable(home, "work/item/frozen");
         }},
        {"a folder of another user", kPermission, true, false,
         [](const TempHome& home) {
             home.write_file("work/item/mine", 10);
             home.write_file("work/item/root/theirs", 10);
             sh("chown -R nobody " + shq(home.path() + "/work") + " && chown -R root " +
                shq(home.path() + "/work/item/root"));
             return home.path() + "/work/item";
         }},
        {"a file system mounted inside", kOtherFileSystem, false, true,
         [](const TempHome& home) {
             const std::string inner = home.mkdirs("work/item/tmp");
             home.write_file("work/item/ok", 10);
             return mount("tmpfs", inner.c_str(), "tmpfs", 0, "size=1m") == 0 ? home.path() + "/work/item"
                                                                              : "";
         }},
        {"a read-only file system", deletion_guard::kReadOnly, false, true,
         [](const TempHome& home) {
             const std::string ro = home.mkdirs("work/ro");
             if (mount("tmpfs", ro.c_str(), "tmpfs", 0, "size=1m") != 0) return std::string();
             std::ofstream(ro + "/item") << "x";
             return mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0 ? ro + "/item"
                                                                                              : "";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        chmod(home.path().c_str(), 0755); // nobody must reach it
        std::string item = c.with_mounts ? "" : c.build(home);
        if (!c.with_mounts && item.empty()) {
            std::printf("[   NOTE   ] skipped: %s (chattr +i is not supported here)\n", c.what);
            continue;
        }
        std::string r = in_child([&] {
            if (c.with_mounts && (!private_mount_namespace() || (item = c.build(home)).empty()))
                return std::string("SKIP");
            if (c.as_nobody && !become_nobody()) return std::string("SKIP");
            return compare(deletion::delete_permanently({item}), expected({}, {{item, c.reason}}, c.reason)) +
                   missing({item});
        });
        sh("chattr -R -i " + shq(home.path()) + " 2>/dev/null");
        if (r == "SKIP") {
            std::printf("[   NOTE   ] skipped: %s (needs root)\n", c.what);
            continue;
        }
        EXPECT_EQ(r, "");
    }
}

// Go makes its module cache read-only. Run as the user who owns it, the deletion makes each
// folder of the item writable through its descriptor and everything goes; nothing outside the
// item changes mode, and a folder inside that stays (it holds an immutable file) gets its mode back.
TEST(Deletion, ReadOnlyFoldersOfTheUsersOwnGo) {
    TempHome home;
    const std::string& h = home.path();
    chmod(h.c_str(), 0755);
    const std::string mod = home.mkdirs("go/pkg/mod");
    home.write_file("go/pkg/mod/example.com/lib@v1.2.0/lib.go", 3000);
    home.write_file("go/pkg/mod/example.com/lib@v1.2.0/internal/x/x.go", 3000);
    home.write_file("go/pkg/mod/cache/download/example.com/lib/@v/v1.2.0.zip", 9000);
    const std::string outside = home.mkdirs("go/pkg/outside");
    home.write_file("go/pkg/outside/keep.go", 10);
    const std::string stuck = home.mkdirs("go/stuck");
    const std::string locked_dir = home.mkdirs("go/stuck/ro");
    const std::string locked = home.write_file("go/stuck/ro/locked.go", 10);
    const std::string fenced = home.mkdirs("fenced");
    const std::string fenced_item = home.write_file("fenced/item/f", 10);
    ASSERT_EQ(sh("chown -R nobody " + shq(h + "/go") + " " + shq(fenced) + " && chmod -R a-w " + shq(mod) +
                 " " + shq(outside) + " " + shq(locked_dir) + " && chmod 0555 " + shq(fenced)),
              0);
    const int pkg_mode = mode_of(h + "/go/pkg");
    Immutable guard(locked);
    std::string r = in_child([&] {
        if (!become_nobody()) return std::string("SKIP");
        std::vector<std::string> batch = {mod, fenced + "/item"};
        std::vector<std::pair<std::string, std::string>> failed = {{fenced + "/item", kPermission}};
        if (guard.ok()) {
            batch.push_back(stuck);
            failed.push_back({stuck, kImmutable});
        }
        std::string err = compare(deletion::delete_permanently(batch), expected({mod}, failed, kPermission));
        return err + present({mod}) + missing({outside + "/keep.go", fenced});
    });
    if (r == "SKIP") GTEST_SKIP() << "needs root to act as nobody";
    EXPECT_EQ(r, "");
    EXPECT_EQ(mode_of(outside), 0555) << "outside the item";
    EXPECT_EQ(mode_of(h + "/go/pkg"), pkg_mode) << "the item's folder";
    EXPECT_EQ(mode_of(fenced), 0555) << "a read-only folder holding an item";
    if (guard.ok()) {
        EXPECT_EQ(mode_of(locked_dir), 0555) << "a folder that stays gets its mode back";
        EXPECT_TRUE(exists(locked));
    }
}

// Every file and folder below dir with its mode, one a line: what a refusal must leave as it was.
std::string tree_of(const std::string& dir) {
    return sh_out("cd " + shq(dir) + " && find . -printf '%p %m\\n' | sort");
}

// The entry of `path` in a listing of `def`, as the scan hands it to the deletion.
deletion::Target listed(const CategoryDef& def, const std::string& path) {
    for (const ScannedInfo& e : scanner::list(def))
        if (e.path == path) return {e.path, e.seen};
    ADD_FAILURE() << "not listed: " << path;
    return {path, {}};
}

CategoryDef place_of(ListingKind kind, const std::string& path, std::vector<std::string> names = {}) {
    CategoryDef def;
    def.id = "test";
    def.listing = kind;
    def.path = path;
    def.names = std::move(names);
    return def;
}

// Nothing is emptied that cannot then go itself. Each case makes a folder that the item cannot be
// taken out of, lists the item as the scan does and deletes it as the user nobody (as root where
// only chattr stops root): refused whole, with its reason, the tree exactly as it was, and the
// answer of removable() the deletion's own. A read-only folder of the user's own inside a tool's
// place is the tool's doing and opened for the moment: the item goes, the folder keeps its mode.
TEST(Deletion, AnItemThatCannotLeaveItsFolderIsRefusedWhole) {
    struct Case {
        const char* what;
        const char* reason; // null: deleted
        bool as_nobody;
        // Builds the tree below home/work, owned by nobody; returns the place and the item.
        std::function<std::pair<CategoryDef, std::string>(const std::string& work)> build;
    };
    // A module as Go leaves it in its cache: folders 0555, files 0444.
    auto module = [](const std::string& work, const std::string& rel) {
        const std::string mod = work + "/" + rel;
        sh("mkdir -p " + shq(mod + "/build/obj") + " && printf 'module example.com/tool\\n' > " +
           shq(mod + "/go.mod") + " && printf x > " + shq(mod + "/build/obj/a.o") + " && printf x > " +
           shq(mod + "/build/run.sh") + " && chown -R nobody " + shq(work) + " && chmod -R a-w " + shq(mod));
        return mod;
    };
    const Case cases[] = {
        {"a project's build folder inside a read-only module", kPermission, true,
         [&](const std::string& work) {
             const std::string mod = module(work, "gomod/example.com/tool@v1.0.0");
             return std::make_pair(place_of(ListingKind::Recursive, work, {"build"}), mod + "/build");
         }},
        {"an entry of a read-only folder in a tool's place", nullptr, true,
         [&](const std::string& work) {
             const std::string mod = module(work, "pkg/mod/example.com/tool@v1.0.0");
             return std::make_pair(place_of(ListingKind::ChildDirectories, mod), mod + "/build");
         }},
        {"a read-only folder of another user in a tool's place", kPermission, true,
         [&](const std::string& work) {
             const std::string mod = module(work, "pkg/mod/example.com/tool@v1.0.0");
             sh("chown root " + shq(mod));
             return std::make_pair(place_of(ListingKind::ChildDirectories, mod), mod + "/build");
         }},
        {"a folder of another user that cannot be emptied", kPermission, true,
         [](const std::string& work) {
             sh("mkdir -p " + shq(work + "/cache/item/mine") + " && printf x > " +
                shq(work + "/cache/item/mine/f") + " && chown -R nobody " + shq(work) + " && chown root " +
                shq(work + "/cache/item"));
             return std::make_pair(place_of(ListingKind::ChildDirectories, work + "/cache"),
                                   work + "/cache/item");
         }},
        {"a file of another user in a sticky folder", kPermission, true,
         [](const std::string& work) {
             sh("mkdir -p " + shq(work + "/shared") + " && printf x > " + shq(work + "/shared/theirs.log") +
                " && chown -R nobody " + shq(work) + " && chown root " + shq(work + "/shared") + " " +
                shq(work + "/shared/theirs.log") + " && chmod 1777 " + shq(work + "/shared"));
             return std::make_pair(place_of(ListingKind::ChildItems, work + "/shared"),
                                   work + "/shared/theirs.log");
         }},
        {"an immutable folder holding the item", kImmutable, false,
         [](const std::string& work) {
             sh("mkdir -p " + shq(work + "/cache/item/sub") + " && printf x > " +
                shq(work + "/cache/item/sub/f"));
             if (sh("chattr +i " + shq(work + "/cache") + " 2>/dev/null") != 0)
                 return std::make_pair(CategoryDef{}, std::string());
             return std::make_pair(place_of(ListingKind::ChildDirectories, work + "/cache"),
                                   work + "/cache/item");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        chmod(home.path().c_str(), 0755); // nobody must reach it
        const std::string work = home.mkdirs("work");
        const auto [def, item] = c.build(work);
        if (item.empty()) {
            std::printf("[   NOTE   ] skipped: %s (chattr +i is not supported here)\n", c.what);
            continue;
        }
        const deletion::Target target = listed(def, item);
        const std::string before = tree_of(work);
        const std::string folder_mode = std::to_string(mode_of(su::parent_of(item)));
        std::string r = in_child([&] {
            if (c.as_nobody && !become_nobody()) return std::string("SKIP");
            const std::string judged = deletion::removable(target).key;
            const deletion::DeleteResult res =
                deletion::delete_permanently(std::vector<deletion::Target>{target});
            std::string err =
                judged == (c.reason ? c.reason : "") ? "" : "removable() said: " + judged + "\n";
            if (!c.reason) return err + compare(res, expected({item}, {}, "")) + present({item});
            return err + compare(res, expected({}, {{item, c.reason}}, c.reason));
        });
        sh("chattr -R -i " + shq(home.path()) + " 2>/dev/null");
        if (r == "SKIP") GTEST_SKIP() << "needs root to act as nobody";
        EXPECT_EQ(r, "");
        if (c.reason)
            EXPECT_EQ(tree_of(work), before) << "a refused item was touched";
        else
            EXPECT_EQ(std::to_string(mode_of(su::parent_of(item))), folder_mode) << "the folder's mode";
    }
}

// What the scan saw holds at the deletion. The item lies two folders below its place; between the
// listing and the deletion (just before the call, or after the guard's verdict through the seam)
// one folder on its way is replaced: by a link to a look-alike tree that has every name the way
// needs, or by another folder of the same name. The item is refused whole, the look-alike and the
// moved original keep every file; with nothing replaced it goes. Both ways of opening are taken.
TEST(Deletion, AWayChangedSinceTheScanRefusesTheItemWhole) {
    struct Case {
        const char* replaced; // below the home; "" replaces nothing
        bool by_link;         // else by a new folder of the same name
    };
    const Case cases[] = {{"", false},    {"tool/place/a", true},       {"tool/place", true},
                          {"tool", true}, {"tool/place/a/item", false}, {"tool/place/a", false}};
    for (const Case& c : cases)
        for (const bool at_seam : {false, true})
            for (const bool without_openat2 : {false, true}) {
                SCOPED_TRACE(std::string(c.replaced) + (c.by_link ? " by a link" : " by a folder") +
                             (at_seam ? ", after the verdict" : ", before the call") +
                             (without_openat2 ? " (walk)" : " (openat2)"));
                TempHome home;
                const std::string& h = home.path();
                const std::string item = home.mkdirs("tool/place/a/item");
                const std::string junk = home.write_file("tool/place/a/item/junk", 100);
                std::vector<std::string> precious;
                for (const char* rel :
                     {"other/item/precious", "other/a/item/precious", "other/place/a/item/precious"})
                    precious.push_back(home.write_file(rel, 10));
                CategoryDef def = place_of(ListingKind::NestedDirectories, h + "/tool/place");
                def.nest_depth = 2;
                const deletion::Target target = listed(def, item);
                auto replace = [&] {
                    if (!*c.replaced) return;
                    const std::string at = h + "/" + c.replaced;
                    const bool made = rename(at.c_str(), (at + ".moved").c_str()) == 0 &&
                                      (c.by_link ? symlink((h + "/other").c_str(), at.c_str()) == 0
                                                 : mkdir(at.c_str(), 0755) == 0);
                    if (!made) ADD_FAILURE() << "could not replace " << at;
                    if (!c.by_link)
                        precious.push_back(home.write_file(std::string(c.replaced) + "/precious", 10));
                };
                std::string r = in_child([&] {
                    deletion::Seams seams;
                    seams.without_openat2 = without_openat2;
                    if (at_seam)
                        seams.before_open = [&](const std::string&) { replace(); };
                    else
                        replace();
                    const deletion::DeleteResult res =
                        deletion::delete_permanently({target}, nullptr, &seams);
                    std::string err = missing(precious);
                    if (!*c.replaced) return err + compare(res, expected({item}, {}, "")) + present({item});
                    const std::string moved = h + "/" + c.replaced + ".moved";
                    const std::string kept = moved + junk.substr((h + "/" + c.replaced).size());
                    return err + compare(res, expected({}, {{item, kChangedSinceScan}}, kChangedSinceScan)) +
                           missing({kept});
                });
                EXPECT_EQ(r, "");
            }
}

// An emulator is its NAME.avd folder and the NAME.ini beside it, each deleted by the way the scan
// saw it: both go; a companion replaced by a link since the scan stays, as does the link's target,
// and its item says why.
TEST(Deletion, ItemsAndTheirCompanionsGoByTheWayTheScanSaw) {
    for (const bool companion_replaced : {false, true}) {
        SCOPED_TRACE(companion_replaced ? "companion replaced" : "as scanned");
        TempHome home;
        const std::string avd = home.path() + "/.android/avd";
        home.write_file(".android/avd/Pixel.avd/userdata.img", 1000);
        const std::string ini = home.write_file(".android/avd/Pixel.ini", 10);
        const std::string target = home.write_file("elsewhere/precious.ini", 10);
        CatState cs = unscanned(place_of(ListingKind::ChildItems, avd));
        cs.def.entry_suffix = ".avd";
        cs.def.companion_suffixes = {".ini"};
        const std::atomic<bool> cancel{false};
        ASSERT_TRUE(scan::scan_category(cs, cancel));
        ASSERT_EQ(cs.items.size(), 1u);
        const item_deletion::Unit unit = item_deletion::unit_of(cs.items[0]);
        ASSERT_EQ(unit.companions, std::vector<std::string>{ini});
        if (companion_replaced) {
            ASSERT_EQ(rename(ini.c_str(), target.c_str()), 0);
            ASSERT_EQ(symlink(target.c_str(), ini.c_str()), 0);
        }
        std::string r = in_child([&] {
            const deletion::DeleteResult res = item_deletion::delete_items({unit});
            if (!companion_replaced)
                return compare(res, expected({unit.path}, {}, "")) + present({unit.path, ini});
            return compare(res, expected({}, {{unit.path, kChangedSinceScan}}, kChangedSinceScan)) +
                   present({unit.path}) + missing({ini, target});
        });
        EXPECT_EQ(r, "");
    }
}

} // namespace
