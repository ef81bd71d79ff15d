// SPDX-License-Identifier: GPL-3.0-or-later
// The option values that vornix-report and vornix-clean share, each checked as it is read: on a
// bad value the reader returns false with one line that names what would be valid.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cli_options {

// A hundred years is older than anything a file system holds.
constexpr int kMaxDays = 36500;

// "a, b, c".
std::string joined(const std::vector<std::string>& words);
// "auto" and the code of every language the program speaks.
std::vector<std::string> language_codes();

// Adds a category id of this machine's catalog to `ids`, once.
bool category(const std::string& id, std::vector<std::string>& ids, std::string& error);
// An existing absolute folder, normalised (no doubled or trailing slashes).
bool projects_root(const std::string& dir, std::string& root, std::string& error);
// A number of seconds above 0, as --timeout takes it.
bool timeout(const std::string& text, double& seconds, std::string& error);
bool language(const std::string& code, std::string& out, std::string& error);
// Whether the text is a whole number of days from 0 to kMaxDays.
bool is_days(const std::string& value);
// --older-than: a whole number of days from 0 to kMaxDays.
bool older_than(const std::string& value, int& days, std::string& error);
// A size in bytes: a number, optionally with a fraction, and a unit K, M, G or T (powers of 1024,
// as the program prints sizes; "KB", "KiB" and lower case mean the same). For --min-size.
bool size(const std::string& text, int64_t& bytes, std::string& error);

// How one program reads its command line (the arguments after its name).
// "-h", "--help" and "--version" set their flag and end the reading: nothing after them counts.
struct Grammar {
    bool& help;
    bool& version;
    std::function<bool(const std::string& arg)> flag; // takes an option without a value if it is one
    std::vector<std::string> with_value;              // the options followed by a value
    // The value of one of them, "--name value" or "--name=value": false with `error` when bad.
    std::function<bool(const std::string& name, const std::string& value, std::string& error)> value;
};

// Reads the arguments by the grammar: false, with one line in `error`, at an unknown option, a
// stray argument, a missing value or a bad one.
bool read(const std::vector<std::string>& args, const Grammar& grammar, std::string& error);

} // namespace cli_options
