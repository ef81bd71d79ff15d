// Colours: the two palettes of the window and the helpers that convert between
// the "#RRGGBB" text form used everywhere and the Rgb form cairo needs.
#pragma once

#include <string>

struct Rgb {
    double r = 0, g = 0, b = 0;
};

struct Palette {
    bool dark = false;
    std::string window, bar, divider, text, secondary, accent, control, control_edge, track, warn_bg,
        warn_fg, danger_bg, danger_fg, ok_bg, ok_fg;

    static Palette light();
    static Palette dark_();
};

// Colours that are the same in both palettes.
namespace brand {
constexpr char kPink[] = "#FF599E";   // the brand gradient starts here (top-left)
constexpr char kOrange[] = "#FF9C6B"; // and ends here (bottom-right)
constexpr char kWhite[] = "#FFFFFF";
constexpr char kDanger[] = "#E5484D"; // the manual list and the keep-newest pill
} // namespace brand

// Parses "#RRGGBB" or "RRGGBB"; leaves out untouched and returns false on anything else.
bool hex_to_rgb(const std::string& text, Rgb& out);
std::string rgb_to_hex(const Rgb& c);
// t is the share of a: a*t + b*(1-t).
Rgb mix(const Rgb& a, const Rgb& b, double t);
// Returns a unchanged when either colour does not parse.
std::string mix_hex(const std::string& a, const std::string& b, double t);
// Hue in turns (only the fraction counts), saturation and brightness clamped to 0..1.
Rgb hsb(double h, double s, double b);
