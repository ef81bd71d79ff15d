// Sections: Frame · Toolbar · Sidebar · Footer · Overview · Category detail · Manual list · Overlays
//
// Targets are recorded while painting, in reading order; the last recorded one under the
// pointer wins, so whatever is painted later lies on top for input as well.
#include "frame_view.h"

#include "build_config.h"
#include "format.h"
#include "i18n.h"
#include "icon_data.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include <algorithm>
#include <cmath>

using frame_model::CategoryView;
using frame_model::Page;

namespace L = layout;

Regions regions_for(double width, double height) {
    float W = static_cast<float>(width), H = static_cast<float>(height);
    float bh = std::max(H - L::kToolbarHeight - L::kFooterHeight, 0.0f);
    float sw = std::min(std::max(L::kSidebarShare * W, 0.0f), L::kSidebarMaxWidth);
    return Regions{RectF{0, 0, W, L::kToolbarHeight}, RectF{0, L::kToolbarHeight, sw, bh},
                   RectF{sw, L::kToolbarHeight, W - sw, bh}, RectF{0, H - L::kFooterHeight, W, L::kFooterHeight}};
}

FrameView::FrameView(Painter& painter, const frame_model::Snapshot& frame, const Regions& regions)
    : p(painter), pal(painter.palette()), s(frame), r(regions) {}

// =============================================================================
// Frame
// =============================================================================

namespace {

// Clips the cairo context to a region given in logical coordinates; returns the mirrored region.
RectF clip_to(Painter& p, const RectF& region) {
    const RectF m = p.mirror(region);
    cairo_save(p.cr());
    cairo_rectangle(p.cr(), m.x, m.y, m.w, m.h);
    cairo_clip(p.cr());
    return m;
}

} // namespace

void FrameView::draw(double& content_height, double& sidebar_height) {
    p.fill_rect(RectF{0, 0, static_cast<float>(p.width()), static_cast<float>(p.height())}, pal.window);
    draw_toolbar();
    draw_sidebar(sidebar_height);
    draw_content(content_height);
    draw_footer();
    if (s.overlay != Overlay::None) draw_overlay();
}

void FrameView::draw_content(double& content_height) {
    const RectF c = r.content;
    if (c.empty()) return;
    const size_t first_target = p.target_count();
    const RectF mc = clip_to(p, c);
    if (s.page == Page::Category && s.open >= 0) draw_category_detail(content_height);
    else if (s.page == Page::Manual) draw_manual_list(content_height);
    else draw_overview(content_height);
    cairo_restore(p.cr());
    p.clip_targets(first_target, mc);

    if (content_height <= c.h) return;
    double tl = c.h - 12;
    double thumb = std::max(tl * c.h / content_height, 28.0);
    double top = c.y + 6 + (tl - thumb) * s.scroll / std::max(content_height - c.h, 1.0);
    p.fill_round_rect(RectF{c.x + c.w - 8, static_cast<float>(top), 4, static_cast<float>(thumb)}, 2, pal.text,
                      0.22);
}

// =============================================================================
// Toolbar
// =============================================================================

void FrameView::draw_toolbar() {
    const RectF t = r.toolbar;
    p.fill_rect(t, pal.bar);
    p.draw_hairline(t.y + L::kToolbarHeight, 0, p.width());
    p.draw_icon_chip(Glyph::Gear, RectF{L::kToolbarEdge, t.y + 10, 26, 26}, brand::kPink);
    p.draw_label("Vornix", Font::Title,
                 RectF{47.2f, t.y, static_cast<float>(p.measure_text("Vornix", Font::Title)), L::kToolbarHeight},
                 pal.text);

    struct Button {
        const char* label;
        bool primary;
        bool enabled;
        Act act;
        Role role;
    };
    const bool busy = s.scanning || s.cleaning;
    const bool settings_open = s.overlay == Overlay::Settings;
    const Button buttons[] = {
        busy ? Button{"Cancel", false, !s.cleaning, Act::CancelScan, Role::Button}
             : Button{"Rescan", false, true, Act::Rescan, Role::Button},
        {"Settings", settings_open, true, Act::AppMenu, Role::ToggleButton},
        {"About", false, true, Act::About, Role::Button},
    };
    // Laid out from the right edge leftwards, recorded from left to right.
    constexpr int n = 3;
    std::string labels[n];
    double xs[n];
    double right = p.width() - L::kToolbarEdge;
    for (int i = n - 1; i >= 0; --i) {
        labels[i] = tr(buttons[i].label);
        xs[i] = right - (p.measure_text(labels[i], Font::Body) + L::kStandardButton.padding);
        right = xs[i] - L::kButtonGap;
    }
    for (int i = 0; i < n; ++i) {
        const Button& b = buttons[i];
        p.draw_button(xs[i], t.y + L::kToolbarButtonTop, labels[i], b.primary, b.enabled,
                      Control{b.act, 0, b.role, labels[i]}.checked(b.act == Act::AppMenu && settings_open));
    }
}

// =============================================================================
// Sidebar
// =============================================================================

namespace {

// A row's tint: the page that is open in its own colour, else a faint one under the pointer.
void row_background(Painter& p, const RectF& row, bool current, const std::string& tint, double alpha,
                    bool hover) {
    if (current) p.fill_round_rect(row, 9, tint, alpha);
    else if (hover) p.fill_round_rect(row, 9, p.palette().text, 0.05);
}

// A count in a coloured capsule at the row's right end.
void badge(Painter& p, const RectF& row, const std::string& number, const std::string& color) {
    float bw = static_cast<float>(p.measure_text(number, Font::CaptionBold) + 12);
    RectF b{row.x + row.w - bw - 8, row.y + 15, bw, 17};
    p.fill_round_rect(b, 8.5, color, 1);
    p.draw_label_center(number, Font::CaptionBold, b, brand::kWhite);
}

Control list_item(Act act, int index, const std::string& text, bool current, const std::string& key = {}) {
    return Control{act, index, Role::ListItem, text, key}.selected(current);
}

} // namespace

