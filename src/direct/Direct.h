// The direct unit: the photo collection of the one file that direct mode shows
// and of its folder. The file is named before the unit starts; starting makes
// direct_photo_global for it.
#pragma once

#include <giomm/file.h>

namespace direct {

void preconfigure(const Glib::RefPtr<Gio::File> &initial_file);
// The file named by preconfigure (which must have run).
Glib::RefPtr<Gio::File> get_initial_file();
void init();
void terminate();

} // namespace direct
