// The scan's records and the work of scanning one category: listing under its time limit,
// the keep-newest rule, measuring on up to six threads and the largest-first order. Shared by
// the window's scan thread and the headless report; any thread may call it, holding no lock.
#pragma once

#include "catalog.h"
#include "evidence.h"

#include <atomic>
#include <cstdint>
#include <ctime>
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
    bool timed_out = false; // its measurement took too long: size stays -1, which is no size at all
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
};

// One category as the application knows it.
struct CatState {
    CategoryDef def;
    std::vector<Item> items; // largest first
    bool scanning = false;
    bool did_scan = false;
    bool timed_out = false; // its listing or the measurement of an item took too long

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

// Fills cs.items for cs.def: listed (120 s limit), project hits judged by their evidence, measured
// with their companions (45 s limit per entry, at most six threads, each at nice 10), the kept
// versions marked, each age reference set, the measured ones marked where a running program uses
// them (unless cancelled or out of time), and sorted largest first; unmeasured entries of a
// cancelled scan keep size -1 and come last. Once *out_of_time reads true (an overall deadline
// passed) what is still waited for, and what was not started, is marked timed out. A cancel ends
// every wait at once. Returns false when the cancel may have cut the result short; a cancel after
// the last result arrived leaves it whole. Detached listing and measuring jobs may read the flags
// after the call has returned, so they must live until the process ends.
bool scan_category(CatState& cs, const std::atomic<bool>& cancel,
                   const std::atomic<bool>* out_of_time = nullptr);

} // namespace scan
