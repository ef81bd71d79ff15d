// SPDX-License-Identifier: GPL-3.0-or-later
// Every colour of text against what lies behind it, in both palettes: at least 4.5:1, 3:1 for
// large text and for the focus ring. And the drawn frame really uses the readable variants.
#include "catalog.h"
#include "fixture.h"
#include "frame.h"
#include "growth_card.h"
#include "i18n.h"
#include "settings.h"
#include "theme.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>

namespace {

double ratio(const std::string& a, const std::string& b) {
    Rgb x, y;
    EXPECT_TRUE(hex_to_rgb(a, x) && hex_to_rgb(b, y)) << a << " " << b;
    return contrast_ratio(x, y);
}

// `color` with alpha over `under`, as the frame paints a tint.
std::string tint(const std::string& color, double alpha, const std::string& under) {
    return mix_hex(color, under, alpha);
}

struct Pair {
    std::string what;
    std::string text;
    std::string behind;
    double least;
};

const GroupKind kGroups[] = {GroupKind::Ides,   GroupKind::Android,    GroupKind::Java,     GroupKind::JavaScript,
                             GroupKind::Python, GroupKind::OtherLangs, GroupKind::Projects, GroupKind::Logs};
const SafetyLevel kLevels[] = {SafetyLevel::Safe, SafetyLevel::Caution, SafetyLevel::Risky};

// Every pair of text and background the frame paints, in one palette.
std::vector<Pair> pairs_of(const Palette& p) {
    std::vector<Pair> v;
    // Surfaces with text on them: the plain ones, rows under the pointer, the open page's row
    // (accent, danger or group tint), a chosen choice, a selected item row.
    std::vector<std::pair<std::string, std::string>> faces = {
        {"window", p.window},
        {"bar", p.bar},
        {"control", p.control},
        {"hovered row", tint(p.text, 0.05, p.bar)},
        {"open Overview row", tint(p.accent, 0.14, p.bar)},
        {"open manual row", tint(brand::kDanger, 0.14, p.bar)},
        {"chosen choice", tint(p.accent, 0.18, p.bar)},
    };
    for (GroupKind g : kGroups) {
        faces.push_back({std::string("open row of ") + catalog::group_key(g), tint(catalog::group_color(g), 0.16, p.bar)});
        faces.push_back({std::string("selected item of ") + catalog::group_key(g), tint(catalog::group_color(g), 0.1, p.bar)});
    }
    for (const auto& [name, face] : faces) {
        v.push_back({"text on " + name, p.text, face, kTextContrast});
        v.push_back({"secondary text on " + name, p.secondary, face, kTextContrast});
    }
    v.push_back({"link on a card", p.accent_text, p.bar, kTextContrast});
    v.push_back({"the overview's note that it counts only older items", p.accent_text, p.window, kTextContrast});
    v.push_back({"selected total in the footer", p.accent_text, p.bar, kLargeTextContrast});
    v.push_back({"warning note", p.warn_fg, p.bar, kTextContrast});
    v.push_back({"status after a deletion", p.ok_fg, p.bar, kTextContrast});
    v.push_back({"status after a failed deletion, a Risky note in the confirmation", p.danger_fg, p.bar, kTextContrast});
    v.push_back({"tooltip", p.bar, p.text, kTextContrast});
    v.push_back({"a change that grew, on a page", growth_card::grew_color(p.window), p.window, kTextContrast});
    v.push_back({"a change that grew, in the sidebar or a card", growth_card::grew_color(p.bar), p.bar, kTextContrast});
    for (GroupKind g : kGroups) {
        const std::string c = catalog::group_color(g), key = catalog::group_key(g);
        v.push_back({"sidebar heading " + key, readable_on(c, p.bar), p.bar, kTextContrast});
        v.push_back({"edge of the growth chart's band of " + key, growth_card::band_edge(g, p), p.bar, kLargeTextContrast});
        v.push_back({"badge or donut label on " + key, ink_on(c), c, kTextContrast});
        // A slice faded while another group is highlighted keeps a label in its faded colour.
        const std::string faded = tint(c, 0.3, p.bar);
        v.push_back({"donut label on the faded " + key, ink_on(faded), faded, kTextContrast});
    }
    // Pills: the label on the pill's tint over a plain row or a selected row of any group.
    std::vector<std::string> pills = {brand::kDanger};
    for (SafetyLevel s : kLevels) pills.push_back(catalog::safety_color(s));
    for (const std::string& pill : pills) {
        std::vector<std::string> rows = {p.bar};
        for (GroupKind g : kGroups) rows.push_back(tint(catalog::group_color(g), 0.1, p.bar));
        for (const std::string& row : rows) {
            const std::string under = tint(pill, 0.16, row);
            v.push_back({"pill " + pill + " on " + row, readable_on(pill, under), under, kTextContrast});
        }
    }
    // The brand gradient: its two ends, and the hero's chips tinted white over them.
    for (const char* end : {brand::kPink, brand::kOrange}) {
        v.push_back({std::string("ink on the gradient at ") + end, brand::kInk, end, kTextContrast});
        v.push_back({std::string("hero chip at ") + end, brand::kInk, tint(brand::kWhite, 0.18, end), kTextContrast});
    }
    // The button that deletes for good: its white label on either end of its red-to-pink face,
    // the two deepened variants of the brand's red and pink.
    for (const char* end : {brand::kDestructiveFrom, brand::kDestructiveTo})
        v.push_back({std::string("label of the delete button at ") + end, brand::kWhite, end, kTextContrast});
    for (const auto& [name, face] : {faces[0], faces[1], faces[2]})
        v.push_back({"focus ring on " + name, p.focus, face, kLargeTextContrast});
    return v;
}

TEST(Contrast, EveryTextOnWhatIsBehindIt) {
    for (const Palette& p : {Palette::light(), Palette::dark_()})
        for (const Pair& pair : pairs_of(p))
            EXPECT_GE(ratio(pair.text, pair.behind), pair.least)
                << (p.dark ? "dark: " : "light: ") << pair.what << ": " << pair.text << " on " << pair.behind;
}

TEST(Contrast, RatiosAndReadableVariants) {
    // The measure: black on white is 21:1, a colour on itself 1:1; and what the bright group
    // colours gave as text on white before they had text variants.
    EXPECT_NEAR(ratio("#000000", "#FFFFFF"), 21, 1e-9);
    EXPECT_NEAR(ratio("#FF599E", "#FF599E"), 1, 1e-9);
    EXPECT_NEAR(ratio("#FFD93D", "#FFFFFF"), 1.38, 0.01); // Logs
    EXPECT_NEAR(ratio("#FFB020", "#FFFFFF"), 1.83, 0.01); // Java

    struct Case {
        const char* color;
        const char* surface;
    };
    for (const Case& c : {Case{"#FFD93D", "#FFFFFF"}, Case{"#34A853", "#E1F2E5"}, Case{"#FF3D91", "#2C2C2E"},
                          Case{"#E5484D", "#E5484D"}, Case{"#808080", "#F2F1F4"}}) {
        const std::string v = readable_on(c.color, c.surface);
        EXPECT_GE(ratio(v, c.surface), kTextContrast) << c.color << " on " << c.surface;
        // The same hue, only darker or lighter, and no further than it needs: the next step back
        // towards the colour falls short.
        Rgb a, b;
        hex_to_rgb(c.color, a);
        hex_to_rgb(v, b);
        const double da = std::max({a.r, a.g, a.b}) - std::min({a.r, a.g, a.b});
        if (da > 0.1) {
            auto hue = [](const Rgb& x) { return std::atan2(std::sqrt(3.0) * (x.g - x.b), 2 * x.r - x.g - x.b); };
            EXPECT_NEAR(hue(a), hue(b), 0.05) << c.color << " became " << v;
        }
        const bool lighter = luminance(b) > luminance(a);
        const std::string closer = mix_hex(v, lighter ? "#000000" : "#FFFFFF", 0.985);
        EXPECT_LT(ratio(closer, c.surface), kTextContrast) << c.color << " became " << v << ", more than it needs";
    }
    // The delete button's face is the brand's red and pink, deepened no more than its white label needs.
    EXPECT_EQ(readable_on(brand::kDanger, brand::kWhite), brand::kDestructiveFrom);
    EXPECT_EQ(readable_on(brand::kPink, brand::kWhite), brand::kDestructiveTo);
    // A colour that reads already stays as it is; one that does not parse comes back unchanged.
    EXPECT_EQ(readable_on("#1E1E1E", "#FFFFFF"), "#1E1E1E");
    EXPECT_EQ(readable_on("nonsense", "#FFFFFF"), "nonsense");
}

// The darkest (or, on a dark surface, lightest) pixel in a box against the surface: what the
// eye gets from the text drawn there.
double best_contrast_in(const Frame& f, const RectF& box, const std::string& surface) {
    double best = 1;
    for (int y = static_cast<int>(box.y); y < static_cast<int>(box.y + box.h); ++y)
        for (int x = static_cast<int>(box.x); x < static_cast<int>(box.x + box.w); ++x)
            best = std::max(best, ratio(f.pixel(x, y), surface));
    return best;
}

TEST(Contrast, TheFrameDrawsTheReadableVariants) {
    TempHome home;
    I18n::instance().set_language("en");
    for (const char* theme : {"light", "dark"}) {
        SettingsStore::instance().mutable_get() = Settings{};
        SettingsStore::instance().mutable_get().theme = theme;
        Frame f;
        f.app.apply_theme();
        CatState logs = scanned(test_def("logs", GroupKind::Logs), {test_item("l1", 4000)});
        logs.items[0].selected = true;
        f.app.shared()->cats = {logs};
        f.draw();
        const Palette& p = f.app.painter().palette();
        // The Logs heading of the sidebar, yellow on the bar.
        const HitTarget* heading = nullptr;
        for (const HitTarget& t : f.app.painter().targets())
            if (t.role == Role::Heading && t.section == Section::Sidebar) heading = &t;
        ASSERT_TRUE(heading) << theme;
        // Its title starts 19 px in, after the group's glyph; the size at the right end is grey.
        const RectF title{heading->rect.x + 19, heading->rect.y, 40, heading->rect.h};
        EXPECT_GE(best_contrast_in(f, title, p.bar), kTextContrast) << theme << ": the Logs heading";
        // The count on the row's yellow badge, at the row's right end.
        const HitTarget* row = f.find(Act::SelectCategory, 0);
        ASSERT_TRUE(row);
        const RectF badge{row->rect.x + row->rect.w - 26, row->rect.y + 17, 12, 13};
        EXPECT_GE(best_contrast_in(f, badge, catalog::group_color(GroupKind::Logs)), kTextContrast)
            << theme << ": the badge's number";
    }
    SettingsStore::instance().mutable_get() = Settings{};
}

} // namespace
