#include "item_deletion.h"

#include <algorithm>
#include <map>

namespace item_deletion {

namespace {

bool holds(const std::vector<std::string>& paths, const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// Failure reasons by path, from a result's parallel lists.
std::map<std::string, std::string> reasons_of(const shell_ops::DeleteResult& r) {
    std::map<std::string, std::string> out;
    for (size_t k = 0; k < r.failed.size(); ++k)
        out.emplace(r.failed[k], k < r.failed_reasons.size() ? r.failed_reasons[k] : r.error);
    return out;
}

} // namespace

shell_ops::DeleteResult delete_items(const std::vector<Unit>& units, const shell_ops::PreCheck& pre_check) {
    std::vector<std::string> items;
    for (const Unit& u : units) items.push_back(u.path);
    const shell_ops::DeleteResult first = shell_ops::delete_permanently(items, pre_check);
    std::vector<std::string> companions;
    for (const Unit& u : units)
        if (holds(first.deleted, u.path)) companions.insert(companions.end(), u.companions.begin(), u.companions.end());
    const shell_ops::DeleteResult second =
        companions.empty() ? shell_ops::DeleteResult{} : shell_ops::delete_permanently(companions, pre_check);

    const std::map<std::string, std::string> item_reasons = reasons_of(first), companion_reasons = reasons_of(second);
    shell_ops::DeleteResult out;
    for (const Unit& u : units) {
        const std::string* reason = nullptr;
        if (auto it = item_reasons.find(u.path); it != item_reasons.end()) reason = &it->second;
        for (const std::string& c : u.companions)
            if (auto it = companion_reasons.find(c); !reason && it != companion_reasons.end()) reason = &it->second;
        if (!reason) {
            if (holds(first.deleted, u.path)) out.deleted.push_back(u.path);
            continue;
        }
        out.failed.push_back(u.path);
        out.failed_reasons.push_back(*reason);
        if (out.error.empty()) out.error = *reason;
    }
    out.failed_count = static_cast<int>(out.failed.size());
    return out;
}

} // namespace item_deletion
