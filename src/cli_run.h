// SPDX-License-Identifier: GPL-3.0-or-later
// What vornix-report and vornix-clean share around their work: the settings as the window reads
// them, writing the output (a reader that went away ends the program quietly), the overall time
// limit and the progress line on a terminal. One thread drives a program; the timer has its own.
#pragma once

#include "settings.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>

namespace cli_run {

constexpr int kFailure = 1;

// What Ctrl+C (and SIGTERM) does to a program.
enum class Interrupts {
    SecondEnds, // the first raises the flag, a second ends the program at once
    EachStops,  // every one raises the flag, and none ends the program: work begun is finished
};

// Sets the process up as the command-line programs want it: the interrupts raise the returned
// flag (which lives until the process ends, as detached jobs read it), a reader that goes away
// (| head) makes writes fail with EPIPE instead of killing the program, messages follow the
// user's locale and numbers keep the neutral form (the formatters localise them). Call it first.
const std::atomic<bool>& start_process(Interrupts interrupts);

// The settings as the window would read them; the store is only read, never saved.
const Settings& fresh_settings();

// Writes `text` and flushes it: 0, or the errno of the write that failed. errno is read at once,
// since whatever comes after (a warning on `err`) may change it, and a stream that failed does not
// try again.
int emit(std::ostream& out, const std::string& text);

// The exit status of a program whose output `emit` wrote: `status`, or kFailure after a failed
// write (said on `err` unless the reader went away, as with | head).
int finish(const char* program, int write_error, std::ostream& err, int status);

// "[k/n] text" over the line before, and the empty line that ends the progress.
void progress_line(std::ostream& err, size_t k, size_t n, const std::string& text);
void clear_line(std::ostream& err);

// Terminal columns: wide (East Asian) characters take two, combining marks none.
size_t columns(const std::string& text);
// The text filled with spaces to `width` columns, on the left when `right`.
std::string padded(const std::string& text, size_t width, bool right);

// Raises the flag once `seconds` have passed, unless the run has ended before: one run at a
// time, and a later one never sees an earlier one's deadline. No limit for 0 seconds.
class Deadline {
  public:
    Deadline(double seconds, std::atomic<bool>& flag);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

  private:
    struct State {
        std::mutex m;
        std::condition_variable cv;
        uint64_t generation = 0;
    };
    // Never freed: a timer thread may still wake while the process exits.
    static State& state();
};

// The program's own out-of-time flag; listing and measuring jobs may read it until the process ends.
std::atomic<bool>& out_of_time_flag();

} // namespace cli_run
