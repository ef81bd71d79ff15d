// Sections: Right-to-left helpers · Frame
#include "app.h"

// =============================================================================
// Right-to-left helpers
// =============================================================================

RectF App::mirror(const RectF& r) const {
    if (!rtl()) return r;
    return RectF{static_cast<float>(m_width) - r.x - r.w, r.y, r.w, r.h};
}

double App::mirror_x(double x) const { return rtl() ? m_width - x : x; }

// =============================================================================
// Frame
// =============================================================================

void App::draw_all(cairo_t* cr) {
    m_cr = cr;
    Rgb bg;
    if (hex_to_rgb(m_palette.window, bg)) {
        cairo_set_source_rgb(cr, bg.r, bg.g, bg.b);
        cairo_paint(cr);
    }
}
