// SPDX-License-Identifier: GPL-3.0-or-later
// The catalog as the README's table of places: every row with where it looks, the variables
// that move it, its level and what it keeps, in Markdown. Pure; any thread.
#pragma once

#include <string>

namespace places_doc {

// The lines that stand between these markers in the README.
inline constexpr char kBegin[] = "<!-- places:begin -->";
inline constexpr char kEnd[] = "<!-- places:end -->";

// The tables, one per group, ending with a newline.
std::string markdown();

// `readme` with the text between the markers replaced by markdown(); "" when a marker is missing.
std::string with_places(const std::string& readme);

} // namespace places_doc
