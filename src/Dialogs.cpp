#include "Dialogs.h"

#include <glib/gi18n-lib.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/stock.h>

#include <algorithm>

#include "Album.h"
#include "AppWindow.h"
#include "Debug.h"
#include "Photo.h"
#include "Resources.h"
#include "Tag.h"
#include "searches/SavedSearch.h"
#include "util/String.h"
#include "util/Time.h"
#include "util/ui.h"

static constexpr const char LOG_PREFIX[] = "Dialogs";

namespace {
// The response of a dialog closed without an answer.
constexpr int RESPONSE_NONE = -1;
} // namespace

std::string build_alert_body_text(const std::string &title, const std::string &message) {
    return "<span weight=\"Bold\" size=\"larger\">" + guarded_markup_escape_text(title) + "</span>\n" +
           guarded_markup_escape_text(message);
}

Glib::RefPtr<Gio::File> ExportUI::choose_file(const std::string &) {
    return {};
}

Glib::RefPtr<Gio::File> ExportUI::choose_dir(const std::optional<std::string> &) {
    return {};
}

int export_error_dialog(const Glib::RefPtr<Gio::File> &dest, bool) {
    LOG_WARNING("Unable to export the following photo due to a file error: %s",
                dest ? dest->get_path().c_str() : "(none)");
    return RESPONSE_NONE;
}

// ---------------------------------------------------------------------------
// ProgressDialog

namespace {
std::function<uint64_t()> &progress_clock() {
    static auto *clock = new std::function<uint64_t()>();
    return *clock;
}
} // namespace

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
    return true;
}

void ProgressDialog::on_cancel() {
    if (cancellable_)
        cancellable_->cancel();
    if (cancel_button_)
        cancel_button_->set_sensitive(false);
}

void ProgressDialog::update_display_every(int update_every) {
    if (update_every < 1)
        g_error("ProgressDialog: update_every >= 1");
    update_every_ = update_every;
}

void ProgressDialog::set_fraction(int current, int total) {
    set_percentage(static_cast<double>(current) / static_cast<double>(total));
}

void ProgressDialog::set_percentage(double fraction) {
    if (!(fraction >= 0.0))
        fraction = 0.0;
    else if (fraction > 1.0)
        fraction = 1.0;

    if (!get_visible() && !closed_) {
        const uint64_t elapsed = clock_now() - time_started_;
        const int minimum = minimum_on_screen_time_msec_;
        if (static_cast<uint64_t>(static_cast<int64_t>(minimum)) < elapsed) {
            // The rough time to complete, as if the fraction had been reached in the
            // minimum time: show the window only when the work is not nearly done.
            const double pps = fraction * 100.0 / minimum;
            const double ttc = 100.0 / pps;
            if (ttc > minimum) {
                show_all();
                spin_event_loop();
            }
        }
    }

    progress_bar_.set_fraction(fraction);
    progress_bar_.set_text(printf_text(_("%d%%"), static_cast<int>(fraction * 100.0)));
}

void ProgressDialog::set_status(const Glib::ustring &text) {
    progress_bar_.set_text(text);
    if (!closed_)
        show_all();
}

bool ProgressDialog::monitor(uint64_t current, uint64_t total) {
    if (last_count_ == UINT64_MAX || current - last_count_ >= static_cast<uint64_t>(update_every_)) {
        set_percentage(static_cast<double>(current) / static_cast<double>(total));
        last_count_ = current;
        spin_event_loop();
    }
    return !(cancellable_ && cancellable_->is_cancelled());
}

void ProgressDialog::close() {
    closed_ = true;
    hide();
}

// ---------------------------------------------------------------------------
// Confirmations and error reports

namespace {

bool confirm_delete(const std::string &message, const std::string &title) {
    return AppWindow::negate_affirm_question(message, _("_Cancel"), _("_Delete"), title);
}

Gtk::Window *owner_or_app_window(Gtk::Window *owner) {
    return owner != nullptr ? owner : static_cast<Gtk::Window *>(AppWindow::get_instance());
}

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
    Gtk::MessageDialog dialog(build_alert_body_text(title, message), true, Gtk::MESSAGE_WARNING, Gtk::BUTTONS_NONE,
                              true);
    dialog.add_button(_("_Cancel"), Gtk::RESPONSE_CANCEL);
    dialog.add_button(g_dngettext(GETTEXT_PACKAGE, "Re_vert External Edit", "Re_vert External Edits", count),
                      Gtk::RESPONSE_YES);
    return run_modal(dialog, owner) == Gtk::RESPONSE_YES;
}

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
    const size_t shown = std::min<size_t>(objects.size(), 3);
    for (size_t i = 0; i < shown; i++)
        text += "\n" + (objects[i] ? objects[i]->to_string() : std::string());
    if (objects.size() > 3) {
        const int others = static_cast<int>(objects.size() - 3);
        text += printf_text(g_dngettext(GETTEXT_PACKAGE, "\n\nAnd %d other.", "\n\nAnd %d others.", others), others);
    }
    return text;
}

void multiple_object_error_dialog(const std::vector<std::shared_ptr<DataObject>> &objects, const std::string &message,
                                  const std::string &title) {
    Gtk::MessageDialog dialog(multiple_object_error_text(objects, message), false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK,
                              true);
    dialog.set_title(title);
    run_modal(dialog, nullptr);
}

void open_external_editor_error_dialog(const Glib::Error &error, const Photo &photo) {
    const bool denied = (error.domain() == G_IO_ERROR && error.code() == G_IO_ERROR_PERMISSION_DENIED) ||
                        (error.domain() == G_FILE_ERROR && error.code() == G_FILE_ERROR_PERM);
    std::string text;
    if (denied) {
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

int copy_files_dialog() {
    Gtk::MessageDialog dialog(_("Orvantello can copy the photos into your library folder or it can import them "
                                "without copying."),
                              false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_CANCEL, true);
    dialog.add_button(_("Co_py Photos"), Gtk::RESPONSE_ACCEPT);
    dialog.add_button(_("_Import in Place"), Gtk::RESPONSE_REJECT);
    dialog.set_title(_("Import to Library"));
    return run_modal(dialog, nullptr);
}

WelcomeDialog::WelcomeDialog(Gtk::Window *) {}

void WelcomeDialog::execute(bool &show_again, bool &do_system_pictures_import) {
    // Nothing is shown, so nothing was declined: ask again next time, import nothing.
    show_again = true;
    do_system_pictures_import = false;
}
