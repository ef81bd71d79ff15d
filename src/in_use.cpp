// SPDX-License-Identifier: GPL-3.0-or-later
#include "in_use.h"

#include "paths.h"
#include "item.h"
#include "strutil.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace in_use {

namespace {

const char kInUseBy[] = "In use by %s (%s)";

// A process vanishes at any moment: every read below treats ENOENT, ESRCH and empty files as
// "gone", and only a refusal by a security policy as "cannot tell". Closed: the process keeps
// its details from us (not dumpable, as ssh-agent and gpg-agent are).
enum class Seen { Read, Gone, Hidden, Closed };

using Object = Snapshot::Object;

bool denied(int err) { return err == EACCES || err == EPERM; }

Object object_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// The whole of a small /proc file; false when it could not be read.
bool slurp(int dirfd, const char* name, std::string& out, int& err) {
    out.clear();
    const int fd = openat(dirfd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return false;
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) {
            close(fd);
            return n == 0;
        }
        out.append(buf, static_cast<size_t>(n));
    }
}

bool link_at(int dirfd, const char* name, std::string& out, int& err) {
    char buf[PATH_MAX];
    const ssize_t n = readlinkat(dirfd, name, buf, sizeof buf);
    if (n < 0) {
        err = errno;
        return false;
    }
    out.assign(buf, static_cast<size_t>(n));
    return true;
}

pid_t pid_of(const char* name) {
    if (*name < '1' || *name > '9') return 0;
    char* end = nullptr;
    const long v = std::strtol(name, &end, 10);
    return *end == '\0' && v > 0 && v <= INT_MAX ? static_cast<pid_t>(v) : 0;
}

// The process or task ids of a /proc folder's entries.
std::vector<pid_t> ids_in(int dirfd, const char* name) {
    std::vector<pid_t> ids;
    const int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd < 0 ? nullptr : fdopendir(fd);
    if (!d) {
        if (fd >= 0) close(fd);
        return ids;
    }
    while (const dirent* e = readdir(d))
        if (const pid_t id = pid_of(e->d_name)) ids.push_back(id);
    closedir(d);
    return ids;
}

// What a status file tells: the real user id (-1 when it does not say), the command name and
// the number of threads.
struct Status {
    long uid = -1;
    std::string name;
    long threads = 0;
};

long number_after(const std::string& text, const char* field) {
    const size_t at = text.find(field);
    return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + std::strlen(field), nullptr, 10);
}

Status status_of(const std::string& text) {
    Status s;
    s.uid = number_after(text, "\nUid:");
    s.threads = number_after(text, "\nThreads:");
    // The name comes first; the kernel escapes a backslash or a line end in it, which comm has raw.
    if (su::starts_with(text, "Name:\t")) s.name = text.substr(6, text.find('\n') - 6);
    return s;
}

