// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: the window and its one drawing surface, the user-visible state, the
// background worker (scan or deletion batch), input handling, and each frame: a snapshot of the
// state (frame_model) painted by FrameView through the Painter, which records the targets that
// input is matched against. GTK is used from the main thread only; workers change the shared
// state under m_mutex and set m_dirty, which the 120 ms poll tick turns into a redraw. The keyboard
// focus, the tooltip and the pointer's shape follow the targets of the last frame, and the
// accessible tree is rebuilt from them after each frame.
#pragma once

#include "accessible.h"
#include "confirmation.h"
#include "deletion.h"
#include "font_warmup.h"
#include "frame_model.h"
#include "keep_list.h"
#include "page_order.h"
#include "growth.h"
#include "painter.h"
#include "paths.h"
#include "pre_checks.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A value reached under its lock, held for as long as the handle lives.
template <class T> class Locked {
public:
    Locked(std::mutex& mutex, T& value) : m_lock(mutex), m_value(value) {}
    T* operator->() const { return &m_value; }
    T& operator*() const { return m_value; }

private:
    std::unique_lock<std::mutex> m_lock;
    T& m_value;
};

class App {
public:
    using Act = ::Act;
    using Overlay = ::Overlay;
    using Font = ::Font;
    using HitTarget = ::HitTarget;
    using DialogButton = frame_model::DialogButton;
    using DialogRow = frame_model::DialogRow;
    using DialogNote = frame_model::DialogNote;
    using VisibleGroup = frame_model::GroupView;

    // What the worker and the main thread share, guarded by m_mutex.
    struct Shared {
        std::vector<CatState> cats;
        std::vector<Item> manual; // entries to remove by hand, in the order they failed
        std::vector<deletion::Reason> manual_reasons; // why each of them stayed, by index
        std::string status_message;
        bool status_failed = false; // the status tells of items that could not be deleted
        // What the last deletion freed and left, kept so that its texts follow a change of language.
        bool outcome_told = false;
        int64_t freed_bytes = 0;
        int64_t failed_count = 0;
        std::vector<std::string> failed_paths;
        bool failed_dialog_pending = false;
        std::set<std::string> reselect; // paths selected before a rescan: selected again when found
        bool deleting = false; // a deletion batch runs and has not told its outcome yet
        // The keep list as the user last changed it, once that was during the scan that runs:
        // the scan's later categories are judged by it, not by the list it started with.
        std::shared_ptr<const keep_list::List> keep_changed;
    };

    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // ---- Entry, window, handlers and poll timer ----
    int run(int argc, char** argv);
    // The window and its canvas; the canvas's text comes from the fonts read meanwhile.
    void build_window(FontWarmup& fonts);
    static gboolean on_draw_cb(GtkWidget* widget, cairo_t* cr, gpointer self);
    static gboolean on_button_press_cb(GtkWidget* widget, GdkEventButton* ev, gpointer self);
    static gboolean on_motion_cb(GtkWidget* widget, GdkEventMotion* ev, gpointer self);
    static gboolean on_leave_cb(GtkWidget* widget, GdkEventCrossing* ev, gpointer self);
    static gboolean on_scroll_cb(GtkWidget* widget, GdkEventScroll* ev, gpointer self);
    static gboolean on_key_cb(GtkWidget* widget, GdkEventKey* ev, gpointer self);
    static gboolean on_configure_cb(GtkWidget* widget, GdkEventConfigure* ev, gpointer self);
    static gboolean on_focus_change_cb(GtkWidget* widget, GdkEventFocus* ev, gpointer self);
    static gboolean on_window_state_cb(GtkWidget* widget, GdkEventWindowState* ev, gpointer self);
    static gboolean on_delete_cb(GtkWidget* widget, GdkEvent* ev, gpointer self);
    // Closing the window: the work stops (a deletion after the item it is on), the window hides
    // at once, and the poll tick ends the main loop once the worker has ended.
    void close_window();
    static gboolean on_poll_cb(gpointer self);
    void on_poll();
    // Joins the finished (or, after a cancel, finishing) worker and shows what a deletion left:
    // the flags are cleared and a pending failure dialog opens.
    void finish_worker();
    void request_redraw();
    // Queues a frame of the canvas (and counts it, which tests read).
    void queue_frame();
    void save_geometry();
    // The window's size and place as it stands un-maximised, from a configure event; while it is
    // maximised the last un-maximised one is kept.
    void note_configured(int x, int y, int width, int height, bool maximized);
    // The maximised state as the window manager reports it.
    void note_maximized(bool maximized);
    bool position_on_a_monitor(int x, int y, int w, int h) const;
    // Sets the smallest size the window may have from its monitor's work area, and shrinks a
    // window that is larger than that area to fit it.
    void fit_to_work_area();

