// SPDX-License-Identifier: GPL-3.0-or-later
// A private desktop session for one test: its own session bus (on which nothing can be started
// on demand), the fake desktop parties on it, and an Xvfb display where a case needs GTK.
// Created in the test's main process before the case runs in a child (in_child), so that the
// child's GLib connects to this bus afresh and the bus outlives every connection to it.
#pragma once

#include "fixture.h"
#include "settings.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// A started helper process with the read end of a pipe on which it reports once it is ready.
class ChildProcess {
public:
    // Starts argv[0] with its file descriptor report_fd connected to the pipe.
    ChildProcess(const std::vector<std::string>& argv, int report_fd);
    ~ChildProcess(); // SIGTERM, then waits for it
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // The first line reported, without its line feed; "" when nothing came within the time-out,
    // which only bounds a failure: a machine under load may take long to start a server.
    std::string first_line(int timeout_ms = 60000);

private:
    pid_t m_pid = -1;
    int m_fd = -1;
};

// Sets an environment variable for the life of the object, then restores what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

// A dbus-daemon with a configuration of its own; DBUS_SESSION_BUS_ADDRESS points at it while
// the object lives.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return m_address; }

private:
    std::string m_dir;
    std::unique_ptr<ChildProcess> m_daemon;
    std::string m_address;
    std::unique_ptr<ScopedEnv> m_env;
};

// The fake_desktop helper with the given options, started and ready (every name owned), or
// ready() false. Its log is a file of its own.
class FakeDesktop {
public:
    explicit FakeDesktop(std::vector<std::string> options);
    ~FakeDesktop();
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    bool ready() const { return m_ready; }
    pid_t pid() const { return m_process->pid(); }
    // Every call it received so far, one line each.
    std::vector<std::string> calls() const;

private:
    std::string m_log;
    std::unique_ptr<ChildProcess> m_process;
    bool m_ready = false;
};

// An Xvfb server on a free display number; DISPLAY points at it while the object lives.
class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool ready() const { return !m_display.empty(); }

private:
    std::unique_ptr<ChildProcess> m_server;
    std::string m_display;
    std::unique_ptr<ScopedEnv> m_env;
};

// A test with a temporary home, its own session bus and the default settings, restored after.
class SessionBusTest : public testing::Test {
protected:
    TempHome home;
    PrivateBus bus;

    void SetUp() override { SettingsStore::instance().mutable_get() = Settings{}; }
    void TearDown() override { SettingsStore::instance().mutable_get() = Settings{}; }
};
