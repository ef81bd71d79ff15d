// SPDX-License-Identifier: GPL-3.0-or-later
// What one frame of the window shows, as one record: the categories with their sums, the groups,
// the totals, the donut's slices and the biggest consumers, the open page's rows in view, and the
// view state the pages choose by. The same grouping and totals serve vornix-report, so the window
// and the report cannot disagree. Pure functions over category states, free of GTK: the caller
// holds whatever lock guards the states; the result is its own and needs none.
#pragma once

#include "growth.h"
#include "hardlinks.h"
#include "item.h"
#include "nesting.h"
#include "page_order.h"
#include "sandbox_reach.h"
#include "ui_constants.h"

#include <cstddef>
#include <deque>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace frame_model {

// The sums over one category's items, from one pass over them. A sum the frame shows is a
// field here and a line in add().
struct ItemSums {
    size_t item_count = 0;
    int safe_selectable = 0;      // Safe items that "Safe ones" would select (none that a program uses)
    int bulk_selectable = 0;      // items that "Select all" and Control+A would select
    int evidence_lines = 0;       // the most reasons one of its items gives, up to layout::kEvidenceLines
    int linked = 0;               // items with a size that hold files hard-linked elsewhere
    int64_t size = 0;             // the item sizes above 0, less what the user keeps: what may go
    int64_t safe_size = 0;        // the same over the Safe items
    int kept_count = 0;           // items the user keeps, shown apart
    int64_t kept_size = 0;        // their sizes above 0, counted only in what was found
    int64_t largest = 0;          // the greatest item size; 0 without items
    int selected_count = 0;       // selected items, whatever their size
    int64_t selected_size = 0;    // sizes above 0 of the selected items
    int64_t selected_staying = 0; // the same over those known to stay (in use, refused by a pre-check)
    bool item_timed_out = false;  // an item took too long (measured again after a deletion, say)

    void add(const Item& it);
};

ItemSums sums_of(const std::vector<Item>& items);

// Which items a summary counts: every one, or those older than `days` days at `now` (the
// overview's filter by age). Ages count in days, so one minute counts as another.
struct AgeFilter {
    int days = ages::kEveryAge;
    time_t now = 0;
    bool keeps(const Item& it) const;
    bool operator==(const AgeFilter& o) const;
};

// One age of the age menu with what it takes: on a category page the items "untouched for" would
// select; on the overview every item older than it (kEveryAge: every item).
struct AgeChoice {
    int days = ages::kEveryAge;
    int items = 0;
    int64_t size = 0; // the sizes above 0
};

// The items of one category that hold hard-linked files, reduced for the totals: for all of
// them, the Safe ones and the selected ones, the plain sum of their sizes and one item standing
// for them together (its size counts each of their files once, its list holds the files with
// links outside them, as hardlinks::joined). Over many categories these give the sums that the
// items themselves would, with one list a category to merge instead of one an item.
struct LinkParts {
    struct Part {
        int64_t plain = 0;
        Item together;
    };
    Part all, safe, selected; // all and safe leave out what the user keeps
    Part found;               // every item, kept or not
    // The merges behind the stand-ins, each run again only when its items bring other lists (a
    // change of the selection leaves those of all and of the Safe ones as they were).
    struct Memos {
        hardlinks::Memo all{hardlinks::Memo::Sum::CountedOnce};
        hardlinks::Memo safe{hardlinks::Memo::Sum::CountedOnce};
        hardlinks::Memo selected{hardlinks::Memo::Sum::CountedOnce};
        hardlinks::Memo found{hardlinks::Memo::Sum::CountedOnce};
    };
};

// Items of one category that a sum leaves to another item holding them (see nesting), by their
// positions, sorted: for the sum of every item, of the Safe ones and of the selected ones.
struct Skipped {
    std::vector<size_t> all, safe, selected, found;
    bool operator==(const Skipped& o) const {
        return all == o.all && safe == o.safe && selected == o.selected && found == o.found;
    }
};

