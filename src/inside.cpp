// SPDX-License-Identifier: GPL-3.0-or-later
#include "inside.h"

#include "format.h"
#include "i18n.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace inside {

// Splits a folder's children into a bounded, sorted list and a running remainder, then words both
// for display. add() is the way in: a child too small for the list, or pushed off it by a larger
// one, goes through to_rest() and survives only as part of a count and a sum. As the remainder
// holds no names, remove() has to rely on the caller for the size it takes away.
bool before(const Child& a, const Child& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    return a.name < b.name;
}

void Largest::to_rest(const Child& c) {
    ++m_rest_count;
    m_rest_bytes += std::max<int64_t>(c.bytes, 0);
}

void Largest::add(Child child) {
    // With a limit of 3 and sizes 9, 5 and 2 listed, a 1 goes to the rest, while a 4 pushes the 2
    // there. The zero test comes first because back() on an empty list is undefined.
    if (m_top.size() == m_keep && (m_keep == 0 || !before(child, m_top.back()))) {
        to_rest(child);
        return;
    }
    if (m_top.size() == m_keep) {
        to_rest(m_top.back());
        m_top.pop_back();
    }
    m_top.insert(std::upper_bound(m_top.begin(), m_top.end(), child, before), std::move(child));
}

void Largest::absorb(Largest&& other) {
    m_rest_count += other.m_rest_count;
    m_rest_bytes += other.m_rest_bytes;
    for (Child& c : other.m_top) add(std::move(c));
    // Emptied, so that absorbing the same object again adds nothing twice.
    other = Largest(other.m_keep);
}

void Largest::remove(const std::string& name, int64_t bytes) {
    auto it = std::find_if(m_top.begin(), m_top.end(), [&](const Child& c) { return c.name == name; });
    if (it != m_top.end()) {
        m_top.erase(it);
    } else if (m_rest_count > 0) {
        --m_rest_count;
        m_rest_bytes = std::max<int64_t>(m_rest_bytes - std::max<int64_t>(bytes, 0), 0);
    }
}

void Largest::trim(size_t keep) {
    while (m_top.size() > keep) {
        to_rest(m_top.back());
        m_top.pop_back();
    }
    // The limit can only shrink, since children already merged into the rest cannot return to the
    // list.
    m_keep = std::min(m_keep, keep);
}

bool Largest::operator==(const Largest& o) const {
    if (m_top.size() != o.m_top.size() || m_rest_count != o.m_rest_count || m_rest_bytes != o.m_rest_bytes)
        return false;
    for (size_t i = 0; i < m_top.size(); ++i)
        if (m_top[i].name != o.m_top[i].name || m_top[i].bytes != o.m_top[i].bytes ||
            m_top[i].newest != o.m_top[i].newest)
            return false;
    return true;
}

int64_t percent(int64_t part, int64_t whole) {
    if (whole <= 0) return 0;
    // Multiplying as double avoids overflowing int64_t. Halves round up: 1 of 200 is 0.5 and gives
    // 1.
    return std::llround(static_cast<double>(std::max<int64_t>(part, 0)) * 100.0 / static_cast<double>(whole));
}

std::string share_text(int64_t part, int64_t whole) { return fmt::count(percent(part, whole)) + " %"; }

std::string rest_text(const Largest& l) {
    const auto n = static_cast<int64_t>(l.rest_count());
    return I18n::instance().trnf("and %s more · %s", n, fmt::count(n).c_str(), fmt::bytes(l.rest_bytes()).c_str());
}

std::string line_of(const Child& c, int64_t whole) {
    std::string line = fmt::bytes(c.bytes) + " · " + share_text(c.bytes, whole);
    const std::string age = fmt::relative(c.newest);
    return age.empty() ? line : line + " · " + age;
}

} // namespace inside
