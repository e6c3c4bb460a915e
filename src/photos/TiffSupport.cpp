/*
 * Tells TIFF files by their four-byte header and saves pixbufs as TIFF. The header test is a free
 * function, which the sniffer calls without a cancellable.
 */
#include "photos/TiffSupport.h"

#include <giomm/datainputstream.h>
#include <giomm/fileinputstream.h>
#include <glib/gi18n-lib.h>

#include "Debug.h"

namespace photos {

bool is_tiff(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::Cancellable> &cancellable) {
    CHECK_OR_RETURN_VAL(file, false);
    Glib::RefPtr<Gio::FileInputStream> stream = cancellable ? file->read(cancellable) : file->read();
    Glib::RefPtr<Gio::DataInputStream> dins = Gio::DataInputStream::create(stream);
    dins->set_byte_order(Gio::DATA_STREAM_BYTE_ORDER_BIG_ENDIAN);
    // Both bytes of either mark are equal, so this first read gives the same value in any byte
    // order.
    const guint16 order = cancellable ? dins->read_uint16(cancellable) : dins->read_uint16();
    if (order == 0x4949)
        dins->set_byte_order(Gio::DATA_STREAM_BYTE_ORDER_LITTLE_ENDIAN);
    else if (order != 0x4D4D)
        return false;
    // The byte order must be settled before this read: after "II" the bytes 2A 00 are 42 in
    // little-endian order, but 10752 in big-endian.
    const guint16 magic = cancellable ? dins->read_uint16(cancellable) : dins->read_uint16();
    return magic == 42;
}

} // namespace photos

PhotosTiffFileFormatProperties::PhotosTiffFileFormatProperties()
    : ListedFileFormatProperties(PhotoFileFormat::TIFF, PhotoFileFormatFlags::NONE, {"tif", "tiff"}, {"image/tiff"},
                                 N_("TIFF")) {}

void PhotosTiffWriter::write(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, JpegQuality /*quality*/) {
    photos::save_pixbuf(pixbuf, get_filepath(), "tiff", {{"compression", "5"}});
}
