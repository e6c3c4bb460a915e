/*
 * Describes HEIF, recognises its files by their brand, and resets the orientation on both ways
 * metadata leaves here: with a sniffer's detection and from the reader.
 */
#include "photos/HeifSupport.h"

#include <glib/gi18n-lib.h>

#include "Orientation.h"

PhotosHeifFileFormatProperties::PhotosHeifFileFormatProperties()
    : ListedFileFormatProperties(PhotoFileFormat::HEIF, PhotoFileFormatFlags::NONE, {"heif", "heic", "hif"},
                                 {"image/heif", "image/heic"}, N_("HEIF")) {}

bool PhotosHeifSniffer::has_signature(const Glib::RefPtr<Gio::File> &file) {
    return is_supported_bmff_with_variants(file,
                                           {"heic", "heix", "hevc", "heim", "heis", "hevm", "hevs", "mif1", "msf1"});
}

std::shared_ptr<DetectedPhotoInformation> PhotosHeifSniffer::claim(std::shared_ptr<DetectedPhotoInformation> detected) {
    if (!detected)
        return nullptr;
    // A loader named "heif/avif" is mapped to AVIF by from_pixbuf_name. The rename has to come
    // before the last test, which would otherwise turn such a file away.
    if (detected->file_format == PhotoFileFormat::AVIF)
        detected->file_format = PhotoFileFormat::HEIF;
    if (detected->metadata)
        detected->metadata->set_orientation(Orientation::TOP_LEFT);
    // A file detected as anything else, a JPEG for instance, is not claimed.
    return detected->file_format == PhotoFileFormat::HEIF ? detected : nullptr;
}

std::shared_ptr<PhotoMetadata> PhotosHeifReader::read_metadata() {
    std::shared_ptr<PhotoMetadata> metadata = GdkReader::read_metadata();
    metadata->set_orientation(Orientation::TOP_LEFT);
    return metadata;
}
