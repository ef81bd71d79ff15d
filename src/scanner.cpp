// Sections: File-system primitives · Helper threads · Measuring · Listing · Deadlines
#include "scanner.h"

#include "paths.h"
#include "strutil.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_set>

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

// Hard links already counted within one measurement.
struct LinkSet {
    std::unordered_set<uint64_t> seen;

    bool first_time(dev_t dev, ino_t ino) {
        uint64_t key = (static_cast<uint64_t>(dev) << 32) ^ static_cast<uint64_t>(ino);
        return seen.insert(key).second;
    }
};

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
// Helper threads
// =============================================================================

// Work that one caller spreads over the helpers: what no helper has taken yet, and how much
// they are still doing. Guarded by the pool's mutex.
struct Spread {
    std::vector<std::function<void()>> queued;
    int running = 0;
    std::condition_variable settled;
};

// Helper threads shared by every measurement and search of the process that runs at one
// priority: a helper is started by a thread of that priority and inherits it, so the scan's
// helpers run at the scan's nice value. They wait for work for the rest of the process.
// The caller that spreads work always does its own share too, so it progresses even while
// every helper is busy elsewhere.
class HelperPool {
  public:
    // The pool of the calling thread's priority, started on first use; null on one core.
    static HelperPool* for_this_thread();

    // How many more jobs idle helpers could take now.
    int wanted() const {
        return m_idle.load(std::memory_order_relaxed) - m_queued.load(std::memory_order_relaxed);
    }

    void offer(Spread& spread, std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (spread.queued.empty()) m_spreads.push_back(&spread);
            spread.queued.push_back(std::move(job));
            ++m_queued;
        }
        m_work.notify_one();
    }

    // Runs here what no helper took, then waits until the helpers have done the rest.
    void settle(Spread& spread) {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (!spread.queued.empty()) {
                std::function<void()> job = take(spread);
                lock.unlock();
                job();
                lock.lock();
            } else if (spread.running > 0) {
                spread.settled.wait(lock);
            } else {
                return;
            }
        }
    }

  private:
    explicit HelperPool(int helpers) {
        for (int i = 0; i < helpers; ++i) std::thread([this] { serve(); }).detach();
    }

    // The caller holds m_mutex; spread has queued jobs.
    std::function<void()> take(Spread& spread) {
        std::function<void()> job = std::move(spread.queued.back());
        spread.queued.pop_back();
        --m_queued;
        if (spread.queued.empty()) m_spreads.erase(std::find(m_spreads.begin(), m_spreads.end(), &spread));
        return job;
    }

    void serve() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_work.wait(lock, [this] { return !m_spreads.empty(); });
            --m_idle;
            Spread& spread = *m_spreads.front();
            std::function<void()> job = take(spread);
            ++spread.running;
            lock.unlock();
            job();
            job = nullptr; // what it holds goes before the caller may return
            lock.lock();
            if (--spread.running == 0 && spread.queued.empty()) spread.settled.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::vector<Spread*> m_spreads; // spreads with queued jobs, oldest first
    std::atomic<int> m_idle{0}, m_queued{0};
};

// A walker holds at most 17 descriptors; this keeps all of them far below the usual limit of
// 1024 on machines with many cores.
constexpr int kMaxHelpers = 31;

// Pools by nice value. Never freed: detached helpers use them until the process ends.
std::mutex g_pools_mutex;
std::map<int, HelperPool*>* g_pools = nullptr;

int usable_cores() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

HelperPool* HelperPool::for_this_thread() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    std::lock_guard<std::mutex> lock(g_pools_mutex);
    if (!g_pools) {
        g_pools = new std::map<int, HelperPool*>;
        // A forked child has none of the helpers: it starts its own pools.
        pthread_atfork([] { g_pools_mutex.lock(); }, [] { g_pools_mutex.unlock(); },
                       [] {
                           g_pools = new std::map<int, HelperPool*>;
                           g_pools_mutex.unlock();
                       });
    }
    auto it = g_pools->find(nice);
    if (it != g_pools->end()) return it->second;
    const int helpers = std::min(kMaxHelpers, usable_cores() - 1);
    HelperPool* pool = nullptr;
    if (helpers > 0) {
        try {
            pool = new HelperPool(helpers);
        } catch (const std::system_error&) {
            // no threads to spare: measure alone
        }
    }
    (*g_pools)[nice] = pool;
    return pool;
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
// One measurement may spread over the helper threads: when helpers are idle, a walker hands
// them subtrees it has not entered yet (the shallowest first, as those are the largest), each
// as an open descriptor. All walkers of a measurement share its sums and its set of hard links.
constexpr size_t kOpenLevels = 16;
constexpr size_t kDirentBuffer = 64 * 1024;

