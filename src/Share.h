// Handing the files of media to other programs: a new e-mail with them attached
// ("xdg-email"), a device of KDE Connect ("kdeconnect-cli"), or another installed
// application. Nothing is exported or copied: the media's own files go out.
#pragma once

#include <giomm/appinfo.h>
#include <giomm/file.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/dialog.h>

#include <string>
#include <utility>
#include <vector>

#include "MediaDataRepresentation.h"

namespace ShareUI {

using FileList = std::vector<Glib::RefPtr<Gio::File>>;

// The share dialog for the files of the media, in their order; nothing when empty.
void share(const MediaSourceList &media);
void share_by_email(const FileList &files);
void share_by_kde_connect(const FileList &files);
void send_to_kde_connect(const FileList &files, const std::string &device_id);
void open_with(const FileList &files);
// Starts the program without waiting; a start failure is shown.
void spawn_process(const std::vector<std::string> &argv);

// The devices of "kdeconnect-cli --list-available --id-name-only" output, as (id,
// name), in order: lines trimmed, empty lines and lines without a space skipped, the
// id before the first space, the name after it.
std::vector<std::pair<std::string, std::string>> parse_kde_connect_devices(const std::string &output);

// The three ways to share; each button destroys the dialog first.
class ShareDialog : public Gtk::Dialog {
public:
    explicit ShareDialog(FileList files);

    Gtk::Button &get_email_button() { return email_button_; }
    Gtk::Button &get_kde_connect_button() { return kde_connect_button_; }
    Gtk::Button &get_open_with_button() { return open_with_button_; }
    const std::string &get_label_text() const { return label_text_; }

private:
    void run_action(void (*action)(const FileList &));

    FileList files_;
    std::string label_text_;
    Gtk::Button email_button_;
    Gtk::Button kde_connect_button_;
    Gtk::Button open_with_button_;
};

// Chooses one of several KDE Connect devices.
class DeviceDialog : public Gtk::Dialog {
public:
    DeviceDialog(std::vector<std::string> device_ids, const std::vector<std::string> &device_names);

    // Emitted with the chosen id when the user confirms.
    sigc::signal<void, std::string> &signal_device_selected() { return device_selected_; }
    Gtk::ComboBoxText &get_chooser() { return chooser_; }

protected:
    void on_response(int response_id) override;

private:
    std::vector<std::string> device_ids_;
    Gtk::ComboBoxText chooser_;
    sigc::signal<void, std::string> device_selected_;
};

// Chooses the application that opens the files.
class AppDialog : public Gtk::Dialog {
public:
    AppDialog(std::vector<Glib::RefPtr<Gio::AppInfo>> apps, FileList files);

    Gtk::ComboBoxText &get_chooser() { return chooser_; }

protected:
    void on_response(int response_id) override;

private:
    std::vector<Glib::RefPtr<Gio::AppInfo>> apps_;
    FileList files_;
    Gtk::ComboBoxText chooser_;
};

} // namespace ShareUI
