// SPDX-License-Identifier: GPL-3.0-or-later
// What deleting measured items really frees when files are hard-linked. A measurement keeps the
// files that also have links outside the measured path; these functions combine those lists
// over any set of items, without walking again. Pure; any thread may call them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct Item;

namespace hardlinks {

// One file with several links, as one measurement saw it.
struct File {
    uint64_t ino = 0;
    int64_t blocks = 0; // allocated, in units of 512 bytes
    uint32_t nlink = 0; // links the file has
    uint32_t seen = 0;  // how many of them lie inside the measured path
};

// Memory for long lists of files, mapped from the system and given back to it when freed, so
// that the lists of a scan, made on many short-lived threads, leave nothing behind in the
// allocator's per-thread arenas. Short lists come from the ordinary allocator.
template <class T> struct MappedAllocator {
    using value_type = T;
    MappedAllocator() = default;
    template <class U> MappedAllocator(const MappedAllocator<U>&) {}
    T* allocate(size_t n);
    void deallocate(T* p, size_t n);
    bool operator==(const MappedAllocator&) const { return true; }
    bool operator!=(const MappedAllocator&) const { return false; }
};

using Files = std::vector<File, MappedAllocator<File>>;

// Files of one device, sorted by inode number.
struct Device {
    uint64_t dev = 0;
    Files files;
};

// The files of a measured path that also have links outside it, by device in ascending order.
// Their blocks are part of the measured size, each file once.
struct Linked {
    std::vector<Device> devices;
    int64_t bytes = 0; // allocated bytes of these files, each once
    size_t count() const; // how many files
};

// Gathers the links that the walkers of one measurement meet (one sighting per link, in any
// order) and sums them up at the end. Not shared between threads: each walker has its own,
// and the measurement absorbs each walker's when it is done.
class Collector {
  public:
    void add(uint64_t dev, uint64_t ino, int64_t blocks, uint64_t nlink);
    void absorb(Collector&& other);
    // The allocated bytes of every file seen, each once. Files with links outside go to
    // `linked` (left null when there are none); the sightings are gone afterwards.
    int64_t finish(std::shared_ptr<const Linked>& linked);

  private:
    std::vector<Device> m_devices; // sightings, unsorted
    size_t m_last = 0;             // the device of the last sighting, usually the next one's
};

// The list of a measurement that adds `other`'s path to `whole`'s (with sign +1: a companion
// file measured with an entry) or takes it away (-1: a folder inside that another row counts).
// Links met in both add up or cancel out; a file left with no link inside is dropped, and one
// with all of them inside too (its bytes are then the entry's own). Null when none is left.
std::shared_ptr<const Linked> merged(const std::shared_ptr<const Linked>& whole,
                                     const std::shared_ptr<const Linked>& other, int sign);

// The links of `items` together, as one list: each file with the links the items hold of it.
// Null when they hold none with links outside them all.
std::shared_ptr<const Linked> joined(const std::vector<const Item*>& items);

// `items` as one item: their size with each file counted once, wherever its links lie among
// them, and their joined list; from one pass over their lists.
struct Together {
    int64_t size = 0;
    std::shared_ptr<const Linked> linked;
};
Together together(const std::vector<const Item*>& items);

// The list of a measurement that stays on the disk once the links in `gone` were deleted: its
// files have as many links fewer, and one whose links all lie inside it now leaves the list.
std::shared_ptr<const Linked> after_deleting(const std::shared_ptr<const Linked>& kept,
                                             const std::shared_ptr<const Linked>& gone);

// What deleting every item of `selection` frees: the items' own bytes, and each hard-linked
// file once, but only when every one of its links lies inside the selection. Items are taken
// to be disjoint (none inside another); those not measured (size 0 or below) count nothing.
int64_t frees(const std::vector<const Item*>& selection);


// What frees() or together() tells of the size, asked again and again about items that seldom
// change, as each frame of the window asks: merging the lists is the costly part, so it runs
// again only when the items bring other lists than at the last call. Not shared between threads.
class Memo {
  public:
    enum class Sum { Frees, CountedOnce };
    explicit Memo(Sum sum) : m_sum(sum) {}
    int64_t operator()(const std::vector<const Item*>& items);
    // Counting once: the joined list of the last call's items, as together() gives it.
    const std::shared_ptr<const Linked>& joined() const { return m_joined; }

  private:
    Sum m_sum;
    std::shared_ptr<const Linked> m_joined;
    // The last call's lists, held so that a new list made at a freed one's address is not taken for it.
    std::vector<std::shared_ptr<const Linked>> m_lists;
    int64_t m_files = 0; // what their files add to the items' own bytes
    bool m_valid = false;
};

} // namespace hardlinks
