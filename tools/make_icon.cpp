// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the application icon once and writes it as the 128 px PNG, the scalable SVG and the header
// that builds the PNG into the program. Run through the "icon" target (cmake --build build --target
// icon); the results are committed, so a normal build never runs this.
#include <cairo-svg.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Runs one set of drawing code against two cairo surfaces, so the raster and vector icons share
// the same coordinates. The image surface comes first and its PNG bytes are collected in memory;
// the SVG surface then gets the same calls. Those bytes feed both the PNG file and the generated
// header, so the two hold the same image. The shape helpers only add to the current path, while
// draw_icon picks the colours and fills.
constexpr double kSize = 128;

// The four arcs run clockwise from the top right, and cairo_arc joins each to the previous one
// with a straight line, which forms the sides. The new sub-path keeps a line from being drawn from
// an earlier shape.
void rounded_square(cairo_t* cr, double x, double y, double side, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + side - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + side - r, y + side - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + side - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// A four-pointed spark: concave sides, so it stays a star even when small.
void spark(cairo_t* cr, double cx, double cy, double r) {
    // Both control points of each curve sit at this offset, pulling the side towards the centre: r
    // = 15 gives k = 3.3. A larger factor makes a fatter star.
    double k = r * 0.22;
    cairo_move_to(cr, cx, cy - r);
    cairo_curve_to(cr, cx + k, cy - k, cx + k, cy - k, cx + r, cy);
    cairo_curve_to(cr, cx + k, cy + k, cx + k, cy + k, cx, cy + r);
    cairo_curve_to(cr, cx - k, cy + k, cx - k, cy + k, cx - r, cy);
    cairo_curve_to(cr, cx - k, cy - k, cx - k, cy - k, cx, cy - r);
    cairo_close_path(cr);
}

// The broom, upright in its own frame with the foot of the handle at the origin.
void broom(cairo_t* cr) {
    // handle
    cairo_move_to(cr, -5, -44);
    cairo_line_to(cr, 5, -44);
    cairo_line_to(cr, 5, -6);
    cairo_line_to(cr, -5, -6);
    cairo_close_path(cr);
    // binding
    rounded_square(cr, -13, -10, 26, 5);
    // head: a fan of four bristle tufts that spread towards the floor
    const double tops[5] = {-13, -6.5, 0, 6.5, 13};
    const double feet[5] = {-25, -12.5, 0, 12.5, 25};
    for (int i = 0; i < 4; ++i) {
        double gap = 2.4;
        // Only inner edges are inset, so the fan keeps its full width. Tuft 1 starts at -6.5 + 1.2
        // = -5.3 on top and -12.5 + 2.4 = -10.1 at the foot, so the slits widen from 2.4 to 4.8.
        cairo_move_to(cr, tops[i] + (i ? gap / 2 : 0), 18);
        cairo_line_to(cr, tops[i + 1] - (i < 3 ? gap / 2 : 0), 18);
        cairo_line_to(cr, feet[i + 1] - (i < 3 ? gap : 0), 46);
        cairo_line_to(cr, feet[i] + (i ? gap : 0), 46);
        cairo_close_path(cr);
    }
    // The cap overlaps the binding. Every sub-path here runs clockwise, so cairo's default winding
    // rule keeps overlaps filled; a reversed one could cut a hole.
    cairo_move_to(cr, -13, 18);
    cairo_line_to(cr, -13, 14);
    cairo_curve_to(cr, -13, 12, -11, 10, -9, 10);
    cairo_line_to(cr, 9, 10);
    cairo_curve_to(cr, 11, 10, 13, 12, 13, 14);
    cairo_line_to(cr, 13, 18);
    cairo_close_path(cr);
}

void draw_icon(cairo_t* cr) {
    rounded_square(cr, 8, 8, 112, 26);
    cairo_pattern_t* grad = cairo_pattern_create_linear(8, 8, 120, 120);
    cairo_pattern_add_color_stop_rgb(grad, 0, 0xFF / 255.0, 0x59 / 255.0, 0x9E / 255.0);
    cairo_pattern_add_color_stop_rgb(grad, 1, 0xFF / 255.0, 0x9C / 255.0, 0x6B / 255.0);
    cairo_set_source(cr, grad);
    cairo_fill(cr);
    cairo_pattern_destroy(grad);

    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_save(cr);
    cairo_translate(cr, 60, 54);
    cairo_rotate(cr, M_PI / 5);
    cairo_scale(cr, 0.9, 0.9);
    broom(cr);
    // Restoring drops the rotation and scale but keeps the path, whose points were transformed as
    // they were added.
    cairo_restore(cr);
    cairo_fill(cr);
    spark(cr, 92, 90, 15);
    spark(cr, 104, 62, 7);
    cairo_fill(cr);
}

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<unsigned char>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

bool write_file(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Closes the file even after a short write, and counts a failed close as an error because
    // buffered data may only be flushed then.
    return std::fclose(f) == 0 && ok;
}

std::string header_for(const std::vector<unsigned char>& png) {
    std::string h = "// SPDX-License-Identifier: GPL-3.0-or-later\n"
                    "// The application icon built into the program: a 128 x 128 RGBA PNG, shown on\n"
                    "// the About card. Constant data, safe on any thread. Made by tools/make_icon.cpp.\n"
                    "#pragma once\n\n#include <cstddef>\n\nnamespace icon_data {\n\n"
                    "inline constexpr unsigned char PNG[] = {";
    // Each entry, such as "0xFF,", needs five characters plus the terminator.
    char byte[8];
    for (size_t i = 0; i < png.size(); ++i) {
        std::snprintf(byte, sizeof byte, "0x%02X,", png[i]);
        h += (i % 16 == 0 ? "\n    " : " ");
        h += byte;
    }
    h += "\n};\ninline constexpr std::size_t PNG_SIZE = sizeof PNG;\n\n} // namespace icon_data\n";
    return h;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUT.png OUT.svg OUT_icon_data.h\n", argv[0]);
        return 2;
    }
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(image);
    draw_icon(cr);
    cairo_destroy(cr);
    std::vector<unsigned char> png;
    cairo_surface_write_to_png_stream(image, append, &png);
    cairo_surface_destroy(image);

    cairo_surface_t* svg = cairo_svg_surface_create(argv[2], kSize, kSize);
    cairo_svg_surface_set_document_unit(svg, CAIRO_SVG_UNIT_PX);
    cr = cairo_create(svg);
    draw_icon(cr);
    cairo_destroy(cr);
    // Finishing writes out the remaining SVG, so the status read next also covers output errors;
    // it must be read before the surface is destroyed.
    cairo_surface_finish(svg);
    bool svg_ok = cairo_surface_status(svg) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(svg);

    // The checks stop at the first failure, so the header is written only after the PNG file
    // succeeds.
    if (png.empty() || !svg_ok || !write_file(argv[1], std::string(png.begin(), png.end())) ||
        !write_file(argv[3], header_for(png))) {
        std::fprintf(stderr, "make_icon: could not write the icon files\n");
        return 1;
    }
    return 0;
}
