/*
 * Shows the program's dialogs and turns their responses into answers: export targets and formats,
 * progress, confirmations, error reports, names and tags, the slideshow delay, the welcome and
 * date changes. Many message dialogs go through run_modal, which sets the parent, blocks until a
 * response and hides the dialog again. The last export folder and export choices live in statics
 * for the life of the process, while the time format and the date options go to Config.
 * TextEntryDialogMediator loads a TextEntryDialog, runs it once and lets derived classes validate
 * and convert the text. remove_from_app joins several pieces: it asks, removes media under a
 * ProgressDialog, offers deletion of what could not be trashed and records what stays on disk.
 */
#include "Dialogs.h"

#include <glib/gi18n-lib.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/scale.h>
#include <gtkmm/stock.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Album.h"
#include "AppDirs.h"
#include "AppWindow.h"
#include "Config.h"
#include "Debug.h"
#include "Event.h"
#include "Exporter.h"
#include "MediaDataRepresentation.h"
#include "Photo.h"
#include "Resources.h"
#include "Tag.h"
#include "Tombstone.h"
#include "VideoSupport.h"
#include "db/DatabaseTable.h"
#include "searches/SavedSearch.h"
#include "util/File.h"
#include "util/String.h"
#include "util/Time.h"
#include "util/ui.h"

// Passed to no call by hand: it is a file-level name beside the logging macros, so it has to stay
// in scope above their uses.
static constexpr const char LOG_PREFIX[] = "Dialogs";

namespace {
// The response of a dialog closed without an answer.
constexpr int RESPONSE_NONE = -1;
} // namespace

// The result is Pango markup, so a dialog that shows it needs its markup flag set to true. Both
// parts are escaped here and must come in as plain text: a title "A & B" becomes "A &amp; B", and
// one escaped by the caller would show its entities.
std::string build_alert_body_text(const std::string &title, const std::string &message) {
    return "<span weight=\"Bold\" size=\"larger\">" + guarded_markup_escape_text(title) + "</span>\n" +
           guarded_markup_escape_text(message);
}

// ---------------------------------------------------------------------------
// Export choosers and the export error report

namespace {
// The folder is shared by both choosers and by the public getter and setter. It is allocated once
// and never freed, so no destructor runs on it at process exit. The reference is null until a
// chooser or the setter fills it.
Glib::RefPtr<Gio::File> &current_export_dir() {
    static auto *dir = new Glib::RefPtr<Gio::File>();
    return *dir;
}

void start_in_current_export_dir() {
    // Only a null folder is replaced by the home folder. A folder the user chose earlier, or one
    // given to set_current_export_dir, stays as it is.
    if (!current_export_dir())
        current_export_dir() = Gio::File::create_for_path(Glib::get_home_dir());
}

// The path as the user typed it, else the URI of a non-local file.
std::string shown_path(const Glib::RefPtr<Gio::File> &file) {
    // A GIO file without a local path gives an empty path here. The choosers allow such files
    // because they switch local_only off.
    const std::string path = file->get_path();
    return path.empty() ? file->get_uri() : path;
}
} // namespace

// Null as long as no chooser has run and nothing was set; the home folder is filled in only when a
// chooser opens.
Glib::RefPtr<Gio::File> ExportUI::get_current_export_dir() {
    return current_export_dir();
}

// Passing null makes the next chooser start in the home folder again.
void ExportUI::set_current_export_dir(const Glib::RefPtr<Gio::File> &dir) {
    current_export_dir() = dir;
}

// Returns null both for an empty base name and when the user cancels. The file is only chosen
// here, nothing is written. The folder is remembered on acceptance alone, so browsing elsewhere
// and cancelling leaves the next start folder unchanged.
Glib::RefPtr<Gio::File> ExportUI::choose_file(const std::string &current_file_basename) {
    CHECK_OR_RETURN_VAL(!current_file_basename.empty(), Glib::RefPtr<Gio::File>());
    start_in_current_export_dir();
    const std::string title =
        VideoReader::is_supported_video_filename(current_file_basename) ? _("Export Video") : _("Export Photo");
    Gtk::FileChooserDialog chooser(title, Gtk::FILE_CHOOSER_ACTION_SAVE);
    if (AppWindow *window = AppWindow::get_instance())
        chooser.set_transient_for(*window);
    chooser.add_button(Gtk::Stock::CANCEL, Gtk::RESPONSE_CANCEL);
    chooser.add_button(Gtk::Stock::SAVE, Gtk::RESPONSE_ACCEPT);
    // GTK itself asks before an existing file is accepted. That question knows nothing of the
    // library, which is why export_photo checks the chosen file again.
    chooser.set_do_overwrite_confirmation(true);
    chooser.set_local_only(false);
    chooser.set_current_folder_file(current_export_dir());
    // This sets the proposed name only and needs no existing file; the folder comes from the line
    // before.
    chooser.set_current_name(current_file_basename);

    Glib::RefPtr<Gio::File> file;
    if (chooser.run() == Gtk::RESPONSE_ACCEPT) {
        file = chooser.get_file();
        // A file at the root of its file system has no parent; the earlier folder is then kept
        // instead of being replaced by null.
        if (file && file->get_parent())
            current_export_dir() = file->get_parent();
    }
    return file;
}

// Works like choose_file for a folder: null on cancel. The chosen folder itself, not its parent,
// becomes the start of the next chooser.
Glib::RefPtr<Gio::File> ExportUI::choose_dir(const std::optional<std::string> &title) {
    start_in_current_export_dir();
    Gtk::FileChooserDialog chooser(title ? *title : std::string(_("Export Photos")),
                                   Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER);
    if (AppWindow *window = AppWindow::get_instance())
        chooser.set_transient_for(*window);
    chooser.add_button(Gtk::Stock::CANCEL, Gtk::RESPONSE_CANCEL);
    chooser.add_button(Gtk::Stock::OK, Gtk::RESPONSE_ACCEPT);
    chooser.set_local_only(false);
    chooser.set_current_folder_file(current_export_dir());

    Glib::RefPtr<Gio::File> dir;
    if (chooser.run() == Gtk::RESPONSE_ACCEPT) {
        dir = chooser.get_file();
        if (dir)
            current_export_dir() = dir;
    }
    return dir;
}

// Returns null only when there is no photo or the user cancels. A failed export still returns the
// chosen file, so a caller learns of the failure through on_failure alone; without that callback
// it is just logged.
Glib::RefPtr<Gio::File> ExportUI::export_photo(const std::shared_ptr<Photo> &photo, const Scaling &scaling,
                                               const ExportFormatParameters &parameters,
                                               const ExportFailure &on_failure) {
    CHECK_OR_RETURN_VAL(photo, Glib::RefPtr<Gio::File>());
    const std::string basename = photo->get_export_basename_for_parameters(parameters);
    Glib::RefPtr<Gio::File> file;
    // The loop ends in one of two ways: the user cancels, or picks a file that is not among the
    // originals. Each refusal opens a new chooser with the same proposed name, in the folder that
    // choose_file has just remembered.
    for (;;) {
        file = choose_file(basename);
        if (!file)
            return file;
        // The export would take the place of a file the library's photos are
        // made of (its own master among them, which the chooser proposes by its
        // own name): refused, and the chooser offered again.
        LibraryOriginals originals;
        // Only this photo is added by hand. The test covers whatever the set then holds, so it has
        // to come after the add and before the export writes anything.
        originals.add(photo);
        if (!originals.contains(file))
            break;
        AppWindow::error_message(
            printf_text(_("%s is a file of a photo in the library, which an export never replaces.\n\n"
                          "Choose another name or folder."),
                        shown_path(file).c_str()));
    }
    AppWindow *window = AppWindow::get_instance();
    if (window)
        window->set_busy_cursor();
    // The error is kept rather than reported inside the catch block, so that the cursor is back to
    // normal before on_failure runs and perhaps opens a dialog.
    std::optional<Glib::Error> failure;
    try {
        // The last argument is true only for the unmodified mode. The format comes from the same
        // parameters as the base name above, so the proposed extension and the written data are
        // chosen from one source.
        photo->export_to_file(file, scaling, parameters.quality, photo->get_export_format_for_parameters(parameters),
                              parameters.mode == ExportFormatMode::UNMODIFIED);
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to export %s: %s", file->get_parse_name().c_str(), err.what().c_str());
        failure = err;
    }
    if (window)
        window->set_normal_cursor();
    if (failure && on_failure)
        on_failure(file, *failure);
    return file;
}

// With photos left, the return value is the answer to "continue?"; without any, the user gets a
// plain message and the caller gets RESPONSE_NONE. A missing file also gives RESPONSE_NONE, with
// no dialog shown.
int export_error_dialog(const Glib::RefPtr<Gio::File> &dest, bool photos_remaining) {
    CHECK_OR_RETURN_VAL(dest, RESPONSE_NONE);
    const std::string intro = _("Unable to export the following photo due to a file error.\n\n");
    if (!photos_remaining) {
        // The error dialog shows its text as it is.
        AppWindow::error_message(intro + shown_path(dest));
        return RESPONSE_NONE;
    }
    // The question is markup: the path is escaped so that it shows as typed.
    const std::string question = guarded_markup_escape_text(intro) + guarded_markup_escape_text(shown_path(dest)) +
                                 guarded_markup_escape_text(_("\n\nWould you like to continue exporting?"));
    // The whole question is escaped piece by piece before this call. A path such as "a<b.jpg"
    // would otherwise break the markup.
    return AppWindow::affirm_cancel_question(question, _("Con_tinue"));
}

// ---------------------------------------------------------------------------
// ExportDialog

namespace {
// The special choices before the writable formats.
constexpr int NUM_SPECIAL_FORMATS = 2;

// The choices of the last accepted export, kept for the process only. They start as the current
// format at original size, with 1200 standing in the pixel entry.
struct RememberedExport {
    ExportFormatParameters parameters = ExportFormatParameters::current();
    ScaleConstraint constraint = ScaleConstraint::ORIGINAL;
    int scale = 1200;
};

// One instance serves every ExportDialog: the constructor and execute read it, an accepted run
// writes it, and the static getters hand out its values.
RememberedExport &remembered_export() {
    static auto *remembered = new RememberedExport();
    return *remembered;
}

// The label is also used as a key: execute looks it up in format_options_, and the sensitivity
// rules compare it with the active row. Two formats with one visible name could not be told apart
// there. A format without properties gives an empty label.
std::string format_label(PhotoFileFormat format) {
    PhotoFileFormatProperties *properties = photo_file_format::get_properties(format);
    return properties ? properties->get_user_visible_name() : std::string();
}

// Places a widget at the left and vertically centred without stretching it. Both the alignment and
// its later parent are GTK containers, and manage hands the alignment's lifetime to the container
// it is put in.
Gtk::Alignment *aligned(Gtk::Widget &widget) {
    auto *alignment = Gtk::manage(new Gtk::Alignment(0.0, 0.5, 0.0, 0.0));
    alignment->add(widget);
    return alignment;
}
} // namespace

