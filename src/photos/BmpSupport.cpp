/*
 * Names the BMP format, recognises its files by their first two bytes and saves through
 * gdk-pixbuf.
 */
#include "photos/BmpSupport.h"

#include <glib/gi18n-lib.h>

PhotosBmpFileFormatProperties::PhotosBmpFileFormatProperties()
    : ListedFileFormatProperties(PhotoFileFormat::BMP, PhotoFileFormatFlags::NONE, {"bmp", "dib"},
                                 {"image/bmp", "image/x-bmp", "image/x-ms-bmp"}, N_("BMP")) {}

bool PhotosBmpSniffer::has_signature(const Glib::RefPtr<Gio::File> &file) {
    // Single characters rather than a string literal, so sizeof gives 2 and no closing zero is
    // compared.
    static constexpr uint8_t magic[] = {'B', 'M'};
    return has_magic(file, magic, sizeof magic);
}

void PhotosBmpWriter::write(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, JpegQuality /*quality*/) {
    photos::save_pixbuf(pixbuf, get_filepath(), "bmp", {});
}

bool PhotosBmpFileFormatDriver::can_write_image() const {
    return photos::is_pixbuf_format_writable({"bmp"});
}
