// SPDX-License-Identifier: GPL-3.0-or-later
// The last line of defence before anything is deleted: whether a path may go and, if not,
// why, and which category folders may be listed at all. Any thread may call it; the protected
// sets are built on first use (the home's again when the home changes) and never freed (a listing
// job that outlived its deadline may still read them while the process exits).
#pragma once

#include "mounts.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace deletion_guard {

// The reason keys, English texts that double as translation keys.
inline constexpr char kProtected[] = "Protected system location";
inline constexpr char kReadOnly[] = "Read-only location";
inline constexpr char kOtherUser[] = "Another user's home directory";

using ExactSet = std::unordered_set<std::string>;

bool is_protected(const std::string& path);
// One of the reason keys, or null when deletion is allowed. When allowed and `where` is given,
// it receives where the entry really is: its folder's real location and its name, or "" when
// its folder cannot be reached.
const char* reason_key(const std::string& path, std::string* where = nullptr);

// Whether the entries of a category's place may be offered at all. Nothing is listed from a
// place whose real path is the root of the file system, a system folder or tree, or an ancestor
// of the home; when the entries are offered themselves (`searched` false: not a project search
// that only reports folders deeper down), nor from the home, a protected folder or another
// user's home, nor from the root of another file system that the place only links to.
bool may_list(const std::string& place, bool searched);

// Where the entry at the path really is: its name in its folder's real location.
std::string real_location(const std::string& path, bool& found);

// Collapses runs of "/" and drops trailing slashes; "." and ".." stay.
std::string normalize(const std::string& path);
bool is_mount_point(const std::string& path, const std::vector<mounts::Mount>& table);
bool is_mount_point(const std::string& path);
bool is_inside(const std::string& path, const std::string& root);
// The path is the parent, a slash and one non-empty name.
bool is_direct_child(const std::string& path, const std::string& parent);

// Trees refused together with everything below them.
const std::vector<std::string>& protected_trees();
// Paths refused themselves, for this home and the text of its .config/user-dirs.dirs (read as the
// shell reads it: quotes, escapes, "$HOME" or "${HOME}", a comment after the value, CRLF), each as
// written and where it really is.
ExactSet exact_set_for(const std::string& home, const std::string& user_dirs);
// The exact set of the real home, read again whenever the home is another one.
const ExactSet& protected_exact();

// The checks behind reason_key, against a given home, exact set and mount table: on the path as
// written, then on where it really is.
const char* classify(const std::string& path, const std::string& home, const ExactSet& exact,
                     const std::vector<mounts::Mount>& table, std::string* where = nullptr);
const char* classify(const std::string& path, std::string* where = nullptr);

} // namespace deletion_guard
