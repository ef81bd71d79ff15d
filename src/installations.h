// SPDX-License-Identifier: GPL-3.0-or-later
// The folders of installed tools that the project search never enters, as data: editor servers and
// extensions, version managers' trees, package stores, SDKs and toolchains, Python installations,
// global npm prefixes. Their build/, out/ and node_modules/ belong to the tool, not to a project.
#pragma once

#include <string>
#include <vector>

namespace installations {

// One kind of installation: where it lies by default, and what it holds wherever it lies.
struct Layout {
    const char* tool;
    const char* reason; // why nothing inside it is the user's project
    // Its folders below the home (searched from the home or not).
    std::vector<const char*> below_home;
    // Folder names that are it wherever they lie.
    std::vector<const char*> named;
    // Entries that together recognise it anywhere, relative to the folder; each component may
    // be a shell pattern but the first, which is a plain name. Empty: known only by place or name.
    std::vector<const char*> holds;
    // Entries it never has: a project's own files, which a folder holding them is instead.
    std::vector<const char*> lacks;
};

// Every layout, in table order. Built once; any thread may read it.
const std::vector<Layout>& layouts();

// The default folders of every layout below `home`, as absolute paths.
std::vector<std::string> home_folders(const std::string& home);

// The layout a folder's name makes it, or null.
const Layout* named(const char* name);

// The layout of the open folder `dir_fd`, whose entries' names are `names` (as a search read
// them), or null. Looks at the disk only when the names allow a layout.
const Layout* recognise(int dir_fd, const std::vector<std::string>& names);

} // namespace installations
