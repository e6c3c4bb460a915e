/*
 * Recognises PNG files by their signature, reads them at a requested size and saves pixbufs as
 * PNG. Reading goes through GdkReader, except that a thumbnail of a huge image takes a detour
 * through a mid-sized pixbuf.
 */
#include "photos/PngSupport.h"

#include <giomm/fileinputstream.h>
#include <glib/gi18n-lib.h>

#include <array>
#include <cstring>

#include "Debug.h"

PngFileFormatProperties::PngFileFormatProperties()
    : ListedFileFormatProperties(PhotoFileFormat::PNG, PhotoFileFormatFlags::NONE, {"png"}, {"image/png"}, N_("PNG")) {}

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

Glib::RefPtr<Gdk::Pixbuf> PngReader::scaled_read(Dimensions full, Dimensions scaled) {
    const bool huge = full.width > 9999 || full.height > 9999;
    const bool tiny = scaled.width < 100 || scaled.height < 100;
    // Both conditions are needed: 12000 x 6000 wanted at 90 x 45 is decoded at 1000 x 500 and then
    // shrunk, while the same image wanted at 1200 x 600 takes the direct path.
    if (huge && tiny) {
        const Dimensions intermediate = full.get_scaled_by_constraint(1000, ScaleConstraint::DIMENSIONS);
        Glib::RefPtr<Gdk::Pixbuf> pixbuf =
            Gdk::Pixbuf::create_from_file(get_filepath(), intermediate.width, intermediate.height, false);
        CHECK_OR_RETURN_VAL(pixbuf, pixbuf);
        return pixbuf->scale_simple(scaled.width, scaled.height, Gdk::INTERP_HYPER);
    }
    return GdkReader::scaled_read(full, scaled);
}

void PngWriter::write(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, JpegQuality /*quality*/) {
    // PNG is lossless, so level 9 costs time, not picture detail.
    photos::save_pixbuf(pixbuf, get_filepath(), "png", {{"compression", "9"}});
}
