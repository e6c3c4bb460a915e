// Placing files in the library folder.
//
// Only the copy of a library file stands here so far, and it places the copy
// beside the file under a unique name: the dated folders below the library folder
// and the lower-case setting are not built yet.
#pragma once

#include <giomm/file.h>

namespace LibraryFiles {

// Copies the file to a new, unique name beside it ("name_1.ext", "name_2.ext" ...),
// overwriting the claimed name and copying every file attribute; with blacklist,
// the library monitor ignores the copy while it is written. progress hears the
// copy's progress. Gives the copy; GIO's errors are thrown, and a name that cannot
// be claimed throws "Unable to generate unique pathname for destination".
Glib::RefPtr<Gio::File> duplicate(const Glib::RefPtr<Gio::File> &file, const Gio::File::SlotFileProgress &progress,
                                  bool blacklist);

} // namespace LibraryFiles