// The parts of the items that `filter` keeps, less those that `skip` names.
void link_parts_of(const std::vector<Item>& items, const AgeFilter& filter, const Skipped& skip, LinkParts& parts,
                   LinkParts::Memos& memos);

// Sums kept from frame to frame, each with the stamp of the items it came from and the filter it
// counted by, so that a frame adds up again only the categories whose items changed since
// (CatState::items_changed): the cost of a frame does not grow with the entries a scan finds.
class KeptSums {
  public:
    // The sums of cats[index]'s items that `filter` keeps.
    const ItemSums& of(const CatState& c, size_t index, const AgeFilter& filter = {});
    // The hard-linked part of the same items less those `skip` names, kept the same way.
    const LinkParts& links_of(const CatState& c, size_t index, const AgeFilter& filter, const Skipped& skip);
    // The overview's age menu for cats[index]'s items at `now` (see older_choices).
    const std::vector<AgeChoice>& choices_of(const CatState& c, size_t index, time_t now);

  private:
    struct Kept {
        uint64_t stamp = 0; // stamps start at 1: a slot never filled holds 0
        AgeFilter filter;
        ItemSums sums;
    };
    struct KeptLinks {
        uint64_t stamp = 0;
        AgeFilter filter;
        Skipped skip;
        LinkParts links;
        LinkParts::Memos memos;
    };
    struct Choices {
        uint64_t stamp = 0;
        time_t minute = -1; // the minute they were counted in
        std::vector<AgeChoice> choices;
    };
    std::vector<Kept> m_kept;          // by category index
    std::deque<KeptLinks> m_links;     // likewise; growing keeps the parts handed out in place
    std::vector<Choices> m_choices;    // likewise
};

// One category with the sums of its items. A flag or figure that CatState gains for the frame
// goes here too, copied in view_of.
struct CategoryView : ItemSums {
    CategoryDef def;
    bool scanning = false;
    bool did_scan = false;
    bool stopped = false;        // a cancel cut it short
    bool timed_out = false;      // its listing or a measurement took too long
    ScanProgress progress;       // while it is being scanned

    // Being scanned, or not reached yet.
    bool busy() const { return scanning || !did_scan; }
    // Listed unless its scan has finished and found nothing; one that took too long may not have
    // seen everything.
    bool shown() const { return busy() || item_count > 0 || timed_out; }
    // Scanned, but its size is only a lower bound: cut short, or its listing or an item took too long.
    bool partial() const { return did_scan && !scanning && (stopped || timed_out); }
    // Scanned and measured in full.
    bool complete() const { return did_scan && !scanning && !partial(); }
};

// One group as the sidebar and the report list it.
struct GroupView {
    GroupKind group = GroupKind::Ides;
    std::vector<int> categories; // indices of its shown categories, largest first, equal sizes in catalog order
    int64_t size = 0;            // the sum of their sizes
};

// One piece of the overview's donut: a group with a size above 0.
struct Slice {
    GroupKind group = GroupKind::Ides;
    int64_t size = 0;
};

// Whether Control+A and a range of rows take the item: Safe or Caution, not a kept version, not
// known to stay. Risky and kept items are ticked one by one.
bool selectable_in_bulk(const Item& it);

// Whether the deletion of the selected item is known to be refused: in use, or refused by a pre-check.
bool known_to_stay(const Item& it);

// Sizes count only above 0; the manual list is never part of them.
struct Totals {
    int64_t reclaimable = 0; // every item, selected or not, but those the user keeps
    int64_t safe = 0;        // the Safe items the user does not keep
    int64_t found = 0;       // every item, kept ones too
    int kept_count = 0;      // the items the user keeps
    // What only the kept items hold: what was found, less what may go.
    int64_t kept() const { return found - reclaimable; }
    int64_t selected_size = 0;
    int selected_count = 0;
    int64_t item_count = 0;
    // What deleting the selection frees: a hard-linked file only when all its links are selected,
    // and nothing of the items known to stay.
    int64_t selected_frees = 0;
    int64_t selected_going = 0; // selected_size less what is known to stay
};

