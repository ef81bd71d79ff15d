// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-ins for the desktop parties the program talks to on the session bus, for tests on a
// private test bus: a file manager that records what it is asked to show, and a settings portal
// that answers from a small store of values. Written from the interfaces as the program calls them.
//
//   fake_desktop [--comm NAME] [--log FILE] [--file-manager] [--portal] [--silent]
//                [--setting NAMESPACE KEY VALUE]...
//
// --comm      the process's short command name (what /proc/PID/comm shows)
// --log       every method call is appended as one line: the method, then its strings, tab-separated
// --portal    owns the portal name; --setting stores a value (GVariant text) that Read answers,
//             --silent leaves every Read unanswered
// Next to the portal's Settings interface, org.example.FakeDesktop drives it from the test:
// Store(ssv) changes a value without a signal, Emit(sv) sends any signal of the Settings
// interface with the given body. "ready" on standard output says that every name is owned.
#include <gio/gio.h>
#include <glib-unix.h>
#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs a small D-Bus service whose main parses the options into one State, exports the chosen
// objects, requests their names and then serves calls from a GLib main loop until SIGTERM or
// SIGINT. Each incoming call is logged first and answered afterwards, so a caller that has its
// reply can already find the line in the log. The callbacks share the State through their
// user-data pointer and run on the loop's thread, so it needs no lock.
const char kFileManagerXml[] =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "<method name='ShowItemProperties'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";

// GDBus rejects calls whose method or argument types differ from this description, so the handlers
// unpack parameters without checking them. A signature changed here must change in the matching
// g_variant_get format too.
const char kPortalXml[] =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface><interface name='org.example.FakeDesktop'>"
    "<method name='Store'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='in'/></method>"
    "<method name='Emit'><arg type='s' direction='in'/><arg type='v' direction='in'/></method>"
    "</interface></node>";

const char kPortalPath[] = "/org/freedesktop/portal/desktop";
const char kSettings[] = "org.freedesktop.portal.Settings";

// Lives on main's stack and outlasts the loop, which keeps the pointer given to the callbacks
// valid. It holds one reference for each value in settings and each invocation in unanswered; main
// drops them after the loop ends.
struct State {
    std::string log_path;
    bool silent = false;
    std::map<std::pair<std::string, std::string>, GVariant*> settings;
    std::vector<GDBusMethodInvocation*> unanswered;
    int names_wanted = 0;
    int names_owned = 0;
    GMainLoop* loop = nullptr;
};

// Opens and closes the file for each line, so nothing stays in a buffer while a test reads the
// log. Without --log it does nothing.
void append_log(const State& st, const std::string& line) {
    if (st.log_path.empty()) return;
    if (FILE* f = std::fopen(st.log_path.c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// The method name followed by every string in the parameters, arrays of strings flattened.
std::string describe_call(const char* method, GVariant* params) {
    std::string line = method;
    GVariantIter iter;
    g_variant_iter_init(&iter, params);
    while (GVariant* child = g_variant_iter_next_value(&iter)) {
        if (g_variant_is_of_type(child, G_VARIANT_TYPE_STRING)) {
            line += std::string("\t") + g_variant_get_string(child, nullptr);
        } else if (g_variant_is_of_type(child, G_VARIANT_TYPE_STRING_ARRAY)) {
            // Only the array is allocated here; the strings belong to child, so they must be
            // copied before child is released.
            const gchar** strv = g_variant_get_strv(child, nullptr);
            for (const gchar** s = strv; *s; ++s) line += std::string("\t") + *s;
            g_free(strv);
        }
        g_variant_unref(child);
    }
    return line;
}

void on_file_manager_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                          GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    append_log(*static_cast<State*>(data), describe_call(method, params));
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void store_setting(State& st, const char* ns, const char* key, GVariant* value) {
    // A new key starts as a null slot, so only a replaced value is released.
    GVariant*& slot = st.settings[{ns, key}];
    if (slot) g_variant_unref(slot);
    // Gives the store its own reference, whether the value is floating or not; a caller that holds
    // a reference still has to drop it.
    slot = g_variant_ref_sink(value);
}

void read_setting(State& st, GVariant* params, GDBusMethodInvocation* invocation) {
    // The call is already logged at this point. Keeping a reference without replying leaves the
    // caller waiting, which lets a test exercise its time-out.
    if (st.silent) {
        st.unanswered.push_back(static_cast<GDBusMethodInvocation*>(g_object_ref(invocation)));
        return;
    }
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    // The & formats borrow the strings from params, so they are not freed.
    g_variant_get(params, "(&s&s)", &ns, &key);
    auto it = st.settings.find({ns, key});
    if (it == st.settings.end()) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                   "Requested setting not found");
        return;
    }
    // The reply is a tuple holding one variant: a stored uint32 1 goes out as (<uint32 1>). The
    // stored value keeps its own reference and can be read again.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", it->second));
}

void emit_signal(GDBusConnection* bus, GVariant* params, GDBusMethodInvocation* invocation) {
    const gchar* member = nullptr;
    GVariant* body = nullptr;
    // Unpacks the variant, so body is the value inside it and a reference owned here, released at
    // the end on every path. For SettingChanged the test passes a tuple such as ('ns', 'key',
    // <uint32 1>), whose members become the signal's arguments. The store is not touched.
    g_variant_get(params, "(&sv)", &member, &body);
    GError* error = nullptr;
    if (!g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE)) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.example.FakeDesktop.Error",
                                                   "The signal body must be a tuple");
    } else if (!g_dbus_connection_emit_signal(bus, nullptr, kPortalPath, kSettings, member, body, &error)) {
        g_dbus_method_invocation_return_gerror(invocation, error);
        g_error_free(error);
    } else {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    g_variant_unref(body);
}

