// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixture.h"

#include "catalog.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Gives tests a scratch home and child processes to run in. TempHome changes the environment of
// the whole process: it saves and clears these six variables and those the catalog lists, and
// restores them when it dies. in_child and Holder fork and talk over pipes, where closing an end
// is itself a message, so a stray copy of an end matters. The namespace and user helpers change
// the calling process with no way back, so they belong inside such a child. Paths reach shell
// commands through shq.
const char* const kEnv[6] = {"HOME",          "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                             "XDG_DATA_HOME", "XDG_STATE_HOME",  "XDG_RUNTIME_DIR"};
}

TempHome::TempHome() {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp overwrites the six X in place, so the string must be writable and holds the real
    // path afterwards. An empty TMPDIR counts as unset.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vornix-test-XXXXXX";
    if (!mkdtemp(&templ[0])) throw std::runtime_error("mkdtemp failed");
    m_path = templ;
    std::vector<std::string> names(std::begin(kEnv), std::end(kEnv));
    for (const std::string& var : catalog::relocation_variables()) names.push_back(var);
    for (const std::string& name : names) {
        const char* v = std::getenv(name.c_str());
        // The value is copied before the variable is cleared, because getenv's pointer need not
        // survive a later change. Null records "was unset", which differs from set but empty.
        m_saved.emplace_back(name, v ? strdup(v) : nullptr);
        unsetenv(name.c_str());
    }
    setenv("HOME", m_path.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_path + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (m_path + "/.cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (m_path + "/.local/share").c_str(), 1);
    setenv("XDG_STATE_HOME", (m_path + "/.local/state").c_str(), 1);
    // Of the XDG folders only this one is created; the others are just named, and a test makes
    // them when it needs them.
    mkdirs(".run");
    setenv("XDG_RUNTIME_DIR", (m_path + "/.run").c_str(), 1);
}

TempHome::~TempHome() {
    // rm cannot remove files marked immutable, so that flag is cleared first; where chattr fails,
    // its complaint is dropped and rm runs anyway.
    sh("chattr -R -i " + shq(m_path) + " 2>/dev/null; rm -rf " + shq(m_path));
    for (auto& [name, value] : m_saved) {
        if (value) setenv(name.c_str(), value, 1);
        else unsetenv(name.c_str());
        std::free(const_cast<char*>(value));
    }
}

std::string TempHome::mkdirs(const std::string& rel) const {
    std::string full = m_path + "/" + rel;
    sh("mkdir -p " + shq(full));
    return full;
}

std::string TempHome::write_file(const std::string& rel, size_t bytes) const {
    std::string full = m_path + "/" + rel;
    sh("mkdir -p " + shq(full.substr(0, full.rfind('/'))));
    std::ofstream out(full, std::ios::binary);
    std::string chunk(4096, 'x');
    // Writes in chunks of at most 4096 bytes: 10000 bytes go out as 4096, 4096 and 1808. With 0
    // the loop is skipped and the file stays empty.
    for (size_t left = bytes; left > 0;) {
        size_t n = std::min(left, chunk.size());
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    return full;
}

std::string in_child(const std::function<std::string()>& check) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        close(fds[0]);
        std::string result = check();
        if (write(fds[1], result.data(), result.size()) < 0) _exit(3);
        // _exit runs no destructors, so the child's copy of a TempHome does not delete the folder
        // the parent still uses.
        _exit(0);
    }
    // Without this the parent would hold a write end itself and the read loop below would never
    // see the end of the data.
    close(fds[1]);
    std::string out;
    char buf[512];
    // Reads to the end before waiting: a child whose result overfills the pipe would otherwise
    // block in write while the parent blocks in waitpid.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child ended abnormally (status " + std::to_string(status) + ") " + out;
    return out;
}

namespace {

// The numbers are collected first and closed afterwards, since the listing itself uses a
// descriptor. "." and ".." turn into 0 and are spared with the standard streams.
void close_all_but(int a, int b) {
    std::vector<int> fds;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (const dirent* e = readdir(d)) fds.push_back(std::atoi(e->d_name));
        closedir(d);
    }
    for (int fd : fds)
        if (fd > 2 && fd != a && fd != b) close(fd);
}

} // namespace

