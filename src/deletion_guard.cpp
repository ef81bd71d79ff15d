#include "deletion_guard.h"

#include "paths.h"
#include "strutil.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace deletion_guard {

namespace {

const char* const kSystemRoots[] = {"/", "/home", "/root", "/var", "/opt", "/srv", "/tmp", "/media", "/mnt"};
const char* const kHomeFolders[] = {"Desktop",   "Documents", "Downloads", "Music",  "Pictures",     "Videos",
                                    "Templates", "Public",    ".config",   ".local", ".local/share", ".cache",
                                    ".ssh",      ".gnupg",    ".var",      "snap"};
// A real user-dirs.dirs is a few hundred bytes; the cap keeps a runaway file from stalling the guard.
constexpr std::size_t kUserDirsMax = 1 << 20;

bool in_protected_tree(const std::string& path) {
    for (const std::string& root : protected_trees())
        if (is_inside(path, root)) return true;
    return false;
}

// The value of one user-dirs.dirs line as a path, or "" when the line names none.
std::string user_dir_value(const std::string& line, const std::string& home) {
    if (line.empty() || line[0] == '#') return "";
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) return "";
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    if (su::starts_with(value, "$HOME/")) return normalize(home + value.substr(5));
    if (!value.empty() && value[0] == '/') return normalize(value);
    return "";
}

std::string read_user_dirs(const std::string& home) {
    std::string text;
    // Non-blocking and regular files only: a FIFO or a device placed there must not stall or flood us.
    int fd = open((home + "/.config/user-dirs.dirs").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return text;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[4096];
        for (ssize_t n; text.size() < kUserDirsMax && (n = read(fd, buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

// A path reached through a linked ancestor, judged again by where it really is.
const char* classify_resolved(const std::string& resolved, const ExactSet& exact,
                              const std::vector<mounts::Mount>& table) {
    if (exact.count(resolved) || in_protected_tree(resolved) || is_mount_point(resolved, table))
        return kProtected;
    if (is_direct_child(resolved, "/home")) return kOtherUser;
    return nullptr;
}

} // namespace

std::string normalize(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path)
        if (c != '/' || out.empty() || out.back() != '/') out += c;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::string resolve(const std::string& path) {
    char buf[PATH_MAX];
    if (!realpath(path.c_str(), buf)) return path;
    return normalize(buf);
}

bool is_mount_point(const std::string& path, const std::vector<mounts::Mount>& table) {
    for (const mounts::Mount& m : table)
        if (normalize(m.point) == path) return true;
    return false;
}

bool is_mount_point(const std::string& path) {
    return is_mount_point(path, mounts::all());
}

bool is_inside(const std::string& path, const std::string& root) {
    if (root.empty()) return false;
    if (root == "/") return true;
    return path == root || su::starts_with(path, root + "/");
}

bool is_direct_child(const std::string& path, const std::string& parent) {
    if (parent.empty() || path.size() <= parent.size() + 1) return false;
    return su::starts_with(path, parent + "/") && path.find('/', parent.size() + 1) == std::string::npos;
}

const std::vector<std::string>& protected_trees() {
    static const std::vector<std::string> trees = {"/boot",  "/bin",    "/sbin", "/lib",  "/lib32",
                                                   "/lib64", "/libx32", "/usr",  "/etc",  "/proc",
                                                   "/sys",   "/dev",    "/run",  "/snap", "/var/lib/snapd"};
    return trees;
}

ExactSet exact_set_for(const std::string& home, const std::string& user_dirs) {
    ExactSet exact(std::begin(kSystemRoots), std::end(kSystemRoots));
    // Normalised, so that a HOME written with a trailing slash still protects the home.
    std::string h = normalize(home);
    if (h.empty()) return exact;
    exact.insert(h);
    for (const char* name : kHomeFolders) exact.insert(normalize(h + "/" + name));
    std::istringstream lines(user_dirs);
    for (std::string line; std::getline(lines, line);) {
        std::string dir = user_dir_value(line, h);
        if (!dir.empty()) exact.insert(dir);
    }
    return exact;
}

const ExactSet& protected_exact() {
    static const ExactSet exact = [] {
        std::string home = real_home();
        return exact_set_for(home, home.empty() ? std::string() : read_user_dirs(home));
    }();
    return exact;
}

const char* classify(const std::string& path, const std::string& home, const ExactSet& exact,
                     const std::vector<mounts::Mount>& table) {
    std::string p = normalize(path);
    // A NUL byte would cut the path short at the system call: what is judged would not be what goes.
    if (p.empty() || p[0] != '/' || p.find('\0') != std::string::npos) return kProtected;
    if (is_mount_point(p, table)) return kProtected;
    if (!is_writable_location(p)) return kReadOnly;
    if (exact.count(p) || in_protected_tree(p)) return kProtected;
    if (is_direct_child(p, "/home")) return kOtherUser;
    std::string h = normalize(home);
    if (!h.empty() && h != p && is_inside(h, p)) return kProtected;
    struct stat st;
    // Removing a link never touches its target, so the target is not examined.
    if (lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return nullptr;
    std::string resolved = resolve(p);
    if (resolved == p) return nullptr;
    return classify_resolved(resolved, exact, table);
}

const char* classify(const std::string& path) {
    return classify(path, real_home(), protected_exact(), mounts::all());
}

const char* reason_key(const std::string& path) {
    return classify(path);
}

bool is_protected(const std::string& path) {
    return reason_key(path) != nullptr;
}

} // namespace deletion_guard
