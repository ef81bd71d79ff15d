// SPDX-License-Identifier: GPL-3.0-or-later
#include "confirmation.h"

#include "hardlinks.h"
#include "in_use.h"
#include "strutil.h"

#include <algorithm>
#include <set>

namespace confirmation {

namespace {

// Risky first, then Caution, then Safe: what a user must not miss comes at the top.
int rank(const Item& it) {
    switch (it.safety) {
    case SafetyLevel::Risky: return 0;
    case SafetyLevel::Caution: return 1;
    case SafetyLevel::Safe: break;
    }
    return it.keep_hint ? 0 : 2;
}

void order(std::vector<Entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (rank(a.item) != rank(b.item)) return rank(a.item) < rank(b.item);
        return a.item.size > b.item.size;
    });
}

} // namespace

Plan plan(std::vector<Entry> chosen) {
    Plan p;
    for (Entry& e : chosen) {
        if (e.stays.key.empty()) e.stays = in_use::reason_of(e.item.in_use_by);
        e.frees = hardlinks::frees({&e.item});
        (e.stays.key.empty() ? p.going : p.staying).push_back(std::move(e));
    }
    order(p.going);
    order(p.staying);
    // An item inside another that goes is part of that one's size: it is counted once, there.
    std::set<std::string> paths;
    for (const Entry& e : p.going) paths.insert(e.item.path);
    auto inside_another = [&paths](std::string path) {
        for (path = su::parent_of(path); !path.empty() && path != "/"; path = su::parent_of(path))
            if (paths.count(path)) return true;
        return false;
    };
    std::vector<const Item*> going;
    for (const Entry& e : p.going) {
        if (!inside_another(e.item.path)) {
            going.push_back(&e.item);
            if (e.item.size > 0) p.size += e.item.size;
        }
        if (e.item.keep_hint) ++p.kept;
        else if (e.item.safety == SafetyLevel::Risky) ++p.risky;
        else if (e.item.safety == SafetyLevel::Caution) ++p.caution;
        if (e.hidden) ++p.hidden;
    }
    p.frees = hardlinks::frees(going);
    return p;
}

Plan replan(std::vector<Entry> chosen, const std::vector<deletion::Reason>& reasons) {
    for (size_t k = 0; k < chosen.size() && k < reasons.size(); ++k) {
        chosen[k].stays = reasons[k];
        // The pre-check looked again: a holder the scan saw has ended, or another holds it now.
        chosen[k].item.in_use_by.clear();
    }
    return plan(std::move(chosen));
}

std::string holder_of(const deletion::Reason& reason) {
    if (reason.args.size() != 2) return "";
    std::string holder = reason.args[0] + " (" + reason.args[1] + ")";
    return in_use::reason_of(holder).key == reason.key ? holder : "";
}

} // namespace confirmation
