// SPDX-License-Identifier: GPL-3.0-or-later
#include "crash_handler.h"

#include "build_config.h"
#include "paths.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <execinfo.h>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

extern char** environ;

// After a fault the heap, stdio and any lock of the C library may be in whatever state the crashed
// thread left them, so the handler allocates nothing and uses no stdio. install() formats every line
// that does not depend on the fault into static buffers; the rest is built on the stack and written
// with write(2). The local time comes from time() and the UTC offset taken at install, because
// localtime_r takes the time-zone lock (a run that spans a daylight-saving change reports the old
// offset); uname is asked at install too. backtrace runs once at install so that libgcc's unwinder
// is loaded then (loading allocates); afterwards it and backtrace_symbols_fd take only the loader's
// recursive lock, which the crashed thread may re-enter. The child is started with _Fork, which runs
// no fork handlers (glibc's take the malloc locks), and stays async-signal-safe until execve.

namespace {

constexpr const char* kProduct = "Vornix";
constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL, SIGTRAP};
constexpr int kMaxFrames = 32;
constexpr std::size_t kPathMax = 4096;

// The hand-over. Every value arrives as a positional parameter and is only ever expanded inside
// double quotes: $1 title, $2 send label, $3 cancel label, $4 report path, $5 encoded subject,
// $6 encoded body text and path, $7 DISPLAY, $8 WAYLAND_DISPLAY, $9 XAUTHORITY, ${10} address,
// ${11} this program, which shows the report itself where zenity is missing (as in the Flatpak).
constexpr const char* kScript =
    "[ -n \"$7\" ] && export DISPLAY=\"$7\"\n"
    "[ -n \"$8\" ] && export WAYLAND_DISPLAY=\"$8\"\n"
    "[ -n \"$9\" ] && export XAUTHORITY=\"$9\"\n"
    "command -v zenity >/dev/null 2>&1 || exec \"${11}\" --crash-dialog=\"$4\"\n"
    "text=$(zenity --text-info --editable --title=\"$1\" --width=500 --height=250"
    " --ok-label=\"$2\" --cancel-label=\"$3\" </dev/null 2>/dev/null) || exit 0\n"
    "printf '\\nUser description:\\n%s\\n' \"$text\" >>\"$4\"\n"
    "xdg-open \"mailto:${10}?subject=$5&body=$6\" 2>/dev/null || true\n";

// Appends to a caller's buffer without ever writing past it; always terminated. Once something
// did not fit, nothing more is appended, so a cut text never has a hole in its middle.
class Text {
public:
    Text(char* buf, std::size_t cap) : m_buf(buf), m_cap(cap) { m_buf[0] = '\0'; }

    Text& add(const char* s) {
        for (; *s; ++s) put(s, 1);
        return *this;
    }
    // Decimal, left-padded with zeros to at least `width` digits.
    Text& add_num(unsigned long v, int width = 1) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0 && n < 24);
        while (n < width && n < 24) digits[n++] = '0';
        while (n > 0) put(&digits[--n], 1);
        return *this;
    }
    Text& add_escaped(const char* s) {
        static const char hex[] = "0123456789ABCDEF";
        for (; *s; ++s) {
            unsigned char c = static_cast<unsigned char>(*s);
            bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '-' || c == '.' || c == '/' || c == '_' || c == '~';
            if (plain) {
                put(s, 1);
            } else {
                const char triplet[3] = {'%', hex[c >> 4], hex[c & 15]};
                put(triplet, 3);
            }
        }
        return *this;
    }

    bool fits() const { return !m_cut; }
    std::size_t size() const { return m_len; }
    const char* data() const { return m_buf; }

private:
    void put(const char* s, std::size_t n) {
        if (m_cut || m_len + n >= m_cap) {
            m_cut = true;
            return;
        }
        for (std::size_t i = 0; i < n; ++i) m_buf[m_len++] = s[i];
        m_buf[m_len] = '\0';
    }

    char* m_buf;
    std::size_t m_cap;
    std::size_t m_len = 0;
    bool m_cut = false;
};

// Everything prepared by install(); read-only once the handler is set.
struct Prepared {
    char report_path[kPathMax];  // empty: no usable location, so no report
    char head[1024];             // product, version and Snap revision lines
    char tail[2048];             // system, desktop and Snap lines, the backtrace heading
    char title[256];
    char send_label[64];
    char cancel_label[64];
    char body[3 * kPathMax + 128];  // encoded body text followed by the encoded path
    char display[1024];
    char wayland_display[1024];
    char xauthority[kPathMax];
    char program[kPathMax];  // this program's own file, read at install
    long utc_offset;
};
Prepared g_prep;

