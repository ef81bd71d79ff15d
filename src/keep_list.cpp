// SPDX-License-Identifier: GPL-3.0-or-later
#include "keep_list.h"

#include "deletion_guard.h"
#include "paths.h"

#include <algorithm>

namespace keep_list {

namespace {

// Judges paths by containment: a list holds root paths, and a path is kept when it is one of them
// or lies below one. Links are resolved when the list is made; keeps and refusal resolve the asked
// path too, while the as-written judgments compare text only. The marks go onto the items of a
// category, then set_apart reorders them and renews the stamp. Sizes compares those stamps to know
// when its sums must be counted again.
void add(std::vector<std::string>& to, const std::string& path) {
    if (!path.empty() && std::find(to.begin(), to.end(), path) == to.end()) to.push_back(path);
}

// The path as written and where its entry really is.
std::vector<std::string> forms_of(const std::string& path) {
    // A form that is empty or equal to an earlier one is dropped by add, so a path that involves
    // no link gives a single form.
    std::vector<std::string> forms;
    add(forms, deletion_guard::normalize(path));
    bool found = false;
    add(forms, deletion_guard::real_location(path, found));
    return forms;
}

} // namespace

List::List(const std::vector<std::string>& kept) {
    for (const std::string& path : kept) {
        // Roots must be absolute; an empty or relative entry is passed over and keeps nothing.
        if (path.empty() || path[0] != '/') continue;
        for (const std::string& form : forms_of(path)) add(m_roots, form);
        // A kept link keeps what it leads to as well.
        std::string target;
        if (real_path(path, target)) add(m_roots, target);
    }
}

bool List::keeps(const std::string& path) const {
    // One matching form is enough: with /data kept and /home/u/link leading to /data,
    // /home/u/link/a is kept through its real place /data/a.
    for (const std::string& form : forms_of(path))
        for (const std::string& root : m_roots)
            if (deletion_guard::is_inside(form, root)) return true;
    return false;
}

bool List::keeps_as_written(const std::string& path) const {
    const std::string form = deletion_guard::normalize(path);
    for (const std::string& root : m_roots)
        if (deletion_guard::is_inside(form, root)) return true;
    return false;
}

deletion::Reason List::refusal(const std::string& path) const {
    if (m_roots.empty()) return {};
    // Asked before the reverse test below, because a kept path also counts as inside itself and
    // must be answered with kKept.
    if (keeps(path)) return {kKept, {}};
    // The containment is turned round here: with /a/b/c kept, deleting /a/b is refused because the
    // root lies inside it.
    for (const std::string& form : forms_of(path))
        for (const std::string& root : m_roots)
            if (deletion_guard::is_inside(root, form)) return {kHoldsKept, {}};
    return {};
}

void mark(CatState& cat, const List& list) {
    // An empty list still clears old marks, but without resolving each item's path on the disk.
    for (Item& it : cat.items) it.kept_by_user = !list.empty() && list.keeps(it.path);
    set_apart(cat);
}

void mark_as_written(CatState& cat, const List& list) {
    for (Item& it : cat.items) it.kept_by_user = list.keeps_as_written(it.path);
    set_apart(cat);
}

void set_apart(CatState& cat) {
    std::stable_partition(cat.items.begin(), cat.items.end(), [](const Item& it) { return !it.kept_by_user; });
    // Needed even when the order stays the same, since the marks may have changed. Items move
    // within the vector, so pointers to them taken before now may show another item.
    cat.items_changed();
}

namespace {

// Sets each item's mark as `judge` says (true: kept, false: free, nothing: as it is); a
// category whose marks changed is set apart again.
template <class Judge> void remark(std::vector<CatState>& cats, Judge judge) {
    for (CatState& cat : cats) {
        bool changed = false;
        for (Item& it : cat.items) {
            const int now = judge(it);
            // An item whose mark is already right does not count as a change, so an untouched
            // category keeps its stamp and its sums need no new count.
            if (now < 0 || static_cast<bool>(now) == it.kept_by_user) continue;
            it.kept_by_user = now;
            if (it.kept_by_user) it.selected = false;
            changed = true;
        }
        if (changed) set_apart(cat);
    }
}

} // namespace

void keep_in(std::vector<CatState>& cats, const List& added) {
    remark(cats, [&](const Item& it) { return added.keeps_as_written(it.path) ? 1 : -1; });
}

void unkeep_in(std::vector<CatState>& cats, const List& removed, const List& remaining) {
    remark(cats, [&](const Item& it) {
        if (!it.kept_by_user || !removed.keeps_as_written(it.path)) return -1;
        // With /a and /a/b kept and /a/b let go, /a/b/x stays marked because /a still keeps it.
        return remaining.keeps_as_written(it.path) ? 1 : 0;
    });
}

int64_t size_below(const List& path, const std::vector<CatState>& cats) {
    std::vector<const Item*> below;
    for (const CatState& cat : cats)
        for (const Item& it : cat.items)
            if (path.keeps_as_written(it.path)) below.push_back(&it);
    // Differs from 0, which means that items lie there but none has a size above 0.
    if (below.empty()) return -1;
    // Each folder right before what lies inside it ("/" sorting first), so that an item inside
    // the one counted last is passed by.
    auto key = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
    // In plain byte order "/a.b" would fall between "/a" and "/a/x", since '.' sorts before '/'.
    // The loop below remembers only the last outer path, so "/a/x" would then be counted again on
    // top of "/a".
    std::sort(below.begin(), below.end(), [&](const Item* a, const Item* b) {
        return std::lexicographical_compare(a->path.begin(), a->path.end(), b->path.begin(), b->path.end(),
                                            [&](char x, char y) { return key(x) < key(y); });
    });
    int64_t bytes = 0;
    std::string outer;
    for (const Item* it : below) {
        // Also passes by the same path listed in a second category.
        if (!outer.empty() && deletion_guard::is_inside(it->path, outer)) continue;
        outer = it->path;
        if (it->size > 0) bytes += it->size;
    }
    return bytes;
}

std::vector<Judged> judged(const std::vector<std::string>& kept) {
    std::vector<Judged> out;
    for (const std::string& path : kept) out.push_back({path, List({path})});
    return out;
}

const std::vector<int64_t>& Sizes::of(const std::vector<Judged>& kept, const std::vector<CatState>& cats) {
    std::vector<std::string> paths;
    for (const Judged& k : kept) paths.push_back(k.path);
    std::vector<uint64_t> stamps;
    for (const CatState& c : cats) stamps.push_back(c.items_stamp);
    // Stamps are unique to a state of the items, so replaced or reordered categories are noticed
    // too. The size check catches a count that was broken off after the keys were stored.
    if (paths == m_paths && stamps == m_stamps && m_sizes.size() == kept.size()) return m_sizes;
    m_paths = std::move(paths);
    m_stamps = std::move(stamps);
    m_sizes.clear();
    for (const Judged& k : kept) m_sizes.push_back(size_below(k.list, cats));
    return m_sizes;
}

} // namespace keep_list
