// The dialogs that the commands and the media share.
//
// So far only the export file choosers and the export error report, which answer
// as a cancelled chooser and report into the log until the dialogs come.
#pragma once

#include <giomm/file.h>

#include <optional>
#include <string>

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