struct Subdir {
    std::string name;
    dev_t dev;
    ino_t ino;
};

struct Level {
    int fd = -1; // -1 once evicted
    dev_t dev = 0;
    ino_t ino = 0;
    std::vector<Subdir> pending; // subdirectories still to visit
};

// A subtree handed to another walker: the open directory and who it is.
struct Task {
    int fd;
    dev_t dev;
    ino_t ino;
};

// The state one measurement shares between its walkers.
struct SharedWalk {
    SharedWalk(HelperPool* p, const std::atomic<bool>* c) : pool(p), cancel(c) {}

    HelperPool* pool; // null: no helpers
    const std::atomic<bool>* cancel;
    Spread spread;
    std::mutex sums_mutex; // guards links, total and newest
    LinkSet links;         // only files with two or more links
    int64_t total = 0;
    time_t newest = 0;
};

void walk_task(SharedWalk& walk, const Task& task);

class SizeWalk {
  public:
    explicit SizeWalk(SharedWalk& walk) : m_walk(walk), m_buffer(kDirentBuffer) {}
    ~SizeWalk() {
        for (Level& level : m_stack)
            if (level.fd >= 0) close(level.fd);
        std::lock_guard<std::mutex> lock(m_walk.sums_mutex);
        m_walk.total += m_total;
        m_walk.newest = std::max(m_walk.newest, m_newest);
    }
    SizeWalk(const SizeWalk&) = delete;
    SizeWalk& operator=(const SizeWalk&) = delete;

    void run(const Task& root) {
        if (!enter(root.fd, root.dev, root.ino)) return;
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
            int fd = open_dir_at(top.fd, next.name.c_str(), O_NOFOLLOW);
            if (fd >= 0 && !enter(fd, next.dev, next.ino)) return;
        }
    }

  private:
    // Pushes the directory and reads it; false once cancelled.
    bool enter(int fd, dev_t dev, ino_t ino) {
        if (m_stack.size() >= kOpenLevels) {
            Level& oldest = m_stack[m_stack.size() - kOpenLevels];
            if (oldest.fd >= 0) close(oldest.fd);
            oldest.fd = -1;
        }
        m_stack.push_back(Level{fd, dev, ino, {}});
        if (!read_entries(m_stack.back())) return false;
        if (m_walk.pool) share();
        return true;
    }

    bool read_entries(Level& level) {
        for (;;) {
            long n = getdents64(level.fd, m_buffer.data(), m_buffer.size());
            if (n <= 0) return !cancelled(m_walk.cancel);
            for (long pos = 0; pos < n;) {
                const auto* e = reinterpret_cast<const dirent64*>(m_buffer.data() + pos);
                pos += e->d_reclen;
                if (cancelled(m_walk.cancel)) return false;
                if (!su::is_dot_or_dotdot(e->d_name)) count(level, e->d_name);
            }
        }
    }

    // A symbolic link is never followed, but its own blocks (a long target needs one) are
    // freed with the folder and counted, as du counts them.
    void count(Level& level, const char* name) {
        Stat st = stat_at(level.fd, name);
        if (!st.ok) return;
        if (!st.is_link && st.mtime > m_newest) m_newest = st.mtime;
        if (st.is_dir) {
            m_total += st.bytes();
            level.pending.push_back(Subdir{name, st.dev, st.ino});
            ++m_pending;
        } else if (st.nlink < 2 || first_time(st)) {
            m_total += st.bytes();
        }
    }

    bool first_time(const Stat& st) {
        std::lock_guard<std::mutex> lock(m_walk.sums_mutex);
        return m_walk.links.first_time(st.dev, st.ino);
    }

    // Hands idle helpers subtrees from the shallowest levels, keeping one for this walker.
    void share() {
        int wanted = m_walk.pool->wanted();
        for (size_t i = 0; i < m_stack.size() && wanted > 0 && m_pending > 1; ++i) {
            Level& level = m_stack[i];
            if (level.fd < 0) continue;
            while (!level.pending.empty() && wanted > 0 && m_pending > 1) {
                const Subdir& sub = level.pending.front();
                // Out of descriptors (or gone): this walker keeps the subtree and tries itself.
                int fd = open_dir_at(level.fd, sub.name.c_str(), O_NOFOLLOW);
                if (fd < 0) return;
                SharedWalk* walk = &m_walk;
                m_walk.pool->offer(m_walk.spread,
                                   [walk, task = Task{fd, sub.dev, sub.ino}] { walk_task(*walk, task); });
                level.pending.erase(level.pending.begin());
                --m_pending;
                --wanted;
            }
        }
    }

    // Closes the finished top level, first re-opening an evicted parent through "..". A parent
    // that is no longer the directory we came from (the tree moved) is given up with what is
    // left of it: the result is then a lower bound.
    void leave() {
        Level& done = m_stack.back();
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

    SharedWalk& m_walk;
    int64_t m_total = 0;
    time_t m_newest = 0;
    size_t m_pending = 0; // subdirectories queued on all levels
    std::vector<char> m_buffer;
    std::vector<Level> m_stack;
};

