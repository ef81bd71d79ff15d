// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop_session.h"

#include "fixture.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string make_temp_dir(const char* prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(&templ[0])) throw std::runtime_error("mkdtemp failed");
    return templ;
}

// Only what the tests start themselves is on this bus: no service directory, so a name that
// nobody owns stays unowned instead of starting whatever the machine has installed for it.
std::string bus_config(const std::string& dir) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir=" + dir + "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, int report_fd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        // A test that is killed takes its bus, display and helpers with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        close(fds[0]);
        if (fds[1] == report_fd) fcntl(report_fd, F_SETFD, 0);
        else dup2(fds[1], report_fd);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    m_fd = fds[0];
}

ChildProcess::~ChildProcess() {
    if (m_fd >= 0) close(m_fd);
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

std::string ChildProcess::first_line(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        pollfd p{m_fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return "";
        char c;
        if (read(m_fd, &c, 1) != 1) return "";
        if (c == '\n') return line;
        line += c;
    }
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) {
        m_had = true;
        m_old = old;
    }
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (m_had) setenv(m_name, m_old.c_str(), 1);
    else unsetenv(m_name);
}

PrivateBus::PrivateBus() : m_dir(make_temp_dir("vornix-bus")) {
    const std::string config = m_dir + "/bus.conf";
    std::ofstream(config) << bus_config(m_dir);
    // As root it says on stderr that it could not raise its descriptor limit; nothing else of
    // use comes there, and a daemon that fails to start reports no address.
    m_daemon.reset(new ChildProcess({"sh", "-c", "exec dbus-daemon --nofork --nopidfile --config-file=\"$0\" "
                                                 "--print-address=3 2>/dev/null", config}, 3));
    m_address = m_daemon->first_line();
    if (m_address.empty()) throw std::runtime_error("dbus-daemon did not start");
    m_env.reset(new ScopedEnv("DBUS_SESSION_BUS_ADDRESS", m_address));
}

PrivateBus::~PrivateBus() {
    m_env.reset();
    m_daemon.reset();
    sh("rm -rf " + shq(m_dir));
}

FakeDesktop::FakeDesktop(std::vector<std::string> options) {
    char log[] = "/tmp/vornix-fake-desktop-XXXXXX";
    const int fd = mkstemp(log);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    m_log = log;
    options.insert(options.begin(), {VORNIX_FAKE_DESKTOP, "--log", m_log});
    m_process.reset(new ChildProcess(options, 1));
    m_ready = m_process->first_line() == "ready";
}

FakeDesktop::~FakeDesktop() {
    m_process.reset();
    unlink(m_log.c_str());
}

std::vector<std::string> FakeDesktop::calls() const {
    std::vector<std::string> lines;
    std::ifstream in(m_log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

PrivateDisplay::PrivateDisplay() {
    // Xvfb picks a free display number itself and reports it once it accepts connections, so
    // tests running side by side never share a server. Without -noreset it would reset each time
    // its last client leaves, refusing the next case's connection for that moment. Its chatter
    // on stderr is not wanted.
    m_server.reset(new ChildProcess(
        {"sh", "-c", "exec Xvfb -displayfd 3 -noreset -screen 0 640x480x24 -nolisten tcp 2>/dev/null"}, 3));
    const std::string number = m_server->first_line();
    if (number.empty()) return;
    m_display = ":" + number;
    m_env.reset(new ScopedEnv("DISPLAY", m_display));
}

PrivateDisplay::~PrivateDisplay() {
    m_env.reset();
    m_server.reset();
}
