// SPDX-License-Identifier: GPL-3.0-or-later
#include "history.h"

#include "hardlinks.h"
#include "paths.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace history {

namespace {

using nlohmann::json;

// Both format names go into the "format" field that json_of() writes, and document_of() compares
// them exactly on reading. A file written under another name is skipped.
constexpr const char* kSnapshotFormat = "vornix-snapshot";
constexpr const char* kDeletionFormat = "vornix-deletion";
// The prefixes tell snapshots from deletion notes by file name alone. free_name() builds names
// with them, and is_ours(), load_kind(), thin() and forget() pick files by them, so a changed
// prefix would leave existing files unread and uncounted.
constexpr const char* kSnapshotPrefix = "snapshot-";
constexpr const char* kDeletionPrefix = "cleaned-";
// entries_of() hides this name, so listing, sizing and forgetting pass over the lock file. It has
// to stay in place: if it were unlinked while held, the next opener would create and lock a
// different file, and two writers could run at once.
constexpr const char* kLockName = ".lock";
// document_of() accepts exactly this number. After an increase, files already written are reported
// as skipped and thin() leaves them where they are, while folder_size() and forget(), which go by
// name, still cover them.
constexpr int kVersion = 1;
constexpr time_t kDay = 24 * 60 * 60;

bool has_prefix(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
bool has_suffix(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void say(std::ostream& err, const std::string& what) { err << "vornix: history: " << what << '\n'; }

// Creates the missing parents first by calling itself on the part before the last slash; "slash >
// 0" ends this at the root. For "/a/b" with neither present it makes "/a", then "/a/b". An
// existing path counts as success only if it is a directory.
bool make_dirs(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !make_dirs(dir.substr(0, slash))) return false;
    // EEXIST is success because another process may create the same folder between the stat()
    // above and this call. Mode 0700 keeps the folder to its user, as the files in it list paths.
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// Holds the folder's lock file with flock while it lives. Each holder opens the file anew, so
// threads of one process exclude each other as other processes do.
class FolderLock {
  public:
    // Blocks until the current holder lets go. The caller must test held(), as construction can
    // fail without an exception. Code running under the lock must not build a second FolderLock on
    // the same folder: that opens the file anew and would wait for itself. This is why load(),
    // which thin() calls under the lock, takes none.
    explicit FolderLock(const std::string& dir)
        : m_fd(open((dir + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        if (m_fd < 0) return;
        while (flock(m_fd, LOCK_EX) != 0) {
            // A signal merely interrupts the wait, so it starts again. Any other error gives the
            // descriptor up, and held() then reports false.
            if (errno != EINTR) {
                close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~FolderLock() {
        if (m_fd >= 0) close(m_fd); // closing lets the lock go
    }
    // A copy would close the same descriptor twice and drop the lock while the first object still
    // counts on it.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return m_fd >= 0; }

  private:
    int m_fd;
};

// The fields have fixed width and run from year to second, so for four-digit years the stamps sort
// as text in time order. Time 0 gives "19700101T000000Z". UTC keeps a change of time zone or clock
// season from repeating an hour.
std::string utc_stamp(time_t t) {
    struct tm tm {};
    gmtime_r(&t, &tm);
    char buf[32];
    strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// write() may take only part of the text, so the loop goes on from what was accepted. A return of
// 0 counts as failure, or the loop could spin without progress. Empty text succeeds at once.
bool write_fd(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The first name PREFIX-STAMP[-N].json not taken yet; only called under the folder's lock.
std::string free_name(const std::string& dir, const char* prefix, time_t t) {
    const std::string base = dir + "/" + prefix + utc_stamp(t);
    std::string name = base + ".json";
    struct stat st {};
    // The second file of the same second gets "-2", the third "-3". lstat() sees a dangling link
    // as a taken name too. The name stays free until the rename in store() because other writers
    // wait for the lock.
    for (int n = 2; lstat(name.c_str(), &st) == 0; ++n) name = base + "-" + std::to_string(n) + ".json";
    return name;
}

struct Entry {
    std::string name; // file name in the folder
    // The size for a regular file, -1 for anything else, which folder_size() leaves out of its
    // sum.
    int64_t bytes = 0;
};

// A folder that is missing or cannot be opened gives an empty list, the same as an empty folder;
// callers cannot tell the two apart.
std::vector<Entry> entries_of(const std::string& dir) {
    std::vector<Entry> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name == kLockName) continue;
        struct stat st {};
        // An entry that vanished after readdir() returned it is dropped. Readers take no lock, so
        // a writer may be thinning the folder meanwhile.
        if (lstat((dir + "/" + name).c_str(), &st) != 0) continue;
        out.push_back({name, S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1});
    }
    closedir(d);
    // readdir() promises no order; sorting makes the results and messages come out the same each
    // time.
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return out;
}

bool is_ours(const std::string& name) {
    return (has_prefix(name, kSnapshotPrefix) || has_prefix(name, kDeletionPrefix)) && has_suffix(name, ".json");
}

// The file's content when it is a regular file of at most kMaxFileSize bytes; else false with the
// reason, which is empty when the file is no longer there.
bool read_capped(const std::string& path, std::string& text, std::string& why) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the
    // open from hanging on a named pipe that has no writer. The type can then be checked on the
    // open descriptor, where it can no longer be swapped.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        why = errno == ENOENT ? "" : std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) why = "not a regular file";
    if (ok && st.st_size > kMaxFileSize) {
        why = "larger than " + std::to_string(kMaxFileSize / 1024) + " KB, not read";
        ok = false;
    }
    text.clear();
    char buf[65536];
    while (ok) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            ok = false;
        }
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
        // Checked again while reading, since the file may have grown after fstat(). At most one
        // buffer beyond the limit is held in memory.
        if (static_cast<int64_t>(text.size()) > kMaxFileSize) {
            why = "larger than " + std::to_string(kMaxFileSize / 1024) + " KB, not read";
            ok = false;
        }
    }
    close(fd);
    // Reported with a reason of its own, because an empty reason would tell load_kind() that the
    // file is gone and should be passed over silently.
    if (ok && text.empty()) {
        why = "empty";
        ok = false;
    }
    return ok;
}

// The field readers return false for a missing key or a wrong type and leave out untouched; a
// number with a fraction is refused, not rounded. The caller must have checked that o is an
// object.
bool int_at(const json& o, const char* key, int64_t& out) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_number_integer()) return false;
    out = it->get<int64_t>();
    return true;
}
bool string_at(const json& o, const char* key, std::string& out) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}
// Hands out a pointer into o instead of a copy, so it is valid only while that document lives and
// is not changed.
bool array_at(const json& o, const char* key, const json*& out) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_array()) return false;
    out = &*it;
    return true;
}