void FrameView::draw_sidebar(double& sidebar_height) {
    const RectF sb = r.sidebar;
    if (sb.empty()) return;
    const float x0 = sb.x, iw = sb.w - L::kSidebarRowRoom;
    p.fill_rect(sb, pal.bar);
    p.draw_hairline(sb.y, x0, x0 + sb.w);
    p.fill_rect(RectF{x0 + sb.w - 1, sb.y, 1, sb.h}, pal.divider);

    const size_t first_target = p.target_count();
    const RectF ms = clip_to(p, sb);
    const frame_model::Summary& sum = s.summary;

    float y = sb.y + L::kSidebarTop - static_cast<float>(s.sidebar_scroll);
    RectF row{x0 + L::kSidebarRowInset, y, iw, L::kSidebarRowHeight};
    const std::string overview = tr("Overview");
    const bool overview_open = s.page == Page::Overview;
    bool hover = p.record(row, list_item(Act::SelectOverview, 0, overview, overview_open));
    row_background(p, row, overview_open, pal.accent, 0.14, hover);
    p.draw_icon_chip(Glyph::Gear, RectF{row.x + 9, row.y + 9, 28, 28}, brand::kPink);
    p.draw_label(overview, Font::BodyBold, RectF{row.x + 47, row.y + 6, iw - 55, 20}, pal.text);
    p.draw_label(s.scanning ? tr("scanning …") : p.ltr(fmt::bytes(sum.totals.reclaimable)), Font::Caption,
                 RectF{row.x + 47, y + 23, iw - 55, 16}, pal.secondary);
    y += L::kSidebarFixedRowStep;

    if (!s.manual.empty()) {
        row = RectF{x0 + L::kSidebarRowInset, y, iw, L::kSidebarRowHeight};
        const std::string title = tr("Remove manually");
        const bool open = s.page == Page::Manual;
        hover = p.record(row, list_item(Act::SelectManual, 0, title, open));
        row_background(p, row, open, brand::kDanger, 0.14, hover);
        p.draw_icon_chip(Glyph::Folder, RectF{row.x + 9, row.y + 9, 28, 28}, brand::kDanger);
        p.draw_label(p.truncate_to_width(title, Font::BodyBold, iw - 90), Font::BodyBold,
                     RectF{row.x + 47, row.y + 6, iw - 90, 20}, pal.text);
        p.draw_label(tr("your file manager can do it"), Font::Caption, RectF{row.x + 47, y + 23, iw - 90, 16},
                     pal.secondary);
        badge(p, row, p.ltr(fmt::count(static_cast<int64_t>(s.manual.size()))), brand::kDanger);
        y += L::kSidebarFixedRowStep;
    }

    for (const frame_model::GroupView& g : sum.groups) {
        const std::string c = catalog::group_color(g.group);
        float hy = y + L::kGroupGap;
        p.draw_glyph(catalog::group_glyph(g.group), RectF{x0 + 16, hy + 3, 13, 13}, c);
        gchar* upper = g_utf8_strup(tr(catalog::group_title(g.group)), -1);
        p.draw_label(p.truncate_to_width(upper, Font::CaptionBold, (iw - 8) - 80), Font::CaptionBold,
                     RectF{x0 + 35, hy, (iw - 8) - 80, 20}, c);
        g_free(upper);
        if (g.size > 0)
            p.draw_label_right(p.ltr(fmt::bytes(g.size)), Font::Caption, RectF{x0 + 16, hy, (iw - 8) - 8, 20},
                               pal.secondary);
        y += L::kGroupHeaderHeight;
        for (int i : g.categories) {
            const CategoryView& cv = sum.categories[static_cast<size_t>(i)];
            row = RectF{x0 + L::kSidebarRowInset, y, iw, L::kSidebarRowHeight};
            const std::string title = tr(cv.def.title);
            hover = p.record(row, list_item(Act::SelectCategory, i, title, s.open == i, cv.def.id));
            row_background(p, row, s.open == i, c, 0.16, hover);
            p.draw_icon_chip(cv.def.glyph, RectF{row.x + 9, row.y + 9, 28, 28}, c);
            const int k = cv.selected_count;
            float tw = iw - 55 - (k >= 1 ? 30 : 0);
            p.draw_label(p.truncate_to_width(title, Font::Body, tw), Font::Body, RectF{row.x + 47, row.y + 6, tw, 20},
                         pal.text);
            std::string second = cv.busy()            ? tr("scanning …")
                                 : cv.item_count == 0 ? tr("empty")
                                                      : p.ltr(fmt::bytes(cv.size));
            p.draw_label(second, Font::Caption, RectF{row.x + 47, y + 23, tw, 16}, pal.secondary);
            if (k >= 1) badge(p, row, p.ltr(fmt::count(k)), c);
            y += L::kSidebarRowHeight;
        }
        y += L::kGroupGap;
    }
    sidebar_height = (y + s.sidebar_scroll) - sb.y + 10;
    cairo_restore(p.cr());
    p.clip_targets(first_target, ms);
}

// =============================================================================
// Footer
// =============================================================================

