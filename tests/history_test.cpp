// SPDX-License-Identifier: GPL-3.0-or-later
// The history of scans: snapshots stored and read back, compared with an injected clock,
// thinned to their limits, written by two writers at once, and files that are not whole skipped.
#include "history.h"

#include "fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

// Being int64_t, this makes products such as 9 * kMB 64-bit arithmetic. The snapshot tests also
// place items exactly around it: one byte less is already too small to be listed.
constexpr int64_t kMB = 1024 * 1024;
constexpr time_t kDay = 24 * 60 * 60;

// Returns noon UTC on the given day. timegm reads the fields as UTC, so the machine's time zone
// does not shift the result, and noon keeps the calendar date the same in zones from UTC-12 to
// UTC+11. The result of strptime is not checked, so the literal must be a valid date.
time_t utc(const char* date) { // "YYYY-MM-DD"
    struct tm tm {};
    strptime(date, "%Y-%m-%d", &tm);
    return timegm(&tm) + 12 * 60 * 60;
}

// An item with a known size. A path without a slash becomes its own name: find_last_of gives npos,
// and npos + 1 wraps to 0.
Item item(const std::string& path, int64_t size, time_t age_reference = 1000) {
    Item it;
    it.path = path;
    it.name = path.substr(path.find_last_of('/') + 1);
    it.size = size;
    it.size_known = true;
    it.age_reference = age_reference;
    return it;
}

// Builds the state of a category that has been scanned. did_scan has to be set for the category to
// enter a snapshot; an empty item list then means "scanned, nothing found", which differs from a
// category that is absent.
CatState category(const std::string& id, std::vector<Item> items) {
    CategoryDef def;
    def.id = id;
    CatState c = unscanned(def);
    c.items = std::move(items);
    c.did_scan = true;
    return c;
}

