// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a running program of the user still uses an item: its working directory, an open or
// mapped file below it, a path its command line or its virtual environment names, or a tool's
// lock file in it that a live process holds. It reads /proc for the user's own processes only
// and never signals or stops one. Any thread.
#pragma once

#include "deletion.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

struct Item;

namespace in_use {

// Unknown: /proc could not tell (not mounted, another process namespace as in a Flatpak, or
// processes of the user that a security policy hides). It is not Free: the item is merely
// not marked, and its deletion is not refused.
enum class State { Free, Held, Unknown };

struct Answer {
    State state = State::Unknown;
    std::string name; // the holder's command name, when Held
    pid_t pid = 0;

    // "NAME (PID)" when Held, else "".
    std::string holder() const;
};

// What the user's processes hold at one moment: read once, asked for many items. Files and
// folders are told apart by device and inode, as each process sees them, so that a folder
// seen through a bind mount is the same folder and another folder at the same path in
// another mount namespace is not.
class Snapshot {
public:
    // `stop` (may be empty) is asked between processes; once it says so the reading ends and
    // the snapshot tells nothing (known() is false).
    static Snapshot take(const std::function<bool()>& stop = nullptr);
    // What one process holds, read now: the fresh look that confirms a holder found earlier.
    static Snapshot of_process(pid_t pid);

    bool known() const { return m_known; }
    // Whether the path (display form), or anything below it, is held.
    Answer holder_of(const std::string& path) const;
    // Every process that holds the path or something below it, for a fresh look at each.
    std::vector<pid_t> holders_of(const std::string& path) const;

    struct Object {
        dev_t dev;
        ino_t ino;
        bool operator==(const Object& o) const { return dev == o.dev && ino == o.ino; }
    };
    struct ObjectHash {
        size_t operator()(const Object& o) const {
            return std::hash<unsigned long long>()(static_cast<unsigned long long>(o.ino) * 1000003u ^ o.dev);
        }
    };
    struct Lock {
        Object file;
        pid_t pid;
    };
    // Each held file and folder and every folder above one, with the processes holding it.
    using Held = std::unordered_map<Object, std::vector<pid_t>, ObjectHash>;

private:
    bool m_known = false;
    Held m_held;
    std::vector<Lock> m_locks;                          // of the processes whose files are closed to us
    std::vector<std::pair<pid_t, std::string>> m_names; // sorted by pid

    Answer held_by(pid_t pid) const;
    // The first process among m_locks that locks the item (at `at`) or a lock file in it, or 0.
    pid_t lock_below(const std::string& scan_path, const Object& at, bool folder) const;
};

// The check of one deletion batch: one look at /proc serves many items, taken again once it is
// older than a few hundred milliseconds (or than nine times what it cost, where reading /proc is
// slow); a holder it names is looked at again before an item is refused, so that a program that
// has ended or let go refuses nothing. Any thread.
class Batch {
public:
    // `fresh`: how long one look serves at the least, so a program that began to use an item
    // longer ago than that is seen before the item is started on; tests stretch it.
    explicit Batch(std::chrono::milliseconds fresh = std::chrono::milliseconds(300)) : m_fresh(fresh) {}

    // The reason the deletion of the path is refused now: "In use by %s (%s)" with the holder's
    // name and process id, or no key when nothing holds it or /proc cannot tell.
    deletion::Reason refusal(const std::string& path);

private:
    using Clock = std::chrono::steady_clock;
    std::chrono::milliseconds m_fresh;
    std::mutex m_mutex;
    Snapshot m_snapshot;
    bool m_taken = false;
    Clock::time_point m_at;   // when the snapshot was begun
    Clock::duration m_cost{}; // how long taking it took
};

// A deletion's pre-check over one batch, sharing one Batch between its calls.
deletion::PreCheck batch_refusal();

// A fresh look at one path.
Answer check(const std::string& path);

// Whether the deletion of this one path would be refused now, as Batch::refusal says (with a
// look at /proc of its own: for many paths, use a Batch).
deletion::Reason refusal(const std::string& path);

// What an item marked with this in_use_by ("NAME (PID)") tells: the reason refusal() gives, with
// the name and the process id; no key for "".
deletion::Reason reason_of(const std::string& holder);

// Gives the item its in_use_by and in_use_known from the snapshot.
void mark(Item& item, const Snapshot& snapshot);
// Gives every item that `look` allows (every item when it is empty) its in_use_by and
// in_use_known from the snapshot; the others stay as they are.
void mark(std::vector<Item>& items, const Snapshot& snapshot,
          const std::function<bool(const Item&)>& look = nullptr);

} // namespace in_use
