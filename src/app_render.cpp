// Everything the window shows, painted from App's state on every frame.
// Sections: Theme · Right-to-left helpers · Text · Shapes · Glyphs · Frame ·
// Toolbar · Sidebar · Footer · Overview · Category detail · Manual list · Overlays
//
// Callers work in left-to-right logical coordinates; every primitive mirrors the
// geometry it receives when the interface language is written right to left.
// Hit targets are recorded while painting; the last recorded one under the
// pointer wins, so whatever is painted later lies on top for input as well.
#include "app.h"

#include "build_config.h"
#include "desktop_theme.h"
#include "format.h"
#include "i18n.h"
#include "icon_data.h"
#include "settings.h"
#include "shell_ops.h"
#include "strutil.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unordered_map>

namespace {

// Colours are kept as hex text because the shape and label primitives take hex and parse it with
// hex_to_rgb on each call. kWhiteRgb is the parsed twin of kWhite for draw_glyph, which takes an
// Rgb.
const char kBrand1[] = "#FF599E";
const char kBrand2[] = "#FF9C6B";
const char kWhite[] = "#FFFFFF";
const char kDanger[] = "#E5484D";
const Rgb kWhiteRgb{1, 1, 1};

const char* tr(const char* key) { return I18n::instance().tr(key); }
std::string tr(const std::string& key) { return I18n::instance().tr(key.c_str()); }

// Font descriptions are built once; the families are the same for every language.
const PangoFontDescription* font_description(App::Font font) {
    // A font's enumerator value is its row number here and its slot in descs, so rows must stay in
    // the order of App::Font. Another font needs a row in this table and a larger descs array, or
    // the index runs past the end.
    struct Style {
        bool mono;
        double px;
        bool bold;
    };
    static const Style styles[] = {{false, 13, false}, {false, 13, true}, {false, 11, false},
                                   {false, 11, true},  {false, 19, true}, {false, 34, true},
                                   {true, 11.5, false}, {true, 13, true}};
    static PangoFontDescription* descs[8] = {};
    int i = static_cast<int>(font);
    if (!descs[i]) {
        const Style& s = styles[i];
        PangoFontDescription* d = pango_font_description_new();
        pango_font_description_set_family(d, s.mono ? I18n::mono_font_family() : I18n::instance().ui_font_family());
        // An absolute size is in device units instead of points, so 13 becomes 13 * 1024 Pango
        // units and means 13 pixels whatever the font resolution is. The fixed box heights
        // throughout the painting code count on that.
        pango_font_description_set_absolute_size(d, s.px * PANGO_SCALE);
        pango_font_description_set_weight(d, s.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        descs[i] = d;
    }
    return descs[i];
}

// First k characters of a valid UTF-8 text.
std::string utf8_head(const std::string& s, long k) {
    // The pointer walk does no bounds check, so k must lie between 0 and the character count, and
    // the text must already be sanitized. With "aéb" and k = 2 the pointer lands after three
    // bytes, because é takes two, and substr(0, 3) yields "aé".
    return s.substr(0, static_cast<size_t>(g_utf8_offset_to_pointer(s.c_str(), k) - s.c_str()));
}

// Last k characters of a valid UTF-8 text of n characters.
std::string utf8_tail(const std::string& s, long n, long k) {
    // The tail begins at character n - k, so n must be the true character count of s. With k = 0
    // the start is the end of the text and the result is empty.
    return s.substr(static_cast<size_t>(g_utf8_offset_to_pointer(s.c_str(), n - k) - s.c_str()));
}

// Largest k in [lo, hi] for which fits(k) holds, or lo - 1 when none does. The candidates
// grow with k, so their widths do too: a binary search finds the same k as trying
// each one from the longest down, with a handful of layouts instead of one per character.
template <typename Fits> long largest_fitting(long lo, long hi, Fits fits) {
    // Throughout the loop, best is the longest candidate known to fit and everything above hi is
    // known not to. For lo = 1, hi = 10 and a limit of 6, it tries 5 (fits), 8 (does not), 6
    // (fits) and 7 (does not), then returns 6. An empty range, with hi below lo, returns lo - 1
    // without calling fits.
    long best = lo - 1;
    while (lo <= hi) {
        long mid = lo + (hi - lo) / 2;
        if (fits(mid)) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return best;
}

// A size below zero counts as nothing, so it cannot pull a sum down.
int64_t positive(int64_t size) { return size > 0 ? size : 0; }

} // namespace

// =============================================================================
// Theme
// =============================================================================

void App::apply_theme() {
    // Any stored value other than "dark" or "light" follows the desktop's preference. The palette
    // is replaced as a whole, so this has to run again after the setting or the desktop preference
    // changes; the redraw request then brings the new colours to the screen.
    const std::string& theme = SettingsStore::instance().get().theme;
    if (theme == "dark") m_dark = true;
    else if (theme == "light") m_dark = false;
    else m_dark = desktop_theme::prefers_dark();
    m_palette = m_dark ? Palette::dark_() : Palette::light();
    // GTK has no default settings object without a display, hence the check. Passing the choice on
    // lets widgets that GTK draws itself match the painted ones.
    if (GtkSettings* settings = gtk_settings_get_default())
        g_object_set(settings, "gtk-application-prefer-dark-theme", m_dark ? TRUE : FALSE, nullptr);
    request_redraw();
}

// =============================================================================
// Right-to-left helpers
// =============================================================================

RectF App::mirror(const RectF& r) const {
    // In a window 900 wide, a box at x = 20 with width 100 moves to 900 - 20 - 100 = 780. Applying
    // it twice gives the original box back, so geometry must be mirrored exactly once: pass
    // logical boxes to the primitives, and call this only where cairo is used directly.
    if (!rtl()) return r;
    return RectF{static_cast<float>(m_width) - r.x - r.w, r.y, r.w, r.h};
}

// For single points only. The left edge of a box needs mirror(), because the mirrored box starts
// where its old right edge lands.
double App::mirror_x(double x) const { return rtl() ? m_width - x : x; }

// The added bytes are U+2066 and U+2069, a left-to-right isolate and its end. They keep sizes,
// numbers and paths in their own order inside right-to-left text. Wrap after truncating, as the
// callers do, since a cut could otherwise remove the closing mark.
std::string App::ltr(const std::string& text) const {
    if (!rtl()) return text;
    return "\xE2\x81\xA6" + text + "\xE2\x81\xA9";
}

// =============================================================================
// Text
// =============================================================================

PangoLayout* App::layout_for(const std::string& text, Font font) const {
    // The caller receives its own reference and must release it. LayoutCache keeps that reference
    // in its map, while wrap_text unrefs it after use.
    PangoLayout* layout = pango_layout_new(m_pango);
    // Names and paths keep the bytes the file system gave; the renderer gets valid UTF-8.
    const std::string shown = su::sanitize_utf8(text);
    // Pango copies the text, so the local string may go away when this function returns. The
    // length is passed explicitly instead of relying on a terminating zero.
    pango_layout_set_text(layout, shown.data(), static_cast<int>(shown.size()));
    pango_layout_set_font_description(layout, font_description(font));
    return layout;
}

namespace {

// Laying out text is most of what a frame costs, and a frame mostly shows the texts of the one
// before it (truncation tries the same candidates again, too). So the layouts of single lines
// are kept by font and text and drawn again as they are; a layout never changes once made.
// Main thread only, like all drawing. Never freed: the layouts hold the Pango context.
class LayoutCache {
  public:
    // A layout owned by the cache, valid until the next call.
    PangoLayout* get(const App& app, const std::string& text, App::Font font) {
        // Layouts belong to the context they were made with. When the app has a different one, the
        // whole cache is emptied first, so no layout of the old context is drawn in the new one.
        if (app.m_pango != m_context) clear(app.m_pango);
        // The first byte of the key is the font and the rest is the text, so one text in two fonts
        // gives two entries. The prefix has a fixed length, so no two pairs can share a key.
        std::string key(1, static_cast<char>(font));
        key += text;
        auto it = m_layouts.find(key);
        if (it != m_layouts.end()) return it->second;
        // At the limit everything is dropped at once and refilled by the texts that follow. This
        // is why a pointer returned earlier must not be kept across another call: that call may
        // have freed it.
        if (m_layouts.size() >= kMaxLayouts) clear(m_context);
        PangoLayout* layout = app.layout_for(text, font);
        m_layouts.emplace(std::move(key), layout);
        return layout;
    }

  private:
    // Enough for every text of several screens of rows.
    static constexpr size_t kMaxLayouts = 2048;

    // Gives back the cache's reference to each layout, then records the context that later entries
    // will belong to.
    void clear(PangoContext* context) {
        for (auto& entry : m_layouts) g_object_unref(entry.second);
        m_layouts.clear();
        m_context = context;
    }

    PangoContext* m_context = nullptr;
    std::unordered_map<std::string, PangoLayout*> m_layouts;
};

// Measuring and drawing go through the same cache, so a label measured to find its place is not
// laid out a second time when it is painted.
PangoLayout* shared_layout(const App& app, const std::string& text, App::Font font) {
    static auto* cache = new LayoutCache;
    return cache->get(app, text, font);
}

} // namespace

// Whole pixels, rounded by Pango. The same call sizes buttons, pills and columns, so a width
// measured here agrees with what draw_label later paints.
double App::measure_text(const std::string& text, Font font) const {
    if (text.empty()) return 0;
    int w = 0, h = 0;
    pango_layout_get_pixel_size(shared_layout(*this, text, font), &w, &h);
    return w;
}

// Measured on a sample with a tall and a descending letter. The result is the logical line height,
// which suits a box that must hold any label in this font.
double App::font_height(Font font) const {
    int w = 0, h = 0;
    pango_layout_get_pixel_size(shared_layout(*this, "Ag", font), &w, &h);
    return h;
}

// Text starts at the logical left edge, which is the right edge of the mirrored box in
// right-to-left. A box 20 high with text 16 high puts the text 2 px down. The box does not clip:
// text wider than it runs over, so callers truncate first. The return value is the text width, or
// 0 when nothing was drawn.
double App::draw_label_rgb(const std::string& text, Font font, const RectF& box, const Rgb& color, double alpha) {
    if (text.empty()) return 0;
    RectF b = mirror(box);
    PangoLayout* layout = shared_layout(*this, text, font);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    double x = rtl() ? b.x + b.w - tw : b.x;
    cairo_move_to(m_cr, x, b.y + (b.h - th) * 0.5);
    cairo_set_source_rgba(m_cr, color.r, color.g, color.b, alpha);
    pango_cairo_show_layout(m_cr, layout);
    // Showing a layout leaves the point set by cairo_move_to in the path. Without this reset, a
    // following arc would be joined to it by a stray line.
    cairo_new_path(m_cr);
    return tw;
}

// A colour that does not parse draws nothing and returns 0, just like an empty text.
double App::draw_label(const std::string& text, Font font, const RectF& box, const std::string& color,
                       double alpha) {
    Rgb c;
    if (text.empty() || !hex_to_rgb(color, c)) return 0;
    return draw_label_rgb(text, font, box, c, alpha);
}

// The box is shrunk to the text's width at its logical right end, so starting at its left edge
// amounts to right alignment. A box at x = 10, 200 wide, with text 50 wide gives x = 160.
// Mirroring happens later in draw_label_rgb, so in right-to-left the text ends up at the left.
double App::draw_label_right(const std::string& text, Font font, const RectF& box, const std::string& color,
                             double alpha) {
    float tw = static_cast<float>(measure_text(text, font));
    return draw_label(text, font, RectF{box.x + box.w - tw, box.y, tw, box.h}, color, alpha);
}

// Uses the same shrunken box as draw_label_right, placed in the middle: a box at x = 10, 200 wide,
// with text 50 wide gives x = 85. Text wider than the box sticks out equally on both sides.
double App::draw_label_center(const std::string& text, Font font, const RectF& box, const std::string& color,
                              double alpha) {
    float tw = static_cast<float>(measure_text(text, font));
    return draw_label(text, font, RectF{box.x + (box.w - tw) * 0.5f, box.y, tw, box.h}, color, alpha);
}

// Text that fits comes back unchanged. Otherwise the longest head that fits together with an
// ellipsis is returned, or the ellipsis alone when not even one character fits beside it. That
// last fallback is not measured again. A limit of zero or less gives an empty string.
std::string App::truncate_to_width(const std::string& text, Font font, double max) const {
    if (max <= 0) return "";
    if (measure_text(text, font) <= max) return text;
    // utf8_head and the character count need valid UTF-8. measure_text can take the raw text
    // because layout_for sanitizes it on its own.
    const std::string s = su::sanitize_utf8(text);
    // One less than the character count, because the full text was just found too wide and at
    // least one character must go.
    long n = g_utf8_strlen(s.c_str(), -1) - 1;
    if (n <= 0) return "…";
    long k = largest_fitting(1, n, [&](long k) { return measure_text(utf8_head(s, k) + "…", font) <= max; });
    return k >= 1 ? utf8_head(s, k) + "…" : "…";
}

// Keeps both ends, so the start of a path and its file name stay readable. When even the shortest
// middle cut does not fit, it falls back to cutting the end.
std::string App::truncate_path_middle(const std::string& text, Font font, double max) const {
    if (max <= 0) return "";
    if (measure_text(text, font) <= max) return text;
    const std::string s = su::sanitize_utf8(text);
    long n = g_utf8_strlen(s.c_str(), -1);
    // With three characters or fewer, n / 2 is at most 1, below the smallest cut of two
    // characters, so there is nothing to search.
    if (n <= 3) return truncate_to_width(text, font, max);
    auto candidate = [&](long keep) {
        // The head gets the odd character: keep = 7 gives four from the front and three from the
        // back.
        long tail = keep / 2;
        return utf8_head(s, keep - tail) + "…" + utf8_tail(s, n, tail);
    };
    // At most half of the characters are kept, so head and tail cannot overlap. For n = 40 the
    // search covers 2 to 20; if 9 is the longest that fits, the result has five characters, the
    // ellipsis and four more.
    long keep = largest_fitting(2, n / 2, [&](long k) { return measure_text(candidate(k), font) <= max; });
    return keep >= 2 ? candidate(keep) : truncate_to_width(text, font, max);
}

// Returns one string per visual line, without drawing. Callers count the lines to size a card or
// to find where the next element starts. An empty text gives no lines at all.
std::vector<std::string> App::wrap_text(const std::string& text, Font font, double width) const {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    const std::string s = su::sanitize_utf8(text);
    // A private layout is made here instead of a shared one, because setting a width would change
    // the cached single-line layout for everyone else. The text is sanitized beforehand, as the
    // byte offsets Pango reports below are used to cut this very string.
    PangoLayout* layout = layout_for(s, font);
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    // Lines break between words, and inside a word only when the word alone is wider than the
    // line. A long path therefore still wraps instead of running out of its card.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    // The list and its lines belong to the layout, so the pieces are copied out before the layout
    // is released.
    for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
        const PangoLayoutLine* line = static_cast<const PangoLayoutLine*>(l->data);
        lines.push_back(s.substr(static_cast<size_t>(line->start_index), static_cast<size_t>(line->length)));
    }
    g_object_unref(layout);
    return lines;
}

// =============================================================================
// Shapes
// =============================================================================

void App::round_rect_path(const RectF& b, double radius) {
    // Takes window coordinates, already mirrored, and only adds to the current path; the caller
    // fills, strokes or clips. The radius is capped at half the shorter side, so an 88 by 88 box
    // with radius 44 becomes a circle and a bar with radius h / 2 gets round ends.
    double rr = std::min(radius, std::min(b.w, b.h) * 0.5);
    if (rr <= 0.5) {
        cairo_rectangle(m_cr, b.x, b.y, b.w, b.h);
        return;
    }
    // Begins a separate figure, so that the first arc is not joined by a line to whatever point
    // the path ended at. The four arcs then run clockwise from the top right corner, and cairo
    // draws the straight sides between them.
    cairo_new_sub_path(m_cr);
    cairo_arc(m_cr, b.x + b.w - rr, b.y + rr, rr, -M_PI / 2, 0);
    cairo_arc(m_cr, b.x + b.w - rr, b.y + b.h - rr, rr, 0, M_PI / 2);
    cairo_arc(m_cr, b.x + rr, b.y + b.h - rr, rr, M_PI / 2, M_PI);
    cairo_arc(m_cr, b.x + rr, b.y + rr, rr, M_PI, 3 * M_PI / 2);
    cairo_close_path(m_cr);
}

// The rectangle is added to the current path, so this counts on an empty one. The other primitives
// leave it that way: filling, stroking and clipping consume the path, and text drawing resets it.
void App::fill_rgb(const RectF& box, const Rgb& color, double alpha) {
    RectF b = mirror(box);
    cairo_set_source_rgba(m_cr, color.r, color.g, color.b, alpha);
    cairo_rectangle(m_cr, b.x, b.y, b.w, b.h);
    cairo_fill(m_cr);
}

void App::fill_rect(const RectF& box, const std::string& color, double alpha) {
    Rgb c;
    if (hex_to_rgb(color, c)) fill_rgb(box, c, alpha);
}

void App::fill_round_rect(const RectF& box, double radius, const std::string& color, double alpha) {
    Rgb c;
    if (!hex_to_rgb(color, c)) return;
    cairo_new_path(m_cr);
    round_rect_path(mirror(box), radius);
    cairo_set_source_rgba(m_cr, c.r, c.g, c.b, alpha);
    cairo_fill(m_cr);
}

// The gradient runs from the top left to the bottom right corner of the mirrored box, so c1 stays
// at the left on screen in right-to-left too. Both colours are parsed before the pattern is
// created, so the early return has nothing to release.
void App::fill_round_rect_gradient(const RectF& box, double radius, const std::string& c1, const std::string& c2,
                                   double alpha) {
    RectF b = mirror(box);
    Rgb a, z;
    if (!hex_to_rgb(c1, a) || !hex_to_rgb(c2, z)) return;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(b.x, b.y, b.x + b.w, b.y + b.h);
    cairo_pattern_add_color_stop_rgba(pattern, 0, a.r, a.g, a.b, alpha);
    cairo_pattern_add_color_stop_rgba(pattern, 1, z.r, z.g, z.b, alpha);
    cairo_new_path(m_cr);
    round_rect_path(b, radius);
    cairo_set_source(m_cr, pattern);
    cairo_fill(m_cr);
    // The context holds its own reference to the source, so the one from creation can be dropped
    // here.
    cairo_pattern_destroy(pattern);
}

void App::stroke_round_rect(const RectF& box, double radius, const std::string& color, double line_width,
                            double alpha) {
    RectF b = mirror(box);
    Rgb c;
    if (!hex_to_rgb(color, c)) return;
    cairo_set_source_rgba(m_cr, c.r, c.g, c.b, alpha);
    cairo_set_line_width(m_cr, line_width);
    // Thin lines fall on whole pixels.
    if (line_width <= 1.5) b = RectF{b.x + 0.5f, b.y + 0.5f, b.w - 1, b.h - 1};
    cairo_new_path(m_cr);
    round_rect_path(b, radius);
    cairo_stroke(m_cr);
}

void App::draw_hairline(double y, double x0, double x1) {
    Rgb c;
    if (!hex_to_rgb(m_palette.divider, c)) return;
    cairo_set_source_rgba(m_cr, c.r, c.g, c.b, 1);
    cairo_set_line_width(m_cr, 1);
    // A line at y = 46 is traced at 46.5, which fills the pixel row from 46 to 47 evenly instead
    // of half of two rows.
    double yy = std::floor(y) + 0.5;
    cairo_new_path(m_cr);
    cairo_move_to(m_cr, mirror_x(x0), yy);
    cairo_line_to(m_cr, mirror_x(x1), yy);
    cairo_stroke(m_cr);
}

// The faint track is painted at full width first, then the filled part over it. Fractions above 1
// are cut to 1, and zero or less leaves the bare track. In a bar 200 wide, 0.01 would give 2 px
// and is raised to 5.
void App::draw_bar(const RectF& box, double fraction, const std::string& color) {
    fill_round_rect(box, box.h * 0.5, m_palette.text, 0.09);
    double fw = fraction > 0 ? box.w * std::min(fraction, 1.0) : 0;
    if (fw <= 0) return;
    // A small positive share stays visible as a stub.
    fw = std::max(fw, 5.0);
    fill_round_rect(RectF{box.x, box.y, static_cast<float>(fw), box.h}, box.h * 0.5, color, 1);
}

// The returned box is in logical coordinates, ready for add_target, which mirrors it. The width is
// the label plus 13 px on each side. Callers that align a button to the right compute the same +
// 26 themselves, so a change here must be made there as well. Being disabled affects only the
// look; recording a target is up to the caller.
RectF App::draw_button(double x, double y, const std::string& label, bool primary, bool enabled) {
    RectF box{static_cast<float>(x), static_cast<float>(y), static_cast<float>(measure_text(label, Font::Body) + 26),
              30};
    if (primary) {
        fill_round_rect_gradient(box, 8, kBrand1, kBrand2, enabled ? 1 : 0.4);
        draw_label_center(label, Font::Body, box, kWhite, enabled ? 1 : 0.45);
    } else {
        double a = enabled ? 1 : 0.45;
        fill_round_rect(box, 8, m_palette.control, a);
        stroke_round_rect(box, 8, m_palette.control_edge, 1, a);
        draw_label_center(label, Font::Body, box, m_palette.text, a);
    }
    return box;
}

// Adds 7 px on each side of the text and takes its height from the font. draw_item_row reserves
// the same + 14 before it places a pill, so the two must stay equal. The text has the same colour
// as the fill, which is why the fill is drawn with a low alpha.
RectF App::draw_pill(double x, double y, const std::string& text, Font font, const std::string& color,
                     double fill_alpha) {
    RectF box{static_cast<float>(x), static_cast<float>(y), static_cast<float>(measure_text(text, font) + 14),
              static_cast<float>(font_height(font) + 5)};
    fill_round_rect(box, box.h * 0.5, color, fill_alpha);
    draw_label_center(text, font, box, color, 1);
    return box;
}

// =============================================================================
// Glyphs
// =============================================================================

namespace {

// A glyph's pen: fractions of the glyph's box to window coordinates. Glyphs added after the
// first thirteen each draw their path in a function of their own; the caller strokes it.
struct GlyphPen {
    // Borrowed from the caller, as is the current path. The box beside it is already mirrored, so
    // glyphs must not mirror again: they change place in right-to-left but keep their shape.
    cairo_t* cr;
    RectF b;