// Walks one subtree; its own directory was counted by whoever found it.
void walk_task(SharedWalk& walk, const Task& task) {
    if (cancelled(walk.cancel)) {
        close(task.fd);
        return;
    }
    SizeWalk(walk).run(task);
}

// Adds the contents of `dir` (scan form) to total and newest.
void walk_size(const std::string& dir, LinkSet& links, int64_t& total, time_t& newest,
               const std::atomic<bool>* cancel) {
    if (cancelled(cancel)) return;
    int fd = open_dir_at(AT_FDCWD, dir.c_str(), O_NOFOLLOW);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return;
    }
    SharedWalk walk(HelperPool::for_this_thread(), cancel);
    walk.links = std::move(links);
    walk.total = total;
    walk.newest = newest;
    walk_task(walk, Task{fd, st.st_dev, st.st_ino});
    if (walk.pool) walk.pool->settle(walk.spread);
    links = std::move(walk.links);
    total = walk.total;
    newest = walk.newest;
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

std::string detail_for(const CategoryDef&, const std::string& path) {
    return path;
}

std::vector<ScannedInfo> children(const CategoryDef& def, bool dirs_only, const std::atomic<bool>* cancel) {
    std::vector<ScannedInfo> out;
    const std::string dir = to_scan_path(def.path);
    DIR* d = opendir_noatime(dir);
    if (!d) return out;
    while (dirent* e = next_entry(d, cancel)) {
        if (e->d_name[0] == '.') continue;
        Stat st = stat_at(dirfd(d), e->d_name);
        if (!st.ok || st.is_link || (dirs_only && !st.is_dir)) continue;
        std::string path = to_display_path(su::join_path(dir, e->d_name));
        std::string detail = detail_for(def, path);
        out.push_back(ScannedInfo{std::move(path), e->d_name, std::move(detail), st.mtime});
    }
    closedir(d);
    return out;
}

// A hit is named after the project holding it: P/node_modules.
ScannedInfo hit_info(const std::string& hit_path, const char* name, time_t mtime) {
    std::string project = to_display_path(parent_of(hit_path));
    std::string holder = basename_of(project);
    std::string shown = holder.empty() ? std::string(name) : holder + "/" + name;
    return ScannedInfo{to_display_path(hit_path), std::move(shown), std::move(project), mtime};
}

