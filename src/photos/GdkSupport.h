// What gdk-pixbuf offers the format drivers: which loaders are installed, whether
// one can save, saving with a quality where the loader takes one, and GdkReader,
// the reader of every gdk-pixbuf-decoded format.
#pragma once

#include <gdkmm/pixbuf.h>
#include <giomm/inputstream.h>
#include <glibmm/refptr.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "photos/PhotoFileAdapter.h"

namespace photos {

// The name of the first installed loader (in gdk-pixbuf's own order) whose name
// is among the given ones; none when there is none. Asked afresh on every call.
std::optional<std::string> find_pixbuf_format_name(const std::vector<std::string> &names);
bool is_pixbuf_format_available(const std::vector<std::string> &names);
// A loader is found and it can save.
bool is_pixbuf_format_writable(const std::vector<std::string> &names);
// Saves through the named loader, with the quality's percentage as the option
// "quality" when the loader takes that option, without options otherwise.
// gdk-pixbuf's error is thrown.
void save_with_quality(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, const std::string &path, const std::string &name,
                       JpegQuality quality);

// The most pixel memory a decode of a file's claimed size may make gdk-pixbuf
// allocate, at 4 bytes a pixel (about 537 megapixels).
constexpr int64_t MAX_LOADED_PIXEL_BYTES = int64_t{1} << 31;
// Whether a claimed size would take more than that.
bool is_claimed_size_too_large(int64_t width, int64_t height);

// Decodes an encoded image held in memory, in any format gdk-pixbuf's loaders
// know. An image whose claimed size is too large is refused before its pixels
// are allocated (GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY). gdk-pixbuf's error is
// thrown.
Glib::RefPtr<Gdk::Pixbuf> decode_image_bytes(const guint8 *bytes, size_t length);
// The same for an image read from a stream to its end; the stream's error is
// thrown too.
Glib::RefPtr<Gdk::Pixbuf> decode_image_stream(const Glib::RefPtr<Gio::InputStream> &stream);

// The loader type that a loader made without one would choose for an image
// beginning with these bytes, where that can be told without asking it: "jpeg"
// for bytes that GIO takes for a JPEG while the "jpeg" loader is the one enabled
// loader of that type; none otherwise. Such a loader asks GIO once per loader
// type's name and type, each time under the lock GIO answers all threads under;
// this asks once. At least LOADER_SNIFF_LENGTH bytes are needed, the amount such
// a loader looks at.
constexpr size_t LOADER_SNIFF_LENGTH = 4096;
// An answer kept ahead for these bytes (see below) is taken instead of asking.
const char *loader_type_for_leading_bytes(const guint8 *bytes, size_t length);
// Asks now what loader_type_for_leading_bytes would answer for these bytes and
// keeps the answer, by a digest of the bytes the answer depends on, for the one
// later call with the same bytes: the import asks while it reads the files ahead,
// on few threads, instead of on every decoding thread at once under GIO's lock.
// At most KEPT_LOADER_TYPES answers are kept, the oldest going first; a call
// that finds none asks as before.
constexpr size_t KEPT_LOADER_TYPES = 16384;
void keep_loader_type_for_leading_bytes(const guint8 *bytes, size_t length);

// Saves through gdk-pixbuf with the given option pairs; gdk-pixbuf's error is thrown.
void save_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, const std::string &path, const std::string &name,
                 const std::vector<std::pair<std::string, std::string>> &options);

} // namespace photos

// Decodes through gdk-pixbuf; the scaled read has the loader decode at the
// reduced size instead of scaling a full-size image afterwards.
class GdkReader : public PhotoFileReader {
public:
    static std::shared_ptr<GdkReader> create(const std::string &filepath, PhotoFileFormat file_format);

    std::shared_ptr<PhotoMetadata> read_metadata() override;
    Glib::RefPtr<Gdk::Pixbuf> unscaled_read() override;
    // Exactly scaled.width by scaled.height, the aspect ratio not kept.
    Glib::RefPtr<Gdk::Pixbuf> scaled_read(Dimensions full, Dimensions scaled) override;
    // A JPEG decodes at 1/2, 1/4 or 1/8 of its size, the smallest of these that
    // covers the size asked for, and the loader scales that bilinearly. Sizes that
    // share that reduced decode are scaled from one decode, the same way.
    void scaled_reads(Dimensions full, const std::vector<Dimensions> &scaled, const ScaledDelivery &deliver) override;

protected:
    GdkReader(const std::string &filepath, PhotoFileFormat file_format) : PhotoFileReader(filepath, file_format) {}

private:
    // scaled_read of a file read as a JPEG without asking what kind of file it is.
    Glib::RefPtr<Gdk::Pixbuf> jpeg_scaled_read(Dimensions full, Dimensions scaled);
};
