// Sections: Records · Construction · Start-up and window · GTK handlers · Poll tick ·
// Scanning · Selection and totals · Cleaning flow and dialogs · Input · File-manager field
#include "app.h"

#include "i18n.h"
#include "settings.h"
#include "window_manager.h"

#include <clocale>
#include <deque>

// =============================================================================
// Records
// =============================================================================

int64_t CatState::total_size() const {
    int64_t sum = 0;
    for (const Item& it : items)
        if (it.size > 0) sum += it.size;
    return sum;
}

// =============================================================================
// Construction
// =============================================================================

namespace {

// One cancel flag per App, never freed: deadline-guarded jobs that outlive their
// caller read it through a raw pointer, possibly after the App itself is gone.
std::atomic<bool>& new_cancel_flag() {
    static std::mutex lock;
    static auto* slots = new std::deque<std::atomic<bool>>();
    std::lock_guard<std::mutex> guard(lock);
    return slots->emplace_back(false);
}

} // namespace

App::App() : m_cancel(new_cancel_flag()) {}

App::~App() {
    m_cancel = true;
    if (m_worker.joinable()) m_worker.join();
    m_scanning = false;
    if (m_pango) g_object_unref(m_pango);
}

// =============================================================================
// Start-up and window
// =============================================================================

int App::run(int argc, char** argv) {
    gtk_init(&argc, &argv);
    std::setlocale(LC_NUMERIC, "C");
    SettingsStore& store = SettingsStore::instance();
    store.load();
    I18n::instance().set_language(store.get().language);
    if (!store.get().projects_root.empty()) catalog::set_projects_root(store.get().projects_root);
    build_window();
    g_timeout_add(120, on_poll_cb, this);
    gtk_main();
    return 0;
}

void App::build_window() {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(m_window);
    gtk_window_set_title(win, "Vornix");
    gtk_window_set_icon_name(win, "vornix");

    WindowGeometry saved = WindowManager::instance().load();
    if (saved.valid) {
        m_win_w = saved.width;
        m_win_h = saved.height;
    }
    GdkGeometry hints{};
    hints.min_width = WindowManager::MIN_WIDTH;
    hints.min_height = WindowManager::MIN_HEIGHT;
    gtk_window_set_default_size(win, m_win_w, m_win_h);
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    // A position that is no longer visible enough (a monitor gone) gives a centred window.
    if (saved.valid && saved.maximized)
        gtk_window_maximize(win);
    else if (saved.valid && saved.has_position &&
             position_on_a_monitor(saved.x, saved.y, saved.width, saved.height))
        gtk_window_move(win, saved.x, saved.y);
    else
        gtk_window_set_position(win, GTK_WIN_POS_CENTER);

    m_canvas = gtk_drawing_area_new();
    gtk_widget_set_can_focus(m_canvas, TRUE);
    gtk_widget_add_events(m_canvas, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                        GDK_KEY_PRESS_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK |
                                        GDK_SMOOTH_SCROLL_MASK);
    gtk_container_add(GTK_CONTAINER(m_window), m_canvas);

    g_signal_connect(m_canvas, "draw", G_CALLBACK(on_draw_cb), this);
    g_signal_connect(m_canvas, "button-press-event", G_CALLBACK(on_button_press_cb), this);
    g_signal_connect(m_canvas, "motion-notify-event", G_CALLBACK(on_motion_cb), this);
    g_signal_connect(m_canvas, "leave-notify-event", G_CALLBACK(on_leave_cb), this);
    g_signal_connect(m_canvas, "scroll-event", G_CALLBACK(on_scroll_cb), this);
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(on_key_cb), this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure_cb), this);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete_cb), this);

    m_pango = gtk_widget_create_pango_context(m_canvas);
    gtk_widget_show_all(m_window);
    gtk_widget_grab_focus(m_canvas);
}

bool App::position_on_a_monitor(int x, int y, int w, int h) const {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return false;
    int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
        GdkRectangle wa;
        gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &wa);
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
    WindowManager::instance().save(x, y, w, h, m_maximized);
}

void App::request_redraw() {
    m_dirty = true;
    if (m_canvas) gtk_widget_queue_draw(m_canvas);
}

// =============================================================================
// GTK handlers
// =============================================================================

