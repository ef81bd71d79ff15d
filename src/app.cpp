// SPDX-License-Identifier: GPL-3.0-or-later
// Sections: Construction · Start-up and window · GTK handlers · Poll tick · Frame · Theme ·
// Scanning · Selection and totals · Cleaning flow and dialogs · Input · File-manager field
#include "app.h"

#include "age.h"
#include "build_config.h"
#include "command_line.h"
#include "crash_dialog.h"
#include "deletion.h"
#include "deletion_guard.h"
#include "deletion_lock.h"
#include "desktop_theme.h"
#include "focus.h"
#include "font_warmup.h"
#include "format.h"
#include "frame_view.h"
#include "hardlinks.h"
#include "history.h"
#include "i18n.h"
#include "in_use.h"
#include "item_deletion.h"
#include "keep_list.h"
#include "paths.h"
#include "scan.h"
#include "settings.h"
#include "shell_ops.h"
#include "strutil.h"
#include "text_scale.h"
#include "window_manager.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <cmath>
#include <ctime>
#include <deque>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unordered_map>
#include <unistd.h>

// =============================================================================
// Construction
// =============================================================================

namespace {

// One cancel flag per App, never freed: deadline-guarded jobs that outlive their
// caller read it through a raw pointer, possibly after the App itself is gone.
std::atomic<bool>& new_cancel_flag() {
    // The deque is allocated once and never deleted, and emplace_back on a deque leaves references
    // to its earlier elements valid, so a flag handed out stays at its address. A vector could not
    // offer that, since it moves its elements when it grows. The mutex covers two Apps being
    // constructed at once.
    static std::mutex lock;
    static auto* slots = new std::deque<std::atomic<bool>>();
    std::lock_guard<std::mutex> guard(lock);
    return slots->emplace_back(false);
}

// Why an item of the batch stayed when the window was closed before its turn.
constexpr char kClosedFirst[] = "Not started: the window was closed first";
// A manual-list entry whose cause has gone (its holder ended, its file is no longer immutable).
constexpr char kNothingStopsIt[] = "Nothing stops its deletion now: tick it on its page to delete it.";

// Whether the checks before a deletion judge this cause anew: a holder, an immutable file.
bool checked_again(const deletion::Reason& r) {
    return r.key == deletion::kImmutable || r.key == kNothingStopsIt || !confirmation::holder_of(r).empty();
}

// A deletion's reason in the interface language, its values filled in.
std::string reason_text(const deletion::Reason& r) {
    // The reason travels as a translation key with its arguments, so the text is made only here,
    // in the language set at this moment.
    return I18n::instance().trv(r.key.c_str(), r.args);
}

} // namespace

App::App()
    : m_cancel(new_cancel_flag()),
      m_quit([] {
          if (gtk_main_level() > 0) gtk_main_quit();
      }),
      m_detect_file_manager(shell_ops::detect_file_manager),
      m_snap(snap_environment()), m_sandboxed([] { return running_in_snap() || running_in_flatpak(); }),
      m_copy_text([](const std::string& text) {
          if (GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD))
              gtk_clipboard_set_text(clipboard, text.c_str(), -1);
      }),
      m_clock([] { return static_cast<double>(g_get_monotonic_time()) / 1e6; }) {
    AccessibleTree::Host host;
    host.activate = [this](const ControlId& id) { activate(id); };
    host.focus = [this](const ControlId& id) {
        if (m_canvas) gtk_widget_grab_focus(m_canvas);
        move_focus(id, true);
    };
    // Without a window (drawn headlessly) the frame counts as having the keyboard.
    host.has_focus = [this] { return !m_canvas || gtk_widget_has_focus(m_canvas); };
    host.origin = [this](bool screen, int& x, int& y) {
        x = y = 0;
        GdkWindow* w = m_canvas ? gtk_widget_get_window(m_canvas) : nullptr;
        if (!w) return;
        gdk_window_get_origin(w, &x, &y);
        if (screen) return;
        int tx = 0, ty = 0;
        gdk_window_get_origin(gdk_window_get_toplevel(w), &tx, &ty);
        x -= tx, y -= ty;
    };
    host.scale = [this] { return m_scale; };
    host.set_text = [this](const ControlId& id, const std::string& text) {
        if (id.act == Act::SearchPage && m_overlay == Overlay::None) return set_search(text);
        if (id.act != Act::EditFileManager || m_overlay != Overlay::Settings) return;
        // As if typed: the field is edited, and the text is kept when the editing ends.
        if (!m_fm_editing) fm_begin_edit();
        m_fm_text.clear();
        m_fm_caret = 0;
        fm_paste(text);
        request_redraw();
    };
    m_accessible = std::make_unique<AccessibleTree>(std::move(host));
}

// The idle source holds a raw pointer to this App, so it is removed first. The flag is raised
// before the join so that a running scan ends early; a std::thread still joinable when it is
// destroyed would terminate the program.
App::~App() {
    if (m_replay_source) g_source_remove(m_replay_source);
    m_cancel = true;
    if (m_worker.joinable()) m_worker.join();
    m_scanning = false;
}

// =============================================================================
// Start-up and window
// =============================================================================

namespace {

// GTK would load the OpenGL driver to choose its visuals, which takes longer than the rest of
// its start-up together; the window paints with cairo alone. The variable is set before any
// thread starts and withdrawn once the display is open, so that the programs started from
// here (the file manager) do not inherit it; one set by the user is left alone.
class WithoutGl {
  public:
    WithoutGl() : m_ours(g_getenv("GDK_GL") == nullptr) {
        if (m_ours) g_setenv("GDK_GL", "disable", TRUE);
    }
    void end() {
        if (m_ours) g_unsetenv("GDK_GL");
        m_ours = false;
    }

  private:
    bool m_ours;
};

// A few stat calls, once at start.
std::vector<sandbox_reach::Unseen> unseen_by_the_sandbox() {
    return sandbox_reach::unseen(
        sandbox_reach::place_variables(), [](const std::string& name) { return env_value(name.c_str()); },
        real_home(), [](const std::string& path) {
            struct stat st;
            return stat(path.c_str(), &st) == 0;
        });
}

} // namespace

int App::run(int argc, char** argv) {
    WithoutGl without_gl;
    SettingsStore& store = SettingsStore::instance();
    store.load();
    I18n::instance().set_language(store.get().language);
    // --help, --version and a mistyped option end here, before any thread starts or the display opens.
    const command_line::Request request = command_line::parse(argc, argv);
    if (request.status) return *request.status;
    if (!request.crash_report.empty()) return crash_dialog::run(request.crash_report, argc, argv);
    FontWarmup fonts; // read meanwhile, ready for the first frame
    gtk_init(&argc, &argv);
    std::setlocale(LC_NUMERIC, "C");
    if (!store.get().projects_root.empty()) catalog::set_projects_root(store.get().projects_root);
    if (running_in_flatpak()) m_unseen = unseen_by_the_sandbox();
    m_history_dir = history::default_folder();
    m_history_reader.read(m_history_dir);
    build_window(fonts);
    without_gl.end(); // the font thread, which reads the environment too, has been joined
    apply_theme();
    desktop_theme::watch([this] { apply_theme(); });
    m_desktop_scale = desktop_theme::text_scaling_factor();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shared.cats.clear();
        for (const CategoryDef& def : catalog::all()) m_shared.cats.push_back(unscanned(def));
    }
    start_scan();
    g_timeout_add(120, on_poll_cb, this);
    gtk_main();
    return 0;
}

void App::build_window(FontWarmup& fonts) {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(m_window);
    gtk_window_set_title(win, "Vornix");
    gtk_window_set_icon_name(win, "vornix");

    WindowGeometry saved = WindowManager::instance().load();
    if (saved.valid) {
        m_win_w = saved.width;
        m_win_h = saved.height;
        // What the file holds is the un-maximised geometry, also when the window opens maximised.
        m_normal = Placement{saved.x, saved.y, saved.width, saved.height, saved.has_position};
    }
    if (GtkSettings* settings = gtk_settings_get_default())
        g_object_get(settings, "gtk-double-click-time", &m_double_click_ms, "gtk-double-click-distance",
                     &m_double_click_distance, nullptr);
    fit_to_work_area();
    // A position that is no longer visible enough (a monitor gone) gives a centred window. A
    // maximised one is placed first, so that un-maximising brings it back there.
    if (saved.valid && saved.has_position && position_on_a_monitor(saved.x, saved.y, saved.width, saved.height))
        gtk_window_move(win, saved.x, saved.y);
    else
        gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    if (saved.valid && saved.maximized) gtk_window_maximize(win);

    m_canvas = accessible_canvas_new(*m_accessible);
    gtk_widget_set_can_focus(m_canvas, TRUE);
    gtk_widget_add_events(m_canvas, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                        GDK_KEY_PRESS_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK |
                                        GDK_SMOOTH_SCROLL_MASK | GDK_FOCUS_CHANGE_MASK);
    gtk_container_add(GTK_CONTAINER(m_window), m_canvas);

    g_signal_connect(m_canvas, "draw", G_CALLBACK(on_draw_cb), this);
    g_signal_connect(m_canvas, "button-press-event", G_CALLBACK(on_button_press_cb), this);
    g_signal_connect(m_canvas, "motion-notify-event", G_CALLBACK(on_motion_cb), this);
    g_signal_connect(m_canvas, "leave-notify-event", G_CALLBACK(on_leave_cb), this);
    g_signal_connect(m_canvas, "scroll-event", G_CALLBACK(on_scroll_cb), this);
    g_signal_connect(m_canvas, "focus-in-event", G_CALLBACK(on_focus_change_cb), this);
    g_signal_connect(m_canvas, "focus-out-event", G_CALLBACK(on_focus_change_cb), this);
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(on_key_cb), this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure_cb), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_window_state_cb), this);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete_cb), this);

    fonts.install();
    m_painter.set_pango(gtk_widget_create_pango_context(m_canvas));
    gtk_widget_show_all(m_window);
    gtk_widget_grab_focus(m_canvas);
}

void App::fit_to_work_area() {
    GtkWindow* win = GTK_WINDOW(m_window);
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* gdk = gtk_widget_get_window(m_window);
    const bool mapped = gdk && gtk_widget_get_mapped(m_window);
    GdkMonitor* monitor = !display ? nullptr
                          : mapped ? gdk_display_get_monitor_at_window(display, gdk)
                                   : gdk_display_get_primary_monitor(display);
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    int w = m_win_w, h = m_win_h;
    // What the window manager's frame takes of the work area: measured once the window is
    // mapped, a title bar's worth before.
    int frame_w = 0, frame_h = 40;
    bool placed = false; // maximised, full screen or tiled: the window manager's size
    if (mapped) {
        // The window as it is now (GTK's own size stays the normal one while maximised).
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        w = gdk_window_get_width(gdk);
        h = gdk_window_get_height(gdk);
        frame_w = std::max(0, frame.width - w);
        frame_h = std::max(0, frame.height - h);
        placed = (gdk_window_get_state(gdk) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                                               GDK_WINDOW_STATE_TILED)) != 0;
    }
    GdkRectangle wa{0, 0, WindowManager::DEFAULT_WIDTH + frame_w, WindowManager::DEFAULT_HEIGHT + frame_h};
    if (monitor) gdk_monitor_get_workarea(monitor, &wa);
    const WindowLimits limits = WindowManager::fit(w, h, wa.width - frame_w, wa.height - frame_h);
    // Hints set again would queue a resize on every configure.
    if (limits.min_width != m_min_size.first || limits.min_height != m_min_size.second) {
        m_min_size = {limits.min_width, limits.min_height};
        GdkGeometry hints{};
        hints.min_width = limits.min_width;
        hints.min_height = limits.min_height;
        gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (!mapped) {
        gtk_window_set_default_size(win, limits.width, limits.height);
    } else if (!placed && !m_maximized && (limits.width != w || limits.height != h)) {
        // Larger than the screen when it came: shrunk to it, and moved in where it reached out.
        // Later the user's own moves and sizes are left alone.
        gtk_window_resize(win, limits.width, limits.height);
        int x = 0, y = 0;
        gtk_window_get_position(win, &x, &y);
        gtk_window_move(win, std::clamp(x, wa.x, std::max(wa.x, wa.x + wa.width - limits.width - frame_w)),
                        std::clamp(y, wa.y, std::max(wa.y, wa.y + wa.height - limits.height - frame_h)));
    }
}

// The window counts as visible when a single monitor's work area shows at least 60 pixels of its
// height and 120 of its width. On a work area from 0 to 1920, a window 1000 wide at x 1800
// overlaps by 120 and passes; at x 1820 it overlaps by 100 and fails. Parts on two monitors are
// not added up.
bool App::position_on_a_monitor(int x, int y, int w, int h) const {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return false;
    int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
        GdkRectangle wa;
        gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &wa);
        // The overlap runs from the later start to the earlier end, so it is negative when the two
        // do not meet and then fails the test below.
        int vertical = std::min(y + h, wa.y + wa.height) - std::max(y, wa.y);
        int horizontal = std::min(x + w, wa.x + wa.width) - std::max(x, wa.x);
        if (vertical > 59 && horizontal > 119) return true;
    }
    return false;
}

void App::save_geometry() {
    if (!m_window) return;
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(m_window), &w, &h);
    gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
    if (m_maximized) {
        const Placement normal = normal_while_maximized(x, y, w, h);
        if (normal.known) x = normal.x, y = normal.y;
        if (normal.width > 0) w = normal.width, h = normal.height;
    }
    WindowManager::instance().save(x, y, w, h, m_maximized);
}

