// SPDX-License-Identifier: GPL-3.0-or-later
#include "age.h"

#include "paths.h"
#include "scanner.h"
#include "strutil.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace age {

namespace {

// Matches on the bare entry name, not the path, so a folder with a claimed name is left out at any
// depth of the project.
bool is_hit_or_never_searched(const char* name) {
    const std::vector<std::string>& claimed = catalog::recursive_claimed();
    return scanner::never_searched(name) || std::find(claimed.begin(), claimed.end(), name) != claimed.end();
}

DIR* open_dir(const std::string& path) {
    // The kernel refuses O_NOATIME on a directory owned by another user, hence the second try
    // without it. O_NOFOLLOW stays in both, so a symlink put in a folder's place is not entered.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NOATIME | O_CLOEXEC);
    if (fd < 0) fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* d = fdopendir(fd);
    // Once fdopendir succeeds the stream owns the descriptor and closedir releases it; only on
    // failure must it be closed here.
    if (!d) close(fd);
    return d;
}

// What a walk that did not finish returns: bytes -1.
scanner::Measure unfinished() {
    scanner::Measure m;
    m.bytes = -1;
    return m;
}

// Walks by path with one directory open at a time, so depth costs neither descriptors nor
// stack. bytes counts the files seen; -1 when cancelled.
scanner::Measure walk_outside_hits(const std::string& project, const std::atomic<bool>* cancel) {
    scanner::Measure m;
    std::vector<std::string> todo{to_scan_path(project)};
    while (!todo.empty()) {
        // The flag is read once per directory, so a directory already begun is read to its end
        // before a cancel takes effect.
        if (cancel->load()) return unfinished();
        // Moved out before the pop, because the push_back calls below may reallocate the vector.
        const std::string dir = std::move(todo.back());
        todo.pop_back();
        DIR* d = open_dir(dir);
        // A folder that cannot be opened is skipped and the walk still counts as finished.
        if (!d) continue;
        while (const dirent* e = readdir(d)) {
            const char* name = e->d_name;
            struct stat st;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            if (fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) continue;
            if (S_ISDIR(st.st_mode)) {
                if (!is_hit_or_never_searched(name)) todo.push_back(su::join_path(dir, name));
                continue;
            }
            // One per file, not its size: a project without files ends at 0, which project_newest
            // still takes as known, unlike -1.
            ++m.bytes;
            m.newest_mtime = std::max(m.newest_mtime, static_cast<time_t>(st.st_mtim.tv_sec));
        }
        closedir(d);
    }
    return m;
}

// A hit directly in the projects folder has no project of its own: the folder is the home.
bool has_project(const Item& it, const CategoryDef& def) {
    return def.listing == ListingKind::Recursive && !it.detail.empty() && it.detail != def.path;
}

} // namespace

std::vector<bool> project_walks(const std::vector<Item>& items, const CategoryDef& def) {
    std::vector<bool> walks(items.size(), false);
    std::map<std::string, bool> seen;
    // Hits whose details are A, A, B give true, false, true.
    for (size_t k = 0; k < items.size(); ++k)
        if (has_project(items[k], def) && !seen[items[k].detail]) walks[k] = seen[items[k].detail] = true;
    return walks;
}

ProjectTime project_newest(const std::string& project, double seconds, const std::atomic<bool>& cancel,
                           const std::atomic<bool>* out_of_time) {
    // The job copies this pointer and the project string, because it may outlive the call and its
    // parameters.
    const std::atomic<bool>* flag = &cancel;
    const scanner::Measure m = scanner::with_deadline<scanner::Measure>(
        seconds, unfinished(), [project, flag] { return walk_outside_hits(project, flag); }, flag,
        out_of_time);
    ProjectTime t;
    t.known = m.bytes >= 0;
    t.newest = t.known ? m.newest_mtime : 0;
    return t;
}

void set_references(std::vector<Item>& items, const CategoryDef& def, const std::vector<ProjectTime>& projects) {
    std::map<std::string, ProjectTime> of_project;
    // Unknown results leave no entry in the map, so every hit of that project gets reference 0
    // below, and older_than then rejects it.
    for (size_t k = 0; k < items.size() && k < projects.size(); ++k)
        if (projects[k].known) of_project[items[k].detail] = projects[k];
    for (Item& it : items) {
        if (!has_project(it, def)) {
            it.age_reference = it.modified;
            continue;
        }
        auto found = of_project.find(it.detail);
        if (found == of_project.end()) it.age_reference = 0;
        else it.age_reference = found->second.newest > 0 ? found->second.newest : it.modified;
    }
}

// A reference in the future gives no age at all, as if it were now.
bool older_than(const Item& it, int days, time_t now) {
    if (it.age_reference <= 0 || days < 0) return false;
    // The comparison is strict: with 30 days the difference must exceed 2,592,000 seconds, so an
    // item exactly that old does not count. A future reference makes the difference negative,
    // which never passes.
    return now - it.age_reference > static_cast<time_t>(days) * kDay;
}

int64_t older_than_size(const std::vector<CatState>& cats, int days, time_t now) {
    int64_t sum = 0;
    for (const CatState& c : cats)
        for (const Item& it : c.items)
            if (it.size > 0 && older_than(it, days, now)) sum += it.size;
    return sum;
}

bool selectable(const Item& it, int days, time_t now) {
    return older_than(it, days, now) && !kept(it) && !it.current_version && it.safety != SafetyLevel::Risky &&
           it.in_use_by.empty();
}

int select_untouched(CatState& c, int days, time_t now) {
    // Counts only items that were not selected before, so a second call with the same arguments
    // returns 0.
    int n = 0;
    for (Item& it : c.items)
        if (selectable(it, days, now) && !it.selected) {
            it.selected = true;
            ++n;
        }
    // Called even when nothing was newly selected.
    c.items_changed();
    return n;
}

} // namespace age
