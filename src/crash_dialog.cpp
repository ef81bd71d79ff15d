// SPDX-License-Identifier: GPL-3.0-or-later
#include "crash_dialog.h"

#include "build_config.h"
#include "crash_handler.h"
#include "i18n.h"
#include "shell_ops.h"

#include <gtk/gtk.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace crash_dialog {

namespace {

// The value of the report's line that starts with `key` ("Signal: "), "" when it has none.
std::string line_value(const std::string& report, const std::string& key) {
    // The first line that matches wins, so a description appended further down cannot replace a
    // value the report itself gives.
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
    return "";
}

std::string escaped(const std::string& text) {
    // Each byte becomes at most three characters (%XX), plus the terminator: "a b" needs 5 of the
    // 10 bytes reserved. The result therefore fits, and url_escape's return value needs no check.
    std::vector<char> out(3 * text.size() + 1);
    url_escape(text.c_str(), out.data(), out.size());
    return out.data();
}

// A file that cannot be opened yields "", the same as an empty one; run() treats both as nothing
// to show.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lives on run()'s stack and is handed to the button callbacks by address, so it must not move or
// go away while gtk_main() runs.
struct Dialog {
    std::string report_path, report;
    GtkWidget* window = nullptr;
    GtkTextBuffer* description = nullptr;
};

// The description goes after the report, as the zenity dialog leaves it.
void send(Dialog& d) {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(d.description, &start, &end);
    gchar* text = gtk_text_buffer_get_text(d.description, &start, &end, FALSE);
    // The temporary stream is flushed and closed at the end of this statement, so the description
    // has been handed to the file before the mail program is asked to open.
    std::ofstream(d.report_path, std::ios::app) << "\nUser description:\n" << text << "\n";
    g_free(text);
    // d.report is still the text read at the start, without the description; mail_link() needs
    // only its signal and time lines.
    shell_ops::open_url(mail_link(d.report, d.report_path, VORNIX_SUPPORT_EMAIL));
}

// Returns the scrolled window, not the view. A text view scrolls natively, so GTK puts no viewport
// between them and gtk_bin_get_child() on the result gives the view itself, which label() and
// build() rely on.
GtkWidget* text_view(GtkTextBuffer* buffer, bool editable) {
    GtkWidget* view = gtk_text_view_new_with_buffer(buffer);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), editable);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), editable);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), !editable);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 4);
    gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), 4);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    // The report is only read: the keys go from the description straight to the buttons, as in
    // zenity's dialog.
    gtk_widget_set_can_focus(view, editable);
    if (!editable) gtk_widget_set_can_focus(scrolled, FALSE);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    gtk_widget_set_vexpand(scrolled, TRUE);
    return scrolled;
}

void on_send(GtkButton*, gpointer dialog) {
    Dialog& d = *static_cast<Dialog*>(dialog);
    // Sending comes first, because destroying the window ends the main loop.
    send(d);
    gtk_widget_destroy(d.window);
}

void on_cancel(GtkButton*, gpointer dialog) { gtk_widget_destroy(static_cast<Dialog*>(dialog)->window); }

// A label for the text view inside `scrolled`, which screen readers name after it.
GtkWidget* label(const char* text, GtkWidget* scrolled) {
    GtkWidget* l = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(l), 0);
    gtk_label_set_line_wrap(GTK_LABEL(l), TRUE);
    gtk_label_set_mnemonic_widget(GTK_LABEL(l), gtk_bin_get_child(GTK_BIN(scrolled)));
    return l;
}

GtkWidget* button(const char* text, Dialog& d, GCallback clicked) {
    GtkWidget* b = gtk_button_new_with_label(text);
    g_signal_connect(b, "clicked", clicked, &d);
    return b;
}

void build(Dialog& d) {
    d.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(d.window), tr("Vornix - Can you describe when the error occurred?"));
    gtk_window_set_icon_name(GTK_WINDOW(d.window), "vornix");
    gtk_window_set_default_size(GTK_WINDOW(d.window), 560, 440);
    // Both buttons and the window's own close control end in "destroy", so this one connection is
    // what lets gtk_main() in run() return.
    g_signal_connect(d.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    // This reference belongs to d and is released in run(); the view takes its own.
    d.description = gtk_text_buffer_new(nullptr);
    GtkWidget* description = text_view(d.description, true);
    gtk_box_pack_start(GTK_BOX(box), label(tr("Can you describe when the error occurred?"), description), FALSE,
                       FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), description, TRUE, TRUE, 0);
    GtkTextBuffer* report = gtk_text_buffer_new(nullptr);
    gtk_text_buffer_set_text(report, d.report.c_str(), -1);
    GtkWidget* report_view = text_view(report, false);
    gtk_box_pack_start(GTK_BOX(box), label(tr("This report goes with it:"), report_view), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), report_view, TRUE, TRUE, 0);
    // The view holds its own reference, so the buffer now lives exactly as long as the view needs
    // it.
    g_object_unref(report);

    GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(buttons), 8);
    gtk_container_add(GTK_CONTAINER(buttons), button(tr("Don't send"), d, G_CALLBACK(on_cancel)));
    gtk_container_add(GTK_CONTAINER(buttons), button(tr("Send crash report"), d, G_CALLBACK(on_send)));
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(d.window), box);

    gtk_widget_show_all(d.window);
    // Typing can start at once in the description, the child of the scrolled window.
    gtk_widget_grab_focus(gtk_bin_get_child(GTK_BIN(description)));
}

} // namespace

std::string mail_link(const std::string& report, const std::string& report_path, const std::string& address) {
    std::string signal = line_value(report, "Signal: ");
    // "SIGABRT (Abort) (6)": the number is for the report, the subject names the signal.
    const size_t number = signal.rfind(" (");
    // For "SIGABRT (Abort) (6)" the last " (" is at 15, which leaves "SIGABRT (Abort)". This
    // relies on the crash handler ending the line with the number. An empty signal has no match,
    // so back() is not reached for it.
    if (number != std::string::npos && signal.back() == ')') signal.erase(number);
    const std::string subject = "Vornix Crash: " + signal + " - " + line_value(report, "Time: ");
    return "mailto:" + address + "?subject=" + escaped(subject) +
           "&body=" + escaped(I18n::instance().trf("Please attach this file: %s", report_path.c_str()));
}

int run(const std::string& report_path, int& argc, char**& argv) {
    // A fault in the dialog itself must not write over the report it shows, nor start another.
    CrashHandler::stand_down();
    // Ends the process itself when no display can be opened.
    gtk_init(&argc, &argv);
    Dialog d;
    d.report_path = report_path;
    d.report = read_all(report_path);
    // Without a report there is nothing to show or send: status 1, and no window is built. Sending
    // and declining both give 0.
    if (d.report.empty()) return 1;
    build(d);
    gtk_main();
    // The window is gone by now, but this reference kept the buffer valid until here.
    g_object_unref(d.description);
    return 0;
}

} // namespace crash_dialog