void FrameView::draw_footer() {
    const RectF f = r.footer;
    p.fill_rect(f, pal.bar);
    p.draw_hairline(f.y, 0, p.width());
    const int n = s.summary.totals.selected_count;

    p.draw_label(tr("TO BE FREED"), Font::CaptionBold, RectF{22, f.y + 12, 220, 14}, pal.secondary);
    const std::string amount = n >= 1 ? fmt::bytes(s.summary.totals.selected_size) : "—";
    if (n >= 1) p.draw_label(p.ltr(amount), Font::Hero, RectF{22, f.y + 26, 260, 38}, pal.accent);
    else p.draw_label(amount, Font::Hero, RectF{22, f.y + 26, 260, 38}, pal.secondary, 0.5);

    double aw = p.measure_text(amount, Font::Hero);
    float sx = static_cast<float>(aw + 30 > 200 ? aw + 30 + 22 : 222);
    p.fill_rect(RectF{sx, f.y + 16, 1, f.h - 32}, pal.divider);
    float x2 = sx + 18;
    p.draw_label(I18n::instance().trf("%s item(s) selected", p.ltr(fmt::count(n)).c_str()), Font::Body,
                 RectF{x2, f.y + 18, 320, 20}, pal.text);
    RectF second{x2, f.y + 38, 340, 18};
    if (!s.status_message.empty())
        p.draw_label(p.truncate_to_width(s.status_message, Font::Caption, 340), Font::Caption, second, pal.ok_fg);
    else
        p.draw_label(I18n::instance().trf("found in total: %s", p.ltr(fmt::bytes(s.summary.totals.reclaimable)).c_str()),
                     Font::Caption, second, pal.secondary);

    const std::string label = tr("Delete permanently");
    const ButtonShape& shape = L::kDeleteButton;
    const float bw = p.button_width(label, shape);
    const RectF button{static_cast<float>(p.width()) - L::kPageMargin - bw, f.y + (L::kFooterHeight - shape.height) / 2.0f,
                       bw, shape.height};
    // With nothing selected the button is only a picture: it records no target.
    p.button(button, shape.radius, label, n >= 1 ? ButtonFace::Primary : ButtonFace::Unavailable,
             n >= 1 ? Control{Act::Clean, 0, Role::Button, label} : Control{});
    const std::string note = tr("deletes immediately");
    float nw = static_cast<float>(p.measure_text(note, Font::Caption));
    p.draw_label(note, Font::Caption, RectF{button.x - nw - 16, f.y, nw, L::kFooterHeight}, pal.secondary);
}

// =============================================================================
// Overview
// =============================================================================

void FrameView::draw_overview(double& content_height) {
    const RectF c = r.content;
    if (s.summary.totals.reclaimable == 0) {
        if (s.scanning) draw_scanning_state(c);
        else draw_empty_state(c);
        content_height = c.h;
        return;
    }
    float x = c.x + L::kPageMargin, w = c.w - L::kPageWidthRoom,
          y = c.y + L::kPageMargin - static_cast<float>(s.scroll);
    draw_hero_card(RectF{x, y, w, L::kHeroHeight});
    RectF donut{x, y + L::kDonutCardTop, w, L::kDonutCardHeight};
    p.fill_round_rect(donut, 16, pal.bar);
    draw_donut(donut);
    double y_end = y + L::kDonutCardTop + L::kConsumersTop;
    draw_top_consumers(RectF{x, static_cast<float>(y_end), w, 0}, y_end);
    content_height = (y_end + s.scroll) - c.y + L::kPageMargin;
}

void FrameView::draw_hero_card(const RectF& b) {
    p.fill_round_rect_gradient(b, 18, brand::kPink, brand::kOrange);
    const frame_model::Totals& t = s.summary.totals;
    const float lw = 0.6f * b.w, lx = b.x + 24;
    p.draw_label(tr("Storage to reclaim"), Font::Caption, RectF{lx, b.y + 18, lw, 16}, brand::kWhite, 0.88);
    p.draw_label(p.ltr(fmt::bytes(t.reclaimable)), Font::Hero, RectF{lx, b.y + 38, lw, 46}, brand::kWhite);
    p.draw_label(tr("of developer leftovers found on this machine"), Font::Caption, RectF{lx, b.y + 88, lw, 16},
                 brand::kWhite, 0.85);

    auto figure = [&](float top, const std::string& value, const std::string& caption) {
        float cw = static_cast<float>(
            std::max(p.measure_text(caption, Font::Caption), p.measure_text(value, Font::MonoBold)) + 26);
        RectF chip{b.x + b.w - cw - 20, top, cw, 44};
        p.fill_round_rect(chip, 12, brand::kWhite, 0.18);
        p.draw_label_center(value, Font::MonoBold, RectF{chip.x, top + 4, cw, 20}, brand::kWhite);
        p.draw_label_center(caption, Font::Caption, RectF{chip.x, top + 23, cw, 16}, brand::kWhite, 0.85);
    };
    figure(b.y + 16, p.ltr(fmt::bytes(t.safe)), tr("safe to delete"));
    figure(b.y + 68, p.ltr(fmt::count(t.selected_count)), tr("selected"));
}

