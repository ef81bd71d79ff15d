// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a synthetic developer home for the scan benchmark: the same tree for the same scale on
// every run. At scale 1 it holds about 680,000 files and 170,000 folders in well under 3 GB of
// disk: most files are small, pnpm-style projects hard-link into a shared store, the large
// sizes come from a few sparse files, and one category (NuGet) lists 20,000 entries.
//
//   gen_home DIR [SCALE]     DIR must not exist yet; SCALE defaults to 1
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Builds the tree in three stages. The main thread first fills the pnpm store, then four threads
// write the tool caches and the Android files while eight more share out the projects, and after
// the join a few loose files and looping links are added. The generators draw names and sizes from
// an Rng with a fixed seed of their own, so thread timing does not change what they draw. The
// store must be finished before the threads start, because projects hard-link its files and read
// its list without a lock. These counters are atomic because the threads add to them through the
// file and folder helpers; a failed system call usually ends the run through die().
std::atomic<uint64_t> g_files{0}, g_dirs{0}, g_links{0};

// splitmix64: small, fast and the same on every platform.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // The result lies in 0 to n - 1; n = 0 gives 0 and draws nothing, so the sequence does not
    // move on.
    uint64_t below(uint64_t n) { return n ? next() % n : 0; }
    // Both ends are included, and lo must not exceed hi: between(4, 90) is 4 + below(87), so 4 to
    // 90.
    uint64_t between(uint64_t lo, uint64_t hi) { return lo + below(hi - lo + 1); }
};

const char kHex[] = "0123456789abcdef";

std::string hex(Rng& r, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += kHex[r.below(16)];
    return s;
}

// Two names in three are a single part, the others two joined by a hyphen. The literal 25 must
// match the length of the list. That makes at most 650 different names, so callers that need
// unique names append an index.
std::string word(Rng& r) {
    static const char* const parts[] = {"core", "util", "lib", "io", "net", "json", "http", "parse", "async",
                                        "log", "fs", "test", "data", "ui", "cli", "text", "math", "time",
                                        "auth", "cache", "stream", "config", "event", "web", "glob"};
    return std::string(parts[r.below(25)]) + (r.below(3) ? "" : std::string("-") + parts[r.below(25)]);
}

// Prints errno's text after `what` and ends the whole process, other threads included; what was
// written so far stays on disk.
void die(const std::string& what) {
    std::perror(what.c_str());
    std::exit(1);
}

// Tries the full path first, so a folder whose parent exists costs one system call. Only ENOENT
// leads to the parent: with just a/ present, a/b/c fails, a/b is made by the recursion, then a/b/c
// is tried again.
void mkdir_p(const std::string& path) {
    if (mkdir(path.c_str(), 0755) == 0) {
        ++g_dirs;
        return;
    }
    if (errno == EEXIST) return;
    if (errno != ENOENT) die("mkdir " + path);
    size_t slash = path.rfind('/');
    // Without a parent left to create, recursion would not help, so the error is final.
    if (slash == std::string::npos || slash == 0) die("mkdir " + path);
    mkdir_p(path.substr(0, slash));
    // EEXIST is accepted here because another thread may have made the same folder since the first
    // try; the cache threads share parents such as .cache and .local/share.
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) die("mkdir " + path);
    ++g_dirs;
}

// Mostly tiny: a third are empty, most fit one block, a few are tens of kilobytes.
size_t small_size(Rng& r) {
    // The bounds are cumulative over 0 to 99: 33% empty, 62% up to 4000 bytes, 4% from 4097, which
    // no longer fits a 4096-byte block, and 1% from 16001 to 64000.
    uint64_t p = r.below(100);
    if (p < 33) return 0;
    if (p < 95) return r.between(1, 4000);
    if (p < 99) return r.between(4097, 16000);
    return r.between(16001, 64000);
}

