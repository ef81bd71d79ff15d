// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_run.h"

#include "format.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <thread>

namespace cli_run {

namespace {

// The signal handler writes it: a lock-free atomic with static storage.
std::atomic<bool> g_interrupted{false};
// With a lock inside, the handler could deadlock on a lock the interrupted thread already holds.
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void on_interrupt(int) {
    g_interrupted = true;
}

} // namespace

// SA_RESETHAND works per signal: after one SIGINT, a second SIGINT ends the program, but a first
// SIGTERM still only raises the flag.
const std::atomic<bool>& start_process(Interrupts interrupts) {
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    // Without SA_RESTART an interrupt also ends a wait (for a lock, for an answer on the terminal).
    sa.sa_flags = interrupts == Interrupts::SecondEnds ? SA_RESETHAND | SA_RESTART : 0;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    std::setlocale(LC_ALL, "");
    // Must follow the LC_ALL call, which sets the numeric locale too; strtod then reads "1.5" with
    // a dot in every locale.
    std::setlocale(LC_NUMERIC, "C");
    return g_interrupted;
}

// Resetting to defaults first keeps values of an earlier load from lingering where load() sets
// nothing.
const Settings& fresh_settings() {
    SettingsStore& store = SettingsStore::instance();
    store.mutable_get() = Settings{};
    store.load();
    return store.get();
}

int emit(std::ostream& out, const std::string& text) {
    errno = 0;
    out << text << std::flush;
    if (out) return 0;
    // A stream can fail without setting errno, and 0 would read as success, hence EIO.
    return errno != 0 ? errno : EIO;
}

int finish(const char* program, int write_error, std::ostream& err, int status) {
    if (write_error == 0) return status;
    if (write_error != EPIPE) err << program << ": cannot write the output\n";
    return kFailure;
}

void progress_line(std::ostream& err, size_t k, size_t n, const std::string& text) {
    err << "\r\033[K[" << fmt::count(static_cast<int64_t>(k)) << "/" << fmt::count(static_cast<int64_t>(n))
        << "] " << text << std::flush;
}

void clear_line(std::ostream& err) {
    err << "\r\033[K" << std::flush;
}

size_t columns(const std::string& text) {
    size_t n = 0;
    // Stepping by g_utf8_next_char needs valid UTF-8.
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (!g_unichar_iszerowidth(c)) n += g_unichar_iswide(c) ? 2 : 1;
    }
    return n;
}

std::string padded(const std::string& text, size_t width, bool right) {
    // The comparison guards the unsigned subtraction; text wider than `width` comes back uncut.
    const std::string fill(width > columns(text) ? width - columns(text) : 0, ' ');
    return right ? fill + text : text + fill;
}

// Taking a new generation retires any earlier timer, even when this run has no limit. The flag is
// cleared under the same lock, so an old timer cannot raise it afterwards. The 1e9 cap keeps the
// conversion to clock ticks in range.
Deadline::Deadline(double seconds, std::atomic<bool>& flag) {
    std::lock_guard<std::mutex> lock(state().m);
    const uint64_t mine = ++state().generation;
    flag = false;
    if (seconds <= 0) return;
    const auto when =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(std::min(seconds, 1e9)));
    std::thread([mine, when, &flag] {
        std::unique_lock<std::mutex> lock(state().m);
        state().cv.wait_until(lock, when, [&] { return state().generation != mine; });
        // If run 1 took generation 1, its destructor makes it 2, and its timer leaves the flag
        // alone.
        if (state().generation == mine) flag = true;
    }).detach();
}

// Does not wait for the timer thread; once the generation has moved on, that thread no longer
// touches the flag.
Deadline::~Deadline() {
    {
        std::lock_guard<std::mutex> lock(state().m);
        ++state().generation;
    }
    state().cv.notify_all();
}

Deadline::State& Deadline::state() {
    static State* s = new State;
    return *s;
}

std::atomic<bool>& out_of_time_flag() {
    static std::atomic<bool> flag{false};
    return flag;
}

} // namespace cli_run