    double x(double f) const { return b.x + f * b.w; }
    double y(double f) const { return b.y + f * b.h; }
    void move(double fx, double fy) const { cairo_move_to(cr, x(fx), y(fy)); }
    void line(double fx, double fy) const { cairo_line_to(cr, x(fx), y(fy)); }
    void curve(double ax, double ay, double bx, double by, double fx, double fy) const {
        cairo_curve_to(cr, x(ax), y(ay), x(bx), y(by), x(fx), y(fy));
    }
    // An arc of an ellipse centred at (fx, fy), from angle a0 to a1.
    void ellipse_arc(double fx, double fy, double rx, double ry, double a0, double a1) const {
        // The unit circle is stretched into an ellipse by scaling the coordinate system. Restoring
        // it before anything is stroked matters, because the line width would otherwise be
        // stretched too; path points already added keep their place.
        cairo_save(cr);
        cairo_translate(cr, x(fx), y(fy));
        cairo_scale(cr, rx * b.w, ry * b.h);
        cairo_arc(cr, 0, 0, 1, a0, a1);
        cairo_restore(cr);
    }
};

// A four-pointed sparkle with a small one beside it: models and generated things.
void glyph_spark(const GlyphPen& p) {
    // Four curves join the tips at the top, right, bottom and left. Their control points lie close
    // to the centre, which draws the sides inwards. The small sparkle is just two crossed strokes.
    p.move(0.42, 0.16);
    p.curve(0.45, 0.44, 0.49, 0.49, 0.76, 0.52);
    p.curve(0.49, 0.55, 0.45, 0.6, 0.42, 0.88);
    p.curve(0.39, 0.6, 0.35, 0.55, 0.08, 0.52);
    p.curve(0.35, 0.49, 0.39, 0.44, 0.42, 0.16);
    cairo_close_path(p.cr);
    p.move(0.78, 0.12), p.line(0.78, 0.32);
    p.move(0.68, 0.22), p.line(0.88, 0.22);
}

// A price tag with its hole: a named version.
void glyph_tag(const GlyphPen& p) {
    p.move(0.18, 0.18), p.line(0.52, 0.18), p.line(0.84, 0.5), p.line(0.5, 0.84), p.line(0.18, 0.52);
    cairo_close_path(p.cr);
    // Closing the outline leaves the current point at its first corner. A new figure keeps the
    // hole from being tied to that corner by a line.
    cairo_new_sub_path(p.cr);
    cairo_arc(p.cr, p.x(0.34), p.y(0.34), 0.055 * p.b.w, 0, 2 * M_PI);
}

// Two rack units with their lights: a server on another machine.
void glyph_server(const GlyphPen& p) {
    for (double top : {0.2, 0.54}) {
        cairo_rectangle(p.cr, p.x(0.18), p.y(top), 0.64 * p.b.w, 0.26 * p.b.h);
        // This stroke is only 0.02 of the box long. With the round line caps set by draw_glyph it
        // shows as a dot, the unit's light.
        p.move(0.3, top + 0.13), p.line(0.32, top + 0.13);
        p.move(0.5, top + 0.13), p.line(0.7, top + 0.13);
    }
}

// A cylinder of stacked discs: stored data.
void glyph_database(const GlyphPen& p) {
    cairo_new_sub_path(p.cr);
    p.ellipse_arc(0.5, 0.26, 0.3, 0.1, 0, 2 * M_PI);
    p.move(0.2, 0.26), p.line(0.2, 0.74);
    p.move(0.8, 0.26), p.line(0.8, 0.74);
    // Angles grow clockwise because y points down, so 0 to pi is the lower half of the ellipse.
    // Only the front edge of the middle and bottom discs is drawn; the top disc above is a full
    // ellipse.
    for (double cy : {0.5, 0.74}) {
        cairo_new_sub_path(p.cr);
        p.ellipse_arc(0.5, cy, 0.3, 0.1, 0, M_PI);
    }
}

} // namespace

// Each case only builds a path in fractions of the box, and one stroke at the end paints it. The
// box is mirrored but the picture inside is not. Colour, line width, caps and joins are set
// between save and restore, so they do not reach what is drawn next.
void App::draw_glyph(Glyph g, const RectF& box, const Rgb& color) {
    cairo_new_path(m_cr);
    const RectF b = mirror(box);
    auto X = [&](double f) { return b.x + f * b.w; };
    auto Y = [&](double f) { return b.y + f * b.h; };
    auto move = [&](double fx, double fy) { cairo_move_to(m_cr, X(fx), Y(fy)); };
    auto line = [&](double fx, double fy) { cairo_line_to(m_cr, X(fx), Y(fy)); };
    auto circle = [&](double fx, double fy, double fr) {
        cairo_new_sub_path(m_cr);
        cairo_arc(m_cr, X(fx), Y(fy), fr * b.w, 0, 2 * M_PI);
    };
    cairo_save(m_cr);
    cairo_set_source_rgba(m_cr, color.r, color.g, color.b, 1);
    // The line grows with the glyph but stays visible when small. A glyph 19 px wide gets about
    // 1.6 px, while one 13 px wide would get 1.1 and is raised to 1.3.
    cairo_set_line_width(m_cr, std::max(0.085 * b.w, 1.3));
    cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_ROUND);
    switch (g) {
    case Glyph::Box:
        cairo_rectangle(m_cr, X(0.18), Y(0.30), 0.64 * b.w, 0.46 * b.h);
        move(0.18, 0.44), line(0.82, 0.44);
        move(0.5, 0.44), line(0.5, 0.76);
        break;
    case Glyph::Cube:
        move(0.5, 0.2), line(0.82, 0.36), line(0.82, 0.68), line(0.5, 0.84), line(0.18, 0.68), line(0.18, 0.36);
        cairo_close_path(m_cr);
        move(0.18, 0.36), line(0.5, 0.52), line(0.82, 0.36);
        move(0.5, 0.52), line(0.5, 0.84);
        break;
    case Glyph::Phone:
        // X and Y already give window coordinates, so the plain path helper is right here. One of
        // the fill or stroke primitives would mirror the box a second time.
        round_rect_path(RectF{static_cast<float>(X(0.3)), static_cast<float>(Y(0.16)), 0.4f * b.w, 0.68f * b.h},
                        0.09 * b.w);
        move(0.42, 0.74), line(0.58, 0.74);
        break;
    case Glyph::Doc:
        move(0.26, 0.16), line(0.6, 0.16), line(0.76, 0.34), line(0.76, 0.84), line(0.26, 0.84);
        cairo_close_path(m_cr);
        move(0.6, 0.16), line(0.6, 0.34), line(0.76, 0.34);
        move(0.36, 0.56), line(0.64, 0.56);
        move(0.36, 0.68), line(0.64, 0.68);
        break;
    case Glyph::Wrench:
        circle(0.34, 0.34, 0.15);
        move(0.44, 0.44), line(0.78, 0.78);
        break;
    case Glyph::Code:
        move(0.4, 0.28), line(0.2, 0.5), line(0.4, 0.72);
        move(0.6, 0.28), line(0.8, 0.5), line(0.6, 0.72);
        break;
    case Glyph::Layers:
        // t is the height of a sheet's side corners, with its tips 0.1 above and below. As the
        // sheets are 0.2 apart, the bottom tip of one touches the top tip of the next.
        for (double t : {0.2, 0.4, 0.6}) {
            move(0.5, t - 0.1), line(0.82, t), line(0.5, t + 0.1), line(0.18, t);
            cairo_close_path(m_cr);
        }
        break;
    case Glyph::Puzzle:
        cairo_rectangle(m_cr, X(0.22), Y(0.26), 0.5 * b.w, 0.5 * b.h);
        circle(0.74, 0.51, 0.11);
        break;
    case Glyph::Snake:
        move(0.72, 0.24);
        cairo_curve_to(m_cr, X(0.28), Y(0.2), X(0.28), Y(0.48), X(0.5), Y(0.5));
        cairo_curve_to(m_cr, X(0.72), Y(0.52), X(0.72), Y(0.8), X(0.28), Y(0.76));
        break;
    case Glyph::Gear:
        circle(0.5, 0.5, 0.2);
        cairo_stroke(m_cr);
        // Six teeth, 60 degrees apart, reach from 0.24 to 0.34 of the width around the centre.
        // Both axes use the width, which keeps the ring of teeth round. Hub and teeth are stroked
        // here already, so the common stroke after the switch finds an empty path and adds
        // nothing.
        for (int k = 0; k < 6; ++k) {
            double a = k * M_PI / 3;
            cairo_move_to(m_cr, X(0.5) + 0.24 * b.w * std::cos(a), Y(0.5) + 0.24 * b.w * std::sin(a));
            cairo_line_to(m_cr, X(0.5) + 0.34 * b.w * std::cos(a), Y(0.5) + 0.34 * b.w * std::sin(a));
            cairo_stroke(m_cr);
        }
        break;
    case Glyph::Folder:
        move(0.16, 0.76), line(0.16, 0.26), line(0.42, 0.26), line(0.5, 0.36), line(0.84, 0.36), line(0.84, 0.76);
        cairo_close_path(m_cr);
        break;
    case Glyph::Pencil:
        move(0.22, 0.78), line(0.3, 0.52), line(0.7, 0.14), line(0.86, 0.3), line(0.46, 0.68);
        cairo_close_path(m_cr);
        break;
    case Glyph::Clock:
        circle(0.5, 0.5, 0.32);
        move(0.5, 0.3), line(0.5, 0.52), line(0.68, 0.62);
        break;
    case Glyph::Spark:
        glyph_spark(GlyphPen{m_cr, b});
        break;
    case Glyph::Tag:
        glyph_tag(GlyphPen{m_cr, b});
        break;
    case Glyph::Server:
        glyph_server(GlyphPen{m_cr, b});
        break;
    case Glyph::Database:
        glyph_database(GlyphPen{m_cr, b});
        break;
    }
    cairo_stroke(m_cr);
    cairo_restore(m_cr);
}

