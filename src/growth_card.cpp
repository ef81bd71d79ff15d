// SPDX-License-Identifier: GPL-3.0-or-later
#include "growth_card.h"

#include "format.h"
#include "frame_view.h"
#include "i18n.h"
#include "strutil.h"
#include "theme.h"

#include <algorithm>
#include <cmath>

using frame_model::CategoryView;
namespace L = layout;

namespace growth_card {

// The surface is the colour the text will stand on, so a caller on another background must pass
// that one and not reuse a result.
std::string grew_color(const std::string& surface) {
    return readable_on(catalog::safety_color(SafetyLevel::Caution), surface);
}

// Measured against pal.bar, the fill draw_growth_card puts under the chart.
std::string band_edge(GroupKind group, const Palette& pal) {
    return readable_on(catalog::group_color(group), pal.bar, kLargeTextContrast);
}

// Builds one line such as "… in total · Title … · cleaned …", leaving out groups without a size.
// The index is not checked, so it must be below chart.columns.size().
std::string column_text(const growth::Chart& chart, size_t column, const std::function<std::string(int)>& title_of) {
    const growth::Column& c = chart.columns[column];
    std::string out = I18n::instance().trf("%s in total", fmt::bytes(c.total).c_str());
    for (size_t g = 0; g < c.groups.size(); ++g)
        if (c.groups[g] > 0) out += " · " + title_of(static_cast<int>(g)) + " " + fmt::bytes(c.groups[g]);
    for (const growth::Mark& m : chart.cleaned)
        if (m.column == column) out += " · " + I18n::instance().trf("cleaned %s", fmt::bytes(m.bytes).c_str());
    return out;
}

} // namespace growth_card

namespace {

std::string date_text(const Painter& p, time_t t) { return p.ltr(fmt::date(t)); }

// Returns the element inside sum.categories and not a copy: draw_most_grown subtracts the start of
// that list from it to get the category's index. Null when the id is not in the summary.
const frame_model::CategoryView* category_by_id(const frame_model::Summary& sum, const std::string& id) {
    for (const frame_model::CategoryView& c : sum.categories)
        if (c.def.id == id) return &c;
    return nullptr;
}

} // namespace

// =============================================================================
// Changes since the compared scan
// =============================================================================

bool FrameView::change_of(const CategoryView& cv, int64_t& change) const {
    // A category still being scanned has not reached its size yet.
    if (!s.since || !cv.complete()) return false;
    // A category the compared scan did not have counts as 0 there, so one of 500 bytes now has
    // changed by 500.
    change = cv.size - s.since->category(cv.def.id);
    return change != 0;
}

// The empty text stands for "nothing to show", and change_control_width turns it into a width of
// 0.
std::string FrameView::change_text(const CategoryView& cv) const {
    int64_t change = 0;
    if (!change_of(cv, change)) return "";
    std::string text = I18n::instance().trf("%s since %s", p.ltr(fmt::bytes_change(change)).c_str(),
                                            date_text(p, s.since->time).c_str());
    // Shrinking because Vornix cleaned is told apart from a tool's own clean-up.
    const auto cleaned = s.since->cleaned.find(cv.def.id);
    // Reached only when the size differs: a category cleaned of 2 GB that has grown back by
    // exactly 2 GB returned above and shows nothing.
    if (cleaned != s.since->cleaned.end() && cleaned->second > 0)
        text += " · " + I18n::instance().trf("cleaned %s", p.ltr(fmt::bytes(cleaned->second)).c_str());
    return text;
}

// Only the sign counts, so callers that know the direction but not the amount pass 1 or -1. A
// change of 0 gets the quiet colour like a shrinking one.
std::string FrameView::change_color(int64_t change, const std::string& surface) const {
    return change > 0 ? growth_card::grew_color(surface) : pal.secondary;
}

