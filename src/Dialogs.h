// The dialogs that the commands and the media share: the alert body every
// dialog uses, and the export file choosers and the export error report, which
// answer as a cancelled chooser and report into the log until the dialogs come.
#pragma once

#include <giomm/file.h>

#include <optional>
#include <string>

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