// Creates or truncates the file but not its folder, which must exist. The content is one repeated
// chunk: 150,000 bytes go out as 65,536, 65,536 and 18,928. A short write counts as a failure, and
// 0 bytes leave an empty file.
void write_file(const std::string& path, size_t bytes) {
    static const std::string chunk(64 * 1024, 'v');
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) die("open " + path);
    while (bytes > 0) {
        size_t n = std::min(bytes, chunk.size());
        if (write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) die("write " + path);
        bytes -= n;
    }
    close(fd);
    ++g_files;
}

void small_file(const std::string& path, Rng& r) { write_file(path, small_size(r)); }

// Large apparent size, `written` bytes really allocated (at the end).
void sparse_file(const std::string& path, off_t apparent, size_t written) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Extending with ftruncate sets the size without allocating blocks, where the file system
    // supports holes.
    if (fd < 0 || ftruncate(fd, apparent) != 0) die("sparse " + path);
    std::string data(written, 's');
    // `written` must not exceed `apparent`, or the offset turns negative and pwrite fails. For 512
    // MiB with 64 KiB written, the data starts at byte 536,805,376 and ends exactly at the
    // apparent size.
    if (pwrite(fd, data.data(), data.size(), apparent - static_cast<off_t>(written)) < 0) die("pwrite");
    close(fd);
    ++g_files;
}

// The target is stored as plain text and not checked, so it may be missing, lead out of the tree
// or form a loop. A relative target is resolved from the folder that holds the link.
void sym(const std::string& target, const std::string& path) {
    if (symlink(target.c_str(), path.c_str()) != 0 && errno != EEXIST) die("symlink " + path);
    ++g_links;
}

// `files` files spread over a content-addressed tree `depth` levels deep, each level named by
// `seg` hexadecimal digits.
void hashed_tree(const std::string& root, Rng& r, uint64_t files, int depth, int seg, int name_len) {
    for (uint64_t i = 0; i < files; ++i) {
        std::string dir = root;
        // The number of leaf folders is at most 16^(depth * seg): depth 3 with one digit gives
        // 4,096, so 142,000 files come to about 35 per folder. Depth 0 puts the files straight
        // into root.
        for (int d = 0; d < depth; ++d) dir += "/" + hex(r, seg);
        mkdir_p(dir);
        small_file(dir + "/" + hex(r, name_len), r);
    }
}

// A source-like tree: folders of a handful of files, nested a few levels.
void source_tree(const std::string& root, Rng& r, uint64_t files, const char* ext) {
    mkdir_p(root);
    std::vector<std::string> dirs{root};
    for (uint64_t i = 0; i < files; ++i) {
        // About one file in eight first opens a new folder under a random earlier one, which is
        // how the nesting grows. A repeated word yields an existing folder, which is then listed
        // twice and drawn more often.
        if (r.below(8) == 0 && dirs.size() < 4096) {
            std::string sub = dirs[r.below(dirs.size())] + "/" + word(r);
            mkdir_p(sub);
            dirs.push_back(sub);
        }
        // The running index keeps file names unique within the tree, so no file overwrites
        // another.
        small_file(dirs[r.below(dirs.size())] + "/" + word(r) + "_" + std::to_string(i) + ext, r);
    }
}

// ---- pnpm store: content-addressed files that projects hard-link ----

struct Store {
    // Paths in the order of creation; package_files treats the first 16 as the widely shared ones.
    // Project threads only read this list.
    std::vector<std::string> files;
};

Store make_pnpm_store(const std::string& home, uint64_t files) {
    Rng r(7);
    Store s;
    const std::string root = home + "/.local/share/pnpm/store/v3/files";
    for (uint64_t i = 0; i < files; ++i) {
        std::string dir = root + "/" + hex(r, 2);
        mkdir_p(dir);
        std::string f = dir + "/" + hex(r, 40);
        small_file(f, r);
        s.files.push_back(f);
    }
    mkdir_p(home + "/.local/share/pnpm/store/v3/tmp");
    return s;
}

// ---- node_modules ----

void npm_package(const std::string& dir, Rng& r, uint64_t files, const Store* store, int nest);

