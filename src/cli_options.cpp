// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_options.h"

#include "catalog.h"
#include "deletion_guard.h"
#include "i18n.h"
#include "strutil.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

namespace cli_options {

// The separator goes in only once something precedes the word, so an empty list gives an empty
// string.
std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : ", ") + w;
    return out;
}

std::vector<std::string> language_codes() {
    std::vector<std::string> codes{"auto"};
    for (const LanguageInfo& lang : I18n::available()) codes.push_back(lang.code);
    return codes;
}

bool category(const std::string& id, std::vector<std::string>& ids, std::string& error) {
    const std::vector<std::string> known = catalog::known_ids();
    if (std::find(known.begin(), known.end(), id) == known.end()) {
        error = "unknown category '" + id + "'; valid ids: " + joined(known);
        return false;
    }
    // A repeated id still succeeds and keeps its first position.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    return true;
}

// The order of the checks matters: dir[0] is read only from a non-empty string, and st only after
// stat has filled it. stat follows links, so a link to a folder passes.
bool projects_root(const std::string& dir, std::string& root, std::string& error) {
    struct stat st;
    const char* problem = dir.empty() || dir[0] != '/'  ? "--projects-root needs an absolute path: '"
                          : stat(dir.c_str(), &st) != 0 ? "--projects-root: no such folder: '"
                          : !S_ISDIR(st.st_mode)        ? "--projects-root: not a folder: '"
                                                        : nullptr;
    if (problem) {
        error = problem + dir + "'";
        return false;
    }
    // The search joins names with "/": doubled or trailing ones would show in every path found.
    root = deletion_guard::normalize(dir);
    return true;
}

bool timeout(const std::string& text, double& seconds, std::string& error) {
    char* end = nullptr;
    errno = 0;
    const double value = text.empty() ? 0 : std::strtod(text.c_str(), &end);
    // The empty text is tested first because end is still null then. *end catches trailing text
    // such as "5s", isfinite refuses "inf" and "nan", and "1e3" passes as 1000.
    if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value) || value <= 0) {
        error = "--timeout needs a number of seconds above 0: '" + text + "'";
        return false;
    }
    seconds = value;
    return true;
}

bool language(const std::string& code, std::string& out, std::string& error) {
    const std::vector<std::string> codes = language_codes();
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) {
        error = "unknown language '" + code + "'; valid codes: " + joined(codes);
        return false;
    }
    out = code;
    return true;
}

// The length and digit tests come before std::stoi, so it converts at most 99999 and can neither
// throw nor overflow. "00030" passes as 30; "36501" is refused.
bool is_days(const std::string& value) {
    return !value.empty() && value.size() <= 5 &&
           value.find_first_not_of("0123456789") == std::string::npos && std::stoi(value) <= kMaxDays;
}

bool older_than(const std::string& value, int& days, std::string& error) {
    if (!is_days(value)) {
        error =
            "--older-than needs a number of days from 0 to " + std::to_string(kMaxDays) + ": '" + value + "'";
        return false;
    }
    days = std::stoi(value);
    return true;
}

namespace {

// The power of 1024 a unit names, or -1 when it is none.
int power_of(std::string unit) {
    // toupper is undefined for negative values, so each char goes through unsigned char first.
    std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return std::toupper(c); });
    static const std::string kUnits = "BKMGT";
    if (unit.empty()) return 0;
    if (unit.size() > 1 && (unit.substr(1) == "B" || unit.substr(1) == "IB")) unit.resize(1);
    // The position in kUnits is the power: B gives 0, K 1, T 4. A unit still longer than one
    // letter here is refused.
    const size_t at = unit.size() == 1 ? kUnits.find(unit[0]) : std::string::npos;
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

} // namespace

// Splits the text at the first character that is neither a digit nor a dot. "1.5G" becomes 1.5 and
// power 3, so 1610612736 bytes; "-5M" has no number part and is refused.
bool size(const std::string& text, int64_t& bytes, std::string& error) {
    const size_t unit_at = text.find_first_not_of("0123456789.");
    const std::string number = text.substr(0, unit_at);
    // The npos case needs its own branch, since substr(npos) would throw; no unit then counts as
    // bytes.
    const int power = power_of(unit_at == std::string::npos ? "" : text.substr(unit_at));
    char* end = nullptr;
    const double value = number.empty() || number == "." ? -1 : std::strtod(number.c_str(), &end);
    const double scaled = value * std::pow(1024.0, power);
    // value < 0 is tested before *end because end stays null when strtod was not called. *end
    // refuses "1.2.3", where strtod stops at the second dot. The 9.0e18 limit lies below the
    // int64_t maximum of about 9.22e18, so the rounding below cannot overflow.
    if (power < 0 || value < 0 || *end != '\0' || !(scaled < 9.0e18)) {
        error = "--min-size needs a size such as 500M or 2G (units K, M, G, T): '" + text + "'";
        return false;
    }
    bytes = static_cast<int64_t>(std::llround(scaled));
    return true;
}

// Works from left to right and stops at the first problem, so values handed over before it stay
// set. A bad argument ahead of --help is therefore still an error.
bool read(const std::vector<std::string>& args, const Grammar& grammar, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help" || arg == "--version") {
            (arg == "--version" ? grammar.version : grammar.help) = true;
            return true;
        }
        if (grammar.flag(arg)) continue;
        // Only "--" options are split, at the first "=": "--projects-root=/a=b" yields "/a=b".
        const size_t eq = su::starts_with(arg, "--") ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, eq);
        if (std::find(grammar.with_value.begin(), grammar.with_value.end(), name) ==
            grammar.with_value.end()) {
            error = (su::starts_with(arg, "-") ? "unknown option '" : "unexpected argument '") + arg + "'";
            return false;
        }
        if (eq == std::string::npos && i + 1 == args.size()) {
            error = name + " needs a value";
            return false;
        }
        // The separate form takes the next argument even if it starts with "-", and ++i keeps the
        // loop from reading it again. "--name=" passes an empty value on to the reader.
        const std::string value = eq == std::string::npos ? args[++i] : arg.substr(eq + 1);
        if (!grammar.value(name, value, error)) return false;
    }
    return true;
}

} // namespace cli_options
