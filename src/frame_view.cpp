// SPDX-License-Identifier: GPL-3.0-or-later
// Sections: Frame · Toolbar · Sidebar · Footer · Overview · Category detail · Manual list · Overlays
//
// Targets are recorded while painting, in reading order; the last recorded one under the
// pointer wins, so whatever is painted later lies on top for input as well. Every text is placed
// in a box measured from the texts and controls beside it, so no translation runs into another.
#include "frame_view.h"

#include "build_config.h"
#include "evidence.h"
#include "format.h"
#include "i18n.h"
#include "icon_data.h"
#include "in_use.h"
#include "page_view.h"
#include "sandbox_reach.h"
#include "strutil.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include <algorithm>
#include <cmath>

using frame_model::CategoryView;
using frame_model::Page;

namespace L = layout;

// The toolbar and the footer have fixed heights and the band between them gets the rest, held at 0
// in a window lower than both. Sidebar and content split that band at sw, a share of the width
// capped at kSidebarMaxWidth, so they meet without a gap or an overlap. The footer is placed from
// the bottom edge, not from the end of the band.
Regions regions_for(double width, double height) {
    float W = static_cast<float>(width), H = static_cast<float>(height);
    float bh = std::max(H - L::kToolbarHeight - L::kFooterHeight, 0.0f);
    float sw = std::min(std::max(L::kSidebarShare * W, 0.0f), L::kSidebarMaxWidth);
    return Regions{RectF{0, 0, W, L::kToolbarHeight}, RectF{0, L::kToolbarHeight, sw, bh},
                   RectF{sw, L::kToolbarHeight, W - sw, bh}, RectF{0, H - L::kFooterHeight, W, L::kFooterHeight}};
}

// kPageWidthRoom comes off the region's width before the cap is tested. Whatever exceeds
// kPageMaxWidth is split in two halves, so a wide page stays centred: a column 100 pixels too wide
// moves 50 to the right and ends 50 earlier. The pages and the card of unseen places take their x
// and width from here, which keeps their edges aligned.
Column page_column(const RectF& c) {
    Column col{c.x + L::kPageMargin, c.w - L::kPageWidthRoom};
    if (col.w > L::kPageMaxWidth) {
        col.x += (col.w - L::kPageMaxWidth) / 2;
        col.w = L::kPageMaxWidth;
    }
    return col;
}

FrameView::FrameView(Painter& painter, const frame_model::Snapshot& frame, const Regions& regions)
    : p(painter), pal(painter.palette()), s(frame), r(regions) {}

// =============================================================================
// Frame
// =============================================================================

namespace {

// Clips the cairo context to a region given in logical coordinates, and what the painter records
// from here on with it: ended by end(), which drops the clip and cuts targets and texts to it.
class ClipScope {
public:
    // The counts of targets and texts at this moment mark where the scope begins: end() cuts just
    // what was recorded after them. The region is mirrored once here, because cairo and the
    // recorded boxes work in window coordinates, while callers pass logical ones.
    ClipScope(Painter& p, const RectF& region)
        : m_p(p), m_region(p.mirror(region)), m_targets(p.target_count()), m_texts(p.text_count()) {
        // This save is undone by the restore in end(), and push_view() below by pop_view(). The
        // class has no destructor that would do it, so each path through a drawing method has to
        // reach end(); a return in between would leave the clip on for everything painted
        // afterwards.
        cairo_save(p.cr());
        cairo_rectangle(p.cr(), m_region.x, m_region.y, m_region.w, m_region.h);
        cairo_clip(p.cr());
        p.push_view(m_region);
    }
    // The view and the cairo state are put back first, then the targets and texts recorded inside
    // are cut to the region. A row scrolled half under an edge thus reacts only where it shows.
    // The scroll thumbs are painted after this call, so the clip does not touch them.
    void end() {
        m_p.pop_view();
        cairo_restore(m_p.cr());
        m_p.clip_targets(m_targets, m_region);
        m_p.clip_texts(m_texts, m_region);
    }

private:
    Painter& m_p;
    RectF m_region;
    size_t m_targets, m_texts;
};

// A scroll thumb along the right edge of a region whose content is `content` pixels high.
void scroll_thumb(Painter& p, const RectF& region, float inset, double content, double scroll) {
    // Content that fits needs no thumb. Past this test content is greater than the region's
    // height, so the position below is worked out only where there is something to scroll.
    if (content <= region.h) return;
    // The track is the region less 6 pixels at each end. Example: a region 412 high with 1000 of
    // content gives a track of 400 and a thumb of 400 × 412 / 1000 = 164.8. Scrolled to the end
    // (588) the thumb starts 235.2 down the track, so it stops 6 pixels above the region's bottom.
    double tl = region.h - 12;
    // The thumb shrinks as the content grows, but not below 28 pixels, or a very long list would
    // leave a sliver. The track length less this final thumb height is what the scroll position is
    // spread over, so the end of the list still puts the thumb at the end of the track.
    double thumb = std::max(tl * region.h / content, 28.0);
    double top = region.y + 6 + (tl - thumb) * scroll / std::max(content - region.h, 1.0);
    p.fill_round_rect(RectF{region.x + region.w - inset, static_cast<float>(top), 4, static_cast<float>(thumb)}, 2,
                      p.palette().text, 0.22);
}

// The built-in application icon, decoded on first use and kept as a cairo image; null when it
// does not decode.
cairo_surface_t* app_icon() {
    // The initialiser of a static local runs once, so a failed decode is remembered as null too
    // and is not tried again on later frames. The surface is kept until the process ends; callers
    // borrow it and must not destroy it.
    static cairo_surface_t* icon = [] {
        // The stream reads the built-in bytes in place, with no function to free them, since they
        // are static data. The pixbuf is loaded synchronously, so the stream can be released
        // straight after the call, before it is known whether the decode worked.
        GInputStream* in = g_memory_input_stream_new_from_data(icon_data::PNG, sizeof icon_data::PNG, nullptr);
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(in, nullptr, nullptr);
        g_object_unref(in);
        if (!pixbuf) return static_cast<cairo_surface_t*>(nullptr);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gdk_pixbuf_get_width(pixbuf),
                                                              gdk_pixbuf_get_height(pixbuf));
        cairo_t* cr = cairo_create(surface);
        gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
        // With the SOURCE operator the paint copies the pixels together with their alpha instead
        // of blending them onto what the surface holds. The transparent corners of the icon stay
        // transparent that way.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        g_object_unref(pixbuf);
        return surface;
    }();
    return icon;
}

std::string count_text(const Painter& p, int64_t n) { return p.ltr(fmt::count(n)); }
std::string bytes_text(const Painter& p, int64_t n) { return p.ltr(fmt::bytes(n)); }

// The size of a category that is only partly measured, and why: "not measured" when nothing
// of it was.
std::string partial_size(const Painter& p, const frame_model::CategoryView& cv) {
    // A category still being scanned is not partial() and takes this plain form as well; callers
    // that want progress test for it first. Below, a stopped scan is named before a timeout when
    // both flags are set: 0 bytes and stopped reads "not measured · stopped", 2 GB and timed out
    // "at least 2 GB · timed out".
    if (!cv.partial()) return bytes_text(p, cv.size);
    if (cv.size <= 0) return tr(cv.stopped ? "not measured · stopped" : "not measured · timed out");
    return I18n::instance().trf(cv.stopped ? "at least %s · stopped" : "at least %s · timed out",
                                bytes_text(p, cv.size).c_str());
}

} // namespace

// Painting order is also the order of input and of reading, so the overlay comes last. The three
// outputs are written by the parts that work them out: the heights stay as the caller left them
// when their region is empty, and dialog_list is written only while a dialog is open.
void FrameView::draw(double& content_height, double& sidebar_height, frame_model::ListExtent& dialog_list) {
    p.fill_rect(RectF{0, 0, static_cast<float>(p.width()), static_cast<float>(p.height())}, pal.window);
    p.set_section(Section::Toolbar);
    draw_toolbar();
    p.set_section(Section::Sidebar);
    draw_sidebar(sidebar_height);
    p.set_section(Section::Page);
    draw_content(content_height);
    p.set_section(Section::Footer);
    draw_footer();
    // draw_overlay() has to follow the page: it looks among the targets already recorded for the
    // control that opened a menu, and then covers them all. Painted earlier, it would find no
    // opener and the page would lie on top of it.
    if (s.overlay != Overlay::None) {
        p.set_section(Section::Overlay);
        draw_overlay(dialog_list);
    }
}

void FrameView::draw_content(double& content_height) {
    const RectF c = r.content;
    if (c.empty()) return;
    ClipScope clip(p, c);
    // A Category page without an open category falls through to the overview, so
    // draw_category_detail() can index the categories with s.open unchecked. Each of the three
    // pages sets content_height on every path it takes.
    if (s.page == Page::Category && s.open >= 0) draw_category_detail(content_height);
    else if (s.page == Page::Manual) draw_manual_list(content_height);
    else draw_overview(content_height);
    clip.end();
    // The thumb is drawn after the clip has ended and uses the content_height the page has just
    // set, so it matches what this frame shows. It runs along the whole content region, also on
    // pages whose header stays in place while only the rows move.
    scroll_thumb(p, c, 8, content_height, s.scroll);
}

std::string FrameView::progress_line(const CategoryView& cv) const {
    // Until the listing has turned up an item there is nothing to count, and "0 of 0" would look
    // like a result. From the first item on the line reads like "12 of 40 · 3 GB": measured,
    // found, and the bytes measured so far.
    if (cv.progress.found == 0) return tr("scanning …");
    return I18n::instance().trf("%s of %s · %s", count_text(p, static_cast<int64_t>(cv.progress.measured)).c_str(),
                                count_text(p, static_cast<int64_t>(cv.progress.found)).c_str(),
                                bytes_text(p, cv.progress.bytes).c_str());
}

// =============================================================================
// Toolbar
// =============================================================================

void FrameView::draw_toolbar() {
    const RectF t = r.toolbar;
    p.fill_rect(t, pal.bar);
    p.draw_hairline(t.y + L::kToolbarHeight, 0, p.width());
    // The program's own icon, as the About card, the window and the desktop show it.
    p.draw_image(app_icon(), RectF{L::kToolbarEdge, t.y + 10, 26, 26}, 6);
    // The width of the name is measured rather than fixed because the scan progress starts right
    // after it, at the same 47.2 offset plus this width plus 20.
    const float name_w = static_cast<float>(p.measure_text("Vornix", Font::Title));
    p.draw_label("Vornix", Font::Title, RectF{47.2f, t.y, name_w, L::kToolbarHeight}, pal.text);

    struct Button {
        const char* label;
        ButtonFace face;
        bool enabled;
        Act act;
        Role role;
    };
    // The first button changes its meaning with this flag. During a scan or a deletion it is
    // Cancel, otherwise Rescan. Cancel is enabled only while nothing is being deleted, so during a
    // deletion it stands there greyed out instead of offering a new scan.
    const bool busy = s.scanning || s.cleaning;
    const bool settings_open = s.overlay == Overlay::Settings;
    const Button buttons[] = {
        busy ? Button{"Cancel", ButtonFace::Ordinary, !s.cleaning, Act::CancelScan, Role::Button}
             : Button{"Rescan", ButtonFace::Ordinary, true, Act::Rescan, Role::Button},
        {"Settings", settings_open ? ButtonFace::Chosen : ButtonFace::Ordinary, true, Act::AppMenu,
         Role::ToggleButton},
        {"About", ButtonFace::Ordinary, true, Act::About, Role::Button},
    };
    // Laid out from the right edge leftwards, recorded from left to right.
    constexpr int n = 3;
    // The first loop fills both arrays from the last button to the first, since each x depends on
    // the width of the button to its right and widths change with the translation. The second loop
    // reads them forwards, so the keyboard order follows the screen. n has to match the number of
    // entries in buttons.
    std::string labels[n];
    double xs[n];
    double right = p.width() - L::kToolbarEdge;
    for (int i = n - 1; i >= 0; --i) {
        labels[i] = tr(buttons[i].label);
        xs[i] = right - p.button_width(labels[i], L::kStandardButton);
        right = xs[i] - L::kButtonGap;
    }
    for (int i = 0; i < n; ++i) {
        const Button& b = buttons[i];
        p.draw_button(xs[i], t.y + L::kToolbarButtonTop, labels[i], b.face, b.enabled,
                      Control{b.act, 0, b.role, labels[i]}.checked(b.act == Act::AppMenu && settings_open));
    }
    // The progress gets the gap between the program's name and the leftmost button, 20 pixels
    // after the one and 16 before the other. Long button labels in some language shrink this room,
    // and draw_scan_progress() then leaves parts out.
    if (s.scanning) draw_scan_progress(47.2f + name_w + 20, static_cast<float>(xs[0]) - 16);
}

void FrameView::draw_scan_progress(float left, float right) {
    // What fits decides what is shown: below 24 pixels nothing, from 24 to 63 only the spinner,
    // and from 64 on the text as well, because the text starts 24 pixels in and is left out with
    // less than 40 for itself.
    if (right - left < 24) return;
    const RectF t = r.toolbar;
    p.draw_spinner(left + 8, t.y + L::kToolbarHeight / 2, 7, s.clock, pal.accent);
    const int i = s.summary.scanning;
    // Without a category that the scan waits for, the spinner alone tells that work goes on. The
    // index must be tested before it is used, as -1 would turn into a huge number in the cast
    // below.
    if (i < 0) return;
    const CategoryView& cv = s.summary.categories[static_cast<size_t>(i)];
    std::string text = tr(cv.def.title);
    if (cv.progress.found > 0)
        text += " · " + I18n::instance().trnf("%s of %s items measured", static_cast<int64_t>(cv.progress.found),
                                              count_text(p, static_cast<int64_t>(cv.progress.measured)).c_str(),
                                              count_text(p, static_cast<int64_t>(cv.progress.found)).c_str());
    const float x = left + 24;
    if (right - x >= 40) p.draw_label(text, Font::Caption, RectF{x, t.y, right - x, L::kToolbarHeight}, pal.secondary);
}

// =============================================================================
// Sidebar
// =============================================================================

namespace {

// A row's tint: the page that is open in its own colour, else a faint one under the pointer.
void row_background(Painter& p, const RectF& row, bool current, const std::string& tint, double alpha,
                    bool hover) {
    // The open page keeps its own tint under the pointer; the faint hover tint goes to the other
    // rows only. Callers must have recorded the row already, because record() is what tells them
    // whether the pointer is on it.
    if (current) p.fill_round_rect(row, 9, tint, alpha);
    else if (hover) p.fill_round_rect(row, 9, p.palette().text, 0.05);
}

// A count in a coloured capsule at the row's right end; returns its box.
RectF badge(Painter& p, const RectF& row, const std::string& number, const std::string& color) {
    // The same sum as in badge_width(): the number's width plus 12. sidebar_text() reserves room
    // with that function before the badge is painted here, so a change to one has to be made in
    // the other, or a title would run under the badge.
    float bw = static_cast<float>(p.measure_text(number, Font::CaptionBold) + 12);
    RectF b{row.x + row.w - bw - 8, row.y + 15, bw, 17};
    p.fill_round_rect(b, 8.5, color, 1);
    p.draw_label_center(number, Font::CaptionBold, b, ink_on(color));
    return b;
}

// The width a row's texts may take from row x + 47 up to the badge (with a gap) or the row's end.
float text_room(const RectF& row, float badge_width) {
    // 47 is where the texts start beside the icon chip. A row 240 wide without a badge leaves 240
    // - 55 = 185, that is 8 free at the end. With a badge of 20 it leaves 240 - 47 - 20 - 16 =
    // 157: 8 beyond the badge and 8 between it and the text.
    return badge_width > 0 ? row.w - 47 - badge_width - 8 - 8 : row.w - 55;
}

float badge_width(const Painter& p, const std::string& number) {
    return static_cast<float>(p.measure_text(number, Font::CaptionBold) + 12);
}

// The key is empty for the overview and the manual list, which exist once each; a category passes
// its id, which does not change with the language as its title does. Selected marks the page that
// is open and has nothing to do with items ticked for deletion.
Control list_item(Act act, int index, const std::string& text, bool current, const std::string& key = {}) {
    return Control{act, index, Role::ListItem, text, key}.selected(current);
}

// Parts of what a control shows besides its name, as a screen reader reads them.
std::string joined(const std::vector<std::string>& parts) {
    // Empty parts are skipped together with their comma, so callers can pass figures that may be
    // missing without testing each one: "3", "" and "2 GB" give "3, 2 GB". With nothing but empty
    // parts the result is empty.
    std::string out;
    for (const std::string& part : parts)
        if (!part.empty()) out += (out.empty() ? "" : ", ") + part;
    return out;
}

} // namespace

namespace {

// A text wrapped to the room, in at most `most` lines; a longer one ends its last line with "…"
// and sets `cut`.
std::vector<std::string> lines_within(const Painter& p, const std::string& text, Font font, float room, size_t most,
                                      bool& cut) {
    // Most fit: their measure is cached, a wrap is not.
    if (p.measure_text(text, font) <= room + 0.5) return {text};
    // `cut` is only ever set here, not reset. One flag can therefore serve several calls, as it
    // does for a sidebar row's title and second line, but the caller has to start it at false.
    std::vector<std::string> lines = p.wrap_text(text, font, room);
    if (lines.size() > most) {
        // The last line that is kept gets the ellipsis before it is shortened. Where it still
        // fits, the line stays whole with "…" behind it; where it does not, truncate_to_width()
        // makes the room. Either way the reader sees that more text follows.
        lines.resize(most);
        lines.back() = p.truncate_to_width(lines.back() + "…", font, room);
        cut = true;
    }
    // Callers rely on at least one line: the extra height of a row is the number of lines less
    // one, and an unsigned 0 - 1 would give a gigantic row. An empty text therefore becomes one
    // empty line.
    if (lines.empty()) lines.emplace_back();
    return lines;
}

} // namespace