// The gradient goes from the given colour to a mix of it with white. The glyph is inset by 16 % on
// each side: in a 28 px chip it starts 4.48 px in and is 19.04 px wide. It gets the logical box,
// since draw_glyph does the mirroring.
void App::draw_icon_chip(Glyph g, const RectF& box, const std::string& color) {
    fill_round_rect_gradient(box, 0.26 * box.w, color, mix_hex(color, kWhite, 0.72), 1);
    draw_glyph(g, RectF{box.x + 0.16f * box.w, box.y + 0.16f * box.h, 0.68f * box.w, 0.68f * box.h}, kWhiteRgb);
}

// =============================================================================
// Frame
// =============================================================================

void App::add_target(const RectF& rect, Act act, int index) { m_targets.push_back({mirror(rect), act, index}); }

namespace {

// Targets recorded since `from` are cut to what the clip region shows, so that a row
// scrolled out of sight cannot be clicked through a neighbouring region.
void clip_targets(std::vector<App::HitTarget>& targets, size_t from, const RectF& clip) {
    // Kept targets are moved down in place. out never runs ahead of i, so no entry is overwritten
    // before it has been read, and the order, which decides who wins under the pointer, stays the
    // same. Entries before `from` are not touched. The clip must be in window coordinates, like
    // the stored rectangles.
    size_t out = from;
    for (size_t i = from; i < targets.size(); ++i) {
        RectF r = targets[i].rect;
        float x0 = std::max(r.x, clip.x), y0 = std::max(r.y, clip.y);
        float x1 = std::min(r.x + r.w, clip.x + clip.w), y1 = std::min(r.y + r.h, clip.y + clip.h);
        // Targets that merely touch the edge have no area left and are dropped. One from y = 30 to
        // 76 under a clip that begins at 46 keeps the part from 46 to 76.
        if (x1 <= x0 || y1 <= y0) continue;
        targets[out] = targets[i];
        targets[out++].rect = RectF{x0, y0, x1 - x0, y1 - y0};
    }
    targets.resize(out);
}

} // namespace

// Toolbar and footer have fixed heights, and the sidebar takes 34 % of the width up to 268. A
// window of 1000 by 700 gives a body 580 high, a sidebar of 268 and 732 for the content; at 600
// wide the sidebar is 204. Below a height of 120 the body becomes 0 instead of negative.
void App::compute_layout() {
    float W = static_cast<float>(m_width), H = static_cast<float>(m_height);
    float bh = std::max(H - 46 - 74, 0.0f);
    float sw = std::min(std::max(0.34f * W, 0.0f), 268.0f);
    m_r_toolbar = RectF{0, 0, W, 46};
    m_r_footer = RectF{0, H - 74, W, 74};
    m_r_sidebar = RectF{0, 46, sw, bh};
    m_r_content = RectF{sw, 46, W - sw, bh};
}

