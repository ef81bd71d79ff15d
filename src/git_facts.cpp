// SPDX-License-Identifier: GPL-3.0-or-later
#include "git_facts.h"

#include "paths.h"
#include "strutil.h"

#include <git2.h>
#include <git2/sys/repository.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace git_facts {

namespace {

// An index beyond this is not read: a real one of a million files is smaller, and libgit2 holds
// all of it in memory.
constexpr off_t kIndexCap = off_t{64} << 20;
// Config files, HEAD, refs and ignore files.
constexpr off_t kSmallCap = off_t{1} << 20;
// Every index entry takes at least this many bytes (its fixed part, a one-byte path and its end),
// beside the header and the checksum.
constexpr uint64_t kIndexEntryMin = 64;
constexpr uint64_t kIndexFrame = 12 + 20;
constexpr int kIncludeDepth = 8;
// The tree with no entries, which libgit2 knows without an object for it.
const char kEmptyTree[] = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

enum class FileState { Missing, Regular, Refused };

// A file opened without waiting on it (a FIFO or a device is never opened), kept only when it is a
// regular file of at most `cap` bytes.
class CheckedFile {
  public:
    CheckedFile(const std::string& path, off_t cap) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            m_state = errno == ENOENT || errno == ENOTDIR ? FileState::Missing : FileState::Refused;
            return;
        }
        m_state = FileState::Refused;
        if (!S_ISREG(st.st_mode) || st.st_size > cap) return;
        m_fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        // Checked again on what was opened: the name may have been given to another file meanwhile.
        if (m_fd < 0 || fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > cap) return;
        m_size = st.st_size;
        m_state = FileState::Regular;
    }
    ~CheckedFile() {
        if (m_fd >= 0) close(m_fd);
    }
    CheckedFile(const CheckedFile&) = delete;
    CheckedFile& operator=(const CheckedFile&) = delete;

    FileState state() const { return m_state; }
    int fd() const { return m_fd; }
    // The whole file, as far as it is readable.
    std::string text() const {
        std::string out(static_cast<size_t>(m_size), '\0');
        size_t got = 0;
        while (m_fd >= 0 && got < out.size()) {
            const ssize_t n = pread(m_fd, &out[got], out.size() - got, static_cast<off_t>(got));
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        out.resize(got);
        return out;
    }

  private:
    FileState m_state = FileState::Missing;
    int m_fd = -1;
    off_t m_size = 0;
};

bool fine(const std::string& path) { return CheckedFile(path, kSmallCap).state() != FileState::Refused; }

std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// A path written in a file of `dir`: absolute, or relative to that folder.
std::string beside(const std::string& dir, const std::string& path) {
    return !path.empty() && path[0] == '/' ? path : su::join_path(dir, path);
}

// The value of a config line "key = value" without its quotes or a comment after it.
std::string config_value(const std::string& line) {
    std::string v = trim(line.substr(line.find('=') + 1));
    if (!v.empty() && v[0] == '"') return v.substr(1, v.find('"', 1) - 1);
    return trim(v.substr(0, v.find_first_of("#;")));
}

// The files that include.path and includeIf.*.path of a config text name, as git finds them.
std::vector<std::string> includes_of(const std::string& text, const std::string& dir, const std::string& home) {
    std::vector<std::string> out;
    bool in_include = false;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        const std::string line = trim(text.substr(from, end - from));
        from = end + 1;
        if (!line.empty() && line[0] == '[') {
            const std::string section = su::lower_ascii(line.substr(1, line.find_first_of(" \t\"]") - 1));
            in_include = section == "include" || section == "includeif";
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_include || eq == std::string::npos || su::lower_ascii(trim(line.substr(0, eq))) != "path") continue;
        const std::string value = config_value(line);
        if (su::starts_with(value, "~/")) {
            out.push_back(su::join_path(home, value.substr(2)));
        } else if (!value.empty()) {
            out.push_back(beside(dir, value));
        }
    }
    return out;
}