// The document of a file of `format`, or null with the reason.
json document_of(const std::string& text, const char* format, int64_t& time, std::string& why) {
    // The false turns exceptions off: broken text yields a discarded value, which is tested next,
    // and one damaged file cannot end the loading of the others.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        why = "damaged: not complete JSON";
        return nullptr;
    }
    std::string f;
    int64_t version = 0;
    // Checked from left to right: is_object() must come first, as the field readers rely on it,
    // and version is compared only after it was read. An accepted document is an object, so a null
    // result can only mean refusal.
    if (!doc.is_object() || !string_at(doc, "format", f) || f != format || !int_at(doc, "version", version) ||
        version != kVersion || !int_at(doc, "time", time)) {
        why = "not a history file of this version";
        return nullptr;
    }
    return doc;
}

bool item_of(const json& j, ItemSnap& item) {
    int64_t age = 0;
    if (!j.is_object() || !string_at(j, "path", item.path) || !int_at(j, "size", item.size) || !int_at(j, "age", age))
        return false;
    item.age_reference = static_cast<time_t>(age);
    return true;
}

// One bad item refuses the category, and through snapshot_from() the whole file. A snapshot with a
// part missing would look to compare() as if that data had disappeared.
bool category_of(const json& j, CategorySnap& cat) {
    const json* items = nullptr;
    if (!j.is_object() || !string_at(j, "id", cat.id) || !int_at(j, "size", cat.size) ||
        !int_at(j, "frees", cat.frees) || !array_at(j, "items", items))
        return false;
    for (const json& i : *items) {
        ItemSnap item;
        if (!item_of(i, item)) return false;
        cat.items.push_back(std::move(item));
    }
    return true;
}