    // ---- Scanning ----
    // Rescans. A scan that still runs is cancelled and the poll tick starts the new one once it
    // has ended; during a deletion the rescan waits for the deletion's end, and the status says so.
    void start_scan();
    // Starts the scan worker on fresh categories; the previous worker has been joined. With
    // keep_status the last deletion's outcome stays in the status.
    void launch_scan(bool keep_status);
    // Runs a worker's body and turns what it throws into a failed scan or deletion whose status
    // tells why (`failure`: a translation key with one "%s"); last, clears m_worker_running.
    void run_worker(const std::function<void()>& work, const char* failure);
    // Scans; a complete scan is recorded in `history_dir` unless that is empty.
    void scan_worker(const std::string& history_dir);
    // The history folder while the setting keeps a history, else ""; main thread.
    std::string history_folder() const;
    // What the frame compares with and charts, worked out again when the history read, the
    // choice or the scan changed (main thread, no lock held).
    void take_growth();
    // "Forget history" in the settings: the confirmation that says what goes.
    void ask_to_forget_history();
    void scan_category(CatState& cs);
    // What the scan pipeline reports of the category with this id, from any of its threads: the
    // entries listed, then each entry measured (bytes -1: it took too long). They take m_mutex
    // and set m_dirty.
    void note_listed(const std::string& id, size_t found);
    void note_measured(const std::string& id, int64_t bytes);

    // ---- Selection and totals (caller holds m_mutex) ----
    CatState* current_category();
    const CatState* current_category() const;
    std::vector<VisibleGroup> visible_groups() const;
    int64_t total_reclaimable() const;
    int64_t safe_reclaimable() const;
    int64_t selected_size() const;
    int selected_count() const;
    void select_all_safe(CatState& c);
    // Selects the Safe and Caution items of c that may be selected in bulk (selectable_in_bulk)
    // among those its page lists.
    void select_all(CatState& c);
    // Toggles row `row` of c's page (in its order, after its search); with `extend`, selects
    // instead every bulk-selectable row from the last row toggled (the anchor) to it.
    void toggle_row(CatState& c, size_t row, bool extend);

    // ---- The open page's order and search (caller holds m_mutex where it reads items) ----
    // The positions of c's items in the order its page lists them, the search applied.
    const std::vector<size_t>& page_rows(const CatState& c);
    // The open page's order and search; a search typed on another page is dropped.
    const page_order::View& page_view();
    // Typing on a category page goes to its search field; Escape clears it. Whether it took the key.
    bool search_key(unsigned keyval, GdkModifierType state);
    void set_search(const std::string& text);
    // The clicks on a page's tools; false for any other action.
    bool dispatch_page_view(Act act, int index);
    void select_none(CatState& c);

    // ---- Keep list ----
    // Keeps row `index` of the open category, or lets it go where the user keeps it (every kept
    // path that holds it goes): the list is saved and the pages count it at once, without a scan.
    // m_mutex is held through `lock`, let go while the paths are looked at on the disk.
    void toggle_keep(int index, std::unique_lock<std::mutex>& lock);
    // Lets go of the kept path at this position of the list.
    void unkeep_path(int index, std::unique_lock<std::mutex>& lock);
    // Saves the new list and brings the items up to date: `added` keeps, `removed` kept, `now`
    // is the whole new list (m_mutex held; the lists were made without it).
    void change_kept(std::vector<std::string> paths, const keep_list::List& added, const keep_list::List& removed,
                     std::shared_ptr<const keep_list::List> now);
    // Opens the card of kept paths, judged anew (the lock is let go meanwhile).
    void open_kept(std::unique_lock<std::mutex>& lock);
    // Opens the menu of row `index`: at the pointer, or below the row for the keyboard.
    void open_row_menu(int index, bool at_pointer, double x = 0, double y = 0);

