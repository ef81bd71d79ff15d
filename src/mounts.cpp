// SPDX-License-Identifier: GPL-3.0-or-later
#include "mounts.h"

#include "paths.h"
#include "strutil.h"

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_set>

namespace mounts {

namespace {

// Answers questions about mounts from the kernel's mountinfo table: which mount a path lies on,
// which mounts to scan, and whether an entry belongs to the same mount as a starting folder. all()
// reads the table once and the path lookups search it. Territory::of instead asks statx, and reads
// a fresh table only when the kernel gives no mount id. admits then compares device and mount id,
// is_bound recognises mounts of the same device by their path, and holds joins the two.
const char* const kNoise[] = {"/run", "/usr", "/etc", "/dev", "/proc", "/sys", "/boot", "/var"};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string> split_fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !is_blank(line[i])) ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// One mountinfo line: mount id, parent id, major:minor, root, point, options, optional fields,
// "-", type, source, file-system options. False for a line that does not have that shape.
bool parse_line(const std::string& line, Mount& row) {
    std::vector<std::string> fields = split_fields(line);
    // The number of optional fields varies, so the type and source are found from the separator.
    // In "25 1 8:2 / /home rw shared:1 - ext4 /dev/sda2 rw" it is field 7, the point is field 4
    // and the type is field 8.
    std::size_t sep = 0;
    while (sep < fields.size() && fields[sep] != "-") ++sep;
    if (sep == fields.size() || sep < 6 || fields.size() - sep - 1 < 2) return false;
    // Decoded only after the split, since a space in the decoded point would otherwise cut it in
    // two.
    row.point = unescape(fields[4]);
    // The kernel writes absolute points only; anything else is garbage, not a place to scan.
    if (row.point.empty() || row.point[0] != '/') return false;
    row.fs_type = fields[sep + 1];
    row.source = unescape(fields[sep + 2]);
    // Looks at the mount's own options, not at those of the file system after the source.
    row.read_only = fields[5] == "ro" || su::starts_with(fields[5], "ro,");
    return true;
}

bool is_octal(char c) {
    return c >= '0' && c <= '7';
}

// A specific mount, not the root (also not the host's root seen through the Snap's hostfs mount).
const Mount* specific(const Mount* m) {
    return m && to_display_path(m->point) != "/" ? m : nullptr;
}

bool is_snap_mount(const Mount& m) {
    return at_or_under(m.point, "/snap") || m.fs_type == "squashfs" ||
           at_or_under(m.point, "/var/lib/snapd") || at_or_under(m.point, "/var/snap");
}

bool is_noise(const std::string& point) {
    // Must come before the loop, where /run would drop it: /run/media/u/disk is kept,
    // /run/user/1000 is noise.
    if (at_or_under(point, "/run/media")) return false;
    for (const char* root : kNoise)
        if (at_or_under(point, root)) return true;
    return false;
}

} // namespace

std::vector<Mount> read_mountinfo(std::istream& in) {
    std::vector<Mount> table;
    std::string line;
    while (std::getline(in, line)) {
        Mount row;
        if (parse_line(line, row)) table.push_back(std::move(row));
    }
    return table;
}

