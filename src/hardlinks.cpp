// SPDX-License-Identifier: GPL-3.0-or-later
#include "hardlinks.h"

#include "item.h"

#include <algorithm>
#include <limits>
#include <new>
#include <queue>
#include <sys/mman.h>

namespace hardlinks {

namespace {

// Compared with n * sizeof(T): a File takes 24 bytes, so lists with room for 2731 entries or more
// are mapped.
constexpr size_t kMappedBytes = 64 * 1024;
constexpr size_t kFoldAt = 1024; // sightings a walker keeps before it folds them

bool by_inode(const File& a, const File& b) { return a.ino < b.ino; }

// Saturates instead of wrapping: a count of 2^32 + 1 cut to 32 bits would become 1, and one
// sighting would then look like all the links.
uint32_t clamped(uint64_t n) {
    return static_cast<uint32_t>(std::min<uint64_t>(n, std::numeric_limits<uint32_t>::max()));
}

// Sorts the sightings of one device and folds those of one file into one entry. A file whose
// link count changed while it was walked keeps the highest count seen.
void fold(Files& files) {
    // Brings the sightings of one inode next to each other. Entries folded earlier carry their sum
    // in seen, so folding a list again after more sightings were added stays correct.
    std::sort(files.begin(), files.end(), by_inode);
    size_t out = 0;
    for (size_t i = 0; i < files.size(); ++out) {
        File f = files[i];
        for (++i; i < files.size() && files[i].ino == f.ino; ++i) {
            f.seen += files[i].seen;
            f.nlink = std::max(f.nlink, files[i].nlink);
            f.blocks = std::max(f.blocks, files[i].blocks);
        }
        // out is below i here, so this overwrites only entries that have already been read.
        files[out] = f;
    }
    files.resize(out);
}

// Merges two sorted lists of one device into `out`, adding or taking away the second one's links.
void merge_files(const Files& a, const Files& b, int sign, Files& out) {
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && a[i].ino < b[j].ino)) {
            out.push_back(a[i++]);
        } else if (i == a.size() || b[j].ino < a[i].ino) {
            // When taking away, a file that the first list does not hold has nothing to reduce.
            if (sign > 0) out.push_back(b[j]);
            ++j;
        } else {
            File f = a[i++];
            // Signed and wider, because subtracting the unsigned counts could wrap below zero.
            const int64_t seen = static_cast<int64_t>(f.seen) + sign * static_cast<int64_t>(b[j].seen);
            f.nlink = std::max(f.nlink, b[j++].nlink);
            f.seen = static_cast<uint32_t>(std::max<int64_t>(seen, 0));
            // With 3 links, 2 seen in a and 1 in b, adding gives 3 and drops the file as complete;
            // taking away gives 1 and keeps it.
            if (f.seen > 0 && f.seen < f.nlink) out.push_back(f);
        }
    }
}

// A position in one item's list, ordered by device and inode for a merge of many lists.
struct Cursor {
    // Borrowed: the list must outlive the cursor. dev and file must point at an existing entry
    // whenever current() or after() is called.
    const Linked* list;
    size_t dev, file;

    const Device& device() const { return list->devices[dev]; }
    const File& current() const { return device().files[file]; }
    bool after(const Cursor& o) const {
        if (device().dev != o.device().dev) return device().dev > o.device().dev;
        return current().ino > o.current().ino;
    }
    // Moves to the next file; false at the end of the list.
    bool advance() {
        if (++file < device().files.size()) return true;
        file = 0;
        while (++dev < list->devices.size())
            if (!device().files.empty()) return true;
        // The cursor now stands past the last device and must not go back into the heap.
        return false;
    }
};

// std::priority_queue keeps its greatest element on top, so the reversed comparison brings up the
// lowest device and inode.
struct Later {
    bool operator()(const Cursor& a, const Cursor& b) const { return a.after(b); }
};

// Lists beyond which sorting all their files at once beats merging them: a merge of many short
// lists (one an item of thousands) spends its time moving cursors through the heap.
constexpr size_t kMergeLists = 16;

// Calls fn(device, file with the links inside all lists) once for every distinct file of the
// lists, in the order of device and inode.
template <class Fn> void each_file(const std::vector<const Linked*>& lists, Fn fn) {
    if (lists.size() > kMergeLists) {
        size_t n = 0;
        for (const Linked* l : lists)
            for (const Device& d : l->devices) n += d.files.size();
        std::vector<std::pair<uint64_t, File>> all;
        all.reserve(n);
        for (const Linked* l : lists)
            for (const Device& d : l->devices)
                for (const File& f : d.files) all.emplace_back(d.dev, f);
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : a.second.ino < b.second.ino;
        });
        for (size_t i = 0; i < all.size();) {
            const uint64_t dev = all[i].first;
            File file = all[i].second;
            file.seen = 0;
            for (; i < all.size() && all[i].first == dev && all[i].second.ino == file.ino; ++i) {
                file.seen += all[i].second.seen;
                file.nlink = std::max(file.nlink, all[i].second.nlink);
            }
            fn(dev, file);
        }
        return;
    }
    // Few lists: merged as they are, already sorted.
    std::priority_queue<Cursor, std::vector<Cursor>, Later> heads;
    for (const Linked* l : lists) {
        Cursor c{l, 0, 0};
        while (c.dev < l->devices.size() && c.device().files.empty()) ++c.dev;
        if (c.dev < l->devices.size()) heads.push(c);
    }
    while (!heads.empty()) {
        Cursor first = heads.top();
        const uint64_t dev = first.device().dev;
        File file = first.current();
        file.seen = 0;
        while (!heads.empty() && heads.top().device().dev == dev && heads.top().current().ino == file.ino) {
            Cursor c = heads.top();
            heads.pop();
            file.seen += c.current().seen;
            file.nlink = std::max(file.nlink, c.current().nlink);
            if (c.advance()) heads.push(c);
        }
        fn(dev, file);
    }
}

