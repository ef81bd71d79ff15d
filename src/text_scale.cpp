// SPDX-License-Identifier: GPL-3.0-or-later
#include "text_scale.h"

#include <algorithm>
#include <iterator>

namespace text_scale {

// Steps a zoom percentage through the entries of kZoomSteps and limits the resulting text scale to
// what a frame has room for.
bool is_zoom_step(int64_t percent) {
    return std::find(std::begin(kZoomSteps), std::end(kZoomSteps), percent) != std::end(kZoomSteps);
}

int zoom_in(int percent) {
    for (int step : kZoomSteps)
        if (step > percent) return step;
    // No step is larger, so a percentage already beyond the last step stays as it is.
    return std::max(percent, kZoomSteps[std::size(kZoomSteps) - 1]);
}

int zoom_out(int percent) {
    for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
        if (*it < percent) return *it;
    return std::min(percent, kZoomSteps[0]);
}

double frame_scale(double desktop, int zoom, double width, double height, double least_width, double least_height) {
    // Written as a negation so that NaN also falls back to 1.
    if (!(desktop > 0)) desktop = 1;
    const double wanted = desktop * zoom / 100.0;
    if (wanted <= 1) return wanted;
    // With wanted 3, width 1000 and least_width 500, the scale is at most 2; a frame below its
    // least size still gets 1.
    return std::max(1.0, std::min({wanted, width / least_width, height / least_height}));
}

} // namespace text_scale