// Serves both portal interfaces and tells methods apart by name alone, so a name must not occur in
// both. The last branch can only be Emit, as GDBus refuses methods that the XML does not list.
void on_portal_call(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    State& st = *static_cast<State*>(data);
    append_log(st, describe_call(method, params));
    if (std::strcmp(method, "Read") == 0) {
        read_setting(st, params, invocation);
    } else if (std::strcmp(method, "Store") == 0) {
        const gchar* ns = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        g_variant_get(params, "(&s&sv)", &ns, &key, &value);
        store_setting(st, ns, key, value);
        g_variant_unref(value);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
        emit_signal(bus, params, invocation);
    }
}

// Registers each interface in the XML at the same path with the same handler. After one
// registration fails, the rest are skipped and the result is false. The registrations hold their
// own references to the interface data, so node can be released here.
bool export_objects(GDBusConnection* bus, const char* xml, const char* path, GDBusInterfaceMethodCallFunc call,
                    State& st) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    if (!node) return false;
    bool ok = true;
    for (GDBusInterfaceInfo** iface = node->interfaces; *iface; ++iface) {
        const GDBusInterfaceVTable vtable = {call, nullptr, nullptr, {}};
        ok = ok && g_dbus_connection_register_object(bus, path, *iface, &vtable, &st, nullptr, nullptr) != 0;
    }
    g_dbus_node_info_unref(node);
    return ok;
}

void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
    State& st = *static_cast<State*>(data);
    // With both services names_wanted is 2 and the second acquisition prints the line. The
    // callbacks run only in the main loop, after main has requested every name, so the count is
    // final by then.
    if (++st.names_owned == st.names_wanted) {
        std::printf("ready\n");
        // Standard output to a pipe is block-buffered, so without the flush the waiting test would
        // not see the line.
        std::fflush(stdout);
    }
}

// Also called when a name was never obtained, so a name already taken ends the process before
// "ready" is printed.
void on_name_lost(GDBusConnection*, const gchar* name, gpointer) {
    std::fprintf(stderr, "fake_desktop: could not own %s\n", name);
    std::exit(2);
}

gboolean on_quit_signal(gpointer data) {
    g_main_loop_quit(static_cast<State*>(data)->loop);
    return G_SOURCE_REMOVE;
}

// DO_NOT_QUEUE makes a name that is already owned fail at once instead of waiting for its owner to
// leave.
void own(GDBusConnection* bus, const char* name, State& st, std::vector<guint>& owners) {
    ++st.names_wanted;
    owners.push_back(g_bus_own_name_on_connection(bus, name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                                  on_name_acquired, on_name_lost, &st, nullptr));
}

int usage() {
    std::fprintf(stderr, "usage: fake_desktop [--comm NAME] [--log FILE] [--file-manager] [--portal] [--silent] "
                         "[--setting NAMESPACE KEY VALUE]...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    State st;
    bool file_manager = false;
    bool portal = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--comm" && i + 1 < argc) {
            prctl(PR_SET_NAME, argv[++i], 0, 0, 0);
        } else if (a == "--log" && i + 1 < argc) {
            st.log_path = argv[++i];
        } else if (a == "--file-manager") {
            file_manager = true;
        } else if (a == "--portal") {
            portal = true;
        } else if (a == "--silent") {
            st.silent = true;
        } else if (a == "--setting" && i + 3 < argc) {
            // With no expected type the text decides: "uint32 1" is unsigned, a bare "1" is an
            // int32. Text that does not parse ends in usage.
            GVariant* value = g_variant_parse(nullptr, argv[i + 3], nullptr, nullptr, nullptr);
            if (!value) return usage();
            store_setting(st, argv[i + 1], argv[i + 2], value);
            i += 3;
        } else {
            return usage();
        }
    }
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus || (!file_manager && !portal)) return usage();
    std::vector<guint> owners;
    // Objects are exported before their name is requested, so whoever sees the name appear finds
    // the methods in place.
    if (file_manager) {
        if (!export_objects(bus, kFileManagerXml, "/org/freedesktop/FileManager1", on_file_manager_call, st))
            return 1;
        own(bus, "org.freedesktop.FileManager1", st, owners);
    }
    if (portal) {
        if (!export_objects(bus, kPortalXml, kPortalPath, on_portal_call, st)) return 1;
        own(bus, "org.freedesktop.portal.Desktop", st, owners);
    }
    st.loop = g_main_loop_new(nullptr, FALSE);
    // GLib runs these handlers from the loop, not in signal context, so quitting the loop there is
    // allowed and the cleanup below still runs.
    g_unix_signal_add(SIGTERM, on_quit_signal, &st);
    g_unix_signal_add(SIGINT, on_quit_signal, &st);
    g_main_loop_run(st.loop);
    for (guint id : owners) g_bus_unown_name(id);
    for (GDBusMethodInvocation* inv : st.unanswered) g_object_unref(inv);
    for (auto& kv : st.settings) g_variant_unref(kv.second);
    g_main_loop_unref(st.loop);
    g_object_unref(bus);
    return 0;
}
