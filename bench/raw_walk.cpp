// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for the scan benchmark: the least work that sums what the scan sums. One shared
// queue of directories, as many threads as this process may run on, openat + getdents64 +
// fstatat and nothing else; hard links counted once per top-level item, links never followed (their own
// blocks count).
//
//   raw_walk LIST [THREADS]   LIST holds the top-level items, each ended by a NUL byte;
//                             prints the total allocated bytes
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

struct Item {
    std::mutex m;
    std::unordered_set<uint64_t> seen; // files with two or more links
    std::atomic<int64_t> bytes{0};
};

struct Job {
    std::string dir;
    Item* item;
};

class Queue {
  public:
    void push(Job j) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(j));
        }
        m_cv.notify_one();
    }
    // False once every job is done and none is left; `finished` says the caller ended one.
    bool pop(Job& out, bool finished) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (finished) --m_busy;
        for (;;) {
            if (!m_jobs.empty()) {
                out = std::move(m_jobs.back());
                m_jobs.pop_back();
                ++m_busy;
                return true;
            }
            if (m_busy == 0) {
                m_cv.notify_all();
                return false;
            }
            m_cv.wait(lock);
        }
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Job> m_jobs;
    int m_busy = 0;
};

void walk_one(const Job& job, Queue& q, std::vector<char>& buf) {
    int fd = open(job.dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOATIME);
    if (fd < 0) fd = open(job.dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    int64_t sum = 0;
    long n;
    while ((n = getdents64(fd, buf.data(), buf.size())) > 0) {
        for (long pos = 0; pos < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(buf.data() + pos);
            pos += e->d_reclen;
            const char* name = e->d_name;
            if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))) continue;
            struct stat st;
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                sum += st.st_blocks * 512;
                q.push(Job{job.dir + "/" + name, job.item});
            } else if (st.st_nlink < 2) {
                sum += st.st_blocks * 512;
            } else {
                uint64_t key = (static_cast<uint64_t>(st.st_dev) << 32) ^ st.st_ino;
                std::lock_guard<std::mutex> lock(job.item->m);
                if (job.item->seen.insert(key).second) sum += st.st_blocks * 512;
            }
        }
    }
    close(fd);
    job.item->bytes += sum;
}

int cores() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LIST [THREADS]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int threads = argc > 2 ? std::atoi(argv[2]) : cores();
    std::vector<std::unique_ptr<Item>> items;
    Queue q;
    for (size_t start = 0, end; (end = all.find('\0', start)) != std::string::npos; start = end + 1) {
        std::string path = all.substr(start, end - start);
        items.push_back(std::make_unique<Item>());
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        items.back()->bytes = st.st_blocks * 512;
        if (S_ISDIR(st.st_mode)) q.push(Job{path, items.back().get()});
    }
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&q] {
            std::vector<char> buf(64 * 1024);
            Job job;
            for (bool finished = false; q.pop(job, finished); finished = true) walk_one(job, q, buf);
        });
    for (std::thread& t : pool) t.join();
    int64_t total = 0;
    for (const auto& item : items) total += item->bytes;
    std::printf("%lld\n", static_cast<long long>(total));
    return 0;
}
