// SPDX-License-Identifier: GPL-3.0-or-later
#include "format.h"

#include "i18n.h"

#include <cmath>
#include <cstdio>

namespace fmt {

namespace {

const char* const UNITS[] = {"B", "KB", "MB", "GB", "TB", "PB"};

// Inserts the group separator so that digits come in threes from the right.
std::string group_digits(const std::string& digits, const char* separator) {
    if (!*separator || digits.size() < 4) return digits;
    size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    std::string out = digits.substr(0, first);
    for (size_t i = first; i < digits.size(); i += 3) out.append(separator).append(digits, i, 3);
    return out;
}

// A neutral number ("1234.5") with the language's separators; the integer part has no sign.
std::string localize_number(const std::string& text) {
    I18n::NumberFormat nf = I18n::instance().number_format();
    size_t point = text.find_first_of(".,");
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    std::string out = group_digits(text.substr(0, point), nf.group);
    if (!fraction.empty()) out.append(nf.decimal).append(fraction);
    return out;
}

std::string bytes_with(int64_t bytes, int decimals) {
    double value = bytes < 0 ? 0.0 : static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 5) {
        value *= 0.0009765625;
        ++unit;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", unit <= 1 ? 0 : decimals, value);
    return localize_number(buf) + " " + UNITS[unit];
}

struct AgeStep {
    double below; // seconds
    double unit;  // seconds
    const char* tmpl;
};

// Rounding lets minutes run up to 45 and hours up to 22 before the next unit takes over.
const AgeStep kAgeSteps[] = {
    {2700, 60, "%s min ago"},      {79200, 3600, "%s h ago"},        {518400, 86400, "%s d ago"},
    {2419200, 604800, "%s w ago"}, {28927800, 2629800, "%s mo ago"}, {HUGE_VAL, 31557600, "%s y ago"},
};

} // namespace

std::string bytes(int64_t n) {
    return bytes_with(n, 2);
}

std::string bytes_short(int64_t n) {
    return bytes_with(n, 1);
}

std::string bytes_change(int64_t n) {
    if (n == 0) return bytes(0);
    return (n > 0 ? "+" : "\u2212") + bytes(n > 0 ? n : -n);
}

std::string count(int64_t n) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
    if (buf[0] == '-') return "-" + localize_number(buf + 1);
    return localize_number(buf);
}

std::string files(int64_t n) {
    return I18n::instance().trnf("%s files", n, count(n).c_str());
}

std::string seconds(double s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%'.1f", s < 0 ? 0.0 : s);
    return std::string(buf) + " " + I18n::instance().tr("s");
}

std::string relative(time_t t) {
    return relative(t, std::time(nullptr));
}

std::string relative(time_t t, time_t now) {
    if (t == 0) return "";
    const I18n& i18n = I18n::instance();
    // In double, so that no time stamp can overflow the subtraction; whole seconds stay exact.
    double a = static_cast<double>(now) - static_cast<double>(t);
    if (a <= 44) return i18n.tr("just now");
    for (const AgeStep& step : kAgeSteps)
        if (a < step.below) {
            const int64_t n = std::llround(a / step.unit);
            return i18n.trnf(step.tmpl, n, count(n).c_str());
        }
    return "";
}

std::string date(time_t t) {
    if (t == 0) return "";
    struct tm parts;
    if (!localtime_r(&t, &parts)) return "";
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, I18n::instance().date_format(), &parts);
    return std::string(buf, n);
}

} // namespace fmt
