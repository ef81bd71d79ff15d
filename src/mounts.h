// What is mounted where: the process's mount table, read once from the kernel, and
// classifications of file-system types. Any thread may call these; the table and the
// type sets are built once on first use and only read afterwards.
#pragma once

#include <istream>
#include <string>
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

} // namespace mounts