// An empty text means no mark, and grew is then left as the caller set it. An item of unknown size
// is not judged, since its size would look like a change.
std::string FrameView::item_change(const Item& item, bool& grew) const {
    int64_t change = 0;
    bool is_new = false;
    if (!s.since || !item.size_known || !s.since->item_change(item.path, item.size, change, is_new)) return "";
    grew = change > 0;
    return is_new ? std::string(tr("new")) : p.ltr(fmt::bytes_change(change));
}

// Returns the room taken at the right end of the line, with a gap of 8, or 0 when nothing is
// drawn: a text 40 wide takes 54 and returns 62.
float FrameView::draw_item_change(const Item& item, const RectF& line, const std::string& face) {
    bool grew = false;
    const std::string text = item_change(item, grew);
    if (text.empty()) return 0;
    const float w = static_cast<float>(p.measure_text(text, Font::CaptionBold)) + 14;
    // item_change gives back only the text, so a new item is recognised by comparing with the same
    // translated word.
    if (text == tr("new")) {
        p.draw_pill(line.x + line.w - w, line.y, text, Font::CaptionBold,
                    catalog::safety_color(SafetyLevel::Caution), 0.16, face);
    } else {
        p.draw_label_right(text, Font::CaptionBold, line, change_color(grew ? 1 : -1, face));
    }
    return w + 8;
}

// Measures the text together with its arrow, in the font draw_change_control uses, so that the
// reserved room and the clickable box agree.
float FrameView::change_control_width(const CategoryView& cv) const {
    const std::string text = change_text(cv);
    return text.empty() ? 0 : static_cast<float>(p.measure_text(text + " ▾", Font::Caption));
}

void FrameView::draw_change_control(const CategoryView& cv, float x, float y) {
    int64_t change = 0;
    // The result is not needed: the amount only chooses the colour, and it stays 0 when there is
    // no change to show.
    change_of(cv, change);
    const std::string text = change_text(cv);
    const RectF box{x, y, change_control_width(cv), 16};
    // Recorded before the label is drawn, because the answer says whether the pointer is over it.
    // The 0 marks this opener; the button on the Growth card passes 1 with the same action.
    const bool hover = p.record(box, Control{Act::CompareMenu, 0, Role::Button, text}.described(tr("Compare with")));
    p.draw_label(text + " ▾", Font::Caption, box, change_color(change, pal.window), hover ? 0.8 : 1);
}

// =============================================================================
// The menu of scans to compare with
// =============================================================================

void FrameView::draw_compare_menu(const RectF& opener) {
    const float pad = 12;
    std::vector<std::string> labels, dates;
    float label_w = 0, date_w = 0;
    // A first pass over all choices finds the widest label and the widest date, which the card's
    // width needs before any row can be placed. Both lists stay parallel to kBases.
    for (size_t k = 0; k < std::size(growth::kBases); ++k) {
        labels.push_back(tr(growth::kBases[k].label));
        // A choice past the end of base_times and one with time 0 are treated alike: the date
        // stays empty, and that empty date is what makes the row insensitive below.
        dates.push_back(k < s.base_times.size() && s.base_times[k] ? date_text(p, s.base_times[k]) : "");
        label_w = std::max(label_w, static_cast<float>(p.measure_text(labels.back(), Font::Body)));
        date_w = std::max(date_w, static_cast<float>(p.measure_text(dates.back(), Font::Mono)));
    }
    // For labels up to 100 wide and dates up to 80 this asks for 100 + 24 + 80 + 24, and the menu
    // padding on both sides.
    const RectF card = menu_card(opener, label_w + 24 + date_w + 2 * pad + 2 * L::kMenuPadding, labels.size());
    for (size_t k = 0; k < labels.size(); ++k) {
        const growth::BaseChoice& b = growth::kBases[k];
        const RectF row{card.x + L::kMenuPadding, card.y + L::kMenuPadding + L::kMenuRowHeight * static_cast<float>(k),
                        card.w - 2 * L::kMenuPadding, L::kMenuRowHeight};
        // The control carries the Base value and not the row number, so the order of kBases can
        // change without changing what a row chooses.
        draw_menu_row(row, labels[k], label_w, dates[k],
                      Control{Act::CompareWith, static_cast<int>(b.base), Role::RadioMenuItem, labels[k]}
                          .checked(s.compare == b.base)
                          .sensitive(!dates[k].empty())
                          .described(dates[k]));
    }
}

