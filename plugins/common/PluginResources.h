// The icon sets the modules show in their About boxes, read from a file that
// lies beside the module.
#pragma once

#include <gdkmm/pixbuf.h>
#include <giomm/file.h>

#include <vector>

namespace orvplugin {

// No icons without a file; otherwise exactly one entry, the file's image, or an
// empty entry (after a warning) when it cannot be read.
std::vector<Glib::RefPtr<Gdk::Pixbuf>> resources_load_icon_set(const Glib::RefPtr<Gio::File> &icon_file);

} // namespace orvplugin
