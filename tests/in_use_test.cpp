// SPDX-License-Identifier: GPL-3.0-or-later
// Items that a running program of the user holds: helper processes open a file, map one, work
// in a folder or lock a tool's lock file, report through a pipe that they do, and wait on a
// pipe until released. The scan marks the items, their rows say who uses them, "Safe ones"
// passes them over, the deletion looks again and refuses them, and every helper ends by itself
// afterwards.
#include "deletion_guard.h"
#include "fixture.h"
#include "frame.h"
#include "i18n.h"
#include "in_use.h"
#include "item_deletion.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// In a forked child: closes every descriptor above standard error but the two given, so no
// other helper's pipe stays open in it.
Item on_disk(const std::string& path) {
    Item it = test_item(path.substr(path.rfind('/') + 1), 1000);
    it.path = path;
    it.detail = path;
    return it;
}

const Item* item_at(const CatState& c, const std::string& path) {
    for (const Item& it : c.items)
        if (it.path == path) return &it;
    return nullptr;
}

bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

TEST(InUse, HeldItemsAreMarkedShownSkippedBySafeOnesAndRefusedAtDeletion) {
    I18n::instance().set_language("en");
    TempHome home;
    if (!deletion_guard::is_protected(home.path())) GTEST_SKIP() << "the guard knows another test's home";
    const std::string caches = home.path() + "/.gradle/caches";
    const std::string opened = home.write_file(".gradle/caches/modules-2/files-2.1/lib.jar", 5000);
    const std::string mapped = home.write_file(".gradle/caches/jars-9/a.jar", 8192);
    const std::string workdir = home.mkdirs(".gradle/caches/transforms-3/x/y");
    const std::string daemon_dir = home.mkdirs(".gradle/caches/kotlin-1/sessions");
    home.write_file(".gradle/caches/kotlin-1/sessions/s.bin", 2000);
    home.write_file(".gradle/caches/build-cache-1/entry", 3000);
    home.write_file(".gradle/caches/journal-1/journal.bin", 3000);

    Holder reader("gradle", [&] { return open(opened.c_str(), O_RDONLY) >= 0; });
    Holder mapper("java", [&] {
        const int fd = open(mapped.c_str(), O_RDONLY);
        void* p = fd < 0 ? MAP_FAILED : mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE, fd, 0);
        if (fd >= 0) close(fd); // only the mapping is left
        return p != MAP_FAILED;
    });
    Holder daemon("kotlin-daemon", [&] { return chdir(daemon_dir.c_str()) == 0; });
    ASSERT_TRUE(reader.ready() && mapper.ready() && daemon.ready());

    Frame f(1100, 900); // tall enough for every row
    App& app = f.app;
    app.start_scan();
    app.m_worker.join();
    app.on_poll();
    const std::string held_open = caches + "/modules-2", held_mapped = caches + "/jars-9";
    const std::string held_cwd = caches + "/kotlin-1";
    const std::string later = caches + "/transforms-3", free_one = caches + "/build-cache-1";
    const std::map<std::string, std::string> holders = {{held_open, reader.as_holder("gradle")},
                                                        {held_mapped, mapper.as_holder("java")},
                                                        {held_cwd, daemon.as_holder("kotlin-daemon")}};
    {
        const auto shared = app.shared();
        CatState* gradle = nullptr;
        for (CatState& c : shared->cats)
            if (c.def.id == "gradleCaches") gradle = &c;
        ASSERT_NE(gradle, nullptr);
        ASSERT_EQ(gradle->items.size(), 6u);
        for (const Item& it : gradle->items) {
            EXPECT_TRUE(it.in_use_known) << it.path;
            EXPECT_EQ(it.in_use_by, holders.count(it.path) ? holders.at(it.path) : "") << it.path;
        }
        EXPECT_EQ(item_at(*gradle, later)->in_use_by, "") << "nothing works in it yet";
    }

    // Each held row carries a pill that names the program, which screen readers hear with the
    // row; "Safe ones" leaves those rows alone.
    app.m_selection = "gradleCaches";
    f.draw();
    std::map<std::string, std::string> pills;
    for (const TextExtent& t : app.painter().texts())
        if (t.text.rfind("In use by ", 0) == 0) pills[t.text] = t.text;
    for (const HitTarget& t : app.painter().targets()) {
        if (t.act != App::Act::ToggleItem) continue;
        SCOPED_TRACE(t.key);
        const std::string pill = holders.count(t.key) ? "In use by " + holders.at(t.key) : "";
        EXPECT_EQ(pills.count(pill), pill.empty() ? 0u : 1u);
        if (!pill.empty())
            EXPECT_NE(t.description.find(pill), std::string::npos) << t.description;
        else
            EXPECT_EQ(t.description.find("In use by"), std::string::npos) << t.description;
    }
    EXPECT_EQ(pills.size(), holders.size());
    f.click(App::Act::SelectAllSafe);
    {
        const auto shared = app.shared();
        for (CatState& c : shared->cats) {
            if (c.def.id != "gradleCaches") continue;
            for (Item& it : c.items) {
                EXPECT_EQ(it.selected, !holders.count(it.path)) << it.path;
                it.selected = true;
            }
        }
    }

    // A program that starts in a folder after the scan: the deletion's own look finds it.
    Holder worker("kotlin-daemon", [&] { return chdir(workdir.c_str()) == 0; });
    ASSERT_TRUE(worker.ready());
    app.start_clean();
    app.m_worker.join();
    app.on_poll();

    EXPECT_TRUE(exists(opened) && exists(mapped) && exists(workdir) && exists(daemon_dir));
    EXPECT_FALSE(exists(free_one));
    EXPECT_FALSE(exists(caches + "/journal-1"));
    std::vector<std::string> manual;
    const auto shared = app.shared();
    for (const Item& m : shared->manual) manual.push_back(m.path + " | " + m.detail);
    std::sort(manual.begin(), manual.end());
    EXPECT_EQ(manual,
              (std::vector<std::string>{held_mapped + " | In use by " + mapper.as_holder("java"),
                                        held_cwd + " | In use by " + daemon.as_holder("kotlin-daemon"),
                                        held_open + " | In use by " + reader.as_holder("gradle"),
                                        later + " | In use by " + worker.as_holder("kotlin-daemon")}));
    EXPECT_TRUE(reader.release()) << "the holder was stopped or killed";
    EXPECT_TRUE(mapper.release()) << "the holder was stopped or killed";
    EXPECT_TRUE(daemon.release()) << "the holder was stopped or killed";
    EXPECT_TRUE(worker.release()) << "the holder was stopped or killed";
}

