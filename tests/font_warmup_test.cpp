// SPDX-License-Identifier: GPL-3.0-or-later
// The fonts read while GTK starts: the font map they were read into becomes the default of the
// thread that installs it, and text laid out from it measures as it does from a map of its own.
#include "font_warmup.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <thread>

namespace {

// Pixel width of a text in the given font, laid out on a context of `map`.
int width_on(PangoFontMap* map, const char* text) {
    PangoContext* context = pango_font_map_create_context(map);
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_text(layout, text, -1);
    PangoFontDescription* font = pango_font_description_from_string("sans-serif 13px");
    pango_layout_set_font_description(layout, font);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    pango_font_description_free(font);
    g_object_unref(layout);
    g_object_unref(context);
    return w;
}

TEST(FontWarmup, TheMapItFilledBecomesTheThreadsDefault) {
    // Pango keeps a default map per thread: this one's is the test's alone.
    std::thread([] {
        PangoFontMap* before = pango_cairo_font_map_get_default();
        g_object_ref(before);
        FontWarmup fonts;
        fonts.install();
        PangoFontMap* after = pango_cairo_font_map_get_default();
        EXPECT_NE(after, before);
        PangoFontMap* fresh = pango_cairo_font_map_new();
        EXPECT_EQ(width_on(after, "Storage to reclaim 1.5 GB"), width_on(fresh, "Storage to reclaim 1.5 GB"));
        EXPECT_GT(width_on(after, "Storage to reclaim 1.5 GB"), 0);
        g_object_unref(fresh);
        g_object_unref(before);
        pango_cairo_font_map_set_default(nullptr);
    }).join();
}

} // namespace
