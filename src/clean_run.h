// SPDX-License-Identifier: GPL-3.0-or-later
// The program behind vornix-clean: its command line, the window's scan without a display, what it
// picks (clean_selection), the dry run or the question, then the window's careful deletion item by
// item under the home's deletion lock, and what went, what stayed and why, as text or JSON.
// One thread drives it.
#pragma once

#include "clean_selection.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace clean_run {

// Exit statuses.
constexpr int kOk = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;
constexpr int kStayed = 3;        // some chosen items could not be deleted
constexpr int kTimedOut = 124;    // as timeout(1)
constexpr int kInterrupted = 130; // 128 + SIGINT

struct Options {
    bool json = false;
    bool help = false;
    bool version = false;
    bool yes = false;                    // delete without asking; without it, a dry run or the question
    std::vector<std::string> categories; // ids, each once; empty: all
    std::string projects_root;           // empty: the setting, else the home
    std::string language;                // empty: the setting, else the desktop's language
    double timeout = 0;                  // seconds for the whole run; 0: no limit
    clean_selection::Filter filter;
};

// Reads the arguments after the program name. On bad usage it returns false with one line that
// names what would be valid.
bool parse(const std::vector<std::string>& args, Options& options, std::string& error);

std::string help_text();

// What the program takes from outside.
struct Access {
    std::string home;           // the home it cleans: the catalog's
    std::string history_folder; // the history of scans
    std::function<time_t()> now;
    uid_t user = 0; // whom it runs as; a home another user owns is refused
};

// Where it talks. `answer` is the terminal the question is read from: null when standard input
// and output are not both a terminal, and then it never asks.
struct Streams {
    std::ostream& out;
    std::ostream& err;
    std::istream* answer = nullptr;
    bool err_is_terminal = false; // progress goes to err only then
};

// The whole program: arguments after the program name in, exit status out. `cancel` stops the
// scan at once and the deletion after the item it is on; it must live until the process ends.
int run(const std::vector<std::string>& args, const Streams& streams, const std::atomic<bool>& cancel,
        const Access& access);
// The same with this process's home, history folder, clock and user.
int run(const std::vector<std::string>& args, const Streams& streams, const std::atomic<bool>& cancel);

} // namespace clean_run
