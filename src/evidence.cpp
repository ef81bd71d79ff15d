#include "evidence.h"

#include "i18n.h"
#include "paths.h"
#include "item.h"
#include "strutil.h"

#include <git2.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace {

const char kBeside[] = "%s next to it";
const char kInside[] = "%s inside";
const char kBytecode[] = "Compiled Python files inside";
const char kNoBuildFile[] = "No build file next to it";
const char kNoneBeside[] = "No %s next to it";
const char kNoneInside[] = "No %s inside";
const char kNoBytecode[] = "No compiled Python file inside";
const char kTracked[] = "Holds files tracked by git";
const char kOwnRepository[] = "Holds a git repository of its own";
const char kUntracked[] = "Nothing in it is tracked by git";
const char kOutside[] = "Not in a git repository";
const char kUnreadable[] = "The git repository could not be read";

const char kCacheTag[] = "CACHEDIR.TAG";
// The first bytes of every cache directory tag, by the tag's own convention.
const char kCacheTagSignature[] = "Signature: 8a477f597d28d172789f06886806bc55";

// What shows that a tool made a folder of one name. The lists end with a null.
struct Rule {
    const char* name;
    const char* const* beside; // files or folders next to it
    const char* const* inside; // files or folders directly in it
    bool bytecode;             // a .pyc file directly in it
    const char* missing;       // the reason when none of them is there
    const char* missing_arg;
};

const char* const kNone[] = {nullptr};
const char* const kBuildFiles[] = {"CMakeLists.txt",  "meson.build",         "Makefile",   "GNUmakefile",
                                   "build.gradle",    "build.gradle.kts",    "settings.gradle",
                                   "settings.gradle.kts", "setup.py",        "pyproject.toml", "package.json",
                                   "build.xml",       nullptr};
const char* const kBuildTrees[] = {"CMakeCache.txt", "build.ninja", ".ninja_log", "meson-private", kCacheTag, nullptr};
const char* const kJvmRustFiles[] = {"Cargo.toml", "pom.xml", "build.sbt", "project.clj", "build.sc", nullptr};
const char* const kJvmRustTrees[] = {kCacheTag, ".rustc_info.json", nullptr};
const char* const kPackageFiles[] = {"package.json", nullptr};
// Written by npm, pnpm, Yarn 1 and Yarn 2+ into the folder they fill.
const char* const kPackageTrees[] = {".package-lock.json", ".modules.yaml", ".yarn-integrity", ".yarn-state.yml",
                                     kCacheTag, nullptr};
const char* const kTagged[] = {kCacheTag, nullptr};
const char* const kVenvTrees[] = {"pyvenv.cfg", nullptr};
const char* const kGradleFiles[] = {"settings.gradle", "settings.gradle.kts", "build.gradle", "build.gradle.kts",
                                    "gradlew", nullptr};
const char* const kGradleTrees[] = {"buildOutputCleanup", nullptr};

const Rule kRules[] = {
    {"node_modules", kPackageFiles, kPackageTrees, false, kNoneBeside, "package.json"},
    {"build", kBuildFiles, kBuildTrees, false, kNoBuildFile, ""},
    {"out", kBuildFiles, kBuildTrees, false, kNoBuildFile, ""},
    {"target", kJvmRustFiles, kJvmRustTrees, false, kNoBuildFile, ""},
    {"__pycache__", kNone, kNone, true, kNoBytecode, ""},
    {".pytest_cache", kNone, kTagged, false, kNoneInside, kCacheTag},
    {".mypy_cache", kNone, kTagged, false, kNoneInside, kCacheTag},
    {".ruff_cache", kNone, kTagged, false, kNoneInside, kCacheTag},
    {"venv", kNone, kVenvTrees, false, kNoneInside, "pyvenv.cfg"},
    {".venv", kNone, kVenvTrees, false, kNoneInside, "pyvenv.cfg"},
    {".gradle", kGradleFiles, kGradleTrees, false, kNoBuildFile, ""},
};

const Rule* rule_for(const std::string& name) {
    for (const Rule& r : kRules)
        if (name == r.name) return &r;
    return nullptr;
}

// A reason and the level it asks for at least.
struct Finding {
    Evidence reason;
    SafetyLevel at_least = SafetyLevel::Safe;
};

