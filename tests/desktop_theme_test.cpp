// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's colour scheme through a stand-in settings portal on a private session bus: what
// prefers_dark makes of each answer, the fall-back to GTK's settings, the fixed settings, and
// the change signal that re-applies the theme. Every case runs in a child, which connects to
// that test's bus afresh and keeps the watch's process-wide subscription to itself.
#include "app.h"
#include "desktop_session.h"
#include "desktop_theme.h"
#include "fixture.h"
#include "settings.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace {

const char kAppearance[] = "org.freedesktop.appearance";
const char kScheme[] = "color-scheme";
const char kPortal[] = "org.freedesktop.portal.Desktop";
const char kPortalPath[] = "/org/freedesktop/portal/desktop";
const char kSettings[] = "org.freedesktop.portal.Settings";
const char kRead[] = "Read\torg.freedesktop.appearance\tcolor-scheme";

// Options for a portal whose color-scheme is `value`, in GVariant text.
std::vector<std::string> portal_with(const std::string& value) {
    return {"--portal", "--setting", kAppearance, kScheme, value};
}

// Calls a method of the stand-in's own interface; true once it has answered.
bool control(const char* method, GVariant* args) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, kPortal, kPortalPath, "org.example.FakeDesktop", method, args,
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    g_object_unref(bus);
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
}

// Changes what the portal answers for the colour scheme, without a signal.
bool store_scheme(guint32 value) {
    return control("Store", g_variant_new("(ssv)", kAppearance, kScheme, g_variant_new_uint32(value)));
}

// Has the portal send SettingChanged with this body.
bool emit_changed(GVariant* body) { return control("Emit", g_variant_new("(sv)", "SettingChanged", body)); }

GVariant* changed(const char* ns, const char* key, GVariant* value) { return g_variant_new("(ssv)", ns, key, value); }

// Runs the default main context until done() holds, for at most 60 s (a bound for a failure: the
// portal on a busy machine may be slow to answer).
bool iterate_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

void on_settled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer seen) {
    *static_cast<bool*>(seen) = true;
}

// Has the portal send one more signal, of a namespace of the test's own, and runs the main
// context until it arrives. Signals are handled in the order they come, so by then every signal
// sent to us before it has been handled too.
bool settle() {
    const char kDone[] = "org.example.test.settled";
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    bool seen = false;
    const guint id = g_dbus_connection_signal_subscribe(bus, nullptr, kSettings, "SettingChanged", kPortalPath, kDone,
                                                        G_DBUS_SIGNAL_FLAGS_NONE, on_settled, &seen, nullptr);
    const bool ok = emit_changed(changed(kDone, kScheme, g_variant_new_uint32(0))) && iterate_until([&] { return seen; });
    g_dbus_connection_signal_unsubscribe(bus, id);
    g_object_unref(bus);
    return ok;
}

std::string theme_of(const App& app) {
    if (app.m_dark != app.painter().palette().dark) return "m_dark and the palette disagree";
    return app.m_dark ? "dark" : "light";
}

// An App with the theme setting applied, and the watch wired as the program wires it; counts
// the times the watch re-applied the theme.
struct WatchedApp {
    App app;
    int runs = 0;

    explicit WatchedApp(const std::string& theme) {
        SettingsStore::instance().mutable_get().theme = theme;
        app.apply_theme();
        desktop_theme::watch([this] {
            ++runs;
            app.apply_theme();
        });
    }
};

// Once every signal sent so far was handled: the variant in force if the watch re-applied the
// theme exactly once, else how often it did.
std::string settled_theme(const WatchedApp& w) {
    if (!settle()) return "the signals did not arrive";
    return w.runs == 1 ? theme_of(w.app) : std::to_string(w.runs) + " runs";
}

using Portal = SessionBusTest;

TEST_F(Portal, WithoutGtkSettingsTheFallbackIsLight) {
    struct Case {
        const char* value; // nullptr: no portal on the bus
        bool dark;
    };
    const Case cases[] = {{"uint32 1", true}, {"uint32 2", false}, {"uint32 0", false}, {nullptr, false}};
    for (const Case& c : cases) {
        std::unique_ptr<FakeDesktop> portal;
        if (c.value) portal.reset(new FakeDesktop(portal_with(c.value)));
        ASSERT_TRUE(!portal || portal->ready());
        EXPECT_EQ(in_child([&] { return desktop_theme::prefers_dark() == c.dark ? "" : "wrong answer"; }), "")
            << (c.value ? c.value : "no portal");
        if (portal) {
            EXPECT_EQ(portal->calls(), std::vector<std::string>{kRead});
        }
    }
}