void App::note_configured(int x, int y, int width, int height, bool maximized) {
    if (maximized) return;
    const Placement now{x, y, width, height, true};
    if (now.x == m_normal.x && now.y == m_normal.y && now.width == m_normal.width && now.height == m_normal.height &&
        m_normal.known)
        return;
    constexpr size_t kKeep = 8;
    if (m_normal.width > 0) m_earlier_normal.push_back(m_normal);
    if (m_earlier_normal.size() > kKeep) m_earlier_normal.erase(m_earlier_normal.begin());
    m_normal = now;
}

void App::note_maximized(bool maximized) { m_maximized = maximized; }

App::Placement App::normal_while_maximized(int x, int y, int width, int height) const {
    // On the way to the maximised state the window may be configured at the maximised size, or at
    // the maximised place with its old size (the place is read back from the server, the size is
    // the one last configured): those were the window manager's doing, not the window's placement.
    auto own = [&](const Placement& p) {
        return p.width > 0 && !(p.width == width && p.height == height) && !(p.known && p.x == x && p.y == y);
    };
    if (own(m_normal)) return m_normal;
    for (auto p = m_earlier_normal.rbegin(); p != m_earlier_normal.rend(); ++p)
        if (own(*p)) return *p;
    return m_normal;
}

// Raises the flag as well as queueing the frame, so the next poll tick queues one more.
void App::request_redraw() {
    m_dirty = true;
    queue_frame();
}

// Without a canvas, as when drawn headlessly, only the counter shows that a frame was asked for.
void App::queue_frame() {
    ++m_frames_queued;
    if (m_canvas) gtk_widget_queue_draw(m_canvas);
}

// =============================================================================
// GTK handlers
// =============================================================================

gboolean App::on_draw_cb(GtkWidget* widget, cairo_t* cr, gpointer self) {
    static_cast<App*>(self)->draw_scaled(cr, gtk_widget_get_allocated_width(widget),
                                         gtk_widget_get_allocated_height(widget));
    return TRUE;
}

void App::draw_scaled(cairo_t* cr, double width, double height) {
    // The frame is laid out in logical pixels, the window's size divided by the scale; input
    // and the screen reader's extents are turned between the two.
    m_scale = text_scale::frame_scale(m_desktop_scale, SettingsStore::instance().get().zoom, width, height,
                                      WindowManager::MIN_WIDTH, WindowManager::MIN_HEIGHT);
    m_width = width / m_scale;
    m_height = height / m_scale;
    cairo_save(cr);
    cairo_scale(cr, m_scale, m_scale);
    draw_all(cr);
    cairo_restore(cr);
}

bool App::zoom_key(unsigned keyval, GdkModifierType state) {
    if (!(state & GDK_CONTROL_MASK)) return false;
    int& zoom = SettingsStore::instance().mutable_get().zoom;
    const int was = zoom;
    switch (keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add: zoom = text_scale::zoom_in(zoom); break;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract: zoom = text_scale::zoom_out(zoom); break;
    case GDK_KEY_0:
    case GDK_KEY_KP_0: zoom = 100; break;
    default: return false;
    }
    if (zoom != was) SettingsStore::instance().save();
    return true;
}

gboolean App::on_button_press_cb(GtkWidget*, GdkEventButton* ev, gpointer self) {
    // The extra double- and triple-press events are ignored; on_press tells the presses apart.
    if (ev->type == GDK_BUTTON_PRESS) {
        App* app = static_cast<App*>(self);
        app->m_extend = (ev->state & GDK_SHIFT_MASK) != 0;
        app->on_press(ev->x / app->m_scale, ev->y / app->m_scale, ev->button == 3, ev->time);
        app->m_extend = false;
    }
    return TRUE;
}

gboolean App::on_motion_cb(GtkWidget*, GdkEventMotion* ev, gpointer self) {
    App* app = static_cast<App*>(self);
    app->on_motion(ev->x / app->m_scale, ev->y / app->m_scale);
    return TRUE;
}

// With the pointer at -1, -1 later frames have no real position to find a tooltip or a hover for,
// and the redraw removes the highlight of the control just left.
gboolean App::on_leave_cb(GtkWidget*, GdkEventCrossing*, gpointer self) {
    App* app = static_cast<App*>(self);
    app->hide_tip();
    app->m_hover_act = Act::None;
    app->m_mouse_x = app->m_mouse_y = -1;
    app->request_redraw();
    return TRUE;
}

gboolean App::on_scroll_cb(GtkWidget*, GdkEventScroll* ev, gpointer self) {
    double delta = 0;
    switch (ev->direction) {
    case GDK_SCROLL_UP: delta = -60; break;
    case GDK_SCROLL_DOWN: delta = 60; break;
    case GDK_SCROLL_SMOOTH: delta = 60 * ev->delta_y; break;
    default: break;
    }
    App* app = static_cast<App*>(self);
    app->on_wheel(ev->x / app->m_scale, ev->y / app->m_scale, delta);
    app->request_redraw();
    return TRUE;
}

gboolean App::on_key_cb(GtkWidget*, GdkEventKey* ev, gpointer self) {
    static_cast<App*>(self)->on_key(ev->keyval, static_cast<GdkModifierType>(ev->state));
    return TRUE;
}

// The focused control's ring and its state for screen readers follow the window's focus.
gboolean App::on_focus_change_cb(GtkWidget*, GdkEventFocus*, gpointer self) {
    static_cast<App*>(self)->request_redraw();
    // FALSE lets GTK's own focus handling go on after this.
    return FALSE;
}

gboolean App::on_configure_cb(GtkWidget* widget, GdkEventConfigure*, gpointer self) {
    App* app = static_cast<App*>(self);
    GdkWindow* w = gtk_widget_get_window(widget);
    if (!w) return FALSE;
    const bool maximized = (gdk_window_get_state(w) & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    app->note_configured(x, y, width, height, maximized);
    app->note_maximized(maximized);
    // The frame is known now, and the window may have come to a smaller screen.
    app->fit_to_work_area();
    return FALSE;
}

gboolean App::on_window_state_cb(GtkWidget*, GdkEventWindowState* ev, gpointer self) {
    static_cast<App*>(self)->note_maximized((ev->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
    return FALSE;
}

gboolean App::on_delete_cb(GtkWidget*, GdkEvent*, gpointer self) {
    App* app = static_cast<App*>(self);
    app->save_geometry();
    app->close_window();
    return TRUE; // hidden, not destroyed: the App still draws on it until the loop ends
}

void App::close_window() {
    m_closing = true;
    m_cancel = true;
    m_rescan = Rescan::None;
    if (m_window) gtk_widget_hide(m_window);
    if (!m_worker.joinable()) m_quit();
}

gboolean App::on_poll_cb(gpointer self) {
    static_cast<App*>(self)->on_poll();
    // TRUE keeps the timer running for as long as the main loop does.
    return TRUE;
}

// =============================================================================
// Poll tick
// =============================================================================

namespace {

// Poll ticks the pointer rests on a shortened text before its tooltip shows: 600 ms.
constexpr int kTooltipTicks = 5;

} // namespace

void App::on_poll() {
    if (!m_worker_running && m_worker.joinable()) finish_worker();
    if (m_closing) {
        if (!m_worker.joinable()) m_quit();
        return;
    }
    if (m_rescan != Rescan::None && !m_worker.joinable()) {
        const bool after_deletion = m_rescan == Rescan::AfterDeletion;
        m_rescan = Rescan::None;
        launch_scan(after_deletion);
    }
    if (m_settings_unsaved) {
        m_settings_unsaved = false;
        const std::string path = SettingsStore::instance().path();
        show_dialog(tr("Settings"), I18n::instance().trf("The settings could not be saved to %s.", ltr(path).c_str()),
                    {{dialog_button::kDismiss, tr("Close"), false, true}});
    }
    if (!m_tip.empty() && !m_tip_shown && ++m_tip_ticks >= kTooltipTicks) {
        m_tip_shown = true;
        queue_frame();
    }
    take_pre_checks();
    // While scanning every tick is a frame, so that the progress moves; idle, only changes are.
    if (m_dirty.exchange(false) || m_scanning) queue_frame();
}

void App::finish_worker() {
    if (m_worker.joinable()) m_worker.join();
    m_scanning = m_cleaning = false;
    m_dirty = true;
    std::vector<std::string> failed;
    bool pending;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        failed = m_shared.failed_paths;
        pending = m_shared.failed_dialog_pending;
        m_shared.failed_dialog_pending = false;
    }
    if (pending && !failed.empty() && !m_closing) show_failure_dialog(failed.size());
}

// =============================================================================
// Frame
// =============================================================================

void App::compute_layout() {
    const Regions r = regions_for(m_width, m_height);
    m_r_toolbar = r.toolbar;
    m_r_sidebar = r.sidebar;
    m_r_content = r.content;
    m_r_footer = r.footer;
}

void App::draw_all(cairo_t* cr) {
    std::vector<HitTarget> before = std::move(m_painter.targets());
    paint_frame(cr);
    settle_focus(before);
    // A control the keyboard moved to that the clip of its list hides: scrolled into view and
    // painted once more.
    if (m_focus_reveal) {
        m_focus_reveal = false;
        if (reveal_focus()) {
            before = m_painter.targets();
            paint_frame(cr);
            settle_focus(before);
        }
    }
    const HitTarget* focused = focused_target();
    if (focused && m_focus_visible && focused->state.showing) m_painter.draw_focus_ring(focused->rect);
    // A control the keyboard is on shows its full text after the same delay as under the pointer.
    const bool keyboard_tip = focused && m_focus_visible && focused->state.showing && !focused->tip.empty();
    if (keyboard_tip && m_tip_focus != focused->id() && (m_tip.empty() || !m_tip_focus.empty())) {
        hide_tip();
        m_tip = focused->tip;
        m_tip_focus = focused->id();
    }
    if (m_tip_shown && !m_tip_focus.empty()) {
        if (keyboard_tip && m_tip_focus == focused->id())
            m_painter.draw_tooltip(m_tip, focused->rect.x + 8, focused->rect.y + focused->rect.h - 14);
        else hide_tip();
    } else if (m_tip_shown) {
        // The frame may have moved what the tooltip was about away from the pointer.
        if (m_painter.tip_at(m_mouse_x, m_mouse_y) == m_tip) m_painter.draw_tooltip(m_tip, m_mouse_x, m_mouse_y);
        else m_tip.clear(), m_tip_shown = false;
    }
    m_painter.end_frame();
    tell_screen_reader();
    m_accessible->update(m_painter.targets());
    if (!m_typed_ahead.empty() && !m_replay_source) m_replay_source = g_idle_add(replay_typed_ahead_cb, this);
}

void App::paint_frame(cairo_t* cr) {
    compute_layout();
    // A frame whose content shrank under its offset (a deletion, a rescan) is painted once more
    // from the offset brought back, so no page shows blank.
    for (int pass = 0; pass < 2; ++pass) {
        m_painter.begin_frame(cr, m_width, m_height, I18n::instance().is_rtl(), m_hover_act, m_hover_index);
        take_frame();
        anchor_sidebar();
        FrameView(m_painter, m_frame, Regions{m_r_toolbar, m_r_sidebar, m_r_content, m_r_footer})
            .draw(m_content_height, m_sidebar_height, m_dialog_list);
        if (!clamp_scrolls()) break;
    }
}

void App::anchor_sidebar() {
    const frame_model::SidebarLayout layout =
        FrameView(m_painter, m_frame, Regions{m_r_toolbar, m_r_sidebar, m_r_content, m_r_footer}).sidebar_layout();
    const frame_model::SidebarRow* row = layout.category_row(m_frame.open);
    const double view = m_r_sidebar.h, most = std::max(0.0, layout.height - view);
    if (row) {
        const std::string& id = m_frame.summary.categories[static_cast<size_t>(m_frame.open)].def.id;
        const bool moved = id == m_anchor_id && row->top != m_anchor_top;
        // The row stays where the pointer left it when rows above it came or went.
        if (moved) m_sidebar_scroll += row->top - m_anchor_top;
        // A page opened from elsewhere, or a row pushed off the sidebar, is brought into view.
        if (id != m_anchor_id || moved) {
            // The first row of a group comes into view with the group's header above it.
            const frame_model::SidebarRow* above = row == layout.rows.data() ? nullptr : row - 1;
            const float from = above && above->kind == frame_model::SidebarRow::Kind::GroupHeader ? above->top : row->top;
            const double top = from - layout::kSidebarTop, bottom = row->top + row->height + layout::kSidebarTop;
            if (top < m_sidebar_scroll) m_sidebar_scroll = top;
            else if (bottom > m_sidebar_scroll + view) m_sidebar_scroll = bottom - view;
        }
        m_anchor_id = id;
        m_anchor_top = row->top;
    } else {
        m_anchor_id.clear();
    }
    m_sidebar_scroll = std::clamp(m_sidebar_scroll, 0.0, most);
    m_frame.sidebar_scroll = m_sidebar_scroll;
}

// Returns true only when the offset had to change, which tells paint_frame to paint again. Content
// shorter than the region gives a limit of 0.
bool App::clamp_scrolls() {
    const double most = std::max(0.0, m_content_height - m_r_content.h);
    if (m_scroll <= most) return false;
    m_scroll = most;
    return true;
}

void App::take_frame() {
    // The open category's rows start below its page's header and scroll by m_scroll.
    // The window reaches up by as much as the header may grow, which pushes the rows down.
    const RectF& c = m_r_content;
    const float list_top = (c.y + layout::kPageMargin) + layout::kListTop;
    const frame_model::RowWindow rows{list_top - m_scroll, layout::kItemRowHeight, layout::kItemRowPitch,
                                      c.y - layout::kListTopGrowth, static_cast<double>(c.y + c.h)};
    m_frame.page_view = page_view();
    m_frame.search_focused = m_focus.act == Act::SearchPage;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        frame_model::take(m_frame, m_shared.cats, m_shared.manual, m_shared.status_message, m_selection, rows);
        frame_model::take_ages(m_frame, m_shared.cats, m_older_than, std::time(nullptr));
        m_frame.status_failed = m_shared.status_failed;
    }
    m_frame.clock = m_clock ? m_clock() : 0;
    m_frame.sandboxed = m_sandboxed();
    if (m_copied_command != m_selection) m_copied_command.clear();
    m_frame.command_copied = !m_copied_command.empty();
    if (m_frame.unseen.size() != m_unseen.size()) m_frame.unseen = m_unseen; // set once, at start
    m_frame.scanning = m_scanning;
    m_frame.cleaning = m_cleaning;
    m_frame.highlight_group = m_highlight_group;
    m_frame.scroll = m_scroll;
    m_frame.sidebar_scroll = m_sidebar_scroll;
    m_frame.overlay = m_overlay;
    m_frame.overlay_view = m_overlay == Overlay::None ? frame_model::OverlayView{} : overlay_view();
    const bool on_row = m_focus_visible && (m_focus.act == Act::ToggleItem || m_focus.act == Act::KeepItem);
    m_frame.keyboard_row = on_row ? m_focus.key : std::string();
    if (m_overlay == Overlay::RowMenu || m_overlay == Overlay::Kept) take_keep_view();
    take_growth();
}

void App::take_keep_view() {
    std::lock_guard<std::mutex> lock(m_mutex);
    frame_model::OverlayView& v = m_frame.overlay_view;
    if (m_overlay == Overlay::RowMenu) {
        // The menu follows its row by path; once the row is gone, so is the menu.
        const CatState* c = current_category();
        const bool there = c && m_menu_row >= 0 && static_cast<size_t>(m_menu_row) < c->items.size() &&
                           c->items[static_cast<size_t>(m_menu_row)].path == m_menu_path;
        if (!there) {
            m_overlay = m_frame.overlay = Overlay::None;
            v = frame_model::OverlayView{};
            return;
        }
        v.menu_kept = c->items[static_cast<size_t>(m_menu_row)].kept_by_user;
        return;
    }
    const std::vector<int64_t>& sizes = m_kept_sizes.of(m_kept_judged, m_shared.cats);
    for (size_t k = 0; k < m_kept_judged.size() && k < sizes.size(); ++k)
        v.kept.emplace_back(m_kept_judged[k].path, sizes[k]);
}

void App::take_growth() {
    const bool keep = SettingsStore::instance().get().keep_history;
    const GrowthKey key{m_history_reader.latest(), m_compare, m_scan_start, keep};
    if (key == m_growth_key) return;
    m_growth_key = key;
    m_frame.compare = m_compare;
    m_frame.since.reset();
    m_frame.chart.reset();
    m_frame.base_times.assign(std::size(growth::kBases), 0);
    // Switched off, the history is neither kept nor shown; what is kept stays until forgotten.
    if (!key.history || !keep) return;
    const growth::History& h = *key.history;
    const time_t now = m_history_now();
    for (size_t k = 0; k < std::size(growth::kBases); ++k)
        if (const history::Snapshot* b = growth::base_of(h, growth::kBases[k].base, m_scan_start, now))
            m_frame.base_times[k] = b->time;
    m_frame.since = growth::since(h, m_compare, m_scan_start, now);
    const std::vector<frame_model::CategoryView>& cats = m_frame.summary.categories;
    m_frame.chart = std::make_shared<const growth::Chart>(growth::chart_of(h, [&](const std::string& id) {
        for (const frame_model::CategoryView& c : cats)
            if (c.def.id == id) return static_cast<int>(c.def.group);
        return -1;
    }));
}

frame_model::OverlayView App::overlay_view() const {
    frame_model::OverlayView v;
    v.title = m_dialog_title;
    v.message = m_dialog_message;
    v.rows = m_dialog_rows;
    v.list_scroll = m_dialog_scroll;
    v.notes = m_dialog_notes;
    v.buttons = m_dialog_buttons;
    v.theme = SettingsStore::instance().get().theme;
    v.language = I18n::instance().language();
    v.projects_root = catalog::projects_root();
    v.fm_detected = m_fm_detected;
    v.fm_text = m_fm_text;
    v.fm_caret = m_fm_caret;
    v.fm_editing = m_fm_editing;
    v.keep_history = SettingsStore::instance().get().keep_history;
    v.history_dir = m_history_dir;
    const std::shared_ptr<const growth::History> h = m_history_reader.latest();
    v.history_bytes = !h || m_history_reader.busy() ? -1 : h->bytes;
    v.snap = m_snap.snap;
    v.snap_version = m_snap.version;
    v.snap_revision = m_snap.revision;
    v.menu_row = m_menu_row;
    v.menu_at_pointer = m_menu_at_pointer;
    v.menu_x = m_menu_x;
    v.menu_y = m_menu_y;
    return v;
}

// =============================================================================
// Theme
// =============================================================================

void App::apply_theme() {
    const std::string& theme = SettingsStore::instance().get().theme;
    if (theme == "dark") m_dark = true;
    else if (theme == "light") m_dark = false;
    else m_dark = desktop_theme::prefers_dark();
    m_painter.set_palette(m_dark ? Palette::dark_() : Palette::light());
    if (GtkSettings* settings = gtk_settings_get_default()) {
        // Setting it reloads GTK's theme, which takes longer than a frame: only a change is set.
        gboolean dark = FALSE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
        if ((dark != FALSE) != m_dark)
            g_object_set(settings, "gtk-application-prefer-dark-theme", m_dark ? TRUE : FALSE, nullptr);
    }
    request_redraw();
}

// =============================================================================
// Scanning
// =============================================================================

void App::start_scan() {
    if (m_closing) return;
    if (m_cleaning) {
        // A deletion batch runs to its end; the rescan follows it, and what the batch left stays.
        m_rescan = Rescan::AfterDeletion;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_shared.deleting) { // else its outcome is told already
                m_shared.status_message = tr("The rescan starts once the deletion has finished.");
                m_shared.status_failed = false;
            }
        }
        m_dirty = true;
        return;
    }
    m_cancel = true; // a scan that still runs ends within a twentieth of a second
    if (m_worker.joinable() && !m_worker_running) finish_worker();
    if (m_worker.joinable()) m_rescan = Rescan::AfterScan;
    else launch_scan(false);
}

