// SPDX-License-Identifier: GPL-3.0-or-later
// What deleting measured items frees when their files are hard-linked, on a pnpm-style tree:
// a store, projects whose node_modules link into it, and two projects that share links with
// nothing outside them; that files are told apart by device and inode both; and the same tree
// scanned by the window, whose totals, footer and confirmation count what goes, and by the report;
// and what stays after a deletion, whose links no longer hold the files of the rest.
#include "fixture.h"
#include "format.h"
#include "frame.h"
#include "hardlinks.h"
#include "i18n.h"
#include "report.h"
#include "item.h"
#include "scanner.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int64_t blocks_of(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_blocks * 512LL : -1;
}

int64_t du_total(const std::vector<std::string>& paths) {
    std::string cmd = "du -sB1 -c --";
    for (const std::string& p : paths) cmd += " " + shq(p);
    std::string out = sh_out(cmd + " | tail -n 1");
    return out.empty() ? -1 : std::stoll(out);
}

void link_file(const std::string& from, const std::string& to) {
    ASSERT_EQ(link(from.c_str(), to.c_str()), 0) << to;
}

Item measured(const std::string& path) {
    scanner::Measure m = scanner::measure(path);
    Item it;
    it.path = path;
    it.size = m.bytes;
    it.size_known = true;
    it.linked = m.linked;
    return it;
}

TEST(HardLinks, WhatASelectionFrees) {
    TempHome home;
    const std::string h = home.path();
    const std::string s1 = home.write_file("store/files/s1", 10000);
    const std::string s2 = home.write_file("store/files/s2", 20000);
    const std::string s3 = home.write_file("store/files/s3", 40000);
    home.write_file("store/files/s4", 80000);
    home.write_file("a/node_modules/own", 3000);
    home.mkdirs("a/node_modules/p1");
    home.mkdirs("a/node_modules/p2");
    link_file(s1, h + "/a/node_modules/p1/s1");
    link_file(s1, h + "/a/node_modules/p2/s1"); // twice inside a, once in the store
    link_file(s2, h + "/a/node_modules/p1/s2");
    home.mkdirs("b/node_modules/q");
    link_file(s2, h + "/b/node_modules/q/s2");
    link_file(s3, h + "/b/node_modules/q/s3");
    const std::string x = home.write_file("c/node_modules/x", 7000); // shared by c and d only
    home.mkdirs("d/node_modules");
    link_file(x, h + "/d/node_modules/x");

    std::map<char, Item> item;
    for (char k : {'s', 'a', 'b', 'c', 'd'}) {
        const std::string path = k == 's' ? h + "/store" : h + "/" + k + "/node_modules";
        item[k] = measured(path);
        ASSERT_EQ(item[k].size, du_total({path})) << path;
    }
    const int64_t b1 = blocks_of(s1), b2 = blocks_of(s2), b3 = blocks_of(s3), bx = blocks_of(x);
    // What each frees alone: everything but the files linked from outside.
    std::map<char, int64_t> own = {{'s', item['s'].size - b1 - b2 - b3}, {'a', item['a'].size - b1 - b2},
                                   {'b', item['b'].size - b2 - b3}, {'c', item['c'].size - bx},
                                   {'d', item['d'].size - bx}};
    struct Case {
        std::string selection;
        int64_t frees;
    };
    const Case cases[] = {
        {"a", own['a']},
        {"ab", own['a'] + own['b']},                      // the store keeps s1, s2, s3
        {"s", own['s']},                                  // the projects keep them
        {"sa", own['s'] + own['a'] + b1},                 // s1's three links all go; b keeps s2
        {"sab", own['s'] + own['a'] + own['b'] + b1 + b2 + b3},
        {"c", own['c']},
        {"cd", own['c'] + own['d'] + bx},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("selection " + c.selection);
        std::vector<const Item*> selection;
        for (char k : c.selection) selection.push_back(&item[k]);
        EXPECT_EQ(hardlinks::frees(selection), c.frees);
    }
    std::vector<const Item*> all;
    for (auto& [k, it] : item) all.push_back(&it);
    EXPECT_EQ(hardlinks::together(all).size,
              du_total({h + "/store", h + "/a/node_modules", h + "/b/node_modules", h + "/c/node_modules",
                        h + "/d/node_modules"}))
        << "each file once across the items, as du counts its arguments";
    EXPECT_EQ(hardlinks::together({&item['s'], &item['a']}).size, item['s'].size + item['a'].size - b1 - b2);
    Item unmeasured = item['a'];
    unmeasured.size = -1;
    EXPECT_EQ(hardlinks::frees({&unmeasured, &item['s']}), own['s']) << "an unmeasured item counts nothing";

    // Asked again and again, the memos answer as the functions do: with the same lists, with
    // other lists, and with a list measured anew in the place of one it saw.
    hardlinks::Memo frees(hardlinks::Memo::Sum::Frees), once(hardlinks::Memo::Sum::CountedOnce);
    Item again = measured(h + "/a/node_modules");
    for (const std::vector<const Item*>& asked :
         std::vector<std::vector<const Item*>>{{&item['a'], &item['s']},
                                               {&item['a'], &item['s']},
                                               {&item['s']},
                                               {&again, &item['s']},
                                               {&item['c'], &item['d'], &item['b']},
                                               {}}) {
        EXPECT_EQ(frees(asked), hardlinks::frees(asked));
        EXPECT_EQ(once(asked), hardlinks::together(asked).size);
    }
}

