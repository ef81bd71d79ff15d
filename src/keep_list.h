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

// The kept paths as written, each also where it really is now; resolved once, when made (the
// only file-system access of a list).
class List {
  public:
    List() = default;
    explicit List(const std::vector<std::string>& kept);

    bool empty() const { return m_roots.empty(); }
    // Whether the path is a kept path or lies below one.
    bool keeps(const std::string& path) const;
    // The same for the path as it is written, without looking at the disk: for items the scan
    // listed, whose paths are where the scan found them.
    bool keeps_as_written(const std::string& path) const;
    // kKept for a kept path, kHoldsKept for a folder that holds one (its deletion would take the
    // kept path with it), otherwise no key.
    deletion::Reason refusal(const std::string& path) const;

  private:
    std::vector<std::string> m_roots;
};

// Marks each item of the category that the list keeps (kept_by_user), and unmarks the others.
void mark(CatState& cat, const List& list);

// The same judging the items as written, without looking at the disk.
void mark_as_written(CatState& cat, const List& list);

// Kept items go after the others, each part keeping its order: a page shows them apart.
void set_apart(CatState& cat);

// What the window does at once when the user keeps or lets go of paths, judging the items as
// written (the next scan judges them on the disk): items that `added` keeps are marked and
// unticked; marked items that `removed` kept stay marked only where `remaining` keeps them too.
// A category whose items change says so (items_changed).
void keep_in(std::vector<CatState>& cats, const List& added);
void unkeep_in(std::vector<CatState>& cats, const List& removed, const List& remaining);

// What the items below a kept path take, from the last scan: each byte once where items lie
// inside others; -1 when no item lies there (not measured). No file-system access.
int64_t size_below(const List& path, const std::vector<CatState>& cats);

// A kept path as written, with the list that judges it; made where the disk may be read.
struct Judged {
    std::string path;
    List list;
};
std::vector<Judged> judged(const std::vector<std::string>& kept);

// The sizes below the kept paths, counted again only when the paths or some category's items
// changed (CatState::items_changed), so that a frame that shows them costs the same however many
// items there are.
class Sizes {
  public:
    const std::vector<int64_t>& of(const std::vector<Judged>& kept, const std::vector<CatState>& cats);

  private:
    std::vector<std::string> m_paths;
    std::vector<uint64_t> m_stamps;
    std::vector<int64_t> m_sizes;
};

} // namespace keep_list
