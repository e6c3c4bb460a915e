#include "AppWindow.h"

#include <glib/gi18n-lib.h>
#include <gtkmm/messagedialog.h>

#include "Application.h"
#include "Debug.h"
#include "db/DatabaseTable.h"

static constexpr const char LOG_PREFIX[] = "AppWindow";

namespace {
AppWindow *the_window = nullptr;
}

AppWindow::~AppWindow() {
    if (the_window == this)
        the_window = nullptr;
}

AppWindow *AppWindow::get_instance() {
    return the_window;
}

void AppWindow::set_instance(AppWindow *window) {
    the_window = window;
}

void AppWindow::panic(const Glib::ustring &msg) {
    LOG_CRITICAL("%s", msg.c_str());
    // The error dialog comes with the window classes; until then the logged text
    // is what the user sees.
    Application::panic();
}

void AppWindow::database_error(const DatabaseError &err) {
    gchar *text = g_strdup_printf(
        _("A fatal error occurred when accessing Orvantello's library.  Orvantello cannot continue.\n\n%s"),
        err.what().c_str());
    const Glib::ustring msg(text);
    g_free(text);
    panic(msg);
}

void AppWindow::error_message(const Glib::ustring &message, Gtk::Window *parent) {
    if (!parent)
        parent = dynamic_cast<Gtk::Window *>(get_instance());
    if (!parent) {
        LOG_WARNING("%s", message.c_str());
        return;
    }
    Gtk::MessageDialog dialog(*parent, message, false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK, true);
    dialog.set_title("Orvantello");
    dialog.set_default_response(Gtk::RESPONSE_OK);
    dialog.run();
}

void AppWindow::set_busy_cursor() {}

void AppWindow::set_normal_cursor() {}
