// Measuring against du, listing of every kind, the project search and the deadline guard.
#include "catalog.h"
#include "fixture.h"
#include "scanner.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <mutex>
#include <sched.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

int64_t du_bytes(const std::string& path) {
    std::string out = sh_out("du -sB1 -- " + shq(path) + " 2>/dev/null");
    return out.empty() ? -1 : std::stoll(out);
}

void write_bytes(const std::string& path, size_t bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    std::string chunk(bytes, 'v');
    ASSERT_EQ(write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    close(fd);
}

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
        mkdirat(fd, "d", 0755);
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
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

void make_socket(const std::string& path) {
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::copy(path.begin(), path.end(), addr.sun_path);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(s);
}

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
    link((h + "/links/one").c_str(), (h + "/links/two").c_str());
    link((h + "/links/one").c_str(), (h + "/other/three").c_str());
    sh("truncate -s 100M " + shq(h + "/sparse") + " && dd if=/dev/urandom of=" + shq(h + "/sparse") +
       " bs=4096 count=3 seek=5000 conv=notrunc status=none");
    home.mkdirs("h/empty");
    home.mkdirs("outside/big");
    write_bytes(home.path() + "/outside/big/blob", 4 << 20);
    symlink("../outside/big", (h + "/to-big").c_str());
    home.mkdirs("h/loopy");
    symlink("b", (h + "/loopy/a").c_str());
    symlink("a", (h + "/loopy/b").c_str());
    symlink(".", (h + "/loopy/self").c_str());
    home.mkdirs("h/special");
    mkfifo((h + "/special/fifo").c_str(), 0644);
    make_socket(h + "/special/sock");
    for (std::string name : {std::string("with space"), std::string("new\nline"), std::string(kBadUtf8)}) {
        mkdir((h + "/" + name).c_str(), 0755);
        write_bytes(h + "/" + name + "/inside " + name, 3000);
    }
    mkdir((h + "/deep").c_str(), 0755);
    if (deep) make_deep_tree(h + "/deep", kDeepLevels, 9000);
    return h;
}

// Every entry below root down to `depth` levels, links included; the deep chain only at its top.
std::vector<std::string> entries_of(const std::string& root, int depth) {
    std::vector<std::string> out{root};
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        out.push_back(it->path().string());
        if (it.depth() >= depth || it->path().filename() == "deep") it.disable_recursion_pending();
    }
    return out;
}

CategoryDef def_of(ListingKind kind, const std::string& path) {
    CategoryDef def;
    def.id = "test";
    def.listing = kind;
    def.path = path;
    return def;
}

std::vector<std::string> names_of(const std::vector<ScannedInfo>& list) {
    std::vector<std::string> names;
    for (const ScannedInfo& info : list) names.push_back(info.name);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Measure, AgreesWithDuOnEveryEntryOfAHostileHome) {
    TempHome home;
    const std::string h = make_hostile_tree(home, true);
    std::vector<std::string> entries = entries_of(h, 4);
    ASSERT_GE(entries.size(), 30u);
    for (const std::string& path : entries) {
        SCOPED_TRACE(path);
        EXPECT_EQ(scanner::measure(path).bytes, du_bytes(path));
    }
}

TEST(Measure, DeepTreeNeedsFewDescriptors) {
    TempHome home;
    const std::string base = home.mkdirs("deep");
    make_deep_tree(base, kDeepLevels, 9000);
    const int64_t want = du_bytes(base);
    ASSERT_GT(want, kDeepLevels * 4096LL / 2);
    std::string r = in_child([&] {
        rlimit lim{64, 64};
        if (setrlimit(RLIMIT_NOFILE, &lim) != 0) return std::string("setrlimit failed");
        int64_t got = scanner::size(base);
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
        rlimit lim{limit, limit};
        if (setrlimit(RLIMIT_NOFILE, &lim) != 0) return std::string("setrlimit failed");
        int64_t got = scanner::size(base);
        return got == want ? std::string()
                           : "measured " + std::to_string(got) + ", du says " + std::to_string(want);
    });
    EXPECT_EQ(r, "");
}

TEST(Measure, SplitAcrossHelpersCountsEachHardLinkOnce) {
    TempHome home;
    const std::string w = home.mkdirs("wide");
    write_bytes(w + "/shared", 30000);
    for (int i = 0; i < 300; ++i) {
        const std::string d = home.mkdirs("wide/d" + std::to_string(i) + "/inner/deeper");
        write_bytes(d + "/own", 5000);
        ASSERT_EQ(link((w + "/shared").c_str(), (d + "/link").c_str()), 0);
    }
    for (int round = 0; round < 5; ++round) EXPECT_EQ(scanner::size(w), du_bytes(w)) << "round " << round;
}

