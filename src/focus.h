// SPDX-License-Identifier: GPL-3.0-or-later
// Keyboard focus over the controls of a frame: the order Tab follows, the lists and rows of
// choices that the arrow keys walk, and where the focus goes when its control leaves the frame.
// Pure functions over the painter's targets (which are in reading order); main thread only.
#pragma once

#include "painter.h"

#include <vector>

namespace focus {

// An overlay's backdrop, which stands for the overlay itself (a dialog, an alert, a menu).
bool names_overlay(const HitTarget& t);
// A control the keyboard can reach: one that acts, can be used and is not an overlay's backdrop.
bool focusable(const HitTarget& t);
// The position of the control among the targets, or -1 (also for an empty id).
int find(const std::vector<HitTarget>& targets, const ControlId& id);
// Tab (forward) or Shift+Tab: the next focusable control after position `from` in reading order,
// wrapping around; from -1 the first (or, backwards, the last). -1 when there is none. The
// sidebar's rows are one stop, entered at the open page's row (else its first) and left from any.
int step(const std::vector<HitTarget>& targets, int from, bool forward);
// F6 (forward) or Shift+F6: a control in the next part of the window that has one (toolbar,
// sidebar, page, footer, wrapping around) after the part of position `from`: the open page's row
// in the sidebar, else the part's first control in view, else its first. -1 when there is none.
int next_part(const std::vector<HitTarget>& targets, int from, bool forward);

// How the arrow keys walk a run of controls of one kind.
enum class Walk { None, Vertical, Horizontal, Grid };
// How the run that the control at `at` belongs to is walked, and that run: the positions of the
// focusable controls of the same kind that follow each other in reading order.
Walk walk_of(const HitTarget& t);
std::vector<int> run_of(const std::vector<HitTarget>& targets, int at);
// The grid's number of columns (the language choices).
constexpr int kGridColumns = 3;

// After a frame: the control to keep the focus on. The same one while it is still there; else
// the one that took its place (same action and index: the next row after a deletion); else the
// nearest one before it in the last frame that this frame still has; else none.
ControlId follow(const std::vector<HitTarget>& before, const std::vector<HitTarget>& after, const ControlId& focused);

} // namespace focus
