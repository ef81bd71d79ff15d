#include "frame_model.h"

#include <algorithm>
#include <cmath>

namespace frame_model {

void ItemSums::add(const Item& it) {
    ++item_count;
    largest = std::max(largest, it.size);
    if (it.selected) ++selected_count;
    if (it.timed_out) item_timed_out = true;
    if (it.safety == SafetyLevel::Safe && !it.keep_hint) ++safe_selectable;
    if (it.size <= 0) return;
    size += it.size;
    if (it.safety == SafetyLevel::Safe) safe_size += it.size;
    if (it.selected) selected_size += it.size;
}

ItemSums sums_of(const std::vector<Item>& items) {
    ItemSums sums;
    for (const Item& it : items) sums.add(it);
    return sums;
}

const ItemSums& KeptSums::of(const CatState& c, size_t index) {
    if (m_kept.size() <= index) m_kept.resize(index + 1);
    std::pair<uint64_t, ItemSums>& kept = m_kept[index];
    // Stamps start at 1: a slot never filled holds 0.
    if (kept.first != c.items_stamp) kept = {c.items_stamp, sums_of(c.items)};
    return kept.second;
}

CategoryView view_of(const CatState& c, const ItemSums& sums) {
    CategoryView v;
    static_cast<ItemSums&>(v) = sums;
    v.def = c.def;
    v.scanning = c.scanning;
    v.did_scan = c.did_scan;
    v.stopped = c.stopped;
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

std::vector<CategoryView> views_of(const std::vector<CatState>& cats, KeptSums& kept) {
    std::vector<CategoryView> views;
    views.reserve(cats.size());
    for (size_t i = 0; i < cats.size(); ++i) views.push_back(view_of(cats[i], kept.of(cats[i], i)));
    return views;
}

namespace {

// Largest first; a stable sort keeps equal sizes in the order they came.
template <class T, class SizeOf> void largest_first(std::vector<T>& v, SizeOf size_of) {
    std::stable_sort(v.begin(), v.end(), [&](const T& a, const T& b) { return size_of(a) > size_of(b); });
}

constexpr int kGroups = static_cast<int>(GroupKind::_Count);

} // namespace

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
        t.selected_size += c.selected_size;
        t.selected_count += c.selected_count;
        t.item_count += static_cast<int64_t>(c.item_count);
    }
    return t;
}

std::vector<Slice> slices_of(const std::vector<CategoryView>& cats) {
    int64_t sums[kGroups] = {};
    for (const CategoryView& c : cats) {
        const int g = static_cast<int>(c.def.group);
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
    if (top.size() > static_cast<size_t>(layout::kBiggestConsumers)) top.resize(layout::kBiggestConsumers);
    return top;
}

namespace {

Summary summary_of(std::vector<CategoryView> views) {
    Summary s;
    s.categories = std::move(views);
    s.groups = groups_of(s.categories);
    s.slices = slices_of(s.categories);
    s.biggest = biggest_of(s.categories);
    s.totals = totals_of(s.categories);
    for (size_t i = 0; i < s.categories.size(); ++i) {
        const CategoryView& c = s.categories[i];
        if (!c.complete()) ++s.incomplete;
        if (!c.busy()) continue;
        if (c.scanning && s.scanning < 0) s.scanning = static_cast<int>(i);
        // Categories after the one the scan waits for may be measured already.
        s.scan_bytes += c.progress.bytes;
    }
    return s;
}

} // namespace

Summary summarize(const std::vector<CatState>& cats) { return summary_of(views_of(cats)); }

Summary summarize(const std::vector<CatState>& cats, KeptSums& kept) { return summary_of(views_of(cats, kept)); }

int find_category(const std::vector<CatState>& cats, const std::string& selection) {
    if (selection.empty() || selection == kManualPage) return -1;
    for (size_t i = 0; i < cats.size(); ++i)
        if (cats[i].def.id == selection) return static_cast<int>(i);
    return -1;
}

SidebarLayout sidebar_layout(const Summary& summary, bool has_manual) {
    using Kind = SidebarRow::Kind;
    SidebarLayout out;
    float y = layout::kSidebarTop;
    auto add = [&](Kind kind, int index, float height, float step) {
        out.rows.push_back({kind, index, y, height});
        y += step;
    };
    add(Kind::Overview, 0, layout::kSidebarRowHeight, layout::kSidebarFixedRowStep);
    if (has_manual) add(Kind::Manual, 0, layout::kSidebarRowHeight, layout::kSidebarFixedRowStep);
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
    for (const SidebarRow& row : rows)
        if (row.kind == SidebarRow::Kind::Category && row.index == category) return &row;
    return nullptr;
}

std::pair<size_t, size_t> rows_in_view(const RowWindow& w, size_t n) {
    const double k = std::floor((w.top - w.height - w.first_top) / w.pitch);
    const size_t first = std::min(k > 0 ? static_cast<size_t>(k) : 0, n);
    size_t end = first;
    while (end < n && w.first_top + w.pitch * static_cast<double>(end) <= w.bottom) ++end;
    return {first, end};
}

void take(Snapshot& into, const std::vector<CatState>& cats, const std::vector<Item>& manual,
          const std::string& status_message, const std::string& selection, const RowWindow& rows) {
    into.summary = summarize(cats, into.kept);
    into.page = selection.empty() ? Page::Overview : selection == kManualPage ? Page::Manual : Page::Category;
    into.open = find_category(cats, selection);
    into.rows.clear();
    into.first_row = 0;
    if (into.open >= 0) {
        const std::vector<Item>& items = cats[static_cast<size_t>(into.open)].items;
        const auto [first, end] = rows_in_view(rows, items.size());
        into.first_row = first;
        into.rows.assign(items.begin() + static_cast<std::ptrdiff_t>(first),
                         items.begin() + static_cast<std::ptrdiff_t>(end));
    }
    into.manual = manual;
    into.status_message = status_message;
}

} // namespace frame_model
