// The application's one main window (the library window or the single-file viewer).
#pragma once

#include <glibmm/ustring.h>

class DatabaseError;
namespace Gtk {
class Window;
}

class AppWindow {
public:
    virtual ~AppWindow();
    // The main window, or none before it exists.
    static AppWindow *get_instance();

    // Logs the message at the critical level, shows it and ends the program with
    // status 1. Never returns.
    [[noreturn]] static void panic(const Glib::ustring &msg);
    // The exit for a catalogue error that the caller cannot handle: panics with
    // the fatal library-access text and the error's message. Never returns.
    [[noreturn]] static void database_error(const DatabaseError &err);
    // An error the user should see and may close: a modal dialog (the message as
    // plain text, titled "Orvantello") over the parent, else over the main window.
    // Without either, or without a display, it is logged at the warning level.
    static void error_message(const Glib::ustring &message, Gtk::Window *parent = nullptr);

    // The busy pointer over the window during a long operation, and back. The
    // pointer comes with the window classes; until then these change nothing.
    void set_busy_cursor();
    void set_normal_cursor();

protected:
    AppWindow() = default;
    static void set_instance(AppWindow *window);
};
