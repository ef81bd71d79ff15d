// SPDX-License-Identifier: GPL-3.0-or-later
// vornix-clean on fixture homes: what it picks under each option (listed only, then deleted, against
// a tree listing and du), the question on a terminal, two cleans at once in one home, Ctrl+C in the
// middle of a deletion, its usage errors and a home of another user; and the home's deletion lock.
#include "clean_run.h"
#include "deletion.h"
#include "deletion_lock.h"
#include "fixture.h"
#include "history.h"
#include "i18n.h"
#include "language_scope.h"
#include "open_gate.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// Builds throwaway homes full of caches, runs the cleaner on them and compares what it reports
// with what changed on disk. The usual path is make_fixture, a listing, a run through run_clean or
// Spawned, then a second listing that has to equal the first minus the deleted items. Tests that
// need a known order between processes take the deletion lock themselves, wait until the child
// says it is waiting, and only then let go. The usage and ownership tests call clean_run::run in
// this process instead, with their own streams, home, clock and user id. The last test exercises
// the lock alone.
extern char** environ;

namespace {

using Json = nlohmann::json;
using Paths = std::set<std::string>;

// A file that is missing or empty gives an empty string, so callers see no difference between the
// two.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// The real program, its output caught in files next to the home, reading no terminal.
Outcome run_clean(const TempHome& home, const std::vector<std::string>& args) {
    // Next to the home and not in it: inside, they would show up in listing() and could be taken
    // for a change made by the program.
    const std::string out = home.path() + ".out", err = home.path() + ".err";
    // Both display variables are removed, so the program runs as it would without a desktop
    // session.
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + shq(VORNIX_CLEAN_BIN);
    for (const std::string& a : args) command += " " + shq(a);
    Outcome r;
    r.status = sh(command + " </dev/null >" + shq(out) + " 2>" + shq(err));
    r.out = read_file(out);
    r.err = read_file(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

// Every entry below the home but .local, where the history goes; files with their sizes.
std::vector<std::string> listing(const std::string& home) {
    // Two passes over the same tree: regular files print their size, everything else only its type
    // letter, as in "./.npm/_cacache d". A directory's own size may change when entries in it go,
    // and would make an untouched parent look different.
    const std::string in = "cd " + shq(home) + " && find . -path ./.local -prune -o ";
    std::istringstream lines(
        sh_out("{ " + in + "-type f -printf '%p %s\\n'; " + in + "! -type f -printf '%p %y\\n'; } | sort"));
    // The shell has sorted the lines already, so two listings compare with plain equality.
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    return out;
}

// The listing without the items' trees (paths relative to the home).
std::vector<std::string> without(const std::vector<std::string>& before, const Paths& items) {
    // This is the expected listing after a clean. Parents of an item are kept in it: with
    // .npm/_cacache deleted, the line for ./.npm must still be there, so a clean that also removed
    // the emptied parent would fail the comparison.
    std::vector<std::string> out;
    for (const std::string& line : before) {
        // The character after the item's path matters. The space matches the item's own line and
        // the slash whatever is below it, while a sibling that merely starts with the same name,
        // such as .cache/pip-tools beside .cache/pip, matches neither.
        const bool inside = std::any_of(items.begin(), items.end(), [&](const std::string& rel) {
            return line.rfind("./" + rel + " ", 0) == 0 || line.rfind("./" + rel + "/", 0) == 0;
        });
        if (!inside) out.push_back(line);
    }
    return out;
}

// Counts allocated disk space in single bytes, not the apparent file lengths, which is what the
// reported "freed" is compared with. It has to be called before the deletion; when du prints
// nothing, stoll throws and the test fails.
int64_t du_bytes(const std::string& path) {
    return std::stoll(sh_out("du -sB1 " + shq(path) + " | cut -f1"));
}

// Cuts off the home and the slash after it by length alone, without checking the prefix, so each
// path has to lie below the home. The result is a set: order and duplicates are lost, and a test
// that cares about duplicates has to check for them separately.
Paths relative(const TempHome& home, const Json& paths) {
    Paths out;
    for (const Json& p : paths) out.insert(p.get<std::string>().substr(home.path().size() + 1));
    return out;
}

Paths listed_items(const TempHome& home, const Json& doc) {
    // The report groups items by category; flattening them first lets one set comparison cover the
    // whole report.
    Json paths = Json::array();
    for (const Json& c : doc.at("categories"))
        for (const Json& it : c.at("items")) paths.push_back(it.at("path"));
    return relative(home, paths);
}

// The items of the fixture, relative to its home.
const char kNpm[] = ".npm/_cacache";                       // Safe, new
const char kPip[] = ".cache/pip";                          // Safe, old
const char kCargo[] = ".cargo/registry/cache";             // Safe, old and large
const char kPycache[] = "proj/py/src/__pycache__";         // Safe, new, below the projects folder
const char kOtherPycache[] = "other/py/src/__pycache__";   // Safe, new, outside it
const char kGradle[] = ".gradle/caches/modules-2";         // Safe, but on the keep list
const char kYarn[] = ".cache/yarn";                        // Safe, but a running program works in it
const char kOldTools[] = "Android/Sdk/build-tools/30.0.3"; // Caution
const char kNewTools[] = "Android/Sdk/build-tools/34.0.0"; // Risky: the newest is kept

void write_pycache(const TempHome& home, const std::string& src) {
    // The redirection in the next step creates a file but not its folders, so src has to exist
    // before it.
    home.write_file(src + "/tool.py", 0);
    sh("printf 'def f():\\n    return 42\\n' >" + shq(home.path() + "/" + src + "/tool.py"));
    // A real bytecode cache is preferred. Where python3 is absent or fails, a 300 byte file takes
    // its place, so the item exists on each machine but its size differs; no test may count on it
    // being anything but small.
    if (sh("python3 -m compileall -q " + shq(home.path() + "/" + src) + " >/dev/null 2>&1") != 0)
        home.write_file(src + "/__pycache__/tool.cpython-311.pyc", 300);
}

// The fixture: one of each kind, old ones untouched for 400 days, the others just now; the
// settings keep one item and, unless `keep_history` is false, keep the history.
void make_fixture(const TempHome& home, bool keep_history = true) {
    // The sizes are chosen around the limits in the tests: 300000 bytes is above 250K even when K
    // is 1024 (256000) and below 1M, while the crate of 3145728 bytes is above both.
    home.write_file(std::string(kNpm) + "/content-v2/sha512/ab/cd", 300000);
    home.write_file(std::string(kPip) + "/http-v2/a/b/0123", 300000);
    home.write_file(std::string(kCargo) + "/index/serde-1.0.crate", 3 * 1024 * 1024);
    home.write_file(std::string(kGradle) + "/files-2.1/lib.jar", 300000);
    home.write_file(std::string(kYarn) + "/v6/npm-left-pad/index.js", 300000);
    home.write_file(std::string(kOldTools) + "/aapt", 300000);
    home.write_file(std::string(kNewTools) + "/aapt", 300000);
    write_pycache(home, "proj/py/src");
    write_pycache(home, "other/py/src");
    // Dating comes after the writing, since creating files would make the folders new again. Only
    // these two items are aged, so a limit of 100 days separates them from the rest. A failed
    // ASSERT here leaves only this function, not the calling test.
    for (const char* old : {kPip, kCargo}) ASSERT_TRUE(date_tree(home.path() + "/" + old, "400 days ago"));
    home.mkdirs(".config/Vornix");
    // The temporary stream closes at the end of the statement, so the settings are complete on
    // disk before a program starts. The home's path goes into the JSON unescaped.
    std::ofstream(home.path() + "/.config/Vornix/settings.json")
        << "{\"kept_paths\": [\"" << home.path() << "/" << kGradle << "\"]"
        << (keep_history ? "" : ", \"keep_history\": false") << "}\n";
}

// A program that works in the yarn cache for as long as the test runs.
std::unique_ptr<Holder> hold_yarn(const TempHome& home) {
    // The working directory is v6, one level below the item, so the item counts as in use only if
    // the program also looks beneath the item's top folder.
    const std::string dir = home.path() + "/" + kYarn + "/v6";
    auto holder = std::make_unique<Holder>("yarn", [dir] { return chdir(dir.c_str()) == 0; });
    // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal form.
    EXPECT_TRUE(holder->ready());
    return holder;
}

// One row of the table: the options given, the items they should pick, and whether the settings
// leave the history on.
struct Case {
    std::vector<std::string> args; // "HOME" stands for the fixture's home
    Paths picked;
    bool keep_history = true;
};

std::vector<std::string> with_home(std::vector<std::string> args, const TempHome& home) {
    // Needed because the table is written before any home exists. "HOME/proj" keeps what follows
    // the first four characters, giving the home's path plus "/proj"; other arguments pass
    // unchanged.
    for (std::string& a : args)
        if (a.rfind("HOME", 0) == 0) a = home.path() + a.substr(4);
    return args;
}

TEST(CleanProgram, PicksTheSameItemsItListsAndDeletesExactlyThose) {
    // Each row isolates one rule. Naming androidBuildTools without raising the level still picks
    // nothing from it, and raising the level adds 30.0.3 but not 34.0.0. Naming yarnCache and
    // gradleCaches picks nothing at all, since being in use or on the keep list outweighs an
    // explicit choice, and that is still a success. A projects root of HOME/proj drops the
    // bytecode cache under other. The row with = signs covers the second way to write an option.
    const std::vector<Case> cases = {
        {{}, {kNpm, kPip, kCargo, kPycache, kOtherPycache}},
        {{"--older-than", "100"}, {kPip, kCargo}},
        {{"--min-size", "1M"}, {kCargo}},
        {{"--min-size=250K", "--older-than=100"}, {kPip, kCargo}},
        {{"--category", "npmCache", "--category", "pipCache", "--category", "androidBuildTools"},
         {kNpm, kPip}},
        {{"--level", "caution"}, {kNpm, kPip, kCargo, kPycache, kOtherPycache, kOldTools}},
        {{"--level", "caution", "--category", "yarnCache", "--category", "gradleCaches"}, {}},
        {{"--projects-root", "HOME/proj"}, {kNpm, kPip, kCargo, kPycache}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        TempHome home;
        make_fixture(home, c.keep_history);
        // Has to stay alive through all three runs, otherwise the yarn cache would be free and get
        // picked. Declared after the home, it is destroyed first, before the folder it works in is
        // removed.
        const auto holder = hold_yarn(home);
        const std::vector<std::string> args = with_home(c.args, home);
        // The same selection is run three ways. Only the table run needs a fixed language, because
        // it is searched for English sentences, while the JSON runs are read by key.
        std::vector<std::string> dry = args, json = args, yes = args;
        dry.insert(dry.end(), {"--language", "en"});
        json.insert(json.end(), {"--json"});
        yes.insert(yes.end(), {"--json", "--yes"});
        // Taken once before the first run and used for both comparisons, so a change made by
        // either dry run could not hide in a later snapshot.
        const std::vector<std::string> before = listing(home.path());

        // Listed, in the tables and in JSON, and nothing touched.
        const Outcome text = run_clean(home, dry);
        EXPECT_EQ(text.status, clean_run::kOk) << text.err;
        // Checked in both directions: a picked item must appear and an unpicked one must not. The
        // trailing space makes the match end where the path ends.
        for (const char* item :
             {kNpm, kPip, kCargo, kPycache, kOtherPycache, kGradle, kYarn, kOldTools, kNewTools})
            EXPECT_EQ(text.out.find(home.path() + "/" + item + " ") != std::string::npos,
                      c.picked.count(item) == 1)
                << item << "\n"
                << text.out;
        EXPECT_NE(text.out.find(c.picked.empty() ? "Nothing to delete." : "Dry run: nothing was deleted."),
                  std::string::npos)
            << text.out;
        const Outcome listed = run_clean(home, json);
        ASSERT_EQ(listed.status, clean_run::kOk) << listed.err;
        const Json doc = Json::parse(listed.out);
        EXPECT_EQ(listed_items(home, doc), c.picked);
        EXPECT_TRUE(doc.at("dry_run").get<bool>());
        EXPECT_EQ(listing(home.path()), before);

        // Deleted: exactly those, and what they held by du.
        int64_t held = 0;
        // Measured now because the paths are gone after the next run. The items do not lie inside
        // one another, so adding them counts nothing twice.
        for (const std::string& item : c.picked) held += du_bytes(home.path() + "/" + item);
        const Outcome done = run_clean(home, yes);
        ASSERT_EQ(done.status, clean_run::kOk) << done.err << done.out;
        const Json result = Json::parse(done.out);
        EXPECT_EQ(relative(home, result.at("deleted")), c.picked);
        EXPECT_TRUE(result.at("failed").empty()) << result.at("failed");
        EXPECT_EQ(result.at("freed").get<int64_t>(), held);
        EXPECT_EQ(listing(home.path()), without(before, c.picked));

        // The cleaning is noted where the history is kept.
        Paths noted;
        std::ostringstream ignored;
        for (const history::Deletion& d :
             history::load_deletions(home.path() + "/.local/state/Vornix/history", ignored))
            for (const history::Deleted& item : d.items)
                noted.insert(item.path.substr(home.path().size() + 1));
        // With the history switched off the set has to be empty even though items were deleted;
        // the row that picks nothing expects an empty set as well.
        EXPECT_EQ(noted, c.keep_history ? c.picked : Paths{});
    }
}

// Starts the real program with its standard streams wired by `wire`; -1 when it cannot start.
pid_t spawn_clean(const std::vector<std::string>& args,
                  const std::function<void(posix_spawn_file_actions_t*)>& wire) {
    // Owns the strings that cargv points into, so it must not change once the pointers are taken
    // and must live until the spawn. The list has to end with a null pointer.
    std::vector<std::string> argv = {VORNIX_CLEAN_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The caller only records actions here; they are carried out in the child, in the order they
    // were added, before the program starts.
    wire(&actions);
    pid_t pid = -1;
    // posix_spawn reports failure by its return value, and pid may then hold anything, so it is
    // set back to -1.
    if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Gives -1 for a child that was killed by a signal, which keeps a program that handled Ctrl+C and
// exited apart from one that simply died of it. The call also reaps the child, so it yields the
// status once only.
int exit_status(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program on the slave side of a pseudo-terminal, as a user at a terminal runs it.
struct OnTerminal {
    // Both stay at -1 when no pseudo-terminal can be opened, so a test has to check pid before it
    // goes on.
    pid_t pid = -1;
    int master = -1;

    OnTerminal(const std::vector<std::string>& args, const std::string& err_file) {
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
        pid = spawn_clean(args, [&](posix_spawn_file_actions_t* actions) {
            // Input and output are both the terminal, while standard error goes to a file, so
            // error text cannot mix with what read_until returns.
            posix_spawn_file_actions_adddup2(actions, slave, STDIN_FILENO);
            posix_spawn_file_actions_adddup2(actions, slave, STDOUT_FILENO);
            posix_spawn_file_actions_addopen(actions, STDERR_FILENO, err_file.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
            posix_spawn_file_actions_addclose(actions, master);
        });
        // The child has its own copies by now. If this one stayed open, the terminal would never
        // count as closed and read_until("") would block forever after the program had ended.
        close(slave);
    }
    ~OnTerminal() {
        if (master >= 0) close(master);
    }

    // What the terminal shows until `text` appears, or all of it once the program has closed it.
    std::string read_until(const std::string& text) {
        // Text is gathered over all reads, so a match split between two of them is still found. A
        // read may also bring more than the match; that surplus is returned here and a later call
        // will not see it. An empty `text` never ends the loop by itself.
        std::string seen;
        char buf[4096];
        while (text.empty() || seen.find(text) == std::string::npos) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0 && errno == EINTR) continue;
            if (n <= 0) break; // EIO: every copy of the slave is closed
            seen.append(buf, static_cast<size_t>(n));
        }
        return seen;
    }
    int wait() { return exit_status(pid); }
};

TEST(CleanProgram, AsksOnceOnATerminalAndTakesOnlyYOrYes) {
    // Only y and yes delete; a bare Enter counts as no. Byte 4 is Ctrl+D, which a terminal in line
    // mode turns into end of input when the line is empty.
    const struct {
        const char* typed; // "\x04": the end of input
        bool deletes;
    } cases[] = {{"y\n", true}, {"yes\n", true}, {"\n", false}, {"n\n", false}, {"\x04", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.typed)));
        TempHome home;
        home.write_file(std::string(kNpm) + "/content-v2/sha512/ab/cd", 300000);
        OnTerminal term({"--category", "npmCache", "--language", "en"}, home.path() + ".err");
        ASSERT_GE(term.pid, 0);
        // Nothing is typed before the question is on the screen, so the answer is an answer to it.
        // The category option narrows the clean to the one item the text then counts.
        const std::string asked = term.read_until("[y/N]");
        EXPECT_NE(asked.find("Delete 1 item, freeing "), std::string::npos) << asked;
        ASSERT_EQ(write(term.master, c.typed, std::strlen(c.typed)),
                  static_cast<ssize_t>(std::strlen(c.typed)));
        // Read to the end before waiting: a program blocked on a full terminal buffer would never
        // exit, and the wait would hang.
        const std::string after = term.read_until("");
        EXPECT_EQ(term.wait(), clean_run::kOk) << read_file(home.path() + ".err");
        EXPECT_NE(after.find(c.deletes ? "freed" : "Nothing was deleted."), std::string::npos) << after;
        // Looks at the disk as well as at the words, in both directions: gone after a yes, still
        // there after anything else.
        EXPECT_EQ(access((home.path() + "/" + kNpm).c_str(), F_OK) == 0, !c.deletes);
        std::remove((home.path() + ".err").c_str());
    }
}

// The program with its standard output in a file and its standard error on a pipe the test reads.
struct Spawned {
    pid_t pid = -1;
    int err = -1;
    std::string out_file;

    Spawned(const std::vector<std::string>& args, std::string out) : out_file(std::move(out)) {
        int pipe_fds[2];
        // The flag keeps these descriptors out of other children. Without it a second Spawned
        // would inherit the first one's write end, and says() on the first could wait on after
        // that program had ended. The copy made onto standard error does not carry the flag, so
        // the child keeps that one.
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
        pid = spawn_clean(args, [&](posix_spawn_file_actions_t* actions) {
            posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, out_file.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
            posix_spawn_file_actions_adddup2(actions, pipe_fds[1], STDERR_FILENO);
        });
        // With the parent's write end closed, the child's exit ends the stream and says() can
        // return false instead of blocking.
        close(pipe_fds[1]);
        err = pipe_fds[0];
    }
    ~Spawned() {
        if (err >= 0) close(err);
        std::remove(out_file.c_str());
    }
    // Reads standard error until `text` appears; false when it ended first.
    bool says(const std::string& text) {
        // Blocks until the text or the end of the stream. Whatever arrived after the text in the
        // same read is dropped.
        std::string seen;
        char buf[1024];
        while (seen.find(text) == std::string::npos) {
            const ssize_t n = read(err, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            seen.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    int wait() { return exit_status(pid); }
    // Call it after wait(): until the program has exited the file may be empty or cut short, and
    // parsing would throw.
    Json document() const { return Json::parse(read_file(out_file)); }
};

// Matched against the program's English wording, so the runs that wait for it pass --language en.
const char kWaiting[] = "Waiting for another deletion in this home to end";

TEST(CleanProgram, TwoCleansInOneHomeTakeTurnsAndNothingGoesTwiceOrIsLost) {
    TempHome home;
    make_fixture(home);
    // The yarn cache is included because no program holds it in this test; the gradle cache stays
    // out, being on the keep list.
    const Paths items = {kNpm, kPip, kCargo, kPycache, kOtherPycache, kYarn};
    const std::vector<std::string> before = listing(home.path());
    // Both have scanned and wait for the lock before either deletes, so the turns are certain.
    deletion_lock::Lock first = deletion_lock::try_take(home.path());
    ASSERT_TRUE(first.held());
    const std::vector<std::string> args = {"--yes", "--json", "--language", "en"};
    Spawned a(args, home.path() + ".a"), b(args, home.path() + ".b");
    ASSERT_TRUE(a.says(kWaiting));
    ASSERT_TRUE(b.says(kWaiting));
    // Assigning an empty lock releases the one held here, and from this point either program may
    // go first. The checks below therefore hold for both orders and for any split of the items.
    first = deletion_lock::Lock();
    EXPECT_EQ(a.wait(), clean_run::kOk);
    EXPECT_EQ(b.wait(), clean_run::kOk);
    const Json da = a.document(), db = b.document();
    Paths deleted_a = relative(home, da.at("deleted")), deleted_b = relative(home, db.at("deleted"));
    Paths all = deleted_a;
    all.insert(deleted_b.begin(), deleted_b.end());
    EXPECT_EQ(all, items);
    // The sets hide a repeat, the sizes do not. With six items, one reported as deleted by both
    // would leave the union at six but make the sum seven.
    EXPECT_EQ(deleted_a.size() + deleted_b.size(), items.size()) << "deleted twice";
    // The one that came second found the first one's work done: gone, not failed.
    EXPECT_TRUE(da.at("failed").empty() && db.at("failed").empty());
    // Each program must report as already gone exactly what the other deleted, which ties both
    // reports to a single account of the work.
    EXPECT_EQ(relative(home, da.at("already_gone")), deleted_b);
    EXPECT_EQ(relative(home, db.at("already_gone")), deleted_a);
    EXPECT_EQ(listing(home.path()), without(before, items));
}

TEST(CleanProgram, CtrlCFinishesTheItemBeingDeletedReportsAndLeavesTheRestWhole) {
    TempHome home;
    make_fixture(home);
    const std::string npm = home.path() + "/" + kNpm, pip = home.path() + "/" + kPip;
    const std::vector<std::string> before = listing(home.path());
    // Both are measured beforehand, because which of the two gets deleted is not known until the
    // program has ended.
    const std::map<std::string, int64_t> held = {{kNpm, du_bytes(npm)}, {kPip, du_bytes(pip)}};
    deletion_lock::Lock first = deletion_lock::try_take(home.path());
    ASSERT_TRUE(first.held());
    Spawned clean({"--yes", "--json", "--language", "en", "--category", "npmCache", "--category", "pipCache"},
                  home.path() + ".out");
    // The scan is over once this is printed, so marking the items afterwards keeps the scan's own
    // opens from setting off the gate.
    ASSERT_TRUE(clean.says(kWaiting));
    // The first open of either item, once the scan is over, is the deletion at work on it: Ctrl+C
    // comes while it is held there.
    std::atomic<bool> sent{false};
    OpenGate gate([&] {
        // An item can be opened many times during its deletion; the exchange lets only the first
        // open send the signal.
        if (!sent.exchange(true)) kill(clean.pid, SIGINT);
    });
    if (!gate.ok() || !gate.mark(npm) || !gate.mark(pip)) {
        // The program is still waiting for the lock, so it is let go and the child reaped before
        // the test is skipped.
        first = deletion_lock::Lock();
        clean.wait();
        GTEST_SKIP() << "fanotify is not allowed here";
    }
    // Released only now that both items are marked; any earlier, the deletion could pass them
    // before the gate was watching.
    first = deletion_lock::Lock();
    EXPECT_EQ(clean.wait(), clean_run::kInterrupted);
    EXPECT_TRUE(sent);
    const Json doc = clean.document();
    const Paths deleted = relative(home, doc.at("deleted")),
                not_started = relative(home, doc.at("not_started"));
    ASSERT_EQ(deleted.size(), 1u) << doc.dump(2);
    ASSERT_EQ(not_started.size(), 1u) << doc.dump(2);
    EXPECT_TRUE(doc.at("interrupted").get<bool>());
    // The space freed has to equal that of the one finished item, so an interrupted run still
    // reports a true amount.
    EXPECT_EQ(doc.at("freed").get<int64_t>(), held.at(*deleted.begin()));
    EXPECT_EQ(listing(home.path()), without(before, deleted))
        << "the item begun is gone whole, the other is whole";
}

TEST(CleanProgram, TellsWhatStayedAndWhyInTheWindowsWordsAndWhatWasFreed) {
    TempHome home;
    make_fixture(home);
    const std::string stuck = home.path() + "/" + kPip + "/http-v2/a/b/0123";
    // Not even root can unlink an immutable file. It sits deep inside the pip cache, so the test
    // also shows that one such file keeps the whole item from being partly deleted.
    ASSERT_EQ(sh("chattr +i " + shq(stuck)), 0) << "needs chattr on this file system";
    const std::vector<std::string> before = listing(home.path());
    const int64_t npm = du_bytes(home.path() + "/" + kNpm);
    const std::vector<std::string> args = {"--yes",    "--language", "de",      "--category",
                                           "npmCache", "--category", "pipCache"};
    std::vector<std::string> json = args;
    json.push_back("--json");
    const Outcome told = run_clean(home, json);
    EXPECT_EQ(told.status, clean_run::kStayed) << told.err;
    const Json doc = Json::parse(told.out);
    EXPECT_EQ(relative(home, doc.at("deleted")), Paths{kNpm});
    ASSERT_EQ(doc.at("failed").size(), 1u);
    const Json& failed = doc.at("failed")[0];
    EXPECT_EQ(failed.at("path"), home.path() + "/" + kPip);
    EXPECT_EQ(failed.at("reason_key"), deletion::kImmutable);
    // Makes tr() in this process answer in German, the language the program was given, so both
    // sides look up the same text. It stays in force for the table check further down.
    LanguageScope german("de");
    EXPECT_EQ(failed.at("reason"), tr(deletion::kImmutable));
    // Without this a missing translation would go unnoticed, since the check above would then
    // compare the untranslated text with itself.
    EXPECT_NE(failed.at("reason"), deletion::kImmutable) << "translated";
    EXPECT_EQ(doc.at("freed").get<int64_t>(), npm);
    EXPECT_EQ(listing(home.path()), without(before, {kNpm})) << "the pip cache stays whole";

    // The same in the tables, a second time: nothing left to delete but what stays.
    const Outcome text = run_clean(home, args);
    EXPECT_EQ(text.status, clean_run::kStayed) << text.err;
    EXPECT_NE(text.out.find(std::string(tr("Not deleted")) + "\n  " + home.path() + "/" + kPip + " — " +
                            tr(deletion::kImmutable)),
              std::string::npos)
        << text.out;
    // The home cannot be removed while the file carries the flag.
    sh("chattr -i " + shq(stuck));
}

TEST(CleanProgram, TheTimeLimitAlsoEndsTheWaitForAnotherDeletion) {
    TempHome home;
    make_fixture(home);
    const std::vector<std::string> before = listing(home.path());
    // Held until the test ends, so the wait cannot end by getting the lock and the two second
    // limit is the only way out.
    const deletion_lock::Lock other = deletion_lock::try_take(home.path());
    ASSERT_TRUE(other.held());
    const Outcome r = run_clean(home, {"--yes", "--json", "--timeout", "2", "--category", "npmCache"});
    EXPECT_EQ(r.status, clean_run::kTimedOut) << r.err;
    // On a machine too busy to scan in time it ends before the wait; either way nothing went.
    if (!r.out.empty()) {
        const Json doc = Json::parse(r.out);
        EXPECT_EQ(relative(home, doc.at("not_started")), Paths{kNpm});
        EXPECT_TRUE(doc.at("deleted").empty());
        EXPECT_TRUE(doc.at("timed_out").get<bool>());
    }
    EXPECT_EQ(listing(home.path()), before);
}

TEST(CleanProgram, UsageErrorsNameWhatIsValid) {
    // The rows sit on the edges of what is accepted: 36501 is one day past the limit, "M" has a
    // unit but no number, "5Q" a number but no known unit. The level risky is refused although
    // items of that level exist. Texts ending in a colon and a space are only the start of a line
    // that goes on with the valid values.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"--category", "noSuchThing"}, "unknown category 'noSuchThing'; valid ids: "},
        {{"--older-than", "ten"}, "--older-than needs a number of days from 0 to 36500"},
        {{"--older-than", "36501"}, "--older-than needs a number of days from 0 to 36500"},
        {{"--min-size", "5Q"}, "--min-size needs a size such as 500M or 2G"},
        {{"--min-size", "M"}, "--min-size needs a size such as 500M or 2G"},
        {{"--min-size=-1G"}, "--min-size needs a size such as 500M or 2G"},
        {{"--min-size"}, "--min-size needs a value"},
        {{"--level", "risky"}, "--level needs safe or caution"},
        {{"--projects-root", "relative/dir"}, "--projects-root needs an absolute path"},
        {{"--projects-root", "/no/such/folder"}, "--projects-root: no such folder"},
        {{"--timeout", "0"}, "--timeout needs a number of seconds above 0"},
        {{"--language", "xx"}, "unknown language 'xx'; valid codes: auto, "},
    };
    static const std::atomic<bool> never{false};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::ostringstream out, err;
        // The home given here does not exist, yet the status must be the one for usage, so the
        // arguments have to be judged before the home is looked at.
        const int status = clean_run::run(c.args, {out, err, nullptr, false}, never,
                                          {"/nonexistent", "", [] { return time_t(0); }, geteuid()});
        EXPECT_EQ(status, clean_run::kUsage);
        const std::string said = err.str();
        // Zero is the position of the match, so the message has to begin standard error and not
        // merely occur in it.
        EXPECT_EQ(said.rfind(std::string("vornix-clean: ") + c.says, 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2)
            << "one line and the hint to --help: " << said;
        EXPECT_EQ(out.str(), "");
    }
}

TEST(CleanProgram, RefusesAHomeThatAnotherUserOwns) {
    TempHome home;
    make_fixture(home);
    const std::vector<std::string> before = listing(home.path());
    static const std::atomic<bool> never{false};
    std::ostringstream out, err;
    // The home belongs to the user running the test, and the program is told it runs as the next
    // user id. That gives a foreign owner without root rights or a chown. --yes is passed so that
    // a missing confirmation cannot be what keeps the files.
    const int status = clean_run::run({"--yes"}, {out, err, nullptr, false}, never,
                                      {home.path(), "", [] { return std::time(nullptr); }, geteuid() + 1});
    EXPECT_EQ(status, clean_run::kFailure);
    EXPECT_NE(err.str().find("belongs to another user"), std::string::npos) << err.str();
    EXPECT_EQ(listing(home.path()), before);
}

TEST(DeletionLock, OneHolderPerHomeUnderEverySpelling) {
    TempHome home;
    const std::string link = home.path() + ".link";
    ASSERT_EQ(symlink(home.path().c_str(), link.c_str()), 0);
    {
        const deletion_lock::Lock first = deletion_lock::try_take(home.path());
        ASSERT_TRUE(first.held());
        // The holder and the second taker are the same process, so the lock has to exclude within
        // a process too, which ordinary POSIX record locks do not. Each spelling leads to the same
        // folder and has to be answered with Busy at once.
        for (const std::string& spelling : {home.path(), link, home.path() + "//", home.path() + "/."})
            EXPECT_EQ(deletion_lock::try_take(spelling).state(), deletion_lock::State::Busy) << spelling;
    }
    // This lock is a temporary and is released at the end of the statement, so the home is free
    // again for the next one.
    EXPECT_TRUE(deletion_lock::try_take(link).held()) << "let go when the first went";
    // A waiter gives up when told, and has the lock once the holder lets go.
    deletion_lock::Lock holder = deletion_lock::try_take(home.path());
    ASSERT_TRUE(holder.held());
    EXPECT_EQ(deletion_lock::take(link, [] { return true; }).state(), deletion_lock::State::Interrupted);
    // The callback lets the holder go and then declines to give up, so the following attempt
    // succeeds. That tests the handover without a second thread, and it depends on take()
    // consulting the callback while the lock is busy.
    EXPECT_TRUE(deletion_lock::take(link, [&] {
                    holder = deletion_lock::Lock();
                    return false;
                }).held());
    // A home that is not there gets a state of its own, so callers can tell it from one that is
    // merely in use.
    EXPECT_EQ(deletion_lock::try_take(home.path() + "/missing").state(), deletion_lock::State::Unsupported);
    unlink(link.c_str());
}

} // namespace
