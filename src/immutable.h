// SPDX-License-Identifier: GPL-3.0-or-later
// Whether an item holds something that no one but root can remove: a file or folder inside it
// marked immutable or append-only (chattr +i, +a), or a parent folder so marked that keeps the
// item itself. Asked before a deletion starts, so that such an item is refused whole instead of
// being emptied around what stays. Reads metadata only; any thread.
#pragma once

#include "deletion.h"

#include <atomic>
#include <string>

namespace immutable {

// True when the item at the path (display form), anything below it on its own file system, or
// the folder that holds it is immutable or append-only. A path that does not exist holds nothing.
// A set `stop` ends the walk early with false.
bool holds_locked(const std::string& path, const std::atomic<bool>* stop = nullptr);

// kImmutable when holds_locked(path), else no key: a deletion's pre-check.
deletion::Reason refusal(const std::string& path, const std::atomic<bool>* stop = nullptr);

} // namespace immutable
