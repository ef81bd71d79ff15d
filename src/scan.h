// The scan's records and the work of scanning one category: listing under its time limit,
// the keep-newest rule, measuring on up to six threads and the largest-first order. Shared by
// the window's scan thread and the headless report; any thread may call it, holding no lock.
#pragma once

#include "catalog.h"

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
    bool timed_out = false; // its measuring took longer than allowed: the size says nothing
    SafetyLevel safety = SafetyLevel::Safe;
    bool keep_hint = false; // newest version of a keep-newest category
    bool selected = false;
};

// How far the scan of one category has come, while it runs.
struct ScanProgress {
    size_t found = 0;    // entries listed
    size_t measured = 0; // of those, measured
    int64_t bytes = 0;   // the sizes above 0 measured so far
};

// One category as the application knows it.
struct CatState {
    CategoryDef def;
    std::vector<Item> items; // largest first
    bool scanning = false;
    bool did_scan = false;
    bool stopped = false; // a cancel cut its listing or measuring short: what it holds is a part
    ScanProgress progress;

    // Sum of the item sizes above 0.
    int64_t total_size() const;
    // The same over the items marked Safe (a kept newest version is Risky).
    int64_t safe_size() const;
};

// A category that no scan has reached yet.
CatState unscanned(const CategoryDef& def);

// Lowers the calling thread's scheduling priority to nice 10 (Linux: this thread only).
void be_nice();
// Version-aware byte-string order: 9 < 10, 30.0.3 < 34.0.0, "007" equals "7".
bool natural_less(const std::string& a, const std::string& b);

namespace scan {

// Told what the scan of one category does as it goes: after the listing, then once per measured
// entry. The measuring helpers call `measured` at the same time from several threads.
class Observer {
public:
    virtual ~Observer() = default;
    virtual void listed(size_t found) = 0;
    virtual void measured(const Item& item) = 0;
};

// Fills cs.items for cs.def: listed (120 s limit), keep-newest marked, measured (45 s limit per
// entry, at most six threads, each at nice 10) and sorted largest first; unmeasured entries of a
// cancelled scan keep size -1 and come last, and cs.stopped tells that the cancel cut the category
// short; an entry whose measuring ran out of time has timed_out set. Detached listing and
// measuring jobs may read `cancel` after the call has returned, so the flag must live until the
// process ends.
void scan_category(CatState& cs, const std::atomic<bool>& cancel, Observer* observer = nullptr);

} // namespace scan
