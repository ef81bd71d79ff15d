// SPDX-License-Identifier: GPL-3.0-or-later
// Sections: Frame and targets · Right-to-left · Text · Shapes · Controls · Glyphs
#include "painter.h"

#include "i18n.h"
#include "strutil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace {

const Rgb kWhiteRgb{1, 1, 1};

// Font descriptions are built once; the families are the same for every language.
const PangoFontDescription* font_description(Font font) {
    struct Style {
        bool mono;
        double px;
        bool bold;
    };
    // The rows are picked by the numeric value of Font, so their order must follow the enum, and a
    // new font needs a row here and a slot in `descs`.
    static const Style styles[] = {{false, 13, false}, {false, 13, true}, {false, 11, false},
                                   {false, 11, true},  {false, 19, true}, {false, 34, true},
                                   {true, 11.5, false}, {true, 13, true}};
    // Each description is made on first use and kept until the process ends. Nothing locks the
    // table, so calls have to come from one thread at a time.
    static PangoFontDescription* descs[8] = {};
    int i = static_cast<int>(font);
    if (!descs[i]) {
        const Style& s = styles[i];
        PangoFontDescription* d = pango_font_description_new();
        pango_font_description_set_family(d, s.mono ? I18n::mono_font_family() : I18n::instance().ui_font_family());
        // An absolute size is in device units, so the pixel values above do not grow with the font
        // resolution as point sizes would.
        pango_font_description_set_absolute_size(d, s.px * PANGO_SCALE);
        pango_font_description_set_weight(d, s.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        descs[i] = d;
    }
    return descs[i];
}

// First k characters of a valid UTF-8 text.
std::string utf8_head(const std::string& s, long k) {
    // GLib walks k characters without looking for the end of the string, so k must not exceed the
    // length, and the text must have been through su::sanitize_utf8 first.
    return s.substr(0, static_cast<size_t>(g_utf8_offset_to_pointer(s.c_str(), k) - s.c_str()));
}

// Last k characters of a valid UTF-8 text of n characters.
std::string utf8_tail(const std::string& s, long n, long k) {
    // `n` has to be the real character count, because the start is found by walking n - k
    // characters from the front. With k = 0 the result is empty.
    return s.substr(static_cast<size_t>(g_utf8_offset_to_pointer(s.c_str(), n - k) - s.c_str()));
}

// Largest k in [lo, hi] for which fits(k) holds, or lo - 1 when none does. The candidates
// grow with k, so their widths do too: a binary search finds the same k as trying
// each one from the longest down, with a handful of layouts instead of one per character.
template <typename Fits> long largest_fitting(long lo, long hi, Fits fits) {
    // For lo = 1, hi = 6 and widths that fit up to 4: 3 fits, 5 does not, 4 fits, and the range is
    // empty with best = 4. If nothing fits, best is still lo - 1, which callers test for.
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

} // namespace

// Laying out text is most of what a frame costs, and a frame mostly shows the texts of the one
// before it (truncation tries the same candidates again, too). So the layouts of single lines
// are kept by font and text and drawn again as they are; a layout never changes once made.
class Painter::LayoutCache {
public:
    ~LayoutCache() { clear(nullptr); }

    // A layout owned by the cache, valid until the next call.
    PangoLayout* get(const Painter& painter, const std::string& text, Font font) {
        // Layouts belong to the context they were made with. After set_pango brings another one,
        // the first request drops all the old ones.
        if (painter.m_pango != m_context) clear(painter.m_pango);
        // The same text lays out differently under the other base direction.
        std::string key{static_cast<char>(font), painter.m_rtl ? 'r' : 'l'};
        // Font and direction take exactly one byte each in front of the text, so two different
        // requests cannot run together into the same key.
        key += text;
        auto it = m_layouts.find(key);
        if (it != m_layouts.end()) return it->second;
        // A full cache is emptied as a whole, which needs no record of what was used last; the
        // texts still on screen are laid out again as they are asked for. This is also why a
        // layout must not be held across another call.
        if (m_layouts.size() >= kMaxLayouts) clear(m_context);
        PangoLayout* layout = painter.layout_for(text, font);
        // The reference that layout_for returns passes to the map and is given back in clear().
        m_layouts.emplace(std::move(key), layout);
        return layout;
    }

private:
    // Enough for every text of several screens of rows.
    static constexpr size_t kMaxLayouts = 2048;

    void clear(PangoContext* context) {
        for (auto& entry : m_layouts) g_object_unref(entry.second);
        m_layouts.clear();
        m_context = context;
    }

    // Kept only for comparison with the painter's context; the cache takes no reference of its
    // own.
    PangoContext* m_context = nullptr;
    std::unordered_map<std::string, PangoLayout*> m_layouts;
};

Painter::Painter() : m_layouts(std::make_unique<LayoutCache>()) {}

Painter::~Painter() {
    // The layouts go before the painter gives up its reference to the context they were made from.
    m_layouts.reset();
    if (m_pango) g_object_unref(m_pango);
}

// The painter takes over the caller's reference: it is released when another context replaces it
// and in the destructor. Null is accepted and leaves the painter without a context, in which state
// no text can be laid out. The direction is applied again because a new context does not know it
// yet.
void Painter::set_pango(PangoContext* pango) {
    if (m_pango) g_object_unref(m_pango);
    m_pango = pango;
    set_rtl(m_rtl);
}

void Painter::set_rtl(bool rtl) {
    m_rtl = rtl;
    // Every text takes the interface language's direction as its base, not the direction of its
    // first letter: an Arabic text that starts with "Java" still reads from the right.
    if (m_pango) pango_context_set_base_dir(m_pango, rtl ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
}

void Painter::load_fonts(PangoContext* context) {
    // The loop runs to MonoBold, so that has to stay the last value of Font for every font to be
    // covered.
    for (int f = 0; f <= static_cast<int>(Font::MonoBold); ++f) {
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_text(layout, "Vornix 0123456789 · ÀÉÎÕÜ agyqp", -1);
        pango_layout_set_font_description(layout, font_description(static_cast<Font>(f)));
        int w = 0, h = 0;
        // Pango lays out lazily, so asking for the size is what makes it load the font and shape
        // the sample. The numbers themselves are not used; the gain is that the first frame need
        // not wait for it.
        pango_layout_get_pixel_size(layout, &w, &h);
        g_object_unref(layout);
    }
}

PangoLayout* Painter::cached_layout(const std::string& text, Font font) const {
    return m_layouts->get(*this, text, font);
}

// =============================================================================
// Frame and targets
// =============================================================================

void Painter::begin_frame(cairo_t* cr, double width, double height, bool rtl, Act hover_act, int hover_index) {
    // What is recorded during a frame belongs to that frame only, so the lists start empty here
    // while the layouts stay cached. The cairo context is borrowed. Width and direction have to be
    // set before anything is recorded, since record() and the drawing calls mirror their boxes at
    // once.
    m_cr = cr;
    m_width = width;
    m_height = height;
    set_rtl(rtl);
    m_hover_act = hover_act;
    m_hover_index = hover_index;
    m_section = Section::Page;
    m_targets.clear();
    m_texts.clear();
    m_shortened.clear();
    m_views.clear();
}

namespace {

HitTarget target_of(const RectF& at, const Control& c, Section section) {
    HitTarget t;
    // Both start as the full area in window coordinates. Clipping later narrows `rect`, which
    // takes the pointer, while `bounds` keeps the whole extent.
    t.rect = t.bounds = at;
    t.act = c.act;
    t.index = c.index;
    t.role = c.role;
    t.text = c.text;
    t.state = c.state;
    t.key = c.key;
    t.description = c.description;
    t.tip = c.tip;
    t.value = c.value;
    t.caret = c.caret;
    t.section = section;
    return t;
}

} // namespace

bool Painter::record(const RectF& rect, const Control& control) {
    // Targets are kept in painting order, on which hit_test relies: of two that overlap, the one
    // recorded later wins.
    if (control.act != Act::None) m_targets.push_back(target_of(mirror(rect), control, m_section));
    return hovered(control.act, control.index);
}

void Painter::note(const RectF& rect, Role role, const std::string& text, const std::string& key,
                   const std::string& description, const std::string& tip) {
    if (text.empty()) return;
    // Act::None makes this something to read and not to press. record() would leave such a target
    // out, so it is added to the list here.
    Control c{Act::None, 0, role, text, key};
    c.description = description;
    c.tip = tip;
    m_targets.push_back(target_of(mirror(rect), c, m_section));
}

void Painter::note_texts(size_t first_text, Role role, const std::string& text, const std::string& key,
                         const std::string& description, const std::string& tip) {
    // `first_text` is the text count from before the drawing. When everything drawn since was
    // empty or had no room, no text was added and there is nothing to note.
    if (text.empty() || first_text >= m_texts.size()) return;
    RectF all = m_texts[first_text].rect;
    for (size_t i = first_text + 1; i < m_texts.size(); ++i) {
        const RectF& r = m_texts[i].rect;
        // The right and bottom edges are worked out before x and y move, because they depend on
        // the old ones. Lines at (10, 0, 50, 18) and (10, 18, 70, 18) join to (10, 0, 70, 36).
        const float x1 = std::max(all.x + all.w, r.x + r.w), y1 = std::max(all.y + all.h, r.y + r.h);
        all.x = std::min(all.x, r.x);
        all.y = std::min(all.y, r.y);
        all.w = x1 - all.x;
        all.h = y1 - all.y;
    }
    Control c{Act::None, 0, role, text, key};
    c.description = description;
    c.tip = tip;
    // The texts' extents are in window coordinates already.
    m_targets.push_back(target_of(all, c, m_section));
}

namespace {

// Cuts r to the clip; false when nothing of it shows.
bool cut_to(RectF& r, const RectF& clip) {
    const float x0 = std::max(r.x, clip.x), y0 = std::max(r.y, clip.y);
    const float x1 = std::min(r.x + r.w, clip.x + clip.w), y1 = std::min(r.y + r.h, clip.y + clip.h);
    // Boxes that only touch share no area and count as hidden. In that case `r` keeps its value,
    // which clip_targets uses for controls scrolled out of sight.
    if (x1 <= x0 || y1 <= y0) return false;
    r = RectF{x0, y0, x1 - x0, y1 - y0};
    return true;
}

} // namespace

void Painter::clip_targets(size_t from, const RectF& clip) {
    // The targets from `from` on are those recorded while the clipped area was painted; earlier
    // ones stay untouched. The kept ones move forward in place, in their order, and the rest is
    // cut off at the end.
    size_t out = from;
    for (size_t i = from; i < m_targets.size(); ++i) {
        RectF r = m_targets[i].rect;
        const bool shows = cut_to(r, clip);
        // Texts that the clip hides are of no use to anyone; controls stay for the keyboard.
        if (!shows && m_targets[i].act == Act::None) continue;
        if (out != i) m_targets[out] = std::move(m_targets[i]);
        HitTarget& t = m_targets[out++];
        if (shows) t.rect = r;
        else t.state.showing = false;
    }
    m_targets.resize(out);
}

void Painter::cover_targets() {
    // Only what has been recorded so far is covered. Targets recorded after this call, such as
    // those of something painted on top, take the pointer as usual.
    for (HitTarget& t : m_targets) t.state.showing = false, t.state.covered = true;
}

void Painter::push_view(const RectF& clip) {
    RectF view = clip;
    // A view counts only within the one around it. If the two do not meet, the new view gets no
    // area, and then every box tested against it is out of view. The clip has to be in window
    // coordinates, as the boxes in out_of_view are already mirrored.
    if (!m_views.empty() && !cut_to(view, m_views.back())) view = RectF{clip.x, clip.y, 0, 0};
    m_views.push_back(view);
}

void Painter::pop_view() {
    if (!m_views.empty()) m_views.pop_back();
}

bool Painter::out_of_view(const RectF& b, float reach) const {
    // Without a view nothing is skipped. Views save drawing work but cut nothing themselves: a box
    // that shows in part is painted whole.
    if (m_views.empty()) return false;
    // `reach` widens the box on all sides for ink outside it, such as half a stroke's width, so
    // that such ink is not lost at the edge of the view.
    RectF around{b.x - reach, b.y - reach, b.w + 2 * reach, b.h + 2 * reach};
    return !cut_to(around, m_views.back());
}

void Painter::clip_texts(size_t from, const RectF& clip) {
    size_t out = from;
    for (size_t i = from; i < m_texts.size(); ++i) {
        RectF r = m_texts[i].rect;
        // Hidden texts are dropped altogether, unlike controls in clip_targets, which stay in
        // their list marked as not showing.
        if (!cut_to(r, clip)) continue;
        if (out != i) m_texts[out] = std::move(m_texts[i]);
        m_texts[out++].rect = r;
    }
    m_texts.resize(out);
}

HitTarget Painter::hit_test(double x, double y) const {
    // The search goes on after a match, so the last one stands, which is the one painted on top.
    // Disabled controls are passed over, and a target below them can be hit. With no match the
    // result is a default HitTarget.
    const HitTarget* hit = nullptr;
    for (const HitTarget& t : m_targets)
        if (t.act != Act::None && t.state.sensitive && t.state.showing && t.rect.contains(x, y)) hit = &t;
    return hit ? *hit : HitTarget{};
}

std::string Painter::tip_at(double x, double y) const {
    // Disabled controls count here, unlike in hit_test, so a button that cannot be pressed can
    // still explain itself. A control without a tip hides the tip of whatever lies below it, and
    // the result is then empty.
    const HitTarget* hit = nullptr;
    for (const HitTarget& t : m_targets)
        if (t.state.showing && t.rect.contains(x, y) && (t.act != Act::None || !t.tip.empty())) hit = &t;
    return hit ? hit->tip : std::string();
}

// =============================================================================
// Right-to-left
// =============================================================================

RectF Painter::mirror(const RectF& r) const {
    if (!rtl()) return r;
    // In a window 800 wide, a box at x = 20 with width 100 moves to 680, so the gap of 20 is now
    // on the right. Applying it twice gives the first box again, so a box must be mirrored exactly
    // once.
    return RectF{static_cast<float>(m_width) - r.x - r.w, r.y, r.w, r.h};
}

double Painter::mirror_x(double x) const { return rtl() ? m_width - x : x; }

std::string Painter::ltr(const std::string& text) const { return I18n::ltr_isolated(text, rtl()); }

// =============================================================================
// Text
// =============================================================================

PangoLayout* Painter::layout_for(const std::string& text, Font font) const {
    // The caller owns the layout and must release it or hand it to the cache. A context must have
    // been set before.
    PangoLayout* layout = pango_layout_new(m_pango);
    // Names and paths keep the bytes the file system gave; the renderer gets valid UTF-8.
    const std::string shown = su::sanitize_utf8(text);
    pango_layout_set_text(layout, shown.data(), static_cast<int>(shown.size()));
    pango_layout_set_font_description(layout, font_description(font));
    // With automatic direction on, Pango would go by the first strong letter of the text and
    // ignore the base that set_rtl gave the context.
    pango_layout_set_auto_dir(layout, FALSE);
    return layout;
}

double Painter::measure_text(const std::string& text, Font font) const {
    if (text.empty()) return 0;
    int w = 0, h = 0;
    // The width is in whole pixels. Measuring goes through the cache, so drawing the same text
    // afterwards needs no second layout.
    pango_layout_get_pixel_size(cached_layout(text, font), &w, &h);
    return w;
}

std::vector<RectF> Painter::character_boxes(const std::string& text, Font font, long first, float x, float y) const {
    const std::string drawn = ltr(text);
    PangoLayout* layout = cached_layout(drawn, font);
    // The layout holds the sanitized text, whose length can differ from that of the given bytes.
    // Indexes are held to this length, so that Pango is not asked beyond its end.
    const size_t laid = std::strlen(pango_layout_get_text(layout));
    // The isolate around the text in right-to-left takes no room; the text's bytes follow it.
    const size_t from = std::min(drawn.find(text), drawn.size());
    const long n = g_utf8_strlen(text.c_str(), -1);
    auto at = [&](long k) {
        // Positions outside the text are moved to its nearest end, so `first` may be any number.
        const char* p = g_utf8_offset_to_pointer(text.c_str(), std::clamp(k, 0L, n));
        PangoRectangle r;
        pango_layout_index_to_pos(layout, static_cast<int>(std::min(from + static_cast<size_t>(p - text.c_str()), laid)), &r);
        if (r.width < 0) r.x += r.width, r.width = -r.width; // a right-to-left letter in the text
        return r;
    };
    // The character `first` is placed at x, so characters before it get boxes to the left of x, as
    // in a text that is scrolled sideways.
    const double left = at(first).x;
    std::vector<RectF> boxes;
    // There is one box more than there are characters: the last stands behind the text, where a
    // caret at its end goes. An empty text gives that one box.
    for (long k = 0; k <= n; ++k) {
        const PangoRectangle r = at(k);
        const double scale = PANGO_SCALE;
        boxes.push_back(RectF{static_cast<float>(x + (r.x - left) / scale), static_cast<float>(y + r.y / scale),
                              static_cast<float>(r.width / scale), static_cast<float>(r.height / scale)});
    }
    return boxes;
}

double Painter::font_height(Font font) const {
    int w = 0, h = 0;
    pango_layout_get_pixel_size(cached_layout("Ag", font), &w, &h);
    return h;
}

double Painter::draw_label_rgb(const std::string& text, Font font, const RectF& box, const Rgb& color,
                               double alpha) {
    if (text.empty()) return 0;
    RectF b = mirror(box);
    PangoLayout* layout = cached_layout(text, font);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    // The caller may have shortened the text already. Its full form is looked up first, so that
    // the recorded text carries the original and not the shortened one.
    std::string shown = text, full = shortened_from(text);
    // Half a pixel of slack: boxes are often made from the measured width itself.
    if (tw > b.w + 0.5f) {
        shown = truncate_to_width(text, font, b.w);
        // Without any room nothing is drawn and no text is recorded.
        if (shown.empty()) return 0;
        if (full.empty()) full = text;
        layout = cached_layout(shown, font);
        pango_layout_get_pixel_size(layout, &tw, &th);
    }
    // Right-to-left text begins at the right edge of its mirrored box; the height is centred, so a
    // text 16 high in a box of 20 starts 2 lower. It is recorded before the view test, so that
    // note_texts finds texts that are scrolled out of sight as well.
    m_texts.push_back({RectF{rtl() ? b.x + b.w - tw : b.x, b.y + (b.h - th) * 0.5f, static_cast<float>(tw),
                             static_cast<float>(th)},
                       shown, full});
    // Glyphs may reach beyond the measured box by a few pixels (italics, accents).
    if (out_of_view(m_texts.back().rect, 8)) return tw;
    cairo_move_to(m_cr, m_texts.back().rect.x, m_texts.back().rect.y);
    cairo_set_source_rgba(m_cr, color.r, color.g, color.b, alpha);
    pango_cairo_show_layout(m_cr, layout);
    // Moving to the text's place leaves a current point behind, from which a later shape could
    // start with a stray line.
    cairo_new_path(m_cr);
    return tw;
}

std::string Painter::shortened_from(const std::string& text) const {
    auto it = m_shortened.find(text);
    if (it != m_shortened.end()) return it->second;
    // A shortened path or command painted as a left-to-right island.
    const std::string lri = "\xE2\x81\xA6", pdi = "\xE2\x81\xA9";
    // Each isolate mark is three bytes in UTF-8, so more than six bytes means that something
    // stands between the two. The map holds the text without them.
    if (text.size() > 6 && text.compare(0, 3, lri) == 0 && text.compare(text.size() - 3, 3, pdi) == 0) {
        it = m_shortened.find(text.substr(3, text.size() - 6));
        if (it != m_shortened.end()) return it->second;
    }
    return "";
}

double Painter::draw_label(const std::string& text, Font font, const RectF& box, const std::string& color,
                           double alpha) {
    Rgb c;
    // A colour that cannot be read means no drawing, no recorded text and a width of 0.
    if (text.empty() || !hex_to_rgb(color, c)) return 0;
    return draw_label_rgb(text, font, box, c, alpha);
}

double Painter::draw_label_right(const std::string& text, Font font, const RectF& box, const std::string& color,
                                 double alpha) {
    // The box handed on is exactly as wide as the text, so nothing is shortened here: a text wider
    // than `box` reaches out past its left side. Right means the end of the line; mirroring puts
    // it on the left in right-to-left.
    float tw = static_cast<float>(measure_text(text, font));
    return draw_label(text, font, RectF{box.x + box.w - tw, box.y, tw, box.h}, color, alpha);
}

double Painter::draw_label_center(const std::string& text, Font font, const RectF& box, const std::string& color,
                                  double alpha) {
    // A text of 60 in a box of 100 starts 20 in. A wider one sticks out equally on both sides,
    // since its own width is passed on.
    float tw = static_cast<float>(measure_text(text, font));
    return draw_label(text, font, RectF{box.x + (box.w - tw) * 0.5f, box.y, tw, box.h}, color, alpha);
}

std::string Painter::truncate_to_width(const std::string& text, Font font, double max) const {
    if (max <= 0) return "";
    if (measure_text(text, font) <= max) return text;
    const std::string s = su::sanitize_utf8(text);
    // One less than the number of characters, because the whole text plus an ellipsis cannot fit
    // where the text alone did not. A text of nine characters is tried with one to eight of them.
    long n = g_utf8_strlen(s.c_str(), -1) - 1;
    if (n <= 0) return note_shortened("…", text);
    long k = largest_fitting(1, n, [&](long k) { return measure_text(utf8_head(s, k) + "…", font) <= max; });
    // If not even one character fits beside it, the ellipsis stands alone, without a check that it
    // fits.
    return note_shortened(k >= 1 ? utf8_head(s, k) + "…" : "…", text);
}

std::string Painter::truncate_path_middle(const std::string& text, Font font, double max) const {
    if (max <= 0) return "";
    if (measure_text(text, font) <= max) return text;
    const std::string s = su::sanitize_utf8(text);
    long n = g_utf8_strlen(s.c_str(), -1);
    // Up to three characters leave too little for a head and a tail, so the end is cut instead.
    if (n <= 3) return truncate_to_width(text, font, max);
    auto candidate = [&](long keep) {
        // The head gets the odd character: keeping 5 shows three from the front and two from the
        // end. So both the start of a path and its last name stay partly readable.
        long tail = keep / 2;
        return utf8_head(s, keep - tail) + "…" + utf8_tail(s, n, tail);
    };
    long keep = largest_fitting(2, n / 2, [&](long k) { return measure_text(candidate(k), font) <= max; });
    // Below 2 there is no tail to show, and the text is cut at its end like any other.
    return keep >= 2 ? note_shortened(candidate(keep), text) : truncate_to_width(text, font, max);
}

std::string Painter::note_shortened(std::string shown, const std::string& full) const {
    // draw_label_rgb finds the full text through this entry when it is later given only the short
    // form. The entries last until begin_frame clears them.
    m_shortened[shown] = full;
    return shown;
}

std::vector<std::string> Painter::wrap_text(const std::string& text, Font font, double width) const {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    const std::string s = su::sanitize_utf8(text);
    // The width set below would change a cached layout for everyone who draws it, so this one is
    // made fresh. The text is sanitized before, because the line positions are byte offsets into
    // what the layout holds and are used to cut `s`.
    PangoLayout* layout = layout_for(s, font);
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    // Lines break between words, and inside a word only when it is too long for a line, as long
    // paths are.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
        const PangoLayoutLine* line = static_cast<const PangoLayoutLine*>(l->data);
        // A line keeps the space at which it broke, which Pango lets stand past the width; drawn
        // on its own, that space would push the line over and cut its last word.
        std::string text = s.substr(static_cast<size_t>(line->start_index), static_cast<size_t>(line->length));
        while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t')) text.pop_back();
        lines.push_back(std::move(text));
    }
    // The list of lines belongs to the layout, so it is released only after the last line was
    // copied.
    g_object_unref(layout);
    return lines;
}

// =============================================================================
// Shapes
// =============================================================================

void Painter::round_rect_path(const RectF& b, double radius) {
    // Takes window coordinates and does not mirror. The radius is held to half the shorter side: a
    // box of 200 by 10 with radius 8 gets 5 and has fully round ends. A larger radius would make
    // the corners cross.
    double rr = std::min(radius, std::min(b.w, b.h) * 0.5);
    if (rr <= 0.5) {
        cairo_rectangle(m_cr, b.x, b.y, b.w, b.h);
        return;
    }
    // Starts afresh, so that cairo draws no line from an earlier point to the first arc. The arcs
    // then run clockwise from the top right corner, and cairo joins them with the straight sides.
    cairo_new_sub_path(m_cr);
    cairo_arc(m_cr, b.x + b.w - rr, b.y + rr, rr, -M_PI / 2, 0);
    cairo_arc(m_cr, b.x + b.w - rr, b.y + b.h - rr, rr, 0, M_PI / 2);
    cairo_arc(m_cr, b.x + rr, b.y + b.h - rr, rr, M_PI / 2, M_PI);
    cairo_arc(m_cr, b.x + rr, b.y + rr, rr, M_PI, 3 * M_PI / 2);
    cairo_close_path(m_cr);
}

void Painter::fill_rgb(const RectF& box, const Rgb& color, double alpha) {
    RectF b = mirror(box);
    if (out_of_view(b)) return;
    cairo_set_source_rgba(m_cr, color.r, color.g, color.b, alpha);
    cairo_rectangle(m_cr, b.x, b.y, b.w, b.h);
    cairo_fill(m_cr);
}

void Painter::fill_rect(const RectF& box, const std::string& color, double alpha) {
    Rgb c;
    if (hex_to_rgb(color, c)) fill_rgb(box, c, alpha);
}

void Painter::fill_round_rect(const RectF& box, double radius, const std::string& color, double alpha) {
    Rgb c;
    if (!hex_to_rgb(color, c) || out_of_view(mirror(box))) return;
    // Filling takes in everything in the current path, so leftovers of earlier drawing are cleared
    // first.
    cairo_new_path(m_cr);
    round_rect_path(mirror(box), radius);
    cairo_set_source_rgba(m_cr, c.r, c.g, c.b, alpha);
    cairo_fill(m_cr);
}

void Painter::fill_round_rect_gradient(const RectF& box, double radius, const std::string& c1,
                                       const std::string& c2, double alpha) {
    RectF b = mirror(box);
    Rgb a, z;
    if (!hex_to_rgb(c1, a) || !hex_to_rgb(c2, z) || out_of_view(b)) return;
    // The colours run from the top left to the bottom right of the mirrored box, so the gradient
    // keeps its direction in right-to-left.
    cairo_pattern_t* pattern = cairo_pattern_create_linear(b.x, b.y, b.x + b.w, b.y + b.h);
    cairo_pattern_add_color_stop_rgba(pattern, 0, a.r, a.g, a.b, alpha);
    cairo_pattern_add_color_stop_rgba(pattern, 1, z.r, z.g, z.b, alpha);
    cairo_new_path(m_cr);
    round_rect_path(b, radius);
    cairo_set_source(m_cr, pattern);
    cairo_fill(m_cr);
    // The context holds its own reference while the pattern is its source; this gives back the one
    // from creating it.
    cairo_pattern_destroy(pattern);
}

void Painter::stroke_round_rect(const RectF& box, double radius, const std::string& color, double line_width,
                                double alpha) {
    RectF b = mirror(box);
    Rgb c;
    if (!hex_to_rgb(color, c) || out_of_view(b, static_cast<float>(line_width) + 2)) return;
    cairo_set_source_rgba(m_cr, c.r, c.g, c.b, alpha);
    // Cairo centres a line on its path: one pixel wide at x = 10 it would cover 9.5 to 10.5 and
    // look blurred. The inset below moves it to 10.5, where it covers 10 to 11 and stays inside
    // the box.
    cairo_set_line_width(m_cr, line_width);
    // Thin lines fall on whole pixels.
    if (line_width <= 1.5) b = RectF{b.x + 0.5f, b.y + 0.5f, b.w - 1, b.h - 1};
    cairo_new_path(m_cr);
    round_rect_path(b, radius);
    cairo_stroke(m_cr);
}

void Painter::fill_circle(double cx, double cy, double radius, const std::string& color) {
    Rgb c;
    if (!hex_to_rgb(color, c)) return;
    cairo_new_path(m_cr);
    cairo_arc(m_cr, mirror_x(cx), cy, radius, 0, 2 * M_PI);
    cairo_set_source_rgba(m_cr, c.r, c.g, c.b, 1);
    cairo_fill(m_cr);
}

void Painter::draw_hairline(double y, double x0, double x1) {
    Rgb c;
    if (!hex_to_rgb(m_palette.divider, c)) return;
    cairo_set_source_rgba(m_cr, c.r, c.g, c.b, 1);
    cairo_set_line_width(m_cr, 1);
    // A y of 40.7 becomes 40.5, so the line of width 1 fills pixel row 40 exactly and is not
    // spread over two rows.
    double yy = std::floor(y) + 0.5;
    cairo_new_path(m_cr);
    cairo_move_to(m_cr, mirror_x(x0), yy);
    cairo_line_to(m_cr, mirror_x(x1), yy);
    cairo_stroke(m_cr);
}

void Painter::stroke_line(double x0, double y0, double x1, double y1, const std::string& color, double width,
                          double alpha) {
    Rgb c;
    if (!hex_to_rgb(color, c)) return;
    cairo_new_path(m_cr);
    cairo_move_to(m_cr, mirror_x(x0), y0);
    cairo_line_to(m_cr, mirror_x(x1), y1);
    cairo_set_source_rgba(m_cr, c.r, c.g, c.b, alpha);
    cairo_set_line_width(m_cr, width);
    // Round ends reach half the line's width beyond both points.
    cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(m_cr);
}

void Painter::draw_spinner(double cx, double cy, double radius, double seconds, const std::string& color) {
    Rgb c;
    if (!hex_to_rgb(color, c)) return;
    // The line grows with the ring but stays at least 2 wide: a radius of 6 gives 2, a radius of
    // 20 gives 4.4.
    const double x = mirror_x(cx), width = std::max(2.0, radius * 0.22);
    cairo_new_path(m_cr);
    cairo_arc(m_cr, x, cy, radius, 0, 2 * M_PI);
    cairo_set_source_rgba(m_cr, c.r, c.g, c.b, 0.2);
    cairo_set_line_width(m_cr, width);
    cairo_stroke(m_cr);
    // Clockwise in either direction of writing: it shows time, not reading order.
    const double turn = seconds - std::floor(seconds);
    // One turn takes a second, since only the fraction of `seconds` counts. Angle 0 points right
    // in cairo, so a quarter turn is taken off to start at the top: at 12.25 seconds the arc
    // begins at 0 and runs a quarter of the ring, to the bottom.
    const double start = turn * 2 * M_PI - M_PI / 2;
    cairo_new_path(m_cr);
    cairo_arc(m_cr, x, cy, radius, start, start + M_PI / 2);
    cairo_set_source_rgba(m_cr, c.r, c.g, c.b, 1);
    cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(m_cr);
}

void Painter::draw_bar(const RectF& box, double fraction, const std::string& color) {
    fill_round_rect(box, box.h * 0.5, m_palette.text, 0.09);
    // Shares above 1 fill the bar and do not run over it. Zero, negative and undefined shares
    // leave just the track drawn above.
    double fw = fraction > 0 ? box.w * std::min(fraction, 1.0) : 0;
    if (fw <= 0) return;
    // A small positive share stays visible as a stub.
    fw = std::max(fw, 5.0);
    // With a bar of 200, a share of 0.01 would be 2 wide and is drawn 5 wide.
    fill_round_rect(RectF{box.x, box.y, static_cast<float>(fw), box.h}, box.h * 0.5, color, 1);
}

RectF Painter::draw_pill(double x, double y, const std::string& text, Font font, const std::string& color,
                         double fill_alpha, const std::string& surface) {
    // The text has 7 of room on each side. The box is returned unmirrored, so the caller can place
    // the next thing after it in the same coordinates.
    RectF box{static_cast<float>(x), static_cast<float>(y), static_cast<float>(measure_text(text, font) + 14),
              static_cast<float>(font_height(font) + 5)};
    fill_round_rect(box, box.h * 0.5, color, fill_alpha);
    Rgb c, under;
    std::string ink = color;
    // The ink must be readable on what is really seen, which is the pill's translucent fill over
    // the surface below it, so that mix is worked out first. Without a named surface the bar's
    // colour is taken as the ground.
    if (hex_to_rgb(color, c) && hex_to_rgb(surface.empty() ? m_palette.bar : surface, under))
        ink = readable_on(color, rgb_to_hex(over(c, fill_alpha, under)));
    draw_label_center(text, font, box, ink, 1);
    return box;
}

void Painter::draw_image(cairo_surface_t* image, const RectF& box, double radius) {
    if (!image) return;
    RectF at = mirror(box);
    // Clip and scaling hold until the restore; without it they would apply to everything painted
    // afterwards.
    cairo_save(m_cr);
    cairo_new_path(m_cr);
    round_rect_path(at, radius);
    cairo_clip(m_cr);
    cairo_translate(m_cr, at.x, at.y);
    // Width and height are scaled separately, so an image of other proportions than the box is
    // stretched to fill it. The picture itself is not mirrored.
    cairo_scale(m_cr, at.w / cairo_image_surface_get_width(image), at.h / cairo_image_surface_get_height(image));
    cairo_set_source_surface(m_cr, image, 0, 0);
    cairo_paint(m_cr);
    cairo_restore(m_cr);
}

// =============================================================================
// Controls
// =============================================================================
//
// Every control is drawn the same way: record its rectangle with what it is, ask whether the
// pointer is over it, paint. Buttons show no hover state; rows tint themselves.

float Painter::button_width(const std::string& label, const ButtonShape& shape, Font font) const {
    return static_cast<float>(measure_text(label, font) + shape.padding);
}

RectF Painter::button(const RectF& box, double radius, const std::string& label, ButtonFace face,
                      const Control& control, Font font) {
    // A disabled button is recorded too, so that it can be announced and show its tip; hit_test
    // leaves it out by its state.
    record(box, control);
    const bool on = control.state.sensitive;
    const Palette& p = m_palette;
    switch (face) {
    case ButtonFace::Destructive:
        fill_round_rect_gradient(box, radius, brand::kDestructiveFrom, brand::kDestructiveTo, on ? 1 : 0.4);
        draw_label_center(label, font, box, brand::kWhite, on ? 1 : 0.45);
        break;
    case ButtonFace::Ordinary:
    case ButtonFace::Quiet: {
        const double a = on ? 1 : 0.45;
        fill_round_rect(box, radius, p.control, a);
        stroke_round_rect(box, radius, p.control_edge, 1, a);
        draw_label_center(label, font, box, face == ButtonFace::Quiet ? p.secondary : p.text, a);
        break;
    }
    // This face and the next look the same whether the control is enabled or not; the other three
    // fade when it is disabled.
    case ButtonFace::Chosen:
        fill_round_rect(box, radius, p.accent, 0.18);
        stroke_round_rect(box, radius, p.accent, 1);
        draw_label_center(label, font, box, p.text);
        break;
    case ButtonFace::Unavailable:
        fill_round_rect(box, radius, p.control, 0.55);
        stroke_round_rect(box, radius, p.control_edge, 1, 0.5);
        draw_label_center(label, font, box, p.secondary, 0.6);
        break;
    }
    return box;
}

RectF Painter::draw_button(double x, double y, const std::string& label, ButtonFace face, bool enabled,
                           const Control& control) {
    const ButtonShape& shape = layout::kStandardButton;
    // The copy lets `enabled` replace whatever state the given control had, and the label serve as
    // its name when it has none.
    Control c = control;
    c.state.sensitive = enabled;
    if (c.text.empty()) c.text = label;
    return button(RectF{static_cast<float>(x), static_cast<float>(y), button_width(label, shape), shape.height},
                  shape.radius, label, face, c);
}

void Painter::draw_check_box(const RectF& box, bool checked, const std::string& color) {
    if (!checked) {
        fill_round_rect(box, 5, m_palette.control);
        stroke_round_rect(box, 5, m_palette.control_edge, 1.2);
        return;
    }
    fill_round_rect(box, 5, color);
    RectF m = mirror(box); // the tick keeps its shape in right-to-left
    cairo_new_path(m_cr);
    // The tick's points are fixed pixels from the box's corner, reaching 13.5 across and 12.5
    // down. They do not scale, so the box has to be of a matching size, around 18.
    cairo_move_to(m_cr, m.x + 4.5, m.y + 9.5);
    cairo_line_to(m_cr, m.x + 7.5, m.y + 12.5);
    cairo_line_to(m_cr, m.x + 13.5, m.y + 5.5);
    cairo_set_source_rgba(m_cr, 1, 1, 1, 1);
    cairo_set_line_width(m_cr, 2.2);
    cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(m_cr);
}

void Painter::draw_focus_ring(const RectF& r) {
    Rgb c;
    if (!hex_to_rgb(m_palette.focus, c)) return;
    // Two pixels wide, two pixels outside the control, so that it never hides its face or label.
    cairo_save(m_cr);
    cairo_new_path(m_cr);
    // The rectangle is used as it comes, in window coordinates, as recorded targets have it. The
    // path runs 3 outside it, so the line of width 2 covers from 2 to 4 outside.
    round_rect_path(RectF{r.x - 3, r.y - 3, r.w + 6, r.h + 6}, 11);
    cairo_set_source_rgba(m_cr, c.r, c.g, c.b, 1);
    cairo_set_line_width(m_cr, 2);
    cairo_stroke(m_cr);
    cairo_restore(m_cr);
}

void Painter::draw_tooltip(const std::string& text, double x, double y) {
    if (text.empty()) return;
    // The palette's text and bar colours swapped: a dark label in the light palette and the other
    // way round, as tooltips on this desktop look.
    Rgb face, ink;
    if (!hex_to_rgb(m_palette.text, face) || !hex_to_rgb(m_palette.bar, ink)) return;
    // Width and attributes are set on this layout, so it must not come from the cache. The text is
    // not added to the frame's texts either.
    PangoLayout* layout = layout_for(text, Font::Caption);
    pango_layout_set_width(layout, static_cast<int>(std::min(480.0, m_width - 24) * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    // A path broken across lines must not gain hyphens it does not have.
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    // The label gets 8 of room at each side and 5 above and below.
    const double w = tw + 16, h = th + 10;
    // Below and beside the pointer, pulled back inside the window where it would leave it.
    double left = std::max(4.0, std::min(x + 12, m_width - w - 4));
    // In a window 600 high, a label of 30 at y = 570 would end at 620, past 596, so it goes above
    // the pointer, to 532. In a window too low for both places, the next line keeps its top edge
    // visible.
    double top = y + 20 + h > m_height - 4 ? y - h - 8 : y + 20;
    top = std::max(4.0, top);
    cairo_save(m_cr);
    cairo_new_path(m_cr);
    round_rect_path(RectF{static_cast<float>(left), static_cast<float>(top), static_cast<float>(w), static_cast<float>(h)}, 6);
    cairo_set_source_rgba(m_cr, face.r, face.g, face.b, 1);
    cairo_fill(m_cr);
    cairo_move_to(m_cr, left + 8, top + 5);
    cairo_set_source_rgba(m_cr, ink.r, ink.g, ink.b, 1);
    pango_cairo_show_layout(m_cr, layout);
    cairo_restore(m_cr);
    g_object_unref(layout);
}

// =============================================================================
// Glyphs
// =============================================================================

namespace {

// A glyph's pen: fractions of the glyph's box to window coordinates. Glyphs added after the
// first thirteen each draw their path in a function of their own; the caller strokes it.
struct GlyphPen {
    cairo_t* cr;
    // draw_glyph has mirrored this box already. The glyph moves to the other side in
    // right-to-left, but its drawing is not flipped.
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
        cairo_save(cr);
        cairo_translate(cr, x(fx), y(fy));
        // The scale turns a unit circle into the ellipse. It is undone before the caller strokes,
        // as otherwise the line itself would be stretched and uneven in width; the path keeps its
        // shape.
        cairo_scale(cr, rx * b.w, ry * b.h);
        cairo_arc(cr, 0, 0, 1, a0, a1);
        cairo_restore(cr);
    }
};

// A four-pointed sparkle with a small one beside it: models and generated things.
void glyph_spark(const GlyphPen& p) {
    p.move(0.42, 0.16);
    // Each curve bends in towards the middle at about (0.42, 0.52) between two tips, which gives
    // the star its hollow sides.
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
    // A new sub-path keeps cairo from joining the tag's outline to the hole with a line.
    cairo_new_sub_path(p.cr);
    cairo_arc(p.cr, p.x(0.34), p.y(0.34), 0.055 * p.b.w, 0, 2 * M_PI);
}

// Two rack units with their lights: a server on another machine.
void glyph_server(const GlyphPen& p) {
    for (double top : {0.2, 0.54}) {
        cairo_rectangle(p.cr, p.x(0.18), p.y(top), 0.64 * p.b.w, 0.26 * p.b.h);
        // A line of only 0.02 becomes a dot through the round ends that draw_glyph sets.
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
    // The y axis points down, so the angles from 0 to pi are the lower half: only the front edge
    // of these discs shows, while the top one is drawn whole.
    for (double cy : {0.5, 0.74}) {
        cairo_new_sub_path(p.cr);
        p.ellipse_arc(0.5, cy, 0.3, 0.1, 0, M_PI);
    }
}

} // namespace

void Painter::draw_glyph(Glyph g, const RectF& box, const std::string& color) {
    Rgb c;
    if (hex_to_rgb(color, c)) draw_glyph(g, box, c);
}

void Painter::draw_glyph(Glyph g, const RectF& box, const Rgb& color) {
    const RectF b = mirror(box);
    // Strokes reach out of the box by at most their width.
    if (out_of_view(b, 4)) return;
    cairo_new_path(m_cr);
    auto X = [&](double f) { return b.x + f * b.w; };
    auto Y = [&](double f) { return b.y + f * b.h; };
    auto move = [&](double fx, double fy) { cairo_move_to(m_cr, X(fx), Y(fy)); };
    auto line = [&](double fx, double fy) { cairo_line_to(m_cr, X(fx), Y(fy)); };
    auto circle = [&](double fx, double fy, double fr) {
        cairo_new_sub_path(m_cr);
        cairo_arc(m_cr, X(fx), Y(fy), fr * b.w, 0, 2 * M_PI);
    };
    // Width, ends and joins of the lines are set for the glyph alone and return to their old
    // values at the restore below.
    cairo_save(m_cr);
    cairo_set_source_rgba(m_cr, color.r, color.g, color.b, 1);
    // A glyph 20 wide gets lines of 1.7. Below about 15 the minimum of 1.3 takes over, so that
    // small glyphs do not turn faint.
    cairo_set_line_width(m_cr, std::max(0.085 * b.w, 1.3));
    cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_ROUND);
    // The cases only add to the path, and the one stroke after the switch paints it. A glyph that
    // strokes on its own leaves an empty path for that last stroke.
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
        // Each diamond is 0.2 high and the next lies 0.2 lower, so the lower tip of one meets the
        // upper tip of the next.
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
        for (int k = 0; k < 6; ++k) {
            double a = k * M_PI / 3;
            // Six teeth stand 60 degrees apart, from 0.24 to 0.34 of the width and so just outside
            // the ring of 0.2. Both directions use the width, which keeps the gear round in a box
            // that is not square.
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

void Painter::draw_icon_chip(Glyph g, const RectF& box, const std::string& color) {
    fill_round_rect_gradient(box, 0.26 * box.w, color, mix_hex(color, brand::kWhite, 0.72), 1);
    // An inset of 0.16 on each side leaves 0.68 for the glyph: in a chip of 40 it starts 6.4 in
    // and is 27.2 wide. The unmirrored box is passed on, because draw_glyph mirrors it itself.
    draw_glyph(g, RectF{box.x + 0.16f * box.w, box.y + 0.16f * box.h, 0.68f * box.w, 0.68f * box.h}, kWhiteRgb);
}