// What the category states alone decide.
struct Summary {
    std::vector<CategoryView> categories; // in the states' order: indices are the same
    std::vector<GroupView> groups;        // in GroupKind order, groups without a shown category left out
    std::vector<Slice> slices;            // largest first, equal sizes in group order
    std::vector<int> biggest;             // categories with a size, largest first, at most kBiggestConsumers
    Totals totals;
    int incomplete = 0;     // categories not scanned, cut short or with items that took too long
    int scanning = -1;      // the category the scan waits for (the first being scanned), -1 for none
    int64_t scan_bytes = 0; // measured so far in the categories not handed over yet, not yet in the totals
    // The sum of the slices, the donut's whole: a file linked from two groups is in both slices,
    // while the totals of a summary count it once.
    int64_t sliced = 0;
};

// The sums over hard-linked files that summarize() asks for, and which items lie inside others,
// remembered from one frame to the next.
struct LinkMemos {
    hardlinks::Memo all{hardlinks::Memo::Sum::CountedOnce};
    hardlinks::Memo safe{hardlinks::Memo::Sum::CountedOnce};
    hardlinks::Memo selected{hardlinks::Memo::Sum::Frees};
    hardlinks::Memo found{hardlinks::Memo::Sum::CountedOnce};
    nesting::Memo nested;
};

CategoryView view_of(const CatState& c, const ItemSums& sums);
CategoryView view_of(const CatState& c);
std::vector<CategoryView> views_of(const std::vector<CatState>& cats);
std::vector<CategoryView> views_of(const std::vector<CatState>& cats, KeptSums& kept, const AgeFilter& filter = {});
std::vector<GroupView> groups_of(const std::vector<CategoryView>& cats);
Totals totals_of(const std::vector<CategoryView>& cats);
std::vector<Slice> slices_of(const std::vector<CategoryView>& cats);
std::vector<int> biggest_of(const std::vector<CategoryView>& cats);
// The totals, groups and slices of the result count each item that lies inside another once,
// with the outer one where both count (see nesting), and the totals each hard-linked file once
// across all categories, and the selection only with what deleting it frees (the categories sum
// their items).
Summary summarize(const std::vector<CatState>& cats);
Summary summarize(const std::vector<CatState>& cats, LinkMemos& memos);
// The same from the sums kept in `kept`, adding up only what changed since they were kept, over
// the items that `filter` keeps (the categories keep their places and flags).
Summary summarize(const std::vector<CatState>& cats, KeptSums& kept, LinkMemos& memos,
                  const AgeFilter& filter = {});
// The same with the items that lie inside others found in the states already.
Summary summarize(const std::vector<CatState>& cats, KeptSums& kept, LinkMemos& memos, const AgeFilter& filter,
                  const std::vector<nesting::Held>& held);

// The index of the category with this id, or -1 (also for the overview and the manual list).
int find_category(const std::vector<CatState>& cats, const std::string& selection);

// One row of the sidebar, from the top of its content (unscrolled).
struct SidebarRow {
    enum class Kind { Overview, Manual, GroupHeader, Category };
    Kind kind = Kind::Overview;
    int index = 0; // the group's position in Summary::groups, or the category's in Summary::categories
    float top = 0;
    float height = 0;
};

// The sidebar's rows in order: the overview, "Remove manually" when the manual list has entries,
// then each group's header and categories; and the height of all of it, margins included.
struct SidebarLayout {
    std::vector<SidebarRow> rows;
    float height = 0;
    // The row of this category, or null when the sidebar does not list it.
    const SidebarRow* category_row(int category) const;
};
// `taller` tells how many pixels a row needs beyond its standard height (a title that wraps to a
// second line); every row has the standard height without it.
SidebarLayout sidebar_layout(const Summary& summary, bool has_manual,
                             const std::function<float(SidebarRow::Kind, int)>& taller = {});