// Files of one package: real files, or hard links into the store. A few store files (licences,
// empty index files) are shared by many packages, as identical content is in pnpm.
void package_files(const std::string& dir, Rng& r, uint64_t files, const Store* store) {
    std::vector<std::string> dirs{dir};
    for (uint64_t i = 0; i < files; ++i) {
        if (r.below(6) == 0 && dirs.size() < 64) {
            // Half of the new folders are asked to be "lib", so that name recurs at several
            // levels.
            std::string sub = dirs[r.below(dirs.size())] + "/" + (r.below(2) ? "lib" : word(r));
            mkdir_p(sub);
            dirs.push_back(sub);
        }
        std::string f = dirs[r.below(dirs.size())] + "/" + word(r) + std::to_string(i) + ".js";
        // With a store, about eight files in ten become hard links and the rest are files of their
        // own.
        if (store && !store->files.empty() && r.below(10) < 8) {
            // One link in eight goes to the first 16 store files, which therefore gather far more
            // links than the others. The store must hold at least 16 files for these indices to be
            // valid.
            size_t k = r.below(8) == 0 ? r.below(16) : r.below(store->files.size());
            // If the link cannot be made, for example because the store file has reached the file
            // system's link limit, control falls through and an ordinary file is written under the
            // same name.
            if (link(store->files[k].c_str(), f.c_str()) == 0) {
                ++g_files;
                continue;
            }
        }
        small_file(f, r);
    }
}

// `files` leaves out package.json, and `nest` is how many further levels of node_modules may
// follow.
void npm_package(const std::string& dir, Rng& r, uint64_t files, const Store* store, int nest) {
    mkdir_p(dir);
    write_file(dir + "/package.json", r.between(300, 2500));
    package_files(dir, r, files, store);
    if (nest > 0 && r.below(6) == 0) {
        // A nested package gets a third of the files but at least 3: 30 gives 10, and 4 gives 3
        // rather than 1.
        uint64_t inner = std::max<uint64_t>(3, files / 3);
        npm_package(dir + "/node_modules/" + word(r), r, inner, store, nest - 1);
    }
}

// A node_modules of about `files` files; pnpm-style (a .pnpm folder of hard links into the
// store, the packages themselves symbolic links into it) when a store is given.
void node_modules(const std::string& nm, Rng& r, uint64_t files, const Store* store) {
    mkdir_p(nm + "/.bin");
    uint64_t made = 0;
    // `made` grows by the package's files plus its package.json, so it passes `files` by at most
    // one. Nested packages are not counted, so a tree without a store can hold more than asked
    // for.
    for (int p = 0; made < files; ++p) {
        std::string name = word(r) + std::to_string(p);
        if (r.below(10) == 0) name = "@" + word(r) + "/" + name;
        uint64_t n = std::min<uint64_t>(files - made, r.between(4, 90));
        if (store) {
            std::string flat = name;
            std::replace(flat.begin(), flat.end(), '/', '+');
            std::string real = nm + "/.pnpm/" + flat + "@1." + std::to_string(p % 9) + ".0/node_modules/" + name;
            npm_package(real, r, n, store, 0);
            size_t slash = name.find('/');
            // symlink creates no parents, so the scope folder has to exist before the link inside
            // it.
            if (slash != std::string::npos) mkdir_p(nm + "/" + name.substr(0, slash));
            sym(real, nm + "/" + name);
        } else {
            npm_package(nm + "/" + name, r, n, nullptr, 2);
        }
        if (r.below(8) == 0) sym("../" + name + "/index.js", nm + "/.bin/" + word(r) + std::to_string(p));
        made += n + 1;
    }
}

// ---- projects ----

