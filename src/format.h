// SPDX-License-Identifier: GPL-3.0-or-later
// Short human-readable texts for sizes, counts, ages and dates, localised with
// the current language's separators and translations. Numbers are printed in the
// neutral "C" form first (the program runs with LC_NUMERIC "C").
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace fmt {

// Base 1024, units B KB MB GB TB PB; two decimals from MB upwards.
std::string bytes(int64_t n);
// The same with one decimal from MB upwards.
std::string bytes_short(int64_t n);
// bytes() of the amount with its sign always written: "+1.20 GB", "−300 KB", "0 B".
std::string bytes_change(int64_t n);
// Grouped integer, sign kept.
std::string count(int64_t n);
std::string files(int64_t n);
std::string seconds(double s);
// "just now", "3 d ago", ...; empty for 0.
std::string relative(time_t t);
// The same, aged as seen at `now` (relative(t) passes the current time).
std::string relative(time_t t, time_t now);
// The language's short local date; empty for 0.
std::string date(time_t t);

} // namespace fmt
