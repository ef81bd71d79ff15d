// SPDX-License-Identifier: GPL-3.0-or-later
#include "focus.h"

namespace focus {

namespace {

// Controls of one kind form a run the arrow keys walk; 0 is no run.
int kind_of(Act act) {
    switch (act) {
    case Act::SelectOverview:
    case Act::SelectManual:
    case Act::SelectCategory: return 1; // the sidebar's rows
    case Act::ToggleItem: return 2;
    case Act::TopConsumer: return 3;
    case Act::LegendEntry: return 4;
    case Act::OpenManualItem: return 5;
    case Act::Rescan:
    case Act::CancelScan:
    case Act::AppMenu:
    case Act::About: return 6; // the toolbar
    case Act::SelectAllSafe:
    case Act::SelectAll:
    case Act::SelectNone:
    case Act::RevealCategory: return 7; // a category page's header
    case Act::SettingsTheme: return 8;
    case Act::SettingsLang: return 9;
    case Act::DialogButton: return 10;
    case Act::SelectUntouched:
    case Act::OlderThan: return 11;    // the age menu
    case Act::UntouchedMenu: return 7; // on a category page, one of its header's buttons
    case Act::KeepItem:
    case Act::RevealItem: return 12; // a row's menu
    case Act::SortPage: return 13;     // the choice of a page's order
    default: return 0;
    }
}

// A row's Keep button lies among the rows: it does not end their run.
bool rides_on_rows(int kind, const HitTarget& t) { return kind == 2 && t.act == Act::KeepItem && t.role == Role::Button; }

} // namespace

bool names_overlay(const HitTarget& t) {
    return t.role == Role::Dialog || t.role == Role::Alert || t.role == Role::Menu;
}

bool focusable(const HitTarget& t) {
    return t.act != Act::None && t.state.sensitive && !t.state.covered && !names_overlay(t);
}

int find(const std::vector<HitTarget>& targets, const ControlId& id) {
    if (id.empty()) return -1;
    for (size_t i = 0; i < targets.size(); ++i)
        if (targets[i].id() == id) return static_cast<int>(i);
    return -1;
}

namespace {

// The sidebar's rows are one list: the arrows walk it, Tab stops at it once.
bool sidebar_row(const HitTarget& t) { return t.section == Section::Sidebar && kind_of(t.act) == 1; }

// The row Tab enters the sidebar at: the open page's, else its first; -1 without rows.
int sidebar_entry(const std::vector<HitTarget>& targets) {
    int first = -1;
    for (size_t i = 0; i < targets.size(); ++i) {
        const HitTarget& t = targets[i];
        if (!focusable(t) || !sidebar_row(t)) continue;
        if (t.state.selected) return static_cast<int>(i);
        if (first < 0) first = static_cast<int>(i);
    }
    return first;
}

} // namespace

int step(const std::vector<HitTarget>& targets, int from, bool forward) {
    const int n = static_cast<int>(targets.size());
    if (n == 0) return -1;
    const int entry = sidebar_entry(targets);
    // From a row of the sidebar, Tab leaves it: none of its rows is a stop then.
    const bool leaving = from >= 0 && from < n && sidebar_row(targets[static_cast<size_t>(from)]);
    int i = from < 0 ? (forward ? -1 : n) : from;
    for (int tries = 0; tries < n; ++tries) {
        i = forward ? (i + 1) % n : (i - 1 + n) % n;
        const HitTarget& t = targets[static_cast<size_t>(i)];
        if (!focusable(t)) continue;
        if (sidebar_row(t) && (leaving || i != entry)) continue;
        return i;
    }
    return leaving ? entry : -1;
}

int next_part(const std::vector<HitTarget>& targets, int from, bool forward) {
    constexpr int kParts = static_cast<int>(Section::Overlay); // toolbar, sidebar, page, footer
    int part = from >= 0 ? static_cast<int>(targets[static_cast<size_t>(from)].section) : forward ? -1 : kParts;
    for (int tries = 0; tries < kParts; ++tries) {
        part = ((forward ? part + 1 : part - 1) % kParts + kParts) % kParts;
        int first = -1, shown = -1, open = -1;
        for (size_t i = 0; i < targets.size(); ++i) {
            const HitTarget& t = targets[i];
            if (static_cast<int>(t.section) != part || !focusable(t)) continue;
            if (first < 0) first = static_cast<int>(i);
            if (shown < 0 && t.state.showing) shown = static_cast<int>(i);
            if (open < 0 && t.state.selected) open = static_cast<int>(i);
        }
        if (open >= 0) return open;
        if (shown >= 0) return shown;
        if (first >= 0) return first;
    }
    return -1;
}

Walk walk_of(const HitTarget& t) {
    switch (kind_of(t.act)) {
    case 0: return Walk::None;
    case 6:
    case 7:
    case 8:
    case 10:
    case 12:
    case 13: return Walk::Horizontal;
    case 9: return Walk::Grid;
    default: return Walk::Vertical;
    }
}

std::vector<int> run_of(const std::vector<HitTarget>& targets, int at) {
    if (at < 0 || at >= static_cast<int>(targets.size())) return {};
    const int kind = kind_of(targets[static_cast<size_t>(at)].act);
    if (kind == 0) return {};
    // Texts between the rows (the sidebar's group headings) do not end a run; another control does.
    auto same = [&](int i) { return kind_of(targets[static_cast<size_t>(i)].act) == kind; };
    auto passed_by = [&](int i) {
        const HitTarget& t = targets[static_cast<size_t>(i)];
        return !focusable(t) || rides_on_rows(kind, t);
    };
    int first = at;
    for (int i = at - 1; i >= 0; --i) {
        if (passed_by(i)) continue;
        if (!same(i)) break;
        first = i;
    }
    std::vector<int> run;
    for (int i = first; i < static_cast<int>(targets.size()); ++i) {
        if (passed_by(i)) continue;
        if (!same(i)) break;
        run.push_back(i);
    }
    return run;
}

ControlId follow(const std::vector<HitTarget>& before, const std::vector<HitTarget>& after, const ControlId& focused) {
    if (focused.empty()) return focused;
    const int now = find(after, focused);
    if (now >= 0 && focusable(after[static_cast<size_t>(now)])) return focused;
    for (const HitTarget& t : after)
        if (focusable(t) && t.act == focused.act && t.role == focused.role && t.index == focused.index) return t.id();
    const int was = find(before, focused);
    // A control that the last frame did not have either has no neighbours to fall back on.
    if (was < 0) return {};
    auto still_there = [&](int k) {
        const HitTarget& t = before[static_cast<size_t>(k)];
        return focusable(t) && find(after, t.id()) >= 0;
    };
    for (int k = was - 1; k >= 0; --k)
        if (still_there(k)) return before[static_cast<size_t>(k)].id();
    // Controls further on are tried only when none before it is left, as when the first one
    // vanishes.
    for (int k = was + 1; k < static_cast<int>(before.size()); ++k)
        if (still_there(k)) return before[static_cast<size_t>(k)].id();
    return {};
}

} // namespace focus
