// SPDX-License-Identifier: GPL-3.0-or-later
// vornix-report's history on a fixture home with an injected clock: --record keeps a snapshot
// (and nothing is written without it), --compare adds the change per item, category and document
// and a column in the tables, --history lists what is kept, and the combinations it refuses.
#include "fixture.h"
#include "report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

namespace {

using Json = nlohmann::json;
constexpr time_t kDay = 24 * 60 * 60;
constexpr int64_t kMB = 1024 * 1024;

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Google Test builds a new object for each TEST_F, so every test begins with its own home, an
// empty history and the same starting clock.
class ReportHistory : public ::testing::Test {
  protected:
    TempHome home;
    // Built from home.path(), so it has to stay declared after `home`: members are initialised in
    // declaration order.
    std::string folder = home.path() + "/.local/state/Vornix/history";
    time_t now = 1796212800; // 2026-12-01 12:00 UTC

    // Runs the report in this process. The clock lambda reads `now` at the moment it is called, so
    // a test moves time simply by changing `now` between two runs.
    Outcome run(std::vector<std::string> args) {
        // Static, so that the cancel flag outlives the call for any job that still reads it.
        static const std::atomic<bool> never{false};
        args.insert(args.end(), {"--language", "en"});
        std::ostringstream out, err;
        Outcome r;
        r.status = report::run(args, out, err, false, never, {folder, [this] { return now; }});
        r.out = out.str();
        r.err = err.str();
        return r;
    }
    // A wrong status is only noted here and parsing goes on; output that is no JSON then throws,
    // which also fails the test.
    Json run_json(std::vector<std::string> args) {
        args.push_back("--json");
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return Json::parse(r.out);
    }
    // True for files and folders alike; any stat error counts as absent.
    bool exists(const std::string& path) const {
        struct stat st {};
        return stat(path.c_str(), &st) == 0;
    }
};

// The result points into `doc`, so the document must outlive it; don't pass a temporary.
const Json& category(const Json& doc, const std::string& id) {
    for (const Json& c : doc["categories"])
        if (c["id"] == id) return c;
    throw std::runtime_error("no category " + id);
}

// Uses the machine's time zone, because the dates given to --compare are expected to name local
// days. The ten characters and the terminator fit the buffer.
std::string local_date(time_t t) {
    struct tm tm {};
    localtime_r(&t, &tm);
    char buf[16];
    strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

TEST_F(ReportHistory, WritesNothingWithoutRecord) {
    home.write_file(".npm/_cacache/f", 2 * kMB);
    EXPECT_EQ(run({}).status, 0);
    EXPECT_EQ(run({"--json"}).status, 0);
    const Outcome listed = run({"--history"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "No scans recorded yet.\n");
    const Outcome compared = run({"--compare", "last"});
    EXPECT_EQ(compared.status, report::kFailure);
    EXPECT_NE(compared.err.find("no recorded scan"), std::string::npos) << compared.err;
    // Checks two levels above `folder`, so that a parent created on the way is noticed too.
    EXPECT_FALSE(exists(home.path() + "/.local/state")) << "the state folder must not appear";
}

TEST_F(ReportHistory, RecordCompareAndList) {
    // The places exist from the start: the catalog lists a process's places once. The pip cache
    // is below the size a snapshot keeps an item for.
    home.write_file(".npm/_cacache/a", 2 * kMB);
    home.write_file(".cache/pip/http/p", 100 * 1024);
    const Json first = run_json({"--record"});
    const int64_t npm_then = category(first, "npmCache")["size"];
    const time_t t1 = now;

    now += 8 * kDay;
    home.write_file(".npm/_cacache/b", 3 * kMB);
    home.write_file(".cache/pip/http/q", 2 * kMB);
    const Json since = run_json({"--compare", "last"});
    EXPECT_EQ(since["compared_with"]["time"], t1);
    EXPECT_EQ(since["change"], since["total"].get<int64_t>() - first["total"].get<int64_t>());
    EXPECT_EQ(since["cleaned"], 0);
    const Json& npm = category(since, "npmCache");
    EXPECT_EQ(npm["change"], npm["size"].get<int64_t>() - npm_then);
    // At least, not exactly: the size may also count blocks beyond the 3 MB written.
    EXPECT_GE(npm["change"].get<int64_t>(), 3 * kMB);
    EXPECT_EQ(npm["items"][0]["new"], false);
    EXPECT_EQ(npm["items"][0]["change"], npm["change"]);
    // The category's earlier size is known although its item was too small to be kept. With about
    // 100 KB then and 2148 KB now, the category changes by 2048 KB, while the item counts as new
    // with its full 2148 KB.
    const Json& pip = category(since, "pipCache");
    EXPECT_EQ(pip["change"], pip["size"].get<int64_t>() - category(first, "pipCache")["size"].get<int64_t>());
    EXPECT_EQ(pip["items"][0]["new"], true);
    EXPECT_EQ(pip["items"][0]["change"], pip["items"][0]["size"]);

    // Each way of naming the earlier scan, and one that names none.
    struct Case {
        // A number is a minimum age in days. The scan is 8 days old, so 7 and 8 find it and 9
        // doesn't; its own date finds it, the day before is too early.
        std::string when;
        bool found;
    } cases[] = {{"7", true}, {"8", true}, {"9", false}, {local_date(t1), true}, {local_date(t1 - kDay), false}};
    for (const Case& c : cases) {
        const Outcome r = run({"--json", "--compare", c.when});
        EXPECT_EQ(r.status, c.found ? report::kOk : report::kFailure) << c.when << ": " << r.err;
        if (c.found) {
            EXPECT_EQ(Json::parse(r.out)["compared_with"]["time"], t1) << c.when;
        }
    }

    // The tables gain a column headed by the earlier scan's date.
    const Outcome table = run({"--compare", "last", "--category", "npmCache"});
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("since "), std::string::npos) << table.out;
    // If the row is missing, find gives npos and substr throws, which fails the test.
    const std::string npm_line = table.out.substr(table.out.find("  npm cache"));
    // Cut at the line's end, so that a plus sign in another row can't satisfy the check.
    EXPECT_NE(npm_line.substr(0, npm_line.find('\n')).find("   +"), std::string::npos) << table.out;

    run_json({"--record"});
    const Json kept = run_json({"--history"});
    // Exactly two: the comparisons in between must not have stored a snapshot.
    ASSERT_EQ(kept["snapshots"].size(), 2u);
    EXPECT_EQ(kept["snapshots"][0]["time"], t1);
    EXPECT_EQ(kept["snapshots"][1]["time"], now);
    // No file changed since the comparison, so both totals must agree.
    EXPECT_EQ(kept["snapshots"][1]["total"], since["total"]);
    const Outcome listed = run({"--history"});
    EXPECT_NE(listed.out.find("Scans kept in " + folder), std::string::npos) << listed.out;
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 4) << listed.out;
}

TEST_F(ReportHistory, RefusesWhatItCannotDo) {
    // Each entry needs at least two arguments, since the failure message prints args[0] and
    // args[1].
    const std::vector<std::string> cases[] = {
        {"--compare", "soon"}, {"--compare", "2026-02-30"},      {"--compare", "-3"},
        {"--history", "--record"}, {"--history", "--compare", "last"}, {"--record", "--category", "npmCache"},
    };
    for (const auto& args : cases) {
        const Outcome r = run(args);
        // A usage error, unlike the kFailure of a well-formed --compare that finds no scan.
        EXPECT_EQ(r.status, report::kUsage) << args[0] << " " << args[1];
    }
    EXPECT_FALSE(exists(folder));
}

} // namespace