// The order is the order of the combo rows: the row number is used directly as the index into this
// array, both when the dialog is filled and when the answer is read.
const std::vector<JpegQuality> ExportDialog::QUALITY_ARRAY = {JpegQuality::LOW, JpegQuality::MEDIUM, JpegQuality::HIGH,
                                                              JpegQuality::MAXIMUM};
// Row numbers are indexes here too, and ORIGINAL has to stay first: execute and on_format_changed
// select it by setting row 0.
const std::vector<ScaleConstraint> ExportDialog::CONSTRAINT_ARRAY = {
    ScaleConstraint::ORIGINAL, ScaleConstraint::DIMENSIONS, ScaleConstraint::WIDTH, ScaleConstraint::HEIGHT};

// These getters return the choices of the last accepted dialog, or the defaults before the first
// one. A cancelled dialog changes the constraint alone, and only when it was opened with a mode
// other than LAST.
ExportFormatParameters ExportDialog::get_current_parameters() {
    return remembered_export().parameters;
}

ScaleConstraint ExportDialog::get_current_constraint() {
    return remembered_export().constraint;
}

int ExportDialog::get_current_scale() {
    return remembered_export().scale;
}

// Builds the whole dialog from the remembered choices but leaves the format row unset; execute
// selects it, because it depends on the caller's parameters.
ExportDialog::ExportDialog(const Glib::ustring &title) : table_(4, 2, false) {
    const RememberedExport &current = remembered_export();
    set_title(title);
    set_has_separator(false);
    set_resizable(false);
    if (AppWindow *window = AppWindow::get_instance())
        set_transient_for(*window);
    set_modal(true);

    // Text and selection are set in one pass, so the row number always equals the array index.
    // Making the remembered quality active here gives the combo a valid row before the dialog
    // runs.
    for (size_t i = 0; i < QUALITY_ARRAY.size(); i++) {
        quality_combo_.append_text(jpeg_quality::to_string(QUALITY_ARRAY[i]).value_or(""));
        if (QUALITY_ARRAY[i] == current.parameters.quality)
            quality_combo_.set_active(static_cast<int>(i));
    }
    for (size_t i = 0; i < CONSTRAINT_ARRAY.size(); i++) {
        constraint_combo_.append_text(scale_constraint::to_string(CONSTRAINT_ARRAY[i]).value_or(""));
        if (CONSTRAINT_ARRAY[i] == current.constraint)
            constraint_combo_.set_active(static_cast<int>(i));
    }
    // The two special entries take rows 0 and 1, and the writable formats follow in the order of
    // get_writeable. Execute relies on this: row 3 minus NUM_SPECIAL_FORMATS is index 1 of that
    // list.
    format_options_ = {_("Unmodified"), _("Current")};
    for (PhotoFileFormat format : photo_file_format::get_writeable())
        format_options_.push_back(format_label(format));
    for (const std::string &label : format_options_)
        format_combo_.append_text(label);

    pixels_entry_.set_max_length(6);
    pixels_entry_.set_size_request(60, -1);
    pixels_entry_.set_text(std::to_string(current.scale));

    // The handlers are connected after the first values are set, so filling the combos and the
    // entry does not run them. That matters because ok_button_ and the table are made only further
    // down.
    constraint_combo_.signal_changed().connect(sigc::mem_fun(*this, &ExportDialog::on_constraint_changed));
    format_combo_.signal_changed().connect(sigc::mem_fun(*this, &ExportDialog::on_format_changed));
    pixels_entry_.signal_changed().connect(sigc::mem_fun(*this, &ExportDialog::on_pixels_changed));
    insert_connection_ =
        pixels_entry_.signal_insert_text().connect(sigc::mem_fun(*this, &ExportDialog::on_pixels_insert_text), false);
    pixels_entry_.signal_activate().connect(sigc::mem_fun(*this, &ExportDialog::on_pixels_activate));

    // An empty text leaves the label cell free, as for the pixel row, whose label stands behind
    // the entry instead. The mnemonic of a label moves the focus to its control.
    auto add_row = [this](int row, const Glib::ustring &text, Gtk::Widget &control) {
        if (!text.empty()) {
            auto *label = Gtk::manage(new Gtk::Label(text, true));
            label->set_mnemonic_widget(control);
            table_.attach(*aligned(*label), 0, 1, row, row + 1, Gtk::FILL | Gtk::EXPAND, Gtk::FILL | Gtk::EXPAND, 10,
                          5);
        }
        table_.attach(*aligned(control), 1, 2, row, row + 1, Gtk::FILL | Gtk::EXPAND, Gtk::FILL | Gtk::EXPAND, 10, 5);
    };
    add_row(0, _("_Format:"), format_combo_);
    add_row(1, _("_Quality:"), quality_combo_);
    add_row(2, _("_Scaling constraint:"), constraint_combo_);
    auto *pixels_box = Gtk::manage(new Gtk::HBox(false, 0));
    pixels_box->pack_start(pixels_entry_, false, false);
    auto *pixels_label = Gtk::manage(new Gtk::Label(_(" _pixels"), true));
    pixels_label->set_mnemonic_widget(pixels_entry_);
    pixels_box->pack_end(*pixels_label, false, false);
    add_row(3, "", *pixels_box);
    get_vbox()->add(table_);

    add_button(Gtk::Stock::CANCEL, Gtk::RESPONSE_CANCEL);
    ok_button_ = add_button(Gtk::Stock::OK, Gtk::RESPONSE_OK);
    ok_button_->set_can_default(true);
    ok_button_->set_receives_default(true);
    set_default(*ok_button_);

    // Original size needs neither a pixel count nor a quality. No signal has fired yet, so the
    // rule of on_constraint_changed is applied by hand.
    if (current.constraint == ScaleConstraint::ORIGINAL) {
        pixels_entry_.set_sensitive(false);
        quality_combo_.set_sensitive(false);
    }
    ok_button_->grab_focus();
}

ExportDialog::~ExportDialog() = default;

// No active row gives -1; that and any row outside the array count as ORIGINAL, so callers never
// index the array themselves.
ScaleConstraint ExportDialog::active_constraint() const {
    const int active = constraint_combo_.get_active_row_number();
    return active >= 0 && active < static_cast<int>(CONSTRAINT_ARRAY.size()) ? CONSTRAINT_ARRAY[active]
                                                                             : ScaleConstraint::ORIGINAL;
}

// The parameters go both ways: the mode coming in selects the first format row, and an accepted
// run overwrites them with the user's choice. On cancel the scale is 0 and the constraint
// ORIGINAL, whatever the dialog showed.
bool ExportDialog::execute(int &scale, ScaleConstraint &constraint, ExportFormatParameters &parameters) {
    RememberedExport &current = remembered_export();
    show_all();

    // Only a caller asking for the last choices gets the last constraint back. With any other mode
    // the dialog starts at original size, and the remembered constraint is reset at once, even if
    // the user then cancels.
    if (parameters.mode != ExportFormatMode::LAST) {
        current.constraint = ScaleConstraint::ORIGINAL;
        constraint_combo_.set_active(0);
    }
    // LAST is resolved to the remembered mode before the switch below, which has no case for it. A
    // specified format that cannot be written is replaced now, since it would have no row in the
    // combo.
    if (parameters.mode == ExportFormatMode::LAST)
        parameters = current.parameters;
    else if (parameters.mode == ExportFormatMode::SPECIFIED && !photo_file_format::can_write(parameters.format))
        parameters.format = photo_file_format::get_system_default_format();

    std::string label;
    switch (parameters.mode) {
    case ExportFormatMode::UNMODIFIED:
        label = _("Unmodified");
        break;
    case ExportFormatMode::CURRENT:
        label = _("Current");
        break;
    case ExportFormatMode::SPECIFIED:
        label = format_label(parameters.format);
        break;
    default:
        LOG_ERROR("Unknown export format mode %d", static_cast<int>(parameters.mode));
        break;
    }
    const auto found = std::find(format_options_.begin(), format_options_.end(), label);
    if (found == format_options_.end())
        LOG_ERROR("Unknown export format %s", label.c_str());
    format_combo_.set_active(static_cast<int>(found - format_options_.begin()));

    // Setting the row that is already active emits no change signal in GTK, so the sensitivity
    // rule is run once by hand before the dialog appears.
    on_format_changed();
    const bool ok = run() == Gtk::RESPONSE_OK;
    if (ok) {
        constraint = active_constraint();
        current.constraint = constraint;
        // The entry takes digits only, so atoi reads all of it; an empty entry gives 0. The scale
        // is stored even with ORIGINAL, where the entry is insensitive and still holds the earlier
        // number.
        scale = std::atoi(pixels_entry_.get_text().c_str());
        current.scale = scale;

        const int active = format_combo_.get_active_row_number();
        if (active == 0) {
            parameters.mode = ExportFormatMode::UNMODIFIED;
        } else if (active == 1) {
            parameters.mode = ExportFormatMode::CURRENT;
        } else {
            parameters.mode = ExportFormatMode::SPECIFIED;
            // The row counts the two special entries, the list of formats does not: row 2 is index
            // 0. Row -1 would turn into a huge index, and at() throws instead of reading outside
            // the list.
            parameters.format = photo_file_format::get_writeable().at(active - NUM_SPECIAL_FORMATS);
            current.parameters.format = parameters.format;
            // Quality is read and remembered for JFIF alone. Another format leaves both the
            // caller's quality and the remembered one untouched, so the next JFIF export starts
            // from the last quality used.
            if (parameters.format == PhotoFileFormat::JFIF) {
                const int quality = quality_combo_.get_active_row_number();
                parameters.quality = QUALITY_ARRAY.at(quality < 0 ? 0 : quality);
                current.parameters.quality = parameters.quality;
            }
        }
        // The mode is remembered for all three choices, the format only for SPECIFIED. After an
        // unmodified export the last specified format therefore stays in memory, though not
        // selected.
        current.parameters.mode = parameters.mode;
    } else {
        scale = 0;
        constraint = ScaleConstraint::ORIGINAL;
    }
    hide();
    return ok;
}

// Keeps the other controls in step with the format row. Unmodified forces original size and locks
// everything; the current format allows scaling but no quality; a specified format allows quality
// only for JFIF together with scaling. No active row changes nothing.
void ExportDialog::on_format_changed() {
    const int active = format_combo_.get_active_row_number();
    if (active == 0) {
        constraint_combo_.set_active(0);
        constraint_combo_.set_sensitive(false);
        quality_combo_.set_sensitive(false);
        pixels_entry_.set_sensitive(false);
    } else if (active == 1) {
        constraint_combo_.set_sensitive(true);
        quality_combo_.set_sensitive(false);
        pixels_entry_.set_sensitive(active_constraint() != ScaleConstraint::ORIGINAL);
    } else if (active > 1) {
        // The pixel entry needs no line here: its state follows the constraint, which unmodified
        // has set to ORIGINAL and on_constraint_changed handles when the user alters it.
        constraint_combo_.set_sensitive(true);
        quality_combo_.set_sensitive(active_constraint() != ScaleConstraint::ORIGINAL &&
                                     format_combo_.get_active_text() == format_label(PhotoFileFormat::JFIF));
    }
}