void App::launch_scan(bool keep_status) {
    m_scanning = m_cleaning = false;
    std::vector<CatState> fresh;
    for (const CategoryDef& def : catalog::all()) fresh.push_back(unscanned(def));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // What was selected is selected again where the new scan finds it.
        m_shared.reselect.clear();
        for (const CatState& cs : m_shared.cats)
            for (const Item& it : cs.items)
                if (it.selected) m_shared.reselect.insert(it.path);
        m_shared.cats = std::move(fresh);
        m_shared.keep_changed.reset(); // the scan starts with the list as it is now
        if (!keep_status) {
            m_shared.status_message.clear();
            m_shared.status_failed = false;
            m_shared.outcome_told = false;
            m_shared.freed_bytes = 0;
        }
    }
    m_cancel = false;
    m_scanning = true;
    m_scan_start = m_history_now();
    m_worker_running = true;
    m_worker_kept = SettingsStore::instance().get().kept_paths;
    m_worker_staying = m_confirm_staying;
    try {
        m_worker = std::thread([this, history = history_folder()] {
            run_worker([&] { scan_worker(history); recheck_manual(); }, "The scan stopped because of an error: %s");
        });
    } catch (const std::system_error&) {
        m_worker_running = false;
        m_scanning = false;
    }
}

void App::run_worker(const std::function<void()>& work, const char* failure) {
    std::string what;
    try {
        work();
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "?";
    }
    if (!what.empty()) {
        try {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (CatState& cs : m_shared.cats) cs.scanning = false;
            m_shared.deleting = false;
            m_shared.status_message = I18n::instance().trf(failure, what.c_str());
            m_shared.status_failed = true;
            m_shared.outcome_told = false;
        } catch (...) { // not even the message could be made: the scan or deletion ends as it stands
        }
        m_dirty = true;
    }
    m_worker_running = false; // last action: a joinable worker with this clear has finished
}

std::string App::history_folder() const {
    return SettingsStore::instance().get().keep_history ? m_history_dir : "";
}

void App::scan_worker(const std::string& history_dir) {
    be_nice();
    std::vector<CategoryDef> defs;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const CatState& c : m_shared.cats) defs.push_back(c.def);
    }
    // A replaced vector belongs to a newer scan. The caller holds m_mutex.
    auto ours = [&](size_t i) { return i < m_shared.cats.size() && m_shared.cats[i].def.id == defs[i].id; };
    scan::Callbacks cb;
    // The category the results wait for is the one the toolbar names; later ones may be listed
    // and measured meanwhile, and count their progress too.
    cb.turn = [&](size_t i) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (ours(i)) m_shared.cats[i].scanning = true;
        }
        m_dirty = true;
    };
    cb.listed = [this](CatState& listed) { note_listed(listed.def.id, listed.items.size()); };
    cb.measured = [this](const CategoryDef& def, Item& measured) { note_measured(def.id, measured.size); };
    const keep_list::List kept(m_worker_kept);
    cb.publish = [&](size_t i, CatState& done) {
        keep_list::mark(done, kept); // looks at the disk: before the lock
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!ours(i)) return false;
            if (m_shared.keep_changed) keep_list::mark_as_written(done, *m_shared.keep_changed);
            for (Item& it : done.items) it.selected = m_shared.reselect.count(it.path) != 0;
            CatState& cs = m_shared.cats[i];
            cs.items = std::move(done.items);
            cs.items_changed();
            cs.stopped = done.stopped;
            cs.timed_out = done.timed_out;
            cs.scanning = false;
            cs.did_scan = true;
        }
        m_dirty = true;
        return true;
    };
    const scan::Outcome outcome = scan::run(defs, m_cancel, cb);
    if (history_dir.empty() || outcome.interrupted || outcome.timed_out || m_cancel) return;
    std::vector<CatState> cats;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        cats = m_shared.cats; // the snapshot is made and written with the lock let go
    }
    const time_t now = m_history_now();
    history::record(history_dir, history::snapshot_of(cats, now), now, std::cerr);
    m_history_reader.read(history_dir);
}

void App::scan_category(CatState& cs) { scan::scan_category(cs, m_cancel); }

// Looks the category up by id and ignores an id that is no longer in the list. Takes m_mutex
// itself, so it must be called without it.
void App::note_listed(const std::string& id, size_t found) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const int i = frame_model::find_category(m_shared.cats, id);
    if (i < 0) return;
    m_shared.cats[static_cast<size_t>(i)].progress.found = found;
    m_dirty = true;
}

void App::note_measured(const std::string& id, int64_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const int i = frame_model::find_category(m_shared.cats, id);
    if (i < 0) return;
    ScanProgress& progress = m_shared.cats[static_cast<size_t>(i)].progress;
    ++progress.measured;
    // An item counts as measured even when its size is 0 or negative; leaving such a size out of
    // the sum keeps the progress from running backwards.
    if (bytes > 0) progress.bytes += bytes;
    m_dirty = true;
}

// =============================================================================
// Selection and totals
// =============================================================================

CatState* App::current_category() {
    const int i = frame_model::find_category(m_shared.cats, m_selection);
    return i < 0 ? nullptr : &m_shared.cats[static_cast<size_t>(i)];
}

const CatState* App::current_category() const {
    const int i = frame_model::find_category(m_shared.cats, m_selection);
    return i < 0 ? nullptr : &m_shared.cats[static_cast<size_t>(i)];
}

std::vector<App::VisibleGroup> App::visible_groups() const {
    return frame_model::summarize(m_shared.cats).groups;
}

// The figures the window shows: each item inside another and each hard-linked file counted once.
int64_t App::total_reclaimable() const { return frame_model::summarize(m_shared.cats).totals.reclaimable; }

int64_t App::safe_reclaimable() const { return frame_model::summarize(m_shared.cats).totals.safe; }

int64_t App::selected_size() const { return frame_model::summarize(m_shared.cats).totals.selected_size; }

int App::selected_count() const { return frame_model::summarize(m_shared.cats).totals.selected_count; }

void App::select_all_safe(CatState& c) {
    for (Item& it : c.items)
        if (it.safety == SafetyLevel::Safe && !kept(it) && it.in_use_by.empty() && !it.refused) it.selected = true;
    c.items_changed();
}

void App::select_all(CatState& c) {
    if (!catalog::selectable(c.def)) return;
    // What the search hides is not on the page: "all" is what the user sees.
    for (size_t k : page_rows(c))
        if (frame_model::selectable_in_bulk(c.items[k])) c.items[k].selected = true;
    c.items_changed();
}