    // ---- Cleaning flow and dialogs ----
    void show_dialog(const std::string& title, const std::string& message, std::vector<DialogButton> buttons);
    void confirm_clean();
    // The confirmation's texts and list from its plan; `checked`: the pre-checks have answered.
    void fill_confirmation(const confirmation::Plan& plan, bool checked);
    // The checks of one deletion batch: the keep list first, then m_pre_check or pre_checks::batch().
    pre_checks::Check deletion_checks(std::vector<std::string> kept) const;
    // Takes the pre-checks' answer for the open confirmation once it is there: the dialog lists
    // what stays apart, and the listed items know what the footer may count (main thread).
    void take_pre_checks();
    // Whether the open confirmation still waits for its pre-checks.
    bool confirmation_pending() const { return m_confirm_run != 0; }
    void start_clean();
    // Deletes the selection; what went is noted in `history_dir` unless that is empty.
    void do_clean(const std::string& history_dir = "");
    // Marks a deletion batch as running until it tells its outcome (takes m_mutex).
    void set_deleting(bool deleting);
    // Takes the deleted items, and those inside them, out of the lists; the links they held no
    // longer keep the files of the items that stay (m_mutex held).
    void apply_deletion(const std::vector<std::string>& deleted,
                        const std::shared_ptr<const hardlinks::Linked>& gone_links);
    // A chosen item with its category; after the batch, a failed one as measured again.
    struct Remeasured {
        Item item;
        CategoryDef def;
        bool exists = false; // the item or one of its companions is still there
    };
    // Measures again those of the chosen items that failed (worker thread, no lock held).
    static std::vector<Remeasured> remeasure(std::vector<Remeasured> chosen, const std::vector<std::string>& failed);
    // Gives the failed items their sizes on disk and drops their selection; an item that is gone
    // after all leaves the lists (m_mutex held). Returns the bytes the failures freed anyway.
    int64_t apply_remeasure(const std::vector<Remeasured>& again);
    // Adds a copy of the first listed item with this path to the manual list, once; an entry
    // that is there already takes the new reason (m_mutex held).
    void add_to_manual(const std::string& path, const deletion::Reason& reason);
    // Brings the manual list up to date with the disk after a scan or a deletion: an entry that is
    // gone leaves it, one that the checks judge (a holder, an immutable file) takes today's reason
    // or says that nothing stops its deletion now, and so do its listed items. Worker thread;
    // m_mutex is taken only to read and to write the lists.
    void recheck_manual();
    // Gives the listed items with this path what the checks found now (m_mutex held).
    void mark_listed(const std::string& path, const deletion::Reason& today);
    // Writes the last deletion's status and the manual list's reasons in the language of the
    // moment (m_mutex held; any thread).
    void tell_outcome();
    void show_failure_dialog(size_t failed);
    void reveal_or_explain(const std::string& path);

    // ---- Input ----
    // A button press at `time` (milliseconds): the second press of a double click on the same
    // target is part of the first click and does nothing of its own.
    void on_press(double x, double y, bool right, uint32_t time);
    void on_click(double x, double y, bool right);
    void on_motion(double x, double y);
    void on_key(unsigned keyval, GdkModifierType state);
    // Up, Down, Page Up and Page Down move a dialog's list that is longer than its view.
    bool scroll_dialog_list(unsigned keyval);
    // What a click on a control does, without the pointer: for the keyboard and screen readers.
    void perform(Act act, int index);
    void activate(const ControlId& id);
    // The wheel rule: scrolls the sidebar or the content under (x, y) by delta pixels.
    void on_wheel(double x, double y, double delta);
    HitTarget hit_test(double x, double y) const { return m_painter.hit_test(x, y); }
    // Opens the settings card with the saved command in its field and the file manager looked up.
    void open_settings(std::unique_lock<std::mutex>& lock);
    // The click dispatch, split by what the action touches; m_mutex is held through `lock`.
    bool dispatch_page(Act act, int index, std::unique_lock<std::mutex>& lock);
    bool dispatch_settings(Act act, int index, std::unique_lock<std::mutex>& lock);
    void dispatch_actions(Act act, int index, std::unique_lock<std::mutex>& lock);

