#include "photos/GifSupport.h"

#include <glib/gi18n-lib.h>

#include "Debug.h"
#include "photos/PhotoMetadata.h"

static constexpr const char LOG_PREFIX[] = "GifSupport";

PhotosGifFileFormatProperties::PhotosGifFileFormatProperties()
    : ListedFileFormatProperties(PhotoFileFormat::GIF, PhotoFileFormatFlags::NONE, {"gif"}, {"image/gif"}, N_("GIF")) {}

PhotosGifFileFormatProperties *PhotosGifFileFormatProperties::get_instance() {
    static auto *instance = new PhotosGifFileFormatProperties();
    return instance;
}

PhotosGifFileFormatDriver *PhotosGifFileFormatDriver::get_instance() {
    static auto *instance = new PhotosGifFileFormatDriver();
    return instance;
}

PhotoFileFormatProperties *PhotosGifFileFormatDriver::get_properties() const {
    return PhotosGifFileFormatProperties::get_instance();
}

std::shared_ptr<PhotoFileReader> PhotosGifFileFormatDriver::create_reader(const std::string &filepath) const {
    return PhotosGifReader::create(filepath);
}

std::shared_ptr<PhotoMetadata> PhotosGifFileFormatDriver::create_metadata() const {
    return PhotoMetadata::create();
}

bool PhotosGifFileFormatDriver::can_write_image() const {
    return false;
}

bool PhotosGifFileFormatDriver::can_write_metadata() const {
    return true;
}

std::shared_ptr<PhotoFileWriter> PhotosGifFileFormatDriver::create_writer(const std::string & /*filepath*/) const {
    return nullptr;
}

std::shared_ptr<PhotoFileMetadataWriter>
PhotosGifFileFormatDriver::create_metadata_writer(const std::string &filepath) const {
    return PhotosGifMetadataWriter::create(filepath);
}

std::shared_ptr<PhotoFileSniffer> PhotosGifFileFormatDriver::create_sniffer(const Glib::RefPtr<Gio::File> &file,
                                                                            PhotoFileSnifferOptions options) const {
    return PhotosGifSniffer::create(file, options);
}

std::shared_ptr<PhotosGifSniffer> PhotosGifSniffer::create(const Glib::RefPtr<Gio::File> &file,
                                                           PhotoFileSnifferOptions options) {
    return std::shared_ptr<PhotosGifSniffer>(new PhotosGifSniffer(file, options));
}

std::shared_ptr<DetectedPhotoInformation> PhotosGifSniffer::sniff() {
    static constexpr uint8_t magic[] = {'G', 'I', 'F', '8'};
    if (!has_magic(file, magic, sizeof magic))
        return nullptr;
    std::shared_ptr<DetectedPhotoInformation> detected = GdkSniffer::sniff();
    return (detected && detected->file_format == PhotoFileFormat::GIF) ? detected : nullptr;
}

std::shared_ptr<PhotosGifReader> PhotosGifReader::create(const std::string &filepath) {
    return std::shared_ptr<PhotosGifReader>(new PhotosGifReader(filepath));
}

std::shared_ptr<PhotosGifMetadataWriter> PhotosGifMetadataWriter::create(const std::string &filepath) {
    return std::shared_ptr<PhotosGifMetadataWriter>(new PhotosGifMetadataWriter(filepath));
}

void PhotosGifMetadataWriter::write_metadata(PhotoMetadata &metadata) {
    metadata.write_to_file(get_file());
}
