// SPDX-License-Identifier: GPL-3.0-or-later
// Sections: File-system primitives · Measuring · Listing · Deadlines
#include "scanner.h"

#include "deletion_guard.h"
#include "guard_threads.h"
#include "hardlinks.h"
#include "helper_pool.h"
#include "installations.h"
#include "mounts.h"
#include "paths.h"
#include "strutil.h"
#include "tool_settings.h"

#include <algorithm>
#include <iterator>
#include <chrono>
#include <list>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <unistd.h>
#include <utility>

namespace {

// =============================================================================
// File-system primitives
// =============================================================================

// The reduced result of lstat; every field is zero or false when ok is false.
struct Stat {
    bool ok = false;
    bool is_dir = false;
    bool is_link = false;
    bool is_regular = false;
    time_t mtime = 0;
    time_t atime = 0;
    int64_t blocks = 0; // units of 512 bytes
    dev_t dev = 0;
    ino_t ino = 0;
    nlink_t nlink = 0;

    int64_t bytes() const { return blocks * 512; }
};

// The entry `name` of the open directory `dirfd`, never following a final link.
Stat stat_at(int dirfd, const char* name) {
    struct stat st;
    Stat out;
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return out;
    out.ok = true;
    out.is_dir = S_ISDIR(st.st_mode);
    out.is_link = S_ISLNK(st.st_mode);
    out.is_regular = S_ISREG(st.st_mode);
    out.mtime = st.st_mtim.tv_sec;
    out.atime = st.st_atim.tv_sec;
    out.blocks = st.st_blocks;
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    out.nlink = st.st_nlink;
    return out;
}

Stat lstat_of(const std::string& path) {
    return stat_at(AT_FDCWD, path.c_str());
}

bool cancelled(const std::atomic<bool>* c) {
    return c && c->load();
}

// Opens a directory for reading without updating its access time where the kernel allows
// that (O_NOATIME is refused on files of other users), with a plain open as fallback.
int open_dir_at(int dirfd, const char* name, int extra_flags) {
    int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOATIME | O_CLOEXEC | extra_flags);
    if (fd < 0) fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra_flags);
    return fd;
}

DIR* stream_of(int fd) {
    if (fd < 0) return nullptr;
    DIR* d = fdopendir(fd);
    if (!d) close(fd);
    return d;
}

// Follows a final link: a category folder may be a link to a directory.
DIR* opendir_noatime(const std::string& path) {
    return stream_of(open_dir_at(AT_FDCWD, path.c_str(), 0));
}

// Opens a child found by stat_at; O_NOFOLLOW keeps a child swapped for a link meanwhile out.
DIR* open_child(DIR* parent, const char* name) {
    return stream_of(open_dir_at(dirfd(parent), name, O_NOFOLLOW));
}

// The next entry, or null at the end or once cancelled.
dirent* next_entry(DIR* d, const std::atomic<bool>* cancel) {
    return cancelled(cancel) ? nullptr : readdir(d);
}

// Unlike su::basename_of and su::parent_of, these cut at the last slash as it stands: a name given
// with a trailing slash keeps an empty last part, and "/" has none (a hit at "/" is not "//x").
std::string basename_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parent_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// =============================================================================
// Measuring
// =============================================================================

// The walk is iterative and descriptor-relative, so neither the stack nor PATH_MAX bound
// the depth. Each directory is read to its end when entered (files are summed at once,
// subdirectories queued), so a level needs its descriptor only to open its children; the
// deepest kOpenLevels levels keep theirs, and an evicted level is re-opened through ".."
// of its child when the walk climbs back to it.
//
// One measurement may spread over the helper threads: when helpers would start now, a walker
// hands each a share of the subdirectories it has not entered yet, from the shallowest levels
// (the largest subtrees), with a descriptor of their parent. All walkers of a measurement share
// its sums and its territory; each gathers the hard links it meets on its own.
constexpr size_t kOpenLevels = 16;
constexpr size_t kDirentBuffer = 64 * 1024;

// Every thread reads directories into one buffer of its own, made on its first walk. It is
// mapped, not allocated: a scan's many short-lived threads would otherwise leave a buffer's
// worth of memory in each allocator arena they touched.
class DirentBuffer {
  public:
    DirentBuffer() {
        void* p = mmap(nullptr, kDirentBuffer, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        m_data = static_cast<char*>(p);
    }
    ~DirentBuffer() { munmap(m_data, kDirentBuffer); }
    DirentBuffer(const DirentBuffer&) = delete;
    DirentBuffer& operator=(const DirentBuffer&) = delete;
    char* data() const { return m_data; }

  private:
    char* m_data;
};

char* dirent_buffer() {
    thread_local DirentBuffer buffer;
    return buffer.data();
}

struct Subdir {
    std::string name;
    dev_t dev;
    ino_t ino;
    int64_t bytes; // its own blocks, and its time: where a child of the item begins its sums
    time_t mtime;
};

struct Level {
    int fd = -1; // -1 once evicted
    dev_t dev = 0;
    ino_t ino = 0;
    bool in_child = false;       // below the measured folder itself: inside one of its children
    std::vector<Subdir> pending; // subdirectories still to visit
};

// The sums of one direct child of the measured folder whose subtree walkers share: the parts
// handed on add up here, and the last one to finish puts the child on the list.
struct SharedChild {
    std::string name;
    int64_t bytes = 0;
    time_t newest = 0;
    hardlinks::Collector links;
    int parts = 0; // walkers still inside it
};

// Work for one walker: an open directory to read, or, when `subdirs` is not empty, those
// subdirectories of an open directory that was read already. The walker owns `fd`.
struct Task {
    int fd;
    dev_t dev;
    ino_t ino;
    std::vector<Subdir> subdirs;
    bool in_child = false;
    SharedChild* child = nullptr; // the child of the item they lie in, when it is listed
};

// The state one measurement shares between its walkers.
struct SharedWalk {
    SharedWalk(HelperPool* p, const std::atomic<bool>* c, mounts::Territory t, const scanner::Gather& g)
        : pool(p), cancel(c), territory(std::move(t)), gather(g) {}