// =============================================================================
// Settings
// =============================================================================

namespace {

// The switch's room beside its label.
constexpr float kSwitchWidth = 38, kSwitchHeight = 22, kSwitchRoom = 48;

} // namespace

// Adds up the steps of draw_history_settings and must change together with them. With one line of
// label the row is 22 high and the whole 138; with two lines the row is 40 and the whole 156. The
// last 30 is the room from the top of the button down.
float FrameView::history_settings_height(float width) const {
    const size_t lines = p.wrap_text(tr("Keep a history of scans"), Font::Body, width - kSwitchRoom).size();
    return 24 + std::max(kSwitchHeight, 20.0f * static_cast<float>(lines)) + 10 + 20 + 20 + 12 + 30;
}

void FrameView::draw_history_settings(float x, float top, float width) {
    const frame_model::OverlayView& o = s.overlay_view;
    // Taken before the label is drawn: note_texts is given this count as the place where the texts
    // it describes begin. The same pair stands around the other described texts here.
    const size_t heading = p.text_count();
    p.draw_label(tr("History of scans"), Font::CaptionBold, RectF{x, top, width, 16}, pal.secondary);
    p.note_texts(heading, Role::Heading, tr("History of scans"), "History of scans");

    // Wrapped with the same font and width as in history_settings_height; a difference would give
    // another number of lines and push the button out of the height set aside.
    const std::vector<std::string> lines = p.wrap_text(tr("Keep a history of scans"), Font::Body, width - kSwitchRoom);
    const float row_h = std::max(kSwitchHeight, 20.0f * static_cast<float>(lines.size()));
    const float y = top + 24;
    // The whole row is the control, label included, so a click beside the small switch works too.
    p.record(RectF{x, y, width, row_h}, Control{Act::KeepHistory, 0, Role::ToggleButton, tr("Keep a history of scans")}
                                           .checked(o.keep_history)
                                           .described(tr("Each complete scan is saved, so that the window can tell what grew.")));
    const RectF track{x, y + (row_h - kSwitchHeight) / 2, kSwitchWidth, kSwitchHeight};
    if (o.keep_history) {
        p.fill_round_rect(track, kSwitchHeight / 2, pal.accent);
    } else {
        p.fill_round_rect(track, kSwitchHeight / 2, pal.control);
        p.stroke_round_rect(track, kSwitchHeight / 2, pal.control_edge, 1);
    }
    // The knob's centre lies half the switch's height from the end it rests at: 11 from the left
    // when off, 27 when on.
    const float knob = o.keep_history ? track.x + track.w - kSwitchHeight / 2 : track.x + kSwitchHeight / 2;
    p.fill_circle(knob, track.y + kSwitchHeight / 2, kSwitchHeight / 2 - 3, o.keep_history ? brand::kWhite : pal.secondary);
    // Centres the label in the row: a single line of 20 starts 1 below the top of the 22 high row,
    // while two lines fill theirs.
    float ly = y + (row_h - 20.0f * static_cast<float>(lines.size())) / 2;
    for (const std::string& line : lines) {
        p.draw_label(line, Font::Body, RectF{x + kSwitchRoom, ly, width - kSwitchRoom, 20}, pal.text);
        ly += 20;
    }

    const float fy = y + row_h + 10;
    const std::string dir = p.truncate_path_middle(o.history_dir, Font::Mono, width);
    const size_t dir_text = p.text_count();
    p.draw_label(p.ltr(dir), Font::Mono, RectF{x, fy, width, 20}, pal.text);
    // The note names the full path even where the drawn one is shortened, and adds it as a further
    // text only when the two differ.
    p.note_texts(dir_text, Role::Label, o.history_dir, "history-dir", "", dir != o.history_dir ? o.history_dir : "");
    // A negative size means that it has not been counted yet; 0 is a real answer and is shown as
    // one.
    const std::string size = o.history_bytes < 0
                                 ? std::string(tr("Counting …"))
                                 : I18n::instance().trf("Size: %s", p.ltr(fmt::bytes(o.history_bytes)).c_str());
    const size_t size_text = p.text_count();
    p.draw_label(size, Font::Caption, RectF{x, fy + 20, width, 18}, pal.secondary);
    p.note_texts(size_text, Role::Status, size, "history-size");
    const std::string forget = tr("Forget history");
    // Only a counted size above 0 enables the button, so it rests both while counting and when
    // there is nothing to forget.
    p.draw_button(x, fy + 20 + 20 + 12, forget, ButtonFace::Ordinary, o.history_bytes > 0,
                  Control{Act::ForgetHistory, 0, Role::Button, forget});
}

