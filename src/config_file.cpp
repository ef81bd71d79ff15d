// SPDX-License-Identifier: GPL-3.0-or-later
#include "config_file.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace config_file {

bool read_all(const std::string& path, std::string& text) {
    // Non-blocking, so that a pipe put in place of the file cannot hang the start.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= static_cast<off_t>(kMaxSize);
    text.clear();
    char buf[4096];
    // The cap holds also for a file that grows while it is read.
    while (ok) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            text.append(buf, static_cast<size_t>(n));
        else if (n == 0)
            break;
        else if (errno != EINTR)
            ok = false;
        if (text.size() > kMaxSize) ok = false;
    }
    close(fd);
    return ok;
}

nlohmann::json object_of(const std::string& text) {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    return doc.is_object() ? doc : nlohmann::json::object();
}

std::string string_at(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string quoted(const std::string& value) {
    try {
        return nlohmann::json(value).dump();
    } catch (const nlohmann::json::exception&) {
        return "\"\"";
    }
}

namespace {

bool write_all(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n == 0 || errno != EINTR)
            return false;
    }
    return true;
}

// A new regular file of our own at tmp, or -1. O_EXCL with O_NOFOLLOW creates it or fails,
// never opening what is there; what is there is unlinked (never followed) and the creation
// tried once more.
int create_new(const std::string& tmp) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = open(tmp.c_str(), flags, 0666);
    if (fd < 0 && errno == EEXIST && unlink(tmp.c_str()) == 0) fd = open(tmp.c_str(), flags, 0666);
    return fd;
}

} // namespace

bool write_atomically(const std::string& path, const std::string& text) {
    std::string tmp = path + ".tmp";
    int fd = create_new(tmp);
    if (fd < 0) return false;
    bool written = write_all(fd, text);
    // close can be the first to report a failed write (on network file systems).
    if (close(fd) != 0) written = false;
    if (!written) return false;
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace config_file