// The nice value of every thread of this process, by thread id.
std::map<std::string, int> nice_of_threads() {
    std::map<std::string, int> out;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 19 && fields >> field; ++i) {
        }
        out[task.path().filename()] = std::stoi(field); // field 19: the nice value
    }
    return out;
}

// ThreadSanitizer starts a thread of its own in a forked child when it first needs it.
#ifdef __SANITIZE_THREAD__
constexpr int kRuntimeThreads = 1;
#else
constexpr int kRuntimeThreads = 0;
#endif

TEST(Measure, HelpersRunAtThePriorityOfTheThreadThatMeasures) {
    TempHome home;
    for (int i = 0; i < 200; ++i) write_bytes(home.mkdirs("wide/d" + std::to_string(i) + "/sub") + "/f", 3000);
    const std::string w = home.path() + "/wide";
    std::string r = in_child([&] {
        const std::map<std::string, int> before = nice_of_threads();
        std::thread niced([&] {
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
            scanner::size(w);
        });
        niced.join();
        int helpers = 0, others = 0;
        for (const auto& [tid, nice] : nice_of_threads()) {
            if (before.count(tid)) continue;
            (nice == 10 ? helpers : others) += 1;
        }
        if (others > kRuntimeThreads) return std::to_string(others) + " new threads do not run at nice 10";
        cpu_set_t cores;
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
    const int64_t file = st.st_blocks * 512;
    ASSERT_GT(file, 0);
    EXPECT_EQ(scanner::size(h + "/links/two"), file) << "a file with other names counts fully";
    ASSERT_EQ(lstat((h + "/links").c_str(), &st), 0);
    EXPECT_EQ(scanner::size(h + "/links"), st.st_blocks * 512 + file) << "two names, one file";
    ASSERT_EQ(lstat((h + "/other").c_str(), &st), 0);
    EXPECT_EQ(scanner::size(h + "/other"), st.st_blocks * 512 + file)
        << "counted again in another measurement";

    // A target too long to live in the inode takes a block of its own, which du counts.
    const std::string held = home.mkdirs("h/long-link");
    ASSERT_EQ(symlink((std::string(200, 'x') + "/target").c_str(), (held + "/link").c_str()), 0);
    ASSERT_EQ(lstat((held + "/link").c_str(), &st), 0);
    if (st.st_blocks == 0) GTEST_SKIP() << "this file system keeps long link targets in the inode";
    EXPECT_EQ(scanner::size(held), du_bytes(held));
    EXPECT_EQ(scanner::measure(held + "/link").bytes, 0) << "a link measured itself is never followed";
}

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
    EXPECT_EQ(own.bytes, st.st_blocks * 512);
    EXPECT_EQ(own.newest_mtime, 1500);
}

TEST(Measure, UnreadableSubdirectoryCountsOnlyItself) {
    TempHome home;
    const std::string locked = home.mkdirs("tree/locked");
    write_bytes(locked + "/secret", 80000);
    set_mtime(locked + "/secret", 2000000000);
    set_mtime(locked, 1200);
    set_mtime(home.path() + "/tree", 1100);
    chmod(home.path().c_str(), 0755);
    chmod(locked.c_str(), 0700);
    struct stat tree, sub;
    ASSERT_EQ(lstat((home.path() + "/tree").c_str(), &tree), 0);
    ASSERT_EQ(lstat(locked.c_str(), &sub), 0);
    std::string r = in_child([&] {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            return std::string("setuid");
        scanner::Measure m = scanner::measure(home.path() + "/tree");
        if (m.bytes != (tree.st_blocks + sub.st_blocks) * 512) return "bytes " + std::to_string(m.bytes);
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
    EXPECT_TRUE(scanner::list(def_of(ListingKind::SelfFolder, home.path() + "/solo/")).at(0).name.empty());
}

TEST(Listing, HostileHomeNeitherHangsNorFollowsLinks) {
    TempHome home;
    const std::string h = make_hostile_tree(home, true);
    std::vector<ScannedInfo> items = scanner::list(def_of(ListingKind::ChildItems, h));
    std::vector<std::string> want = {"deep",  "empty",  "links",   "loopy",      "nested", "new\nline",
                                     "other", "sparse", "special", "with space", kBadUtf8};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names_of(items), want);
    for (const ScannedInfo& info : items) {
        EXPECT_EQ(info.path, h + "/" + info.name);
        EXPECT_EQ(info.detail, info.path);
    }
    EXPECT_EQ(names_of(scanner::list(def_of(ListingKind::ChildItems, h + "/special"))),
              (std::vector<std::string>{"fifo", "sock"}));
    EXPECT_TRUE(scanner::list(def_of(ListingKind::ChildDirectories, h + "/loopy")).empty());
    EXPECT_TRUE(scanner::list(def_of(ListingKind::SelfFolder, h + "/to-big")).empty());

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
    symlink(f.c_str(), (f + "/link").c_str());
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
    EXPECT_TRUE(scanner::list(def_of(static_cast<ListingKind>(9), f)).empty());
    std::atomic<bool> cancel{true};
    EXPECT_TRUE(scanner::list(def_of(ListingKind::ChildItems, f), &cancel).empty());
}

// The catalog's project category with this id, searching the fixture home.
CategoryDef project_def(const std::string& id) {
    for (const CategoryDef& def : catalog::all())
        if (def.id == id) return def;
    ADD_FAILURE() << "no category " << id;
    return {};
}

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
    symlink((r + "/P").c_str(), (r + "/w/linked").c_str());
    for (const char* id : {"nodeModules", "buildDirs", "gradleProject", "pycache", "venvs"}) {
        std::vector<std::string> got;
        for (const ScannedInfo& info : scanner::list(project_def(id))) got.push_back(info.path);
        for (const Case& c : cases) {
            if (std::string(c.id) != id) continue;
            bool found = std::find(got.begin(), got.end(), r + "/" + c.dir) != got.end();
            EXPECT_EQ(found, c.reported) << id << ": " << c.dir;
        }
        size_t want = 0;
        for (const Case& c : cases) want += std::string(c.id) == id && c.reported;
        EXPECT_EQ(got.size(), want) << id << " reported something else as well (a link followed?)";
    }
}

TEST(RecursiveSearch, HelpersKeepTheOrderOfASearchOnOneCore) {
    TempHome home;
    for (int i = 0; i < 40; ++i) {
        const std::string p = "code/p" + std::to_string(i);
        home.mkdirs(p + "/node_modules");
        home.mkdirs(p + "/packages/a/node_modules");
        home.mkdirs(p + "/packages/b/src/lib");
        home.mkdirs(p + "/tools/x/y/node_modules");
    }
    auto paths = [] {
        std::string all;
        for (const ScannedInfo& info : scanner::list(project_def("nodeModules"))) all += info.path + "\n";
        return all;
    };
    const std::string spread = paths();
    EXPECT_EQ(std::count(spread.begin(), spread.end(), '\n'), 120);
    std::string r = in_child([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) return std::string("sched_setaffinity failed");
        return paths() == spread ? std::string() : "another order on one core:\n" + paths();
    });
    EXPECT_EQ(r, "");
}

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
    EXPECT_TRUE(scanner::list(project_def("nodeModules"), &cancel).empty());
}

