#include "scan.h"

#include "age.h"
#include "evidence.h"
#include "in_use.h"
#include "paths.h"
#include "scanner.h"
#include "strutil.h"
#include "versions.h"

#include <algorithm>
#include <sys/resource.h>
#include <sys/stat.h>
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
        it.companions = std::move(info.companions);
        items.push_back(std::move(it));
    }
    return items;
}

bool is_real_dir(const std::string& path) {
    struct stat st;
    return lstat(to_scan_path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry with its companions, less the folders inside it that another row counts. `ending`
// takes the worst of the walks' endings: Done only when every one of them finished; after the
// first that did not, the rest are not started, as the sum would be thrown away.
scanner::Measure measure_entry(const Item& it, const CategoryDef& def, const std::atomic<bool>& cancel,
                               const std::atomic<bool>* out_of_time, scanner::Ending& ending) {
    auto walk = [&](const std::string& path) {
        if (ending != scanner::Ending::Done) return scanner::Measure{};
        scanner::Ending e = scanner::Ending::TimedOut;
        const scanner::Measure m = scanner::measure_guarded(path, kMeasureSeconds, &cancel, out_of_time, &e);
        ending = std::max(ending, e);
        return m;
    };
    ending = scanner::Ending::Done;
    scanner::Measure m = walk(it.path);
    for (const std::string& companion : it.companions) {
        scanner::Measure c = walk(companion);
        m.bytes += c.bytes;
        m.newest_mtime = std::max(m.newest_mtime, c.newest_mtime);
    }
    for (const std::string& name : def.measured_elsewhere) {
        const std::string inner = su::join_path(it.path, name);
        if (is_real_dir(inner)) m.bytes -= walk(inner).bytes;
    }
    m.bytes = std::max<int64_t>(m.bytes, 0);
    return m;
}

// Measures one item. One that took too long, or was not started because the time was up, is
// marked timed out; one that the cancel may have cut short stays unmeasured, and the result is false.
bool measure_item(Item& item, const CategoryDef& def, const std::atomic<bool>& cancel,
                  const std::atomic<bool>* out_of_time) {
    scanner::Ending ending = scanner::Ending::TimedOut;
    scanner::Measure m;
    if (!(out_of_time && *out_of_time)) m = measure_entry(item, def, cancel, out_of_time, ending);
    // A walk that saw the cancel may have stopped early; one that ended before it is whole.
    if (ending == scanner::Ending::Done && cancel) ending = scanner::Ending::Cancelled;
    switch (ending) {
    case scanner::Ending::Done:
        item.size = m.bytes;
        item.size_known = true;
        if (m.newest_mtime > item.modified) item.modified = m.newest_mtime;
        return true;
    case scanner::Ending::TimedOut:
        item.timed_out = true;
        return true;
    case scanner::Ending::Cancelled:
        break;
    }
    return false;
}

// Up to six threads take the next unmeasured index until none is left or the scan is
// cancelled. Each item (and its slot of `projects`) is written only by the thread that took
// it, and the vectors keep their length, so they need no lock. The first hit of each project
// also walks its project, once. False when the cancel cut something short.
bool measure_all(std::vector<Item>& items, const CategoryDef& def, const std::atomic<bool>& cancel,
                 const std::atomic<bool>* out_of_time) {
    const std::vector<bool> walks = age::project_walks(items, def);
    std::vector<age::ProjectTime> projects(items.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> whole{true};
    auto measure_some = [&] {
        be_nice();
        for (size_t k = next++; k < items.size(); k = next++) {
            if (cancel || !measure_item(items[k], def, cancel, out_of_time)) {
                whole = false;
                return;
            }
            if (walks[k])
                projects[k] = age::project_newest(items[k].detail, kMeasureSeconds, cancel, out_of_time);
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
    age::set_references(items, def, projects);
    return whole;
}

} // namespace

int64_t CatState::total_size() const {
    return sum_positive(items, [](const Item&) { return true; });
}

int64_t CatState::safe_size() const {
    return sum_positive(items, [](const Item& it) { return it.safety == SafetyLevel::Safe; });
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

bool scan_category(CatState& cs, const std::atomic<bool>& cancel, const std::atomic<bool>* out_of_time) {
    scanner::Ending ending = scanner::Ending::Done;
    std::vector<ScannedInfo> list =
        scanner::list_guarded(cs.def, kListSeconds, &cancel, out_of_time, &ending);
    // Read at once: a listing that ended before the cancel is whole.
    bool whole = ending != scanner::Ending::Cancelled && !(ending == scanner::Ending::Done && cancel);
    cs.timed_out = ending == scanner::Ending::TimedOut;
    cs.items = items_from(list, cs.def.safety);
    evidence::assess(cs.def, cs.items);
    if (whole) whole = measure_all(cs.items, cs.def, cancel, out_of_time);
    for (const Item& it : cs.items) cs.timed_out = cs.timed_out || it.timed_out;
    // After measuring: some versions are told apart by their newest change.
    versions::mark_kept(cs.items, cs.def);
    // The look may open an item: not after a cancel or once the time is up, and not into an item
    // whose measuring did not finish, as it may hang as that did.
    if (!cancel && !(out_of_time && *out_of_time))
        in_use::mark(cs.items, [](const Item& it) { return it.size_known; });
    // Unmeasured items (-1) end up last.
    std::stable_sort(cs.items.begin(), cs.items.end(), [](const Item& a, const Item& b) { return a.size > b.size; });
    return whole;
}

} // namespace scan
