// SPDX-License-Identifier: GPL-3.0-or-later
// What is inside a measured folder: its largest direct children (folders and files, each with
// everything below it) and what the others add up to, kept in bounded memory while the
// measuring walk meets them in any order, and the texts that show them. Plain values; any
// thread, one thread per object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace inside {

// How many children a row shows.
constexpr size_t kShown = 10;

// One direct child of a measured folder.
struct Child {
    std::string name;  // as the file system gave it
    int64_t bytes = 0; // allocated, everything below it, its hard links once
    time_t newest = 0; // newest change below it (its own included); 0 when unknown
};

// The largest `keep` children seen so far, largest first (equal sizes by name, so that the
// order never depends on the order of the walk), and the count and sum of the others.
class Largest {
  public:
    explicit Largest(size_t keep = kShown) : m_keep(keep) {}

    void add(Child child);
    // Takes in the children another walker of the same folder met.
    void absorb(Largest&& other);
    // Leaves out the child `name` of `bytes` (a folder another row counts): dropped from the
    // list, or from the rest when it is not on it.
    void remove(const std::string& name, int64_t bytes);
    // Keeps at most `keep` on the list, the others going to the rest.
    void trim(size_t keep);

    const std::vector<Child>& top() const { return m_top; }
    size_t rest_count() const { return m_rest_count; }
    int64_t rest_bytes() const { return m_rest_bytes; }
    bool empty() const { return m_top.empty() && m_rest_count == 0; }
    bool operator==(const Largest& o) const;

  private:
    void to_rest(const Child& c);

    size_t m_keep;
    std::vector<Child> m_top; // at most m_keep, in order
    size_t m_rest_count = 0;
    int64_t m_rest_bytes = 0;
};

// Orders children as the list shows them: larger first, then by name.
bool before(const Child& a, const Child& b);

// The whole percent of `whole` that `part` is, rounded; 0 when the whole is not above 0.
int64_t percent(int64_t part, int64_t whole);
// "40 %" in the current language's digits.
std::string share_text(int64_t part, int64_t whole);
// "and 12 more · 3.20 MB", for the children that the list leaves out.
std::string rest_text(const Largest& l);
// The child's size, share of `whole` and age, joined as the tables print them.
std::string line_of(const Child& c, int64_t whole);

} // namespace inside
