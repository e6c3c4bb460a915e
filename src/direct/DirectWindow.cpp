/*
 * Runs the single window of direct mode and the page in it that shows, edits and saves one photo
 * at a time. DirectWindow::create() builds the window and then the page, which shows its first
 * photo only when it is realized. Changing the photo goes through confirm_replace_photo() and
 * leaving the program through check_quit(); both end in check_ok_to_close_photo(), which settles
 * unsaved edits. Saves run through save_to(), which writes the photo shown and then reimports the
 * written file if the collection holds it. The page takes its photos from direct_photo_global, so
 * that has to be set before a page is made.
 */
#include "direct/DirectWindow.h"

#include <glib/gi18n-lib.h>
#include <glib/gstdio.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/menu.h>
#include <gtkmm/menubar.h>
#include <gtkmm/toolbar.h>

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "Application.h"
#include "CommandManager.h"
#include "Config.h"
#include "Debug.h"
#include "DesktopIntegration.h"
#include "Dialogs.h"
#include "Exporter.h"
#include "Printing.h"
#include "core/ViewTypes.h"
#include "direct/DirectPhoto.h"
#include "util/File.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "DirectWindow";

namespace {

// The direct photo of a photo the page shows.
std::shared_ptr<DirectPhoto> as_direct(const std::shared_ptr<Photo> &photo) {
    // A null photo, or one that is not a DirectPhoto, gives null, so callers test the result
    // instead of the argument.
    return std::dynamic_pointer_cast<DirectPhoto>(photo);
}

std::string upper(std::string text) {
    // The lambda takes unsigned char because std::toupper() is undefined for negative values,
    // which a plain char holds for bytes above 127 where char is signed. Bytes are converted one
    // by one, so "jpg" becomes "JPG".
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

} // namespace

// ---------------------------------------------------------------------------
// DirectPhotoPage

DirectPhotoPage::DirectPhotoPage(const Glib::RefPtr<Gio::File> &file)
    : EditingHostPage(direct_photo_global, file->get_basename()) {
    // The check runs before any member is set, so a page is not set up for a file that cannot be
    // opened as a photo.
    if (std::optional<std::string> message = check_editable_file(file)) {
        // Shown over the window, logged, and the program ends with status 1.
        AppWindow::panic(*message);
    }
    // Only remembered here: on_realize() looks the photo up and shows it.
    initial_file_ = file;
    view_controller_ = DirectViewCollection::create();
    // The first Save As starts in the photo's own folder; run_save_as() moves this to the folder
    // last used.
    current_save_dir_ = file->get_parent();
}

DirectPhotoPage *DirectPhotoPage::create(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, nullptr);
    return Page::create<DirectPhotoPage>(file);
}

void DirectPhotoPage::post_init() {
    EditingHostPage::post_init();
    // The page's view follows the folder's order: the collation keys of the
    // file names, as the controller orders its views. The keys live with the
    // comparator, which the view may still use while the page goes.
    auto keys = std::make_shared<std::unordered_map<const DataSource *, std::string>>();
    // The key of a source is worked out at its first comparison and then looked up by the source's
    // address, since a sort compares the same file many times.
    get_view()->set_comparator([keys](const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) {
        auto key_of = [&keys](const std::shared_ptr<DataObject> &object) -> const std::string & {
            // Objects without a media source share this empty key and sort before the named files.
            // It is static because key_of returns a reference.
            static const std::string none;
            auto view = std::dynamic_pointer_cast<DataView>(object);
            auto media = view ? std::dynamic_pointer_cast<MediaSource>(view->get_source()) : nullptr;
            if (!media)
                return none;
            auto found = keys->find(media.get());
            if (found == keys->end())
                found = keys->emplace(media.get(), DirectView::collate_key_for(media->get_file())).first;
            return found->second;
        };
        // Both c_str() pointers stay valid even if the second key_of() inserts into the map: an
        // unordered_map may rehash, but its elements do not move. A container that moves its
        // elements would break this line.
        return static_cast<int64_t>(g_strcmp0(key_of(a).c_str(), key_of(b).c_str()));
    });
    if (direct_photo_global)
        direct_connections_.push_back(direct_photo_global->signal_items_altered().connect(
            sigc::mem_fun(*this, &DirectPhotoPage::on_photos_altered)));
    direct_connections_.push_back(get_view()->signal_selection_group_altered().connect([this] {
        // Edits of one photo cannot be undone while another is shown.
        if (std::shared_ptr<CommandManager> manager = get_command_manager())
            manager->reset();
    }));
    // When this fires the list also holds this very connection, so the handler cuts itself off
    // too. The destructor repeats the loop for a page that goes without the signal; disconnecting
    // twice does nothing.
    direct_connections_.push_back(signal_page_destroyed().connect([this] {
        for (auto &connection : direct_connections_)
            connection.disconnect();
    }));
}

