// SPDX-License-Identifier: GPL-3.0-or-later
// vornix-report as it runs inside a Flatpak: chrooted, in a private mount namespace, into a root that
// has the machine's /usr, /etc, /dev, /proc and the fixture's folder, and a /.flatpak-info. There the
// XDG variables name the sandbox's own folders, and the host's come as HOST_XDG_*_HOME.
#include "fixture.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Json = nlohmann::json;

bool bind_into(const std::string& from, const std::string& root) {
    const std::string to = root + from;
    return sh("mkdir -p " + shq(to)) == 0 && mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
}

// The folder names of the machine's root that are links into /usr (a merged /usr) are made links
// again; the others are bound.
bool lay_root(const std::string& root, const std::string& fixture_dir, const std::string& program_dir) {
    for (const char* top : {"bin", "lib", "lib64", "sbin"}) {
        char target[256];
        const ssize_t n = readlink((std::string("/") + top).c_str(), target, sizeof target - 1);
        if (n > 0) {
            target[n] = '\0';
            if (symlink(target, (root + "/" + top).c_str()) != 0) return false;
        } else if (access((std::string("/") + top).c_str(), F_OK) == 0 && !bind_into(std::string("/") + top, root)) {
            return false;
        }
    }
    for (const std::string& dir : {std::string("/usr"), std::string("/etc"), std::string("/dev"),
                                   std::string("/proc"), fixture_dir, program_dir})
        if (!bind_into(dir, root)) return false;
    std::ofstream(root + "/.flatpak-info") << "[Application]\nname=org.example.Vornix\n";
    return true;
}

// Runs vornix-report --json for one category inside the fake Flatpak, with `env` as its whole
// environment; the document it printed.
Json report_in_flatpak(const TempHome& home, const std::string& category, const std::vector<std::string>& env) {
    const std::string root = home.path() + ".root", out = home.path() + ".json";
    const std::string program = VORNIX_REPORT_BIN;
    if (mkdir(root.c_str(), 0755) != 0) return nullptr;
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string fixture_dir = home.path().substr(0, home.path().rfind('/'));
        if (!private_mount_namespace() || !lay_root(root, fixture_dir, program.substr(0, program.rfind('/'))) ||
            chroot(root.c_str()) != 0 || chdir("/") != 0)
            _exit(90);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(91);
        std::vector<std::string> args = {program, "--json", "--language", "en", "--category", category};
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        std::vector<std::string> vars = env;
        for (std::string& v : vars) envp.push_back(&v[0]);
        envp.push_back(nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(92);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Only the skeleton is left (the mounts ended with the child's namespace); nothing that could be
    // a mount's content is removed: links and the info file, then empty folders.
    sh("find " + shq(root) + " -mindepth 1 -maxdepth 1 \\( -type l -o -name .flatpak-info \\) -delete; find " +
       shq(root) + " -depth -type d -empty -delete");
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(out.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ": " << text.str();
    return Json::parse(text.str(), nullptr, false);
}

// Inside the Flatpak the host's relocated cache and data folders are found through HOST_XDG_*;
// without them the default folders of the real home count, never the sandbox's own.
TEST(Flatpak, TheHostsXdgFoldersAreReadInside) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for the chroot";
    struct Case {
        const char* category;
        const char* base;     // the folder's base outside any sandbox, below the home
        const char* inside;   // the folder below the base
        const char* host_var; // set to home/elsewhere when `host` is
        bool host;
    };
    const Case cases[] = {
        {"pipCache", ".cache", "pip", "HOST_XDG_CACHE_HOME", true},
        {"pipCache", ".cache", "pip", "HOST_XDG_CACHE_HOME", false},
        {"pnpmStore", ".local/share", "pnpm/store", "HOST_XDG_DATA_HOME", true},
        {"pnpmStore", ".local/share", "pnpm/store", "HOST_XDG_DATA_HOME", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.category) + (c.host ? " with " : " without ") + c.host_var);
        TempHome home;
        // The host's relocated base, its default one, and the sandbox's own, each with the folder.
        const std::string sandbox = ".var/app/org.example.Vornix/base";
        for (const std::string& base : {std::string("elsewhere"), std::string(c.base), sandbox})
            home.write_file(base + "/" + c.inside + "/f", 5000);
        const std::string sandbox_var = std::string(c.host_var).substr(5); // XDG_CACHE_HOME ...
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + home.path(), "LANG=C.UTF-8",
                                        sandbox_var + "=" + home.path() + "/" + sandbox};
        if (c.host) env.push_back(std::string(c.host_var) + "=" + home.path() + "/elsewhere");
        const Json doc = report_in_flatpak(home, c.category, env);
        ASSERT_TRUE(doc.is_object());
        ASSERT_EQ(doc.at("categories").size(), 1u) << doc.dump();
        const std::string want = home.path() + "/" + (c.host ? "elsewhere" : c.base) + "/" + c.inside;
        EXPECT_EQ(doc.at("categories").at(0).at("path").get<std::string>(), want);
    }
}

} // namespace