TEST_F(Portal, FixedSettingsIgnoreTheDesktop) {
    struct Case {
        const char* theme;
        guint32 desktop;
        const char* want;
    };
    const Case cases[] = {
        {"light", 1, "light"}, {"dark", 2, "dark"},  {"auto", 1, "dark"},
        {"auto", 2, "light"},  {"Dark", 1, "dark"}, {"", 1, "dark"}, // anything else follows the desktop
    };
    for (const Case& c : cases) {
        FakeDesktop portal(portal_with("uint32 " + std::to_string(c.desktop)));
        ASSERT_TRUE(portal.ready());
        EXPECT_EQ(in_child([&] {
                      SettingsStore::instance().mutable_get().theme = c.theme;
                      App app;
                      app.m_dirty = false;
                      app.apply_theme();
                      if (!app.m_dirty) return std::string("no redraw requested");
                      return theme_of(app);
                  }),
                  c.want)
            << "setting \"" << c.theme << "\", desktop " << c.desktop;
    }
}

TEST_F(Portal, ColourSchemeSignalReappliesTheTheme) {
    FakeDesktop portal(portal_with("uint32 2"));
    ASSERT_TRUE(portal.ready());
    EXPECT_EQ(in_child([&] {
                  WatchedApp w("auto");
                  if (theme_of(w.app) != "light") return "started " + theme_of(w.app);
                  // The portal is asked again; the value that the signal carries does not count.
                  if (!store_scheme(1) || !emit_changed(changed(kAppearance, kScheme, g_variant_new_uint32(2))))
                      return std::string("the portal did not answer");
                  return settled_theme(w);
              }),
              "dark");
}