// A config file and everything it includes: each missing or a regular file of a sane size.
bool config_fine(const std::string& path, const std::string& home, int depth) {
    const CheckedFile f(path, kSmallCap);
    if (f.state() != FileState::Regular) return f.state() == FileState::Missing;
    if (depth >= kIncludeDepth) return false;
    for (const std::string& inc : includes_of(f.text(), su::parent_of(path), home))
        if (!config_fine(inc, home, depth + 1)) return false;
    return true;
}

bool read_be32(const std::string& s, size_t at, uint32_t& out) {
    if (s.size() < at + 4) return false;
    out = 0;
    for (size_t k = 0; k < 4; ++k) out = (out << 8) | static_cast<unsigned char>(s[at + k]);
    return true;
}

// An index whose header makes sense for its size: a lying entry count would make libgit2 reserve
// room for all of them.
bool plausible_index(const CheckedFile& f) {
    char head[12];
    if (pread(f.fd(), head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return false;
    const std::string h(head, sizeof head);
    uint32_t version = 0, count = 0;
    struct stat st;
    if (h.compare(0, 4, "DIRC") != 0 || !read_be32(h, 4, version) || !read_be32(h, 8, count) ||
        fstat(f.fd(), &st) != 0)
        return false;
    return version >= 2 && version <= 4 && kIndexFrame + uint64_t{count} * kIndexEntryMin <= uint64_t(st.st_size);
}

bool owned_by_us(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && st.st_uid == geteuid();
}

// Where a work tree keeps its repository: .git itself, or the folder a .git file names (a linked
// work tree, a submodule). Empty when it is neither, or not the user's.
std::string git_dir_of(const std::string& root) {
    const std::string dot_git = su::join_path(root, ".git");
    struct stat st;
    if (!owned_by_us(root) || lstat(dot_git.c_str(), &st) != 0 || st.st_uid != geteuid()) return "";
    if (S_ISDIR(st.st_mode)) return dot_git;
    const CheckedFile f(dot_git, 4096);
    const std::string text = trim(f.text());
    if (f.state() != FileState::Regular || !su::starts_with(text, "gitdir:")) return "";
    const std::string dir = beside(root, trim(text.substr(7)));
    return owned_by_us(dir) ? dir : "";
}

// The folder shared by every work tree of the repository.
std::string common_dir_of(const std::string& git_dir) {
    const CheckedFile f(su::join_path(git_dir, "commondir"), 4096);
    if (f.state() == FileState::Missing) return git_dir;
    const std::string text = trim(f.text());
    if (f.state() != FileState::Regular || text.empty()) return "";
    const std::string dir = beside(git_dir, text);
    return owned_by_us(dir) ? dir : "";
}

// Every file of the repository that libgit2 reads here, checked before it does: each missing or
// regular and small. An ignore file in a folder below the ones asked about is read only by
// libgit2, under the caller's deadline.
bool files_fine(const std::string& root, const std::string& git_dir, const std::string& common,
                const std::vector<std::string>& folders, const std::string& home) {
    for (const std::string& config : {su::join_path(common, "config"), su::join_path(git_dir, "config.worktree")})
        if (!config_fine(config, home, 0)) return false;
    const CheckedFile head(su::join_path(git_dir, "HEAD"), kSmallCap);
    if (head.state() == FileState::Refused) return false;
    const std::string ref = trim(head.text());
    if (su::starts_with(ref, "ref:") && !fine(su::join_path(common, trim(ref.substr(4))))) return false;
    for (const char* name : {"packed-refs", "info/exclude", "objects/info/alternates"})
        if (!fine(su::join_path(common, name))) return false;
    std::unordered_set<std::string> dirs{root};
    for (const std::string& folder : folders)
        for (std::string d = folder; !d.empty(); d = su::parent_of(d)) dirs.insert(su::join_path(root, d));
    for (const std::string& d : dirs)
        if (!fine(su::join_path(d, ".gitignore"))) return false;
    return true;
}

void init_git() {
    static const bool once = [] {
        git_libgit2_init();
        // Evidence needs no configuration of the user's: no ~/.gitconfig, no system or XDG one, and
        // so none of the files they include.
        for (int level : {GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_XDG, GIT_CONFIG_LEVEL_GLOBAL,
                          GIT_CONFIG_LEVEL_PROGRAMDATA})
            git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, "");
        git_libgit2_opts(GIT_OPT_SET_MWINDOW_MAPPED_LIMIT, size_t{256} << 20);
        git_libgit2_opts(GIT_OPT_SET_CACHE_MAX_SIZE, static_cast<ssize_t>(16) << 20);
        return true;
    }();
    (void)once;
}

template <class T, void (*Free)(T*)>
struct Owned {
    T* p = nullptr;
    ~Owned() {
        if (p) Free(p);
    }
};
using Repo = Owned<git_repository, git_repository_free>;
using Index = Owned<git_index, git_index_free>;
using Tree = Owned<git_tree, git_tree_free>;
using StatusList = Owned<git_status_list, git_status_list_free>;
using Reference = Owned<git_reference, git_reference_free>;
using Object = Owned<git_object, git_object_free>;

bool same_directory(const char* a, const std::string& b) {
    struct stat sa, sb;
    return a && stat(a, &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The index as the file holds it, or, where there is none, as HEAD's tree would make it.
bool load_index(git_repository* repo, const std::string& git_dir, Index& index) {
    const CheckedFile file(su::join_path(git_dir, "index"), kIndexCap);
    if (file.state() == FileState::Refused) return false;
    if (file.state() == FileState::Regular) {
        // Read through the descriptor checked above, whatever the name leads to by now.
        const std::string through = "/proc/self/fd/" + std::to_string(file.fd());
        return plausible_index(file) && git_index_open(&index.p, through.c_str()) == 0;
    }
    if (git_index_new(&index.p) != 0) return false;
    Reference head;
    const int found = git_repository_head(&head.p, repo);
    if (found == GIT_ENOTFOUND || found == GIT_EUNBORNBRANCH) return true; // no commit yet: nothing tracked
    Object tree;
    return found == 0 && git_reference_peel(&tree.p, head.p, GIT_OBJECT_TREE) == 0 &&
           git_index_read_tree(index.p, reinterpret_cast<git_tree*>(tree.p)) == 0;
}

// The folders of the work tree that hold tracked entries (a submodule counts as one), without
// slashes at either end.
std::unordered_set<std::string> tracked_dirs(git_index* index) {
    std::unordered_set<std::string> dirs;
    auto add_with_parents = [&dirs](std::string dir) {
        while (!dir.empty() && dirs.insert(dir).second) {
            const size_t slash = dir.rfind('/');
            dir.resize(slash == std::string::npos ? 0 : slash);
        }
    };
    std::string last;
    const size_t n = git_index_entrycount(index);
    for (size_t k = 0; k < n; ++k) {
        const git_index_entry* e = git_index_get_byindex(index, k);
        if (!e || !e->path) continue;
        if (e->mode == GIT_FILEMODE_COMMIT) add_with_parents(e->path);
        const char* slash = std::strrchr(e->path, '/');
        if (!slash) continue;
        // The index lists its entries sorted by path, so one folder's entries follow each other.
        std::string dir(e->path, static_cast<size_t>(slash - e->path));
        if (dir == last) continue;
        add_with_parents(dir);
        last = std::move(dir);
    }
    return dirs;
}

bool inside(const std::string& path, const std::string& folder) {
    return path == folder || su::starts_with(path, folder + "/");
}

// Marks the folders asked about that hold a file neither tracked nor ignored. The status compares
// the work tree with the index only, refreshes nothing and writes nothing.
bool mark_untracked(git_repository* repo, const std::vector<std::string>& folders, const std::vector<bool>& ask,
                    std::vector<bool>& untracked) {
    std::vector<char*> specs;
    for (size_t k = 0; k < folders.size(); ++k)
        if (ask[k]) specs.push_back(const_cast<char*>(folders[k].c_str()));
    if (specs.empty()) return true;
    git_status_options opts;
    git_status_options_init(&opts, GIT_STATUS_OPTIONS_VERSION);
    opts.show = GIT_STATUS_SHOW_WORKDIR_ONLY;
    // Without going into untracked folders libgit2 matches no folder below the work tree's top to
    // a path given.
    opts.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS | GIT_STATUS_OPT_NO_REFRESH |
                 GIT_STATUS_OPT_EXCLUDE_SUBMODULES | GIT_STATUS_OPT_DISABLE_PATHSPEC_MATCH;
    opts.pathspec = {specs.data(), specs.size()};
    // HEAD does not matter here: an empty tree spares reading it.
    Tree empty;
    git_oid empty_id;
    if (git_oid_fromstr(&empty_id, kEmptyTree) == 0 && git_tree_lookup(&empty.p, repo, &empty_id) == 0)
        opts.baseline = empty.p;
    StatusList list;
    if (git_status_list_new(&list.p, repo, &opts) != 0) return false;
    const size_t n = git_status_list_entrycount(list.p);
    for (size_t i = 0; i < n; ++i) {
        const git_status_entry* e = git_status_byindex(list.p, i);
        if (!e || !(e->status & GIT_STATUS_WT_NEW) || !e->index_to_workdir) continue;
        std::string path = e->index_to_workdir->new_file.path;
        if (!path.empty() && path.back() == '/') path.pop_back();
        for (size_t k = 0; k < folders.size(); ++k)
            if (ask[k] && inside(path, folders[k])) untracked[k] = true;
    }
    return true;
}

} // namespace

Facts read(const std::string& root, const std::vector<std::string>& folders, const std::vector<bool>& ask_untracked,
           const std::string& home) {
    init_git();
    Facts facts;
    facts.tracked.assign(folders.size(), false);
    facts.untracked.assign(folders.size(), false);
    const std::string scan_root = to_scan_path(root);
    const std::string git_dir = git_dir_of(scan_root);
    const std::string common = git_dir.empty() ? "" : common_dir_of(git_dir);
    if (common.empty() || !files_fine(scan_root, git_dir, common, folders, to_scan_path(home))) return facts;
    Repo repo;
    if (git_repository_open_ext(&repo.p, scan_root.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) return facts;
    if (git_repository_is_bare(repo.p)) {
        facts.state = State::Bare;
        return facts;
    }
    Index index;
    if (!same_directory(git_repository_workdir(repo.p), scan_root) || !load_index(repo.p, git_dir, index))
        return facts;
    git_repository_set_index(repo.p, index.p);
    const std::unordered_set<std::string> dirs = tracked_dirs(index.p);
    std::vector<bool> ask = ask_untracked;
    for (size_t k = 0; k < folders.size(); ++k) {
        facts.tracked[k] = dirs.count(folders[k]) > 0;
        ask[k] = ask[k] && !facts.tracked[k];
    }
    if (!mark_untracked(repo.p, folders, ask, facts.untracked)) return facts;
    facts.state = State::Readable;
    return facts;
}

Finder::Finder(std::vector<std::string> tops) : m_tops(std::move(tops)) {
    // "/home/ada/" is the home too: a top that matched no folder would hide every repository.
    for (std::string& top : m_tops)
        while (top.size() > 1 && top.back() == '/') top.pop_back();
}

bool Finder::within_tops(const std::string& dir) const {
    for (const std::string& top : m_tops)
        if (!top.empty() && (dir == top || top == "/" || su::starts_with(dir, top + "/"))) return true;
    return false;
}

const std::vector<std::string>& Finder::around(const std::string& dir) {
    auto known = m_by_dir.find(dir);
    if (known != m_by_dir.end()) return *known->second;
    auto roots = std::make_shared<std::vector<std::string>>();
    if (within_tops(dir)) {
        const std::string scan_dir = to_scan_path(dir);
        struct stat st;
        if (lstat(su::join_path(scan_dir, ".git").c_str(), &st) == 0) roots->push_back(dir);
        const std::string up = su::parent_of(dir);
        struct stat here, above;
        const bool same_fs = stat(scan_dir.c_str(), &here) == 0 && stat(to_scan_path(up).c_str(), &above) == 0 &&
                             here.st_dev == above.st_dev;
        // Up to the outermost top around it: a projects root inside the home may lie in a
        // repository of the user's, while what lies above the home is not the user's.
        if (!up.empty() && within_tops(up) && same_fs) {
            const std::vector<std::string>& outer = around(up);
            roots->insert(roots->end(), outer.begin(), outer.end());
        }
    }
    return *(m_by_dir[dir] = roots);
}

} // namespace git_facts
