// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame_model.h"

#include "age.h"

#include <algorithm>
#include <cmath>

namespace frame_model {

// Turns the categories and their items into the numbers, lists and row positions that a frame
// shows. Items are added up into sums for each category, the sums become category views, and
// groups, slices, the biggest list and the totals are built from those views. The totals are then
// corrected for hard-linked files that items share and for items that lie inside others. Sums are
// kept by category position and counted again when the items' stamp or the age filter changes.
// take() has to come before take_ages(), which reads the page and the open category it sets.
void ItemSums::add(const Item& it) {
    ++item_count;
    largest = std::max(largest, it.size);
    if (it.selected) ++selected_count;
    if (it.timed_out) item_timed_out = true;
    if (it.kept_by_user) ++kept_count;
    if (it.safety == SafetyLevel::Safe && !kept(it) && it.in_use_by.empty()) ++safe_selectable;
    if (selectable_in_bulk(it)) ++bulk_selectable;
    // The most reasons an item here shows, up to the layout's limit. item_row_growth() makes each
    // row of the page taller by this many lines.
    evidence_lines = std::max(evidence_lines, std::min(static_cast<int>(it.evidence.size()), layout::kEvidenceLines));
    // The counts above take in items of every size. From here on only bytes matter, so an item
    // without a positive size adds none and does not count as linked either.
    if (it.size <= 0) return;
    if (it.linked) ++linked;
    if (it.kept_by_user) {
        // What the user keeps is summed apart from size: items of 300 and 200 bytes, the second
        // one kept, give size 300 and kept_size 200, and totals_of() adds both up to 500 found.
        kept_size += it.size;
    } else {
        size += it.size;
        if (it.safety == SafetyLevel::Safe) safe_size += it.size;
    }
    if (it.selected) selected_size += it.size;
    // A part of selected_size, not an addition to it: totals_of() subtracts it to get the selected
    // bytes that will go.
    if (it.selected && known_to_stay(it)) selected_staying += it.size;
}

// Each of the three reasons is enough alone. Such an item may still be selected, but its bytes
// then count as staying and it is left out of the selected part that link_parts_of() counts.
bool known_to_stay(const Item& it) { return !it.in_use_by.empty() || it.refused || it.kept_by_user; }

bool selectable_in_bulk(const Item& it) {
    return it.safety != SafetyLevel::Risky && !kept(it) && !known_to_stay(it);
}

ItemSums sums_of(const std::vector<Item>& items) {
    ItemSums sums;
    for (const Item& it : items) sums.add(it);
    return sums;
}

bool AgeFilter::keeps(const Item& it) const { return days == ages::kEveryAge || age::older_than(it, days, now); }

// Kept sums are reused while this holds. With every age allowed the time has no effect, so it is
// not compared; otherwise times within one minute are equal: 60 and 119 both give 1, while 120
// gives 2 and the sums are counted again.
bool AgeFilter::operator==(const AgeFilter& o) const {
    return days == o.days && (days == ages::kEveryAge || now / 60 == o.now / 60);
}

// Puts the items with hard-linked files into four lists that may overlap, one for each total to
// correct, and has a separate memo count each list. The items in `skip` are left out because
// another item of the same sum holds them.
void link_parts_of(const std::vector<Item>& items, const AgeFilter& filter, const Skipped& skip, LinkParts& parts,
                   LinkParts::Memos& memos) {
    // The binary search needs ascending positions, the order in which Twice::in() delivers them.
    auto skipped = [](const std::vector<size_t>& in, size_t k) { return std::binary_search(in.begin(), in.end(), k); };
    std::vector<const Item*> all, safe, selected, found;
    for (size_t k = 0; k < items.size(); ++k) {
        const Item& it = items[k];
        // The same test by which ItemSums::add() counts linked items, so a category whose filtered
        // sums say 0 would leave all four lists empty.
        if (!it.linked || it.size <= 0 || !filter.keeps(it)) continue;
        if (!skipped(skip.found, k)) found.push_back(&it);
        if (!it.kept_by_user && !skipped(skip.all, k)) all.push_back(&it);
        if (!it.kept_by_user && it.safety == SafetyLevel::Safe && !skipped(skip.safe, k)) safe.push_back(&it);
        // Items known to stay are left out, as this part corrects selected_frees, which starts
        // from the selected bytes that will go.
        if (it.selected && !known_to_stay(it) && !skipped(skip.selected, k)) selected.push_back(&it);
    }
    auto part = [](const std::vector<const Item*>& of, hardlinks::Memo& memo, LinkParts::Part& p) {
        p.plain = 0;
        for (const Item* it : of) p.plain += it->size;
        p.together.size = memo(of);
        p.together.linked = memo.joined();
    };
    part(all, memos.all, parts.all);
    part(safe, memos.safe, parts.safe);
    part(selected, memos.selected, parts.selected);
    part(found, memos.found, parts.found);
}

const ItemSums& KeptSums::of(const CatState& c, size_t index, const AgeFilter& filter) {
    if (m_kept.size() <= index) m_kept.resize(index + 1);
    Kept& kept = m_kept[index];
    // A change to the items shows here only through a new items_stamp. If an item's selection or
    // size changed under the old stamp, the old sums would be returned.
    if (kept.stamp == c.items_stamp && kept.filter == filter) return kept.sums;
    kept.stamp = c.items_stamp;
    kept.filter = filter;
    // add() only adds to what is there, so a recount has to start from empty sums.
    kept.sums = ItemSums{};
    for (const Item& it : c.items)
        if (filter.keeps(it)) kept.sums.add(it);
    return kept.sums;
}

const LinkParts& KeptSums::links_of(const CatState& c, size_t index, const AgeFilter& filter, const Skipped& skip) {
    if (m_links.size() <= index) m_links.resize(index + 1);
    KeptLinks& kept = m_links[index];
    // The stamp covers this category's items only. Which of them lie inside others depends on the
    // other categories too, so the skipped positions are compared as well.
    if (kept.stamp == c.items_stamp && kept.filter == filter && kept.skip == skip) return kept.links;
    kept.stamp = c.items_stamp;
    kept.filter = filter;
    kept.skip = skip;
    link_parts_of(c.items, filter, skip, kept.links, kept.memos);
    return kept.links;
}

const std::vector<AgeChoice>& KeptSums::choices_of(const CatState& c, size_t index, time_t now) {
    if (m_choices.size() <= index) m_choices.resize(index + 1);
    Choices& kept = m_choices[index];
    // The choices depend on the time as well as on the items, so they are counted again once the
    // minute changes, even under the same stamp.
    if (kept.stamp != c.items_stamp || kept.minute != now / 60)
        kept = Choices{c.items_stamp, now / 60, older_choices(c.items, now)};
    return kept.choices;
}

CategoryView view_of(const CatState& c, const ItemSums& sums) {
    CategoryView v;
    // Copies the sums into the view's base part only; the view's own fields are filled in below.
    static_cast<ItemSums&>(v) = sums;
    v.def = c.def;
    v.scanning = c.scanning;
    v.did_scan = c.did_scan;
    v.stopped = c.stopped;
    // One item that ran out of time marks the category too. With an age filter, only the items it
    // keeps can do so, since the sums hold no others.
    v.timed_out = c.timed_out || sums.item_timed_out;
    v.progress = c.progress;
    return v;
}

CategoryView view_of(const CatState& c) { return view_of(c, sums_of(c.items)); }

std::vector<CategoryView> views_of(const std::vector<CatState>& cats) {
    std::vector<CategoryView> views;
    views.reserve(cats.size());
    for (const CatState& c : cats) views.push_back(view_of(c));
    return views;
}

std::vector<CategoryView> views_of(const std::vector<CatState>& cats, KeptSums& kept, const AgeFilter& filter) {
    std::vector<CategoryView> views;
    views.reserve(cats.size());
    // The position i is the key to the kept sums, so one KeptSums belongs to one list of
    // categories in a steady order.
    for (size_t i = 0; i < cats.size(); ++i) views.push_back(view_of(cats[i], kept.of(cats[i], i, filter)));
    return views;
}

namespace {

// Largest first; a stable sort keeps equal sizes in the order they came.
template <class T, class SizeOf> void largest_first(std::vector<T>& v, SizeOf size_of) {
    std::stable_sort(v.begin(), v.end(), [&](const T& a, const T& b) { return size_of(a) > size_of(b); });
}

constexpr int kGroups = static_cast<int>(GroupKind::_Count);

} // namespace

// Groups come in the order of GroupKind; only the categories within each are sorted by size. They
// are stored as positions in `cats`, so the result is valid for that list alone.
std::vector<GroupView> groups_of(const std::vector<CategoryView>& cats) {
    std::vector<GroupView> groups;
    for (int g = 0; g < kGroups; ++g) {
        GroupView group;
        group.group = static_cast<GroupKind>(g);
        for (size_t i = 0; i < cats.size(); ++i) {
            if (cats[i].def.group != group.group || !cats[i].shown()) continue;
            group.categories.push_back(static_cast<int>(i));
            group.size += cats[i].size;
        }
        // A group with no category to show is dropped, so the sidebar gets no header without rows.
        if (group.categories.empty()) continue;
        largest_first(group.categories, [&](int i) { return cats[static_cast<size_t>(i)].size; });
        groups.push_back(std::move(group));
    }
    return groups;
}

Totals totals_of(const std::vector<CategoryView>& cats) {
    Totals t;
    for (const CategoryView& c : cats) {
        t.reclaimable += c.size;
        t.safe += c.safe_size;
        t.found += c.size + c.kept_size;
        t.kept_count += c.kept_count;
        t.selected_size += c.selected_size;
        // With 500 bytes selected and 120 of them staying, 380 are going.
        t.selected_going += c.selected_size - c.selected_staying;
        t.selected_count += c.selected_count;
        t.item_count += static_cast<int64_t>(c.item_count);
    }
    // Starts out equal to the bytes going; count_links() later changes only this one for shared
    // files, while selected_size and selected_going stay sums of item sizes.
    t.selected_frees = t.selected_going;
    return t;
}

std::vector<Slice> slices_of(const std::vector<CategoryView>& cats) {
    int64_t sums[kGroups] = {};
    for (const CategoryView& c : cats) {
        const int g = static_cast<int>(c.def.group);
        // The group is used as an array index, so a value outside the real kinds, _Count included,
        // is passed over.
        if (g >= 0 && g < kGroups) sums[g] += c.size;
    }
    std::vector<Slice> slices;
    for (int g = 0; g < kGroups; ++g)
        if (sums[g] > 0) slices.push_back({static_cast<GroupKind>(g), sums[g]});
    largest_first(slices, [](const Slice& s) { return s.size; });
    return slices;
}

std::vector<int> biggest_of(const std::vector<CategoryView>& cats) {
    std::vector<int> top;
    for (size_t i = 0; i < cats.size(); ++i)
        if (cats[i].size > 0) top.push_back(static_cast<int>(i));
    largest_first(top, [&](int i) { return cats[static_cast<size_t>(i)].size; });
    // Cut only after sorting, so that the largest remain and not the first in the list.
    if (top.size() > static_cast<size_t>(layout::kBiggestConsumers)) top.resize(layout::kBiggestConsumers);
    return top;
}

namespace {

// The hard-linked parts of the categories added up: the plain sum of their sizes and the items
// standing for them, which go to the memo.
struct LinkedItems {
    std::vector<const Item*> items;
    int64_t size = 0;

