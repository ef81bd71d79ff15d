// SPDX-License-Identifier: GPL-3.0-or-later
// How large the window draws: the desktop's text-scaling factor times the user's zoom, kept in
// the steps that Control+Plus and Control+Minus walk, and limited to what the window can hold.
// Pure functions, any thread.
#pragma once

#include <cstdint>

namespace text_scale {

// The zoom steps in percent.
inline constexpr int kZoomSteps[] = {50, 67, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300};

bool is_zoom_step(int64_t percent);
// The next step up or down from `percent` (the same at either end; a value between steps goes
// to the nearest step in that direction).
int zoom_in(int percent);
int zoom_out(int percent);

// The factor a frame of width × height pixels is drawn at: the desktop's factor times zoom
// percent. Enlarged, it stops where the frame's logical size would fall below least_width ×
// least_height (the smallest the layout holds at), but never below 1; made smaller, it is taken
// as it is.
double frame_scale(double desktop, int zoom, double width, double height, double least_width, double least_height);

} // namespace text_scale