// Gradle and the emulator mark what they use with a lock on a ".lock" file. The holder keeps
// its files closed to other processes (as a program holding keys does), so only /proc/locks
// can tell who holds the lock. Holder and checker run as another user where we can.
TEST(InUse, ALockHeldOnAToolsLockFile) {
    TempHome home;
    const passwd* nobody = getpwnam("nobody");
    const bool drop = geteuid() == 0 && nobody;
    const uid_t uid = drop ? nobody->pw_uid : getuid();
    const gid_t gid = drop ? nobody->pw_gid : getgid();
    auto become = [=] { return setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0; };
    // The user's other programs, open to reading as on any desktop: were every one of them
    // closed, /proc would be taken as hidden by a policy and could tell nothing.
    Holder shell("bash", [&] { return become() && prctl(PR_SET_DUMPABLE, 1) == 0; });
    ASSERT_TRUE(shell.ready());
    struct Case {
        const char* item;
        const char* lock_file;
        bool posix; // fcntl rather than flock
    };
    const Case cases[] = {
        {".gradle/caches/8.5", ".gradle/caches/8.5/fileHashes/fileHashes.lock", false},
        {".gradle/caches/modules-2", ".gradle/caches/modules-2/modules-2.lock", true},
        {".android/avd/Pixel.avd", ".android/avd/Pixel.avd/multiinstance.lock", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const std::string item = home.path() + "/" + c.item;
        const std::string lock = home.write_file(c.lock_file, 0);
        home.write_file(std::string(c.item) + "/other/data.bin", 100);
        sh("chmod -R a+rwX " + shq(home.path()) + " && chmod 0666 " + shq(lock));
        const auto state = [&] {
            return in_child([&] {
                if (!become()) return std::string("no user");
                const in_use::Answer a = in_use::check(item);
                return a.state == in_use::State::Held ? a.holder() : a.state == in_use::State::Free ? "free" : "unknown";
            });
        };
        EXPECT_EQ(state(), "free");
        Holder gradle("gradle", [&] {
            if (!become()) return false;
            const int fd = open(lock.c_str(), O_RDWR);
            struct flock fl = {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            const bool locked = fd >= 0 && (c.posix ? fcntl(fd, F_SETLK, &fl) == 0 : flock(fd, LOCK_EX) == 0);
            return locked && prctl(PR_SET_DUMPABLE, 0) == 0;
        });
        ASSERT_TRUE(gradle.ready());
        EXPECT_EQ(state(), gradle.as_holder("gradle"));
        EXPECT_TRUE(gradle.release());
    }
}

TEST(InUse, UnreadableProcMeansUnknownNotFreeAndRefusesNothing) {
    TempHome home;
    const std::string dir = home.mkdirs("proj/node_modules/x");
    Holder holder("node", [&] { return chdir(dir.c_str()) == 0; });
    ASSERT_TRUE(holder.ready());
    const std::string item = home.path() + "/proj/node_modules";
    EXPECT_EQ(in_use::check(item).holder(), holder.as_holder("node"));
    const std::string result = in_child([&] {
        if (!private_mount_namespace() || mount("tmpfs", "/proc", "tmpfs", 0, "size=1m") != 0) return std::string("SKIP");
        std::string err;
        const in_use::Snapshot s = in_use::Snapshot::take();
        if (s.known()) err += "a /proc without processes was taken for a process table\n";
        if (in_use::check(item).state != in_use::State::Unknown) err += "the answer is not unknown\n";
        if (in_use::Snapshot::take([] { return true; }).known()) err += "a look that was stopped told something\n";
        if (!in_use::refusal(item).key.empty()) err += "an unknown answer refused the deletion\n";
        std::vector<Item> items{on_disk(item)};
        items[0].in_use_known = true;
        in_use::mark(items, s);
        if (items[0].in_use_known || !items[0].in_use_by.empty()) err += "the item was marked\n";
        return err;
    });
    if (result == "SKIP") GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(result, "");
    EXPECT_TRUE(holder.release());
}

// The holders below run as an ordinary user, and so does the deletion: the tests' own user, or
// nobody where the tests run as root (who may read every process).
bool as_ordinary_user() { return geteuid() != 0 || become_nobody(); }

// In a (child) process: the whole tree bound at `root` in a mount namespace of its own, and the
// process shut in there, as a distribution's build chroot is. Paths read as before.
bool shut_in_whole_tree(const std::string& root) {
    return private_mount_namespace() && mount("/", root.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
           chroot(root.c_str()) == 0 && chdir("/") == 0;
}

// Deletes the item as the ordinary user with the deletion's own pre-check: "deleted", or the
// reason it stayed with the values of its placeholders. With `own_root`, the deletion runs shut
// in there (see shut_in_whole_tree).
std::string delete_as_ordinary_user(const std::string& item, const std::string& own_root = "") {
    return in_child([&] {
        if (!own_root.empty() && !shut_in_whole_tree(own_root)) return std::string("not shut in");
        if (!as_ordinary_user()) return std::string("no ordinary user");
        item_deletion::Unit unit;
        unit.path = item;
        const deletion::DeleteResult r = item_deletion::delete_items({unit}, in_use::batch_refusal());
        if (!r.deleted.empty()) return std::string("deleted");
        std::string said = r.failed_reasons.at(0).key;
        for (const std::string& arg : r.failed_reasons[0].args) said += " | " + arg;
        return said;
    });
}

std::string refused_as_in_use(pid_t pid) {
    std::string comm = sh_out("cat /proc/" + std::to_string(pid) + "/comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return "In use by %s (%s) | " + comm + " | " + std::to_string(pid);
}

size_t entries_in(const std::string& path) {
    return static_cast<size_t>(std::atol(sh_out("find " + shq(path) + " 2>/dev/null | wc -l").c_str()));
}

// The deletion of the item by the ordinary user while the holder runs: refused with the holder
// named and nothing of the item gone, or the item deleted whole; the holder alive all along.
void expect_deletion_while_held(const std::string& item, Holder& holder, bool held, const std::string& own_root = "") {
    ASSERT_TRUE(holder.ready());
    const size_t before = entries_in(item);
    EXPECT_EQ(delete_as_ordinary_user(item, own_root), held ? refused_as_in_use(holder.pid()) : "deleted");
    EXPECT_EQ(entries_in(item), held ? before : 0u);
    EXPECT_TRUE(holder.release()) << "the holder was stopped or killed";
}

// A holder that is a program of its own, started as the ordinary user in `cwd` with only the
// environment given: `exe` is what is started, `argv` what it is told it is (a path as typed,
// not resolved). It is Python, saying it is ready on its standard output and ending when its
// standard input closes.
using HolderRun = std::function<void(int ready, int release)>;
HolderRun program(std::string exe, std::vector<std::string> argv, std::vector<std::string> env, std::string cwd) {
    return [=](int ready, int release) {
        if (!as_ordinary_user() || chdir(cwd.c_str()) != 0 || dup2(release, 0) < 0 || dup2(ready, 1) < 0) _exit(2);
        std::vector<std::string> a = argv, e = env;
        std::vector<char*> args, vars;
        for (std::string& s : a) args.push_back(&s[0]);
        for (std::string& s : e) vars.push_back(&s[0]);
        args.push_back(nullptr);
        vars.push_back(nullptr);
        execve(exe.c_str(), args.data(), vars.data());
        _exit(2);
    };
}

const char kWait[] = "import os, sys\nos.write(1, b'1')\nsys.stdin.buffer.read()\n";
// As an agent holding keys does: the process closes its details to everyone.
const char kClosedWait[] =
    "import ctypes, os, sys\nctypes.CDLL(None).prctl(4, 0)\nos.write(1, b'1')\nsys.stdin.buffer.read()\n";

// A forked holder as the ordinary user, open to reading (changing the user made it closed).
bool ordinary_and_open() { return as_ordinary_user() && prctl(PR_SET_DUMPABLE, 1) == 0; }

void wait_for_release(int release) {
    char c;
    while (read(release, &c, 1) < 0 && errno == EINTR) {
    }
}

// A holder whose main thread works in "/" while another thread takes hold of something.
HolderRun in_a_thread(const std::function<bool()>& take) {
    return [take](int ready, int release) {
        if (!ordinary_and_open() || chdir("/") != 0) _exit(2);
        std::thread([&] {
            if (!take()) _exit(2);
            if (write(ready, "1", 1) != 1) _exit(3);
            for (;;) pause();
        }).detach();
        wait_for_release(release);
        _exit(0);
    };
}

struct Fds {
    int ready, release;
};

// Each kind of holder, with the deletion of a virtual environment it holds: refused, the holder
// alive afterwards and every file of the environment still there. Processes that name nothing
// of it, closed ones among them, refuse nothing.
TEST(InUse, EveryKindOfHolderRefusesTheDeletionOfWhatItHolds) {
    TempHome home;
    const std::string py = "/usr/bin/python3";
    if (access(py.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << py;
    const std::vector<std::string> path = {"PATH=/usr/bin:/bin"};
    struct Case {
        const char* what;
        std::function<HolderRun(const std::string& venv)> holder;
        bool held;
    };
    const std::vector<Case> cases = {
        {"its interpreter run by its path, which the kernel resolves to the system's",
         [&](const std::string& venv) { return program(venv + "/bin/python", {venv + "/bin/python", "-c", kWait}, path, "/"); },
         true},
        {"its interpreter run by a path relative to the working folder beside it",
         [&](const std::string& venv) {
             return program(venv + "/bin/python", {"venv/bin/python", "-c", kWait}, path, venv + "/..");
         },
         true},
        {"the system's interpreter with only VIRTUAL_ENV set",
         [&](const std::string& venv) { return program(py, {"python3", "-c", kWait}, {path[0], "VIRTUAL_ENV=" + venv}, "/"); },
         true},
        {"the system's interpreter with CONDA_PREFIX set",
         [&](const std::string& venv) { return program(py, {"python3", "-c", kWait}, {path[0], "CONDA_PREFIX=" + venv}, "/"); },
         true},
        {"a closed process that runs a script of it",
         [&](const std::string& venv) { return program(py, {"python3", venv + "/bin/tool.py"}, path, "/"); },
         true},
        {"a process whose main thread ended, its other thread working in it",
         [](const std::string& venv) -> HolderRun {
             return [venv](int ready, int release) {
                 if (!ordinary_and_open() || chdir((venv + "/lib").c_str()) != 0) _exit(2);
                 pthread_t t;
                 static Fds fds;
                 fds = {ready, release};
                 auto other = [](void*) -> void* {
                     if (write(fds.ready, "1", 1) != 1) _exit(3);
                     wait_for_release(fds.release);
                     _exit(0);
                 };
                 if (pthread_create(&t, nullptr, other, nullptr) != 0) _exit(2);
                 syscall(SYS_exit, 0); // the main thread alone, with nothing unwound
             };
         },
         true},
        {"a thread with a working folder of its own",
         [](const std::string& venv) {
             return in_a_thread([venv] { return unshare(CLONE_FS) == 0 && chdir((venv + "/lib").c_str()) == 0; });
         },
         true},
        {"a thread with open files of its own",
         [](const std::string& venv) {
             return in_a_thread(
                 [venv] { return unshare(CLONE_FILES) == 0 && open((venv + "/pyvenv.cfg").c_str(), O_RDONLY) >= 0; });
         },
         true},
        {"a closed process elsewhere", [&](const std::string&) { return program(py, {"python3", "-c", kClosedWait}, path, "/"); },
         false},
        {"a process elsewhere", [&](const std::string&) { return program(py, {"python3", "-c", kWait}, path, "/"); }, false},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.what);
        const std::string venv = home.path() + "/p" + std::to_string(k) + "/venv";
        ASSERT_EQ(sh(shq(py) + " -m venv --without-pip " + shq(venv)), 0);
        const std::string tool = home.write_file("p" + std::to_string(k) + "/venv/bin/tool.py");
        sh("printf '%s' " + shq(kClosedWait) + " > " + shq(tool) + " && chmod -R a+rwX " + shq(home.path()));
        Holder holder("holder", c.holder(venv));
        expect_deletion_while_held(venv, holder, c.held);
    }
}

// A sandbox or a rootless container sees the item at a path of its own through a bind mount:
// it holds the item. A program in a mount namespace of its own whose working folder is another
// folder mounted at the item's path holds nothing of the item. A program whose root is another
// folder (a chroot, or ours when we run in one) holds the item it works in.
TEST(InUse, FoldersAreToldApartAsEachProgramSeesThem) {
    TempHome home;
    if (in_child([] { return std::string(private_mount_namespace() ? "" : "no"); }) != "")
        GTEST_SKIP() << "no private mount namespace here";
    enum class Way { Bound, Covered, ShutIn, OpenedBefore };
    struct Case {
        const char* what;
        Way way;
        bool held;
        bool we_are_shut_in = false;
    };
    // Shut in: the program's root is the home, so the kernel names its folder from the home
    // down for it and from / down for us. Where both are shut in a build chroot, the kernel
    // names a folder of the program's own namespace from that namespace's root, past ours.
    const Case cases[] = {{"the item bound at another path", Way::Bound, true},
                          {"another folder at the item's path", Way::Covered, false},
                          {"a program whose root is the home", Way::ShutIn, true},
                          {"a file opened before the program was shut in elsewhere", Way::OpenedBefore, true},
                          {"the item bound at another path, inside a chroot", Way::Bound, true, true},
                          {"a file opened before the program was shut in elsewhere, inside a chroot",
                           Way::OpenedBefore, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string item = home.path() + "/proj/node_modules";
        const std::string elsewhere = home.mkdirs("sandbox/app");
        const std::string chroot_at = c.we_are_shut_in ? home.mkdirs("chroot") : "";
        home.write_file("proj/node_modules/left-pad/index.js", 100);
        sh("chmod -R a+rwX " + shq(home.path()));
        Holder holder("node", [&] {
            if (!private_mount_namespace() || (c.we_are_shut_in && !shut_in_whole_tree(chroot_at))) return false;
            switch (c.way) {
            case Way::Bound:
                return mount(item.c_str(), elsewhere.c_str(), nullptr, MS_BIND, nullptr) == 0 && ordinary_and_open() &&
                       chdir((elsewhere + "/left-pad").c_str()) == 0;
            case Way::Covered:
                return mount("tmpfs", item.c_str(), "tmpfs", 0, "size=1m,mode=0777") == 0 && ordinary_and_open() &&
                       chdir(item.c_str()) == 0;
            case Way::ShutIn:
                return become_nobody([&] { return chroot(home.path().c_str()) == 0; }) &&
                       prctl(PR_SET_DUMPABLE, 1) == 0 && chdir("/proj/node_modules/left-pad") == 0;
            case Way::OpenedBefore:
                return open((item + "/left-pad/index.js").c_str(), O_RDONLY) >= 0 &&
                       become_nobody([&] { return chroot(elsewhere.c_str()) == 0; }) &&
                       prctl(PR_SET_DUMPABLE, 1) == 0 && chdir("/") == 0;
            }
            return false;
        });
        expect_deletion_while_held(item, holder, c.held, chroot_at);
    }
}

// One look at /proc serves the items of a deletion while it is fresh; a holder it names is
// looked at again before an item is refused, so that one that has ended refuses nothing.
TEST(InUse, ABatchLooksOnceAndAsksAHolderAgainBeforeItRefuses) {
    TempHome home;
    const std::string held = home.mkdirs("proj/build/obj"), later = home.mkdirs("other/build");
    const std::string item = home.path() + "/proj/build";
    Holder holder("make", [&] { return chdir(held.c_str()) == 0; });
    ASSERT_TRUE(holder.ready());
    EXPECT_EQ(in_use::refusal(item).args, (std::vector<std::string>{"make", std::to_string(holder.pid())}));
    EXPECT_EQ(in_use::refusal(later).key, "");

    in_use::Batch batch(std::chrono::hours(1));
    const deletion::Reason refused = batch.refusal(item);
    EXPECT_EQ(refused.key, "In use by %s (%s)");
    EXPECT_EQ(refused.args, (std::vector<std::string>{"make", std::to_string(holder.pid())}));
    Holder newcomer("make", [&] { return chdir(later.c_str()) == 0; });
    ASSERT_TRUE(newcomer.ready());
    EXPECT_EQ(batch.refusal(later).key, "") << "the batch read /proc again while its look was fresh";
    EXPECT_TRUE(holder.release());
    EXPECT_EQ(batch.refusal(item).key, "") << "a holder that has ended refused the item";
    EXPECT_TRUE(newcomer.release());
}

} // namespace