// The context and the reading direction are set before any primitive runs, because all of them
// depend on both. Targets are rebuilt from nothing in each frame, so they match what is on screen.
// The overlay must come last: it covers the page and discards the targets recorded so far.
void App::draw_all(cairo_t* cr) {
    m_cr = cr;
    m_rtl = I18n::instance().is_rtl();
    m_targets.clear();
    compute_layout();
    fill_rect(RectF{0, 0, static_cast<float>(m_width), static_cast<float>(m_height)}, m_palette.window);
    draw_toolbar();
    draw_sidebar();
    draw_content();
    draw_footer();
    if (m_overlay != Overlay::None) draw_overlay();
}

void App::draw_content() {
    const RectF c = m_r_content;
    if (c.empty()) return;
    // Remembers where the content's own targets begin, so that the cut after painting leaves those
    // of the toolbar and sidebar alone.
    size_t first_target = m_targets.size();
    cairo_save(m_cr);
    RectF mc = mirror(c);
    cairo_rectangle(m_cr, mc.x, mc.y, mc.w, mc.h);
    cairo_clip(m_cr);
    // An empty selection means the overview, and "__manual__" is reserved for the manual list. Any
    // other value is taken as a category id, so no category may use that name.
    if (m_selection.empty()) draw_overview();
    else if (m_selection == "__manual__") draw_manual_list();
    else draw_category_detail();
    cairo_restore(m_cr);
    clip_targets(m_targets, first_target, mc);

    // m_content_height was set by the page just painted, so this part has to follow it. Content
    // that fits gets no scrollbar.
    if (m_content_height <= c.h) return;
    double tl = c.h - 12;
    // The thumb's share of the track equals the visible share of the content, but at least 28 px.
    // With 500 px visible of 2000, the track is 488 and the thumb 122. At the furthest scroll,
    // 1500, it has moved 366 px, so it ends exactly at the end of the track.
    double thumb = std::max(tl * c.h / m_content_height, 28.0);
    double top = c.y + 6 + (tl - thumb) * m_scroll / std::max(m_content_height - c.h, 1.0);
    fill_round_rect(RectF{c.x + c.w - 8, static_cast<float>(top), 4, static_cast<float>(thumb)}, 2, m_palette.text,
                    0.22);
}

// =============================================================================
// Toolbar
// =============================================================================

void App::draw_toolbar() {
    const RectF t = m_r_toolbar;
    fill_rect(t, m_palette.bar);
    draw_hairline(t.y + 46, 0, m_width);
    draw_icon_chip(Glyph::Gear, RectF{13.2f, t.y + 10, 26, 26}, kBrand1);
    draw_label("Vornix", Font::Title, RectF{47.2f, t.y, static_cast<float>(measure_text("Vornix", Font::Title)), 46},
               m_palette.text);

    struct Button {
        const char* label;
        bool primary;
        bool enabled;
        Act act;
    };
    // While a scan or a deletion runs, Rescan gives way to Cancel, so the toolbar offers no second
    // scan in the meantime. Cancel looks enabled only as long as no deletion is under way.
    const bool busy = m_scanning || m_cleaning;
    const Button buttons[] = {
        {"About", false, true, Act::About},
        {"Settings", m_overlay == Overlay::Settings, true, Act::AppMenu},
        busy ? Button{"Cancel", false, !m_cleaning, Act::CancelScan} : Button{"Rescan", false, true, Act::Rescan},
    };
    // Buttons are laid out from the right, so the first entry of the array is the outermost. In a
    // window 1000 wide the first ends at 986.8; with a label of 40 px it is 66 wide and starts at
    // 920.8, and the next one ends 8 px before that.
    double right = m_width - 13.2;
    for (const Button& b : buttons) {
        std::string label = tr(b.label);
        double x = right - (measure_text(label, Font::Body) + 26);
        add_target(draw_button(x, t.y + 8, label, b.primary, b.enabled), b.act, 0);
        right = x - 8;
    }
}

// =============================================================================
// Sidebar
// =============================================================================

namespace {

// Counts the selected items of one category.
int selected_in(const CatState& s) {
    // Walks the items, so the caller must hold m_mutex, as draw_sidebar does.
    return static_cast<int>(std::count_if(s.items.begin(), s.items.end(), [](const Item& it) { return it.selected; }));
}

} // namespace

void App::draw_sidebar() {
    const RectF s = m_r_sidebar;
    if (s.empty()) return;
    const float x0 = s.x, iw = s.w - 20;
    fill_rect(s, m_palette.bar);
    draw_hairline(s.y, x0, x0 + s.w);
    fill_rect(RectF{x0 + s.w - 1, s.y, 1, s.h}, m_palette.divider);

    size_t first_target = m_targets.size();
    cairo_save(m_cr);
    RectF ms = mirror(s);
    cairo_rectangle(m_cr, ms.x, ms.y, ms.w, ms.h);
    cairo_clip(m_cr);
    // Held until the function returns, because the rows read m_cats and m_manual while a scan may
    // replace them. The totals and groups are asked for with the lock held; std::mutex is not
    // recursive, so those functions must not take it themselves.
    std::lock_guard<std::mutex> lock(m_mutex);

    // A running position, moved up by the scroll offset. Each row is drawn at y and then advances
    // it, so adding or resizing a row shifts all that follow without further changes.
    float y = s.y + 8 - static_cast<float>(m_sidebar_scroll);
    auto row_background = [&](const RectF& row, bool current, const std::string& tint, double alpha, bool hover) {
        if (current) fill_round_rect(row, 9, tint, alpha);
        else if (hover) fill_round_rect(row, 9, m_palette.text, 0.05);
    };
    auto badge = [&](const RectF& row, const std::string& number, const std::string& color) {
        float bw = static_cast<float>(measure_text(number, Font::CaptionBold) + 12);
        // The badge is as wide as its number plus 12 and ends 8 px before the row does. Titles
        // next to it are truncated to leave that space free.
        RectF b{row.x + row.w - bw - 8, row.y + 15, bw, 17};
        fill_round_rect(b, 8.5, color, 1);
        draw_label_center(number, Font::CaptionBold, b, kWhite);
    };

    RectF row{x0 + 8, y, iw, 46};
    row_background(row, m_selection.empty(), m_palette.accent, 0.14, m_hover_act == Act::SelectOverview);
    draw_icon_chip(Glyph::Gear, RectF{row.x + 9, row.y + 9, 28, 28}, kBrand1);
    draw_label(tr("Overview"), Font::BodyBold, RectF{row.x + 47, row.y + 6, iw - 55, 20}, m_palette.text);
    draw_label(m_scanning ? tr("scanning …") : ltr(fmt::bytes(total_reclaimable())), Font::Caption,
               RectF{row.x + 47, y + 23, iw - 55, 16}, m_palette.secondary);
    add_target(row, Act::SelectOverview, 0);
    y += 50;

    if (!m_manual.empty()) {
        row = RectF{x0 + 8, y, iw, 46};
        row_background(row, m_selection == "__manual__", kDanger, 0.14, m_hover_act == Act::SelectManual);
        draw_icon_chip(Glyph::Folder, RectF{row.x + 9, row.y + 9, 28, 28}, kDanger);
        draw_label(truncate_to_width(tr("Remove manually"), Font::BodyBold, iw - 90), Font::BodyBold,
                   RectF{row.x + 47, row.y + 6, iw - 90, 20}, m_palette.text);
        draw_label(tr("your file manager can do it"), Font::Caption, RectF{row.x + 47, y + 23, iw - 90, 16},
                   m_palette.secondary);
        badge(row, ltr(fmt::count(static_cast<int64_t>(m_manual.size()))), kDanger);
        add_target(row, Act::SelectManual, 0);
        y += 50;
    }

    for (const VisibleGroup& g : visible_groups()) {
        const std::string c = catalog::group_color(g.group);
        float hy = y + 6;
        // draw_glyph takes a parsed colour, whereas the labels below use the same colour as hex
        // text.
        Rgb rgb;
        hex_to_rgb(c, rgb);
        draw_glyph(catalog::group_glyph(g.group), RectF{x0 + 16, hy + 3, 13, 13}, rgb);
        // Upper-cases by Unicode rules, so accented and non-Latin letters work too. GLib allocates
        // the result, which is freed once the last label using it is drawn.
        gchar* upper = g_utf8_strup(tr(catalog::group_title(g.group)), -1);
        draw_label(truncate_to_width(upper, Font::CaptionBold, (iw - 8) - 80), Font::CaptionBold,
                   RectF{x0 + 35, hy, (iw - 8) - 80, 20}, c);
        g_free(upper);
        if (g.size > 0)
            draw_label_right(ltr(fmt::bytes(g.size)), Font::Caption, RectF{x0 + 16, hy, (iw - 8) - 8, 20},
                             m_palette.secondary);
        y += 26;
        for (int i : g.categories) {
            const CatState& cs = m_cats[static_cast<size_t>(i)];
            row = RectF{x0 + 8, y, iw, 46};
            row_background(row, m_selection == cs.def.id, c, 0.16,
                           m_hover_act == Act::SelectCategory && m_hover_index == i);
            draw_icon_chip(cs.def.glyph, RectF{row.x + 9, row.y + 9, 28, 28}, c);
            int k = selected_in(cs);
            // Only a category with a selection shows a badge, so its 30 px are taken from the text
            // column only then. Otherwise the title may use the full width.
            float tw = iw - 55 - (k >= 1 ? 30 : 0);
            draw_label(truncate_to_width(tr(cs.def.title), Font::Body, tw), Font::Body,
                       RectF{row.x + 47, row.y + 6, tw, 20}, m_palette.text);
            // A category not scanned yet also reads as scanning, so "empty" appears only after a
            // finished scan that found no items.
            std::string second = cs.scanning || !cs.did_scan ? tr("scanning …")
                                 : cs.items.empty()          ? tr("empty")
                                                             : ltr(fmt::bytes(cs.total_size()));
            draw_label(second, Font::Caption, RectF{row.x + 47, y + 23, tw, 16}, m_palette.secondary);
            if (k >= 1) badge(row, ltr(fmt::count(k)), c);
            // The index is the position in m_cats, the same number the hover test above compares
            // with.
            add_target(row, Act::SelectCategory, i);
            y += 46;
        }
        y += 6;
    }
    // Adding the scroll offset back makes the height independent of the current position. With the
    // sidebar at 46, a scroll of 100 and y ending at 446, the result is 446 + 100 - 46 + 10 = 510.
    m_sidebar_height = (y + m_sidebar_scroll) - s.y + 10;
    cairo_restore(m_cr);
    // Rows are recorded at their full size even when they are scrolled out, so they have to be cut
    // to the sidebar. Otherwise a hidden row could take clicks meant for the toolbar or be reached
    // through the footer.
    clip_targets(m_targets, first_target, ms);
}

// =============================================================================
// Footer
// =============================================================================

