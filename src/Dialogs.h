// The dialogs that the commands, the media and start-up share: the alert body
// every dialog uses; the export file choosers and the export error report, which
// answer as a cancelled chooser and report into the log until the dialogs come;
// the progress meter, which counts without a window; and the welcome dialog,
// which answers as a user who wants to see it again and imports nothing.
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

// The body of an alert: the title in bold and larger, a line feed, then the
// message, as Pango markup. Both are plain texts and are escaped here, so that a
// path or an error text with "&" or "<" appears as typed; callers never escape them.
std::string build_alert_body_text(const std::string &title, const std::string &message);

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
