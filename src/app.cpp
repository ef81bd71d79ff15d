// Sections: Records · Construction · Start-up and window · GTK handlers · Poll tick ·
// Scanning · Selection and totals · Cleaning flow and dialogs · Input · File-manager field
#include "app.h"

#include "scanner.h"

#include <algorithm>
#include <clocale>
#include <deque>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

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
    build_window();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cats.clear();
        for (const CategoryDef& def : catalog::all()) m_cats.push_back(CatState{def, {}, false, false});
    }
    start_scan();
    g_timeout_add(120, on_poll_cb, this);
    gtk_main();
    return 0;
}

void App::build_window() {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(m_window);
    gtk_window_set_title(win, "Vornix");
    gtk_window_set_icon_name(win, "vornix");

    GdkGeometry hints{};
    hints.min_width = 1100;
    hints.min_height = 720;
    gtk_window_set_default_size(win, m_win_w, m_win_h);
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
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

namespace {

constexpr double kListSeconds = 120.0;
constexpr double kMeasureSeconds = 45.0;
constexpr size_t kMeasureThreads = 6;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// End of the run of digits starting at i.
size_t digits_end(const std::string& s, size_t i) {
    while (i < s.size() && is_digit(s[i])) ++i;
    return i;
}

// Start of the run [i, end) without its leading zeros, keeping at least one digit.
size_t skip_zeros(const std::string& s, size_t i, size_t end) {
    while (i + 1 < end && s[i] == '0') ++i;
    return i;
}

// The newest version is the one to keep: the greatest name, the first of equal ones.
void mark_newest(std::vector<Item>& items) {
    if (items.empty()) return;
    Item* best = &items.front();
    for (Item& it : items)
        if (natural_less(best->name, it.name)) best = &it;
    best->safety = SafetyLevel::Risky;
    best->keep_hint = true;
}

std::vector<Item> items_from(std::vector<ScannedInfo>& list, SafetyLevel safety) {
    std::vector<Item> items;
    items.reserve(list.size());
    for (ScannedInfo& info : list) {
        Item it;
        it.path = std::move(info.path);
        it.name = std::move(info.name);
        it.detail = std::move(info.detail);
        it.modified = info.modified;
        it.safety = safety;
        items.push_back(std::move(it));
    }
    return items;
}

// Up to six threads take the next unmeasured index until none is left or the scan is
// cancelled. Each item is written only by the thread that took it, and the vector keeps
// its length, so the items need no lock.
void measure_all(std::vector<Item>& items, const std::atomic<bool>& cancel) {
    std::atomic<size_t> next{0};
    auto measure_some = [&] {
        be_nice();
        for (size_t k = next++; k < items.size() && !cancel; k = next++) {
            scanner::Measure m = scanner::measure_guarded(items[k].path, kMeasureSeconds, &cancel);
            items[k].size = m.bytes;
            items[k].size_known = true;
            if (m.newest_mtime > items[k].modified) items[k].modified = m.newest_mtime;
        }
    };
    std::vector<std::thread> threads;
    const size_t count = std::min(kMeasureThreads, std::max<size_t>(1, items.size()));
    try {
        while (threads.size() < count) threads.emplace_back(measure_some);
    } catch (const std::system_error&) {
        if (threads.empty()) measure_some(); // no thread to spare: measure on this one
    }
    for (std::thread& t : threads) t.join();
}

} // namespace

void be_nice() { setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10); }

bool natural_less(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            size_t a_end = digits_end(a, i), b_end = digits_end(b, j);
            size_t a_start = skip_zeros(a, i, a_end), b_start = skip_zeros(b, j, b_end);
            size_t a_len = a_end - a_start, b_len = b_end - b_start;
            if (a_len != b_len) return a_len < b_len;
            int c = a.compare(a_start, a_len, b, b_start, b_len);
            if (c != 0) return c < 0;
            i = a_end;
            j = b_end;
        } else if (a[i] != b[j]) {
            // Signed bytes: UTF-8 lead bytes and other high bytes sort before ASCII.
            return static_cast<signed char>(a[i]) < static_cast<signed char>(b[j]);
        } else {
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

void App::start_scan() {
    m_cancel = true;
    if (m_worker.joinable()) m_worker.join();
    m_scanning = false;
    {
        std::vector<CatState> fresh;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const CategoryDef& def : catalog::all()) fresh.push_back(CatState{def, {}, false, false});
        m_cats = std::move(fresh);
        m_status_message.clear();
        m_freed_bytes = 0;
    }
    m_cancel = false;
    m_scanning = true;
    m_worker_running = true;
    try {
        m_worker = std::thread([this] {
            scan_worker();
            m_worker_running = false; // last action: a joinable worker with this clear has finished
        });
    } catch (const std::system_error&) {
        m_worker_running = false;
        m_scanning = false;
    }
}