// Fills the categories alone; load_kind() sets the time from the document, and the callback in
// load() sets the file path.
bool snapshot_from(const json& doc, Snapshot& snap) {
    const json* cats = nullptr;
    if (!array_at(doc, "categories", cats)) return false;
    for (const json& c : *cats) {
        CategorySnap cat;
        if (!category_of(c, cat)) return false;
        snap.categories.push_back(std::move(cat));
    }
    return true;
}

bool deletion_from(const json& doc, Deletion& del) {
    const json* items = nullptr;
    if (!array_at(doc, "items", items)) return false;
    for (const json& j : *items) {
        Deleted d;
        if (!j.is_object() || !string_at(j, "category", d.category) || !string_at(j, "path", d.path) ||
            !int_at(j, "size", d.size))
            return false;
        del.items.push_back(std::move(d));
    }
    return true;
}

// File names may hold bytes that are not UTF-8, on which dump() would throw by default. With
// replace they are written as U+FFFD, so such a path reads back different from the one on disk.
std::string text_of(const json& doc) { return doc.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

json json_of(const Snapshot& s) {
    json cats = json::array();
    for (const CategorySnap& c : s.categories) {
        json items = json::array();
        // The library turns a braced list of pairs that each start with a string into an object,
        // so this appends one object per item. The keys must match those read by item_of() and
        // category_of().
        for (const ItemSnap& i : c.items)
            items.push_back({{"path", i.path}, {"size", i.size}, {"age", static_cast<int64_t>(i.age_reference)}});
        cats.push_back({{"id", c.id}, {"size", c.size}, {"frees", c.frees}, {"items", std::move(items)}});
    }
    return {{"format", kSnapshotFormat}, {"version", kVersion}, {"time", static_cast<int64_t>(s.time)},
            {"categories", std::move(cats)}};
}

json json_of(const Deletion& d) {
    json items = json::array();
    for (const Deleted& i : d.items) items.push_back({{"category", i.category}, {"path", i.path}, {"size", i.size}});
    return {{"format", kDeletionFormat}, {"version", kVersion}, {"time", static_cast<int64_t>(d.time)},
            {"items", std::move(items)}};
}

// Reads every file of `prefix` in `dir` through `take`, which fills a record from a document of
// `format`; the records come back oldest first.
template <typename Record, typename Take>
std::vector<Record> load_kind(const std::string& dir, const char* prefix, const char* format, bool tell_foreign,
                              std::ostream& err, Take take) {
    std::vector<Record> out;
    for (const Entry& e : entries_of(dir)) {
        const std::string path = dir + "/" + e.name;
        // Tested before the prefix, because temporary names start with the same prefix and would
        // otherwise be read and reported as damaged.
        if (has_suffix(e.name, ".tmp")) continue; // a writer's file not renamed yet
        if (!has_prefix(e.name, prefix)) {
            // Only load() asks for this message, so a caller that also runs load_deletions() is
            // not told twice about the same stray file. is_ours() keeps deletion notes from being
            // called foreign.
            if (tell_foreign && !is_ours(e.name)) say(err, "skipped " + path + ": not a history file");
            continue;
        }
        std::string text, why;
        int64_t time = 0;
        Record rec;
        json doc;
        if (read_capped(path, text, why)) doc = document_of(text, format, time, why);
        else if (why.empty()) continue; // thinned by a writer since the folder was listed
        // A null doc stops take from being called. If take itself refuses the fields, why is still
        // empty, and that selects the general message.
        if (doc.is_null() || !take(doc, rec, path)) {
            say(err, "skipped " + path + ": " + (why.empty() ? "damaged: not the expected fields" : why));
            continue;
        }
        rec.time = static_cast<time_t>(time);
        out.push_back(std::move(rec));
    }
    // The names already sort by their stamp, but the time inside the document decides.
    // to_remove(), choose() and at_or_before() depend on this order.
    std::stable_sort(out.begin(), out.end(), [](const Record& a, const Record& b) { return a.time < b.time; });
    return out;
}

// Removes what thinning asks for; called under the lock. Deletion notes older than the oldest
// snapshot kept can no longer explain any change and go with it.
void thin(const std::string& dir, time_t now) {
    std::vector<Kept> kept;
    std::vector<std::string> names;
    std::vector<std::pair<time_t, std::string>> notes;
    // A stream without a buffer discards what is written to it, so thinning does not repeat
    // messages about unreadable files. Those files are missing from load()'s result and are
    // therefore not removed here.
    std::ostream quiet(nullptr);
    for (const Snapshot& s : load(dir, quiet)) {
        struct stat st {};
        const int64_t bytes = stat(s.file.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
        // kept and names grow together, so an index returned by to_remove() fits both.
        kept.push_back({s.time, bytes});
        names.push_back(s.file);
    }
    const std::vector<size_t> gone = to_remove(kept, now);
    for (size_t i : gone) unlink(names[i].c_str());
    std::set<size_t> removed(gone.begin(), gone.end());
    // Starts at now, so with no readable snapshot left every readable note from before now goes.
    // With snapshots kept from times 500 and 800, a note from 499 is removed and one from 500
    // stays.
    time_t oldest = now;
    for (size_t i = 0; i < kept.size(); ++i)
        if (!removed.count(i)) oldest = std::min(oldest, kept[i].time);
    for (const Entry& e : entries_of(dir)) {
        if (!has_prefix(e.name, kDeletionPrefix)) continue;
        std::string text, why;
        int64_t time = 0;
        const std::string path = dir + "/" + e.name;
        if (read_capped(path, text, why) && !document_of(text, kDeletionFormat, time, why).is_null() && time < oldest)
            unlink(path.c_str());
    }
}

// Writes a temporary file under the lock, syncs it, renames it to its final name and then thins
// the folder. t names the file, while now is the moment from which thinning counts ages. True
// means the file is in place; what happens in the folder sync or in thinning does not change the
// result.
bool store(const std::string& dir, const char* prefix, time_t t, const std::string& text, time_t now,
           std::ostream& err) {
    if (!make_dirs(dir)) {
        say(err, "cannot create " + dir + ": " + std::strerror(errno));
        return false;
    }
    FolderLock lock(dir);
    if (!lock.held()) {
        say(err, "cannot lock " + dir + ": " + std::strerror(errno));
        return false;
    }
    // In the same folder as the target, since rename() replaces a name in one step only within a
    // file system. The 4 below is the length of ".tmp", which mkostemps() must leave as it is.
    std::string tmp = dir + "/" + prefix + "XXXXXX.tmp";
    const int fd = mkostemps(&tmp[0], 4, O_CLOEXEC);
    if (fd < 0) {
        say(err, "cannot write in " + dir + ": " + std::strerror(errno));
        return false;
    }
    // The content is synced before the rename, so that after a crash the final name does not stand
    // for a half-written file.
    const bool written = write_fd(fd, text) && fsync(fd) == 0;
    // close() and the lstat() in free_name() may change errno, so the cause of a failed write is
    // kept for the message.
    const int saved = errno;
    close(fd);
    const std::string name = free_name(dir, prefix, t);
    if (!written || rename(tmp.c_str(), name.c_str()) != 0) {
        say(err, "cannot write " + name + ": " + std::strerror(written ? errno : saved));
        unlink(tmp.c_str());
        return false;
    }
    // The rename itself reaches the disk only with the folder.
    const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    thin(dir, now);
    return true;
}

// The calendar month of a time in UTC, as one number.
int month_of(time_t t) {
    struct tm tm {};
    gmtime_r(&t, &tm);
    return tm.tm_year * 12 + tm.tm_mon;
}

} // namespace

// A negative size counts as 0, so it cannot cancel out the bytes of other categories; compare()
// does the same.
int64_t Snapshot::total() const {
    int64_t sum = 0;
    for (const CategorySnap& c : categories) sum += std::max<int64_t>(c.size, 0);
    return sum;
}

// Null when the snapshot has no such category. The pointer refers into categories and ends with
// the snapshot or a change to that vector.
const CategorySnap* Snapshot::category(const std::string& id) const {
    for (const CategorySnap& c : categories)
        if (c.id == id) return &c;
    return nullptr;
}

// A relative XDG_STATE_HOME is ignored like an empty one, otherwise the folder would depend on the
// current directory. "state" with home "/home/u" gives a path under "/home/u/.local/state".
std::string folder_for(const std::string& xdg_state_home, const std::string& home) {
    const std::string base = !xdg_state_home.empty() && xdg_state_home[0] == '/' ? xdg_state_home
                                                                                   : home + "/.local/state";
    return base + "/Vornix/history";
}

std::string default_folder() { return folder_for(env_value("XDG_STATE_HOME"), real_home()); }

Snapshot snapshot_of(const std::vector<CatState>& cats, time_t now) {
    Snapshot snap;
    snap.time = now;
    // Gathered over all categories, so the limit on listed items applies to the snapshot as a
    // whole and not to each category.
    std::vector<int64_t> sizes;
    for (const CatState& c : cats)
        for (const Item& it : c.items)
            if (it.size >= kMinItemSize) sizes.push_back(it.size);
    // Beyond kMaxItems only the largest stay: those of at least the kMaxItems-th size.
    int64_t floor = kMinItemSize;
    if (sizes.size() > kMaxItems) {
        std::nth_element(sizes.begin(), sizes.begin() + (kMaxItems - 1), sizes.end(), std::greater<int64_t>());
        floor = std::max(floor, sizes[kMaxItems - 1] + 1);
    }
    for (const CatState& c : cats) {
        // Left out rather than recorded with size 0, so category() returns null for one that was
        // not scanned.
        if (!c.did_scan) continue;
        CategorySnap cat;
        cat.id = c.def.id;
        cat.size = c.total_size();
        std::vector<const Item*> all;
        for (const Item& it : c.items) {
            all.push_back(&it);
            if (it.size >= floor) cat.items.push_back({it.path, it.size, it.age_reference});
        }
        // Gets the small items too, which cat.items omits; like size, frees thus covers the whole
        // category. The sizes of the listed items may add up to less.
        cat.frees = hardlinks::frees(all);
        std::stable_sort(cat.items.begin(), cat.items.end(),
                         [](const ItemSnap& a, const ItemSnap& b) { return a.size > b.size; });
        snap.categories.push_back(std::move(cat));
    }
    return snap;
}

bool record(const std::string& dir, const Snapshot& snapshot, time_t now, std::ostream& err) {
    return store(dir, kSnapshotPrefix, snapshot.time, text_of(json_of(snapshot)), now, err);
}

bool record_deletion(const std::string& dir, const Deletion& deletion, time_t now, std::ostream& err) {
    return store(dir, kDeletionPrefix, deletion.time, text_of(json_of(deletion)), now, err);
}

std::vector<Snapshot> load(const std::string& dir, std::ostream& err) {
    return load_kind<Snapshot>(dir, kSnapshotPrefix, kSnapshotFormat, true, err, [](const json& doc, Snapshot& s, const std::string& path) {
        s.file = path;
        return snapshot_from(doc, s);
    });
}

std::vector<Deletion> load_deletions(const std::string& dir, std::ostream& err) {
    return load_kind<Deletion>(dir, kDeletionPrefix, kDeletionFormat, false, err,
                              [](const json& doc, Deletion& d, const std::string&) { return deletion_from(doc, d); });
}

// Counts snapshots and deletion notes by name, readable or not, but neither the lock file,
// temporary files nor strangers.
int64_t folder_size(const std::string& dir) {
    int64_t sum = 0;
    for (const Entry& e : entries_of(dir))
        if (is_ours(e.name) && e.bytes > 0) sum += e.bytes;
    return sum;
}

// A missing folder is already forgotten, and leaving early keeps FolderLock from being tried
// there. The folder itself, the lock file and files of other names remain. Without the lock it
// still removes what it can, but returns false.
bool forget(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) return true;
    FolderLock lock(dir);
    bool all = lock.held();
    for (const Entry& e : entries_of(dir)) {
        // store() creates and renames its temporary files under this lock, so one found while
        // holding it was left by a writer that did not finish.
        const bool tmp = (has_prefix(e.name, kSnapshotPrefix) || has_prefix(e.name, kDeletionPrefix)) &&
                         has_suffix(e.name, ".tmp");
        if ((is_ours(e.name) || tmp) && unlink((dir + "/" + e.name).c_str()) != 0) all = false;
    }
    return all;
}