DirectPhotoPage::~DirectPhotoPage() {
    for (auto &connection : direct_connections_)
        connection.disconnect();
}

// Returns the message to show, or nullopt when the file can be opened. The tests go from general
// to specific so that the message fits: a folder passes g_stat(), fails S_ISREG() and is reported
// as not a file, before its format is looked at.
std::optional<std::string> DirectPhotoPage::check_editable_file(const Glib::RefPtr<Gio::File> &file) {
    // A file without a local path falls back to its parse name, so that the messages still have
    // something to name.
    const std::string path = file->get_path().empty() ? std::string(file->get_parse_name()) : file->get_path();
    GStatBuf info;
    if (g_stat(path.c_str(), &info) != 0)
        return printf_text(_("%s does not exist."), path.c_str());
    // g_stat() follows symbolic links, so a link to a regular file is accepted, while a link whose
    // target is gone has already failed above.
    if (!S_ISREG(info.st_mode))
        return printf_text(_("%s is not a file."), path.c_str());
    if (!photo_file_format::is_file_supported(file))
        return printf_text(_("%s does not support the file format of\n%s."), "Orvantello", path.c_str());
    return std::nullopt;
}

// Gives an empty pointer while no photo is shown; DirectWindow::on_fullscreen() relies on that to
// do nothing.
Glib::RefPtr<Gio::File> DirectPhotoPage::get_current_file() const {
    const std::shared_ptr<Photo> photo = get_photo();
    return photo ? photo->get_file() : Glib::RefPtr<Gio::File>();
}

// True means the program may go on closing. The call is more than a query: it can ask the user,
// write the file or drop the edits.
bool DirectPhotoPage::check_quit() {
    return check_ok_to_close_photo(get_photo());
}

void DirectPhotoPage::on_realize() {
    EditingHostPage::on_realize();
    if (!initial_file_ || !direct_photo_global)
        return;
    const Glib::RefPtr<Gio::File> file = initial_file_;
    // Cleared so that the first photo is shown once only: a widget can be realized again, and the
    // page would then jump back from the photo the user has moved to.
    initial_file_.reset();
    if (std::shared_ptr<DirectPhoto> photo = direct_photo_global->get_file_source(file))
        display_mirror_of(view_controller_, photo);
}

void DirectPhotoPage::init_collect_ui_filenames(std::vector<std::string> &ui_filenames) {
    EditingHostPage::init_collect_ui_filenames(ui_filenames);
    ui_filenames.push_back("direct.ui");
}

