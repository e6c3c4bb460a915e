/*
 * Reads JPEG markers, describes the format and saves through gdk-pixbuf. is_jpeg opens a file and
 * lets read_marker judge its first bytes; the sniffer's signature test rests on that.
 */
#include "photos/JfifSupport.h"

#include <giomm/datainputstream.h>
#include <giomm/fileinputstream.h>
#include <glib/gi18n-lib.h>

#include "Debug.h"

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
    // Segment lengths are stored high byte first: the bytes 00 10 mean 16.
    dins->set_byte_order(Gio::DATA_STREAM_BYTE_ORDER_BIG_ENDIAN);
    // The data stream must not close the caller's stream when it goes.
    dins->set_close_base_stream(false);

    if (dins->read_byte() != 0xFF) {
        marker = 0;
        return -1;
    }
    const uint8_t byte = dins->read_byte();
    // No length follows these two markers. Reading one would swallow the next marker: in FF D8 FF
    // E0 the "length" would be 65504.
    if (byte == jpeg_marker::get_byte(JpegMarker::SOI) || byte == jpeg_marker::get_byte(JpegMarker::EOI)) {
        marker = byte;
        return 0;
    }
    const guint16 length = dins->read_uint16();
    // The stored length counts its own two bytes, so 2 is an empty segment and 16 means 14 bytes
    // of contents.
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
    // A file that does not begin with 0xFF leaves marker at 0 and fails here.
    return marker == jpeg_marker::get_byte(JpegMarker::SOI) && length == 0;
}

} // namespace jpeg

JfifFileFormatProperties::JfifFileFormatProperties()
    : ListedFileFormatProperties(PhotoFileFormat::JFIF, PhotoFileFormatFlags::NONE, {"jpg", "jpeg", "jpe"},
                                 {"image/jpeg"}, N_("JPEG")) {}

void JfifWriter::write(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, JpegQuality quality) {
    photos::save_pixbuf(pixbuf, get_filepath(), "jpeg", {{"quality", jpeg_quality::get_pct_text(quality)}});
}
