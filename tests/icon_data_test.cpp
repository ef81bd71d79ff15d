// SPDX-License-Identifier: GPL-3.0-or-later
#include "icon_data.h"

#include <cstdlib>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

namespace {

// Decodes the built-in PNG and samples single pixels to check its size, its transparent corners
// and the two ends of its gradient.
struct Pixel {
    int r, g, b, a;
};

Pixel pixel_at(GdkPixbuf* pb, int x, int y) {
    // Rows may be padded, so the row offset comes from the rowstride and not from the width. Four
    // bytes a pixel holds only with an alpha channel.
    const guchar* p = gdk_pixbuf_get_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

bool near(const Pixel& p, int r, int g, int b) {
    // Each channel may be off by up to 23, but the pixel must be fully opaque.
    return std::abs(p.r - r) < 24 && std::abs(p.g - g) < 24 && std::abs(p.b - b) < 24 && p.a == 255;
}

} // namespace

// The About card decodes the built-in icon with gdk-pixbuf on every frame it shows.
TEST(IconData, DecodesToA128PixelTileInTheBrandGradient) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    ASSERT_NE(loader, nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, icon_data::PNG, icon_data::PNG_SIZE, nullptr));
    // Closing ends the decoding and reports a truncated image.
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(pb), 128);
    EXPECT_EQ(gdk_pixbuf_get_height(pb), 128);
    // Fatal, because pixel_at relies on it.
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pb));
    EXPECT_EQ(pixel_at(pb, 1, 1).a, 0) << "the tile's corner is not transparent";
    EXPECT_EQ(pixel_at(pb, 126, 126).a, 0) << "the tile's corner is not transparent";
    EXPECT_TRUE(near(pixel_at(pb, 20, 24), 0xFF, 0x5F, 0x9B)) << "top left is not the gradient's pink";
    EXPECT_TRUE(near(pixel_at(pb, 104, 110), 0xFF, 0x95, 0x70))
        << "bottom right is not the gradient's orange";
    // The loader owns `pb`, so it is released only after the last pixel is read.
    g_object_unref(loader);
}