void App::draw_footer() {
    const RectF f = m_r_footer;
    fill_rect(f, m_palette.bar);
    draw_hairline(f.y, 0, m_width);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Both figures are read under one lock, so the count and the size describe the same selection.
    const int n = selected_count();
    const int64_t s = selected_size();

    draw_label(tr("TO BE FREED"), Font::CaptionBold, RectF{22, f.y + 12, 220, 14}, m_palette.secondary);
    const std::string amount = n >= 1 ? fmt::bytes(s) : "—";
    if (n >= 1) draw_label(ltr(amount), Font::Hero, RectF{22, f.y + 26, 260, 38}, m_palette.accent);
    else draw_label(amount, Font::Hero, RectF{22, f.y + 26, 260, 38}, m_palette.secondary, 0.5);

    double aw = measure_text(amount, Font::Hero);
    // The divider stands at 222 and moves right only for a wide amount. At 150 px, 150 + 30 stays
    // under 200 and gives 222; at 200 px it becomes 200 + 30 + 22 = 252. Everything in the middle
    // of the footer is placed from it.
    float sx = static_cast<float>(aw + 30 > 200 ? aw + 30 + 22 : 222);
    fill_rect(RectF{sx, f.y + 16, 1, f.h - 32}, m_palette.divider);
    float x2 = sx + 18;
    draw_label(I18n::instance().trf("%s item(s) selected", ltr(fmt::count(n)).c_str()), Font::Body,
               RectF{x2, f.y + 18, 320, 20}, m_palette.text);
    RectF second{x2, f.y + 38, 340, 18};
    // A status message takes the place of the total, as both share one line.
    if (!m_status_message.empty())
        draw_label(truncate_to_width(m_status_message, Font::Caption, 340), Font::Caption, second, m_palette.ok_fg);
    else
        draw_label(I18n::instance().trf("found in total: %s", ltr(fmt::bytes(total_reclaimable())).c_str()),
                   Font::Caption, second, m_palette.secondary);

    const std::string label = tr("Delete permanently");
    float bw = static_cast<float>(measure_text(label, Font::Body) + 40);
    RectF button{static_cast<float>(m_width) - 22 - bw, f.y + (74 - 36) / 2.0f, bw, 36};
    // Without a selection the button is painted faded and no target is recorded, so there is
    // nothing to click. Act::Clean is offered only when at least one item is selected.
    if (n >= 1) {
        fill_round_rect_gradient(button, 9, kBrand1, kBrand2);
        draw_label_center(label, Font::Body, button, kWhite);
        add_target(button, Act::Clean, 0);
    } else {
        fill_round_rect(button, 9, m_palette.control, 0.55);
        stroke_round_rect(button, 9, m_palette.control_edge, 1, 0.5);
        draw_label_center(label, Font::Body, button, m_palette.secondary, 0.6);
    }
    const std::string note = tr("deletes immediately");
    float nw = static_cast<float>(measure_text(note, Font::Caption));
    // Ends 16 px before the button. As the button's width follows its translated label, the note
    // moves along with it.
    draw_label(note, Font::Caption, RectF{button.x - nw - 16, f.y, nw, 74}, m_palette.secondary);
}

// =============================================================================
// Overview
// =============================================================================

void App::draw_overview() {
    const RectF c = m_r_content;
    int64_t total;
    bool scanning;
    {
        // The lock covers just these two reads. The cards painted below take m_mutex themselves,
        // and holding it here would deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        total = total_reclaimable();
        scanning = m_scanning;
    }
    if (total == 0) {
        if (scanning) draw_scanning_state(c);
        else draw_empty_state(c);
        // A height equal to the visible area tells draw_content that there is nothing to scroll.
        m_content_height = c.h;
        return;
    }
    // Margins are 22 px on the left and 28 on the right, where the wider one leaves room for the
    // scrollbar. Everything on this page scrolls, so the offset goes into y once and the rest
    // follows.
    float x = c.x + 22, w = c.w - 50, y = c.y + 22 - static_cast<float>(m_scroll);
    draw_hero_card(RectF{x, y, w, 128});
    RectF donut{x, y + 148, w, 268};
    fill_round_rect(donut, 16, m_palette.bar);
    draw_donut(donut);
    double y_end = y + 148 + 288;
    // The card works out its own height, hence the 0, and reports its lower edge through y_end.
    // With nothing to list it leaves y_end as it was, which is 20 px below the donut card, so the
    // page height below is right in both cases.
    draw_top_consumers(RectF{x, static_cast<float>(y_end), w, 0}, y_end);
    m_content_height = (y_end + m_scroll) - c.y + 22;
}

void App::draw_hero_card(const RectF& b) {
    fill_round_rect_gradient(b, 18, kBrand1, kBrand2);
    std::lock_guard<std::mutex> lock(m_mutex);
    const float lw = 0.6f * b.w, lx = b.x + 24;
    draw_label(tr("Storage to reclaim"), Font::Caption, RectF{lx, b.y + 18, lw, 16}, kWhite, 0.88);
    draw_label(ltr(fmt::bytes(total_reclaimable())), Font::Hero, RectF{lx, b.y + 38, lw, 46}, kWhite);
    draw_label(tr("of developer leftovers found on this machine"), Font::Caption, RectF{lx, b.y + 88, lw, 16},
               kWhite, 0.85);

    // The chip is as wide as the wider of its two texts plus 26 and is aligned to the right, 20 px
    // from the card's edge. At 16 and 68, with a height of 44, the two chips stand 8 px apart and
    // leave 16 px free above and below in a card 128 high.
    auto figure = [&](float top, const std::string& value, const std::string& caption) {
        float cw = static_cast<float>(
            std::max(measure_text(caption, Font::Caption), measure_text(value, Font::MonoBold)) + 26);
        RectF chip{b.x + b.w - cw - 20, top, cw, 44};
        fill_round_rect(chip, 12, kWhite, 0.18);
        draw_label_center(value, Font::MonoBold, RectF{chip.x, top + 4, cw, 20}, kWhite);
        draw_label_center(caption, Font::Caption, RectF{chip.x, top + 23, cw, 16}, kWhite, 0.85);
    };
    figure(b.y + 16, ltr(fmt::bytes(safe_reclaimable())), tr("safe to delete"));
    figure(b.y + 68, ltr(fmt::count(selected_count())), tr("selected"));
}

namespace {

struct Slice {
    GroupKind group;
    int64_t size;
    // Points to the catalog's string without copying it.
    const char* color;
};

} // namespace

void App::draw_donut(const RectF& b) {
    std::vector<Slice> slices;
    int64_t T;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // One sum per group, indexed by the enumerator, so _Count must stay the last one. A group
        // value outside the range is skipped instead of writing past the array, and groups without
        // any size get no slice.
        int64_t sums[static_cast<int>(GroupKind::_Count)] = {};
        for (const CatState& cs : m_cats) {
            int g = static_cast<int>(cs.def.group);
            if (g >= 0 && g < static_cast<int>(GroupKind::_Count)) sums[g] += cs.total_size();
        }
        for (int g = 0; g < static_cast<int>(GroupKind::_Count); ++g)
            if (sums[g] > 0) slices.push_back({static_cast<GroupKind>(g), sums[g], catalog::group_color(static_cast<GroupKind>(g))});
        T = total_reclaimable();
    }
    // Guards the divisions by T below.
    if (T <= 0) return;
    // Largest first: the ring starts with it, the legend lists it on top and the centre names it.
    // Groups of equal size keep their fixed order, so they do not swap places from one frame to
    // the next.
    std::stable_sort(slices.begin(), slices.end(), [](const Slice& a, const Slice& z) { return a.size > z.size; });

    // For the usual card, 268 high, D is 220, R is 110 and the hole's radius r is 63.8. A lower
    // card shrinks the ring along with it.
    const double D = std::min(b.h - 48.0, 220.0), R = D / 2, r = 0.58 * R;
    const double lcx = b.x + 24 + R; // logical centre; the ring's own cairo calls use the mirrored one
    const double cx = mirror_x(lcx), cy = b.y + b.h / 2.0;
    // Twelve o'clock. With y pointing down, growing angles run clockwise from here.
    double a = -M_PI / 2;
    for (const Slice& s : slices) {
        double sweep = static_cast<double>(s.size) / static_cast<double>(T) * 2 * M_PI;
        // The gap is taken off both ends of the slice. For a tiny slice it shrinks to a third of
        // the sweep, so a third of it remains visible and the end angle cannot fall before the
        // start.
        double gap = std::min(0.022, sweep / 3);
        Rgb rgb;
        hex_to_rgb(s.color, rgb);
        bool dimmed = m_highlight_group >= 0 && static_cast<int>(s.group) != m_highlight_group;
        cairo_new_path(m_cr);
        // The outer edge is drawn forwards and the inner edge backwards. Cairo joins the two ends
        // with straight lines, which gives a closed piece of the ring.
        cairo_arc(m_cr, cx, cy, R, a + gap, a + sweep - gap);
        cairo_arc_negative(m_cr, cx, cy, r, a + sweep - gap, a + gap);
        cairo_close_path(m_cr);
        cairo_set_source_rgba(m_cr, rgb.r, rgb.g, rgb.b, dimmed ? 0.3 : 1);
        cairo_fill(m_cr);
        // About 6 % of the circle; smaller slices have no room for a number.
        if (sweep > 0.38) {
            // cx is already mirrored, and so is the point computed from it. The label primitive
            // mirrors again, so the box below is turned back with mirror_x first.
            double mid = a + sweep / 2, px = cx + std::cos(mid) * (R + r) / 2, py = cy + std::sin(mid) * (R + r) / 2;
            std::string text = ltr(fmt::bytes_short(s.size));
            float tw = static_cast<float>(measure_text(text, Font::CaptionBold));
            draw_label_center(text, Font::CaptionBold,
                              RectF{static_cast<float>(mirror_x(px)) - tw / 2, static_cast<float>(py - 8), tw, 16},
                              kWhite);
        }
        a += sweep;
    }

    // Text in the hole goes through label primitives, so it is placed from the logical centre lcx.
    // Its box is as wide as the hole.
    const float inner = static_cast<float>(2 * r), ix = static_cast<float>(lcx - r);
    draw_label_center(tr("total"), Font::Caption, RectF{ix, static_cast<float>(cy - 26), inner, 16}, m_palette.secondary);
    draw_label_center(ltr(fmt::bytes_short(T)), Font::Title, RectF{ix, static_cast<float>(cy - 10), inner, 24},
                      m_palette.text);
    draw_label_center(truncate_to_width(tr(catalog::group_title(slices[0].group)), Font::CaptionBold, 1.9 * r),
                      Font::CaptionBold, RectF{ix, static_cast<float>(cy + 14), inner, 16}, slices[0].color);

    const float lx = static_cast<float>(b.x + 24 + D + 28), lw = (b.x + b.w) - lx - 20;
    // Centres heading and rows on the ring: five groups start 5 * 26 / 2 + 12 = 77 px above its
    // centre.
    const float ly = static_cast<float>(cy - slices.size() * 26 / 2.0 - 12);
    draw_label(tr("Usage by area"), Font::BodyBold, RectF{lx, ly, lw, 20}, m_palette.text);
    float ry = ly + 26;
    for (const Slice& s : slices) {
        RectF row{lx - 6, ry, lw + 6, 24};
        if (static_cast<int>(s.group) == m_highlight_group) fill_round_rect(row, 7, s.color, 0.16);
        Rgb rgb;
        hex_to_rgb(s.color, rgb);
        cairo_new_path(m_cr);
        // Drawn with cairo directly, so the centre is mirrored by hand; a circle needs no more
        // than that.
        cairo_arc(m_cr, mirror_x(row.x + 12), row.y + 12, 5, 0, 2 * M_PI);
        cairo_set_source_rgba(m_cr, rgb.r, rgb.g, rgb.b, 1);
        cairo_fill(m_cr);
        draw_label(truncate_to_width(tr(catalog::group_title(s.group)), Font::Body, lw - 156), Font::Body,
                   RectF{row.x + 24, ry, lw - 156, 24}, m_palette.text);
        // Each share is rounded by itself, so the column need not add up to 100: three equal
        // groups show 33 % each.
        int64_t share = std::llround(static_cast<double>(s.size) * 100.0 / static_cast<double>(T));
        draw_label_right(ltr(fmt::count(share) + " %"), Font::Caption, RectF{row.x, ry, row.w - 94, 24},
                         m_palette.secondary);
        draw_label_right(ltr(fmt::bytes(s.size)), Font::MonoBold, RectF{row.x, ry, row.w - 6, 24}, m_palette.text);
        // Here the index is the group's number, the same value that m_highlight_group is compared
        // with.
        add_target(row, Act::LegendEntry, static_cast<int>(s.group));
        ry += 26;
    }
}

