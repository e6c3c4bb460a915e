#include "library/LibraryViewHost.h"

#include <glib.h>

#include "library/LibraryWindow.h"

std::shared_ptr<LibraryViewHost> LibraryViewHost::create(const std::shared_ptr<VespPluggable> &pluggable) {
    if (!pluggable) {
        g_return_if_fail_warning(nullptr, G_STRFUNC, "VESP_IS_PLUGGABLE (pluggable)");
        return nullptr;
    }
    return std::shared_ptr<LibraryViewHost>(new LibraryViewHost(pluggable));
}

LibraryViewHost::LibraryViewHost(const std::shared_ptr<VespPluggable> &pluggable)
    : PluginsStandardHostInterface(pluggable, "views") {}

LibraryViewHost::~LibraryViewHost() = default;

void LibraryViewHost::open_photo(int64_t photo_id) {
    if (LibraryWindow *window = LibraryWindow::get_app())
        window->open_photo_by_id(photo_id);
}
