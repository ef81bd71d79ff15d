// SPDX-License-Identifier: GPL-3.0-or-later
#include "pre_checks.h"

#include "immutable.h"
#include "in_use.h"
#include "keep_list.h"

#include <memory>

#include <system_error>

namespace pre_checks {

namespace {

// Decides whether an item may be deleted by asking several checks in turn and returning the first
// reason with a key. batch() and keeping() wrap that chain as a callable Check, and Runner applies
// one to a list of paths on its own thread, handing the reasons over under its mutex.
deletion::Reason first_refusal(const std::string& path, const std::atomic<bool>* stop,
                               const deletion::PreCheck& in_use_check) {
    // Cheapest first: the guard and the item's folder take a few calls, a holder is found in
    // /proc at once, a locked file deep inside may need a walk.
    deletion::Reason r = deletion::removable(deletion::Target{path, {}});
    if (r.key.empty()) r = in_use_check(path);
    if (r.key.empty()) r = immutable::refusal(path, stop);
    return r;
}

} // namespace

deletion::Reason refusal(const std::string& path, const std::atomic<bool>* stop) {
    return first_refusal(path, stop, in_use::refusal);
}

Check batch() {
    return [in_use_check = in_use::batch_refusal()](const std::string& path, const std::atomic<bool>* stop) {
        return first_refusal(path, stop, in_use_check);
    };
}

Check keeping(std::vector<std::string> kept, Check inner) {
    // Copies of the returned function share this one list, so it is resolved once for all of them.
    auto list = std::make_shared<std::optional<keep_list::List>>();
    return [kept = std::move(kept), list, inner = std::move(inner)](const std::string& path,
                                                                     const std::atomic<bool>* stop) {
        if (!*list) list->emplace(kept);
        deletion::Reason r = (*list)->refusal(path);
        return r.key.empty() ? inner(path, stop) : r;
    };
}

int Runner::start(std::vector<std::string> paths, Check check) {
    // Must come before the lock: the old thread takes the same mutex to deliver its result, so
    // joining it while holding the lock could wait forever.
    stop();
    std::lock_guard<std::mutex> lock(m_mutex);
    const int run = ++m_run;
    m_done = false;
    m_reasons.clear();
    m_stop = false;
    // Taken now because the paths are moved into the thread's function below.
    const size_t n = paths.size();
    try {
        m_thread = std::thread([this, run, paths = std::move(paths), check = std::move(check)] {
        std::vector<deletion::Reason> reasons;
        reasons.reserve(paths.size());
        for (const std::string& path : paths) {
            if (m_stop) return;
            reasons.push_back(check(path, &m_stop));
        }
        std::lock_guard<std::mutex> done(m_mutex);
        // A run that was stopped or replaced leaves no answer behind.
        if (run != m_run || m_stop) return;
        m_reasons = std::move(reasons);
        m_done = true;
        });
    } catch (const std::system_error&) { // no thread to be had: nothing is known to stay
        // One empty reason per path keeps the positions in step.
        m_reasons.assign(n, {});
        m_done = true;
    }
    return run;
}

std::optional<std::vector<deletion::Reason>> Runner::answer(int run) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (run != m_run || !m_done) return std::nullopt;
    return m_reasons;
}

void Runner::stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

} // namespace pre_checks