// The thread that writes the report; 0 until the first fatal signal.
std::atomic<pid_t> g_owner{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "the handler needs a lock-free claim");

const char* signal_text(int sig) {
    switch (sig) {
    case SIGILL: return "SIGILL (Illegal instruction)";
    case SIGTRAP: return "SIGTRAP (Trap \xE2\x80\x94 usually a fatal GLib/GTK error)";
    case SIGABRT: return "SIGABRT (Abort)";
    case SIGBUS: return "SIGBUS (Bus error)";
    case SIGFPE: return "SIGFPE (Floating point exception)";
    case SIGSEGV: return "SIGSEGV (Segmentation fault)";
    default: return "Unknown signal";
    }
}

// Copies an environment variable into out, empty when unset. A value too long for the buffer is
// dropped rather than cut, since a cut display name or path would point somewhere else.
void copy_env(const char* name, char* out, std::size_t cap) {
    const char* v = std::getenv(name);
    Text t(out, cap);
    if (v && !t.add(v).fits()) out[0] = '\0';
}

std::string env_or_unknown(const char* name) {
    const std::string v = env_value(name);
    return v.empty() ? "unknown" : v;
}

// The runtime folder counts only as an absolute path, as the XDG rules demand; otherwise /tmp.
void prepare_report_path() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || dir[0] != '/') dir = "/tmp";
    Text t(g_prep.report_path, sizeof g_prep.report_path);
    if (!t.add(dir).add("/").add(kProduct).add("_crash.txt").fits()) g_prep.report_path[0] = '\0';
}

void prepare_report_lines() {
    Text head(g_prep.head, sizeof g_prep.head);
    head.add("=== ").add(kProduct).add(" Crash Report ===\n");
    head.add("Version: ").add(VORNIX_VERSION).add(" (Build ").add(VORNIX_BUILD_NUMBER).add(")\n");
    const char* revision = std::getenv("SNAP_REVISION");
    if (revision && *revision) head.add("Snap revision: ").add(revision).add("\n");

    Text tail(g_prep.tail, sizeof g_prep.tail);
    struct utsname un;
    if (uname(&un) == 0)
        tail.add("System: ").add(un.sysname).add(" ").add(un.release).add(" ").add(un.machine).add("\n");
    tail.add("Desktop: ").add(env_or_unknown("XDG_CURRENT_DESKTOP").c_str());
    tail.add(" (").add(env_or_unknown("XDG_SESSION_TYPE").c_str()).add(")\n");
    const char* snap = std::getenv("SNAP_VERSION");
    if (snap) tail.add("Snap: yes (v").add(snap).add(")\n");
    else tail.add("Snap: no\n");
    tail.add("\nBacktrace:\n");
}

// German when any of the locale variables starts with "de"; the program's own setting is not read,
// since the dialog must work whatever state the settings were in.
bool wants_german() {
    for (const char* name : {"LANG", "LC_ALL", "LANGUAGE"}) {
        const char* v = std::getenv(name);
        if (v && v[0] == 'd' && v[1] == 'e') return true;
    }
    return false;
}

void prepare_hand_over() {
    bool de = wants_german();
    Text(g_prep.title, sizeof g_prep.title)
        .add(kProduct)
        .add(de ? " - K\xC3\xB6nnen Sie beschreiben, wann der Fehler aufgetreten ist?"
                : " - Can you describe when the error occurred?");
    Text(g_prep.send_label, sizeof g_prep.send_label).add(de ? "Absturzbericht senden" : "Send crash report");
    Text(g_prep.cancel_label, sizeof g_prep.cancel_label).add(de ? "Nicht senden" : "Don't send");
    Text(g_prep.body, sizeof g_prep.body)
        .add_escaped(de ? "Bitte die Datei anhaengen: " : "Please attach this file: ")
        .add_escaped(g_prep.report_path);
    copy_env("DISPLAY", g_prep.display, sizeof g_prep.display);
    copy_env("WAYLAND_DISPLAY", g_prep.wayland_display, sizeof g_prep.wayland_display);
    copy_env("XAUTHORITY", g_prep.xauthority, sizeof g_prep.xauthority);
    const ssize_t n = readlink("/proc/self/exe", g_prep.program, sizeof g_prep.program - 1);
    g_prep.program[n > 0 ? n : 0] = '\0';
}

long current_utc_offset() {
    tzset();  // localtime_r need not read TZ again by itself
    std::time_t now = std::time(nullptr);
    struct tm local;
    return localtime_r(&now, &local) ? local.tm_gmtoff : 0;
}