    HelperPool* pool; // null: no helpers
    const std::atomic<bool>* cancel;
    const mounts::Territory territory;
    const scanner::Gather& gather;
    Spread spread;
    std::mutex sums_mutex; // guards links, total, newest, largest and shared_children
    hardlinks::Collector links;
    int64_t total = 0;
    time_t newest = 0;
    inside::Largest largest;
    std::list<SharedChild> shared_children; // children split between walkers, until their last part ends
};

bool left_out(const scanner::Gather& gather, const char* name) {
    return !gather.children || std::find(gather.leave_out.begin(), gather.leave_out.end(), name) != gather.leave_out.end();
}

// Adds one child's hard-linked files, each once, to its bytes; the lists are not kept.
int64_t linked_bytes(hardlinks::Collector& links) {
    std::shared_ptr<const hardlinks::Linked> unused;
    return links.finish(unused);
}

// What the walk asks of every entry; a directory's mount id tells whether it is still inside.
bool statx_at(int dirfd, const char* name, struct statx& sx) {
    const unsigned mask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_MTIME | STATX_BLOCKS | STATX_MNT_ID;
    return statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &sx) == 0;
}

void walk_task(SharedWalk& walk, Task& task);

class SizeWalk {
  public:
    explicit SizeWalk(SharedWalk& walk) : m_walk(walk), m_buffer(dirent_buffer()) {}
    ~SizeWalk() {
        for (Level& level : m_stack)
            if (level.fd >= 0) close(level.fd);
        end_child();
        std::lock_guard<std::mutex> lock(m_walk.sums_mutex);
        m_walk.total += m_total;
        m_walk.newest = std::max(m_walk.newest, m_newest);
        m_walk.links.absorb(std::move(m_links));
        m_walk.largest.absorb(std::move(m_largest));
    }
    SizeWalk(const SizeWalk&) = delete;
    SizeWalk& operator=(const SizeWalk&) = delete;

    void run(Task& task) {
        if (task.subdirs.empty()) {
            if (!enter(task.fd, task.dev, task.ino, false)) return;
        } else {
            m_pending += task.subdirs.size();
            m_stack.push_back(Level{task.fd, task.dev, task.ino, task.in_child, std::move(task.subdirs)});
            if (task.child) {
                m_part.active = true;
                m_part.shared = task.child;
            }
        }
        while (!m_stack.empty()) {
            Level& top = m_stack.back();
            if (top.pending.empty()) {
                leave();
                continue;
            }
            Subdir next = std::move(top.pending.back());
            top.pending.pop_back();
            --m_pending;
            if (cancelled(m_walk.cancel)) return;
            const bool starts_child = !top.in_child;
            if (starts_child) begin_child(next);
            int fd = open_dir_at(top.fd, next.name.c_str(), O_NOFOLLOW);
            if (fd < 0 && starts_child) end_child(); // unreadable: only its own blocks
            if (fd >= 0 && !enter(fd, next.dev, next.ino, true)) return;
        }
    }

  private:
    // Pushes the directory and reads it; false once cancelled.
    bool enter(int fd, dev_t dev, ino_t ino, bool in_child) {
        if (m_stack.size() >= kOpenLevels) {
            Level& oldest = m_stack[m_stack.size() - kOpenLevels];
            if (oldest.fd >= 0) close(oldest.fd);
            oldest.fd = -1;
        }
        m_stack.push_back(Level{fd, dev, ino, in_child, {}});
        if (!read_entries(m_stack.back())) return false;
        if (m_walk.pool) share();
        return true;
    }

    bool read_entries(Level& level) {
        for (;;) {
            long n = getdents64(level.fd, m_buffer, kDirentBuffer);
            if (n <= 0) return !cancelled(m_walk.cancel);
            for (long pos = 0; pos < n;) {
                const auto* e = reinterpret_cast<const dirent64*>(m_buffer + pos);
                pos += e->d_reclen;
                if (cancelled(m_walk.cancel)) return false;
                if (!su::is_dot_or_dotdot(e->d_name)) count(level, e->d_name);
            }
        }
    }

