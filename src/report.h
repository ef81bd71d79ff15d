// SPDX-License-Identifier: GPL-3.0-or-later
// The headless report behind vornix-report: its command line, the window's scan run category by
// category without a display, and the output as translated tables or one JSON document. It reads
// the settings but never writes them, and it deletes nothing. One thread drives it.
#pragma once

#include "history.h"
#include "scan.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace report {

// Exit statuses.
constexpr int kOk = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;
constexpr int kTimedOut = 124;    // as timeout(1): something took longer than its limit
constexpr int kInterrupted = 130; // 128 + SIGINT, as a shell reports an interrupted program

struct Options {
    bool json = false;
    bool inside = false;                 // the tables list each item with its largest contents
    bool help = false;
    bool version = false;
    std::vector<std::string> categories; // ids, each once, in the order given; empty: all
    std::string projects_root;           // empty: the setting, else the home
    std::string language;                // empty: the setting, else the desktop's language
    double timeout = 0;                  // seconds for the whole report; 0: no overall limit
    int older_than_days = -1;            // -1: every item; else only those untouched longer
    bool record = false;                 // store the scan's snapshot in the history
    bool history = false;                // list the stored snapshots instead of scanning
    std::string compare;                 // "last", a number of days or a date YYYY-MM-DD; empty: none
};

// What the report's history needs from outside: where it is kept and the clock.
struct HistoryAccess {
    std::string folder;
    std::function<time_t()> now;
};

// Reads the arguments after the program name. On bad usage it returns false with a message
// that names what would be valid.
bool parse(const std::vector<std::string>& args, Options& options, std::string& error);

std::string help_text();

// The categories of this machine in table order, limited to `ids` unless that is empty.
std::vector<CategoryDef> chosen(const std::vector<std::string>& ids);

// Called with each category's position (from 1) and the count when the scan waits for it.
using Progress = std::function<void(size_t k, size_t n, const CategoryDef& def)>;

struct Scanned {
    std::vector<CatState> cats; // each with did_scan set, in catalog order
    bool interrupted = false;   // the cancel cut the scan short
    bool timed_out = false;     // a listing or a measurement took too long, or the time was up
    bool complete() const { return !interrupted && !timed_out; }
};

// Scans the definitions, in catalog order as the window does, until `cancel` or `out_of_time`
// reads true (see scan::run). Each scanned category is returned with did_scan set; the one the
// cancellation cut short keeps what it had measured; once the time is up, what was not measured
// is marked timed out and no further category starts. Both flags must live until the process
// ends.
Scanned scan_all(const std::vector<CategoryDef>& defs, const std::atomic<bool>& cancel,
                 const std::atomic<bool>* out_of_time, const Progress& progress);

// The progress a terminal shows: "[k/n] title" on one line that each category overwrites.
Progress terminal_progress(std::ostream& err);

// Keeps only the items untouched for more than `days` days at `now` (see age::older_than).
void keep_older(std::vector<CatState>& cats, int days, time_t now);

// A table per group of the categories that hold items, in the current language, then the totals:
// the window's grouping and totals (frame_model) over scanned categories; headed by the age limit
// when `older_than_days` is not -1; with a column of the change since `since` when that is given;
// with `inside`, each item below its category with its largest contents.
std::string tables(const std::vector<CatState>& cats, int older_than_days = -1,
                   const history::Comparison* since = nullptr, bool inside = false);
// One JSON document of every given category with its items; `complete` is false after a cancel
// or when something timed out.
// Text from the file system that is not valid UTF-8 becomes {"bytes_b64": "<its bytes in base64>"}.
// With `since`, the document, each category and each item gain "change" (bytes; for an item not
// in the earlier snapshot "new" and its size, or null below history::kMinItemSize). Each item
// holds its "largest" children (path, name, size, modified) and "largest_rest" (count, size).
std::string json(const std::vector<CatState>& cats, bool complete, int older_than_days = -1,
                 const history::Comparison* since = nullptr, const history::Snapshot* base = nullptr);
// Text from the file system in that document: valid UTF-8 as a string, anything else as
// {"bytes_b64": "<its bytes in base64>"}.
nlohmann::ordered_json bytes_value(const std::string& bytes);
// The same document as a value, for a program that adds its own members (vornix-clean).
nlohmann::ordered_json document(const std::vector<CatState>& cats, bool complete, int older_than_days = -1,
                                const history::Comparison* since = nullptr, const history::Snapshot* base = nullptr);

// The snapshot of `past` (oldest first) that a --compare value names at `now`; null when none.
const history::Snapshot* compared_with(const std::vector<history::Snapshot>& past, const std::string& value,
                                       time_t now);
// The stored snapshots as --history lists them, as text or JSON.
std::string history_text(const std::string& folder, const std::vector<history::Snapshot>& kept, bool as_json);

// The whole program: arguments after the program name in, exit status out. Progress goes to
// `err` only when `err_is_terminal`.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool err_is_terminal,
        const std::atomic<bool>& cancel, const HistoryAccess& history);
// The same with the history of this process's environment and the system clock.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool err_is_terminal,
        const std::atomic<bool>& cancel);

} // namespace report
