// SPDX-License-Identifier: GPL-3.0-or-later
// Colours: the two palettes of the window, the helpers that convert between the "#RRGGBB" text
// form used everywhere and the Rgb form cairo needs, and the contrast rules that text colours
// keep against what lies behind them. Pure functions; any thread.
#pragma once

#include <string>

struct Rgb {
    double r = 0, g = 0, b = 0;
};

struct Palette {
    bool dark = false;
    std::string window, bar, divider, text, secondary, accent, control, control_edge, track, warn_bg,
        warn_fg, danger_bg, danger_fg, ok_bg, ok_fg;
    // The accent where it is text (links, the selected total): readable on bar and window.
    std::string accent_text;
    // The keyboard focus ring: stands out from bar, window and control faces.
    std::string focus;

    static Palette light();
    static Palette dark_();
};

// Colours that are the same in both palettes.
namespace brand {
constexpr char kPink[] = "#FF599E";   // the brand gradient starts here (top-left)
constexpr char kOrange[] = "#FF9C6B"; // and ends here (bottom-right)
constexpr char kWhite[] = "#FFFFFF";
constexpr char kDanger[] = "#E5484D"; // the manual list and the keep-newest pill
// Text on the brand gradient: its pink made deep enough to read on either end of it.
constexpr char kInk[] = "#521C33";
// The face of a button that deletes for good runs from red to pink: kDanger and kPink made just
// deep enough that its white label reads on either end.
constexpr char kDestructiveFrom[] = "#D34247";
constexpr char kDestructiveTo[] = "#C9467D";
} // namespace brand

// The least contrast between text and what lies behind it: normal text, and text of 18 px or
// bold 14 px and up.
constexpr double kTextContrast = 4.5;
constexpr double kLargeTextContrast = 3.0;

// Parses "#RRGGBB" or "RRGGBB"; leaves out untouched and returns false on anything else.
bool hex_to_rgb(const std::string& text, Rgb& out);
std::string rgb_to_hex(const Rgb& c);
// t is the share of a: a*t + b*(1-t).
Rgb mix(const Rgb& a, const Rgb& b, double t);
// Returns a unchanged when either colour does not parse.
std::string mix_hex(const std::string& a, const std::string& b, double t);
// Hue in turns (only the fraction counts), saturation and brightness clamped to 0..1.
Rgb hsb(double h, double s, double b);

// Relative luminance, 0 for black to 1 for white, and the contrast ratio of two colours, from 1
// (the same) to 21 (black on white), as the web's accessibility guidelines define them.
double luminance(const Rgb& c);
double contrast_ratio(const Rgb& a, const Rgb& b);
// fg painted with alpha over bg.
Rgb over(const Rgb& fg, double alpha, const Rgb& bg);
// The colour as text on a surface: unchanged when it reaches the ratio, else the same hue made
// darker (on a light surface) or lighter (on a dark one) just enough. Returns the colour
// unchanged when either does not parse.
std::string readable_on(const std::string& color, const std::string& surface, double ratio = kTextContrast);
// A deep shade of the colour for text on a fill of that colour itself (badges, donut slices).
std::string ink_on(const std::string& fill);