void FrameView::draw_donut(const RectF& b) {
    const std::vector<frame_model::Slice>& slices = s.summary.slices;
    const int64_t T = s.summary.totals.reclaimable;
    if (T <= 0 || slices.empty()) return;
    cairo_t* cr = p.cr();

    const double D = std::min(b.h - 48.0, static_cast<double>(L::kDonutMaxDiameter)), R = D / 2, r_in = 0.58 * R;
    const double lcx = b.x + L::kDonutInset + R; // logical centre; the ring's own cairo calls use the mirrored one
    const double cx = p.mirror_x(lcx), cy = b.y + b.h / 2.0;
    double a = -M_PI / 2;
    for (const frame_model::Slice& sl : slices) {
        const std::string color = catalog::group_color(sl.group);
        double sweep = static_cast<double>(sl.size) / static_cast<double>(T) * 2 * M_PI;
        double gap = std::min(0.022, sweep / 3);
        Rgb rgb;
        hex_to_rgb(color, rgb);
        bool dimmed = s.highlight_group >= 0 && static_cast<int>(sl.group) != s.highlight_group;
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, R, a + gap, a + sweep - gap);
        cairo_arc_negative(cr, cx, cy, r_in, a + sweep - gap, a + gap);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, rgb.r, rgb.g, rgb.b, dimmed ? 0.3 : 1);
        cairo_fill(cr);
        if (sweep > 0.38) {
            double mid = a + sweep / 2, px = cx + std::cos(mid) * (R + r_in) / 2,
                   py = cy + std::sin(mid) * (R + r_in) / 2;
            std::string text = p.ltr(fmt::bytes_short(sl.size));
            float tw = static_cast<float>(p.measure_text(text, Font::CaptionBold));
            p.draw_label_center(text, Font::CaptionBold,
                                RectF{static_cast<float>(p.mirror_x(px)) - tw / 2, static_cast<float>(py - 8), tw, 16},
                                brand::kWhite);
        }
        a += sweep;
    }

    const float inner = static_cast<float>(2 * r_in), ix = static_cast<float>(lcx - r_in);
    p.draw_label_center(tr("total"), Font::Caption, RectF{ix, static_cast<float>(cy - 26), inner, 16}, pal.secondary);
    p.draw_label_center(p.ltr(fmt::bytes_short(T)), Font::Title, RectF{ix, static_cast<float>(cy - 10), inner, 24},
                        pal.text);
    p.draw_label_center(p.truncate_to_width(tr(catalog::group_title(slices[0].group)), Font::CaptionBold, 1.9 * r_in),
                        Font::CaptionBold, RectF{ix, static_cast<float>(cy + 14), inner, 16},
                        catalog::group_color(slices[0].group));

    const float lx = static_cast<float>(b.x + L::kDonutInset + D + 28), lw = (b.x + b.w) - lx - 20;
    const float ly = static_cast<float>(cy - slices.size() * 26 / 2.0 - 12);
    p.draw_label(tr("Usage by area"), Font::BodyBold, RectF{lx, ly, lw, 20}, pal.text);
    float ry = ly + 26;
    for (const frame_model::Slice& sl : slices) {
        const std::string color = catalog::group_color(sl.group);
        const std::string title = tr(catalog::group_title(sl.group));
        const bool highlighted = static_cast<int>(sl.group) == s.highlight_group;
        RectF row{lx - 6, ry, lw + 6, 24};
        p.record(row, Control{Act::LegendEntry, static_cast<int>(sl.group), Role::ToggleButton, title}.checked(highlighted));
        if (highlighted) p.fill_round_rect(row, 7, color, 0.16);
        p.fill_circle(row.x + 12, row.y + 12, 5, color);
        p.draw_label(p.truncate_to_width(title, Font::Body, lw - 156), Font::Body, RectF{row.x + 24, ry, lw - 156, 24},
                     pal.text);
        int64_t share = std::llround(static_cast<double>(sl.size) * 100.0 / static_cast<double>(T));
        p.draw_label_right(p.ltr(fmt::count(share) + " %"), Font::Caption, RectF{row.x, ry, row.w - 94, 24},
                           pal.secondary);
        p.draw_label_right(p.ltr(fmt::bytes(sl.size)), Font::MonoBold, RectF{row.x, ry, row.w - 6, 24}, pal.text);
        ry += 26;
    }
}

void FrameView::draw_top_consumers(const RectF& b, double& y_end) {
    const std::vector<int>& top = s.summary.biggest;
    if (top.empty()) return;
    const float n = static_cast<float>(top.size());
    p.fill_round_rect(RectF{b.x, b.y, b.w, 64 + 52 * n}, 16, pal.bar);
    p.draw_label(tr("Biggest consumers"), Font::BodyBold, RectF{b.x + 20, b.y + 14, b.w - 40, 22}, pal.text);

    const int64_t s1 = s.summary.categories[static_cast<size_t>(top[0])].size;
    float ry = b.y + 46;
    for (size_t k = 0; k < top.size(); ++k, ry += 52) {
        const int i = top[k];
        const CategoryView& cv = s.summary.categories[static_cast<size_t>(i)];
        const std::string c = catalog::group_color(cv.def.group);
        const std::string title = tr(cv.def.title);
        RectF row{b.x + 12, ry, b.w - 24, 48};
        if (p.record(row, Control{Act::TopConsumer, i, Role::ListItem, title, cv.def.id}))
            p.fill_round_rect(row, 9, pal.text, 0.05);
        p.draw_label(fmt::count(static_cast<int64_t>(k + 1)), Font::CaptionBold, RectF{row.x + 8, ry, 16, 48},
                     pal.secondary);
        p.draw_icon_chip(cv.def.glyph, RectF{row.x + 28, ry + 10, 28, 28}, c);
        float tw = (row.w - 68) - 104;
        p.draw_label(p.truncate_to_width(title, Font::Body, tw), Font::Body, RectF{row.x + 68, ry + 6, tw, 18},
                     pal.text);
        p.draw_label_right(p.ltr(fmt::bytes(cv.size)), Font::MonoBold, RectF{row.x, ry + 6, row.w - 10, 18}, pal.text);
        p.draw_bar(RectF{row.x + 68, ry + 30, row.w - 78, 7},
                   s1 > 0 ? static_cast<double>(cv.size) / static_cast<double>(s1) : 0, c);
    }
    y_end = b.y + 64 + 52 * n;
}

void FrameView::draw_scanning_state(const RectF& b) {
    const float cx = b.x + b.w / 2, cy = b.y + 0.42f * b.h;
    p.fill_round_rect_gradient(RectF{cx - 44, cy - 44, 88, 88}, 44, brand::kPink, brand::kOrange, 0.2);
    p.draw_glyph(Glyph::Gear, RectF{cx - 22, cy - 22, 44, 44}, brand::kPink);
    p.draw_label_center(tr("Scanning your system …"), Font::Title, RectF{b.x, cy + 54, b.w, 26}, pal.text);
    p.draw_label_center(p.truncate_to_width(tr("Measuring caches, SDKs and dependency folders …"), Font::Body, b.w - 60),
                        Font::Body, RectF{b.x, cy + 84, b.w, 20}, pal.secondary);
}