void App::toggle_row(CatState& c, size_t row, bool extend) {
    if (!catalog::selectable(c.def)) return;
    // A range runs over the rows as the page lists them, sorted and searched.
    const std::vector<size_t>& rows = page_rows(c);
    size_t anchor = row;
    if (extend)
        for (size_t k = 0; k < rows.size(); ++k)
            if (c.items[rows[k]].path == m_anchor_path) anchor = k;
    if (anchor == row) {
        Item& it = c.items[rows[row]];
        it.selected = !it.selected;
        m_anchor_path = it.path;
    } else {
        for (size_t k = std::min(anchor, row); k <= std::max(anchor, row); ++k)
            if (frame_model::selectable_in_bulk(c.items[rows[k]])) c.items[rows[k]].selected = true;
    }
    c.items_changed();
}

// =============================================================================
// The open page's order and search
// =============================================================================

namespace {

constexpr size_t kSearchMost = 200; // bytes of a search: far more than a name or path needs

} // namespace

const page_order::View& App::page_view() {
    if (m_page_view_of != m_selection) {
        m_page_view.search.clear();
        m_page_view_of = m_selection;
    }
    return m_page_view;
}

const std::vector<size_t>& App::page_rows(const CatState& c) { return m_frame.page_rows.rows(c, page_view()); }

void App::set_search(const std::string& text) {
    page_view();
    m_page_view.search = text.substr(0, text.find_first_of("\r\n"));
    m_scroll = 0;
    request_redraw();
}

bool App::search_key(unsigned keyval, GdkModifierType state) {
    if (m_overlay != Overlay::None || m_frame.page != frame_model::Page::Category || m_frame.open < 0) return false;
    const std::string& search = page_view().search;
    const bool in_field = m_focus.act == Act::SearchPage;
    const bool ctrl = (state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) != 0;
    const ControlId field{Act::SearchPage, Role::TextField, 0, {}};
    if (ctrl && (keyval == GDK_KEY_f || keyval == GDK_KEY_F)) {
        move_focus(field, true);
        return true;
    }
    if (keyval == GDK_KEY_Escape) {
        if (search.empty()) return false;
        set_search("");
        return true;
    }
    if (in_field && keyval == GDK_KEY_BackSpace) {
        std::string shorter = search;
        if (!shorter.empty()) shorter.erase(static_cast<size_t>(g_utf8_find_prev_char(shorter.c_str(), shorter.c_str() + shorter.size()) - shorter.c_str()));
        set_search(shorter);
        return true;
    }
    // A row keeps the letters typed on it for what they do there; elsewhere they start a search.
    if (ctrl || (!in_field && (m_focus.act == Act::ToggleItem || m_focus.act == Act::KeepItem))) return false;
    // Space uses the focused control; in the field, and only there, it is part of the text.
    const gunichar ch = gdk_keyval_to_unicode(keyval);
    if (ch < 32 || ch == 127 || (ch == ' ' && !in_field)) return false;
    char buf[6];
    const int n = g_unichar_to_utf8(ch, buf);
    if (!in_field) move_focus(field, false);
    if (search.size() + static_cast<size_t>(n) <= kSearchMost) set_search(search + std::string(buf, static_cast<size_t>(n)));
    return true;
}

bool App::dispatch_page_view(Act act, int index) {
    CatState* c = current_category();
    switch (act) {
    case Act::SelectAll:
        if (c) select_all(*c);
        return true;
    case Act::SortPage:
        for (page_order::Sort sort : page_order::kSorts)
            if (static_cast<int>(sort) == index) m_page_view.sort = sort, m_scroll = 0;
        return true;
    case Act::SearchPage: return true; // the click gave it the focus, which takes the typing
    case Act::ClearSearch: set_search(""); return true;
    case Act::SelectOlder:
        if (c && catalog::selectable(c->def)) age::select_untouched(*c, index, std::time(nullptr));
        return true;
    default: return false;
    }
}

void App::select_none(CatState& c) {
    for (Item& it : c.items) it.selected = false;
    c.items_changed();
}

// =============================================================================
// Cleaning flow and dialogs
// =============================================================================

void App::show_dialog(const std::string& title, const std::string& message, std::vector<DialogButton> buttons) {
    m_dialog_title = title;
    m_dialog_message = message;
    m_dialog_rows.reset();
    m_dialog_notes.clear();
    m_confirm_run = 0;
    m_confirm_staying.clear();
    m_dialog_buttons = std::move(buttons);
    m_dialog_copy.clear();
    ++m_dialog_serial;
    m_overlay = Overlay::Dialog;
    request_redraw();
}

void App::confirm_clean() {
    std::vector<confirmation::Entry> chosen;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // What the open page's search hides goes too: the dialog says so, entry by entry.
        const CatState* open = current_category();
        const std::vector<bool> listed = open ? page_order::listed(open->items.size(), page_rows(*open)) : std::vector<bool>{};
        for (const CatState& cs : m_shared.cats)
            for (size_t k = 0; k < cs.items.size(); ++k)
                if (cs.items[k].selected) {
                    confirmation::Entry e;
                    e.item = cs.items[k];
                    e.category = cs.def.title;
                    e.hidden = &cs == open && !listed[k];
                    chosen.push_back(std::move(e));
                }
    }
    if (chosen.empty()) return;
    std::vector<std::string> paths;
    for (const confirmation::Entry& e : chosen) paths.push_back(e.item.path);
    show_dialog(tr("Delete permanently?"), "", {});
    m_dialog_scroll = 0;
    fill_confirmation(confirmation::plan(chosen), false);
    m_confirm_entries = std::move(chosen);
    // The checks read /proc and walk the items: the dialog is filled in when they come back.
    m_confirm_run = m_pre_checks.start(std::move(paths), deletion_checks(SettingsStore::instance().get().kept_paths));
}

pre_checks::Check App::deletion_checks(std::vector<std::string> kept) const {
    return pre_checks::keeping(std::move(kept), m_pre_check ? m_pre_check : pre_checks::batch());
}

void App::take_pre_checks() {
    if (!m_confirm_run) return;
    std::optional<std::vector<deletion::Reason>> reasons = m_pre_checks.answer(m_confirm_run);
    if (!reasons) return;
    m_confirm_run = 0;
    if (m_overlay != Overlay::Dialog || m_dialog_title != tr("Delete permanently?")) return;
    {
        // The listed items learn what stays, for the footer's count and the next confirmation.
        std::lock_guard<std::mutex> lock(m_mutex);
        std::map<std::string, const deletion::Reason*> by_path;
        for (size_t k = 0; k < m_confirm_entries.size() && k < reasons->size(); ++k)
            by_path[m_confirm_entries[k].item.path] = &(*reasons)[k];
        for (CatState& cs : m_shared.cats) {
            for (Item& it : cs.items) {
                auto found = by_path.find(it.path);
                if (found == by_path.end()) continue;
                const deletion::Reason& r = *found->second;
                it.refused = !r.key.empty();
                it.in_use_by = confirmation::holder_of(r);
            }
            cs.items_changed();
        }
    }
    fill_confirmation(confirmation::replan(m_confirm_entries, *reasons), true);
    request_redraw();
}

void App::fill_confirmation(const confirmation::Plan& plan, bool checked) {
    const I18n& i18n = I18n::instance();
    const int n = static_cast<int>(plan.going.size());
    m_dialog_message = i18n.trnf("%s items · %s", n, ltr(fmt::count(n)).c_str(), ltr(fmt::bytes(plan.size)).c_str());
    auto rows = std::make_shared<std::vector<DialogRow>>();
    auto add = [&](const confirmation::Entry& e, DialogRow::Kind kind) {
        DialogRow row;
        row.kind = kind;
        row.name = tr(e.category.c_str());
        row.path = e.item.path;
        row.size = e.item.size > 0 ? ltr(fmt::bytes(e.item.size)) : "—";
        row.second = kind == DialogRow::Kind::Staying ? reason_text(e.stays)
                                                      : i18n.trf("frees %s", ltr(fmt::bytes(e.frees)).c_str());
        row.safety = e.item.safety;
        row.kept = e.item.keep_hint;
        row.hidden = e.hidden;
        rows->push_back(std::move(row));
    };
    for (const confirmation::Entry& e : plan.going) add(e, DialogRow::Kind::Going);
    if (!plan.staying.empty()) {
        DialogRow heading;
        heading.kind = DialogRow::Kind::Heading;
        heading.name = tr("Will stay — not counted");
        rows->push_back(std::move(heading));
    }
    m_confirm_staying.clear();
    for (const confirmation::Entry& e : plan.staying) {
        add(e, DialogRow::Kind::Staying);
        m_confirm_staying.emplace_back(e.item.path, e.stays);
    }
    m_dialog_rows = std::move(rows);

    m_confirm_frees = plan.frees;
    m_dialog_notes.clear();
    if (!checked) m_dialog_notes.push_back({tr("Checking which of them can be deleted …"), DialogNote::Tone::Plain});
    std::string frees = i18n.trf("This frees %s.", ltr(fmt::bytes(plan.frees)).c_str());
    if (plan.frees != plan.size) frees += " " + std::string(tr("Files that also have hard links outside the selection stay on the disk."));
    m_dialog_notes.push_back({frees, DialogNote::Tone::Plain});
    // What stays is listed at the end, where a long list may hide it: the note points there.
    if (const int staying = static_cast<int>(plan.staying.size()))
        m_dialog_notes.push_back({i18n.trnf("%s items will stay, for the reasons given at the end of the list.",
                                            staying, ltr(fmt::count(staying)).c_str()),
                                  DialogNote::Tone::Caution});
    if (plan.risky)
        m_dialog_notes.push_back({i18n.trnf("%s is marked Risky: its tool cannot recreate it.", plan.risky,
                                            ltr(fmt::count(plan.risky)).c_str()),
                                  DialogNote::Tone::Risky});
    if (plan.kept)
        m_dialog_notes.push_back({i18n.trnf("%s is a kept version: the newest, or the one in use.", plan.kept,
                                            ltr(fmt::count(plan.kept)).c_str()),
                                  DialogNote::Tone::Kept});
    if (plan.hidden)
        m_dialog_notes.push_back({i18n.trnf("%s selected entries are hidden by the search.", plan.hidden,
                                            ltr(fmt::count(plan.hidden)).c_str()),
                                  DialogNote::Tone::Caution});
    if (plan.caution)
        m_dialog_notes.push_back({i18n.trnf("%s is marked Caution: it is recreated or downloaded again when needed, "
                                            "which costs time, not data.",
                                            plan.caution, ltr(fmt::count(plan.caution)).c_str()),
                                  DialogNote::Tone::Caution});
    m_dialog_notes.push_back({tr("This cannot be undone. Caches and build folders are recreated by their tools; "
                                 "anything marked Risky is not."),
                              DialogNote::Tone::Plain});
    // With nothing left to go there is nothing to confirm.
    m_dialog_buttons = {{dialog_button::kDismiss, tr("Cancel"), false, true}};
    if (n > 0) m_dialog_buttons.push_back({dialog_button::kConfirmDelete, tr("Delete permanently"), true, false});
}

void App::start_clean() {
    // A finished worker that the poll tick has not joined yet is joined here, its end handled as
    // the tick would: a user who confirms just after a scan ended gets the deletion. While a scan
    // still runs, nothing starts.
    if (m_worker.joinable() && !m_worker_running) finish_worker();
    if (m_worker.joinable()) return;
    m_cleaning = true;
    set_deleting(true);
    m_worker_running = true;
    m_worker_kept = SettingsStore::instance().get().kept_paths;
    m_worker_staying = m_confirm_staying;
    try {
        m_worker = std::thread([this, history = history_folder()] {
            run_worker([&] { do_clean(history); recheck_manual(); }, "The deletion stopped because of an error: %s");
        });
    } catch (const std::system_error&) { // no thread to be had: nothing is deleted
        m_worker_running = false;
        m_cleaning = false;
        set_deleting(false);
        return;
    }
    // Said now: a short deletion may have ended before a frame shows its "Deleting …".
    m_accessible->say(tr("Deleting …"));
}

void App::set_deleting(bool deleting) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shared.deleting = deleting;
}