void ExportDialog::on_constraint_changed() {
    const bool original = active_constraint() == ScaleConstraint::ORIGINAL;
    pixels_entry_.set_sensitive(!original);
    if (original) {
        quality_combo_.set_sensitive(false);
        // The pixel text no longer counts at original size, so OK must come back even if an empty
        // entry had disabled it.
        if (ok_button_)
            ok_button_->set_sensitive(true);
    } else {
        quality_combo_.set_sensitive(format_combo_.get_active_text() == format_label(PhotoFileFormat::JFIF));
        // Scaling makes the number count again: OK is judged anew from the text already in the
        // entry, which may be empty.
        on_pixels_changed();
    }
}

void ExportDialog::on_pixels_changed() {
    // OK needs a number above zero: "" and "000" disable it, "0800" gives 800 and enables it. The
    // button is null until the constructor has added it.
    if (ok_button_)
        ok_button_->set_sensitive(!pixels_entry_.get_text().empty() && std::atoi(pixels_entry_.get_text().c_str()) > 0);
}

// Filters typed and pasted text down to its digits: "1a2" arrives here once, "12" is inserted by a
// nested call, and the original emission is stopped.
void ExportDialog::on_pixels_insert_text(const Glib::ustring &text, int *position) {
    // The insert_text below emits this same signal again. The flag lets that nested emission pass
    // on to GTK's handler, which does the real insertion; without it the call would recurse
    // without end.
    if (in_insert_)
        return;
    in_insert_ = true;
    std::string digits;
    for (char c : text.raw()) {
        if (c >= '0' && c <= '9')
            digits += c;
    }
    // The digits are ASCII, so their byte count is also the character count GTK expects. The
    // position is passed by reference and moves behind the inserted digits, which keeps the cursor
    // right.
    if (!digits.empty())
        pixels_entry_.insert_text(digits, static_cast<int>(digits.size()), *position);
    // Runs even when no digit was found, so that the letters of the original text do not get in.
    // It stops the outer emission; the nested one has already finished.
    g_signal_stop_emission_by_name(pixels_entry_.gobj(), "insert-text");
    in_insert_ = false;
}

void ExportDialog::on_pixels_activate() {
    // Pressing Enter in the entry would otherwise answer OK although the button is disabled for an
    // empty or zero size.
    if (ok_button_ && ok_button_->is_sensitive())
        response(Gtk::RESPONSE_OK);
}

// ---------------------------------------------------------------------------
// ProgressDialog

namespace {
// Holds a replacement clock for all progress dialogs, empty by default. An empty function makes
// clock_now fall back to now_ms.
std::function<uint64_t()> &progress_clock() {
    static auto *clock = new std::function<uint64_t()>();
    return *clock;
}
} // namespace

// A clock set while a dialog is open changes how its elapsed time is reckoned, because
// time_started_ came from the earlier clock. The values have to be in milliseconds, like now_ms.
void ProgressDialog::set_clock(std::function<uint64_t()> clock) {
    progress_clock() = std::move(clock);
}

uint64_t ProgressDialog::clock_now() {
    const std::function<uint64_t()> &clock = progress_clock();
    return clock ? clock() : now_ms();
}

std::shared_ptr<ProgressDialog> ProgressDialog::create(Gtk::Window *owner, const Glib::ustring &text,
                                                       const Glib::RefPtr<Gio::Cancellable> &cancellable) {
    return std::shared_ptr<ProgressDialog>(new ProgressDialog(owner, text, cancellable));
}

// The window is built but not shown: short work then finishes without a flash, since
// set_percentage shows it only after the minimum time. Without a cancellable there is no Cancel
// button.
ProgressDialog::ProgressDialog(Gtk::Window *owner, const Glib::ustring &text,
                               const Glib::RefPtr<Gio::Cancellable> &cancellable)
    : cancellable_(cancellable), progress_box_(false, 0), button_box_(false, 8), vbox_(false, 12),
      alignment_(0.5, 0.5, 1.0, 1.0) {
    set_title(text);
    set_resizable(false);
    if (owner != nullptr)
        set_transient_for(*owner);
    set_modal(true);
    set_type_hint(Gdk::WINDOW_TYPE_HINT_DIALOG);

    progress_bar_.set_size_request(300, -1);
    progress_box_.pack_start(progress_bar_, true, false);
    button_box_.pack_start(progress_box_, true, false);
    if (cancellable_) {
        cancel_button_ = std::make_unique<Gtk::Button>(Gtk::Stock::CANCEL);
        cancel_button_->signal_clicked().connect(sigc::mem_fun(*this, &ProgressDialog::on_cancel));
        button_box_.pack_end(*cancel_button_, false, false);
    }
    // The text is plain: a name in it shows as typed.
    label_.set_markup("<span weight=\"bold\">" + guarded_markup_escape_text(text.raw()) + "</span>");
    label_.set_alignment(0.0, 0.5);
    vbox_.pack_start(label_, false, true);
    vbox_.pack_start(button_box_, true, false);
    alignment_.set_padding(12, 12, 12, 12);
    alignment_.add(vbox_);
    add(alignment_);

    // Taken last, so the minimum time counts from the end of the construction.
    time_started_ = clock_now();
}

ProgressDialog::~ProgressDialog() = default;

void ProgressDialog::on_realize() {
    Gtk::Window::on_realize();
    // Without a Cancel button the user may only move the window.
    if (!cancellable_ && get_window())
        get_window()->set_functions(Gdk::FUNC_MOVE);
}

bool ProgressDialog::on_delete_event(GdkEventAny *) {
    on_cancel();
    // The window goes away as if destroyed; this object stays until its owner lets go.
    close();
    // True tells GTK that the event is handled. The default would destroy the GTK window while the
    // shared owner and a running monitor still use this object.
    return true;
}

// Cancelling only sets the flag: the work stops when its next call to monitor returns false or
// when it looks at the cancellable itself. The button is disabled because one request is enough.
void ProgressDialog::on_cancel() {
    if (cancellable_)
        cancellable_->cancel();
    if (cancel_button_)
        cancel_button_->set_sensitive(false);
}

// Sets how far the count must move before monitor redraws. A value below 1 is a programming error,
// and g_error ends the process.
void ProgressDialog::update_display_every(int update_every) {
    if (update_every < 1)
        g_error("ProgressDialog: update_every >= 1");
    update_every_ = update_every;
}

// A total of 0 is allowed: 0 of 0 divides to NaN and a positive count to infinity, which
// set_percentage turns into 0 and 1.
void ProgressDialog::set_fraction(int current, int total) {
    set_percentage(static_cast<double>(current) / static_cast<double>(total));
}

void ProgressDialog::set_percentage(double fraction) {
    // Written as a negation so that NaN, which fails every comparison, also lands on 0 along with
    // negative values.
    if (!(fraction >= 0.0))
        fraction = 0.0;
    else if (fraction > 1.0)
        fraction = 1.0;

    if (!get_visible() && !closed_) {
        const uint64_t elapsed = clock_now() - time_started_;
        const int minimum = minimum_on_screen_time_msec_;
        // The comparison is unsigned. A negative minimum becomes a huge number that the elapsed
        // time never exceeds, so this method then never shows the window by itself.
        if (static_cast<uint64_t>(static_cast<int64_t>(minimum)) < elapsed) {
            // The rough time to complete, as if the fraction had been reached in the
            // minimum time: show the window only when the work is not nearly done.
            const double pps = fraction * 100.0 / minimum;
            // The two divisions reduce to the minimum divided by the fraction: at 0.5 the result
            // is twice the minimum, at 0 it is infinite, and the window shows. Near 1.0 it
            // approaches the minimum itself.
            const double ttc = 100.0 / pps;
            if (ttc > minimum) {
                show_all();
                // The caller is busy in this thread, so the new window gets painted only if the
                // loop runs here. Handlers of other events may run during this call as well.
                spin_event_loop();
            }
        }
    }

    progress_bar_.set_fraction(fraction);
    // The cast cuts the decimals off: 0.999 shows 99%, and 100% appears only when the work is
    // complete.
    progress_bar_.set_text(printf_text(_("%d%%"), static_cast<int>(fraction * 100.0)));
}

// Shows the window at once, without waiting for the minimum time. The text stays until the next
// set_percentage writes its percent number over it.
void ProgressDialog::set_status(const Glib::ustring &text) {
    progress_bar_.set_text(text);
    if (!closed_)
        show_all();
}

namespace {
// One screen frame: a loop run paints what the redraws before it set.
constexpr int64_t FRAME_US = G_USEC_PER_SEC / 60;
} // namespace

// Counts the work and tells the caller whether to go on: false means the user has cancelled.
// Cancellation is checked on every call, also on those that skip the redraw.
bool ProgressDialog::monitor(uint64_t current, uint64_t total) {
    // UINT64_MAX marks that nothing was counted yet, so the first call always draws. The
    // subtraction is unsigned: when a second task restarts the count, going from 40 to 0 wraps to
    // a huge difference and redraws at once.
    if (last_count_ == UINT64_MAX || current - last_count_ >= static_cast<uint64_t>(update_every_)) {
        set_percentage(static_cast<double>(current) / static_cast<double>(total));
        last_count_ = current;
        // A burst of redraws (a fast step reports every update_every counts within
        // microseconds) is painted once a frame rather than once each: the bar
        // holds the latest value meanwhile and the next run paints it. The last
        // count runs the loop whatever the frame: the work since the last run
        // would otherwise lie in one turn with whatever the caller finishes with.
        const int64_t now = g_get_monotonic_time();
        if (last_loop_run_us_ == 0 || current >= total || now - last_loop_run_us_ >= FRAME_US) {
            spin_event_loop();
            // The time is read again after the loop run, so that a long run counts as its own time
            // and a full frame of work follows before the next one.
            last_loop_run_us_ = g_get_monotonic_time();
            redraw_waiting_ = false;
        } else {
            redraw_waiting_ = true;
        }
    }
    return !(cancellable_ && cancellable_->is_cancelled());
}

void ProgressDialog::close() {
    // The last value set is the last one shown, as when every redraw ran the loop;
    // only this window is painted, no other source runs here.
    if (redraw_waiting_ && !closed_ && get_visible())
        if (Glib::RefPtr<Gdk::Window> window = get_window())
            window->process_updates(true);
    redraw_waiting_ = false;
    // Set before hide, and final: the display methods test it, so late progress reports from the
    // work cannot bring the window back.
    closed_ = true;
    hide();
}