    void add(const LinkParts::Part& part) {
        if (part.together.size <= 0) return;
        items.push_back(&part.together);
        size += part.plain;
    }
    // What the memo counts of them, less what the plain sum of every item counted of them.
    int64_t correction(hardlinks::Memo& memo) const { return items.empty() ? 0 : memo(items) - size; }
};

// The items inside others that each sum of the totals would count twice (see nesting), of the
// items that `filter` keeps.
struct Twice {
    // Each sum needs a list of its own, because an item is counted twice only where its holder is
    // in the same sum. With the inner item selected and the outer one not, the inner one keeps its
    // bytes in the selected sum.
    std::vector<nesting::Ref> all, safe, selected, found;

    Twice(const std::vector<CatState>& cats, const std::vector<nesting::Held>& held, const AgeFilter& filter)
        : all(nesting::counted_twice(cats, held, [&](size_t, const Item& it) { return may_go(filter, it); })),
          safe(nesting::counted_twice(cats, held,
                                      [&](size_t, const Item& it) { return may_go(filter, it) && is_safe(it); })),
          selected(nesting::counted_twice(cats, held,
                                          [&](size_t, const Item& it) { return filter.keeps(it) && it.selected; })),
          found(nesting::counted_twice(cats, held, [&](size_t, const Item& it) { return filter.keeps(it); })) {}

