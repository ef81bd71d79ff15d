// SPDX-License-Identifier: GPL-3.0-or-later
// The speed benchmark: on a generated home, the report's scan (vornix-report, a program of its
// own) and the window's (window_probe: the App's scan while frames are drawn), against du, gdu
// and a raw walker on the same top-level items, and the real program's first frame after launch
// under a private X server; warm, the tools taking turns in every round, at full width and
// pinned to two cores; then, where this process may empty the kernel's caches (root), the report
// and the raw walker from a cold cache. Prints one table of every figure and of the goals they are
// held to.
//
//   scan_bench HOME [RUNS] [BEFORE]   RUNS warm rounds (default 5) after one warm-up round;
//                                     BEFORE a build folder of an older version, whose report
//                                     and window scans join the rounds
//   scan_bench --inside HOME [RUNS]   only what the items' child sums cost (see measure_inside)
#include "app.h"
#include "scanner.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <map>
#include <sched.h>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Works as one parent and two measuring children. report starts this same program twice with
// --measure, once at full width and once under taskset, and reads key=value lines back through a
// pipe. In each child measure_here scans once to learn the items, hands them to the other tools,
// times everything in rounds and then checks the sizes against du item by item. The parent parses
// both outputs and prints one table. run_program passes environ on, so earlier changes to the
// environment reach the tools.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kColdRounds = 3;

struct Sample {
    // Times are in seconds. A program that could not be started leaves the zeros in place, and
    // print_row then leaves its ratio blank.
    double wall = 0, cpu = 0;
    double switches = 0; // context switches, voluntary or not
    long max_rss_kb = 0;
    std::string out;
};

double seconds_of(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

double cpu_of(const rusage& u) { return seconds_of(u.ru_utime) + seconds_of(u.ru_stime); }

double switches_of(const rusage& u) { return static_cast<double>(u.ru_nvcsw + u.ru_nivcsw); }

// The value below which the given share of v lies: 0.5 the median, 0.9 the 90th percentile.
double quantile(std::vector<double> v, double share) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const double at = share * static_cast<double>(v.size() - 1);
    const size_t low = static_cast<size_t>(at);
    const size_t high = std::min(low + 1, v.size() - 1);
    return v[low] + (v[high] - v[low]) * (at - static_cast<double>(low));
}

double median(const std::vector<double>& v) { return quantile(v, 0.5); }

std::vector<char*> c_strings(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// The environment of this process with `extra` (NAME=value) added.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Starts argv with its standard output on a pipe (returned in `out`) and `extra_fd` of the
// child on the pipe's writing end too when it is not -1; standard error goes nowhere.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int& out, int extra_fd = -1) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], extra_fd >= 0 ? extra_fd : 1);
    if (extra_fd >= 0) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = c_strings(args), envp = c_strings(env);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    out = fds[0];
    return pid;
}

// Runs argv, waits for it, and returns its wall and CPU time and its standard output.
Sample run_program(const std::vector<std::string>& args, const std::vector<std::string>& env = environment_with({})) {
    Sample s;
    const auto start = Clock::now();
    int out = -1;
    const pid_t pid = spawn(args, env, out);
    char buf[65536];
    for (ssize_t n; (n = read(out, buf, sizeof buf)) > 0;) s.out.append(buf, n);
    close(out);
    if (pid < 0) return s;
    int status;
    rusage u{};
    wait4(pid, &status, 0, &u);
    s.wall = std::chrono::duration<double>(Clock::now() - start).count();
    s.cpu = cpu_of(u);
    s.switches = switches_of(u);
    s.max_rss_kb = u.ru_maxrss;
    return s;
}

std::map<std::string, std::string> parse(const std::string& text) {
    std::map<std::string, std::string> kv;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Splits at the first =, so a value may contain more of them. Of several lines with the
        // same key, the last one stays.
        size_t eq = line.find('=');
        if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return kv;
}

struct Result {
    // One entry per run in each vector; max_rss_kb is the highest of the runs and out the text of
    // the last.
    std::vector<double> wall, cpu, switches;
    long max_rss_kb = 0;
    std::string out;
};