// Everything a row says is worked out here without painting. sidebar_layout() calls it to learn
// how tall the row must be, and the drawing code calls it again for the texts themselves, so the
// height and the lines come from the same measurements and cannot drift apart.
FrameView::SidebarText FrameView::sidebar_text(frame_model::SidebarRow::Kind kind, int index) const {
    using Kind = frame_model::SidebarRow::Kind;
    // The figures come from counted(), so the rows follow the overview's age filter. Both
    // summaries hold the categories in the order of the states, which is why one index may be used
    // in either of them below.
    const frame_model::Summary& sum = counted();
    SidebarText t;
    // A row at the origin is enough, since only its width enters text_room(). It must be the width
    // draw_sidebar() gives its rows, that is the sidebar's less kSidebarRowRoom, or texts would
    // wrap for another width than they are painted in.
    const RectF row{0, 0, r.sidebar.w - L::kSidebarRowRoom, L::kSidebarRowHeight};
    switch (kind) {
    case Kind::Overview: {
        t.title = tr("Overview");
        t.title_font = Font::BodyBold;
        const std::string total = bytes_text(p, sum.totals.reclaimable);
        // A total is shown only once the scan is over, because until then it changes with every
        // category. After a scan that was cut short or timed out somewhere it is a lower bound and
        // reads "at least …".
        t.line = s.scanning           ? std::string(tr("scanning …"))
                 : sum.incomplete > 0 ? I18n::instance().trf("at least %s", total.c_str())
                                      : total;
        // The figures below count only what the overview's filter keeps, and say so.
        if (!s.scanning && s.older_than != ages::kEveryAge)
            t.line += " · " + I18n::instance().trnf("older than %s days", s.older_than, count_text(p, s.older_than).c_str());
        t.room = text_room(row, 0);
        break;
    }
    case Kind::Manual: {
        t.title = tr("Remove manually");
        t.title_font = Font::BodyBold;
        // The badge counts the entries still held back; one whose cause has gone says so itself.
        const int64_t blocked = std::count_if(s.manual.begin(), s.manual.end(), [](const Item& m) { return m.refused; });
        // An empty badge text means no badge: the drawing code tests the string, and the room
        // below is reserved only when there is a number. An entry that is no longer refused stays
        // in the list but does not count here.
        t.badge = blocked > 0 ? count_text(p, blocked) : "";
        t.line = tr(s.sandboxed ? "your file manager can do it" : "see why each one stayed");
        t.room = text_room(row, blocked > 0 ? badge_width(p, t.badge) : 0);
        break;
    }
    case Kind::GroupHeader:
        break;
    case Kind::Category: {
        const CategoryView& cv = sum.categories[static_cast<size_t>(index)];
        t.title = tr(cv.def.title);
        const int k = cv.selected_count;
        t.badge = k >= 1 ? count_text(p, k) : "";
        // While the scan runs, a category after the one it waits for may be measured already.
        if (cv.scanning || (s.scanning && !cv.did_scan)) t.line = progress_line(cv);
        else if (!cv.did_scan) t.line = tr("not scanned");
        else if (cv.item_count == 0) t.line = tr("empty");
        else t.line = partial_size(p, cv);
        t.room = text_room(row, k >= 1 ? badge_width(p, t.badge) : 0);
        // The change since the scan compared with is taken from the unfiltered summary, whatever
        // the filter counts in the line beside it. change_of() reports whether there is a change
        // to show; without one t.change stays empty and the line below gets the full width.
        if (int64_t change = 0; change_of(s.summary.categories[static_cast<size_t>(index)], change)) {
            t.change = p.ltr(fmt::bytes_change(change));
            t.change_color = change_color(change, pal.bar);
        }
        break;
    }
    }
    if (kind == Kind::GroupHeader) return t;
    // The title may take three lines and the figure below it two. The change stands at the right
    // end of the figure's first line, so its width and a gap of 8 come off the room before the
    // figure is wrapped; the title does not share a line with it and keeps the whole room.
    t.title_lines = lines_within(p, t.title, t.title_font, t.room, 3, t.cut);
    const float change_w = t.change.empty() ? 0 : static_cast<float>(p.measure_text(t.change, Font::Caption)) + 8;
    t.line_lines = lines_within(p, t.line, Font::Caption, t.room - change_w, 2, t.cut);
    return t;
}

float FrameView::SidebarText::taller() const {
    // The standard row height already holds one title line and one line below it, so only the
    // lines beyond those count. A title on two lines over a figure on one adds one
    // kSidebarTitlePitch; a row with one of each adds nothing.
    return L::kSidebarTitlePitch * static_cast<float>(title_lines.size() - 1) +
           L::kSidebarLinePitch * static_cast<float>(line_lines.size() - 1);
}

frame_model::SidebarLayout FrameView::sidebar_layout() const {
    // The layout itself knows nothing of fonts; it asks this callback how much each row grows. It
    // works on counted(), as draw_sidebar() does, so that the indices in the rows point into the
    // same summary they were made from.
    return frame_model::sidebar_layout(counted(), !s.manual.empty(), [this](frame_model::SidebarRow::Kind k, int i) {
        return sidebar_text(k, i).taller();
    });
}

// The title's lines from the row's top, then the lines below them.
void FrameView::draw_sidebar_texts(const SidebarText& t, const RectF& row) {
    // The title's lines are placed one pitch apart from a fixed offset in the row. The width is
    // t.room, the same the lines were wrapped to, so a line is not shortened a second time when it
    // is drawn.
    float y = row.y + L::kSidebarTitleTop;
    for (const std::string& line : t.title_lines) {
        p.draw_label(line, t.title_font, RectF{row.x + 47, y, t.room, 20}, pal.text);
        y += L::kSidebarTitlePitch;
    }
    // The second block is placed from the row's top again and not from where the loop ended,
    // because kSidebarLineTop is an offset for a title of one line. Each further title line pushes
    // the block down by one title pitch.
    y = row.y + L::kSidebarLineTop + L::kSidebarTitlePitch * static_cast<float>(t.title_lines.size() - 1);
    // The change and the figure's first line share one line: this text is set against the right
    // end of the box, and the figure was wrapped to what is left beside it.
    if (!t.change.empty()) p.draw_label_right(t.change, Font::Caption, RectF{row.x + 47, y, t.room, 16}, t.change_color);
    for (const std::string& line : t.line_lines) {
        p.draw_label(line, Font::Caption, RectF{row.x + 47, y, t.room, 16}, pal.secondary);
        y += L::kSidebarLinePitch;
    }
}

Control FrameView::SidebarText::tipped(Control c) const {
    // The tooltip gives the title and the line in full, and only when one of them lost its end. A
    // title that merely wraps is complete on the screen and needs none.
    if (cut) c.tip = title + "\n" + line;
    return c;
}

void FrameView::draw_sidebar(double& sidebar_height) {
    using Kind = frame_model::SidebarRow::Kind;
    const RectF sb = r.sidebar;
    if (sb.empty()) return;
    const float x0 = sb.x, iw = sb.w - L::kSidebarRowRoom;
    p.fill_rect(sb, pal.bar);
    p.draw_hairline(sb.y, x0, x0 + sb.w);
    p.fill_rect(RectF{x0 + sb.w - 1, sb.y, 1, sb.h}, pal.divider);

    ClipScope clip(p, sb);
    const frame_model::Summary& sum = counted();
    const frame_model::SidebarLayout layout = sidebar_layout();
    // Rows are laid out from the top of the unscrolled content; subtracting the scroll here turns
    // those positions into places in the window. Everything a row paints is derived from it, so
    // nothing further down may subtract the scroll again.
    const float top = sb.y - static_cast<float>(s.sidebar_scroll);
    for (const frame_model::SidebarRow& sr : layout.rows) {
        // Rows out of view are recorded too, not showing: the keyboard reaches them there.
        const float y = top + sr.top;
        const RectF row{x0 + L::kSidebarRowInset, y, iw, sr.height};
        switch (sr.kind) {
        case Kind::Overview: {
            const SidebarText t = sidebar_text(sr.kind, 0);
            const bool open = s.page == Page::Overview;
            // record() comes before the painting because it returns whether the pointer is on the
            // row, which the background needs. The described text repeats the figure line for
            // screen readers, which get the title as the name.
            const bool hover = p.record(row, t.tipped(list_item(Act::SelectOverview, 0, t.title, open).described(t.line)));
            row_background(p, row, open, pal.accent, 0.14, hover);
            p.draw_icon_chip(Glyph::Gear, RectF{row.x + 9, row.y + 9, 28, 28}, brand::kPink);
            draw_sidebar_texts(t, row);
            break;
        }
        case Kind::Manual: {
            const SidebarText t = sidebar_text(sr.kind, 0);
            const bool open = s.page == Page::Manual;
            const bool hover =
                p.record(row, t.tipped(list_item(Act::SelectManual, 0, t.title, open).described(joined({t.badge, t.line}))));
            row_background(p, row, open, brand::kDanger, 0.14, hover);
            p.draw_icon_chip(Glyph::Folder, RectF{row.x + 9, row.y + 9, 28, 28}, brand::kDanger);
            draw_sidebar_texts(t, row);
            if (!t.badge.empty()) badge(p, row, t.badge, brand::kDanger);
            break;
        }
        case Kind::GroupHeader: {
            // sr.index means something else for each kind of row: here it is a position in the
            // summary's groups, for a category one in its categories. Using it with the wrong list
            // would give a valid but wrong entry without any error.
            const frame_model::GroupView& g = sum.groups[static_cast<size_t>(sr.index)];
            const std::string c = catalog::group_color(g.group);
            const std::string title = tr(catalog::group_title(g.group));
            const std::string size = g.size > 0 ? bytes_text(p, g.size) : "";
            const RectF line{x0 + 16, y, (iw - 8) - 8, sr.height};
            // Screen readers get the title as written: upper case would be spelt out letter by letter.
            p.note(line, Role::Heading, title, catalog::group_key(g.group), size);
            p.draw_glyph(catalog::group_glyph(g.group), RectF{x0 + 16, y + 3, 13, 13}, c);
            // The title ends where the header line ends, or 8 pixels before the size when there is
            // one. A group whose categories have no measured size shows no figure, and its title
            // may then use the whole line.
            float title_end = line.x + line.w;
            if (!size.empty()) {
                p.draw_label_right(size, Font::Caption, line, pal.secondary);
                title_end -= static_cast<float>(p.measure_text(size, Font::Caption)) + 8;
            }
            // Capitals where they fit; a long title keeps its own letters, which take less room.
            gchar* upper = g_utf8_strup(title.c_str(), -1);
            // The room is counted from the title's start, 35 pixels in, after the glyph. The
            // capitals are measured against it first; if they are too wide, the title is drawn as
            // written.
            const float room = title_end - (x0 + 35);
            p.draw_label(p.measure_text(upper, Font::CaptionBold) <= room ? std::string(upper) : title, Font::CaptionBold,
                         RectF{x0 + 35, y, room, sr.height}, readable_on(c, pal.bar));
            // GLib allocated the upper-case copy, so it has to go back through g_free(). The calls
            // above took it as a std::string of their own, so nothing refers to it any more.
            g_free(upper);
            break;
        }
        case Kind::Category: {
            const CategoryView& cv = sum.categories[static_cast<size_t>(sr.index)];
            draw_sidebar_category(cv, sr.index, row, catalog::group_color(cv.def.group));
            break;
        }
        }
    }
    // This is the height of the whole list, margins included, not of the part in view. The thumb
    // below takes it as the content height, in a region one pixel narrower so that it keeps clear
    // of the dividing line at the sidebar's edge.
    sidebar_height = layout.height;
    clip.end();
    scroll_thumb(p, RectF{sb.x, sb.y, sb.w - 1, sb.h}, 6, sidebar_height, s.sidebar_scroll);
}

void FrameView::draw_sidebar_category(const CategoryView& cv, int i, const RectF& row, const std::string& c) {
    const SidebarText t = sidebar_text(frame_model::SidebarRow::Kind::Category, i);
    const int k = cv.selected_count;
    // On the screen the badge shows a bare number in the group's colour. A screen reader would
    // read that number without context, so it gets "3 selected" at the end of the description
    // instead. With nothing selected the part is empty and drops out.
    const std::string picked = k >= 1 ? I18n::instance().trnf("%s selected", k, t.badge.c_str()) : "";
    const bool hover = p.record(row, t.tipped(list_item(Act::SelectCategory, i, t.title, s.open == i, cv.def.id)
                                                  .described(joined({t.line, change_text(s.summary.categories[static_cast<size_t>(i)]), picked}))));
    row_background(p, row, s.open == i, c, 0.16, hover);
    p.draw_icon_chip(cv.def.glyph, RectF{row.x + 9, row.y + 9, 28, 28}, c);
    draw_sidebar_texts(t, row);
    if (k >= 1) badge(p, row, t.badge, c);
}

// =============================================================================
// Footer
// =============================================================================

void FrameView::draw_footer() {
    const RectF f = r.footer;
    p.fill_rect(f, pal.bar);
    p.draw_hairline(f.y, 0, p.width());
    // The footer reads the unfiltered summary on purpose of its role: the age filter changes what
    // the overview counts, not which items are selected. The figures here have to match what the
    // delete button acts on, also for selected items the filter leaves out.
    const frame_model::Totals& totals = s.summary.totals;
    const int n = totals.selected_count;

    // The delete button and its note first: the texts at the left take what they leave.
    const std::string label = tr("Delete permanently");
    const ButtonShape& shape = L::kDeleteButton;
    const float bw = p.button_width(label, shape, Font::BodyBold);
    const RectF button{static_cast<float>(p.width()) - L::kPageMargin - bw,
                       f.y + (L::kFooterHeight - shape.height) / 2.0f, bw, shape.height};
    const std::string note = tr("deletes immediately");
    float nw = static_cast<float>(p.measure_text(note, Font::Caption));
    float note_x = button.x - nw - 16;

    // The amount's line is taller than its box: the heading sits a little higher to leave it room.
    // It is what the deletion frees; where hard links outside the selection keep files, the
    // selection's own size follows the count of items.
    const bool linked = totals.selected_frees != totals.selected_going;
    const bool staying = totals.selected_going != totals.selected_size;
    std::string why = linked ? tr("Files that also have hard links outside the selection stay on the disk.") : "";
    if (staying) why += (why.empty() ? "" : " ") + std::string(tr("Items that are in use or protected stay and are not counted."));
    // The number of texts before drawing is kept so that note_texts() can take everything drawn
    // since as one object for screen readers, with a name and a description of its own. Any text
    // added between the two calls becomes part of that object.
    const size_t amount_texts = p.text_count();
    p.draw_label(tr("TO BE FREED"), Font::CaptionBold, RectF{22, f.y + 10, 220, 14}, pal.secondary);
    // With nothing selected a dash stands in the place of the figure, in the secondary colour,
    // instead of "0 B". The same n decides whether the delete button below is available.
    const std::string amount = n >= 1 ? fmt::bytes(totals.selected_frees) : "—";
    const RectF amount_box{22, f.y + 27, 260, 38};
    if (n >= 1) p.draw_label(p.ltr(amount), Font::Hero, amount_box, pal.accent_text);
    else p.draw_label(amount, Font::Hero, amount_box, pal.secondary);
    p.note_texts(amount_texts, Role::Label, tr("TO BE FREED"), "to-be-freed",
                 n >= 1 ? joined({p.ltr(amount), why}) : "", why);

    double aw = p.measure_text(amount, Font::Hero);
    // The divider stands 30 pixels after the amount, which starts at 22, but not left of 222. An
    // amount 150 wide leaves it at 222; one 200 wide moves it to 252. The minimum keeps the column
    // from jumping while small amounts change.
    float sx = static_cast<float>(aw + 30 > 200 ? aw + 30 + 22 : 222);
    p.fill_rect(RectF{sx, f.y + 16, 1, f.h - 32}, pal.divider);
    const std::string selected =
        linked ? I18n::instance().trnf("%s items selected · %s", n, count_text(p, n).c_str(),
                                       bytes_text(p, totals.selected_size).c_str())
               : I18n::instance().trnf("%s items selected", n, count_text(p, n).c_str());
    // The column reads best up to 340 pixels; a longer line takes what the note leaves.
    const std::string found = bytes_text(p, totals.reclaimable);
    std::string status;
    // The status line has room for one thing and the order of the tests below is its priority: a
    // message about what just happened, then the hint on hard links, then the totals. The hint
    // needs its own flag because its explanation is added to the screen reader's text further
    // down.
    const bool hint = s.status_message.empty() && linked;
    if (!s.status_message.empty()) status = s.status_message;
    else if (hint) status = tr("hard links elsewhere keep the rest");
    else if (s.scanning) status = I18n::instance().trf("found so far: %s", found.c_str());
    // A stopped scan found no more than this, and measured less than there is.
    else if (s.summary.incomplete > 0) status = I18n::instance().trf("found in total: at least %s", found.c_str());
    else status = I18n::instance().trf("found in total: %s", found.c_str());
    const float x2 = sx + 18;
    const double longest = std::max(p.measure_text(selected, Font::Body), p.measure_text(status, Font::Caption));
    // Where the column still needs more, the note beside the button takes two lines.
    std::vector<std::string> note_lines{note};
    // Example with the button at 816, a note 100 wide and x2 at 240: note_x is 700 and the column
    // can have 700 - 16 - 240 = 444. A text of 300 fits. One of 500 does not, so the note is
    // wrapped to 60 at most, moves to 740 or further right, and the column gets at least 484.
    if (longest > note_x - 16 - x2) {
        note_lines = p.wrap_text(note, Font::Caption, nw * 0.6f);
        // The width is taken again from the wrapped lines, as the widest of them is often narrower
        // than the limit they were wrapped to. note_x follows from it, so the note stays 16 pixels
        // from the button.
        nw = 0;
        for (const std::string& line : note_lines) nw = std::max(nw, static_cast<float>(p.measure_text(line, Font::Caption)));
        note_x = button.x - nw - 16;
    }
    // The column is 340 wide, or as wide as its longest line, but it ends 16 pixels before the
    // note in either case. What is still too long after the note was wrapped is shortened below
    // and then has its full text as a tooltip.
    const float room = std::min(std::max(340.0f, static_cast<float>(longest)), note_x - 16 - x2);
    const size_t selection_texts = p.text_count();
    const std::string selected_shown = p.truncate_to_width(selected, Font::Body, room);
    p.draw_label(selected_shown, Font::Body, RectF{x2, f.y + 18, room, 20}, pal.text);
    p.note_texts(selection_texts, Role::Status, selected, "selection",
                 n >= 1 ? joined({tr("TO BE FREED"), p.ltr(amount), why}) : "",
                 selected_shown != selected ? selected : "");
    const RectF second{x2, f.y + 38, room, 18};
    // The same total as the overview's: what the category being measured has so far shows in its row.
    const size_t status_texts = p.text_count();
    p.draw_label(status, Font::Caption, second,
                 s.status_message.empty() ? pal.secondary : s.status_failed ? pal.danger_fg : pal.ok_fg);
    // What a screen reader announces when it changes: the end of a scan, a deletion's result.
    p.note_texts(status_texts, Role::Status,
                 s.scanning   ? std::string(tr("Scanning your system …"))
                 : s.cleaning ? std::string(tr("Deleting …"))
                              : status,
                 "status", "", hint ? why : "");

    // With nothing selected the button is recorded as not sensitive: clicks pass through it, and
    // screen readers find it greyed out.
    p.button(button, shape.radius, label, n >= 1 ? ButtonFace::Destructive : ButtonFace::Unavailable,
             Control{Act::Clean, 0, Role::Button, label}.sensitive(n >= 1).described(note), Font::BodyBold);
    // Each line of the note counts 15 pixels, so the block is centred in the footer whether it has
    // one line or two: half of what the lines leave of the height goes above them.
    float ny = f.y + (L::kFooterHeight - 15 * static_cast<float>(note_lines.size())) / 2;
    for (const std::string& line : note_lines) {
        p.draw_label(line, Font::Caption, RectF{note_x, ny, nw, 15}, pal.secondary);
        ny += 15;
    }
}

// =============================================================================
// Overview
// =============================================================================