    // ---- Keyboard focus ----
    // The keys that move the focus or use the focused control; false for a key they leave alone.
    bool on_focus_key(unsigned keyval, GdkModifierType state);
    // Moves the focus to the control; reveal scrolls it into view after the next frame.
    void move_focus(const ControlId& id, bool reveal);
    // The arrow keys, Home and End within the run of controls the focused one belongs to.
    bool walk(const HitTarget& focused, int at, unsigned keyval);
    // A row of the item or manual list by its position, also where the frame does not show it.
    // scroll_to_it: whole rows towards it first, where the frame does not show it.
    bool focus_row(const HitTarget& focused, int to, bool scroll_to_it);
    // After a frame: the focus follows its control, moves into an overlay that opened and back
    // when it closed, and is marked on its target.
    void settle_focus(const std::vector<HitTarget>& before);
    ControlId overlay_focus() const;
    // Scrolls the sidebar or the content so that the focused control shows whole; true when it did.
    bool reveal_focus();
    const HitTarget* focused_target() const;
    // Ctrl+C: the path in an explaining dialog, else the focused row's path.
    void copy_path();
    // Keys that move or use the focus, typed before an overlay that opened (or closed) is
    // painted, wait for its frame and then run in order.
    bool overlay_unpainted() const;
    void replay_typed_ahead();
    static gboolean replay_typed_ahead_cb(gpointer self);

    // ---- Pointer shape and tooltip ----
    enum class Cursor { Default, Hand, Text };
    void set_cursor(Cursor cursor);
    void hide_tip();

    // ---- File-manager command field ----
    void fm_begin_edit();
    bool fm_key(unsigned keyval, GdkModifierType state);
    // Inserts pasted text at the caret: up to its first line break, without refused bytes.
    void fm_paste(const std::string& text);
    void fm_commit();
    // Writes the settings file; a failure is told by the next poll tick (the card that caused it
    // may be closing meanwhile).
    void save_settings();

    // ---- Theme ----
    void apply_theme();

    // ---- Text direction ----
    // The text framed to read left to right when the frame is drawn right to left (main thread).
    std::string ltr(const std::string& text) const { return m_painter.ltr(text); }

    // ---- Frame ----
    void compute_layout();
    // Paints one whole frame: the layout, one snapshot under m_mutex, then the pages, the focus
    // ring and the tooltip; then hands the targets to the accessible tree.
    void draw_all(cairo_t* cr);
    // A frame onto a surface of width × height pixels, at the text scale (desktop × zoom).
    void draw_scaled(cairo_t* cr, double width, double height);
    // Control+Plus, Control+Minus and Control+0: the zoom, kept in the settings; whether it was one.
    bool zoom_key(unsigned keyval, GdkModifierType state);
    void paint_frame(cairo_t* cr);
    // The snapshot of this frame: the shared state under one hold of m_mutex, then the view state.
    void take_frame();
    // Keeps the open category's sidebar row where it was when the rows above it changed, and in
    // view; keeps the sidebar's offset within its content.
    void anchor_sidebar();
    // Brings both offsets back within their content after a frame whose content shrank; true
    // when one of them changed.
    bool clamp_scrolls();
    frame_model::OverlayView overlay_view() const;
    // What the row menu and the card of kept paths show, from the shared state (takes m_mutex).
    void take_keep_view();
    Painter& painter() { return m_painter; }
    const Painter& painter() const { return m_painter; }
    // The last frame's snapshot.
    const frame_model::Snapshot& frame() const { return m_frame; }

    // ---- Test and benchmark access ----
    // The shared state under m_mutex; the handle must not be held across a call into App.
    // Whatever the caller does with the items counts as a change: the next frame adds up every
    // category again.
    Locked<Shared> shared() {
        Locked<Shared> locked(m_mutex, m_shared);
        for (CatState& c : m_shared.cats) c.items_changed();
        return locked;
    }

