/*
 * Describes JPEG XL and recognises its files in either of the two forms they come in.
 */
#include "photos/JpegXLSupport.h"

#include <glib/gi18n-lib.h>

PhotosJpegXLFileFormatProperties::PhotosJpegXLFileFormatProperties()
    : ListedFileFormatProperties(PhotoFileFormat::JPEGXL, PhotoFileFormatFlags::NONE, {"jxl", "jpegxl"}, {"image/jxl"},
                                 N_("JPEG XL")) {}

bool PhotosJpegXLSniffer::is_jpegxl_file(const Glib::RefPtr<Gio::File> &file) {
    static constexpr uint8_t codestream[] = {0xFF, 0x0A};
    static constexpr uint8_t container[] = {0x00, 0x00, 0x00, 0x0C, 0x4A, 0x58, 0x4C, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
    // The two forms begin differently, so one match is enough; the container is looked for only
    // when the codestream test fails.
    return has_magic(file, codestream, sizeof codestream) || has_magic(file, container, sizeof container);
}
