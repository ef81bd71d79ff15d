// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop_theme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace desktop_theme {

namespace {

const char kPortal[] = "org.freedesktop.portal.Desktop";
const char kPortalPath[] = "/org/freedesktop/portal/desktop";
const char kSettings[] = "org.freedesktop.portal.Settings";
const char kNamespace[] = "org.freedesktop.appearance";
const char kKey[] = "color-scheme";

std::unique_ptr<std::function<void()>> g_callback;

// A setting of the portal (null when there is none or no answer); the caller unrefs it.
GVariant* portal_read(const char* ns, const char* key) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, kPortal, kPortalPath, kSettings, "Read",
                                                  g_variant_new("(ss)", ns, key),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 500,
                                                  nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    // Some portal versions wrap the value twice.
    while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    return value;
}

// 1 prefers dark, 2 prefers light, anything else (0 = no preference, no answer) -1.
int portal_color_scheme() {
    GVariant* value = portal_read(kNamespace, kKey);
    if (!value) return -1;
    int scheme = -1;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
        guint32 v = g_variant_get_uint32(value);
        if (v == 1 || v == 2) scheme = static_cast<int>(v);
    }
    g_variant_unref(value);
    return scheme;
}

bool gtk_prefers_dark() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return false;
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
    bool dark = prefer_dark;
    // The theme name matters only when the flag is off; lowercased first, "Adwaita-Dark" matches
    // too.
    if (!dark && theme) {
        gchar* lower = g_ascii_strdown(theme, -1);
        dark = std::strstr(lower, "dark") != nullptr;
        g_free(lower);
    }
    g_free(theme);
    return dark;
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer) {
    // The body comes from another process: one of any other shape is not a change of ours.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // "&s" borrows from parameters, so ns and key must not be freed, while value is a reference to
    // release.
    g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
    g_variant_unref(value);
    if (std::strcmp(ns, kNamespace) == 0 && std::strcmp(key, kKey) == 0 && g_callback && *g_callback)
        (*g_callback)();
}

} // namespace

double text_scaling_factor() {
    // GDK's resolution holds the desktop's Xft/DPI (which desktops raise with their text scale)
    // and GDK_DPI_SCALE; where it says nothing, the portal may know the desktop's factor.
    GdkScreen* screen = gdk_screen_get_default();
    const double dpi = screen ? gdk_screen_get_resolution(screen) : -1;
    if (dpi > 0 && std::fabs(dpi - 96) > 0.5) return std::clamp(dpi / 96, 0.5, 3.0);
    GVariant* value = portal_read("org.gnome.desktop.interface", "text-scaling-factor");
    double factor = 1;
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) factor = g_variant_get_double(value);
    if (value) g_variant_unref(value);
    return factor >= 0.5 && factor <= 3 ? factor : 1;
}

bool prefers_dark() {
    int scheme = portal_color_scheme();
    if (scheme == 1) return true;
    if (scheme == 2) return false;
    return gtk_prefers_dark();
}

void watch(std::function<void()> callback) {
    // The connection and the subscription are kept for the life of the process.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    g_callback = std::make_unique<std::function<void()>>(std::move(callback));
    // No filter on the first argument is given, so changes in other namespaces arrive too and the
    // handler drops them.
    g_dbus_connection_signal_subscribe(bus, kPortal, kSettings, "SettingChanged", kPortalPath, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, nullptr, nullptr);
}

} // namespace desktop_theme