void write_all(int fd, const char* s, std::size_t n) {
    while (n > 0) {
        ssize_t k = write(fd, s, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return;
        s += k;
        n -= static_cast<std::size_t>(k);
    }
}

void write_text(int fd, const char* s) {
    std::size_t n = 0;
    while (s[n]) ++n;
    write_all(fd, s, n);
}

// The report name is fixed and /tmp is shared, so anyone may have left something there first: a
// link is not followed, a FIFO does not block the open, and only a plain file of our own with no
// second name is truncated and used.
int open_report() {
    if (!g_prep.report_path[0]) return -1;
    int fd = open(g_prep.report_path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1 ||
        ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void write_report(int fd, int sig, const char* when) {
    write_text(fd, g_prep.head);
    char line[256];
    Text t(line, sizeof line);
    t.add("Signal: ").add(signal_text(sig)).add(" (").add_num(static_cast<unsigned long>(sig)).add(")\n");
    t.add("Time: ").add(when).add("\n");
    write_all(fd, t.data(), t.size());
    write_text(fd, g_prep.tail);
    void* frames[kMaxFrames];
    int n = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, n, fd);
    write_text(fd, "\n=== End Report ===\n");
}

// In the child of the crashed process: only async-signal-safe calls until execve.
[[noreturn]] void hand_over(int sig, const char* when) {
    // The crashed thread's mask blocks the signal; an exec'd program would inherit that.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    char raw[512];
    Text(raw, sizeof raw).add(kProduct).add(" Crash: ").add(signal_text(sig)).add(" - ").add(when);
    char subject[3 * sizeof raw];
    url_escape(raw, subject, sizeof subject);
    char* const argv[] = {const_cast<char*>("/bin/bash"), const_cast<char*>("-p"),
                          const_cast<char*>("-c"), const_cast<char*>(kScript),
                          const_cast<char*>("vornix-crash"), g_prep.title,
                          g_prep.send_label, g_prep.cancel_label,
                          g_prep.report_path, subject,
                          g_prep.body, g_prep.display,
                          g_prep.wayland_display, g_prep.xauthority,
                          const_cast<char*>(VORNIX_SUPPORT_EMAIL), g_prep.program, nullptr};
    // -p: no BASH_ENV file and no functions imported from the environment can change the script.
    execve("/bin/bash", argv, environ);
    _exit(0);
}

// Two threads can fault at the same time with different signals: the first writes the report, a
// later one waits for the process to end. A fault inside the handler itself ends the process at once.
bool claim_report() {
    pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    pid_t owner = 0;
    if (g_owner.compare_exchange_strong(owner, self)) return true;
    if (owner != self)
        for (;;) pause();
    return false;
}

void crashHandler(int sig) {
    signal(sig, SIG_DFL);
    if (!claim_report()) {
        raise(sig);
        return;
    }
    int fd = open_report();
    if (fd < 0) {
        raise(sig);
        return;
    }
    char when[20];
    crash_time_text(std::time(nullptr), g_prep.utc_offset, when);
    write_report(fd, sig, when);
    close(fd);
    if (_Fork() == 0) hand_over(sig, when);
    // Delivered once the handler returns, now with the default action.
    raise(sig);
}

} // namespace

bool url_escape(const char* text, char* out, std::size_t cap) {
    return Text(out, cap).add_escaped(text).fits();
}

void crash_time_text(std::time_t t, long utc_offset, char* out) {
    long long secs = static_cast<long long>(t) + utc_offset;
    long long days = secs / 86400;
    long long rem = secs % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    // Civil date from a day count (days since 1970-01-01), in 400-year eras starting on 1 March.
    days += 719468;
    long long era = (days >= 0 ? days : days - 146096) / 146097;
    long long doe = days - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long day = doy - (153 * mp + 2) / 5 + 1;
    long long month = mp < 10 ? mp + 3 : mp - 9;
    long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    Text(out, 20)
        .add_num(static_cast<unsigned long>(year), 4)
        .add("-")
        .add_num(static_cast<unsigned long>(month), 2)
        .add("-")
        .add_num(static_cast<unsigned long>(day), 2)
        .add(" ")
        .add_num(static_cast<unsigned long>(rem / 3600), 2)
        .add(":")
        .add_num(static_cast<unsigned long>(rem / 60 % 60), 2)
        .add(":")
        .add_num(static_cast<unsigned long>(rem % 60), 2);
}

void CrashHandler::install() {
    prepare_report_path();
    prepare_report_lines();
    prepare_hand_over();
    g_prep.utc_offset = current_utc_offset();
    void* frame[1];
    backtrace(frame, 1);
    struct sigaction sa = {};
    sa.sa_handler = crashHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    for (int sig : kSignals) sigaction(sig, &sa, nullptr);
}

void CrashHandler::stand_down() {
    for (int sig : kSignals) signal(sig, SIG_DFL);
}
