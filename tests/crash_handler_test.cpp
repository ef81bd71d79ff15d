// SPDX-License-Identifier: GPL-3.0-or-later
#include "build_config.h"
#include "crash_handler.h"
#include "fixture.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A file that can't be opened gives "", the same as an empty one, so tests that must tell the two
// apart also call exists().
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The newline that ends the text adds no empty last line, while blank lines in between are kept:
// "a\n\nb\n" gives "a", "", "b". The checks that count back from the end of a report rely on this.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// lstat does not follow a link, so a symbolic link counts as existing even when its target is
// gone.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The content of a plain file; "" for anything else (a FIFO would block the read).
std::string read_if_file(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? read_file(path) : "";
}

// The buffer covers the worst case, where each byte becomes a three-character escape, plus the
// terminator. "a b" gets 10 bytes and uses 6 of them.
std::string escaped(const std::string& text) {
    std::vector<char> out(3 * text.size() + 1);
    EXPECT_TRUE(url_escape(text.c_str(), out.data(), out.size()));
    return out.data();
}

// A home with a fake zenity and xdg-open first on PATH. zenity records its arguments and the
// DISPLAY it sees; with VORNIX_TEST_ANSWER set it "sends" that text, otherwise it cancels.
struct CrashHome {
    // home must stay declared before bin: members are initialised in this order, and bin's
    // initialiser creates its folder inside home.
    TempHome home;
    std::string bin = home.mkdirs("bin");

    CrashHome() {
        // $0 is the script's own path, so the record lands beside it as zenity.args, one argument
        // per line. It is written under a temporary name and then moved, so a reader never sees
        // half of it. Recording comes before the answer is looked at, so a cancelled dialog leaves
        // its arguments too.
        std::ofstream(bin + "/zenity") << "#!/bin/sh\n"
                                          "{ printf '%s\\n' \"$@\"; printf 'DISPLAY=%s\\n' \"$DISPLAY\"; }"
                                          " >\"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n"
                                          "[ -n \"$VORNIX_TEST_ANSWER\" ] || exit 1\n"
                                          "printf '%s\\n' \"$VORNIX_TEST_ANSWER\"\n";
        std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >\"$0.args\"\n";
        sh("chmod +x " + shq(bin + "/zenity") + " " + shq(bin + "/xdg-open"));
    }
    std::string run_dir() const { return home.path() + "/.run"; }
    std::string report() const { return run_dir() + "/Vornix_crash.txt"; }
    std::string zenity_args() const { return read_file(bin + "/zenity.args"); }
    std::string mail_link() const { return read_file(bin + "/xdg-open.args"); }
};

// When by_signal is false, signal holds the exit code instead of a signal number.
struct Death {
    bool by_signal = false;
    int signal = 0;
};

// In a forked child: setup(), the handler installed, after_install(), then sig raised. Returns how
// the child ended once it and everything it started (the hand-over) have ended: this process is
// made their subreaper, so the orphaned hand-over is reaped here too.
Death crash(const CrashHome& env, int sig, const std::function<void()>& setup = [] {},
            const std::function<void()>& after_install = [] {}) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    pid_t pid = fork();
    if (pid == 0) {
        // A core size limit of 0 keeps these deliberate crashes from writing core files into the
        // working directory.
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        // The fakes' folder goes in front of the old PATH instead of replacing it, because the
        // scripts still need programs such as mv. All these changes happen in the child, so the
        // test process keeps its own environment.
        setenv("PATH", (env.bin + ":" + std::getenv("PATH")).c_str(), 1);
        // The session that runs the tests must not leak into the report or the dialog. Clearing
        // comes before setup(), so a test can still set any of these itself.
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "SNAP_VERSION", "SNAP_REVISION",
                              "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "LANG", "LC_ALL", "LANGUAGE"})
            unsetenv(v);
        setup();
        CrashHandler::install();
        after_install();
        // A return from raise() means the signal did not end the process; the child then exits
        // with 99, which a test sees as by_signal false. _exit also skips the child's copy of the
        // test program's exit handlers.
        raise(sig);
        _exit(99);
    }
    // The child is awaited by its pid first, because the loop below throws away each status it
    // collects. That loop blocks until no child of this process is left, so a caller must not keep
    // another one running.
    int status = 0;
    waitpid(pid, &status, 0);
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    return {WIFSIGNALED(status), WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status)};
}

// Uses the time zone of the calling process, so a test that compares with a crashed child must
// first set the same TZ here.
std::string local_time_text(std::time_t t) {
    struct tm tm;
    localtime_r(&t, &tm);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

} // namespace