void project(const std::string& dir, int index, double scale, const Store* store) {
    // The seed depends on the index alone, so a project draws the same numbers whichever worker
    // builds it.
    Rng r(1000 + index);
    mkdir_p(dir);
    write_file(dir + "/README.md", r.between(200, 3000));
    write_file(dir + "/package.json", r.between(200, 1500));
    source_tree(dir + "/src", r, static_cast<uint64_t>(150 * scale) + 5, ".ts");
    // Two digits for the folder and 38 for the name, as git lays out loose objects.
    hashed_tree(dir + "/.git/objects", r, static_cast<uint64_t>(120 * scale) + 3, 1, 2, 38);
    uint64_t nm_files = static_cast<uint64_t>(r.between(5000, 15000) * scale) + 10;
    // Projects 0, 3, 6 and so on link into the store; the others get real files and nested
    // packages.
    node_modules(dir + "/node_modules", r, nm_files, index % 3 == 0 ? store : nullptr);
    const uint64_t out = static_cast<uint64_t>(300 * scale) + 3;
    switch (index % 4) {
    case 0: // a web app: build output
        source_tree(dir + "/build/static", r, out, ".js");
        break;
    case 1: // a Rust crate beside it
        source_tree(dir + "/native/target/debug/deps", r, out, ".rlib");
        source_tree(dir + "/native/target/debug/incremental", r, out / 2, ".bin");
        break;
    case 2: // Python tooling: a virtual environment and bytecode
        source_tree(dir + "/venv/lib/python3.11/site-packages", r, out * 2, ".py");
        source_tree(dir + "/tools/__pycache__", r, out / 10 + 1, ".pyc");
        mkdir_p(dir + "/.pytest_cache/v/cache");
        write_file(dir + "/.pytest_cache/v/cache/nodeids", 400);
        break;
    default: // an Android app
        source_tree(dir + "/app/build/intermediates", r, out, ".dex");
        source_tree(dir + "/.gradle/8.5/fileHashes", r, out / 10 + 1, ".bin");
        break;
    }
    if (index == 1) sym("..", dir + "/loop"); // a link back up: a loop for anything that follows links
    // Leads out of the home, so a scan that follows links would count system files.
    if (index == 2) sym("/usr", dir + "/usr");
    if (index == 5) { // a monorepo: node_modules of its packages too, one level deeper
        for (int p = 0; p < 3; ++p)
            node_modules(dir + "/packages/pkg" + std::to_string(p) + "/node_modules", r,
                         static_cast<uint64_t>(400 * scale) + 5, nullptr);
    }
}

// ---- tool caches ----

void gradle(const std::string& home, double scale) {
    Rng r(11);
    const std::string c = home + "/.gradle/caches";
    // modules-2: group/artifact/version/sha1/file, the classic deep Gradle layout.
    const uint64_t artifacts = static_cast<uint64_t>(5000 * scale) + 2;
    for (uint64_t i = 0; i < artifacts; ++i) {
        std::string v = c + "/modules-2/files-2.1/org." + word(r) + "/" + word(r) + "/" +
                        std::to_string(r.below(5)) + "." + std::to_string(r.below(20)) + ".0";
        for (const char* ext : {".jar", ".pom"}) {
            std::string d = v + "/" + hex(r, 40);
            mkdir_p(d);
            small_file(d + "/artifact" + ext, r);
        }
    }
    // Besides the hash folder this makes the 1.0 folder above it, into which the next line writes
    // the jar.
    mkdir_p(c + "/modules-2/files-2.1/org.big/engine/1.0/" + hex(r, 40));
    write_file(c + "/modules-2/files-2.1/org.big/engine/1.0/engine.jar", 48 << 20); // one big real file
    hashed_tree(c + "/transforms-3", r, static_cast<uint64_t>(9000 * scale) + 2, 2, 1, 32);
    // With depth 0 the files lie flat in the folder, and the digits per level have no effect.
    hashed_tree(c + "/build-cache-1", r, static_cast<uint64_t>(4000 * scale) + 2, 0, 1, 32);
    source_tree(c + "/jars-9", r, static_cast<uint64_t>(300 * scale) + 2, ".jar");
    source_tree(c + "/8.5/kotlin-dsl", r, static_cast<uint64_t>(1200 * scale) + 2, ".bin");
    for (const char* v : {"gradle-8.4-bin", "gradle-8.5-bin"})
        source_tree(home + "/.gradle/wrapper/dists/" + v + "/" + hex(r, 24) + "/lib", r,
                    static_cast<uint64_t>(350 * scale) + 2, ".jar");
    for (const char* v : {"8.4", "8.5"})
        source_tree(home + "/.gradle/daemon/" + v, r, static_cast<uint64_t>(20 * scale) + 1, ".log");
}