std::vector<ActionEntry> DirectPhotoPage::init_collect_action_entries() {
    std::vector<ActionEntry> entries = EditingHostPage::init_collect_action_entries();
    // Adds to the entries of the base. Entries with a null callback are the menu headings, which
    // open a menu and run nothing.
    auto add = [&entries](const char *name, const char *stock, std::string label, const char *accel,
                          std::string tooltip, std::function<void()> callback) {
        entries.push_back(ActionEntry{name, stock, std::move(label), accel, std::move(tooltip), std::move(callback)});
    };
    add("FileMenu", "", _("_File"), "", "", nullptr);
    add("Save", "gtk-save", _("_Save"), "<Ctrl>S", _("Save photo"), [this] { save(); });
    add("SaveAs", "gtk-save-as", _("Save _As..."), "<Ctrl><Shift>S", _("Save photo with a different name"),
        [this] { save_as(); });
    add("SendTo", "document-send", _("Send _To..."), "", "", [this] {
        if (!get_photo())
            return;
        MediaSourceList media;
        // Sources that are not media are left out, since send_to() takes a list of media only.
        for (const auto &source : get_view()->get_selected_sources())
            if (auto each = std::dynamic_pointer_cast<MediaSource>(source))
                media.push_back(each);
        DesktopIntegration::send_to(media);
    });
    add("Print", "gtk-print", _("_Print..."), "<Ctrl>P", _("Print the photo to a printer connected to your computer"),
        [this] {
            if (get_view()->get_selected_count() > 0)
                PrintManager::get_instance()->spool_photo(get_view()->get_selected_sources());
        });
    add("EditMenu", "", _("Edit"), "", "", nullptr);
    add("PhotoMenu", "", _("_Photo"), "", "", nullptr);
    add("Tools", "", _("_Tools"), "", "", nullptr);
    add_photo_action_entries(entries);
    add("AdjustDateTime", "", _("_Adjust Date and Time..."), "", "", [this] { on_adjust_date_time(); });
    add("SetBackground", "", _("Set as _Desktop Background"), "<Ctrl>B",
        _("Set selected image to be the new desktop background"), [this] { on_set_background(); });
    add("ViewMenu", "", _("_View"), "", "", nullptr);
    add("HelpMenu", "", _("_Help"), "", "", nullptr);
    add_zoom_action_entries(entries);
    return entries;
}

std::vector<std::shared_ptr<InjectionGroup>> DirectPhotoPage::init_collect_injection_groups() {
    std::vector<std::shared_ptr<InjectionGroup>> groups = EditingHostPage::init_collect_injection_groups();
    // Each pair puts an action at a placeholder of the menu bar. The action names must match those
    // given in init_collect_action_entries().
    for (const auto &[path, action] : {std::pair{"/MenuBar/FileMenu/PrintPlaceholder", "Print"},
                                       std::pair{"/MenuBar/FileMenu/SetBackgroundPlaceholder", "SetBackground"}}) {
        groups.push_back(InjectionGroup::create(path));
        groups.back()->add_menu_item(action);
    }
    return groups;
}

void DirectPhotoPage::update_actions(int selected_count, int count) {
    const std::shared_ptr<Photo> photo = get_photo();
    const bool missing = get_photo_missing();
    // Paging needs a second photo: with count 1 there is nowhere to go and both actions are off.
    set_action_sensitive("PrevPhoto", count > 1);
    set_action_sensitive("NextPhoto", count > 1);
    for (const char *name : {"RotateClockwise", "RotateCounterclockwise", "FlipHorizontally", "FlipVertically"})
        set_action_sensitive(name, photo && is_rotate_available(photo));
    set_action_sensitive("Revert", photo && photo->has_transformations() && !missing);
    set_action_sensitive("Enhance", photo && is_enhance_available(photo));
    set_action_sensitive("SetBackground", photo != nullptr);
    // The base runs last, so where it sets one of the same actions its choice stands.
    EditingHostPage::update_actions(selected_count, count);
}

bool DirectPhotoPage::on_app_key_pressed(GdkEventKey *event) {
    CHECK_OR_RETURN_VAL(event != nullptr, false);
    // gdk_keyval_name() returns null for a key value it does not know, hence the tests before each
    // comparison.
    const char *name = gdk_keyval_name(event->keyval);
    if (name != nullptr && g_strcmp0(name, "bracketright") == 0) {
        activate_action("RotateClockwise");
        // True marks the key as handled, so it is not passed on to the base.
        return true;
    }
    if (name != nullptr && g_strcmp0(name, "bracketleft") == 0) {
        activate_action("RotateCounterclockwise");
        return true;
    }
    return EditingHostPage::on_app_key_pressed(event);
}

Gtk::Menu *DirectPhotoPage::get_page_context_menu() {
    return dynamic_cast<Gtk::Menu *>(get_ui_manager()->get_widget("/DirectContextMenu"));
}

bool DirectPhotoPage::on_context_buttonpress(GdkEventButton *event) {
    popup_context_menu(get_page_context_menu(), event);
    return true;
}

