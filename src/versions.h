// SPDX-License-Identifier: GPL-3.0-or-later
// Which versions a category keeps: the newest of the versions side by side in one folder, the one
// a version manager names as in use (its alias file, version file, settings or "current" link),
// and those the user's projects pin. Reads only those small marker files; any thread may call it.
#pragma once

#include "item.h"
#include "pins.h"

#include <string>
#include <vector>

namespace versions {

// For a keep-newest category: marks the newest item of each folder, the items in use and those
// `pins` name for the category's tool as kept (Risky, keep_hint); the ones in use also get
// current_version, the pinned ones pinned_by (the first project that pins them).
void mark_kept(std::vector<Item>& items, const CategoryDef& def, const std::vector<pins::Pin>& pins = {});

// The paths of the items the category's version manager names as in use.
std::vector<std::string> in_use(const std::vector<Item>& items, const CategoryDef& def);

} // namespace versions