// Expects files oldest first and returns ascending indexes into it. The first pass thins by age,
// the second by number and total size. Both stop before the last file, so the newest snapshot
// survives even if it alone exceeds the size limit.
std::vector<size_t> to_remove(const std::vector<Kept>& files, time_t now) {
    std::vector<bool> gone(files.size(), false);
    std::set<std::pair<char, int64_t>> buckets;
    for (size_t i = 0; i + 1 < files.size(); ++i) {
        const time_t age = now - files[i].time;
        // Everything up to 30 days old passes this step untouched; beyond that one file per week
        // stays, and beyond 365 days one per month.
        if (age <= 30 * kDay) continue;
        // Weeks begin on Monday: the epoch was a Thursday.
        const std::pair<char, int64_t> bucket =
            age > 365 * kDay ? std::make_pair('m', static_cast<int64_t>(month_of(files[i].time)))
                             : std::make_pair('w', static_cast<int64_t>((files[i].time + 3 * kDay) / (7 * kDay)));
        // insert() reports false when the bucket is already taken, so the oldest file of each week
        // or month stays and later ones go.
        gone[i] = !buckets.insert(bucket).second;
    }
    size_t count = 0;
    int64_t bytes = 0;
    for (size_t i = 0; i < files.size(); ++i)
        if (!gone[i]) {
            ++count;
            bytes += files[i].bytes;
        }
    // Drops the oldest remaining files one by one until both limits hold; count and bytes are kept
    // up to date for the loop's test.
    for (size_t i = 0; i + 1 < files.size() && (count > kMaxSnapshots || bytes > kMaxTotalSize); ++i) {
        if (gone[i]) continue;
        gone[i] = true;
        --count;
        bytes -= files[i].bytes;
    }
    std::vector<size_t> out;
    for (size_t i = 0; i < files.size(); ++i)
        if (gone[i]) out.push_back(i);
    return out;
}

