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
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace in_use {

namespace {

const char kInUseBy[] = "In use by %s (%s)";

// A process vanishes at any moment: every read below treats ENOENT, ESRCH and empty files as
// "gone", and only a refusal by a security policy as "cannot tell".
enum class Seen { Read, Gone, Hidden };

bool denied(int err) { return err == EACCES || err == EPERM; }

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

// The real user id from a status file, or -1.
long real_uid(const std::string& status) {
    const size_t at = status.find("\nUid:");
    return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + 5, nullptr, 10);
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

struct Reader {
    uid_t me;
    std::vector<Snapshot::Hold>& holds;
    std::vector<std::pair<pid_t, std::string>>& names;

    void hold(std::string path, pid_t pid) {
        if (!path.empty() && path[0] == '/') holds.push_back({std::move(path), pid});
    }

    // A refusal while /proc/PID still belongs to the user: the process is closed to us, by a
    // policy or by itself. Once /proc/PID belongs to someone else it made itself unreadable
    // (or started a set-user-id program), as ssh-agent does.
    Seen refused(int procfd, int err) {
        struct stat st;
        if (!denied(err) || fstat(procfd, &st) != 0 || st.st_uid != me) return Seen::Gone;
        return Seen::Hidden;
    }

    Seen open_files(int procfd, pid_t pid) {
        const int fd = openat(procfd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return refused(procfd, errno);
        DIR* d = fdopendir(fd);
        if (!d) {
            close(fd);
            return Seen::Gone;
        }
        int err = 0;
        std::string target;
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.' && link_at(dirfd(d), e->d_name, target, err)) hold(target, pid);
        closedir(d);
        return Seen::Read;
    }

    Seen process(pid_t pid) {
        const std::string dir = "/proc/" + std::to_string(pid);
        const int procfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (procfd < 0) return Seen::Gone;
        const Seen seen = process_at(procfd, pid);
        close(procfd);
        return seen;
    }

    Seen process_at(int procfd, pid_t pid) {
        std::string text;
        int err = 0;
        struct stat st;
        if (!slurp(procfd, "status", text, err) || real_uid(text) != static_cast<long>(me)) return Seen::Gone;
        // Named even when its files are closed to us: the locks it holds still count.
        if (slurp(procfd, "comm", text, err)) {
            while (!text.empty() && text.back() == '\n') text.pop_back();
            names.emplace_back(pid, text);
        }
        if (fstat(procfd, &st) != 0 || st.st_uid != me) return Seen::Gone; // not dumpable: closed to us
        if (link_at(procfd, "cwd", text, err)) hold(text, pid);
        else if (refused(procfd, err) == Seen::Hidden) return Seen::Hidden;
        if (open_files(procfd, pid) == Seen::Hidden) return Seen::Hidden;
        if (!slurp(procfd, "maps", text, err)) return refused(procfd, err);
        for (std::string& file : mapped_files(text)) hold(std::move(file), pid);
        return Seen::Read;
    }
};

// The file locks of /proc/locks held by the given processes; waiters ("->") hold nothing.
bool read_locks(std::vector<Snapshot::Lock>& locks, const std::vector<std::pair<pid_t, std::string>>& ours) {
    std::string text;
    int err = 0;
    if (!slurp(AT_FDCWD, "/proc/locks", text, err)) return false;
    size_t line = 0;
    while (line < text.size()) {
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
        if (std::binary_search(ours.begin(), ours.end(), std::make_pair(p, std::string()),
                               [](const auto& a, const auto& b) { return a.first < b.first; }))
            locks.push_back({makedev(major, minor), static_cast<ino_t>(ino), p});
    }
    return true;
}

using Lock = Snapshot::Lock;

const Lock* lock_on(const std::vector<Lock>& locks, const struct stat& st) {
    for (const Lock& l : locks)
        if (l.dev == st.st_dev && l.ino == st.st_ino) return &l;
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

std::string resolved(const std::string& scan) {
    char buf[PATH_MAX];
    return realpath(scan.c_str(), buf) ? std::string(buf) : scan;
}

} // namespace

std::string Answer::holder() const {
    return state == State::Held ? name + " (" + std::to_string(pid) + ")" : std::string();
}

Snapshot Snapshot::take() {
    Snapshot s;
    // A Flatpak has a process namespace of its own: the user's other programs are not in it.
    if (running_in_flatpak()) return s;
    DIR* proc = opendir("/proc");
    if (!proc) return s;
    Reader reader{getuid(), s.m_holds, s.m_names};
    const pid_t self = getpid();
    bool saw_self = false;
    int read = 0, hidden = 0;
    while (const dirent* e = readdir(proc)) {
        const pid_t pid = pid_of(e->d_name);
        if (pid == self) {
            saw_self = true;
        } else if (pid > 0) {
            const Seen seen = reader.process(pid);
            read += seen == Seen::Read;
            hidden += seen == Seen::Hidden;
        }
    }
    closedir(proc);
    std::sort(s.m_holds.begin(), s.m_holds.end(), [](const Hold& a, const Hold& b) { return a.path < b.path; });
    std::sort(s.m_names.begin(), s.m_names.end());
    // Without our own entry this is no process table of our namespace. A few processes that
    // keep themselves closed (an agent holding keys) are passed over; when every other one is
    // closed to us, a policy is hiding them (as in a Snap) and nothing can be told.
    s.m_known = saw_self && !(hidden > 0 && read == 0) && read_locks(s.m_locks, s.m_names);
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

Answer Snapshot::lock_below(const std::string& real) const {
    Answer free;
    free.state = State::Free;
    struct stat st;
    if (m_locks.empty() || lstat(real.c_str(), &st) != 0) return free;
    if (const Lock* l = lock_on(m_locks, st)) return held_by(l->pid);
    if (!S_ISDIR(st.st_mode) ||
        std::none_of(m_locks.begin(), m_locks.end(), [&](const Lock& l) { return l.dev == st.st_dev; }))
        return free;
    const int fd = open(real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const Lock* l = fd < 0 ? nullptr : locked_in(fd, 0, m_locks);
    return l ? held_by(l->pid) : free;
}

std::string Snapshot::real_path(const std::string& display_path) const {
    const std::string scan = to_scan_path(display_path);
    const size_t slash = scan.rfind('/');
    struct stat st;
    // A link resolves to where it points; anything else is its folder's real path and its name.
    if (slash == std::string::npos || slash == 0 || lstat(scan.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
        return resolved(scan);
    const std::string folder = scan.substr(0, slash), name = scan.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return resolved(scan);
    {
        std::lock_guard<std::mutex> lock(m_folders->m);
        auto it = m_folders->real.find(folder);
        if (it != m_folders->real.end()) return it->second == "/" ? "/" + name : it->second + "/" + name;
    }
    const std::string real = resolved(folder);
    std::lock_guard<std::mutex> lock(m_folders->m);
    m_folders->real.emplace(folder, real);
    return real == "/" ? "/" + name : real + "/" + name;
}

Answer Snapshot::holder_of(const std::string& path) const {
    if (!m_known) return Answer{};
    const std::string real = real_path(path);
    const std::string below = real == "/" ? real : real + "/";
    auto by_path = [](const Hold& h, const std::string& p) { return h.path < p; };
    auto exact = std::lower_bound(m_holds.begin(), m_holds.end(), real, by_path);
    if (exact != m_holds.end() && exact->path == real) return held_by(exact->pid);
    auto inside = std::lower_bound(m_holds.begin(), m_holds.end(), below, by_path);
    if (inside != m_holds.end() && su::starts_with(inside->path, below)) return held_by(inside->pid);
    return lock_below(real);
}

Answer check(const std::string& path) { return Snapshot::take().holder_of(path); }

deletion::Reason refusal(const std::string& path) {
    const Answer a = check(path);
    if (a.state != State::Held) return {};
    return {kInUseBy, {a.name, std::to_string(a.pid)}};
}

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