void FrameView::draw_overview(double& content_height) {
    const RectF c = r.content;
    // What the user keeps was found too: a home where everything is kept is not empty.
    if (s.summary.totals.found == 0) {
        // Both states here are centred in the region and not moved by the scroll.
        // draw_unseen_places() moves y_end only when it has something to show; otherwise it stays
        // at the region's top and the page is exactly as high as the region, so it does not
        // scroll.
        double y_end = c.y; // moves down only for the card of unseen places
        if (s.scanning) {
            draw_scanning_state(c, s.summary.scanning);
        } else {
            draw_empty_state(c);
            // A sandbox that hides places may be why nothing was found.
            const Column col = page_column(c);
            draw_unseen_places(RectF{col.x, c.y + 0.4f * c.h + L::kEmptyUnseenTop, col.w, 0}, y_end);
        }
        content_height = std::max<double>(c.h, y_end - c.y + L::kPageMargin);
        return;
    }
    const Column col = page_column(c);
    // top already has the scroll taken off, and the filter row, the cards and y_end all build on
    // it. The content height at the end has to add the scroll again, or the page would seem to get
    // shorter as one scrolls down.
    const float x = col.x, w = col.w, top = c.y + L::kPageMargin - static_cast<float>(s.scroll);
    draw_age_filter(RectF{x, top, w, L::kFilterRowHeight});
    const float y = top + L::kFilterRowStep;
    // The filter control is painted before this test, so a filter that keeps nothing can still be
    // changed or switched off from the same page. The test uses `found`, which includes kept
    // items: a page where only those pass the filter is drawn in full.
    if (counted().totals.found == 0) {
        // The filter keeps nothing: the page says so below it.
        const size_t first_text = p.text_count();
        p.draw_label_center(p.truncate_to_width(tr("Nothing was untouched for that long."), Font::Title, w),
                            Font::Title, RectF{x, y + 0.3f * (c.y + c.h - y), w, 26}, pal.text);
        p.note_texts(first_text, Role::Label, tr("Nothing was untouched for that long."), "nothing-older");
        content_height = c.h;
        return;
    }
    draw_hero_card(RectF{x, y, w, L::kHeroHeight});
    // Where the legend's names do not fit beside the ring, the legend goes below it.
    const float beside = std::min(w - 2 * L::kDonutInset - (L::kDonutLabelRoom * 2 + L::kDonutMaxDiameter) - 8,
                                  L::kLegendMaxWidth);
    // `beside` is what the card leaves after its insets, the ring with the room for its labels on
    // both sides and a gap of 8, at most kLegendMaxWidth. A legend that needs more, for its
    // translated names or its sizes, goes below the ring instead of being shortened.
    const bool stacked = legend_width() > beside;
    const float n = static_cast<float>(counted().slices.size());
    // The stacked card holds 24 pixels above and below the ring, 26 for the heading, 26 for each
    // slice and 16 at the end: four slices give the diameter plus 194. draw_donut() and
    // draw_legend() place their parts by the same numbers, so they have to change together.
    const float card_h = stacked ? L::kDonutMaxDiameter + 48 + 26 + 26 * n + 16 : L::kDonutCardHeight;
    RectF donut{x, y + L::kDonutCardTop, w, card_h};
    p.fill_round_rect(donut, 16, pal.bar);
    draw_donut(donut, stacked);
    // kConsumersTop is meant for a card of the standard height. Taking that height off and adding
    // the real one keeps the same gap below a stacked card, which can be taller.
    double y_end = y + L::kDonutCardTop + card_h + (L::kConsumersTop - L::kDonutCardHeight);
    // From here each card starts where y_end says and moves it down to its own end. The list of
    // consumers and the card of unseen places leave y_end alone when they have nothing to show,
    // and the gap is added only to the position passed in, so an absent one leaves no hole.
    draw_top_consumers(RectF{x, static_cast<float>(y_end), w, 0}, y_end);
    draw_growth_card(RectF{x, static_cast<float>(y_end) + L::kCardGap, w, 0}, y_end);
    draw_unseen_places(RectF{x, static_cast<float>(y_end) + L::kCardGap, w, 0}, y_end);
    content_height = (y_end + s.scroll) - c.y + L::kPageMargin;
}

// The control that opens the filter's menu at the row's end; while the filter is on it is set
// off like a chosen setting, and the row's start says what the page counts.
void FrameView::draw_age_filter(const RectF& row) {
    const bool on = s.older_than != ages::kEveryAge;
    const std::string label =
        on ? I18n::instance().trnf("Older than %s days", s.older_than, count_text(p, s.older_than).c_str())
           : std::string(tr("Older than …"));
    const float bw = p.button_width(label, L::kStandardButton);
    // The button is drawn first because its box limits the sentence at the left, which ends 12
    // pixels before it. The index kFilterMenu sets this control apart from the one on a category
    // page that shares its action but selects items.
    const RectF b =
        p.draw_button(row.x + row.w - bw, row.y, label, on ? ButtonFace::Chosen : ButtonFace::Ordinary, true,
                      Control{Act::UntouchedMenu, ages::kFilterMenu, Role::Button, label});
    if (!on) return;
    const std::string what = I18n::instance().trnf("Only what was untouched for more than %s days",
                                                   s.older_than, count_text(p, s.older_than).c_str());
    const float room = b.x - 12 - row.x;
    const std::string shown = p.truncate_to_width(what, Font::BodyBold, room);
    const size_t first_text = p.text_count();
    p.draw_label(shown, Font::BodyBold, RectF{row.x, row.y, room, row.h}, pal.accent_text);
    p.note_texts(first_text, Role::Label, what, "older-than", "", shown != what ? what : "");
}

void FrameView::draw_hero_card(const RectF& b) {
    p.fill_round_rect_gradient(b, 18, brand::kPink, brand::kOrange);
    const frame_model::Totals& t = counted().totals;

    // A chip is as wide as the wider of its two lines plus 13 pixels at each side. The width is
    // worked out apart from the drawing because the left column has to know it before any chip is
    // painted.
    auto chip_width = [&](const std::string& value, const std::string& caption) {
        return static_cast<float>(
            std::max(p.measure_text(caption, Font::Caption), p.measure_text(value, Font::MonoBold)) + 26);
    };
    // Chips are placed from the card's right edge. right_room shifts one further left to stand
    // beside another: the total found is given the width of the safe chip plus 8, so the two share
    // the upper row and neither covers the other.
    auto figure = [&](float top, const std::string& value, const std::string& caption, float right_room = 0) {
        const float cw = chip_width(value, caption);
        RectF chip{b.x + b.w - cw - 20 - right_room, top, cw, 44};
        p.note(chip, Role::Label, joined({caption, value}), caption);
        p.fill_round_rect(chip, 12, brand::kWhite, 0.18);
        p.draw_label_center(value, Font::MonoBold, RectF{chip.x, top + 4, cw, 20}, brand::kInk);
        p.draw_label_center(caption, Font::Caption, RectF{chip.x, top + 23, cw, 16}, brand::kInk);
    };
    const std::string safe = bytes_text(p, t.safe), safe_caption = tr("safe to delete");
    // What is selected is selected whatever the filter counts.
    const int n = s.summary.totals.selected_count;
    const std::string selected = count_text(p, n), selected_caption = tr("selected");

    // Where the user keeps something, what was found in all stands before what is safe to delete.
    const bool kept = t.kept_count > 0;
    const std::string found = bytes_text(p, t.found), found_caption = tr("found in total");
    const float safe_w = chip_width(safe, safe_caption);
    const float top_row = safe_w + (kept ? chip_width(found, found_caption) + 8 : 0);
    // The left column ends before the wider of the two rows of chips.
    const float chips = std::max(top_row, chip_width(selected, selected_caption));
    // What the chips leave for the texts: 24 at the left edge, 24 before the chips and 20 after
    // them. In a card 800 wide whose wider row of chips takes 260, the column is 800 - 24 - 260 -
    // 20 - 24 = 472.
    const float lx = b.x + 24, lw = b.w - 24 - chips - 20 - 24;
    const std::string total = bytes_text(p, t.reclaimable);
    // One sentence explains the figure, and the order of the tests picks the most important: a
    // running scan, then a total that is only a lower bound, then the age filter. A filtered page
    // after an incomplete scan therefore speaks of the incomplete measurement.
    std::string below;
    if (s.scanning) below = tr("found so far — the scan is still running");
    else if (s.summary.incomplete > 0)
        below = I18n::instance().trnf("At least this much: %s categories were not measured in full",
                                      s.summary.incomplete, count_text(p, s.summary.incomplete).c_str());
    else if (s.older_than != ages::kEveryAge)
        below = I18n::instance().trnf("of leftovers untouched for more than %s days", s.older_than,
                                      count_text(p, s.older_than).c_str());
    else below = tr("of developer leftovers found on this machine");
    // Text on the brand gradient is its deep ink: white would be too pale on either end of it.
    p.draw_label(tr("Storage to reclaim"), Font::Caption, RectF{lx, b.y + 18, lw, 16}, brand::kInk);
    p.draw_label(total, Font::Hero, RectF{lx, b.y + 38, lw, 46}, brand::kInk);
    // `cut` is asked for but not used here: the sentence is at most two lines on the card, while
    // the note below carries it in full for screen readers.
    bool cut = false;
    float ly = b.y + 88, bottom = ly;
    for (const std::string& line : lines_within(p, below, Font::Caption, lw, 2, cut)) {
        p.draw_label(line, Font::Caption, RectF{lx, ly, lw, 16}, brand::kInk);
        ly += 15;
        // A script's own font may stand taller than the line (Korean in Noto Sans CJK).
        if (p.text_count() > 0) bottom = std::max(ly, p.texts().back().rect.y + p.texts().back().rect.h);
    }
    // Its box starts at the card's top, above the figures beside it: screen readers that read by
    // place come to it first, as they do in the order of the tree.
    p.note(RectF{lx, b.y + 12, lw, bottom - (b.y + 12)}, Role::Label, joined({tr("Storage to reclaim"), total}),
           "hero", below);
    // The figures beside it come after it in reading order, as they do on the screen.
    if (kept) figure(b.y + 16, found, found_caption, safe_w + 8);
    figure(b.y + 16, safe, safe_caption);
    figure(b.y + 68, selected, selected_caption);
}

namespace {

// How much of its colour a slice keeps while another group is highlighted.
constexpr double kDimmedSlice = 0.3;

// Whether the angle t lies within [from, to] once turned into the same revolution as from.
bool angle_within(double t, double from, double to) {
    while (t < from) t += 2 * M_PI;
    while (t > from + 2 * M_PI) t -= 2 * M_PI;
    // atan2() returns angles from -π to π, but the ring starts at -π/2 and runs on to 3π/2, so the
    // loops first add or take off whole turns. Example: a slice from 3.0 to 4.0 and a point at
    // -2.8: one turn more makes it 3.48, which lies inside.
    return t <= to;
}

// Whether a label box around (x, y) relative to the centre lies inside the ring's band and the
// slice's sweep, with a little air at every edge.
bool fits_in_slice(double x, double y, double w, double h, double r_in, double R, double from, double to) {
    // The four corners of the label are tested, each against the ring's band and the slice's
    // angles, with 3 pixels of air at the inner and the outer edge. Testing the centre alone would
    // let wide texts stick out over the ring or into the next slice.
    const double air = 3;
    for (double dx : {-w / 2, w / 2})
        for (double dy : {-h / 2, h / 2}) {
            const double px = x + dx, py = y + dy, radius = std::hypot(px, py);
            if (radius < r_in + air || radius > R - air) return false;
            if (!angle_within(std::atan2(py, px), from, to)) return false;
        }
    return true;
}

// The comparisons are strict, so boxes that merely touch do not overlap. draw_donut_labels()
// counts on that: it moves a label 16 high in steps of 16, and one step away from an equal place
// is already free.
bool overlaps(const RectF& a, const RectF& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

} // namespace

// Measures what the longest legend row needs before anything is drawn. draw_overview() uses it to
// choose between a legend beside the ring and one below, and draw_donut() to size the stacked one,
// so both reach the same layout.
float FrameView::legend_width() const {
    float widest = 0;
    for (const frame_model::Slice& sl : counted().slices) {
        const float title = static_cast<float>(p.measure_text(tr(catalog::group_title(sl.group)), Font::Body));
        const float size = static_cast<float>(p.measure_text(bytes_text(p, sl.size), Font::MonoBold));
        // The share is measured at its longest, "100 %", so that the layout does not flip when
        // shares change. The sum below is title_w in draw_legend() solved for the legend's width:
        // 24 up to the title, 12 before the share, the size column, less the 6 pixels by which a
        // row starts left of the legend.
        const float share = static_cast<float>(p.measure_text(p.ltr("100 %"), Font::Caption));
        // What draw_legend gives a row: the dot, the title, a gap, the share and the size column.
        widest = std::max(widest, 24 + title + 12 + share + std::max(94.0f, size + 20) - 6);
    }
    return widest;
}

void FrameView::draw_donut(const RectF& b, bool stacked) {
    const std::vector<frame_model::Slice>& slices = counted().slices;
    // The ring's whole is the sum of its slices: a file linked from two groups is in both.
    const int64_t T = counted().sliced;
    // Sizes are divided by T below, and draw_donut_centre() takes the first slice without asking,
    // so neither may be reached with an empty donut. The card's background has been painted by the
    // caller and stays empty then.
    if (T <= 0 || slices.empty()) return;
    cairo_t* cr = p.cr();

    // Ring and legend as one block, centred in the card when the legend has reached its widest;
    // stacked, the ring is centred above the legend.
    const double D = stacked ? L::kDonutMaxDiameter : std::min(b.h - 48.0, static_cast<double>(L::kDonutMaxDiameter));
    const double R = D / 2, r_in = 0.58 * R;
    const float ring_block = static_cast<float>(L::kDonutLabelRoom * 2 + D);
    const float inner = b.w - 2 * L::kDonutInset;
    // Stacked, the legend may grow past its usual maximum up to the card's inner width, because
    // wide names were the reason to stack it. Beside the ring it takes what is left, at most
    // kLegendMaxWidth; any space beyond that goes in equal halves to both sides of the block.
    const float lw = stacked ? std::min(inner, std::max(legend_width(), L::kLegendMaxWidth))
                             : std::min(inner - ring_block - 8, L::kLegendMaxWidth);
    const float left = stacked ? b.x + (b.w - ring_block) / 2
                               : b.x + L::kDonutInset + std::max(0.0f, (inner - ring_block - 8 - lw) / 2);
    const double lcx = left + L::kDonutLabelRoom + R; // logical centre; cairo calls use the mirrored one
    const double cx = p.mirror_x(lcx), cy = stacked ? b.y + 24 + R : b.y + b.h / 2.0;
    // Cairo counts angles from the right-hand side clockwise, as y grows downwards, so -π/2 is the
    // top of the ring. The slices follow each other from there, the largest first.
    double a = -M_PI / 2;
    for (const frame_model::Slice& sl : slices) {
        const std::string color = catalog::group_color(sl.group);
        double sweep = static_cast<double>(sl.size) / static_cast<double>(T) * 2 * M_PI;
        // The gap is cut off at both ends of a slice, but is at most a third of it, so a tiny
        // slice keeps something to see: a sweep of 0.03 has gaps of 0.01 and shows 0.01. A quarter
        // of the ring, 1.571, has gaps of 0.022 and shows 1.527.
        double gap = std::min(0.022, sweep / 3);
        Rgb rgb;
        hex_to_rgb(color, rgb);
        bool dimmed = s.highlight_group >= 0 && static_cast<int>(sl.group) != s.highlight_group;
        // The outer arc runs clockwise and the inner one back, and cairo joins their ends with
        // straight lines to a closed ring segment. Starting a new path matters: a leftover current
        // point would otherwise be joined to the first arc by a stray line.
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, R, a + gap, a + sweep - gap);
        cairo_arc_negative(cr, cx, cy, r_in, a + sweep - gap, a + gap);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, rgb.r, rgb.g, rgb.b, dimmed ? kDimmedSlice : 1);
        cairo_fill(cr);
        a += sweep;
    }
    // Labels and centre come after every slice is filled, or a later slice could paint over an
    // earlier label. The labels walk the same slices with the same start, sweep and gap as this
    // loop; a change to the angles here has to be made there too.
    draw_donut_labels(lcx, cy, R, r_in, b);
    draw_donut_centre(lcx, cy, r_in);
    if (stacked)
        draw_legend(cy + R + 24 + 12 + 13.0 * static_cast<double>(slices.size()), b.x + (b.w - lw) / 2 + 6, lw);
    else
        draw_legend(cy, static_cast<float>(lcx + R + L::kDonutLabelRoom + 8), lw);
}

// Each slice wide enough for a label carries its size: inside the slice where the text fits
// there, else beside the ring with a leader line. The angles are those of the ring, which is
// drawn clockwise in either direction of writing, so the geometry works on the mirrored centre.
void FrameView::draw_donut_labels(double lcx, double cy, double R, double r_in, const RectF& card) {
    const int64_t T = counted().sliced;
    const double cx = p.mirror_x(lcx);
    const float h = static_cast<float>(p.font_height(Font::CaptionBold));
    std::vector<RectF> placed;
    double a = -M_PI / 2;
    for (const frame_model::Slice& sl : counted().slices) {
        const double sweep = static_cast<double>(sl.size) / static_cast<double>(T) * 2 * M_PI;
        const double gap = std::min(0.022, sweep / 3), mid = a + sweep / 2;
        const double from = a + gap, to = a + sweep - gap;
        // The angle moves on before the tests below can skip the slice, so a slice without a label
        // still takes its part of the ring. Moved to the end of the loop, one skipped slice would
        // shift every label after it.
        a += sweep;
        // 0.38 radians is about 6 % of the full circle. Smaller slices get no label at all,
        // neither inside nor beside the ring; their size is in the legend.
        if (sweep <= 0.38) continue;
        const std::string color = catalog::group_color(sl.group);
        const bool dimmed = s.highlight_group >= 0 && static_cast<int>(sl.group) != s.highlight_group;
        const std::string text = p.ltr(fmt::bytes_short(sl.size));
        const float tw = static_cast<float>(p.measure_text(text, Font::CaptionBold));
        // The first choice for a label is the middle of the slice: halfway along its sweep and
        // halfway between the inner and the outer radius. Its offset from the centre is tested
        // with the real text width, so the same slice may hold "9 GB" and refuse a longer figure.
        const double band = (R + r_in) / 2, px = std::cos(mid) * band, py = std::sin(mid) * band;
        if (fits_in_slice(px, py, tw, h, r_in, R, from, to)) {
            // Mirrored back: the label box is given in logical coordinates.
            const float lx = static_cast<float>(p.mirror_x(cx + px)) - tw / 2;
            // A deep shade of the slice's own colour, as it shows (faded while another group is
            // highlighted).
            const std::string face = dimmed ? mix_hex(color, pal.bar, kDimmedSlice) : color;
            p.draw_label(text, Font::CaptionBold, RectF{lx, static_cast<float>(cy + py) - 8, tw, 16}, ink_on(face));
            continue;
        }
        // The leader line goes from just outside the ring to 10 pixels beyond it, then 8 pixels
        // sideways, and the text starts 3 pixels after that. The sign of the cosine tells which
        // half of the ring the slice is in, and so to which side the line and the text run.
        const double ex = cx + std::cos(mid) * (R + 10), ey = cy + std::sin(mid) * (R + 10);
        const bool right_side = std::cos(mid) >= 0;
        const double hx = ex + (right_side ? 8 : -8);
        // In screen coordinates: the label starts at the end of the leader line, away from the ring.
        float bx = static_cast<float>(right_side ? hx + 3 : hx - 3 - tw);
        // The label is kept 4 pixels inside the card's top and bottom: 20 below is its own height
        // of 16 plus those 4. Only its height is corrected; the line is drawn to wherever the
        // label ends up.
        float by = std::clamp(static_cast<float>(ey) - 8, card.y + 4, card.y + card.h - 20);
        RectF box{bx, by, tw, 16};
        // A label that meets an earlier one moves away in steps of its own height, down in the
        // lower half of the ring and up in the upper half, at most four times or 64 pixels. Only
        // labels beside the ring are in `placed`; those inside a slice cannot meet them.
        for (int tries = 0; tries < 4 && std::any_of(placed.begin(), placed.end(),
                                                      [&](const RectF& o) { return overlaps(o, box); });
             ++tries)
            box.y += std::sin(mid) >= 0 ? 16 : -16;
        // If no free place was found the label is left out, rather than printed over another. It
        // is not added to `placed` either, so it does not block the labels that follow.
        if (std::any_of(placed.begin(), placed.end(), [&](const RectF& o) { return overlaps(o, box); })) continue;
        placed.push_back(box);
        // The line follows the label after it was moved. The points were computed in window
        // coordinates around the mirrored centre, so each x is mirrored back for the painter,
        // which expects logical ones.
        const double ly = box.y + 8;
        p.stroke_line(p.mirror_x(cx + std::cos(mid) * (R + 2)), cy + std::sin(mid) * (R + 2), p.mirror_x(ex), ly,
                      color, 1.2, dimmed ? 0.4 : 1);
        p.stroke_line(p.mirror_x(ex), ly, p.mirror_x(hx), ly, color, 1.2, dimmed ? 0.4 : 1);
        const RectF logical = p.mirror(box);
        p.draw_label(text, Font::CaptionBold, logical, dimmed ? pal.secondary : pal.text);
    }
}

