// SPDX-License-Identifier: GPL-3.0-or-later
// Measuring against du, listing of every kind, the project search and the deadline guard.
#include "catalog.h"
#include "deletion_guard.h"
#include "fixture.h"
#include "scanner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <iostream>
#include <map>
#include <mutex>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The reference the scanner is held to. With -s -B1 du prints one total of allocated bytes, then
// the path; stoll stops at the gap between them. The "--" keeps a path from being taken for an
// option, and no output gives -1.
int64_t du_bytes(const std::string& path) {
    std::string out = sh_out("du -sB1 -- " + shq(path) + " 2>/dev/null");
    return out.empty() ? -1 : std::stoll(out);
}

// Writes real bytes and not a hole, so that the file takes blocks. It returns nothing because the
// fatal checks of the test framework work only in void functions; a failure leaves this helper,
// not the test that called it.
void write_bytes(const std::string& path, size_t bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    std::string chunk(bytes, 'v');
    ASSERT_EQ(write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    close(fd);
}

// Dates a link itself and not its target. Creating an entry gives its folder a new time, so a
// folder has to be dated after its contents are in place.
void set_mtime(const std::string& path, time_t t) {
    timespec times[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A chain of `levels` directories "d" below `base`, built through descriptors because the
// full path soon exceeds PATH_MAX; a file of `bytes` lies at the bottom.
void make_deep_tree(const std::string& base, int levels, size_t bytes) {
    int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < levels; ++i) {
        // Every step names only "d" relative to the open parent, so no path given to the kernel
        // grows with the depth.
        mkdirat(fd, "d", 0755);
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        // The parent is closed before the check, so at most two descriptors are open at once and a
        // failed level leaves none behind.
        close(fd);
        ASSERT_GE(next, 0) << "level " << i;
        fd = next;
    }
    int file = openat(fd, "bottom", O_WRONLY | O_CREAT, 0644);
    std::string chunk(bytes, 'b');
    EXPECT_EQ(write(file, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    close(file);
    close(fd);
}

// bind creates the socket file, and it stays after the descriptor is closed.
void make_socket(const std::string& path) {
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less, so a zero byte is left at the end; addr{} has already filled the array with
    // zeros.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::copy(path.begin(), path.end(), addr.sun_path);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(s);
}

// The bytes 0xff and 0xfe never occur in UTF-8, yet Linux accepts them in a file name, where only
// the slash and the zero byte are barred.
const char kBadUtf8[] = "bad\xff\xfe name";
constexpr int kDeepLevels = 20000; // 40000 bytes of path: far beyond PATH_MAX

// Every hostile thing a home can hold, below home/h; the deep chain only when asked. Returns h.
std::string make_hostile_tree(const TempHome& home, bool deep) {
    const std::string h = home.mkdirs("h");
    home.mkdirs("h/nested/a/b/c");
    write_bytes(h + "/nested/a/b/c/file1", 5000);
    write_bytes(h + "/nested/a/file2", 100);
    write_bytes(h + "/nested/a/b/file3", 70000);
    home.mkdirs("h/links");
    home.mkdirs("h/other");
    write_bytes(h + "/links/one", 50000);
    // The file gets three names, two in one folder and one in another. A measurement of h has to
    // count it once, while links and other measured alone each count it in full.
    EXPECT_EQ(link((h + "/links/one").c_str(), (h + "/links/two").c_str()), 0);
    EXPECT_EQ(link((h + "/links/one").c_str(), (h + "/other/three").c_str()), 0);
    // The file claims 100 MiB but only three blocks of 4096 bytes, 12288 in all, are written, at
    // offset 20480000. A scanner that added up file lengths would be far off from du. notrunc
    // keeps dd from cutting off the rest.
    sh("truncate -s 100M " + shq(h + "/sparse") + " && dd if=/dev/urandom of=" + shq(h + "/sparse") +
       " bs=4096 count=3 seek=5000 conv=notrunc status=none");
    home.mkdirs("h/empty");
    home.mkdirs("outside/big");
    // Lies outside h and is reached only through the link to-big, so following links would add 4
    // MiB to the result.
    write_bytes(home.path() + "/outside/big/blob", 4 << 20);
    EXPECT_EQ(symlink("../outside/big", (h + "/to-big").c_str()), 0);
    home.mkdirs("h/loopy");
    // a and b point at each other, and self at its own folder: whoever follows them fails or goes
    // round in circles.
    EXPECT_EQ(symlink("b", (h + "/loopy/a").c_str()), 0);
    EXPECT_EQ(symlink("a", (h + "/loopy/b").c_str()), 0);
    EXPECT_EQ(symlink(".", (h + "/loopy/self").c_str()), 0);
    home.mkdirs("h/special");
    mkfifo((h + "/special/fifo").c_str(), 0644);
    make_socket(h + "/special/sock");
    // One name with a space, one with a line break and one that is not valid text. The file inside
    // repeats the name, so each oddity also occurs below the first level.
    for (std::string name : {std::string("with space"), std::string("new\nline"), std::string(kBadUtf8)}) {
        mkdir((h + "/" + name).c_str(), 0755);
        write_bytes(h + "/" + name + "/inside " + name, 3000);
    }
    // The folder exists in both variants; only the chain inside depends on the argument, so h has
    // the same direct children either way.
    mkdir((h + "/deep").c_str(), 0755);
    if (deep) make_deep_tree(h + "/deep", kDeepLevels, 9000);
    return h;
}

// Every entry below root down to `depth` levels, links included; the deep chain only at its top.
std::vector<std::string> entries_of(const std::string& root, int depth) {
    std::vector<std::string> out{root};
    // This iterator reports links to directories but does not enter them by default, so the loops
    // in loopy do no harm here.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        out.push_back(it->path().string());
        // Direct children have depth 0, so a depth of 4 gives entries down to the fifth level
        // below root. The folder deep is listed but not entered, as the paths below it would
        // become too long to use.
        if (it.depth() >= depth || it->path().filename() == "deep") it.disable_recursion_pending();
    }
    return out;
}

// Sets only what the listing needs; names and max_depth are for the caller to add where a search
// uses them.
CategoryDef def_of(ListingKind kind, const std::string& path) {
    CategoryDef def;
    def.id = "test";
    def.listing = kind;
    def.path = path;
    return def;
}

// Sorted, because the order in which a directory gives its entries is not fixed.
std::vector<std::string> names_of(const std::vector<ScannedInfo>& list) {
    std::vector<std::string> names;
    for (const ScannedInfo& info : list) names.push_back(info.name);
    std::sort(names.begin(), names.end());
    return names;
}

// Each entry is measured on its own, so a difference shows in the smallest subtree that has it and
// not just in the total of the home.
TEST(Measure, AgreesWithDuOnEveryEntryOfAHostileHome) {
    TempHome home;
    const std::string h = make_hostile_tree(home, true);
    std::vector<std::string> entries = entries_of(h, 4);
    // Guards against a fixture that failed half way: an empty list would pass the loop without
    // checking anything.
    ASSERT_GE(entries.size(), 30u);
    for (const std::string& path : entries) {
        SCOPED_TRACE(path);
        EXPECT_EQ(scanner::measure(path).bytes, du_bytes(path));
    }
}

// 20000 levels are measured with 64 descriptors, so a walk that kept every parent open would fail
// long before the bottom.
TEST(Measure, DeepTreeNeedsFewDescriptors) {
    TempHome home;
    const std::string base = home.mkdirs("deep");
    make_deep_tree(base, kDeepLevels, 9000);
    // Taken before the limit is set and outside the child, so du runs under normal conditions.
    const int64_t want = du_bytes(base);
    // Where folders take blocks, the chain of folders is most of the size, so a level left out shows.
    // tmpfs (/tmp on Debian 13) gives them none; the file at the bottom must be reached there.
    struct stat dir;
    ASSERT_EQ(stat(base.c_str(), &dir), 0);
    if (dir.st_blocks > 0) {
        // More than 40960000 bytes, half of what one 4096-byte block per level would give. This
        // makes sure the folders really dominate the size.
        ASSERT_GT(want, kDeepLevels * 4096LL / 2);
    }
    ASSERT_GE(want, 9000);
    std::string r = in_child([&] {
        // Lowers both the soft and the hard limit. This happens in a child because a lowered hard
        // limit normally cannot be raised again, and later tests need their descriptors.
        rlimit lim{64, 64};
        if (setrlimit(RLIMIT_NOFILE, &lim) != 0) return std::string("setrlimit failed");
        int64_t got = scanner::size(base);
        // An empty text is success; otherwise the child hands back both numbers, so the parent's
        // failure message shows them.
        return got == want ? std::string()
                           : "measured " + std::to_string(got) + ", du says " + std::to_string(want);
    });
    EXPECT_EQ(r, "");
}

// `levels` directories "d" below `base`, each holding a second folder "side" with a file, so
// that a walk finds two subtrees at every depth; built through descriptors, like the chain.
void make_deep_branching_tree(const std::string& base, int levels) {
    int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < levels; ++i) {
        mkdirat(fd, "side", 0755);
        // The path has two short parts relative to the open level, so it does not grow with the
        // depth either.
        int file = openat(fd, "side/f", O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(write(file, "s", 1), 1);
        close(file);
        mkdirat(fd, "d", 0755);
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        close(fd);
        ASSERT_GE(next, 0) << "level " << i;
        fd = next;
    }
    close(fd);
}

TEST(Measure, DeepBranchingTreeSplitAcrossHelpersNeedsFewDescriptors) {
    TempHome home;
    const std::string base = home.mkdirs("branching");
    make_deep_branching_tree(base, 3000);
    const int64_t want = du_bytes(base);
    std::string r = in_child([&] {
        // A few dozen per core: each walker keeps a bounded stack of open directories.
        const rlim_t limit = 24 * (std::min(32u, std::thread::hardware_concurrency()) + 2);
        // With 8 cores the limit is 24 * 10 = 240, and from 32 cores on it stays at 24 * 34 = 816.
        // Both are far below the 3000 levels, so a walker that held one descriptor per level would
        // run out.
        rlimit lim{limit, limit};
        if (setrlimit(RLIMIT_NOFILE, &lim) != 0) return std::string("setrlimit failed");
        int64_t got = scanner::size(base);
        return got == want ? std::string()
                           : "measured " + std::to_string(got) + ", du says " + std::to_string(want);
    });
    EXPECT_EQ(r, "");
}

// One file of 30000 bytes has 301 names spread over 300 subtrees, so walkers on different threads
// meet the same file. Counting every name would add about 9000000 bytes.
TEST(Measure, SplitAcrossHelpersCountsEachHardLinkOnce) {
    TempHome home;
    const std::string w = home.mkdirs("wide");
    write_bytes(w + "/shared", 30000);
    for (int i = 0; i < 300; ++i) {
        const std::string d = home.mkdirs("wide/d" + std::to_string(i) + "/inner/deeper");
        write_bytes(d + "/own", 5000);
        ASSERT_EQ(link((w + "/shared").c_str(), (d + "/link").c_str()), 0);
    }
    // Repeated because the thread that comes to the file first can change from run to run; every
    // order has to give the same sum.
    for (int round = 0; round < 5; ++round) EXPECT_EQ(scanner::size(w), du_bytes(w)) << "round " << round;
}

// The nice value of a thread from the text of its /proc stat file; false when the text is not a
// whole stat line (the thread ended while it was read).
bool nice_from_stat(const std::string& stat, int& nice) {
    // The program name stands in parentheses and may itself hold spaces and parentheses, so the
    // fields are counted from the last closing one. In "42 (a (b) c) S" that is the one before S.
    const size_t paren = stat.rfind(')');
    // Skips the parenthesis and the space after it. For "42 (x)" the parenthesis is at 5 and 7
    // lies beyond the 6 characters, so the line is refused before substr could throw.
    if (paren == std::string::npos || paren + 2 > stat.size()) return false;
    std::istringstream fields(stat.substr(paren + 2));
    std::string field;
    // The process id and the name are fields 1 and 2, so the first word read here is field 3. The
    // loop leaves i at 20 when field 19 was read, and at 19 or less when the text ended too soon.
    int i = 3;
    while (i <= 19 && fields >> field) ++i;
    if (i <= 19) return false;
    char* end = nullptr;
    const long value = std::strtol(field.c_str(), &end, 10); // field 19: the nice value
    // Refuses a field with no digits or with anything after them, so half a number is not taken
    // for a value.
    if (end == field.c_str() || *end != '\0') return false;
    nice = static_cast<int>(value);
    return true;
}

// The nice value of every thread of this process, by thread id. /proc changes while it is read:
// a thread that ends meanwhile is simply not counted.
std::map<std::string, int> nice_of_threads() {
    std::map<std::string, int> out;
    std::error_code ec;
    // increment reports an error through ec, where ++ would throw. The loop then ends with what it
    // has read so far.
    for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream in(it->path() / "stat");
        // Reads the file in one go; for a thread that has already gone the text is empty and
        // nice_from_stat refuses it.
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int nice = 0;
        if (nice_from_stat(stat, nice)) out[it->path().filename()] = nice;
    }
    return out;
}

TEST(Measure, NiceValuesFromStatLinesThatAreWholeOnly) {
    // S is field 3 and the numbers 1 to 15 are fields 4 to 18, which makes the 10 field 19.
    const std::string line = "42 (a (b) c) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 10 1 0 99";
    int nice = -1;
    EXPECT_TRUE(nice_from_stat(line, nice));
    EXPECT_EQ(nice, 10);
    // Each text breaks off at another place: nothing at all, inside the name, right after it, just
    // before field 19 and a few fields in.
    for (const std::string& cut : {std::string(), std::string("42 (x"), std::string("42 (x)"),
                                   line.substr(0, line.find(" 10 1 0")), std::string("42 (x) S 1 2 3")})
        EXPECT_FALSE(nice_from_stat(cut, nice)) << "'" << cut << "'";
}

// ThreadSanitizer starts a thread of its own in a forked child when it first needs it.
#ifdef __SANITIZE_THREAD__
constexpr int kRuntimeThreads = 1;
#else
// How many new threads may run at another priority than the one that measures.
constexpr int kRuntimeThreads = 0;
#endif

// On Linux a new thread takes over the nice value of the thread that starts it. The measurement
// runs on a thread lowered to 10, and the threads found afterwards show whether the helpers run
// there too.
TEST(Measure, HelpersRunAtThePriorityOfTheThreadThatMeasures) {
    TempHome home;
    for (int i = 0; i < 200; ++i) write_bytes(home.mkdirs("wide/d" + std::to_string(i) + "/sub") + "/f", 3000);
    const std::string w = home.path() + "/wide";
    // A forked child has only the thread that forked, so helpers started by earlier tests are not
    // in it and new ones have to be started by this measurement.
    std::string r = in_child([&] {
        // Threads that already exist are noted first, so only those that appear during the
        // measurement are judged.
        const std::map<std::string, int> before = nice_of_threads();
        std::thread niced([&] {
            // Given a thread id, Linux changes that one thread and leaves the rest of the process
            // as it was.
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
            scanner::size(w);
        });
        // Once joined, the measuring thread no longer counts as new. What remains are the helpers,
        // so the check depends on their staying alive after the work is done.
        niced.join();
        int helpers = 0, others = 0;
        for (const auto& [tid, nice] : nice_of_threads()) {
            if (before.count(tid)) continue;
            (nice == 10 ? helpers : others) += 1;
        }
        if (others > kRuntimeThreads) return std::to_string(others) + " new threads do not run at nice 10";
        cpu_set_t cores;
        // On a single core it is right to have no helpers. The count comes from the cores this
        // process may use, which can be fewer than the machine has.
        if (helpers == 0 && sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 1)
            return std::string("no helper threads on several cores");
        return std::string();
    });
    EXPECT_EQ(r, "");
}

TEST(Measure, LinksSpecialFilesAndMissingPaths) {
    TempHome home;
    const std::string h = make_hostile_tree(home, false);
    struct Case {
        std::string path;
        int64_t bytes;
        bool has_time;
    };
    // A missing path and a link give neither bytes nor a time. A fifo and a socket take no blocks
    // either, but they exist and so report when they were changed.
    const Case cases[] = {
        {h + "/missing", 0, false},    {h + "/to-big", 0, false},      {h + "/loopy/a", 0, false},
        {h + "/loopy/self", 0, false}, {h + "/special/fifo", 0, true}, {h + "/special/sock", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        scanner::Measure m = scanner::measure(c.path);
        EXPECT_EQ(m.bytes, c.bytes);
        EXPECT_EQ(m.newest_mtime != 0, c.has_time);
    }
    struct stat st;
    ASSERT_EQ(lstat((h + "/links/one").c_str(), &st), 0);
    // st_blocks counts units of 512 bytes, whatever the block size of the file system is.
    const int64_t file = st.st_blocks * 512;
    ASSERT_GT(file, 0);
    EXPECT_EQ(scanner::size(h + "/links/two"), file) << "a file with other names counts fully";
    ASSERT_EQ(lstat((h + "/links").c_str(), &st), 0);
    // The folder's own blocks plus the file once, though both one and two lie in it.
    EXPECT_EQ(scanner::size(h + "/links"), st.st_blocks * 512 + file) << "two names, one file";
    // The third name of the same file: what has been counted must be remembered for one
    // measurement only, or this folder would come out too small after the calls above.
    ASSERT_EQ(lstat((h + "/other").c_str(), &st), 0);
    EXPECT_EQ(scanner::size(h + "/other"), st.st_blocks * 512 + file)
        << "counted again in another measurement";

    // A target too long to live in the inode takes a block of its own, which du counts.
    const std::string held = home.mkdirs("h/long-link");
    // 207 characters, more than many file systems can keep in the inode itself.
    ASSERT_EQ(symlink((std::string(200, 'x') + "/target").c_str(), (held + "/link").c_str()), 0);
    ASSERT_EQ(lstat((held + "/link").c_str(), &st), 0);
    if (st.st_blocks == 0) GTEST_SKIP() << "this file system keeps long link targets in the inode";
    EXPECT_EQ(scanner::size(held), du_bytes(held));
    EXPECT_EQ(scanner::measure(held + "/link").bytes, 0) << "a link measured itself is never followed";
}

// The newest time lies at the very bottom, in a file three levels down, while all the folders
// above are dated long before it. The second half measures with the cancel already raised.
TEST(Measure, NewestTimeAndCancel) {
    TempHome home;
    const std::string d = home.mkdirs("m/a/b");
    write_bytes(d + "/late", 10000);
    set_mtime(d + "/late", 2000000000);
    set_mtime(d, 1000);
    set_mtime(home.path() + "/m/a", 1000);
    set_mtime(home.path() + "/m", 1500);
    scanner::Measure m = scanner::measure(home.path() + "/m");
    EXPECT_EQ(m.newest_mtime, 2000000000);

    std::atomic<bool> cancel{true};
    struct stat st;
    ASSERT_EQ(lstat((home.path() + "/m").c_str(), &st), 0);
    scanner::Measure own = scanner::measure(home.path() + "/m", &cancel);
    // Only the folder itself was counted, with its own time of 1500. A cancelled measurement still
    // returns a number, so a caller must look at its flag before using it as a size.
    EXPECT_EQ(own.bytes, st.st_blocks * 512);
    EXPECT_EQ(own.newest_mtime, 1500);
}

// Both the size and the time of the file in the locked folder have to stay out of the result,
// while the locked folder itself still counts.
TEST(Measure, UnreadableSubdirectoryCountsOnlyItself) {
    TempHome home;
    const std::string locked = home.mkdirs("tree/locked");
    write_bytes(locked + "/secret", 80000);
    set_mtime(locked + "/secret", 2000000000);
    set_mtime(locked, 1200);
    set_mtime(home.path() + "/tree", 1100);
    // The child runs under another user id, which must be able to pass through the home; the mode
    // below then shuts it out of the locked folder only.
    chmod(home.path().c_str(), 0755);
    chmod(locked.c_str(), 0700);
    struct stat tree, sub;
    ASSERT_EQ(lstat((home.path() + "/tree").c_str(), &tree), 0);
    ASSERT_EQ(lstat(locked.c_str(), &sub), 0);
    std::string r = in_child([&] {
        // Root could read the folder in spite of its mode, so the child gives up its rights. The
        // group goes first, because once the user id has changed the process may no longer change
        // it.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            return std::string("setuid");
        scanner::Measure m = scanner::measure(home.path() + "/tree");
        if (m.bytes != (tree.st_blocks + sub.st_blocks) * 512) return "bytes " + std::to_string(m.bytes);
        // 1200 is the later of the two folders' times, 1100 and 1200. 2000000000 would mean that
        // the file inside had been seen.
        return m.newest_mtime == 1200 ? std::string() : "mtime " + std::to_string(m.newest_mtime);
    });
    EXPECT_EQ(r, "");
}

TEST(Measure, PathHelpersThroughSelfFolder) {
    // basename_of and parent_of are internal; SelfFolder and hits show them.
    TempHome home;
    home.mkdirs("solo");
    std::vector<ScannedInfo> list = scanner::list(def_of(ListingKind::SelfFolder, home.path() + "/solo"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "solo");
    EXPECT_EQ(list[0].path, home.path() + "/solo");
    EXPECT_EQ(list[0].detail, home.path() + "/solo");
    // The name is what follows the last slash, which is nothing here. at(0) throws on an empty
    // list, so a missing entry is reported as a failure.
    EXPECT_TRUE(scanner::list(def_of(ListingKind::SelfFolder, home.path() + "/solo/")).at(0).name.empty());
}

// Goes through each kind of listing on the hostile home with the full chain in place. A listing
// that followed links or walked the whole depth would give extra names or take far too long.
TEST(Listing, HostileHomeNeitherHangsNorFollowsLinks) {
    TempHome home;
    const std::string h = make_hostile_tree(home, true);
    std::vector<ScannedInfo> items = scanner::list(def_of(ListingKind::ChildItems, h));
    // All direct children of h except to-big, which is a link.
    std::vector<std::string> want = {"deep",  "empty",  "links",   "loopy",      "nested", "new\nline",
                                     "other", "sparse", "special", "with space", kBadUtf8};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names_of(items), want);
    for (const ScannedInfo& info : items) {
        // The path is the folder plus the name byte for byte, so the names with a line break or
        // invalid bytes still lead to the entry.
        EXPECT_EQ(info.path, h + "/" + info.name);
        EXPECT_EQ(info.detail, info.path);
    }
    // Both are reported without being read: opening a fifo for reading waits until something
    // writes to it.
    EXPECT_EQ(names_of(scanner::list(def_of(ListingKind::ChildItems, h + "/special"))),
              (std::vector<std::string>{"fifo", "sock"}));
    EXPECT_TRUE(scanner::list(def_of(ListingKind::ChildDirectories, h + "/loopy")).empty());
    EXPECT_TRUE(scanner::list(def_of(ListingKind::SelfFolder, h + "/to-big")).empty());

    // big exists only behind the link to-big, so it must not turn up. c is found below b. d is
    // found at the top of the chain, and as a hit is not entered, the thousands of folders named d
    // below it are not reported.
    CategoryDef search = def_of(ListingKind::Recursive, h);
    search.names = {"big", "d", "c"};
    std::vector<ScannedInfo> hits = scanner::list(search);
    ASSERT_EQ(names_of(hits), (std::vector<std::string>{"b/c", "deep/d"}));
}

TEST(Listing, ChildKindsAndSelfFolder) {
    TempHome home;
    const std::string f = home.mkdirs("folder");
    home.mkdirs("folder/one");
    home.mkdirs("folder/two");
    home.mkdirs("folder/.hidden");
    write_bytes(f + "/file", 10);
    // The link leads back to the folder itself. It appears in neither listing, and neither does
    // the hidden folder.
    EXPECT_EQ(symlink(f.c_str(), (f + "/link").c_str()), 0);
    set_mtime(f + "/one", 123456);
    std::vector<ScannedInfo> dirs = scanner::list(def_of(ListingKind::ChildDirectories, f));
    EXPECT_EQ(names_of(dirs), (std::vector<std::string>{"one", "two"}));
    for (const ScannedInfo& info : dirs)
        if (info.name == "one") {
            EXPECT_EQ(info.modified, 123456);
        }
    EXPECT_EQ(names_of(scanner::list(def_of(ListingKind::ChildItems, f))),
              (std::vector<std::string>{"file", "one", "two"}));
    EXPECT_TRUE(scanner::list(def_of(ListingKind::SelfFolder, f + "/gone")).empty());
    EXPECT_TRUE(scanner::list(def_of(ListingKind::SelfFolder, f + "/link")).empty());
    EXPECT_TRUE(scanner::list(def_of(ListingKind::ChildItems, f + "/gone")).empty());
    // A value that names no kind gives an empty list and not a crash.
    EXPECT_TRUE(scanner::list(def_of(static_cast<ListingKind>(9), f)).empty());
    std::atomic<bool> cancel{true};
    // With the cancel raised beforehand the list is empty, although the same folder has just given
    // three entries.
    EXPECT_TRUE(scanner::list(def_of(ListingKind::ChildItems, f), &cancel).empty());
}

// A category folder that is a link to "/", a system folder, the home, a folder of the user's own
// or an ancestor of the home offers nothing of what lies there; a link to an ordinary folder
// lists as before. The project search still starts at the home, but never at the root, a system
// folder or above the home. The guard refuses the folders at the top of the file system too.
TEST(Listing, APlaceThatLeadsToTheRootOrASystemFolderListsNothing) {
    TempHome home;
    const std::string h = home.path();
    home.mkdirs("Documents/notes");
    home.mkdirs("caches/real/one");
    home.mkdirs("proj/node_modules");
    write_bytes(h + "/proj/package.json", 10);
    // The folder that holds the home, cut off at the last slash.
    const std::string above = h.substr(0, h.rfind('/'));
    struct Case {
        std::string target;
        // Two answers per target, as they differ for the home and for a folder of the user's own:
        // a search may start there, while a listing may not offer their contents.
        bool lists_children, is_searched; // what a children listing and a project search give
    };
    const Case cases[] = {
        {"/", false, false},
        {"/usr", false, false},
        {"/etc", false, false},
        {"/tmp", false, false},
        {above, false, false},
        {h, false, true},
        {h + "/Documents", false, true},
        {h + "/caches/real", true, true},
    };
    std::string r = in_child([&] {
        std::string err;
        for (const Case& c : cases) {
            // The difference of the addresses is the row number, so every target gets a link of
            // its own.
            const std::string link = h + "/links/" + std::to_string(&c - cases);
            sh("mkdir -p " + shq(h + "/links"));
            if (symlink(c.target.c_str(), link.c_str()) != 0) return std::string("symlink");
            for (ListingKind kind : {ListingKind::ChildDirectories, ListingKind::ChildItems}) {
                const bool listed = !scanner::list(def_of(kind, link)).empty();
                if (listed != c.lists_children)
                    err += c.target + ": children listed " + (listed ? "yes\n" : "no\n");
            }
            // A folder that is a link itself would be refused for that reason alone. With "/." at
            // the end the last part is the real directory, so it is the target that is judged.
            const bool self = !scanner::list(def_of(ListingKind::SelfFolder, link + "/.")).empty();
            if (self != c.lists_children)
                err += c.target + ": the folder itself listed " + (self ? "yes\n" : "no\n");
            CategoryDef search = def_of(ListingKind::Recursive, link);
            // Names that do exist within two levels: node_modules in proj, notes in Documents, one
            // in caches/real and bin in /usr. An empty result for /usr therefore shows a refusal
            // and not a lack of hits.
            search.names = {"node_modules", "notes", "one", "bin"};
            search.max_depth = 2;
            const bool searched = !scanner::list(search).empty();
            if (searched != c.is_searched) err += c.target + ": searched " + (searched ? "yes\n" : "no\n");
        }
        // These are only asked about: nothing is created or touched at the top of the file system.
        for (const char* top : {"/data", "/lost+found", "/swapfile"})
            if (!deletion_guard::is_protected(top)) err += std::string(top) + " may be deleted\n";
        // The counterpart: a guard that refused everything would pass all the checks above.
        if (deletion_guard::is_protected(h + "/caches/real/one")) err += "an ordinary entry is refused\n";
        return err;
    });
    EXPECT_EQ(r, "");
}

// The root of another file system reached only through a link lists nothing; a disk mounted at
// the category folder itself lists as any folder does.
TEST(Listing, AFileSystemRootReachedThroughALinkListsNothing) {
    TempHome home;
    const std::string h = home.path();
    const std::string disk = home.mkdirs("disk");
    const std::string at_place = home.mkdirs(".gradle/caches");
    std::string r = in_child([&] {
        // The mounts are made in a namespace of the child's own and vanish with it. The word SKIP
        // goes back as the result because the skip has to be declared in the parent.
        if (!private_mount_namespace()) return std::string("SKIP");
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0 ||
            mount("tmpfs", at_place.c_str(), "tmpfs", 0, "size=1m") != 0)
            return std::string("mount failed");
        // Made after mounting, since a mount hides whatever lay in the folder before.
        mkdir((disk + "/x").c_str(), 0755);
        mkdir((at_place + "/y").c_str(), 0755);
        if (symlink(disk.c_str(), (h + "/linked").c_str()) != 0) return std::string("symlink");
        std::string err;
        if (!scanner::list(def_of(ListingKind::ChildDirectories, h + "/linked")).empty())
            err += "a linked file-system root was listed\n";
        if (scanner::list(def_of(ListingKind::ChildDirectories, at_place)).size() != 1)
            err += "a disk mounted at the place itself was not listed\n";
        // The same disk gives its entry when named directly, so it is the way through the link
        // that makes the difference above.
        if (scanner::list(def_of(ListingKind::ChildDirectories, disk)).size() != 1)
            err += "the disk at its own path was not listed\n";
        return err;
    });
    if (r == "SKIP") GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(r, "");
}

// The catalog's project category with this id, searching the fixture home.
CategoryDef project_def(const std::string& id) {
    // The catalog is asked for on each call, so its paths belong to the home that is in place at
    // that moment; a test has to create its TempHome first.
    for (const CategoryDef& def : catalog::all())
        if (def.id == id) return def;
    // This function returns a value, so a fatal check cannot be used here. The failure is recorded
    // and an empty definition goes back.
    ADD_FAILURE() << "no category " << id;
    return {};
}

// All folders are made in one home before anything is searched, so the rules act together: a hit
// closes its subtree, one category's folder is closed to the others, and skip lists and depth
// limit what is visited.
TEST(RecursiveSearch, Rules) {
    TempHome home;
    const std::string r = home.path();
    struct Case {
        const char* id;
        const char* dir; // made below the home
        bool reported;
    };
    const Case cases[] = {
        {"nodeModules", "P/node_modules/q/node_modules", false}, // inside a hit: not entered
        {"nodeModules", "P/node_modules", true},
        {"nodeModules", "a/b/c/d/e/node_modules", true},    // six levels down
        {"nodeModules", "a/b/c/d/e/f/node_modules", false}, // seven levels down
        {"nodeModules", "Q/build/node_modules", false},     // claimed by buildDirs
        {"buildDirs", "Q/build", true},
        {"buildDirs", "build", true}, // the top-level skip list does not hold it
        {"nodeModules", "snap/x/node_modules", false},
        {"nodeModules", "go/x/node_modules", false},
        {"nodeModules", "Downloads/x/node_modules", false},
        {"nodeModules", "w/go/x/node_modules", true}, // the skip list applies to the first level only
        {"gradleProject", ".gradle", false},
        {"gradleProject", "P/.gradle", true},
        {"nodeModules", "w/.git/node_modules", false}, // always skipped, at any depth
        {"nodeModules", "a/b/.terraform/node_modules", false},
        {"nodeModules", ".cache/x/node_modules", false},
        {"pycache", "w/.hg/__pycache__", false},
        {"pycache", "w/__pycache__", true},
        {"venvs", "w/.venv", true},
    };
    for (const Case& c : cases) home.mkdirs(c.dir);
    // If the link were followed, the hit in P would be reported a second time, below w/linked.
    EXPECT_EQ(symlink((r + "/P").c_str(), (r + "/w/linked").c_str()), 0);
    for (const char* id : {"nodeModules", "buildDirs", "gradleProject", "pycache", "venvs"}) {
        std::vector<std::string> got;
        for (const ScannedInfo& info : scanner::list(project_def(id))) got.push_back(info.path);
        for (const Case& c : cases) {
            if (std::string(c.id) != id) continue;
            bool found = std::find(got.begin(), got.end(), r + "/" + c.dir) != got.end();
            EXPECT_EQ(found, c.reported) << id << ": " << c.dir;
        }
        // Counting the expected hits catches what the single checks cannot, a path that is in no
        // row. For nodeModules it is 3: below P, six levels down, and below w/go.
        size_t want = 0;
        for (const Case& c : cases) want += std::string(c.id) == id && c.reported;
        EXPECT_EQ(got.size(), want) << id << " reported something else as well (a link followed?)";
    }
}

// Enough folders at uneven depths that several threads can share the search. The order of the hits
// must nevertheless not depend on which thread finishes first.
TEST(RecursiveSearch, HelpersKeepTheOrderOfASearchOnOneCore) {
    TempHome home;
    for (int i = 0; i < 40; ++i) {
        const std::string p = "code/p" + std::to_string(i);
        home.mkdirs(p + "/node_modules");
        home.mkdirs(p + "/packages/a/node_modules");
        home.mkdirs(p + "/packages/b/src/lib");
        // The hit lies six levels below the home, the deepest that the search still reports.
        home.mkdirs(p + "/tools/x/y/node_modules");
    }
    // Joins the paths in the order given, so comparing two texts compares the order as well as the
    // hits.
    auto paths = [] {
        std::string all;
        for (const ScannedInfo& info : scanner::list(project_def("nodeModules"))) all += info.path + "\n";
        return all;
    };
    const std::string spread = paths();
    // Three hits in each of the 40 projects. Without this check two equally empty results would
    // pass.
    EXPECT_EQ(std::count(spread.begin(), spread.end(), '\n'), 120);
    std::string r = in_child([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        // The core the child is running on right now, which is certain to be one it may use.
        CPU_SET(sched_getcpu(), &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) return std::string("sched_setaffinity failed");
        return paths() == spread ? std::string() : "another order on one core:\n" + paths();
    });
    EXPECT_EQ(r, "");
}

// The folder and the project get different times, and the project's name is not valid text. The
// entry is named after both, its detail is the project, and its time is that of the folder that
// would be deleted.
TEST(RecursiveSearch, HitNamedAfterItsProject) {
    TempHome home;
    const std::string hit = home.mkdirs("work/Proj\xff/node_modules");
    set_mtime(hit, 777777);
    set_mtime(home.path() + "/work/Proj\xff", 999999);
    std::vector<ScannedInfo> list = scanner::list(project_def("nodeModules"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, hit);
    EXPECT_EQ(list[0].name, "Proj\xff/node_modules");
    EXPECT_EQ(list[0].detail, home.path() + "/work/Proj\xff");
    EXPECT_EQ(list[0].modified, 777777);

    std::atomic<bool> cancel{true};
    // The same search has just found one hit, so the empty list comes from the cancel.
    EXPECT_TRUE(scanner::list(project_def("nodeModules"), &cancel).empty());
}

// Real leftovers made by the real tools; measured like the scan measures them.
void expect_projects_agree_with_du(const std::string& id, const std::string& want_path) {
    std::vector<ScannedInfo> list = scanner::list(project_def(id));
    // The tools may leave more than one folder of a kind. All of them are compared with du, but
    // only the wanted path has to be there.
    bool found = false;
    for (const ScannedInfo& info : list) {
        SCOPED_TRACE(info.path);
        EXPECT_EQ(scanner::measure(info.path).bytes, du_bytes(info.path));
        found = found || info.path == want_path;
    }
    EXPECT_TRUE(found) << id << " did not report " << want_path;
}

// The shell looks the tool up in its own path, so the answer holds for the commands that the tests
// run through the same shell.
bool have_tool(const std::string& tool) {
    if (sh("command -v " + tool + " >/dev/null 2>&1") == 0) return true;
    std::cout << "[  SKIPPED ] " << tool << " is not installed on this machine\n";
    return false;
}

TEST(RealLeftovers, PythonVirtualEnvironmentAndBytecode) {
    if (!have_tool("python3")) GTEST_SKIP() << "python3 is not installed";
    TempHome home;
    const std::string p = home.mkdirs("code/py");
    // The doubled backslash reaches the shell as \n, which its printf turns into a line break.
    sh("printf 'def f(x):\\n    return x * 2\\n' > " + shq(p + "/mod.py"));
    ASSERT_EQ(sh("cd " + shq(p) + " && python3 -m venv venv >/dev/null 2>&1"), 0);
    // Compiling the one file makes Python put the bytecode into a __pycache__ folder beside it.
    ASSERT_EQ(sh("python3 -m compileall -q " + shq(p + "/mod.py") + " >/dev/null"), 0);
    expect_projects_agree_with_du("venvs", p + "/venv");
    expect_projects_agree_with_du("pycache", p + "/__pycache__");
}

TEST(RealLeftovers, CMakeBuildFolder) {
    if (!have_tool("cmake") || !have_tool("c++")) GTEST_SKIP() << "cmake or a compiler is missing";
    TempHome home;
    const std::string p = home.mkdirs("code/cm");
    sh("printf 'cmake_minimum_required(VERSION 3.13)\\nproject(t CXX)\\nadd_executable(t main.cpp)\\n' > " +
       shq(p + "/CMakeLists.txt"));
    sh("printf 'int main() { return 0; }\\n' > " + shq(p + "/main.cpp"));
    // Configuring and building are joined by &&, so the status is 0 only if both worked. The
    // output goes to a folder named build, which the category looks for.
    ASSERT_EQ(sh("cmake -S " + shq(p) + " -B " + shq(p + "/build") + " >/dev/null 2>&1 && cmake --build " +
                 shq(p + "/build") + " >/dev/null 2>&1"),
              0);
    expect_projects_agree_with_du("buildDirs", p + "/build");
}

TEST(RealLeftovers, CargoTargetFolder) {
    // rustup finds its toolchains below the real home, which the fixture replaces.
    const char* real = std::getenv("HOME");
    // The shell fills these in: a value that is already set is kept, otherwise the folder below
    // the real home is used.
    const std::string env = std::string("RUSTUP_HOME=${RUSTUP_HOME:-") + (real ? real : "") +
                            "/.rustup} CARGO_HOME=${CARGO_HOME:-" + (real ? real : "") + "/.cargo} ";
    // The command can exist while no toolchain is set up for it, so it is also run once before the
    // test relies on it.
    if (!have_tool("cargo") || sh(env + "cargo --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "cargo is not installed";
    TempHome home;
    const std::string p = home.path() + "/code/tinycrate";
    ASSERT_EQ(sh(env + "cargo new --vcs none --quiet " + shq(p) + " >/dev/null 2>&1"), 0);
    // CARGO_TARGET_DIR would send the output elsewhere, and no target folder would appear in the
    // project. The new crate has no dependencies, so it builds without a network.
    ASSERT_EQ(
        sh("cd " + shq(p) + " && unset CARGO_TARGET_DIR && " + env + "cargo build --offline --quiet 2>&1"),
        0);
    expect_projects_agree_with_du("buildDirs", p + "/target");
}

// A job that blocks until released, and says whether it has finished.
struct Gate {
    // Guards both flags; the condition variable serves both too, so each change wakes all waiters
    // and each of them checks its own flag. Tests hold a Gate in a shared_ptr, because a job can
    // outlive the call that started it.
    std::mutex m;
    std::condition_variable cv;
    // Never goes back to false, so a release that comes before the wait is not lost.
    bool open = false;
    bool finished = false;

    void release() {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
    void wait_open() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [this] { return open; });
    }
    void finish() {
        std::lock_guard<std::mutex> lock(m);
        finished = true;
        cv.notify_all();
    }
    bool wait_finished() {
        std::unique_lock<std::mutex> lock(m);
        // Bounded at 60 seconds: a job that never ends makes the test fail instead of hanging it.
        // The result is whether the job has finished.
        return cv.wait_for(lock, std::chrono::seconds(60), [this] { return finished; });
    }
    bool is_finished() {
        std::lock_guard<std::mutex> lock(m);
        return finished;
    }
};

// The limit of 30 seconds is far above what these folders need. An empty list that arrives in time
// is an ordinary result, and a guarded size equals what du says.
TEST(Deadline, ResultInTimeAlsoWhenEmpty) {
    TempHome home;
    home.mkdirs("c/x");
    auto found =
        scanner::list_guarded(def_of(ListingKind::ChildDirectories, home.path() + "/c"), 30.0, nullptr);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(
        scanner::list_guarded(def_of(ListingKind::ChildDirectories, home.path() + "/none"), 30.0, nullptr)
            .empty());
    write_bytes(home.path() + "/c/x/f", 20000);
    EXPECT_EQ(scanner::size_guarded(home.path() + "/c", 30.0, nullptr), du_bytes(home.path() + "/c"));
}

// What the job throws is thrown to the waiting caller, not on the job's own thread.
TEST(Deadline, WhatTheJobThrowsReachesTheCaller) {
    // Stays empty if nothing is thrown, so the comparison at the end fails in that case too.
    std::string what;
    try {
        scanner::with_deadline<scanner::Measure>(
            30.0, scanner::Measure{}, []() -> scanner::Measure { throw std::runtime_error("no memory"); });
    } catch (const std::runtime_error& e) {
        what = e.what();
    }
    EXPECT_EQ(what, "no memory");
}

// The job cannot finish before the gate opens, so the call can only return by its deadline. The
// values 123 and 456 would show that it had waited for the job after all.
TEST(Deadline, FallbackAtTheDeadlineWhileTheJobRunsOn) {
    // Captured by value in the job, which keeps the gate alive for as long as the job runs.
    auto gate = std::make_shared<Gate>();
    auto started = std::chrono::steady_clock::now();
    scanner::Measure m = scanner::with_deadline<scanner::Measure>(0.05, scanner::Measure{}, [gate] {
        gate->wait_open();
        gate->finish();
        return scanner::Measure{123, 456, {}, {}};
    });
    // The steady clock does not jump when the system time is set, so the wait can be compared with
    // the 50 milliseconds asked for.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
    EXPECT_EQ(m.bytes, 0);
    EXPECT_EQ(m.newest_mtime, 0);
    EXPECT_FALSE(gate->is_finished()) << "the caller went on while the job still ran";
    // Only now can the job go on; until here it was blocked on its own thread.
    gate->release();
    EXPECT_TRUE(gate->wait_finished()); // its late result lands in the state it still owns

    auto listed = std::make_shared<Gate>();
    // The same with a type that owns memory: the job ends with three entries, but the caller has
    // already gone on with the empty fallback.
    std::vector<ScannedInfo> none = scanner::with_deadline<std::vector<ScannedInfo>>(0.01, {}, [listed] {
        std::vector<ScannedInfo> found(3);
        listed->wait_open();
        listed->finish();
        return found;
    });
    EXPECT_TRUE(none.empty());
    listed->release();
    EXPECT_TRUE(listed->wait_finished());
}

// A job given up at its deadline goes on running. This shows that the cancel flag still reaches
// it, so it does not walk the whole tree for a result nobody waits for.
TEST(Deadline, CancelEndsAnAbandonedMeasurement) {
    TempHome home;
    const std::string tree = home.mkdirs("t");
    for (int i = 0; i < 50; ++i) write_bytes(home.mkdirs("t/sub" + std::to_string(i)) + "/f", 5000);
    struct stat st;
    ASSERT_EQ(lstat(tree.c_str(), &st), 0);
    // The flag outlives the job, as the application's does.
    static std::atomic<bool> cancel{false};
    auto gate = std::make_shared<Gate>();
    // Shared with the job, because the value it returns comes too late for the caller and could
    // not be seen otherwise.
    auto result = std::make_shared<scanner::Measure>();
    scanner::Measure m =
        scanner::with_deadline<scanner::Measure>(0.01, scanner::Measure{}, [gate, result, tree] {
            // The measurement starts only when the gate opens, which is after the call below has
            // returned with the fallback.
            gate->wait_open();
            *result = scanner::measure(tree, &cancel);
            gate->finish();
            return *result;
        });
    EXPECT_EQ(m.bytes, 0);
    // Raised before the gate opens; the other way round the measurement might get through part of
    // the tree first.
    cancel = true;
    gate->release();
    // Also makes it right to read the result: the job wrote it before it took the gate's mutex in
    // finish, and this wait takes the same mutex.
    ASSERT_TRUE(gate->wait_finished());
    EXPECT_EQ(result->bytes, st.st_blocks * 512) << "the cancelled job stopped at its first entry";
    // Makes sure that the tree holds more than its first entry, or the check above would prove
    // nothing.
    EXPECT_LT(result->bytes, du_bytes(tree));
}

// The job is held, so the call can only return because it does not wait. 9 is the fallback and 1
// would be the job's result, which tells the two apart.
TEST(Deadline, ZeroOrLessReturnsTheFallback) {
    for (double seconds : {0.0, -1.0}) {
        auto gate = std::make_shared<Gate>();
        scanner::Measure m =
            scanner::with_deadline<scanner::Measure>(seconds, scanner::Measure{9, 9, {}, {}}, [gate] {
                gate->wait_open();
                return scanner::Measure{1, 1, {}, {}};
            });
        EXPECT_EQ(m.bytes, 9);
        // Lets the job end; otherwise its thread would stay blocked for the rest of the run.
        gate->release();
    }
}

// How a wait ends while the job is held: with its result once it arrives, at once when the cancel
// or the out-of-time flag is raised (whichever thread raises it, and before or during the wait),
// never by the hour-long limit itself.
TEST(Deadline, AWaitEndsWithTheResultTheCancelOrTheTimeRunningOut) {
    using scanner::Ending;
    struct Case {
        const char* what;
        // The first two say which flags are up before the call, the third raises the cancel while
        // it waits, and the last lets the job finish. In each row at least one of them ends the
        // wait.
        bool cancel_first, out_of_time_first, raise_cancel_during, release_job;
        Ending want;
    };
    const Case cases[] = {
        {"the job finishes", false, false, false, true, Ending::Done},
        {"cancelled before", true, false, false, false, Ending::Cancelled},
        {"cancelled while waiting", false, false, true, false, Ending::Cancelled},
        {"out of time before", false, true, false, false, Ending::TimedOut},
        {"both: the cancel wins", true, true, false, false, Ending::Cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Detached jobs may read the flags after the call: they live as long as the process.
        static std::atomic<bool> flags[2 * 5];
        // Each row has a pair of its own, row 2 for example flags 4 and 5, because a job left over
        // from an earlier row may still read its flags.
        std::atomic<bool>& cancel = flags[2 * (&c - cases)];
        std::atomic<bool>& out_of_time = flags[2 * (&c - cases) + 1];
        cancel = c.cancel_first;
        out_of_time = c.out_of_time_first;
        auto gate = std::make_shared<Gate>();
        auto started = std::make_shared<Gate>();
        // Opened before the job starts, so that it runs straight through.
        if (c.release_job) gate->release();
        std::thread raiser;
        if (c.raise_cancel_during)
            raiser = std::thread([&] {
                started->wait_open(); // the job runs, so the caller waits for it
                cancel = true;
            });
        // Starts as Done, so the rows that expect another ending also show that the call writes
        // it.
        Ending ending = Ending::Done;
        scanner::Measure m = scanner::with_deadline<scanner::Measure>(
            3600, scanner::Measure{9, 9, {}, {}},
            [gate, started] {
                // Tells the raising thread that the job is running; the job then waits at its own
                // gate.
                started->release();
                gate->wait_open();
                return scanner::Measure{1, 1, {}, {}};
            },
            &cancel, &out_of_time, &ending);
        // The thread uses variables of this round by reference, so it has to end before the round
        // does.
        if (raiser.joinable()) raiser.join();
        EXPECT_EQ(static_cast<int>(ending), static_cast<int>(c.want));
        // 1 is what the job returns and 9 is the fallback, so the value must match the ending
        // reported.
        EXPECT_EQ(m.bytes, c.want == Ending::Done ? 1 : 9);
        // Frees a job that is still held; where it was released before, this changes nothing.
        gate->release();
    }
}

// The limit in whole milliseconds, truncated: 0.0015 s and 0.0019 s wait as long as 0.001 s.
TEST(Deadline, FractionsOfAMillisecondAreCutOff) {
    // 0.0019 s is 1.9 ms and becomes 1, and 0.0004 s becomes 0. Zero, negative values and
    // not-a-number give no wait at all, and 1e300 is held at 1000000000000 ms, since a conversion
    // of the full value would not fit an integer.
    const std::pair<double, int64_t> cases[] = {
        {0.001, 1},  {0.0015, 1}, {0.0019, 1}, {0.002, 2},        {45.0, 45000},
        {0.0004, 0}, {0.0, 0},    {-1.0, 0},   {std::nan(""), 0}, {1e300, 1000000000000},
    };
    for (const auto& [seconds, ms] : cases) EXPECT_EQ(scanner::wait_limit(seconds).count(), ms) << seconds;
}

} // namespace
