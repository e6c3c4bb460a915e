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
#include <gtkmm/builder.h>
#include <gtkmm/button.h>
#include <gtkmm/calendar.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/entrycompletion.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/liststore.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/range.h>
#include <gtkmm/spinbutton.h>
#include <gtkmm/table.h>
#include <gtkmm/window.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dimensions.h"
#include "photos/PhotoFileAdapter.h"

class Photo;
struct ExportFormatParameters;

// The body of an alert: the title in bold and larger, a line feed, then the
// message, as Pango markup. Both are plain texts and are escaped here, so that a
// path or an error text with "&" or "<" appears as typed; callers never escape them.
std::string build_alert_body_text(const std::string &title, const std::string &message);

class ExportUI {
public:
    ExportUI() = delete;

    // A save-file chooser for one item, proposing the base name; none when
    // cancelled. Starts in, and updates, the current export folder.
    static Glib::RefPtr<Gio::File> choose_file(const std::string &current_file_basename);
    // A folder chooser ("Export Photos" without a title); none when cancelled.
    static Glib::RefPtr<Gio::File> choose_dir(const std::optional<std::string> &title);

    // Exports one photo to a file the user picks, for the pages that export a
    // single photo: the file chooser proposes the photo's export name for the
    // parameters, and the photo is written there (a plain copy of its master when
    // the mode is UNMODIFIED) under the busy cursor. A destination that is a file
    // of a photo of the library (a master, editable or substitute, this photo's
    // own too) is refused with a message, and the chooser offered again. Gives the
    // chosen file, or none when the chooser was cancelled; a failed write is logged
    // and handed to on_failure, once the normal cursor is back.
    using ExportFailure = std::function<void(const Glib::RefPtr<Gio::File> &file, const Glib::Error &error)>;
    static Glib::RefPtr<Gio::File> export_photo(const std::shared_ptr<Photo> &photo, const Scaling &scaling,
                                                const ExportFormatParameters &parameters,
                                                const ExportFailure &on_failure);

    // The folder the next chooser starts in: unset until the first chooser (which
    // starts in the home folder), then the last chosen one.
    static Glib::RefPtr<Gio::File> get_current_export_dir();
    static void set_current_export_dir(const Glib::RefPtr<Gio::File> &dir);
};

// Tells the user that dest was not written; with photos remaining it asks whether
// to go on. Gives the dialog's response (-1: none; YES to go on, CANCEL or
// DELETE_EVENT to stop).
int export_error_dialog(const Glib::RefPtr<Gio::File> &dest, bool photos_remaining);

// How media are exported: the format (the original unmodified, the current
// state, or a writable format), the JPEG quality and a size limit. The answers
// are remembered for the rest of the process.
class ExportDialog : public Gtk::Dialog {
public:
    // The offered qualities and constraints, in the order of the combo boxes.
    static const std::vector<JpegQuality> QUALITY_ARRAY;
    static const std::vector<ScaleConstraint> CONSTRAINT_ARRAY;

    explicit ExportDialog(const Glib::ustring &title);
    ~ExportDialog() override;

    // Runs the dialog. On OK gives the size and the constraint and sets the
    // parameters (remembering all three) and returns true; otherwise 0 and
    // ORIGINAL and false. The mode LAST starts from the remembered parameters.
    bool execute(int &scale, ScaleConstraint &constraint, ExportFormatParameters &parameters);

    // The remembered choices (process-wide).
    static ExportFormatParameters get_current_parameters();
    static ScaleConstraint get_current_constraint();
    static int get_current_scale();

    Gtk::ComboBoxText &get_quality_combo() { return quality_combo_; }
    Gtk::ComboBoxText &get_constraint_combo() { return constraint_combo_; }
    Gtk::ComboBoxText &get_format_combo() { return format_combo_; }
    Gtk::Entry &get_pixels_entry() { return pixels_entry_; }
    Gtk::Button *get_ok_button() { return ok_button_; }

private:
    void on_format_changed();
    void on_constraint_changed();
    void on_pixels_changed();
    void on_pixels_insert_text(const Glib::ustring &text, int *position);
    void on_pixels_activate();
    ScaleConstraint active_constraint() const;