// =============================================================================
// The overview's Growth card
// =============================================================================

namespace {

constexpr float kCardPad = 20;
constexpr float kHeaderHeight = 46;
constexpr float kDatesHeight = 24;
constexpr float kLegendPitch = 20;
constexpr float kGrownHeading = 36;
constexpr float kGrownPitch = 44;

// The groups the chart has, and the lines their legend takes within `width`.
struct Legend {
    // GroupKind numbers in ascending order, of those with a size in at least one column.
    std::vector<int> groups;
    std::vector<std::vector<int>> lines; // indices into groups
};

Legend legend_of(const Painter& p, const growth::Chart& chart, float width) {
    Legend l;
    for (size_t g = 0; g < static_cast<size_t>(GroupKind::_Count); ++g)
        for (const growth::Column& c : chart.columns)
            if (g < c.groups.size() && c.groups[g] > 0) {
                l.groups.push_back(static_cast<int>(g));
                // One column with a size is enough; going on would list the group once for each
                // such column.
                break;
            }
    // Starting as if a line were full makes the first entry open one, so back() below has a line
    // to refer to.
    float used = width;
    for (size_t k = 0; k < l.groups.size(); ++k) {
        // 16 for the colour square and its gap, the name, and 16 up to the next entry.
        // draw_growth_card advances by the same sum when it draws the legend.
        const float w = 16 + static_cast<float>(p.measure_text(tr(catalog::group_title(static_cast<GroupKind>(l.groups[k]))),
                                                               Font::Caption)) + 16;
        // With a width of 300, entries of 120, 130 and 80 give two lines: the third would reach
        // 330. An entry wider than the whole width still gets a line to itself.
        if (used + w > width) l.lines.emplace_back(), used = 0;
        l.lines.back().push_back(static_cast<int>(k));
        used += w;
    }
    return l;
}

} // namespace