// ---------------------------------------------------------------------------
// Confirmations and error reports

namespace {

bool confirm_delete(const std::string &message, const std::string &title) {
    return AppWindow::negate_affirm_question(message, _("_Cancel"), _("_Delete"), title);
}

// An explicit owner wins, then the main window. The result is null when neither exists, as before
// the main window is made.
Gtk::Window *owner_or_app_window(Gtk::Window *owner) {
    return owner != nullptr ? owner : static_cast<Gtk::Window *>(AppWindow::get_instance());
}

// Returns GTK's raw response. Closing the window by its frame gives a response of its own, neither
// yes nor cancel, so callers compare with the affirmative value and take all else as no.
int run_modal(Gtk::Dialog &dialog, Gtk::Window *owner) {
    if (Gtk::Window *parent = owner_or_app_window(owner))
        dialog.set_transient_for(*parent);
    dialog.set_modal(true);
    const int response = dialog.run();
    dialog.hide();
    return response;
}

} // namespace

namespace dialogs {

bool confirm_delete_tag(const Tag &tag) {
    // The singular text has no place for the number; printf ignores the extra argument. The name
    // therefore has to stay first in both forms, and in every translation.
    const int count = tag.get_sources_count();
    const std::string message =
        printf_text(g_dngettext(GETTEXT_PACKAGE, "This will remove the tag \"%s\" from one photo.  Continue?",
                                "This will remove the tag \"%s\" from %d photos.  Continue?", count),
                    tag.get_name().c_str(), count);
    return confirm_delete(message, _("Delete Tag"));
}

bool confirm_delete_album(const Album &album) {
    const int count = album.get_sources_count();
    std::string message;
    // An empty album gets its own text, because the plural form would speak of its 0 photos.
    if (count == 0)
        message = printf_text(_("This will delete the album \"%s\".  Continue?"), album.get_name().c_str());
    else
        message = printf_text(
            g_dngettext(GETTEXT_PACKAGE,
                        "This will delete the album \"%s\".  The photo will remain in your library.  Continue?",
                        "This will delete the album \"%s\".  Its %d photos will remain in your library.  Continue?",
                        count),
            album.get_name().c_str(), count);
    return confirm_delete(message, _("Delete Album"));
}

bool confirm_delete_saved_search(const SavedSearch &search) {
    return confirm_delete(
        printf_text(_("This will remove the saved search \"%s\".  Continue?"), search.get_name().c_str()),
        _("Delete Search"));
}

bool confirm_delete_face_data() {
    return confirm_delete(_("This will delete all detected faces and people.  Your photos and their metadata are "
                            "not changed.  Continue?"),
                          _("Delete Face Data"));
}

bool confirm_delete_content_search_data() {
    return confirm_delete(_("This will delete all photo content-search embeddings and scan history.  Your photos, "
                            "tags, faces and other metadata are not changed.  Continue?"),
                          _("Delete Content-Search Data"));
}

} // namespace dialogs

bool revert_editable_dialog(Gtk::Window *owner, const std::vector<std::shared_ptr<Photo>> &photos) {
    int count = 0;
    // Null entries and photos without an external edit are not counted, so the number shown is
    // that of the files really lost. With none left the answer is false and no dialog opens.
    for (const auto &photo : photos)
        if (photo && photo->has_editable())
            count++;
    if (count == 0)
        return false;

    const std::string title = g_dngettext(GETTEXT_PACKAGE, "Revert External Edit?", "Revert External Edits?", count);
    const std::string message =
        printf_text(g_dngettext(GETTEXT_PACKAGE, "This will destroy all changes made to the external file.  Continue?",
                                "This will destroy all changes made to %d external files.  Continue?", count),
                    count);
    // The first flag after the text switches markup on, which build_alert_body_text needs. The
    // last one makes the dialog modal.
    Gtk::MessageDialog dialog(build_alert_body_text(title, message), true, Gtk::MESSAGE_WARNING, Gtk::BUTTONS_NONE,
                              true);
    dialog.add_button(_("_Cancel"), Gtk::RESPONSE_CANCEL);
    dialog.add_button(g_dngettext(GETTEXT_PACKAGE, "Re_vert External Edit", "Re_vert External Edits", count),
                      Gtk::RESPONSE_YES);
    return run_modal(dialog, owner) == Gtk::RESPONSE_YES;
}

// Only asks; the removal is up to the caller. A count of 0 answers false without a dialog.
bool remove_offline_dialog(Gtk::Window *owner, int count) {
    if (count == 0)
        return false;
    const std::string message =
        printf_text(g_dngettext(GETTEXT_PACKAGE, "This will remove the photo from the library.  Continue?",
                                "This will remove %d photos from the library.  Continue?", count),
                    count);
    Gtk::MessageDialog dialog(message, false, Gtk::MESSAGE_WARNING, Gtk::BUTTONS_NONE, true);
    dialog.add_button(_("_Cancel"), Gtk::RESPONSE_CANCEL);
    dialog.add_button(_("_Remove"), Gtk::RESPONSE_OK);
    dialog.set_title(g_dngettext(GETTEXT_PACKAGE, "Remove Photo From Library", "Remove Photos From Library", count));
    return run_modal(dialog, owner) == Gtk::RESPONSE_OK;
}

std::string multiple_object_error_text(const std::vector<std::shared_ptr<DataObject>> &objects,
                                       const std::string &message) {
    std::string text = message + "\n";
    // At most three names are listed, the rest are counted: five objects give three lines and "And
    // 2 others." A null entry leaves an empty line but still counts.
    const size_t shown = std::min<size_t>(objects.size(), 3);
    for (size_t i = 0; i < shown; i++) {
        text += '\n';
        if (objects[i])
            text += objects[i]->to_string();
    }
    if (objects.size() > 3) {
        const int others = static_cast<int>(objects.size() - 3);
        text += printf_text(g_dngettext(GETTEXT_PACKAGE, "\n\nAnd %d other.", "\n\nAnd %d others.", others), others);
    }
    return text;
}

// The text is shown as plain text, not markup, so object names need no escaping.
void multiple_object_error_dialog(const std::vector<std::shared_ptr<DataObject>> &objects, const std::string &message,
                                  const std::string &title) {
    Gtk::MessageDialog dialog(multiple_object_error_text(objects, message), false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK,
                              true);
    dialog.set_title(title);
    run_modal(dialog, nullptr);
}

void open_external_editor_error_dialog(const Glib::Error &error, const Photo &photo) {
    // The same denial may come from GIO or from GLib's file functions, each with its own error
    // domain. The code has to be compared together with the domain, as the numbers of two domains
    // overlap.
    const bool denied = (error.domain() == G_IO_ERROR && error.code() == G_IO_ERROR_PERMISSION_DENIED) ||
                        (error.domain() == G_FILE_ERROR && error.code() == G_FILE_ERROR_PERM);
    std::string text;
    if (denied) {
        // The folder is named rather than the file, since creating a file next to the master needs
        // write permission there. A master without a parent leaves the place in the text empty.
        Glib::RefPtr<Gio::File> master = photo.get_master_file();
        Glib::RefPtr<Gio::File> folder = master ? master->get_parent() : Glib::RefPtr<Gio::File>();
        text = printf_text(_("Orvantello couldn't create a file for editing this photo because you do not have "
                             "permission to write to %s."),
                           folder ? folder->get_path().c_str() : "");
    } else {
        text = Resources::launch_editor_failed(error.what());
    }
    AppWindow::error_message(text);
}

// Returns the raw response: ACCEPT to copy, REJECT to import in place. Anything else, Cancel or
// closing the window, means no import.
int copy_files_dialog() {
    Gtk::MessageDialog dialog(_("Orvantello can copy the photos into your library folder or it can import them "
                                "without copying."),
                              false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_CANCEL, true);
    dialog.add_button(_("Co_py Photos"), Gtk::RESPONSE_ACCEPT);
    dialog.add_button(_("_Import in Place"), Gtk::RESPONSE_REJECT);
    dialog.set_title(_("Import to Library"));
    return run_modal(dialog, nullptr);
}

// ---------------------------------------------------------------------------
// SetBackgroundSlideshowDialog

std::shared_ptr<SetBackgroundSlideshowDialog> SetBackgroundSlideshowDialog::create() {
    return std::shared_ptr<SetBackgroundSlideshowDialog>(new SetBackgroundSlideshowDialog());
}

SetBackgroundSlideshowDialog::SetBackgroundSlideshowDialog()
    : builder_(AppWindow::create_builder("set_background_dialog.glade")) {
    builder_->get_widget("dialog1", dialog_);
    builder_->get_widget("delay_value_label", delay_value_label_);
    Gtk::HScale *scale = nullptr;
    builder_->get_widget("delay_scale", scale);
    delay_scale_ = scale;
    // A widget missing from the UI file ends the setup here, before any signal is connected, so
    // the scale handler never meets a null label.
    if (dialog_ == nullptr || delay_value_label_ == nullptr || delay_scale_ == nullptr)
        return;
    dialog_->set_type_hint(Gdk::WINDOW_TYPE_HINT_DIALOG);
    if (AppWindow *window = AppWindow::get_instance())
        dialog_->set_transient_for(*window);
    dialog_->set_default_response(Gtk::RESPONSE_OK);
    delay_scale_->signal_value_changed().connect(
        sigc::mem_fun(*this, &SetBackgroundSlideshowDialog::on_delay_scale_value_changed));
    // The value may already be 50: run the rule in any case.
    delay_scale_->set_value(50);
    on_delay_scale_value_changed();
}

SetBackgroundSlideshowDialog::~SetBackgroundSlideshowDialog() {
    // GTK top-level windows from a builder are not freed with it, so the dialog is deleted by
    // hand. After execute the pointer is null, and deleting null does nothing.
    delete dialog_;
}

// Turns a scale position into seconds and a matching text. The fifth power gives fine steps at the
// low end: 0 gives 5 seconds, 30 gives 6 minutes, 50 gives 4577 and so 1 hour, and 90 reaches 1
// day.
int SetBackgroundSlideshowDialog::delay_for_value(double value, std::string &words) {
    int delay = static_cast<int>(std::pow(value, 5) / 5.9049e9 * 60 * 60 * 24 + 5);
    if (delay < 60) {
        words = printf_text(g_dngettext(GETTEXT_PACKAGE, "%d second", "%d seconds", delay), delay);
    } else if (delay < 3600) {
        const int minutes = delay / 60;
        words = printf_text(g_dngettext(GETTEXT_PACKAGE, "%d minute", "%d minutes", minutes), minutes);
        // The delay is rounded down to what the words say: 200 seconds read "3 minutes" and become
        // 180. The hours below do the same, so the label never differs from the real delay.
        delay = minutes * 60;
    } else if (delay > 86399) {
        // Everything from 86400 up is capped at one day, so higher scale positions change nothing
        // more.
        words = _("1 day");
        delay = 86400;
    } else {
        const int hours = delay / 3600;
        words = printf_text(g_dngettext(GETTEXT_PACKAGE, "%d hour", "%d hours", hours), hours);
        delay = hours * 3600;
    }
    return delay;
}