// A directory opened for looking only; closed with the object. -1 when it cannot be opened.
struct Dir {
    int fd = -1;
    explicit Dir(const std::string& display_path) {
        const std::string path = to_scan_path(display_path);
        fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOATIME);
        if (fd < 0 && errno == EPERM) fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    ~Dir() {
        if (fd >= 0) close(fd);
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
};

bool has_cache_tag(int dirfd) {
    int fd = openat(dirfd, kCacheTag, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    char head[sizeof kCacheTagSignature - 1];
    const ssize_t n = read(fd, head, sizeof head);
    close(fd);
    return n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kCacheTagSignature, sizeof head) == 0;
}

bool present(int dirfd, const char* name) {
    if (dirfd < 0) return false;
    if (std::strcmp(name, kCacheTag) == 0) return has_cache_tag(dirfd);
    struct stat st;
    return fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

const char* first_present(int dirfd, const char* const* names) {
    for (; *names; ++names)
        if (present(dirfd, *names)) return *names;
    return nullptr;
}

bool holds_bytecode(int dirfd) {
    if (dirfd < 0) return false;
    const int fd = dup(dirfd);
    DIR* d = fd < 0 ? nullptr : fdopendir(fd);
    if (!d) {
        if (fd >= 0) close(fd);
        return false;
    }
    bool found = false;
    while (const dirent* e = readdir(d))
        if ((e->d_type == DT_REG || e->d_type == DT_UNKNOWN) && su::ends_with(e->d_name, ".pyc")) {
            found = true;
            break;
        }
    closedir(d);
    return found;
}

Finding marker_of(const Rule* rule, int parent_fd, int hit_fd) {
    if (!rule) return {{kNoBuildFile, ""}, SafetyLevel::Caution};
    if (const char* name = first_present(parent_fd, rule->beside)) return {{kBeside, name}};
    if (const char* name = first_present(hit_fd, rule->inside)) return {{kInside, name}};
    if (rule->bytecode && holds_bytecode(hit_fd)) return {{kBytecode, ""}};
    return {{rule->missing, rule->missing_arg}, SafetyLevel::Caution};
}

// ---------------------------------------------------------------------------------------------
// Git
// ---------------------------------------------------------------------------------------------

// The folders of a work tree that hold tracked entries (a submodule counts as one), relative
// to the work tree, without slashes at either end.
using TrackedDirs = std::unordered_set<std::string>;

void add_with_parents(TrackedDirs& dirs, std::string dir) {
    while (!dir.empty() && dirs.insert(dir).second) {
        const size_t slash = dir.rfind('/');
        dir.resize(slash == std::string::npos ? 0 : slash);
    }
}

// The index lists its entries sorted by path, so one folder's entries follow each other.
std::shared_ptr<const TrackedDirs> tracked_dirs(git_index* index) {
    auto dirs = std::make_shared<TrackedDirs>();
    std::string last;
    const size_t n = git_index_entrycount(index);
    for (size_t k = 0; k < n; ++k) {
        const git_index_entry* e = git_index_get_byindex(index, k);
        if (!e || !e->path) continue;
        const char* slash = std::strrchr(e->path, '/');
        if (e->mode == GIT_FILEMODE_COMMIT) add_with_parents(*dirs, e->path);
        if (!slash) continue;
        std::string dir(e->path, static_cast<size_t>(slash - e->path));
        if (dir == last) continue;
        add_with_parents(*dirs, dir);
        last = std::move(dir);
    }
    return dirs;
}

// Which version of an index file was read: git replaces the file by renaming a new one over it.
struct IndexVersion {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};

    bool operator==(const IndexVersion& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

IndexVersion version_of(const std::string& index_path) {
    IndexVersion v;
    struct stat st;
    if (stat(index_path.c_str(), &st) == 0) v = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    return v;
}

// The tracked folders of every repository seen, kept while its index stays the same, so a
// second category or scan reads a big index no more. Bounded: past the limit it starts anew.
class TrackedCache {
public:
    std::shared_ptr<const TrackedDirs> get(git_repository* repo) {
        const std::string gitdir = git_repository_path(repo);
        const IndexVersion version = version_of(gitdir + "index");
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto found = m_entries.find(gitdir);
            if (found != m_entries.end() && found->second.version == version) return found->second.dirs;
        }
        // Reads the file as it is: no lock is taken and nothing is written back.
        git_index* index = nullptr;
        if (git_repository_index(&index, repo) != 0) return nullptr;
        std::shared_ptr<const TrackedDirs> dirs = tracked_dirs(index);
        git_index_free(index);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_entries.size() >= kLimit) m_entries.clear();
        m_entries[gitdir] = {version, dirs};
        return dirs;
    }

private:
    static constexpr size_t kLimit = 256;
    struct Entry {
        IndexVersion version;
        std::shared_ptr<const TrackedDirs> dirs;
    };
    std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;
};

TrackedCache& tracked_cache() {
    static auto* cache = new TrackedCache; // never freed: no order to keep at exit
    return *cache;
}

void init_git() {
    static const int once = git_libgit2_init();
    (void)once;
}

enum class GitState { Outside, Readable, Unreadable };

// The repository whose work tree holds a folder.
struct Repository {
    GitState state = GitState::Outside;
    std::string root; // the work tree, display form
    std::shared_ptr<const TrackedDirs> tracked;
};

bool same_directory(const char* a, const std::string& b) {
    struct stat sa, sb;
    return a && stat(a, &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Opens exactly the repository at root/.git, searching no further; a bare one has no work tree.
Repository open_repository(const std::string& root) {
    init_git();
    Repository r{GitState::Unreadable, root, nullptr};
    const std::string scan_root = to_scan_path(root);
    git_repository* repo = nullptr;
    if (git_repository_open_ext(&repo, scan_root.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) return r;
    if (git_repository_is_bare(repo)) {
        r.state = GitState::Outside;
    } else if (same_directory(git_repository_workdir(repo), scan_root)) {
        r.tracked = tracked_cache().get(repo);
        if (r.tracked) r.state = GitState::Readable;
    }
    git_repository_free(repo);
    return r;
}

bool has_dot_git(const std::string& dir) {
    struct stat st;
    return lstat(su::join_path(to_scan_path(dir), ".git").c_str(), &st) == 0;
}

// Finds the repository around folders, remembering the answer for every folder on the way up,
// so the hits of one project cost one look at its .git.
class Repositories {
public:
    const Repository& around(const std::string& dir) {
        std::vector<std::string> walked;
        std::shared_ptr<const Repository> found;
        for (std::string d = dir; !d.empty() && !found; d = su::parent_of(d)) {
            auto known = m_by_dir.find(d);
            if (known != m_by_dir.end()) {
                found = known->second;
                break;
            }
            walked.push_back(d);
            if (has_dot_git(d)) found = std::make_shared<Repository>(open_repository(d));
        }
        if (!found) found = std::make_shared<Repository>();
        for (const std::string& d : walked) m_by_dir[d] = found;
        return *found;
    }

private:
    std::unordered_map<std::string, std::shared_ptr<const Repository>> m_by_dir;
};

// The hit's path below the work tree root.
std::string relative_to(const std::string& root, const std::string& path) {
    if (root == "/") return path.substr(1);
    return path.size() > root.size() + 1 ? path.substr(root.size() + 1) : std::string();
}

Finding git_of(const Repository& repo, const std::string& hit, int hit_fd) {
    if (present(hit_fd, ".git")) return {{kOwnRepository, ""}, SafetyLevel::Risky};
    switch (repo.state) {
    case GitState::Outside:
        return {{kOutside, ""}};
    case GitState::Unreadable:
        return {{kUnreadable, ""}, SafetyLevel::Caution};
    case GitState::Readable:
        break;
    }
    if (repo.tracked->count(relative_to(repo.root, hit))) return {{kTracked, ""}, SafetyLevel::Risky};
    return {{kUntracked, ""}};
}

void apply(Item& it, Finding f) {
    if (f.at_least > it.safety) {
        it.safety = f.at_least;
        f.reason.lowers = true;
    }
    it.evidence.push_back(std::move(f.reason));
}

} // namespace

namespace evidence {

void assess(const CategoryDef& def, std::vector<Item>& items) {
    if (def.listing != ListingKind::Recursive) return;
    Repositories repositories;
    for (Item& it : items) {
        const std::string parent = su::parent_of(it.path);
        const Dir parent_dir(parent);
        const Dir hit_dir(it.path);
        it.evidence.clear();
        apply(it, marker_of(rule_for(su::basename_of(it.path)), parent_dir.fd, hit_dir.fd));
        apply(it, git_of(repositories.around(parent), it.path, hit_dir.fd));
    }
}

std::string text(const Evidence& e) {
    const I18n& i18n = I18n::instance();
    return e.arg.empty() ? std::string(i18n.tr(e.key.c_str())) : i18n.trf(e.key.c_str(), e.arg.c_str());
}

bool knows(const std::string& hit_name) { return rule_for(hit_name) != nullptr; }

} // namespace evidence
