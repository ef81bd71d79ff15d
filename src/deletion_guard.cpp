// SPDX-License-Identifier: GPL-3.0-or-later
#include "deletion_guard.h"

#include "paths.h"
#include "strutil.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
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
// A path is at most PATH_MAX bytes; a longer line names nothing that exists. Such a line is
// refused on its own, and the lines after it are still read.
constexpr std::size_t kUserDirsLineMax = 8192;

// `text` from `at` up to the closing quote, with the shell's backslash escapes of a double-quoted
// string; `at` ends after the quote (or at the end: an open quote runs to the line's end).
std::string quoted(const std::string& text, std::size_t& at, char quote) {
    std::string out;
    for (++at; at < text.size() && text[at] != quote; ++at) {
        if (quote == '"' && text[at] == '\\' && at + 1 < text.size() && std::strchr("\"\\$`", text[at + 1]))
            ++at;
        out += text[at];
    }
    if (at < text.size()) ++at;
    return out;
}

// The value after "=" as the shell reads it: quoted parts joined, unquoted ones up to a blank
// (after which only a comment may follow); "" when it is not one word.
std::string shell_word(const std::string& text, std::size_t at) {
    std::string out;
    while (at < text.size() && text[at] != ' ' && text[at] != '\t') {
        if (text[at] == '"' || text[at] == '\'') {
            out += quoted(text, at, text[at]);
            continue;
        }
        if (text[at] == '\\' && at + 1 < text.size()) ++at;
        out += text[at++];
    }
    at = text.find_first_not_of(" \t", at);
    return at == std::string::npos || text[at] == '#' ? out : std::string();
}

// "$HOME" and "${HOME}" at the start stand for the home; any other variable names nothing known.
// The home may be relative (a HOME written so): its form is kept, and judged where it leads.
std::string expand_home(const std::string& value, const std::string& home) {
    for (const char* form : {"${HOME}", "$HOME"}) {
        const std::size_t n = std::strlen(form);
        if (value.compare(0, n, form) == 0 && (value.size() == n || value[n] == '/'))
            return home + value.substr(n);
    }
    return value.find('$') == std::string::npos ? value : std::string();
}

// The value of one user-dirs.dirs line as a path, or "" when the line names none. A relative
// value is taken below the home, as the tools that create the folders take it.
std::string user_dir_value(std::string line, const std::string& home) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') return "";
    const std::size_t eq = line.find('=', start);
    if (eq == std::string::npos || eq == start) return "";
    const std::string word = shell_word(line, eq + 1);
    if (word.empty() || word.find('\0') != std::string::npos) return "";
    if (word[0] == '$') return normalize(expand_home(word, home));
    return normalize(word[0] == '/' ? word : home + "/" + word);
}

// The lines of the file, each at most kUserDirsLineMax bytes: a longer one is left out whole.
std::string read_user_dirs(const std::string& home) {
    std::string text, line;
    bool overlong = false;
    // Non-blocking and regular files only: a FIFO or a device placed there must not stall or flood us.
    int fd = open((home + "/.config/user-dirs.dirs").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return text;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\n') {
                    overlong = overlong || line.size() >= kUserDirsLineMax;
                    if (!overlong) line += buf[i];
                    continue;
                }
                if (!overlong) text += line + "\n";
                line.clear();
                overlong = false;
            }
    }
    if (!overlong) text += line;
    close(fd);
    return text;
}

// Every protected place counts in both spellings: as written and where it really is, so that a
// home below a linked /home, or written with "..", is protected whichever way a path names it.
void insert_forms(ExactSet& exact, const std::string& path) {
    std::string p = normalize(path);
    if (p.empty()) return;
    exact.insert(p);
    exact.insert(canonical_path(p));
}

// The protected trees and, where one is a link (/lib on a merged /usr), where it leads.
const std::vector<std::string>& tree_forms() {
    static const auto* forms = [] {
        auto* out = new std::vector<std::string>(protected_trees());
        for (const std::string& tree : protected_trees()) {
            std::string real = canonical_path(tree);
            if (std::find(out->begin(), out->end(), real) == out->end()) out->push_back(real);
        }
        return out;
    }();
    return *forms;
}

bool in_protected_tree(const std::string& path) {
    for (const std::string& root : tree_forms())
        if (is_inside(path, root)) return true;
    return false;
}

// The home and the folder of the homes, each as written and where it really is.
struct Homes {
    std::string home[2];
    std::string homes[2];
};

Homes homes_of(const std::string& home) {
    std::string h = normalize(home);
    return {{h, h.empty() ? h : canonical_path(h)}, {"/home", canonical_path("/home")}};
}

// The verdict on one spelling of an absolute, normalised path.
const char* judge(const std::string& p, const Homes& h, const ExactSet& exact) {
    if (exact.count(p) || in_protected_tree(p)) return kProtected;
    for (const std::string& homes : h.homes)
        if (is_direct_child(p, homes)) return kOtherUser;
    // A folder at the top of the file system (/data, /lost+found) is never a leftover.
    if (p.size() > 1 && p.find('/', 1) == std::string::npos) return kProtected;
    for (const std::string& home : h.home)
        if (!home.empty() && home != p && is_inside(home, p)) return kProtected;
    return nullptr;
}

} // namespace