void SetBackgroundSlideshowDialog::on_delay_scale_value_changed() {
    std::string words;
    delay_ = delay_for_value(delay_scale_->get_value(), words);
    delay_value_label_->set_text(words);
}

// One run only: the dialog is deleted afterwards, and a further call returns false with the last
// delay. The delay is handed out in any case, so the caller has to look at the result first.
bool SetBackgroundSlideshowDialog::execute(int &delay) {
    if (dialog_ == nullptr) {
        delay = delay_;
        return false;
    }
    dialog_->show_all();
    const bool ok = dialog_->run() == Gtk::RESPONSE_OK;
    delete dialog_;
    dialog_ = nullptr;
    delay = delay_;
    return ok;
}

// True as soon as one child exists; the enumeration does not go on to count them. A missing
// folder, or a path that is no folder, gives false.
bool WelcomeDialog::library_folder_has_content() {
    try {
        Glib::RefPtr<Gio::File> dir = AppDirs::get_import_dir();
        if (!dir || dir->query_file_type(Gio::FILE_QUERY_INFO_NONE) != Gio::FILE_TYPE_DIRECTORY)
            return false;
        Glib::RefPtr<Gio::FileEnumerator> children = dir->enumerate_children("standard::*");
        return children && children->next_file();
    } catch (const Glib::Error &) {
        // Whatever keeps the folder from being read only withdraws the offer.
        return false;
    }
}

// GTK reads a single underscore in a mnemonic label as the mark of the shortcut letter and a
// doubled one as a plain underscore: "my_pics" becomes "my__pics" and shows as "my_pics".
std::string WelcomeDialog::escape_mnemonic(const std::string &text) {
    std::string escaped;
    for (char c : text) {
        escaped += c;
        if (c == '_')
            escaped += '_';
    }
    return escaped;
}

// The layout depends on whether the library folder already holds something. With content there is
// a checkbox offering to import it; otherwise a line on how to get started stands below the title.
WelcomeDialog::WelcomeDialog(Gtk::Window *owner)
    : hide_button_(Gtk::manage(new Gtk::CheckButton(_("_Don't show this message again"), true))) {
    const bool offer = library_folder_has_content();

    add_button(Gtk::Stock::OK, Gtk::RESPONSE_OK);
    set_title(_("Welcome!"));
    set_resizable(false);
    set_has_separator(false);
    set_type_hint(Gdk::WINDOW_TYPE_HINT_DIALOG);
    if (owner != nullptr)
        set_transient_for(*owner);

    // Every widget belongs to the dialog's tree, which goes with the dialog.
    auto *title = Gtk::manage(new Gtk::Label());
    title->set_markup(Glib::ustring::compose("<span size=\"large\" weight=\"bold\">%1</span>",
                                             Glib::Markup::escape_text(_("Welcome to Orvantello!"))));
    title->set_alignment(0.0, 0.5);
    auto *image = Gtk::manage(new Gtk::Image(Resources::get_icon("orvantello.svg", 50)));

    auto *head = Gtk::manage(new Gtk::HBox(false, 12));
    std::string prefix;
    if (offer) {
        head->pack_start(*image, false, false);
        head->pack_start(*title, true, true);
        prefix = "   ";
    } else {
        auto *column = Gtk::manage(new Gtk::VBox(false, 0));
        auto *start = Gtk::manage(new Gtk::Label());
        start->set_markup(Glib::ustring::compose(
            "<span weight=\"normal\">%1</span>",
            Glib::Markup::escape_text(_("To get started, import photos in any of these ways:"))));
        start->set_alignment(0.0, 0.5);
        column->pack_start(*title, false, false, 5);
        column->pack_start(*start, false, false);
        head->pack_start(*image, false, false);
        head->pack_start(*column, true, true);
    }

    // This translated text carries its own markup, so it goes in unescaped, while the two other
    // ways are escaped as plain text. A translation must keep the span balanced, or the whole
    // label fails to parse.
    gchar *menu = g_strdup_printf(_("Choose <span weight=\"bold\">File %s Import From Folder</span>"), "\u25B8");
    const std::string ways = prefix + "&#8226; " + menu + "\n" + prefix + "&#8226; " +
                             Glib::Markup::escape_text(_("Drag and drop photos onto the Orvantello window")).raw() +
                             "\n" + prefix + "&#8226; " +
                             Glib::Markup::escape_text(_("Connect a camera to your computer and import")).raw();
    // g_strdup_printf allocates with GLib, so the string is freed with g_free, after the C++
    // string has taken its copy.
    g_free(menu);
    auto *ways_label = Gtk::manage(new Gtk::Label());
    ways_label->set_markup(ways);
    ways_label->set_alignment(0.0, 0.5);

    auto *body = Gtk::manage(new Gtk::VBox(false, 16));
    body->pack_start(*head, true, true);
    if (offer) {
        auto *offer_box = Gtk::manage(new Gtk::VBox(false, 2));
        // The folder is shown as it is named: its underscores are no mnemonics.
        gchar *label = g_strdup_printf(_("_Import photos from your %s folder"),
                                       escape_mnemonic(get_display_pathname(AppDirs::get_import_dir())).c_str());
        // Made only when there is an offer. Otherwise the pointer stays null, and execute reports
        // that nothing is to be imported.
        import_content_checkbox_ = Gtk::manage(new Gtk::CheckButton(label, true));
        g_free(label);
        import_content_checkbox_->set_active(true);
        auto *also = Gtk::manage(new Gtk::Label(_("You can also import photos in any of these ways:")));
        also->set_alignment(0.0, 0.5);
        offer_box->pack_start(*import_content_checkbox_, false, false);
        offer_box->pack_start(*also, false, false);
        body->pack_start(*offer_box, false, false);
    }
    body->pack_start(*ways_label, false, false);
    hide_button_->set_active(true);
    body->pack_start(*hide_button_, false, false, 6);

    auto *alignment = Gtk::manage(new Gtk::Alignment());
    alignment->set_padding(12, 0, 12, 12);
    alignment->add(*body);
    get_vbox()->pack_start(*alignment, true, true);

    if (Gtk::Widget *ok = get_widget_for_response(Gtk::RESPONSE_OK))
        ok->grab_focus();
}

bool WelcomeDialog::execute(bool &import_content) {
    show_all();
    if (Gtk::Widget *ok = get_widget_for_response(Gtk::RESPONSE_OK))
        ok->grab_focus();
    const bool ok = run() == Gtk::RESPONSE_OK;
    // The message is silenced only by OK with the box ticked. Closing the window keeps it coming
    // back, although the box is ticked from the start.
    const bool show_again = !(ok && hide_button_->get_active());
    import_content = import_content_checkbox_ != nullptr && import_content_checkbox_->get_active();
    hide();
    return show_again;
}

// ---------------------------------------------------------------------------
// Removal from the library

int remove_from_library_dialog(Gtk::Window *owner, const std::string &title, const std::string &user_message,
                               int count) {
    // Three ways out: NO removes from the library only, YES also trashes the files, and anything
    // else, such as Cancel or closing the window, leaves all as it is.
    Gtk::MessageDialog dialog(build_alert_body_text(title, user_message), true, Gtk::MESSAGE_WARNING,
                              Gtk::BUTTONS_CANCEL, true);
    dialog.add_button(_("Only _Remove"), Gtk::RESPONSE_NO);
    dialog.add_button(g_dngettext(GETTEXT_PACKAGE, "_Trash File", "_Trash Files", count), Gtk::RESPONSE_YES);
    return run_modal(dialog, owner);
}

int remove_from_filesystem_dialog(Gtk::Window *owner, const std::string &title, const std::string &user_message) {
    Gtk::MessageDialog dialog(build_alert_body_text(title, user_message), true, Gtk::MESSAGE_QUESTION,
                              Gtk::BUTTONS_NONE, true);
    dialog.add_button(_("_Keep"), Gtk::RESPONSE_NO);
    dialog.add_button(_("_Delete"), Gtk::RESPONSE_YES);
    // Enter keeps the files: the destructive answer needs a choice of its own.
    dialog.set_default_response(Gtk::RESPONSE_NO);
    return run_modal(dialog, owner);
}

namespace {

// Picks the wording from the kinds of media in the selection: photos only, videos only, or both.
// The count covers both kinds together.
std::string removal_question(bool photos, bool videos, int count) {
    if (!videos)
        return printf_text(
            g_dngettext(GETTEXT_PACKAGE,
                        "This will remove the photo from your Orvantello library.  Would you also like to move the "
                        "file to your desktop trash?\n\nThis action cannot be undone.",
                        "This will remove %d photos from your Orvantello library.  Would you also like to move the "
                        "files to your desktop trash?\n\nThis action cannot be undone.",
                        count),
            count);
    if (!photos)
        return printf_text(
            g_dngettext(GETTEXT_PACKAGE,
                        "This will remove the video from your Orvantello library.  Would you also like to move the "
                        "file to your desktop trash?\n\nThis action cannot be undone.",
                        "This will remove %d videos from your Orvantello library.  Would you also like to move the "
                        "files to your desktop trash?\n\nThis action cannot be undone.",
                        count),
            count);
    return printf_text(
        g_dngettext(GETTEXT_PACKAGE,
                    "This will remove the photo/video from your Orvantello library.  Would you also like to move the "
                    "file to your desktop trash?\n\nThis action cannot be undone.",
                    "This will remove %d photos/videos from your Orvantello library.  Would you also like to move "
                    "the files to your desktop trash?\n\nThis action cannot be undone.",
                    count),
        count);
}

} // namespace

