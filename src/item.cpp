// SPDX-License-Identifier: GPL-3.0-or-later
#include "item.h"

#include <atomic>

namespace {

// Sum of the sizes above 0 of the items that pass `counts`.
template <class Pred>
int64_t sum_positive(const std::vector<Item>& items, Pred counts) {
    // Sizes of -1 (not measured) are left out, so 10, -1 and 5 sum to 15, not 14.
    int64_t sum = 0;
    for (const Item& it : items)
        if (it.size > 0 && counts(it)) sum += it.size;
    return sum;
}

} // namespace

int64_t CatState::total_size() const {
    return sum_positive(items, [](const Item&) { return true; });
}

int64_t CatState::safe_size() const {
    return sum_positive(items, [](const Item& it) { return it.safety == SafetyLevel::Safe; });
}

uint64_t new_items_stamp() {
    // The increment is one atomic step, so two threads get different stamps. The first one handed
    // out is 1.
    static std::atomic<uint64_t> last{0};
    return ++last;
}

CatState unscanned(const CategoryDef& def) {
    CatState cs;
    cs.def = def;
    return cs;
}
