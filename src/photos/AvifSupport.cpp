/*
 * Names the AVIF format, recognises its files by brand and saves through whichever gdk-pixbuf
 * loader handles it, looking that loader up again for each write.
 */
#include "photos/AvifSupport.h"

#include <glib/gi18n-lib.h>

namespace {
// Order matters: the first name with an installed loader is used, for saving and for the question
// whether saving works.
const std::vector<std::string> AVIF_LOADERS = {"avif", "heif/avif"};
} // namespace

PhotosAvifFileFormatProperties::PhotosAvifFileFormatProperties()
    : ListedFileFormatProperties(PhotoFileFormat::AVIF, PhotoFileFormatFlags::NONE, {"avif"}, {"image/avif"},
                                 N_("AVIF")) {}

bool PhotosAvifSniffer::has_signature(const Glib::RefPtr<Gio::File> &file) {
    return is_supported_bmff_with_variants(file, {"avif", "avis"});
}

void PhotosAvifWriter::write(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, JpegQuality quality) {
    const std::optional<std::string> loader = photos::find_pixbuf_format_name(AVIF_LOADERS);
    photos::save_with_quality(pixbuf, get_filepath(), loader.value_or("avif"), quality);
}

bool PhotosAvifFileFormatDriver::can_write_image() const {
    return photos::is_pixbuf_format_writable(AVIF_LOADERS);
}