// Asks first, then removes the media from the library, optionally moving the files to the trash.
// Files that cannot be trashed lead to a second question about deleting them for good, and
// whatever stays on disk is recorded as removed by the user.
void remove_from_app(const std::vector<std::shared_ptr<MediaSource>> &sources, const std::string &dialog_title,
                     const std::string &progress_dialog_text) {
    if (sources.empty())
        return;
    std::vector<std::shared_ptr<LibraryPhoto>> photos;
    std::vector<std::shared_ptr<Video>> videos;
    // Photos and videos live in two collections, each of which can remove only its own kind, so
    // the selection is split here.
    MediaSourceCollection::filter_media(sources, &photos, &videos);
    const int count = static_cast<int>(sources.size());
    AppWindow *window = AppWindow::get_instance();

    const int answer = remove_from_library_dialog(window, dialog_title,
                                                  removal_question(!photos.empty(), !videos.empty(), count), count);
    // Tested against the two active answers rather than against Cancel, because closing the window
    // gives yet another response that must also stop here.
    if (answer != Gtk::RESPONSE_NO && answer != Gtk::RESPONSE_YES)
        return;
    const bool delete_backing = answer == Gtk::RESPONSE_YES;

    if (window != nullptr)
        window->set_busy_cursor();
    std::shared_ptr<ProgressDialog> progress;
    ProgressMonitor monitor;
    // Smaller selections run without a progress window; the monitor then stays an empty function.
    // From 20 media on, the lambda holds a share of the dialog and keeps it alive as long as the
    // monitor exists.
    if (count > 19) {
        progress = ProgressDialog::create(window, progress_dialog_text);
        monitor = [progress](uint64_t current, uint64_t total) { return progress->monitor(current, total); };
    }

    // A file that cannot be trashed ends the collection's walk after its own medium,
    // so the collection is asked again for the media still there: every medium
    // leaves the library, and each untrashable one is listed.
    auto remove_all = [&](MediaSourceCollection &collection, MediaSourceList remaining, MediaSourceList *not_removed) {
        // If the 4th of 10 media cannot be trashed, the first call ends after it, the contains
        // test finds 6 left, and the second call gets just those.
        while (!remaining.empty()) {
            collection.remove_from_app(remaining, delete_backing, monitor, not_removed);
            // Only the collection's own walk stops early; its trash can and offline
            // bin destroy all they are given.
            MediaSourceList left;
            for (const auto &media : remaining)
                if (collection.contains(media))
                    left.push_back(media);
            // A round that removed nothing would repeat for ever, so the loop gives up when the
            // number left has not gone down.
            if (left.size() == remaining.size())
                break;
            remaining = std::move(left);
        }
    };
    MediaSourceList photo_not_removed;
    MediaSourceList video_not_removed;
    // Both kinds use the same monitor, one after the other. The count starts again with the
    // videos, which ProgressDialog::monitor copes with.
    remove_all(*library_photo_global, MediaSourceList(photos.begin(), photos.end()), &photo_not_removed);
    remove_all(*video_global, MediaSourceList(videos.begin(), videos.end()), &video_not_removed);

    const int not_removed = static_cast<int>(photo_not_removed.size() + video_not_removed.size());
    if (delete_backing && not_removed > 0) {
        const std::string question = printf_text(
            g_dngettext(GETTEXT_PACKAGE, "The photo or video cannot be moved to your desktop trash.  Delete this file?",
                        "%d photos/videos cannot be moved to your desktop trash.  Delete these files?", not_removed),
            not_removed);
        // The files that stay on disk, to be remembered as removed by the user.
        MediaSourceList staying;
        if (remove_from_filesystem_dialog(window, dialog_title, question) == Gtk::RESPONSE_YES) {
            // On this path the staying list collects the files whose deletion failed too, from
            // both collections. Those are reported to the user and recorded below.
            library_photo_global->delete_backing_files(photo_not_removed, monitor, &staying);
            video_global->delete_backing_files(video_not_removed, monitor, &staying);
            const int not_deleted = static_cast<int>(staying.size());
            if (not_deleted > 0)
                AppWindow::error_message_with_title(
                    dialog_title, printf_text(g_dngettext(GETTEXT_PACKAGE, "The photo or video cannot be deleted.",
                                                          "%d photos/videos cannot be deleted.", not_deleted),
                                              not_deleted));
        } else {
            // The user declined the deletion, so each file that could not be trashed stays on disk
            // and has to be recorded.
            staying = photo_not_removed;
            staying.insert(staying.end(), video_not_removed.begin(), video_not_removed.end());
        }
        if (!staying.empty()) {
            try {
                // The media are out of the library by now. A database failure is shown but undoes
                // nothing, and the progress window and the cursor are still put right below.
                Tombstone::entomb_many_sources(staying, TombstoneReason::REMOVED_BY_USER);
            } catch (const DatabaseError &err) {
                AppWindow::database_error(err);
            }
        }
    }

    // The monitor lambda still holds the dialog, so dropping the local pointer would not take the
    // window away; it is closed explicitly.
    if (progress)
        progress->close();
    if (window != nullptr)
        window->set_normal_cursor();
}

void remove_photos_from_library(const std::vector<std::shared_ptr<MediaSource>> &photos) {
    remove_from_app(
        photos, _("Remove From Library"),
        g_dngettext(GETTEXT_PACKAGE, "Removing Photo From Library", "Removing Photos From Library", photos.size()));
}

// ---------------------------------------------------------------------------
// Text entry

