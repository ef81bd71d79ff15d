// SPDX-License-Identifier: GPL-3.0-or-later
#include "nesting.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace nesting {

namespace {

// The folder that holds `path`, as a view into it; empty above "/".
std::string_view parent_view(std::string_view path) {
    const size_t slash = path.rfind('/');
    // The climb in find() ends here: "/a/b" gives "/a", then "/", then the empty view, because "/"
    // is its own parent and would otherwise loop forever.
    if (slash == std::string_view::npos || path.size() <= 1) return {};
    return path.substr(0, slash == 0 ? 1 : slash);
}

// Whether `outer`'s own measurement took in `inner_path`, which lies inside it: not when the
// first folder on the way is one that its row leaves to another.
bool takes_in(const CategoryDef& outer, std::string_view outer_path, std::string_view inner_path) {
    std::string_view rest = inner_path.substr(outer_path.size());
    // Below "/a", "/a/build/x" leaves "/build/x", so the slash has to go before the first folder
    // can read "build". Below "/" the outer path already took the slash.
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    const std::string_view first = rest.substr(0, rest.find('/'));
    return std::none_of(outer.measured_elsewhere.begin(), outer.measured_elsewhere.end(),
                        [&](const std::string& name) { return first == name; });
}

} // namespace

const Item& item_of(const std::vector<CatState>& cats, const Ref& r) {
    return cats[r.cat].items[r.item];
}

std::vector<Held> find(const std::vector<CatState>& cats) {
    // The keys are views into the items' own path strings, so the states must stay unchanged while
    // this map lives. One path can have several refs, since more than one category may list it.
    std::unordered_map<std::string_view, std::vector<Ref>> sized;
    for (size_t c = 0; c < cats.size(); ++c)
        for (size_t i = 0; i < cats[c].items.size(); ++i)
            if (cats[c].items[i].size > 0) sized[cats[c].items[i].path].push_back({c, i});
    std::vector<Held> out;
    // Two rows with the same path make one key and do not hold each other: the climb starts at an
    // item's parent, so nesting needs two different paths.
    if (sized.size() < 2) return out;
    for (size_t c = 0; c < cats.size(); ++c)
        for (size_t i = 0; i < cats[c].items.size(); ++i) {
            const Item& it = cats[c].items[i];
            if (it.size <= 0) continue;
            Held h{{c, i}, {}};
            for (std::string_view up = parent_view(it.path); !up.empty(); up = parent_view(up)) {
                const auto found = sized.find(up);
                if (found == sized.end()) continue;
                for (const Ref& r : found->second)
                    if (takes_in(cats[r.cat].def, up, it.path)) h.holders.push_back(r);
            }
            if (!h.holders.empty()) out.push_back(std::move(h));
        }
    return out;
}

const std::vector<Held>& Memo::operator()(const std::vector<CatState>& cats) {
    // Stamps are compared by position, so an added or removed category also forces a new run. A
    // new run replaces the contents behind the reference returned earlier.
    const bool same = m_valid && m_stamps.size() == cats.size() &&
                      std::equal(cats.begin(), cats.end(), m_stamps.begin(),
                                 [](const CatState& c, uint64_t stamp) { return c.items_stamp == stamp; });
    if (same) return m_held;
    m_held = find(cats);
    m_stamps.clear();
    for (const CatState& c : cats) m_stamps.push_back(c.items_stamp);
    m_valid = true;
    return m_held;
}

} // namespace nesting