// Where the rows of a long list lie: row k spans first_top + k × pitch down `height` pixels; the
// frame shows what lies between top and bottom.
struct RowWindow {
    double first_top = 0;
    double height = 0;
    double pitch = 1;
    double top = 0;
    double bottom = 0;
};

// [first, end) of the rows of a list of n that the frame draws: from the first that reaches below
// top to the last whose top is not below bottom.
std::pair<size_t, size_t> rows_in_view(const RowWindow& w, size_t n);

// How much taller than layout::kItemRowHeight the category's rows are: a line for each reason its
// items give, the same for every row so that rows keep one pitch.
float item_row_growth(const CategoryView& c);

enum class Page { Overview, Category, Manual };

// A dialog button; the id travels as the index of its DialogButton target.
struct DialogButton {
    int id = dialog_button::kDismiss;
    std::string label;
    bool destructive = false;
    bool cancel = false;
};

// One line of a dialog's list (what a deletion takes, and what stays): an item's category, path,
// size and what it frees or why it stays; or a heading over the items that stay.
struct DialogRow {
    enum class Kind { Going, Staying, Heading };
    Kind kind = Kind::Going;
    std::string name;   // the category's title, translated; a heading's text
    std::string path;   // display form, in full
    std::string size;   // formatted
    std::string second; // "frees …" for what goes, the reason for what stays
    SafetyLevel safety = SafetyLevel::Safe;
    bool kept = false;   // a version kept as the newest or the one in use: "kept", not a level
    bool hidden = false; // chosen, but hidden on its page by the search or a filter
};

// A paragraph below a dialog's list; a warning is drawn in the colour of its level.
struct DialogNote {
    enum class Tone { Plain, Caution, Risky, Kept };
    std::string text;
    Tone tone = Tone::Plain;
};

// A scrolled list's height and the height of the view that shows it, as a frame drew them.
struct ListExtent {
    double content = 0;
    double view = 0;
};

// The content of the overlay that is open; empty while none is.
struct OverlayView {
    std::string title, message; // the dialog
    std::shared_ptr<const std::vector<DialogRow>> rows; // the list; null for none
    double list_scroll = 0;                             // how far the list is scrolled
    std::vector<DialogNote> notes;
    std::vector<DialogButton> buttons;
    std::string theme;    // the settings card: the theme and language settings,
    std::string language; // the projects folder and the file manager as detected when it opened
    std::string projects_root;
    std::string fm_detected;
    std::string fm_text; // the command field
    size_t fm_caret = 0;
    bool fm_editing = false;
    // The history of scans: the switch, its folder, and what its files take (-1: being counted).
    bool keep_history = true;
    std::string history_dir;
    int64_t history_bytes = -1;
    bool snap = false; // the sandbox as read at start: SNAP set, and the Snap's version and revision
    std::string snap_version, snap_revision;
    // A row's menu: the row's position in the open category, whether the user keeps it, and where
    // it opens: at the pointer (window coordinates), else below the row.
    int menu_row = -1;
    bool menu_kept = false;
    bool menu_at_pointer = false;
    double menu_x = 0, menu_y = 0;
    // The card of kept paths: each as written, with what the items below it take (-1: not measured).
    std::vector<std::pair<std::string, int64_t>> kept;
};


// What a frame's age parts were counted from.
struct AgesKey {
    int open = -1;
    Page page = Page::Overview;
    time_t minute = -1;
    std::vector<uint64_t> stamps; // the categories' items_stamp
    bool operator==(const AgesKey& o) const;
};

// A row of the open category as screen readers find it while it is out of view: its name, what
// it stands for, its size and level, whether it is ticked.
struct RowLabel {
    std::string name, path;
    int64_t size = -1;
    SafetyLevel safety = SafetyLevel::Safe;
    bool selected = false;
    bool kept_by_user = false;
};
// The most rows a frame labels that way; a longer list ends its tree there.
constexpr size_t kMostLabelledRows = 2000;