void add(Result& r, const Sample& s) {
    if (s.wall <= 0) return;
    r.wall.push_back(s.wall);
    r.cpu.push_back(s.cpu);
    r.switches.push_back(s.switches);
    r.max_rss_kb = std::max(r.max_rss_kb, s.max_rss_kb);
    r.out = s.out;
}

struct Measured {
    std::string path;
    int64_t size;
    std::vector<std::string> companions; // files measured with the item
};

// One whole scan through the application, as the window starts it, in a child process, so that
// this one stays small: a program started from here counts this process's memory in its peak
// RSS until it has grown beyond it. Returns what the scan found.
std::vector<Measured> vornix_scan() {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        App app;
        app.start_scan();
        if (app.m_worker.joinable()) app.m_worker.join();
        app.m_scanning = false;
        std::string data; // per item: path, size, companions, each ended by a NUL byte; one more ends the item
        for (const CatState& c : app.shared()->cats)
            for (const Item& it : c.items) {
                data += it.path + '\0' + std::to_string(it.size) + '\0';
                for (const std::string& companion : it.companions) data += companion + '\0';
                data += '\0';
            }
        const bool ok = write(fds[1], data.data(), data.size()) == static_cast<ssize_t>(data.size());
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    std::string data;
    char buf[65536];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) data.append(buf, n);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    std::vector<Measured> items;
    std::vector<std::string> fields;
    for (size_t start = 0, end; (end = data.find('\0', start)) != std::string::npos; start = end + 1) {
        if (end > start) {
            fields.push_back(data.substr(start, end - start));
            continue;
        }
        if (fields.size() >= 2)
            items.push_back(Measured{fields[0], std::atoll(fields[1].c_str()), {fields.begin() + 2, fields.end()}});
        fields.clear();
    }
    return items;
}

