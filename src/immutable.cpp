// SPDX-License-Identifier: GPL-3.0-or-later
#include "immutable.h"

#include "paths.h"
#include "strutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace immutable {

namespace {

constexpr int kMaxDepth = 256; // as deep as the deletion goes
constexpr uint64_t kLocked = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;

// stx_attributes_mask tells which attributes the file system reports at all; where it reports
// neither of these, the item counts as not locked.
bool locked(const struct statx& sx) { return (sx.stx_attributes_mask & kLocked) && (sx.stx_attributes & kLocked); }

struct Walk {
    dev_t dev;
    const std::atomic<bool>* stop;
    bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }
};

dev_t device_of(const struct statx& sx) { return makedev(sx.stx_dev_major, sx.stx_dev_minor); }

// Whether anything in the open directory (which it closes) is locked.
bool holds_locked_below(int fd, const Walk& walk, int depth) {
    // On success the stream owns fd and closedir closes it; on failure it is closed here, and a
    // folder that cannot be read counts as holding nothing locked.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    bool found = false;
    while (!found && !walk.stopped()) {
        const dirent* e = readdir(dir);
        if (!e) break;
        if (su::is_dot_or_dotdot(e->d_name)) continue;
        struct statx sx;
        if (statx(dirfd(dir), e->d_name, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) != 0) continue;
        if (locked(sx)) found = true;
        // The deletion does not enter another file system, so what lies there is not asked.
        else if (S_ISDIR(sx.stx_mode) && depth < kMaxDepth && device_of(sx) == walk.dev) {
            // O_NOFOLLOW and O_DIRECTORY check the type again, as the entry may have been replaced
            // by a link since statx looked at it.
            const int sub = openat(dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) found = holds_locked_below(sub, walk, depth + 1);
        }
    }
    closedir(dir);
    return found;
}

} // namespace

bool holds_locked(const std::string& path, const std::atomic<bool>* stop) {
    const std::string at = to_scan_path(path);
    struct statx sx;
    const std::string parent = su::parent_of(at);
    // Asked of the parent first, since a marked folder keeps its entries even when they are
    // unmarked. Flags of 0 follow a link, so the real folder is judged.
    if (!parent.empty() && statx(AT_FDCWD, parent.c_str(), 0, STATX_TYPE, &sx) == 0 && locked(sx)) return true;
    if (statx(AT_FDCWD, at.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) != 0) return false;
    if (locked(sx)) return true;
    if (!S_ISDIR(sx.stx_mode)) return false;
    const int fd = open(at.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd >= 0 && holds_locked_below(fd, Walk{device_of(sx), stop}, 0);
}

// An empty reason also results when stop cut the walk short, so it does not prove that nothing is
// locked.
deletion::Reason refusal(const std::string& path, const std::atomic<bool>* stop) {
    if (!holds_locked(path, stop)) return {};
    return {deletion::kImmutable, {}};
}

} // namespace immutable