// The items' bytes without their linked files, and the lists of those files.
int64_t own_bytes(const std::vector<const Item*>& items, std::vector<const Linked*>& lists) {
    // An item's size includes its linked files, so their bytes come off here and the caller
    // decides which to add back. The collected pointers are borrowed from the items, which must
    // stay alive while the lists are used.
    int64_t own = 0;
    for (const Item* it : items) {
        if (!it || it->size <= 0) continue;
        own += it->size;
        if (it->linked) {
            own -= it->linked->bytes;
            lists.push_back(it->linked.get());
        }
    }
    return own;
}

} // namespace

template <class T> T* MappedAllocator<T>::allocate(size_t n) {
    if (n * sizeof(T) < kMappedBytes) return std::allocator<T>().allocate(n);
    void* p = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
}

// Must apply the same threshold to the same n as allocate(), so that memory goes back to where it
// came from.
template <class T> void MappedAllocator<T>::deallocate(T* p, size_t n) {
    if (n * sizeof(T) < kMappedBytes)
        std::allocator<T>().deallocate(p, n);
    else
        munmap(p, n * sizeof(T));
}

// The header only declares the two members, so this instantiation is what other source files link
// against.
template struct MappedAllocator<File>;

size_t Linked::count() const {
    size_t n = 0;
    for (const Device& d : devices) n += d.files.size();
    return n;
}

void Collector::add(uint64_t dev, uint64_t ino, int64_t blocks, uint64_t nlink) {
    // The range check comes first because m_last may point nowhere: the list starts empty, and
    // absorb() and finish() clear it without resetting m_last.
    if (m_last >= m_devices.size() || m_devices[m_last].dev != dev) {
        m_last = 0;
        while (m_last < m_devices.size() && m_devices[m_last].dev != dev) ++m_last;
        if (m_last == m_devices.size()) m_devices.push_back(Device{dev, {}});
    }
    Files& files = m_devices[m_last].files;
    // A file met again through another link needs no second entry: fold the sightings before
    // the list would grow, so that it stays near the number of files, not of links.
    if (files.size() == files.capacity() && files.size() >= kFoldAt) fold(files);
    files.push_back(File{ino, blocks, clamped(nlink), 1});
}

void Collector::absorb(Collector&& other) {
    for (Device& d : other.m_devices) {
        auto mine = std::find_if(m_devices.begin(), m_devices.end(), [&](const Device& m) { return m.dev == d.dev; });
        if (mine == m_devices.end()) {
            m_devices.push_back(std::move(d));
        } else if (mine->files.empty()) {
            mine->files = std::move(d.files);
        } else {
            // Folds only when appending would force the list to grow. Sightings of one file by
            // different walkers may still stand side by side afterwards; finish() joins them.
            if (mine->files.size() + d.files.size() > mine->files.capacity()) fold(mine->files);
            mine->files.insert(mine->files.end(), d.files.begin(), d.files.end());
        }
    }
    other.m_devices.clear();
}

int64_t Collector::finish(std::shared_ptr<const Linked>& linked) {
    int64_t total = 0;
    auto out = std::make_shared<Linked>();
    // merged() and each_file() need the devices in ascending order, while sightings arrive in any.
    std::sort(m_devices.begin(), m_devices.end(), [](const Device& a, const Device& b) { return a.dev < b.dev; });
    for (Device& d : m_devices) {
        fold(d.files);
        Device outside{d.dev, {}};
        size_t n = 0;
        for (const File& f : d.files) {
            total += f.blocks * 512;
            // Counted first so that the kept list is allocated once at its exact size. A file of 8
            // blocks with 2 of 3 links seen adds 4096 bytes to the total and is kept; with all 3
            // seen it only adds to the total.
            if (f.seen < f.nlink) ++n;
        }
        if (n == 0) continue;
        outside.files.reserve(n);
        for (const File& f : d.files)
            if (f.seen < f.nlink) outside.files.push_back(f);
        // Gives the sightings' memory back before the next device is folded; clear() would keep
        // the capacity.
        d.files = Files();
        for (const File& f : outside.files) out->bytes += f.blocks * 512;
        out->devices.push_back(std::move(outside));
    }
    m_devices.clear();
    linked = out->devices.empty() ? nullptr : std::move(out);
    return total;
}

