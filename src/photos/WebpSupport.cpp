/*
 * Recognises WebP files by their container header and saves them through gdk-pixbuf, if its loader
 * can write.
 */
#include "photos/WebpSupport.h"

#include <glib/gi18n-lib.h>

#include <array>
#include <cstring>

PhotosWebpFileFormatProperties::PhotosWebpFileFormatProperties()
    : ListedFileFormatProperties(PhotoFileFormat::WEBP, PhotoFileFormatFlags::NONE, {"webp"}, {"image/webp"},
                                 N_("WebP")) {}

bool PhotosWebpSniffer::is_webp_file(const Glib::RefPtr<Gio::File> &file) {
    std::array<uint8_t, 12> start{};
    if (read_leading_bytes(file, start.data(), start.size()) != start.size())
        return false;
    // Both marks are needed, since WAV and AVI files also begin with "RIFF". Bytes 4 to 7 hold a
    // length that varies by file and are skipped.
    return std::memcmp(start.data(), "RIFF", 4) == 0 && std::memcmp(start.data() + 8, "WEBP", 4) == 0;
}

void PhotosWebpWriter::write(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, JpegQuality quality) {
    photos::save_with_quality(pixbuf, get_filepath(), "webp", quality);
}

bool PhotosWebpFileFormatDriver::can_write_image() const {
    return photos::is_pixbuf_format_writable({"webp"});
}
