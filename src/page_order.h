// SPDX-License-Identifier: GPL-3.0-or-later
// The order a category page lists its entries in (by size, name or age) and the search that
// narrows the page to the entries whose name or path holds a text. The rows are kept from frame
// to frame by the items' stamp and the view, so that a frame only looks up the rows it shows.
// Pure, free of GTK; the caller holds whatever lock guards the items.
#pragma once

#include "item.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace page_order {

enum class Sort : int { Size = 0, Name = 1, Age = 2 };
constexpr Sort kSorts[] = {Sort::Size, Sort::Name, Sort::Age};

// How the open page lists its entries: the order chosen and the search as typed.
struct View {
    Sort sort = Sort::Size;
    std::string search;
    bool operator==(const View& o) const { return sort == o.sort && search == o.search; }
    bool operator!=(const View& o) const { return !(*this == o); }
};

// The text as a search compares it: without case, in one Unicode form.
std::string folded(const std::string& text);
// Whether the item's name or path holds `folded_search` (folded(); empty holds in every one).
bool finds(const Item& it, const std::string& folded_search);

// The positions in `items` that the page lists, in the order it lists them: by size in their own
// order (the scan's, largest first, those without a size last); by name as a file manager sorts them (numbers by their
// value, case aside); by age the oldest first, those of unknown age last. Equal ones keep the
// order of `items`.
std::vector<size_t> rows_of(const std::vector<Item>& items, const View& view);

// rows_of for the open category, kept until its items, the category or the view change.
class Kept {
  public:
    const std::vector<size_t>& rows(const CatState& c, const View& view);
    // How many selected items the last rows leave out: hidden by the search.
    int hidden_selected() const { return m_hidden; }

  private:
    uint64_t m_stamp = 0; // stamps start at 1: nothing kept yet
    std::string m_id;
    View m_view;
    std::vector<size_t> m_rows;
    int m_hidden = 0;
};

// Whether each of `count` items is among the rows, position for position.
std::vector<bool> listed(size_t count, const std::vector<size_t>& rows);

} // namespace page_order