void DirectPhotoPage::on_increase_size() {
    EditingHostPage::on_increase_size();
    // Comes after the base call because it reads the zoom state which that call may have changed.
    update_zoom_sensitivity();
}

void DirectPhotoPage::on_decrease_size() {
    EditingHostPage::on_decrease_size();
    update_zoom_sensitivity();
}

void DirectPhotoPage::update_zoom_sensitivity() {
    const ZoomState state = get_zoom_state();
    // Each direction is switched off at its own end: no further increase at the maximum, no
    // decrease at the default zoom. A missing photo switches off both.
    set_action_sensitive("IncreaseSize", !state.is_max() && !get_photo_missing());
    set_action_sensitive("DecreaseSize", !state.is_default() && !get_photo_missing());
}

void DirectPhotoPage::photo_changing(const std::shared_ptr<Photo> &new_photo) {
    EditingHostPage::photo_changing(new_photo);
    // Forgetting the last reported photo lets a read error be reported again when the same photo
    // is shown a second time.
    read_error_shown_ = nullptr;
    // What a failed read means is the collection's to log; the photo is shown as
    // far as it can be.
    if (std::shared_ptr<DirectPhoto> photo = as_direct(new_photo))
        DirectPhoto::demand_load(*photo);
}

void DirectPhotoPage::update_ui(bool missing) {
    for (const char *name : {"Save", "SaveAs", "SendTo", "Print", "IncreaseSize", "DecreaseSize", "ZoomFit", "Zoom100",
                             "Zoom200", "RotateClockwise", "RotateCounterclockwise", "FlipHorizontally",
                             "FlipVertically", "Enhance", "Crop", "RedEye", "Adjust", "Revert", "AdjustDateTime"})
        set_action_sensitive(name, !missing);
    // The common actions may not exist at this point, so each is looked up before its state is
    // set.
    for (const char *name : {"CommonJumpToFile", "CommonUndo", "CommonRedo"})
        if (get_common_action(name, false))
            set_common_action_sensitive(name, !missing);
    // Set apart from the loop above because it also needs a photo to be shown; a page without one
    // may still not count as missing.
    set_action_sensitive("SetBackground", has_photo() && !missing);
    EditingHostPage::update_ui(missing);
}

void DirectPhotoPage::notify_photo_backing_missing(const std::shared_ptr<Photo> &photo, bool missing) {
    EditingHostPage::notify_photo_backing_missing(photo, missing);
    const std::optional<std::string> &error = get_read_error();
    // Reports only a missing photo that has a read error, and once per showing: photo_changing()
    // clears the mark. The mark is only compared by address here.
    if (!missing || !photo || !error || photo.get() == read_error_shown_)
        return;
    // A file that is gone has the missing-file message of the page instead.
    const Glib::RefPtr<Gio::File> file = photo->get_file();
    if (!file || !file->query_exists())
        return;
    // Set only once the file is known to exist, so a file that was gone and came back unreadable
    // is still reported.
    read_error_shown_ = photo.get();
    // Shown from the main loop, outside the cache's announcement of the read.
    add_idle([message = printf_text(_("Error while reading %s: %s"), file->get_path().c_str(), error->c_str())] {
        AppWindow::error_message(message);
    });
}

// The signal covers the whole collection, so the map is searched for the photo shown. Save also
// needs a format that can be written; without one an edited photo offers Revert but not Save.
void DirectPhotoPage::on_photos_altered(const AlterationMap &map) {
    const std::shared_ptr<Photo> photo = get_photo();
    bool sensitive = false;
    bool writable = false;
    if (photo && !get_photo_missing() && map.find(photo) != map.end()) {
        sensitive = true;
        writable = photo_file_format::can_write(photo->get_file_format());
    }
    set_action_sensitive("Save", sensitive && writable);
    set_action_sensitive("Revert", sensitive);
}

// Only the photo being left matters, and with none shown the change goes ahead at once.
bool DirectPhotoPage::confirm_replace_photo(const std::shared_ptr<Photo> &old_photo, const std::shared_ptr<Photo> &) {
    return !old_photo || check_ok_to_close_photo(old_photo);
}