// Whether the entry is a directory itself (not a link to one). The type the directory
// records for it answers without a stat; only file systems that record none need one.
bool is_real_dir(DIR* d, const dirent* e) {
    if (e->d_type != DT_UNKNOWN) return e->d_type == DT_DIR;
    Stat st = stat_at(dirfd(d), e->d_name);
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

// Searches the open directory `d` (`dir` in scan form, `depth` levels below the root).
// Children are opened relative to `d` without following links. Only hits are stat'ed, for
// their time: the search reads names, and most of what it reads is not a directory.
void search_dir(DIR* d, const std::string& dir, int depth, SearchOut& out, SharedSearch& s) {
    const CategoryDef& def = s.def;
    while (dirent* e = next_entry(d, s.cancel)) {
        const char* name = e->d_name;
        if (su::is_dot_or_dotdot(name) || !is_real_dir(d, e)) continue;
        if (depth == 0 && has_name(catalog::recursive_skip(), name)) continue;
        if (always_skipped(name)) continue;
        std::string child = su::join_path(dir, name);
        if (has_name(def.names, name)) {
            Stat st = stat_at(dirfd(d), name);
            if (st.ok && st.is_dir) out.found.push_back(hit_info(child, name, st.mtime));
            continue;
        }
        if (has_name(catalog::recursive_claimed(), name)) continue;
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
                    const std::atomic<bool>* cancel) {
    if (depth > def.max_depth || cancelled(cancel)) return;
    DIR* d = opendir_noatime(dir);
    if (!d) return;
    SharedSearch search{def, cancel, HelperPool::for_this_thread(), {}};
    SearchOut found;
    search_dir(d, dir, depth, found, search);
    closedir(d);
    if (search.pool) search.pool->settle(search.spread);
    flatten(found, out);
}

std::vector<ScannedInfo> self_folder(const CategoryDef& def) {
    Stat st = lstat_of(to_scan_path(def.path));
    if (!st.ok || !st.is_dir) return {};
    return {ScannedInfo{def.path, basename_of(def.path), def.path, st.mtime}};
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
};

// Truncated toward zero; NaN and values below 0 mean no wait, huge ones are capped.
std::chrono::milliseconds whole_millis(double seconds) {
    double ms = seconds * 1000.0;
    if (!(ms > 0)) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(static_cast<int64_t>(std::min(ms, 1e12)));
}

} // namespace

namespace scanner {

Measure measure(const std::string& path, const std::atomic<bool>* cancel) {
    Measure m;
    const std::string scan = to_scan_path(path);
    Stat st = lstat_of(scan);
    if (!st.ok || st.is_link) return m;
    m.newest_mtime = st.mtime;
    m.bytes = st.bytes();
    if (!st.is_dir) return m; // a single file counts fully, whatever its link count
    LinkSet links;
    walk_size(scan, links, m.bytes, m.newest_mtime, cancel);
    return m;
}

int64_t size(const std::string& path, const std::atomic<bool>* cancel) {
    return measure(path, cancel).bytes;
}

std::vector<ScannedInfo> list(const CategoryDef& def, const std::atomic<bool>* cancel) {
    switch (def.listing) {
    case ListingKind::ChildDirectories:
        return children(def, true, cancel);
    case ListingKind::ChildItems:
        return children(def, false, cancel);
    case ListingKind::SelfFolder:
        return self_folder(def);
    case ListingKind::Recursive: {
        std::vector<ScannedInfo> out;
        recursive_find(to_scan_path(def.path), def, 0, out, cancel);
        return out;
    }
    }
    return {};
}

template <class T> T with_deadline(double seconds, T fallback, std::function<T()> work) {
    auto state = std::make_shared<Shared<T>>();
    try {
        std::thread([state, work = std::move(work)] {
            T result = work();
            {
                std::lock_guard<std::mutex> lock(state->m);
                state->value = std::move(result);
                state->done = true;
            }
            state->cv.notify_one();
        }).detach();
    } catch (const std::system_error&) {
        return fallback; // no thread to run it on: as if the time had run out
    }
    std::unique_lock<std::mutex> lock(state->m);
    const auto deadline = std::chrono::steady_clock::now() + whole_millis(seconds);
    while (!state->done) {
        state->cv.wait_until(lock, deadline);
        if (std::chrono::steady_clock::now() >= deadline && !state->done) return fallback;
    }
    return std::move(state->value);
}

template Measure with_deadline<Measure>(double, Measure, std::function<Measure()>);
template std::vector<ScannedInfo>
with_deadline<std::vector<ScannedInfo>>(double, std::vector<ScannedInfo>,
                                        std::function<std::vector<ScannedInfo>()>);

Measure measure_guarded(const std::string& path, double timeout_seconds, const std::atomic<bool>* cancel) {
    return with_deadline<Measure>(timeout_seconds, Measure{0, 0, true},
                                  [path, cancel] { return measure(path, cancel); });
}

int64_t size_guarded(const std::string& path, double timeout_seconds, const std::atomic<bool>* cancel) {
    return measure_guarded(path, timeout_seconds, cancel).bytes;
}

std::vector<ScannedInfo> list_guarded(const CategoryDef& def, double timeout_seconds,
                                      const std::atomic<bool>* cancel) {
    return with_deadline<std::vector<ScannedInfo>>(timeout_seconds, {},
                                                   [def, cancel] { return list(def, cancel); });
}

} // namespace scanner