void FrameView::draw_growth_card(const RectF& b, double& y_end) {
    // Without a card y_end keeps the value the caller gave it.
    if (!s.chart || s.chart->columns.empty()) return;
    const growth::Chart& chart = *s.chart;
    // A single column has no stretch of time to draw, so the card then shows a waiting line in
    // place of chart and legend.
    const bool drawn = chart.columns.size() >= 2;
    const float inner = b.w - 2 * kCardPad;
    const Legend legend = drawn ? legend_of(p, chart, inner) : Legend{};
    const size_t grown = s.since ? s.since->grew.size() : 0;
    // The height is summed up first because the background has to be painted under everything
    // else. Each part must match the steps y takes further down: with one column and nothing grown
    // the card is 46 + 28 + 12 = 86 high.
    float h = kHeaderHeight;
    h += drawn ? growth_card::kMarkStrip + growth_card::kPlotHeight + kDatesHeight +
                     kLegendPitch * static_cast<float>(legend.lines.size()) + 8
               : 28;
    if (grown > 0) h += kGrownHeading + kGrownPitch * static_cast<float>(grown);
    h += 12;
    p.fill_round_rect(RectF{b.x, b.y, b.w, h}, 16, pal.bar);

    const size_t heading = p.text_count();
    p.draw_label(tr("Growth"), Font::BodyBold, RectF{b.x + kCardPad, b.y + 14, inner / 2, 22}, pal.text);
    p.note_texts(heading, Role::Heading, tr("Growth"), "growth",
                 drawn ? tr("Sizes by date, one row for each kept scan") : "");
    // Nothing to compare with means no button, and no list of what grew either.
    if (s.since) {
        // The choice of scan to compare with, which the figures of the pages follow too.
        size_t k = 0;
        while (k + 1 < std::size(growth::kBases) && growth::kBases[k].base != s.compare) ++k;
        // The search above stops at the last choice at the latest, so k is a valid index even when
        // none equals s.compare.
        const std::string label = std::string(tr(growth::kBases[k].label)) + " ▾";
        const float bw = p.button_width(label, L::kStandardButton);
        p.draw_button(b.x + b.w - kCardPad - bw, b.y + 10, label, ButtonFace::Quiet, true,
                      Control{Act::CompareMenu, 1, Role::Button, tr(growth::kBases[k].label)}
                          .described(tr("Compare with")));
    }
    float y = b.y + kHeaderHeight;
    if (!drawn) {
        const std::string wait = tr("Scan again another day to see what grows.");
        const size_t first = p.text_count();
        p.draw_label(p.truncate_to_width(wait, Font::Caption, inner), Font::Caption, RectF{b.x + kCardPad, y, inner, 18},
                     pal.secondary);
        p.note_texts(first, Role::Label, wait, "growth-wait");
        y += 28;
    } else {
        // The plot begins one mark strip further down, since draw_growth_chart writes its labels
        // into the strip above the rectangle it is given, and the dates into the room below it.
        draw_growth_chart(RectF{b.x + kCardPad, y + growth_card::kMarkStrip, inner, growth_card::kPlotHeight});
        y += growth_card::kMarkStrip + growth_card::kPlotHeight + kDatesHeight;
        for (const std::vector<int>& line : legend.lines) {
            float lx = b.x + kCardPad;
            for (int k : line) {
                // The line holds positions in legend.groups, which in turn holds the GroupKind
                // number.
                const GroupKind g = static_cast<GroupKind>(legend.groups[static_cast<size_t>(k)]);
                const std::string name = tr(catalog::group_title(g));
                p.fill_round_rect(RectF{lx, y + 5, 10, 10}, 3, catalog::group_color(g));
                const float nw = static_cast<float>(p.measure_text(name, Font::Caption));
                p.draw_label(name, Font::Caption, RectF{lx + 16, y, nw + 1, kLegendPitch}, pal.secondary);
                lx += 16 + nw + 16;
            }
            y += kLegendPitch;
        }
        y += 8;
    }
    // Relies on s.since being set, which a count above 0 proves.
    if (grown > 0) draw_most_grown(b.x + kCardPad, y, inner);
    // Taken from the summed height, not from y, so the caller goes on below the painted
    // background.
    y_end = b.y + h;
}

