// SPDX-License-Identifier: GPL-3.0-or-later
#include "strutil.h"

namespace su {

namespace {

// Takes byte strings apart without using the locale: letter case and digits are ASCII only, and
// other bytes pass through or are compared as they are. The path functions share one rule for
// trailing slashes and then split at the last slash left. The UTF-8 check and the repair both step
// through the text with the same sequence test, so text that was repaired passes the check.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// End of the run of digits starting at i.
size_t digits_end(const std::string& s, size_t i) {
    while (i < s.size() && is_digit(s[i])) ++i;
    return i;
}

// Start of the run [i, end) without its leading zeros, keeping at least one digit.
size_t skip_zeros(const std::string& s, size_t i, size_t end) {
    while (i + 1 < end && s[i] == '0') ++i;
    return i;
}

// Length of the sequence a lead byte opens; 0 for a byte that cannot lead.
int seq_len(unsigned char c) {
    if (c < 0x80) return 1;
    if (c >= 0xC0 && c <= 0xDF) return 2;
    if (c >= 0xE0 && c <= 0xEF) return 3;
    if (c >= 0xF0 && c <= 0xF7) return 4;
    // Continuation bytes (0x80 to 0xBF) and 0xF8 to 0xFF end up here.
    return 0;
}

// Length of the well-formed sequence at pos, or 0 when none starts there.
int valid_seq_at(const std::string& s, std::size_t pos) {
    int n = seq_len(static_cast<unsigned char>(s[pos]));
    // A sequence cut off by the end of the text is rejected before its missing bytes would be
    // read.
    if (n == 0 || pos + n > s.size()) return 0;
    for (int k = 1; k < n; ++k) {
        unsigned char c = static_cast<unsigned char>(s[pos + k]);
        if (c < 0x80 || c > 0xBF) return 0;
    }
    return n;
}

// End of the text once trailing slashes are dropped; the first byte always stays.
std::size_t end_without_slashes(const std::string& path) {
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    return end;
}

} // namespace

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    return s;
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r\n") + 1 - a);
}

bool ends_with(const std::string& text, const std::string& suffix) {
    // The size test comes first because the unsigned subtraction below would wrap for a suffix
    // longer than the text.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string basename_of(const std::string& path) {
    if (path == "/") return "/";
    if (path.empty()) return "";
    std::size_t end = end_without_slashes(path);
    // For "/usr/lib//", end is 8 and the search back from index 7 finds the slash at 4, which
    // leaves "lib".
    std::size_t slash = path.rfind('/', end - 1);
    if (slash == std::string::npos) return path.substr(0, end);
    return path.substr(slash + 1, end - slash - 1);
}

std::string parent_of(const std::string& path) {
    if (path.empty() || path == "/") return "";
    std::size_t end = end_without_slashes(path);
    std::size_t slash = path.rfind('/', end - 1);
    if (slash == std::string::npos) return "";
    // In "/usr" the slash found is the root itself; the substr below would return "" for it.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool is_dot_or_dotdot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

std::string join_path(const std::string& base, const std::string& tail) {
    if (base.empty()) return tail;
    if (tail.empty()) return base;
    // Only a slash at the end of base is taken into account: "a" and "/b" give "a//b".
    if (base.back() == '/') return base + tail;
    return base + "/" + tail;
}

std::string extension_of(const std::string& name) {
    std::size_t dot = name.rfind('.');
    // A dot in first or last place opens no extension, so "name." gives "", while "a.tar.gz" gives
    // "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
    return lower_ascii(name.substr(dot + 1));
}

std::string truncate_utf8(const std::string& text, std::size_t max) {
    if (text.size() <= max) return text;
    // The text is longer than max here, so text[cut] exists. With the bytes 61 C3 A9 and max 2,
    // byte 2 is a continuation, so cut moves back to 1 and the whole character is dropped.
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

bool is_valid_utf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        int n = valid_seq_at(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string sanitize_utf8(const std::string& text) {
    if (is_valid_utf8(text)) return text;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        int n = valid_seq_at(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Moving on by a single byte keeps whatever valid text follows: E2 82 41 becomes two
            // U+FFFD and then "A".
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

bool natural_less(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            size_t a_end = digits_end(a, i), b_end = digits_end(b, j);
            size_t a_start = skip_zeros(a, i, a_end), b_start = skip_zeros(b, j, b_end);
            size_t a_len = a_end - a_start, b_len = b_end - b_start;
            // Without leading zeros the longer run is the larger number, so 9 sorts before 10.
            // Nothing is converted to an integer, so runs of any length compare without overflow.
            if (a_len != b_len) return a_len < b_len;
            int c = a.compare(a_start, a_len, b, b_start, b_len);
            if (c != 0) return c < 0;
            i = a_end;
            j = b_end;
        } else if (a[i] != b[j]) {
            // Signed bytes: UTF-8 lead bytes and other high bytes sort before ASCII.
            return static_cast<signed char>(a[i]) < static_cast<signed char>(b[j]);
        } else {
            ++i;
            ++j;
        }
    }
    // At least one string is used up, and the one with less left sorts first. "007" and "7" both
    // have nothing left, so neither is less than the other and a sort treats them as equivalent.
    return a.size() - i < b.size() - j;
}

} // namespace su
