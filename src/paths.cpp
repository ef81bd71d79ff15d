// SPDX-License-Identifier: GPL-3.0-or-later
#include "paths.h"

#include "strutil.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Finds the user's home and the configuration directory from the environment, and translates
// between the path shown to the user and the path the process opens. In a Snap, a host path
// outside the home and the media folders gets the hostfs prefix before it is opened and loses it
// again for display. One reachability test decides both that prefix and whether a place counts as
// writable. The sandbox answers are kept after their first call, while the homes are read anew
// each time.
const char kHostfs[] = "/var/lib/snapd/hostfs";
const char* const kMedia[] = {"/media/", "/mnt/", "/run/media/"};

bool at_or_below(const std::string& path, const std::string& root) {
    // The added slash keeps /home/anna from counting as below /home/ann. An empty root would
    // otherwise match every absolute path.
    return !root.empty() && (path == root || su::starts_with(path, root + "/"));
}

// The home as written and where it really is (a home below a linked /home has two spellings).
bool reachable_directly(const std::string& path) {
    std::string home = real_home();
    if (at_or_below(path, home) || (!home.empty() && at_or_below(path, canonical_path(home)))) return true;
    for (const char* prefix : kMedia)
        if (su::starts_with(path, prefix)) return true;
    // The prefixes end in a slash, so the bare folders need their own comparison.
    return path == "/media" || path == "/mnt" || path == "/run/media";
}

// Appends the components of `tail` to the canonical `base`, "." and ".." by their text.
std::string append_lexically(std::string base, const std::string& tail) {
    size_t from = 0;
    while (from <= tail.size()) {
        size_t slash = tail.find('/', from);
        if (slash == std::string::npos) slash = tail.size();
        std::string name = tail.substr(from, slash - from);
        from = slash + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            // At "/" a ".." stays there, as it does in the kernel.
            base = base.size() > 1 ? su::parent_of(base) : base;
            continue;
        }
        base = su::join_path(base, name);
    }
    return base;
}

} // namespace

std::string env_value(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool real_path(const std::string& path, std::string& out) {
    char buf[PATH_MAX];
    if (path.empty() || !realpath(path.c_str(), buf)) return false;
    out = buf;
    return true;
}

std::string canonical_path(const std::string& path) {
    if (path.empty()) return path;
    // The longest leading part that exists is resolved by the kernel; each step drops one
    // component, so the loop ends at "/" or, for a relative path, at the current directory.
    for (size_t cut = path.size();;) {
        std::string head = cut == 0 ? (path[0] == '/' ? "/" : ".") : path.substr(0, cut);
        std::string real;
        // For /home/ann/new/a where only /home/ann exists, cut goes 15, 13, 9; the tail "/new/a"
        // is then appended by its text.
        if (real_path(head, real)) return append_lexically(real, path.substr(cut));
        if (cut == 0) return path;
        // Searching from cut - 1 finds a slash before the cut, so cut shrinks on each pass.
        size_t slash = path.rfind('/', cut - 1);
        cut = slash == std::string::npos ? 0 : slash;
    }
}

std::string real_home() {
    // Inside a Snap, HOME points to the Snap's own folder, so SNAP_REAL_HOME has to come first.
    std::string home = env_value("SNAP_REAL_HOME");
    if (home.empty()) home = env_value("HOME");
    if (home.empty()) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    return home;
}

std::string config_dir_path() {
    std::string base = env_value("XDG_CONFIG_HOME");
    if (base.empty()) {
        // Uses HOME and not real_home(), so in a Snap the configuration stays in the Snap's own
        // folder.
        std::string home = env_value("HOME");
        if (home.empty()) return ".";
        base = home + "/.config";
    }
    return base + "/Vornix";
}

std::string config_dir() {
    std::string dir = config_dir_path();
    if (dir == ".") return dir;
    // The parent must come first, as mkdir makes one level only. A folder that already exists
    // keeps its mode.
    mkdir(su::parent_of(dir).c_str(), 0700);
    mkdir(dir.c_str(), 0700);
    return dir;
}

bool running_in_snap() {
    static const bool in_snap = !env_value("SNAP").empty() && !env_value("SNAP_NAME").empty();
    return in_snap;
}

bool running_in_flatpak() {
    static const bool in_flatpak = [] {
        struct stat st;
        return stat("/.flatpak-info", &st) == 0;
    }();
    return in_flatpak;
}

bool hostfs_available() {
    static const bool available = [] {
        if (!running_in_snap()) return false;
        // Opening the folder shows that it may be read, which its mere existence would not.
        int fd = open(kHostfs, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        close(fd);
        return true;
    }();
    return available;
}

SnapEnvironment snap_environment() {
    return SnapEnvironment{std::getenv("SNAP") != nullptr, env_value("SNAP_VERSION"), env_value("SNAP_REVISION")};
}

std::string to_scan_path(const std::string& path) {
    if (!hostfs_available() || path.empty() || path[0] != '/') return path;
    if (reachable_directly(path)) return path;
    if (path == kHostfs || su::starts_with(path, std::string(kHostfs) + "/")) return path;
    // /etc/fstab becomes /var/lib/snapd/hostfs/etc/fstab; the checks above leave a path that
    // already has the prefix unchanged.
    return kHostfs + path;
}

std::string to_display_path(const std::string& path) {
    if (!su::starts_with(path, kHostfs)) return path;
    // sizeof counts the terminating zero, hence the minus one.
    std::string rest = path.substr(sizeof(kHostfs) - 1);
    if (rest.empty()) return "/";
    // A sibling such as ".../hostfs2" is not below the mount: cutting it would yield a relative path.
    return rest[0] == '/' ? rest : path;
}

bool is_writable_location(const std::string& path) {
    // Judges by place alone and asks for no file permissions; outside a Snap every path passes.
    return !running_in_snap() || reachable_directly(path);
}