// The file paths of a maps file, each once.
std::vector<std::string> mapped_files(const std::string& maps) {
    std::vector<std::string> files;
    size_t line = 0;
    while (line < maps.size()) {
        size_t end = maps.find('\n', line);
        if (end == std::string::npos) end = maps.size();
        // Address, permissions, offset, device and inode hold no slash; a file's name begins with one.
        const void* at = std::memchr(maps.data() + line, '/', end - line);
        const size_t slash = at ? static_cast<size_t>(static_cast<const char*>(at) - maps.data()) : end;
        if (slash < end && (files.empty() || maps.compare(slash, end - slash, files.back()) != 0))
            files.emplace_back(maps, slash, end - slash);
        line = end + 1;
    }
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

// The folder a path lies in; "" for "/" and for a path without a folder.
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || path.find_first_not_of('/') == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The kernel's own file systems hold nothing of a home; most open files of a desktop program
// are there (/dev/null, terminals, /proc files).
bool kernel_path(const std::string& path) {
    return su::starts_with(path, "/dev/") || su::starts_with(path, "/proc/") || su::starts_with(path, "/sys/");
}

// Who gave a path: the kernel (a working folder, an open or mapped file), which names it from our
// root, or from the root of the process's namespace where ours is out of its sight; or the
// process itself (its command line, its environment), which names it from its own root.
enum class Naming { Kernel, Own };

// Where a process looks up the paths it names, in its mount namespace, and where the paths the
// kernel gives for it begin. A path met again, by this process or another one that sees the
// same, is looked up once.
class View {
public:
    // `named_root`: the process's root as the kernel names it for us ("" for ours); `origin`:
    // where the kernel's names begin, -1 when they begin at `root`.
    View(int root, int origin, Object ns, Object top, std::string named_root)
        : m_root(root), m_origin(origin), m_ns(ns), m_top(top), m_named_root(std::move(named_root)) {}
    ~View() {
        if (m_root >= 0) close(m_root);
        if (m_origin >= 0) close(m_origin);
    }
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    bool is(const Object& ns, const Object& top) const { return m_ns == ns && m_top == top; }

    // A path the kernel gave as the process names it, if it lies below the process's root.
    std::optional<std::string> as_named_here(const std::string& given) const {
        if (m_named_root.empty()) return given;
        if (given == m_named_root) return std::string("/");
        if (su::starts_with(given, m_named_root) && given[m_named_root.size()] == '/')
            return given.substr(m_named_root.size());
        return std::nullopt;
    }

    // What an absolute path names: the entry itself, or where it leads when `follow`.
    std::optional<Object> at(const std::string& path, bool follow, Naming naming) {
        auto& seen = m_seen[naming == Naming::Kernel][follow];
        auto it = seen.find(path);
        if (it != seen.end()) return it->second;
        const size_t rel = path.find_first_not_of('/');
        const int from = naming == Naming::Kernel && m_origin >= 0 ? m_origin : m_root;
        struct stat st;
        std::optional<Object> found;
        if (rel != std::string::npos && fstatat(from, path.c_str() + rel, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0)
            found = object_of(st);
        seen.emplace(path, found);
        return found;
    }

private:
    int m_root, m_origin;
    Object m_ns, m_top;
    std::string m_named_root;
    std::unordered_map<std::string, std::optional<Object>> m_seen[2][2];
};

// Where the kernel's names for a process begin: as many folders up from its root as the name
// the kernel gives that root has parts. Going up stops at our root, or, in a namespace where our
// root is not, at the namespace's own, as the kernel's naming does. -1 when that is the root.
int origin_of(int root, const std::string& named_root) {
    const long ups = std::count(named_root.begin(), named_root.end(), '/');
    if (named_root.empty() || ups == 0) return -1;
    int at = root;
    for (long i = 0; i < ups && at >= 0; ++i) {
        const int up = openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (at != root) close(at);
        at = up;
    }
    return at;
}

// Reads the processes of the user, one at a time, into what each holds.
class Reader {
public:
    Reader(Snapshot::Held& held, std::vector<std::pair<pid_t, std::string>>& names, std::vector<pid_t>& closed)
        : m_me(getuid()), m_held(held), m_names(names), m_closed(closed) {
        struct stat ns {}, top {};
        stat("/proc/self/ns/mnt", &ns);
        stat("/", &top);
        m_views.push_back(
            std::make_unique<View>(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC), -1, object_of(ns), object_of(top), ""));
    }

    Seen process(pid_t pid) {
        const std::string dir = "/proc/" + std::to_string(pid);
        const int procfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (procfd < 0) return Seen::Gone;
        const Seen seen = process_at(procfd, pid);
        close(procfd);
        return seen;
    }

private:
    // What one process holds: every object once, and the folders above each.
    struct Credit {
        pid_t pid;
        View* view;
        std::unordered_set<std::string> folders[2]; // credited already, with every folder above, per naming
        std::unordered_set<std::string> cwds;
    };

    uid_t m_me;
    Snapshot::Held& m_held;
    std::vector<std::pair<pid_t, std::string>>& m_names;
    std::vector<pid_t>& m_closed;
    std::vector<std::unique_ptr<View>> m_views; // ours first
    bool m_kcmp = true;                         // false once the kernel has no kcmp

    void credit(Credit& c, const std::optional<Object>& o) {
        if (!o) return;
        std::vector<pid_t>& pids = m_held[*o];
        if (pids.empty() || pids.back() != c.pid) pids.push_back(c.pid);
    }

    void credit_folders_above(Credit& c, const std::string& path, Naming naming) {
        for (std::string f = folder_of(path); f.size() > 1 && c.folders[naming == Naming::Kernel].insert(f).second;
             f = folder_of(f))
            credit(c, c.view->at(f, true, naming));
    }

    // What of a path counts besides the folders above it: a path the kernel gives holds no
    // link; a path named may be one (a venv's bin/python), which stands for itself and its target.
    void credit_path(Credit& c, std::string path, Naming naming) {
        static const std::string gone = " (deleted)";
        const bool deleted = su::ends_with(path, gone); // another file may have its name by now
        if (deleted) path.resize(path.size() - gone.size());
        if (path.empty() || path[0] != '/' || kernel_path(path)) return;
        if (!deleted) credit(c, c.view->at(path, false, naming));
        if (!deleted && naming == Naming::Own) credit(c, c.view->at(path, true, naming));
        credit_folders_above(c, path, naming);
    }

    // The paths a command line names: each argument, the value of NAME=VALUE and --name=VALUE,
    // each part of a colon-separated list (a class path); relative ones from the working folder.
    // A virtual environment's interpreter run by its path is named here before the kernel
    // resolved it to the system's.
    void credit_command_line(Credit& c, const std::string& cmdline, const std::string& cwd) {
        size_t at = 0;
        while (at < cmdline.size()) {
            size_t end = cmdline.find('\0', at);
            if (end == std::string::npos) end = cmdline.size();
            std::string arg = cmdline.substr(at, end - at);
            at = end + 1;
            if (arg.empty() || arg.size() >= PATH_MAX) continue;
            const size_t eq = arg.find('=');
            if (arg[0] != '/' && eq != std::string::npos) arg.erase(0, eq + 1);
            if (arg.find(':') != std::string::npos) credit_named(c, arg, cwd);
            for (size_t from = 0, to; from <= arg.size(); from = to + 1) {
                to = std::min(arg.find(':', from), arg.size());
                credit_named(c, arg.substr(from, to - from), cwd);
            }
        }
    }

    void credit_named(Credit& c, const std::string& named, const std::string& cwd) {
        if (!named.empty() && named[0] == '/') credit_path(c, named, Naming::Own);
        else if (!cwd.empty() && named.find('/') != std::string::npos) credit_path(c, cwd + "/" + named, Naming::Own);
    }

    // The folders of the virtual environment or conda environment the process runs in.
    void credit_environment(Credit& c, const std::string& environ) {
        static const char* const kNames[] = {"VIRTUAL_ENV=", "CONDA_PREFIX="};
        size_t at = 0;
        while (at < environ.size()) {
            size_t end = environ.find('\0', at);
            if (end == std::string::npos) end = environ.size();
            for (const char* name : kNames)
                if (environ.compare(at, std::strlen(name), name) == 0)
                    credit_path(c, environ.substr(at + std::strlen(name), end - at - std::strlen(name)), Naming::Own);
            at = end + 1;
        }
    }

    // Why a task's detail could not be read. The kernel gives a task that is not dumpable (or
    // that started a set-user-id program) to root: its folder of open files no longer belongs
    // to the user. A refusal of what still belongs to the user comes from a security policy.
    Seen refused(int procfd, const std::string& task, int err) {
        struct stat st;
        if (!denied(err) || fstatat(procfd, (task + "fd").c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Seen::Gone;
        return st.st_uid == m_me ? Seen::Hidden : Seen::Closed;
    }

    Seen open_files(int procfd, const std::string& task, Credit& c) {
        const int fd = openat(procfd, (task + "fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return refused(procfd, task, errno);
        DIR* d = fdopendir(fd);
        if (!d) {
            close(fd);
            return Seen::Gone;
        }
        int err = 0;
        std::string target;
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.' && link_at(dirfd(d), e->d_name, target, err)) credit_path(c, target, Naming::Kernel);
        closedir(d);
        return Seen::Read;
    }

    // Threads share one table of open files unless one unshared it; kcmp tells.
    bool shares_files(pid_t a, pid_t b) {
        if (!m_kcmp) return false;
        const long same = syscall(SYS_kcmp, a, b, KCMP_FILES, 0, 0);
        if (same < 0 && errno == ENOSYS) m_kcmp = false;
        return same == 0;
    }

    View& view_of(int procfd, const std::string& task) {
        struct stat ns, top;
        if (fstatat(procfd, (task + "ns/mnt").c_str(), &ns, 0) != 0 || fstatat(procfd, (task + "root").c_str(), &top, 0) != 0)
            return *m_views.front();
        for (const auto& v : m_views)
            if (v->is(object_of(ns), object_of(top))) return *v;
        const int root = openat(procfd, (task + "root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) return *m_views.front();
        std::string named_root;
        int err = 0;
        if (!link_at(procfd, (task + "root").c_str(), named_root, err) || named_root == "/") named_root.clear();
        m_views.push_back(
            std::make_unique<View>(root, origin_of(root, named_root), object_of(ns), object_of(top), named_root));
        return *m_views.back();
    }

    // The memory and the files of the first thread that still runs, which every thread of
    // the process shares, and its command line and environment.
    Seen whole_task(int procfd, const std::string& task, Credit& c, const std::string& cwd) {
        std::string text;
        int err = 0;
        if (!slurp(procfd, (task + "maps").c_str(), text, err)) return refused(procfd, task, err);
        for (const std::string& file : mapped_files(text)) credit_path(c, file, Naming::Kernel);
        const Seen files = open_files(procfd, task, c);
        if (files != Seen::Read) return files;
        if (slurp(procfd, (task + "cmdline").c_str(), text, err)) credit_command_line(c, text, cwd);
        if (slurp(procfd, (task + "environ").c_str(), text, err)) credit_environment(c, text);
        return Seen::Read;
    }

    Seen process_at(int procfd, pid_t pid) {
        std::string text;
        int err = 0;
        struct stat st;
        if (!slurp(procfd, "status", text, err)) return Seen::Gone;
        Status status = status_of(text);
        if (status.uid != static_cast<long>(m_me)) return Seen::Gone;
        if (status.name.find('\\') != std::string::npos && slurp(procfd, "comm", text, err))
            status.name = text.substr(0, text.find('\n'));
        // Named even when its files are closed to us: the locks it holds still count.
        m_names.emplace_back(pid, status.name);
        // Most processes have one thread, whose id is the process's; a main thread that ended
        // while another runs still counts among the threads.
        const std::vector<pid_t> tasks = status.threads == 1 ? std::vector<pid_t>{pid} : ids_in(procfd, "task");
        Credit c{pid, m_views.front().get(), {}, {}};
        pid_t first = 0; // the thread whose memory and files were read
        for (const pid_t tid : tasks) {
            const std::string task = "task/" + std::to_string(tid) + "/";
            std::string cwd;
            Seen seen = Seen::Read;
            if (!link_at(procfd, (task + "cwd").c_str(), cwd, err)) seen = refused(procfd, task, err);
            if (seen == Seen::Gone) continue; // it ended, or it is a main thread that ended while the others run
            if (seen != Seen::Read) return seen == Seen::Closed ? closed(procfd, pid, tasks) : seen;
            if (!first) c.view = &view_of(procfd, task);
            if (c.cwds.insert(cwd).second && fstatat(procfd, (task + "cwd").c_str(), &st, 0) == 0) {
                credit(c, object_of(st));
                credit_folders_above(c, cwd, Naming::Kernel);
            }
            if (!first) {
                first = tid;
                // Its command line's relative paths begin at its working folder as it names it.
                seen = whole_task(procfd, task, c, c.view->as_named_here(cwd).value_or(""));
            } else if (!shares_files(first, tid)) {
                seen = open_files(procfd, task, c);
            }
            if (seen == Seen::Hidden) return seen;
            if (seen == Seen::Closed) return closed(procfd, pid, tasks);
        }
        return first ? Seen::Read : Seen::Gone;
    }

    // A process that keeps its details closed to us (ssh-agent, gpg-agent) shows its command
    // line to everyone: what that names is all it can be judged by, besides its locks.
    Seen closed(int procfd, pid_t pid, const std::vector<pid_t>& tasks) {
        m_closed.push_back(pid);
        Credit c{pid, m_views.front().get(), {}, {}};
        std::string cmdline;
        int err = 0;
        for (const pid_t tid : tasks)
            if (slurp(procfd, ("task/" + std::to_string(tid) + "/cmdline").c_str(), cmdline, err) && !cmdline.empty()) {
                credit_command_line(c, cmdline, "");
                break;
            }
        return Seen::Closed;
    }
};

// The file locks of /proc/locks held by the given processes (sorted); waiters ("->") hold nothing.
bool read_locks(std::vector<Snapshot::Lock>& locks, const std::vector<pid_t>& lockers) {
    std::string text;
    int err = 0;
    if (!slurp(AT_FDCWD, "/proc/locks", text, err)) return false;
    size_t line = 0;
    while (line < text.size() && !lockers.empty()) {
        size_t end = text.find('\n', line);
        if (end == std::string::npos) end = text.size();
        const std::string l = text.substr(line, end - line);
        line = end + 1;
        char type[16], kind[16], mode[16];
        long pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long ino = 0;
        if (l.find("->") != std::string::npos) continue;
        if (std::sscanf(l.c_str(), "%*d: %15s %15s %15s %ld %x:%x:%lu", type, kind, mode, &pid, &major, &minor,
                        &ino) != 7 || pid <= 0)
            continue;
        const auto p = static_cast<pid_t>(pid);
        if (std::binary_search(lockers.begin(), lockers.end(), p))
            locks.push_back({{makedev(major, minor), static_cast<ino_t>(ino)}, p});
    }
    return true;
}

using Lock = Snapshot::Lock;

const Lock* lock_on(const std::vector<Lock>& locks, const struct stat& st) {
    for (const Lock& l : locks)
        if (l.file == object_of(st)) return &l;
    return nullptr;
}

// A tool marks a cache or an emulator as its own while it runs with a lock on a ".lock" file
// directly in it or in one of its folders: the first such file that is locked, looked for in
// the open directory `fd` (which this closes) and, at depth 0, in its subfolders.
const Lock* locked_in(int fd, int depth, const std::vector<Lock>& locks) {
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return nullptr;
    }
    const Lock* found = nullptr;
    while (const dirent* e = found ? nullptr : readdir(d)) {
        struct stat child;
        if (su::is_dot_or_dotdot(e->d_name)) continue;
        if (su::ends_with(e->d_name, ".lock") && fstatat(dirfd(d), e->d_name, &child, AT_SYMLINK_NOFOLLOW) == 0)
            found = lock_on(locks, child);
        if (found || depth > 0 || (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN)) continue;
        // O_NOFOLLOW and O_DIRECTORY leave out links and files that the type did not tell.
        const int sub = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) found = locked_in(sub, depth + 1, locks);
    }
    closedir(d);
    return found;
}

deletion::Reason reason(const Answer& a) { return {kInUseBy, {a.name, std::to_string(a.pid)}}; }

} // namespace

std::string Answer::holder() const {
    return state == State::Held ? name + " (" + std::to_string(pid) + ")" : std::string();
}

Snapshot Snapshot::take(const std::function<bool()>& stop) {
    Snapshot s;
    // A Flatpak has a process namespace of its own: the user's other programs are not in it.
    if (running_in_flatpak()) return s;
    DIR* proc = opendir("/proc");
    if (!proc) return s;
    std::vector<pid_t> closed;
    Reader reader(s.m_held, s.m_names, closed);
    const pid_t self = getpid();
    bool saw_self = false, stopped = false;
    int read = 0, hidden = 0;
    while (const dirent* e = readdir(proc)) {
        const pid_t pid = pid_of(e->d_name);
        if (stop && stop()) {
            stopped = true;
            break;
        }
        if (pid == self) {
            saw_self = true;
        } else if (pid > 0) {
            const Seen seen = reader.process(pid);
            read += seen == Seen::Read;
            hidden += seen == Seen::Hidden;
        }
    }
    closedir(proc);
    if (stopped) return Snapshot{};
    std::sort(s.m_names.begin(), s.m_names.end());
    std::sort(closed.begin(), closed.end());
    // Without our own entry this is no process table of our namespace. A few processes that
    // keep themselves closed (an agent holding keys) are passed over; when every other one is
    // closed to us, a policy is hiding them (as in a Snap) and nothing can be told.
    s.m_known = saw_self && !(hidden > 0 && read == 0) && read_locks(s.m_locks, closed);
    return s;
}

Snapshot Snapshot::of_process(pid_t pid) {
    Snapshot s;
    std::vector<pid_t> closed;
    Reader reader(s.m_held, s.m_names, closed);
    s.m_known = reader.process(pid) != Seen::Hidden && read_locks(s.m_locks, closed);
    return s;
}

Answer Snapshot::held_by(pid_t pid) const {
    Answer a;
    a.state = State::Held;
    a.pid = pid;
    auto it = std::lower_bound(m_names.begin(), m_names.end(), pid,
                               [](const std::pair<pid_t, std::string>& n, pid_t p) { return n.first < p; });
    if (it != m_names.end() && it->first == pid) a.name = it->second;
    return a;
}

pid_t Snapshot::lock_below(const std::string& scan_path, const Object& at, bool folder) const {
    if (std::none_of(m_locks.begin(), m_locks.end(), [&](const Lock& l) { return l.file.dev == at.dev; })) return 0;
    for (const Lock& l : m_locks)
        if (l.file == at) return l.pid;
    if (!folder) return 0;
    const int fd = open(scan_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const Lock* l = fd < 0 ? nullptr : locked_in(fd, 0, m_locks);
    return l ? l->pid : 0;
}

std::vector<pid_t> Snapshot::holders_of(const std::string& path) const {
    std::vector<pid_t> pids;
    const std::string scan = to_scan_path(path);
    struct stat st;
    // A link stands for where it leads.
    if (!m_known || stat(scan.c_str(), &st) != 0) return pids;
    auto it = m_held.find(object_of(st));
    if (it != m_held.end()) pids = it->second;
    const pid_t locker = lock_below(scan, object_of(st), S_ISDIR(st.st_mode));
    if (locker && std::find(pids.begin(), pids.end(), locker) == pids.end()) pids.push_back(locker);
    return pids;
}

Answer Snapshot::holder_of(const std::string& path) const {
    if (!m_known) return Answer{};
    const std::vector<pid_t> pids = holders_of(path);
    if (!pids.empty()) return held_by(pids.front());
    Answer free;
    free.state = State::Free;
    return free;
}

deletion::Reason Batch::refusal(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Clock::time_point now = Clock::now();
    // On a machine that reads /proc slowly the look waits nine times what it cost, so that it
    // stays a tenth of the deletion at most: a deletion that waits on the disk would otherwise
    // spend most of its time looking again.
    if (!m_taken || now - m_at > std::max<Clock::duration>(m_fresh, 9 * m_cost)) {
        m_snapshot = Snapshot::take();
        m_at = now;
        m_cost = Clock::now() - now;
        m_taken = true;
    }
    for (const pid_t pid : m_snapshot.holders_of(path)) {
        const Answer a = Snapshot::of_process(pid).holder_of(path);
        if (a.state == State::Held) return reason(a);
    }
    return {};
}

deletion::PreCheck batch_refusal() {
    auto batch = std::make_shared<Batch>();
    return [batch](const std::string& path) { return batch->refusal(path); };
}

Answer check(const std::string& path) { return Snapshot::take().holder_of(path); }

deletion::Reason refusal(const std::string& path) { return Batch().refusal(path); }

deletion::Reason reason_of(const std::string& holder) {
    // The process id is last: a command name may hold " (" itself.
    const size_t open = holder.rfind(" (");
    if (open == std::string::npos || holder.back() != ')') return {};
    return {kInUseBy, {holder.substr(0, open), holder.substr(open + 2, holder.size() - open - 3)}};
}

void mark(Item& item, const Snapshot& snapshot) {
    const Answer a = snapshot.holder_of(item.path);
    item.in_use_by = a.holder();
    item.in_use_known = a.state != State::Unknown;
}

void mark(std::vector<Item>& items, const Snapshot& snapshot, const std::function<bool(const Item&)>& look) {
    for (Item& it : items)
        if (!look || look(it)) mark(it, snapshot);
}

} // namespace in_use
