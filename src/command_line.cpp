// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_line.h"

#include "build_config.h"
#include "i18n.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <string>

namespace command_line {

namespace {

constexpr int kUsage = 2;
const char kName[] = "vornix";

struct ContextDeleter {
    void operator()(GOptionContext* context) const { g_option_context_free(context); }
};

// Says what was wrong and where the options are listed; the status for a usage error.
int refuse(const std::string& problem) {
    const std::string help = std::string(kName) + " --help";
    std::fprintf(stderr, "%s: %s\n%s\n", kName, problem.c_str(),
                 I18n::instance().trf("Run “%s” to see every option.", help.c_str()).c_str());
    return kUsage;
}

} // namespace

Request parse(int& argc, char**& argv) {
    gboolean version = FALSE;
    gchar* crash_report = nullptr;
    // The descriptions are translated here, so the table is made for this call alone.
    const GOptionEntry entries[] = {
        {"version", 0, 0, G_OPTION_ARG_NONE, &version, tr("Print the version and exit"), nullptr},
        {"crash-dialog", 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_FILENAME, &crash_report, nullptr, nullptr},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
    std::unique_ptr<GOptionContext, ContextDeleter> context(g_option_context_new(nullptr));
    g_option_context_set_summary(context.get(),
                                 tr("Finds the disk space that software development leaves in your home and "
                                    "deletes what you pick."));
    g_option_context_add_main_entries(context.get(), entries, nullptr);
    // GTK's own options (--display, --gtk-debug …), without opening the display yet: --version
    // and a mistake need none.
    g_option_context_add_group(context.get(), gtk_get_option_group(FALSE));
    GError* error = nullptr;
    const bool parsed = g_option_context_parse(context.get(), &argc, &argv, &error);
    if (!parsed || argc > 1) {
        const std::string problem = parsed ? I18n::instance().trf("Unexpected argument: %s", argv[1])
                                           : std::string(error->message);
        if (error) g_error_free(error);
        g_free(crash_report);
        return {refuse(problem), ""};
    }
    Request request;
    if (version) {
        std::printf("%s %s\n", kName, VORNIX_VERSION);
        request.status = std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (crash_report) request.crash_report = crash_report;
    g_free(crash_report);
    return request;
}

} // namespace command_line
