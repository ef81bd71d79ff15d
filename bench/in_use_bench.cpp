// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of the in-use check in a big deletion: many small items deleted with no pre-check and
// with the deletion's own (one look at /proc per batch, a holder looked at again before it
// refuses), while many processes run, a few threads each, one of them working in one item. The
// look that each item cost before (a whole /proc snapshot) is timed on a sample and scaled up.
// Prints one table.
//
//   in_use_bench [ITEMS] [PROCESSES] [ROUNDS]   defaults 20000 items, 300 processes, 3 rounds
#include "in_use.h"
#include "item_deletion.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// CPU time of this process so far (the deletion's, not the children's).
double cpu_ms() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool write_file(const std::string& path, size_t bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string data(bytes, 'x');
    const bool ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    close(fd);
    return ok;
}

// The items: a folder with one small file each.
std::vector<item_deletion::Unit> make_items(const std::string& root, long count) {
    std::vector<item_deletion::Unit> units;
    mkdir(root.c_str(), 0755);
    for (long k = 0; k < count; ++k) {
        const std::string item = root + "/item" + std::to_string(k);
        if (mkdir(item.c_str(), 0755) != 0 || !write_file(item + "/data.bin", 200)) return {};
        units.emplace_back();
        units.back().path = item;
    }
    return units;
}

// A process that works in `dir` with a few files open there and three threads besides its
// main one, until the pipe it reads is closed. Some run a program of their own (sleep), as
// most processes of a desktop do.
pid_t start_process(const std::string& dir, const int release[2], bool own_program) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    close(release[1]);
    if (chdir(dir.c_str()) != 0) _exit(2);
    if (own_program) {
        dup2(release[0], 0);
        execl("/bin/sh", "sh", "-c", "read x; exit 0", static_cast<char*>(nullptr));
        _exit(2);
    }
    for (int f = 0; f < 5; ++f)
        if (open(("f" + std::to_string(f)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644) < 0) _exit(2);
    for (int t = 0; t < 3; ++t)
        std::thread([] {
            for (;;) pause();
        }).detach();
    char c;
    while (read(release[0], &c, 1) < 0) {
    }
    _exit(0);
}

struct Counts {
    size_t processes = 0, threads = 0;
};

Counts count_processes() {
    Counts n;
    DIR* proc = opendir("/proc");
    if (!proc) return n;
    while (const dirent* e = readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        ++n.processes;
        const std::string task = std::string("/proc/") + e->d_name + "/task";
        if (DIR* d = opendir(task.c_str())) {
            while (const dirent* t = readdir(d)) n.threads += t->d_name[0] != '.';
            closedir(d);
        }
    }
    closedir(proc);
    return n;
}

} // namespace

int main(int argc, char** argv) {
    const long items = argc > 1 ? std::atol(argv[1]) : 20000;
    const long processes = argc > 2 ? std::atol(argv[2]) : 300;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    char templ[] = "/tmp/vornix-in-use-bench-XXXXXX";
    if (!mkdtemp(templ)) return 2;
    const std::string home = templ, root = home + "/.cache/bench";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    mkdir((home + "/.cache").c_str(), 0755);
    mkdir((home + "/work").c_str(), 0755);

    int pipefd[2];
    if (pipe(pipefd) != 0) return 2;
    std::vector<pid_t> children;
    for (long p = 0; p < processes; ++p) {
        const std::string dir = home + "/work/p" + std::to_string(p);
        mkdir(dir.c_str(), 0755);
        children.push_back(start_process(dir, pipefd, p % 2 == 1));
    }
    const long held = items / 2; // one process works in this item: the deletion must keep it
    const Counts seen = count_processes();

    std::vector<double> alone, checked, alone_cpu, checked_cpu, inside;
    size_t refused = 0, deleted = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int pass = 0; pass < 2; ++pass) {
            // The order alternates, so that neither pass always finds the caches warmer.
            const bool with_check = (pass + r) % 2 == 1;
            std::vector<item_deletion::Unit> units = make_items(root, items);
            if (units.empty()) return 2;
            pid_t holder = 0;
            if (with_check) holder = start_process(units[held].path, pipefd, false);
            sync();
            double in_check = 0;
            const deletion::PreCheck timed = [&in_check, check = in_use::batch_refusal()](const std::string& path) {
                const Clock::time_point t = Clock::now();
                deletion::Reason r = check(path);
                in_check += ms_since(t);
                return r;
            };
            const double cpu = cpu_ms();
            const Clock::time_point t = Clock::now();
            const deletion::DeleteResult result =
                item_deletion::delete_items(units, with_check ? timed : deletion::PreCheck());
            (with_check ? checked : alone).push_back(ms_since(t));
            (with_check ? checked_cpu : alone_cpu).push_back(cpu_ms() - cpu);
            if (with_check) {
                inside.push_back(in_check);
                refused = result.failed.size();
                deleted = result.deleted.size();
                kill(holder, SIGKILL);
                waitpid(holder, nullptr, 0);
            }
            std::system(("rm -rf '" + root + "'").c_str());
        }
    }

    // What the parts cost: one snapshot, and looking up every item in one.
    std::vector<item_deletion::Unit> units = make_items(root, items);
    std::vector<double> takes;
    in_use::Snapshot snapshot;
    for (int k = 0; k < 5; ++k) {
        const Clock::time_point t = Clock::now();
        snapshot = in_use::Snapshot::take();
        takes.push_back(ms_since(t));
    }
    Clock::time_point t = Clock::now();
    size_t held_in_snapshot = 0;
    for (const item_deletion::Unit& u : units) held_in_snapshot += !snapshot.holders_of(u.path).empty();
    const double lookups = ms_since(t);
    // Before: every item cost a whole snapshot.
    units.resize(std::min<size_t>(units.size(), 200));
    t = Clock::now();
    for (const item_deletion::Unit& u : units) in_use::refusal(u.path);
    const double per_item = ms_since(t) / static_cast<double>(units.size());

    close(pipefd[1]);
    close(pipefd[0]);
    for (pid_t c : children) waitpid(c, nullptr, 0);
    std::system(("rm -rf '" + home + "'").c_str());

    const double a = median(alone), b = median(checked);
    std::printf("processes on the machine %zu, threads %zu (%ld started for this)\n", seen.processes, seen.threads,
                processes);
    const double in = median(inside);
    std::printf("%-52s %10.0f ms, %.0f ms CPU\n", "deletion of the items alone", a, median(alone_cpu));
    std::printf("%-52s %10.0f ms, %.0f ms CPU\n", "the same with the pre-check", b, median(checked_cpu));
    std::printf("%-52s %10.0f ms\n", "time spent in the pre-check", in);
    std::printf("%-52s %10.2f (goal 2.00)\n", "pre-check's time / the deletion alone", in / a);
    std::printf("%-52s %10.2f wall, %.2f CPU\n", "with the pre-check / alone", b / a,
                median(checked_cpu) / median(alone_cpu));
    std::printf("%-52s %10zu (1 expected), deleted %zu\n", "items refused as in use", refused, deleted);
    std::printf("%-52s %10.1f ms\n", "one snapshot (median of 5)", median(takes));
    std::printf("%-52s %10.1f ms (%zu held)\n", "every item looked up in one snapshot", lookups, held_in_snapshot);
    std::printf("%-52s %10.2f ms, %.0f s for %ld items\n", "before: one whole snapshot per item", per_item,
                per_item * static_cast<double>(items) / 1000, items);
    return 0;
}
