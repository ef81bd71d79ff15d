// SPDX-License-Identifier: GPL-3.0-or-later
// The tools below a category page's header: the search field with what it finds and hides, the
// choice of order, the legend of the levels (and of the hard-link mark), and while the overview's
// age filter is on, what the filter counts here with the offer to select it. Also the marks a row
// carries for them. Painted from the frame's snapshot through the painter; main thread only.
#pragma once

#include "frame_model.h"
#include "painter.h"

#include <string>

namespace page_view {

// Paints the tools of the open category `cv` in the column (x, w) from `top`; returns the top of
// the list below them.
float draw_tools(Painter& p, const frame_model::Snapshot& s, const frame_model::CategoryView& cv, float x, float w,
                 float top);

// "older than N days" for an entry the age filter counts, else "".
std::string age_mark(const frame_model::Snapshot& s, const Item& it);
// What the hard-link mark of an entry says, for its tooltip and screen readers; "" without links.
std::string link_text(const Item& it);
// The hard-link mark, a small chain of two links, in box.
void draw_link_mark(Painter& p, const RectF& box, const std::string& color);

} // namespace page_view