// Returns whether the photo may be let go. A photo without alterations passes unasked. The photo
// must be the one shown, because both ways of saving below export get_photo() and not the
// argument.
bool DirectPhotoPage::check_ok_to_close_photo(const std::shared_ptr<Photo> &photo) {
    if (!photo || !photo->has_alterations())
        return true;
    // Set by run_save_as() around its write: the edits are then dropped without the question,
    // which would otherwise come up if showing the written file replaces the edited photo.
    if (drop_edits_on_close_) {
        photo->remove_all_transformations();
        return true;
    }
    const bool writable = photo_file_format::can_write(photo->get_file_format());
    // The first label answers RESPONSE_NO and the second RESPONSE_YES, so in the switch NO means
    // save and YES means close without saving.
    const int response =
        AppWindow::negate_affirm_cancel_question(printf_text(_("Lose changes to %s?"), photo->get_basename().c_str()),
                                                 writable ? _("_Save") : _("_Save a Copy"), _("Close _without Saving"));
    switch (response) {
    case Gtk::RESPONSE_NO:
        // Only a written file lets the photo go: a failed or abandoned save keeps
        // it shown with its edits.
        if (writable)
            return save_to(photo->get_file(), 0, ScaleConstraint::ORIGINAL, JpegQuality::HIGH, photo->get_file_format(),
                           false);
        return run_save_as();
    case Gtk::RESPONSE_YES:
        photo->remove_all_transformations();
        return true;
    case Gtk::RESPONSE_CANCEL:
    case Gtk::RESPONSE_CLOSE:
    case Gtk::RESPONSE_DELETE_EVENT:
        return false;
    // Any other response lets the photo go, so a new answer that should keep it needs a case of
    // its own above.
    default:
        return true;
    }
}

void DirectPhotoPage::save() {
    const std::shared_ptr<Photo> photo = get_photo();
    // Tested again here because the action may be enabled with nothing to save: update_ui() sets
    // it by whether the photo is missing and not by its edits.
    if (!photo || !photo->has_alterations() || get_photo_missing())
        return;
    const PhotoFileFormat format = photo->get_file_format();
    if (!photo_file_format::can_write(format))
        return;
    save_to(photo->get_file(), 0, ScaleConstraint::ORIGINAL, JpegQuality::HIGH, format, false);
}

void DirectPhotoPage::save_as() {
    run_save_as();
}

// Asks twice, first for size and format and then for the place, and returns true only when a file
// was written. Cancelling either dialog returns false, which check_ok_to_close_photo() takes as a
// refusal to let the photo go.
bool DirectPhotoPage::run_save_as() {
    const std::shared_ptr<Photo> photo = get_photo();
    if (!photo)
        return false;
    ExportDialog export_dialog(_("Save As"));
    int scale = 0;
    ScaleConstraint constraint = ScaleConstraint::ORIGINAL;
    ExportFormatParameters parameters = ExportFormatParameters::last();
    const bool chosen = export_dialog.execute(scale, constraint, parameters);
    // Hidden before the answer is looked at, so that it is not left on screen beside the file
    // chooser.
    export_dialog.hide();
    if (!chosen)
        return false;

    // The name and format follow from the parameters just chosen, so these calls have to come
    // after the first dialog.
    const std::string basename = photo->get_export_basename_for_parameters(parameters);
    const PhotoFileFormat format = photo->get_export_format_for_parameters(parameters);

    Gtk::FileFilter filter;
    if (PhotoFileFormatProperties *properties = photo_file_format::get_properties(format))
        for (const std::string &extension : properties->get_known_extensions()) {
            // The patterns are matched by case, so each extension is added in both forms: "jpg"
            // gives "*.jpg" and "*.JPG".
            filter.add_pattern("*." + extension);
            filter.add_pattern("*." + upper(extension));
        }

    Gtk::FileChooserDialog chooser(_("Save As"), Gtk::FILE_CHOOSER_ACTION_SAVE);
    if (AppWindow *window = AppWindow::get_instance())
        chooser.set_transient_for(*window);
    chooser.add_button("gtk-cancel", Gtk::RESPONSE_CANCEL);
    chooser.add_button("gtk-ok", Gtk::RESPONSE_OK);
    chooser.set_select_multiple(false);
    chooser.set_current_name(basename);
    if (current_save_dir_)
        chooser.set_current_folder_file(current_save_dir_);
    chooser.add_filter(filter);
    chooser.set_do_overwrite_confirmation(true);
    // Remote folders may be chosen too, which is why the destination below is made from the URI
    // and not from a path.
    chooser.set_local_only(false);

    const int response = chooser.run();
    bool written = false;
    if (response == Gtk::RESPONSE_OK) {
        const Glib::RefPtr<Gio::File> dest = Gio::File::create_for_uri(chooser.get_uri());
        chooser.hide();
        // Must be set before save_to() and cleared straight after it; left on, later edits would
        // be dropped without a question.
        drop_edits_on_close_ = true;
        written = save_to(dest, scale, constraint, parameters.quality, format,
                          parameters.mode == ExportFormatMode::UNMODIFIED);
        drop_edits_on_close_ = false;
        // Read after the save, whether or not it worked, so the next Save As opens in the folder
        // chosen here. The chooser is hidden by now but still exists.
        if (Glib::RefPtr<Gio::File> folder = chooser.get_current_folder_file())
            current_save_dir_ = folder;
    }
    return written;
}