void App::do_clean(const std::string& history_dir) {
    be_nice();
    std::vector<item_deletion::Unit> batch;
    std::vector<Remeasured> chosen; // each with its category, for measuring it again
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const CatState& cs : m_shared.cats)
            for (const Item& it : cs.items)
                if (it.selected && catalog::selectable(cs.def)) chosen.push_back({it, cs.def});
    }
    // Judged with the lock let go: the guard looks at the disk for each item.
    chosen.erase(std::remove_if(chosen.begin(), chosen.end(),
                                [](const Remeasured& r) { return deletion_guard::is_protected(r.item.path); }),
                 chosen.end());
    // What the confirmation listed as staying is not tried: had its cause ended meanwhile, the
    // deletion would take what the user was told stays. The manual list takes it, with its reason.
    const std::map<std::string, deletion::Reason> staying(m_worker_staying.begin(), m_worker_staying.end());
    std::vector<std::pair<std::string, deletion::Reason>> left;
    for (const Remeasured& r : chosen) {
        const auto found = staying.find(r.item.path);
        if (found == staying.end()) batch.push_back(item_deletion::unit_of(r.item));
        else left.push_back(*found);
    }
    if (batch.empty() && left.empty()) return set_deleting(false);
    // Closing the window stops the batch before the next item; the one begun is finished.
    auto pre_check = [this, check = deletion_checks(m_worker_kept)](const std::string& path) {
        return m_closing ? deletion::Reason{kClosedFirst, {}} : check(path, nullptr);
    };
    // Never two deletions in one home at once: one that vornix-clean runs there ends first. Closing
    // the window ends the wait, and the checks then start no item.
    const deletion_lock::Lock one_at_a_time =
        batch.empty() ? deletion_lock::Lock()
                      : deletion_lock::take(real_home(), [this] { return m_closing.load(); });
    deletion::DeleteResult result = batch.empty() ? deletion::DeleteResult{} : item_deletion::delete_items(batch, pre_check);
    for (const auto& [path, reason] : left) {
        if (result.error.key.empty()) result.error = reason;
        result.failed.push_back(path);
        result.failed_reasons.push_back(reason);
        ++result.failed_count;
    }
    // What went, less the files that links outside it keep.
    const std::set<std::string> gone(result.deleted.begin(), result.deleted.end());
    std::vector<const Item*> deleted;
    history::Deletion noted{m_history_now(), {}};
    for (const Remeasured& r : chosen)
        if (gone.count(r.item.path)) {
            deleted.push_back(&r.item);
            noted.items.push_back({r.def.id, r.item.path, r.item.size});
        }
    // So that a later comparison tells this cleaning from a tool's own.
    if (!history_dir.empty() && !noted.items.empty()) {
        history::record_deletion(history_dir, noted, noted.time, std::cerr);
        m_history_reader.read(history_dir);
    }
    int64_t freed = hardlinks::frees(deleted);
    const std::shared_ptr<const hardlinks::Linked> gone_links = hardlinks::joined(deleted);
    // Part of a failed item may be gone: it is measured again here, before the lists change.
    const std::vector<Remeasured> again = remeasure(std::move(chosen), result.failed);

    std::lock_guard<std::mutex> lock(m_mutex);
    m_shared.deleting = false;
    apply_deletion(result.deleted, gone_links);
    freed += apply_remeasure(again);
    m_dirty = true;
    if (result.failed_count == 0 && result.deleted.empty()) return;
    m_shared.freed_bytes = freed;
    m_shared.failed_count = result.failed_count;
    m_shared.outcome_told = true;
    if (result.failed_count > 0) {
        m_shared.failed_paths = result.failed;
        // The deletion reports reasons by key; the user reads them in the interface language.
        for (size_t k = 0; k < result.failed.size(); ++k)
            add_to_manual(result.failed[k], k < result.failed_reasons.size() ? result.failed_reasons[k] : result.error);
        m_shared.failed_dialog_pending = true;
    }
    tell_outcome();
}

void App::tell_outcome() {
    // This thread may not be the painter's: the language's own direction frames the numbers.
    const I18n& i18n = I18n::instance();
    for (size_t k = 0; k < m_shared.manual.size() && k < m_shared.manual_reasons.size(); ++k)
        m_shared.manual[k].detail = reason_text(m_shared.manual_reasons[k]);
    if (!m_shared.outcome_told) return;
    const int64_t freed = m_shared.freed_bytes, failed = m_shared.failed_count;
    const std::string freed_text = i18n.trf("%s freed", I18n::ltr_isolated(fmt::bytes(freed), i18n.is_rtl()).c_str());
    m_shared.status_failed = failed > 0;
    // The reasons, item by item, are in the manual list.
    m_shared.status_message =
        failed == 0 ? freed_text
                    : (freed > 0 ? freed_text + " · " : std::string()) +
                          i18n.trnf("%s items could not be deleted here.", failed,
                                    I18n::ltr_isolated(fmt::count(failed), i18n.is_rtl()).c_str());
}

// Runs on the worker without the lock, because measuring reads the disk. Keeps only the failed
// items and returns them with exists telling whether the item or one of its companions is still
// there; apply_remeasure then carries the result over.
std::vector<App::Remeasured> App::remeasure(std::vector<Remeasured> chosen, const std::vector<std::string>& failed) {
    const std::set<std::string> stayed(failed.begin(), failed.end());
    std::vector<Remeasured> again;
    for (Remeasured& r : chosen) {
        if (!stayed.count(r.item.path)) continue;
        // What is left may be a companion only (the item went, its NAME.ini stayed).
        struct stat st;
        // lstat looks at the entry itself, so a symbolic link whose target has gone still counts
        // as being there.
        r.exists = lstat(to_scan_path(r.item.path).c_str(), &st) == 0;
        for (const std::string& companion : r.item.companions)
            r.exists = r.exists || lstat(to_scan_path(companion).c_str(), &st) == 0;
        if (r.exists) scan::measure_again(r.item, r.def);
        again.push_back(std::move(r));
    }
    return again;
}

int64_t App::apply_remeasure(const std::vector<Remeasured>& again) {
    if (again.empty()) return 0;
    std::unordered_map<std::string, const Remeasured*> by_path;
    for (const Remeasured& r : again) by_path.emplace(r.item.path, &r);
    int64_t freed = 0;
    for (CatState& cs : m_shared.cats) {
        bool changed = false;
        for (auto it = cs.items.begin(); it != cs.items.end();) {
            const auto found = by_path.find(it->path);
            if (found == by_path.end()) {
                ++it;
                continue;
            }
            const Remeasured& r = *found->second;
            changed = true;
            // A measuring that took too long says nothing of what went.
            const int64_t now = r.exists ? r.item.size : 0;
            if (!r.item.timed_out && it->size > now) freed += it->size - std::max<int64_t>(now, 0);
            if (!r.exists) {
                it = cs.items.erase(it);
                continue;
            }
            it->size = r.item.size;
            it->size_known = r.item.size_known;
            it->timed_out = r.item.timed_out;
            it->modified = r.item.modified;
            it->linked = r.item.linked;
            // Trying again would fail the same way: the manual list takes it from here.
            it->selected = false;
            ++it;
        }
        if (!changed) continue;
        std::stable_sort(cs.items.begin(), cs.items.end(), [](const Item& a, const Item& b) { return a.size > b.size; });
        cs.items_changed();
    }
    return freed;
}

void App::add_to_manual(const std::string& path, const deletion::Reason& reason) {
    for (size_t k = 0; k < m_shared.manual.size(); ++k)
        if (m_shared.manual[k].path == path) { // failed again: today's reason
            m_shared.manual_reasons[k] = reason;
            m_shared.manual[k].refused = true;
            return;
        }
    for (const CatState& cs : m_shared.cats)
        for (const Item& it : cs.items)
            if (it.path == path) {
                Item copy = it;
                copy.selected = false;
                copy.refused = true;
                m_shared.manual.push_back(std::move(copy));
                m_shared.manual_reasons.push_back(reason);
                return;
            }
}

void App::recheck_manual() {
    std::vector<std::string> paths;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Item& m : m_shared.manual) paths.push_back(m.path);
    }
    if (paths.empty()) return;
    const pre_checks::Check check = deletion_checks(m_worker_kept);
    std::map<std::string, std::optional<deletion::Reason>> now; // none: the entry is gone
    for (const std::string& path : paths) {
        struct stat st;
        if (lstat(to_scan_path(path).c_str(), &st) != 0 && errno == ENOENT) now[path] = std::nullopt;
        else now[path] = check(path, nullptr);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Item> manual;
    std::vector<deletion::Reason> reasons;
    for (size_t k = 0; k < m_shared.manual.size(); ++k) {
        Item& entry = m_shared.manual[k];
        deletion::Reason reason = k < m_shared.manual_reasons.size() ? m_shared.manual_reasons[k] : deletion::Reason{};
        auto found = now.find(entry.path);
        if (found != now.end()) {
            if (!found->second) continue; // gone from the disk: nothing left to remove
            const deletion::Reason& today = *found->second;
            // A cause the checks cannot see (no access, another file system) stays as it was.
            if (!today.key.empty()) reason = today;
            else if (checked_again(reason)) reason = {kNothingStopsIt, {}};
            entry.refused = reason.key != kNothingStopsIt;
            mark_listed(entry.path, today);
        }
        manual.push_back(std::move(entry));
        reasons.push_back(std::move(reason));
    }
    m_shared.manual = std::move(manual);
    m_shared.manual_reasons = std::move(reasons);
    for (size_t k = 0; k < m_shared.manual.size(); ++k) m_shared.manual[k].detail = reason_text(m_shared.manual_reasons[k]);
    m_dirty = true;
}

void App::mark_listed(const std::string& path, const deletion::Reason& today) {
    for (CatState& cs : m_shared.cats)
        for (Item& it : cs.items)
            if (it.path == path) {
                it.refused = !today.key.empty();
                it.in_use_by = confirmation::holder_of(today);
                cs.items_changed();
            }
}

void App::apply_deletion(const std::vector<std::string>& deleted,
                         const std::shared_ptr<const hardlinks::Linked>& gone_links) {
    if (deleted.empty()) return;
    const std::set<std::string> gone(deleted.begin(), deleted.end());
    // An item inside a deleted one went with it (an IDE's log folder inside its cache folder).
    auto went = [&gone](std::string path) {
        for (; !path.empty() && path != "/"; path = su::parent_of(path))
            if (gone.count(path)) return true;
        return false;
    };
    for (CatState& cs : m_shared.cats) {
        cs.items.erase(std::remove_if(cs.items.begin(), cs.items.end(), [&](const Item& it) { return went(it.path); }),
                       cs.items.end());
        for (Item& it : cs.items) it.linked = hardlinks::after_deleting(it.linked, gone_links);
        cs.items_changed();
    }
}

void App::show_failure_dialog(size_t failed) {
    const int64_t n = static_cast<int64_t>(failed);
    // The file manager gets further only where a sandbox holds this program back; elsewhere it
    // meets the same causes, which the manual list names item by item.
    std::string message =
        I18n::instance().trnf("%s items could not be deleted here.", n, ltr(fmt::count(n)).c_str()) + "\n" +
        tr(m_sandboxed() ? "Your file manager can remove them — it runs outside this app's restrictions. One "
                           "click opens the location."
                         : "The list shows why each one stayed.");
    show_dialog(tr("Could not delete everything"), message,
                {{dialog_button::kShowManualList, tr("Show the list"), false, false},
                 {dialog_button::kDismiss, tr("Close"), false, true}});
}

// Must be called without m_mutex, as dispatch_page does through unlocked, because starting a file
// manager may block. A dialog appears only when that failed, so that the path can still be read
// and copied.
void App::reveal_or_explain(const std::string& path) {
    if (shell_ops::reveal_in_file_manager(path)) return;
    show_dialog(tr("Could not open the file manager"),
                std::string(tr("No file manager answered. The folder is here:")) + "\n\n" + ltr(path),
                {{dialog_button::kCopyPath, tr("Copy path"), false, false},
                 {dialog_button::kDismiss, tr("Close"), false, true}});
    // Set after show_dialog, which empties it.
    m_dialog_copy = path;
}

// =============================================================================
// Input
// =============================================================================
//
// Which target a click or the hover finds: the last recorded one whose rectangle
// holds the point (edges included). An open overlay records its targets last and
// clears the page's first, so only the overlay can be hit.

void App::on_press(double x, double y, bool right, uint32_t time) {
    const HitTarget hit = hit_test(x, y);
    const Press& last = m_last_press;
    const bool repeat = last.valid && hit.act == last.act && hit.index == last.index &&
                        time - last.time <= static_cast<uint32_t>(m_double_click_ms) &&
                        std::fabs(x - last.x) <= m_double_click_distance && std::fabs(y - last.y) <= m_double_click_distance;
    m_last_press = Press{time, x, y, hit.act, hit.index, true};
    if (!repeat) on_click(x, y, right);
}

void App::on_click(double x, double y, bool right) {
    hide_tip();
    const HitTarget hit = hit_test(x, y);
    Act act = hit.act;
    if (right && (act == Act::ToggleItem || act == Act::KeepItem)) {
        // The row's menu, at the pointer: what the row offers besides its tick.
        if (focus::focusable(hit)) m_focus = hit.id();
        m_focus_visible = false;
        open_row_menu(hit.index, true, x, y);
        queue_frame();
        return;
    }
    if (right && act == Act::SelectCategory) act = Act::RevealCategory;
    // The keyboard goes on from where the pointer clicked; the ring waits for a key.
    if (focus::focusable(hit)) m_focus = hit.id();
    m_focus_visible = false;
    perform(act, hit.index);
}

void App::perform(Act act, int index) {
    if (m_fm_editing && act != Act::EditFileManager) fm_commit();
    if (m_overlay != Overlay::None && act == Act::None) {
        m_overlay = Overlay::None;
        request_redraw();
        return;
    }
    // What a screen reader is told once the frame shows it: the page that opened, the selection
    // that a command changed (the focus stays where it was, so nothing else would say so).
    if (act == Act::SelectOverview || act == Act::SelectCategory || act == Act::SelectManual || act == Act::TopConsumer)
        m_tell = Tell::Page;
    else if (act == Act::SelectAllSafe || act == Act::SelectNone || act == Act::SelectUntouched ||
             act == Act::SelectAll || act == Act::SelectOlder)
        m_tell = Tell::Selection;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!dispatch_page(act, index, lock) && !dispatch_settings(act, index, lock)) dispatch_actions(act, index, lock);
    m_dirty = true;
    queue_frame();
}

