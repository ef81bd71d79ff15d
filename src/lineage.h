// SPDX-License-Identifier: GPL-3.0-or-later
// What a scan saw of the way to each item: the device and inode of the folder its listing began
// at (the projects folder or the catalog place), of each folder below it on the way and of the
// item itself, so that a deletion can tell that it still reaches what the scan saw. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lineage {

struct Id {
    uint64_t dev = 0;
    uint64_t ino = 0;
    bool operator==(const Id& o) const { return dev == o.dev && ino == o.ino; }
    bool operator!=(const Id& o) const { return !(*this == o); }
};

struct Lineage {
    std::string place; // display form; "": nothing was recorded, so nothing can be compared
    bool tool_place =
        false; // a tool's own place, not the projects folder: its read-only folders are the tool's doing
    std::vector<Id> ids; // the place first, the item last; empty when the way could not be walked
    bool recorded() const { return !place.empty(); }
};

// The names on the way from `place` down to `path` (both display form, normalized), none when
// they are the same; false when the path does not lie at or below the place.
bool steps_below(const std::string& place, const std::string& path, std::vector<std::string>& steps);

// Records the lineages of paths below one place as they are now: the place reached as the
// listing reaches it (through a link it may be), everything below it without following any.
// Keeps the folders of the last way open, so that the entries of one folder cost a step each.
// One thread at a time.
class Recorder {
  public:
    Recorder(std::string place, bool tool_place);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    Lineage of(const std::string& path);

  private:
    struct Step {
        std::string name;
        int fd;
        Id id;
    };
    bool descend_to(const std::vector<std::string>& steps);
    void pop();

    std::string m_place;
    bool m_tool_place;
    std::vector<Step> m_open; // the place first, while it could be opened
};

} // namespace lineage