// Where the entry really is: the entry of its name in its folder's real location (a link stands
// there itself; removing it never touches its target, so the target is not examined). "." and
// "..", which name no entry of their own, are the places they lead to. `found` tells whether the
// kernel resolved the folder; otherwise the answer is partly taken from the text.
std::string real_location(const std::string& p, bool& found) {
    std::string name = su::basename_of(p);
    std::string real;
    if (name == "." || name == "..") {
        found = real_path(p, real);
        return found ? real : canonical_path(p);
    }
    std::string parent = su::parent_of(p);
    found = real_path(parent, real);
    return su::join_path(found ? real : canonical_path(parent), name);
}

std::string normalize(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path)
        if (c != '/' || out.empty() || out.back() != '/') out += c;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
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
    static const auto* trees = new std::vector<std::string>{
        "/boot", "/bin",  "/sbin", "/lib", "/lib32", "/lib64", "/libx32",       "/usr",
        "/etc",  "/proc", "/sys",  "/dev", "/run",   "/snap",  "/var/lib/snapd"};
    return *trees;
}

ExactSet exact_set_for(const std::string& home, const std::string& user_dirs) {
    ExactSet exact;
    for (const char* root : kSystemRoots) insert_forms(exact, root);
    // Normalised, so that a HOME written with a trailing slash still protects the home.
    std::string h = normalize(home);
    if (h.empty()) return exact;
    for (const std::string& form : {h, canonical_path(h)}) {
        insert_forms(exact, form);
        for (const char* name : kHomeFolders) insert_forms(exact, form + "/" + name);
    }
    std::istringstream lines(user_dirs);
    for (std::string line; std::getline(lines, line);) {
        std::string dir = user_dir_value(line, h);
        if (!dir.empty()) insert_forms(exact, dir);
    }
    return exact;
}

const ExactSet& protected_exact() {
    // One set per home this process has seen, kept for good: a late job may still read one.
    static std::mutex lock;
    static auto* by_home = new std::map<std::string, const ExactSet*>;
    const std::string home = real_home();
    std::lock_guard<std::mutex> hold(lock);
    const ExactSet*& exact = (*by_home)[home];
    if (!exact) exact = new ExactSet(exact_set_for(home, home.empty() ? std::string() : read_user_dirs(home)));
    return *exact;
}

const char* classify(const std::string& path, const std::string& home, const ExactSet& exact,
                     const std::vector<mounts::Mount>& table, std::string* where) {
    std::string p = normalize(path);
    // A NUL byte would cut the path short at the system call: what is judged would not be what goes.
    if (p.empty() || p[0] != '/' || p.find('\0') != std::string::npos) return kProtected;
    if (is_mount_point(p, table)) return kProtected;
    if (!is_writable_location(p)) return kReadOnly;
    const Homes homes = homes_of(home);
    if (const char* key = judge(p, homes, exact)) return key;
    // Judged again where it really is, so that a linked ancestor, "." or ".." cannot disguise it.
    bool found = false;
    std::string real = real_location(p, found);
    if (real != p) {
        if (is_mount_point(real, table)) return kProtected;
        if (const char* key = judge(real, homes, exact)) return key;
    }
    if (where) *where = found ? std::move(real) : std::string();
    return nullptr;
}

const char* classify(const std::string& path, std::string* where) {
    return classify(path, real_home(), protected_exact(), mounts::all(), where);
}

namespace {

bool is_system_root(const std::string& real) {
    for (const char* root : kSystemRoots)
        if (real == root || real == canonical_path(root)) return true;
    return false;
}

// The root of a file system other than the one its parent lies on.
bool is_file_system_root(const std::string& real) {
    struct stat here, above;
    if (real == "/") return true;
    return stat(real.c_str(), &here) == 0 && stat(su::parent_of(real).c_str(), &above) == 0 &&
           here.st_dev != above.st_dev;
}

} // namespace

bool may_list(const std::string& place, bool searched) {
    std::string real;
    // A place that does not exist lists nothing anyway.
    if (!real_path(to_scan_path(place), real)) return true;
    real = to_display_path(real);
    const Homes homes = homes_of(real_home());
    if (searched) {
        // The home is searched wherever it is, /root included.
        const bool home = real == homes.home[0] || real == homes.home[1];
        if ((is_system_root(real) && !home) || in_protected_tree(real)) return false;
        for (const std::string& home : homes.home)
            if (!home.empty() && home != real && is_inside(home, real)) return false;
        return true;
    }
    if (judge(real, homes, protected_exact())) return false;
    // A disk mounted at the place itself is the user's choice; one reached through a link is not.
    return real == normalize(place) || !is_file_system_root(real);
}

const char* reason_key(const std::string& path, std::string* where) {
    return classify(path, where);
}

bool is_protected(const std::string& path) {
    return reason_key(path) != nullptr;
}

} // namespace deletion_guard