TEST_F(Portal, OtherSignalsChangeNothing) {
    FakeDesktop portal(portal_with("uint32 2"));
    ASSERT_TRUE(portal.ready());
    EXPECT_EQ(in_child([&] {
                  // A body of the wrong shape must not even raise a warning.
                  g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
                  WatchedApp w("auto");
                  if (!store_scheme(1)) return std::string("the portal did not answer");
                  GVariant* others[] = {
                      changed(kAppearance, "accent-color", g_variant_new("(ddd)", 1.0, 0.0, 0.0)),
                      changed("org.gnome.desktop.interface", kScheme, g_variant_new_string("prefer-dark")),
                      g_variant_new("(ss)", kAppearance, kScheme),
                      g_variant_new("(u)", 1u),
                  };
                  for (GVariant* body : others)
                      if (!emit_changed(body)) return std::string("the portal did not emit");
                  // The same signal sent straight to us by someone who is not the portal.
                  GDBusConnection* own = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
                  GDBusConnection* other = g_dbus_connection_new_for_address_sync(
                      std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                      nullptr, nullptr, nullptr);
                  if (!own || !other) return std::string("no second connection");
                  g_dbus_connection_emit_signal(other, g_dbus_connection_get_unique_name(own), kPortalPath,
                                                kSettings, "SettingChanged",
                                                changed(kAppearance, kScheme, g_variant_new_uint32(1)), nullptr);
                  // The bus handles one connection's messages in order: once it has answered this,
                  // the spoofed signal is on its way to us ahead of everything the portal sends next.
                  GVariant* id = g_dbus_connection_call_sync(other, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                             "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                             G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
                  if (id) g_variant_unref(id);
                  g_object_unref(other);
                  g_object_unref(own);
                  // The one signal that counts.
                  if (!emit_changed(changed(kAppearance, kScheme, g_variant_new_uint32(1))))
                      return std::string("the portal did not emit");
                  return settled_theme(w);
              }),
              "dark");
}

TEST_F(Portal, SignalReappliesAFixedSettingUnchanged) {
    struct Case {
        const char* theme;
        guint32 before, after;
    };
    const Case cases[] = {{"light", 2, 1}, {"dark", 1, 2}};
    for (const Case& c : cases) {
        FakeDesktop portal(portal_with("uint32 " + std::to_string(c.before)));
        ASSERT_TRUE(portal.ready());
        EXPECT_EQ(in_child([&] {
                      WatchedApp w(c.theme);
                      if (!store_scheme(c.after) ||
                          !emit_changed(changed(kAppearance, kScheme, g_variant_new_uint32(c.after))))
                          return std::string("the portal did not answer");
                      return settled_theme(w);
                  }),
                  c.theme);
    }
}

// ---------------------------------------------------------------------------------------------
// With GTK on a display, where GTK's own settings are the fall-back
// ---------------------------------------------------------------------------------------------

class PortalGtk : public SessionBusTest {
protected:
    PrivateDisplay display;

    void SetUp() override {
        SessionBusTest::SetUp();
        ASSERT_TRUE(display.ready()) << "Xvfb did not start";
        // Themes of the test's own, so that GTK finds every name it is given.
        for (const char* name : {"Vornix-Test-DARK", "Vornix-Test", "Dark", "Twilight"}) {
            home.mkdirs(std::string(".local/share/themes/") + name + "/gtk-3.0");
            std::ofstream(home.path() + "/.local/share/themes/" + name + "/gtk-3.0/gtk.css");
        }
    }

    // Runs check in a child with GTK initialised and GTK's settings holding the theme name and
    // the prefer-dark flag.
    std::string with_gtk(const std::string& theme_name, bool prefer_dark, const std::function<std::string()>& check) {
        return in_child([&] {
            setenv("NO_AT_BRIDGE", "1", 1);
            unsetenv("GTK_THEME");
            if (!gtk_init_check(nullptr, nullptr)) return std::string("no display");
            g_object_set(gtk_settings_get_default(), "gtk-theme-name", theme_name.c_str(),
                         "gtk-application-prefer-dark-theme", prefer_dark ? TRUE : FALSE, nullptr);
            return check();
        });
    }
};

TEST_F(PortalGtk, AnswersOfThePortalAgainstTheFallback) {
    struct Case {
        std::vector<std::string> portal; // empty: no portal on the bus
        bool dark_over_light, dark_over_dark;
    };
    const Case cases[] = {
        {portal_with("uint32 1"), true, true},
        {portal_with("uint32 2"), false, false},
        {portal_with("uint32 0"), false, true},
        // Some portals wrap the value twice.
        {portal_with("<uint32 1>"), true, true},
        {portal_with("<uint32 2>"), false, false},
        {portal_with("<<uint32 1>>"), true, true},
        {portal_with("uint32 7"), false, true},
        {portal_with("int32 1"), false, true},
        {portal_with("'prefer-dark'"), false, true},
        {{"--portal"}, false, true},             // no such setting
        {{"--portal", "--silent"}, false, true}, // no answer within the time-out
        {{}, false, true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<FakeDesktop> portal;
        if (!c.portal.empty()) portal.reset(new FakeDesktop(c.portal));
        ASSERT_TRUE(!portal || portal->ready());
        const std::string what = c.portal.empty() ? "no portal" : c.portal.back();
        for (const char* theme_name : {"Vornix-Test", "Vornix-Test-DARK"}) {
            const bool want = theme_name == std::string("Vornix-Test") ? c.dark_over_light : c.dark_over_dark;
            EXPECT_EQ(with_gtk(theme_name, false,
                               [&] {
                                   const auto start = std::chrono::steady_clock::now();
                                   const bool dark = desktop_theme::prefers_dark();
                                   // Well inside the bus's own default of 25 s: the 500 ms limit held.
                                   if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10))
                                       return std::string("waited past the time-out");
                                   return std::string(dark ? "dark" : "light");
                               }),
                      want ? "dark" : "light")
                << what << " over GTK theme " << theme_name;
        }
        if (portal) {
            EXPECT_EQ(portal->calls(), (std::vector<std::string>{kRead, kRead})) << what;
        }
    }
}

TEST_F(PortalGtk, NoPreferenceDefersToGtk) {
    FakeDesktop portal(portal_with("uint32 0"));
    ASSERT_TRUE(portal.ready());
    struct Case {
        const char* theme_name;
        bool prefer_dark;
        const char* want;
    };
    const Case cases[] = {
        {"Vornix-Test", false, "light"}, {"Vornix-Test-DARK", false, "dark"}, {"Dark", false, "dark"},
        {"Twilight", false, "light"},    {"Vornix-Test", true, "dark"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(with_gtk(c.theme_name, c.prefer_dark,
                           [] { return std::string(desktop_theme::prefers_dark() ? "dark" : "light"); }),
                  c.want)
            << c.theme_name << (c.prefer_dark ? " preferring dark" : "");
    }
}

TEST_F(PortalGtk, ApplyThemeTellsGtkTheVariant) {
    FakeDesktop portal(portal_with("uint32 2"));
    ASSERT_TRUE(portal.ready());
    EXPECT_EQ(with_gtk("Vornix-Test-DARK", false,
                       [] {
                           std::string seen;
                           for (const char* theme : {"dark", "light", "auto"}) {
                               SettingsStore::instance().mutable_get().theme = theme;
                               App app;
                               app.apply_theme();
                               gboolean prefer = FALSE;
                               g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer,
                                            nullptr);
                               seen += theme_of(app) + (prefer ? "+" : "-") + " ";
                           }
                           return seen;
                       }),
              // The desktop's answer wins over a GTK theme with Dark in its name.
              "dark+ light- light- ");
}

} // namespace
