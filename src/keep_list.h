// SPDX-License-Identifier: GPL-3.0-or-later
// The user's keep list: paths that nothing may delete, with everything below them. A path is
// judged by where it really is, as the guard judges it, so a way through a link does not slip by.
#pragma once

#include "deletion.h"
#include "item.h"

#include <string>
#include <vector>

namespace keep_list {

// The reason keys, English texts that double as translation keys.
inline constexpr char kKept[] = "You chose to keep this";
inline constexpr char kHoldsKept[] = "You chose to keep something inside this";

// The kept paths as written, each also where it really is now; resolved once, when made.
class List {
  public:
    List() = default;
    explicit List(const std::vector<std::string>& kept);

    bool empty() const { return m_roots.empty(); }
    // Whether the path is a kept path or lies below one.
    bool keeps(const std::string& path) const;
    // kKept for a kept path, kHoldsKept for a folder that holds one (its deletion would take the
    // kept path with it), otherwise no key.
    deletion::Reason refusal(const std::string& path) const;

  private:
    std::vector<std::string> m_roots;
};

// Marks each item of the category that the list keeps (kept_by_user), and unmarks the others.
void mark(CatState& cat, const List& list);

} // namespace keep_list
