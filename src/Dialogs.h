// Dialogs. So far only what start-up needs stands here, and neither shows
// anything yet: the progress meter counts without a window, and the welcome dialog
// answers as a user who wants to see it again and imports nothing.
#pragma once

#include <glibmm/ustring.h>

#include <cstdint>
#include <memory>

namespace Gtk {
class Window;
}

class ProgressDialog {
public:
    // A meter with the text; a cancellable one would offer a cancel button.
    static std::shared_ptr<ProgressDialog> create(Gtk::Window *owner, const Glib::ustring &text,
                                                  bool cancellable = false);
    void update_display_every(int every) { update_every_ = every; }
    void set_minimum_on_screen_time_msec(int msec) { minimum_msec_ = msec; }
    // The progress callback; true to go on.
    bool monitor(uint64_t count, uint64_t total);
    void close() {}

private:
    ProgressDialog() = default;
    int update_every_ = 1;
    int minimum_msec_ = 0;
};

class WelcomeDialog {
public:
    explicit WelcomeDialog(Gtk::Window *owner);
    // Runs the dialog: whether to show it at the next start and whether to import
    // the Pictures folder now.
    void execute(bool &show_again, bool &do_system_pictures_import);
};