Holder::Holder(const char* name, const std::function<bool()>& take)
    : Holder(name, [&take](int ready, int release) {
          if (!take()) _exit(2);
          if (write(ready, "1", 1) != 1) _exit(3);
          char c;
          // Nothing is ever sent here: read returns 0 once the parent closes its end, and only an
          // interrupted read is repeated.
          while (read(release, &c, 1) < 0 && errno == EINTR) {
          }
          _exit(0);
      }) {}

Holder::Holder(const char* name, const std::function<void(int ready, int release)>& run) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
        // The child must drop its inherited copy of release[1], or its own read would never end;
        // the same goes for pipe ends of other Holders.
        close_all_but(ready[1], release[0]);
        prctl(PR_SET_NAME, name);
        run(ready[1], release[0]);
        _exit(2);
    }
    // With the parent's copy closed, a child that dies before reporting makes the read below
    // return 0, which leaves m_ready false instead of hanging.
    close(ready[1]);
    close(release[0]);
    m_release = release[1];
    char c = 0;
    m_ready = m_pid > 0 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
}

bool Holder::release() {
    if (m_pid <= 0) return false;
    const bool alive = kill(m_pid, 0) == 0;
    // Closing the pipe is what lets the child end, so it has to come before waitpid. m_pid becomes
    // -1 afterwards, so the destructor's call after an explicit release does nothing.
    close(m_release);
    int status = 0;
    const bool waited = waitpid(m_pid, &status, 0) == m_pid;
    m_pid = -1;
    return alive && waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void enter_snap(const char* real_home) {
    setenv("SNAP", "/snap/vornix/x1", 1);
    setenv("SNAP_NAME", "vornix", 1);
    setenv("SNAP_REAL_HOME", real_home, 1);
}

bool fake_hostfs() {
    struct stat st;
    if (unshare(CLONE_NEWNS) != 0) return false;
    // A new namespace can still share mount events with the old one; making the whole tree private
    // stops the tmpfs below from spreading back.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    const bool have_snapd = stat("/var/lib/snapd", &st) == 0 && S_ISDIR(st.st_mode);
    // Without a snapd folder to mount on, the tmpfs covers /var/lib, and the folder is then made
    // inside it. If it exists already, the mkdir that follows fails harmlessly.
    if (mount("tmpfs", have_snapd ? "/var/lib/snapd" : "/var/lib", "tmpfs", 0, "size=1m") != 0) return false;
    mkdir("/var/lib/snapd", 0755);
    return mkdir("/var/lib/snapd/hostfs", 0755) == 0;
}

bool date_tree(const std::string& path, const std::string& when) {
    // With -h a symbolic link is dated itself, not the file it points to.
    return sh("find " + shq(path) + " -exec touch -h -d " + shq(when) + " {} +") == 0;
}

std::string login_name() {
    const char* user = std::getenv("USER");
    if (user && *user) return user;
    const passwd* pw = getpwuid(getuid());
    return pw ? pw->pw_name : "";
}

bool private_mount_namespace() {
    return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool become_nobody(const std::function<bool()>& before) {
    const passwd* pw = getpwnam("nobody");
    if (!pw) return false;
    // The ids are copied out before the callback runs, because getpwnam's result lives in storage
    // that a later lookup may overwrite.
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    if (before && !before()) return false;
    // The user id goes last: once root is given up, the groups can no longer be changed.
    return setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0;
}

int sh(const std::string& command) {
    int status = std::system(command.c_str());
    // A command ended by a signal gives -1, which no exit status (0 to 255) can be.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string sh_out(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    for (size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
    pclose(p);
    return out;
}

std::string shq(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        // A single quote cannot stand inside single quotes, so the string is closed, an escaped
        // quote added and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}