// A home with a pnpm store of two files, s1 and s2, and two projects: a links both, b links s2.
struct StoreHome {
    TempHome home;
    const std::string h = home.path();
    const std::string store = h + "/.local/share/pnpm/store";
    const std::string a = h + "/code/a/node_modules", b = h + "/code/b/node_modules";
    std::string s1, s2;

    StoreHome() {
        I18n::instance().set_language("en");
        s1 = home.write_file(".local/share/pnpm/store/v3/files/00/s1", 40000);
        s2 = home.write_file(".local/share/pnpm/store/v3/files/01/s2", 80000);
        for (const char* p : {"code/a/package.json", "code/b/package.json", "code/a/node_modules/.modules.yaml",
                              "code/b/node_modules/.modules.yaml"})
            home.write_file(p, 10);
        home.mkdirs("code/a/node_modules/p");
        home.mkdirs("code/b/node_modules/p");
        link_file(s1, a + "/p/s1");
        link_file(s2, a + "/p/s2");
        link_file(s2, b + "/p/s2");
    }
};

// The window and the report over a scanned home: a pnpm store, two projects linking into it, one
// file of a project also linked from a folder no category lists.
TEST(HardLinks, TheWindowAndTheReportCountWhatADeletionFrees) {
    StoreHome t;
    const std::string &h = t.h, &store = t.store, &a = t.a, &b = t.b, &s1 = t.s1, &s2 = t.s2;
    const std::string kept = t.home.write_file("code/a/node_modules/own/kept.js", 12000);
    t.home.mkdirs("notes");
    link_file(kept, h + "/notes/kept.js");

    Frame f;
    f.app.start_scan();
    f.app.finish_worker();
    const std::vector<CatState> cats = f.app.shared()->cats;
    auto find_item = [&](const std::string& path) -> Item* {
        auto shared = f.app.shared();
        for (CatState& c : shared->cats)
            for (Item& it : c.items)
                if (it.path == path) return &it;
        return nullptr;
    };
    ASSERT_NE(find_item(store), nullptr);
    ASSERT_NE(find_item(a), nullptr);
    ASSERT_NE(find_item(b), nullptr);
    const int64_t sa = find_item(a)->size, sb = find_item(b)->size, ss = find_item(store)->size;
    const int64_t b1 = blocks_of(s1), b2 = blocks_of(s2), bk = blocks_of(kept);

    // The overview counts each file once, as du counts its arguments, and the donut keeps the sums.
    f.draw();
    const int64_t once = du_total({store, a, b});
    EXPECT_EQ(f.app.frame().summary.totals.reclaimable, once);
    EXPECT_EQ(f.app.frame().summary.sliced, sa + sb + ss);
    EXPECT_LT(once, sa + sb + ss);

    // The footer: what deleting one project frees, then its own size after the count.
    auto target = [&](const std::string& key) -> const App::HitTarget* {
        for (const App::HitTarget& t : f.app.painter().targets())
            if (t.key == key) return &t;
        return nullptr;
    };
    find_item(a)->selected = true;
    f.draw();
    const int64_t frees_a = sa - b1 - b2 - bk;
    EXPECT_EQ(f.app.frame().summary.totals.selected_frees, frees_a);
    ASSERT_NE(target("to-be-freed"), nullptr);
    EXPECT_EQ(target("to-be-freed")->description.rfind(fmt::bytes(frees_a), 0), 0u)
        << target("to-be-freed")->description;
    EXPECT_EQ(target("to-be-freed")->tip,
              "Files that also have hard links outside the selection stay on the disk.");
    ASSERT_NE(target("selection"), nullptr);
    EXPECT_EQ(target("selection")->text, "1 item selected · " + fmt::bytes(sa));
    EXPECT_EQ(target("status")->text, "hard links elsewhere keep the rest");
    f.app.confirm_clean();
    ASSERT_FALSE(f.app.m_dialog_notes.empty());
    EXPECT_EQ(f.app.m_dialog_notes[f.app.m_dialog_notes.size() - 2].text,
              "This frees " + fmt::bytes(frees_a) +
                  ". Files that also have hard links outside the selection stay on "
                  "the disk.");
    f.app.m_overlay = App::Overlay::None;

    // With the store selected too, only the file linked from the notes stays.
    find_item(b)->selected = true;
    find_item(store)->selected = true;
    f.draw();
    EXPECT_EQ(f.app.frame().summary.totals.selected_frees, once - bk);
    EXPECT_EQ(target("selection")->text, "3 items selected · " + fmt::bytes(sa + sb + ss));
    // Without hard links the footer reads as always.
    find_item(a)->selected = find_item(b)->selected = false;
    find_item(store)->linked.reset();
    f.draw();
    EXPECT_EQ(target("selection")->text, "1 item selected");
    EXPECT_EQ(target("to-be-freed")->tip, "");
    EXPECT_EQ(target("status")->text,
              "found in total: " + fmt::bytes(f.app.frame().summary.totals.reclaimable));

    // The report: what each item frees alone, the total counted once and what deleting all frees.
    const nlohmann::json doc = nlohmann::json::parse(report::json(cats, true));
    std::map<std::string, int64_t> item_frees;
    for (const auto& c : doc.at("categories"))
        for (const auto& it : c.at("items"))
            item_frees[it.at("path").get<std::string>()] = it.at("frees").get<int64_t>();
    EXPECT_EQ(item_frees[a], frees_a);
    EXPECT_EQ(item_frees[b], sb - b2);
    EXPECT_EQ(item_frees[store], ss - b1 - b2);
    EXPECT_EQ(doc.at("total").get<int64_t>(), once);
    EXPECT_EQ(doc.at("frees").get<int64_t>(), once - bk);
    const std::string tables = report::tables(cats);
    EXPECT_NE(tables.find("\n    Deleting all of it frees " + fmt::bytes(sa + sb - b2 - b1 - b2 - bk) +
                          ": some files also have hard links elsewhere.\n"),
              std::string::npos)
        << tables;
    EXPECT_NE(tables.find("\n  Deleting all of it frees " + fmt::bytes(once - bk) + ":"), std::string::npos)
        << tables;
}

