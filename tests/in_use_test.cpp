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

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

} // namespace
