// SPDX-License-Identifier: GPL-3.0-or-later
// The measuring and the deleting walk never enter what is mounted below or at an item, whether
// another file system or a bind mount of the same one: with the mount ids of statx, and without
// them, as on kernels before 5.8 (this program's statx can hide them). Every case makes its
// mounts in a child process with a private mount namespace.
#include "deletion.h"
#include "fixture.h"
#include "scanner.h"
#include "statx_shim.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

struct Case {
    const char* name;
    bool hide_ids;
};
const Case kCases[] = {{"with mount ids", false}, {"without mount ids", true}};

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

int64_t own_bytes(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_blocks * 512LL : -1;
}

bool bind_mount(const std::string& from, const std::string& to) {
    return mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

bool tmpfs(const std::string& at) {
    return mount("tmpfs", at.c_str(), "tmpfs", 0, "size=4m") == 0 &&
           static_cast<bool>(std::ofstream(at + "/f") << std::string(100000, 'x'));
}

// Hides the mount ids for as long as it lives when the case asks for it; "" when statx obeys.
std::string hide_ids_if(const Case& c, std::unique_ptr<NoMountIds>& hidden) {
    if (!c.hide_ids) return "";
    hidden = std::make_unique<NoMountIds>();
    struct statx sx;
    if (statx(AT_FDCWD, "/", 0, STATX_MNT_ID, &sx) != 0 || (sx.stx_mask & STATX_MNT_ID))
        return "statx still reports mount ids\n";
    return "";
}

TEST(Territory, MeasuringLeavesOutWhatIsMountedBelowOrAtTheItem) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const std::string item = home.mkdirs("work/item");
        home.write_file("work/item/a", 10000);
        home.mkdirs("work/item/bound");
        home.mkdirs("work/item/deeper/tmp");
        const std::string data = home.mkdirs("outside/data");
        home.write_file("outside/data/big", 200000);
        const std::string tmpfs_item = home.mkdirs("work/tmpfs_item");
        const std::string bound_item = home.mkdirs("work/bound_item");
        std::string r = in_child([&] {
            if (!private_mount_namespace()) return std::string("SKIP");
            // Measured in the child: a process with helper threads must not fork. The mount
            // points' own folders go with the mounts: a deletion leaves them too.
            const int64_t want =
                scanner::size(item) - own_bytes(item + "/bound") - own_bytes(item + "/deeper/tmp");
            if (!bind_mount(data, item + "/bound") || !tmpfs(item + "/deeper/tmp") || !tmpfs(tmpfs_item) ||
                !bind_mount(data, bound_item))
                return std::string("mount failed");
            std::unique_ptr<NoMountIds> hidden;
            std::string out = hide_ids_if(c, hidden);
            struct Want {
                std::string path;
                int64_t bytes;
            };
            for (const Want& w : {Want{item, want}, Want{tmpfs_item, own_bytes(tmpfs_item)},
                                  Want{bound_item, own_bytes(bound_item)}}) {
                int64_t got = scanner::size(w.path);
                if (got != w.bytes)
                    out += w.path + ": " + std::to_string(got) + " bytes, want " + std::to_string(w.bytes) + "\n";
            }
            return out;
        });
        if (r == "SKIP") GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(r, "");
    }
}

TEST(Territory, DeletionLeavesWhatIsMountedBelowOrAtTheItem) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const std::string& h = home.path();
        const std::string doomed = home.mkdirs("work/doomed");
        home.write_file("work/doomed/a", 10);
        home.mkdirs("work/doomed/bound");
        home.mkdirs("work/doomed/deeper/tmp");
        const std::string data = home.mkdirs("outside/data");
        const std::string precious = home.write_file("outside/data/precious", 10);
        const std::string tmpfs_item = home.mkdirs("work/tmpfs_item");
        const std::string bound_item = home.mkdirs("work/bound_item");
        std::string r = in_child([&] {
            if (!private_mount_namespace()) return std::string("SKIP");
            // The guard reads the mount table now, so that only the walk can see the mounts.
            deletion::delete_permanently({h + "/work/never"});
            if (!bind_mount(data, doomed + "/bound") || !tmpfs(doomed + "/deeper/tmp") || !tmpfs(tmpfs_item) ||
                !bind_mount(data, bound_item))
                return std::string("mount failed");
            std::unique_ptr<NoMountIds> hidden;
            std::string out = hide_ids_if(c, hidden);
            deletion::DeleteResult res = deletion::delete_permanently({doomed, tmpfs_item, bound_item});
            if (!res.deleted.empty() || res.failed.size() != 3) out += "some item went\n";
            if (exists(doomed + "/a")) out += "the unmounted part of the item stayed\n";
            for (const std::string& kept : {precious, doomed + "/bound/precious", doomed + "/deeper/tmp/f",
                                            tmpfs_item + "/f", bound_item + "/precious"})
                if (!exists(kept)) out += "lost " + kept + "\n";
            return out;
        });
        if (r == "SKIP") GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(r, "");
    }
}

} // namespace
