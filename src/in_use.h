// Whether a running program of the user still uses an item: its working directory, an open or
// mapped file below it, or a tool's lock file in it that a live process holds. It reads /proc
// for the user's own processes only and never signals or stops one. Any thread.
#pragma once

#include "deletion.h"

#include <functional>
#include <memory>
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

// What the user's processes hold at one moment: read once, asked for many items.
class Snapshot {
public:
    static Snapshot take();

    bool known() const { return m_known; }
    // Whether the path (display form), or anything below it, is held.
    Answer holder_of(const std::string& path) const;

    struct Hold {
        std::string path; // as the kernel names it
        pid_t pid;
    };
    struct Lock {
        dev_t dev;
        ino_t ino;
        pid_t pid;
    };

private:
    bool m_known = false;
    std::vector<Hold> m_holds;                       // sorted by path
    std::vector<Lock> m_locks;                       // held by the user's live processes
    std::vector<std::pair<pid_t, std::string>> m_names; // sorted by pid
    // The real paths of the folders the items asked about lie in, as found the first time: the
    // entries of one place share a folder, and resolving it costs a system call per component.
    struct Folders {
        std::mutex m;
        std::unordered_map<std::string, std::string> real;
    };
    std::shared_ptr<Folders> m_folders = std::make_shared<Folders>();

    // The path as the kernel names it (scan form, links resolved).
    std::string real_path(const std::string& display_path) const;
    Answer held_by(pid_t pid) const;
    Answer lock_below(const std::string& real_path) const;
};

// A fresh look at one path: what the deletion asks just before it starts on an item.
Answer check(const std::string& path);

// The reason a deletion of the path is refused now: "In use by %s (%s)" with the holder's name
// and process id, or no key when nothing holds it or /proc cannot tell. The deletion's pre-check.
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