void FrameView::draw_empty_state(const RectF& b) {
    const float cx = b.x + b.w / 2, cy = b.y + 0.4f * b.h;
    p.draw_glyph(Glyph::Box, RectF{cx - 26, cy - 26, 52, 52}, pal.secondary);
    p.draw_label_center(tr("Nothing found"), Font::Title, RectF{b.x, cy + 40, b.w, 26}, pal.text);
    p.draw_label_center(p.truncate_to_width(tr("No developer leftovers were found on this machine."), Font::Body, b.w - 60),
                        Font::Body, RectF{b.x, cy + 70, b.w, 20}, pal.secondary);
}

// =============================================================================
// Category detail
// =============================================================================

void FrameView::draw_category_detail(double& content_height) {
    const RectF c = r.content;
    const float x = c.x + L::kPageMargin, w = c.w - L::kPageWidthRoom, y = c.y + L::kPageMargin;
    const int i = s.open;
    const CategoryView& cv = s.summary.categories[static_cast<size_t>(i)];
    const std::string color = catalog::group_color(cv.def.group);
    const bool busy = cv.busy();
    const size_t n = cv.item_count;
    const int64_t largest = std::max<int64_t>(cv.largest, 1);

    p.draw_icon_chip(cv.def.glyph, RectF{x, y + 2, 46, 46}, color);
    const float tw = w - 340;
    p.draw_label(p.truncate_to_width(tr(cv.def.title), Font::Title, tw), Font::Title, RectF{x + 60, y, tw, 26}, pal.text);
    p.draw_label(p.truncate_to_width(tr(cv.def.subtitle), Font::Body, tw), Font::Body, RectF{x + 60, y + 25, tw, 20},
                 pal.secondary);
    if (!busy && n > 0) {
        std::string line = I18n::instance().trf("%s entries · %s in total",
                                                p.ltr(fmt::count(static_cast<int64_t>(n))).c_str(),
                                                p.ltr(fmt::bytes(cv.size)).c_str());
        p.draw_label(p.truncate_to_width(line, Font::Caption, tw), Font::Caption, RectF{x + 60, y + 45, tw, 16},
                     pal.secondary);
    }

    // The header's buttons, laid out from the right edge leftwards and recorded from left to right:
    // "Safe ones" and "None" only when there is something to select.
    struct Button {
        std::string label;
        Act act;
        int index;
        double x = 0;
    };
    std::vector<Button> buttons;
    if (n > 0) buttons = {{tr("Safe ones"), Act::SelectAllSafe, 0}, {tr("None"), Act::SelectNone, 0}};
    buttons.push_back({tr("Open folder"), Act::RevealCategory, i});
    float bx = x + w;
    for (auto b = buttons.rbegin(); b != buttons.rend(); ++b) {
        bx -= static_cast<float>(p.measure_text(b->label, Font::Body) + L::kStandardButton.padding) +
              (b == buttons.rbegin() ? 0 : L::kButtonGap);
        b->x = bx;
    }
    for (const Button& b : buttons)
        p.draw_button(b.x, y + 8, b.label, false, true,
                      Control{b.act, b.index, Role::Button, b.label, b.act == Act::RevealCategory ? cv.def.id : ""});

    const float Lt = y + L::kListTop;
    if (n == 0) {
        RectF area{c.x, Lt, c.w, c.y + c.h - Lt};
        if (busy) {
            draw_scanning_state(area);
        } else {
            float top = Lt + 0.35f * area.h;
            p.draw_label_center(tr("Nothing found"), Font::Title, RectF{x, top, w, 26}, pal.text);
            p.draw_label_center(tr("This folder is empty or does not exist."), Font::Body, RectF{x, top + 30, w, 20},
                                pal.secondary);
        }
        content_height = c.h;
        return;
    }

    const size_t first_target = p.target_count();
    const RectF list = clip_to(p, RectF{c.x, Lt, c.w, c.y + c.h - Lt});
    const double first_top = Lt - s.scroll;
    for (size_t j = 0; j < s.rows.size(); ++j) {
        const size_t k = s.first_row + j;
        double top = first_top + L::kItemRowPitch * static_cast<double>(k);
        draw_item_row(s.rows[j], static_cast<int>(k), RectF{x, static_cast<float>(top), w, L::kItemRowHeight}, largest,
                      color);
    }
    cairo_restore(p.cr());
    p.clip_targets(first_target, list);
    content_height = (first_top + L::kItemRowPitch * static_cast<double>(n) + s.scroll) - c.y + L::kPageMargin;
}