void maven(const std::string& home, double scale) {
    Rng r(12);
    const char* const tops[] = {"org", "com", "io", "net", "jakarta", "commons-io"};
    const uint64_t versions = static_cast<uint64_t>(3500 * scale) + 2;
    for (uint64_t i = 0; i < versions; ++i) {
        std::string v = home + "/.m2/repository/" + tops[r.below(6)] + "/" + word(r) + "/" + word(r) + "/" +
                        std::to_string(r.below(4)) + "." + std::to_string(r.below(12)) + "." +
                        std::to_string(r.below(3));
        mkdir_p(v);
        for (const char* f : {"a.jar", "a.pom", "a.jar.sha1", "_remote.repositories"}) small_file(v + "/" + f, r);
    }
}

void caches(const std::string& home, double scale) {
    Rng r(13);
    // The added 2 keeps small scales from leaving a category empty, and it counts in the totals:
    // at scale 1 the NuGet loop below runs 19,998 + 2 = 20,000 times.
    auto n = [scale](double v) { return static_cast<uint64_t>(v * scale) + 2; };
    // pip: one entry of 150,000 files in deep nesting.
    hashed_tree(home + "/.cache/pip/http-v2", r, n(142000), 3, 1, 40);
    hashed_tree(home + "/.cache/pip/wheels", r, n(8000), 4, 1, 8);
    hashed_tree(home + "/.npm/_cacache/content-v2/sha512", r, n(5000), 2, 2, 40);
    hashed_tree(home + "/.npm/_cacache/index-v5", r, n(3000), 2, 2, 40);
    source_tree(home + "/.npm/_logs", r, n(20), ".log");
    source_tree(home + "/.cache/yarn/v6", r, n(1500), ".tgz");
    // The number of crates is fixed; the scale changes only the files in each.
    for (int i = 0; i < 60; ++i)
        source_tree(home + "/.cargo/registry/src/index.crates.io-6f17d22bba15001f/" + word(r) + "-0." +
                        std::to_string(i) + ".0",
                    r, n(40), ".rs");
    hashed_tree(home + "/.cargo/registry/cache/index.crates.io-6f17d22bba15001f", r, n(300), 0, 1, 20);
    source_tree(home + "/.rustup/toolchains/stable-x86_64-unknown-linux-gnu/lib", r, n(500), ".rlib");
    source_tree(home + "/.rustup/toolchains/nightly-x86_64-unknown-linux-gnu/lib", r, n(500), ".rlib");
    for (int i = 0; i < 30; ++i)
        source_tree(home + "/go/pkg/mod/github.com/" + word(r) + "/" + word(r) + "@v1." + std::to_string(i) + ".0",
                    r, n(60), ".go");
    hashed_tree(home + "/.cache/go-build", r, n(2000), 1, 2, 60);
    // NuGet: one folder per package, so that one category lists 20,000 entries.
    for (uint64_t i = 0; i < n(19998); ++i) {
        // Kept in a variable because the folder and the package file must carry the same version.
        const std::string version = std::to_string(r.below(9)) + "." + std::to_string(r.below(30)) + ".0";
        const std::string dir = home + "/.nuget/packages/" + word(r) + "." + std::to_string(i) + "/" + version;
        mkdir_p(dir);
        small_file(dir + "/package." + version + ".nupkg", r);
        write_file(dir + "/.nupkg.metadata", 120);
    }
    for (const char* ide : {"IntelliJIdea2023.3", "IntelliJIdea2024.1", "PyCharm2024.1"})
        source_tree(home + "/.cache/JetBrains/" + ide + "/caches", r, n(700), ".dat");
    source_tree(home + "/.local/share/JetBrains/IntelliJIdea2024.1/log", r, n(10), ".log");
    for (int i = 0; i < 3; ++i) source_tree(home + "/.config/Code/CachedData/" + hex(r, 40), r, n(150), ".code");
    source_tree(home + "/.config/Code/logs/20240101T000000", r, n(30), ".log");
    for (int i = 0; i < 12; ++i)
        source_tree(home + "/.vscode/extensions/" + word(r) + "." + word(r) + "-1." + std::to_string(i) + ".0", r,
                    n(120), ".js");
}