// The centre names the highlighted group with its share and size, else the total and the
// largest group.
void FrameView::draw_donut_centre(double lcx, double cy, double r_in) {
    // Two wholes are in use. With groups of 6 and 5 GB that share a hard-linked file of 1 GB, the
    // total is 10 GB but the slices add up to 11. The centre shows the 10 as the total and reckons
    // a group's share from the 11: 6 / 11 is 55 %.
    const int64_t T = counted().totals.reclaimable, sliced = counted().sliced;
    const frame_model::Slice* shown = &counted().slices[0];
    // The highlighted group need not have a slice, for example when the filter leaves nothing of
    // it. `highlighted` is therefore set only when its slice is found; otherwise the texts show
    // the total and `shown` is not read.
    bool highlighted = false;
    for (const frame_model::Slice& sl : counted().slices)
        if (static_cast<int>(sl.group) == s.highlight_group) shown = &sl, highlighted = true;
    const float inner = static_cast<float>(2 * r_in), ix = static_cast<float>(lcx - r_in);
    const std::string caption =
        highlighted ? p.ltr(fmt::count(std::llround(static_cast<double>(shown->size) * 100.0 /
                                                    static_cast<double>(sliced))) +
                            " %")
                    : std::string(tr("total"));
    p.draw_label_center(caption, Font::Caption, RectF{ix, static_cast<float>(cy - 26), inner, 16}, pal.secondary);
    // The number as precise as the headline's; below it what it counts: one area, or all of them
    // (a group's name under the total would read as that group's).
    p.draw_label_center(p.truncate_to_width(p.ltr(fmt::bytes(highlighted ? shown->size : T)), Font::Title, inner),
                        Font::Title, RectF{ix, static_cast<float>(cy - 10), inner, 24}, pal.text);
    // A long name takes a second line, narrower where the ring closes in.
    const std::string what = highlighted ? std::string(tr(catalog::group_title(shown->group))) : tr("all areas");
    // A name stays on one line up to 95 % of the hole's diameter. A longer one is wrapped to 80 %,
    // because the second line lies lower, where the circle is narrower. With an inner radius of 58
    // the limits are about 110 and 93 pixels.
    bool cut = false;
    const std::vector<std::string> lines =
        p.measure_text(what, Font::CaptionBold) <= 1.9 * r_in
            ? std::vector<std::string>{what}
            : lines_within(p, what, Font::CaptionBold, static_cast<float>(1.6 * r_in), 2, cut);
    float ty = static_cast<float>(cy + 14);
    for (const std::string& line : lines) {
        p.draw_label_center(line, Font::CaptionBold, RectF{ix, ty, inner, 16},
                            highlighted ? readable_on(catalog::group_color(shown->group), pal.bar) : pal.secondary);
        ty += 14;
    }
}

void FrameView::draw_legend(double cy, float lx, float lw) {
    const std::vector<frame_model::Slice>& slices = counted().slices;
    const int64_t T = counted().totals.reclaimable, sliced = counted().sliced;
    // Centres heading and rows around cy. With four slices the heading starts 64 above it, the
    // rows 38 above, and the last row's step ends 66 below. For the stacked layout draw_donut()
    // passes a cy that puts the heading 24 pixels under the ring.
    const float ly = static_cast<float>(cy - slices.size() * 26 / 2.0 - 12);
    const size_t heading = p.text_count();
    p.draw_label(tr("Usage by area"), Font::BodyBold, RectF{lx, ly, lw, 20}, pal.text);
    p.note_texts(heading, Role::Heading, tr("Usage by area"), "usage", joined({tr("total"), bytes_text(p, T)}));
    float ry = ly + 26;
    for (const frame_model::Slice& sl : slices) {
        const std::string color = catalog::group_color(sl.group);
        const std::string title = tr(catalog::group_title(sl.group));
        const bool highlighted = static_cast<int>(sl.group) == s.highlight_group;
        // The row reaches 6 pixels further left than the heading, so that the tint of a
        // highlighted row has a margin around the dot while the dot itself stays near the
        // heading's edge.
        RectF row{lx - 6, ry, lw + 6, 24};
        const std::string size = bytes_text(p, sl.size);
        const float size_w = static_cast<float>(p.measure_text(size, Font::MonoBold));
        // Each share is rounded on its own, so the column need not add up to 100: three equal
        // slices show 33 % each. The base is the sum of the slices and not the total shown in the
        // heading, which counts a file linked from two groups once.
        int64_t share = std::llround(static_cast<double>(sl.size) * 100.0 / static_cast<double>(sliced));
        const std::string share_text = p.ltr(fmt::count(share) + " %");
        // The share sits a fixed way left of the row's end, or left of a wider size.
        const float share_end = row.x + row.w - std::max(94.0f, size_w + 6 + 14);
        const float share_w = static_cast<float>(p.measure_text(share_text, Font::Caption));
        // The title gets what lies between the dot and the share, with 12 pixels before the share.
        // legend_width() contains the same numbers; if they differ, the page picks a layout in
        // which names are cut although there was room.
        const float title_w = share_end - share_w - 12 - (row.x + 24);
        const std::string shown = p.truncate_to_width(title, Font::Body, title_w);
        p.record(row, Control{Act::LegendEntry, static_cast<int>(sl.group), Role::ToggleButton, title}
                          .checked(highlighted)
                          .described(joined({share_text, size}))
                          .tip_if_cut(shown, title));
        if (highlighted) p.fill_round_rect(row, 7, color, 0.16);
        p.fill_circle(row.x + 12, row.y + 12, 5, color);
        p.draw_label(shown, Font::Body, RectF{row.x + 24, ry, title_w, 24}, pal.text);
        p.draw_label_right(share_text, Font::Caption, RectF{row.x, ry, share_end - row.x, 24}, pal.secondary);
        p.draw_label_right(size, Font::MonoBold, RectF{row.x, ry, row.w - 6, 24}, pal.text);
        ry += 26;
    }
}

void FrameView::draw_top_consumers(const RectF& b, double& y_end) {
    const std::vector<int>& top = counted().biggest;
    // Leaving y_end untouched tells the overview that no card was drawn, so the next one moves up
    // into its place.
    if (top.empty()) return;
    const float n = static_cast<float>(top.size());
    p.fill_round_rect(RectF{b.x, b.y, b.w, 64 + 52 * n}, 16, pal.bar);
    const size_t heading = p.text_count();
    p.draw_label(tr("Biggest consumers"), Font::BodyBold, RectF{b.x + 20, b.y + 14, b.w - 40, 22}, pal.text);
    p.note_texts(heading, Role::Heading, tr("Biggest consumers"), "biggest");

    // The list is sorted with the largest first, so its first size is the full length of the bars.
    // With 40 GB in the first row, one of 10 GB fills a quarter of its bar. A first size of 0 is
    // caught where the bar is drawn, to avoid a division by it.
    const int64_t s1 = counted().categories[static_cast<size_t>(top[0])].size;
    float ry = b.y + 46;
    for (size_t k = 0; k < top.size(); ++k, ry += 52) {
        const int i = top[k];
        const CategoryView& cv = counted().categories[static_cast<size_t>(i)];
        const std::string c = catalog::group_color(cv.def.group);
        const std::string title = tr(cv.def.title);
        RectF row{b.x + 12, ry, b.w - 24, 48};
        // A part of what is there, when the scan was cut short: said so here too.
        const std::string size = cv.partial() ? I18n::instance().trf("at least %s", bytes_text(p, cv.size).c_str())
                                              : bytes_text(p, cv.size);
        const float size_w = static_cast<float>(p.measure_text(size, Font::MonoBold));
        // The size column is at least 104 pixels wide, which lines up the titles' ends in most
        // rows, and grows for a long figure such as a translated "at least …". The title is cut to
        // what remains after the 68 pixels of rank and icon.
        const float tw = (row.w - 68) - std::max(104.0f, size_w + 10 + 12);
        const std::string shown = p.truncate_to_width(title, Font::Body, tw);
        if (p.record(row, Control{Act::TopConsumer, i, Role::ListItem, title, cv.def.id}
                              .described(joined({size, tr(catalog::group_title(cv.def.group))}))
                              .tip_if_cut(shown, title)))
            p.fill_round_rect(row, 9, pal.text, 0.05);
        p.draw_label(count_text(p, static_cast<int64_t>(k + 1)), Font::CaptionBold, RectF{row.x + 8, ry, 16, 48},
                     pal.secondary);
        p.draw_icon_chip(cv.def.glyph, RectF{row.x + 28, ry + 10, 28, 28}, c);
        p.draw_label(shown, Font::Body, RectF{row.x + 68, ry + 6, tw, 18}, pal.text);
        p.draw_label_right(size, Font::MonoBold, RectF{row.x, ry + 6, row.w - 10, 18}, pal.text);
        p.draw_bar(RectF{row.x + 68, ry + 30, row.w - 78, 7},
                   s1 > 0 ? static_cast<double>(cv.size) / static_cast<double>(s1) : 0, c);
    }
    y_end = b.y + 64 + 52 * n;
}

// Places a tool variable names where the Flatpak cannot see, each with the command that grants it.
void FrameView::draw_unseen_places(const RectF& b, double& y_end) {
    if (s.unseen.empty()) return;
    const float iw = b.w - 40;
    std::vector<std::vector<std::string>> paragraphs;
    // The texts are wrapped before anything is painted, because the card's background goes under
    // them and needs its height first. Each place counts its wrapped lines, one more for the
    // command, and a gap; the second loop moves y by the same steps.
    float h = L::kUnseenHeadingRoom;
    for (const sandbox_reach::Unseen& u : s.unseen) {
        paragraphs.push_back(p.wrap_text(I18n::instance().trf("%s points to %s, which the Flatpak may not read. Grant "
                                                              "it, then start Vornix again:",
                                                              u.variable.c_str(), u.path.c_str()),
                                         Font::Body, iw));
        h += L::kUnseenLinePitch * static_cast<float>(paragraphs.back().size() + 1) + L::kUnseenGap;
    }
    p.fill_round_rect(RectF{b.x, b.y, b.w, h}, 16, pal.bar);
    const size_t heading = p.text_count();
    p.draw_label(tr("Places this sandbox cannot see"), Font::BodyBold, RectF{b.x + 20, b.y + 14, iw, 22}, pal.text);
    p.note_texts(heading, Role::Heading, tr("Places this sandbox cannot see"), "unseen");
    float y = b.y + L::kUnseenHeadingRoom;
    for (size_t k = 0; k < s.unseen.size(); ++k) {
        const size_t first = p.text_count();
        // The wrapped lines are put together again so that a screen reader hears a sentence and
        // not pieces. The command is added in full as well, although the screen may show it
        // shortened.
        std::string said;
        for (const std::string& line : paragraphs[k]) {
            p.draw_label(line, Font::Body, RectF{b.x + 20, y, iw, 18}, pal.text);
            said += (said.empty() ? "" : " ") + line;
            y += L::kUnseenLinePitch;
        }
        const std::string command = sandbox_reach::grant_command(s.unseen[k].path);
        p.draw_label(p.truncate_to_width(command, Font::Mono, iw), Font::Mono, RectF{b.x + 20, y, iw, 18}, pal.secondary);
        p.note_texts(first, Role::Label, said + " " + command, "unseen-" + s.unseen[k].variable);
        y += L::kUnseenLinePitch + L::kUnseenGap;
    }
    y_end = b.y + h;
}

void FrameView::draw_scanning_state(const RectF& b, int category) {
    // All parts of this state hang on one centre point, 42 % down the area, so it can fill the
    // whole content region on the overview or just the part below the header on a category page.
    const float cx = b.x + b.w / 2, cy = b.y + 0.42f * b.h;
    p.fill_round_rect_gradient(RectF{cx - 44, cy - 44, 88, 88}, 44, brand::kPink, brand::kOrange, 0.2);
    p.draw_spinner(cx, cy, 40, s.clock, brand::kPink);
    p.draw_glyph(Glyph::Gear, RectF{cx - 22, cy - 22, 44, 44}, brand::kPink);
    const size_t first_text = p.text_count();
    p.draw_label_center(p.truncate_to_width(tr("Scanning your system …"), Font::Title, b.w - 60), Font::Title,
                        RectF{b.x, cy + 54, b.w, 26}, pal.text);
    std::string what = tr("Measuring caches, SDKs and dependency folders …");
    // A negative category means that no particular one is being measured yet, and the general
    // sentence stays. Otherwise its title is shown, with the count of measured items once the
    // listing has found some.
    if (category >= 0) {
        const CategoryView& cv = s.summary.categories[static_cast<size_t>(category)];
        what = tr(cv.def.title);
        if (cv.progress.found > 0)
            what += " · " + I18n::instance().trnf("%s of %s items measured", static_cast<int64_t>(cv.progress.found),
                                                  count_text(p, static_cast<int64_t>(cv.progress.measured)).c_str(),
                                                  count_text(p, static_cast<int64_t>(cv.progress.found)).c_str());
    }
    p.draw_label_center(p.truncate_to_width(what, Font::Body, b.w - 60), Font::Body, RectF{b.x, cy + 84, b.w, 20},
                        pal.secondary);
    // The bytes of categories still being measured are not in the totals yet, so they are added
    // here: 3 GB in finished categories and 500 MB in the running one show as their sum. Without
    // them the figure would stand still during a long category and then jump.
    const int64_t found = s.summary.totals.reclaimable + s.summary.scan_bytes;
    const std::string so_far = found > 0 ? I18n::instance().trf("found so far: %s", bytes_text(p, found).c_str()) : "";
    if (found > 0)
        p.draw_label_center(p.truncate_to_width(so_far, Font::Caption, b.w - 60), Font::Caption,
                            RectF{b.x, cy + 106, b.w, 16}, pal.secondary);
    p.note_texts(first_text, Role::Label, tr("Scanning your system …"), "scanning", joined({what, so_far}));
}

void FrameView::draw_empty_state(const RectF& b) {
    const float cx = b.x + b.w / 2, cy = b.y + 0.4f * b.h;
    p.draw_glyph(Glyph::Box, RectF{cx - 26, cy - 26, 52, 52}, pal.secondary);
    p.draw_label_center(tr("Nothing found"), Font::Title, RectF{b.x, cy + 40, b.w, 26}, pal.text);
    // The note's box spans both lines of text and holds the sentence in full, so a screen reader
    // gets one object for the whole state, also where the second line is shortened on a narrow
    // page.
    p.note(RectF{b.x, cy + 40, b.w, 50}, Role::Label, tr("Nothing found"), "nothing",
           tr("No developer leftovers were found on this machine."));
    p.draw_label_center(p.truncate_to_width(tr("No developer leftovers were found on this machine."), Font::Body, b.w - 60),
                        Font::Body, RectF{b.x, cy + 70, b.w, 20}, pal.secondary);
}

// =============================================================================
// Category detail
// =============================================================================

std::vector<FrameView::HeaderButton> FrameView::detail_buttons(const CategoryView& cv, int i) const {
    // "Untouched for …", "Safe ones" and "None" only when there is something to select, each
    // dimmed while it would change nothing; none where only the tool's command reclaims the place.
    std::vector<HeaderButton> buttons;
    const bool old_enough = std::any_of(s.ages.begin(), s.ages.end(),
                                        [](const frame_model::AgeChoice& a) { return a.items > 0; });
    // A page without items, or one whose items cannot be ticked, gets only "Open folder". In the
    // other pages the four buttons are present at all times and merely dimmed, so they do not move
    // under the pointer while the selection changes.
    if (cv.item_count > 0 && catalog::selectable(cv.def))
        buttons = {{tr("Untouched for …"), Act::UntouchedMenu, ages::kSelectMenu, old_enough},
                   {tr("Safe ones"), Act::SelectAllSafe, 0, cv.safe_selectable > 0},
                   {tr("Select all"), Act::SelectAll, 0, cv.bulk_selectable > 0 && catalog::selectable(cv.def)},
                   {tr("None"), Act::SelectNone, 0, cv.selected_count > 0}};
    // This button carries the category's index, while the selecting ones carry 0 or the kind of
    // menu and act on whatever page is open.
    buttons.push_back({tr("Open folder"), Act::RevealCategory, i, true});
    return buttons;
}

float FrameView::buttons_width(const std::vector<HeaderButton>& buttons) const {
    // The gap is added before each button but the first, for which the sum is still 0. Three
    // buttons of 80, 90 and 100 take 270 plus two gaps, which is what draw_detail_buttons() spends
    // when it sets them side by side.
    float w = 0;
    for (const HeaderButton& b : buttons) w += p.button_width(b.label, L::kStandardButton) + (w > 0 ? L::kButtonGap : 0);
    return w;
}