// One frame's worth of state: drawing and hit-testing read only this.
struct Snapshot {
    Summary summary;
    Page page = Page::Overview;
    int open = -1;             // the open category; -1 when the selection names none (the overview is drawn)
    // The open page's order and search, which the caller sets before take(); the positions of
    // the items its page lists, kept from frame to frame; how many it lists and how many of the
    // selected ones its search hides.
    page_order::View page_view;
    page_order::Kept page_rows;
    size_t listed = 0;
    int hidden_selected = 0;
    bool search_focused = false; // the page's search field has the keyboard
    size_t first_row = 0;      // position of rows[0] in the open page's list (after the order and search)
    std::vector<Item> rows;    // copies of the open category's rows in view
    std::vector<RowLabel> row_labels; // every row of the open category, up to kMostLabelledRows
    double row_height = layout::kItemRowHeight; // the open category's rows (see item_row_growth)
    double row_pitch = layout::kItemRowPitch;
    LinkMemos links;           // the summary's sums over hard-linked files, kept for the next frame
    LinkMemos older_links;     // the same for the age filter's summary (its `nested` unused: see links)
    std::vector<Item> manual;  // the manual list, whole: where its rows start depends on wrapped text
    std::string status_message;
    bool status_failed = false; // the status tells of items that could not be deleted
    // The main thread's view state.
    bool sandboxed = false; // in a Snap or a Flatpak, where the file manager reaches more than we do
    bool command_copied = false; // the open page's tool command went to the clipboard
    std::vector<sandbox_reach::Unseen> unseen; // places a tool variable names where the Flatpak cannot see
    bool scanning = false;
    bool cleaning = false;
    std::string keyboard_row; // the path of the row the keyboard is on (its Keep button shows)
    int highlight_group = -1; // a GroupKind number, -1 for none
    double scroll = 0;
    double sidebar_scroll = 0;
    double clock = 0; // seconds on a steady clock: the phase of what moves while scanning
    Overlay overlay = Overlay::None;
    OverlayView overlay_view;
    KeptSums kept;       // from the frames before, for take()
    KeptSums older_kept; // the same for the age filter's summary and the age menu
    // Ages: the overview's filter (kEveryAge: off) with the summary of only what it keeps, and
    // the age menu's choices for the page that is open.
    int older_than = ages::kEveryAge;
    Summary older;
    std::vector<AgeChoice> ages;
    AgesKey ages_key; // what older and ages were taken from
    time_t now = 0;   // the time the ages count to
    // The history of scans: what the figures are compared with (null: no earlier scan, or no
    // history kept), the Growth card's chart, the comparison chosen and, for each of
    // growth::kBases, the time of the scan it compares with (0: none).
    std::shared_ptr<const growth::Since> since;
    std::shared_ptr<const growth::Chart> chart;
    history::Base compare = history::Base::Last;
    std::vector<time_t> base_times;

    // What the sidebar and the overview count: everything, or what the filter keeps.
    const Summary& counted() const { return older_than == ages::kEveryAge ? summary : older; }
};

// Fills the parts of `into` that come from the shared state (the caller holds its lock): the
// summary (from the sums kept in it), the page that `selection` names with the open category's
// rows that `rows` shows in the order and with the search of `into.page_view` (its height and pitch grown as item_row_growth says), the manual list and
// the status message. The view state is left to the caller.
void take(Snapshot& into, const std::vector<CatState>& cats, const std::vector<Item>& manual,
          const std::string& status_message, const std::string& selection, const RowWindow& rows);

// The choices of the age menu: for a category, those "untouched for" offers; for the overview,
// every age first, then the same ages as filters (over the items of one category here; the frame
// sums them over the categories, counting an item inside another once).
std::vector<AgeChoice> untouched_choices(const CatState& c, time_t now);
std::vector<AgeChoice> older_choices(const std::vector<Item>& items, time_t now);
// Fills the age parts of `into` (the caller holds the states' lock, after take): the filter's
// summary while it is on, and the age menu's choices for the open category or the overview, each
// from sums kept per category.
void take_ages(Snapshot& into, const std::vector<CatState>& cats, int older_than, time_t now);

} // namespace frame_model