gboolean App::on_draw_cb(GtkWidget* widget, cairo_t* cr, gpointer self) {
    App* app = static_cast<App*>(self);
    app->m_width = gtk_widget_get_allocated_width(widget);
    app->m_height = gtk_widget_get_allocated_height(widget);
    app->draw_all(cr);
    app->m_cr = nullptr;
    return TRUE;
}

gboolean App::on_button_press_cb(GtkWidget*, GdkEventButton* ev, gpointer self) {
    // The extra double- and triple-press events are ignored: a double click is two clicks.
    if (ev->type == GDK_BUTTON_PRESS) static_cast<App*>(self)->on_click(ev->x, ev->y, ev->button == 3);
    return TRUE;
}

gboolean App::on_motion_cb(GtkWidget*, GdkEventMotion* ev, gpointer self) {
    static_cast<App*>(self)->on_motion(ev->x, ev->y);
    return TRUE;
}

gboolean App::on_leave_cb(GtkWidget*, GdkEventCrossing*, gpointer self) {
    App* app = static_cast<App*>(self);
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
    app->on_wheel(ev->x, ev->y, delta);
    app->request_redraw();
    return TRUE;
}

gboolean App::on_key_cb(GtkWidget*, GdkEventKey* ev, gpointer self) {
    static_cast<App*>(self)->on_key(ev->keyval, static_cast<GdkModifierType>(ev->state));
    return TRUE;
}

gboolean App::on_configure_cb(GtkWidget* widget, GdkEventConfigure*, gpointer self) {
    if (GdkWindow* w = gtk_widget_get_window(widget))
        static_cast<App*>(self)->m_maximized = (gdk_window_get_state(w) & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    return FALSE;
}

gboolean App::on_delete_cb(GtkWidget*, GdkEvent*, gpointer self) {
    App* app = static_cast<App*>(self);
    app->save_geometry();
    app->m_cancel = true;
    if (app->m_worker.joinable()) app->m_worker.join();
    app->m_scanning = false;
    gtk_main_quit();
    return FALSE;
}

gboolean App::on_poll_cb(gpointer self) {
    static_cast<App*>(self)->on_poll();
    return TRUE;
}

// =============================================================================
// Poll tick
// =============================================================================

void App::on_poll() {
    if (m_worker_running || !m_worker.joinable()) {
        if (m_dirty.exchange(false) && m_canvas) gtk_widget_queue_draw(m_canvas);
        return;
    }
    m_worker.join();
    m_scanning = m_cleaning = false;
    m_dirty = true;
    if (m_dirty.exchange(false) && m_canvas) gtk_widget_queue_draw(m_canvas);
}

// =============================================================================
// Scanning
// =============================================================================

// =============================================================================
// Selection and totals
// =============================================================================

// =============================================================================
// Cleaning flow and dialogs
// =============================================================================

// =============================================================================
// Input
// =============================================================================

App::HitTarget App::hit_test(double x, double y) const {
    HitTarget hit;
    for (const HitTarget& t : m_targets)
        if (t.rect.contains(x, y)) hit = t;
    return hit;
}

void App::on_click(double x, double y, bool) {
    HitTarget hit = hit_test(x, y);
    if (m_overlay != Overlay::None && hit.act == Act::None) {
        m_overlay = Overlay::None;
        request_redraw();
        return;
    }
    request_redraw();
}

void App::on_motion(double x, double y) {
    m_mouse_x = x;
    m_mouse_y = y;
    HitTarget hit = hit_test(x, y);
    if (hit.act != m_hover_act || hit.index != m_hover_index) {
        m_hover_act = hit.act;
        m_hover_index = hit.index;
        request_redraw();
    } else if (hit.act == Act::LegendEntry || m_highlight_group != -1) {
        request_redraw();
    }
}

void App::on_wheel(double x, double y, double delta) {
    RectF side = mirror(m_r_sidebar);
    auto scrolled = [delta](double offset, double content, double view) {
        double sum = offset + delta;
        return sum < 0 ? 0.0 : std::min(std::max(0.0, content - view), sum);
    };
    if (side.contains(x, y))
        m_sidebar_scroll = scrolled(m_sidebar_scroll, m_sidebar_height, m_r_sidebar.h);
    else
        m_scroll = scrolled(m_scroll, m_content_height, m_r_content.h);
}

void App::on_key(unsigned keyval, GdkModifierType) {
    if (keyval == GDK_KEY_Escape && m_overlay != Overlay::None) {
        m_overlay = Overlay::None;
        request_redraw();
    }
}

// =============================================================================
// File-manager field
// =============================================================================