void FrameView::draw_item_row(const Item& item, int index, const RectF& b, int64_t largest, const std::string& c) {
    p.record(b, Control{Act::ToggleItem, index, Role::CheckBox, item.name, item.path}.checked(item.selected));
    const std::string sc = catalog::safety_color(item.safety);
    p.fill_round_rect(b, 12, pal.bar);
    if (item.selected) p.fill_round_rect(b, 12, c, 0.1);
    p.stroke_round_rect(b, 12, item.selected ? c : pal.divider, 1, 1);
    p.fill_round_rect(RectF{b.x + 1, b.y + 10, 4, b.h - 20}, 2, sc);
    p.draw_check_box(RectF{b.x + 16, b.y + b.h / 2 - 9, 18, 18}, item.selected, c);

    const float tx = b.x + 46, tw = b.w - 62;
    const std::string size = item.size_known ? p.ltr(fmt::bytes(item.size)) : "…";
    float nw = tw - static_cast<float>(p.measure_text(size, Font::MonoBold) + 8);
    const std::string keep = tr(item.current_version ? "current — keep" : "newest — keep");
    if (item.keep_hint) nw -= static_cast<float>(p.measure_text(keep, Font::CaptionBold) + 14 + 8);
    p.draw_label(p.truncate_to_width(item.name, Font::BodyBold, nw), Font::BodyBold, RectF{tx, b.y + 8, nw, 20},
                 pal.text);
    if (item.keep_hint) p.draw_pill(tx + nw + 8, b.y + 10, keep, Font::CaptionBold, brand::kDanger, 0.16);
    p.draw_label_right(size, Font::MonoBold, RectF{tx, b.y + 8, tw, 20}, pal.text);
    p.draw_label(p.ltr(p.truncate_path_middle(item.detail.empty() ? item.path : item.detail, Font::Mono, tw)),
                 Font::Mono, RectF{tx, b.y + 28, tw, 16}, pal.secondary);

    const std::string st = tr(catalog::safety_title(item.safety));
    float bw = tw - static_cast<float>(p.measure_text(st, Font::CaptionBold) + 14) - 12;
    p.draw_bar(RectF{tx, b.y + 50, bw, 7},
               item.size > 0 && largest > 0 ? static_cast<double>(item.size) / static_cast<double>(largest) : 0, sc);
    p.draw_pill(tx + bw + 12, b.y + 44, st, Font::CaptionBold, sc, 0.16);

    if (item.modified > 0) {
        p.draw_glyph(Glyph::Pencil, RectF{tx, b.y + 70, 11, 11}, pal.secondary);
        std::string age = I18n::instance().trf("last changed %s", fmt::relative(item.modified).c_str());
        p.draw_label(p.truncate_to_width(age, Font::Caption, tw - 15), Font::Caption,
                     RectF{tx + 15, b.y + 66, tw - 15, 16}, pal.secondary);
    }
}

// =============================================================================
// Manual list
// =============================================================================

void FrameView::draw_manual_list(double& content_height) {
    const RectF c = r.content;
    const float x = c.x + L::kPageMargin, w = c.w - L::kPageWidthRoom, y = c.y + L::kPageMargin;
    p.draw_icon_chip(Glyph::Folder, RectF{x, y + 2, 46, 46}, brand::kDanger);
    p.draw_label(tr("Remove manually"), Font::Title, RectF{x + 60, y, w - 60, 26}, pal.text);
    float line_top = y + 26;
    for (const std::string& line :
         p.wrap_text(tr("These are outside this app's reach — usually because it runs in a sandbox. Your file manager "
                        "has full access: one click opens the location with the item selected."),
                     Font::Body, w - 60)) {
        p.draw_label(line, Font::Body, RectF{x + 60, line_top, w - 60, 18}, pal.secondary);
        line_top += 18;
    }
    const float Lt = std::max(y + L::kListTop, line_top + 14);

    const size_t first_target = p.target_count();
    const RectF list = clip_to(p, RectF{c.x, Lt, c.w, c.y + c.h - Lt});
    const std::string show = tr("Show in file manager");
    const ButtonShape& shape = L::kRowButton;
    const float bw = p.button_width(show, shape);
    const float a = (w - 34) - bw - 20;
    const double first_top = Lt - s.scroll;
    const auto [first, end] = frame_model::rows_in_view(
        {first_top, L::kManualRowHeight, L::kManualRowPitch, c.y, static_cast<double>(c.y + c.h)}, s.manual.size());
    for (size_t k = first; k < end; ++k) {
        float top = static_cast<float>(first_top + L::kManualRowPitch * static_cast<double>(k));
        const Item& it = s.manual[k];
        RectF card{x, top, w, L::kManualRowHeight};
        p.fill_round_rect(card, 12, pal.bar);
        p.stroke_round_rect(card, 12, pal.divider, 1);
        p.fill_round_rect(RectF{x + 1, top + 10, 4, 46}, 2, brand::kDanger);
        p.button(RectF{x + w - bw - 14, top + 18, bw, shape.height}, shape.radius, show, ButtonFace::Ordinary,
                 Control{Act::OpenManualItem, static_cast<int>(k), Role::Button, show, it.path});

        const std::string size = it.size_known ? p.ltr(fmt::bytes(it.size)) : "";
        float sw = size.empty() ? 0 : static_cast<float>(p.measure_text(size, Font::MonoBold) + 10);
        if (!size.empty()) p.draw_label_right(size, Font::MonoBold, RectF{x + 20, top + 8, a, 20}, pal.text);
        p.draw_label(p.truncate_to_width(it.name, Font::BodyBold, a - sw), Font::BodyBold,
                     RectF{x + 20, top + 8, a - sw, 20}, pal.text);
        p.draw_label(p.ltr(p.truncate_path_middle(it.path, Font::Mono, a)), Font::Mono, RectF{x + 20, top + 28, a, 16},
                     pal.secondary);
        if (!it.detail.empty())
            p.draw_pill(x + 20, top + 46, p.truncate_to_width(it.detail, Font::CaptionBold, a - 10), Font::CaptionBold,
                        brand::kDanger, 0.16);
    }
    cairo_restore(p.cr());
    p.clip_targets(first_target, list);
    content_height =
        (first_top + L::kManualRowPitch * static_cast<double>(s.manual.size()) + s.scroll) - c.y + L::kPageMargin;
}

// =============================================================================
// Overlays
// =============================================================================

namespace {

// The built-in application icon, decoded on first use and kept as a cairo image; null when it
// does not decode.
cairo_surface_t* app_icon() {
    static cairo_surface_t* icon = [] {
        GInputStream* in = g_memory_input_stream_new_from_data(icon_data::PNG, sizeof icon_data::PNG, nullptr);
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(in, nullptr, nullptr);
        g_object_unref(in);
        if (!pixbuf) return static_cast<cairo_surface_t*>(nullptr);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gdk_pixbuf_get_width(pixbuf),
                                                              gdk_pixbuf_get_height(pixbuf));
        cairo_t* cr = cairo_create(surface);
        gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        g_object_unref(pixbuf);
        return surface;
    }();
    return icon;
}

} // namespace

