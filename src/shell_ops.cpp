#include "shell_ops.h"

#include "deletion_guard.h"
#include "settings.h"
#include "i18n.h"
#include "mounts.h"
#include "paths.h"
#include "strutil.h"

#include <gtk/gtk.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell_ops {

// ---------------------------------------------------------------------------------------------
// Permanent deletion
// ---------------------------------------------------------------------------------------------

namespace {

const char kCouldNotMove[] = "The item could not be moved";
const char kNoAccess[] = "No access from inside this app";

// The walk holds one open directory per level and recurses once per level, so both the
// descriptors and the stack grow with depth. They are bounded rather than made unlimited:
// going deeper with fewer descriptors would mean closing an ancestor and finding it again,
// and finding a directory again (through ".." or by path) can be redirected by a concurrent
// rename, which is exactly what walking by descriptors prevents. 256 levels is far deeper than
// any cache, dependency or build tree, stays well below the usual limit of 1024 open
// descriptors and keeps the stack small on any thread. A directory below that depth is left in
// place, so its item fails, while everything shallower still goes.
constexpr int kMaxDepth = 256;

// Where one item's walk may remove things: a directory outside it (another disk, or a mount
// even of the same one) is never entered, so nothing mounted below a selected folder is emptied.
using mounts::Territory;

// The opened directory is the one that was examined (not swapped in meanwhile) and lies in the territory.
bool is_expected_directory(int fd, const struct stat& seen, const Territory& t) {
    struct statx sx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &sx) != 0) return false;
    if (mounts::device_of(sx) != seen.st_dev || sx.stx_ino != seen.st_ino) return false;
    return t.holds(fd, sx);
}

bool remove_entry(int dirfd, const char* name, const Territory& t, int depth);

// Removes every entry of the open directory; false when one of them stayed.
bool empty_directory(DIR* dir, const Territory& t, int depth) {
    int fd = dirfd(dir);
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent* e = readdir(dir);
        if (!e) return ok && errno == 0;
        if (su::is_dot_or_dotdot(e->d_name)) continue;
        if (!remove_entry(fd, e->d_name, t, depth + 1)) ok = false;
    }
}