namespace {

// Folded and in the compatibility-composed form, as completion compares texts.
std::string fold_for_match(const std::string &text) {
    return Glib::ustring(utf8_casefold(text)).normalize(Glib::NORMALIZE_NFKC);
}

std::string nfkc(const std::string &text) {
    return Glib::ustring(text).normalize(Glib::NORMALIZE_NFKC);
}

// Without leading and trailing white space.
std::string strip(const std::string &text) {
    // g_strstrip works in place on a writable copy and returns the same start address, so freeing
    // the copy is right once the string has been built from it.
    gchar *copy = g_strdup(text.c_str());
    std::string stripped = g_strstrip(copy);
    g_free(copy);
    return stripped;
}

// An empty prefix fits every text; match therefore tests for empty pieces itself when a delimiter
// is in use.
bool begins_with(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The entry change handler named in the UI file.
void text_entry_dialog_on_entry_changed(GtkEditable *, gpointer data) noexcept {
    // GTK calls this through C frames, which cannot carry a C++ exception, and one leaving a
    // noexcept function would end the process. The work therefore stays inside the guard macro.
    ORV_GUARDED_VOID(static_cast<TextEntryDialog *>(data)->on_entry_changed(););
}

// The builder calls this for each signal named in the UI file. One handler is known; another name
// is logged and left unconnected, so renaming the handler in the UI file would silently switch the
// validation off.
void connect_text_entry_signal(GtkBuilder *, GObject *object, const gchar *signal_name, const gchar *handler_name,
                               GObject *, GConnectFlags flags, gpointer user_data) {
    if (g_strcmp0(handler_name, "text_entry_dialog_on_entry_changed") == 0)
        g_signal_connect_data(object, signal_name, G_CALLBACK(text_entry_dialog_on_entry_changed), user_data, nullptr,
                              flags);
    else
        LOG_WARNING("Unknown handler %s in the text entry dialog", handler_name);
}

} // namespace

TextEntryDialog::TextEntryDialog(GtkDialog *object, const Glib::RefPtr<Gtk::Builder> &builder)
    : Gtk::Dialog(object), builder_(builder) {}

void TextEntryDialog::setup(Validation on_modify_validate, const std::string &title, const std::string &label,
                            const std::optional<std::string> &initial_text,
                            const std::optional<std::vector<std::string>> &completion_list,
                            const std::optional<std::string> &completion_delimiter) {
    set_title(title);
    if (AppWindow *window = AppWindow::get_instance())
        set_transient_for(*window);
    on_modify_validate_ = std::move(on_modify_validate);

    Gtk::Label *label_widget = nullptr;
    builder_->get_widget("label", label_widget);
    if (label_widget != nullptr)
        label_widget->set_text(label);
    // The entry belongs to the dialog loaded by the builder. If it is missing, entry_ stays null,
    // and execute returns no text without showing the dialog.
    builder_->get_widget("entry", entry_);
    CHECK_OR_RETURN(entry_ != nullptr);
    entry_->set_text(initial_text.value_or(""));
    entry_->grab_focus();
    // Connected after the initial text is set, so the validation does not run during setup. It
    // would reach on_modify_validate while the mediator is still being constructed, where a
    // derived override is not yet in effect.
    gtk_builder_connect_signals_full(builder_->gobj(), connect_text_entry_signal, this);
    if (completion_list)
        entry_->set_completion(EntryMultiCompletion::create(*completion_list, completion_delimiter));
    set_default_response(Gtk::RESPONSE_OK);
}

void TextEntryDialog::on_entry_changed() {
    CHECK_OR_RETURN(entry_ != nullptr);
    // Disabling the response also blocks Enter, which acts through the default response. Without a
    // validation function any text is accepted.
    set_response_sensitive(Gtk::RESPONSE_OK, !on_modify_validate_ || on_modify_validate_(entry_->get_text()));
}

std::optional<std::string> TextEntryDialog::execute() {
    std::optional<std::string> text;
    if (entry_ != nullptr) {
        // Judges the initial text, which no change signal has reported: an empty name that the
        // validation refuses starts with OK disabled.
        on_entry_changed();
        show_all();
        if (run() == Gtk::RESPONSE_OK)
            text = entry_->get_text();
    }
    hide();
    return text;
}

Glib::RefPtr<EntryMultiCompletion> EntryMultiCompletion::create(const std::vector<std::string> &completion_list,
                                                                const std::optional<std::string> &delimiter) {
    // The delimiter, when given, must be exactly one character, though it may take several bytes.
    // The code that cuts the text uses its byte size, so it works for both.
    ORV_ASSERT_TEXT(!delimiter || g_utf8_strlen(delimiter->c_str(), -1) == 1,
                    "delimiter == null || delimiter.length == 1");
    return Glib::RefPtr<EntryMultiCompletion>(new EntryMultiCompletion(completion_list, delimiter));
}

EntryMultiCompletion::EntryMultiCompletion(const std::vector<std::string> &completion_list,
                                           const std::optional<std::string> &delimiter)
    : delimiter_(delimiter) {
    // The column has to be added to the record before the store is created from it, because the
    // store fixes its column types at that moment.
    columns_.add(column_);
    store_ = Gtk::ListStore::create(columns_);
    for (const std::string &item : completion_list)
        (*store_->append())[column_] = item;
    set_model(store_);
    set_text_column(column_);
    set_match_func(sigc::mem_fun(*this, &EntryMultiCompletion::match_row));
}

// Decides whether a row is offered for the piece being typed. For "cat, do" with a comma, the
// piece is "do" and the row "Dog" fits. Only the row is folded here; the key has to arrive folded,
// as GTK passes it to match functions.
bool EntryMultiCompletion::match(const std::string &key, const std::string &row_text, int cursor_position,
                                 const std::optional<std::string> &delimiter) {
    const std::string folded = fold_for_match(row_text);
    const std::string normal_key = nfkc(key);
    if (!delimiter)
        return begins_with(folded, strip(normal_key));

    const size_t last = normal_key.rfind(*delimiter);
    // The cursor counts characters while rfind gives bytes, so the offset is converted first. In
    // "cat, do" the comma is at 3: a cursor at 2 is still in "cat", one at 7 is in the last item.
    if (last != std::string::npos) {
        // Editing an earlier item of the list: nothing to offer.
        const glong before = g_utf8_strlen(normal_key.c_str(), static_cast<gssize>(last));
        if (cursor_position <= before)
            return false;
    }
    const std::string stripped = strip(normal_key);
    if (stripped.empty())
        return false;
    const size_t piece_start = stripped.rfind(*delimiter);
    const std::string piece =
        strip(piece_start == std::string::npos ? stripped : stripped.substr(piece_start + delimiter->size()));
    // Nothing is offered right after a comma; an empty piece would otherwise fit every row.
    if (piece.empty())
        return false;
    return begins_with(folded, piece);
}

// Replaces the piece being typed and keeps the items before it: "cat, do" with "Dog" chosen
// becomes "cat, Dog, ". Without a delimiter the whole text is replaced, giving "Dog ". A space as
// delimiter is not followed by a second one.
std::string EntryMultiCompletion::complete(const std::string &text, const std::string &chosen,
                                           const std::optional<std::string> &delimiter) {
    const bool space_after = !delimiter || *delimiter != " ";
    std::string kept = nfkc(text);
    if (!kept.empty()) {
        const size_t last = delimiter ? kept.rfind(*delimiter) : std::string::npos;
        if (last != std::string::npos) {
            // The cut keeps the delimiter but drops everything typed after it, including a space,
            // which is why one space is put back.
            kept = kept.substr(0, last + delimiter->size());
            if (space_after)
                kept += " ";
        } else {
            kept.clear();
        }
    }
    return kept + chosen + delimiter.value_or("") + (space_after ? " " : "");
}

bool EntryMultiCompletion::match_row(const Glib::ustring &key, const Gtk::TreeModel::const_iterator &iter) {
    const Glib::ustring row_text = (*iter)[column_];
    const Gtk::Entry *entry = get_entry();
    return match(key, row_text, entry != nullptr ? entry->get_position() : 0, delimiter_);
}

bool EntryMultiCompletion::on_match_selected(const Gtk::TreeModel::iterator &iter) {
    Gtk::Entry *entry = get_entry();
    CHECK_OR_RETURN_VAL(entry != nullptr, false);
    const Glib::ustring chosen = (*iter)[column_];
    const std::string text = complete(entry->get_text(), chosen, delimiter_);
    entry->set_text(text);
    // A position of -1 is the end of the text, so the user can type the next item straight away.
    entry->set_position(-1);
    // True stops GTK's default, which would replace the whole entry with the chosen row and lose
    // the earlier items.
    return true;
}

// Loads only the named dialog from the UI file. If it is not there, dialog_ stays null and run
// returns no text.
TextEntryDialogMediator::TextEntryDialogMediator(const std::string &title, const std::string &label,
                                                 const std::optional<std::string> &initial_text,
                                                 const std::optional<std::vector<std::string>> &completion_list,
                                                 const std::optional<std::string> &completion_delimiter) {
    Glib::RefPtr<Gtk::Builder> builder = AppWindow::create_builder("orvantello.glade", {"text_entry_dialog1"});
    builder->get_widget_derived("text_entry_dialog1", dialog_);
    CHECK_OR_RETURN(dialog_ != nullptr);
    dialog_->set_builder(builder);
    // The lambda calls a virtual method through this, so a derived class's override decides once
    // construction is complete. It also means the mediator must outlive the dialog, which it does
    // by owning it.
    dialog_->setup([this](const std::string &text) { return on_modify_validate(text); }, title, label, initial_text,
                   completion_list, completion_delimiter);
}

TextEntryDialogMediator::~TextEntryDialogMediator() {
    delete dialog_;
}

bool TextEntryDialogMediator::on_modify_validate(const std::string &) {
    return true;
}

// No value means that the user cancelled or that the dialog has already been used; an empty string
// is an accepted, empty answer. Derived classes depend on that difference.
std::optional<std::string> TextEntryDialogMediator::run() {
    CHECK_OR_RETURN_VAL(dialog_ != nullptr, std::nullopt);
    std::optional<std::string> text = dialog_->execute();
    // One run only: the dialog goes with its answer.
    delete dialog_;
    dialog_ = nullptr;
    return text;
}

EventRenameDialog::EventRenameDialog(const std::optional<std::string> &event_name)
    : TextEntryDialogMediator(_("Rename Event"), _("Name:"), event_name) {}

// A cancelled dialog goes into prep_event_name as no value, so that method has to accept an absent
// name as well as text.
std::optional<std::string> EventRenameDialog::execute() {
    return Event::prep_event_name(run());
}

EditTitleDialog::EditTitleDialog(const std::optional<std::string> &photo_title)
    : TextEntryDialogMediator(_("Edit Title"), _("Title:"), photo_title) {}

std::optional<std::string> EditTitleDialog::execute() {
    return MediaSource::prep_title(run());
}

bool EditTitleDialog::on_modify_validate(const std::string &) {
    return true;
}

AlbumNameDialog::AlbumNameDialog(const std::string &title, const std::optional<std::string> &name)
    : TextEntryDialogMediator(title, _("Album name:"), name) {}

std::optional<std::string> AlbumNameDialog::execute() {
    std::optional<std::string> text = run();
    return text ? Album::prep_album_name(*text) : std::nullopt;
}

bool AlbumNameDialog::on_modify_validate(const std::string &text) {
    // The same preparation decides here and in execute, so OK is enabled only for a text that
    // execute can turn into a name.
    return Album::prep_album_name(text).has_value();
}

TagsDialog::TagsDialog(const std::string &title, const std::string &label,
                       const std::optional<std::string> &initial_text)
    : TextEntryDialogMediator(title, label, initial_text,
                              tag_global ? tag_global->get_all_names() : std::vector<std::string>{}, std::string(",")) {
}

// Splits at every comma and hands the raw pieces on: "Cat, Dog" gives "Cat" and " Dog", "a,,b" has
// an empty middle piece, and an empty text gives one empty piece. Trimming and dropping are left
// to prep_tag_names.
std::vector<std::string> TagsDialog::names_of(const std::string &text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        pieces.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return Tag::prep_tag_names(pieces);
}

AddTagsDialog::AddTagsDialog() : TagsDialog(_("Add Tags"), _("Tags (separated by commas):")) {}

// No value means cancelled. An accepted answer has at least one name, because on_modify_validate
// applies the same names_of to the same text.
std::optional<std::vector<std::string>> AddTagsDialog::execute() {
    std::optional<std::string> text = run();
    if (!text)
        return std::nullopt;
    return names_of(*text);
}

bool AddTagsDialog::on_modify_validate(const std::string &text) {
    return !names_of(text).empty();
}

namespace {
std::optional<std::string> joined_tag_names(const std::shared_ptr<MediaSource> &source) {
    if (!tag_global || !source)
        return std::nullopt;
    std::optional<TagList> tags = tag_global->fetch_sorted_for_source(source);
    if (!tags)
        return std::nullopt;
    // Joined with the comma that names_of splits at, so an unchanged text leads back to the same
    // list. A tag name containing a comma would come back as two.
    std::string text;
    for (const auto &tag : *tags)
        text += (text.empty() ? "" : ", ") + tag->get_name();
    return text;
}
} // namespace

ModifyTagsDialog::ModifyTagsDialog(const std::shared_ptr<MediaSource> &source)
    : TagsDialog(_("Modify Tags"), _("Tags (separated by commas):"), joined_tag_names(source)) {}

std::optional<std::vector<std::shared_ptr<Tag>>> ModifyTagsDialog::execute() {
    std::optional<std::string> text = run();
    if (!text)
        return std::nullopt;
    std::vector<std::shared_ptr<Tag>> tags;
    // An emptied entry is a valid answer and gives an empty list, unlike the missing value of a
    // cancelled dialog: the caller can tell "no tags" from "no change".
    if (is_string_empty(*text))
        return tags;
    // Names for which no tag is returned are left out, so the list may be shorter than what was
    // typed.
    for (const std::string &name : names_of(*text))
        if (std::shared_ptr<Tag> tag = Tag::for_name(name))
            tags.push_back(tag);
    return tags;
}

// ---------------------------------------------------------------------------
// AdjustDateTimeDialog

AdjustDateTimeDialog::AdjustDateTimeDialog(const std::shared_ptr<MediaSource> &source, int photo_count,
                                           bool display_options)
    : relativity_radio_button_(group_, _("_Shift photos/videos by the same amount"), true),
      batch_radio_button_(group_, _("Set _all photos/videos to this time"), true),
      modify_originals_check_button_(photo_count == 1 ? _("_Modify original file") : _("_Modify original files"), true),
      colon1_(":"), colon2_(":"), alignment_(0.5, 0.5, 0, 0) {
    set_modal(true);
    set_resizable(false);
    set_has_separator(false);
    if (AppWindow *window = AppWindow::get_instance())
        set_transient_for(*window);
    add_button(Gtk::Stock::CANCEL, Gtk::RESPONSE_CANCEL);
    add_button(Gtk::Stock::OK, Gtk::RESPONSE_OK);
    set_default_response(Gtk::RESPONSE_OK);
    set_title(_("Adjust Date and Time"));

    // The cast also gives null for a null source. The object is then marked invalid, nothing more
    // is built, and execute returns false without running the dialog.
    auto *dateable = dynamic_cast<Dateable *>(source.get());
    if (dateable == nullptr) {
        LOG_CRITICAL("Not a dateable source: %s", source ? source->to_string().c_str() : "(none)");
        valid_ = false;
        return;
    }
    Config *config = Config::get_instance();
    const bool use_24_hr = config->get_24_hr_time();

    calendar_.signal_day_selected().connect(sigc::mem_fun(*this, &AdjustDateTimeDialog::on_time_changed));
    calendar_.signal_month_changed().connect(sigc::mem_fun(*this, &AdjustDateTimeDialog::on_time_changed));
    calendar_.signal_next_year().connect(sigc::mem_fun(*this, &AdjustDateTimeDialog::on_time_changed));
    calendar_.signal_prev_year().connect(sigc::mem_fun(*this, &AdjustDateTimeDialog::on_time_changed));

    // The hour range has to agree with the row chosen in system_: 0 to 23 for 24 hours, else 1 to
    // 12. Set_time reads the same setting, so its value fits into this range.
    hour_.set_range(use_24_hr ? 0 : 1, use_24_hr ? 23 : 12);
    minute_.set_range(0, 59);
    second_.set_range(0, 59);
    for (Gtk::SpinButton *button : {&hour_, &minute_, &second_}) {
        button->set_increments(1, 1);
        button->set_width_chars(2);
        // The output signal serves as the change signal too: on_spin_output writes the two digits
        // and then updates the shift text.
        button->signal_output().connect([this, button] { return on_spin_output(button); });
    }

    // The order of these rows must match the AM, PM and TWENTY_FOUR_HR constants, which are
    // compared with the row number throughout.
    system_.append(_("AM"));
    system_.append(_("PM"));
    system_.append(_("24 Hr"));
    system_.signal_changed().connect(sigc::mem_fun(*this, &AdjustDateTimeDialog::on_time_system_changed));
    for (Gtk::Widget *widget :
         std::initializer_list<Gtk::Widget *>{&hour_, &colon1_, &minute_, &colon2_, &second_, &system_})
        clock_.pack_start(*widget, false, false, 3);

    original_time_ = dateable->get_exposure_time();
    // A stored time of 0 means that no time is known. The dialog then starts at the present
    // moment, and the flag makes execute return the chosen time itself.
    if (original_time_ == 0) {
        original_time_ = static_cast<int64_t>(time(nullptr));
        no_original_time_ = true;
    }

    // The choice between shifting and setting matters only for several items; with one the buttons
    // still show the stored setting but cannot be changed.
    const bool options_sensitive = display_options && photo_count > 1;
    // Without a time of its own the representative gives no shift to keep: every
    // item gets the chosen time.
    relativity_radio_button_.set_active(config->get_keep_relativity() && !no_original_time_);
    batch_radio_button_.set_active(!config->get_keep_relativity() || no_original_time_);
    relativity_radio_button_.set_sensitive(options_sensitive && !no_original_time_);
    batch_radio_button_.set_sensitive(options_sensitive);
    batch_radio_button_.signal_toggled().connect(sigc::mem_fun(*this, &AdjustDateTimeDialog::on_time_changed));

    // When metadata is written to the masters anyway, the box merely shows that and is locked.
    // Otherwise it starts unticked each time, so changing the originals needs a deliberate tick.
    if (config->get_commit_metadata_to_masters()) {
        modify_originals_check_button_.set_active(display_options);
        modify_originals_check_button_.set_sensitive(false);
    } else {
        modify_originals_check_button_.set_active(false);
        modify_originals_check_button_.set_sensitive(display_options);
    }

    time_content_.pack_start(calendar_, true, false, 3);
    time_content_.pack_start(clock_, true, false, 3);
    if (display_options) {
        time_content_.pack_start(relativity_radio_button_, true, false, 3);
        time_content_.pack_start(batch_radio_button_, true, false, 3);
        time_content_.pack_start(modify_originals_check_button_, true, false, 3);
    }

    try {
        // The preview is an extra: a missing or unreadable thumbnail is logged, and the dialog
        // works without it.
        if (Glib::RefPtr<Gdk::Pixbuf> pixbuf = source->get_thumbnail(1))
            preview_.set(pixbuf);
        else
            LOG_WARNING("Unable to fetch preview for %s", source->to_string().c_str());
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to fetch preview for %s", source->to_string().c_str());
    }
    image_content_.pack_start(preview_, true, false, 0);
    image_content_.pack_start(original_time_label_, true, false, 3);
    hbox_.pack_start(image_content_, true, false, 6);
    hbox_.pack_start(time_content_, true, false, 6);
    alignment_.set_padding(6, 3, 6, 6);
    alignment_.add(hbox_);
    get_vbox()->pack_start(alignment_, true, false, 0);

    notification_.set_line_wrap(true);
    notification_.set_justify(Gtk::JUSTIFY_CENTER);
    notification_.set_size_request(-1, -1);
    notification_.set_padding(12, 6);
    get_vbox()->pack_start(notification_, true, true, 0);

    set_time(original_time_);
    set_original_time_label(use_24_hr);
    // Set_time has just fired the calendar and spin handlers, which return early while this flag
    // is true. They would otherwise act on a half-filled time and could store a time format the
    // user never chose.
    building_ = false;
}

void AdjustDateTimeDialog::set_time(int64_t time_value) {
    const time_t t = static_cast<time_t>(time_value);
    struct tm local {};
    localtime_r(&t, &local);
    // The calendar counts months from 0 as struct tm does, but takes the full year. The month goes
    // first because the day is chosen within the month shown.
    calendar_.select_month(local.tm_mon, local.tm_year + 1900);
    calendar_.select_day(local.tm_mday);
    if (Config::get_instance()->get_24_hr_time()) {
        system_.set_active(TWENTY_FOUR_HR);
        hour_.set_value(local.tm_hour);
    } else {
        system_.set_active(local.tm_hour >= 12 ? PM : AM);
        // On the 12-hour clock both midnight and noon show 12: hour 0 becomes 12 AM, 12 becomes 12
        // PM and 15 becomes 3 PM.
        hour_.set_value(local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12);
    }
    minute_.set_value(local.tm_min);
    second_.set_value(local.tm_sec);
    previous_time_system_ = system_.get_active_row_number();
}

// Reads the widgets back as local time, the reverse of set_time.
int64_t AdjustDateTimeDialog::get_time() const {
    struct tm local {};
    local.tm_sec = second_.get_value_as_int();
    local.tm_min = minute_.get_value_as_int();
    int hour = hour_.get_value_as_int();
    const int system = system_.get_active_row_number();
    // Twelve is the zero of each half day: 12 AM becomes 0, 12 PM becomes 0 and then 12, and 3 PM
    // becomes 15. In 24-hour mode the hour is taken as it is.
    if (hour == 12 && system != TWENTY_FOUR_HR)
        hour = 0;
    if (system == PM)
        hour += 12;
    local.tm_hour = hour;
    guint year = 0, month = 0, day = 0;
    calendar_.get_date(year, month, day);
    local.tm_year = static_cast<int>(year) - 1900;
    local.tm_mon = static_cast<int>(month);
    local.tm_mday = static_cast<int>(day);
    // Minus one lets mktime find out whether daylight saving applies on that date. A fixed 0 would
    // shift summer times by an hour.
    local.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&local));
}