// Walks back from the newest, so past must be sorted oldest first, as load() returns it. The
// result points into past.
const Snapshot* at_or_before(const std::vector<Snapshot>& past, time_t when) {
    for (auto it = past.rbegin(); it != past.rend(); ++it)
        if (it->time <= when) return &*it;
    return nullptr;
}

// With now at day 100 and snapshots from days 80, 90 and 95, WeekAgo looks for day 93 or earlier
// and gives 90. MonthAgo looks for day 70 or earlier and gives null; it does not fall back to the
// oldest.
const Snapshot* choose(const std::vector<Snapshot>& past, Base base, time_t now) {
    if (past.empty()) return nullptr;
    switch (base) {
    case Base::Last: return &past.back();
    case Base::WeekAgo: return at_or_before(past, now - 7 * kDay);
    case Base::MonthAgo: return at_or_before(past, now - 30 * kDay);
    case Base::Oldest: return &past.front();
    }
    return nullptr;
}

const CategoryChange* Comparison::category(const std::string& id) const {
    for (const CategoryChange& c : categories)
        if (c.id == id) return &c;
    return nullptr;
}

const ItemChange* Comparison::item(const std::string& path) const {
    for (const ItemChange& i : items)
        if (i.path == path) return &i;
    return nullptr;
}