void android(const std::string& home, double scale) {
    Rng r(14);
    auto n = [scale](double v) { return static_cast<uint64_t>(v * scale) + 2; };
    const std::string sdk = home + "/Android/Sdk";
    for (const char* v : {"30.0.3", "33.0.1", "34.0.0"}) source_tree(sdk + "/build-tools/" + v, r, n(120), ".so");
    for (const char* v : {"android-33", "android-34"}) {
        source_tree(sdk + "/platforms/" + v + "/data", r, n(60), ".xml");
        write_file(sdk + "/platforms/" + v + "/android.jar", 2 << 20);
    }
    const std::string img = sdk + "/system-images/android-34/google_apis/x86_64";
    source_tree(img, r, n(30), ".prop");
    // The folder exists because source_tree has just made it. The LL matters: 4 << 30 does not fit
    // a 32-bit int. The three sparse images show 10.5 GiB together but write only about 3 MiB of
    // data.
    sparse_file(img + "/system.img", 4LL << 30, 1 << 20);
    source_tree(sdk + "/sources/android-34/java", r, n(400), ".java");
    // Creates .android/avd on the way, where the .ini file goes next.
    mkdir_p(home + "/.android/avd/Pixel_7.avd");
    write_file(home + "/.android/avd/Pixel_7.ini", 200);
    sparse_file(home + "/.android/avd/Pixel_7.avd/userdata-qemu.img", 6LL << 30, 2 << 20);
    sparse_file(home + "/.android/avd/Pixel_7.avd/cache.img", 512LL << 20, 64 << 10);
    source_tree(home + "/.android/cache", r, n(40), ".zip");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [SCALE]\n", argv[0]);
        return 2;
    }
    const std::string home = argv[1];
    const double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
    // Written as a negation so that NaN is refused too; text that atof cannot read gives 0 and
    // ends here as well.
    if (!(scale > 0)) {
        std::fprintf(stderr, "scale must be above 0\n");
        return 2;
    }
    // Plain mkdir rather than mkdir_p: an existing DIR must stop the run, so nothing is written
    // into a real home. The parent of DIR must already exist.
    if (mkdir(home.c_str(), 0755) != 0) die("mkdir " + home);
    // The added 20 keeps the store above the 16 shared files at the smallest scale.
    Store store = make_pnpm_store(home, static_cast<uint64_t>(12000 * scale) + 20);
    std::vector<std::thread> threads;
    threads.emplace_back(gradle, home, scale);
    threads.emplace_back(maven, home, scale);
    threads.emplace_back(caches, home, scale);
    threads.emplace_back(android, home, scale);
    // Hands out project numbers: next++ is atomic, so no two workers get the same one, and a
    // worker that finishes early takes the next.
    std::atomic<int> next{0};
    const int projects = 40;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = next++; i < projects; i = next++) {
                // Projects 0 to 29 go to code, 30 to 39 to work/client.
                std::string dir = home + (i < 30 ? "/code/p" : "/work/client/p") + std::to_string(i);
                project(dir, i, scale, &store);
            }
        });
    // The workers hold references to next, home, scale and store, so they must end before main
    // returns; the totals printed below are also final only after this.
    for (std::thread& t : threads) t.join();
    mkdir_p(home + "/Documents");
    write_file(home + "/Documents/notes.txt", 3000);
    sym("/usr", home + "/usr-link");
    // The two links point at each other, so resolving either one fails with ELOOP.
    sym("loop-b", home + "/loop-a");
    sym("loop-a", home + "/loop-b");
    std::printf("%s: %llu files (hard links included), %llu folders, %llu symbolic links\n", home.c_str(),
                static_cast<unsigned long long>(g_files.load()), static_cast<unsigned long long>(g_dirs.load()),
                static_cast<unsigned long long>(g_links.load()));
    return 0;
}