void FrameView::draw_growth_chart(const RectF& plot) {
    const growth::Chart& chart = *s.chart;
    // The layout is in logical left-to-right pixels. The direct cairo calls therefore mirror each
    // x themselves, while the calls through p are given the logical one.
    const growth::Layout l = growth::layout_of(chart, plot.x, plot.y, plot.w, plot.h);
    cairo_t* cr = p.cr();
    const size_t n = chart.columns.size();
    // The bands, stacked from the bottom in group order, each from its upper edge back along the
    // one below it.
    for (size_t g = 0; g < l.tops.size(); ++g) {
        const bool any = std::any_of(chart.columns.begin(), chart.columns.end(),
                                     [g](const growth::Column& c) { return g < c.groups.size() && c.groups[g] > 0; });
        // A group without a size in any column has a band of no height.
        if (!any) continue;
        Rgb rgb;
        hex_to_rgb(catalog::group_color(static_cast<GroupKind>(g)), rgb);
        cairo_new_path(cr);
        // After a new path the first cairo_line_to only sets the starting point, so no separate
        // move is needed.
        for (size_t k = 0; k < n; ++k) cairo_line_to(cr, p.mirror_x(l.xs[k]), l.tops[g][k]);
        // Goes back from the last column to the first. The test comes before the decrement, so the
        // unsigned k visits n - 1 down to 0 and the loop ends without using a wrapped value.
        for (size_t k = n; k-- > 0;) cairo_line_to(cr, p.mirror_x(l.xs[k]), g == 0 ? l.bottom : l.tops[g - 1][k]);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, rgb.r, rgb.g, rgb.b, 0.9);
        cairo_fill(cr);
    }
    // The edges come in a second pass, after all fills, so that no band painted later covers part
    // of one. A stretch where the group is empty at both ends is left out, since its line would
    // run along the edge of the band below in the wrong group's colour.
    for (size_t g = 0; g < l.tops.size(); ++g)
        for (size_t k = 1; k < n; ++k)
            if (chart.columns[k - 1].groups[g] > 0 || chart.columns[k].groups[g] > 0)
                p.stroke_line(l.xs[k - 1], l.tops[g][k - 1], l.xs[k], l.tops[g][k],
                              growth_card::band_edge(static_cast<GroupKind>(g), pal), 1.5);
    p.stroke_line(plot.x, l.bottom, plot.x + plot.w, l.bottom, pal.divider, 1);
    // The dots sit on the topmost edge, because a column's total is the sum of its groups.
    for (size_t k = 0; k < n; ++k) p.fill_circle(l.xs[k], l.y_of(chart.columns[k].total), 3, pal.text);

    // The top's size at the strip's start; Vornix's own deletions as lines with what they freed,
    // each label where it does not run into the one before.
    const std::string top = p.ltr(fmt::bytes(chart.largest));
    const float strip = plot.y - growth_card::kMarkStrip;
    const float top_w = static_cast<float>(p.measure_text(top, Font::Caption));
    p.draw_label(top, Font::Caption, RectF{plot.x, strip, top_w + 1, 16}, pal.secondary);
    // The x from which the strip is free. It starts behind the label of the largest size and moves
    // on with each label drawn: one at 100 that is 80 wide leaves the strip free from 192.
    float free_from = plot.x + top_w + 12;
    for (const growth::Mark& m : chart.cleaned) {
        const double x = l.xs[m.column];
        // The line is drawn before the label is judged, so a deletion whose label finds no room
        // still shows in the plot.
        p.stroke_line(x, plot.y, x, l.bottom, pal.text, 1.5, 0.7);
        const std::string label = I18n::instance().trf("cleaned %s", p.ltr(fmt::bytes(m.bytes)).c_str());
        const float w = static_cast<float>(p.measure_text(label, Font::Caption)) + 1;
        float lx = static_cast<float>(x) - w / 2;
        // Labels are centred on their line but kept inside the plot: in a plot from 0 to 300, a
        // label 80 wide at 290 moves from 250 to 220.
        lx = std::clamp(lx, plot.x, plot.x + plot.w - w);
        if (lx < free_from) continue; // told to a screen reader with its column
        p.draw_label(label, Font::Caption, RectF{lx, strip, w, 16}, pal.text);
        free_from = lx + w + 12;
    }

    // The first and the last date below; a screen reader gets a row for each column.
    const std::string first = date_text(p, chart.columns.front().time), last = date_text(p, chart.columns.back().time);
    const float last_w = static_cast<float>(p.measure_text(last, Font::Caption)) + 1;
    p.draw_label(first, Font::Caption, RectF{plot.x, plot.y + plot.h + 4, plot.w / 2 - 8, 16}, pal.secondary);
    // Compares the texts and not the times, so scans that read as the same date show it once.
    if (last != first)
        p.draw_label(last, Font::Caption, RectF{plot.x + plot.w - last_w, plot.y + plot.h + 4, last_w, 16}, pal.secondary);
    auto title_of = [&](int g) { return std::string(tr(catalog::group_title(static_cast<GroupKind>(g)))); };
    for (size_t k = 0; k < n; ++k) {
        // Each column owns the plot up to halfway to its neighbours, and the outer two up to the
        // plot's edges: columns at 0, 100 and 300 get 0 to 50, 50 to 200 and 200 to 300. The areas
        // thus cover the plot without overlapping.
        const double from = k == 0 ? plot.x : (l.xs[k - 1] + l.xs[k]) / 2;
        const double to = k + 1 == n ? plot.x + plot.w : (l.xs[k] + l.xs[k + 1]) / 2;
        // The identifier is made from the scan's time and not its position, so it stays with the
        // same scan when other columns come or go.
        p.note(RectF{static_cast<float>(from), plot.y, static_cast<float>(to - from), plot.h}, Role::Label,
               p.ltr(fmt::date(chart.columns[k].time)), "growth-" + std::to_string(chart.columns[k].time),
               growth_card::column_text(chart, k, title_of));
    }
}