// The table keeps "/" as it is, so paths stay readable, and treats UTF-8 byte by byte: the two
// bytes C3 BC become %C3%BC.
TEST(UrlEscape, KeepsUnreservedBytesAndEncodesEveryOther) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"az-AZ_09.~/", "az-AZ_09.~/"},
        {"a b", "a%20b"},
        {"it's", "it%27s"},
        {"?&=#%+:@", "%3F%26%3D%23%25%2B%3A%40"},
        {"\"<>\\\n", "%22%3C%3E%5C%0A"},
        {"\xC3\xBC\xE2\x80\x94", "%C3%BC%E2%80%94"},
        {"\x7F\x01", "%7F%01"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(escaped(c.in), c.out) << c.in;
}

TEST(UrlEscape, NeverSplitsAnEscapeOrWritesPastTheBuffer) {
    char out[8];
    // The filler makes a stray write visible: the largest size passed below is 6, so the last byte
    // must still be '#' at the end.
    std::memset(out, '#', sizeof out);
    EXPECT_TRUE(url_escape("a b", out, 6));  // "a%20b" and the terminator fit exactly
    EXPECT_STREQ(out, "a%20b");
    EXPECT_FALSE(url_escape("ab c", out, 5));
    EXPECT_STREQ(out, "ab");  // "%20" did not fit whole, and nothing after it is added
    EXPECT_FALSE(url_escape("abcdefgh", out, 4));
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(out[7], '#');
}

// The offset is in seconds east of UTC. 1709251199 is 2024-02-29 23:59:59 UTC, and 3600 more
// carries it over the leap day into March. 2000 has a 29 February and 2100 has none, which covers
// both century rules.
TEST(CrashTimeText, FormatsCivilTimeForAFixedOffset) {
    struct Case {
        std::time_t t;
        long offset;
        const char* text;
    } cases[] = {
        {0, 0, "1970-01-01 00:00:00"},
        {951782400, 0, "2000-02-29 00:00:00"},
        {1709251199, 3600, "2024-03-01 00:59:59"},
        {1704067200, -5 * 3600, "2023-12-31 19:00:00"},
        {1704067200, 5 * 3600 + 1800, "2024-01-01 05:30:00"},
        {4107542399, 0, "2100-02-28 23:59:59"},
        {4107542400, 0, "2100-03-01 00:00:00"},
    };
    for (const Case& c : cases) {
        // Exactly the 19 characters of the text and its terminator.
        char out[20];
        crash_time_text(c.t, c.offset, out);
        EXPECT_STREQ(out, c.text) << c.t << " " << c.offset;
    }
}

TEST(CrashTimeText, AgreesWithTheCLibraryOnEveryDayUntil2200) {
    // Each step is 25 hours and 7 seconds, so the time of day shifts along with the date:
    // 00:00:00, then 01:00:07 on the next day, then 02:00:14.
    for (std::time_t t = 0; t < 7258118400; t += 86400 + 3607) {
        struct tm tm;
        gmtime_r(&t, &tm);
        char want[32], got[20];
        strftime(want, sizeof want, "%Y-%m-%d %H:%M:%S", &tm);
        crash_time_text(t, 0, got);
        // ASSERT stops at the first mismatch; one wrong rule could otherwise print thousands of
        // failures.
        ASSERT_STREQ(got, want) << t;
    }
}

// Under ThreadSanitizer these tests also fail when the handler calls malloc or another function
// that is not async-signal-safe.
TEST(CrashHandler, EachSignalEndsTheProcessByItselfAndIsNamedInTheReport) {
    struct Case {
        int sig;
        const char* line;
    } cases[] = {
        {SIGSEGV, "Signal: SIGSEGV (Segmentation fault) (11)"},
        {SIGABRT, "Signal: SIGABRT (Abort) (6)"},
        {SIGFPE, "Signal: SIGFPE (Floating point exception) (8)"},
        {SIGBUS, "Signal: SIGBUS (Bus error) (7)"},
        {SIGILL, "Signal: SIGILL (Illegal instruction) (4)"},
        {SIGTRAP, "Signal: SIGTRAP (Trap \xE2\x80\x94 usually a fatal GLib/GTK error) (5)"},
    };
    for (const Case& c : cases) {
        // A new home for each signal, so a report left by the previous case can't satisfy this
        // one.
        CrashHome env;
        Death d = crash(env, c.sig);
        EXPECT_TRUE(d.by_signal) << c.line << ": exited with " << d.signal;
        EXPECT_EQ(d.signal, c.sig) << c.line;
        std::vector<std::string> lines = lines_of(read_file(env.report()));
        ASSERT_GE(lines.size(), 3u) << c.line;
        // The signal is on the third line only because crash() clears SNAP_REVISION; a revision
        // line would push it down by one.
        EXPECT_EQ(lines[2], c.line);
    }
}