int cores() {
    // Counts the processors this process may use, not those of the machine, so a child under
    // taskset reports the narrower width.
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

std::string self_dir() {
    char buf[4096];
    // readlink adds no terminator, so the string is built from the length. /opt/b/scan_bench gives
    // /opt/b, and an unreadable link gives ".".
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe = n > 0 ? std::string(buf, n) : std::string(".");
    return exe.substr(0, exe.rfind('/'));
}

std::string parent_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Where gdu is to walk: the items and their companions, except that a folder all of whose
// entries are among them stands for them (one bind mount instead of thousands).
std::vector<std::string> walk_roots(const std::vector<Measured>& items) {
    std::set<std::string> all;
    for (const Measured& m : items) {
        all.insert(m.path);
        all.insert(m.companions.begin(), m.companions.end());
    }
    std::map<std::string, size_t> per_parent;
    for (const std::string& p : all) ++per_parent[parent_of(p)];
    std::set<std::string> roots;
    for (const std::string& p : all) {
        const std::string parent = parent_of(p);
        size_t entries = 0;
        if (per_parent[parent] > 1 && !roots.count(parent)) {
            if (DIR* d = opendir(parent.c_str())) {
                while (const dirent* e = readdir(d)) entries += std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..");
                closedir(d);
            }
        }
        roots.insert(entries > 0 && entries == per_parent[parent] ? parent : p);
    }
    return {roots.begin(), roots.end()};
}

// gdu takes one folder: a child in a private mount namespace binds every root into one, so
// that gdu walks exactly the items, and runs it there whenever asked. Where no namespace may
// be made, gdu walks the whole home instead.
class GduRunner {
  public:
    GduRunner(const std::vector<std::string>& roots, const std::string& home) {
        char tmpl[] = "/tmp/vornix-gdu-view-XXXXXX";
        if (!mkdtemp(tmpl) || pipe(m_ask) != 0 || pipe(m_answer) != 0) return;
        m_view = tmpl;
        m_count = roots.size();
        m_pid = fork();
        if (m_pid == 0) serve(roots, home);
        close(m_ask[0]);
        close(m_answer[1]);
        m_where = read_line();
    }
    ~GduRunner() {
        close(m_ask[1]);
        close(m_answer[0]);
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
        for (size_t i = 0; i < m_count; ++i) {
            std::string at = m_view + "/" + std::to_string(i);
            if (rmdir(at.c_str()) != 0) unlink(at.c_str());
        }
        if (!m_view.empty()) rmdir(m_view.c_str());
    }
    GduRunner(const GduRunner&) = delete;
    GduRunner& operator=(const GduRunner&) = delete;

    const std::string& where() const { return m_where; }
    Sample run() {
        Sample s;
        // One byte asks for one run, and one line of four numbers answers it. The child times gdu
        // itself, so the exchange over the pipes is not included. gdu's output is not sent back.
        if (write(m_ask[1], "r", 1) != 1) return s;
        std::istringstream in(read_line());
        in >> s.wall >> s.cpu >> s.switches >> s.max_rss_kb;
        return s;
    }

  private:
    [[noreturn]] void serve(const std::vector<std::string>& roots, const std::string& home) {
        close(m_ask[1]);
        close(m_answer[0]);
        bool ok = unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        for (size_t i = 0; ok && i < roots.size(); ++i) {
            std::string at = m_view + "/" + std::to_string(i);
            struct stat st;
            if (lstat(roots[i].c_str(), &st) != 0) continue;
            int made = S_ISDIR(st.st_mode) ? mkdir(at.c_str(), 0700) : close(open(at.c_str(), O_CREAT | O_WRONLY, 0600));
            ok = made == 0 && mount(roots[i].c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
        }
        answer(ok ? "items" : "home");
        const std::vector<std::string> args{"gdu", "-n", "-p", "-s", "--no-prefix", ok ? m_view : home};
        char c;
        while (read(m_ask[0], &c, 1) == 1) {
            Sample s = run_program(args);
            answer(std::to_string(s.wall) + " " + std::to_string(s.cpu) + " " + std::to_string(s.switches) + " " +
                   std::to_string(s.max_rss_kb));
        }
        _exit(0);
    }
    void answer(const std::string& line) {
        std::string text = line + "\n";
        if (write(m_answer[1], text.data(), text.size()) < 0) _exit(1);
    }
    std::string read_line() {
        std::string line;
        char c;
        while (read(m_answer[0], &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

    std::string m_view, m_where;
    size_t m_count = 0;
    int m_ask[2] = {-1, -1}, m_answer[2] = {-1, -1};
    pid_t m_pid = -1;
};

// du of one item with its companions, alone, as each measurement counts hard links once for itself.
int64_t du_of(const Measured& m) {
    std::vector<std::string> args{"du", "-sB1", "-c", "--", m.path};
    args.insert(args.end(), m.companions.begin(), m.companions.end());
    const Sample s = run_program(args);
    const size_t total = s.out.rfind('\n', s.out.size() >= 2 ? s.out.size() - 2 : 0);
    return std::atoll(s.out.c_str() + (total == std::string::npos ? 0 : total + 1));
}

// du per item on as many threads as there are cores; the sum, and how many items differ.
int64_t du_per_item(const std::vector<Measured>& items, size_t& differing) {
    std::vector<int64_t> bytes(items.size());
    std::vector<std::thread> threads;
    const size_t n = static_cast<size_t>(cores());
    for (size_t t = 0; t < n; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = t; i < items.size(); i += n) bytes[i] = du_of(items[i]);
        });
    for (std::thread& t : threads) t.join();
    int64_t sum = 0;
    differing = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        sum += bytes[i];
        if (bytes[i] != std::max<int64_t>(items[i].size, 0)) ++differing;
    }
    return sum;
}

// HOME is the generated home, and none of the machine's own tool variables (PYENV_ROOT ...)
// points the scan outside it.
void point_home_at(const std::string& home) {
    setenv("HOME", home.c_str(), 1);
    for (const char* v :
         {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "ANDROID_HOME", "ANDROID_SDK_ROOT", "SNAP", "SNAP_NAME",
          "SNAP_REAL_HOME", "VSCODE_AGENT_FOLDER", "ANDROID_AVD_HOME", "ANDROID_USER_HOME", "GRADLE_USER_HOME",
          "SDKMAN_DIR", "npm_config_cache", "NPM_CONFIG_CACHE", "YARN_CACHE_FOLDER", "PLAYWRIGHT_BROWSERS_PATH",
          "PUPPETEER_CACHE_DIR", "CYPRESS_CACHE_FOLDER", "BUN_INSTALL_CACHE_DIR", "BUN_INSTALL", "DENO_DIR",
          "YARN_GLOBAL_FOLDER", "NVM_DIR", "PIP_CACHE_DIR", "POETRY_CACHE_DIR", "UV_CACHE_DIR", "CONDA_PKGS_DIRS",
          "POETRY_VIRTUALENVS_PATH", "PYENV_ROOT", "CARGO_HOME", "RUSTUP_HOME", "GOMODCACHE", "GOPATH", "GOCACHE",
          "CCACHE_DIR", "NUGET_PACKAGES", "COMPOSER_CACHE_DIR", "SCCACHE_DIR", "PUB_CACHE", "KONAN_DATA_DIR"})
        unsetenv(v);
}

// Writes the items and their companions, each ended by a NUL byte, to a new file; its name.
std::string write_list(const std::vector<Measured>& items) {
    char tmpl[] = "/tmp/vornix-items-XXXXXX";
    const int fd = mkstemp(tmpl);
    std::string data;
    for (const Measured& m : items) {
        data += m.path + '\0';
        for (const std::string& c : m.companions) data += c + '\0';
    }
    const bool ok = fd >= 0 && write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    if (fd >= 0) close(fd);
    return ok ? tmpl : "";
}

// The window scan of window_probe: its own figures, the process's peak RSS, its frames.
Sample window_scan(const std::string& probe, std::vector<double>& frames, std::string& bytes) {
    Sample s = run_program({probe});
    auto kv = parse(s.out);
    if (kv["wall"].empty()) return {};
    s.wall = std::atof(kv["wall"].c_str());
    s.cpu = std::atof(kv["cpu"].c_str());
    s.switches = std::atof(kv["switches"].c_str());
    std::istringstream in(kv["frames_ms"]);
    for (std::string ms; std::getline(in, ms, ',');) frames.push_back(std::atof(ms.c_str()));
    bytes = kv["bytes"];
    return s;
}

// Launches the real program with the hook preloaded and returns the milliseconds from the
// launch to its first frame, or -1 when it drew none (no X server, say) within 30 s.
double first_frame_ms(const std::string& program, const std::string& hook) {
    if (!std::getenv("DISPLAY")) return -1;
    const std::string file = "/tmp/vornix-first-frame-" + std::to_string(getpid());
    unlink(file.c_str());
    timespec t0{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    run_program({"timeout", "30", program}, environment_with({"LD_PRELOAD=" + hook, "FIRST_FRAME_FILE=" + file}));
    std::ifstream in(file);
    long long ns = -1;
    in >> ns;
    unlink(file.c_str());
    return ns < 0 ? -1 : (ns - (t0.tv_sec * 1000000000LL + t0.tv_nsec)) / 1e6;
}

void print_result(const char* key, const Result& r) {
    std::printf("%s_wall=%.4f\n%s_cpu=%.4f\n%s_switches=%.0f\n%s_rss_kb=%ld\n", key, median(r.wall), key,
                median(r.cpu), key, median(r.switches), key, r.max_rss_kb);
}

// The programs that take turns in every round, by the key their figures are printed under.
struct Tools {
    std::vector<std::string> report, du, raw, before_report;
    std::string probe, before_probe, program, before_program, hook;
};

struct Rounds {
    Result report, window, du, raw, gdu, before_report, before_window;
    std::vector<double> frames, before_frames, first_frames, before_first_frames;
    std::string window_bytes;
};

void one_round(const Tools& t, GduRunner& gdu, Rounds& r) {
    add(r.report, run_program(t.report));
    add(r.window, window_scan(t.probe, r.frames, r.window_bytes));
    add(r.du, run_program(t.du));
    add(r.raw, run_program(t.raw));
    add(r.gdu, gdu.run());
    const double first = first_frame_ms(t.program, t.hook);
    if (first >= 0) r.first_frames.push_back(first);
    if (t.before_report.empty()) return;
    std::string ignored;
    add(r.before_report, run_program(t.before_report));
    add(r.before_window, window_scan(t.before_probe, r.before_frames, ignored));
    const double before_first = first_frame_ms(t.before_program, t.hook);
    if (before_first >= 0) r.before_first_frames.push_back(before_first);
}

// The sum of the categories' sizes in the report's JSON document: each item measured on its own,
// as du measures it once per item (the document's total counts a file linked from two items once).
std::string report_bytes(const std::string& report) {
    const nlohmann::json doc = nlohmann::json::parse(run_program({report, "--json"}).out, nullptr, false);
    if (doc.is_discarded() || !doc.contains("categories")) return "";
    int64_t sum = 0;
    for (const nlohmann::json& c : doc["categories"]) sum += c.value("size", int64_t{0});
    return std::to_string(sum);
}

// The load of the machine, as the kernel averages it over 1, 5 and 15 minutes.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// One measurement of every item, with or without their largest children, in a child process of
// its own: its CPU time (helpers included) and its peak memory, the lists all held at the end.
Sample measure_items(const std::vector<Measured>& items, bool children) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::vector<scanner::Measure> kept;
        kept.reserve(items.size());
        const scanner::Gather gather{children, {}};
        for (const Measured& m : items) kept.push_back(scanner::measure(m.path, nullptr, gather));
        const std::string held = std::to_string(mallinfo2().uordblks);
        _exit(write(fds[1], held.data(), held.size()) == static_cast<ssize_t>(held.size()) ? 0 : 1);
    }
    close(fds[1]);
    Sample s;
    char buf[64];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) s.out.append(buf, n);
    close(fds[0]);
    rusage u{};
    int status;
    if (wait4(pid, &status, 0, &u) != pid) return {};
    s.cpu = cpu_of(u);
    s.max_rss_kb = u.ru_maxrss;
    s.wall = 1;
    return s;
}