std::string unescape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash without three octal digits after it is copied as it stands.
        bool escape = text[i] == '\\' && i + 3 < text.size() && is_octal(text[i + 1]) &&
                      is_octal(text[i + 2]) && is_octal(text[i + 3]);
        if (escape) {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. Three digits can reach 511, so the
            // value is cut to one byte.
            int value = (text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0');
            out += static_cast<char>(static_cast<unsigned char>(value & 0xFF));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The result points into `table` and lives no longer than it; null when no mount contains the
// path.
const Mount* lookup(const std::vector<Mount>& table, const std::string& path) {
    const Mount* best = nullptr;
    for (const Mount& m : table) {
        // The added slash keeps /data from claiming /data2/x.
        bool contains = m.point == "/" || m.point == path || su::starts_with(path, m.point + "/");
        // The longest point wins. Among equal points the later row does, as a later mount covers
        // the earlier one.
        if (contains && (!best || m.point.size() >= best->point.size())) best = &m;
    }
    return best;
}

const Mount* for_path(const std::vector<Mount>& table, const std::string& path) {
    // A path that only matches the root may match a real mount in its other form, so the root is
    // accepted only after both forms have failed.
    if (const Mount* m = specific(lookup(table, path))) return m;
    for (const std::string& form : {to_scan_path(path), to_display_path(path)}) {
        if (form == path) continue;
        if (const Mount* m = specific(lookup(table, form))) return m;
    }
    return lookup(table, path);
}

bool at_or_under(const std::string& path, const std::string& root) {
    // For the root "/" the prefix becomes "//", so just "/" itself matches; lookup tests that case
    // on its own.
    return path == root || su::starts_with(path, root + "/");
}

std::vector<Mount> scannable_roots(const std::vector<Mount>& table) {
    std::vector<Mount> kept;
    std::unordered_set<std::string> points;
    std::unordered_set<std::string> devices;
    for (const Mount& m : table) {
        if (is_pseudo_fs(m.fs_type) || m.fs_type == "tmpfs") continue;
        if (is_snap_mount(m) || is_noise(m.point)) continue;
        if (points.count(m.point)) continue;
        // A device mounted at several places is scanned once, at the first place that passes the
        // filters. Other sources are not compared, since unrelated mounts may share such a name.
        bool block_device = su::starts_with(m.source, "/dev/");
        if (block_device && devices.count(m.source)) continue;
        // Noted only after the filters, so a device first met below /var can still be listed at
        // /data.
        points.insert(m.point);
        if (block_device) devices.insert(m.source);
        kept.push_back(m);
    }
    return kept;
}

const std::vector<Mount>& all() {
    // Initialised once even when several threads arrive together; mounts made later do not appear.
    // If the file cannot be opened the table is empty and lookups give null.
    static const std::vector<Mount> table = [] {
        std::ifstream in("/proc/self/mountinfo");
        return read_mountinfo(in);
    }();
    return table;
}

const Mount* for_path(const std::string& path) {
    return for_path(all(), path);
}

std::vector<Mount> scannable_roots() {
    return scannable_roots(all());
}

uint64_t device_of(const struct statx& sx) {
    // The same form as st_dev, with which Territory::of compares it.
    return makedev(sx.stx_dev_major, sx.stx_dev_minor);
}

std::string path_of(int fd) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char buf[PATH_MAX];
    ssize_t n = readlink(link, buf, sizeof buf);
    // readlink adds no terminator and cuts silently, so a completely filled buffer is treated as a
    // failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return "";
    return std::string(buf, static_cast<std::size_t>(n));
}

Territory Territory::of(int parent, const char* name) {
    Territory t;
    struct statx item, above;
    // The device comes from the item but the mount id from its parent. If the item is itself a
    // mount point, its entries carry another id and are refused, even on the same device.
    if (statx(parent, name, AT_SYMLINK_NOFOLLOW, STATX_INO, &item) != 0 ||
        statx(parent, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &above) != 0)
        return t; // nothing is admitted
    t.m_known = true;
    t.m_dev = device_of(item);
    // A kernel that does not know mount ids leaves this bit out, and stx_mnt_id then means
    // nothing.
    t.m_ids = (above.stx_mask & STATX_MNT_ID) != 0;
    t.m_mount = above.stx_mnt_id;
    if (t.m_ids) return t;
    // Read afresh: a mount made since the process's table was read counts as well.
    std::ifstream in("/proc/self/mountinfo");
    const std::vector<Mount> table = read_mountinfo(in);
    const std::string where = path_of(parent);
    if (table.empty() || where.empty()) {
        // Nothing to go by but the devices: an item on another device than its parent is a mount.
        t.m_known = device_of(above) == t.m_dev;
        return t;
    }
    const std::string item_path = where == "/" ? "/" + std::string(name) : where + "/" + name;
    // Only mounts on the item's own device are noted, because admits already refuses other
    // devices. stat gives the identity of the folder seen at the mount point.
    for (const Mount& m : table) {
        struct stat st;
        if (at_or_under(m.point, item_path) && stat(m.point.c_str(), &st) == 0 && st.st_dev == t.m_dev)
            t.m_bound.push_back(Bound{st.st_dev, st.st_ino, m.point});
    }
    return t;
}

bool Territory::admits(const struct statx& sx) const {
    if (!m_known || device_of(sx) != m_dev) return false;
    // Without ids the device alone decides here, and is_bound has to find the mounts that share
    // it.
    return !m_ids || ((sx.stx_mask & STATX_MNT_ID) && sx.stx_mnt_id == m_mount);
}

bool Territory::is_bound(int dirfd, const char* name, uint64_t dev, uint64_t ino) const {
    for (const Bound& b : m_bound) {
        // The numbers are compared first, so the path is read only for a likely match.
        if (b.dev != dev || b.ino != ino) continue;
        // The same directory may also be reached without the mount: only its path tells.
        std::string where = path_of(dirfd);
        // An empty name stands for the open folder itself, as in the call from holds.
        if (*name) where = where == "/" ? where + name : where + "/" + name;
        if (where == b.point) return true;
    }
    return false;
}

bool Territory::holds(int fd, const struct statx& sx) const {
    return admits(sx) && !is_bound(fd, "", device_of(sx), sx.stx_ino);
}

bool is_pseudo_fs(const std::string& type) {
    // tmpfs is not in this set; scannable_roots leaves it out by a test of its own.
    static const std::unordered_set<std::string> pseudo = {
        "proc",        "sysfs",   "devtmpfs",   "devpts",   "cgroup",    "cgroup2",   "pstore", "bpf",
        "tracefs",     "debugfs", "securityfs", "configfs", "fusectl",   "hugetlbfs", "mqueue", "efivarfs",
        "binfmt_misc", "autofs",  "rpc_pipefs", "nsfs",     "selinuxfs", "ramfs",     "swap"};
    return pseudo.count(type) > 0;
}

bool is_risky_fs(const std::string& type) {
    static const std::unordered_set<std::string> risky = {"nfs",   "nfs4",  "cifs",      "smb3", "smbfs",
                                                          "afs",   "ceph",  "glusterfs", "9p",   "sshfs",
                                                          "davfs", "ftpfs", "curlftpfs"};
    // The prefix covers "fuse.sshfs" and also "fuseblk", so local disks mounted through FUSE count
    // as risky too.
    return risky.count(type) > 0 || su::starts_with(type, "fuse");
}

bool is_image_fs(const std::string& type) {
    return type == "squashfs" || type == "erofs" || type == "iso9660";
}

} // namespace mounts
