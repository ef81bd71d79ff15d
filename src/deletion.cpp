// SPDX-License-Identifier: GPL-3.0-or-later
#include "deletion.h"

#include "deletion_guard.h"
#include "mounts.h"
#include "paths.h"
#include "strutil.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace deletion {

namespace {

// The walk holds one open directory per level and recurses once per level, so both the
// descriptors and the stack grow with depth. They are bounded rather than made unlimited:
// going deeper with fewer descriptors would mean closing an ancestor and finding it again,
// and finding a directory again (through ".." or by path) can be redirected by a concurrent
// rename, which is exactly what walking by descriptors prevents. 256 levels is far deeper than
// any cache, dependency or build tree, stays well below the usual limit of 1024 open
// descriptors and keeps the stack small on any thread. A directory below that depth is left in
// place, so its item fails, while everything shallower still goes.
constexpr int kMaxDepth = 256;

// One item's walk: where it may go, and why the first thing that stayed did so. A directory
// outside the territory (another disk, or a mount even of the same one) is never entered, so
// nothing mounted below a selected folder is ever emptied.
struct Walk {
    mounts::Territory territory;
    const char* cause = nullptr; // reason key of the first failure; null while none is known

    bool fail(const char* key) {
        if (!cause) cause = key;
        return false;
    }
};

// The entry (or, for "", the directory dirfd itself) is immutable or append-only.
bool is_immutable(int dirfd, const char* name) {
    struct statx sx;
    const int flags = *name ? AT_SYMLINK_NOFOLLOW : AT_EMPTY_PATH;
    const uint64_t locked = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    return statx(dirfd, name, flags, 0, &sx) == 0 && (sx.stx_attributes_mask & locked) &&
           (sx.stx_attributes & locked);
}

// Why removing or opening the entry `name` of `dirfd` failed with `err`, as a reason key.
const char* cause_of(int err, int dirfd, const char* name) {
    switch (err) {
    case EPERM:
        return is_immutable(dirfd, name) || is_immutable(dirfd, "") ? kImmutable : kPermission;
    case EACCES:
        return kPermission;
    case EROFS:
        return deletion_guard::kReadOnly;
    case EBUSY:
    case EXDEV:
        return kOtherFileSystem;
    default:
        return kCouldNotMove;
    }
}

// The opened directory is the one that was examined (not swapped in meanwhile) and lies in the
// territory; otherwise the walk fails with the reason.
bool is_expected_directory(int fd, const struct stat& seen, Walk& walk) {
    struct statx sx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &sx) != 0) return walk.fail(kCouldNotMove);
    if (mounts::device_of(sx) != seen.st_dev || sx.stx_ino != seen.st_ino) return walk.fail(kChanged);
    return walk.territory.holds(fd, sx) || walk.fail(kOtherFileSystem);
}

// A folder of the user's own that is not writable (Go leaves its module cache so) is made
// writable through the descriptor just opened, as the tool's own clean command would, so that
// its entries can go. Returns the mode to give back should the folder stay, or 0 for none.
mode_t open_up(int fd) {
    struct stat st;
    const mode_t needed = S_IWUSR | S_IXUSR;
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & needed) == needed) return 0;
    const mode_t mode = st.st_mode & 07777;
    return fchmod(fd, mode | needed) == 0 ? mode : 0;
}

bool remove_entry(int dirfd, const char* name, Walk& walk, int depth);

// Removes every entry of the open directory; false when one of them stayed.
bool empty_directory(DIR* dir, Walk& walk, int depth) {
    int fd = dirfd(dir);
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent* e = readdir(dir);
        if (!e) return errno == 0 ? ok : walk.fail(kCouldNotMove);
        if (su::is_dot_or_dotdot(e->d_name)) continue;
        if (!remove_entry(fd, e->d_name, walk, depth + 1)) ok = false;
    }
}