// What keeping each item's largest children costs the measuring walk: the CPU time of measuring
// every item with them against without (turn about, medians of `runs` rounds), as a share of the
// time without, and the memory they add, at the peak and held by the lists at the end.
void measure_inside(const std::vector<Measured>& items, int runs) {
    std::vector<double> with_cpu, without_cpu, rss_mb, held_mb;
    for (int i = 0; i <= runs; ++i) {
        const Sample on = measure_items(items, true), off = measure_items(items, false);
        if (i == 0 || on.wall <= 0 || off.wall <= 0) continue; // the first round warms the caches
        with_cpu.push_back(on.cpu);
        without_cpu.push_back(off.cpu);
        rss_mb.push_back(static_cast<double>(on.max_rss_kb - off.max_rss_kb) / 1024);
        held_mb.push_back((std::atof(on.out.c_str()) - std::atof(off.out.c_str())) / (1024 * 1024));
    }
    const double without = median(without_cpu);
    std::printf("inside_cpu_share=%.2f\ninside_cpu=%.4f\nmeasure_cpu=%.4f\ninside_rss_mb=%.2f\ninside_held_mb=%.2f\n",
                without > 0 ? (median(with_cpu) - without) * 100 / without : -1, median(with_cpu), without,
                median(rss_mb), median(held_mb));
}

