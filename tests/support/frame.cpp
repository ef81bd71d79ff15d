// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame.h"

#include "history.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

// Drives an App without a window. Frame owns an image surface, keeps the app's size equal to it
// and draws into it; lookups then work on the targets and texts the painter holds, so a draw has
// to come before find, count, pixel or was_painted, while click draws for itself. Fonts are pinned
// once per process through an environment variable, before the first Frame asks for its Pango
// context. The remaining functions build categories, items and a scan history by hand, with no
// disk scan.
void pin_test_fonts() {
    static bool done = false;
    if (done) return;
    // Set before the work, so a failed mkdtemp is not tried again and the machine's own font setup
    // stays in force.
    done = true;
    char dir[] = "/tmp/vornix-fonts-XXXXXX";
    if (!mkdtemp(dir)) return;
    std::string conf = std::string(dir) + "/fonts.conf";
    std::ofstream out(conf);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        << "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
        << "  <dir>/usr/share/fonts/truetype/droid</dir>\n"
        << "  <cachedir>" << dir << "/cache</cachedir>\n"
        << "  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family>"
        << "<family>Droid Sans Fallback</family></prefer></alias>\n"
        << "  <alias><family>monospace</family><prefer><family>DejaVu Sans Mono</family>"
        << "<family>Droid Sans Fallback</family></prefer></alias>\n"
        << "</fontconfig>\n";
    // Closing flushes the text, so the file is complete before the variable leads fontconfig to
    // it.
    out.close();
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
}

Frame::Frame(int width, int height) {
    pin_test_fonts();
    app.painter().set_pango(pango_font_map_create_context(pango_cairo_font_map_get_default()));
    // No session bus is asked from a unit test: the settings card finds no file manager.
    app.m_detect_file_manager = [] { return std::string(); };
    resize(width, height);
}

Frame::~Frame() {
    if (m_surface) cairo_surface_destroy(m_surface);
}

// Surface, app and painter have to agree on the size, so all are set together. The new surface
// replaces the old picture: call draw before reading pixels again.
void Frame::resize(int width, int height) {
    if (m_surface) cairo_surface_destroy(m_surface);
    m_surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    app.m_width = width;
    app.m_height = height;
    app.painter().set_size(width, height);
}

void Frame::draw() {
    cairo_t* cr = cairo_create(m_surface);
    app.draw_scaled(cr, cairo_image_surface_get_width(m_surface), cairo_image_surface_get_height(m_surface));
    cairo_destroy(cr);
    // pixel reads the surface's memory directly, so pending drawing has to be flushed into it
    // first.
    cairo_surface_flush(m_surface);
}

const App::HitTarget* Frame::find(App::Act act, int index) const {
    const App::HitTarget* found = nullptr;
    // The loop does not stop at a match, so of several fitting targets the last recorded wins. A
    // negative index accepts any.
    for (const App::HitTarget& t : app.painter().targets())
        if (t.act == act && t.state.showing && (index < 0 || t.index == index)) found = &t;
    return found;
}

int Frame::count(App::Act act) const {
    int n = 0;
    // Each comparison adds 0 or 1; unlike find, the index plays no part, so all rows with this
    // action count.
    for (const App::HitTarget& t : app.painter().targets()) n += t.act == act && t.state.showing;
    return n;
}

void Frame::click(App::Act act, int index, bool right) {
    draw();
    const App::HitTarget* t = find(act, index);
    // A fatal assertion returns from click only; the calling test goes on unless it checks for the
    // failure itself.
    ASSERT_NE(t, nullptr) << "no target " << static_cast<int>(act) << " #" << index;
    // Copied because t points into the painter's own list, which should not have to outlive the
    // click. The click lands in the middle: x 10 and width 20 give 20.
    App::HitTarget copy = *t;
    app.on_click(copy.rect.x + copy.rect.w / 2, copy.rect.y + copy.rect.h / 2, right);
}

std::string Frame::pixel(int x, int y) const {
    const unsigned char* data = cairo_image_surface_get_data(m_surface);
    int stride = cairo_image_surface_get_stride(m_surface);
    // An RGB24 pixel is a 32-bit word with red in bits 16 to 23, green in 8 to 15 and blue in 0 to
    // 7; 0x00FF8000 reads as "#FF8000". Rows are stride bytes apart, which may be more than width
    // times 4.
    uint32_t v = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", (v >> 16) & 255, (v >> 8) & 255, v & 255);
    return buf;
}

