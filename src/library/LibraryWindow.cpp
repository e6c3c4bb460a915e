#include "library/LibraryWindow.h"

#include "Application.h"
#include "Debug.h"

static constexpr const char LOG_PREFIX[] = "LibraryWindow";

std::unique_ptr<LibraryWindow> LibraryWindow::create(const ProgressMonitor &monitor) {
    std::unique_ptr<LibraryWindow> window(new LibraryWindow());
    set_instance(window.get());
    if (monitor)
        monitor(1, 1);
    return window;
}

LibraryWindow::LibraryWindow() {
    set_title("Orvantello");
    set_default_size(1024, 768);
}

LibraryWindow::~LibraryWindow() = default;

LibraryWindow *LibraryWindow::get_app() {
    return dynamic_cast<LibraryWindow *>(AppWindow::get_instance());
}

bool LibraryWindow::is_mount_uri_supported(const std::string &uri) {
    for (const char *scheme : {"gphoto2:", "disk:", "file:"}) {
        if (uri.rfind(scheme, 0) == 0)
            return true;
    }
    return false;
}

void LibraryWindow::mounted_camera_shell_notification(const std::string &uri, bool at_startup) {
    LOG_MESSAGE("Camera mount %s%s is not handled: cameras are not supported yet", uri.c_str(),
                at_startup ? " (named at start-up)" : "");
}

bool LibraryWindow::on_delete_event(GdkEventAny *) {
    // The window stays until the run mode drops it; closing ends the main loop.
    Application::get_instance()->exit();
    return true;
}