// What every measurement starts from: HOME at the generated home, the items the others walk
// (found by the window's scan) written to a list, and where the programs are.
struct Setup {
    std::vector<Measured> items;
    std::string list, bench, build;
};

Setup set_up(const std::string& home) {
    point_home_at(home);
    Setup s;
    s.items = vornix_scan();
    s.list = write_list(s.items);
    s.bench = self_dir();
    s.build = parent_of(s.bench);
    return s;
}

// Measures everything at this process's width and prints key=value lines for the parent.
// The tools take turns in every round, so that a disturbance of the machine hits them alike.
int measure_here(const std::string& home, int runs, const std::string& before) {
    const Setup setup = set_up(home);
    if (setup.list.empty()) return 1;
    const std::vector<Measured>& items = setup.items;
    const std::string &list = setup.list, &bench = setup.bench, &build = setup.build;
    Tools t;
    t.report = {build + "/vornix-report"};
    t.du = {"du", "-sB1", "-c", "--files0-from=" + list};
    t.raw = {bench + "/raw_walk", list};
    t.probe = bench + "/window_probe";
    t.program = build + "/vornix";
    t.hook = bench + "/libfirst_frame_hook.so";
    if (!before.empty()) {
        t.before_report = {before + "/vornix-report"};
        t.before_probe = before + "/bench/window_probe";
        t.before_program = before + "/vornix";
    }
    GduRunner gdu(walk_roots(items), home);
    Rounds warm, r;
    one_round(t, gdu, warm);
    for (int i = 0; i < runs; ++i) one_round(t, gdu, r);
    unlink(list.c_str());
    size_t differing = 0;
    const int64_t du_total = du_per_item(items, differing);

    std::printf("cores=%d\nitems=%zu\ngdu_on=%s\n", cores(), items.size(), gdu.where().c_str());
    print_result("report", r.report);
    print_result("window", r.window);
    print_result("du", r.du);
    print_result("raw", r.raw);
    print_result("gdu", r.gdu);
    print_result("before_report", r.before_report);
    print_result("before_window", r.before_window);
    std::printf("frames=%zu\nframe_p50=%.3f\nframe_p90=%.3f\nframe_max=%.3f\n", r.frames.size(),
                quantile(r.frames, 0.5), quantile(r.frames, 0.9), quantile(r.frames, 1));
    std::printf("before_frame_p90=%.3f\n", quantile(r.before_frames, 0.9));
    std::printf("first_frames=%zu\nfirst_frame_ms=%.1f\nbefore_first_frame_ms=%.1f\n", r.first_frames.size(),
                median(r.first_frames), median(r.before_first_frames));
    std::printf("report_bytes=%s\nwindow_bytes=%s\ndu_bytes=%lld\nraw_bytes=%lld\ndiffering=%zu\n",
                report_bytes(t.report[0]).c_str(), r.window_bytes.c_str(), static_cast<long long>(du_total),
                std::atoll(r.raw.out.c_str()), differing);
    measure_inside(items, runs);
    return 0;
}