float FrameView::draw_detail_buttons(const std::vector<HeaderButton>& buttons, const std::string& id, float right,
                                     float top, float width) {
    // As many as fit in a row, each row ending at `right`; the rest in the rows below.
    for (size_t from = 0; from < buttons.size();) {
        // A row starts with one button whatever its width and then takes more while they fit.
        // Without that first one, a button wider than the page would make an empty row and the
        // loop would not end.
        size_t to = from + 1;
        while (to < buttons.size() &&
               buttons_width({buttons.begin() + static_cast<std::ptrdiff_t>(from),
                              buttons.begin() + static_cast<std::ptrdiff_t>(to + 1)}) <= width)
            ++to;
        const std::vector<HeaderButton> row(buttons.begin() + static_cast<std::ptrdiff_t>(from),
                                            buttons.begin() + static_cast<std::ptrdiff_t>(to));
        float bx = right - buttons_width(row);
        for (const HeaderButton& b : row) {
            p.draw_button(bx, top, b.label, ButtonFace::Ordinary, b.enabled,
                          Control{b.act, b.index, Role::Button, b.label, b.act == Act::RevealCategory ? id : ""});
            bx += p.button_width(b.label, L::kStandardButton) + L::kButtonGap;
        }
        from = to;
        // Moves down only when another row follows, so that the value returned is the bottom edge
        // of the last row and not an empty row below it. The caller places the list from it.
        if (from < buttons.size()) top += L::kStandardButton.height + L::kButtonGap;
    }
    return top + L::kStandardButton.height;
}

float FrameView::draw_place_note(const CategoryDef& def, float x, float w, float top) {
    // Returns the height it used, which the caller adds to the position of the list: 0 for a
    // category with neither a reason nor a command, and each block's height with the gap after it
    // otherwise.
    float y = top;
    if (!def.level_reason.empty()) {
        const std::string level = tr(catalog::safety_title(def.safety)), reason = tr(def.level_reason.c_str());
        const size_t first_text = p.text_count();
        // The pill comes first, as its drawn width, which depends on the translated level, decides
        // where the reason starts and how wide it may run. The further lines of the reason stay in
        // that column beside the pill.
        const RectF pill = p.draw_pill(x, y + 1, level, Font::CaptionBold, catalog::safety_color(def.safety), 0.16);
        const float rx = x + pill.w + 8, rw = w - pill.w - 8;
        for (const std::string& line : p.wrap_text(reason, Font::Body, rw)) {
            p.draw_label(line, Font::Body, RectF{rx, y, rw, 20}, pal.secondary);
            y += 20;
        }
        p.note_texts(first_text, Role::Label, level, "level-reason", reason);
        y += 10;
    }
    if (def.reclaim_command.empty()) return y - top;
    const std::string told = tr("Vornix never deletes this itself. The tool's own command frees what it no longer needs:");
    const std::string label = tr(s.command_copied ? "Copied" : "Copy command");
    const float bw = p.button_width(label, L::kStandardButton), inner = w - 32;
    const std::vector<std::string> lines = p.wrap_text(told, Font::Body, inner);
    // The 30 are 12 above the sentence, 2 before the button and 16 below it. The button stands on
    // the command's line at the right, so the command is given the inner width less the button and
    // 12.
    const float h = 20 * static_cast<float>(lines.size()) + L::kStandardButton.height + 30;
    const RectF box{x, y, w, h};
    p.fill_round_rect(box, 12, pal.bar);
    p.stroke_round_rect(box, 12, pal.divider, 1);
    const size_t first_text = p.text_count();
    float ly = y + 12;
    for (const std::string& line : lines) {
        p.draw_label(line, Font::Body, RectF{x + 16, ly, inner, 20}, pal.text);
        ly += 20;
    }
    p.draw_label(p.ltr(def.reclaim_command), Font::Mono, RectF{x + 16, ly + 4, inner - bw - 12, 22}, pal.text);
    p.note_texts(first_text, Role::Label, told, "reclaim-command", def.reclaim_command);
    p.draw_button(x + w - 16 - bw, ly + 2, label, ButtonFace::Ordinary, true,
                  Control{Act::CopyCommand, 0, Role::Button, label, def.reclaim_command});
    // The 12 are the gap to what follows. Taking off `top` turns the position back into a height
    // that includes the block with the reason, if there was one.
    return y + h + 12 - top;
}

void FrameView::draw_category_detail(double& content_height) {
    const RectF c = r.content;
    const Column col = page_column(c);
    // No scroll here: the header, its buttons and the tools stay in place, and only the rows
    // further down move. That is why the list needs a clip that starts below the header.
    const float x = col.x, w = col.w, y = c.y + L::kPageMargin;
    const int i = s.open;
    const CategoryView& cv = s.summary.categories[static_cast<size_t>(i)];
    const std::string color = catalog::group_color(cv.def.group);
    const size_t n = cv.item_count;
    // Bars are drawn relative to the largest item. At least 1 keeps the division defined for a
    // category whose items are all empty or not measured.
    const int64_t largest = std::max<int64_t>(cv.largest, 1);

    std::string line;
    // Without items, or while the category is being scanned or waits for it, there is no line of
    // figures. An empty line also switches off the control for the change, which stands at the end
    // of this line.
    if (!cv.busy() && n > 0) {
        const int64_t count = static_cast<int64_t>(n);
        const std::string entries = count_text(p, count), total = bytes_text(p, cv.size);
        line = cv.partial() ? I18n::instance().trnf("%s entries", count, entries.c_str()) + " · " + partial_size(p, cv)
                            : I18n::instance().trnf("%s entries · %s in total", count, entries.c_str(), total.c_str());
        // What the user keeps is listed last, apart, and counted apart.
        if (cv.kept_count > 0)
            line += " · " + I18n::instance().trf("%s kept by you", bytes_text(p, cv.kept_size).c_str());
    }
    // The texts stand beside the buttons when they fit there, the subtitle in two lines at most;
    // otherwise the buttons take a row of their own below the texts, which have the width.
    const std::vector<HeaderButton> buttons = detail_buttons(cv, i);
    // The room beside the buttons is what the header leaves after the icon's 60 pixels, the
    // buttons and a gap of 16. It can be negative in a narrow window; the tests below then fail
    // and the buttons move to a row of their own.
    const float tx = x + 60, beside = x + w - buttons_width(buttons) - 16 - tx;
    const std::string title = tr(cv.def.title), subtitle = tr(cv.def.subtitle);
    const float change_w = line.empty() ? 0 : change_control_width(cv);
    const float line_w = static_cast<float>(p.measure_text(line, Font::Caption)) + (change_w > 0 ? 12 + change_w : 0);
    // All three texts have to fit beside the buttons: the title and the line of figures on one
    // line each, the latter with the change control and its gap of 12, and the subtitle in
    // kSubtitleMaxLines. One failure is enough to give the texts the full width.
    const bool fits_beside = beside >= p.measure_text(title, Font::Title) && beside >= line_w &&
                             p.wrap_text(subtitle, Font::Body, beside).size() <= static_cast<size_t>(L::kSubtitleMaxLines);
    const float tw = fits_beside ? beside : w - 60;

    p.draw_icon_chip(cv.def.glyph, RectF{x, y + 2, 46, 46}, color);
    const size_t heading = p.text_count();
    p.draw_label(title, Font::Title, RectF{tx, y, tw, 26}, pal.text);
    std::vector<std::string> lines = p.wrap_text(subtitle, Font::Body, tw);
    // Below this limit nothing is cut: a subtitle that needs one line more than kSubtitleMaxLines
    // at the full width keeps it. Beyond that the last line ends in an ellipsis, while the note
    // for screen readers has the whole sentence.
    if (lines.size() > static_cast<size_t>(L::kSubtitleMaxLines) + 1) {
        lines.resize(L::kSubtitleMaxLines + 1);
        lines.back() = p.truncate_to_width(lines.back() + "…", Font::Body, tw);
    }
    float ly = y + 25;
    for (const std::string& sub : lines) {
        p.draw_label(sub, Font::Body, RectF{tx, ly, tw, 20}, pal.secondary);
        ly += L::kSubtitleLinePitch;
    }
    // `grown` is how far the header exceeds its standard height, which has one subtitle line. It
    // starts with the further subtitle lines and then shifts the figures, the notes and the list.
    float grown = lines.empty() ? 0 : L::kSubtitleLinePitch * static_cast<float>(lines.size() - 1);
    if (!line.empty()) p.draw_label(line, Font::Caption, RectF{tx, y + 45 + grown, tw, 16}, pal.secondary);
    // The change opens the menu of scans to compare with; the heading's extent takes it in.
    if (change_w > 0) draw_change_control(cv, tx + line_w - change_w, y + 45 + grown);
    p.note_texts(heading, Role::Heading, title, cv.def.id, joined({subtitle, line, change_text(cv)}));
    if (fits_beside) {
        draw_detail_buttons(buttons, cv.def.id, x + w, y + 8, w);
    } else {
        // The buttons' own row starts under the figures, or closer to the subtitle when there are
        // none. Since the returned bottom edge is a position, `grown` is set anew from it: with a
        // standard list top of 90 and buttons that end at y + 150 it becomes 150 + 12 - 90 = 72.
        const float buttons_top = y + 45 + grown + (line.empty() ? 4 : 22);
        grown = draw_detail_buttons(buttons, cv.def.id, x + w, buttons_top, w) + 12 - (y + L::kListTop);
    }
    grown += draw_place_note(cv.def, x, w, y + L::kListTop + grown);

    float Lt = y + L::kListTop + grown;
    // The row with the order and the search is drawn only where there are items, and gives back
    // the top of what remains for the list. It has to be drawn before the test for an empty search
    // result, or the field to change the search would be gone.
    if (n > 0) Lt = page_view::draw_tools(p, s, cv, x, w, Lt);
    if (n > 0 && s.listed == 0) {
        // The search hides every entry: say so where the rows would be.
        const float top = Lt + 0.3f * (c.y + c.h - Lt);
        const size_t first_text = p.text_count();
        p.draw_label_center(tr("Nothing here matches the search"), Font::Title, RectF{x, top, w, 26}, pal.text);
        p.draw_label_center(tr("Escape clears the search."), Font::Body, RectF{x, top + 30, w, 20}, pal.secondary);
        p.note_texts(first_text, Role::Label, tr("Nothing here matches the search"), "no-match",
                     tr("Escape clears the search."));
        // The message is not scrolled, so the page is set to the height of its region and no thumb
        // appears. The early returns here come before the clip is opened, so they have nothing to
        // close.
        content_height = c.h;
        return;
    }
    if (n == 0) {
        RectF area{c.x, Lt, c.w, c.y + c.h - Lt};
        if (cv.scanning || (s.scanning && !cv.did_scan)) {
            // The category is named only when it is being scanned itself or has progress to show.
            // One that still waits its turn gets -1 and with it the general sentence, as its title
            // would suggest that it is being measured.
            draw_scanning_state(area, cv.scanning || cv.progress.found > 0 ? i : -1);
        } else {
            // An empty category that the scan did visit has nothing to offer, while one it did not
            // reach says nothing about its content. The two get different words and different
            // keys, so that they are not taken for the same message.
            const bool reached = cv.did_scan;
            float top = Lt + 0.35f * area.h;
            const char* what = reached ? "Nothing found" : "Not scanned";
            const char* why = reached ? "This folder is empty or does not exist."
                                      : "The scan was stopped before it reached this category. Rescan to measure it.";
            const size_t first_text = p.text_count();
            p.draw_label_center(tr(what), Font::Title, RectF{x, top, w, 26}, pal.text);
            float wy = top + 30;
            for (const std::string& wrapped : p.wrap_text(tr(why), Font::Body, w - 60)) {
                p.draw_label_center(wrapped, Font::Body, RectF{x, wy, w, 20}, pal.secondary);
                wy += 20;
            }
            p.note_texts(first_text, Role::Label, tr(what), reached ? "nothing" : "not-scanned", tr(why));
        }
        content_height = c.h;
        return;
    }

    // Rows scrolled upwards would otherwise be painted over the header, which does not move, and
    // would take clicks meant for its buttons: they are recorded after them and the last one
    // recorded wins.
    ClipScope clip(p, RectF{c.x, Lt, c.w, c.y + c.h - Lt});
    const double first_top = Lt - s.scroll;
    // Labels end at kMostLabelledRows, but one can scroll further. With 2000 labels and the 20
    // rows from 5000 on in view, the loop runs to 5020: the first 2000 are recorded from their
    // labels, those from 2000 to 4999 do nothing, and the last 20 are drawn.
    const size_t all = std::max(s.row_labels.size(), s.first_row + s.rows.size());
    for (size_t k = 0; k < all; ++k) {
        double top = first_top + s.row_pitch * static_cast<double>(k);
        const RectF box{x, static_cast<float>(top), w, static_cast<float>(s.row_height)};
        // The snapshot holds the rows for any header height; those outside the view are only
        // recorded, so that screen readers find every row (not showing) and can go there.
        const bool in_snapshot = k >= s.first_row && k < s.first_row + s.rows.size();
        if (in_snapshot && top + s.row_height >= c.y && top <= c.y + c.h) {
            // Two positions are in play: the row's place in the snapshot's copies, counted from
            // first_row, and k, its place in the page's list. The control carries k, as the
            // recorded-only rows below do, so a click means the same row in either case.
            draw_item_row(s.rows[k - s.first_row], static_cast<int>(k), box, largest, color);
        } else if (k < s.row_labels.size()) {
            const frame_model::RowLabel& row = s.row_labels[k];
            p.record(box, Control{Act::ToggleItem, static_cast<int>(k), Role::CheckBox, row.name, row.path}
                              .checked(row.selected)
                              .described(joined({row.size >= 0 ? bytes_text(p, row.size) : "",
                                                 tr(row.kept_by_user ? "kept by you"
                                                                     : catalog::safety_title(row.safety))})));
        }
    }
    clip.end();
    // Counts the rows the page lists after the search, not the copies or the labels, which may be
    // fewer. first_top holds the scroll with a minus sign, so adding it gives a height that stays
    // the same while scrolling.
    content_height = (first_top + s.row_pitch * static_cast<double>(s.listed) + s.scroll) - c.y + L::kPageMargin;
}

std::string FrameView::in_use_text(const Item& item) const {
    const deletion::Reason r = in_use::reason_of(item.in_use_by);
    // No key means that nothing is known to use the item, and the empty text makes the callers
    // leave out the pill. The arguments are filled into the translated sentence one by one, after
    // each has been marked as left to right.
    if (r.key.empty()) return "";
    std::vector<std::string> args;
    for (const std::string& a : r.args) args.push_back(p.ltr(a));
    return I18n::instance().trv(r.key.c_str(), args);
}

