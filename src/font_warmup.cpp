// SPDX-License-Identifier: GPL-3.0-or-later
#include "font_warmup.h"

#include "painter.h"

#include <pango/pangocairo.h>
#include <system_error>

// The constructor's thread fills a font map of its own, and m_map is handed over by joining:
// install() and the destructor both call join() before they look at it.
FontWarmup::FontWarmup() {
    try {
        m_thread = std::thread([this] {
            PangoFontMap* map = pango_cairo_font_map_new();
            PangoContext* context = pango_font_map_create_context(map);
            Painter::load_fonts(context);
            g_object_unref(context);
            m_map = map;
        });
    } catch (const std::system_error&) {
        // no thread to spare: the first frame reads the fonts itself
    }
}

FontWarmup::~FontWarmup() {
    join();
    if (m_map) g_object_unref(m_map);
}

void FontWarmup::install() {
    join();
    if (!m_map) return;
    pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(m_map));
    g_object_unref(m_map);
    // The default holds its own reference, and null keeps the destructor or a second install()
    // from releasing ours twice.
    m_map = nullptr;
}

void FontWarmup::join() {
    if (m_thread.joinable()) m_thread.join();
}