bool remove_directory(int dirfd, const char* name, const struct stat& st, const Territory& t, int depth) {
    if (depth >= kMaxDepth) return false;
    int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    if (!is_expected_directory(fd, st, t)) {
        close(fd);
        return false;
    }
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    bool emptied = empty_directory(dir, t, depth);
    closedir(dir);
    return emptied && (unlinkat(dirfd, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

// Removes one entry, never following a symbolic link: a link is unlinked itself.
bool remove_entry(int dirfd, const char* name, const Territory& t, int depth) {
    struct stat st;
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) return remove_directory(dirfd, name, st, t, depth);
    return unlinkat(dirfd, name, 0) == 0 || errno == ENOENT;
}

// Removes the entry name of the open directory dirfd and everything below it.
bool remove_recursive(int dirfd, const char* name) {
    struct stat st;
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    return remove_entry(dirfd, name, Territory::of(dirfd, name), 0);
}

// Where an open directory really is, in display form; "" when the kernel cannot say.
std::string location_of(int fd) {
    std::string where = mounts::path_of(fd);
    return where.empty() ? where : to_display_path(where);
}

struct Outcome {
    const char* reason = nullptr; // null: the item is gone
    bool sets_error = true;
};

Outcome remove_below(int parent_fd, const std::string& name, const std::string& path) {
    // The guard judged the path as text. Judge the item again where the opened parent really
    // is: a linked ancestor created or swapped since then must not lead into a protected place.
    std::string where = location_of(parent_fd);
    if (where.empty()) return {kCouldNotMove};
    const char* key = deletion_guard::reason_key(su::join_path(where, name));
    if (key && key != deletion_guard::kReadOnly) return {key};
    struct stat st;
    if (!remove_recursive(parent_fd, name.c_str()) || lstat(path.c_str(), &st) == 0) return {kCouldNotMove};
    return {};
}

Outcome delete_one(const std::string& path) {
    if (const char* key = deletion_guard::reason_key(path)) return {key};
    if (!is_writable_location(path)) return {deletion_guard::kReadOnly};
    std::string parent = su::parent_of(path);
    std::string name = su::basename_of(path);
    // "." and ".." name no entry of their own: removing them would empty the parent or the one above.
    if (parent.empty() || name.empty() || name == "." || name == "..") return {kCouldNotMove, false};
    int fd = open(to_scan_path(parent).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {kNoAccess};
    Outcome out = remove_below(fd, name, path);
    close(fd);
    return out;
}

} // namespace

DeleteResult delete_permanently(const std::vector<std::string>& paths, const PreCheck& pre_check) {
    DeleteResult result;
    for (const std::string& path : paths) {
        const std::string refused = pre_check ? pre_check(path) : std::string();
        Outcome out = refused.empty() ? delete_one(path) : Outcome{};
        if (!out.reason && refused.empty()) {
            result.deleted.push_back(path);
            continue;
        }
        std::string reason = refused.empty() ? I18n::instance().tr(out.reason) : refused;
        result.failed.push_back(path);
        result.failed_reasons.push_back(reason);
        result.failed_count = static_cast<int>(result.failed.size());
        if (out.sets_error && result.error.empty()) result.error = reason;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// File manager, folder chooser and links
// ---------------------------------------------------------------------------------------------

namespace {

const char kFileManager[] = "org.freedesktop.FileManager1";
const char kFileManagerPath[] = "/org/freedesktop/FileManager1";

// Every "%s" in arg becomes the path; the search goes on after the inserted path,
// so a "%s" inside the path itself stays as it is.
bool fill_placeholder(std::string& arg, const std::string& path) {
    bool found = false;
    for (size_t at = arg.find("%s"); at != std::string::npos; at = arg.find("%s", at + path.size())) {
        arg.replace(at, 2, path);
        found = true;
    }
    return found;
}

// The user's own command, split like a shell would but never run through one:
// the path always stays one argument, whatever characters it holds.
bool run_custom_command(const std::string& command, const std::string& path) {
    gint argc = 0;
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(command.c_str(), &argc, &argv, nullptr) || argc == 0) {
        g_strfreev(argv);
        return false;
    }
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    bool placed = false;
    for (std::string& a : args) placed |= fill_placeholder(a, path);
    if (!placed) args.push_back(path);
    std::vector<gchar*> cargs;
    for (std::string& a : args) cargs.push_back(&a[0]);
    cargs.push_back(nullptr);
    return g_spawn_async(nullptr, cargs.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr);
}

bool call_file_manager(const char* method, const std::string& path) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    bool answered = false;
    if (uri) {
        const gchar* uris[] = {uri, nullptr};
        GVariant* reply = g_dbus_connection_call_sync(bus, kFileManager, kFileManagerPath, kFileManager, method,
                                                      g_variant_new("(^ass)", uris, ""), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (reply) {
            answered = true;
            g_variant_unref(reply);
        }
        g_free(uri);
    }
    g_object_unref(bus);
    return answered;
}

// Opens a URI with the desktop's default handler; false without a display.
bool show_uri(const std::string& uri) {
    if (!gdk_display_get_default()) return false;
    return gtk_show_uri_on_window(nullptr, uri.c_str(), GDK_CURRENT_TIME, nullptr);
}

bool open_folder_with_default_handler(const std::string& target) {
    if (target.empty()) return false;
    gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
    if (!uri) return false;
    bool ok = show_uri(uri);
    g_free(uri);
    return ok;
}

} // namespace

bool reveal_in_file_manager(const std::string& path) {
    const std::string& command = SettingsStore::instance().get().file_manager_command;
    if (!command.empty()) return run_custom_command(command, path);
    struct stat st;
    const bool dir = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (call_file_manager(dir ? "ShowFolders" : "ShowItems", path)) return true;
    return open_folder_with_default_handler(dir ? path : su::parent_of(path));
}

namespace {

std::string file_manager_comm() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return "";
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                  g_variant_new("(s)", kFileManager), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return "";
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    if (pid == 0) return "";
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

} // namespace

std::string detect_file_manager() {
    std::string comm = file_manager_comm();
    if (!comm.empty()) return comm;
    GAppInfo* app = g_app_info_get_default_for_type("inode/directory", FALSE);
    if (!app) return "";
    std::string name = g_app_info_get_display_name(app);
    g_object_unref(app);
    return name;
}

std::string pick_folder(GtkWindow* parent) {
    if (!gdk_display_get_default()) return "";
    I18n& i18n = I18n::instance();
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(i18n.tr("Choose folder"), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                    i18n.tr("Choose"), i18n.tr("Cancel"));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    std::string folder;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
            folder = name;
            g_free(name);
        }
    }
    g_object_unref(chooser);
    return folder;
}

void open_url(const std::string& url) { show_uri(url); }

} // namespace shell_ops