// Real leftovers made by the real tools; measured like the scan measures them.
void expect_projects_agree_with_du(const std::string& id, const std::string& want_path) {
    std::vector<ScannedInfo> list = scanner::list(project_def(id));
    bool found = false;
    for (const ScannedInfo& info : list) {
        SCOPED_TRACE(info.path);
        EXPECT_EQ(scanner::measure(info.path).bytes, du_bytes(info.path));
        found = found || info.path == want_path;
    }
    EXPECT_TRUE(found) << id << " did not report " << want_path;
}

bool have_tool(const std::string& tool) {
    if (sh("command -v " + tool + " >/dev/null 2>&1") == 0) return true;
    std::cout << "[  SKIPPED ] " << tool << " is not installed on this machine\n";
    return false;
}

TEST(RealLeftovers, PythonVirtualEnvironmentAndBytecode) {
    if (!have_tool("python3")) GTEST_SKIP() << "python3 is not installed";
    TempHome home;
    const std::string p = home.mkdirs("code/py");
    sh("printf 'def f(x):\\n    return x * 2\\n' > " + shq(p + "/mod.py"));
    ASSERT_EQ(sh("cd " + shq(p) + " && python3 -m venv venv >/dev/null 2>&1"), 0);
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
    ASSERT_EQ(sh("cmake -S " + shq(p) + " -B " + shq(p + "/build") + " >/dev/null 2>&1 && cmake --build " +
                 shq(p + "/build") + " >/dev/null 2>&1"),
              0);
    expect_projects_agree_with_du("buildDirs", p + "/build");
}

