#include "photos/JfifSupport.h"

#include <giomm/datainputstream.h>
#include <giomm/fileinputstream.h>
#include <glib/gi18n-lib.h>

#include "Debug.h"
#include "photos/PhotoMetadata.h"

static constexpr const char LOG_PREFIX[] = "JfifSupport";

namespace jpeg_marker {
uint8_t get_byte(JpegMarker marker) {
    return static_cast<uint8_t>(marker);
}
} // namespace jpeg_marker

namespace jpeg {

int read_marker(const Glib::RefPtr<Gio::InputStream> &stream, uint8_t &marker) {
    CHECK_OR_RETURN_VAL(stream, -1);
    Glib::RefPtr<Gio::DataInputStream> dins = Gio::DataInputStream::create(stream);
    dins->set_byte_order(Gio::DATA_STREAM_BYTE_ORDER_BIG_ENDIAN);
    // The data stream must not close the caller's stream when it goes.
    dins->set_close_base_stream(false);

    if (dins->read_byte() != 0xFF) {
        marker = 0;
        return -1;
    }
    const uint8_t byte = dins->read_byte();
    if (byte == jpeg_marker::get_byte(JpegMarker::SOI) || byte == jpeg_marker::get_byte(JpegMarker::EOI)) {
        marker = byte;
        return 0;
    }
    const guint16 length = dins->read_uint16();
    if (length < 2) {
        LOG_DEBUG("Invalid length %Xh at ofs %liXh", static_cast<unsigned>(length),
                  static_cast<long>(g_seekable_tell(G_SEEKABLE(dins->gobj())) - 2));
        marker = byte;
        return -1;
    }
    marker = byte;
    return static_cast<int>(length) - 2;
}

bool is_jpeg(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, false);
    Glib::RefPtr<Gio::FileInputStream> stream = file->read();
    uint8_t marker = 0;
    const int length = read_marker(stream, marker);
    return marker == jpeg_marker::get_byte(JpegMarker::SOI) && length == 0;
}

} // namespace jpeg

JfifFileFormatProperties::JfifFileFormatProperties()
    : ListedFileFormatProperties(PhotoFileFormat::JFIF, PhotoFileFormatFlags::NONE, {"jpg", "jpeg", "jpe"},
                                 {"image/jpeg"}, N_("JPEG")) {}

JfifFileFormatProperties *JfifFileFormatProperties::get_instance() {
    static auto *instance = new JfifFileFormatProperties();
    return instance;
}

JfifFileFormatDriver *JfifFileFormatDriver::get_instance() {
    static auto *instance = new JfifFileFormatDriver();
    return instance;
}

PhotoFileFormatProperties *JfifFileFormatDriver::get_properties() const {
    return JfifFileFormatProperties::get_instance();
}

std::shared_ptr<PhotoFileReader> JfifFileFormatDriver::create_reader(const std::string &filepath) const {
    return JfifReader::create(filepath);
}

std::shared_ptr<PhotoMetadata> JfifFileFormatDriver::create_metadata() const {
    return PhotoMetadata::create();
}

std::shared_ptr<PhotoFileWriter> JfifFileFormatDriver::create_writer(const std::string &filepath) const {
    return JfifWriter::create(filepath);
}

std::shared_ptr<PhotoFileMetadataWriter>
JfifFileFormatDriver::create_metadata_writer(const std::string &filepath) const {
    return JfifMetadataWriter::create(filepath);
}

std::shared_ptr<PhotoFileSniffer> JfifFileFormatDriver::create_sniffer(const Glib::RefPtr<Gio::File> &file,
                                                                       PhotoFileSnifferOptions options) const {
    return JfifSniffer::create(file, options);
}

std::shared_ptr<JfifSniffer> JfifSniffer::create(const Glib::RefPtr<Gio::File> &file, PhotoFileSnifferOptions options) {
    return std::shared_ptr<JfifSniffer>(new JfifSniffer(file, options));
}

std::shared_ptr<DetectedPhotoInformation> JfifSniffer::sniff() {
    if (!jpeg::is_jpeg(file))
        return nullptr;
    std::shared_ptr<DetectedPhotoInformation> detected = GdkSniffer::sniff();
    return (detected && detected->file_format == PhotoFileFormat::JFIF) ? detected : nullptr;
}

std::shared_ptr<JfifReader> JfifReader::create(const std::string &filepath) {
    return std::shared_ptr<JfifReader>(new JfifReader(filepath));
}

std::shared_ptr<JfifWriter> JfifWriter::create(const std::string &filepath) {
    return std::shared_ptr<JfifWriter>(new JfifWriter(filepath));
}

void JfifWriter::write(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, JpegQuality quality) {
    photos::save_pixbuf(pixbuf, get_filepath(), "jpeg", {{"quality", jpeg_quality::get_pct_text(quality)}});
}

std::shared_ptr<JfifMetadataWriter> JfifMetadataWriter::create(const std::string &filepath) {
    return std::shared_ptr<JfifMetadataWriter>(new JfifMetadataWriter(filepath));
}

void JfifMetadataWriter::write_metadata(PhotoMetadata &metadata) {
    metadata.write_to_file(get_file());
}
