// The scan benchmark: the application's own scan (App::start_scan and its worker, as the
// window runs it) on a generated home, against du, gdu and a raw walker on the same top-level
// items, warm, at full width and pinned to two cores. Prints one table.
//
//   scan_bench HOME [RUNS]      RUNS warm runs of each (default 5), after one warm-up run
#include "app.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// Sorts its own copy. An even count averages the middle pair, so 1, 2, 4, 8 gives 3.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs argv, waits for it, and returns its wall and CPU time and its standard output.
Sample run_program(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers refer into args, which has to stay unchanged until the program is spawned.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    // Both ends close on exec, while the copy that dup2 puts on descriptor 1 stays open, so the
    // program holds the pipe only as its standard output.
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    Sample s;
    const auto start = Clock::now();
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // While the parent keeps its own write end open, the read loop below cannot see end of file.
    close(out[1]);
    char buf[4096];
    // The output is drained before the wait: a program that filled the pipe would block on writing
    // while this process blocked in wait4.
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) s.out.append(buf, n);
    close(out[0]);
    if (rc != 0) return s;
    int status;
    rusage u{};
    // wait4 gives the usage of this one child, whereas RUSAGE_CHILDREN would add up the earlier
    // programs too.
    wait4(pid, &status, 0, &u);
    s.wall = std::chrono::duration<double>(Clock::now() - start).count();
    s.cpu = cpu_of(u);
    s.switches = switches_of(u);
    s.max_rss_kb = u.ru_maxrss;
    return s;
}

struct Result {
    // One entry per run in each vector; max_rss_kb is the highest of the runs and out the text of
    // the last.
    std::vector<double> wall, cpu, switches;
    long max_rss_kb = 0;
    std::string out;
};

struct Measured {
    std::string path;
    int64_t size;
    std::vector<std::string> companions; // files measured with the item
};

// One whole scan through the application, as the window starts it; returns what it found.
std::vector<Measured> vornix_scan() {
    App app;
    app.start_scan();
    // The results are read after the join, when the worker can no longer change them. Joining a
    // thread that is not joinable would throw, hence the test.
    if (app.m_worker.joinable()) app.m_worker.join();
    app.m_scanning = false;
    std::vector<Measured> items;
    for (const CatState& c : app.shared()->cats)
        for (const Item& it : c.items) items.push_back(Measured{it.path, it.size, it.companions});
    return items;
}

