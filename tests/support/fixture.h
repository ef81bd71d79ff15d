// SPDX-License-Identifier: GPL-3.0-or-later
// Test helpers: a throw-away home directory with HOME and the XDG variables
// pointed into it, small file builders, and running a check in a child process
// (for answers the program caches once per process).
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// HOME and the XDG variables point into the new home, and every tool variable that can move a
// catalog place (GRADLE_USER_HOME, PYENV_ROOT ...) is unset, so the machine's own setup never
// enters a fixture; all of them are restored afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& path() const { return m_path; }
    // Creates path/rel and its parents; returns the full path.
    std::string mkdirs(const std::string& rel) const;
    // Writes a file of `bytes` bytes (parents created); returns the full path.
    std::string write_file(const std::string& rel, size_t bytes = 0) const;

private:
    std::string m_path;
    std::vector<std::pair<std::string, const char*>> m_saved; // name, value or null when unset
};

// Runs check() in a forked child; returns what it returned ("" means success),
// or a description of how the child died.
std::string in_child(const std::function<std::string()>& check);

// Gives the calling (child) process a private mount namespace, so that mounts made in it never
// reach the machine; false where that is not allowed.
bool private_mount_namespace();

// Makes the calling (child) process run as the user nobody from now on, as setpriv --reuid would;
// false where that is not allowed (the tests do not run as root) or there is no such user.
// `before` runs with root's rights once the user is known (a chroot, after which /etc may be
// out of sight); its failure is the call's.
bool become_nobody(const std::function<bool()>& before = {});

// Inside a (child) process: the environment of a Snap whose real home is `real_home`.
void enter_snap(const char* real_home);
// Gives this (child) process a private mount namespace in which /var/lib/snapd/hostfs exists,
// without creating anything on the machine itself. Returns false where that is not allowed.
bool fake_hostfs();

// Dates a tree, every file and folder in it, `when` in touch -d words ("400 days ago", "+30 days").
// False when touch failed.
bool date_tree(const std::string& path, const std::string& when);
// The login name as tools put it into paths: USER, else the password entry.
std::string login_name();

// A child process that takes hold of something (a folder it works in, an open file, a lock),
// says so through one pipe and then blocks reading another until released. It is never signalled.
class Holder {
  public:
    // `take` runs in the child under the command name `name`; false makes the child end at once
    // with status 2.
    Holder(const char* name, const std::function<bool()>& take);
    // `run` does it all in the child: it writes a byte to `ready` once it holds what it holds,
    // then waits until `release` reads as closed and ends with status 0 (a program started
    // with them as its standard input and output, say, or a thread that outlives the main one).
    Holder(const char* name, const std::function<void(int ready, int release)>& run);
    ~Holder() { release(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    bool ready() const { return m_ready; }
    pid_t pid() const { return m_pid; }
    std::string as_holder(const char* name) const {
        return std::string(name) + " (" + std::to_string(m_pid) + ")";
    }

    // Lets the child end. True when it had been alive all along and ended by itself, status 0.
    bool release();

  private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_ready = false;
};

// Runs a shell command; returns its exit status.
int sh(const std::string& command);
// Runs a shell command; returns its standard output.
std::string sh_out(const std::string& command);
// Quotes a string for the shell.
std::string shq(const std::string& s);