    // A symbolic link is never followed, but its own blocks (a long target needs one) are
    // freed with the folder and counted, as du counts them. A directory on another mount is
    // left out whole: a deletion leaves it where it is.
    void count(Level& level, const char* name) {
        struct statx sx;
        if (!statx_at(level.fd, name, sx)) return;
        const bool is_dir = S_ISDIR(sx.stx_mode);
        const dev_t dev = mounts::device_of(sx);
        if (is_dir && (!m_walk.territory.admits(sx) || m_walk.territory.is_bound(level.fd, name, dev, sx.stx_ino)))
            return;
        const time_t mtime = sx.stx_mtime.tv_sec;
        if (!S_ISLNK(sx.stx_mode) && mtime > m_newest) m_newest = mtime;
        const auto blocks = static_cast<int64_t>(sx.stx_blocks);
        if (is_dir) {
            m_total += blocks * 512;
            level.pending.push_back(Subdir{name, dev, sx.stx_ino, blocks * 512, mtime});
            ++m_pending;
        } else if (sx.stx_nlink < 2) {
            m_total += blocks * 512;
        } else {
            m_links.add(dev, sx.stx_ino, blocks, sx.stx_nlink);
        }
        if (level.in_child) {
            if (m_part.active) add_to_part(sx, is_dir, blocks, mtime);
        } else if (!is_dir && !left_out(m_walk.gather, name)) {
            // A file of the folder itself is a child whole at once; alone, it counts fully.
            m_largest.add(inside::Child{name, blocks * 512, mtime});
        }
    }

    void add_to_part(const struct statx& sx, bool is_dir, int64_t blocks, time_t mtime) {
        if (!S_ISLNK(sx.stx_mode) && mtime > m_part.newest) m_part.newest = mtime;
        if (is_dir || sx.stx_nlink < 2) m_part.bytes += blocks * 512;
        else m_part.links.add(mounts::device_of(sx), sx.stx_ino, blocks, sx.stx_nlink);
    }

    // Starts the sums of a child of the measured folder, which this walker enters now.
    void begin_child(const Subdir& child) {
        m_part = Part{};
        if (left_out(m_walk.gather, child.name.c_str())) return;
        m_part.active = true;
        m_part.name = child.name;
        m_part.bytes = child.bytes;
        m_part.newest = child.mtime;
    }

    // Ends this walker's part of the child it is in: the child goes on the list once no other
    // walker still holds a part of it.
    void end_child() {
        if (!m_part.active) return;
        Part part = std::move(m_part);
        m_part = Part{};
        if (!part.shared) {
            const int64_t bytes = part.bytes + linked_bytes(part.links);
            m_largest.add(inside::Child{std::move(part.name), bytes, part.newest});
            return;
        }
        std::lock_guard<std::mutex> lock(m_walk.sums_mutex);
        SharedChild& c = *part.shared;
        c.bytes += part.bytes;
        c.newest = std::max(c.newest, part.newest);
        c.links.absorb(std::move(part.links));
        if (--c.parts > 0) return;
        m_largest.add(inside::Child{std::move(c.name), c.bytes + linked_bytes(c.links), c.newest});
        m_walk.shared_children.remove_if([&](const SharedChild& s) { return &s == &c; });
    }

    // The child this walker is in, as the walkers that take parts of it share it; the caller
    // holds the lock.
    SharedChild* shared_part() {
        if (!m_part.shared) {
            m_walk.shared_children.emplace_back();
            SharedChild& c = m_walk.shared_children.back();
            c.name = std::move(m_part.name);
            c.parts = 1;
            m_part.shared = &c;
        }
        return m_part.shared;
    }

    // Hands the helpers that would start now a part each of the subdirectories not entered
    // yet, splitting each level evenly between them and this walker, shallowest levels first.
    void share() {
        int wanted = m_walk.pool->wanted();
        for (size_t i = 0; i < m_stack.size() && wanted > 0 && m_pending > 1; ++i) {
            Level& level = m_stack[i];
            if (level.fd < 0 || level.pending.empty()) continue;
            const size_t part = (level.pending.size() + wanted) / (wanted + 1);
            while (!level.pending.empty() && wanted > 0 && m_pending > 1) {
                const size_t n = std::min({part, level.pending.size(), m_pending - 1});
                // Out of descriptors: this walker keeps the subtrees and visits them itself.
                int fd = fcntl(level.fd, F_DUPFD_CLOEXEC, 0);
                if (fd < 0) return;
                auto first = level.pending.begin(), last = first + static_cast<std::ptrdiff_t>(n);
                Task task{fd, level.dev, level.ino,
                          std::vector<Subdir>(std::make_move_iterator(first), std::make_move_iterator(last)),
                          level.in_child, handed_part(level)};
                level.pending.erase(first, last);
                m_pending -= n;
                --wanted;
                SharedWalk* walk = &m_walk;
                m_walk.pool->offer(m_walk.spread,
                                   [walk, task = std::move(task)]() mutable { walk_task(*walk, task); });
            }
        }
    }

