// SPDX-License-Identifier: GPL-3.0-or-later
#include "keep_list.h"

#include "deletion_guard.h"
#include "paths.h"

#include <algorithm>

namespace keep_list {

namespace {

void add(std::vector<std::string>& to, const std::string& path) {
    if (!path.empty() && std::find(to.begin(), to.end(), path) == to.end()) to.push_back(path);
}

// The path as written and where its entry really is.
std::vector<std::string> forms_of(const std::string& path) {
    std::vector<std::string> forms;
    add(forms, deletion_guard::normalize(path));
    bool found = false;
    add(forms, deletion_guard::real_location(path, found));
    return forms;
}

} // namespace

List::List(const std::vector<std::string>& kept) {
    for (const std::string& path : kept) {
        if (path.empty() || path[0] != '/') continue;
        for (const std::string& form : forms_of(path)) add(m_roots, form);
        // A kept link keeps what it leads to as well.
        std::string target;
        if (real_path(path, target)) add(m_roots, target);
    }
}

bool List::keeps(const std::string& path) const {
    for (const std::string& form : forms_of(path))
        for (const std::string& root : m_roots)
            if (deletion_guard::is_inside(form, root)) return true;
    return false;
}

deletion::Reason List::refusal(const std::string& path) const {
    if (m_roots.empty()) return {};
    if (keeps(path)) return {kKept, {}};
    for (const std::string& form : forms_of(path))
        for (const std::string& root : m_roots)
            if (deletion_guard::is_inside(root, form)) return {kHoldsKept, {}};
    return {};
}

void mark(CatState& cat, const List& list) {
    for (Item& it : cat.items) it.kept_by_user = !list.empty() && list.keeps(it.path);
    cat.items_changed();
}

} // namespace keep_list