void App::tell_screen_reader() {
    if (m_tell == Tell::Nothing) return;
    const Tell tell = m_tell;
    m_tell = Tell::Nothing;
    for (const HitTarget& t : m_painter.targets()) {
        // A page is named after its sidebar row, as the tree names it.
        const bool page = tell == Tell::Page && t.section == Section::Sidebar && t.role == Role::ListItem && t.state.selected;
        const bool selection = tell == Tell::Selection && t.role == Role::Status && t.key == "selection";
        if (page || selection) {
            m_accessible->say(t.text);
            return;
        }
    }
}

// Finds the control by identity in the last frame and takes its present index, since the list may
// have moved after the request was made. A control that is gone or cannot take the focus is
// ignored.
void App::activate(const ControlId& id) {
    const std::vector<HitTarget>& targets = m_painter.targets();
    const int i = focus::find(targets, id);
    if (i < 0 || !focus::focusable(targets[static_cast<size_t>(i)])) return;
    const HitTarget t = targets[static_cast<size_t>(i)];
    perform(t.act, t.index);
}

namespace {

// Runs fn with the lock released: file-manager calls, choosers, scans and dialogs may block.
template <typename Fn> void unlocked(std::unique_lock<std::mutex>& lock, Fn fn) {
    lock.unlock();
    fn();
    lock.lock();
}

// The sign is tested first, because a negative index turned into size_t would become a huge
// number.
bool valid_index(int index, size_t size) { return index >= 0 && static_cast<size_t>(index) < size; }

} // namespace

bool App::dispatch_page(Act act, int index, std::unique_lock<std::mutex>& lock) {
    if (dispatch_page_view(act, index)) return true;
    switch (act) {
    case Act::SelectOverview: m_selection.clear(), m_scroll = 0; return true;
    case Act::SelectCategory:
    case Act::TopConsumer:
        if (valid_index(index, m_shared.cats.size())) m_selection = m_shared.cats[static_cast<size_t>(index)].def.id, m_scroll = 0;
        return true;
    case Act::SelectManual: m_selection = kManualPage, m_scroll = 0; return true;
    case Act::ToggleItem:
        if (CatState* c = current_category(); c && valid_index(index, page_rows(*c).size()))
            toggle_row(*c, static_cast<size_t>(index), m_extend);
        return true;
    case Act::SelectAllSafe:
        if (CatState* c = current_category()) select_all_safe(*c);
        return true;
    case Act::SelectNone:
        if (CatState* c = current_category()) select_none(*c);
        return true;
    case Act::LegendEntry: m_highlight_group = m_highlight_group == index ? -1 : index; return true;
    case Act::CopyCommand:
        // The command goes to the clipboard; the button says so while the page stays open.
        if (CatState* c = current_category(); c && !c->def.reclaim_command.empty() && m_copy_text) {
            m_copy_text(c->def.reclaim_command);
            m_copied_command = c->def.id;
        }
        return true;
    case Act::UntouchedMenu: m_overlay = Overlay::AgeMenu; return true;
    case Act::CompareMenu: m_overlay = Overlay::CompareMenu; return true;
    case Act::CompareWith:
        m_overlay = Overlay::None;
        for (const growth::BaseChoice& b : growth::kBases)
            if (static_cast<int>(b.base) == index) m_compare = b.base;
        return true;
    case Act::SelectUntouched:
        m_overlay = Overlay::None;
        if (CatState* c = current_category()) age::select_untouched(*c, index, std::time(nullptr));
        return true;
    case Act::OlderThan:
        m_overlay = Overlay::None;
        if (index == ages::kEveryAge || std::find(std::begin(ages::kChoices), std::end(ages::kChoices),
                                                  index) != std::end(ages::kChoices))
            m_older_than = index;
        return true;
    case Act::KeepItem:
        if (m_overlay == Overlay::RowMenu) m_overlay = Overlay::None;
        toggle_keep(index, lock);
        return true;
    case Act::RevealItem:
        if (m_overlay == Overlay::RowMenu) m_overlay = Overlay::None;
        if (CatState* c = current_category(); c && valid_index(index, page_rows(*c).size())) {
            std::string path = c->items[page_rows(*c)[static_cast<size_t>(index)]].path;
            unlocked(lock, [&] { reveal_or_explain(path); });
        }
        return true;
    case Act::RevealCategory:
        if (valid_index(index, m_shared.cats.size())) {
            std::string path = m_shared.cats[static_cast<size_t>(index)].def.path;
            unlocked(lock, [&] { reveal_or_explain(path); });
        }
        return true;
    case Act::OpenManualItem:
        if (valid_index(index, m_shared.manual.size())) {
            std::string path = m_shared.manual[static_cast<size_t>(index)].path;
            unlocked(lock, [&] { reveal_or_explain(path); });
        }
        return true;
    default: return false;
    }
}

void App::ask_to_forget_history() {
    fm_commit();
    const std::shared_ptr<const growth::History> h = m_history_reader.latest();
    const std::string size = ltr(fmt::bytes(h ? h->bytes : 0));
    show_dialog(tr("Forget the history of scans?"),
                I18n::instance().trf("This deletes the saved scans and the notes of what Vornix deleted (%s) from %s. "
                                     "Your files, settings and keep list stay. The changes since earlier scans "
                                     "are no longer shown.",
                                     size.c_str(), ltr(m_history_dir).c_str()),
                {{dialog_button::kBackToSettings, tr("Cancel"), false, true},
                 {dialog_button::kForgetHistory, tr("Forget history"), true, false}});
}

void App::open_settings(std::unique_lock<std::mutex>& lock) {
    m_fm_text = SettingsStore::instance().get().file_manager_command;
    m_fm_caret = m_fm_text.size();
    m_fm_editing = false;
    // Asking the session bus may take a while: once per opening, with the lock released.
    unlocked(lock, [&] { m_fm_detected = m_detect_file_manager ? m_detect_file_manager() : std::string(); });
    m_history_reader.read(m_history_dir); // its size, as it is now
    m_overlay = Overlay::Settings;
}

bool App::dispatch_settings(Act act, int index, std::unique_lock<std::mutex>& lock) {
    SettingsStore& store = SettingsStore::instance();
    Settings& settings = store.mutable_get();
    switch (act) {
    case Act::AppMenu:
        if (m_overlay == Overlay::Settings) {
            fm_commit();
            m_overlay = Overlay::None;
        } else {
            open_settings(lock);
        }
        return true;
    case Act::SettingsTheme: {
        const char* label = choice::kThemes[0].label;
        settings.theme = choice::kThemes[0].value;
        for (const choice::Theme& theme : choice::kThemes)
            if (theme.index == index) settings.theme = theme.value, label = theme.label;
        save_settings();
        unlocked(lock, [&] { apply_theme(); });
        // The choice itself only turns "selected"; what that changed is said once.
        m_accessible->say(I18n::instance().trf("Appearance: %s", tr(label)));
        return true;
    }
    case Act::SettingsLang: {
        const auto langs = I18n::available();
        const int j = index - choice::kFirstLanguage;
        if (index == choice::kLanguageAuto) settings.language = "auto";
        else if (valid_index(j, langs.size())) settings.language = langs[static_cast<size_t>(j)].code;
        I18n::instance().set_language(settings.language);
        tell_outcome();
        save_settings();
        return true;
    }
    case Act::ChooseProjects: {
        std::string folder;
        unlocked(lock, [&] { folder = shell_ops::pick_folder(m_window ? GTK_WINDOW(m_window) : nullptr); });
        if (!folder.empty()) {
            settings.projects_root = folder;
            save_settings();
            catalog::set_projects_root(folder);
            unlocked(lock, [&] { start_scan(); });
        }
        return true;
    }
    case Act::KeepHistory:
        settings.keep_history = !settings.keep_history;
        save_settings();
        if (settings.keep_history) m_history_reader.read(m_history_dir);
        return true;
    case Act::ForgetHistory: unlocked(lock, [&] { ask_to_forget_history(); }); return true;
    case Act::EditFileManager: fm_begin_edit(); return true;
    case Act::ShowKept:
        fm_commit();
        open_kept(lock);
        return true;
    case Act::UnkeepPath: unkeep_path(index, lock); return true;
    case Act::RevealKept: {
        const std::vector<std::string>& paths = settings.kept_paths;
        if (valid_index(index, paths.size())) {
            std::string path = paths[static_cast<size_t>(index)];
            unlocked(lock, [&] { reveal_or_explain(path); });
        }
        return true;
    }
    case Act::ClearFileManager:
        m_fm_text.clear();
        m_fm_caret = 0;
        m_fm_editing = false;
        settings.file_manager_command.clear();
        save_settings();
        return true;
    case Act::TestFileManager:
        fm_commit();
        unlocked(lock, [&] {
            if (!shell_ops::reveal_in_file_manager(real_home()))
                show_dialog(tr("File manager"),
                            tr("The file manager could not be started. Check the command, or empty the field to use "
                               "the system default."),
                            {{dialog_button::kDismiss, tr("Close"), false, true}});
        });
        return true;
    default: return false;
    }
}

void App::dispatch_actions(Act act, int index, std::unique_lock<std::mutex>& lock) {
    switch (act) {
    case Act::Rescan:
        if (!m_scanning && !m_cleaning) unlocked(lock, [&] { start_scan(); });
        break;
    case Act::CancelScan:
        m_cancel = true;
        m_rescan = Rescan::None;
        break;
    case Act::About: m_overlay = Overlay::About; break;
    case Act::LinkWebsite: unlocked(lock, [] { shell_ops::open_url(VORNIX_WEBSITE); }); break;
    case Act::Clean: unlocked(lock, [&] { confirm_clean(); }); break;
    case Act::DialogButton:
        if (index == dialog_button::kCopyPath) {
            // The path goes to the clipboard; the dialog stays, its button saying so.
            if (m_copy_text) m_copy_text(m_dialog_copy);
            for (DialogButton& b : m_dialog_buttons)
                if (b.id == dialog_button::kCopyPath) b.label = tr("Copied");
            break;
        }
        m_overlay = Overlay::None;
        if (index == dialog_button::kForgetHistory) m_history_reader.forget(m_history_dir);
        if (index == dialog_button::kForgetHistory || index == dialog_button::kBackToSettings)
            m_overlay = Overlay::Settings;
        if (index == dialog_button::kConfirmDelete) unlocked(lock, [&] { start_clean(); });
        else if (index == dialog_button::kShowManualList) m_selection = kManualPage, m_scroll = 0;
        break;
    case Act::CloseOverlay:
        fm_commit();
        m_overlay = Overlay::None;
        break;
    default: break;
    }
}

// -----------------------------------------------------------------------------
// Keep list
// -----------------------------------------------------------------------------
//
// A change shows at once: the items are judged as written, which needs no disk, and the scan
// after it judges them where they really are. Only the few kept paths are looked at, with the
// lock let go.

void App::toggle_keep(int index, std::unique_lock<std::mutex>& lock) {
    const CatState* c = current_category();
    // The index is the row's place on the page, as it is sorted and searched.
    if (!c || !valid_index(index, page_rows(*c).size())) return;
    const Item& row = c->items[page_rows(*c)[static_cast<size_t>(index)]];
    const std::string path = row.path;
    const bool kept = row.kept_by_user;
    std::vector<std::string> paths = SettingsStore::instance().get().kept_paths, removed;
    keep_list::List added, gone;
    std::shared_ptr<const keep_list::List> now;
    unlocked(lock, [&] {
        if (kept) {
            std::vector<std::string> remaining;
            for (const std::string& p : paths) (keep_list::List({p}).keeps(path) ? removed : remaining).push_back(p);
            paths = std::move(remaining);
            gone = keep_list::List(removed);
            // What kept it was let go of already, or judged where a link leads: it goes by itself.
            if (removed.empty()) gone = keep_list::List({path});
        } else {
            if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
            added = keep_list::List({path});
        }
        now = std::make_shared<const keep_list::List>(paths);
    });
    change_kept(std::move(paths), added, gone, std::move(now));
}

void App::unkeep_path(int index, std::unique_lock<std::mutex>& lock) {
    std::vector<std::string> paths = SettingsStore::instance().get().kept_paths;
    if (!valid_index(index, paths.size())) return;
    const std::string path = paths[static_cast<size_t>(index)];
    paths.erase(paths.begin() + index);
    keep_list::List gone;
    std::shared_ptr<const keep_list::List> now;
    unlocked(lock, [&] {
        gone = keep_list::List({path});
        now = std::make_shared<const keep_list::List>(paths);
        m_kept_judged = keep_list::judged(paths);
    });
    change_kept(std::move(paths), {}, gone, std::move(now));
}

void App::change_kept(std::vector<std::string> paths, const keep_list::List& added, const keep_list::List& removed,
                      std::shared_ptr<const keep_list::List> now) {
    if (!added.empty()) keep_list::keep_in(m_shared.cats, added);
    if (!removed.empty()) keep_list::unkeep_in(m_shared.cats, removed, *now);
    if (m_scanning) m_shared.keep_changed = std::move(now);
    SettingsStore::instance().mutable_get().kept_paths = std::move(paths);
    save_settings();
}

void App::open_kept(std::unique_lock<std::mutex>& lock) {
    const std::vector<std::string> paths = SettingsStore::instance().get().kept_paths;
    unlocked(lock, [&] { m_kept_judged = keep_list::judged(paths); });
    m_overlay = Overlay::Kept;
}