    // Closes the finished top level, first re-opening an evicted parent through "..". A parent
    // that is no longer the directory we came from (the tree moved) is given up with what is
    // left of it: the result is then a lower bound.
    void leave() {
        Level& done = m_stack.back();
        if (done.in_child && (m_stack.size() == 1 || !m_stack[m_stack.size() - 2].in_child)) end_child();
        if (m_stack.size() >= 2) {
            Level& parent = m_stack[m_stack.size() - 2];
            if (parent.fd < 0) {
                parent.fd = done.fd >= 0 ? open_dir_at(done.fd, "..", 0) : -1;
                struct stat st;
                if (parent.fd >= 0 &&
                    (fstat(parent.fd, &st) != 0 || st.st_dev != parent.dev || st.st_ino != parent.ino)) {
                    close(parent.fd);
                    parent.fd = -1;
                }
                if (parent.fd < 0) {
                    m_pending -= parent.pending.size();
                    parent.pending.clear();
                }
            }
        }
        if (done.fd >= 0) close(done.fd);
        m_stack.pop_back();
    }

    // A task of subdirectories inside the child this walker is in holds a part of that child.
    SharedChild* handed_part(const Level& level) {
        if (!level.in_child || !m_part.active) return nullptr;
        std::lock_guard<std::mutex> lock(m_walk.sums_mutex);
        SharedChild* c = shared_part();
        ++c->parts;
        return c;
    }

    // What this walker has summed of the child of the measured folder that it is in.
    struct Part {
        bool active = false; // false: in none, or in one left off the list
        std::string name;
        int64_t bytes = 0;
        time_t newest = 0;
        hardlinks::Collector links;
        SharedChild* shared = nullptr; // null while no other walker holds a part of it
    };

    SharedWalk& m_walk;
    int64_t m_total = 0;
    time_t m_newest = 0;
    size_t m_pending = 0; // subdirectories queued on all levels
    hardlinks::Collector m_links;
    Part m_part;
    inside::Largest m_largest;
    char* m_buffer;
    std::vector<Level> m_stack;
};

// Walks one task; the directories in it were counted by whoever found them.
void walk_task(SharedWalk& walk, Task& task) {
    if (cancelled(walk.cancel)) {
        close(task.fd);
        return;
    }
    SizeWalk(walk).run(task);
}

// The open directory of the item and its territory: the parent is opened first, so that the
// item is judged against the mount it is found on. -1 when it cannot be opened or lies outside.
int open_item(const std::string& dir, mounts::Territory& territory, struct statx& sx) {
    std::string parent = parent_of(dir), name = basename_of(dir);
    if (parent.empty() || name.empty() || name == "." || name == "..") {
        parent = dir;
        name = ".";
    }
    int up = open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (up < 0) return -1;
    territory = mounts::Territory::of(up, name.c_str());
    int fd = open_dir_at(up, name.c_str(), O_NOFOLLOW);
    close(up);
    if (fd >= 0 && (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &sx) != 0 || !territory.holds(fd, sx))) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Adds the contents of the directory `dir` (scan form) to m.
void walk_size(const std::string& dir, scanner::Measure& m, const std::atomic<bool>* cancel,
               const scanner::Gather& gather) {
    if (cancelled(cancel)) return;
    mounts::Territory territory;
    struct statx sx;
    int fd = open_item(dir, territory, sx);
    if (fd < 0) return;
    SharedWalk walk(HelperPool::for_this_thread(), cancel, std::move(territory), gather);
    {
        HelperPool::Walking walking(walk.pool);
        Task root{fd, static_cast<dev_t>(mounts::device_of(sx)), sx.stx_ino, {}};
        walk_task(walk, root);
    }
    if (walk.pool) walk.pool->settle(walk.spread);
    m.bytes += walk.total + walk.links.finish(m.linked);
    m.newest_mtime = std::max(m.newest_mtime, walk.newest);
    if (gather.children) m.largest = std::make_shared<const inside::Largest>(std::move(walk.largest));
}

// =============================================================================
// Listing
// =============================================================================

// Names the project search never enters or reports, at any depth.
const char* const kAlwaysSkip[] = {".git", ".svn", ".hg", ".cache", ".Trash", ".terraform"};

