// SPDX-License-Identifier: GPL-3.0-or-later
// The window's content, painted from one snapshot of the frame model through the painter: the
// toolbar, the sidebar, the footer, the page that is open and the overlay over them. It reads
// nothing else and does no I/O. Main thread only.
#pragma once

#include "frame_model.h"
#include "painter.h"

// The four regions of a frame.
struct Regions {
    RectF toolbar, sidebar, content, footer;
};

// The regions of a window of this size: fixed bars at the top and bottom, the sidebar a third of
// the width up to its maximum.
Regions regions_for(double width, double height);

// The column a page draws in: inside the content region's margins, leaving room for the scroll
// indicator, at most layout::kPageMaxWidth wide and centred in what remains on wider windows.
struct Column {
    float x = 0, w = 0;
};
Column page_column(const RectF& content);

class FrameView {
public:
    FrameView(Painter& painter, const frame_model::Snapshot& frame, const Regions& regions);

    // Paints the whole frame and records its targets. The heights of the page's and the
    // sidebar's content are updated where the frame draws them and kept otherwise; so is the
    // extent of a dialog's list.
    void draw(double& content_height, double& sidebar_height, frame_model::ListExtent& dialog_list);
    // The sidebar's rows as this frame draws them, taller where a text wraps.
    frame_model::SidebarLayout sidebar_layout() const;

private:
    void draw_toolbar();
    // The spinner and what the scan is doing, between the product name and the buttons.
    void draw_scan_progress(float left, float right);
    void draw_sidebar(double& sidebar_height);
    // What a sidebar row says, wrapped to the room beside its chip and badge.
    struct SidebarText {
        std::string title, line, badge;
        Font title_font = Font::Body;
        float room = 0;
        std::vector<std::string> title_lines, line_lines;
        bool cut = false; // a text needed more lines than the row gives it
        std::string change; // since the compared scan, at the end of the last line
        std::string change_color;
        // The pixels the row needs beyond the standard height.
        float taller() const;
        // The control with the full texts as its tooltip where they were cut.
        Control tipped(Control c) const;
    };
    SidebarText sidebar_text(frame_model::SidebarRow::Kind kind, int index) const;
    void draw_sidebar_texts(const SidebarText& t, const RectF& row);
    void draw_sidebar_category(const frame_model::CategoryView& cv, int index, const RectF& row,
                               const std::string& color);
    void draw_content(double& content_height);
    void draw_footer();

    void draw_overview(double& content_height);
    // The overview's filter by age: the control that opens its menu, and what the page counts.
    void draw_age_filter(const RectF& row);
    void draw_hero_card(const RectF& box);
    // The ring with the legend beside it, or below it when stacked.
    void draw_donut(const RectF& box, bool stacked);
    // The width the legend needs for its longest name.
    float legend_width() const;
    void draw_donut_labels(double cx, double cy, double R, double r_in, const RectF& card);
    void draw_donut_centre(double lcx, double cy, double r_in);
    void draw_legend(double cy, float lx, float lw);
    void draw_top_consumers(const RectF& box, double& y_end);
    void draw_unseen_places(const RectF& box, double& y_end);
    // The scan at work; `category` is the category to tell about, -1 for the whole scan.
    void draw_scanning_state(const RectF& box, int category);
    void draw_empty_state(const RectF& box);

    void draw_category_detail(double& content_height);
    // A button of a category page's header.
    struct HeaderButton {
        std::string label;
        Act act;
        int index;
        bool enabled;
    };
    std::vector<HeaderButton> detail_buttons(const frame_model::CategoryView& cv, int index) const;
    float buttons_width(const std::vector<HeaderButton>& buttons) const;
    // The header's buttons in rows that end at `right`, as many in a row as `width` holds; returns
    // the bottom of the last row.
    float draw_detail_buttons(const std::vector<HeaderButton>& buttons, const std::string& id, float right, float top,
                              float width);
    // Below the header of a place that says why it has its level, or that only its tool's command
    // reclaims: those lines, at `top`; returns the height they take.
    float draw_place_note(const CategoryDef& def, float x, float w, float top);
    void draw_item_row(const Item& item, int index, const RectF& box, int64_t largest, const std::string& color);
    // "In use by NAME (PID)" for an item that a running program uses, else "".
    std::string in_use_text(const Item& item) const;
    void draw_manual_list(double& content_height);

    void draw_overlay(frame_model::ListExtent& dialog_list);
    void draw_dialog(frame_model::ListExtent& list);
    void draw_dialog_list(const RectF& box, const frame_model::ListExtent& list);
    void draw_dialog_row(const frame_model::DialogRow& row, const RectF& box);
    void draw_about();
    void draw_settings();
    void draw_command_field(float x, float top, float inner_width);
    // A centred card of the given size; returns its box.
    RectF draw_card(float width, float height);
    void draw_close_button(const RectF& card, float top);
    // The ages to choose from, below the control that opened the menu (window coordinates).
    void draw_age_menu(const RectF& opener);
    // What a row offers besides its tick, at the pointer or below the row (window coordinates).
    void draw_row_menu(const RectF& opener);
    // The kept paths, each with its size from the last scan, "Open folder" and "Unkeep".
    void draw_kept();
    void draw_kept_row(size_t k, const RectF& row);
    // A menu card of `rows` below (or above) the opener, kept inside the window; returns its box.
    RectF menu_card(const RectF& opener, float width, size_t rows);
    // One choice of a menu: its label, and a figure at the end; dimmed where it is not sensitive.
    void draw_menu_row(const RectF& row, const std::string& label, float label_w, const std::string& figure,
                       const Control& control);

    // ---- The history of scans (growth_card.cpp) ----
    // The category's change since the compared scan; false when there is none to tell.
    bool change_of(const frame_model::CategoryView& cv, int64_t& change) const;
    // "+1.20 GB since 12 Dec", with what Vornix deleted there meanwhile; "" for none.
    std::string change_text(const frame_model::CategoryView& cv) const;
    // Caution's colour when it grew, secondary when it shrank.
    std::string change_color(int64_t change, const std::string& surface) const;
    // An item's change since the compared scan ("+300 MB", or "new"), "" for none to tell.
    std::string item_change(const Item& item, bool& grew) const;
    // The same at the end of the line box; returns the width it took.
    float draw_item_change(const Item& item, const RectF& line, const std::string& face);
    // The category's change as the control that opens the menu of scans to compare with.
    float change_control_width(const frame_model::CategoryView& cv) const;
    void draw_change_control(const frame_model::CategoryView& cv, float x, float y);
    // The settings' part on the history: its switch, folder, size and "Forget history".
    float history_settings_height(float width) const;
    void draw_history_settings(float x, float top, float width);
    void draw_compare_menu(const RectF& opener);
    // The overview's Growth card: the stacked chart of the kept scans and what grew most.
    void draw_growth_card(const RectF& box, double& y_end);
    void draw_growth_chart(const RectF& plot);
    void draw_most_grown(float x, float top, float width);

    // What the scan tells about one category in a short line: "12 of 40 · 1.2 GB" and the like.
    std::string progress_line(const frame_model::CategoryView& cv) const;
    // What the sidebar and the overview count: everything, or what the overview's filter keeps.
    const frame_model::Summary& counted() const { return s.counted(); }

    RectF m_card; // the overlay's card as drawn (logical), empty while none is
    Painter& p;
    const Palette& pal;
    const frame_model::Snapshot& s;
    const Regions& r;
};
