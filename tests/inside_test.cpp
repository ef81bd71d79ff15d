// SPDX-License-Identifier: GPL-3.0-or-later
// What is inside an item: the bounded list of its largest children, the measuring walk that
// fills it (against du, in parts over the helpers and alone) and the scan that hands it on.
#include "fixture.h"
#include "inside.h"
#include "scan.h"
#include "scanner.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int64_t du_bytes(const std::string& path) {
    const std::string out = sh_out("du -sB1 -- " + shq(path) + " 2>/dev/null");
    return out.empty() ? -1 : std::stoll(out);
}

void write_bytes(const std::string& path, size_t bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    const std::string chunk(bytes, 'i');
    ASSERT_EQ(write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    close(fd);
}

void set_mtime(const std::string& path, time_t t) {
    timespec times[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void hard_link(const std::string& from, const std::string& to) { ASSERT_EQ(link(from.c_str(), to.c_str()), 0) << to; }

// Every name, size and time of the list, and the rest, on lines of their own.
std::string described(const inside::Largest& l) {
    std::string out;
    for (const inside::Child& c : l.top())
        out += c.name + " " + std::to_string(c.bytes) + " " + std::to_string(c.newest) + "\n";
    return out + "and " + std::to_string(l.rest_count()) + " more, " + std::to_string(l.rest_bytes()) + "\n";
}

std::string described(const std::shared_ptr<const inside::Largest>& l) { return l ? described(*l) : "none\n"; }

// The list as it must be: all children sorted, the first `keep` shown.
std::string expected(std::vector<inside::Child> all, size_t keep = inside::kShown) {
    std::sort(all.begin(), all.end(), inside::before);
    std::string out;
    size_t rest = 0;
    int64_t rest_bytes = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (i < keep) out += all[i].name + " " + std::to_string(all[i].bytes) + " " + std::to_string(all[i].newest) + "\n";
        else ++rest, rest_bytes += all[i].bytes;
    }
    return out + "and " + std::to_string(rest) + " more, " + std::to_string(rest_bytes) + "\n";
}

TEST(Largest, TheSameListInWhateverOrderAndPartsTheChildrenCome) {
    std::vector<inside::Child> all;
    for (int i = 0; i < 40; ++i) // ties of size come in threes: the name decides among them
        all.push_back({"c" + std::to_string(i), 4096 * (i / 3), static_cast<time_t>(1000 + i)});
    std::mt19937 random(29);
    for (size_t parts : {1, 2, 3, 7}) {
        for (int round = 0; round < 5; ++round) {
            std::shuffle(all.begin(), all.end(), random);
            std::vector<inside::Largest> walkers(parts);
            for (size_t i = 0; i < all.size(); ++i) walkers[i % parts].add(all[i]);
            for (size_t w = 1; w < parts; ++w) walkers[0].absorb(std::move(walkers[w]));
            EXPECT_EQ(described(walkers[0]), expected(all)) << parts << " parts, round " << round;
        }
    }
    inside::Largest few;
    for (int i = 0; i < 3; ++i) few.add(all[static_cast<size_t>(i)]);
    EXPECT_EQ(described(few), expected({all.begin(), all.begin() + 3}));
    EXPECT_TRUE(inside::Largest().empty());
}

TEST(Largest, RemovingAndTrimming) {
    inside::Largest l(4);
    for (int i = 1; i <= 6; ++i) l.add({"n" + std::to_string(i), i * 100, 0});
    l.remove("n5", 500); // on the list
    EXPECT_EQ(described(l), "n6 600 0\nn4 400 0\nn3 300 0\nand 2 more, 300\n");
    l.remove("n1", 100); // in the rest
    EXPECT_EQ(described(l), "n6 600 0\nn4 400 0\nn3 300 0\nand 1 more, 200\n");
    l.trim(2);
    EXPECT_EQ(described(l), "n6 600 0\nn4 400 0\nand 2 more, 500\n");
    l.add({"n9", 900, 0}); // still two at most after a trim
    EXPECT_EQ(described(l), "n9 900 0\nn6 600 0\nand 3 more, 900\n");
}

// An item of files and folders at several depths, with hard links inside one child, between
// two children, between the item's own file and a child, and to a file outside the item;
// times set apart so that each child's newest change is known.
struct LinkedItem {
    std::string path;
    std::vector<std::string> children;
};

LinkedItem make_linked_item(const TempHome& home) {
    const std::string i = home.mkdirs("item");
    home.mkdirs("item/deep/a/b/c/d");
    home.mkdirs("item/pair/one");
    home.mkdirs("item/pair/two");
    home.mkdirs("item/second");
    home.mkdirs("item/empty");
    home.mkdirs("outside");
    write_bytes(i + "/deep/a/b/c/d/bottom", 90000);
    write_bytes(i + "/deep/a/top", 3000);
    write_bytes(i + "/pair/one/shared", 40000);
    hard_link(i + "/pair/one/shared", i + "/pair/two/shared"); // twice in one child: once
    hard_link(i + "/pair/one/shared", i + "/second/shared");   // and in another child too
    write_bytes(i + "/second/own", 12000);
    write_bytes(i + "/loose", 20000);
    hard_link(i + "/loose", i + "/deep/a/b/loose");
    write_bytes(home.path() + "/outside/big", 60000);
    hard_link(home.path() + "/outside/big", i + "/second/from-outside");
    write_bytes(i + "/small", 10);
    EXPECT_EQ(symlink("../outside", (i + "/to-outside").c_str()), 0);
    time_t t = 1600000000;
    for (const char* rel : {"", "/deep", "/deep/a", "/deep/a/b", "/deep/a/b/c", "/deep/a/b/c/d", "/pair", "/pair/one",
                            "/pair/two", "/second", "/empty", "/loose", "/small", "/deep/a/top", "/second/own"})
        set_mtime(i + rel, t += 1000);
    set_mtime(i + "/deep/a/b/c/d/bottom", 1700000000); // the newest of deep, five levels down
    set_mtime(i + "/pair/two/shared", 1650000000);     // all three links share the time
    return {i, {"deep", "pair", "second", "empty", "loose", "small", "to-outside"}};
}

// The newest modification time of `path` and everything below it; below it, links' own times
// are no change of what the folder holds, while a child that is a link has only its own.
time_t newest_below(const std::string& path) {
    const std::string out = sh_out("find " + shq(path) + " \\( -type l ! -path " + shq(path) +
                                   " \\) -o -printf '%T@\\n' | sort -n | tail -1");
    return out.empty() ? 0 : static_cast<time_t>(std::stod(out));
}

TEST(WhatIsInside, EachChildAgreesWithDuAtEveryDepthWithHardLinks) {
    TempHome home;
    const LinkedItem item = make_linked_item(home);
    const scanner::Measure m = scanner::measure(item.path);
    ASSERT_TRUE(m.largest);
    std::vector<inside::Child> want;
    for (const std::string& name : item.children) {
        const std::string child = item.path + "/" + name;
        want.push_back({name, du_bytes(child), newest_below(child)});
    }
    EXPECT_EQ(described(m.largest), expected(want));
    const auto deep = std::find_if(m.largest->top().begin(), m.largest->top().end(),
                                   [](const inside::Child& c) { return c.name == "deep"; });
    ASSERT_NE(deep, m.largest->top().end());
    EXPECT_EQ(deep->newest, 1700000000);
    // The file of the folder and its link in a child both count: each child is counted alone.
    EXPECT_EQ(du_bytes(item.path + "/loose"), du_bytes(item.path + "/deep/a/b/loose"));
    EXPECT_FALSE(scanner::measure(item.path + "/loose").largest) << "a file has no children";
    EXPECT_FALSE(scanner::measure(item.path, nullptr, scanner::Gather{false, {}}).largest);
}

TEST(WhatIsInside, TenThousandChildrenKeepTenAndTheRestAsASum) {
    TempHome home;
    const std::string i = home.mkdirs("wide");
    std::vector<inside::Child> want;
    for (int k = 0; k < 10000; ++k) {
        const std::string name = "f" + std::to_string(k);
        // Every 997th child is a folder holding more than any file; the rest are small files.
        if (k % 997 == 0) {
            home.mkdirs("wide/" + name);
            write_bytes(i + "/" + name + "/data", 8192 * static_cast<size_t>(k / 997 + 2));
        } else {
            write_bytes(i + "/" + name, static_cast<size_t>(k % 7) * 1000);
        }
    }
    const scanner::Measure m = scanner::measure(i);
    ASSERT_TRUE(m.largest);
    EXPECT_EQ(m.largest->top().size(), inside::kShown);
    EXPECT_EQ(m.largest->rest_count(), 10000 - inside::kShown);
    int64_t listed = 0;
    for (const inside::Child& c : m.largest->top()) {
        EXPECT_EQ(c.name[0], 'f');
        EXPECT_EQ(std::stoi(c.name.substr(1)) % 997, 0) << c.name << " is not one of the folders";
        EXPECT_EQ(c.bytes, du_bytes(i + "/" + c.name)) << c.name;
        listed += c.bytes;
    }
    struct stat own;
    ASSERT_EQ(stat(i.c_str(), &own), 0);
    // Nothing is linked twice: the folder's size is its own blocks, the list and the rest.
    EXPECT_EQ(listed + m.largest->rest_bytes() + own.st_blocks * 512, m.bytes);
    EXPECT_EQ(m.bytes, du_bytes(i));
}

// A wide tree whose children are deep and wide enough that helpers take parts of each, with
// hard links inside children and between them.
std::string make_wide_tree(const TempHome& home) {
    const std::string w = home.mkdirs("spread");
    write_bytes(w + "/shared", 30000);
    for (int c = 0; c < 6; ++c) {
        const std::string child = "spread/c" + std::to_string(c);
        for (int s = 0; s < 40 + c * 10; ++s) {
            const std::string d = home.mkdirs(child + "/s" + std::to_string(s) + "/inner/deeper");
            write_bytes(d + "/own", 1000 * static_cast<size_t>(s % 9 + 1));
            if (s % 5 == 0) hard_link(w + "/shared", d + "/link");
        }
        write_bytes(home.path() + "/" + child + "/twin", 50000);
        hard_link(home.path() + "/" + child + "/twin", home.path() + "/" + child + "/s1/twin");
    }
    for (int f = 0; f < 30; ++f) write_bytes(w + "/file" + std::to_string(f), 4096 * static_cast<size_t>(f % 4));
    return w;
}

TEST(WhatIsInside, InPartsOverTheHelpersAsMeasuredAlone) {
    TempHome home;
    const std::string w = make_wide_tree(home);
    const std::string alone = in_child([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) return std::string("sched_setaffinity failed");
        return described(scanner::measure(w).largest);
    });
    ASSERT_NE(alone.find(" more, "), std::string::npos) << alone;
    for (int round = 0; round < 5; ++round) EXPECT_EQ(described(scanner::measure(w).largest), alone) << "round " << round;
    for (const std::string& line : {std::string("c5 "), std::string("c0 ")}) {
        const size_t at = alone.find(line);
        ASSERT_NE(at, std::string::npos) << alone;
        const std::string bytes = alone.substr(at + line.size(), alone.find(' ', at + line.size()) - at - line.size());
        EXPECT_EQ(std::stoll(bytes), du_bytes(w + "/" + line.substr(0, line.size() - 1))) << line;
    }
}

CategoryDef dirs_def(const std::string& path, std::vector<std::string> measured_elsewhere = {}) {
    CategoryDef def;
    def.id = "test";
    def.listing = ListingKind::ChildDirectories;
    def.path = path;
    def.measured_elsewhere = std::move(measured_elsewhere);
    return def;
}

TEST(WhatIsInside, TheScanHandsEachItemItsListWithoutWhatAnotherRowCounts) {
    TempHome home;
    const std::string place = home.mkdirs("place");
    for (int v = 0; v < 3; ++v) {
        const std::string version = "place/v" + std::to_string(v);
        write_bytes(home.mkdirs(version + "/index") + "/data", 30000);
        write_bytes(home.mkdirs(version + "/log") + "/today", 80000);
        write_bytes(home.path() + "/" + version + "/settings", 500);
    }
    CatState cs;
    cs.def = dirs_def(place, {"log"});
    const std::atomic<bool> cancel{false};
    ASSERT_TRUE(scan::scan_category(cs, cancel));
    ASSERT_EQ(cs.items.size(), 3u);
    for (Item& it : cs.items) {
        SCOPED_TRACE(it.path);
        ASSERT_TRUE(it.largest);
        EXPECT_EQ(described(it.largest), expected({{"index", du_bytes(it.path + "/index"), it.largest->top()[0].newest},
                                                   {"settings", du_bytes(it.path + "/settings"),
                                                    it.largest->top().back().newest}}));
        const std::string scanned = described(it.largest);
        scan::measure_again(it, cs.def);
        EXPECT_EQ(described(it.largest), scanned);
    }
}

} // namespace
