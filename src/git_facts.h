// SPDX-License-Identifier: GPL-3.0-or-later
// What git says of folders in the user's work trees, read as a wary reader reads: only regular
// files of a sane size, nothing of a repository another user owns, no configuration beyond the
// repository's own, no lock taken and nothing written. Any thread; a read may hang on a file
// system that does, so callers run it under a deadline.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace git_facts {

enum class State { Readable, Unreadable, Bare };

// What one repository says of the folders asked about, by their index in the question.
struct Facts {
    State state = State::Unreadable;
    std::vector<bool> tracked;   // git tracks something inside
    std::vector<bool> untracked; // of those asked: holds a file git neither tracks nor ignores
};

// Reads the repository whose work tree is `root` (display form) about `folders`, paths relative
// to the root. `ask_untracked[k]` says whether folder k's untracked files matter; `home` is where
// "~/" of an include.path leads.
Facts read(const std::string& root, const std::vector<std::string>& folders, const std::vector<bool>& ask_untracked,
           const std::string& home);

// Finds the work trees around folders, innermost first, remembering the answer for every folder on
// the way up. It looks no higher than the outermost of `tops` around the folder (the home, or the
// projects root where that lies outside the home), never across a file system boundary, and not at
// all outside the tops.
class Finder {
  public:
    explicit Finder(std::vector<std::string> tops);
    const std::vector<std::string>& around(const std::string& dir);

  private:
    bool within_tops(const std::string& dir) const;
    std::vector<std::string> m_tops;
    std::unordered_map<std::string, std::shared_ptr<const std::vector<std::string>>> m_by_dir;
};

} // namespace git_facts
