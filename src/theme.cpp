// SPDX-License-Identifier: GPL-3.0-or-later
#include "theme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

// The values are positional and follow the order of Palette's fields, so a field added or moved in
// the struct must be matched here and in dark_().
Palette Palette::light() {
    // Secondary, warning and success text are dark enough for small text on every surface of
    // the palette, the tinted rows included.
    return Palette{false,     "#F2F1F4", "#FFFFFF", "#E6E6E6", "#1E1E1E", "#686868",
                   "#FF599E", "#FFFFFF", "#C8C8C8", "#ECECEC", "#FDF0DF", "#AB6600",
                   "#FDECEB", "#C4342A", "#E4F6E8", "#1D883C", "#BA4173", "#EB5291"};
}

Palette Palette::dark_() {
    return Palette{true,      "#1C1C1E", "#2C2C2E", "#3A3A3C", "#E5E5E7", "#B6B6B9",
                   "#FF6FAC", "#3A3A3C", "#4E4E50", "#3A3A3C", "#3A3324", "#F0A030",
                   "#3A2725", "#FF6B60", "#233529", "#4CD964", "#FF6FAC", "#FF6FAC"};
}

bool hex_to_rgb(const std::string& text, Rgb& out) {
    std::string s = text;
    if (s.empty()) return false;
    if (s[0] == '#') s.erase(0, 1);
    if (s.size() != 6) return false;
    unsigned v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    // Written only after all six digits have parsed, which is what leaves out untouched on
    // failure. "FF599E" gives 255, 89 and 158, each divided by 255.
    out = Rgb{((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
    return true;
}

std::string rgb_to_hex(const Rgb& c) {
    // Clamped while still a double: converting a value outside int's range (or NaN) is undefined.
    auto channel = [](double v) {
        // Adding 0.5 before the cast rounds to nearest: 0.5 becomes 128, written "80".
        return static_cast<int>(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0) * 255 + 0.5);
    };
    // Exactly "#", six digits and the terminator; the clamp to 0..255 keeps each channel at two
    // digits.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", channel(c.r), channel(c.g), channel(c.b));
    return buf;
}

Rgb mix(const Rgb& a, const Rgb& b, double t) {
    return Rgb{a.r * t + b.r * (1 - t), a.g * t + b.g * (1 - t), a.b * t + b.b * (1 - t)};
}

std::string mix_hex(const std::string& a, const std::string& b, double t) {
    Rgb ra, rb;
    if (!hex_to_rgb(a, ra) || !hex_to_rgb(b, rb)) return a;
    return rgb_to_hex(mix(ra, rb, t));
}

Rgb hsb(double h, double s, double b) {
    // Subtracting the floor also wraps negative hues: -0.25 becomes 0.75.
    double hue = h - std::floor(h);
    s = std::clamp(s, 0.0, 1.0);
    b = std::clamp(b, 0.0, 1.0);
    double h6 = 6 * hue;
    // The remainder matters when a tiny negative h rounds to a hue of exactly 1: sector 6 becomes
    // 0, which is red again.
    int i = static_cast<int>(std::floor(h6)) % 6;
    double f = h6 - std::floor(h6);
    // p is the lowest channel, q falls and t rises across the sector. Hue 0.25 at full saturation
    // and brightness gives sector 1, f 0.5 and the colour {0.5, 1, 0}.
    double p = b * (1 - s), q = b * (1 - s * f), t = b * (1 - s * (1 - f));
    switch (i) {
    case 0: return {b, t, p};
    case 1: return {q, b, p};
    case 2: return {p, b, t};
    case 3: return {p, q, b};
    case 4: return {t, p, b};
    default: return {b, p, q};
    }
}

namespace {

double linear(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

const Rgb kBlack{0, 0, 0};
const Rgb kWhite{1, 1, 1};

// The colour mixed towards `toward` in steps of 1 %, as a colour text rounds it, until it
// reaches the ratio against every surface; `toward` itself when no step does.
std::string shade_until(const Rgb& color, const Rgb& toward, const Rgb* surfaces, size_t n, double ratio) {
    for (int step = 0; step <= 100; ++step) {
        Rgb shade;
        // Going through the text form tests the rounded colour that is returned, so rounding
        // cannot push the result below the ratio. Step 0 is the colour itself.
        hex_to_rgb(rgb_to_hex(mix(color, toward, 1 - step / 100.0)), shade);
        bool enough = true;
        for (size_t i = 0; i < n; ++i) enough = enough && contrast_ratio(shade, surfaces[i]) >= ratio;
        if (enough) return rgb_to_hex(shade);
    }
    return rgb_to_hex(toward);
}

} // namespace

double luminance(const Rgb& c) { return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b); }

double contrast_ratio(const Rgb& a, const Rgb& b) {
    double la = luminance(a), lb = luminance(b);
    // Taking the larger luminance on top makes the argument order irrelevant; black and white give
    // 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb over(const Rgb& fg, double alpha, const Rgb& bg) { return mix(fg, bg, alpha); }

namespace {

std::string readable_on_uncached(const std::string& color, const std::string& surface, double ratio) {
    Rgb c, s;
    if (!hex_to_rgb(color, c) || !hex_to_rgb(surface, s)) return color;
    if (contrast_ratio(c, s) >= ratio) return color;
    const Rgb& toward = contrast_ratio(kBlack, s) >= contrast_ratio(kWhite, s) ? kBlack : kWhite;
    return shade_until(c, toward, &s, 1, ratio);
}

// Frames ask for the same few pairs many times each, and shading one costs up to a hundred
// contrast computations: the answers are kept, per thread, as a frame is drawn on one.
constexpr size_t kMaxRemembered = 4096;

} // namespace

std::string readable_on(const std::string& color, const std::string& surface, double ratio) {
    thread_local std::unordered_map<std::string, std::string> remembered;
    std::string key = color;
    key += '|';
    key += surface;
    key.append(reinterpret_cast<const char*>(&ratio), sizeof ratio);
    auto it = remembered.find(key);
    if (it != remembered.end()) return it->second;
    if (remembered.size() >= kMaxRemembered) remembered.clear();
    std::string shown = readable_on_uncached(color, surface, ratio);
    remembered.emplace(std::move(key), shown);
    return shown;
}

// A colour against itself has ratio 1, so a fill that parses is always shaded, towards black for
// "#FF599E".
std::string ink_on(const std::string& fill) { return readable_on(fill, fill); }