void App::draw_top_consumers(const RectF& b, double& y_end) {
    std::vector<int> top;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Each total once: a sort that summed thousands of items per comparison would cost the frame.
        std::vector<int64_t> totals;
        totals.reserve(m_cats.size());
        for (size_t i = 0; i < m_cats.size(); ++i) {
            totals.push_back(m_cats[i].total_size());
            if (totals.back() > 0) top.push_back(static_cast<int>(i));
        }
        // Works on indices into m_cats and leaves the categories where they are. Equal totals stay
        // in the order of m_cats.
        std::stable_sort(top.begin(), top.end(), [&](int a, int z) {
            return totals[static_cast<size_t>(a)] > totals[static_cast<size_t>(z)];
        });
        if (top.size() > 8) top.resize(8);
    }
    // Returns before touching y_end, so the caller's value stands.
    if (top.empty()) return;
    const float n = static_cast<float>(top.size());
    // The heading takes 46 px, each row 52, and 18 remain at the bottom. Eight rows make a card
    // 480 high.
    fill_round_rect(RectF{b.x, b.y, b.w, 64 + 52 * n}, 16, m_palette.bar);
    draw_label(tr("Biggest consumers"), Font::BodyBold, RectF{b.x + 20, b.y + 14, b.w - 40, 22}, m_palette.text);

    // Locked a second time for painting. The list of indices was built under the first lock, and a
    // scan may have changed m_cats in between, hence the range check in the loop.
    std::lock_guard<std::mutex> lock(m_mutex);
    int64_t s1 = 0;
    float ry = b.y + 46;
    for (size_t k = 0; k < top.size(); ++k, ry += 52) {
        int i = top[k];
        if (static_cast<size_t>(i) >= m_cats.size()) continue; // replaced by a new scan meanwhile
        const CatState& cs = m_cats[static_cast<size_t>(i)];
        const int64_t size = cs.total_size();
        // The first row is the largest, and all bars are measured against it, so its own bar is
        // full. Should that row be skipped, s1 stays 0 and the check at the bars avoids a division
        // by zero.
        if (k == 0) s1 = size;
        const std::string c = catalog::group_color(cs.def.group);
        RectF row{b.x + 12, ry, b.w - 24, 48};
        if (m_hover_act == Act::TopConsumer && m_hover_index == i) fill_round_rect(row, 9, m_palette.text, 0.05);
        draw_label(fmt::count(static_cast<int64_t>(k + 1)), Font::CaptionBold, RectF{row.x + 8, ry, 16, 48},
                   m_palette.secondary);
        draw_icon_chip(cs.def.glyph, RectF{row.x + 28, ry + 10, 28, 28}, c);
        float tw = (row.w - 68) - 104;
        draw_label(truncate_to_width(tr(cs.def.title), Font::Body, tw), Font::Body, RectF{row.x + 68, ry + 6, tw, 18},
                   m_palette.text);
        draw_label_right(ltr(fmt::bytes(size)), Font::MonoBold, RectF{row.x, ry + 6, row.w - 10, 18}, m_palette.text);
        draw_bar(RectF{row.x + 68, ry + 30, row.w - 78, 7},
                 s1 > 0 ? static_cast<double>(size) / static_cast<double>(s1) : 0, c);
        add_target(row, Act::TopConsumer, i);
    }
    y_end = b.y + 64 + 52 * n;
}

// Fills whatever area it is given: the whole page on the overview, or the part below the header of
// a category. The 88 px square with radius 44 is a circle behind the gear.
void App::draw_scanning_state(const RectF& b) {
    const float cx = b.x + b.w / 2, cy = b.y + 0.42f * b.h;
    fill_round_rect_gradient(RectF{cx - 44, cy - 44, 88, 88}, 44, kBrand1, kBrand2, 0.2);
    Rgb brand;
    hex_to_rgb(kBrand1, brand);
    draw_glyph(Glyph::Gear, RectF{cx - 22, cy - 22, 44, 44}, brand);
    draw_label_center(tr("Scanning your system …"), Font::Title, RectF{b.x, cy + 54, b.w, 26}, m_palette.text);
    draw_label_center(truncate_to_width(tr("Measuring caches, SDKs and dependency folders …"), Font::Body, b.w - 60),
                      Font::Body, RectF{b.x, cy + 84, b.w, 20}, m_palette.secondary);
}

void App::draw_empty_state(const RectF& b) {
    const float cx = b.x + b.w / 2, cy = b.y + 0.4f * b.h;
    Rgb secondary;
    hex_to_rgb(m_palette.secondary, secondary);
    draw_glyph(Glyph::Box, RectF{cx - 26, cy - 26, 52, 52}, secondary);
    draw_label_center(tr("Nothing found"), Font::Title, RectF{b.x, cy + 40, b.w, 26}, m_palette.text);
    draw_label_center(truncate_to_width(tr("No developer leftovers were found on this machine."), Font::Body, b.w - 60),
                      Font::Body, RectF{b.x, cy + 70, b.w, 20}, m_palette.secondary);
}

// =============================================================================
// Category detail
// =============================================================================

namespace {

// First row whose card (height h, every `step` px from `first_top`) reaches below `top`.
size_t first_visible_row(double first_top, double h, double step, double top) {
    // With cards 96 high every 104 px, a first top of -400 and top = 46, this is 350 / 104,
    // rounded down to 3. That card ends at 8, just out of sight, and card 4 is the first one
    // showing. Starting a row early is harmless, as the clip hides it, while starting late would
    // leave a hole. An unscrolled list gives a negative value and starts at 0.
    double k = std::floor((top - h - first_top) / step);
    return k > 0 ? static_cast<size_t>(k) : 0;
}

} // namespace

void App::draw_category_detail() {
    // A unique_lock, because it must be released early when the selected id matches no category:
    // draw_overview takes m_mutex itself. In all other cases it is held to the end, since s points
    // into m_cats.
    std::unique_lock<std::mutex> lock(m_mutex);
    const CatState* s = current_category();
    if (!s) {
        lock.unlock();
        draw_overview();
        return;
    }
    const RectF c = m_r_content;
    const float x = c.x + 22, w = c.w - 50, y = c.y + 22;
    // The distance from the start of the vector is the category's index. This holds only while s
    // points into m_cats itself, not to a copy.
    const int i = static_cast<int>(s - m_cats.data());
    const std::string color = catalog::group_color(s->def.group);
    const bool busy = s->scanning || !s->did_scan;
    const size_t n = s->items.size();
    // largest starts at 1, so it can serve as the divisor for the bars even when no item has a
    // size.
    int64_t total = 0, largest = 1;
    for (const Item& it : s->items) {
        total += positive(it.size);
        largest = std::max(largest, it.size);
    }

    draw_icon_chip(s->def.glyph, RectF{x, y + 2, 46, 46}, color);
    // 340 px are kept free for the three buttons on the right.
    const float tw = w - 340;
    draw_label(truncate_to_width(tr(s->def.title), Font::Title, tw), Font::Title, RectF{x + 60, y, tw, 26},
               m_palette.text);
    draw_label(truncate_to_width(tr(s->def.subtitle), Font::Body, tw), Font::Body, RectF{x + 60, y + 25, tw, 20},
               m_palette.secondary);
    if (!busy && n > 0) {
        std::string line = I18n::instance().trf("%s entries · %s in total", ltr(fmt::count(static_cast<int64_t>(n))).c_str(),
                                                ltr(fmt::bytes(total)).c_str());
        draw_label(truncate_to_width(line, Font::Caption, tw), Font::Caption, RectF{x + 60, y + 45, tw, 16},
                   m_palette.secondary);
    }
    const std::string open = tr("Open folder");
    float bx = x + w - static_cast<float>(measure_text(open, Font::Body) + 26);
    add_target(draw_button(bx, y + 8, open, false, true), Act::RevealCategory, i);

    const float Lt = y + 70;
    // Without items there is nothing to select, so the two selection buttons below are left out as
    // well. The page height equals the visible area, which means no scrollbar.
    if (n == 0) {
        RectF area{c.x, Lt, c.w, c.y + c.h - Lt};
        if (busy) {
            draw_scanning_state(area);
        } else {
            float top = Lt + 0.35f * area.h;
            draw_label_center(tr("Nothing found"), Font::Title, RectF{x, top, w, 26}, m_palette.text);
            draw_label_center(tr("This folder is empty or does not exist."), Font::Body, RectF{x, top + 30, w, 20},
                              m_palette.secondary);
        }
        m_content_height = c.h;
        return;
    }
    // Continues leftwards from "Open folder": "None" ends up next to it and "Safe ones" beyond,
    // each 8 px apart. They are recorded before first_target is taken, so the cut to the list area
    // leaves them alone.
    for (const auto& b : {std::pair{"None", Act::SelectNone}, std::pair{"Safe ones", Act::SelectAllSafe}}) {
        std::string label = tr(b.first);
        bx -= static_cast<float>(measure_text(label, Font::Body) + 26) + 8;
        add_target(draw_button(bx, y + 8, label, false, true), b.second, 0);
    }

    size_t first_target = m_targets.size();
    // Only the part below the header scrolls. Cards moving up vanish at its upper edge, and their
    // targets are cut to the same rectangle after painting.
    RectF list = mirror(RectF{c.x, Lt, c.w, c.y + c.h - Lt});
    cairo_save(m_cr);
    cairo_rectangle(m_cr, list.x, list.y, list.w, list.h);
    cairo_clip(m_cr);
    const double first_top = Lt - m_scroll;
    // Only rows that can be seen are painted, so the cost of text and shapes does not grow with
    // the length of the list. The loop ends at the first card below the window area.
    for (size_t k = first_visible_row(first_top, 96, 104, c.y); k < n; ++k) {
        double top = first_top + 104.0 * static_cast<double>(k);
        if (top > c.y + c.h) break;
        draw_item_row(s->items[k], static_cast<int>(k), RectF{x, static_cast<float>(top), w, 96}, largest, color);
    }
    cairo_restore(m_cr);
    clip_targets(m_targets, first_target, list);
    // The scroll offset cancels out, leaving header, cards and margin. Ten items give 92 + 1040 +
    // 22 = 1154.
    m_content_height = (first_top + 104.0 * static_cast<double>(n) + m_scroll) - c.y + 22;
}