void FrameView::draw_overlay() {
    p.clear_targets(); // nothing of the page below stays clickable
    const RectF all{0, 0, static_cast<float>(p.width()), static_cast<float>(p.height())};
    p.fill_rect(all, "#000000", 0.35);
    const std::string title = s.overlay == Overlay::Dialog     ? s.overlay_view.title
                              : s.overlay == Overlay::Settings ? std::string(tr("Settings"))
                                                               : std::string("Vornix");
    p.record(all, Control{Act::CloseOverlay, 0, Role::Dialog, title});
    switch (s.overlay) {
    case Overlay::About: draw_about(); break;
    case Overlay::Settings: draw_settings(); break;
    case Overlay::Dialog: draw_dialog(); break;
    case Overlay::None: break;
    }
}

RectF FrameView::draw_card(float cw, float ch) {
    RectF card{(static_cast<float>(p.width()) - cw) / 2, (static_cast<float>(p.height()) - ch) / 2, cw, ch};
    p.fill_round_rect(card, 16, pal.bar);
    p.stroke_round_rect(card, 16, pal.divider, 1);
    return card;
}

void FrameView::draw_close_button(const RectF& card, float top) {
    const std::string label = tr("Close");
    const ButtonShape& shape = L::kCloseButton;
    float bw = p.button_width(label, shape);
    p.button(RectF{card.x + (card.w - bw) / 2, top, bw, shape.height}, shape.radius, label, ButtonFace::Primary,
             Control{Act::CloseOverlay, 0, Role::Button, label});
}

void FrameView::draw_dialog() {
    const frame_model::OverlayView& d = s.overlay_view;
    const float cw = std::min(static_cast<float>(p.width()) - L::kCardRoom, L::kDialogMaxWidth), tw = cw - 48;
    const std::vector<std::string> lines = p.wrap_text(d.message, Font::Body, tw);
    const RectF card = draw_card(cw, L::kDialogBaseHeight + L::kDialogLineHeight * static_cast<float>(lines.size()));
    p.draw_label(d.title, Font::Title, RectF{card.x + 24, card.y + 22, tw, 26}, pal.text);
    for (size_t k = 0; k < lines.size(); ++k)
        p.draw_label(lines[k], Font::Body, RectF{card.x + 24, card.y + 58 + 20 * static_cast<float>(k), tw, 20},
                     pal.secondary);
    // Laid out from the right, the first button leftmost; recorded from left to right.
    const ButtonShape& shape = L::kDialogButton;
    std::vector<RectF> boxes(d.buttons.size());
    float right = card.x + cw - 24;
    for (size_t k = d.buttons.size(); k-- > 0;) {
        float bw = p.button_width(d.buttons[k].label, shape);
        boxes[k] = RectF{right - bw, card.y + card.h - L::kDialogButtonBottom, bw, shape.height};
        right = boxes[k].x - L::kDialogButtonGap;
    }
    for (size_t k = 0; k < d.buttons.size(); ++k) {
        const frame_model::DialogButton& b = d.buttons[k];
        p.button(boxes[k], shape.radius, b.label, b.destructive ? ButtonFace::Primary : ButtonFace::Ordinary,
                 Control{Act::DialogButton, b.id, Role::Button, b.label});
    }
}

void FrameView::draw_about() {
    const frame_model::OverlayView& o = s.overlay_view;
    std::string snap_line;
    if (!o.snap_version.empty())
        snap_line = o.snap_revision.empty()
                        ? I18n::instance().trf("Snap %s", p.ltr(o.snap_version).c_str())
                        : I18n::instance().trf("Snap %s (Revision %s)", p.ltr(o.snap_version).c_str(),
                                               p.ltr(o.snap_revision).c_str());
    const float cw = std::min(static_cast<float>(p.width()) - L::kCardRoom, L::kAboutMaxWidth);
    const RectF card = draw_card(cw, snap_line.empty() ? L::kAboutHeight : L::kAboutSnapHeight);
    p.draw_image(app_icon(), RectF{card.x + (cw - 72) / 2, card.y + 26, 72, 72}, 16);

    auto line = [&](const std::string& text, Font font, float top, float h, const std::string& color) {
        p.draw_label_center(text, font, RectF{card.x, top, cw, h}, color);
    };
    line("Vornix", Font::Title, card.y + 114, 26, pal.text);
    line(I18n::instance().trf("Version %s (Build %s)", p.ltr(VORNIX_VERSION).c_str(),
                              p.ltr(VORNIX_BUILD_NUMBER).c_str()),
         Font::Caption, card.y + 144, 18, pal.secondary);
    float y = card.y + 144;
    if (!snap_line.empty()) {
        y += 20;
        line(snap_line, Font::Caption, y, 18, pal.secondary);
    }
    y += 26;
    line(VORNIX_AUTHOR, Font::Body, y, 20, pal.text);
    y += 22;
    line(VORNIX_MAKER, Font::Body, y, 20, pal.secondary);
    y += 22;
    line(std::string("© ") + VORNIX_YEAR + " " + VORNIX_MAKER, Font::Caption, y, 18, pal.secondary);
    y += 24;
    float lw = static_cast<float>(p.measure_text(VORNIX_WEBSITE, Font::Body));
    RectF link{card.x + (cw - lw) / 2, y, lw, 20};
    p.record(link, Control{Act::LinkWebsite, 0, Role::Link, VORNIX_WEBSITE});
    p.draw_label(VORNIX_WEBSITE, Font::Body, link, pal.accent);
    y += 24;
    line(VORNIX_EMAIL, Font::Caption, y, 18, pal.secondary);
    draw_close_button(card, card.y + card.h - L::kAboutCloseBottom);
}