void FrameView::draw_item_row(const Item& item, int index, const RectF& b, int64_t largest, const std::string& c) {
    // A kept version is not a safety level: it is "kept", in a neutral colour of its own; so is
    // what the user keeps, "kept by you".
    const bool neutral = item.keep_hint || item.kept_by_user;
    const std::string sc = neutral ? pal.secondary : std::string(catalog::safety_color(item.safety));
    const float tx = b.x + 46, tw = b.w - 62;
    // The reasons take the lines below the path; what follows them moves down by as much.
    const float dy = b.h - L::kItemRowHeight;
    // A size that says nothing is not shown as one: a measuring that ran out of time, or one that
    // a cancel left out.
    const bool sized = item.size_known && !item.timed_out;
    const std::string size = sized               ? bytes_text(p, item.size)
                             : item.timed_out    ? tr("not measured — took too long")
                             : s.scanning        ? "…"
                                                 : tr("not measured");
    // A measured size is a figure in the bold fixed-width font. The other texts, a reason or "…",
    // are captions, so that they are not mistaken for an amount; the width must be measured in the
    // font it will be drawn in.
    const Font size_font = sized ? Font::MonoBold : Font::Caption;
    // The name gets what the others leave on the first line, taken off step by step: the size and
    // 8 pixels, then the pill of a kept version, then the mark for hard links. It must be complete
    // before the name is shortened.
    float nw = tw - static_cast<float>(p.measure_text(size, size_font) + 8);
    const std::string keep =
        item.current_version ? tr("current — keep")
        : !item.pinned_by.empty() ? I18n::instance().trf("pinned by %s", su::basename_of(item.pinned_by).c_str())
                                  : tr("newest — keep");
    if (item.keep_hint) nw -= static_cast<float>(p.measure_text(keep, Font::CaptionBold) + 14 + 8);
    const std::string linked = page_view::link_text(item);
    if (!linked.empty()) nw -= L::kLinkMark + 8;
    const std::string name = p.truncate_to_width(item.name, Font::BodyBold, nw);
    // Where an item brings a text of its own about its place, that is shown instead of the path.
    // The path remains the key of the control, so the row is identified the same way in both
    // cases.
    const std::string& where = item.detail.empty() ? item.path : item.detail;
    const std::string path = p.truncate_path_middle(where, Font::Mono, tw);
    const std::string st = tr(item.kept_by_user ? "kept by you"
                              : item.keep_hint  ? "kept"
                                                : catalog::safety_title(item.safety));
    // A project folder's age is its project's, which the age menus count from: say whose it is.
    const bool project_age = item.age_reference > 0 && item.age_reference != item.modified;
    const std::string age =
        project_age       ? I18n::instance().trf("project last changed %s", fmt::relative(item.age_reference).c_str())
        : item.modified > 0 ? I18n::instance().trf("last changed %s", fmt::relative(item.modified).c_str())
                            : "";
    // The pill of a program that uses the item takes at most part of the bar's line.
    const std::string using_it = in_use_text(item);
    const std::string in_use = p.truncate_to_width(using_it, Font::CaptionBold, tw * 0.45f - 14);
    // The row's height decides how many reasons are shown, since all rows of a page are equally
    // tall. With room for two and five reasons given, the first two appear on the screen; a screen
    // reader gets all five from the list below.
    std::vector<std::string> reasons, shown;
    for (const Evidence& e : item.evidence) reasons.push_back(evidence::text(e));
    const size_t lines = std::min(reasons.size(), static_cast<size_t>(dy / L::kEvidenceLinePitch));
    for (size_t k = 0; k < lines; ++k)
        shown.push_back(p.truncate_to_width(reasons[k], Font::Caption, tw - 12));

    const std::string old = page_view::age_mark(s, item);
    // What a screen reader says after the name, in the order in which it matters: size, level,
    // what keeps the item, its age mark, what uses it, the place, then the reasons and the dates.
    // The waiting sign "…" is left out, and empty parts drop out in joined().
    std::vector<std::string> told{size == "…" ? "" : size, st, item.keep_hint ? keep : "", old, using_it, where};
    told.insert(told.end(), reasons.begin(), reasons.end());
    told.push_back(age);
    told.push_back(linked);
    bool grew = false;
    told.push_back(item_change(item, grew));
    // What only its tool may reclaim has no box to tick.
    const bool tickable = catalog::selectable(s.summary.categories[static_cast<size_t>(s.open)].def);
    Control row = Control{Act::ToggleItem, index, tickable ? Role::CheckBox : Role::ListItem, item.name, item.path}
                      .checked(item.selected)
                      .described(joined(told))
                      .tip_if_cut(name, item.name)
                      .tip_if_cut(path, where)
                      .tip_if_cut(in_use, using_it);
    for (size_t k = 0; k < lines; ++k) row.tip_if_cut(shown[k], reasons[k]);
    const bool hover = p.record(b, row);
    // The Keep button, while the pointer or the keyboard is on the row (or on the button).
    const std::string keep_label = tr(item.kept_by_user ? "Unkeep" : "Keep");
    // The button counts as a separate target on top of the row, so once the pointer reaches it the
    // row is no longer under the pointer. Without asking for the button as well it would vanish
    // just when one wants to press it. The keyboard's row is matched by path, not by position.
    const bool keep_shown = hover || p.hovered(Act::KeepItem, index) || s.keyboard_row == item.path;
    const float keep_w = keep_shown ? p.button_width(keep_label, L::kKeepButton, Font::Caption) : 0;
    // The row's face under the pills and texts: the bar, tinted with the group's colour while selected.
    const std::string face = item.selected ? mix_hex(c, pal.bar, 0.1) : pal.bar;
    // The bar's colour goes on first and the group's tint at 0.1 over it, which gives the colour
    // worked out as `face` above. Pills and coloured texts choose a readable ink against that
    // value, so the two shares have to stay equal.
    p.fill_round_rect(b, 12, pal.bar);
    if (item.selected) p.fill_round_rect(b, 12, c, 0.1);
    p.stroke_round_rect(b, 12, item.selected ? c : pal.divider, 1, 1);
    p.fill_round_rect(RectF{b.x + 1, b.y + 10, 4, b.h - 20}, 2, sc);
    if (tickable) p.draw_check_box(RectF{b.x + 16, b.y + b.h / 2 - 9, 18, 18}, item.selected, c);

    p.draw_label(name, Font::BodyBold, RectF{tx, b.y + 8, nw, 20}, pal.text);
    if (item.keep_hint) p.draw_pill(tx + nw + 8, b.y + 10, keep, Font::CaptionBold, pal.secondary, 0.16, face);
    // The drawn width of the size comes back from the call and places the mark for hard links 8
    // pixels to its left. Name, pill and size thus share one line without overlapping, as nw had
    // already left room for all of them.
    const double size_w = p.draw_label_right(size, size_font, RectF{tx, b.y + 8, tw, 20},
                                             sized ? pal.text : readable_on(pal.warn_fg, face));
    if (!linked.empty()) {
        // What the mark means is its tooltip; the row's description says it to screen readers.
        const RectF mark{tx + tw - static_cast<float>(size_w) - 8 - L::kLinkMark, b.y + 12, L::kLinkMark, L::kLinkMark};
        page_view::draw_link_mark(p, mark, pal.secondary);
        p.note(RectF{mark.x - 3, mark.y - 3, mark.w + 6, mark.h + 6}, Role::Label, tr("hard links"),
               "link:" + item.path, linked, linked);
    }
    p.draw_label(p.ltr(path), Font::Mono, RectF{tx, b.y + 28, tw, 16}, pal.secondary);
    // A reason that lowered the level is written in the colour of the level it gave.
    for (size_t k = 0; k < lines; ++k) {
        const float ly = b.y + 44 + L::kEvidenceLinePitch * static_cast<float>(k);
        // reasons and shown were filled from item.evidence in the same order, so k names the same
        // reason in each of them. Those that did not lower the level stay in the neutral colour.
        const std::string ink = item.evidence[k].lowers ? readable_on(sc, face) : pal.secondary;
        p.fill_circle(tx + 3, ly + 8, 2.5, ink);
        p.draw_label(shown[k], Font::Caption, RectF{tx + 12, ly, tw - 12, 16}, ink);
    }

    const float stw = static_cast<float>(p.measure_text(st, Font::CaptionBold) + 14);
    const float uw =
        in_use.empty() ? 0 : static_cast<float>(p.measure_text(in_use, Font::CaptionBold) + 14 + 8);
    const float ow = old.empty() ? 0 : static_cast<float>(p.measure_text(old, Font::CaptionBold) + 14 + 8);
    // The line is shared from the right. With tw 600, a level pill of 60, and 108 and 88 for the
    // pills of use and age with their gaps of 8, the bar gets 600 - 60 - 108 - 88 - 12 = 332. The
    // pills then start at 344, 432 and 540, and the last ends at 600.
    const float bw = tw - stw - uw - ow - 12;
    p.draw_bar(RectF{tx, b.y + 50 + dy, bw, 7},
               sized && item.size > 0 && largest > 0
                   ? static_cast<double>(item.size) / static_cast<double>(largest)
                   : 0,
               sc);
    if (!old.empty()) p.draw_pill(tx + bw + 12, b.y + 44 + dy, old, Font::CaptionBold, pal.accent_text, 0.16, face);
    if (!in_use.empty())
        p.draw_pill(tx + bw + 12 + ow, b.y + 44 + dy, in_use, Font::CaptionBold, pal.warn_fg, 0.16, face);
    p.draw_pill(tx + bw + 12 + ow + uw, b.y + 44 + dy, st, Font::CaptionBold, sc, 0.16, face);

    // The last line holds the date, the change and the Keep button, from left to right. The
    // button's room is reserved only while it shows, so the other two move when it appears; the
    // date gets what is left after the pencil's 15 pixels.
    const float keep_room = keep_shown ? keep_w + 12 : 0;
    const float change_w = draw_item_change(item, RectF{tx, b.y + 66 + dy, tw - keep_room, 16}, face);
    const float age_w = tw - 15 - keep_room - change_w;
    if (item.modified > 0) {
        p.draw_glyph(Glyph::Pencil, RectF{tx, b.y + 70 + dy, 11, 11}, pal.secondary);
        p.draw_label(age, Font::Caption, RectF{tx + 15, b.y + 66 + dy, age_w, 16}, pal.secondary);
    }
    if (keep_shown)
        p.button(RectF{tx + tw - keep_w, b.y + L::kKeepButtonTop + dy, keep_w, L::kKeepButton.height},
                 L::kKeepButton.radius, keep_label, ButtonFace::Ordinary,
                 Control{Act::KeepItem, index, Role::Button, keep_label, item.path}.described(item.name),
                 Font::Caption);
}

// =============================================================================
// Manual list
// =============================================================================

void FrameView::draw_manual_list(double& content_height) {
    const RectF c = r.content;
    const Column col = page_column(c);
    const float x = col.x, w = col.w, y = c.y + L::kPageMargin;
    p.draw_icon_chip(Glyph::Folder, RectF{x, y + 2, 46, 46}, brand::kDanger);
    // Only a sandbox keeps from this program what the file manager reaches; elsewhere the file
    // manager has the same rights, and the reason on each entry is what to see to.
    const std::string explanation =
        tr(s.sandboxed
               ? "These are outside this app's reach — usually because it runs in a sandbox. Your file "
                 "manager has full access: one click opens the location with the item selected."
               : "These could not be deleted, each for the reason shown on it. Your file manager has no "
                 "more rights than this app: see to the reason first, for example close the program that "
                 "uses it. One click opens the location with the item selected.");
    const size_t heading = p.text_count();
    p.draw_label(tr("Remove manually"), Font::Title, RectF{x + 60, y, w - 60, 26}, pal.text);
    // The explanation is passed on in one piece, while the loop below draws it line by line. Its
    // lines are not part of this object: note_texts() comes before they are drawn and takes only
    // the heading.
    p.note_texts(heading, Role::Heading, tr("Remove manually"), kManualPage, explanation);
    float line_top = y + 26;
    for (const std::string& line : p.wrap_text(explanation, Font::Body, w - 60)) {
        p.draw_label(line, Font::Body, RectF{x + 60, line_top, w - 60, 18}, pal.secondary);
        line_top += 18;
    }
    // The list starts at the standard place, or 14 pixels below the explanation where a
    // translation needs more lines. This is also why the snapshot carries the manual list whole:
    // the start of its rows is known only here.
    const float Lt = std::max(y + L::kListTop, line_top + 14);

    ClipScope clip(p, RectF{c.x, Lt, c.w, c.y + c.h - Lt});
    const std::string show = tr("Show in file manager");
    const ButtonShape& shape = L::kRowButton;
    const float bw = p.button_width(show, shape);
    // The width for the texts beside the button: the card less 20 at the left, 14 at the right,
    // the button and a gap of 20. The size is set against the right end of it, and the name gives
    // way by the size's width.
    const float a = (w - 34) - bw - 20;
    const double first_top = Lt - s.scroll;
    // Only the cards that reach into the region are painted and recorded here; the others have no
    // target in this frame. k is still the position in the whole list, which the button hands on
    // as its index.
    const auto [first, end] = frame_model::rows_in_view(
        {first_top, L::kManualRowHeight, L::kManualRowPitch, c.y, static_cast<double>(c.y + c.h)}, s.manual.size());
    for (size_t k = first; k < end; ++k) {
        float top = static_cast<float>(first_top + L::kManualRowPitch * static_cast<double>(k));
        const Item& it = s.manual[k];
        RectF card{x, top, w, L::kManualRowHeight};
        p.fill_round_rect(card, 12, pal.bar);
        p.stroke_round_rect(card, 12, pal.divider, 1);
        // An entry whose cause has gone is told in the colour of success, not of a failure.
        const std::string& tone = it.refused ? brand::kDanger : pal.ok_fg;
        p.fill_round_rect(RectF{x + 1, top + 10, 4, L::kManualRowHeight - 20}, 2, tone);

        const std::string size = it.size_known && !it.timed_out ? bytes_text(p, it.size) : "";
        float sw = size.empty() ? 0 : static_cast<float>(p.measure_text(size, Font::MonoBold) + 10);
        const std::string name = p.truncate_to_width(it.name, Font::BodyBold, a - sw);
        const std::string path = p.truncate_path_middle(it.path, Font::Mono, a);
        // The reason's line lies below the button, so it has the card's width.
        const std::string reason = p.truncate_to_width(it.detail, Font::CaptionBold, (w - 34) - 14);
        const size_t first_text = p.text_count();
        if (!size.empty()) p.draw_label_right(size, Font::MonoBold, RectF{x + 20, top + 8, a, 20}, pal.text);
        p.draw_label(name, Font::BodyBold, RectF{x + 20, top + 8, a - sw, 20}, pal.text);
        p.draw_label(p.ltr(path), Font::Mono, RectF{x + 20, top + 28, a, 16}, pal.secondary);
        if (!it.detail.empty()) p.draw_pill(x + 20, top + 46, reason, Font::CaptionBold, tone, 0.16);
        // This control is never recorded. It serves to collect the tooltip, with the rule the rows
        // of a category use: the full text of whatever was shortened among name, path and reason.
        Control label{Act::None, 0, Role::Label};
        label.tip_if_cut(name, it.name).tip_if_cut(path, it.path).tip_if_cut(reason, it.detail);
        p.note_texts(first_text, Role::Label, it.name, "manual:" + it.path, joined({size, it.path, it.detail}),
                     label.tip);
        p.button(RectF{x + w - bw - 14, top + 8, bw, shape.height},
                 shape.radius, show, ButtonFace::Ordinary,
                 Control{Act::OpenManualItem, static_cast<int>(k), Role::Button, show, it.path}.described(it.name));
    }
    clip.end();
    content_height =
        (first_top + L::kManualRowPitch * static_cast<double>(s.manual.size()) + s.scroll) - c.y + L::kPageMargin;
}

// =============================================================================
// Overlays
// =============================================================================

namespace {

// A dialog's message, then each row it lists and each note, one a line.
std::string dialog_text(const frame_model::OverlayView& d) {
    // The result is what an alert reads out when it opens. A row without a path is a heading and
    // gives only its text; the others join category, path, size and outcome. Each row and note
    // starts on a new line.
    std::string text = d.message;
    if (d.rows)
        for (const frame_model::DialogRow& row : *d.rows)
            text += "\n" + (row.path.empty() ? row.name : joined({row.name, row.path, row.size, row.second}));
    for (const frame_model::DialogNote& note : d.notes) text += "\n" + note.text;
    return text;
}

} // namespace

void FrameView::draw_overlay(frame_model::ListExtent& dialog_list) {
    // The age menu drops down below the control that opened it, over the page as it is; a row's
    // menu below its row, or at the pointer that opened it.
    const bool row_menu = s.overlay == Overlay::RowMenu;
    const frame_model::OverlayView& o = s.overlay_view;
    HitTarget opener;
    const Act opens = s.overlay == Overlay::CompareMenu ? Act::CompareMenu : Act::UntouchedMenu;
    // The opener is looked for before the page's targets are covered and before the overlay adds
    // its own. The loop does not stop at the first match: the last one lies on top, as it does for
    // clicks. A menu for a row matches by the row's index too.
    for (const HitTarget& t : p.targets())
        if (row_menu ? t.act == Act::ToggleItem && t.index == o.menu_row : t.act == opens) opener = t;
    // At the pointer the anchor is a box without a size. The coordinates are the window's, as the
    // recorded targets' are, so both kinds of anchor can be mirrored alike by the menus.
    if (row_menu && o.menu_at_pointer)
        opener.rect = RectF{static_cast<float>(o.menu_x), static_cast<float>(o.menu_y), 0, 0};
    if (opener.act == Act::None)
        opener.rect = p.mirror(RectF{r.content.x + r.content.w - L::kPageMargin, r.content.y + L::kPageMargin,
                                     0, L::kFilterRowHeight});
    // Nothing of the page below stays clickable or readable on the screen; a screen reader's
    // objects for it stay, not showing, so that the focus it had can be followed into the overlay.
    p.cover_targets();
    // The page's texts are dropped, while its targets are covered above. What the overlay draws
    // from here on starts at text 0, and the places where each method notes the count of texts
    // rely on nothing older being mixed in.
    p.clear_texts();
    const RectF all{0, 0, static_cast<float>(p.width()), static_cast<float>(p.height())};
    const bool menu = s.overlay == Overlay::AgeMenu || row_menu || s.overlay == Overlay::CompareMenu;
    // Dialogs and cards darken the page behind them; menus leave it as it is, since they belong to
    // a control that should stay visible beside them.
    if (!menu) p.fill_rect(all, "#000000", 0.35);
    const std::string title = s.overlay == Overlay::Dialog     ? s.overlay_view.title
                              : s.overlay == Overlay::Settings ? std::string(tr("Settings"))
                              : s.overlay == Overlay::Kept     ? std::string(tr("Kept by you"))
                              : menu                           ? opener.text
                                                               : std::string("Vornix");
    // Message dialogs are alerts: a screen reader reads their message as soon as they open, with
    // what a confirmation lists and warns of.
    const bool alert = s.overlay == Overlay::Dialog;
    const Role role = alert ? Role::Alert : menu ? Role::Menu : Role::Dialog;
    // The backdrop's position is kept as an index, because recording the overlay's own controls
    // can move the list in memory. It is recorded first, so the controls on the card, recorded
    // later, win over it where they overlap.
    const size_t backdrop = p.target_count();
    p.record(all, Control{Act::CloseOverlay, 0, role, title}.described(alert ? dialog_text(s.overlay_view)
                                                                              : std::string()));
    // Emptied before the overlay is drawn and then set by the helpers that paint a card.
    // Afterwards it narrows what a screen reader takes as the overlay's extent; the target itself
    // keeps covering the window.
    m_card = RectF{};
    switch (s.overlay) {
    case Overlay::AgeMenu: draw_age_menu(opener.rect); break;
    case Overlay::RowMenu: draw_row_menu(opener.rect); break;
    case Overlay::Kept: draw_kept(); break;
    case Overlay::CompareMenu: draw_compare_menu(opener.rect); break;
    case Overlay::About: draw_about(); break;
    case Overlay::Settings: draw_settings(); break;
    case Overlay::Dialog: draw_dialog(dialog_list); break;
    case Overlay::None: break;
    }
    // The backdrop takes every click; to a screen reader the overlay is its card.
    if (!m_card.empty()) p.targets()[backdrop].bounds = p.mirror(m_card);
}

namespace {

std::string age_label(const Painter& p, int days) {
    if (days == ages::kEveryAge) return tr("Any age");
    return I18n::instance().trnf("%s days", days, count_text(p, days).c_str());
}

} // namespace

// A card of choices below the control (window coordinates), right edges aligned, kept inside the
// window; above the control where there is no room below. On a category page each age selects
// what was untouched for so long (dimmed where that is nothing), on the overview it filters.
void FrameView::draw_age_menu(const RectF& opener) {
    // One menu serves two purposes, and the open category tells them apart. Without one the
    // choices filter the overview and one of them is marked as chosen; with one they select items
    // and none stays chosen.
    const bool filter = s.open < 0;
    const float pad = 12, pitch = L::kMenuRowHeight;
    std::vector<std::string> labels, figures;
    float label_w = 0, figure_w = 0;
    // All labels and figures are measured before the card is painted, as the widest of each sets
    // the columns and with them the card's width. The two lists are indexed like s.ages in the
    // drawing loop.
    for (const frame_model::AgeChoice& a : s.ages) {
        labels.push_back(age_label(p, a.days));
        figures.push_back(filter || a.items > 0 ? bytes_text(p, a.size) : "");
        label_w = std::max(label_w, static_cast<float>(p.measure_text(labels.back(), Font::Body)));
        figure_w = std::max(figure_w, static_cast<float>(p.measure_text(figures.back(), Font::Mono)));
    }
    const RectF card = menu_card(opener, label_w + 24 + figure_w + 2 * pad + 2 * L::kMenuPadding, s.ages.size());
    const float x = card.x, y = card.y, w = card.w;
    for (size_t k = 0; k < s.ages.size(); ++k) {
        const frame_model::AgeChoice& a = s.ages[k];
        const RectF row{x + L::kMenuPadding, y + L::kMenuPadding + pitch * static_cast<float>(k),
                        w - 2 * L::kMenuPadding, pitch};
        // On the overview even an age that keeps nothing can be chosen; the page then says so. On
        // a category page an age without items would select nothing, so it is dimmed, cannot be
        // used and shows no figure.
        const bool chosen = filter && a.days == s.older_than, usable = filter || a.items > 0;
        const std::string amount = I18n::instance().trnf(
            "%s items · %s", a.items, count_text(p, a.items).c_str(), bytes_text(p, a.size).c_str());
        draw_menu_row(row, labels[k], label_w, figures[k],
                      Control{filter ? Act::OlderThan : Act::SelectUntouched, a.days,
                              filter ? Role::RadioMenuItem : Role::MenuItem, labels[k]}
                          .checked(chosen)
                          .sensitive(usable)
                          .described(amount));
    }
}

void FrameView::draw_menu_row(const RectF& row, const std::string& label, float label_w, const std::string& figure,
                              const Control& control) {
    const float pad = 12, pitch = L::kMenuRowHeight;
    // What is painted is read from the control itself, so the look of a row cannot differ from
    // what a screen reader is told of it. A dimmed row is still recorded, but gets no hover tint,
    // and its texts are drawn at 0.45.
    const bool chosen = control.state.checked, usable = control.state.sensitive;
    const bool hover = p.record(row, control);
    if (chosen) p.fill_round_rect(row, 8, pal.accent, 0.18);
    else if (hover && usable) p.fill_round_rect(row, 8, pal.text, 0.05);
    const double alpha = usable ? 1 : 0.45;
    p.draw_label(label, Font::Body, RectF{row.x + pad, row.y, label_w, pitch}, pal.text, alpha);
    p.draw_label_right(figure, Font::Mono, RectF{row.x, row.y, row.w - pad, pitch}, pal.secondary, alpha);
}

