// SPDX-License-Identifier: GPL-3.0-or-later
// The window's part of the history of scans, painted by FrameView (growth_card.cpp): the change
// of categories and items since the compared scan, the menu of scans to compare with, the
// settings' history part and the overview's Growth card. These helpers say what it shows.
#pragma once

#include "growth.h"
#include "theme.h"

#include <string>

namespace growth_card {

// The chart's height in pixels, and its strip for the "cleaned" marks above it.
constexpr float kPlotHeight = 150;
constexpr float kMarkStrip = 20;

// The colour a change is written in where it grew: Caution's, readable on the surface.
std::string grew_color(const std::string& surface);
// The line along the top of a group's band, which sets the band off from the card at least as
// much as large text must be.
std::string band_edge(GroupKind group, const Palette& pal);

// What a screen reader hears for one column of the chart: its sizes by group (named by
// `title_of`, a GroupKind number to its translated title), and what Vornix cleaned before it.
std::string column_text(const growth::Chart& chart, size_t column,
                        const std::function<std::string(int)>& title_of);

} // namespace growth_card
