// SPDX-License-Identifier: GPL-3.0-or-later
#include "page_view.h"

#include "age.h"
#include "catalog.h"
#include "format.h"
#include "i18n.h"
#include "page_order.h"

#include <algorithm>

namespace L = layout;

namespace page_view {

namespace {

// The 30 is the height that draw_tools gives the search field, so field and gap together fill one
// kPageToolsRow. Change one and the other has to follow.
constexpr float kGap = L::kPageToolsRow - 30; // between the rows of the tools
constexpr float kFieldMost = 340;  // the search field's width where there is room
constexpr float kFieldLeast = 180; // narrower, the order's choice takes a row of its own
constexpr float kLegendPitch = 20; // between the legend's lines; the last takes kLegendLine

std::string count_of(const Painter& p, int64_t n) { return p.ltr(fmt::count(n)); }

// The search field: its text with the caret while it has the focus, the placeholder while empty,
// and a button that clears it.
void draw_field(Painter& p, const frame_model::Snapshot& s, const RectF& box) {
    const Palette& pal = p.palette();
    const std::string& text = s.page_view.search;
    // The 30 taken off a filled field is the clear button's share: 6 of gap and 24 of button. An
    // empty field has no button and keeps the whole box.
    const float fw = text.empty() ? box.w : box.w - 30;
    const RectF field{box.x, box.y, fw, box.h};
    // The caret stands behind the last character and is reported in characters, not bytes, so "é"
    // counts as one. Without the focus, -1 is reported in its place.
    const int chars = static_cast<int>(g_utf8_strlen(text.c_str(), -1));
    p.record(field, Control{Act::SearchPage, 0, Role::TextField, tr("Search this page")}
                        .holding(text, s.search_focused ? chars : -1)
                        .focused(s.search_focused)
                        .described(tr("Shows the entries whose name or path holds the text; Escape clears it.")));
    p.fill_round_rect(field, 8, pal.control);
    if (s.search_focused) p.stroke_round_rect(field, 8, pal.accent, 1.6);
    else p.stroke_round_rect(field, 8, pal.control_edge, 1);
    const float tx = field.x + 9, avail = fw - 18;
    if (text.empty()) {
        p.draw_label(tr("Search by name or path"), Font::Body, RectF{tx, field.y + 5, avail, 20}, pal.secondary, 0.8);
    } else {
        // The end of a long text stays in view, where the caret is.
        std::string shown = text;
        // Whole UTF-8 characters go from the front, since cutting single bytes would leave a
        // broken one at the start. The 2 kept free make room for the caret, and fitting the text
        // here keeps draw_label from replacing its end with an ellipsis. The loop stops at the
        // empty text at the latest.
        while (!shown.empty() && p.measure_text(shown, Font::Body) > avail - 2)
            shown.erase(0, static_cast<size_t>(g_utf8_next_char(shown.c_str()) - shown.c_str()));
        p.draw_label(shown, Font::Body, RectF{tx, field.y + 5, avail, 20}, pal.text);
        if (s.search_focused) {
            const double w = p.measure_text(shown, Font::Body);
            const double cx = p.rtl() ? tx + avail - w - 1.5 : tx + w;
            p.fill_round_rect(RectF{static_cast<float>(cx), field.y + 6, 1.5f, 18}, 0.75, pal.accent);
        }
    }
    if (!text.empty())
        p.button(RectF{field.x + fw + 6, field.y, 24, field.h}, 8, "×", ButtonFace::Quiet,
                 Control{Act::ClearSearch, 0, Role::Button, tr("Clear the search")});
}

// The names returned are the untranslated ones; callers pass them through tr(). Size leaves the
// switch for the last return, so every path gives a string.
const char* sort_label(page_order::Sort sort) {
    switch (sort) {
    case page_order::Sort::Name: return "Name";
    case page_order::Sort::Age: return "Age";
    case page_order::Sort::Size: break;
    }
    return "Size";
}

// This adds up the same parts that draw_sort places: the label and 8, then each button and 4, less
// the 4 after the last. With a label of 50 and buttons of 60, 70 and 50 that is 58 + 64 + 74 + 54
// - 4 = 246. If the two differ, the row no longer ends at the right edge it was given.
float sort_width(const Painter& p) {
    float w = static_cast<float>(p.measure_text(tr("Sort by"), Font::Caption)) + 8;
    for (page_order::Sort sort : page_order::kSorts) w += p.button_width(tr(sort_label(sort)), L::kStandardButton) + 4;
    return w - 4;
}

// "Sort by" and a choice of three, ending at `right`.
void draw_sort(Painter& p, const frame_model::Snapshot& s, float right, float top) {
    const Palette& pal = p.palette();
    float x = right - sort_width(p);
    const std::string label = tr("Sort by");
    const float lw = static_cast<float>(p.measure_text(label, Font::Caption));
    p.draw_label(label, Font::Caption, RectF{x, top, lw, L::kStandardButton.height}, pal.secondary);
    x += lw + 8;
    for (page_order::Sort sort : page_order::kSorts) {
        const std::string name = tr(sort_label(sort));
        const bool chosen = s.page_view.sort == sort;
        // The control's index is the numeric value of the order, so whoever handles Act::SortPage
        // gets the choice from the number alone.
        const RectF b = p.draw_button(x, top, name, chosen ? ButtonFace::Chosen : ButtonFace::Ordinary, true,
                                      Control{Act::SortPage, static_cast<int>(sort), Role::RadioButton, name}
                                          .checked(chosen)
                                          .described(label));
        x += b.w + 4;
    }
}

// Lines of text wrapped to the width, from `top`; returns the top below them.
float draw_lines(Painter& p, const std::string& text, Font font, float x, float w, float top, const std::string& color) {
    // The count taken before drawing marks where these lines begin among the frame's texts.
    // note_texts then joins them into one target that carries the unwrapped text, so a screen
    // reader gets a sentence and not its pieces.
    const size_t first = p.text_count();
    for (const std::string& line : p.wrap_text(text, font, w)) {
        p.draw_label(line, font, RectF{x, top, w, 18}, color);
        top += 18;
    }
    p.note_texts(first, Role::Status, text, "search-status");
    return top;
}

// What the search finds, and the selected entries it hides (which a deletion takes all the same).
float draw_search_status(Painter& p, const frame_model::Snapshot& s, const frame_model::CategoryView& cv, float x,
                         float w, float top) {
    // Returning `top` as it came makes the line take no room while there is no search.
    if (s.page_view.search.empty()) return top;
    const I18n& i18n = I18n::instance();
    const int64_t listed = static_cast<int64_t>(s.listed), all = static_cast<int64_t>(cv.item_count);
    std::string text = i18n.trf("Found: %s of %s", count_of(p, listed).c_str(), count_of(p, all).c_str());
    const std::string color = s.hidden_selected > 0 ? p.palette().warn_fg : p.palette().secondary;
    if (s.hidden_selected > 0)
        text += " · " + i18n.trnf("%s selected entries are hidden by the search.", s.hidden_selected,
                                  count_of(p, s.hidden_selected).c_str());
    return draw_lines(p, text, Font::Caption, x, w, top, color) + kGap - 4;
}

struct LegendEntry {
    std::string label, tip, color;
    bool link = false;
};

std::vector<LegendEntry> legend_of(const Painter& p, const frame_model::CategoryView& cv) {
    std::vector<LegendEntry> out = {
        {tr("Safe"), tr("Safe: its tool makes it again when needed; nothing is lost."),
         catalog::safety_color(SafetyLevel::Safe)},
        {tr("Caution"), tr("Caution: made or downloaded again when needed, which costs time, not data."),
         catalog::safety_color(SafetyLevel::Caution)},
        {tr("Risky"), tr("Risky: no tool makes it again; what it holds may be lost."),
         catalog::safety_color(SafetyLevel::Risky)},
        {tr("kept"), tr("kept: the newest version, the one in use or one you keep. Selecting many never ticks it."),
         p.palette().secondary},
    };
    // The entry for the link mark appears only when the category has linked items, so the legend
    // does not explain a mark that no row shows.
    if (cv.linked > 0)
        out.push_back({tr("hard links"),
                       tr("Marked entries hold files that also have hard links elsewhere: deleting them frees those "
                          "files only when every link goes."),
                       p.palette().secondary, true});
    return out;
}

// The levels with what each means (in its tooltip and for screen readers), in lines as wide as
// the column allows.
float draw_legend(Painter& p, const frame_model::CategoryView& cv, float x, float w, float top) {
    const Palette& pal = p.palette();
    float lx = x;
    for (const LegendEntry& e : legend_of(p, cv)) {
        // The 14 in front of the label hold the dot (8 wide) or the link mark (11 wide).
        const float ew = 14 + static_cast<float>(p.measure_text(e.label, Font::Caption));
        // In a column of 200, entries of 60, 75 and 65 start at 0, 76 and 167; the third would end
        // at 232 and moves to the next line. The first entry of a line stays even when it is wider
        // than the column, which avoids an empty line above it.
        if (lx > x && lx + ew > x + w) lx = x, top += kLegendPitch;
        if (e.link) draw_link_mark(p, RectF{lx, top + 3, 11, 11}, e.color);
        else p.fill_circle(lx + 4, top + 8.5, 4, e.color);
        const size_t first = p.text_count();
        p.draw_label(e.label, Font::Caption, RectF{lx + 14, top, ew - 14, 16}, pal.secondary);
        // The meaning is passed twice, as the description and as the tooltip. The target covers
        // the label's text, not the dot before it.
        p.note_texts(first, Role::Label, e.label, "legend:" + e.label, e.tip, e.tip);
        lx += ew + 16;
    }
    return top + L::kLegendLine;
}

// While the overview counts only what is older than its limit: how much of this page that is,
// marked on its rows, and a button that selects what of it may be selected in bulk.
float draw_age_line(Painter& p, const frame_model::Snapshot& s, float x, float w, float top) {
    // Besides the filter being off, this covers a page with no open category and an index past the
    // end of the filtered list, which is indexed by the same position as the open page.
    if (s.older_than == ages::kEveryAge || s.open < 0 || static_cast<size_t>(s.open) >= s.older.categories.size())
        return top;
    const frame_model::CategoryView& old = s.older.categories[static_cast<size_t>(s.open)];
    const int64_t n = static_cast<int64_t>(old.item_count);
    const std::string text = I18n::instance().trnf(
        "The age filter is on: %s entries here are older than %s days (%s); they are marked.", n,
        count_of(p, n).c_str(), count_of(p, s.older_than).c_str(), p.ltr(fmt::bytes(old.size)).c_str());
    const std::string label = tr("Select them");
    // The button depends on the count kept with the matching age choice, not on `n`, so it can be
    // disabled although the text reports older entries.
    const bool any = std::any_of(s.ages.begin(), s.ages.end(), [&](const frame_model::AgeChoice& a) {
        return a.days == s.older_than && a.items > 0;
    });
    const float bw = p.button_width(label, L::kStandardButton);
    // The text gives up the button's width and 12 more, and starts 6 lower than the button so that
    // its first line sits near the height of the button's label.
    const float end = draw_lines(p, text, Font::Caption, x, w - bw - 12, top + 6, p.palette().accent_text);
    p.draw_button(x + w - bw, top, label, ButtonFace::Ordinary, any,
                  Control{Act::SelectOlder, s.older_than, Role::Button, label}.described(text));
    // One line of text ends at top + 24; when it wraps to more lines the text can reach below the
    // button, so the lower of the two ends counts.
    return std::max(end, top + L::kStandardButton.height) + kGap;
}

} // namespace

float draw_tools(Painter& p, const frame_model::Snapshot& s, const frame_model::CategoryView& cv, float x, float w,
                 float top) {
    const float sw = sort_width(p);
    // With an order choice 240 wide, a column of 600 leaves 344: one row, the field held at 340. A
    // column of 400 leaves 144, less than kFieldLeast, so the field takes 340 of its own row and
    // the order goes below.
    const float room = w - sw - 16;
    const bool one_row = room >= kFieldLeast;
    draw_field(p, s, RectF{x, top, one_row ? std::min(room, kFieldMost) : std::min(w, kFieldMost), 30});
    float below = top + L::kPageToolsRow;
    if (one_row) {
        draw_sort(p, s, x + w, top);
    } else {
        draw_sort(p, s, x + w, below);
        below += L::kStandardButton.height + kGap;
    }
    // Each part takes the top it may start at and returns the top for the next, so a part with
    // nothing to show closes up without a gap.
    below = draw_search_status(p, s, cv, x, w, below);
    below = draw_legend(p, cv, x, w, below);
    return draw_age_line(p, s, x, w, below);
}

std::string age_mark(const frame_model::Snapshot& s, const Item& it) {
    // The time comes from the snapshot, not from the clock, so that all rows of a frame are judged
    // at the same moment.
    if (s.older_than == ages::kEveryAge || !age::older_than(it, s.older_than, s.now)) return "";
    return I18n::instance().trnf("older than %s days", s.older_than, fmt::count(s.older_than).c_str());
}

std::string link_text(const Item& it) {
    if (!it.linked) return "";
    return I18n::instance().trf("Holds files that also have hard links elsewhere (%s): deleting it frees them only "
                                "when every link goes.",
                                fmt::bytes(it.linked->bytes).c_str());
}

void draw_link_mark(Painter& p, const RectF& b, const std::string& color) {
    // Two links of a chain, across the box's diagonal.
    const float lw = b.w * 0.62f, lh = b.h * 0.42f;
    // In a box of 11 each link is about 6.8 wide and 4.6 high. The lower left one ends at 6.8 and
    // the upper right one starts at 4.2, and their heights overlap by about 0.9, which makes them
    // look joined.
    p.stroke_round_rect(RectF{b.x, b.y + b.h - lh - b.h * 0.12f, lw, lh}, lh / 2, color, 1.4);
    p.stroke_round_rect(RectF{b.x + b.w - lw, b.y + b.h * 0.12f, lw, lh}, lh / 2, color, 1.4);
}

} // namespace page_view
