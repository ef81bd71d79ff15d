// The application object: the window and its one drawing surface, the whole
// user-visible state, the background worker (scan or deletion batch), input
// handling, and every page and overlay, painted with cairo and Pango.
// GTK is used from the main thread only; workers change state under m_mutex
// and set m_dirty, which the 120 ms poll tick turns into a redraw.
#pragma once

#include "catalog.h"
#include "scan.h"
#include "theme.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct RectF {
    float x = 0, y = 0, w = 0, h = 0;

    // Edges included; sums in float, comparisons in double.
    bool contains(double px, double py) const {
        return px >= x && px <= static_cast<float>(x + w) && py >= y && py <= static_cast<float>(y + h);
    }
    bool empty() const { return w <= 0 || h <= 0; }
};

class App {
public:
    // Stored values; the numbers are fixed.
    enum class Act : int {
        None = 0, SelectOverview = 1, SelectCategory = 2, SelectManual = 3, OpenManualItem = 4, Rescan = 5,
        CancelScan = 6, AppMenu = 7, SettingsTheme = 8, SettingsLang = 9, ChooseProjects = 10,
        ResetProjects = 11, EditFileManager = 12, ClearFileManager = 13, TestFileManager = 14, About = 15,
        LinkWebsite = 16, ToggleItem = 17, SelectAllSafe = 18, SelectNone = 19, RevealItem = 20,
        RevealCategory = 21, Clean = 22, TopConsumer = 23, LegendEntry = 24, DialogButton = 25,
        MenuItem = 26, CloseOverlay = 27,
    };
    enum class Overlay : int { None = 0, Dialog = 1, About = 2, Settings = 3 };
    enum class Font : int { Body, BodyBold, Caption, CaptionBold, Title, Hero, Mono, MonoBold };

    struct HitTarget {
        RectF rect; // window coordinates, already mirrored for right-to-left
        Act act = Act::None;
        int index = 0;
    };
    struct DialogButton {
        int id = 0; // 0 dismiss, 1 confirm deletion, 3 open the manual list
        std::string label;
        bool destructive = false;
        bool cancel = false;
    };
    struct VisibleGroup {
        GroupKind group = GroupKind::Ides;
        std::vector<int> categories; // indices into m_cats, largest first
        int64_t size = 0;
    };

    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // ---- Entry, window, handlers and poll timer ----
    int run(int argc, char** argv);
    void build_window();
    static gboolean on_draw_cb(GtkWidget* widget, cairo_t* cr, gpointer self);
    static gboolean on_button_press_cb(GtkWidget* widget, GdkEventButton* ev, gpointer self);
    static gboolean on_motion_cb(GtkWidget* widget, GdkEventMotion* ev, gpointer self);
    static gboolean on_leave_cb(GtkWidget* widget, GdkEventCrossing* ev, gpointer self);
    static gboolean on_scroll_cb(GtkWidget* widget, GdkEventScroll* ev, gpointer self);
    static gboolean on_key_cb(GtkWidget* widget, GdkEventKey* ev, gpointer self);
    static gboolean on_configure_cb(GtkWidget* widget, GdkEventConfigure* ev, gpointer self);
    static gboolean on_delete_cb(GtkWidget* widget, GdkEvent* ev, gpointer self);
    static gboolean on_poll_cb(gpointer self);
    void on_poll();
    void request_redraw();
    void save_geometry();
    bool position_on_a_monitor(int x, int y, int w, int h) const;

    // ---- Scanning ----
    void start_scan();
    void scan_worker();
    void scan_category(CatState& cs);

    // ---- Selection and totals (caller holds m_mutex) ----
    CatState* current_category();
    const CatState* current_category() const;
    std::vector<VisibleGroup> visible_groups() const;
    int64_t total_reclaimable() const;
    int64_t safe_reclaimable() const;
    int64_t selected_size() const;
    int selected_count() const;
    void select_all_safe(CatState& c);
    void select_none(CatState& c);

    // ---- Cleaning flow and dialogs ----
    void show_dialog(const std::string& title, const std::string& message, std::vector<DialogButton> buttons);
    void confirm_clean();
    void start_clean();
    void do_clean();
    void apply_deletion(const std::vector<std::string>& deleted);
    // Adds a copy of the first listed item with this path to the manual list, once (m_mutex held).
    void add_to_manual(const std::string& path, const std::string& reason);
    void show_failure_dialog(size_t failed);
    void reveal_or_explain(const std::string& path);

    // ---- Input ----
    void on_click(double x, double y, bool right);
    void on_motion(double x, double y);
    void on_key(unsigned keyval, GdkModifierType state);
    // The wheel rule: scrolls the sidebar or the content under (x, y) by delta pixels.
    void on_wheel(double x, double y, double delta);
    HitTarget hit_test(double x, double y) const;
    // The click dispatch, split by what the action touches; m_mutex is held through `lock`.
    bool dispatch_page(Act act, int index, std::unique_lock<std::mutex>& lock);
    bool dispatch_settings(Act act, int index, std::unique_lock<std::mutex>& lock);
    void dispatch_actions(Act act, int index, std::unique_lock<std::mutex>& lock);

    // ---- File-manager command field ----
    void fm_begin_edit();
    bool fm_key(unsigned keyval, GdkModifierType state);
    // Inserts pasted text at the caret: up to its first line break, without refused bytes.
    void fm_paste(const std::string& text);
    void fm_commit();

