#include "LibraryFiles.h"

#include <gio/gio.h>
#include <giomm/error.h>
#include <giomm/fileinfo.h>

#include "LibraryMonitor.h"
#include "util/File.h"

namespace LibraryFiles {

Glib::RefPtr<Gio::File> duplicate(const Glib::RefPtr<Gio::File> &file, const Gio::File::SlotFileProgress &progress,
                                  bool blacklist) {
    // A name is claimed beside the file only for a file that is there: a missing
    // one would have its own name claimed.
    file->query_info(G_FILE_ATTRIBUTE_STANDARD_TYPE);
    bool collision = false;
    Glib::RefPtr<Gio::File> dest = generate_unique_file(file->get_parent(), file->get_basename(), collision);
    if (!dest)
        throw Gio::Error(Gio::Error::FAILED, "Unable to generate unique pathname for destination");

    if (blacklist)
        LibraryMonitor::blacklist_file(dest, "LibraryFiles.duplicate");
    try {
        const Gio::FileCopyFlags flags = Gio::FILE_COPY_OVERWRITE | Gio::FILE_COPY_ALL_METADATA;
        if (progress)
            file->copy(dest, progress, flags);
        else
            file->copy(dest, flags);
    } catch (...) {
        if (blacklist)
            LibraryMonitor::unblacklist_file(dest);
        throw;
    }
    if (blacklist)
        LibraryMonitor::unblacklist_file(dest);
    return dest;
}

} // namespace LibraryFiles