TEST(CrashHandler, ReportHoldsEveryLineInOrder) {
    struct utsname un;
    ASSERT_EQ(uname(&un), 0);
    std::string system = std::string("System: ") + un.sysname + " " + un.release + " " + un.machine;
    std::string version = "Version: " VORNIX_VERSION " (Build " VORNIX_BUILD_NUMBER ")";
    // An empty SNAP_VERSION still counts as running in a snap and gives "yes (v)", whereas an
    // empty SNAP_REVISION leaves its line out.
    struct Case {
        std::vector<std::pair<const char*, const char*>> env;
        std::vector<std::string> want;  // "*" stands for the time line
    } cases[] = {
        {{},
         {"=== Vornix Crash Report ===", version, "Signal: SIGSEGV (Segmentation fault) (11)", "*", system,
          "Desktop: unknown (unknown)", "Snap: no"}},
        {{{"XDG_CURRENT_DESKTOP", "KDE"}, {"XDG_SESSION_TYPE", "wayland"}, {"SNAP_VERSION", "2.1"},
          {"SNAP_REVISION", "42"}},
         {"=== Vornix Crash Report ===", version, "Snap revision: 42",
          "Signal: SIGSEGV (Segmentation fault) (11)", "*", system, "Desktop: KDE (wayland)",
          "Snap: yes (v2.1)"}},
        {{{"SNAP_VERSION", ""}, {"SNAP_REVISION", ""}, {"XDG_SESSION_TYPE", "x11"}},
         {"=== Vornix Crash Report ===", version, "Signal: SIGSEGV (Segmentation fault) (11)", "*", system,
          "Desktop: unknown (x11)", "Snap: yes (v)"}},
    };
    for (const Case& c : cases) {
        CrashHome env;
        std::time_t before = std::time(nullptr);
        crash(env, SIGSEGV, [&] {
            // POSIX writes offsets with the sign reversed, so -5:30 means five and a half hours
            // ahead of UTC.
            setenv("TZ", "XST-5:30", 1);  // an offset that is not a whole hour
            for (const auto& kv : c.env) setenv(kv.first, kv.second, 1);
        });
        std::time_t after = std::time(nullptr);
        std::vector<std::string> lines = lines_of(read_file(env.report()));
        // The five further lines are a blank one, the backtrace heading, at least one frame,
        // another blank one and the end marker.
        ASSERT_GE(lines.size(), c.want.size() + 5) << c.want[2];
        setenv("TZ", "XST-5:30", 1);
        // localtime_r need not notice a changed TZ by itself, so tzset() makes local_time_text()
        // use the child's zone.
        tzset();
        for (size_t i = 0; i < c.want.size(); ++i) {
            if (c.want[i] != "*") {
                EXPECT_EQ(lines[i], c.want[i]);
                continue;
            }
            bool in_range = false;
            // The crash happened at some second between the two readings, so each of them is
            // accepted.
            for (std::time_t t = before; t <= after; ++t)
                in_range |= lines[i] == "Time: " + local_time_text(t);
            EXPECT_TRUE(in_range) << lines[i] << " is not the local time of the crash";
        }
        unsetenv("TZ");
        tzset();
        size_t n = c.want.size();
        EXPECT_EQ(lines[n], "");
        EXPECT_EQ(lines[n + 1], "Backtrace:");
        EXPECT_NE(lines[n + 2].find("[0x"), std::string::npos) << "no stack frame: " << lines[n + 2];
        // Counted from the end, because the number of stack frames varies.
        EXPECT_EQ(lines[lines.size() - 2], "");
        EXPECT_EQ(lines.back(), "=== End Report ===");
    }
}

TEST(CrashHandler, DialogSpeaksTheLanguageOfTheEnvironmentAndReachesTheDisplay) {
    struct Texts {
        const char* title;
        const char* send;
        const char* cancel;
    };
    const Texts en = {"Vornix - Can you describe when the error occurred?", "Send crash report",
                      "Don't send"};
    const Texts de = {"Vornix - K\xC3\xB6nnen Sie beschreiben, wann der Fehler aufgetreten ist?",
                      "Absturzbericht senden", "Nicht senden"};
    // texts is a reference, so en and de must outlive the table. In the cases, LANGUAGE wins over
    // LANG, and "fr:de" is expected to give English, not the German named second.
    struct Case {
        std::vector<std::pair<const char*, const char*>> env;
        const Texts& texts;
    } cases[] = {
        {{{"LANG", "de_DE.UTF-8"}}, de},
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "de"}}, de},
        {{{"LC_ALL", "de_AT.UTF-8"}}, de},
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fr:de"}}, en},
        {{{"LANG", "C"}}, en},
        {{}, en},
    };
    for (const Case& c : cases) {
        CrashHome env;
        crash(
            env, SIGABRT,
            [&] {
                for (const auto& kv : c.env) setenv(kv.first, kv.second, 1);
                setenv("DISPLAY", ":4242", 1);
            },
            [] { unsetenv("DISPLAY"); });  // the value taken at install is what the dialog gets
        EXPECT_EQ(env.zenity_args(), std::string("--text-info\n--editable\n--title=") + c.texts.title +
                                         "\n--width=500\n--height=250\n--ok-label=" + c.texts.send +
                                         "\n--cancel-label=" + c.texts.cancel + "\nDISPLAY=:4242\n");
    }
}