// Once one project's node_modules is deleted, the links it held keep nothing: what the store and
// the other project free is counted from the links left on the disk, not those of the scan.
TEST(HardLinks, AfterADeletionTheItemsThatStayFreeWhatTheLinksLeftOnTheDiskAllow) {
    StoreHome t;
    const std::string &store = t.store, &a = t.a, &b = t.b;

    Frame f;
    f.app.start_scan();
    f.app.finish_worker();
    auto select_only = [&](const std::vector<std::string>& paths) {
        auto shared = f.app.shared();
        for (CatState& c : shared->cats)
            for (Item& it : c.items) it.selected = std::find(paths.begin(), paths.end(), it.path) != paths.end();
    };
    select_only({a});
    f.click(App::Act::Clean);
    ASSERT_EQ(f.app.m_overlay, App::Overlay::Dialog);
    f.click(App::Act::DialogButton, 1);
    f.app.finish_worker();
    struct stat st;
    ASSERT_NE(lstat(a.c_str(), &st), 0);

    struct Case {
        std::vector<std::string> selection;
        int64_t frees;
    };
    const int64_t b2 = blocks_of(t.s2), ss = du_total({store}), sb = du_total({b});
    const Case cases[] = {
        {{store}, ss - b2},         // s1 (b1 bytes) is the store's alone now; b keeps s2
        {{b}, sb - b2},             // the store keeps s2
        {{store, b}, ss + sb - b2}, // every link of both files, s2 counted once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection.size() == 2 ? "store and b" : c.selection[0]);
        select_only(c.selection);
        f.draw();
        EXPECT_EQ(f.app.frame().summary.totals.selected_frees, c.frees);
    }
    EXPECT_EQ(f.app.frame().summary.totals.reclaimable, du_total({store, b}));
}