int64_t total_of(const std::vector<Measured>& items) {
    int64_t sum = 0;
    for (const Measured& m : items)
        if (m.size > 0) sum += m.size;
    return sum;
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

// gdu takes one folder: a child in a private mount namespace binds every item into one, so
// that gdu walks exactly the items, and runs it there whenever asked. Where no namespace may
// be made, gdu walks the whole home instead.
class GduRunner {
  public:
    // The view folder and both pipes must exist before the fork, because the child works on its
    // copies of them. read_line then blocks until the child has finished binding; that first line,
    // items or home, says what gdu will walk.
    GduRunner(const std::vector<Measured>& items, const std::string& home) {
        char tmpl[] = "/tmp/vornix-gdu-view-XXXXXX";
        if (!mkdtemp(tmpl) || pipe(m_ask) != 0 || pipe(m_answer) != 0) return;
        m_view = tmpl;
        m_count = items.size();
        m_pid = fork();
        if (m_pid == 0) serve(items, home);
        close(m_ask[0]);
        close(m_answer[1]);
        m_where = read_line();
    }
    ~GduRunner() {
        // Closing the ask pipe ends the child's loop. The child is reaped before the mount points
        // are removed, so its binds are gone by then. A mount point is a folder or a file, hence
        // rmdir and then unlink.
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
    [[noreturn]] void serve(const std::vector<Measured>& items, const std::string& home) {
        // An inherited write end left open here would keep the child's own read on the ask pipe
        // from reaching end of file.
        close(m_ask[1]);
        close(m_answer[0]);
        // The mounts are made private before the first bind, as the binds could otherwise spread
        // to the parent's namespace.
        bool ok = unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        for (size_t i = 0; ok && i < items.size(); ++i) {
            std::string at = m_view + "/" + std::to_string(i);
            struct stat st;
            if (lstat(items[i].path.c_str(), &st) != 0) continue;
            // A bind needs a target of its own kind, a folder for a folder and a file otherwise.
            // close returns 0 when open succeeded, so made is 0 on success either way. The first
            // failure ends the loop and selects the whole home.
            int made = S_ISDIR(st.st_mode) ? mkdir(at.c_str(), 0700) : close(open(at.c_str(), O_CREAT | O_WRONLY, 0600));
            ok = made == 0 && mount(items[i].path.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
        }
        answer(ok ? "items" : "home");
        const std::vector<std::string> args{"gdu", "-n", "-p", "-s", "--no-prefix", ok ? m_view : home};
        char c;
        while (read(m_ask[0], &c, 1) == 1) {
            Sample s = run_program(args);
            answer(std::to_string(s.wall) + " " + std::to_string(s.cpu) + " " + std::to_string(s.switches) + " " +
                   std::to_string(s.max_rss_kb));
        }
        // _exit skips exit handlers and the flushing of stdio buffers inherited from the parent,
        // whose text could otherwise appear twice.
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

void add(Result& r, const Sample& s) {
    r.wall.push_back(s.wall);
    r.cpu.push_back(s.cpu);
    r.switches.push_back(s.switches);
    r.max_rss_kb = std::max(r.max_rss_kb, s.max_rss_kb);
    r.out = s.out;
}

// du per item, as each measurement counts hard links once for itself; the items that differ.
int64_t du_per_item(const std::vector<Measured>& items, std::vector<std::string>& differing) {
    // A file of 4096 allocated bytes linked from two items adds 8192 here, where a single du run
    // over both would count 4096.
    int64_t sum = 0;
    for (const Measured& m : items) {
        std::vector<std::string> args{"du", "-sB1", "-c", "--", m.path};
        args.insert(args.end(), m.companions.begin(), m.companions.end());
        Sample s = run_program(args);
        // Finds the start of the last line, the total that -c adds. In "4096\t/a\n8192\ttotal\n"
        // the search starts before the final newline, stops at the one after /a, and atoll reads
        // 8192.
        const size_t total = s.out.rfind('\n', s.out.size() >= 2 ? s.out.size() - 2 : 0);
        int64_t bytes = std::atoll(s.out.c_str() + (total == std::string::npos ? 0 : total + 1));
        sum += bytes;
        if (bytes != std::max<int64_t>(m.size, 0)) differing.push_back(m.path);
    }
    return sum;
}

void point_home_at(const std::string& home) {
    setenv("HOME", home.c_str(), 1);
    for (const char* v : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "ANDROID_HOME", "ANDROID_SDK_ROOT",
                          "SNAP", "SNAP_NAME", "SNAP_REAL_HOME"})
        unsetenv(v);
}

// Vornix's scan in this process, timed like a program.
Sample timed_scan(std::vector<Measured>& items) {
    // RUSAGE_SELF includes the threads of this process, finished ones too, but not its children.
    // Peak memory is a high-water mark that cannot be had by subtraction, so measure_here reads it
    // separately.
    rusage a{}, b{};
    getrusage(RUSAGE_SELF, &a);
    const auto start = Clock::now();
    items = vornix_scan();
    Sample s;
    s.wall = std::chrono::duration<double>(Clock::now() - start).count();
    getrusage(RUSAGE_SELF, &b);
    s.cpu = cpu_of(b) - cpu_of(a);
    s.switches = switches_of(b) - switches_of(a);
    return s;
}

// Measures everything at this process's width and prints key=value lines for the parent.
// The tools take turns in every round, so that a disturbance of the machine hits them alike.
int measure_here(const std::string& home, int runs) {
    point_home_at(home);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    std::vector<Measured> items = vornix_scan(); // warm-up, and the items the others walk

    char list_tmpl[] = "/tmp/vornix-items-XXXXXX";
    int fd = mkstemp(list_tmpl);
    std::string list_data;
    std::vector<std::string> du_args{"du", "-sB1", "-c", "--"};
    for (const Measured& m : items) {
        // raw_walk expects each path to end in a NUL byte, which lets names contain newlines.
        // Companions become entries of their own, as they become arguments of their own for du.
        list_data += m.path + '\0';
        du_args.push_back(m.path);
        for (const std::string& c : m.companions) {
            list_data += c + '\0';
            du_args.push_back(c);
        }
    }
    if (fd < 0 || write(fd, list_data.data(), list_data.size()) != static_cast<ssize_t>(list_data.size())) return 1;
    close(fd);
    const std::vector<std::string> raw_args{self_dir() + "/raw_walk", list_tmpl};
    GduRunner gdu_runner(items, home);
    run_program(du_args);
    run_program(raw_args);
    gdu_runner.run();
    Result vornix, du, raw, gdu;
    for (int i = 0; i < runs; ++i) {
        add(vornix, timed_scan(items));
        add(du, run_program(du_args));
        add(raw, run_program(raw_args));
        add(gdu, gdu_runner.run());
    }
    rusage after{};
    // Taken before the per-item check, so the peak covers the warm-up scan and the timed rounds.
    getrusage(RUSAGE_SELF, &after);
    unlink(list_tmpl);
    std::vector<std::string> differing;
    const int64_t du_total = du_per_item(items, differing);

    std::printf("cores=%d\nitems=%zu\n", cores(), items.size());
    std::printf("vornix_rss_kb=%ld\nbase_rss_kb=%ld\n", after.ru_maxrss, before.ru_maxrss);
    for (const auto& [key, r] : {std::make_pair("vornix", &vornix), std::make_pair("du", &du),
                                 std::make_pair("raw", &raw), std::make_pair("gdu", &gdu)})
        std::printf("%s_wall=%.4f\n%s_cpu=%.4f\n%s_switches=%.0f\n", key, median(r->wall), key, median(r->cpu), key,
                    median(r->switches));
    std::printf("gdu_rss_kb=%ld\ngdu_on=%s\n", gdu.max_rss_kb, gdu_runner.where().c_str());
    std::printf("vornix_bytes=%lld\ndu_bytes=%lld\nraw_bytes=%lld\ndiffering=%zu\n",
                static_cast<long long>(total_of(items)), static_cast<long long>(du_total),
                std::atoll(raw.out.c_str()), differing.size());
    for (size_t i = 0; i < differing.size() && i < 5; ++i) std::printf("differs=%s\n", differing[i].c_str());
    return 0;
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

// A missing key reads as 0; the lookup inserts it, which is why the map is not const.
double num(std::map<std::string, std::string>& kv, const std::string& key) { return std::atof(kv[key].c_str()); }

void print_row(const char* name, std::map<std::string, std::string>* widths, const std::string& key) {
    std::printf("%-20s", name);
    for (int w = 0; w < 2; ++w) {
        auto& kv = widths[w];
        double wall = num(kv, key + "_wall"), cpu = num(kv, key + "_cpu");
        double busy = wall > 0 ? cpu / wall : 0;
        std::printf(" | %7.3f %7.3f %5.1f %7.0f", wall, cpu, busy, num(kv, key + "_switches"));
        // The ratio is Vornix's wall time over the tool's: 2 s against 4 s prints 0.50x, so below
        // 1 means Vornix was quicker.
        if (key == "vornix" || wall <= 0)
            std::printf(" %9s", "");
        else
            std::printf(" %8.2fx", num(kv, "vornix_wall") / wall);
    }
    std::printf("\n");
}

// The load of the machine, as the kernel averages it over 1, 5 and 15 minutes.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

int report(const std::string& home, int runs) {
    const std::string self = self_dir() + "/scan_bench";
    const std::string r = std::to_string(runs);
    const std::string load_before = load_average();
    // Braced initialisers are evaluated in order, so the full-width child ends before the pinned
    // one starts. The affinity set by taskset passes on to the tools that child runs. The program
    // must be named scan_bench to be found here.
    std::map<std::string, std::string> widths[2] = {
        parse(run_program({self, "--measure", home, r}).out),
        parse(run_program({"taskset", "-c", "0,1", self, "--measure", home, r}).out),
    };
    std::printf("Scan of %s: %s top-level items, median of %d warm runs; load average %s before, %s after\n",
                home.c_str(), widths[0]["items"].c_str(), runs, load_before.c_str(), load_average().c_str());
    std::printf("%-20s | %-39s | %-39s\n", "", ("full width, " + widths[0]["cores"] + " cores").c_str(),
                "taskset -c 0,1");
    std::printf("%-20s", "");
    for (int w = 0; w < 2; ++w) std::printf(" | %7s %7s %5s %7s %9s", "wall s", "CPU s", "cores", "ctx sw", "Vornix/it");
    std::printf("\n");
    print_row("Vornix scan", widths, "vornix");
    print_row("du -sB1", widths, "du");
    print_row(("gdu -n (" + widths[0]["gdu_on"] + ")").c_str(), widths, "gdu");
    print_row("raw walker", widths, "raw");
    for (int w = 0; w < 2; ++w) {
        auto& kv = widths[w];
        // Equal totals are not enough, as one item 4096 bytes too high and another as much too low
        // would cancel out; no single item may differ either. The raw walker's total is shown but
        // does not decide.
        std::printf("%s: peak RSS Vornix %.1f MB (%.1f MB before the first scan), gdu %.1f MB; bytes Vornix %s, "
                    "du %s, raw %s: %s\n",
                    w == 0 ? "full" : "2 cores", num(kv, "vornix_rss_kb") / 1024, num(kv, "base_rss_kb") / 1024,
                    num(kv, "gdu_rss_kb") / 1024, kv["vornix_bytes"].c_str(), kv["du_bytes"].c_str(),
                    kv["raw_bytes"].c_str(),
                    kv["vornix_bytes"] == kv["du_bytes"] && kv["differing"] == "0" ? "equal"
                                                                                   : "DIFFERENT");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // report uses this form for its children. A run count that is not a number reads as 0 and is
    // raised to 1.
    if (argc >= 3 && std::strcmp(argv[1], "--measure") == 0)
        return measure_here(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s HOME [RUNS]\n", argv[0]);
        return 2;
    }
    return report(argv[1], argc > 2 ? std::max(1, std::atoi(argv[2])) : 5);
}