    Gtk::Table table_;
    Gtk::ComboBoxText quality_combo_;
    Gtk::ComboBoxText constraint_combo_;
    Gtk::ComboBoxText format_combo_;
    std::vector<std::string> format_options_;
    Gtk::Entry pixels_entry_;
    Gtk::Button *ok_button_ = nullptr;
    bool in_insert_ = false;
    sigc::connection insert_connection_;
};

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
    // call); false once the cancellable has been cancelled. The main loop runs at
    // most once a frame: redraws that come faster are painted together, with the
    // latest value. A redraw at the total always runs it, so that what the caller
    // does after its last step starts a turn of its own.
    bool monitor(uint64_t current, uint64_t total);
    // Hides the window for good (painting a value the loop has not shown yet first).
    // Harmless after the user closed it.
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
    // When monitor() last ran the main loop (monotonic microseconds, 0 never), and
    // whether a redraw since then waits for the next run.
    int64_t last_loop_run_us_ = 0;
    bool redraw_waiting_ = false;
    int update_every_ = 1;
    int minimum_on_screen_time_msec_ = 500;
    uint64_t time_started_ = 0;
    bool closed_ = false;
};

class Tag;
class Album;
class SavedSearch;
class DataObject;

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

// How long each photo of a desktop slideshow stays: a slider on a strongly curved
// scale from 5 seconds to one day, with the delay in words beside it.
class SetBackgroundSlideshowDialog {
public:
    static std::shared_ptr<SetBackgroundSlideshowDialog> create();
    ~SetBackgroundSlideshowDialog();

    // Shows and runs the dialog, then destroys its window; true on OK. The delay
    // (seconds) holds the last value the slider gave, also when cancelled.
    bool execute(int &delay);

    // The delay in seconds and its words for a slider value.
    static int delay_for_value(double value, std::string &words);

    Gtk::Dialog *get_dialog() const { return dialog_; }
    Gtk::Label *get_delay_value_label() const { return delay_value_label_; }
    Gtk::Range *get_delay_scale() const { return delay_scale_; }
    int get_delay() const { return delay_; }

private:
    SetBackgroundSlideshowDialog();
    void on_delay_scale_value_changed();

    Glib::RefPtr<Gtk::Builder> builder_;
    Gtk::Dialog *dialog_ = nullptr;
    Gtk::Label *delay_value_label_ = nullptr;
    Gtk::Range *delay_scale_ = nullptr;
    int delay_ = 0;
};

// The greeting of a first start with an empty library: the ways to import, the
// offer to import the library folder when it holds something, and whether to
// greet again.
class WelcomeDialog : public Gtk::Dialog {
public:
    explicit WelcomeDialog(Gtk::Window *owner);
    // Runs the dialog and hides it: true unless answered with OK while "don't show
    // again" was ticked. import_content is whether the import offer was ticked,
    // however the dialog was closed; false without the offer.
    bool execute(bool &import_content);

    Gtk::CheckButton &get_hide_button() { return *hide_button_; }
    // None when the library folder has nothing to import.
    Gtk::CheckButton *get_import_content_checkbox() { return import_content_checkbox_; }
    // Whether the library folder exists, is a folder and lists at least one entry.
    static bool library_folder_has_content();
    // The text with every underscore doubled, for a mnemonic label to show it whole.
    static std::string escape_mnemonic(const std::string &text);

private:
    // Both belong to the dialog's widget tree.
    Gtk::CheckButton *hide_button_ = nullptr;
    Gtk::CheckButton *import_content_checkbox_ = nullptr;
};

// ---------------------------------------------------------------------------
// Removal from the library

class MediaSource;

// Asks whether to remove count media from the library, and whether to trash
// their files: Gtk::RESPONSE_NO for "Only _Remove", YES for trashing, CANCEL
// (or the window's close, DELETE_EVENT) for neither. Texts are plain.
int remove_from_library_dialog(Gtk::Window *owner, const std::string &title, const std::string &user_message,
                               int count);