RectF FrameView::menu_card(const RectF& opener, float width, size_t rows) {
    // The opener comes as a recorded target, in window coordinates, while painting works in
    // logical ones, so it is mirrored first. In a language written from right to left the menu
    // then lines up with the same edge of the control as it appears there.
    const RectF at = p.mirror(opener);
    const float W = static_cast<float>(p.width()), H = static_cast<float>(p.height());
    // At least as wide as the control and at most the window less 8 pixels at each side. The
    // second limit also keeps the clamp below valid: with w no more than W - 16, its upper bound W
    // - 8 - w does not fall under 8.
    const float w = std::min(std::max(at.w, width), W - 16);
    const float h = 2 * L::kMenuPadding + L::kMenuRowHeight * static_cast<float>(rows);
    const float x = std::clamp(at.x + at.w - w, 8.0f, W - 8 - w);
    float y = at.y + at.h + L::kMenuGap;
    // Below the control where it fits, else above. In a window 600 high, a control from 560 to 590
    // and a card of 200 would end past 592, so the card moves up to end just above 560. If there
    // is no room there either, it starts 8 pixels from the top.
    if (y + h > H - 8) y = std::max(8.0f, at.y - L::kMenuGap - h);
    const RectF card{x, y, w, h};
    m_card = card;
    // The shadow is the same shape three pixels lower, painted before the card so that only its
    // lower edge shows.
    p.fill_round_rect(RectF{x, y + 3, w, h}, 12, "#000000", 0.12);
    p.fill_round_rect(card, 12, pal.bar);
    p.stroke_round_rect(card, 12, pal.divider, 1);
    return card;
}

void FrameView::draw_row_menu(const RectF& opener) {
    const frame_model::OverlayView& o = s.overlay_view;
    const RectF at = p.mirror(opener);
    const float pad = 12, pitch = L::kMenuRowHeight;
    struct Choice {
        std::string label;
        Act act;
    };
    const Choice choices[] = {{tr(o.menu_kept ? "Unkeep" : "Keep"), Act::KeepItem}, {tr("Open folder"), Act::RevealItem}};
    float label_w = 0;
    for (const Choice& c : choices) label_w = std::max(label_w, static_cast<float>(p.measure_text(c.label, Font::Body)));
    const float W = static_cast<float>(p.width()), H = static_cast<float>(p.height());
    const float w = std::min(label_w + 2 * pad + 2 * L::kMenuPadding + 24, W - 16);
    // The height follows from the number of choices in the array above, so adding one there is
    // enough for the card and the loop below to take it in.
    const float h = 2 * L::kMenuPadding + pitch * static_cast<float>(std::size(choices));
    // At the pointer it opens there; for the keyboard below the row's name, where the eye is.
    const bool pointer = o.menu_at_pointer;
    // For the keyboard the menu opens 46 to the right of the row's edge, where its name starts,
    // and 30 down, just below the name, which ends at 28. At the pointer no offset is added.
    float x = pointer ? at.x : at.x + 46, y = pointer ? at.y : at.y + 30;
    // The inner maximum keeps the upper bound from falling below 8 in a very narrow window;
    // clamp() needs its bounds in order.
    x = std::clamp(x, 8.0f, std::max(8.0f, W - 8 - w));
    if (y + h > H - 8) y = std::max(8.0f, (pointer ? at.y : at.y + 30) - h);
    const RectF card{x, y, w, h};
    m_card = card;
    p.fill_round_rect(RectF{x, y + 3, w, h}, 12, "#000000", 0.12);
    p.fill_round_rect(card, 12, pal.bar);
    p.stroke_round_rect(card, 12, pal.divider, 1);
    for (size_t k = 0; k < std::size(choices); ++k) {
        const RectF row{x + L::kMenuPadding, y + L::kMenuPadding + pitch * static_cast<float>(k),
                        w - 2 * L::kMenuPadding, pitch};
        // The entries use the row's position as their index, just like the row's own Keep button,
        // so one action handles both. The position refers to the list as it was when the menu
        // opened.
        const bool hover = p.record(row, Control{choices[k].act, o.menu_row, Role::MenuItem, choices[k].label});
        if (hover) p.fill_round_rect(row, 8, pal.text, 0.05);
        p.draw_label(choices[k].label, Font::Body, RectF{row.x + pad, row.y, row.w - 2 * pad, pitch}, pal.text);
    }
}

void FrameView::draw_kept() {
    const frame_model::OverlayView& o = s.overlay_view;
    const float W = static_cast<float>(p.width()), H = static_cast<float>(p.height());
    const float cw = std::min(W - L::kCardRoom, L::kKeptMaxWidth), IW = cw - 44;
    const std::vector<std::string> about = p.wrap_text(
        tr(o.kept.empty() ? "Nothing is kept yet. Keep an entry with its Keep button, its menu or the K key, and "
                            "nothing there is ever deleted."
                          : "Nothing here is deleted, nor anything below it. Sizes are from the last scan."),
        Font::Caption, IW);
    const float top = 58 + 16 * static_cast<float>(about.size()) + 10;
    // As many rows as the window has room for; a longer list says how many more there are.
    const float room = H - 40 - top - L::kSettingsCloseRoom;
    // The rows that fit into the window, rounded down, but at least one. Negative room in a very
    // low window must be caught before the cast, since a negative number has no meaning as a
    // size_t.
    const size_t fit = static_cast<size_t>(std::max(1.0f, std::floor(room / L::kKeptRowPitch)));
    const bool cut = o.kept.size() > fit;
    // The notice of further entries needs a row itself, so one entry fewer is shown. With room for
    // six and nine kept paths, five are listed and the sixth row says "and 4 more"; exactly six
    // would all be shown.
    const size_t shown = cut ? fit - 1 : o.kept.size();
    const float rows_h = L::kKeptRowPitch * static_cast<float>(shown + (cut ? 1 : 0));
    const RectF card = draw_card(cw, top + rows_h + L::kSettingsCloseRoom);
    const float X = card.x + 22;
    const size_t title_text = p.text_count();
    p.draw_label(tr("Kept by you"), Font::Title, RectF{X, card.y + 20, IW, 26}, pal.text);
    p.note_texts(title_text, Role::Heading, tr("Kept by you"), "kept-title");
    const size_t about_text = p.text_count();
    float ay = card.y + 58;
    for (const std::string& line : about) {
        p.draw_label(line, Font::Caption, RectF{X, ay, IW, 16}, pal.secondary);
        ay += 16;
    }
    // The sentence was wrapped for the screen; its lines are joined with spaces again so that a
    // screen reader reads it in one go.
    std::string said;
    for (const std::string& line : about) said += (said.empty() ? "" : " ") + line;
    p.note_texts(about_text, Role::Label, said, "kept-about");
    for (size_t k = 0; k < shown; ++k)
        draw_kept_row(k, RectF{X, card.y + top + L::kKeptRowPitch * static_cast<float>(k), IW, L::kKeptRowPitch - 6});
    if (cut) {
        const size_t more = o.kept.size() - shown;
        const std::string text = I18n::instance().trnf("and %s more", static_cast<int64_t>(more),
                                                       count_text(p, static_cast<int64_t>(more)).c_str());
        const size_t more_text = p.text_count();
        p.draw_label(text, Font::Caption, RectF{X, card.y + top + L::kKeptRowPitch * static_cast<float>(shown) + 12, IW, 16},
                     pal.secondary);
        p.note_texts(more_text, Role::Label, text, "kept-more");
    }
    draw_close_button(card, card.y + card.h - L::kSettingsCloseBottom);
}

void FrameView::draw_kept_row(size_t k, const RectF& row) {
    // Both names refer to the entry in the overlay's view and copy nothing. A size below 0 means
    // that the last scan gave none, which is written out in words and not as 0 bytes.
    const auto& [path, size] = s.overlay_view.kept[k];
    const std::string open = tr("Open folder"), unkeep = tr("Unkeep");
    const float bw_open = p.button_width(open, L::kStandardButton), bw_unkeep = p.button_width(unkeep, L::kStandardButton);
    const float text_w = row.w - bw_open - bw_unkeep - L::kButtonGap - 12;
    const std::string shown = p.truncate_path_middle(path, Font::Mono, text_w);
    const std::string amount = size >= 0 ? bytes_text(p, size) : std::string(tr("not measured"));
    const size_t first_text = p.text_count();
    p.draw_label(p.ltr(shown), Font::Mono, RectF{row.x, row.y + 2, text_w, 20}, pal.text);
    p.draw_label(amount, size >= 0 ? Font::MonoBold : Font::Caption, RectF{row.x, row.y + 22, text_w, 16},
                 pal.secondary);
    p.note_texts(first_text, Role::Label, path, path, amount, shown != path ? path : "");
    const float by = row.y + (row.h - L::kStandardButton.height) / 2;
    const float bx = row.x + row.w - bw_open - bw_unkeep - L::kButtonGap;
    // Both buttons carry the entry's position and, as key and description, its path. Several rows
    // have the same two labels, and the path is what tells them apart for a screen reader.
    const int index = static_cast<int>(k);
    p.draw_button(bx, by, open, ButtonFace::Ordinary, true,
                  Control{Act::RevealKept, index, Role::Button, open, path}.described(path));
    p.draw_button(bx + bw_open + L::kButtonGap, by, unkeep, ButtonFace::Ordinary, true,
                  Control{Act::UnkeepPath, index, Role::Button, unkeep, path}.described(path));
}

RectF FrameView::draw_card(float cw, float ch) {
    // Centred in the window from the size the caller worked out, so each overlay has to know its
    // full height before it paints anything. The box is also stored as the overlay's extent for
    // draw_overlay().
    RectF card{(static_cast<float>(p.width()) - cw) / 2, (static_cast<float>(p.height()) - ch) / 2, cw, ch};
    m_card = card;
    p.fill_round_rect(card, 16, pal.bar);
    p.stroke_round_rect(card, 16, pal.divider, 1);
    return card;
}

void FrameView::draw_close_button(const RectF& card, float top) {
    const std::string label = tr("Close");
    // The button shares the action of the backdrop, so both ways of closing a card end in the same
    // place. Its width follows the translated label and it is centred in the card.
    const ButtonShape& shape = L::kCloseButton;
    float bw = p.button_width(label, shape);
    p.button(RectF{card.x + (card.w - bw) / 2, top, bw, shape.height}, shape.radius, label, ButtonFace::Ordinary,
             Control{Act::CloseOverlay, 0, Role::Button, label});
}

namespace {

// A dialog's note in the colour of the level it warns about.
const std::string& note_color(const Palette& pal, frame_model::DialogNote::Tone tone) {
    // Kept and plain notes both fall through to the secondary colour. The result is a reference
    // into the palette, so it stays valid as long as the palette does and must not outlive it.
    switch (tone) {
    case frame_model::DialogNote::Tone::Caution: return pal.warn_fg;
    case frame_model::DialogNote::Tone::Risky: return pal.danger_fg;
    case frame_model::DialogNote::Tone::Kept:
    case frame_model::DialogNote::Tone::Plain: break;
    }
    return pal.secondary;
}

} // namespace

namespace {

float dialog_row_pitch(const frame_model::DialogRow& row) {
    // Used both for the height of the whole list and for stepping from row to row. Headings and
    // items differ in height, so a row's place can only be found by adding up those before it.
    return row.kind == frame_model::DialogRow::Kind::Heading ? L::kDialogHeadingPitch : L::kDialogItemPitch;
}

} // namespace

void FrameView::draw_dialog(frame_model::ListExtent& list) {
    const frame_model::OverlayView& d = s.overlay_view;
    // A dialog without rows is narrower and has no list at all; the test covers a missing list and
    // an empty one alike. Everything below that reads d.rows stands behind it.
    const bool listing = d.rows && !d.rows->empty();
    const float max_w = listing ? L::kDialogListMaxWidth : L::kDialogMaxWidth;
    const float cw = std::min(static_cast<float>(p.width()) - L::kCardRoom, max_w), tw = cw - 48;
    const std::vector<std::string> lines = p.wrap_text(d.message, Font::Body, tw);
    std::vector<std::vector<std::string>> notes;
    float body = L::kDialogLineHeight * static_cast<float>(lines.size());
    for (const frame_model::DialogNote& note : d.notes) {
        // A note with a mark is wrapped 14 pixels narrower, the space its dot takes when it is
        // drawn. The same 14 and the 8 above each note come back in the drawing loop; if they
        // differ, the card's height no longer fits its texts.
        notes.push_back(p.wrap_text(note.text, Font::Body, tw - (note.tone == frame_model::DialogNote::Tone::Plain ? 0 : 14)));
        body += 8 + L::kDialogLineHeight * static_cast<float>(notes.back().size());
    }
    // A title too long for one line takes more, and the card grows by them.
    std::vector<std::string> title = p.wrap_text(d.title, Font::Title, tw);
    // The base height of the card includes one title line, and the extra height is counted from
    // the second. An empty title must therefore still have one line, as an unsigned 0 - 1 would
    // make the card enormous.
    if (title.empty()) title.emplace_back();
    const float title_more = 26 * static_cast<float>(title.size() - 1);
    // The list takes what the window leaves of its height, within its bounds.
    list = frame_model::ListExtent{};
    if (listing) {
        for (const frame_model::DialogRow& row : *d.rows) list.content += dialog_row_pitch(row);
        const double room = p.height() - 40 - (L::kDialogBaseHeight + title_more + body + 16);
        // The list is as high as its content, but at most kDialogListMaxView and at most what the
        // window has room for, where that room is taken as no less than kDialogListMinView.
        // Content of 900 with room for 350, the bounds allowing it, shows 350 and scrolls.
        list.view = std::min({list.content, static_cast<double>(L::kDialogListMaxView),
                              std::max(room, static_cast<double>(L::kDialogListMinView))});
        // The 16 are 8 above and 8 below the list's box, which the drawing code spends again. The
        // notes were added to `body` before, so the room for the list had already been reckoned
        // with them.
        body += 16 + static_cast<float>(list.view);
    }
    const RectF card = draw_card(cw, L::kDialogBaseHeight + title_more + body);
    const float x = card.x + 24;
    float y = card.y + 22;
    for (const std::string& line : title) {
        p.draw_label(line, Font::Title, RectF{x, y, tw, 26}, pal.text);
        y += 26;
    }
    y = card.y + 58 + title_more;
    const size_t message = p.text_count();
    for (const std::string& line : lines) {
        p.draw_label(line, Font::Body, RectF{x, y, tw, 20}, pal.secondary);
        y += L::kDialogLineHeight;
    }
    p.note_texts(message, Role::Label, d.message, "message");
    if (listing) {
        // The box is 8 pixels wider than the text column on both sides. Its rows are inset by 10
        // again, which sets them nearly in line with the message above.
        const RectF box{x - 8, y + 8, tw + 16, static_cast<float>(list.view)};
        draw_dialog_list(box, list);
        y += 16 + box.h;
    }
    for (size_t k = 0; k < notes.size(); ++k) {
        const frame_model::DialogNote& note = d.notes[k];
        const std::string& color = note_color(pal, note.tone);
        const bool marked = note.tone != frame_model::DialogNote::Tone::Plain;
        y += 8;
        if (marked) p.fill_circle(x + 4, y + L::kDialogLineHeight / 2, 3.5, color);
        const size_t first_text = p.text_count();
        for (const std::string& line : notes[k]) {
            p.draw_label(line, Font::Body, RectF{x + (marked ? 14 : 0), y, tw - (marked ? 14 : 0), 20}, color);
            y += L::kDialogLineHeight;
        }
        p.note_texts(first_text, Role::Label, note.text, "note:" + std::to_string(k));
    }
    // Laid out from the right, the first button leftmost; recorded from left to right.
    const ButtonShape& shape = L::kDialogButton;
    std::vector<RectF> boxes(d.buttons.size());
    float right = card.x + cw - 24;
    // Counts down with an unsigned index: the test looks at k before the decrement, so the loop
    // ends after button 0 and does not wrap. Destructive labels are measured in bold because they
    // are drawn in bold.
    for (size_t k = d.buttons.size(); k-- > 0;) {
        float bw = p.button_width(d.buttons[k].label, shape, d.buttons[k].destructive ? Font::BodyBold : Font::Body);
        boxes[k] = RectF{right - bw, card.y + card.h - L::kDialogButtonBottom, bw, shape.height};
        right = boxes[k].x - L::kDialogButtonGap;
    }
    for (size_t k = 0; k < d.buttons.size(); ++k) {
        const frame_model::DialogButton& b = d.buttons[k];
        p.button(boxes[k], shape.radius, b.label, b.destructive ? ButtonFace::Destructive : ButtonFace::Ordinary,
                 Control{Act::DialogButton, b.id, Role::Button, b.label}, b.destructive ? Font::BodyBold : Font::Body);
    }
}

// The rows in view of the dialog's list, within `box`: each item with its level's mark (or
// "kept"), category, size, path shortened in the middle, and what it frees or why it stays.
void FrameView::draw_dialog_list(const RectF& box, const frame_model::ListExtent& list) {
    const std::vector<frame_model::DialogRow>& rows = *s.overlay_view.rows;
    p.fill_round_rect(box, 10, pal.window);
    p.stroke_round_rect(box, 10, pal.divider, 1);
    // The stored position may lie past the end, for example after the window grew and the view
    // with it. It is limited to what this frame's heights allow, and the rows and the thumb use
    // the limited value.
    const double scroll = std::clamp(s.overlay_view.list_scroll, 0.0, std::max(0.0, list.content - list.view));
    ClipScope clip(p, box);
    const float x = box.x + 10, w = box.w - 20;
    float y = box.y - static_cast<float>(scroll);
    for (size_t k = 0; k < rows.size(); ++k) {
        const frame_model::DialogRow& row = rows[k];
        const float pitch = dialog_row_pitch(row);
        // Rows outside the box are skipped when drawing, but y moves on for each of them, since
        // the next row's place depends on their heights. Their texts are not recorded either; the
        // dialog's description holds the whole list.
        if (y + pitch >= box.y && y <= box.y + box.h) draw_dialog_row(row, RectF{x, y, w, pitch});
        y += pitch;
    }
    clip.end();
    scroll_thumb(p, box, 8, list.content, scroll);
}

