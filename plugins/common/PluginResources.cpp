/*
 * Loads a module's icon with GdkPixbuf and hands it back as a one-entry list.
 */
#include "PluginResources.h"

#include "Debug.h"

namespace orvplugin {

namespace {

constexpr const char LOG_PREFIX[] = "Resources";

} // namespace

std::vector<Glib::RefPtr<Gdk::Pixbuf>> resources_load_icon_set(const Glib::RefPtr<Gio::File> &icon_file) {
    if (!icon_file)
        return {};
    Glib::RefPtr<Gdk::Pixbuf> icon;
    GError *error = nullptr;
    const std::string path = icon_file->get_path();
    // The loader returns a new reference, which Glib::wrap takes over, so no unref is needed here.
    // On failure icon stays null and is still returned as the entry.
    if (GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error))
        icon = Glib::wrap(pixbuf);
    else {
        // Not fatal: the About box then shows no logo.
        LOG_WARNING("couldn't load icon set from %s.", path.c_str());
        g_clear_error(&error);
    }
    return {icon};
}

} // namespace orvplugin