// Writes the photo shown to dest and returns whether that worked. A failed export is reported
// here, so callers need no message of their own, and the page is left as it is.
bool DirectPhotoPage::save_to(const Glib::RefPtr<Gio::File> &dest, int scale, ScaleConstraint constraint,
                              JpegQuality quality, PhotoFileFormat format, bool copy_unmodified) {
    const std::shared_ptr<Photo> photo = get_photo();
    CHECK_OR_RETURN_VAL(photo != nullptr && dest, false);
    const Scaling scaling = Scaling::for_constraint(constraint, scale, false);
    try {
        photo->export_to_file(dest, scaling, quality, format, copy_unmodified);
    } catch (const Glib::Error &err) {
        AppWindow::error_message(
            printf_text(_("Error while saving to %s: %s"), dest->get_parse_name().c_str(), err.what().c_str()));
        return false;
    }
    // A file of the folder shows what was written; a file elsewhere leaves the
    // photo shown as it is.
    if (direct_photo_global)
        if (std::shared_ptr<DirectPhoto> written = direct_photo_global->get_file_source(dest)) {
            // The reimport comes first so that the page shows the new contents. Saving over b.jpg
            // while a.jpg is shown reads b.jpg again and asks the page to turn to it, provided the
            // collection has b.jpg.
            direct_photo_global->reimport_photo(written);
            display_mirror_of(view_controller_, written);
        }
    return true;
}

// ---------------------------------------------------------------------------
// DirectWindow

DirectWindow::DirectWindow(const Glib::RefPtr<Gio::File> &file) : AppWindow(Kind::DIRECT), file_(file) {}

DirectWindow *DirectWindow::create(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, nullptr);
    DirectWindow *window = AppWindow::create<DirectWindow>(file);
    // The page is made in this second step, once the window is fully constructed, because
    // post_create() connects signals to it and packs widgets into it.
    window->post_create();
    return window;
}

void DirectWindow::post_create() {
    page_ = DirectPhotoPage::create(file_);
    connections_.push_back(
        page_->get_view()->signal_items_altered().connect([this](const AlterationMap &) { refresh_title(); }));
    connections_.push_back(
        page_->get_view()->signal_items_state_changed().connect([this](const DataObjectList &) { refresh_title(); }));
    set_current_page(page_);
    // The title comes from the file because refresh_title() does nothing until the page has a
    // photo, which it gets when realized.
    update_title(file_, false);
    add_accel_group(page_->get_ui_manager()->get_accel_group());

    if (Gtk::MenuBar *menubar = page_->get_menubar())
        layout_.pack_start(*menubar, false, false);
    layout_.pack_start(*page_, true, true);
    if (Gtk::Toolbar *toolbar = page_->get_toolbar())
        layout_.pack_end(*toolbar, false, false);
    add(layout_);
    // Called last, when the page is in the window with its menu bar, toolbar and accelerators.
    page_->switched_to();
}

