// Library backups and the safe file operations of the backup code.
#pragma once

#include <giomm/file.h>

#include <optional>
#include <string>

class Backup {
public:
    // Copies source to destination through a ".tmp" file beside the destination
    // that is moved into place, so the destination is only ever replaced whole.
    // On failure the temporary file is gone, error_message holds why and the result
    // is false; on success error_message is empty.
    static bool copy_file(const Glib::RefPtr<Gio::File> &source, const Glib::RefPtr<Gio::File> &destination,
                          std::optional<std::string> &error_message);
};
