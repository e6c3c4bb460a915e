// The library window: the main window of library mode. So far it shows no
// sidebar, import queue or thumbnail pages of its own, only its single-photo page
// when asked to; closing it ends the main loop, as for every main window. Main
// thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppWindow.h"
#include "PhotoPage.h"
#include "core/Util.h"

class Event;
class MediaSource;
class Photo;

class LibraryWindow : public AppWindow {
public:
    // The window; the progress callback hears the loading of its contents.
    static std::unique_ptr<LibraryWindow> create(const ProgressMonitor &monitor = nullptr);
    ~LibraryWindow() override;

    // The library window, or none (in direct mode or before it exists).
    static LibraryWindow *get_app();
    // Whether the argument names a camera mount: it begins with "gphoto2:", "disk:"
    // or "file:".
    static bool is_mount_uri_supported(const std::string &uri);

    // A camera mounted (at start-up: named on the command line). Cameras are not
    // handled yet: the mount is logged as such.
    void mounted_camera_shell_notification(const std::string &uri, bool at_startup);

    // Shows the photo in the window's single-photo page, opened from the controller
    // page (the pixbuf, when given, is what that page showed of it).
    void switch_to_photo_page(Page *controller, const std::shared_ptr<Photo> &photo,
                              const Glib::RefPtr<Gdk::Pixbuf> &pixbuf = {});
    // Shows the event's page. There are no event pages yet: nothing is shown.
    void switch_to_event(const std::shared_ptr<Event> &event);
    // Asks for a new album holding the media (none: an empty one). There is no
    // album dialog yet: false, with a warning.
    bool create_album(const std::optional<std::vector<std::shared_ptr<MediaSource>>> &media);
    // Shows or hides the search-filter bar over the current page. The window holds
    // no bar yet: nothing is shown.
    void show_search_bar(bool display);
    LibraryPhotoPage *get_photo_page() const { return photo_page_.get(); }

    // Full screen needs a page, and the window has none yet: nothing happens.
    void on_fullscreen() override;
    std::string get_app_role() override;

private:
    // Made only through AppWindow::create<LibraryWindow>(), which create() calls.
    friend class AppWindow;
    LibraryWindow();

    std::unique_ptr<LibraryPhotoPage> photo_page_;
};
