/*
 * Supplies GIF's extension, MIME type and translatable name, and tests a file for GIF's magic
 * bytes.
 */
#include "photos/GifSupport.h"

#include <glib/gi18n-lib.h>

PhotosGifFileFormatProperties::PhotosGifFileFormatProperties()
    : ListedFileFormatProperties(PhotoFileFormat::GIF, PhotoFileFormatFlags::NONE, {"gif"}, {"image/gif"}, N_("GIF")) {}

bool PhotosGifSniffer::has_signature(const Glib::RefPtr<Gio::File> &file) {
    // GIF87a and GIF89a share these bytes, so both pass.
    static constexpr uint8_t magic[] = {'G', 'I', 'F', '8'};
    return has_magic(file, magic, sizeof magic);
}