void FrameView::draw_most_grown(float x, float top, float width) {
    const size_t heading = p.text_count();
    p.draw_label(tr("What grew most"), Font::BodyBold, RectF{x, top + 8, width, 22}, pal.text);
    p.note_texts(heading, Role::Heading, tr("What grew most"), "grew-most");
    float y = top + kGrownHeading;
    for (const history::ItemChange& c : s.since->grew) {
        // The compared history may name a category the summary does not have. Its row is still
        // listed, but with the bare id in place of a title, index -1 and no action.
        const frame_model::CategoryView* cv = category_by_id(s.summary, c.category);
        const std::string name = su::basename_of(c.path);
        const std::string change = c.is_new ? I18n::instance().trf("new · %s", p.ltr(fmt::bytes(c.after)).c_str())
                                            : p.ltr(fmt::bytes_change(c.change()));
        // The row reaches 8 beyond the text on both sides and is 40 high, which leaves 4 between
        // one row and the next.
        const RectF row{x - 8, y, width + 16, kGrownPitch - 4};
        const int index = cv ? static_cast<int>(cv - s.summary.categories.data()) : -1;
        const std::string where = cv ? std::string(tr(cv->def.title)) : c.category;
        // The name and the path are both cut to what the change leaves free, with a gap of 12,
        // although the change stands only on the upper line.
        const float cw = static_cast<float>(p.measure_text(change, Font::MonoBold)) + 12;
        const std::string shown = p.truncate_to_width(name, Font::Body, width - cw);
        const std::string path = p.truncate_path_middle(c.path, Font::Mono, width - cw);
        const bool hover = p.record(row, Control{cv ? Act::SelectCategory : Act::None, index, Role::ListItem, name, c.path}
                                             .described(change + " · " + where + " · " + c.path)
                                             .tip_if_cut(shown, name)
                                             .tip_if_cut(path, c.path));
        // Painted before the labels so that they stand on top of it, and only where a click leads
        // somewhere.
        if (hover && cv) p.fill_round_rect(row, 9, pal.text, 0.05);
        p.draw_label(shown, Font::Body, RectF{x, y + 2, width - cw, 18}, pal.text);
        p.draw_label(p.ltr(path), Font::Mono, RectF{x, y + 21, width - cw, 16}, pal.secondary);
        // The fixed 1 holds for every row, because growth::since lets only changes above 0 into
        // the list.
        p.draw_label_right(change, Font::MonoBold, RectF{x, y + 2, width, 18}, change_color(1, pal.bar));
        y += kGrownPitch;
    }
}
