/*
 * Hands files to other programs through modal dialogs that manage their own lifetime. share()
 * collects the files of the media and shows a ShareDialog, whose buttons go through run_action()
 * to share_by_email(), share_by_kde_connect() or open_with(). The last two may put up a second
 * dialog, a DeviceDialog or an AppDialog. The dialogs are made with new and shown without waiting
 * for an answer, so the functions return while the dialog is still open and it is deleted later
 * from an idle callback. File lists are therefore copied or moved into whatever outlives the call.
 */
#include "Share.h"

#include <glib/gi18n-lib.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/stock.h>

#include "AppWindow.h"
#include "Debug.h"
#include "DesktopIntegration.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "Share";

namespace ShareUI {

namespace {

// A dialog that is shown without a nested loop goes away after its response, once
// its signal handlers have returned.
void destroy_later(Gtk::Dialog *dialog) {
    // Hiding takes the dialog off the screen at once, while the delete waits for the main loop to
    // be idle; deleting here would free the object whose signal is still being emitted.
    dialog->hide();
    Glib::signal_idle().connect_once([dialog] { delete dialog; });
}

void set_up(Gtk::Dialog &dialog, const Glib::ustring &title, int spacing) {
    dialog.set_title(title);
    if (AppWindow *window = AppWindow::get_instance())
        dialog.set_transient_for(*window);
    dialog.set_modal(true);
    dialog.set_default_size(320, -1);
    dialog.get_vbox()->set_border_width(12);
    dialog.get_vbox()->set_spacing(spacing);
}

Gtk::Label *left_label(const Glib::ustring &text) {
    auto *label = Gtk::manage(new Gtk::Label(text));
    label->set_alignment(0.0, 0.5);
    return label;
}

bool on_search_path(const char *program) {
    // The result is a newly allocated path, or null when the program isn't found; g_free() accepts
    // both.
    gchar *found = g_find_program_in_path(program);
    const bool result = found != nullptr;
    g_free(found);
    return result;
}

// A file without a local path, such as one on a remote mount, has an empty get_path() and is
// passed on as its URI instead.
std::string path_of(const Glib::RefPtr<Gio::File> &file) {
    const std::string path = file->get_path();
    return path.empty() ? file->get_uri() : path;
}

} // namespace

void share(const MediaSourceList &media) {
    if (media.empty())
        return;
    FileList files;
    for (const std::shared_ptr<MediaSource> &item : media)
        files.push_back(item->get_file());
    // Nothing keeps this pointer: the dialog frees itself after a response or a button click.
    auto *dialog = new ShareDialog(std::move(files));
    dialog->show_all();
}

void spawn_process(const std::vector<std::string> &argv) {
    try {
        DesktopIntegration::spawn_async(argv);
    } catch (const Glib::Error &err) {
        // The error ends here, so a caller that starts several processes in a loop goes on with
        // the next one.
        AppWindow::error_message(printf_text(_("Unable to open share target: %s"), err.what().c_str()));
    }
}

void share_by_email(const FileList &files) {
    // Checked again although ShareDialog greys out its button, because this function can be called
    // without the dialog.
    if (!on_search_path("xdg-email")) {
        AppWindow::error_message(_("No email application is configured on this system."));
        return;
    }
    // One process takes all the files: for a and b the arguments are --utf8 --attach a --attach b.
    // Each path is an element of its own, so spaces in it need no quoting here.
    std::vector<std::string> argv = {"xdg-email", "--utf8"};
    for (const Glib::RefPtr<Gio::File> &file : files) {
        argv.push_back("--attach");
        argv.push_back(path_of(file));
    }
    spawn_process(argv);
}

std::vector<std::pair<std::string, std::string>> parse_kde_connect_devices(const std::string &output) {
    std::vector<std::pair<std::string, std::string>> devices;
    size_t start = 0;
    // With "<=" the last line is read even without a newline at its end. After a final newline,
    // start equals the size, substr() gives an empty line, and that is skipped; the next start is
    // past the size and ends the loop.
    while (start <= output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        // g_strstrip() trims in place and returns the pointer it was given, so the copy can be
        // freed through the result.
        gchar *trimmed = g_strstrip(g_strdup(output.substr(start, end - start).c_str()));
        const std::string line = trimmed;
        g_free(trimmed);
        // Only the first space divides the line: "abc123 My Phone" gives the id "abc123" and the
        // name "My Phone".
        const size_t space = line.find(' ');
        if (!line.empty() && space != std::string::npos)
            devices.emplace_back(line.substr(0, space), line.substr(space + 1));
        start = end + 1;
    }
    return devices;
}

void share_by_kde_connect(const FileList &files) {
    gchar *standard_output = nullptr;
    GError *error = nullptr;
    const std::string command = printf_text("%s --list-available --id-name-only", "kdeconnect-cli");
    // This blocks until the command has ended. Its exit status isn't asked for, so a command that
    // starts but prints no devices is reported below as no devices found.
    if (!g_spawn_command_line_sync(command.c_str(), &standard_output, nullptr, nullptr, &error)) {
        AppWindow::error_message(printf_text(_("Unable to start KDE Connect: %s"), error->message));
        g_error_free(error);
        return;
    }
    const std::string output = standard_output ? standard_output : "";
    g_free(standard_output);

    const std::vector<std::pair<std::string, std::string>> devices = parse_kde_connect_devices(output);
    if (devices.empty()) {
        AppWindow::error_message(_("No reachable KDE Connect devices were found."));
        return;
    }
    // With a single device there is nothing to choose, so the files go out without a dialog.
    if (devices.size() == 1) {
        send_to_kde_connect(files, devices.front().first);
        return;
    }
    std::vector<std::string> ids, names;
    for (const auto &[id, name] : devices) {
        ids.push_back(id);
        names.push_back(name);
    }
    auto *dialog = new DeviceDialog(ids, names);
    // The list is captured by value because this function has returned long before the user picks
    // a device.
    dialog->signal_device_selected().connect([files](const std::string &id) { send_to_kde_connect(files, id); });
    dialog->show_all();
}

void send_to_kde_connect(const FileList &files, const std::string &device_id) {
    // One process per file: three files start three, none waiting for another.
    for (const Glib::RefPtr<Gio::File> &file : files)
        spawn_process({"kdeconnect-cli", "--share", path_of(file), "--device", device_id});
}

void open_with(const FileList &files) {
    if (files.empty())
        return;
    std::string content_type;
    try {
        // The first file alone decides the type, and the applications offered for it are given the
        // whole list.
        Glib::RefPtr<Gio::FileInfo> info = files.front()->query_info(G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE);
        content_type = info->get_content_type();
    } catch (const Glib::Error &err) {
        // A failed query is only logged: the type stays empty, no applications are looked up, and
        // the default handlers below are used.
        LOG_WARNING("Unable to determine content type: %s", err.what().c_str());
    }
    std::vector<Glib::RefPtr<Gio::AppInfo>> apps;
    if (!content_type.empty())
        apps = DesktopIntegration::get_apps_for_mime_types({content_type});
    if (!apps.empty()) {
        auto *dialog = new AppDialog(std::move(apps), files);
        dialog->show_all();
        return;
    }
    // No application for the type: each file by its default handler, up to the
    // first that fails.
    for (const Glib::RefPtr<Gio::File> &file : files) {
        GError *error = nullptr;
        if (!g_app_info_launch_default_for_uri(file->get_uri().c_str(), nullptr, &error)) {
            AppWindow::error_message(printf_text(_("Unable to open the selected files: %s"), error->message));
            g_error_free(error);
            return;
        }
    }
}

// ---- ShareDialog

ShareDialog::ShareDialog(FileList files)
    : files_(std::move(files)), email_button_(_("_Email..."), true),
      kde_connect_button_(_("Share via _KDE Connect..."), true), open_with_button_(_("Open With..."), true) {
    set_up(*this, _("Share"), 10);
    add_button(Gtk::Stock::CLOSE, Gtk::RESPONSE_CLOSE);
    const int count = static_cast<int>(files_.size());
    // The count selects the plural form and also fills the %d, which is why it was converted to
    // int.
    label_text_ =
        printf_text(g_dngettext(GETTEXT_PACKAGE, "Share %d item using:", "Share %d items using:", count), count);
    get_vbox()->pack_start(*left_label(label_text_), false, false);
    auto *buttons = Gtk::manage(new Gtk::VBox(false, 6));
    buttons->pack_start(email_button_, false, false);
    buttons->pack_start(kde_connect_button_, false, false);
    buttons->pack_start(open_with_button_, false, false);
    get_vbox()->pack_start(*buttons, false, false);

    // The programs are looked up once, when the dialog is built. Open With has no such condition,
    // as it depends on no particular program.
    email_button_.set_sensitive(on_search_path("xdg-email"));
    kde_connect_button_.set_sensitive(on_search_path("kdeconnect-cli"));
    email_button_.signal_clicked().connect([this] { run_action(share_by_email); });
    kde_connect_button_.signal_clicked().connect([this] { run_action(share_by_kde_connect); });
    open_with_button_.signal_clicked().connect([this] { run_action(open_with); });
    // The response id is ignored, since closing the dialog in any way only dismisses it.
    signal_response().connect([this](int) { destroy_later(this); });
}

void ShareDialog::run_action(void (*action)(const FileList &)) {
    // Out of the button's handler: the dialog goes, then the action starts (which
    // may run a nested loop of its own).
    hide();
    Glib::signal_idle().connect_once([this, action] {
        // The copy must come before the delete, because files_ goes with the dialog. The action
        // itself is held by the callback and stays valid afterwards.
        const FileList files = files_;
        delete this;
        action(files);
    });
}

// ---- DeviceDialog

DeviceDialog::DeviceDialog(std::vector<std::string> device_ids, const std::vector<std::string> &device_names)
    : device_ids_(std::move(device_ids)) {
    set_up(*this, _("Share via KDE Connect"), 8);
    add_button(Gtk::Stock::CANCEL, Gtk::RESPONSE_CANCEL);
    add_button(Gtk::Stock::OK, Gtk::RESPONSE_OK);
    get_vbox()->pack_start(*left_label(_("Send to device:")), false, false);
    // Rows are added in the order of the ids, so a row number is also an index into device_ids_.
    for (const std::string &name : device_names)
        chooser_.append_text(name);
    chooser_.set_active(0);
    get_vbox()->pack_start(chooser_, false, false);
}

void DeviceDialog::on_response(int response_id) {
    const int active = chooser_.get_active_row_number();
    // The row is -1 when nothing is selected. Cancelling or closing the window skips the signal
    // and goes straight to the destruction.
    if (response_id == Gtk::RESPONSE_OK && active >= 0 && active < static_cast<int>(device_ids_.size()))
        device_selected_.emit(device_ids_[active]);
    destroy_later(this);
}

// ---- AppDialog

AppDialog::AppDialog(std::vector<Glib::RefPtr<Gio::AppInfo>> apps, FileList files)
    : apps_(std::move(apps)), files_(std::move(files)) {
    set_up(*this, _("Share with Application"), 8);
    add_button(Gtk::Stock::CANCEL, Gtk::RESPONSE_CANCEL);
    add_button(Gtk::Stock::OPEN, Gtk::RESPONSE_OK);
    get_vbox()->pack_start(*left_label(_("Open with:")), false, false);
    // Reads the member, as the parameter has been moved from; row numbers match the indexes of
    // apps_.
    for (const Glib::RefPtr<Gio::AppInfo> &app : apps_)
        chooser_.append_text(app->get_name());
    chooser_.set_active(0);
    get_vbox()->pack_start(chooser_, false, false);
}

void AppDialog::on_response(int response_id) {
    const int active = chooser_.get_active_row_number();
    if (response_id == Gtk::RESPONSE_OK && active >= 0 && active < static_cast<int>(apps_.size())) {
        // The list borrows the GFile pointers from files_, which lives until after the launch, so
        // g_list_free() releases the nodes alone.
        GList *list = nullptr;
        for (const Glib::RefPtr<Gio::File> &file : files_)
            list = g_list_append(list, file->gobj());
        GError *error = nullptr;
        if (!g_app_info_launch(apps_[active]->gobj(), list, nullptr, &error)) {
            AppWindow::error_message(
                printf_text(_("Unable to open with the selected application: %s"), error->message));
            g_error_free(error);
        }
        g_list_free(list);
    }
    destroy_later(this);
}

} // namespace ShareUI
