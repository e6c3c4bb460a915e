#include "photos/TiffSupport.h"

#include <giomm/datainputstream.h>
#include <giomm/fileinputstream.h>
#include <glib/gi18n-lib.h>

#include "Debug.h"
#include "photos/PhotoMetadata.h"

static constexpr const char LOG_PREFIX[] = "TiffSupport";

namespace photos {

bool is_tiff(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::Cancellable> &cancellable) {
    CHECK_OR_RETURN_VAL(file, false);
    Glib::RefPtr<Gio::FileInputStream> stream = cancellable ? file->read(cancellable) : file->read();
    Glib::RefPtr<Gio::DataInputStream> dins = Gio::DataInputStream::create(stream);
    dins->set_byte_order(Gio::DATA_STREAM_BYTE_ORDER_BIG_ENDIAN);
    const guint16 order = cancellable ? dins->read_uint16(cancellable) : dins->read_uint16();
    if (order == 0x4949)
        dins->set_byte_order(Gio::DATA_STREAM_BYTE_ORDER_LITTLE_ENDIAN);
    else if (order != 0x4D4D)
        return false;
    const guint16 magic = cancellable ? dins->read_uint16(cancellable) : dins->read_uint16();
    return magic == 42;
}

} // namespace photos

PhotosTiffFileFormatProperties::PhotosTiffFileFormatProperties()
    : ListedFileFormatProperties(PhotoFileFormat::TIFF, PhotoFileFormatFlags::NONE, {"tif", "tiff"}, {"image/tiff"},
                                 N_("TIFF")) {}

PhotosTiffFileFormatProperties *PhotosTiffFileFormatProperties::get_instance() {
    static auto *instance = new PhotosTiffFileFormatProperties();
    return instance;
}

PhotosTiffFileFormatDriver *PhotosTiffFileFormatDriver::get_instance() {
    static auto *instance = new PhotosTiffFileFormatDriver();
    return instance;
}

PhotoFileFormatProperties *PhotosTiffFileFormatDriver::get_properties() const {
    return PhotosTiffFileFormatProperties::get_instance();
}

std::shared_ptr<PhotoFileReader> PhotosTiffFileFormatDriver::create_reader(const std::string &filepath) const {
    return PhotosTiffReader::create(filepath);
}

std::shared_ptr<PhotoMetadata> PhotosTiffFileFormatDriver::create_metadata() const {
    return PhotoMetadata::create();
}

std::shared_ptr<PhotoFileWriter> PhotosTiffFileFormatDriver::create_writer(const std::string &filepath) const {
    return PhotosTiffWriter::create(filepath);
}

std::shared_ptr<PhotoFileMetadataWriter>
PhotosTiffFileFormatDriver::create_metadata_writer(const std::string &filepath) const {
    return PhotosTiffMetadataWriter::create(filepath);
}

std::shared_ptr<PhotoFileSniffer> PhotosTiffFileFormatDriver::create_sniffer(const Glib::RefPtr<Gio::File> &file,
                                                                             PhotoFileSnifferOptions options) const {
    return PhotosTiffSniffer::create(file, options);
}

std::shared_ptr<PhotosTiffSniffer> PhotosTiffSniffer::create(const Glib::RefPtr<Gio::File> &file,
                                                             PhotoFileSnifferOptions options) {
    return std::shared_ptr<PhotosTiffSniffer>(new PhotosTiffSniffer(file, options));
}

std::shared_ptr<DetectedPhotoInformation> PhotosTiffSniffer::sniff() {
    if (!photos::is_tiff(file))
        return nullptr;
    std::shared_ptr<DetectedPhotoInformation> detected = GdkSniffer::sniff();
    return (detected && detected->file_format == PhotoFileFormat::TIFF) ? detected : nullptr;
}

std::shared_ptr<PhotosTiffReader> PhotosTiffReader::create(const std::string &filepath) {
    return std::shared_ptr<PhotosTiffReader>(new PhotosTiffReader(filepath));
}

std::shared_ptr<PhotosTiffWriter> PhotosTiffWriter::create(const std::string &filepath) {
    return std::shared_ptr<PhotosTiffWriter>(new PhotosTiffWriter(filepath));
}

void PhotosTiffWriter::write(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, JpegQuality /*quality*/) {
    photos::save_pixbuf(pixbuf, get_filepath(), "tiff", {{"compression", "5"}});
}

std::shared_ptr<PhotosTiffMetadataWriter> PhotosTiffMetadataWriter::create(const std::string &filepath) {
    return std::shared_ptr<PhotosTiffMetadataWriter>(new PhotosTiffMetadataWriter(filepath));
}

void PhotosTiffMetadataWriter::write_metadata(PhotoMetadata &metadata) {
    metadata.write_to_file(get_file());
}