bool has_name(const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool always_skipped(const char* name) {
    for (const char* skip : kAlwaysSkip)
        if (std::strcmp(skip, name) == 0) return true;
    return false;
}

// The entry's second line: its path, or the path its own file names (a pipenv environment's
// project folder).
std::string detail_for(const CategoryDef& def, const std::string& path) {
    if (def.detail_file.empty()) return path;
    const std::string text = tool_settings::read_small(su::join_path(path, def.detail_file), 4096);
    const std::string named = su::trimmed(text.substr(0, text.find('\n')));
    return !named.empty() && named[0] == '/' && su::is_valid_utf8(named) ? named : path;
}

// Build numbers and versions: digits and dots, beginning with a digit ("241.14494.240").
bool version_like(const char* name) {
    if (!(name[0] >= '0' && name[0] <= '9')) return false;
    for (const char* p = name; *p; ++p)
        if (!(*p == '.' || (*p >= '0' && *p <= '9'))) return false;
    return true;
}

// Whether a child of the category's folder is one of its entries by name.
bool listed_name(const CategoryDef& def, const char* name) {
    return name[0] != '.' && !has_name(def.left_out, name) && (!def.versions_only || version_like(name));
}

std::vector<ScannedInfo> children(const CategoryDef& def, bool dirs_only, const std::atomic<bool>* cancel) {
    std::vector<ScannedInfo> out;
    const std::string dir = to_scan_path(def.path);
    DIR* d = opendir_noatime(dir);
    if (!d) return out;
    while (dirent* e = next_entry(d, cancel)) {
        if (!listed_name(def, e->d_name)) continue;
        Stat st = stat_at(dirfd(d), e->d_name);
        if (!st.ok || st.is_link || (dirs_only && !st.is_dir)) continue;
        std::string path = to_display_path(su::join_path(dir, e->d_name));
        std::string detail = detail_for(def, path);
        out.push_back(ScannedInfo{std::move(path), e->d_name, std::move(detail), st.mtime, {}, {}, {}});
    }
    closedir(d);
    return out;
}

// Whether a directory `level` levels below the category's folder is taken: one of its entries
// at the deepest level, a folder to enter above it.
bool nested_name(const CategoryDef& def, const char* name, int level) {
    const bool deepest_named = level == def.nest_depth && has_name(def.names, name);
    if ((name[0] == '.' && !deepest_named) || (level == 1 && has_name(def.left_out, name))) return false;
    if (level == 1 && !def.first_level.empty() &&
        std::none_of(def.first_level.begin(), def.first_level.end(),
                     [name](const std::string& p) { return fnmatch(p.c_str(), name, 0) == 0; }))
        return false;
    if (level == def.nest_depth - 1 && !su::starts_with(name, def.parent_prefix)) return false;
    if (level < def.nest_depth) return true;
    return (def.names.empty() || has_name(def.names, name)) && (!def.versions_only || version_like(name));
}

// A nested place whose first level holds only the folders of named apps.
bool named_apps(const CategoryDef& def) {
    return def.listing == ListingKind::NestedDirectories && !def.first_level.empty();
}

// The directories def.nest_depth levels below def.path, each named by its path below it.
void nested_find(const CategoryDef& def, const std::string& dir, const std::string& shown, int level,
                 std::vector<ScannedInfo>& out, const std::atomic<bool>* cancel) {
    DIR* d = opendir_noatime(dir);
    if (!d) return;
    while (dirent* e = next_entry(d, cancel)) {
        if (!nested_name(def, e->d_name, level)) continue;
        Stat st = stat_at(dirfd(d), e->d_name);
        if (!st.ok || st.is_link || !st.is_dir) continue;
        const std::string child = su::join_path(dir, e->d_name);
        if (level == 1 && named_apps(def) && !deletion_guard::may_list(to_display_path(child), false)) continue;
        const std::string name = shown.empty() ? std::string(e->d_name) : shown + "/" + e->d_name;
        if (level < def.nest_depth) {
            nested_find(def, child, name, level + 1, out, cancel);
            continue;
        }
        std::string path = to_display_path(child);
        std::string detail = detail_for(def, path);
        out.push_back(ScannedInfo{std::move(path), name, std::move(detail), st.mtime, {}, {}, {}});
    }
    closedir(d);
}

// The files beside each entry that belong to it ("Pixel.ini" beside "Pixel.avd") become its
// companions and are no entries of their own. A companion without its entry stays an entry.
void attach_companions(const CategoryDef& def, std::vector<ScannedInfo>& list) {
    if (def.companion_suffixes.empty()) return;
    std::vector<std::string> taken;
    for (ScannedInfo& e : list) {
        if (!su::ends_with(e.path, def.entry_suffix) || su::basename_of(e.path) == def.entry_suffix) continue;
        const std::string stem = e.path.substr(0, e.path.size() - def.entry_suffix.size());
        for (const std::string& suffix : def.companion_suffixes) {
            const std::string companion = stem + suffix;
            Stat st = lstat_of(to_scan_path(companion));
            if (companion == e.path || !st.ok || st.is_link) continue;
            e.companions.push_back(companion);
            taken.push_back(companion);
        }
    }
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const ScannedInfo& e) { return has_name(taken, e.path.c_str()); }),
               list.end());
}

// A hit is named after the project holding it: P/node_modules, P/.angular/cache.
ScannedInfo hit_in(const std::string& project_dir, const std::string& rel, time_t mtime) {
    std::string project = to_display_path(project_dir);
    std::string holder = basename_of(project);
    std::string shown = holder.empty() ? rel : holder + "/" + rel;
    return ScannedInfo{to_display_path(su::join_path(project_dir, rel)), std::move(shown), std::move(project), mtime,
                       {}, {}, {}};
}

ScannedInfo hit_info(const std::string& hit_path, const char* name, time_t mtime) {
    return hit_in(parent_of(hit_path), name, mtime);
}