// Splits the size of the shift into units: 93784 seconds are 1 day, 2 hours, 3 minutes and 4
// seconds. The sign only picks the wording; a shift of 0 would read as backward, so
// on_time_changed does not ask for it.
std::string AdjustDateTimeDialog::shift_text(int64_t shift) {
    const int64_t value = shift < 0 ? -shift : shift;
    const int days = static_cast<int>(value / 86400);
    const int hours = static_cast<int>((value % 86400) / 3600);
    const int minutes = static_cast<int>(((value % 86400) % 3600) / 60);
    const int seconds = static_cast<int>(((value % 86400) % 3600) % 60);
    const char *format = shift > 0 ? _("Exposure time will be shifted forward by\n%d %s, %d %s, %d %s, and %d %s.")
                                   : _("Exposure time will be shifted backward by\n%d %s, %d %s, %d %s, and %d %s.");
    return printf_text(format, days, g_dngettext(GETTEXT_PACKAGE, "day", "days", days), hours,
                       g_dngettext(GETTEXT_PACKAGE, "hour", "hours", hours), minutes,
                       g_dngettext(GETTEXT_PACKAGE, "minute", "minutes", minutes), seconds,
                       g_dngettext(GETTEXT_PACKAGE, "second", "seconds", seconds));
}

void AdjustDateTimeDialog::on_time_changed() {
    if (building_)
        return;
    const int64_t chosen = get_time();
    previous_time_system_ = system_.get_active_row_number();
    // The button counts only while it can be used. For a single item it may be active from the
    // stored setting although a shift is what happens, and the user should still see how large it
    // is.
    const bool batch = batch_radio_button_.get_active() && batch_radio_button_.get_sensitive();
    if (chosen != original_time_ && !no_original_time_ && !batch) {
        notification_.set_text(shift_text(chosen - original_time_));
        notification_.show();
    } else {
        notification_.hide();
    }
}

void AdjustDateTimeDialog::on_time_system_changed() {
    if (building_)
        return;
    const int index = system_.get_active_row_number();
    // Returning early leaves the stored time format and the hour alone when the row has not really
    // changed.
    if (index == previous_time_system_)
        return;
    Config::get_instance()->set_24_hr_time(index == TWENTY_FOUR_HR);
    int new_hour;
    if (index == TWENTY_FOUR_HR) {
        // The hour is read and 12 turned into 0 first, then the half day is added: 3 PM becomes
        // 15, 12 AM becomes 0 and 12 PM stays 12.
        const int h = hour_.get_value_as_int() == 12 ? 0 : hour_.get_value_as_int();
        hour_.set_range(0, 23);
        set_original_time_label(true);
        new_hour = previous_time_system_ == PM ? h + 12 : h;
    } else {
        // Read before the range shrinks: a spin button limits its value to the new range, so 15
        // would turn into 12 and the real hour would be lost.
        const int old_hour = hour_.get_value_as_int();
        hour_.set_range(1, 12);
        set_original_time_label(false);
        // Only the number is converted, 15 to 3 and 0 to 12. The half of the day is the row the
        // user has just picked, so choosing AM at 15 gives 3 AM.
        new_hour = old_hour % 12 == 0 ? 12 : old_hour % 12;
    }
    hour_.set_value(new_hour);
    on_time_changed();
}

bool AdjustDateTimeDialog::on_spin_output(Gtk::SpinButton *button) {
    button->set_text(printf_text("%02d", button->get_value_as_int()));
    on_time_changed();
    // True tells GTK that the text is already set; its default output would drop the leading zero.
    return true;
}

void AdjustDateTimeDialog::set_original_time_label(bool use_24_hr_format) {
    if (no_original_time_)
        return;
    const time_t t = static_cast<time_t>(original_time_);
    struct tm local {};
    localtime_r(&t, &local);
    char buffer[64];
    // A length of 0, when the text does not fit the buffer, leaves the buffer's content undefined.
    // Building the string from the length rather than from a terminator avoids reading it.
    const size_t length = strftime(buffer, sizeof buffer,
                                   use_24_hr_format ? _("%m/%d/%Y, %H:%M:%S") : _("%m/%d/%Y, %I:%M:%S %p"), &local);
    original_time_label_.set_text(_("Original: ") + std::string(buffer, length));
}

// The three results are reset first, so a cancelled or invalid dialog leaves no shift and no
// options behind. Call this once the object is fully built, as it runs the change handler by hand
// to show the right notice.
bool AdjustDateTimeDialog::execute(int64_t &time_shift, bool &keep_relativity, bool &modify_originals) {
    time_shift = 0;
    keep_relativity = false;
    modify_originals = false;
    if (!valid_) {
        hide();
        return false;
    }
    show_all();
    on_time_changed();
    const bool confirmed = run() == Gtk::RESPONSE_OK;
    if (confirmed) {
        // With an original time the result is the difference, for example 3600 for one hour later.
        // Without one it is the chosen time itself, which is the same as a shift from 0.
        time_shift = no_original_time_ ? get_time() : get_time() - original_time_;
        // No time of its own: every item gets the chosen time, and the stored
        // choice stays as the user left it.
        keep_relativity = !no_original_time_ && relativity_radio_button_.get_active();
        // A setting is stored only if the user could change its control; a value forced by the
        // dialog would otherwise overwrite the user's own choice. The box for the originals below
        // follows the same rule.
        if (relativity_radio_button_.get_sensitive())
            Config::get_instance()->set_keep_relativity(relativity_radio_button_.get_active());
        modify_originals = modify_originals_check_button_.get_active();
        if (modify_originals_check_button_.get_sensitive())
            Config::get_instance()->set_modify_originals(modify_originals);
    }
    hide();
    return confirmed;
}
