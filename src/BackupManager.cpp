#include "BackupManager.h"

#include <glib/gi18n-lib.h>
#include <glib/gstdio.h>

namespace {

void remove_quietly(const std::string &path) {
    if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
        g_remove(path.c_str());
}

} // namespace

bool Backup::copy_file(const Glib::RefPtr<Gio::File> &source, const Glib::RefPtr<Gio::File> &destination,
                       std::optional<std::string> &error_message) {
    error_message.reset();
    const std::string dest_path = destination ? destination->get_path() : std::string();
    if (!source || dest_path.empty()) {
        error_message = _("Destination is not a local file");
        return false;
    }

    const std::string tmp_path = dest_path + ".tmp";
    remove_quietly(tmp_path);
    try {
        source->copy(Gio::File::create_for_path(tmp_path), Gio::FILE_COPY_OVERWRITE);
    } catch (const Glib::Error &err) {
        remove_quietly(tmp_path);
        error_message = err.what();
        return false;
    }

    // rename() replaces the destination atomically; a failure leaves it untouched.
    if (g_rename(tmp_path.c_str(), dest_path.c_str()) != 0) {
        remove_quietly(tmp_path);
        error_message = _("Unable to move the temporary file into place");
        return false;
    }
    return true;
}
