#include "library/LibraryWindow.h"

#include <glib/gi18n-lib.h>

#include "Debug.h"
#include "Event.h"

static constexpr const char LOG_PREFIX[] = "LibraryWindow";

std::unique_ptr<LibraryWindow> LibraryWindow::create(const ProgressMonitor &monitor) {
    std::unique_ptr<LibraryWindow> window(AppWindow::create<LibraryWindow>());
    if (monitor)
        monitor(1, 1);
    return window;
}

LibraryWindow::LibraryWindow() : AppWindow(Kind::LIBRARY) {}

LibraryWindow::~LibraryWindow() {
    if (photo_page_ && get_current_page() == photo_page_.get())
        clear_current_page();
}

void LibraryWindow::switch_to_photo_page(Page *controller, const std::shared_ptr<Photo> &photo,
                                         const Glib::RefPtr<Gdk::Pixbuf> &) {
    CHECK_OR_RETURN(photo != nullptr);
    if (!photo_page_)
        photo_page_.reset(Page::create<LibraryPhotoPage>());
    photo_page_->display_for_collection(controller, photo);
    if (get_current_page() != photo_page_.get())
        set_current_page(photo_page_.get());
}

void LibraryWindow::switch_to_event(const std::shared_ptr<Event> &event) {
    CHECK_OR_RETURN(event != nullptr);
    LOG_DEBUG("No event page to show %s", event->to_string().c_str());
}

bool LibraryWindow::create_album(const std::optional<std::vector<std::shared_ptr<MediaSource>>> &) {
    LOG_WARNING("Making albums is not available yet");
    return false;
}

void LibraryWindow::show_search_bar(bool) {}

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

void LibraryWindow::on_fullscreen() {}

std::string LibraryWindow::get_app_role() {
    return _("Photo Manager");
}
