// The dialogs that the commands, the media and start-up share: the alert body
// every dialog uses; the progress window of long operations; the confirmations
// and error reports that pages and windows ask before or after a step; the export
// file choosers and the export error report, which answer as a cancelled chooser
// and report into the log until the dialogs come; and the welcome dialog, which
// answers as a user who wants to see it again and imports nothing.
#pragma once

#include <giomm/cancellable.h>
#include <giomm/file.h>
#include <glibmm/ustring.h>
#include <gtkmm/alignment.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/window.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// The modal window of a long operation: a bold text, a progress bar and, when a
// cancellable is given, a Cancel button (closing the window cancels too). It is
// made hidden and shows itself once its minimum time has passed with work left,
// or at once when a status text is set. Main thread only.
class ProgressDialog : public Gtk::Window {
public:
    static std::shared_ptr<ProgressDialog> create(Gtk::Window *owner, const Glib::ustring &text,
                                                  const Glib::RefPtr<Gio::Cancellable> &cancellable = {});
    ~ProgressDialog() override;

    // Redraw period of monitor(), in counted steps; below 1 ends the program.
    void update_display_every(int update_every);
    void set_minimum_on_screen_time_msec(int msec) { minimum_on_screen_time_msec_ = msec; }
    void set_fraction(int current, int total);
    // The fraction is clamped to 0..1 (not a number counts as 0).
    void set_percentage(double fraction);
    // The text in place of the percentage; shows the window at once.
    void set_status(const Glib::ustring &text);
    // The progress callback: redraws every update_every steps (and at the first
    // call); false once the cancellable has been cancelled.
    bool monitor(uint64_t current, uint64_t total);
    // Hides the window for good. Harmless after the user closed it.
    void close();

    bool has_cancel_button() const { return cancel_button_ != nullptr; }
    Gtk::Button *get_cancel_button() const { return cancel_button_.get(); }
    int get_update_every() const { return update_every_; }
    bool is_closed() const { return closed_; }
    Gtk::ProgressBar &get_progress_bar() { return progress_bar_; }

    // The millisecond clock the showing rule reads; tests put their own in place
    // (nullptr: the real one).
    static void set_clock(std::function<uint64_t()> clock);

protected:
    void on_realize() override;
    bool on_delete_event(GdkEventAny *event) override;

private:
    ProgressDialog(Gtk::Window *owner, const Glib::ustring &text, const Glib::RefPtr<Gio::Cancellable> &cancellable);
    void on_cancel();
    static uint64_t clock_now();

    Gtk::ProgressBar progress_bar_;
    std::unique_ptr<Gtk::Button> cancel_button_;
    Glib::RefPtr<Gio::Cancellable> cancellable_;
    Gtk::Label label_;
    Gtk::VBox progress_box_;
    Gtk::HBox button_box_;
    Gtk::VBox vbox_;
    Gtk::Alignment alignment_;
    uint64_t last_count_ = UINT64_MAX;
    int update_every_ = 1;
    int minimum_on_screen_time_msec_ = 500;
    uint64_t time_started_ = 0;
    bool closed_ = false;
};

class Tag;
class Album;
class SavedSearch;
class DataObject;
class Photo;

namespace dialogs {

// The confirmations before a destructive step: true when the user chose "_Delete".
// Names are plain text.
bool confirm_delete_tag(const Tag &tag);
bool confirm_delete_album(const Album &album);
bool confirm_delete_saved_search(const SavedSearch &search);
bool confirm_delete_face_data();
bool confirm_delete_content_search_data();

} // namespace dialogs

// Asks before the external edits of the photos are dropped: false at once, showing
// nothing, when none of them has an editable file; else true when the user agreed.
bool revert_editable_dialog(Gtk::Window *owner, const std::vector<std::shared_ptr<Photo>> &photos);
// Asks before count offline photos leave the library; false at once for 0.
bool remove_offline_dialog(Gtk::Window *owner, int count);
// The message, then the debug texts of the first three objects and how many more.
void multiple_object_error_dialog(const std::vector<std::shared_ptr<DataObject>> &objects, const std::string &message,
                                  const std::string &title);
// The text of multiple_object_error_dialog.
std::string multiple_object_error_text(const std::vector<std::shared_ptr<DataObject>> &objects,
                                       const std::string &message);
// Tells the user that the external editor could not start for the photo.
void open_external_editor_error_dialog(const Glib::Error &error, const Photo &photo);
// Whether to copy files into the library folder: Gtk::RESPONSE_ACCEPT to copy,
// RESPONSE_REJECT to import in place, CANCEL or DELETE_EVENT to give up.
int copy_files_dialog();

class WelcomeDialog {
public:
    explicit WelcomeDialog(Gtk::Window *owner);
    // Runs the dialog: whether to show it at the next start and whether to import
    // the Pictures folder now.
    void execute(bool &show_again, bool &do_system_pictures_import);
};