// The entry of a project row's names that a folder's name is: the name itself, a shell pattern
// it matches, or a path ("a/b") that begins with it; null when none.
const std::string* hit_name(const std::vector<std::string>& names, const char* name) {
    for (const std::string& n : names) {
        const size_t slash = n.find('/');
        if (slash != std::string::npos ? n.compare(0, slash, name) == 0 && std::strlen(name) == slash
                                       : n == name || (n.find('*') != std::string::npos &&
                                                       fnmatch(n.c_str(), name, FNM_PERIOD) == 0))
            return &n;
    }
    return nullptr;
}

// The entries of a directory the search read: their names, and the types the directory records.
struct Entries {
    std::vector<std::string> names;
    std::vector<unsigned char> types;
};

// Whether entry k is a directory itself (not a link to one). The type the directory records
// for it answers without a stat; only file systems that record none need one.
bool is_real_dir(DIR* d, const Entries& e, size_t k) {
    if (e.types[k] != DT_UNKNOWN) return e.types[k] == DT_DIR;
    Stat st = stat_at(dirfd(d), e.names[k].c_str());
    return st.ok && st.is_dir;
}

// What one searcher found, and the findings of the subtrees it handed to helpers: those
// belong before found[at], so that the result keeps the order of a search on one thread.
struct SearchOut {
    std::vector<ScannedInfo> found;
    std::vector<std::pair<size_t, std::unique_ptr<SearchOut>>> handed;
};

// The state one search shares between its searchers.
struct SharedSearch {
    const CategoryDef& def;
    const std::atomic<bool>* cancel;
    HelperPool* pool; // null: no helpers
    Spread spread;
    std::unordered_set<std::string> not_searched; // scan form
    const std::vector<std::string>* files = nullptr; // regular files to report too; null: none
};

void search_dir(DIR* d, const std::string& dir, int depth, SearchOut& out, SharedSearch& s);

// Gives the child directory to an idle helper, if there is one; true when it is taken care of.
bool hand_over(DIR* d, const char* name, const std::string& child, int depth, SearchOut& out,
               SharedSearch& s) {
    if (!s.pool || s.pool->wanted() <= 0) return false;
    int fd = open_dir_at(dirfd(d), name, O_NOFOLLOW);
    if (fd < 0) return true; // nothing to search, as when this thread cannot open it
    auto sub = std::make_unique<SearchOut>();
    SearchOut* into = sub.get();
    out.handed.emplace_back(out.found.size(), std::move(sub));
    SharedSearch* shared = &s;
    s.pool->offer(s.spread, [fd, child, depth, into, shared] {
        if (DIR* sub_dir = stream_of(fd)) {
            search_dir(sub_dir, child, depth, *into, *shared);
            closedir(sub_dir);
        }
    });
    return true;
}

// The entries of `d`, read first: whether the folder is an installed tool's decides before any
// of them is reported or entered.
Entries entries_of(DIR* d, const std::atomic<bool>* cancel) {
    Entries out;
    while (dirent* e = next_entry(d, cancel))
        if (!su::is_dot_or_dotdot(e->d_name)) {
            out.names.emplace_back(e->d_name);
            out.types.push_back(e->d_type);
        }
    return out;
}

