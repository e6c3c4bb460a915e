// Direct mode's page and window. DirectPhotoPage is the editing host page over
// the photos of one folder (direct_photo_global, in file-name order): it steps
// through them, saves edits over the photo's own file or through Save As into
// another file and format, and asks before unsaved edits are lost. DirectWindow
// is the main window of the mode: the page with its menu bar and toolbar, a
// title that shows the file and whether it has unsaved edits, Escape to quit,
// and its size and maximised state kept in the settings.
#pragma once

#include <giomm/file.h>
#include <gtkmm/box.h>

#include <memory>
#include <string>
#include <vector>

#include "AppWindow.h"
#include "Dimensions.h"
#include "PhotoPage.h"
#include "photos/PhotoFileAdapter.h"
#include "photos/PhotoFileFormat.h"

class DirectPhoto;
class DirectViewCollection;

class DirectPhotoPage : public EditingHostPage {
public:
    // The page for the file; a path that does not exist, is not a regular file
    // or has no supported extension is shown as an error and ends the program
    // with status 1.
    static DirectPhotoPage *create(const Glib::RefPtr<Gio::File> &file);
    ~DirectPhotoPage() override;

    // The file of the photo shown, or none.
    Glib::RefPtr<Gio::File> get_current_file() const;
    // Whether the program may quit: asks about unsaved edits of the photo shown.
    bool check_quit();

    // The file checks of construction: the message for a file that cannot be
    // shown, or none.
    static std::optional<std::string> check_editable_file(const Glib::RefPtr<Gio::File> &file);
    const std::shared_ptr<DirectViewCollection> &get_view_controller() const { return view_controller_; }
    const Glib::RefPtr<Gio::File> &get_current_save_dir() const { return current_save_dir_; }

    void on_increase_size() override;
    void on_decrease_size() override;

    // The actions Save and Save As.
    void save();
    void save_as();

protected:
    explicit DirectPhotoPage(const Glib::RefPtr<Gio::File> &file);
    void post_init() override;

    void on_realize() override;
    void init_collect_ui_filenames(std::vector<std::string> &ui_filenames) override;
    std::vector<ActionEntry> init_collect_action_entries() override;
    std::vector<std::shared_ptr<InjectionGroup>> init_collect_injection_groups() override;
    void update_actions(int selected_count, int count) override;
    bool on_app_key_pressed(GdkEventKey *event) override;
    bool on_context_buttonpress(GdkEventButton *event) override;
    Gtk::Menu *get_page_context_menu() override;
    void photo_changing(const std::shared_ptr<Photo> &new_photo) override;
    void update_ui(bool missing) override;
    // A file that is there but cannot be read says why, once each time it is shown.
    void notify_photo_backing_missing(const std::shared_ptr<Photo> &photo, bool missing) override;
    bool confirm_replace_photo(const std::shared_ptr<Photo> &old_photo,
                               const std::shared_ptr<Photo> &new_photo) override;

private:
    friend class Page;

    bool check_ok_to_close_photo(const std::shared_ptr<Photo> &photo);
    // Writes the photo shown; false after the error was shown.
    bool save_to(const Glib::RefPtr<Gio::File> &dest, int scale, ScaleConstraint constraint, JpegQuality quality,
                 PhotoFileFormat format, bool copy_unmodified);
    // True when Save As wrote a file.
    bool run_save_as();
    void on_photos_altered(const AlterationMap &map);
    void update_zoom_sensitivity();

    Glib::RefPtr<Gio::File> initial_file_;
    std::shared_ptr<DirectViewCollection> view_controller_;
    Glib::RefPtr<Gio::File> current_save_dir_;
    bool drop_edits_on_close_ = false;
    // The photo shown whose read error was shown; only compared, never used.
    const Photo *read_error_shown_ = nullptr;
    std::vector<sigc::connection> direct_connections_;
};

class DirectWindow : public AppWindow {
public:
    // The window and its page for the file (which is checked first).
    static DirectWindow *create(const Glib::RefPtr<Gio::File> &file);
    ~DirectWindow() override;

    // The application window as a direct window, or none.
    static DirectWindow *get_app();
    DirectPhotoPage *get_direct_page() const;
    // "*name (folder) - Orvantello", the "*" when modified.
    void update_title(const Glib::RefPtr<Gio::File> &file, bool modified);
    static std::string title_for(const Glib::RefPtr<Gio::File> &file, bool modified);

    void on_fullscreen() override;
    std::string get_app_role() override;
    void on_quit() override;

protected:
    explicit DirectWindow(const Glib::RefPtr<Gio::File> &file);
    void post_create();

    bool on_delete_event(GdkEventAny *event) override;
    bool on_key_press_event(GdkEventKey *event) override;

private:
    friend class AppWindow;

    void refresh_title();

    Glib::RefPtr<Gio::File> file_;
    DirectPhotoPage *page_ = nullptr;
    // The page of the last full-screen mode, kept until the next one or the end.
    std::unique_ptr<DirectPhotoPage> fullscreen_page_;
    Gtk::VBox layout_;
    // Set while the window manager closes the window: the quit then ends the
    // program whatever the question's answer, since the window is going.
    bool closing_ = false;
    std::vector<sigc::connection> connections_;
};