// Counts newline characters, so a last line without one would not be counted.
int lines_of(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// An empty value and a relative path both fall back to .local/state under the home folder given as
// second argument.
TEST(History, FolderFollowsXdgStateHomeOnlyWhenAbsolute) {
    struct Case {
        const char* state;
        const char* want;
    } cases[] = {
        {"/s", "/s/Vornix/history"},
        {"", "/h/.local/state/Vornix/history"},
        {"relative/state", "/h/.local/state/Vornix/history"},
    };
    for (const Case& c : cases) EXPECT_EQ(history::folder_for(c.state, "/h"), c.want) << c.state;
}

TEST(History, SnapshotKeepsCategoriesAndTheItemsOfAMegabyteOrMore) {
    // Large enough to be listed if it counted, so its absence below can come only from did_scan
    // being false.
    CatState unreached = category("never", {item("/h/x", 9 * kMB)});
    unreached.did_scan = false;
    const history::Snapshot s = history::snapshot_of(
        {category("gradle", {item("/h/g/big", 5 * kMB, 77), item("/h/g/small", kMB - 1)}), unreached}, 500);
    EXPECT_EQ(s.time, 500);
    ASSERT_EQ(s.categories.size(), 1u);
    const history::CategorySnap& g = s.categories[0];
    EXPECT_EQ(g.id, "gradle");
    // The item one byte short of a megabyte is left out of the list but still counts in the
    // totals: 5 MB + (1 MB - 1) = 6 MB - 1.
    EXPECT_EQ(g.size, 6 * kMB - 1);
    EXPECT_EQ(g.frees, 6 * kMB - 1);
    ASSERT_EQ(g.items.size(), 1u);
    EXPECT_EQ(g.items[0].path, "/h/g/big");
    EXPECT_EQ(g.items[0].age_reference, 77);
}

// Three scans a week and a month apart, with a cleaning by Vornix between the first two.
class ThreeScans : public ::testing::Test {
  protected:
    // Must stay declared before dir: members are initialised in declaration order, so home is
    // constructed before default_folder() is called.
    TempHome home;
    std::string dir = history::default_folder();
    // Noon on 1 November, 9 November and 2 December: seen from t3, the earlier scans are 31 and 23
    // days old. t2 and t3 are computed from the member before them, so their order matters too.
    const time_t t1 = utc("2026-11-01"), t2 = t1 + 8 * kDay, t3 = t2 + 23 * kDay;

    void SetUp() override {
        std::ostringstream err;
        // ASSERT_TRUE returns from this lambda only, so SetUp would go on to its next step; the
        // fatal failure still keeps the test body from running.
        auto rec = [&](std::vector<CatState> cats, time_t t) {
            ASSERT_TRUE(history::record(dir, history::snapshot_of(cats, t), t, err)) << err.str();
        };
        // Totals of the three scans: 10 + 5 = 15 MB, then 15 + 0 = 15 MB, then 15 + 2 + 2 = 19 MB.
        // In the second, npm is present with no items, as after a cleaning.
        rec({category("gradle", {item("/h/g/8.1", 6 * kMB), item("/h/g/8.2", 4 * kMB)}),
             category("npm", {item("/h/npm/_cacache", 5 * kMB)})},
            t1);
        ASSERT_TRUE(history::record_deletion(dir, {t1 + kDay, {{"npm", "/h/npm/_cacache", 5 * kMB}}}, t1 + kDay, err));
        rec({category("gradle", {item("/h/g/8.1", 8 * kMB), item("/h/g/8.2", 4 * kMB), item("/h/g/8.3", 3 * kMB)}),
             category("npm", {})},
            t2);
        rec({category("gradle", {item("/h/g/8.1", 8 * kMB), item("/h/g/8.3", 7 * kMB)}),
             category("npm", {item("/h/npm/_cacache", 2 * kMB)}), category("pip", {item("/h/pip", 2 * kMB)})},
            t3);
        EXPECT_EQ(err.str(), "");
    }
};

TEST_F(ThreeScans, ComparisonsWithEachEarlierScan) {
    std::ostringstream err;
    const std::vector<history::Snapshot> all = history::load(dir, err);
    const std::vector<history::Deletion> deletions = history::load_deletions(dir, err);
    EXPECT_EQ(err.str(), "");
    ASSERT_EQ(all.size(), 3u);
    ASSERT_EQ(deletions.size(), 1u);
    const history::Snapshot& now = all.back();
    // choose() is given the earlier scans without the current one; otherwise "last" could pick the
    // scan being compared.
    const std::vector<history::Snapshot> past(all.begin(), all.end() - 1);
    struct Case {
        history::Base base;
        time_t want; // 0: no such scan
    } cases[] = {
        {history::Base::Last, t2},
        {history::Base::WeekAgo, t2},
        {history::Base::MonthAgo, t1},
        {history::Base::Oldest, t1},
    };
    // At t3 the scan of t2 is 23 days old: enough for a week, too young for a month. The month
    // therefore goes back to t1, which is 31 days old.
    for (const Case& c : cases) {
        const history::Snapshot* base = history::choose(past, c.base, t3);
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(base->time, c.want) << static_cast<int>(c.base);
    }
    EXPECT_EQ(history::choose({}, history::Base::Last, t3), nullptr);
    // On that day t1 is only 9 days old, and the answer is null rather than the oldest scan as a
    // substitute.
    EXPECT_EQ(history::choose(past, history::Base::MonthAgo, t2 + kDay), nullptr); // nothing a month old then

    // Since the last scan: 8.2 is gone (not by Vornix), 8.3 grew, pip is new.
    const history::Comparison last = history::compare(past.back(), now, deletions);
    EXPECT_EQ(last.before, 15 * kMB);
    EXPECT_EQ(last.after, 19 * kMB);
    EXPECT_EQ(last.change(), 4 * kMB);
    // The deletion happened a day after t1, so it lies outside the span from t2 to t3 and does not
    // count here.
    EXPECT_EQ(last.cleaned, 0);
    ASSERT_NE(last.category("gradle"), nullptr);
    // Equal totals hide movement inside the category: 8.2 lost 4 MB while 8.3 went from 3 to 7 MB.
    // The item checks below bring out both.
    EXPECT_EQ(last.category("gradle")->change(), 0);
    EXPECT_EQ(last.category("npm")->change(), 2 * kMB);
    // pip is missing from the earlier scan altogether; it still gets an entry, with 0 as its size
    // before.
    EXPECT_EQ(last.category("pip")->before, 0);
    EXPECT_EQ(last.item("/h/g/8.3")->change(), 4 * kMB);
    EXPECT_FALSE(last.item("/h/g/8.3")->is_new);
    EXPECT_EQ(last.item("/h/g/8.1"), nullptr) << "unchanged items are left out";
    // An item that has disappeared stays in the list with its whole size as a negative change. It
    // is not marked as cleaned, since no recorded deletion names its path.
    const history::ItemChange* gone = last.item("/h/g/8.2");
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->change(), -4 * kMB);
    EXPECT_FALSE(gone->cleaned);
    EXPECT_TRUE(last.item("/h/pip")->is_new);
    EXPECT_EQ(last.items.front().path, "/h/g/8.3") << "largest growth first";
    EXPECT_EQ(last.items.back().path, "/h/g/8.2");

    // From the first scan: the npm cache Vornix deleted is marked as its own cleaning, and it
    // came back since (not new: the first scan had it).
    const history::Comparison first = history::compare(past.front(), past.back(), deletions);
    EXPECT_EQ(first.cleaned, 5 * kMB);
    EXPECT_EQ(first.category("npm")->cleaned, 5 * kMB);
    EXPECT_EQ(first.category("gradle")->cleaned, 0);
    EXPECT_TRUE(first.item("/h/npm/_cacache")->cleaned);
    EXPECT_TRUE(first.item("/h/g/8.3")->is_new);
    const history::Comparison whole = history::compare(past.front(), now, deletions);
    EXPECT_EQ(whole.cleaned, 5 * kMB) << "a deletion between the two counts whatever lies between";
    // 5 MB at t1 and 2 MB at t3 give -3 MB; the empty scan at t2 plays no part.
    EXPECT_EQ(whole.item("/h/npm/_cacache")->change(), -3 * kMB);
    EXPECT_FALSE(whole.item("/h/npm/_cacache")->is_new);
}

