// The library window. So far it is an empty top-level window titled "Orvantello"
// whose closing ends the main loop: its pages, sidebar and import queue come
// later. Main thread only.
#pragma once

#include <gtkmm/window.h>

#include <memory>
#include <string>

#include "AppWindow.h"
#include "core/Util.h"

class LibraryWindow : public Gtk::Window, public AppWindow {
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

protected:
    bool on_delete_event(GdkEventAny *event) override;

private:
    LibraryWindow();
};
