// SPDX-License-Identifier: GPL-3.0-or-later
// Items that lie inside another listed item whose size already holds them (a project's build
// folder inside a tool's cache folder that a row lists too), so that every total counts such
// bytes once: with the outer item where both are counted. Pure; any thread, on states it may read.
#pragma once

#include "item.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nesting {

// An item by its category's and its own position.
struct Ref {
    size_t cat = 0;
    size_t item = 0;
    bool operator<(const Ref& o) const { return cat != o.cat ? cat < o.cat : item < o.item; }
    bool operator==(const Ref& o) const { return cat == o.cat && item == o.item; }
};

// An item with a size whose bytes the sizes of `holders` include: items with a size that it lies
// inside, not in a folder that the outer's row leaves to another (measured_elsewhere).
struct Held {
    Ref inner;
    std::vector<Ref> holders;
};

// Every held item of the states, in their order.
std::vector<Held> find(const std::vector<CatState>& cats);

// find() asked again and again, as each frame asks: it runs again only when the items of some
// category changed (CatState::items_changed). Not shared between threads.
class Memo {
  public:
    const std::vector<Held>& operator()(const std::vector<CatState>& cats);

  private:
    std::vector<uint64_t> m_stamps;
    std::vector<Held> m_held;
    bool m_valid = false;
};

const Item& item_of(const std::vector<CatState>& cats, const Ref& r);

// The held items that a sum over the items passing `counts(cat, item)` has counted already: those
// that pass, held by one that passes too. Sorted.
template <class Counts>
std::vector<Ref> counted_twice(const std::vector<CatState>& cats, const std::vector<Held>& held,
                               Counts counts) {
    std::vector<Ref> out;
    for (const Held& h : held) {
        if (!counts(h.inner.cat, item_of(cats, h.inner))) continue;
        for (const Ref& r : h.holders)
            if (counts(r.cat, item_of(cats, r))) {
                out.push_back(h.inner);
                break;
            }
    }
    return out;
}

// What such a sum counted twice: the sizes of those items.
template <class Counts>
int64_t twice(const std::vector<CatState>& cats, const std::vector<Held>& held, Counts counts) {
    int64_t bytes = 0;
    for (const Ref& r : counted_twice(cats, held, counts)) bytes += item_of(cats, r).size;
    return bytes;
}

} // namespace nesting
