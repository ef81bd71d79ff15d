// SPDX-License-Identifier: GPL-3.0-or-later
// The one scan pipeline that the window and the headless report both run: categories listed
// under their time limit, the keep-newest rule, every entry measured under its own, several
// categories at once on as many threads as there are cores, results handed over in catalog
// order. Any thread may run it, holding no lock.
#pragma once

#include "catalog.h"
#include "item.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Lowers the calling thread's scheduling priority to nice 10 (Linux: this thread only).
void be_nice();

namespace scan {

// What the caller of run() is told and may add. Every member may be empty.
struct Callbacks {
    // On the thread that called run(), in catalog order, holding no lock of the scan's:
    // defs[index] is now the first category not handed over yet, the one its results wait for.
    std::function<void(size_t index)> turn;
    // defs[index] is done, items sorted largest first, timed_out and stopped set; the callback
    // may take them. False stops the scan (the caller's states were replaced, say).
    std::function<bool(size_t index, CatState& done)> publish;

    // On a scan thread, before anything else sees them. After a category's listing and its
    // evidence, before any entry is measured; it may change the items.
    std::function<void(CatState& listed)> listed;
    // After one entry is measured or marked timed out; other entries of its category may be
    // measured meanwhile.
    std::function<void(const CategoryDef& def, Item& measured)> measured;
};

// How a scan ended. Both false: every category was handed over whole.
struct Outcome {
    // The cancel (or a publish that declined) ended the scan before every category was handed
    // over whole. A cancel after the last result arrived leaves the scan whole.
    bool interrupted = false;
    // A listing or an entry took longer than its limit, or the overall time was up before every
    // category was listed.
    bool timed_out = false;
};

// How many listings and measurements a scan runs at once: one per core, at least four, so that
// a file system that hangs holds up only the entries it holds.
size_t width();

// Scans `defs` and hands each category over in order through `cb`: listed (120 s limit),
// project hits judged by their evidence, measured with their companions (45 s limit per entry;
// the entries of a category that has thousands go in runs to one guarded thread, each within
// its limit from the end of the one before) on up to width() threads, each at nice 10, while the
// next categories are listed and measured already, each measured entry that a running program uses marked as such (one look at /proc
// serves the scan; none after a cancel or once the time is up); then the kept versions marked,
// each age reference set and the entries sorted largest first. A listing or entry that takes longer than its limit
// is marked timed out (no size), and so is its category.
//
// Once `cancel` reads true no new entry is taken and every wait ends within a twentieth of a
// second; an entry the cancel may have cut short stays unmeasured (size -1, last). The
// categories are still handed over up to and including the first one left incomplete, and none
// after it. Once *out_of_time reads true (an overall deadline passed) no listing starts, what is
// still waited for and what was not started is marked timed out, the categories already being
// listed are handed over and none after them.
//
// What a listing or a measurement throws (std::bad_alloc, say) ends the scan: run() throws it
// once its threads have stopped.
//
// Detached listing and measuring jobs may read the flags after the call has returned, so they
// must live until the process ends.
Outcome run(const std::vector<CategoryDef>& defs, const std::atomic<bool>& cancel, const Callbacks& cb,
            const std::atomic<bool>* out_of_time = nullptr);

// Measures one entry again as run() does (with its companions, less the folders another row
// counts, under the same time limit) and sets its size, size_known, timed_out, modified and
// linked and largest: after a deletion that left part of it. Any thread; nothing cancels it.
void measure_again(Item& item, const CategoryDef& def);

// run() over cs.def alone, filling cs.items, cs.timed_out and cs.stopped. False when the cancel may have
// cut the result short.
bool scan_category(CatState& cs, const std::atomic<bool>& cancel,
                   const std::atomic<bool>* out_of_time = nullptr);

} // namespace scan
