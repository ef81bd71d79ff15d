// The headless report behind vornix-report: its command line, the window's scan run category by
// category without a display, and the output as translated tables or one JSON document. It reads
// the settings but never writes them, and it deletes nothing. One thread drives it.
#pragma once

#include "scan.h"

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
    bool help = false;
    bool version = false;
    std::vector<std::string> categories; // ids, each once, in the order given; empty: all
    std::string projects_root;           // empty: the setting, else the home
    std::string language;                // empty: the setting, else the desktop's language
    double timeout = 0;                  // seconds for the whole report; 0: no overall limit
    int older_than_days = -1;            // -1: every item; else only those untouched longer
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

// Keeps only the items untouched for more than `days` days at `now` (see age::older_than).
void keep_older(std::vector<CatState>& cats, int days, time_t now);

// A table per group of the categories that hold items, in the current language, then the totals:
// the window's grouping and totals (frame_model) over scanned categories; headed by the age limit
// when `older_than_days` is not -1.
std::string tables(const std::vector<CatState>& cats, int older_than_days = -1);
// One JSON document of every given category with its items; `complete` is false after a cancel
// or when something timed out.
// Text from the file system that is not valid UTF-8 becomes {"bytes_b64": "<its bytes in base64>"}.
std::string json(const std::vector<CatState>& cats, bool complete, int older_than_days = -1);

// The whole program: arguments after the program name in, exit status out. Progress goes to
// `err` only when `err_is_terminal`.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool err_is_terminal,
        const std::atomic<bool>& cancel);

} // namespace report