int inside_only(const std::string& home, int runs) {
    const Setup setup = set_up(home);
    if (setup.list.empty()) return 1;
    unlink(setup.list.c_str());
    std::printf("cores=%d\nitems=%zu\nload=%s\n", cores(), setup.items.size(), load_average().c_str());
    measure_inside(setup.items, runs);
    std::printf("load_after=%s\n", load_average().c_str());
    return 0;
}

// Empties the page, dentry and inode caches, so that the next walk reads from the disk.
bool drop_caches() {
    sync();
    const int fd = open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && write(fd, "3", 1) == 1;
    if (fd >= 0) close(fd);
    return ok;
}

// The report, the raw walker and the older report, each from a cold cache, in turns; key=value
// lines for the parent, nothing where the caches cannot be emptied.
int measure_cold(const std::string& home, int runs, const std::string& before) {
    const Setup setup = set_up(home);
    if (setup.list.empty()) return 1;
    const std::string &list = setup.list, &bench = setup.bench, &build = setup.build;
    Result report, raw, before_report;
    for (int i = 0; i < runs && drop_caches(); ++i) {
        add(report, run_program({build + "/vornix-report"}));
        drop_caches();
        add(raw, run_program({bench + "/raw_walk", list}));
        if (before.empty() || !drop_caches()) continue;
        add(before_report, run_program({before + "/vornix-report"}));
    }
    unlink(list.c_str());
    std::printf("runs=%zu\n", report.wall.size());
    print_result("report", report);
    print_result("raw", raw);
    print_result("before_report", before_report);
    return 0;
}

// ---- The parent: a private X server and session bus, the two widths, the table ----

// A server the benchmark started, stopped again when it ends.
struct Server {
    pid_t pid = -1;
    std::string line; // the first line it wrote: its display number or bus address
    Server(const std::vector<std::string>& args, int fd) {
        int out = -1;
        pid = spawn(args, environment_with({}), out, fd);
        char c;
        while (pid > 0 && read(out, &c, 1) == 1 && c != '\n') line += c;
        close(out);
    }
    ~Server() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
};

// A missing key reads as 0; the lookup inserts it, which is why the map is not const.
double num(std::map<std::string, std::string>& kv, const std::string& key) { return std::atof(kv[key].c_str()); }