void App::scan_worker() {
    be_nice();
    size_t n = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        n = m_cats.size();
    }
    for (size_t i = 0; i < n; ++i) {
        if (m_cancel) return;
        CatState local;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (i >= m_cats.size()) return;
            m_cats[i].scanning = true;
            local.def = m_cats[i].def;
        }
        m_dirty = true;
        scan_category(local);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // A replaced vector belongs to a newer scan.
            if (i >= m_cats.size() || m_cats[i].def.id != local.def.id) return;
            m_cats[i].items = std::move(local.items);
            m_cats[i].scanning = false;
            m_cats[i].did_scan = true;
        }
        m_dirty = true;
    }
}

void App::scan_category(CatState& cs) {
    std::vector<ScannedInfo> list = scanner::list_guarded(cs.def, kListSeconds, &m_cancel);
    cs.items = items_from(list, cs.def.safety);
    if (cs.def.keep_newest) mark_newest(cs.items);
    measure_all(cs.items, m_cancel);
    // Unmeasured items (-1) end up last.
    std::stable_sort(cs.items.begin(), cs.items.end(), [](const Item& a, const Item& b) { return a.size > b.size; });
}

// =============================================================================
// Selection and totals
// =============================================================================

namespace {

template <class Cats>
auto find_category(Cats& cats, const std::string& selection) -> decltype(&cats.front()) {
    if (selection.empty() || selection == "__manual__") return nullptr;
    for (auto& c : cats)
        if (c.def.id == selection) return &c;
    return nullptr;
}

// Sum of the item sizes above 0 over the items that pass `counts`.
template <class Pred>
int64_t sum_sizes(const std::vector<CatState>& cats, Pred counts) {
    int64_t sum = 0;
    for (const CatState& c : cats)
        for (const Item& it : c.items)
            if (it.size > 0 && counts(it)) sum += it.size;
    return sum;
}

// Shown unless it has finished scanning and found nothing.
bool shown(const CatState& c) { return c.scanning || !c.did_scan || !c.items.empty(); }

} // namespace

CatState* App::current_category() { return find_category(m_cats, m_selection); }

const CatState* App::current_category() const { return find_category(m_cats, m_selection); }

std::vector<App::VisibleGroup> App::visible_groups() const {
    std::vector<int64_t> totals;
    totals.reserve(m_cats.size());
    for (const CatState& c : m_cats) totals.push_back(c.total_size());
    std::vector<VisibleGroup> groups;
    for (int g = 0; g < static_cast<int>(GroupKind::_Count); ++g) {
        VisibleGroup vg;
        vg.group = static_cast<GroupKind>(g);
        for (size_t i = 0; i < m_cats.size(); ++i) {
            if (m_cats[i].def.group != vg.group || !shown(m_cats[i])) continue;
            vg.categories.push_back(static_cast<int>(i));
            vg.size += totals[i];
        }
        if (vg.categories.empty()) continue;
        std::stable_sort(vg.categories.begin(), vg.categories.end(),
                         [&totals](int a, int b) { return totals[a] > totals[b]; });
        groups.push_back(std::move(vg));
    }
    return groups;
}

int64_t App::total_reclaimable() const {
    return sum_sizes(m_cats, [](const Item&) { return true; });
}

int64_t App::safe_reclaimable() const {
    return sum_sizes(m_cats, [](const Item& it) { return it.safety == SafetyLevel::Safe; });
}

int64_t App::selected_size() const {
    return sum_sizes(m_cats, [](const Item& it) { return it.selected; });
}

int App::selected_count() const {
    int n = 0;
    for (const CatState& c : m_cats)
        for (const Item& it : c.items)
            if (it.selected) ++n;
    return n;
}

void App::select_all_safe(CatState& c) {
    for (Item& it : c.items)
        if (it.safety == SafetyLevel::Safe && !it.keep_hint) it.selected = true;
}

void App::select_none(CatState& c) {
    for (Item& it : c.items) it.selected = false;
}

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
