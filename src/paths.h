// Where the user's real home and our configuration live, which sandbox we run in,
// and how a host path (display form) maps to the path we must open (scan form).
// Safe on any thread; the three sandbox answers are computed once per process.
#pragma once

#include <string>

// The value of an environment variable; empty when it is unset or set to nothing.
std::string env_value(const char* name);
std::string real_home();
// Creates the directory (and its base) with mode 0700 when missing.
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