using Widths = std::map<std::string, std::string>[2];

void print_tool(const char* name, Widths& widths, const std::string& key) {
    if (num(widths[0], key + "_wall") <= 0) return;
    std::printf("%-30s", name);
    for (auto& kv : widths) {
        const double wall = num(kv, key + "_wall"), cpu = num(kv, key + "_cpu");
        std::printf(" | %7.3f %7.3f %5.1f %7.0f %7.1f", wall, cpu, wall > 0 ? cpu / wall : 0,
                    num(kv, key + "_switches"), num(kv, key + "_rss_kb") / 1024);
    }
    std::printf("\n");
}

// One goal: its figure at each width, printed with `format`, and whether it stays within `limit`.
void print_goal(const char* name, const char* format, const double value[2], const double limit[2]) {
    std::printf("%-30s", name);
    for (int w = 0; w < 2; ++w) {
        char figure[32], goal[32];
        std::snprintf(figure, sizeof figure, format, value[w]);
        std::snprintf(goal, sizeof goal, format, limit[w]);
        const char* met = value[w] < 0 ? "n/a" : value[w] <= limit[w] ? "yes" : "NO";
        std::printf(" | %12s  <= %-12s %-5s", value[w] < 0 ? "-" : figure, goal, met);
    }
    std::printf("\n");
}

double ratio(std::map<std::string, std::string>& kv, const std::string& a, const std::string& b) {
    const double below = num(kv, b);
    return below > 0 && num(kv, a) > 0 ? num(kv, a) / below : -1;
}

void print_goals(Widths& w) {
    std::printf("%-30s", "goal");
    for (int i = 0; i < 2; ++i) std::printf(" | %12s  %-15s %-5s", "measured", "goal", "met");
    std::printf("\n");
    auto row = [&](const char* name, const char* format, auto of, double full, double two) {
        const double value[2] = {of(w[0]), of(w[1])}, limit[2] = {full, two};
        print_goal(name, format, value, limit);
    };
    row("report / gdu, wall", "%.2fx", [](auto& kv) { return ratio(kv, "report_wall", "gdu_wall"); }, 0.4, 0.45);
    row("report / floor, wall", "%.2fx", [](auto& kv) { return ratio(kv, "report_wall", "raw_wall"); }, 1.2, 1.1);
    row("report peak RSS", "%.1f MB", [](auto& kv) { return num(kv, "report_rss_kb") / 1024; }, 32, 32);
    row("report CPU / before", "%.2fx", [](auto& kv) { return ratio(kv, "report_cpu", "before_report_cpu"); }, 1, 1);
    row("window CPU / before", "%.2fx", [](auto& kv) { return ratio(kv, "window_cpu", "before_window_cpu"); }, 1, 1);
    row("first frame after launch", "%.0f ms",
        [](auto& kv) { return num(kv, "first_frames") > 0 ? num(kv, "first_frame_ms") : -1; }, 150, 150);
    row("frame p90 during the scan", "%.2f ms", [](auto& kv) { return num(kv, "frame_p90"); }, 8, 8);
    row("window scan / report scan", "%.2fx", [](auto& kv) { return ratio(kv, "window_wall", "report_wall"); }, 1.1,
        1.1);
    row("child sums, CPU of measuring", "%.1f %%", [](auto& kv) { return num(kv, "inside_cpu_share"); }, 5, 5);
    row("child sums, peak memory", "%.1f MB", [](auto& kv) { return num(kv, "inside_rss_mb"); }, 8, 8);
}

void print_bytes(Widths& widths) {
    for (int w = 0; w < 2; ++w) {
        auto& kv = widths[w];
        const bool equal = kv["report_bytes"] == kv["du_bytes"] && kv["window_bytes"] == kv["du_bytes"] &&
                           kv["differing"] == "0";
        std::printf("%s bytes: report %s, window %s, du per item %s (%s items differ), raw %s: %s\n",
                    w == 0 ? "full width" : "2 cores", kv["report_bytes"].c_str(), kv["window_bytes"].c_str(),
                    kv["du_bytes"].c_str(), kv["differing"].c_str(), kv["raw_bytes"].c_str(),
                    equal ? "equal to the byte" : "DIFFERENT");
    }
    for (int w = 0; w < 2; ++w)
        std::printf("%s: %s frames during the scans (p50 %.2f ms, max %.2f ms), before: p90 %.2f ms; "
                    "%s launches, first frame before: %.0f ms\n",
                    w == 0 ? "full width" : "2 cores", widths[w]["frames"].c_str(), num(widths[w], "frame_p50"),
                    num(widths[w], "frame_max"), num(widths[w], "before_frame_p90"),
                    widths[w]["first_frames"].c_str(), num(widths[w], "before_first_frame_ms"));
}