    // ---- State, in declaration order ----
    GtkWidget* m_window = nullptr;
    GtkWidget* m_canvas = nullptr;
    Painter m_painter;
    double m_width = 0, m_height = 0;
    int m_win_w = 1100, m_win_h = 720;
    double m_desktop_scale = 1; // the desktop's text-scaling factor
    double m_scale = 1;         // what the last frame was drawn at: window pixels per logical pixel
    std::pair<int, int> m_min_size{0, 0}; // the window's smallest size as last hinted
    bool m_maximized = false;
    bool m_dark = false;
    std::string m_selection; // "" overview, kManualPage manual list, else a category id
    bool m_scanning = false;
    bool m_cleaning = false;
    std::thread m_worker;
    // Detached deadline-guarded jobs may read the flag long after a scan (or this App) is gone,
    // so it lives for the rest of the process: a slot that is never freed.
    std::atomic<bool>& m_cancel;
    std::atomic<bool> m_worker_running{false};
    // A rescan asked for while the worker ran, which the poll tick starts once it has ended.
    enum class Rescan { None, AfterScan, AfterDeletion };
    Rescan m_rescan = Rescan::None;
    // The window was closed; the deletion worker reads it before each item.
    std::atomic<bool> m_closing{false};
    // Ends the main loop (tests, which run none, count the calls).
    std::function<void()> m_quit;
    std::mutex m_mutex;
    std::atomic<bool> m_dirty{true};
    double m_scroll = 0;
    double m_content_height = 0;
    double m_sidebar_scroll = 0;
    double m_sidebar_height = 0;
    double m_mouse_x = -1, m_mouse_y = -1;
    Act m_hover_act = Act::None;
    int m_hover_index = 0;
    int m_highlight_group = -1;
    int m_older_than = ages::kEveryAge; // the overview's filter by age, in days
    page_order::View m_page_view;       // the open page's order and search,
    std::string m_page_view_of;         // and the page its search was typed on
    Overlay m_overlay = Overlay::None;
    std::string m_dialog_title, m_dialog_message;
    std::shared_ptr<const std::vector<DialogRow>> m_dialog_rows;
    double m_dialog_scroll = 0;          // the dialog's list: its offset,
    frame_model::ListExtent m_dialog_list; // and its height and view as the last frame drew them
    // The confirmation that is open: what was chosen, and the pre-checks' run it waits for (0: none).
    std::vector<confirmation::Entry> m_confirm_entries;
    // What it lists as staying, with why: the deletion leaves these to the manual list untried.
    std::vector<std::pair<std::string, deletion::Reason>> m_confirm_staying;
    int m_confirm_run = 0;
    int64_t m_confirm_frees = 0; // what its "This frees" says, in bytes
    std::vector<DialogNote> m_dialog_notes;
    std::vector<DialogButton> m_dialog_buttons;
    int m_dialog_serial = 0;   // counts the dialogs shown, so the focus knows a new one
    std::string m_dialog_copy; // what the dialog's Copy button and Ctrl+C put on the clipboard
    bool m_fm_editing = false;
    std::string m_fm_text;
    size_t m_fm_caret = 0;
    // The desktop's file manager, looked up each time the settings card opens (never while painting).
    std::string m_fm_detected;
    bool m_settings_unsaved = false; // the last save failed and has not been told yet
    std::function<std::string()> m_detect_file_manager;
    // The Snap's variables, read once when the App is made.
    const SnapEnvironment m_snap;
    // Whether a Snap or a Flatpak holds this program back: only then can the file manager remove
    // what it cannot (tests may pretend either way).
    std::function<bool()> m_sandboxed;
    // Places a tool variable names where the Flatpak cannot see, found once at start.
    std::vector<sandbox_reach::Unseen> m_unseen;
    RectF m_r_toolbar, m_r_sidebar, m_r_content, m_r_footer;
    frame_model::Snapshot m_frame;
    // The keyboard focus: the control that has it; whether its ring shows (after a key, not after
    // a click); whether the next frame scrolls it into view; where it was before an overlay, and
    // the overlay (and dialog) it was placed for.
    ControlId m_focus;
    bool m_focus_visible = false;
    bool m_focus_reveal = false;
    ControlId m_focus_before_overlay;
    std::vector<HitTarget> m_page_before_overlay;
    Overlay m_focus_overlay = Overlay::None;
    int m_focus_dialog = 0;
    // The tooltip: the text under the pointer, the poll ticks it has been there, whether it shows.
    std::string m_tip;
    int m_tip_ticks = 0;
    bool m_tip_shown = false;
    // What the next frame tells a screen reader besides what its controls say.
    enum class Tell { Nothing, Page, Selection } m_tell = Tell::Nothing;
    void tell_screen_reader();
    ControlId m_tip_focus; // the focused control whose tip is waiting or shown, when the keyboard put it there
    Cursor m_cursor = Cursor::Default;
    // Puts text on the clipboard (replaced in tests, which have no display).
    std::function<void(const std::string&)> m_copy_text;
    // Asks what will stay of a confirmation's items, off the main thread.
    pre_checks::Runner m_pre_checks;
    // What the confirmation asks of every chosen item, and the deletion again just before each
    // one (never on the main thread); unset, each batch takes pre_checks::batch(). Tests step in.
    // The keep list is asked before it, whatever it is (see deletion_checks).
    pre_checks::Check m_pre_check;
    // The keep list as it was when the worker started, for the worker's checks.
    std::vector<std::string> m_worker_kept;
    // What the confirmation listed as staying when the worker started (see m_confirm_staying).
    std::vector<std::pair<std::string, deletion::Reason>> m_worker_staying;
    // The open row menu: the row's path (the menu closes when the row is gone) and position, and
    // where the pointer opened it.
    std::string m_menu_path;
    int m_menu_row = -1;
    bool m_menu_at_pointer = false;
    double m_menu_x = 0, m_menu_y = 0;
    // The card of kept paths: the paths as it judges them, and their sizes from the last scan.
    std::vector<keep_list::Judged> m_kept_judged;
    keep_list::Sizes m_kept_sizes;
    std::unique_ptr<AccessibleTree> m_accessible;
    std::vector<std::pair<unsigned, GdkModifierType>> m_typed_ahead;
    guint m_replay_source = 0;
    // Seconds on a steady clock, for what moves while scanning; tests may stop it.
    std::function<double()> m_clock;
    // The history of scans: its folder (empty: none is kept, as in a test that does not ask for
    // one; run() sets the user's) and the clock its snapshots are dated by.
    std::string m_history_dir;
    std::function<time_t()> m_history_now = [] { return std::time(nullptr); };
    // Reads the folder off the main thread; a result in means a frame.
    growth::Reader m_history_reader{[this] { m_dirty = true; }};
    // What the figures are compared with (for this session), and when the window's scan began:
    // its own snapshot is not compared with itself.
    history::Base m_compare = history::Base::Last;
    time_t m_scan_start = 0;
    // What take_growth worked out last, and from what.
    struct GrowthKey {
        std::shared_ptr<const growth::History> history;
        history::Base compare = history::Base::Last;
        time_t scan_start = 0;
        bool keep = true;
        bool operator==(const GrowthKey& o) const {
            return history == o.history && compare == o.compare && scan_start == o.scan_start && keep == o.keep;
        }
    } m_growth_key;
    int m_frames_queued = 0;
    // The open category's sidebar row as the last frame placed it (its id and unscrolled top).
    std::string m_anchor_id;
    float m_anchor_top = 0;
    // The last press, to tell the second press of a double click.
    struct Press {
        uint32_t time = 0;
        double x = 0, y = 0;
        Act act = Act::None;
        int index = 0;
        bool valid = false;
    } m_last_press;
    int m_double_click_ms = 400, m_double_click_distance = 5;
    // Shift held for the click or key being handled: a row click extends from the anchor, the
    // path of the last row toggled by itself.
    bool m_extend = false;
    std::string m_anchor_path;
    // The page whose tool command was copied last; cleared once another page is open.
    std::string m_copied_command;
    // The un-maximised geometry as last configured, and the few before it (known: the place too).
    struct Placement {
        int x = 0, y = 0, width = 0, height = 0;
        bool known = false;
    } m_normal;
    std::vector<Placement> m_earlier_normal; // oldest first, a few at most
    // The placement to save for a window maximised at (x, y) with this size.
    Placement normal_while_maximized(int x, int y, int width, int height) const;

private:
    Shared m_shared; // guarded by m_mutex
};
