// SPDX-License-Identifier: GPL-3.0-or-later
#include "lineage.h"

#include "paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lineage {

namespace {

// O_PATH: only the way is walked, so a folder that cannot be read is still recorded.
constexpr int kFolder = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The entry `name` of the folder fd, or for "" the folder itself; never following a link.
bool id_of(int fd, const char* name, Id& id, bool folder = false) {
    struct stat st;
    const int flags = *name ? AT_SYMLINK_NOFOLLOW : AT_EMPTY_PATH;
    if (fstatat(fd, name, &st, flags) != 0 || (folder && !S_ISDIR(st.st_mode))) return false;
    id = Id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

} // namespace

bool steps_below(const std::string& place, const std::string& path, std::vector<std::string>& steps) {
    steps.clear();
    if (place.empty() || path.compare(0, place.size(), place) != 0) return false;
    size_t from = place.size();
    if (from == path.size()) return true;
    // "/" is the one place that ends in a slash.
    if (place.back() != '/') {
        if (path[from] != '/') return false;
        ++from;
    }
    while (from <= path.size()) {
        size_t slash = path.find('/', from);
        if (slash == std::string::npos) slash = path.size();
        const std::string name = path.substr(from, slash - from);
        if (name.empty() || name == "." || name == "..") return false;
        steps.push_back(name);
        from = slash + 1;
    }
    return true;
}

Recorder::Recorder(std::string place, bool tool_place) : m_place(std::move(place)), m_tool_place(tool_place) {
    int fd = open(to_scan_path(m_place).c_str(), kFolder);
    Id id;
    if (fd >= 0 && id_of(fd, "", id))
        m_open.push_back({"", fd, id});
    else if (fd >= 0)
        close(fd);
}

Recorder::~Recorder() {
    while (!m_open.empty()) pop();
}

void Recorder::pop() {
    close(m_open.back().fd);
    m_open.pop_back();
}

// Leaves open the place and the folders of all but the last step, keeping what the way before had
// in common with this one; false when one of them cannot be opened without following a link.
bool Recorder::descend_to(const std::vector<std::string>& steps) {
    const size_t folders = steps.size() - 1;
    size_t kept = 1;
    while (kept < m_open.size() && kept - 1 < folders && m_open[kept].name == steps[kept - 1]) ++kept;
    while (m_open.size() > kept) pop();
    for (size_t k = kept - 1; k < folders; ++k) {
        int fd = openat(m_open.back().fd, steps[k].c_str(), kFolder | O_NOFOLLOW);
        Id id;
        // With O_PATH a link could be opened as itself: only a folder may follow.
        if (fd >= 0 && !id_of(fd, "", id, true)) {
            close(fd);
            fd = -1;
        }
        if (fd < 0) return false;
        m_open.push_back({steps[k], fd, id});
    }
    return true;
}

Lineage Recorder::of(const std::string& path) {
    Lineage out{m_place, m_tool_place, {}};
    std::vector<std::string> steps;
    if (m_open.empty() || !steps_below(m_place, path, steps)) return out;
    if (steps.empty()) {
        out.ids.push_back(m_open.front().id);
        return out;
    }
    Id last;
    if (!descend_to(steps) || !id_of(m_open.back().fd, steps.back().c_str(), last)) return out;
    for (const Step& s : m_open) out.ids.push_back(s.id);
    out.ids.push_back(last);
    return out;
}

} // namespace lineage