// A key made of the device shifted by 32 bits and the inode joined by exclusive or gives these
// two files the same key; as a pair they stay two files.
TEST(HardLinks, FilesAreToldApartByDeviceAndInodeBoth) {
    hardlinks::Collector links;
    links.add(1, 5, 8, 2);
    links.add(0, (uint64_t{1} << 32) | 5, 16, 2);
    links.add(1, 5, 8, 2); // the first file's second link
    std::shared_ptr<const hardlinks::Linked> linked;
    EXPECT_EQ(links.finish(linked), (8 + 16) * 512);
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->count(), 1u) << "only the second file has a link elsewhere";
    EXPECT_EQ(linked->bytes, 16 * 512);
    ASSERT_EQ(linked->devices.size(), 1u);
    EXPECT_EQ(linked->devices[0].dev, 0u);
    EXPECT_EQ(linked->devices[0].files[0].seen, 1u);
}

// A list of (inode, links inside, links in all) on device 7, each file of one block.
std::shared_ptr<const hardlinks::Linked> list_of(const std::vector<std::array<uint64_t, 3>>& files) {
    hardlinks::Collector c;
    for (const auto& f : files)
        for (uint64_t n = 0; n < f[1]; ++n) c.add(7, f[0], 1, f[2]);
    std::shared_ptr<const hardlinks::Linked> linked;
    c.finish(linked);
    return linked;
}

std::string text_of(const std::shared_ptr<const hardlinks::Linked>& l) {
    if (!l) return "none";
    std::string out;
    for (const hardlinks::Device& d : l->devices)
        for (const hardlinks::File& f : d.files)
            out += std::to_string(f.ino) + ":" + std::to_string(f.seen) + "/" + std::to_string(f.nlink) + " ";
    return out + "bytes " + std::to_string(l->bytes);
}