DirectWindow::~DirectWindow() {
    // Cut first: the handlers call refresh_title() on this window, and the steps below could still
    // set off the page's signals.
    for (auto &connection : connections_)
        connection.disconnect();
    // The full-screen window, which the base destroys, gives its page up first.
    if (FullscreenWindow *fullscreen = get_fullscreen())
        fullscreen->release_page();
    fullscreen_page_.reset();
    clear_current_page();
    if (page_ != nullptr) {
        // The window deletes the page itself, so the page is first taken out of the layout that
        // still holds it. A page that was never packed has no parent and skips this.
        if (page_->get_parent() != nullptr)
            layout_.remove(*page_);
        delete page_;
        page_ = nullptr;
    }
}

DirectWindow *DirectWindow::get_app() {
    // Gives null when there is no window yet or the program's window is of another kind.
    return dynamic_cast<DirectWindow *>(AppWindow::get_instance());
}

DirectPhotoPage *DirectWindow::get_direct_page() const {
    return dynamic_cast<DirectPhotoPage *>(get_current_page());
}

std::string DirectWindow::title_for(const Glib::RefPtr<Gio::File> &file, bool modified) {
    CHECK_OR_RETURN_VAL(file, "Orvantello");
    // An edited cat.jpg gives "*cat.jpg (folder) - " and then the program's name; without edits
    // the asterisk is left out.
    return printf_text("%s%s (%s) - %s", modified ? "*" : "", file->get_basename().c_str(),
                       get_display_pathname(file->get_parent()).c_str(), "Orvantello");
}

void DirectWindow::update_title(const Glib::RefPtr<Gio::File> &file, bool modified) {
    set_title(title_for(file, modified));
}

void DirectWindow::refresh_title() {
    DirectPhotoPage *page = get_direct_page();
    if (page == nullptr)
        return;
    const std::shared_ptr<Photo> photo = page->get_photo();
    if (!photo)
        return;
    update_title(photo->get_file(), photo->has_alterations());
}

void DirectWindow::on_fullscreen() {
    DirectPhotoPage *page = get_direct_page();
    // A second request while the full-screen window is up is ignored, as the page it shows would
    // be destroyed by the reset below.
    if (page == nullptr || get_fullscreen() != nullptr)
        return;
    const Glib::RefPtr<Gio::File> file = page->get_current_file();
    if (!file)
        return;
    // The full-screen page shows the same photo object: edits are shared.
    fullscreen_page_.reset(DirectPhotoPage::create(file));
    // Only lent to the full-screen window: fullscreen_page_ keeps the ownership until the next
    // full-screen page replaces it or the destructor frees it.
    go_fullscreen(fullscreen_page_.get());
}

std::string DirectWindow::get_app_role() {
    return _("Photo Viewer");
}

void DirectWindow::on_quit() {
    DirectPhotoPage *page = get_direct_page();
    // While the window is being closed the question is asked and its save made,
    // but the program ends whatever the answer: the window cannot stay.
    if (page != nullptr && !page->check_quit() && !closing_)
        return;
    // Stored only once quitting is settled, and before the base goes on to quit, while the window
    // still has its size.
    Config::get_instance()->set_direct_window_state(is_maximized(), get_dimensions());
    AppWindow::on_quit();
}

bool DirectWindow::on_delete_event(GdkEventAny *event) {
    DirectPhotoPage *page = get_direct_page();
    if (page != nullptr && !page->check_quit())
        return true;
    // Set only after the user has agreed, so that an on_quit() that follows can no longer be
    // turned down.
    closing_ = true;
    return AppWindow::on_delete_event(event);
}

bool DirectWindow::on_key_press_event(GdkEventKey *event) {
    CHECK_OR_RETURN_VAL(event != nullptr, false);
    const char *name = gdk_keyval_name(event->keyval);
    if (name != nullptr && g_strcmp0(name, "Escape") == 0) {
        // Escape takes the normal way out, so unsaved edits are still asked about and the window
        // may stay. The key counts as handled either way.
        on_quit();
        return true;
    }
    return AppWindow::on_key_press_event(event);
}