    static bool is_safe(const Item& it) { return it.safety == SafetyLevel::Safe; }
    // The condition under which ItemSums::add() puts bytes into size; the two have to agree, or
    // bytes would be taken out that were never added.
    static bool may_go(const AgeFilter& filter, const Item& it) { return filter.keeps(it) && !it.kept_by_user; }

    // Those of category `cat`, by their positions.
    Skipped of(size_t cat) const { return {in(all, cat), in(safe, cat), in(selected, cat), in(found, cat)}; }

  private:
    static std::vector<size_t> in(const std::vector<nesting::Ref>& refs, size_t cat) {
        std::vector<size_t> out;
        // Starts at the category's first entry and stops at the next category, which needs refs
        // sorted by category and then by item. The positions copied out are therefore ascending.
        for (auto r = std::lower_bound(refs.begin(), refs.end(), nesting::Ref{cat, 0}); r != refs.end() && r->cat == cat;
             ++r)
            out.push_back(r->item);
        return out;
    }
};

int64_t size_of(const std::vector<CatState>& cats, const std::vector<nesting::Ref>& refs) {
    int64_t bytes = 0;
    for (const nesting::Ref& r : refs) bytes += nesting::item_of(cats, r).size;
    return bytes;
}

// Corrects the plain sums of the totals where items share hard-linked files. Items without such
// files count their own size either way, so only the others go to the memos, one stand-in for
// each category's; an item that another in the same sum holds is left to that one.
void count_links(const std::vector<CatState>& cats, KeptSums& kept, const std::vector<CategoryView>& views,
                 const Twice& twice, const AgeFilter& filter, Totals& t, LinkMemos& memos) {
    LinkedItems all, safe, selected, found;
    for (size_t i = 0; i < views.size(); ++i) {
        if (views[i].linked == 0) continue; // its sums say no item holds such files
        // The positions passed along keep nested items out of both the memo's count and the plain
        // sum it is compared with.
        const LinkParts& parts = kept.links_of(cats[i], i, filter, twice.of(i));
        all.add(parts.all);
        safe.add(parts.safe);
        selected.add(parts.selected);
        found.add(parts.found);
    }
    t.reclaimable += all.correction(memos.all);
    t.safe += safe.correction(memos.safe);
    t.selected_frees += selected.correction(memos.selected);
    t.found += found.correction(memos.found);
}

// Takes out of the totals, the groups and the slices the bytes of the items that another item
// they are summed with holds already.
void count_once(const std::vector<CatState>& cats, const std::vector<nesting::Held>& held, const Twice& twice,
                const AgeFilter& filter, Summary& s) {
    // The link correction left these items out on both sides, so their full plain sizes are still
    // in the totals and are subtracted here once.
    s.totals.reclaimable -= size_of(cats, twice.all);
    s.totals.safe -= size_of(cats, twice.safe);
    s.totals.found -= size_of(cats, twice.found);
    const int64_t selected = size_of(cats, twice.selected);
    s.totals.selected_size -= selected;
    s.totals.selected_going -= selected;
    s.totals.selected_frees -= selected;
    for (GroupView& g : s.groups) {
        // Only holders within the same group matter here. An item whose holder belongs to another
        // group keeps its bytes in its own, so the groups can add up to more than the reclaimable
        // total.
        auto in_group = [&](size_t c, const Item& it) {
            return cats[c].def.group == g.group && Twice::may_go(filter, it);
        };
        g.size -= nesting::twice(cats, held, in_group);
    }
    // A slice is its group's size; equal sizes stay in group order.
    for (Slice& slice : s.slices)
        for (const GroupView& g : s.groups)
            if (g.group == slice.group) slice.size = g.size;
    // The new sizes can change the order: slices of 500 and 450 become 400 and 450 when the first
    // loses 100. Sorting by group first lets the stable sort by size leave equal slices in group
    // order.
    auto group_order = [](const Slice& a, const Slice& b) { return a.group < b.group; };
    std::sort(s.slices.begin(), s.slices.end(), group_order);
    largest_first(s.slices, [](const Slice& sl) { return sl.size; });
}

Summary summary_of(const std::vector<CatState>& cats, KeptSums& kept, const AgeFilter& filter, LinkMemos& memos,
                   const std::vector<nesting::Held>& held) {
    Summary s;
    s.categories = views_of(cats, kept, filter);
    s.groups = groups_of(s.categories);
    s.slices = slices_of(s.categories);
    s.biggest = biggest_of(s.categories);
    s.totals = totals_of(s.categories);
    const Twice twice(cats, held, filter);
    // This changes the totals only; the views, groups and slices keep counting shared files once
    // for each item.
    count_links(cats, kept, s.categories, twice, filter, s.totals, memos);
    if (!held.empty()) count_once(cats, held, twice, filter, s);
    // Added up after the corrections, so that it matches the slices as they finally stand.
    for (const Slice& slice : s.slices) s.sliced += slice.size;
    for (size_t i = 0; i < s.categories.size(); ++i) {
        const CategoryView& c = s.categories[i];
        if (!c.complete()) ++s.incomplete;
        if (!c.busy()) continue;
        // Keeps the first category being scanned; later ones that are busy still add their bytes
        // below.
        if (c.scanning && s.scanning < 0) s.scanning = static_cast<int>(i);
        // Categories after the one the scan waits for may be measured already.
        s.scan_bytes += c.progress.bytes;
    }
    return s;
}

} // namespace

Summary summarize(const std::vector<CatState>& cats) {
    LinkMemos memos;
    return summarize(cats, memos);
}

Summary summarize(const std::vector<CatState>& cats, LinkMemos& memos) {
    KeptSums kept;
    return summarize(cats, kept, memos);
}

Summary summarize(const std::vector<CatState>& cats, KeptSums& kept, LinkMemos& memos, const AgeFilter& filter) {
    return summary_of(cats, kept, filter, memos, memos.nested(cats));
}

// For a caller that already has the nesting: it depends on the categories and not on the filter,
// so take_ages() finds it once and uses it for both the summary and the choices.
Summary summarize(const std::vector<CatState>& cats, KeptSums& kept, LinkMemos& memos, const AgeFilter& filter,
                  const std::vector<nesting::Held>& held) {
    return summary_of(cats, kept, filter, memos, held);
}

int find_category(const std::vector<CatState>& cats, const std::string& selection) {
    if (selection.empty() || selection == kManualPage) return -1;
    for (size_t i = 0; i < cats.size(); ++i)
        if (cats[i].def.id == selection) return static_cast<int>(i);
    return -1;
}

SidebarLayout sidebar_layout(const Summary& summary, bool has_manual,
                             const std::function<float(SidebarRow::Kind, int)>& taller) {
    using Kind = SidebarRow::Kind;
    SidebarLayout out;
    float y = layout::kSidebarTop;
    auto add = [&](Kind kind, int index, float height, float step) {
        // Growth goes into the row's height and into the step to the next row, so everything below
        // moves down by the same amount. An empty `taller` means no growth, and group headers
        // never ask for it.
        const float more = taller && kind != Kind::GroupHeader ? taller(kind, index) : 0;
        out.rows.push_back({kind, index, y, height + more});
        y += step + more;
    };
    add(Kind::Overview, 0, layout::kSidebarRowHeight, layout::kSidebarFixedRowStep);
    if (has_manual) add(Kind::Manual, 0, layout::kSidebarRowHeight, layout::kSidebarFixedRowStep);
    // kGroupHeaderHeight includes the gap above the header, which the loop adds by itself; without
    // the subtraction it would count twice.
    const float header = layout::kGroupHeaderHeight - layout::kGroupGap;
    for (size_t g = 0; g < summary.groups.size(); ++g) {
        y += layout::kGroupGap;
        add(Kind::GroupHeader, static_cast<int>(g), header, header);
        for (int i : summary.groups[g].categories)
            add(Kind::Category, i, layout::kSidebarRowHeight, layout::kSidebarRowHeight);
        y += layout::kGroupGap;
    }
    out.height = y + layout::kSidebarBottom;
    return out;
}

const SidebarRow* SidebarLayout::category_row(int category) const {
    // The kind has to be checked too, since a group header's index counts groups: group 3 and
    // category 3 carry the same number.
    for (const SidebarRow& row : rows)
        if (row.kind == SidebarRow::Kind::Category && row.index == category) return &row;
    return nullptr;
}

// The same growth for each row, even one with fewer reasons, keeps the pitch even, and
// rows_in_view() relies on that to divide.
float item_row_growth(const CategoryView& c) {
    return layout::kEvidenceLinePitch * static_cast<float>(c.evidence_lines);
}

std::pair<size_t, size_t> rows_in_view(const RowWindow& w, size_t n) {
    // Finds the first row by division instead of walking the list. With first_top 100, pitch 50,
    // height 44 and a view from 400 to 600, (400 - 44 - 100) / 50 is 5.12, so it starts at row 5,
    // and the loop ends at 11, as row 10 begins at 600. The pitch must be above zero.
    const double k = std::floor((w.top - w.height - w.first_top) / w.pitch);
    // A view that begins above the rows gives a negative k, which must not be cast to an unsigned
    // type; one far below them is held to n, giving an empty range.
    const size_t first = std::min(k > 0 ? static_cast<size_t>(k) : 0, n);
    size_t end = first;
    while (end < n && w.first_top + w.pitch * static_cast<double>(end) <= w.bottom) ++end;
    return {first, end};
}

void take(Snapshot& into, const std::vector<CatState>& cats, const std::vector<Item>& manual,
          const std::string& status_message, const std::string& selection, const RowWindow& rows) {
    into.summary = summarize(cats, into.kept, into.links);
    // An id that no category has still gives a category page, but with open at -1 and no rows.
    into.page = selection.empty() ? Page::Overview : selection == kManualPage ? Page::Manual : Page::Category;
    into.open = find_category(cats, selection);
    // The snapshot is reused from frame to frame, so what the last page left is cleared before the
    // new one is filled in.
    into.rows.clear();
    into.first_row = 0;
    into.listed = 0;
    into.hidden_selected = 0;
    into.row_height = rows.height;
    into.row_pitch = rows.pitch;
    if (into.open >= 0) {
        const CatState& open = cats[static_cast<size_t>(into.open)];
        const std::vector<Item>& items = open.items;
        // Positions in `items`, in the page's own order; a row number has to go through this list
        // to reach its item.
        const std::vector<size_t>& listed = into.page_rows.rows(open, into.page_view);
        into.listed = listed.size();
        into.hidden_selected = into.page_rows.hidden_selected();
        RowWindow grown = rows;
        const float growth = item_row_growth(into.summary.categories[static_cast<size_t>(into.open)]);
        // Height and pitch grow together, both in the snapshot and in the window, so the range
        // below is worked out with the sizes the snapshot reports.
        into.row_height = grown.height += growth;
        into.row_pitch = grown.pitch += growth;
        const auto [first, end] = rows_in_view(grown, listed.size());
        into.first_row = first;
        for (size_t k = first; k < end; ++k) into.rows.push_back(items[listed[k]]);
        into.row_labels.clear();
        // Labels cover the listed rows from the first one on, in view or not, up to a limit; only
        // the rows in view are copied as whole items.
        for (size_t k = 0; k < listed.size() && k < kMostLabelledRows; ++k) {
            const Item& it = items[listed[k]];
            // A size of -1 stands for one that is not known or whose measuring ran out of time, to
            // tell it from a real 0.
            into.row_labels.push_back({it.name, it.path, it.size_known && !it.timed_out ? it.size : -1, it.safety,
                                       it.selected, it.kept_by_user});
        }
    } else {
        into.row_labels.clear();
    }
    into.manual = manual;
    into.status_message = status_message;
}

std::vector<AgeChoice> untouched_choices(const CatState& c, time_t now) {
    std::vector<AgeChoice> out;
    for (int days : ages::kChoices) {
        AgeChoice choice{days, 0, 0};
        for (const Item& it : c.items) {
            if (!age::selectable(it, days, now)) continue;
            ++choice.items;
            // An item without a positive size still counts as an item but adds no bytes.
            if (it.size > 0) choice.size += it.size;
        }
        // Choices that match nothing are listed too, so the result has one entry for each of
        // kChoices, in that order.
        out.push_back(choice);
    }
    return out;
}

std::vector<AgeChoice> older_choices(const std::vector<Item>& items, time_t now) {
    std::vector<AgeChoice> out{{ages::kEveryAge, 0, 0}};
    for (int days : ages::kChoices) out.push_back({days, 0, 0});
    for (const Item& it : items) {
        if (it.kept_by_user) continue; // what the user keeps is counted nowhere the filter counts
        // The choices overlap: an item counts in each one it is old enough for, and in the first,
        // which takes every age. They are not parts to be added up.
        for (AgeChoice& choice : out) {
            if (choice.days != ages::kEveryAge && !age::older_than(it, choice.days, now)) continue;
            ++choice.items;
            if (it.size > 0) choice.size += it.size;
        }
    }
    return out;
}

namespace {

// What the age parts of a frame are counted from. Ages count in days, so a minute's staleness is
// nothing.
AgesKey ages_key(const Snapshot& into, const std::vector<CatState>& cats, time_t now) {
    AgesKey key{into.open, into.page, now / 60, {}};
    // The overview adds up all categories, so a new stamp on one of them is enough to count the
    // choices again.
    for (const CatState& c : cats) key.stamps.push_back(c.items_stamp);
    return key;
}

} // namespace

bool AgesKey::operator==(const AgesKey& o) const {
    return open == o.open && page == o.page && minute == o.minute && stamps == o.stamps;
}

void take_ages(Snapshot& into, const std::vector<CatState>& cats, int older_than, time_t now) {
    // The filter's summary is taken each frame, as the categories' flags and progress change
    // during a scan without their items; its sums are kept for each category as long as its
    // items and the filter stay the same.
    // Which items lie inside others is the same as for the frame's summary.
    const std::vector<nesting::Held>& held = into.links.nested(cats);
    // With every age allowed this stays an empty summary, as the filter would only repeat the
    // numbers of the frame's own.
    into.older = older_than == ages::kEveryAge
                     ? Summary{}
                     : summarize(cats, into.older_kept, into.older_links, AgeFilter{older_than, now}, held);
    into.older_than = older_than;
    into.now = now;
    AgesKey key = ages_key(into, cats, now);
    // The filtered summary above is already up to date; only the choices below are skipped while
    // page, minute and stamps are unchanged.
    if (key == into.ages_key) return;
    into.ages_key = std::move(key);
    into.ages.clear();
    if (into.open >= 0) {
        into.ages = untouched_choices(cats[static_cast<size_t>(into.open)], now);
    } else if (into.page == Page::Overview) {
        // Without items this gives each choice with zeros, in the same order as the categories'
        // lists, so entries can be added by position.
        into.ages = older_choices({}, now);
        for (size_t i = 0; i < cats.size(); ++i) {
            const std::vector<AgeChoice>& of = into.older_kept.choices_of(cats[i], i, now);
            for (size_t k = 0; k < of.size() && k < into.ages.size(); ++k) {
                into.ages[k].items += of[k].items;
                into.ages[k].size += of[k].size;
            }
        }
        // An item inside another counts with the outer one where both are old enough.
        for (AgeChoice& choice : into.ages) {
            const AgeFilter counts{choice.days, now};
            // Judged for each choice alone: for 30 days, an inner item of 100 days inside an outer
            // one of 10 keeps its bytes, as the outer one does not pass. Only bytes are corrected;
            // the item count still includes both.
            choice.size -= nesting::twice(cats, held, [&](size_t, const Item& it) { return Twice::may_go(counts, it); });
        }
    }
}

} // namespace frame_model