bool remove_directory(int dirfd, const char* name, const struct stat& st, Walk& walk, int depth) {
    if (depth >= kMaxDepth) return walk.fail(kCouldNotMove);
    int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || walk.fail(cause_of(errno, dirfd, name));
    if (!is_expected_directory(fd, st, walk)) {
        close(fd);
        return false;
    }
    const mode_t restore = open_up(fd);
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return walk.fail(kCouldNotMove);
    }
    bool gone = empty_directory(dir, walk, depth);
    if (gone && unlinkat(dirfd, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
        gone = walk.fail(cause_of(errno, dirfd, name));
    // Nothing that stays keeps a mode it did not have.
    if (!gone && restore) fchmod(fd, restore);
    closedir(dir);
    return gone;
}

// Removes one entry, never following a symbolic link: a link is unlinked itself.
bool remove_entry(int dirfd, const char* name, Walk& walk, int depth) {
    struct stat st;
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || walk.fail(cause_of(errno, dirfd, name));
    if (S_ISDIR(st.st_mode)) return remove_directory(dirfd, name, st, walk, depth);
    return unlinkat(dirfd, name, 0) == 0 || errno == ENOENT || walk.fail(cause_of(errno, dirfd, name));
}

bool is_seen(const struct stat& st, const lineage::Id& id) {
    return static_cast<uint64_t>(st.st_dev) == id.dev && static_cast<uint64_t>(st.st_ino) == id.ino;
}

// Removes the entry name of the open directory dirfd and everything below it, when it is still
// `expected` (null: anything); null when it is gone, else the reason key of what stayed.
const char* remove_recursive(int dirfd, const char* name, const lineage::Id* expected) {
    struct stat st;
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? nullptr : cause_of(errno, dirfd, name);
    if (expected && !is_seen(st, *expected)) return kChangedSinceScan;
    Walk walk;
    walk.territory = mounts::Territory::of(dirfd, name);
    if (remove_entry(dirfd, name, walk, 0)) return nullptr;
    return walk.cause ? walk.cause : kCouldNotMove;
}

// Where an open directory really is, in display form; "" when the kernel cannot say.
std::string location_of(int fd) {
    const std::string where = mounts::path_of(fd);
    return where.empty() ? where : to_display_path(where);
}

// Opens the directory at `path` (absolute, without links) walking it one component at a time and
// following no link on the way, for kernels without openat2.
int open_by_components(const std::string& path) {
    int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (size_t from = 1; fd >= 0 && from < path.size();) {
        size_t slash = path.find('/', from);
        if (slash == std::string::npos) slash = path.size();
        const std::string name = path.substr(from, slash - from);
        from = slash + 1;
        if (name.empty()) continue;
        int next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        // With O_PATH a final link could be opened as itself: only a directory may follow.
        if (next >= 0 && (fstat(next, &st) != 0 || !S_ISDIR(st.st_mode))) {
            close(next);
            next = -1;
            errno = ELOOP;
        }
        close(fd);
        fd = next;
    }
    return fd;
}

// Opens a directory through no symbolic link at all: a link anywhere on the way fails the open
// (ELOOP or ENOTDIR) rather than leading somewhere else.
int open_without_links(const std::string& path, const Seams* seams) {
    if (!(seams && seams->without_openat2)) {
        struct open_how how {};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        long fd = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
        // Kernels before 5.6, or a sandbox that filters the call, fall back to the walk.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != EINVAL && errno != E2BIG))
            return static_cast<int>(fd);
    }
    return open_by_components(path);
}

struct Outcome {
    const char* reason = nullptr; // null: the item is gone, or may be started on
    bool sets_error = true;
};

// The entry `name` of dirfd (for "", dirfd itself) is the one the scan saw.
bool matches(int dirfd, const char* name, const lineage::Id& id) {
    struct stat st;
    return fstatat(dirfd, name, &st, *name ? AT_SYMLINK_NOFOLLOW : AT_EMPTY_PATH) == 0 && is_seen(st, id);
}

// Opens the folder that holds the item by the way the scan recorded: its place as the listing
// reached it, then each folder below it without following a link, each compared with what the
// scan saw. -1 when one of them is not the same any more.
int open_recorded_way(const lineage::Lineage& seen, const std::vector<std::string>& steps) {
    int fd = open(to_scan_path(seen.place).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (size_t k = 0; fd >= 0; ++k) {
        if (!matches(fd, "", seen.ids[k])) {
            close(fd);
            return -1;
        }
        if (k + 1 == steps.size()) return fd;
        const int next = openat(fd, steps[k].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    return -1;
}

// The item's folder, opened where the guard judged it, and what taking the item out needs.
struct Opened {
    int parent = -1; // O_PATH
    std::string real_parent, name;
    const lineage::Id* expected = nullptr; // the item as the scan saw it; null: nothing recorded
    bool open_up = false;                  // the folder is to be made writable for the moment

    Opened() = default;
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    ~Opened() {
        if (parent >= 0) close(parent);
    }
};

// A folder with the sticky bit (as /tmp) lets only the owner of an entry, or of the folder, take
// the entry out; root may always.
bool sticky_keeps(const struct stat& folder, const struct stat& item) {
    const uid_t me = geteuid();
    return (folder.st_mode & S_ISVTX) && me != 0 && item.st_uid != me && folder.st_uid != me;
}

// Whether the item can be taken out of its open folder once emptied, judged before anything is
// touched, so that an item is never emptied only to stay: it is still the one the scan saw, neither
// it nor its folder is immutable or append-only, the folder is writable and a folder item can be
// emptied. A read-only folder of the user's own on the way below a tool's place is the tool's
// doing (Go leaves its module cache so) and is made writable for the moment; one elsewhere, such
// as a project inside a module, is left as it is, and so is the item.
Outcome may_take_out(const Target& t, bool below_place, Opened& o) {
    struct stat item, folder;
    if (fstatat(o.parent, o.name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0)
        return {errno == ENOENT ? nullptr : cause_of(errno, o.parent, o.name.c_str())};
    if (o.expected && !is_seen(item, *o.expected)) return {kChangedSinceScan};
    if (is_immutable(o.parent, "") || is_immutable(o.parent, o.name.c_str())) return {kImmutable};
    if (fstat(o.parent, &folder) != 0) return {kCouldNotMove};
    const uid_t me = geteuid();
    if (faccessat(o.parent, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        if (errno == EROFS) return {deletion_guard::kReadOnly};
        if (!(t.seen.tool_place && below_place && folder.st_uid == me)) return {kPermission};
        o.open_up = true;
    }
    if (sticky_keeps(folder, item)) return {kPermission};
    // The walk makes a folder of the user's own writable; another's must be so already.
    if (S_ISDIR(item.st_mode) && item.st_uid != me &&
        faccessat(o.parent, o.name.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return {kPermission};
    return {};
}

// Everything that is judged before the item is touched; on success `o` holds its open folder.
Outcome open_item(const Target& t, const Seams* seams, Opened& o) {
    const std::string& path = t.path;
    // The guard judges the path as written and where it really is: the entry of that name in
    // its folder's real location, which is what is opened below.
    std::string where;
    if (const char* key = deletion_guard::reason_key(path, &where)) return {key};
    if (!is_writable_location(path)) return {deletion_guard::kReadOnly};
    // "." and ".." name no entry of their own: removing them would empty the parent or the one above.
    const std::string written = su::basename_of(path);
    if (written == "." || written == "..") return {kCouldNotMove, false};
    // What the kernel would not open as written is not reached by another way either.
    if (where.empty() || path.size() >= PATH_MAX) return {kNoAccess};
    o.real_parent = su::parent_of(where);
    o.name = su::basename_of(where);
    if (o.real_parent.empty() || o.name.empty()) return {kCouldNotMove, false};
    std::vector<std::string> steps;
    if (t.seen.recorded()) {
        if (!lineage::steps_below(t.seen.place, path, steps) || t.seen.ids.size() != steps.size() + 1)
            return {kChangedSinceScan};
        o.expected = &t.seen.ids.back();
    }
    if (seams && seams->before_open) seams->before_open(o.real_parent);
    if (!steps.empty()) {
        o.parent = open_recorded_way(t.seen, steps);
        if (o.parent < 0) return {kChangedSinceScan};
    } else {
        // No link on the way: an ancestor swapped for one since the verdict fails the open here.
        o.parent = open_without_links(to_scan_path(o.real_parent), seams);
        if (o.parent < 0) return {errno == ELOOP || errno == ENOTDIR ? kChanged : kNoAccess};
    }
    // Defence in depth: the folder opened must be the one the guard judged.
    if (location_of(o.parent) != o.real_parent) return {kChanged};
    return may_take_out(t, !steps.empty(), o);
}

Outcome take_out(const Opened& o) {
    int writable = -1;
    mode_t restore = 0;
    if (o.open_up) {
        // A mode is changed through a descriptor that is more than a path; "." is the folder itself.
        writable = openat(o.parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (writable < 0) return {kPermission};
        restore = open_up(writable);
    }
    Outcome out;
    if (const char* cause = remove_recursive(o.parent, o.name.c_str(), o.expected)) out = {cause};
    struct stat st;
    if (!out.reason && (fstatat(o.parent, o.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT))
        out = {kCouldNotMove};
    // The folder keeps the mode it had: only the item went.
    if (restore) fchmod(writable, restore);
    if (writable >= 0) close(writable);
    return out;
}

Outcome delete_one(const Target& t, const Seams* seams) {
    Opened o;
    const Outcome refused = open_item(t, seams, o);
    return refused.reason ? refused : take_out(o);
}

} // namespace

DeleteResult delete_permanently(const std::vector<Target>& targets, const PreCheck& pre_check,
                                const Seams* seams) {
    DeleteResult result;
    for (const Target& target : targets) {
        const std::string& path = target.path;
        Reason refused = pre_check ? pre_check(path) : Reason{};
        const Outcome out = refused.key.empty() ? delete_one(target, seams) : Outcome{};
        if (refused.key.empty() && !out.reason) {
            result.deleted.push_back(path);
            continue;
        }
        Reason reason = refused.key.empty() ? Reason{out.reason, {}} : std::move(refused);
        result.failed.push_back(path);
        if (out.sets_error && result.error.key.empty()) result.error = reason;
        result.failed_reasons.push_back(std::move(reason));
        result.failed_count = static_cast<int>(result.failed.size());
    }
    return result;
}

DeleteResult delete_permanently(const std::vector<std::string>& paths, const PreCheck& pre_check,
                                const Seams* seams) {
    std::vector<Target> targets;
    for (const std::string& path : paths) targets.push_back({path, {}});
    return delete_permanently(targets, pre_check, seams);
}

Reason removable(const Target& target) {
    Opened o;
    const Outcome out = open_item(target, nullptr, o);
    return out.reason ? Reason{out.reason, {}} : Reason{};
}

} // namespace deletion
