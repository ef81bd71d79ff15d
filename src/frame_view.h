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

class FrameView {
public:
    FrameView(Painter& painter, const frame_model::Snapshot& frame, const Regions& regions);

    // Paints the whole frame and records its targets. The heights of the page's and the
    // sidebar's content are updated where the frame draws them and kept otherwise.
    void draw(double& content_height, double& sidebar_height);

private:
    void draw_toolbar();
    void draw_sidebar(double& sidebar_height);
    void draw_content(double& content_height);
    void draw_footer();

    void draw_overview(double& content_height);
    void draw_hero_card(const RectF& box);
    void draw_donut(const RectF& box);
    void draw_top_consumers(const RectF& box, double& y_end);
    void draw_scanning_state(const RectF& box);
    void draw_empty_state(const RectF& box);

    void draw_category_detail(double& content_height);
    void draw_item_row(const Item& item, int index, const RectF& box, int64_t largest, const std::string& color);
    void draw_manual_list(double& content_height);

    void draw_overlay();
    void draw_dialog();
    void draw_about();
    void draw_settings();
    void draw_command_field(float x, float top, float inner_width);
    // A centred card of the given size; returns its box.
    RectF draw_card(float width, float height);
    void draw_close_button(const RectF& card, float top);

    Painter& p;
    const Palette& pal;
    const frame_model::Snapshot& s;
    const Regions& r;
};