// The index is the item's position in its category and goes into the target. largest is the size
// that stands for a full bar. The item is read from shared state, so the caller keeps m_mutex
// locked.
void App::draw_item_row(const Item& item, int index, const RectF& b, int64_t largest, const std::string& c) {
    const std::string sc = catalog::safety_color(item.safety);
    fill_round_rect(b, 12, m_palette.bar);
    // Painted as layers: card, light tint when selected, border, then the strip in the safety
    // colour. Their order matters, as each covers part of the one before.
    if (item.selected) fill_round_rect(b, 12, c, 0.1);
    stroke_round_rect(b, 12, item.selected ? c : m_palette.divider, 1, 1);
    fill_round_rect(RectF{b.x + 1, b.y + 10, 4, b.h - 20}, 2, sc);

    RectF box{b.x + 16, b.y + b.h / 2 - 9, 18, 18};
    if (item.selected) {
        fill_round_rect(box, 5, c);
        RectF m = mirror(box); // the tick keeps its shape in right-to-left
        cairo_new_path(m_cr);
        cairo_move_to(m_cr, m.x + 4.5, m.y + 9.5);
        cairo_line_to(m_cr, m.x + 7.5, m.y + 12.5);
        cairo_line_to(m_cr, m.x + 13.5, m.y + 5.5);
        cairo_set_source_rgba(m_cr, 1, 1, 1, 1);
        cairo_set_line_width(m_cr, 2.2);
        cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(m_cr);
    } else {
        fill_round_rect(box, 5, m_palette.control);
        stroke_round_rect(box, 5, m_palette.control_edge, 1.2);
    }

    const float tx = b.x + 46, tw = b.w - 62;
    const std::string size = item.size_known ? ltr(fmt::bytes(item.size)) : "…";
    // The name gets what the size and the optional hint leave. With tw = 500 and a size 60 wide,
    // 432 remain; a hint of 80 px takes 80 + 14 + 8 more, leaving 330. The pill then runs from 338
    // to 432, and the size begins at 440.
    float nw = tw - static_cast<float>(measure_text(size, Font::MonoBold) + 8);
    const std::string keep = tr(item.current_version ? "current — keep" : "newest — keep");
    if (item.keep_hint) nw -= static_cast<float>(measure_text(keep, Font::CaptionBold) + 14 + 8);
    draw_label(truncate_to_width(item.name, Font::BodyBold, nw), Font::BodyBold, RectF{tx, b.y + 8, nw, 20},
               m_palette.text);
    if (item.keep_hint) draw_pill(tx + nw + 8, b.y + 10, keep, Font::CaptionBold, kDanger, 0.16);
    draw_label_right(size, Font::MonoBold, RectF{tx, b.y + 8, tw, 20}, m_palette.text);
    // The item's detail text replaces the path when there is one. It is truncated first and
    // wrapped by ltr afterwards, so the isolate marks stay complete.
    draw_label(ltr(truncate_path_middle(item.detail.empty() ? item.path : item.detail, Font::Mono, tw)), Font::Mono,
               RectF{tx, b.y + 28, tw, 16}, m_palette.secondary);

    const std::string st = tr(catalog::safety_title(item.safety));
    // The bar is shortened by the pill's width and a gap of 12 px, so the pill ends at the right
    // edge of the text column whatever the translated word's length.
    float bw = tw - static_cast<float>(measure_text(st, Font::CaptionBold) + 14) - 12;
    draw_bar(RectF{tx, b.y + 50, bw, 7},
             item.size > 0 && largest > 0 ? static_cast<double>(item.size) / static_cast<double>(largest) : 0, sc);
    draw_pill(tx + bw + 12, b.y + 44, st, Font::CaptionBold, sc, 0.16);

    // A time of zero or less is treated as unknown, and the line is left out.
    if (item.modified > 0) {
        Rgb secondary;
        hex_to_rgb(m_palette.secondary, secondary);
        draw_glyph(Glyph::Pencil, RectF{tx, b.y + 70, 11, 11}, secondary);
        std::string age = I18n::instance().trf("last changed %s", fmt::relative(item.modified).c_str());
        draw_label(truncate_to_width(age, Font::Caption, tw - 15), Font::Caption, RectF{tx + 15, b.y + 66, tw - 15, 16},
                   m_palette.secondary);
    }
    // The whole card toggles the item; the painted checkbox has no target of its own.
    add_target(b, Act::ToggleItem, index);
}

// =============================================================================
// Manual list
// =============================================================================

void App::draw_manual_list() {
    // Held to the end because the loop refers to items inside m_manual.
    std::lock_guard<std::mutex> lock(m_mutex);
    const RectF c = m_r_content;
    const float x = c.x + 22, w = c.w - 50, y = c.y + 22;
    draw_icon_chip(Glyph::Folder, RectF{x, y + 2, 46, 46}, kDanger);
    draw_label(tr("Remove manually"), Font::Title, RectF{x + 60, y, w - 60, 26}, m_palette.text);
    float line_top = y + 26;
    for (const std::string& line :
         wrap_text(tr("These are outside this app's reach — usually because it runs in a sandbox. Your file manager "
                      "has full access: one click opens the location with the item selected."),
                   Font::Body, w - 60)) {
        draw_label(line, Font::Body, RectF{x + 60, line_top, w - 60, 18}, m_palette.secondary);
        line_top += 18;
    }
    // The list starts 14 px below the explanation but not above y + 70. One line ends at y + 44
    // and leaves the minimum in force; two lines end at y + 62, so the list begins at y + 76. Long
    // translations push it further down.
    const float Lt = std::max(y + 70, line_top + 14);

    size_t first_target = m_targets.size();
    RectF list = mirror(RectF{c.x, Lt, c.w, c.y + c.h - Lt});
    cairo_save(m_cr);
    cairo_rectangle(m_cr, list.x, list.y, list.w, list.h);
    cairo_clip(m_cr);
    const std::string show = tr("Show in file manager");
    const float bw = static_cast<float>(measure_text(show, Font::Body) + 30);
    // The text column is the card less 20 px on its left, 14 on its right, the button and a gap of
    // 20. A card of 700 with a button of 150 leaves 496: text runs from 20 to 516 and the button
    // starts at 536.
    const float a = (w - 34) - bw - 20;
    const double first_top = Lt - m_scroll;
    for (size_t k = first_visible_row(first_top, 66, 74, c.y); k < m_manual.size(); ++k) {
        float top = static_cast<float>(first_top + 74.0 * static_cast<double>(k));
        if (top > c.y + c.h) break;
        const Item& it = m_manual[k];
        RectF card{x, top, w, 66};
        fill_round_rect(card, 12, m_palette.bar);
        stroke_round_rect(card, 12, m_palette.divider, 1);
        fill_round_rect(RectF{x + 1, top + 10, 4, 46}, 2, kDanger);
        RectF button{x + w - bw - 14, top + 18, bw, 30};
        fill_round_rect(button, 8, m_palette.control);
        stroke_round_rect(button, 8, m_palette.control_edge, 1);
        draw_label_center(show, Font::Body, button, m_palette.text);
        // Only the button reacts here, not the whole card as in the category list. The index is
        // the position in m_manual.
        add_target(button, Act::OpenManualItem, static_cast<int>(k));

        const std::string size = it.size_known ? ltr(fmt::bytes(it.size)) : "";
        // An unknown size shows nothing here, so the name may use the full column.
        float sw = size.empty() ? 0 : static_cast<float>(measure_text(size, Font::MonoBold) + 10);
        if (!size.empty()) draw_label_right(size, Font::MonoBold, RectF{x + 20, top + 8, a, 20}, m_palette.text);
        draw_label(truncate_to_width(it.name, Font::BodyBold, a - sw), Font::BodyBold, RectF{x + 20, top + 8, a - sw, 20},
                   m_palette.text);
        draw_label(ltr(truncate_path_middle(it.path, Font::Mono, a)), Font::Mono, RectF{x + 20, top + 28, a, 16},
                   m_palette.secondary);
        if (!it.detail.empty())
            draw_pill(x + 20, top + 46, truncate_to_width(it.detail, Font::CaptionBold, a - 10), Font::CaptionBold,
                      kDanger, 0.16);
    }
    cairo_restore(m_cr);
    clip_targets(m_targets, first_target, list);
    m_content_height = (first_top + 74.0 * static_cast<double>(m_manual.size()) + m_scroll) - c.y + 22;
}

// =============================================================================
// Overlays
// =============================================================================

namespace {

// An unset variable and an empty one give the same result, so callers need to test only for an
// empty string.
std::string env_nonempty(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : "";
}

} // namespace

void App::draw_overlay() {
    m_targets.clear(); // nothing of the page below stays clickable
    const RectF all{0, 0, static_cast<float>(m_width), static_cast<float>(m_height)};
    fill_rect(all, "#000000", 0.35);
    // Covers the whole window and is recorded first, so each control of the card, recorded
    // afterwards, takes precedence over it. A click beside the card closes the overlay.
    add_target(all, Act::CloseOverlay, 0);
    switch (m_overlay) {
    case Overlay::About: draw_about(); break;
    case Overlay::Settings: draw_settings(); break;
    case Overlay::Dialog: draw_dialog(); break;
    case Overlay::None: break;
    }
}

// Centred in the window, so mirroring leaves the card where it is and only its contents change
// sides. The callers limit the width to the window's less 60; the height is taken as given.
RectF App::draw_card(float cw, float ch) {
    RectF card{(static_cast<float>(m_width) - cw) / 2, (static_cast<float>(m_height) - ch) / 2, cw, ch};
    fill_round_rect(card, 16, m_palette.bar);
    stroke_round_rect(card, 16, m_palette.divider, 1);
    return card;
}

void App::draw_close_button(const RectF& card, float top) {
    const std::string label = tr("Close");
    float bw = static_cast<float>(measure_text(label, Font::Body) + 34);
    RectF b{card.x + (card.w - bw) / 2, top, bw, 32};
    fill_round_rect_gradient(b, 9, kBrand1, kBrand2);
    draw_label_center(label, Font::Body, b, kWhite);
    add_target(b, Act::CloseOverlay, 0);
}

void App::draw_dialog() {
    const float cw = std::min(static_cast<float>(m_width) - 60, 460.0f), tw = cw - 48;
    // The text is wrapped before the card is drawn, because the number of lines sets its height.
    // Three lines make it 210 high: the text ends at 118 and the buttons start at 162.
    const std::vector<std::string> lines = wrap_text(m_dialog_message, Font::Body, tw);
    const RectF card = draw_card(cw, 150 + 20 * static_cast<float>(lines.size()));
    draw_label(m_dialog_title, Font::Title, RectF{card.x + 24, card.y + 22, tw, 26}, m_palette.text);
    for (size_t k = 0; k < lines.size(); ++k)
        draw_label(lines[k], Font::Body, RectF{card.x + 24, card.y + 58 + 20 * static_cast<float>(k), tw, 20},
                   m_palette.secondary);
    float right = card.x + cw - 24;
    // Runs backwards from the right edge, so the last button in the list is the outermost and the
    // reading order matches the list. The target carries the button's id, not its position.
    for (auto it = m_dialog_buttons.rbegin(); it != m_dialog_buttons.rend(); ++it) {
        float bw = static_cast<float>(measure_text(it->label, Font::Body) + 34);
        RectF b{right - bw, card.y + card.h - 48, bw, 34};
        if (it->destructive) {
            fill_round_rect_gradient(b, 9, kBrand1, kBrand2);
            draw_label_center(it->label, Font::Body, b, kWhite);
        } else {
            fill_round_rect(b, 9, m_palette.control);
            stroke_round_rect(b, 9, m_palette.control_edge, 1);
            draw_label_center(it->label, Font::Body, b, m_palette.text);
        }
        add_target(b, Act::DialogButton, it->id);
        right = b.x - 10;
    }
}