// A companion measured with an entry adds its links; a folder that another row counts takes
// its links away again.
TEST(HardLinks, ListsOfAnEntryWithItsCompanionsAndWithoutAFolderCountedElsewhere) {
    struct Case {
        const char* name;
        std::vector<std::array<uint64_t, 3>> whole, other;
        int sign;
        const char* want;
    };
    const Case cases[] = {
        {"a companion holding a file's last link outside", {{1, 1, 2}, {2, 1, 3}}, {{1, 1, 2}, {3, 1, 2}}, +1,
         "2:1/3 3:1/2 bytes 1024"},
        {"a folder counted elsewhere", {{1, 2, 3}, {2, 1, 2}}, {{1, 1, 3}}, -1, "1:1/3 2:1/2 bytes 1024"},
        {"all of a file's inside links in that folder", {{1, 2, 3}, {2, 1, 2}}, {{2, 1, 2}}, -1, "1:2/3 bytes 512"},
        {"nothing linked left", {{2, 1, 2}}, {{2, 1, 2}}, -1, "none"},
        {"nothing to add", {{2, 1, 2}}, {}, +1, "2:1/2 bytes 512"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_of(hardlinks::merged(list_of(c.whole), list_of(c.other), c.sign)), c.want);
    }
}

// The lists of what stays once links were deleted: a file loses the links that went, and leaves the
// list when its remaining links all lie inside.
TEST(HardLinks, ListsAfterADeletion) {
    struct Case {
        const char* name;
        std::vector<std::array<uint64_t, 3>> kept, gone;
        const char* want;
    };
    const Case cases[] = {
        {"the other link went", {{1, 1, 2}, {2, 1, 2}}, {{1, 1, 2}}, "2:1/2 bytes 512"},
        {"a third link stays elsewhere", {{1, 1, 3}}, {{1, 1, 3}}, "1:1/2 bytes 512"},
        {"two links went, from two items together", {{1, 1, 3}}, {{1, 2, 3}}, "none"},
        {"other files went", {{1, 2, 3}}, {{4, 1, 2}, {5, 1, 3}}, "1:2/3 bytes 512"},
        {"nothing went", {{1, 1, 2}}, {}, "1:1/2 bytes 512"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_of(hardlinks::after_deleting(list_of(c.kept), list_of(c.gone))), c.want);
    }
    // What went from several items is one list: the links of a file add up.
    Item one, two;
    one.size = two.size = 512;
    one.linked = list_of({{1, 1, 3}, {2, 1, 2}});
    two.linked = list_of({{1, 1, 3}});
    EXPECT_EQ(text_of(hardlinks::joined({&one, &two})), "1:2/3 2:1/2 bytes 1024");
}

// Many items as one, as a frame sums a category's: each file once in the size, and in the list
// only the files with links outside the items. A few items' lists are merged, many are sorted
// together; both give the same.
TEST(HardLinks, ManyItemsTogetherAsOne) {
    for (const uint64_t n : {3, 40}) {
        SCOPED_TRACE(std::to_string(n) + " items");
        // Item k holds a link of file k % 5 + 1 (each with links elsewhere too) and one of file 9,
        // whose n links are all among the items.
        std::vector<Item> items(n);
        std::map<uint64_t, uint64_t> seen;
        for (uint64_t k = 0; k < n; ++k) {
            items[k].linked = list_of({{k % 5 + 1, 1, 2 * n + 1}, {9, 1, n}});
            items[k].size = 1000 + items[k].linked->bytes;
            ++seen[k % 5 + 1];
        }
        std::vector<const Item*> all;
        for (const Item& it : items) all.push_back(&it);
        const hardlinks::Together together = hardlinks::together(all);
        const int64_t files = static_cast<int64_t>(seen.size() + 1) * 512;
        EXPECT_EQ(together.size, static_cast<int64_t>(n) * 1000 + files);
        std::string want;
        for (const auto& [ino, links] : seen)
            want += std::to_string(ino) + ":" + std::to_string(links) + "/" + std::to_string(2 * n + 1) + " ";
        EXPECT_EQ(text_of(together.linked), want + "bytes " + std::to_string(seen.size() * 512));
        EXPECT_EQ(hardlinks::frees(all), static_cast<int64_t>(n) * 1000 + 512) << "file 9 alone has every link inside";
    }
}

} // namespace
