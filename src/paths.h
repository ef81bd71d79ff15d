// SPDX-License-Identifier: GPL-3.0-or-later
// Where the user's real home and our configuration live, which sandbox we run in,
// and how a host path (display form) maps to the path we must open (scan form).
// Safe on any thread; the three sandbox answers are computed once per process.
#pragma once

#include <string>

// The value of an environment variable; empty when it is unset or set to nothing.
std::string env_value(const char* name);
std::string real_home();
// Where the configuration directory is; creates nothing (readers must leave no trace).
std::string config_dir_path();
// config_dir_path(), creating the directory (and its base) with mode 0700 when missing.
std::string config_dir();
bool running_in_snap();
bool running_in_flatpak();
bool hostfs_available();
// What the window shows of the Snap it runs in, as the environment says now: whether SNAP is set
// at all (even empty), and the Snap's version and revision (empty when unset).
struct SnapEnvironment {
    bool snap = false;
    std::string version, revision;
};
SnapEnvironment snap_environment();
std::string to_scan_path(const std::string& path);
std::string to_display_path(const std::string& path);
bool is_writable_location(const std::string& path);
// The kernel's canonical form of an existing path (realpath); false when it cannot give one.
bool real_path(const std::string& path, std::string& out);
// The path with its symbolic links, "." and ".." resolved as far as it exists, and the rest
// appended as written ("." and ".." there taken by their text). A relative path starts from the
// current directory; an empty one stays empty. Two spellings of one place give the same answer.
std::string canonical_path(const std::string& path);
