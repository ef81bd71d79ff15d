// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of judging project hits and of looking for programs that use them: a monorepo whose
// index lists many files, with a build folder in each of its projects, judged twice (the first
// time reads the index, the second finds it in the cache), and one /proc snapshot and one
// re-check for a single path on this machine as it is. Prints one table.
//
//   trust_bench DIR [FILES] [PROJECTS]   DIR must not exist; defaults 500000 files, 2000 projects
#include "evidence.h"
#include "in_use.h"
#include "item.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The index is written from a list (every entry the empty blob), so the work tree stays small:
// only the projects' build files and build folders exist on disk.
bool make_repository(const std::string& repo, long files, long projects) {
    if (!run("mkdir -p '" + repo + "' && cd '" + repo + "' && git init -q")) return false;
    const std::string list = repo + "/../index-info";
    FILE* out = std::fopen(list.c_str(), "w");
    if (!out) return false;
    for (long k = 0; k < files; ++k) {
        const long p = k % projects;
        // A tenth of the projects keep files in their build folder, as some repositories do.
        const char* where = (p % 10 == 0 && k % 7 == 0) ? "build/" : "src/";
        std::fprintf(out, "100644 e69de29bb2d1d6434b8b29ae775ad8c2e48c5391\tprojects/p%ld/%sf%ld.c\n", p, where, k);
    }
    std::fclose(out);
    for (long p = 0; p < projects; ++p) {
        const std::string dir = repo + "/projects/p" + std::to_string(p);
        if (!run("mkdir -p '" + dir + "/build' && touch '" + dir + "/Makefile'")) return false;
    }
    return run("cd '" + repo + "' && git update-index --index-info < '" + list + "'");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: trust_bench DIR [FILES] [PROJECTS]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const long files = argc > 2 ? std::atol(argv[2]) : 500000;
    const long projects = argc > 3 ? std::atol(argv[3]) : 2000;
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
        std::fprintf(stderr, "%s exists already\n", dir.c_str());
        return 2;
    }
    const std::string repo = dir + "/mono";
    if (!make_repository(repo, files, projects)) {
        std::fprintf(stderr, "could not make the repository\n");
        return 1;
    }
    CategoryDef def;
    def.listing = ListingKind::Recursive;
    std::vector<Item> items(static_cast<size_t>(projects));
    for (long p = 0; p < projects; ++p) items[static_cast<size_t>(p)].path = repo + "/projects/p" + std::to_string(p) + "/build";

    std::printf("%-44s %10s\n", "step", "ms");
    evidence::Limits limits;
    limits.home = limits.projects_root = dir;
    for (const char* pass : {"judge the hits: index and status", "judge the hits again"}) {
        for (Item& it : items) it.safety = SafetyLevel::Safe;
        const auto t = Clock::now();
        evidence::assess(def, items, limits);
        std::printf("%-44s %10.1f\n", pass, ms_since(t));
    }
    long risky = 0;
    for (const Item& it : items) risky += it.safety == SafetyLevel::Risky;
    auto t = Clock::now();
    const in_use::Snapshot snapshot = in_use::Snapshot::take();
    std::printf("%-44s %10.1f\n", "one /proc snapshot", ms_since(t));
    t = Clock::now();
    in_use::mark(items, in_use::Snapshot::take());
    std::printf("%-44s %10.1f\n", "snapshot and every hit looked up", ms_since(t));
    t = Clock::now();
    in_use::check(items.front().path);
    std::printf("%-44s %10.1f\n", "re-check of one path", ms_since(t));
    std::printf("\n%ld files in the index, %ld hits, %ld of them tracked (Risky); /proc %s\n", files, projects, risky,
                snapshot.known() ? "readable" : "could not tell");
    return 0;
}