void App::open_row_menu(int index, bool at_pointer, double x, double y) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const CatState* c = current_category();
    if (!c || !valid_index(index, c->items.size())) return;
    m_menu_path = c->items[static_cast<size_t>(index)].path;
    m_menu_row = index;
    m_menu_at_pointer = at_pointer;
    m_menu_x = x;
    m_menu_y = y;
    m_overlay = Overlay::RowMenu;
    m_dirty = true;
}

// Updates the cursor, the tooltip and the hover from one position. A redraw is asked for only when
// the control under the pointer changed or the legend is involved, so moving within a button costs
// no frame.
void App::on_motion(double x, double y) {
    m_mouse_x = x;
    m_mouse_y = y;
    HitTarget hit = hit_test(x, y);
    // A hand over what a click would use (not an overlay's backdrop), a text cursor over the field.
    set_cursor(hit.act == Act::None || !focus::focusable(hit) ? Cursor::Default
               : hit.role == Role::TextField                  ? Cursor::Text
                                                              : Cursor::Hand);
    const std::string tip = m_painter.tip_at(x, y);
    // A different text restarts the count in on_poll; moving along the same text lets it go on.
    if (tip != m_tip) {
        hide_tip();
        m_tip = tip;
    }
    if (hit.act != m_hover_act || hit.index != m_hover_index) {
        m_hover_act = hit.act;
        m_hover_index = hit.index;
        request_redraw();
    } else if (hit.act == Act::LegendEntry || m_highlight_group != -1) {
        request_redraw();
    }
}

namespace {

// offset + delta, kept within 0 … max(0, content − view).
double scrolled(double offset, double delta, double content, double view) {
    double sum = offset + delta;
    return sum < 0 ? 0.0 : std::min(std::max(0.0, content - view), sum);
}

} // namespace

void App::on_wheel(double x, double y, double delta) {
    // Over a dialog the page below stays still; a list inside the dialog scrolls.
    if (m_overlay == Overlay::Dialog) {
        m_dialog_scroll = scrolled(m_dialog_scroll, delta, m_dialog_list.content, m_dialog_list.view);
        return;
    }
    if (m_painter.mirror(m_r_sidebar).contains(x, y))
        m_sidebar_scroll = scrolled(m_sidebar_scroll, delta, m_sidebar_height, m_r_sidebar.h);
    else
        m_scroll = scrolled(m_scroll, delta, m_content_height, m_r_content.h);
}

namespace {

// The keys whose meaning depends on the controls of the frame on screen.
bool needs_the_frame(unsigned keyval) {
    static const unsigned keys[] = {GDK_KEY_Tab,      GDK_KEY_KP_Tab, GDK_KEY_ISO_Left_Tab, GDK_KEY_space,
                                    GDK_KEY_Return,   GDK_KEY_KP_Enter, GDK_KEY_ISO_Enter, GDK_KEY_Up,
                                    GDK_KEY_Down,     GDK_KEY_Left,   GDK_KEY_Right,        GDK_KEY_Home,
                                    GDK_KEY_End,      GDK_KEY_Page_Up, GDK_KEY_Page_Down};
    return std::find(std::begin(keys), std::end(keys), keyval) != std::end(keys);
}

} // namespace

bool App::overlay_unpainted() const {
    const std::vector<HitTarget>& targets = m_painter.targets();
    const bool painted = std::any_of(targets.begin(), targets.end(),
                                     [](const HitTarget& t) { return t.section == Section::Overlay; });
    return (m_overlay != Overlay::None) != painted;
}

gboolean App::replay_typed_ahead_cb(gpointer self) {
    App* app = static_cast<App*>(self);
    // The source ends with this call, so its id is forgotten first: draw_all may then add another,
    // and the destructor does not remove one that is already gone.
    app->m_replay_source = 0;
    app->replay_typed_ahead();
    return G_SOURCE_REMOVE;
}

// The queue is swapped out before the replay, because on_key holds back frame keys while it is not
// empty and would put them straight back. If a replayed key opens or closes an overlay, the keys
// after it are queued again, in order, for the frame that follows.
void App::replay_typed_ahead() {
    std::vector<std::pair<unsigned, GdkModifierType>> keys;
    keys.swap(m_typed_ahead);
    for (const auto& [keyval, state] : keys) on_key(keyval, state);
}

bool App::scroll_dialog_list(unsigned keyval) {
    const frame_model::ListExtent& l = m_dialog_list;
    if (l.content <= l.view) return false;
    const double step = keyval == GDK_KEY_Up ? -layout::kDialogItemPitch
                        : keyval == GDK_KEY_Down ? layout::kDialogItemPitch
                        : keyval == GDK_KEY_Page_Up ? -(l.view - layout::kDialogItemPitch)
                        : keyval == GDK_KEY_Page_Down ? l.view - layout::kDialogItemPitch
                                                      : 0;
    if (step == 0) return false;
    m_dialog_scroll = scrolled(m_dialog_scroll, step, l.content, l.view);
    return true;
}

void App::on_key(unsigned keyval, GdkModifierType state) {
    hide_tip();
    // Return right after Delete must reach the dialog's Cancel, not the control below it.
    if (needs_the_frame(keyval) && (!m_typed_ahead.empty() || overlay_unpainted())) {
        m_typed_ahead.emplace_back(keyval, state);
        request_redraw();
        return;
    }
    const bool tab = keyval == GDK_KEY_Tab || keyval == GDK_KEY_KP_Tab || keyval == GDK_KEY_ISO_Left_Tab;
    if (m_fm_editing && m_overlay == Overlay::Settings) {
        if (tab) fm_commit(); // Tab leaves the field with its text kept, and moves on
        else if (fm_key(keyval, state)) {
            request_redraw();
            return;
        }
    }
    if (m_overlay == Overlay::Dialog && scroll_dialog_list(keyval)) {
        request_redraw();
        return;
    }
    if (zoom_key(keyval, state) || search_key(keyval, state) || on_focus_key(keyval, state)) {
        request_redraw();
        return;
    }
    const double page = std::max(static_cast<double>(m_r_content.h) - 60, 80.0);
    switch (keyval) {
    case GDK_KEY_Escape:
        if (m_overlay != Overlay::None) {
            fm_commit();
            m_overlay = Overlay::None;
            request_redraw();
        }
        return;
    case GDK_KEY_F5: start_scan(); return;
    case GDK_KEY_r:
        if (state & GDK_CONTROL_MASK) start_scan();
        return;
    case GDK_KEY_Home: m_scroll = 0; break;
    case GDK_KEY_Up: m_scroll = std::max(0.0, m_scroll - 60); break;
    case GDK_KEY_Page_Up:
    case GDK_KEY_Page_Down: {
        const bool down = keyval == GDK_KEY_Page_Down;
        m_scroll = down ? scrolled(m_scroll, page, m_content_height, m_r_content.h) : std::max(0.0, m_scroll - page);
        // A focused row of a list goes along with the page.
        const HitTarget* f = focused_target();
        if (f && (f->act == Act::ToggleItem || f->act == Act::OpenManualItem)) {
            const double pitch = f->act == Act::ToggleItem ? m_frame.row_pitch : layout::kManualRowPitch;
            const int rows = std::max(1, static_cast<int>(page / pitch));
            focus_row(*f, f->index + (down ? rows : -rows), false);
        }
        break;
    }
    case GDK_KEY_Down: m_scroll = scrolled(m_scroll, 60, m_content_height, m_r_content.h); break;
    default: return;
    }
    request_redraw();
}

// =============================================================================
// Keyboard focus
// =============================================================================
//
// The focus names a control by its identity (ControlId), so that it stays on it from frame to
// frame while lists grow, sort and scroll. Tab follows the frame's reading order (which is
// mirrored on the screen in right-to-left); the arrow keys walk the run of controls of one kind
// the focus is in. An open overlay holds the only targets, so the focus cannot reach below it.

const HitTarget* App::focused_target() const {
    const int i = focus::find(m_painter.targets(), m_focus);
    return i < 0 ? nullptr : &m_painter.targets()[static_cast<size_t>(i)];
}

bool App::on_focus_key(unsigned keyval, GdkModifierType state) {
    const bool ctrl = (state & GDK_CONTROL_MASK) != 0;
    const std::vector<HitTarget>& targets = m_painter.targets();
    const int at = focus::find(targets, m_focus);
    switch (keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
    case GDK_KEY_ISO_Left_Tab: {
        const bool back = keyval == GDK_KEY_ISO_Left_Tab || (state & GDK_SHIFT_MASK);
        const int i = focus::step(targets, at, !back);
        if (i >= 0) move_focus(targets[static_cast<size_t>(i)].id(), true);
        return true;
    }
    case GDK_KEY_F6: {
        // Between the window's parts; an overlay holds the focus, as with Tab.
        const int i = m_overlay == Overlay::None ? focus::next_part(targets, at, !(state & GDK_SHIFT_MASK)) : -1;
        if (i >= 0) move_focus(targets[static_cast<size_t>(i)].id(), true);
        return true;
    }
    case GDK_KEY_space:
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: {
        if (at < 0 || !focus::focusable(targets[static_cast<size_t>(at)])) return false;
        const HitTarget t = targets[static_cast<size_t>(at)];
        m_focus_visible = true;
        // Shift+Space on a row extends the selection from the anchor, as a shift-click does.
        m_extend = keyval == GDK_KEY_space && (state & GDK_SHIFT_MASK) && t.act == Act::ToggleItem;
        perform(t.act, t.index);
        m_extend = false;
        return true;
    }
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
        if (m_overlay != Overlay::None) return false;
        m_focus_visible = true;
        confirm_clean(); // the usual confirmation; nothing when nothing is selected
        return true;
    case GDK_KEY_a:
        if (!ctrl || m_overlay != Overlay::None) return false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (CatState* c = current_category()) select_all(*c);
        }
        m_tell = Tell::Selection;
        m_dirty = true;
        return true;
    case GDK_KEY_c:
        if (!ctrl) return false;
        copy_path();
        return true;
    case GDK_KEY_k:
    case GDK_KEY_K:
    case GDK_KEY_Menu:
    case GDK_KEY_F10: {
        // K keeps the row the keyboard is on, or lets it go; the Menu key and Shift+F10 open its menu.
        const bool menu = keyval == GDK_KEY_Menu || keyval == GDK_KEY_F10;
        if (ctrl || (keyval == GDK_KEY_F10 && !(state & GDK_SHIFT_MASK)) || m_overlay != Overlay::None || at < 0)
            return false;
        const HitTarget t = targets[static_cast<size_t>(at)];
        if (t.act != Act::ToggleItem && t.act != Act::KeepItem) return false;
        m_focus_visible = true;
        if (menu) open_row_menu(t.index, false);
        else perform(Act::KeepItem, t.index);
        return true;
    }
    case GDK_KEY_Up:
    case GDK_KEY_Down:
    case GDK_KEY_Left:
    case GDK_KEY_Right:
    case GDK_KEY_Home:
    case GDK_KEY_End:
        return at >= 0 && walk(targets[static_cast<size_t>(at)], at, keyval);
    default: return false;
    }
}

// Sets the focus at once, while scrolling to the control is left to draw_all, since only a painted
// frame knows where it lies.
void App::move_focus(const ControlId& id, bool reveal) {
    // Read before m_focus is overwritten, as it depends on where the focus was.
    const bool left_field = m_focus.act == Act::EditFileManager && id.act != Act::EditFileManager;
    m_focus = id;
    m_focus_visible = true;
    m_focus_reveal = reveal;
    // The command field is edited while it has the focus, as a text field is.
    if (left_field) fm_commit();
    else if (id.act == Act::EditFileManager && !m_fm_editing) fm_begin_edit();
    request_redraw();
}

// Moves the focus within its run of related controls. False means the key does not fit this kind
// of run and may scroll the page instead.
bool App::walk(const HitTarget& f, int at, unsigned keyval) {
    const focus::Walk w = focus::walk_of(f);
    const bool up_down = keyval == GDK_KEY_Up || keyval == GDK_KEY_Down;
    const bool sideways = keyval == GDK_KEY_Left || keyval == GDK_KEY_Right;
    // A row of buttons takes Left and Right; a list Up, Down, Home and End; the grid all of them.
    if (w == focus::Walk::None || (w == focus::Walk::Horizontal && !sideways) ||
        (w == focus::Walk::Vertical && sideways))
        return false;
    // Left and Right follow the screen: in right-to-left the next control is to the left.
    const int forward = m_painter.rtl() ? -1 : 1;
    // Stays 0 for Home and End, which choose their goal directly below.
    int step = 0;
    // In a grid of 2 columns, Down from position 1 goes to 3; in a plain list it goes to 2.
    if (up_down) step = (keyval == GDK_KEY_Down ? 1 : -1) * (w == focus::Walk::Grid ? focus::kGridColumns : 1);
    if (sideways) step = keyval == GDK_KEY_Right ? forward : -forward;
    // Rows of long lists are counted by their index in the list and not by the frame's targets,
    // because the next row may not have been painted. INT_MAX stands for the last row, and
    // focus_row brings it into range.
    if (f.act == Act::ToggleItem || f.act == Act::OpenManualItem)
        return focus_row(f, keyval == GDK_KEY_Home ? 0 : keyval == GDK_KEY_End ? INT_MAX : f.index + step, true);
    const std::vector<HitTarget>& targets = m_painter.targets();
    const std::vector<int> run = focus::run_of(targets, at);
    const int pos = static_cast<int>(std::find(run.begin(), run.end(), at) - run.begin());
    const int last = static_cast<int>(run.size()) - 1;
    // Held at both ends, so an arrow key on the last control stays there and does not wrap to the
    // first.
    const int to = keyval == GDK_KEY_Home ? 0 : keyval == GDK_KEY_End ? last : std::clamp(pos + step, 0, last);
    move_focus(targets[static_cast<size_t>(run[static_cast<size_t>(to)])].id(), true);
    return true;
}

