#include "scan.h"

#include "scanner.h"

#include <algorithm>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

constexpr double kListSeconds = 120.0;
constexpr double kMeasureSeconds = 45.0;
constexpr size_t kMeasureThreads = 6;

// Sum of the sizes above 0 of the items that pass `counts`.
template <class Pred>
int64_t sum_positive(const std::vector<Item>& items, Pred counts) {
    int64_t sum = 0;
    for (const Item& it : items)
        if (it.size > 0 && counts(it)) sum += it.size;
    return sum;
}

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

// The newest version is the one to keep: the greatest name, the first of equal ones.
void mark_newest(std::vector<Item>& items) {
    if (items.empty()) return;
    Item* best = &items.front();
    for (Item& it : items)
        if (natural_less(best->name, it.name)) best = &it;
    best->safety = SafetyLevel::Risky;
    best->keep_hint = true;
}

std::vector<Item> items_from(std::vector<ScannedInfo>& list, SafetyLevel safety) {
    std::vector<Item> items;
    items.reserve(list.size());
    for (ScannedInfo& info : list) {
        Item it;
        it.path = std::move(info.path);
        it.name = std::move(info.name);
        it.detail = std::move(info.detail);
        it.modified = info.modified;
        it.safety = safety;
        items.push_back(std::move(it));
    }
    return items;
}

// Up to six threads take the next unmeasured index until none is left or the scan is
// cancelled. Each item is written only by the thread that took it, and the vector keeps
// its length, so the items need no lock. Returns whether the cancel cut the measuring short.
bool measure_all(std::vector<Item>& items, const std::atomic<bool>& cancel, scan::Observer* observer) {
    std::atomic<size_t> next{0};
    std::atomic<bool> cut{false};
    auto measure_some = [&] {
        be_nice();
        for (size_t k = next++; k < items.size() && !cancel; k = next++) {
            scanner::Measure m = scanner::measure_guarded(items[k].path, kMeasureSeconds, &cancel);
            // A walk that saw the cancel returned what it had summed until then.
            if (cancel) cut = true;
            items[k].size = m.bytes;
            items[k].size_known = true;
            items[k].timed_out = m.timed_out;
            if (m.newest_mtime > items[k].modified) items[k].modified = m.newest_mtime;
            if (observer) observer->measured(items[k]);
        }
    };
    std::vector<std::thread> threads;
    const size_t count = std::min(kMeasureThreads, std::max<size_t>(1, items.size()));
    try {
        while (threads.size() < count) threads.emplace_back(measure_some);
    } catch (const std::system_error&) {
        if (threads.empty()) measure_some(); // no thread to spare: measure on this one
    }
    for (std::thread& t : threads) t.join();
    return cut || std::any_of(items.begin(), items.end(), [](const Item& it) { return !it.size_known; });
}

} // namespace

int64_t CatState::total_size() const {
    return sum_positive(items, [](const Item&) { return true; });
}

int64_t CatState::safe_size() const {
    return sum_positive(items, [](const Item& it) { return it.safety == SafetyLevel::Safe; });
}

CatState unscanned(const CategoryDef& def) {
    CatState cs;
    cs.def = def;
    return cs;
}

void be_nice() { setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10); }

bool natural_less(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            size_t a_end = digits_end(a, i), b_end = digits_end(b, j);
            size_t a_start = skip_zeros(a, i, a_end), b_start = skip_zeros(b, j, b_end);
            size_t a_len = a_end - a_start, b_len = b_end - b_start;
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
    return a.size() - i < b.size() - j;
}

namespace scan {

void scan_category(CatState& cs, const std::atomic<bool>& cancel, Observer* observer) {
    std::vector<ScannedInfo> list = scanner::list_guarded(cs.def, kListSeconds, &cancel);
    // A listing that saw the cancel holds what it had found until then.
    const bool listing_cut = cancel;
    cs.items = items_from(list, cs.def.safety);
    if (cs.def.keep_newest) mark_newest(cs.items);
    if (observer) observer->listed(cs.items.size());
    cs.stopped = measure_all(cs.items, cancel, observer) || listing_cut;
    // Unmeasured items (-1) end up last.
    std::stable_sort(cs.items.begin(), cs.items.end(), [](const Item& a, const Item& b) { return a.size > b.size; });
}

} // namespace scan