// Asks whether to delete files that cannot be trashed: YES for "_Delete", NO
// (the default) for "_Keep".
int remove_from_filesystem_dialog(Gtk::Window *owner, const std::string &title, const std::string &user_message);
// Removes library photos and videos from the library for good, after asking
// whether their files go to the desktop trash too. Files that stay on disk are
// entombed, so that automatic import does not bring them back.
void remove_from_app(const std::vector<std::shared_ptr<MediaSource>> &sources, const std::string &dialog_title,
                     const std::string &progress_dialog_text);
void remove_photos_from_library(const std::vector<std::shared_ptr<MediaSource>> &photos);

// ---------------------------------------------------------------------------
// Text entry

class Event;

// The one-line text dialog of the UI file: a label, an entry, OK enabled only
// while the validation accepts the text.
class TextEntryDialog : public Gtk::Dialog {
public:
    using Validation = std::function<bool(const std::string &)>;

    // Made by the builder ("text_entry_dialog1" of "orvantello.glade").
    TextEntryDialog(GtkDialog *object, const Glib::RefPtr<Gtk::Builder> &builder);

    void set_builder(const Glib::RefPtr<Gtk::Builder> &builder) { builder_ = builder; }
    void setup(Validation on_modify_validate, const std::string &title, const std::string &label,
               const std::optional<std::string> &initial_text,
               const std::optional<std::vector<std::string>> &completion_list,
               const std::optional<std::string> &completion_delimiter);
    // Runs the dialog once and destroys it: the text on OK, none otherwise.
    std::optional<std::string> execute();
    // Validates the entry's text again (the entry's change notification).
    void on_entry_changed();

    Gtk::Entry *get_entry() const { return entry_; }

private:
    Validation on_modify_validate_;
    Gtk::Entry *entry_ = nullptr;
    Glib::RefPtr<Gtk::Builder> builder_;
};

// Completion that offers the names of a list after each delimiter typed in one
// entry ("beach, su" offers "sunset").
class EntryMultiCompletion : public Gtk::EntryCompletion {
public:
    // A delimiter, when given, is one character (otherwise the program ends).
    static Glib::RefPtr<EntryMultiCompletion> create(const std::vector<std::string> &completion_list,
                                                     const std::optional<std::string> &delimiter);

    // Whether a row's text matches the key (the entry's whole text, folded and
    // normalised) with the entry's cursor at cursor_position (characters).
    static bool match(const std::string &key, const std::string &row_text, int cursor_position,
                      const std::optional<std::string> &delimiter);
    // The entry's text after the user chose the name for the text.
    static std::string complete(const std::string &text, const std::string &chosen,
                                const std::optional<std::string> &delimiter);

protected:
    bool on_match_selected(const Gtk::TreeModel::iterator &iter) override;

private:
    EntryMultiCompletion(const std::vector<std::string> &completion_list, const std::optional<std::string> &delimiter);
    bool match_row(const Glib::ustring &key, const Gtk::TreeModel::const_iterator &iter);

    Gtk::TreeModelColumn<Glib::ustring> column_;
    Gtk::TreeModelColumnRecord columns_;
    Glib::RefPtr<Gtk::ListStore> store_;
    std::optional<std::string> delimiter_;
};

// The base of the one-line dialogs: builds the dialog from the UI file and
// validates the text while the user types. Made, executed once and released.
class TextEntryDialogMediator {
public:
    virtual ~TextEntryDialogMediator();
    // Whether OK may be pressed for the text; true for every text by default.
    virtual bool on_modify_validate(const std::string &text);

    TextEntryDialog *get_dialog() const { return dialog_; }

protected:
    TextEntryDialogMediator(const std::string &title, const std::string &label,
                            const std::optional<std::string> &initial_text = std::nullopt,
                            const std::optional<std::vector<std::string>> &completion_list = std::nullopt,
                            const std::optional<std::string> &completion_delimiter = std::nullopt);
    std::optional<std::string> run();

private:
    TextEntryDialog *dialog_ = nullptr;
};

class EventRenameDialog : public TextEntryDialogMediator {
public:
    explicit EventRenameDialog(const std::optional<std::string> &event_name);
    // The cleaned name; none when cancelled or empty.
    virtual std::optional<std::string> execute();
};

class EditTitleDialog : public TextEntryDialogMediator {
public:
    explicit EditTitleDialog(const std::optional<std::string> &photo_title);
    virtual std::optional<std::string> execute();
    bool on_modify_validate(const std::string &text) override;
};