// A file the search looks for, when it is a regular one: named after its folder, like a hit.
void take_file(DIR* d, const std::string& dir, const char* name, SearchOut& out) {
    struct stat st;
    if (fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
    out.found.push_back(hit_info(su::join_path(dir, name), name, st.st_mtime));
}

// Whether a folder of that name beside these entries is a hit: some names are hits only beside a
// tool's file ("bin" beside a .csproj).
bool wanted_beside(const CategoryDef& def, const char* name, const Entries& entries) {
    for (const auto& [hit, patterns] : def.only_beside) {
        if (hit != name) continue;
        for (const std::string& file : entries.names)
            for (const std::string& p : patterns)
                if (fnmatch(p.c_str(), file.c_str(), FNM_PERIOD) == 0) return true;
        return false;
    }
    return true;
}

// Reports the hit `rel` ("node_modules", ".angular/cache") below the folder `dir`, when it is a
// folder (no link followed on the way).
void take_hit(DIR* d, const std::string& dir, const char* name, const std::string& rel, SearchOut& out) {
    const size_t slash = rel.find('/');
    const std::string below = slash == std::string::npos ? std::string(name) : name + rel.substr(slash);
    Stat st = stat_at(dirfd(d), below.c_str());
    if (st.ok && st.is_dir) out.found.push_back(hit_in(dir, below, st.mtime));
}

// A folder that a build tool's own file marks (CMakeCache.txt), outside the sources it was built from.
bool marked_build(const CategoryDef& def, const Entries& entries) {
    if (def.marked_by.empty()) return false;
    bool marked = false;
    for (const std::string& n : entries.names) {
        if (has_name(def.source_files, n.c_str())) return false;
        marked = marked || has_name(def.marked_by, n.c_str());
    }
    return marked;
}

// Searches the open directory `d` (`dir` in scan form, `depth` levels below the root).
// Children are opened relative to `d` without following links. Only hits are stat'ed, for
// their time: the search reads names, and most of what it reads is not a directory. Nothing
// below the root that is a tool's installation or another row's place is entered.
void search_dir(DIR* d, const std::string& dir, int depth, SearchOut& out, SharedSearch& s) {
    const CategoryDef& def = s.def;
    const Entries entries = entries_of(d, s.cancel);
    if (depth > 0 && installations::recognise(dirfd(d), entries.names)) return;
    if (depth > 0 && marked_build(def, entries)) {
        struct stat st;
        if (fstat(dirfd(d), &st) == 0) out.found.push_back(hit_info(dir, basename_of(dir).c_str(), st.st_mtime));
        return;
    }
    for (size_t k = 0; k < entries.names.size(); ++k) {
        const char* name = entries.names[k].c_str();
        if (cancelled(s.cancel)) continue;
        if (!is_real_dir(d, entries, k)) {
            if (s.files && has_name(*s.files, name)) take_file(d, dir, name, out);
            continue;
        }
        if (depth == 0 && has_name(catalog::recursive_skip(), name)) continue;
        if (always_skipped(name) || installations::named(name)) continue;
        std::string child = su::join_path(dir, name);
        if (s.not_searched.count(child)) continue;
        if (const std::string* hit = hit_name(def.names, name)) {
            if (wanted_beside(def, name, entries)) take_hit(d, dir, name, *hit, out);
            continue;
        }
        if (hit_name(catalog::recursive_claimed(), name)) continue;
        if (depth + 1 > def.max_depth || cancelled(s.cancel)) continue;
        if (hand_over(d, name, child, depth + 1, out, s)) continue;
        if (DIR* sub = open_child(d, name)) {
            search_dir(sub, child, depth + 1, out, s);
            closedir(sub);
        }
    }
}

// Appends the findings in search order; the nesting is bounded by the search depth.
void flatten(SearchOut& out, std::vector<ScannedInfo>& into) {
    size_t next = 0;
    for (auto& [at, sub] : out.handed) {
        while (next < at) into.push_back(std::move(out.found[next++]));
        flatten(*sub, into);
    }
    while (next < out.found.size()) into.push_back(std::move(out.found[next++]));
}

// Recursion depth is bounded by def.max_depth; idle helpers search whole subtrees.
void recursive_find(const std::string& dir, const CategoryDef& def, int depth, std::vector<ScannedInfo>& out,
                    const std::atomic<bool>* cancel, const std::vector<std::string>* files = nullptr) {
    if (depth > def.max_depth || cancelled(cancel)) return;
    DIR* d = opendir_noatime(dir);
    if (!d) return;
    SharedSearch search{def, cancel, HelperPool::for_this_thread(), {}, {}, files};
    for (const std::string& p : def.not_searched) search.not_searched.insert(to_scan_path(p));
    SearchOut found;
    {
        HelperPool::Walking walking(search.pool);
        search_dir(d, dir, depth, found, search);
    }
    closedir(d);
    if (search.pool) search.pool->settle(search.spread);
    flatten(found, out);
}

// What the deletion compares with: the way to each entry and companion, as it is right after the
// listing found them. Only the project search starts at a folder that is not a tool's.
void record_ways(const CategoryDef& def, std::vector<ScannedInfo>& list) {
    lineage::Recorder recorder(def.path, def.listing != ListingKind::Recursive);
    for (ScannedInfo& e : list) {
        e.seen = recorder.of(e.path);
        for (const std::string& companion : e.companions) e.companions_seen.push_back(recorder.of(companion));
    }
}

std::vector<ScannedInfo> self_folder(const CategoryDef& def) {
    Stat st = lstat_of(to_scan_path(def.path));
    if (!st.ok || !st.is_dir) return {};
    return {ScannedInfo{def.path, basename_of(def.path), def.path, st.mtime, {}, {}, {}}};
}

// =============================================================================
// Deadlines
// =============================================================================

// Owned jointly by the waiting caller and the job: whichever lets go last frees it.
template <class T> struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    T value{};
    std::exception_ptr failure; // what the job threw instead of a value
};

// How often a wait looks at the cancel and out-of-time flags: a signal handler can set them but
// cannot wake a waiting thread.
constexpr std::chrono::milliseconds kFlagPoll{50};

} // namespace