bool App::focus_row(const HitTarget& f, int to, bool scroll_to_it) {
    std::string key;
    int n = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (f.act == Act::ToggleItem) {
            const CatState* c = current_category();
            const std::vector<size_t>* rows = c ? &page_rows(*c) : nullptr;
            if (!rows || rows->empty()) return false;
            n = static_cast<int>(rows->size());
            to = std::clamp(to, 0, n - 1);
            key = c->items[(*rows)[static_cast<size_t>(to)]].path;
        } else {
            if (m_shared.manual.empty()) return false;
            n = static_cast<int>(m_shared.manual.size());
            to = std::clamp(to, 0, n - 1);
            key = m_shared.manual[static_cast<size_t>(to)].path;
        }
    }
    const ControlId id{f.act, f.role, to, key};
    // A row the frame does not show: the list scrolls towards it by whole rows.
    const int at = focus::find(m_painter.targets(), id);
    if (scroll_to_it && (at < 0 || !m_painter.targets()[static_cast<size_t>(at)].state.showing)) {
        const double pitch = f.act == Act::ToggleItem ? m_frame.row_pitch : layout::kManualRowPitch;
        const double most = std::max(0.0, m_content_height - m_r_content.h);
        m_scroll = to == 0 ? 0 : to == n - 1 ? most : std::clamp(m_scroll + (to - f.index) * pitch, 0.0, most);
    }
    move_focus(id, true);
    return true;
}

ControlId App::overlay_focus() const {
    const std::vector<HitTarget>& targets = m_painter.targets();
    // A dialog opens on its cancelling button, so that a slip of the Return key deletes nothing.
    int cancel = -1;
    if (m_overlay == Overlay::Dialog)
        for (const DialogButton& b : m_dialog_buttons)
            if (b.cancel) cancel = b.id;
    for (const HitTarget& t : targets) {
        if (m_overlay == Overlay::Dialog && t.act == Act::DialogButton && t.index == cancel) return t.id();
        if (m_overlay == Overlay::About && t.act == Act::CloseOverlay && t.role == Role::Button) return t.id();
        // The age menu opens on the age that is set, if any.
        if ((m_overlay == Overlay::AgeMenu || m_overlay == Overlay::CompareMenu) && t.role == Role::RadioMenuItem &&
            t.state.checked)
            return t.id();
    }
    const int first = focus::step(targets, -1, true);
    return first < 0 ? ControlId{} : targets[static_cast<size_t>(first)].id();
}

// Decides after painting which control has the focus. In an unchanged view it follows the control
// from the old targets to the new ones. When an overlay opened it goes into that overlay, and when
// the last one closed it returns to the place remembered on the page. The outcome is marked in the
// targets for the ring and the accessible tree.
void App::settle_focus(const std::vector<HitTarget>& before) {
    std::vector<HitTarget>& now = m_painter.targets();
    // The serial catches a dialog that followed directly on another, where the kind of overlay is
    // the same.
    const bool opened_or_closed =
        m_overlay != m_focus_overlay || (m_overlay == Overlay::Dialog && m_dialog_serial != m_focus_dialog);
    const bool closed = opened_or_closed && m_overlay == Overlay::None;
    if (opened_or_closed) {
        // Into an overlay that opened; back to where it was when the last one closed, or, where
        // that control went meanwhile (a deletion), to its neighbour in the page as it was.
        if (m_focus_overlay == Overlay::None) m_focus_before_overlay = m_focus, m_page_before_overlay = before;
        // The remembered place is written only when coming from no overlay. Going from the
        // settings to a dialog keeps the control of the page, and closing the dialog leads back to
        // that one.
        m_focus = closed ? m_focus_before_overlay : overlay_focus();
        m_focus_overlay = m_overlay;
        m_focus_dialog = m_dialog_serial;
    }
    m_focus = focus::follow(closed ? m_page_before_overlay : opened_or_closed ? now : before, now, m_focus);
    // Needed once only; dropping it here frees the copy of the page.
    if (closed) m_page_before_overlay.clear();
    // Its index as of this frame: the place another row takes when this one goes.
    if (const int i = focus::find(now, m_focus); i >= 0) m_focus = now[static_cast<size_t>(i)].id();
    // While the command field is being edited it keeps the focus, whatever was worked out above.
    if (m_fm_editing && m_overlay == Overlay::Settings) m_focus = ControlId{Act::EditFileManager, Role::TextField, 0, {}};
    for (HitTarget& t : now) t.state.focused = !m_focus.empty() && t.id() == m_focus;
}

// Scrolls the focused control into view and returns true if the offset moved, which makes draw_all
// paint again. Only the sidebar and the page scroll, so controls elsewhere are left alone.
bool App::reveal_focus() {
    const HitTarget* t = focused_target();
    if (!t || (t->section != Section::Sidebar && t->section != Section::Page)) return false;
    const bool side = t->section == Section::Sidebar;
    const RectF& region = side ? m_r_sidebar : m_r_content;
    const RectF& b = t->bounds;
    // The band that shows: the region, or where the clip of its list cut the control.
    double top = region.y, bottom = region.y + region.h;
    // rect is the part left by the clip and bounds the whole control. If the bounds run from 690
    // to 740 and the rect ends at 700, the visible band ends at 700, delta is 40 and the offset
    // grows by 40.
    if (t->state.showing) {
        if (t->rect.y > b.y) top = t->rect.y;
        if (t->rect.y + t->rect.h < b.y + b.h) bottom = t->rect.y + t->rect.h;
    }
    const double delta = b.y < top ? b.y - top : b.y + b.h > bottom ? (b.y + b.h) - bottom : 0;
    if (delta == 0) return false;
    double& offset = side ? m_sidebar_scroll : m_scroll;
    const double next = scrolled(offset, delta, side ? m_sidebar_height : m_content_height, region.h);
    // Already at the end of its range: a repaint would show the same picture.
    if (next == offset) return false;
    offset = next;
    return true;
}

// Copies the path that belongs to what the user is looking at: the dialog's own, the focused
// row's, or the folder of the focused category. Other controls leave the text empty, and then the
// clipboard keeps its content.
void App::copy_path() {
    std::string text;
    if (m_overlay == Overlay::Dialog) {
        text = m_dialog_copy;
    } else if (const HitTarget* t = focused_target()) {
        if (t->act == Act::ToggleItem || t->act == Act::OpenManualItem) text = t->key;
        if (t->act == Act::SelectCategory || t->act == Act::TopConsumer || t->act == Act::RevealCategory) {
            // A category's target carries only its id, so the path is looked up in the shared
            // list. The caller must not hold the lock.
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const CatState& c : m_shared.cats)
                if (c.def.id == t->key) text = c.def.path;
        }
    }
    if (!text.empty() && m_copy_text) m_copy_text(text);
}

// =============================================================================
// Pointer shape and tooltip
// =============================================================================

void App::set_cursor(Cursor cursor) {
    // on_motion calls this for each movement; a shape already set needs no new cursor.
    if (cursor == m_cursor) return;
    m_cursor = cursor;
    GdkWindow* window = m_canvas ? gtk_widget_get_window(m_canvas) : nullptr;
    if (!window) return;
    // A null cursor makes the window use the one of its parent.
    GdkCursor* shape = cursor == Cursor::Default ? nullptr
                                                 : gdk_cursor_new_from_name(gdk_window_get_display(window),
                                                                            cursor == Cursor::Hand ? "pointer" : "text");
    gdk_window_set_cursor(window, shape);
    // The window holds its own reference, so the one from creating the cursor is given back. A
    // theme without that name gives null.
    if (shape) g_object_unref(shape);
}

void App::hide_tip() {
    if (m_tip_shown) request_redraw();
    m_tip.clear();
    m_tip_focus = ControlId{};
    m_tip_ticks = 0;
    m_tip_shown = false;
}

// =============================================================================
// File-manager field
// =============================================================================
//
// A one-line editor of the program's own. The caret is a byte offset that always
// sits on a character boundary; the text never exceeds 300 bytes.

namespace {

// Counted in bytes: 300 plain ASCII letters fit, but only 150 characters of two bytes each.
const size_t kFieldMax = 300;

// In UTF-8 the bytes after a character's first have the form 10xxxxxx. The second byte of é, 0xA9,
// masked with 0xC0 gives 0x80; its first, 0xC3, gives 0xC0.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// In "aé", which takes three bytes, position 3 steps back over the continuation byte at 2 and
// gives 1. At 0 it stays there.
size_t char_start_before(const std::string& s, size_t p) {
    if (p == 0) return 0;
    size_t q = p - 1;
    while (q > 0 && continuation(static_cast<unsigned char>(s[q]))) --q;
    return q;
}

// The counterpart of char_start_before: in "aé" position 1 gives 3, after both bytes of the é. At
// or past the end it gives the length.
size_t char_end_at(const std::string& s, size_t p) {
    if (p >= s.size()) return s.size();
    size_t q = p + 1;
    while (q < s.size() && continuation(static_cast<unsigned char>(s[q]))) ++q;
    return q;
}

// Takes off spaces and tabs at both ends and leaves those inside. For two spaces, nemo and one
// space, b is 2, the last letter is at 5 and the length is 4. A text of blanks alone gives an
// empty one.
std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

} // namespace

// Sets the focus directly and does not go through move_focus, which itself calls this. The text is
// left as it is.
void App::fm_begin_edit() {
    m_focus = ControlId{Act::EditFileManager, Role::TextField, 0, {}};
    m_fm_editing = true;
    m_fm_caret = m_fm_text.size();
}

void App::fm_paste(const std::string& text) {
    // Only the first line is taken. Without a line break find_first_of returns npos, and substr
    // then gives the whole text.
    for (char ch : text.substr(0, text.find_first_of("\r\n"))) {
        // Compared as unsigned, because the bytes of non-ASCII characters would be negative as a
        // signed char and be dropped as control characters.
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == '"' || c == '\\') continue;
        if (m_fm_text.size() >= kFieldMax) break;
        m_fm_text.insert(m_fm_caret++, 1, ch);
    }
}

// Edits the field with one key. True means the key was used; false hands it back to on_key, which
// is how F5 still starts a scan while the field is open.
bool App::fm_key(unsigned keyval, GdkModifierType state) {
    if ((state & GDK_CONTROL_MASK) && (keyval == GDK_KEY_v || keyval == GDK_KEY_V)) {
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        // The call waits for the clipboard's owner while running the main loop, so frames may be
        // painted in between. The text returned belongs to the caller and is freed here.
        if (gchar* text = clipboard ? gtk_clipboard_wait_for_text(clipboard) : nullptr) {
            fm_paste(text);
            g_free(text);
        }
        return true;
    }
    switch (keyval) {
    case GDK_KEY_BackSpace:
        if (m_fm_caret > 0) {
            // Removes the whole character before the caret, so one press takes both bytes of an é.
            size_t start = char_start_before(m_fm_text, m_fm_caret);
            m_fm_text.erase(start, m_fm_caret - start);
            m_fm_caret = start;
        }
        return true;
    case GDK_KEY_Delete:
        if (m_fm_caret < m_fm_text.size()) m_fm_text.erase(m_fm_caret, char_end_at(m_fm_text, m_fm_caret) - m_fm_caret);
        return true;
    case GDK_KEY_Left: m_fm_caret = char_start_before(m_fm_text, m_fm_caret); return true;
    case GDK_KEY_Right: m_fm_caret = char_end_at(m_fm_text, m_fm_caret); return true;
    case GDK_KEY_Home: m_fm_caret = 0; return true;
    case GDK_KEY_End: m_fm_caret = m_fm_text.size(); return true;
    case GDK_KEY_Tab:
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_Escape: fm_commit(); return true;
    default: break;
    }
    // Gives 0 for keys without a character, such as function keys, which the test below refuses.
    // Quotes and backslashes are refused as well, as in fm_paste.
    gunichar ch = gdk_keyval_to_unicode(keyval);
    if (ch < 32 || ch == 127 || ch == '"' || ch == '\\') return false;
    char buf[6];
    int n = g_unichar_to_utf8(ch, buf);
    // A character goes in whole or not at all: at 299 bytes an a still fits, an é does not. The
    // key counts as used either way.
    if (n > 0 && m_fm_text.size() + static_cast<size_t>(n) <= kFieldMax) {
        m_fm_text.insert(m_fm_caret, buf, static_cast<size_t>(n));
        m_fm_caret += static_cast<size_t>(n);
    }
    return true;
}

void App::save_settings() {
    if (!SettingsStore::instance().save()) m_settings_unsaved = true;
}

void App::fm_commit() {
    if (!m_fm_editing) return;
    m_fm_editing = false;
    std::string value = trimmed(m_fm_text);
    if (!value.empty() && !settings_util::valid_file_manager_command(value)) value.clear();
    m_fm_text = value;
    m_fm_caret = m_fm_text.size();
    SettingsStore& store = SettingsStore::instance();
    if (value != store.get().file_manager_command) {
        store.mutable_get().file_manager_command = value;
        save_settings();
    }
}
