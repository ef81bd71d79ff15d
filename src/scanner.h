// SPDX-License-Identifier: GPL-3.0-or-later
// Lists a category's entries and measures their allocated size, directly or under a deadline.
// Any thread may call these. A guarded call starts one detached thread that may outlive the
// call and reads `cancel` until it ends, so the flag must stay valid that long. A measurement or
// project search also spreads over helper threads that run at the caller's priority.
#pragma once

#include "catalog.h"
#include "hardlinks.h"
#include "inside.h"
#include "lineage.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One raw listing entry. Path, name and detail keep the bytes the file system gave.
struct ScannedInfo {
    std::string path;   // display form: what is measured, shown and deleted
    std::string name;   // as the list shows it
    std::string detail; // a display path: the entry itself, or the project holding a hit
    time_t modified = 0;
    std::vector<std::string> companions; // display paths of the files that go with the entry
    lineage::Lineage seen;                        // the way to the entry as the listing saw it
    std::vector<lineage::Lineage> companions_seen; // the same for each companion, in order
};

namespace scanner {

struct Measure {
    int64_t bytes = 0;       // allocated: st_blocks x 512, summed, each hard-linked file once
    time_t newest_mtime = 0; // 0 when nothing could be examined
    // The files of these bytes that also have links outside the path (null: none). Never
    // changed once measured, so copies share it.
    std::shared_ptr<const hardlinks::Linked> linked;
    // The largest direct children of a folder, gathered by the same walk (null: not a folder,
    // or not asked for). Never changed once measured, so copies share it.
    std::shared_ptr<const inside::Largest> largest;
};

// What a measurement gathers besides the size.
struct Gather {
    bool children = true;               // Measure::largest
    std::vector<std::string> leave_out; // names of direct children not to list: another row counts them
};

// Allocated bytes and newest modification time of `path` (display form) and everything
// below it: hard links counted once per call, symbolic links never followed, directories
// read without touching their access times, nothing entered that is mounted below or at the
// path (another file system, or a mount of the same one), as a deletion never enters it
// either. Once *cancel reads true it returns what it has summed so far. Depth is
// unbounded: the walk holds a bounded number of descriptors. Each direct child of a folder is
// summed as the folder is (its hard links once within it), also when helpers walk it in parts.
Measure measure(const std::string& path, const std::atomic<bool>* cancel = nullptr, const Gather& gather = {});
int64_t size(const std::string& path, const std::atomic<bool>* cancel = nullptr);

// The entries of a category in the order the file system gives them, each with the way to it
// and to its companions recorded from the category's place; what was found so far once *cancel
// reads true.
std::vector<ScannedInfo> list(const CategoryDef& def, const std::atomic<bool>* cancel = nullptr);
// The regular files called one of `names` in the folders a project search of `def` reads (its
// root, depth and exclusions, nothing inside a hit of its names), in search order, each named
// after its folder as a hit is; what was found so far once *cancel reads true.
std::vector<ScannedInfo> find_files(const CategoryDef& def, const std::vector<std::string>& names,
                                    const std::atomic<bool>* cancel = nullptr);
// The folder names the project search never enters or reports at any depth (".git" ...).
bool never_searched(const char* name);

// How a guarded call ended: with the job's result, or with the fallback because the time was up
// (its own limit, or *out_of_time read true) or *cancel read true.
enum class Ending { Done, TimedOut, Cancelled };

// Runs `work` on a thread of its own (see guard_threads) and returns its result if it arrives within
// `seconds` (truncated to whole milliseconds), else `fallback`; a late result is dropped. The
// wait also gives up within a twentieth of a second once *cancel or *out_of_time reads true.
// What `work` throws is thrown here when it comes in time. Instantiated for Measure and for
// vectors of ScannedInfo.
template <class T>
T with_deadline(double seconds, T fallback, std::function<T()> work,
                const std::atomic<bool>* cancel = nullptr, const std::atomic<bool>* out_of_time = nullptr,
                Ending* ending = nullptr);
// How long with_deadline waits at most: whole milliseconds, truncated; none for NaN or below 0.
std::chrono::milliseconds wait_limit(double seconds);

// measure() under a deadline; 0 bytes and time 0 when the time is up.
Measure measure_guarded(const std::string& path, double timeout_seconds, const std::atomic<bool>* cancel,
                        const std::atomic<bool>* out_of_time = nullptr, Ending* ending = nullptr,
                        const Gather& gather = {});
int64_t size_guarded(const std::string& path, double timeout_seconds, const std::atomic<bool>* cancel);
// list() under a deadline; empty when the time is up.
std::vector<ScannedInfo> list_guarded(const CategoryDef& def, double timeout_seconds,
                                      const std::atomic<bool>* cancel,
                                      const std::atomic<bool>* out_of_time = nullptr,
                                      Ending* ending = nullptr);

} // namespace scanner
