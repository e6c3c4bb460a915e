#include "photos/PngSupport.h"

#include <giomm/fileinputstream.h>
#include <glib/gi18n-lib.h>

#include <array>
#include <cstring>

#include "Debug.h"
#include "photos/PhotoMetadata.h"

static constexpr const char LOG_PREFIX[] = "PngSupport";

PngFileFormatProperties::PngFileFormatProperties()
    : ListedFileFormatProperties(PhotoFileFormat::PNG, PhotoFileFormatFlags::NONE, {"png"}, {"image/png"}, N_("PNG")) {}

PngFileFormatProperties *PngFileFormatProperties::get_instance() {
    static auto *instance = new PngFileFormatProperties();
    return instance;
}

PngFileFormatDriver *PngFileFormatDriver::get_instance() {
    static auto *instance = new PngFileFormatDriver();
    return instance;
}

PhotoFileFormatProperties *PngFileFormatDriver::get_properties() const {
    return PngFileFormatProperties::get_instance();
}

std::shared_ptr<PhotoFileReader> PngFileFormatDriver::create_reader(const std::string &filepath) const {
    return PngReader::create(filepath);
}

std::shared_ptr<PhotoMetadata> PngFileFormatDriver::create_metadata() const {
    return PhotoMetadata::create();
}

std::shared_ptr<PhotoFileWriter> PngFileFormatDriver::create_writer(const std::string &filepath) const {
    return PngWriter::create(filepath);
}

std::shared_ptr<PhotoFileMetadataWriter>
PngFileFormatDriver::create_metadata_writer(const std::string &filepath) const {
    return PngMetadataWriter::create(filepath);
}

std::shared_ptr<PhotoFileSniffer> PngFileFormatDriver::create_sniffer(const Glib::RefPtr<Gio::File> &file,
                                                                      PhotoFileSnifferOptions options) const {
    return PngSniffer::create(file, options);
}

std::shared_ptr<PngSniffer> PngSniffer::create(const Glib::RefPtr<Gio::File> &file, PhotoFileSnifferOptions options) {
    return std::shared_ptr<PngSniffer>(new PngSniffer(file, options));
}

bool PngSniffer::is_png_file(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, false);
    static constexpr std::array<uint8_t, 8> signature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // A shorter file leaves zeros in the buffer, which never match.
    std::array<uint8_t, 8> buffer{};
    Glib::RefPtr<Gio::FileInputStream> stream = file->read();
    stream->read(buffer.data(), buffer.size());
    stream->close();
    return buffer == signature;
}

std::shared_ptr<DetectedPhotoInformation> PngSniffer::sniff() {
    if (!is_png_file(file))
        return nullptr;
    std::shared_ptr<DetectedPhotoInformation> detected = GdkSniffer::sniff();
    return (detected && detected->file_format == PhotoFileFormat::PNG) ? detected : nullptr;
}

std::shared_ptr<PngReader> PngReader::create(const std::string &filepath) {
    return std::shared_ptr<PngReader>(new PngReader(filepath));
}

Glib::RefPtr<Gdk::Pixbuf> PngReader::scaled_read(Dimensions full, Dimensions scaled) {
    const bool huge = full.width > 9999 || full.height > 9999;
    const bool tiny = scaled.width < 100 || scaled.height < 100;
    if (huge && tiny) {
        const Dimensions intermediate = full.get_scaled_by_constraint(1000, ScaleConstraint::DIMENSIONS);
        Glib::RefPtr<Gdk::Pixbuf> pixbuf =
            Gdk::Pixbuf::create_from_file(get_filepath(), intermediate.width, intermediate.height, false);
        CHECK_OR_RETURN_VAL(pixbuf, pixbuf);
        return pixbuf->scale_simple(scaled.width, scaled.height, Gdk::INTERP_HYPER);
    }
    return GdkReader::scaled_read(full, scaled);
}

std::shared_ptr<PngWriter> PngWriter::create(const std::string &filepath) {
    return std::shared_ptr<PngWriter>(new PngWriter(filepath));
}

void PngWriter::write(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, JpegQuality /*quality*/) {
    photos::save_pixbuf(pixbuf, get_filepath(), "png", {{"compression", "9"}});
}

std::shared_ptr<PngMetadataWriter> PngMetadataWriter::create(const std::string &filepath) {
    return std::shared_ptr<PngMetadataWriter>(new PngMetadataWriter(filepath));
}

void PngMetadataWriter::write_metadata(PhotoMetadata &metadata) {
    metadata.write_to_file(get_file());
}
