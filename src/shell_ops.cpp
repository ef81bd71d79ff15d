// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell_ops.h"

#include "settings.h"
#include "i18n.h"
#include "strutil.h"

#include <gtk/gtk.h>

#include <fstream>
#include <sys/stat.h>
#include <vector>

namespace shell_ops {

namespace {

// Hands paths and addresses to other programs on the desktop and runs the folder chooser.
// Revealing a path tries up to three ways in order: the user's own command, a call over the
// session bus, then the default handler for folders. A command that is set ends this chain even
// when it fails to start, while a bus call without a reply leads on to the handler.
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
    // Unbalanced quotes or a command of blanks only make the parse fail with argv still null,
    // which g_strfreev accepts.
    if (!g_shell_parse_argv(command.c_str(), &argc, &argv, nullptr) || argc == 0) {
        g_strfreev(argv);
        return false;
    }
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    bool placed = false;
    // The |= evaluates its right side every time, so later arguments are filled even after one has
    // matched.
    for (std::string& a : args) placed |= fill_placeholder(a, path);
    if (!placed) args.push_back(path);
    std::vector<gchar*> cargs;
    // These pointers reach into the strings of args, so args must not change or go away before the
    // spawn below.
    for (std::string& a : args) cargs.push_back(&a[0]);
    cargs.push_back(nullptr);
    // True means only that the process started; its exit status is not looked at.
    // G_SPAWN_SEARCH_PATH finds a bare program name through PATH.
    return g_spawn_async(nullptr, cargs.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr);
}

bool call_file_manager(const char* method, const std::string& path) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    bool answered = false;
    if (uri) {
        const gchar* uris[] = {uri, nullptr};
        // The interface has the same name as the service, hence kFileManager twice. An error, or
        // no answer within 2000 ms, gives a null reply, and the caller then turns to the default
        // handler.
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
    // stat follows symbolic links, so a link to a folder counts as a folder; a path that cannot be
    // examined is treated as a file.
    const bool dir = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (call_file_manager(dir ? "ShowFolders" : "ShowItems", path)) return true;
    return open_folder_with_default_handler(dir ? path : su::parent_of(path));
}

namespace {

std::string file_manager_comm() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return "";
    // Asks the bus itself for the process behind the file manager's name; when nobody owns that
    // name the call fails and the result is "".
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
    // The kernel cuts this name to 15 bytes, so a long program name arrives shortened.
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
    // The returned text belongs to app, so it is copied before app is released.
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
    // Runs a nested main loop until the dialog closes, so other GTK callbacks can run before this
    // returns.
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
