// SPDX-License-Identifier: GPL-3.0-or-later
// The order and the search of a category page: by size in the list's own order, by name as a
// file manager sorts (case aside, numbers by value), by age the oldest first with unknown ages
// last; a search that finds its text in the name or the path whatever the case; and the rows
// kept until the items, the category or the view change.
#include "fixture.h"
#include "frame.h"
#include "page_order.h"

#include <gtest/gtest.h>

namespace {

using page_order::Sort;

Item entry(const std::string& name, int64_t size, time_t modified, time_t age_reference = 0) {
    Item it = test_item(name, size);
    it.modified = modified;
    it.age_reference = age_reference;
    return it;
}

std::vector<std::string> names(const std::vector<Item>& items, const std::vector<size_t>& rows) {
    std::vector<std::string> out;
    for (size_t k : rows) out.push_back(items[k].name);
    return out;
}

TEST(PageOrder, SortsAndSearchesAsAUserExpects) {
    // Largest first, as a scan lists them; one not measured last.
    const std::vector<Item> items = {
        entry("file10", 900, 5000), entry("File9", 800, 0),     entry("Élan", 700, 3000, 1000),
        entry("alpha", 600, 2000),  entry("beta", -1, 4000),    entry("élan-2", 500, 6000),
    };
    struct Case {
        const char* what;
        Sort sort;
        const char* search;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"by size: the list's order", Sort::Size, "", {"file10", "File9", "Élan", "alpha", "beta", "élan-2"}},
        {"by name: case aside, numbers by value", Sort::Name, "", {"alpha", "beta", "Élan", "élan-2", "File9", "file10"}},
        {"by age: oldest first, its project's age where it has one, unknown last", Sort::Age, "",
         {"Élan", "alpha", "beta", "file10", "élan-2", "File9"}},
        {"a search in the name, whatever the case", Sort::Size, "FILE", {"file10", "File9"}},
        {"a search with an accent, whatever the case", Sort::Name, "ÉLAN", {"Élan", "élan-2"}},
        {"a search in the path", Sort::Size, "/tmp/items/al", {"alpha"}},
        {"a search that finds nothing", Sort::Age, "zzz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(names(items, page_order::rows_of(items, {c.sort, c.search})), c.rows);
    }
}

TEST(PageOrder, RowsAreKeptUntilTheItemsOrTheViewChange) {
    CatState c = scanned(test_def("cat", GroupKind::Java), {entry("b", 2, 10), entry("a", 1, 20)});
    c.items[1].selected = true;
    page_order::Kept kept;
    const page_order::View by_name{Sort::Name, ""};
    EXPECT_EQ(kept.rows(c, by_name), (std::vector<size_t>{1, 0}));
    // The same stamp and view: the rows are not sorted again, even if the items were changed
    // without a new stamp (which no caller may do; it shows that nothing is recomputed).
    c.items[0].name = "0";
    EXPECT_EQ(kept.rows(c, by_name), (std::vector<size_t>{1, 0}));
    c.items_changed();
    EXPECT_EQ(kept.rows(c, by_name), (std::vector<size_t>{0, 1}));
    EXPECT_EQ(kept.hidden_selected(), 0);
    EXPECT_EQ(kept.rows(c, {Sort::Name, "0"}), (std::vector<size_t>{0}));
    EXPECT_EQ(kept.hidden_selected(), 1) << "the selected one the search hides";
    CatState other = scanned(test_def("other", GroupKind::Java), {entry("x", 1, 1)});
    other.items_stamp = c.items_stamp; // another category, whatever its stamp
    EXPECT_EQ(kept.rows(other, {Sort::Name, ""}), (std::vector<size_t>{0}));
}

} // namespace