TEST(CrashHandler, DescriptionGoesToTheReportOnlyWhenSent) {
    for (bool send : {true, false}) {
        CrashHome env;
        // The apostrophe and the spaces make the report's path need escaping in the mail link
        // checked below.
        std::string dir = env.home.mkdirs("it's a run");
        std::string report = dir + "/Vornix_crash.txt";
        crash(env, SIGABRT, [&] {
            setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
            // Quotes, $HOME and backticks would change if a shell expanded the text on its way;
            // the report must hold them literally.
            if (send) setenv("VORNIX_TEST_ANSWER", "It broke after \"Rescan\" & $HOME `id`", 1);
        });
        std::string text = read_file(report);
        ASSERT_NE(text.find("=== End Report ===\n"), std::string::npos);
        // 19 is the length of the end marker with its newline, so tail is whatever was added after
        // the finished report.
        std::string tail = text.substr(text.find("=== End Report ===\n") + 19);
        EXPECT_FALSE(exists(env.report())) << "report written to the default runtime folder";
        if (!send) {
            EXPECT_EQ(tail, "");
            EXPECT_FALSE(exists(env.bin + "/xdg-open.args")) << "mail link opened after cancelling";
            continue;
        }
        EXPECT_EQ(tail, "\nUser description:\nIt broke after \"Rescan\" & $HOME `id`\n");
        std::string time_line = lines_of(text)[3];
        ASSERT_EQ(time_line.rfind("Time: ", 0), 0u);
        std::string want = "mailto:" VORNIX_SUPPORT_EMAIL "?subject=";
        want += "Vornix%20Crash%3A%20SIGABRT%20%28Abort%29%20-%20";
        // substr(6) drops "Time: ", so a time such as 05:30:00 appears as 05%3A30%3A00. The home's
        // path is added unescaped on the next line, so it must consist of characters that
        // url_escape keeps.
        want += escaped(time_line.substr(6)) + "&body=Please%20attach%20this%20file%3A%20";
        want += env.home.path() + "/it%27s%20a%20run/Vornix_crash.txt\n";
        EXPECT_EQ(env.mail_link(), want);
    }
}

TEST(CrashHandler, ThingsPlantedAtTheReportPathAreLeftAlone) {
    // Both links name ../victim, which is the file in the home, since the runtime folder lies
    // directly below it. The chown case needs the right to give files away; without it the ASSERT
    // below ends the test there.
    struct Case {
        const char* name;
        const char* plant;  // shell command run in the runtime folder; "victim" is outside it
    } cases[] = {
        {"symbolic link", "ln -s ../victim Vornix_crash.txt"},
        {"hard link", "ln ../victim Vornix_crash.txt"},
        {"fifo", "mkfifo Vornix_crash.txt"},
        {"someone else's file", "echo foreign >Vornix_crash.txt && chown 65534 Vornix_crash.txt"},
        {"directory", "mkdir Vornix_crash.txt"},
    };
    for (const Case& c : cases) {
        CrashHome env;
        std::ofstream(env.home.path() + "/victim") << "precious\n";
        ASSERT_EQ(sh("cd " + shq(env.run_dir()) + " && " + c.plant), 0) << c.name;
        // The listing shows type, mode, link count, owner and size, so replacing or changing the
        // planted thing shows up. tail drops the "total" line.
        std::string before = sh_out("ls -l " + shq(env.run_dir()) + " | tail -n +2");
        std::string planted = read_if_file(env.report());
        // A handler that blocked on opening the FIFO would show as a hang here, not as a failed
        // check, because crash() waits without a time limit.
        Death d = crash(env, SIGSEGV);
        EXPECT_TRUE(d.by_signal && d.signal == SIGSEGV) << c.name;
        EXPECT_EQ(read_file(env.home.path() + "/victim"), "precious\n") << c.name;
        EXPECT_EQ(sh_out("ls -l " + shq(env.run_dir()) + " | tail -n +2"), before) << c.name;
        EXPECT_EQ(read_if_file(env.report()), planted) << c.name;
        // The absence of the record is conclusive because crash() returns only after everything
        // the child started has ended.
        EXPECT_FALSE(exists(env.bin + "/zenity.args")) << c.name << ": dialog offered without a report";
    }
}
