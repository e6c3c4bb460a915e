// The direct unit: the photo collection of the one file that direct mode shows.
// The file is named before the unit starts; the collection comes with single-file
// viewing, and until then starting and stopping do nothing.
#pragma once

#include <giomm/file.h>

namespace direct {

void preconfigure(const Glib::RefPtr<Gio::File> &initial_file);
// The file named by preconfigure (which must have run).
Glib::RefPtr<Gio::File> get_initial_file();
void init();
void terminate();

} // namespace direct