void Frame::paint(const std::function<void()>& fn) {
    cairo_t* cr = cairo_create(m_surface);
    app.painter().set_cairo(cr);
    fn();
    // The painter must let go of the context before it is destroyed, or it would keep a dangling
    // pointer.
    app.painter().set_cairo(nullptr);
    cairo_destroy(cr);
    cairo_surface_flush(m_surface);
}

void Frame::save_png(const std::string& path) const { cairo_surface_write_to_png(m_surface, path.c_str()); }

bool was_painted(const Frame& f, const std::string& text) {
    for (const TextExtent& t : f.app.painter().texts())
        if (t.text == text) return true;
    return false;
}

CategoryDef test_def(const std::string& id, GroupKind group, SafetyLevel safety) {
    CategoryDef d;
    d.id = id;
    d.group = group;
    d.title = id;
    d.subtitle = "subtitle of " + id;
    d.path = "/tmp/" + id;
    d.safety = safety;
    return d;
}

Item test_item(const std::string& name, int64_t size, SafetyLevel safety) {
    Item it;
    it.path = "/tmp/items/" + name;
    it.name = name;
    it.detail = it.path;
    it.size = size;
    // A negative size stands for an unknown one; 0 is a known size.
    it.size_known = size >= 0;
    it.safety = safety;
    it.modified = 1700000000;
    return it;
}

std::vector<CatState> two_categories() {
    std::vector<CatState> cats = {
        scanned(test_def("alpha", GroupKind::Ides),
                {test_item("a1", 3000), test_item("a2", 2000, SafetyLevel::Caution), test_item("a3", 1000, SafetyLevel::Risky)}),
        scanned(test_def("beta", GroupKind::Java), {test_item("b1", 5000)}),
    };
    // Index 2 is a3, so this line depends on the order of the list above.
    cats[0].items[2].keep_hint = true;
    return cats;
}

CatState scanned(const CategoryDef& def, std::vector<Item> items) {
    CatState cs;
    cs.def = def;
    cs.items = std::move(items);
    cs.did_scan = true;
    return cs;
}

void expect_frames_keep_coming(Frame& f) {
    for (int i = 0; i < 3; ++i) {
        // The counter is read anew for each tick, so every tick has to queue a frame of its own;
        // one early burst would not pass. No main loop runs here, so the frame is drawn by hand.
        const int frames = f.app.m_frames_queued;
        f.app.m_dirty = true;
        f.app.on_poll();
        EXPECT_GT(f.app.m_frames_queued, frames) << "tick " << i;
        f.draw();
    }
}

void record_growth(const std::string& dir, const std::vector<CatState>& cats, time_t now) {
    constexpr time_t kDay = 86400;
    std::ostringstream err;
    const time_t times[] = {now - 28 * kDay, now - 14 * kDay, now - kDay, now};
    for (int k = 0; k < 4; ++k) {
        history::Snapshot snap = history::snapshot_of(cats, times[k]);
        for (history::CategorySnap& c : snap.categories) {
            // Scales by 2/5, 3/5 and 4/5 for the three older scans: 3000 bytes become 1200, 1800
            // and 2400. Multiplying first keeps the integer division from cutting the factor to 0.
            c.size = c.size * (k + 2) / 5;
            for (history::ItemSnap& i : c.items) i.size = i.size * (k + 2) / 5;
        }
        // The older scans lack the first category's last item, which makes it look new at the
        // final one.
        if (k < 3 && !snap.categories.empty() && !snap.categories[0].items.empty()) snap.categories[0].items.pop_back();
        // The last scan is taken afresh, so it holds the sizes exactly as given.
        if (k == 3) snap = history::snapshot_of(cats, now);
        history::record(dir, snap, times[k], err);
    }
    const CatState& first = cats.front();
    // Eight days back falls between the scans of 14 days and 1 day ago. cats must not be empty,
    // since its first category lends the id and path.
    history::record_deletion(dir, {now - 8 * kDay, {{first.def.id, first.def.path + "/gone", 300LL * 1024 * 1024}}},
                             now - 8 * kDay, err);
}
