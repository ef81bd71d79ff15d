// SPDX-License-Identifier: GPL-3.0-or-later
// What is mounted where: the process's mount table, read once from the kernel, and
// classifications of file-system types. Any thread may call these; the table and the
// type sets are built once on first use and only read afterwards.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace mounts {

struct Mount {
    std::string point; // escapes decoded
    std::string fs_type;
    std::string source; // escapes decoded
    bool read_only = false;
};

// The table of /proc/self/mountinfo as it was at first use.
const std::vector<Mount>& all();
// The mount the path lies on, preferring a specific mount over the root; null when none.
const Mount* for_path(const std::string& path);
bool is_pseudo_fs(const std::string& type);
bool is_risky_fs(const std::string& type);
bool is_image_fs(const std::string& type);
// Mounts worth scanning: no pseudo, tmpfs, Snap or system mounts, one row per point and per block device.
std::vector<Mount> scannable_roots();

// The same queries on any table, so that tables other than the process's own can be examined.
// Parses mountinfo text; lines that are not well-formed rows are skipped.
std::vector<Mount> read_mountinfo(std::istream& in);
// Decodes the kernel's three-digit octal escapes (\040 is a space, \134 a backslash).
std::string unescape(const std::string& text);
// Longest mount point containing the path (the last row among equal points); null when none.
const Mount* lookup(const std::vector<Mount>& table, const std::string& path);
const Mount* for_path(const std::vector<Mount>& table, const std::string& path);
// True when the path equals the root or lies below it.
bool at_or_under(const std::string& path, const std::string& root);
std::vector<Mount> scannable_roots(const std::vector<Mount>& table);

// Where a walk below one item may go, so that it never enters what is mounted below or at the
// item: the item's device and, where statx reports mount ids (Linux 5.8 on), the mount of the
// item's parent. Without ids, the mount table read when the territory is made stands in: a
// mount of the same device at or below the item lies outside. Never changed once made.
class Territory {
  public:
    // The territory of the entry `name` of the open directory `parent`.
    static Territory of(int parent, const char* name);
    // Whether a directory may lie inside, by what statx says of it.
    bool admits(const struct statx& sx) const;
    // Whether the directory `name` of the open directory `dirfd` ("": dirfd itself), of that
    // device and inode, is a mount point that the table knows. Always false where the kernel
    // reports mount ids.
    bool is_bound(int dirfd, const char* name, uint64_t dev, uint64_t ino) const;
    // Both: the open directory `fd`, of which statx says `sx`, lies inside.
    bool holds(int fd, const struct statx& sx) const;

  private:
    struct Bound {
        uint64_t dev, ino; // the mounted directory
        std::string point;
    };
    bool m_known = false; // false: nothing is admitted
    uint64_t m_dev = 0;
    uint64_t m_mount = 0;
    bool m_ids = false;
    std::vector<Bound> m_bound;
};

// The device of a statx result, as st_dev gives it.
uint64_t device_of(const struct statx& sx);
// Where the open descriptor really is, as the kernel names it; "" when it cannot say.
std::string path_of(int fd);

} // namespace mounts
