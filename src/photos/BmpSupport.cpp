#include "photos/BmpSupport.h"

#include <glib/gi18n-lib.h>

#include "Debug.h"
#include "photos/PhotoMetadata.h"

static constexpr const char LOG_PREFIX[] = "BmpSupport";

PhotosBmpFileFormatProperties::PhotosBmpFileFormatProperties()
    : ListedFileFormatProperties(PhotoFileFormat::BMP, PhotoFileFormatFlags::NONE, {"bmp", "dib"},
                                 {"image/bmp", "image/x-bmp", "image/x-ms-bmp"}, N_("BMP")) {}

PhotosBmpFileFormatProperties *PhotosBmpFileFormatProperties::get_instance() {
    static auto *instance = new PhotosBmpFileFormatProperties();
    return instance;
}

PhotosBmpFileFormatDriver *PhotosBmpFileFormatDriver::get_instance() {
    static auto *instance = new PhotosBmpFileFormatDriver();
    return instance;
}

PhotoFileFormatProperties *PhotosBmpFileFormatDriver::get_properties() const {
    return PhotosBmpFileFormatProperties::get_instance();
}

std::shared_ptr<PhotoFileReader> PhotosBmpFileFormatDriver::create_reader(const std::string &filepath) const {
    return PhotosBmpReader::create(filepath);
}

std::shared_ptr<PhotoMetadata> PhotosBmpFileFormatDriver::create_metadata() const {
    return PhotoMetadata::create();
}

// Asked afresh on every call.
bool PhotosBmpFileFormatDriver::can_write_image() const {
    return photos::is_pixbuf_format_writable({"bmp"});
}

bool PhotosBmpFileFormatDriver::can_write_metadata() const {
    return false;
}

std::shared_ptr<PhotoFileWriter> PhotosBmpFileFormatDriver::create_writer(const std::string &filepath) const {
    return PhotosBmpWriter::create(filepath);
}

std::shared_ptr<PhotoFileMetadataWriter>
PhotosBmpFileFormatDriver::create_metadata_writer(const std::string &filepath) const {
    return PhotosBmpMetadataWriter::create(filepath);
}

std::shared_ptr<PhotoFileSniffer> PhotosBmpFileFormatDriver::create_sniffer(const Glib::RefPtr<Gio::File> &file,
                                                                            PhotoFileSnifferOptions options) const {
    return PhotosBmpSniffer::create(file, options);
}

std::shared_ptr<PhotosBmpSniffer> PhotosBmpSniffer::create(const Glib::RefPtr<Gio::File> &file,
                                                           PhotoFileSnifferOptions options) {
    return std::shared_ptr<PhotosBmpSniffer>(new PhotosBmpSniffer(file, options));
}

std::shared_ptr<DetectedPhotoInformation> PhotosBmpSniffer::sniff() {
    static constexpr uint8_t magic[] = {'B', 'M'};
    if (!has_magic(file, magic, sizeof magic))
        return nullptr;
    std::shared_ptr<DetectedPhotoInformation> detected = GdkSniffer::sniff();
    return (detected && detected->file_format == PhotoFileFormat::BMP) ? detected : nullptr;
}

std::shared_ptr<PhotosBmpReader> PhotosBmpReader::create(const std::string &filepath) {
    return std::shared_ptr<PhotosBmpReader>(new PhotosBmpReader(filepath));
}

std::shared_ptr<PhotosBmpWriter> PhotosBmpWriter::create(const std::string &filepath) {
    return std::shared_ptr<PhotosBmpWriter>(new PhotosBmpWriter(filepath));
}

void PhotosBmpWriter::write(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, JpegQuality /*quality*/) {
    photos::save_pixbuf(pixbuf, get_filepath(), "bmp", {});
}

std::shared_ptr<PhotosBmpMetadataWriter> PhotosBmpMetadataWriter::create(const std::string &filepath) {
    return std::shared_ptr<PhotosBmpMetadataWriter>(new PhotosBmpMetadataWriter(filepath));
}

void PhotosBmpMetadataWriter::write_metadata(PhotoMetadata & /*metadata*/) {
    gchar *msg =
        g_strdup_printf("File format %s metadata is read-only", photo_file_format::get_name(get_file_format()));
    const Glib::ustring text = msg;
    g_free(msg);
    throw PhotoFormatError(PhotoFormatError::READ_ONLY, text);
}