TEST_F(ThreeScans, ForgetDeletesTheHistoryFilesOnly) {
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before the folder is measured.
    std::ofstream(dir + "/notes.txt") << "mine";
    EXPECT_GT(history::folder_size(dir), 0);
    EXPECT_TRUE(history::forget(dir));
    // Zero although notes.txt is still there: the size covers the history's own files, not
    // whatever else lies in the folder.
    EXPECT_EQ(history::folder_size(dir), 0);
    std::ostringstream err;
    EXPECT_TRUE(history::load(dir, err).empty());
    EXPECT_TRUE(history::load_deletions(dir, err).empty());
    EXPECT_TRUE(std::ifstream(dir + "/notes.txt").good());
}

TEST(History, ThinningAndCaps) {
    const time_t now = utc("2027-01-03");
    struct Case {
        const char* what;
        std::vector<time_t> times; // oldest first
        int64_t bytes;             // of each file
        // Positions in times, counted from 0, of the files that must go.
        std::vector<size_t> removed;
    };
    // Both lists lie well within the last month, so the weekly and monthly rules leave them alone
    // and the limits on count and size are tested by themselves.
    std::vector<time_t> hourly, daily;
    for (int i = 70; i > 0; --i) hourly.push_back(now - i * 3600);
    for (int i = 0; i < 5; ++i) daily.push_back(now - (5 - i) * kDay);
    // Weeks run from Monday to Sunday: 16, 18 and 22 November 2026 share one, of which the first
    // stays, and the 23rd opens the next. For the size limit, five files of 1 MB lose one and land
    // on exactly 4 MB, which is allowed. With one byte more each, four files still exceed it by 4
    // bytes, so a second goes.
    const std::vector<Case> cases = {
        {"the last month is kept whole", {now - 29 * kDay, now - 28 * kDay, now - 28 * kDay + 1, now}, 100, {}},
        {"one per calendar week beyond a month (the oldest)",
         {utc("2026-11-16"), utc("2026-11-18"), utc("2026-11-22"), utc("2026-11-23"), now},
         100,
         {1, 2}},
        {"one per calendar month beyond a year",
         {utc("2025-10-02"), utc("2025-10-20"), utc("2025-11-05"), utc("2026-11-17"), now},
         100,
         {1}},
        {"sixty at most, the oldest go", hourly, 100, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"four megabytes at most", daily, kMB, {0}},
        {"just over four megabytes", daily, kMB + 1, {0, 1}},
        {"the newest stays whatever its size", {now}, 9 * kMB, {}},
    };
    for (const Case& c : cases) {
        std::vector<history::Kept> files;
        for (time_t t : c.times) files.push_back({t, c.bytes});
        EXPECT_EQ(history::to_remove(files, now), c.removed) << c.what;
    }
}

TEST(History, RecordingThinsTheFolder) {
    TempHome home;
    const std::string dir = history::default_folder();
    const time_t now = utc("2027-01-03");
    std::ostringstream err;
    for (int i = 0; i < 63; ++i) {
        // Runs from 63 hours to 1 hour before now. Each snapshot is recorded with its own time as
        // the current time, so thinning happens step by step as the folder grows.
        const time_t t = now - (63 - i) * 3600;
        ASSERT_TRUE(history::record(dir, history::snapshot_of({category("c", {})}, t), t, err));
    }
    const std::vector<history::Snapshot> kept = history::load(dir, err);
    ASSERT_EQ(kept.size(), history::kMaxSnapshots);
    // The three oldest, at 63, 62 and 61 hours, were dropped.
    EXPECT_EQ(kept.front().time, now - 60 * 3600);
    EXPECT_EQ(err.str(), "");
}