namespace scanner {

Measure measure(const std::string& path, const std::atomic<bool>* cancel, const Gather& gather) {
    Measure m;
    const std::string scan = to_scan_path(path);
    Stat st = lstat_of(scan);
    if (!st.ok || st.is_link) return m;
    m.newest_mtime = st.mtime;
    if (st.is_dir) {
        m.bytes = st.bytes();
        walk_size(scan, m, cancel, gather);
    } else if (st.nlink < 2) {
        m.bytes = st.bytes();
    } else { // a single file counts fully, whatever its link count; its other links may lie outside
        hardlinks::Collector links;
        links.add(st.dev, st.ino, st.blocks, st.nlink);
        m.bytes = links.finish(m.linked);
    }
    return m;
}

int64_t size(const std::string& path, const std::atomic<bool>* cancel) {
    return measure(path, cancel, Gather{false, {}}).bytes;
}

namespace {

// The entries of the category's folder at `def.path`.
std::vector<ScannedInfo> list_place(const CategoryDef& def, const std::atomic<bool>* cancel) {
    // A place linked to "/" or a system folder would offer every folder there as a leftover. A
    // folder the guard keeps whole (~/snap) may still hold the named apps' caches: each app's
    // folder is judged instead.
    if (!named_apps(def) && !deletion_guard::may_list(def.path, def.listing == ListingKind::Recursive)) return {};
    std::vector<ScannedInfo> out;
    switch (def.listing) {
    case ListingKind::ChildDirectories:
        out = children(def, true, cancel);
        break;
    case ListingKind::ChildItems:
        out = children(def, false, cancel);
        break;
    case ListingKind::SelfFolder:
        out = self_folder(def);
        break;
    case ListingKind::Recursive:
        recursive_find(to_scan_path(def.path), def, 0, out, cancel);
        break;
    case ListingKind::NestedDirectories:
        nested_find(def, to_scan_path(def.path), "", 1, out, cancel);
        break;
    }
    attach_companions(def, out);
    record_ways(def, out);
    return out;
}

} // namespace

std::vector<ScannedInfo> list(const CategoryDef& def, const std::atomic<bool>* cancel) {
    std::vector<ScannedInfo> out = list_place(def, cancel);
    for (const std::string& path : def.also_at) {
        CategoryDef at = def;
        at.path = path;
        for (ScannedInfo& info : list_place(at, cancel)) out.push_back(std::move(info));
    }
    return out;
}

std::vector<ScannedInfo> find_files(const CategoryDef& def, const std::vector<std::string>& names,
                                    const std::atomic<bool>* cancel) {
    std::vector<ScannedInfo> out;
    if (!deletion_guard::may_list(def.path, true)) return out;
    recursive_find(to_scan_path(def.path), def, 0, out, cancel, &names);
    return out;
}

bool never_searched(const char* name) { return always_skipped(name); }

std::chrono::milliseconds wait_limit(double seconds) {
    double ms = seconds * 1000.0;
    if (!(ms > 0)) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(static_cast<int64_t>(std::min(ms, 1e12))); // huge ones capped
}

template <class T>
T with_deadline(double seconds, T fallback, std::function<T()> work, const std::atomic<bool>* cancel,
                const std::atomic<bool>* out_of_time, Ending* ending) {
    Ending end = Ending::TimedOut;
    auto state = std::make_shared<Shared<T>>();
    const bool started = guard_threads::run([state, work = std::move(work)] {
        T result{};
        std::exception_ptr failure;
        try {
            result = work();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(state->m);
            state->value = std::move(result);
            state->failure = std::move(failure);
            state->done = true;
        }
        state->cv.notify_one();
    });
    if (!started) {
        if (ending) *ending = end;
        return fallback; // no thread to run it on: as if the time had run out
    }
    std::unique_lock<std::mutex> lock(state->m);
    const auto deadline = std::chrono::steady_clock::now() + wait_limit(seconds);
    for (;;) {
        if (state->done) {
            // Taken, not copied: the exception then ends on this thread, whichever thread lets
            // go of the state last.
            if (state->failure) std::rethrow_exception(std::exchange(state->failure, nullptr));
            if (ending) *ending = Ending::Done;
            return std::move(state->value);
        }
        if (cancelled(cancel)) {
            end = Ending::Cancelled;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (cancelled(out_of_time) || now >= deadline) break;
        state->cv.wait_until(lock, std::min(deadline, now + kFlagPoll));
    }
    if (ending) *ending = end;
    return fallback;
}

template bool with_deadline<bool>(double, bool, std::function<bool()>, const std::atomic<bool>*,
                                  const std::atomic<bool>*, Ending*);
template Measure with_deadline<Measure>(double, Measure, std::function<Measure()>, const std::atomic<bool>*,
                                        const std::atomic<bool>*, Ending*);
template std::vector<ScannedInfo>
with_deadline<std::vector<ScannedInfo>>(double, std::vector<ScannedInfo>,
                                        std::function<std::vector<ScannedInfo>()>, const std::atomic<bool>*,
                                        const std::atomic<bool>*, Ending*);

Measure measure_guarded(const std::string& path, double timeout_seconds, const std::atomic<bool>* cancel,
                        const std::atomic<bool>* out_of_time, Ending* ending, const Gather& gather) {
    return with_deadline<Measure>(
        timeout_seconds, Measure{}, [path, cancel, gather] { return measure(path, cancel, gather); }, cancel,
        out_of_time, ending);
}

int64_t size_guarded(const std::string& path, double timeout_seconds, const std::atomic<bool>* cancel) {
    return measure_guarded(path, timeout_seconds, cancel).bytes;
}

std::vector<ScannedInfo> list_guarded(const CategoryDef& def, double timeout_seconds,
                                      const std::atomic<bool>* cancel, const std::atomic<bool>* out_of_time,
                                      Ending* ending) {
    return with_deadline<std::vector<ScannedInfo>>(
        timeout_seconds, {}, [def, cancel] { return list(def, cancel); }, cancel, out_of_time, ending);
}

} // namespace scanner