class AlbumNameDialog : public TextEntryDialogMediator {
public:
    AlbumNameDialog(const std::string &title, const std::optional<std::string> &name);
    std::optional<std::string> execute();
    bool on_modify_validate(const std::string &text) override;
};

class TagsDialog : public TextEntryDialogMediator {
protected:
    TagsDialog(const std::string &title, const std::string &label,
               const std::optional<std::string> &initial_text = std::nullopt);
    // The text split at every "," and cleaned.
    static std::vector<std::string> names_of(const std::string &text);
};

class AddTagsDialog : public TagsDialog {
public:
    AddTagsDialog();
    // The cleaned names; none when cancelled.
    std::optional<std::vector<std::string>> execute();
    bool on_modify_validate(const std::string &text) override;
};

class ModifyTagsDialog : public TagsDialog {
public:
    explicit ModifyTagsDialog(const std::shared_ptr<MediaSource> &source);
    // The tags of the names (made when new); an empty list for an empty text;
    // none when cancelled.
    std::optional<std::vector<std::shared_ptr<Tag>>> execute();
};

// ---------------------------------------------------------------------------
// Date and time adjustment

// Shows the capture time of one representative item and gives how far the user
// moved it; for several items also whether all keep their distances and whether
// the files are changed too. Built, executed once and destroyed.
class AdjustDateTimeDialog : public Gtk::Dialog {
public:
    // The source must be a Dateable medium (otherwise a critical message and a
    // dialog that answers as cancelled).
    AdjustDateTimeDialog(const std::shared_ptr<MediaSource> &source, int photo_count, bool display_options);

    // True on OK, with the shift in seconds and the two choices; otherwise 0,
    // false and false. A source without a time gives the chosen time itself and
    // never keeps relativity.
    bool execute(int64_t &time_shift, bool &keep_relativity, bool &modify_originals);

    // The chosen time, in seconds since the epoch.
    int64_t get_time() const;
    bool has_no_original_time() const { return no_original_time_; }

    // The controls, for the pages' tests.
    Gtk::Calendar &get_calendar() { return calendar_; }
    Gtk::SpinButton &get_hour() { return hour_; }
    Gtk::SpinButton &get_minute() { return minute_; }
    Gtk::SpinButton &get_second() { return second_; }
    Gtk::ComboBoxText &get_system() { return system_; }
    Gtk::RadioButton &get_relativity_radio_button() { return relativity_radio_button_; }
    Gtk::RadioButton &get_batch_radio_button() { return batch_radio_button_; }
    Gtk::CheckButton &get_modify_originals_check_button() { return modify_originals_check_button_; }
    Gtk::Label &get_notification() { return notification_; }
    Gtk::Label &get_original_time_label() { return original_time_label_; }

    // The texts of a shift of that many seconds.
    static std::string shift_text(int64_t shift);

private:
    enum TimeSystem { AM = 0, PM = 1, TWENTY_FOUR_HR = 2 };

    void set_time(int64_t time);
    void on_time_changed();
    void on_time_system_changed();
    bool on_spin_output(Gtk::SpinButton *button);
    void set_original_time_label(bool use_24_hr_format);

    bool valid_ = true;
    bool no_original_time_ = false;
    int64_t original_time_ = 0;
    int previous_time_system_ = AM;
    bool building_ = true;
    Gtk::Image preview_;
    Gtk::Label original_time_label_;
    Gtk::Calendar calendar_;
    Gtk::SpinButton hour_;
    Gtk::SpinButton minute_;
    Gtk::SpinButton second_;
    Gtk::ComboBoxText system_;
    Gtk::RadioButton::Group group_;
    Gtk::RadioButton relativity_radio_button_;
    Gtk::RadioButton batch_radio_button_;
    Gtk::CheckButton modify_originals_check_button_;
    Gtk::Label notification_;
    Gtk::Label colon1_, colon2_;
    Gtk::HBox clock_;
    Gtk::VBox time_content_;
    Gtk::VBox image_content_;
    Gtk::HBox hbox_;
    Gtk::Alignment alignment_;
};