void FrameView::draw_settings() {
    const frame_model::OverlayView& o = s.overlay_view;
    const auto langs = I18n::available();
    const float cw = std::min(static_cast<float>(p.width()) - L::kCardRoom, L::kSettingsMaxWidth);
    const float rows = static_cast<float>((langs.size() + 3) / 3);
    const RectF card = draw_card(cw, L::kLanguageRowPitch * rows +
                                         (o.snap ? L::kSettingsSnapBaseHeight : L::kSettingsBaseHeight) +
                                         L::kSettingsCloseRoom);
    const float X = card.x + 22, IW = cw - 44, Y = card.y;

    p.draw_label(tr("Settings"), Font::Title, RectF{X, Y + 20, IW, 26}, pal.text);
    auto heading = [&](const char* key, float top) {
        p.draw_label(tr(key), Font::CaptionBold, RectF{X, top, IW, 16}, pal.secondary);
    };

    heading("Appearance", Y + 58);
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
    p.draw_label(p.ltr(p.truncate_path_middle(o.projects_root, Font::Mono, cw - 150)), Font::Mono,
                 RectF{X, Y + 144, cw - 150, 20}, pal.text);
    const std::string choose = tr("Choose …");
    p.draw_button(card.x + cw - 22 - (p.measure_text(choose, Font::Body) + L::kStandardButton.padding), Y + 140, choose,
                  false, true, Control{Act::ChooseProjects, 0, Role::Button, choose});
    p.draw_label(p.truncate_to_width(tr("Where node_modules, venv and build folders are looked for."), Font::Caption, IW),
                 Font::Caption, RectF{X, Y + 168, IW, 16}, pal.secondary);

    heading("File manager", Y + 198);
    const std::string test = tr("Test");
    const float test_w = p.button_width(test, L::kStandardButton);
    p.draw_button(card.x + cw - 22 - test_w, Y + 214, test, false, true,
                  Control{Act::TestFileManager, 0, Role::Button, test});
    const float dw = (cw - 66) - (test_w + 26);
    const std::string detected = o.fm_detected.empty()
                                     ? tr("None found")
                                     : I18n::instance().trf("%s (system default)", p.ltr(o.fm_detected).c_str());
    p.draw_label(p.truncate_to_width(detected, Font::Body, dw), Font::Body, RectF{X, Y + 218, dw, 20}, pal.text);
    draw_command_field(X, Y + 244, IW);

    p.draw_label(p.truncate_to_width(tr("Empty uses the system default. %s becomes the path."), Font::Caption, IW),
                 Font::Caption, RectF{X, Y + 280, IW, 16}, pal.secondary);
    float yy = Y + 298;
    if (o.snap) {
        p.draw_label(p.truncate_to_width(tr("Has no effect in the Snap — the sandbox cannot start other programs."),
                                         Font::Caption, IW),
                     Font::Caption, RectF{X, yy, IW, 16}, pal.warn_fg);
        yy += 18;
    }

    heading("Language", yy + 12);
    const float cw3 = IW / 3, gy = yy + 34;
    for (size_t k = 0; k <= langs.size(); ++k) {
        RectF b{X + static_cast<float>(k % 3) * cw3, gy + static_cast<float>(k / 3) * L::kLanguageRowPitch, cw3 - 6, 24};
        const bool chosen = k == 0 ? o.language == "auto" : o.language == langs[k - 1].code;
        const std::string label = k == 0 ? std::string(tr("Automatic")) : langs[k - 1].native_name;
        const std::string code = k == 0 ? "auto" : langs[k - 1].code;
        p.record(b, Control{Act::SettingsLang, choice::kLanguageAuto + static_cast<int>(k), Role::RadioButton, label, code}
                        .checked(chosen));
        if (chosen) p.fill_round_rect(b, 7, pal.accent, 0.18);
        p.draw_label(p.truncate_to_width(label, Font::Body, cw3 - 18), Font::Body, RectF{b.x + 6, b.y, cw3 - 18, 24},
                     pal.text);
    }
    draw_close_button(card, card.y + card.h - L::kSettingsCloseBottom);
}

void FrameView::draw_command_field(float X, float top, float IW) {
    const frame_model::OverlayView& o = s.overlay_view;
    const float fw = o.fm_text.empty() ? IW : IW - 30;
    RectF field{X, top, fw, 30};
    p.record(field, Control{Act::EditFileManager, 0, Role::TextField, o.fm_text}.focused(o.fm_editing));
    p.fill_round_rect(field, 8, pal.control);
    if (o.fm_editing) p.stroke_round_rect(field, 8, pal.accent, 1.6);
    else p.stroke_round_rect(field, 8, pal.control_edge, 1);

    const float tx = X + 9, avail = fw - 18;
    if (o.fm_text.empty() && !o.fm_editing) {
        p.draw_label("nemo %s", Font::Mono, RectF{tx, top + 5, avail, 20}, pal.secondary, 0.6);
    } else {
        // Scroll horizontally so that the caret stays visible.
        const std::string& text = o.fm_text;
        const size_t caret = std::min(o.fm_caret, text.size());
        size_t start = 0;
        while (start < caret && p.measure_text(text.substr(start, caret - start), Font::Mono) > avail - 2) {
            ++start;
            while (start < caret && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
        }
        const std::string shown = text.substr(start);
        p.draw_label(p.ltr(p.truncate_to_width(shown, Font::Mono, avail)), Font::Mono, RectF{tx, top + 5, avail, 20},
                     pal.text);
        if (o.fm_editing) {
            double to_caret = p.measure_text(text.substr(start, caret - start), Font::Mono);
            double cx = p.rtl() ? tx + p.measure_text(shown, Font::Mono) - to_caret - 1.5 : tx + to_caret;
            p.fill_round_rect(RectF{static_cast<float>(cx), top + 6, 1.5f, 18}, 0.75, pal.accent);
        }
    }
    if (!o.fm_text.empty())
        p.button(RectF{X + fw + 6, top, 24, 30}, 8, "×", ButtonFace::Quiet,
                 Control{Act::ClearFileManager, 0, Role::Button, "×"});
}
