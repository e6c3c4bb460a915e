// The dialogs that the commands, the media and start-up share.
//
// None shows anything yet: the export file choosers answer as cancelled and the
// export error report goes to the log; the progress meter counts without a window,
// and the welcome dialog answers as a user who wants to see it again and imports
// nothing.
#pragma once

#include <giomm/file.h>
#include <glibmm/ustring.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Gtk {
class Window;
}

class ExportUI {
public:
    ExportUI() = delete;

    // A save-file chooser for one item, proposing the base name; none when
    // cancelled.
    static Glib::RefPtr<Gio::File> choose_file(const std::string &current_file_basename);
    // A folder chooser ("Export Photos" without a title); none when cancelled.
    static Glib::RefPtr<Gio::File> choose_dir(const std::optional<std::string> &title);
};

// Tells the user that dest was not written; with photos remaining it asks whether
// to go on. Gives the dialog's response (-1: none).
int export_error_dialog(const Glib::RefPtr<Gio::File> &dest, bool photos_remaining);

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