void App::draw_about() {
    const std::string version = env_nonempty("SNAP_VERSION"), revision = env_nonempty("SNAP_REVISION");
    std::string snap_line;
    // Both variables come from the Snap runtime. Without a version the line is omitted, and the
    // card is made 20 px lower to match.
    if (!version.empty())
        snap_line = revision.empty() ? I18n::instance().trf("Snap %s", ltr(version).c_str())
                                     : I18n::instance().trf("Snap %s (Revision %s)", ltr(version).c_str(),
                                                            ltr(revision).c_str());
    const float cw = std::min(static_cast<float>(m_width) - 60, 440.0f);
    const RectF card = draw_card(cw, snap_line.empty() ? 340 : 360);

    // Decoded afresh each time the card is painted, and released again below. A picture that
    // cannot be decoded is left out, while the rest of the card stays in place.
    if (GdkPixbuf* icon = decode_icon()) {
        // Cairo is used directly from here on, so the box is mirrored by hand. The clip to rounded
        // corners is set before moving and scaling, since its path is in window coordinates.
        RectF at = mirror(RectF{card.x + (cw - 72) / 2, card.y + 26, 72, 72});
        cairo_save(m_cr);
        cairo_new_path(m_cr);
        round_rect_path(at, 16);
        cairo_clip(m_cr);
        cairo_translate(m_cr, at.x, at.y);
        // Brings a picture of any size to 72 px; one 512 wide is scaled by 0.140625. The restore
        // below removes both the scale and the clip.
        cairo_scale(m_cr, 72.0 / gdk_pixbuf_get_width(icon), 72.0 / gdk_pixbuf_get_height(icon));
        gdk_cairo_set_source_pixbuf(m_cr, icon, 0, 0);
        cairo_paint(m_cr);
        cairo_restore(m_cr);
        g_object_unref(icon);
    }

    auto line = [&](const std::string& text, Font font, float top, float h, const std::string& color) {
        draw_label_center(text, font, RectF{card.x, top, cw, h}, color);
    };
    line("Vornix", Font::Title, card.y + 114, 26, m_palette.text);
    line(I18n::instance().trf("Version %s (Build %s)", ltr(VORNIX_VERSION).c_str(), ltr(VORNIX_BUILD_NUMBER).c_str()),
         Font::Caption, card.y + 144, 18, m_palette.secondary);
    // A running position for the lines that follow, so the Snap line moves all of them down by 20
    // when it is present.
    float y = card.y + 144;
    if (!snap_line.empty()) {
        y += 20;
        line(snap_line, Font::Caption, y, 18, m_palette.secondary);
    }
    y += 26;
    line(VORNIX_AUTHOR, Font::Body, y, 20, m_palette.text);
    y += 22;
    line(VORNIX_MAKER, Font::Body, y, 20, m_palette.secondary);
    y += 22;
    line(std::string("© ") + VORNIX_YEAR + " " + VORNIX_MAKER, Font::Caption, y, 18, m_palette.secondary);
    y += 24;
    float lw = static_cast<float>(measure_text(VORNIX_WEBSITE, Font::Body));
    // As wide as the text itself, so the empty space on either side of the address is not part of
    // the link.
    RectF link{card.x + (cw - lw) / 2, y, lw, 20};
    draw_label(VORNIX_WEBSITE, Font::Body, link, m_palette.accent);
    add_target(link, Act::LinkWebsite, 0);
    y += 24;
    line(VORNIX_EMAIL, Font::Caption, y, 18, m_palette.secondary);
    draw_close_button(card, card.y + card.h - 46);
}

GdkPixbuf* App::decode_icon() const {
    // The stream reads the embedded bytes in place and gets no function to free them, because they
    // are static data. The caller owns the returned picture and must unref it; it is null when
    // decoding fails, and the reason is not kept.
    GInputStream* in = g_memory_input_stream_new_from_data(icon_data::PNG, sizeof icon_data::PNG, nullptr);
    GdkPixbuf* icon = gdk_pixbuf_new_from_stream(in, nullptr, nullptr);
    g_object_unref(in);
    return icon;
}

void App::draw_settings() {
    const auto langs = I18n::available();
    const bool in_snap = std::getenv("SNAP") != nullptr;
    const float cw = std::min(static_cast<float>(m_width) - 60, 470.0f);
    // Rows of three for all languages plus "Automatic", rounded up by integer division. Eleven
    // languages make twelve entries and 14 / 3 = 4 rows; a twelfth language makes thirteen entries
    // and 15 / 3 = 5 rows.
    const float rows = static_cast<float>((langs.size() + 3) / 3);
    // The Snap hint takes one more line of 18 px, the difference between 350 and 332. It must
    // match the step that yy makes after that hint.
    const RectF card = draw_card(cw, 26 * rows + (in_snap ? 350 : 332) + 76);
    const float X = card.x + 22, IW = cw - 44, Y = card.y;
    const Settings& settings = SettingsStore::instance().get();

    draw_label(tr("Settings"), Font::Title, RectF{X, Y + 20, IW, 26}, m_palette.text);
    auto heading = [&](const char* key, float top) {
        draw_label(tr(key), Font::CaptionBold, RectF{X, top, IW, 16}, m_palette.secondary);
    };

    heading("Appearance", Y + 58);
    struct Choice {
        const char* label;
        int index;
        const char* value;
    };
    float cx = X;
    // index goes into the target and tells the three choices apart in the click handler, so both
    // sides must use the same numbers. value is the text stored in the settings and is compared
    // with the current theme.
    for (const Choice& ch : {Choice{"Automatic", 100, "auto"}, Choice{"Light", 101, "light"}, Choice{"Dark", 102, "dark"}}) {
        std::string label = tr(ch.label);
        RectF b{cx, Y + 80, static_cast<float>(measure_text(label, Font::Body) + 28), 30};
        if (settings.theme == ch.value) {
            fill_round_rect(b, 8, m_palette.accent, 0.18);
            stroke_round_rect(b, 8, m_palette.accent, 1);
        } else {
            fill_round_rect(b, 8, m_palette.control);
            stroke_round_rect(b, 8, m_palette.control_edge, 1);
        }
        draw_label_center(label, Font::Body, b, m_palette.text);
        add_target(b, Act::SettingsTheme, ch.index);
        cx += b.w + 8;
    }

    heading("Projects folder", Y + 124);
    draw_label(ltr(truncate_path_middle(catalog::projects_root(), Font::Mono, cw - 150)), Font::Mono,
               RectF{X, Y + 144, cw - 150, 20}, m_palette.text);
    const std::string choose = tr("Choose …");
    add_target(draw_button(card.x + cw - 22 - (measure_text(choose, Font::Body) + 26), Y + 140, choose, false, true),
               Act::ChooseProjects, 0);
    draw_label(truncate_to_width(tr("Where node_modules, venv and build folders are looked for."), Font::Caption, IW),
               Font::Caption, RectF{X, Y + 168, IW, 16}, m_palette.secondary);

    heading("File manager", Y + 198);
    // Settings are painted again on each frame, so the detected program is remembered instead of
    // being looked up every time. The separate flag is needed because an empty result, nothing
    // found, is valid too. Clearing it makes the next frame detect again.
    if (!m_fm_detected_valid) {
        m_fm_detected = shell_ops::detect_file_manager();
        m_fm_detected_valid = true;
    }
    const std::string test = tr("Test");
    const float test_w = static_cast<float>(measure_text(test, Font::Body) + 26);
    add_target(draw_button(card.x + cw - 22 - test_w, Y + 214, test, false, true), Act::TestFileManager, 0);
    const float dw = (cw - 66) - (test_w + 26);
    const std::string detected = m_fm_detected.empty()
                                     ? tr("None found")
                                     : I18n::instance().trf("%s (system default)", ltr(m_fm_detected).c_str());
    draw_label(truncate_to_width(detected, Font::Body, dw), Font::Body, RectF{X, Y + 218, dw, 20}, m_palette.text);
    draw_command_field(X, Y + 244, IW);

    // Goes through tr and not trf, so the %s stays as written: it shows the user what to type.
    draw_label(truncate_to_width(tr("Empty uses the system default. %s becomes the path."), Font::Caption, IW),
               Font::Caption, RectF{X, Y + 280, IW, 16}, m_palette.secondary);
    float yy = Y + 298;
    if (in_snap) {
        draw_label(truncate_to_width(tr("Has no effect in the Snap — the sandbox cannot start other programs."),
                                     Font::Caption, IW),
                   Font::Caption, RectF{X, yy, IW, 16}, m_palette.warn_fg);
        yy += 18;
    }

    heading("Language", yy + 12);
    const float cw3 = IW / 3, gy = yy + 34;
    const std::string& current = I18n::instance().language();
    // Entry 0 is "Automatic" and entry k stands for langs[k - 1]; the target carries 200 + k, so
    // the handler has to undo both offsets. Entries fill the rows from the left: k = 4 lands in
    // the second column of the second row.
    for (size_t k = 0; k <= langs.size(); ++k) {
        RectF b{X + static_cast<float>(k % 3) * cw3, gy + static_cast<float>(k / 3) * 26, cw3 - 6, 24};
        bool chosen = k == 0 ? current == "auto" : current == langs[k - 1].code;
        if (chosen) fill_round_rect(b, 7, m_palette.accent, 0.18);
        // Languages appear under their own names, untranslated, so users can find theirs whatever
        // the interface currently shows.
        std::string label = k == 0 ? tr("Automatic") : langs[k - 1].native_name;
        draw_label(truncate_to_width(label, Font::Body, cw3 - 18), Font::Body, RectF{b.x + 6, b.y, cw3 - 18, 24},
                   m_palette.text);
        add_target(b, Act::SettingsLang, 200 + static_cast<int>(k));
    }
    draw_close_button(card, card.y + card.h - 44);
}

void App::draw_command_field(float X, float top, float IW) {
    // Once there is text, 30 px go to the clear button: a gap of 6 and its width of 24.
    const float fw = m_fm_text.empty() ? IW : IW - 30;
    RectF field{X, top, fw, 30};
    fill_round_rect(field, 8, m_palette.control);
    if (m_fm_editing) stroke_round_rect(field, 8, m_palette.accent, 1.6);
    else stroke_round_rect(field, 8, m_palette.control_edge, 1);
    add_target(field, Act::EditFileManager, 0);

    const float tx = X + 9, avail = fw - 18;
    // The example command shows only in an empty field that is not being edited, so it cannot be
    // mistaken for input beside the caret.
    if (m_fm_text.empty() && !m_fm_editing) {
        draw_label("nemo %s", Font::Mono, RectF{tx, top + 5, avail, 20}, m_palette.secondary, 0.6);
    } else {
        // Scroll horizontally so that the caret stays visible.
        const size_t caret = std::min(m_fm_caret, m_fm_text.size());
        // Byte offset of the first visible character. It is worked out anew on each frame from the
        // caret alone, so no scroll position has to be stored.
        size_t start = 0;
        while (start < caret && measure_text(m_fm_text.substr(start, caret - start), Font::Mono) > avail - 2) {
            // Moves on by a whole character: after the first byte, the inner loop skips
            // continuation bytes, which have the form 10xxxxxx. For é, stored as C3 A9, the step
            // lands on A9 and goes one further. A cut inside a character would make the rest
            // invalid UTF-8.
            ++start;
            while (start < caret && (static_cast<unsigned char>(m_fm_text[start]) & 0xC0) == 0x80) ++start;
        }
        const std::string shown = m_fm_text.substr(start);
        draw_label(ltr(truncate_to_width(shown, Font::Mono, avail)), Font::Mono, RectF{tx, top + 5, avail, 20},
                   m_palette.text);
        if (m_fm_editing) {
            // Only the text between the first visible character and the caret counts, since that
            // is what lies left of it on screen.
            double to_caret = measure_text(m_fm_text.substr(start, caret - start), Font::Mono);
            // In right-to-left the field is mirrored but the command still reads from left to
            // right, so the distance is taken from the far end. With text 100 wide and the caret
            // 30 into it, the logical position is tx + 68.5; mirroring the 1.5 px bar puts it 30
            // px after the text's left edge.
            double cx = rtl() ? tx + measure_text(shown, Font::Mono) - to_caret - 1.5 : tx + to_caret;
            fill_round_rect(RectF{static_cast<float>(cx), top + 6, 1.5f, 18}, 0.75, m_palette.accent);
        }
    }
    // Present only while there is something to clear, matching the space reserved at the top of
    // this function.
    if (!m_fm_text.empty()) {
        RectF clear{X + fw + 6, top, 24, 30};
        fill_round_rect(clear, 8, m_palette.control);
        stroke_round_rect(clear, 8, m_palette.control_edge, 1);
        draw_label_center("×", Font::Body, clear, m_palette.secondary);
        add_target(clear, Act::ClearFileManager, 0);
    }
}