    // ---- Theme ----
    void apply_theme();

    // ---- Drawing primitives and text ----
    bool rtl() const { return m_rtl; }
    RectF mirror(const RectF& r) const;
    double mirror_x(double x) const;
    std::string ltr(const std::string& text) const;
    PangoLayout* layout_for(const std::string& text, Font font) const;
    double measure_text(const std::string& text, Font font) const;
    double font_height(Font font) const;
    double draw_label_rgb(const std::string& text, Font font, const RectF& box, const Rgb& color, double alpha);
    double draw_label(const std::string& text, Font font, const RectF& box, const std::string& color,
                      double alpha = 1.0);
    double draw_label_right(const std::string& text, Font font, const RectF& box, const std::string& color,
                            double alpha = 1.0);
    double draw_label_center(const std::string& text, Font font, const RectF& box, const std::string& color,
                             double alpha = 1.0);
    std::string truncate_to_width(const std::string& text, Font font, double max) const;
    std::string truncate_path_middle(const std::string& text, Font font, double max) const;
    std::vector<std::string> wrap_text(const std::string& text, Font font, double width) const;
    void round_rect_path(const RectF& box, double radius);
    void fill_rgb(const RectF& box, const Rgb& color, double alpha);
    void fill_rect(const RectF& box, const std::string& color, double alpha = 1.0);
    void fill_round_rect(const RectF& box, double radius, const std::string& color, double alpha = 1.0);
    void fill_round_rect_gradient(const RectF& box, double radius, const std::string& c1, const std::string& c2,
                                  double alpha = 1.0);
    void stroke_round_rect(const RectF& box, double radius, const std::string& color, double line_width,
                           double alpha = 1.0);
    void draw_hairline(double y, double x0, double x1);
    void draw_bar(const RectF& box, double fraction, const std::string& color);
    RectF draw_button(double x, double y, const std::string& label, bool primary, bool enabled);
    RectF draw_pill(double x, double y, const std::string& text, Font font, const std::string& color,
                    double fill_alpha);

    // ---- Glyphs and icon chips ----
    void draw_glyph(Glyph g, const RectF& box, const Rgb& color);
    void draw_icon_chip(Glyph g, const RectF& box, const std::string& color);

    // ---- Frame layout and chrome ----
    void add_target(const RectF& rect, Act act, int index);
    void compute_layout();
    void draw_all(cairo_t* cr);
    void draw_content();
    void draw_toolbar();
    void draw_sidebar();
    void draw_footer();

    // ---- Overview page ----
    void draw_overview();
    void draw_hero_card(const RectF& box);
    void draw_donut(const RectF& box);
    void draw_top_consumers(const RectF& box, double& y);
    void draw_scanning_state(const RectF& box);
    void draw_empty_state(const RectF& box);

    // ---- Category detail page and manual list ----
    void draw_category_detail();
    void draw_item_row(const Item& item, int index, const RectF& box, int64_t largest, const std::string& color);
    void draw_manual_list();

    // ---- Overlays ----
    void draw_overlay();
    void draw_settings();
    void draw_about();
    void draw_dialog();
    // A centred card of the given size; returns its box.
    RectF draw_card(float cw, float ch);
    void draw_close_button(const RectF& card, float top);
    void draw_command_field(float x, float top, float inner_width);
    // The built-in application icon, decoded afresh; null when it does not decode.
    GdkPixbuf* decode_icon() const;

    // ---- State, in declaration order ----
    GtkWidget* m_window = nullptr;
    GtkWidget* m_canvas = nullptr;
    cairo_t* m_cr = nullptr;
    PangoContext* m_pango = nullptr;
    double m_width = 0, m_height = 0;
    int m_win_w = 1100, m_win_h = 720;
    bool m_maximized = false;
    Palette m_palette = Palette::light();
    bool m_dark = false;
    // Refreshed every frame on the main thread; also read by the deletion worker through ltr().
    std::atomic<bool> m_rtl{false};
    std::vector<CatState> m_cats;
    std::string m_selection; // "" overview, "__manual__" manual list, else a category id
    bool m_scanning = false;
    bool m_cleaning = false;
    std::thread m_worker;
    // Detached deadline-guarded jobs may read the flag long after a scan (or this App) is gone,
    // so it lives for the rest of the process: a slot that is never freed.
    std::atomic<bool>& m_cancel;
    std::atomic<bool> m_worker_running{false};
    std::mutex m_mutex;
    std::atomic<bool> m_dirty{true};
    std::string m_status_message;
    int64_t m_freed_bytes = 0;
    std::vector<std::string> m_failed_paths;
    bool m_failed_dialog_pending = false;
    std::vector<Item> m_manual;
    double m_scroll = 0;
    double m_content_height = 0;
    double m_sidebar_scroll = 0;
    double m_sidebar_height = 0;
    std::vector<HitTarget> m_targets;
    double m_mouse_x = -1, m_mouse_y = -1;
    Act m_hover_act = Act::None;
    int m_hover_index = 0;
    int m_highlight_group = -1;
    Overlay m_overlay = Overlay::None;
    std::string m_dialog_title, m_dialog_message;
    std::vector<DialogButton> m_dialog_buttons;
    bool m_fm_editing = false;
    std::string m_fm_text;
    size_t m_fm_caret = 0;
    std::string m_fm_detected;
    bool m_fm_detected_valid = false;
    RectF m_r_toolbar, m_r_sidebar, m_r_content, m_r_footer;
};
