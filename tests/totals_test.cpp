// SPDX-License-Identifier: GPL-3.0-or-later
// Totals on a home where the listed places nest (a project's build folder inside a tool's cache,
// which a row lists, inside a tool's folder that another row lists whole; an IDE's log folder
// that its cache row leaves to the log row), against an independent count of what the items hold
// with every inode once: the window's totals, groups and donut, the age menu and the age filter,
// the selection and the report's totals.
#include "age.h"
#include "fixture.h"
#include "frame_model.h"
#include "keep_list.h"
#include "report.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>

namespace {

// Every inode met, with its blocks, its links and how many of them were met.
struct Inode {
    int64_t bytes = 0;
    nlink_t links = 1, met = 0;
};
using Seen = std::map<std::pair<dev_t, ino_t>, Inode>;

// Everything below path on its file system but the folders in `skip`, no link followed: each
// folder once, each file once per link.
void count_under(const std::string& path, dev_t dev, const std::set<std::string>& skip, Seen& seen) {
    struct stat st;
    if (skip.count(path) || lstat(path.c_str(), &st) != 0 || st.st_dev != dev) return;
    Inode& inode = seen[{st.st_dev, st.st_ino}];
    const bool first = inode.met++ == 0;
    inode.bytes = static_cast<int64_t>(st.st_blocks) * 512;
    inode.links = S_ISDIR(st.st_mode) ? 1 : st.st_nlink;
    if (!S_ISDIR(st.st_mode) || !first) return;
    DIR* d = opendir(path.c_str());
    if (!d) return;
    while (const dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            count_under(path + "/" + e->d_name, dev, skip, seen);
    closedir(d);
}

// What the items that pass `counts` hold together, each inode once, and what deleting them frees:
// the inodes whose links all lie among them. An item holds its folder and everything in it but
// the folders its row leaves to another.
struct Count {
    int64_t bytes = 0, frees = 0;
};
template <class Counts> Count inode_count(const std::vector<CatState>& cats, Counts counts) {
    Seen seen;
    for (const CatState& c : cats)
        for (const Item& it : c.items) {
            std::set<std::string> skip;
            for (const std::string& name : c.def.measured_elsewhere) skip.insert(it.path + "/" + name);
            struct stat st;
            if (counts(c, it) && lstat(it.path.c_str(), &st) == 0)
                count_under(it.path, st.st_dev, skip, seen);
        }
    Count out;
    for (const auto& [id, inode] : seen) {
        out.bytes += inode.bytes;
        if (inode.met >= inode.links) out.frees += inode.bytes;
    }
    return out;
}

CategoryDef place(const char* id, GroupKind group, SafetyLevel safety, ListingKind listing,
                  std::string path) {
    CategoryDef d;
    d.id = id;
    d.title = id;
    d.group = group;
    d.safety = safety;
    d.listing = listing;
    d.path = std::move(path);
    return d;
}

std::vector<CategoryDef> nesting_places(const std::string& h) {
    std::vector<CategoryDef> defs = {
        place("toolWhole", GroupKind::OtherLangs, SafetyLevel::Risky, ListingKind::SelfFolder, h + "/.tool"),
        place("toolCache", GroupKind::OtherLangs, SafetyLevel::Caution, ListingKind::ChildDirectories,
              h + "/.tool/cache"),
        place("ideCaches", GroupKind::Ides, SafetyLevel::Safe, ListingKind::ChildDirectories, h + "/.ide"),
        place("ideLogs", GroupKind::Logs, SafetyLevel::Safe, ListingKind::NestedDirectories, h + "/.ide"),
        place("builds", GroupKind::Projects, SafetyLevel::Safe, ListingKind::Recursive, h),
    };
    defs[2].measured_elsewhere = {"log"};
    defs[3].nest_depth = 2;
    defs[3].names = {"log"};
    defs[4].names = {"build"};
    return defs;
}

// Once more with a file of the nested build folder hard-linked into the project's: that file
// counts once too, and frees nothing unless both its links are selected. (Groups, slices and the
// age menu's figures sum their items' sizes, hard links and all; they are checked without one.)
//
// And once more where the user keeps a folder that is an item (an IDE's cache, which holds the
// log folder another row lists) and the parent of an item (the project): what they hold is left
// out of every sum the hero and the donut show, and counted only in what was found in total.
TEST(Totals, EachByteCountsOnceWherePlacesNest) {
    for (const bool linked : {false, true})
    for (const bool keeping : {false, true}) {
        SCOPED_TRACE(linked ? "with a hard link" : "without links");
        SCOPED_TRACE(keeping ? "keeping some" : "keeping none");
        TempHome home;
        const std::string& h = home.path();
        home.write_file(".tool/cache/pkgA/package.json", 300);
        home.write_file(".tool/cache/pkgA/index.js", 9000);
        home.write_file(".tool/cache/pkgA/build/out.js", 40000);
        home.write_file(".tool/cache/pkgA/build/deep/map.js", 12000);
        home.write_file(".tool/cache/pkgB/lib.js", 20000);
        home.write_file(".tool/bin/tool", 30000);
        home.write_file(".ide/IDE1/index/shards", 50000);
        home.write_file(".ide/IDE1/log/idea.log", 7000);
        home.write_file(".ide/IDE2/log/idea.log", 3000);
        // Bytes of its own beside the log: on tmpfs (/tmp on Debian 13) a folder alone holds none.
        home.write_file(".ide/IDE2/options/ui.xml", 800);
        home.write_file("proj/CMakeLists.txt", 100);
        home.write_file("proj/build/app.o", 60000);
        const std::string shared = h + "/.tool/cache/pkgA/build/out.js";
        if (linked) {
            ASSERT_EQ(link(shared.c_str(), (h + "/proj/build/out.js").c_str()), 0);
        }
        ASSERT_TRUE(date_tree(h + "/.tool", "400 days ago"));
        ASSERT_TRUE(date_tree(h + "/.ide", "100 days ago"));

        const std::atomic<bool> cancel{false};
        report::Scanned scanned = report::scan_all(nesting_places(h), cancel, nullptr, nullptr);
        ASSERT_TRUE(scanned.complete());
        std::vector<CatState>& cats = scanned.cats;
        const std::string hit = h + "/.tool/cache/pkgA/build";
        int nested = 0;
        for (CatState& c : cats)
            for (Item& it : c.items) {
                ASSERT_GT(it.size, 0) << it.path;
                nested += it.path == hit;
                it.selected = it.path == h + "/.tool" || it.path == hit || it.path == h + "/.ide/IDE1/log";
            }
        ASSERT_EQ(nested, 1) << "the fixture must nest a project hit inside the tool's places";
        if (keeping) {
            const keep_list::List kept({h + "/.ide/IDE1", h + "/proj"});
            for (CatState& c : cats) keep_list::mark(c, kept);
        }
        int kept_items = 0;
        for (const CatState& c : cats)
            for (const Item& it : c.items) kept_items += it.kept_by_user;
        ASSERT_EQ(kept_items, keeping ? 3 : 0) << "the IDE's folder, its log folder and the project's build";

        const int64_t found = inode_count(cats, [](const CatState&, const Item&) { return true; }).bytes;
        const int64_t all = inode_count(cats, [](const CatState&, const Item& it) { return !it.kept_by_user; }).bytes;
        const time_t now = time(nullptr);
        frame_model::Snapshot frame;
        frame_model::take(frame, cats, {}, "", "", frame_model::RowWindow{});
        frame_model::take_ages(frame, cats, ages::kEveryAge, now);
        const frame_model::Totals& t = frame.summary.totals;
        EXPECT_EQ(t.reclaimable, all);
        EXPECT_EQ(t.found, found);
        EXPECT_EQ(t.kept_count, kept_items);
        auto safe = [](const CatState&, const Item& it) { return it.safety == SafetyLevel::Safe && !it.kept_by_user; };
        EXPECT_EQ(t.safe, inode_count(cats, safe).bytes);
        const Count selected = inode_count(cats, [](const CatState&, const Item& it) { return it.selected; });
        EXPECT_EQ(t.selected_size, selected.bytes);
        // A kept item ticked by hand stays, so deleting it frees nothing.
        EXPECT_EQ(t.selected_frees,
                  inode_count(cats, [](const CatState&, const Item& it) { return it.selected && !it.kept_by_user; })
                      .frees);
        const nlohmann::json doc = nlohmann::json::parse(report::json(cats, true));
        EXPECT_EQ(doc.at("total").get<int64_t>(), all);
        EXPECT_EQ(doc.at("safe_total").get<int64_t>(), t.safe);
        EXPECT_EQ(doc.at("found_total").get<int64_t>(), found);
        EXPECT_EQ(doc.at("kept_total").get<int64_t>(), found - all);

        ASSERT_FALSE(frame.ages.empty());
        for (const frame_model::AgeChoice& a : frame.ages) {
            SCOPED_TRACE("age menu: " + std::to_string(a.days));
            auto old = [&](const CatState&, const Item& it) {
                return !it.kept_by_user && (a.days == ages::kEveryAge || age::older_than(it, a.days, now));
            };
            if (!linked) {
                EXPECT_EQ(a.size, inode_count(cats, old).bytes);
                if (a.days == ages::kEveryAge) {
                    EXPECT_EQ(a.size, t.reclaimable) << "Any age and the headline";
                }
            }
            if (a.days == ages::kEveryAge) continue;
            frame_model::take_ages(frame, cats, a.days, now);
            EXPECT_EQ(frame.older.totals.reclaimable, inode_count(cats, old).bytes)
                << "the filter's headline";
        }
        if (linked) continue;
        int64_t sliced = 0;
        for (const frame_model::GroupView& g : frame.summary.groups) {
            auto in_group = [&](const CatState& c, const Item& it) { return c.def.group == g.group && !it.kept_by_user; };
            EXPECT_EQ(g.size, inode_count(cats, in_group).bytes) << catalog::group_key(g.group);
            sliced += g.size;
        }
        EXPECT_EQ(frame.summary.sliced, sliced) << "the donut's slices are the groups";
    }
}

} // namespace
