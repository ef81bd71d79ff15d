// SPDX-License-Identifier: GPL-3.0-or-later
// The frame model on hand-made category states: what one snapshot holds and which rows it copies.
#include "frame_model.h"
#include "frame.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using frame_model::Page;
using frame_model::RowWindow;

Item item(const std::string& name, int64_t size, bool selected = false) {
    Item it = test_item(name, size);
    it.selected = selected;
    return it;
}

CatState category(const std::string& id, GroupKind group, std::vector<Item> items) {
    return scanned(test_def(id, group), std::move(items));
}

// Rows 96 high every 104 px from y = 138, seen between 46 and 646, as the detail page lays them out.
RowWindow detail_rows(double scroll) { return RowWindow{138 - scroll, 96, 104, 46, 646}; }

TEST(FrameModel, RowsInView) {
    struct Case {
        const char* name;
        RowWindow window;
        size_t n;
        size_t first, end;
    };
    const Case cases[] = {
        {"the top of a long list", detail_rows(0), 20000, 0, 5},
        {"scrolled by one row and a bit", detail_rows(150), 20000, 0, 7},
        {"scrolled to the middle", detail_rows(104.0 * 10000), 20000, 9998, 10005},
        {"a short list ends early", detail_rows(0), 3, 0, 3},
        {"scrolled beyond the end", detail_rows(104.0 * 30000), 20000, 20000, 20000},
        {"nothing to show", detail_rows(0), 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto [first, end] = frame_model::rows_in_view(c.window, c.n);
        EXPECT_EQ(first, c.first) << c.name;
        EXPECT_EQ(end, c.end) << c.name;
        // Every row left out lies wholly outside the view.
        if (first > 0) {
            EXPECT_LT(c.window.first_top + c.window.pitch * (first - 1) + c.window.height, c.window.top) << c.name;
        }
        if (end < c.n) {
            EXPECT_GT(c.window.first_top + c.window.pitch * end, c.window.bottom) << c.name;
        }
    }
}

// A frame of a category with 20,000 entries copies the handful of rows it shows, not the list.
TEST(FrameModel, SnapshotCopiesOnlyTheRowsInView) {
    std::vector<Item> many;
    for (int i = 0; i < 20000; ++i) many.push_back(item(std::to_string(i), 20000 - i, i % 2 == 0));
    const std::vector<CatState> cats = {category("small", GroupKind::Ides, {item("a", 5)}),
                                        category("big", GroupKind::Java, std::move(many))};
    frame_model::Snapshot s;
    frame_model::take(s, cats, {item("x", 7)}, "3 KB freed", "big", detail_rows(104.0 * 10000));
    EXPECT_EQ(s.page, Page::Category);
    EXPECT_EQ(s.open, 1);
    EXPECT_EQ(s.first_row, 9998u);
    ASSERT_EQ(s.rows.size(), 7u);
    EXPECT_EQ(s.rows[0].path, "/tmp/items/9998");
    EXPECT_EQ(s.rows[6].path, "/tmp/items/10004");
    ASSERT_EQ(s.manual.size(), 1u);
    EXPECT_EQ(s.status_message, "3 KB freed");

    // The sums cover every item, not only the rows copied.
    const frame_model::CategoryView& big = s.summary.categories[1];
    EXPECT_EQ(big.item_count, 20000u);
    EXPECT_EQ(big.size, 20000LL * 20001 / 2);
    EXPECT_EQ(big.largest, 20000);
    EXPECT_EQ(big.selected_count, 10000);
    EXPECT_EQ(s.summary.totals.reclaimable, big.size + 5);
    EXPECT_EQ(s.summary.totals.item_count, 20001);
    ASSERT_EQ(s.summary.slices.size(), 2u);
    EXPECT_EQ(s.summary.slices[0].group, GroupKind::Java);
    EXPECT_EQ(s.summary.biggest, (std::vector<int>{1, 0}));

    // A second frame over the same snapshot replaces what the first one held.
    frame_model::take(s, cats, {}, "", "small", detail_rows(0));
    EXPECT_EQ(s.open, 0);
    EXPECT_EQ(s.first_row, 0u);
    ASSERT_EQ(s.rows.size(), 1u);
    EXPECT_TRUE(s.manual.empty());
}

// Rows whose items give reasons are taller, all of them alike: the window that picks the rows
// grows with them, so a scrolled list copies the rows it shows. "Safe ones" counts no item that a
// program uses.
TEST(FrameModel, RowsWithReasonsAndWhatSafeOnesWouldTake) {
    std::vector<Item> many;
    for (int i = 0; i < 20000; ++i) {
        Item it = item(std::to_string(i), 20000 - i);
        it.evidence.resize(i == 7 ? 3 : i % 2 ? 1 : 2); // never more lines than kEvidenceLines
        if (i < 3) it.in_use_by = "node (42)";
        many.push_back(std::move(it));
    }
    const std::vector<CatState> cats = {category("plain", GroupKind::Ides, {item("a", 5)}),
                                        category("hits", GroupKind::Projects, std::move(many))};
    const double pitch = 104 + 2 * layout::kEvidenceLinePitch;
    frame_model::Snapshot s;
    frame_model::take(s, cats, {}, "", "hits", detail_rows(pitch * 10000));
    EXPECT_EQ(s.summary.categories[1].evidence_lines, layout::kEvidenceLines);
    EXPECT_EQ(s.summary.categories[1].safe_selectable, 20000 - 3);
    EXPECT_DOUBLE_EQ(s.row_height, 96 + 2 * layout::kEvidenceLinePitch);
    EXPECT_DOUBLE_EQ(s.row_pitch, pitch);
    EXPECT_EQ(s.first_row, 9998u);
    ASSERT_EQ(s.rows.size(), 6u);
    EXPECT_EQ(s.rows[0].path, "/tmp/items/9998");

    frame_model::take(s, cats, {}, "", "plain", detail_rows(0));
    EXPECT_EQ(s.summary.categories[0].evidence_lines, 0);
    EXPECT_DOUBLE_EQ(s.row_height, 96);
    EXPECT_DOUBLE_EQ(s.row_pitch, 104);
}

// Frames keep each category's sums until its items change: a frame adds up again only what
// changed, and every change that says so shows in the next frame.
TEST(FrameModel, KeptSumsFollowTheChangesOfTheItems) {
    std::vector<CatState> cats = {category("a", GroupKind::Ides, {item("a1", 10), item("a2", 20)}),
                                  category("b", GroupKind::Java, {item("b1", 300, true)})};
    frame_model::Snapshot s;
    auto frame = [&] {
        frame_model::take(s, cats, {}, "", "", detail_rows(0));
        const frame_model::Summary fresh = frame_model::summarize(cats);
        return std::make_pair(s.summary.totals.selected_size, fresh.totals.selected_size);
    };
    EXPECT_EQ(frame(), std::make_pair(int64_t{300}, int64_t{300}));

    // Not said: the kept sums stay, so a frame does not add up the items again.
    cats[0].items[1].selected = true;
    EXPECT_EQ(frame(), std::make_pair(int64_t{300}, int64_t{320}));
    cats[0].items_changed();
    EXPECT_EQ(frame(), std::make_pair(int64_t{320}, int64_t{320}));

    // A category replaced by a new state with as many items is a change too.
    cats[1] = category("b", GroupKind::Java, {item("b1", 300)});
    EXPECT_EQ(frame(), std::make_pair(int64_t{20}, int64_t{20}));
    // So are categories added behind the ones kept, and categories gone.
    cats.push_back(category("c", GroupKind::Python, {item("c1", 4000, true)}));
    EXPECT_EQ(frame(), std::make_pair(int64_t{4020}, int64_t{4020}));
    cats.erase(cats.begin());
    EXPECT_EQ(frame(), std::make_pair(int64_t{4000}, int64_t{4000}));
    EXPECT_EQ(s.summary.categories[1].size, 4000);
}

// The age filter's sums and the menu's figures walk every item: a frame keeps them for each
// category until its items, the filter or the minute change, also while a scan runs, whose
// flags and progress, which change without the items, show in the next frame.
TEST(FrameModel, AgeSumsAreKeptUntilWhatTheyCountChanges) {
    const time_t now = 1800000000;
    auto aged = [&](const std::string& name, int64_t size, int days) {
        Item it = item(name, size);
        it.modified = it.age_reference = now - 86400L * days;
        return it;
    };
    std::vector<CatState> cats = {category("a", GroupKind::Ides, {aged("old", 100, 400), aged("new", 5, 1)})};
    frame_model::Snapshot s;
    auto frame = [&](int older_than, time_t at) {
        frame_model::take(s, cats, {}, "", "", detail_rows(0));
        frame_model::take_ages(s, cats, older_than, at);
        return s.counted().totals.reclaimable;
    };
    EXPECT_EQ(frame(365, now), 100);
    cats[0].items[1].modified = cats[0].items[1].age_reference = now - 86400L * 500; // not said
    EXPECT_EQ(frame(365, now + 30), 100);
    cats[0].items_changed();
    EXPECT_EQ(frame(365, now + 30), 105);
    cats[0].items[1].modified = cats[0].items[1].age_reference = now; // not said, but a new filter
    EXPECT_EQ(frame(90, now + 30), 100);
    cats[0].items_changed();
    EXPECT_EQ(frame(90, now + 30), 100);
    ASSERT_EQ(s.ages.size(), 5u);
    EXPECT_EQ(s.ages[0].items, 2) << "every age";
    EXPECT_EQ(s.ages[2].days, 90);
    EXPECT_EQ(s.ages[2].size, 100);

    // A scan: a category it has not reached yet comes, the first one is measured meanwhile.
    cats[0].scanning = true;
    cats[0].progress = ScanProgress{7, 3, 4000};
    cats.push_back(unscanned(test_def("b", GroupKind::Java)));
    cats[0].items[1].modified = cats[0].items[1].age_reference = now - 86400L * 500; // not said
    EXPECT_EQ(frame(90, now + 30), 100);
    EXPECT_TRUE(s.older.categories[0].scanning);
    EXPECT_EQ(s.older.scan_bytes, 4000);
    EXPECT_TRUE(s.older.categories[1].busy());
    cats[1] = category("b", GroupKind::Java, {aged("b1", 1000, 100)});
    cats[0].items_changed();
    EXPECT_EQ(frame(90, now + 30), 1105);
    EXPECT_EQ(s.ages[2].size, 1105) << "the menu sums the categories";
}

// The filter's totals count a file linked from items of two categories once when both are old
// enough, and with the one item alone when only it is; so does the selection, which frees the
// file only with both of its links.
TEST(FrameModel, TheAgeFilterCountsHardLinkedFilesOnce) {
    const time_t now = 1800000000;
    auto linked = std::make_shared<hardlinks::Linked>();
    hardlinks::Device dev{1, {}};
    dev.files.push_back(hardlinks::File{77, 8, 2, 1});
    linked->devices.push_back(std::move(dev));
    linked->bytes = 4096;
    auto holder = [&](const std::string& name, int64_t own, int days) {
        Item it = item(name, own + 4096, true);
        it.modified = it.age_reference = now - 86400L * days;
        it.linked = linked;
        return it;
    };
    struct Case {
        int b_days;
        int64_t reclaimable, frees;
    };
    for (const Case c : {Case{400, 1000 + 2000 + 4096, 1000 + 2000 + 4096}, Case{10, 1000 + 4096, 1000}}) {
        SCOPED_TRACE(c.b_days);
        const std::vector<CatState> cats = {category("a", GroupKind::Ides, {holder("a1", 1000, 400)}),
                                            category("b", GroupKind::Java, {holder("b1", 2000, c.b_days)})};
        frame_model::Snapshot s;
        for (int k = 0; k < 2; ++k) { // the second frame from the sums kept
            frame_model::take(s, cats, {}, "", "", detail_rows(0));
            frame_model::take_ages(s, cats, 365, now);
            EXPECT_EQ(s.counted().totals.reclaimable, c.reclaimable);
            EXPECT_EQ(s.counted().totals.selected_frees, c.frees);
        }
        EXPECT_EQ(s.summary.totals.reclaimable, 1000 + 2000 + 4096) << "without the filter";
    }
}

TEST(FrameModel, TheSelectionNamesThePage) {
    const std::vector<CatState> cats = {category("a", GroupKind::Ides, {item("a1", 1)}),
                                        category("b", GroupKind::Java, {item("b1", 2)})};
    struct Case {
        std::string selection;
        Page page;
        int open;
    };
    for (const Case& c : {Case{"", Page::Overview, -1}, Case{kManualPage, Page::Manual, -1}, Case{"b", Page::Category, 1},
                          Case{"gone", Page::Category, -1}}) {
        frame_model::Snapshot s;
        frame_model::take(s, cats, {}, "", c.selection, detail_rows(0));
        EXPECT_EQ(s.page, c.page) << c.selection;
        EXPECT_EQ(s.open, c.open) << c.selection;
        EXPECT_EQ(s.rows.size(), c.open >= 0 ? 1u : 0u) << c.selection;
    }
}

// How complete each category's size is: not reached, being scanned, measured in full, cut short
// by a cancel, or holding an entry that took too long. Only a complete scan gives an exact total.
TEST(FrameModel, PartialAndCompleteCategories) {
    Item slow = item("slow", 0);
    slow.timed_out = true;
    std::vector<CatState> cats = {category("full", GroupKind::Ides, {item("f", 100)}),
                                  category("stopped", GroupKind::Ides, {item("s", 50), item("unmeasured", -1)}),
                                  category("slow", GroupKind::Java, {item("ok", 10), slow}),
                                  category("busy", GroupKind::Java, {}), unscanned(test_def("later", GroupKind::Logs)),
                                  category("slow listing", GroupKind::Logs, {})};
    cats[1].stopped = true;
    cats[5].timed_out = true;
    cats[3].scanning = true;
    cats[3].did_scan = false;
    cats[3].progress = ScanProgress{40, 12, 7000};
    cats[4].progress = ScanProgress{5, 2, 300}; // listed and measured ahead of the one waited for
    const frame_model::Summary s = frame_model::summarize(cats);
    struct Want {
        bool complete, partial, busy;
    };
    const Want want[] = {{true, false, false}, {false, true, false}, {false, true, false}, {false, false, true},
                         {false, false, true}, {false, true, false}};
    for (size_t i = 0; i < cats.size(); ++i) {
        SCOPED_TRACE(cats[i].def.id);
        EXPECT_EQ(s.categories[i].complete(), want[i].complete);
        EXPECT_EQ(s.categories[i].partial(), want[i].partial);
        EXPECT_EQ(s.categories[i].busy(), want[i].busy);
    }
    EXPECT_FALSE(s.categories[1].timed_out) << "a cancel is no sign of a place that took too long";
    EXPECT_TRUE(s.categories[2].timed_out) << "an item that took too long makes its category partial";
    EXPECT_TRUE(s.categories[5].shown()) << "a listing that took too long may not have seen everything";
    EXPECT_EQ(s.incomplete, 5);
    EXPECT_EQ(s.scanning, 3);
    EXPECT_EQ(s.scan_bytes, 7300) << "what the categories in progress measured so far, not yet in their items";
    EXPECT_EQ(s.totals.reclaimable, 160);
}

// The sidebar's rows as painted: the frame's own content height and each category's place.
TEST(FrameModel, SidebarLayoutIsWhatThePainterDraws) {
    Frame f(1100, 400);
    f.app.shared()->cats = {category("a", GroupKind::Ides, {item("a1", 5)}), category("b", GroupKind::Ides, {item("b1", 9)}),
                            category("c", GroupKind::Logs, {item("c1", 1)})};
    f.app.shared()->manual = {item("m", 1)};
    f.draw();
    const frame_model::SidebarLayout layout = frame_model::sidebar_layout(f.app.frame().summary, true);
    EXPECT_FLOAT_EQ(layout.height, static_cast<float>(f.app.m_sidebar_height));
    for (int i = 0; i < 3; ++i) {
        const frame_model::SidebarRow* row = layout.category_row(i);
        ASSERT_NE(row, nullptr);
        const App::HitTarget* target = f.find(App::Act::SelectCategory, i);
        ASSERT_NE(target, nullptr);
        EXPECT_FLOAT_EQ(target->rect.y, layout::kToolbarHeight + row->top) << i;
    }
    // Largest first within a group: b above a.
    EXPECT_LT(layout.category_row(1)->top, layout.category_row(0)->top);
    EXPECT_EQ(layout.category_row(7), nullptr);
}

} // namespace