// The cold rounds: each tool's median wall time, and the report against the floor and the older version.
void print_cold(std::map<std::string, std::string>& kv) {
    if (num(kv, "report_wall") <= 0) {
        std::printf("cold cache: not measured (the caches can be emptied only by root)\n");
        return;
    }
    const double floor = ratio(kv, "report_wall", "raw_wall");
    std::printf("cold cache, full width, %.0f rounds: report %.3f s, raw walker %.3f s, report before %.3f s; "
                "report / floor %.2fx (goal <= 1.00x: %s), report / before %.2fx\n",
                num(kv, "runs"), num(kv, "report_wall"), num(kv, "raw_wall"), num(kv, "before_report_wall"), floor,
                floor <= 1 ? "yes" : "NO", ratio(kv, "report_wall", "before_report_wall"));
}

void print_table(const std::string& home, int runs, Widths& widths, std::map<std::string, std::string>& cold,
                 const std::string& load_before) {
    std::printf("Scan of %s: %s top-level items, median of %d warm rounds; load average %s before, %s after\n",
                home.c_str(), widths[0]["items"].c_str(), runs, load_before.c_str(), load_average().c_str());
    std::printf("%-30s | %-45s | %-45s\n", "", ("full width, " + widths[0]["cores"] + " cores").c_str(),
                "taskset -c 0,1");
    std::printf("%-30s", "");
    for (int w = 0; w < 2; ++w) std::printf(" | %7s %7s %5s %7s %7s", "wall s", "CPU s", "cores", "ctx sw", "RSS MB");
    std::printf("\n");
    print_tool("vornix-report (report scan)", widths, "report");
    print_tool("window scan (App, headless)", widths, "window");
    print_tool("vornix-report, before", widths, "before_report");
    print_tool("window scan, before", widths, "before_window");
    print_tool("du -sB1", widths, "du");
    print_tool(("gdu -n (" + widths[0]["gdu_on"] + ")").c_str(), widths, "gdu");
    print_tool("raw walker (the floor)", widths, "raw");
    print_goals(widths);
    print_bytes(widths);
    print_cold(cold);
}

int report(const std::string& home, int runs, const std::string& before) {
    const std::string self = self_dir() + "/scan_bench";
    const std::string r = std::to_string(runs);
    const std::string load_before = load_average();
    Server x({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, 3);
    if (!x.line.empty()) setenv("DISPLAY", (":" + x.line).c_str(), 1);
    Server bus({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, 3);
    if (!bus.line.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", bus.line.c_str(), 1);
    Widths widths = {
        parse(run_program({self, "--measure", home, r, before}).out),
        parse(run_program({"taskset", "-c", "0,1", self, "--measure", home, r, before}).out),
    };
    // A cold walk is slow and the same at every width: a few rounds at full width.
    auto cold = parse(run_program({self, "--cold", home, std::to_string(std::min(runs, kColdRounds)), before}).out);
    print_table(home, runs, widths, cold, load_before);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--inside") == 0)
        return inside_only(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);
    const bool measure = argc >= 3 && std::strcmp(argv[1], "--measure") == 0;
    if (measure || (argc >= 3 && std::strcmp(argv[1], "--cold") == 0))
        return (measure ? measure_here : measure_cold)(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 5,
                                                       argc > 4 ? argv[4] : "");
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s HOME [RUNS] [BEFORE]\n", argv[0]);
        return 2;
    }
    return report(argv[1], argc > 2 ? std::max(1, std::atoi(argv[2])) : 5, argc > 3 ? argv[3] : "");
}
