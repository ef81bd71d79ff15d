// The scan's records and the one scan pipeline that the window and the headless report both
// run: categories listed under their time limit, the keep-newest rule, every entry measured
// under its own, several categories at once on as many threads as there are cores, results
// handed over in catalog order. Any thread may run it, holding no lock.
#pragma once

#include "catalog.h"
#include "evidence.h"
#include "hardlinks.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One scanned entry of a category.
struct Item {
    std::string path;   // display form; identifies the item
    std::string name;   // shown in the list
    std::string detail; // second line; for the manual list the reason of the failure
    time_t modified = 0;
    int64_t size = -1; // bytes; -1 until measured
    bool size_known = false;
    SafetyLevel safety = SafetyLevel::Safe;
    bool keep_hint = false; // kept: the newest version of a keep-newest category, or the one in use
    bool current_version = false; // the version a version manager names as in use (kept too)
    bool selected = false;
    std::vector<Evidence> evidence; // project hits: the reasons for their safety
    std::string in_use_by;          // "NAME (PID)" of a program of the user that uses it, else ""
    bool in_use_known = false;      // false: /proc could not tell whether anything uses it
    // Files beside the item that belong to it (an emulator's NAME.ini): measured with it and
    // deleted after it, in display form.
    std::vector<std::string> companions;
    // The time the item's age counts from: its newest change, or for a project hit the newest
    // change of its project outside the hits; 0 when unknown (never chosen by age).
    time_t age_reference = 0;
    // Files inside that also have links outside (null: none), for what a deletion frees:
    // see hardlinks::frees.
    std::shared_ptr<const hardlinks::Linked> linked;
};

// One category as the application knows it.
struct CatState {
    CategoryDef def;
    std::vector<Item> items; // largest first
    bool scanning = false;
    bool did_scan = false;

    // Sum of the item sizes above 0.
    int64_t total_size() const;
    // The same over the items marked Safe (a kept newest version is Risky).
    int64_t safe_size() const;
};

// Lowers the calling thread's scheduling priority to nice 10 (Linux: this thread only).
void be_nice();
// Version-aware byte-string order: 9 < 10, 30.0.3 < 34.0.0, "007" equals "7".
bool natural_less(const std::string& a, const std::string& b);

namespace scan {

// What the caller of run() is told and may add. Every member may be empty.
struct Callbacks {
    // On the thread that called run(), in catalog order, holding no lock of the scan's:
    // defs[index] is now the first category not handed over yet, the one its results wait for.
    std::function<void(size_t index)> turn;
    // defs[index] is done, items sorted largest first; the callback may take them. False stops
    // the scan (the caller's states were replaced, say).
    std::function<bool(size_t index, CatState& done)> publish;

    // On a scan thread, before anything else sees them. After a category's listing and its
    // evidence, before any entry is measured; it may change the items.
    std::function<void(CatState& listed)> listed;
    // After one entry is measured; other entries of its category may be measured meanwhile.
    std::function<void(const CategoryDef& def, Item& measured)> measured;
};

// How many listings and measurements a scan runs at once: one per core, at least four, so that
// a file system that hangs holds up only the entries it holds.
size_t width();

// Scans `defs` and hands each category over in order through `cb`: listed (120 s limit),
// project hits judged by their evidence, measured with their companions (45 s limit per entry)
// on up to width() threads, each at nice 10, while the next categories are listed and measured
// already; then the kept versions marked, each age reference set, the entries that a running
// program uses marked (one look at /proc serves the scan) and sorted largest first. Once
// `cancel` reads true no new entry is taken; the categories are still handed over up to and
// including the first one left incomplete (its unmeasured entries keep size -1 and come last),
// and none after it. Detached listing and measuring jobs may read `cancel` after the call has
// returned, so the flag must live until the process ends.
void run(const std::vector<CategoryDef>& defs, const std::atomic<bool>& cancel, const Callbacks& cb);

// run() over cs.def alone, filling cs.items.
void scan_category(CatState& cs, const std::atomic<bool>& cancel);

} // namespace scan