void FrameView::draw_dialog_row(const frame_model::DialogRow& row, const RectF& b) {
    using Kind = frame_model::DialogRow::Kind;
    const size_t first_text = p.text_count();
    if (row.kind == Kind::Heading) {
        p.draw_label(row.name, Font::CaptionBold, RectF{b.x, b.y + 8, b.w, 18}, pal.secondary);
        p.note_texts(first_text, Role::Heading, row.name, "staying");
        return;
    }
    const bool stays = row.kind == Kind::Staying;
    // The name starts 14 pixels in, after the dot of the level. A kept version has a pill in its
    // place, whose width depends on the translation, so its drawn width plus 8 sets the start
    // instead.
    float tx = b.x + 14;
    if (row.kept) {
        const std::string kept = tr("kept");
        tx = p.draw_pill(b.x, b.y + 5, kept, Font::CaptionBold, pal.secondary, 0.16).w + b.x + 8;
    } else {
        p.fill_circle(b.x + 4, b.y + 14, 3.5, catalog::safety_color(row.safety));
    }
    const float sw = static_cast<float>(p.measure_text(row.size, Font::Mono));
    // What stays is drawn paler than what goes, in name and size; its reason in the second line
    // takes the warning colour, so that it stands out.
    const double alpha = stays ? 0.6 : 1.0;
    p.draw_label_right(row.size, Font::Mono, RectF{b.x, b.y + 4, b.w, 20}, pal.text, alpha);
    const std::string name = p.truncate_to_width(row.name, Font::Body, b.x + b.w - tx - sw - 12);
    p.draw_label(name, Font::Body, RectF{tx, b.y + 4, b.x + b.w - tx - sw - 12, 20}, pal.text, alpha);
    const std::string hidden = row.hidden ? tr("hidden on its page") : "";
    const std::string second = hidden.empty() ? row.second : joined({row.second, hidden});
    // The right-hand text of the second line gets what it needs, up to half the row, and the path
    // takes the rest. In a row of 500 a reason of 300 is cut to 250 and the path has 500 - 14 -
    // 250 - 12 = 224.
    const float rw = std::min(static_cast<float>(p.measure_text(second, Font::Caption)), b.w * 0.5f);
    const std::string second_shown = p.truncate_to_width(second, Font::Caption, rw);
    p.draw_label_right(second_shown, Font::Caption, RectF{b.x, b.y + 24, b.w, 16},
                       stays ? pal.warn_fg : pal.secondary);
    const float pw = b.w - 14 - rw - 12;
    const std::string path = p.truncate_path_middle(row.path, Font::Mono, pw);
    p.draw_label(p.ltr(path), Font::Mono, RectF{b.x + 14, b.y + 24, pw, 16}, pal.secondary);
    const std::string level = row.kept ? std::string(tr("kept")) : std::string(tr(catalog::safety_title(row.safety)));
    // The tooltip holds just what was shortened: the full path, the full second text, or both on
    // lines of their own. When nothing was cut it stays empty.
    std::string tip = path != row.path ? row.path : "";
    if (second_shown != second) tip += (tip.empty() ? "" : "\n") + second;
    p.note_texts(first_text, Role::ListItem, row.name, (stays ? "staying:" : "going:") + row.path,
                 joined({p.ltr(row.path), row.size, level, second}), tip);
}

void FrameView::draw_about() {
    const frame_model::OverlayView& o = s.overlay_view;
    // Stays empty outside a Snap, and that emptiness is tested twice more: for the height of the
    // card and for the line itself. The two must agree, or the close button, which is placed from
    // the card's bottom, would come too near the texts.
    std::string snap_line;
    if (!o.snap_version.empty())
        snap_line = o.snap_revision.empty()
                        ? I18n::instance().trf("Snap %s", p.ltr(o.snap_version).c_str())
                        : I18n::instance().trf("Snap %s (Revision %s)", p.ltr(o.snap_version).c_str(),
                                               p.ltr(o.snap_revision).c_str());
    const float cw = std::min(static_cast<float>(p.width()) - L::kCardRoom, L::kAboutMaxWidth);
    // The maker is named once; an author of its own, where the build names one, above it.
    const bool own_author = std::string(VORNIX_AUTHOR) != VORNIX_MAKER;
    const RectF card = draw_card(cw, (snap_line.empty() ? L::kAboutHeight : L::kAboutSnapHeight) +
                                         (own_author ? L::kAboutAuthorLine : 0));
    p.draw_image(app_icon(), RectF{card.x + (cw - 72) / 2, card.y + 26, 72, 72}, 16);

    // Each centred line of the card goes through this helper, which shortens it to the card less
    // 20 pixels at each side, so a long version or name does not run over the edge.
    auto line = [&](const std::string& text, Font font, float top, float h, const std::string& color) {
        p.draw_label_center(p.truncate_to_width(text, font, cw - 40), font, RectF{card.x, top, cw, h}, color);
    };
    line("Vornix", Font::Title, card.y + 114, 26, pal.text);
    p.note(RectF{card.x, card.y + 114, cw, 48}, Role::Label, "Vornix", "about",
           joined({I18n::instance().trf("Version %s (Build %s)", VORNIX_VERSION, VORNIX_BUILD_NUMBER), snap_line,
                   VORNIX_MAKER}));
    line(I18n::instance().trf("Version %s (Build %s)", p.ltr(VORNIX_VERSION).c_str(),
                              p.ltr(VORNIX_BUILD_NUMBER).c_str()),
         Font::Caption, card.y + 144, 18, pal.secondary);
    // y walks down from the version's line. Without a Snap the next text stands at 144 + 26 = 170,
    // with one at 190, and an author's line moves the rest by kAboutAuthorLine, the same amount
    // the card was made taller by.
    float y = card.y + 144;
    if (!snap_line.empty()) {
        y += 20;
        line(snap_line, Font::Caption, y, 18, pal.secondary);
    }
    y += 26;
    if (own_author) {
        line(VORNIX_AUTHOR, Font::Body, y, 20, pal.text);
        y += L::kAboutAuthorLine;
    }
    line(std::string("© ") + VORNIX_YEAR + " " + VORNIX_MAKER, Font::Body, y, 20, pal.secondary);
    y += 24;
    float lw = static_cast<float>(p.measure_text(VORNIX_WEBSITE, Font::Body));
    // The box of the link is exactly as wide as its text, so only the address reacts to the
    // pointer and not the whole line of the card.
    RectF link{card.x + (cw - lw) / 2, y, lw, 20};
    p.record(link, Control{Act::LinkWebsite, 0, Role::Link, VORNIX_WEBSITE});
    p.draw_label(VORNIX_WEBSITE, Font::Body, link, pal.accent_text);
    y += 24;
    line(VORNIX_EMAIL, Font::Caption, y, 18, pal.secondary);
    draw_close_button(card, card.y + card.h - L::kAboutCloseBottom);
}

void FrameView::draw_settings() {
    const frame_model::OverlayView& o = s.overlay_view;
    const auto langs = I18n::available();
    // The history of scans takes a column of its own beside the rest where the window is wide
    // enough, else it follows the languages.
    const float room = static_cast<float>(p.width()) - L::kCardRoom;
    // The test is against the full width of both columns, so the card is either wide enough for
    // each or falls back to one column. Every place that depends on the choice below uses this
    // flag rather than testing the width again.
    const bool history_beside = room >= L::kSettingsMaxWidth + L::kHistoryColumnWidth;
    const float cw = history_beside ? L::kSettingsMaxWidth + L::kHistoryColumnWidth : std::min(room, L::kSettingsMaxWidth);
    // The width of the settings column alone, with 22 pixels at both sides. It is the same in both
    // layouts once the window is wide enough, so the settings do not move when the history gets
    // its own column.
    const float IW = (history_beside ? L::kSettingsMaxWidth : cw) - 44;
    // The hints wrap; each line beyond the first makes the card taller by one caption line.
    const float hint_pitch = 16;
    const std::vector<std::string> projects_hint =
        p.wrap_text(tr("Where node_modules, venv and build folders are looked for."), Font::Caption, IW);
    const std::vector<std::string> command_hint =
        p.wrap_text(tr("Empty uses the system default. %s becomes the path."), Font::Caption, IW);
    const std::vector<std::string> snap_note =
        o.snap ? p.wrap_text(tr("Has no effect in the Snap — the sandbox cannot start other programs."), Font::Caption, IW)
               : std::vector<std::string>{};
    // The fixed positions of the card allow one line for each hint, so only further lines count:
    // three lines give 32 pixels. Hints that are empty or fit on one line give 0, without going
    // below it.
    auto extra = [&](const std::vector<std::string>& lines) {
        return lines.size() > 1 ? hint_pitch * static_cast<float>(lines.size() - 1) : 0.0f;
    };
    const float grow1 = extra(projects_hint), grow2 = extra(command_hint) + extra(snap_note);
    // Integer division that rounds up, for the languages and the entry "Automatic" in three
    // columns: 11 languages make 12 entries and (11 + 3) / 3 = 4 rows, 12 languages make 13
    // entries and 5 rows. The cast must stay outside the division.
    const float rows = static_cast<float>((langs.size() + 3) / 3);
    const float history_h = history_beside ? 0 : history_settings_height(IW) + L::kHistoryGap;
    const RectF card = draw_card(cw, L::kLanguageRowPitch * rows +
                                         (o.snap ? L::kSettingsSnapBaseHeight : L::kSettingsBaseHeight) +
                                         L::kSettingsCloseRoom + grow1 + grow2 + history_h);
    const float X = card.x + 22, Y = card.y;
    auto hint = [&](const std::vector<std::string>& lines, float top, const std::string& color) {
        for (const std::string& line : lines) {
            p.draw_label(line, Font::Caption, RectF{X, top, IW, 16}, color);
            top += hint_pitch;
        }
    };

    // The card of kept paths opens from the heading's row, which leaves the card as tall as it was.
    const std::string kept_label = tr("Kept by you");
    const float kept_w = p.button_width(kept_label, L::kStandardButton);
    p.draw_label(tr("Settings"), Font::Title, RectF{X, Y + 20, IW - kept_w - 12, 26}, pal.text);
    // Headings use their English text twice: translated as what is shown, and as it stands as the
    // key, which therefore stays the same in every language.
    auto heading = [&](const char* key, float top) {
        const size_t first_text = p.text_count();
        p.draw_label(tr(key), Font::CaptionBold, RectF{X, top, IW, 16}, pal.secondary);
        p.note_texts(first_text, Role::Heading, tr(key), key);
    };

    heading("Appearance", Y + 58);
    // The theme buttons have the width of their translated labels, so each starts where the one
    // before ended plus the gap. The drawn box that comes back gives that width.
    float cx = X;
    for (const choice::Theme& ch : choice::kThemes) {
        const std::string label = tr(ch.label);
        const bool chosen = o.theme == ch.value;
        const ButtonShape& shape = L::kChoiceButton;
        const RectF b = p.button(RectF{cx, Y + 80, p.button_width(label, shape), shape.height}, shape.radius, label,
                                 chosen ? ButtonFace::Chosen : ButtonFace::Ordinary,
                                 Control{Act::SettingsTheme, ch.index, Role::RadioButton, label, ch.value}.checked(chosen));
        cx += b.w + L::kButtonGap;
    }

    heading("Projects folder", Y + 124);
    const std::string choose = tr("Choose …");
    const float choose_w = p.button_width(choose, L::kStandardButton);
    const float choose_x = X + IW - choose_w;
    // The path ends 12 pixels before the button and loses its middle when it is too long, so that
    // its start and the last folder stay readable. The full path is then in the tooltip.
    const std::string root = p.truncate_path_middle(o.projects_root, Font::Mono, choose_x - 12 - X);
    const size_t root_text = p.text_count();
    p.draw_label(p.ltr(root), Font::Mono, RectF{X, Y + 144, choose_x - 12 - X, 20}, pal.text);
    p.note_texts(root_text, Role::Label, o.projects_root, "projects-root",
                 tr("Where node_modules, venv and build folders are looked for."),
                 root != o.projects_root ? o.projects_root : "");
    p.draw_button(choose_x, Y + 140, choose, ButtonFace::Ordinary, true,
                  Control{Act::ChooseProjects, 0, Role::Button, choose});
    hint(projects_hint, Y + 176, pal.secondary);

    // From here positions are counted from F, which includes the growth of the first hint. The
    // second hint and the note for the Snap grow the lower part in the same way through yy, and
    // grow1 and grow2 have put the same sums into the card's height.
    const float F = Y + grow1; // the file-manager part, moved down by the hint's extra lines
    heading("File manager", F + 198);
    const std::string test = tr("Test");
    const float test_w = p.button_width(test, L::kStandardButton);
    p.draw_button(X + IW - test_w, F + 214, test, ButtonFace::Ordinary, true,
                  Control{Act::TestFileManager, 0, Role::Button, test});
    const float dw = (IW - 22) - (test_w + 26);
    const std::string detected = o.fm_detected.empty()
                                     ? tr("None found")
                                     : I18n::instance().trf("%s (system default)", p.ltr(o.fm_detected).c_str());
    const std::string detected_shown = p.truncate_to_width(detected, Font::Body, dw);
    const size_t detected_text = p.text_count();
    p.draw_label(detected_shown, Font::Body, RectF{X, F + 218, dw, 20}, pal.text);
    p.note_texts(detected_text, Role::Label, detected, "file-manager", "", detected_shown != detected ? detected : "");
    draw_command_field(X, F + 244, IW);

    hint(command_hint, F + 280, pal.secondary);
    float yy = F + 298 + extra(command_hint);
    if (o.snap) {
        hint(snap_note, yy, pal.warn_fg);
        yy += 18 + extra(snap_note);
    }

    heading("Language", yy + 12);
    const float cw3 = IW / 3, gy = yy + 34;
    // Entry 0 is "Automatic" and entry k the language k - 1, hence a loop that runs one further
    // than the list. Entry 4 lies in the second column of the second row: 4 % 3 = 1 and 4 / 3 = 1.
    for (size_t k = 0; k <= langs.size(); ++k) {
        RectF b{X + static_cast<float>(k % 3) * cw3, gy + static_cast<float>(k / 3) * L::kLanguageRowPitch, cw3 - 6, 24};
        const bool chosen = k == 0 ? o.language == "auto" : o.language == langs[k - 1].code;
        const std::string label = k == 0 ? std::string(tr("Automatic")) : langs[k - 1].native_name;
        const std::string code = k == 0 ? "auto" : langs[k - 1].code;
        p.record(b, Control{Act::SettingsLang, choice::kLanguageAuto + static_cast<int>(k), Role::RadioButton, label, code}
                        .checked(chosen));
        if (chosen) p.fill_round_rect(b, 7, pal.accent, 0.18);
        p.draw_label(label, Font::Body, RectF{b.x + 6, b.y, cw3 - 18, 24}, pal.text);
    }
    // Recorded after the settings themselves: the card opens on its first choice, as it did.
    p.draw_button(X + IW - kept_w, Y + 18, kept_label, ButtonFace::Ordinary, true,
                  Control{Act::ShowKept, 0, Role::Button, kept_label});
    if (history_beside) {
        // The second column starts 44 pixels after the first, with the dividing line in the middle
        // of that gap. Its width works out as kHistoryColumnWidth - 44, which leaves 22 free at
        // its right as at the card's left.
        const float hx = X + IW + 44;
        p.fill_rect(RectF{hx - 22, Y + 58, 1, card.h - 58 - L::kSettingsCloseRoom}, pal.divider);
        draw_history_settings(hx, Y + 58, cw - (hx - card.x) - 22);
    } else {
        draw_history_settings(X, gy + rows * L::kLanguageRowPitch + L::kHistoryGap - 12, IW);
    }
    draw_close_button(card, card.y + card.h - L::kSettingsCloseBottom);
}

void FrameView::draw_command_field(float X, float top, float IW) {
    const frame_model::OverlayView& o = s.overlay_view;
    // With text in it the field is 30 pixels shorter: 6 for a gap and 24 for the button that
    // clears it. An empty field has no such button and takes the full width.
    const float fw = o.fm_text.empty() ? IW : IW - 30;
    RectF field{X, top, fw, 30};
    // fm_caret counts bytes, a screen reader counts characters, so it is converted: after an "é",
    // which takes two bytes, the caret is at byte 2 and character 1. The caret is limited to the
    // text's length first, as the conversion must not run past its end.
    const int caret = static_cast<int>(g_utf8_pointer_to_offset(o.fm_text.c_str(), o.fm_text.c_str() + std::min(o.fm_caret, o.fm_text.size())));
    // The index the field's target will get, noted before it is recorded. The boxes of the
    // characters can only be added later, once the text has been drawn and its place is known.
    const size_t field_target = p.targets().size();
    p.record(field, Control{Act::EditFileManager, 0, Role::TextField, tr("File manager command")}
                        .holding(o.fm_text, o.fm_editing ? caret : -1)
                        .focused(o.fm_editing)
                        .described(tr("Empty uses the system default. %s becomes the path.")));
    p.fill_round_rect(field, 8, pal.control);
    if (o.fm_editing) p.stroke_round_rect(field, 8, pal.accent, 1.6);
    else p.stroke_round_rect(field, 8, pal.control_edge, 1);

    const float tx = X + 9, avail = fw - 18;
    if (o.fm_text.empty() && !o.fm_editing) {
        p.draw_label("nemo %s", Font::Mono, RectF{tx, top + 5, avail, 20}, pal.secondary);
    } else {
        // Scroll horizontally so that the caret stays visible.
        const std::string& text = o.fm_text;
        const size_t caret = std::min(o.fm_caret, text.size());
        size_t start = 0;
        // Drops characters from the start until the text before the caret fits, less 2 pixels for
        // the caret itself. Text that fits up to the caret is not moved, so the start shows again
        // as soon as the caret goes back far enough.
        while (start < caret && p.measure_text(text.substr(start, caret - start), Font::Mono) > avail - 2) {
            // One step may land inside a character of several bytes. The inner loop moves on over
            // the bytes of the form 10xxxxxx, which in UTF-8 only continue a character, so that
            // the text is not cut in the middle of one.
            ++start;
            while (start < caret && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
        }
        const std::string shown = text.substr(start);
        const size_t drawn = p.text_count();
        p.draw_label(p.ltr(p.truncate_to_width(shown, Font::Mono, avail)), Font::Mono, RectF{tx, top + 5, avail, 20},
                     pal.text);
        // A screen reader asks where each character is (to show it, to point at it).
        if (p.text_count() > drawn && field_target < p.targets().size()) {
            // The box of the drawn text gives the origin for the characters' boxes. The whole text
            // is passed, with the number of characters scrolled off at the start, so that
            // positions are counted from the real beginning and not from the visible one.
            const RectF& line = p.texts()[drawn].rect;
            p.targets()[field_target].chars = p.character_boxes(
                text, Font::Mono, g_utf8_pointer_to_offset(text.c_str(), text.c_str() + start), line.x, line.y);
        }
        if (o.fm_editing) {
            double to_caret = p.measure_text(text.substr(start, caret - start), Font::Mono);
            // In a window laid out from right to left the logical x runs from the right, while the
            // command itself still runs from left to right. The caret is then measured from the
            // text's other end: 100 pixels of text with 30 before the caret put it at 100 - 30 -
            // 1.5 = 68.5 from tx.
            double cx = p.rtl() ? tx + p.measure_text(shown, Font::Mono) - to_caret - 1.5 : tx + to_caret;
            p.fill_round_rect(RectF{static_cast<float>(cx), top + 6, 1.5f, 18}, 0.75, pal.accent);
        }
    }
    // Drawn on the same condition that made the field shorter above, so the button never covers
    // the field. The sign "×" says nothing when read aloud, so the control's name is "Clear".
    if (!o.fm_text.empty())
        p.button(RectF{X + fw + 6, top, 24, 30}, 8, "×", ButtonFace::Quiet,
                 Control{Act::ClearFileManager, 0, Role::Button, tr("Clear")});
}