// Two threads record 200 snapshots each, on the same seconds (so their names collide), while a
// third reads: no reader ever meets a part of a file, and the folder ends with the sixty newest.
TEST(History, TwoWritersAtOnceLoseNothing) {
    TempHome home;
    const std::string dir = history::default_folder();
    const time_t start = utc("2026-12-20");
    constexpr int kRounds = 200;
    auto snapshot = [&](const std::string& writer, int round) {
        std::vector<Item> items;
        // Sizes run from 2 to 41 MB, above the listing threshold, so a complete snapshot holds
        // exactly 40 items; the check at the end relies on that number.
        for (int i = 0; i < 40; ++i) items.push_back(item("/h/" + writer + "/" + std::to_string(i), (i + 2) * kMB));
        return history::snapshot_of({category(writer, items)}, start + round * 60);
    };
    // Set to 2 before any thread starts, so the reader cannot see 0 and stop before the writers
    // have begun.
    std::atomic<int> writing{2};
    std::atomic<bool> failed{false};
    // Each writer has its own error stream, because a string stream may not be shared between
    // threads without a lock. A failed record sets the flag and the loop goes on: leaving early
    // would skip the decrement and the reader would loop forever.
    auto writer = [&](const std::string& name) {
        std::ostringstream err;
        for (int r = 0; r < kRounds; ++r)
            if (!history::record(dir, snapshot(name, r), start + r * 60, err)) failed = true;
        --writing;
    };
    // Written by the reader thread at its end and read here after join(), so it needs no lock.
    std::string reader_err;
    std::thread reader([&] {
        std::ostringstream err;
        while (writing > 0) history::load(dir, err);
        reader_err = err.str();
    });
    // Each thread gets a copy of the lambda, but its captures are references, so both count down
    // the same writing and set the same failed.
    std::thread a(writer, "a"), b(writer, "b");
    a.join();
    b.join();
    reader.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(reader_err, "");
    std::ostringstream err;
    const std::vector<history::Snapshot> kept = history::load(dir, err);
    EXPECT_EQ(err.str(), "");
    // Pairs of writer and time: had one writer's file replaced the other's of the same second, its
    // pair would be missing.
    std::set<std::pair<std::string, time_t>> got, want;
    for (const history::Snapshot& s : kept) {
        ASSERT_EQ(s.categories.size(), 1u);
        EXPECT_EQ(s.categories[0].items.size(), 40u) << s.file;
        got.insert({s.categories[0].id, s.time});
    }
    // The sixty newest are the last 30 rounds, 170 to 199, of both writers, as each round leaves
    // two snapshots with the same time.
    for (int r = kRounds - 30; r < kRounds; ++r)
        for (const char* w : {"a", "b"}) want.insert({w, start + r * 60});
    EXPECT_EQ(got, want);
}

TEST(History, FilesThatAreNotWholeSnapshotsAreSkippedWithALine) {
    TempHome home;
    const std::string dir = history::default_folder();
    std::ostringstream quiet;
    const time_t t = utc("2026-12-01");
    ASSERT_TRUE(history::record(dir, history::snapshot_of({category("c", {item("/h/x", 3 * kMB)})}, t), t, quiet));
    // The text of a valid snapshot, from which the truncated case is cut. The good file itself
    // stays in the folder and must load in every case.
    std::string whole;
    {
        // Loading is how the test learns the file's path, so it need not know how record() names
        // files.
        const std::vector<history::Snapshot> one = history::load(dir, quiet);
        ASSERT_EQ(one.size(), 1u);
        std::ifstream in(one[0].file);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    struct Case {
        const char* name;
        std::string content;
        // A part of the message expected for the skipped file, not the whole line.
        const char* reason;
    } cases[] = {
        {"snapshot-truncated.json", whole.substr(0, whole.size() / 2), "damaged"},
        {"snapshot-empty.json", "", "empty"},
        {"snapshot-huge.json", std::string(history::kMaxFileSize + 1, ' '), "not read"},
        {"snapshot-text.json", "just some words\n", "damaged"},
        {"snapshot-foreign.json", "{\"format\":\"other\",\"version\":1,\"time\":5}", "not a history file"},
        {"snapshot-fields.json", "{\"format\":\"vornix-snapshot\",\"version\":1,\"time\":5,\"categories\":[{\"id\":3}]}",
         "damaged"},
        {"unrelated.db", "x", "not a history file"},
    };
    // Each bad file lies alone beside the good one, so exactly one line is expected, naming its
    // path and the reason.
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.name;
        std::ofstream(path) << c.content;
        std::ostringstream err;
        const std::vector<history::Snapshot> got = history::load(dir, err);
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0].categories.at(0).items.at(0).size, 3 * kMB);
        EXPECT_EQ(lines_of(err.str()), 1) << err.str();
        EXPECT_NE(err.str().find(path), std::string::npos) << err.str();
        EXPECT_NE(err.str().find(c.reason), std::string::npos) << err.str();
        // Without this, the next case would find two bad files and the count of one line would
        // fail.
        std::remove(path.c_str());
    }
}

} // namespace