Comparison compare(const Snapshot& before, const Snapshot& after, const std::vector<Deletion>& deletions) {
    Comparison out;
    out.before_time = before.time;
    out.after_time = after.time;
    std::map<std::string, int64_t> cleaned_in;
    std::set<std::string> cleaned_paths;
    for (const Deletion& d : deletions) {
        // With snapshots at 100 and 200, a note from 100 is taken as already reflected in the
        // earlier one and skipped, while one from 200 counts.
        if (d.time <= before.time || d.time > after.time) continue;
        for (const Deleted& i : d.items) {
            cleaned_in[i.category] += std::max<int64_t>(i.size, 0);
            cleaned_paths.insert(i.path);
        }
    }
    auto add_category = [&](const std::string& id) {
        CategoryChange c;
        c.id = id;
        if (const CategorySnap* b = before.category(id)) c.before = std::max<int64_t>(b->size, 0);
        if (const CategorySnap* a = after.category(id)) c.after = std::max<int64_t>(a->size, 0);
        // Yields 0 for a category without deletions. Cleaned bytes of a category found in neither
        // snapshot do not reach the totals, as add_category() is not called for it.
        c.cleaned = cleaned_in[id];
        out.before += c.before;
        out.after += c.after;
        out.cleaned += c.cleaned;
        out.categories.push_back(c);
    };
    // Categories of the later snapshot come first, in its order; those found only in the earlier
    // one follow with 0 after.
    for (const CategorySnap& c : after.categories) add_category(c.id);
    for (const CategorySnap& c : before.categories)
        if (!after.category(c.id)) add_category(c.id);

    std::map<std::string, std::pair<std::string, int64_t>> earlier; // path: category, size
    for (const CategorySnap& c : before.categories)
        for (const ItemSnap& i : c.items) earlier[i.path] = {c.id, i.size};
    for (const CategorySnap& c : after.categories)
        for (const ItemSnap& i : c.items) {
            ItemChange ch{c.id, i.path, 0, i.size, true, false};
            const auto it = earlier.find(i.path);
            if (it != earlier.end()) {
                ch.before = it->second.second;
                ch.is_new = false;
                // Matched paths leave the map, so what remains is what the later snapshot lacks.
                // With a and b before and a and c after, a is matched, c counts as new and b
                // remains for the loop below.
                earlier.erase(it);
            }
            if (ch.change() != 0) out.items.push_back(ch);
        }
    // Listed with size 0 after. Missing from the later list need not mean gone from disk, since
    // snapshot_of() omits small items; the last field tells whether a deletion note between the
    // two snapshots names the path.
    for (const auto& [path, was] : earlier)
        out.items.push_back({was.first, path, was.second, 0, false, cleaned_paths.count(path) > 0});
    // Largest change() first; equal ones keep their order, with items of the later snapshot before
    // the vanished ones, which come from the map sorted by path.
    std::stable_sort(out.items.begin(), out.items.end(),
                     [](const ItemChange& a, const ItemChange& b) { return a.change() > b.change(); });
    return out;
}

} // namespace history