namespace {

// The files of `a` after the links of `b` went from the disk: each has as many links fewer, and
// one whose remaining links all lie inside is dropped (its bytes are then the entry's own).
void unlink_files(const Files& a, const Files& b, Files& out) {
    size_t j = 0;
    for (File f : a) {
        while (j < b.size() && b[j].ino < f.ino) ++j;
        if (j < b.size() && b[j].ino == f.ino) f.nlink -= std::min(f.nlink - f.seen, b[j].seen);
        if (f.seen < f.nlink) out.push_back(f);
    }
}

// Combines two lists device by device: `files(a, b, out)` makes the files of one device from
// those of `whole` and of `other` (either may be empty). Null when no file is left.
template <class Fn>
std::shared_ptr<const Linked> combined(const Linked& whole, const Linked& other, Fn files) {
    auto out = std::make_shared<Linked>();
    const std::vector<Device>& a = whole.devices;
    const std::vector<Device>& b = other.devices;
    for (size_t i = 0, j = 0; i < a.size() || j < b.size();) {
        const uint64_t dev = j == b.size() || (i < a.size() && a[i].dev < b[j].dev) ? a[i].dev : b[j].dev;
        static const Files none;
        const Files& fa = i < a.size() && a[i].dev == dev ? a[i++].files : none;
        const Files& fb = j < b.size() && b[j].dev == dev ? b[j++].files : none;
        Device d{dev, {}};
        files(fa, fb, d.files);
        for (const File& f : d.files) out->bytes += f.blocks * 512;
        if (!d.files.empty()) out->devices.push_back(std::move(d));
    }
    return out->devices.empty() ? nullptr : std::move(out);
}

} // namespace

std::shared_ptr<const Linked> merged(const std::shared_ptr<const Linked>& whole,
                                     const std::shared_ptr<const Linked>& other, int sign) {
    if (!other) return whole;
    if (!whole && sign > 0) return other;
    if (!whole) return nullptr;
    return combined(*whole, *other,
                    [sign](const Files& a, const Files& b, Files& out) { merge_files(a, b, sign, out); });
}

Together together(const std::vector<const Item*>& items) {
    Together out;
    std::vector<const Linked*> lists;
    const std::shared_ptr<const Linked>* only = nullptr;
    for (const Item* it : items)
        if (it && it->size > 0) {
            out.size += it->size;
            if (!it->linked) continue;
            out.size -= it->linked->bytes;
            lists.push_back(it->linked.get());
            only = &it->linked;
        }
    if (lists.size() <= 1) {
        if (only) out.linked = *only;
        if (out.linked) out.size += out.linked->bytes;
        return out;
    }
    // One merge of all the lists: merging them two at a time would copy the growing list for each.
    auto linked = std::make_shared<Linked>();
    each_file(lists, [&](uint64_t dev, const File& f) {
        out.size += f.blocks * 512;
        if (f.seen >= f.nlink) return; // every link among the items: part of their own bytes
        if (linked->devices.empty() || linked->devices.back().dev != dev) linked->devices.push_back(Device{dev, {}});
        linked->devices.back().files.push_back(f);
        linked->bytes += f.blocks * 512;
    });
    if (!linked->devices.empty()) out.linked = std::move(linked);
    return out;
}

std::shared_ptr<const Linked> joined(const std::vector<const Item*>& items) { return together(items).linked; }

std::shared_ptr<const Linked> after_deleting(const std::shared_ptr<const Linked>& kept,
                                             const std::shared_ptr<const Linked>& gone) {
    if (!kept || !gone) return kept;
    return combined(*kept, *gone, unlink_files);
}

namespace {

// What the files of the lists add to the items' own bytes: each file once, or for what a deletion
// frees, only the files with every link inside.
int64_t files_part(const std::vector<const Linked*>& lists, Memo::Sum sum) {
    int64_t bytes = 0;
    each_file(lists, [&](uint64_t, const File& f) {
        if (sum == Memo::Sum::CountedOnce || f.seen >= f.nlink) bytes += f.blocks * 512;
    });
    return bytes;
}

} // namespace

int64_t frees(const std::vector<const Item*>& selection) {
    std::vector<const Linked*> lists;
    const int64_t own = own_bytes(selection, lists);
    return own + files_part(lists, Memo::Sum::Frees);
}

int64_t Memo::operator()(const std::vector<const Item*>& items) {
    std::vector<const Linked*> lists;
    const int64_t own = own_bytes(items, lists);
    const bool same = m_valid && lists.size() == m_lists.size() &&
                      std::equal(lists.begin(), lists.end(), m_lists.begin(),
                                 [](const Linked* l, const std::shared_ptr<const Linked>& kept) {
                                     return l == kept.get();
                                 });
    if (!same) {
        m_lists.clear();
        for (const Item* it : items)
            if (it && it->size > 0 && it->linked) m_lists.push_back(it->linked);
        if (m_sum == Sum::CountedOnce) {
            Together once = together(items);
            m_files = once.size - own;
            m_joined = std::move(once.linked);
        } else {
            m_files = files_part(lists, m_sum);
        }
        m_valid = true;
    }
    return own + m_files;
}

} // namespace hardlinks