TEST(RealLeftovers, CargoTargetFolder) {
    // rustup finds its toolchains below the real home, which the fixture replaces.
    const char* real = std::getenv("HOME");
    const std::string env = std::string("RUSTUP_HOME=${RUSTUP_HOME:-") + (real ? real : "") +
                            "/.rustup} CARGO_HOME=${CARGO_HOME:-" + (real ? real : "") + "/.cargo} ";
    if (!have_tool("cargo") || sh(env + "cargo --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "cargo is not installed";
    TempHome home;
    const std::string p = home.path() + "/code/tinycrate";
    ASSERT_EQ(sh(env + "cargo new --vcs none --quiet " + shq(p) + " >/dev/null 2>&1"), 0);
    ASSERT_EQ(
        sh("cd " + shq(p) + " && unset CARGO_TARGET_DIR && " + env + "cargo build --offline --quiet 2>&1"),
        0);
    expect_projects_agree_with_du("buildDirs", p + "/target");
}

// A job that blocks until released, and says whether it has finished.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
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
        return cv.wait_for(lock, std::chrono::seconds(60), [this] { return finished; });
    }
    bool is_finished() {
        std::lock_guard<std::mutex> lock(m);
        return finished;
    }
};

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

TEST(Deadline, FallbackAtTheDeadlineWhileTheJobRunsOn) {
    auto gate = std::make_shared<Gate>();
    auto started = std::chrono::steady_clock::now();
    scanner::Measure m = scanner::with_deadline<scanner::Measure>(0.05, scanner::Measure{}, [gate] {
        gate->wait_open();
        gate->finish();
        return scanner::Measure{123, 456, {}};
    });
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
    EXPECT_EQ(m.bytes, 0);
    EXPECT_EQ(m.newest_mtime, 0);
    EXPECT_FALSE(gate->is_finished()) << "the caller went on while the job still ran";
    gate->release();
    EXPECT_TRUE(gate->wait_finished()); // its late result lands in the state it still owns

    auto listed = std::make_shared<Gate>();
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

TEST(Deadline, CancelEndsAnAbandonedMeasurement) {
    TempHome home;
    const std::string tree = home.mkdirs("t");
    for (int i = 0; i < 50; ++i) write_bytes(home.mkdirs("t/sub" + std::to_string(i)) + "/f", 5000);
    struct stat st;
    ASSERT_EQ(lstat(tree.c_str(), &st), 0);
    // The flag outlives the job, as the application's does.
    static std::atomic<bool> cancel{false};
    auto gate = std::make_shared<Gate>();
    auto result = std::make_shared<scanner::Measure>();
    scanner::Measure m =
        scanner::with_deadline<scanner::Measure>(0.01, scanner::Measure{}, [gate, result, tree] {
            gate->wait_open();
            *result = scanner::measure(tree, &cancel);
            gate->finish();
            return *result;
        });
    EXPECT_EQ(m.bytes, 0);
    cancel = true;
    gate->release();
    ASSERT_TRUE(gate->wait_finished());
    EXPECT_EQ(result->bytes, st.st_blocks * 512) << "the cancelled job stopped at its first entry";
    EXPECT_LT(result->bytes, du_bytes(tree));
}

TEST(Deadline, ZeroOrLessReturnsTheFallback) {
    for (double seconds : {0.0, -1.0}) {
        auto gate = std::make_shared<Gate>();
        scanner::Measure m =
            scanner::with_deadline<scanner::Measure>(seconds, scanner::Measure{9, 9, {}}, [gate] {
                gate->wait_open();
                return scanner::Measure{1, 1, {}};
            });
        EXPECT_EQ(m.bytes, 9);
        gate->release();
    }
}

// How long a call waits for a job that never finishes in time.
std::chrono::steady_clock::duration wait_of(double seconds) {
    auto gate = std::make_shared<Gate>();
    auto started = std::chrono::steady_clock::now();
    scanner::with_deadline<scanner::Measure>(seconds, scanner::Measure{}, [gate] {
        gate->wait_open();
        return scanner::Measure{};
    });
    auto waited = std::chrono::steady_clock::now() - started;
    gate->release();
    return waited;
}

TEST(Deadline, FractionsOfAMillisecondAreCutOff) {
    // Whole milliseconds, truncated: 0.0015 s and 0.0019 s wait as long as 0.001 s, not as
    // long as 0.002 s. The shortest of several waits drops the cost of starting the job.
    const double seconds[] = {0.001, 0.0015, 0.0019, 0.002};
    std::chrono::steady_clock::duration shortest[4];
    std::fill(std::begin(shortest), std::end(shortest), std::chrono::steady_clock::duration::max());
    for (int round = 0; round < 15; ++round)
        for (int i = 0; i < 4; ++i) shortest[i] = std::min(shortest[i], wait_of(seconds[i]));
    auto apart = [](auto a, auto b) { return a > b ? a - b : b - a; };
    EXPECT_GE(shortest[1], std::chrono::milliseconds(1));
    EXPECT_LT(apart(shortest[1], shortest[0]), apart(shortest[3], shortest[1])) << "0.0015 s";
    EXPECT_LT(apart(shortest[2], shortest[0]), apart(shortest[3], shortest[2])) << "0.0019 s";
}

} // namespace
