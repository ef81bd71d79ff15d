// SPDX-License-Identifier: GPL-3.0-or-later
// The records a scan fills and everything after it reads: one entry of a category (Item) and
// one category as the application knows it (CatState). Plain data, with the few sums and the
// change stamp that belong to it; any thread, under whatever lock guards the copy it reads.
#pragma once

#include "catalog.h"
#include "evidence.h"
#include "hardlinks.h"
#include "inside.h"
#include "lineage.h"

#include <cstdint>
#include <ctime>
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
    bool timed_out = false; // its measurement took too long: size stays -1, which is no size at all
    SafetyLevel safety = SafetyLevel::Safe;
    bool keep_hint = false; // kept: the newest version of a keep-newest category, or the one in use
    bool current_version = false; // the version a version manager names as in use (kept too)
    std::string pinned_by; // the project (display form) whose own file pins this version (kept too)
    bool selected = false;
    bool kept_by_user = false; // on the user's keep list, or below a path on it
    std::vector<Evidence> evidence; // project hits: the reasons for their safety
    std::string in_use_by;          // "NAME (PID)" of a program of the user that uses it, else ""
    bool in_use_known = false;      // false: /proc could not tell whether anything uses it
    // A pre-check found that its deletion would be refused now (in use, a file inside immutable):
    // it is not counted in what a deletion of the selection frees.
    bool refused = false;
    // Files beside the item that belong to it (an emulator's NAME.ini): measured with it and
    // deleted after it, in display form.
    std::vector<std::string> companions;
    // The time the item's age counts from: its newest change, or for a project hit the newest
    // change of its project outside the hits; 0 when unknown (never chosen by age).
    time_t age_reference = 0;
    // Files inside that also have links outside (null: none), for what a deletion frees:
    // see hardlinks::frees.
    std::shared_ptr<const hardlinks::Linked> linked;
    // Its largest direct children, from the walk that measured it (null: a file, or not
    // measured); shared by copies, never changed.
    std::shared_ptr<const inside::Largest> largest;
    // The way to the item and to each companion as the scan saw it: the deletion refuses an
    // item whose way has changed since.
    lineage::Lineage seen;
    std::vector<lineage::Lineage> companions_seen;
};

// Never ticked by a command that selects many: a version kept for the user, or what the user keeps.
inline bool kept(const Item& it) { return it.keep_hint || it.kept_by_user; }

// How far the scan of one category has come, while it runs.
struct ScanProgress {
    size_t found = 0;    // entries listed
    size_t measured = 0; // of those, measured
    int64_t bytes = 0;   // the sizes above 0 measured so far
};

// A number that no call has returned before in this process; any thread.
uint64_t new_items_stamp();

// One category as the application knows it.
struct CatState {
    CategoryDef def;
    std::vector<Item> items; // largest first
    bool scanning = false;
    bool did_scan = false;
    bool stopped = false;   // a cancel cut its listing or measuring short: what it holds is a part
    bool timed_out = false; // its listing or the measurement of an item took too long
    ScanProgress progress;  // while it is being scanned
    // Tells sums kept from the items (see frame_model::KeptSums) whether they are still those of
    // the items: whoever changes the items in place or replaces them calls items_changed(). A
    // new state has a stamp no other has had; a copy keeps it, as it keeps the items.
    uint64_t items_stamp = new_items_stamp();
    void items_changed() { items_stamp = new_items_stamp(); }

    // Sum of the item sizes above 0.
    int64_t total_size() const;
    // The same over the items marked Safe (a kept newest version is Risky).
    int64_t safe_size() const;
};

// A category that no scan has reached yet.
CatState unscanned(const CategoryDef& def);
