// Deciding a file's format by its content. Each format's driver makes a sniffer
// that answers, for a file of its format, what the file holds: its format,
// metadata, checksums, loader name, size and pixel layout. The interrogator runs
// the sniffers of the supported formats in list order and keeps the first answer.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <giomm/file.h>
#include <glibmm/refptr.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dimensions.h"
#include "photos/PhotoFileFormat.h"

// Tested as a bit: the checksums are computed unless NO_MD5 is set.
enum class PhotoFileSnifferOptions : int32_t { GET_ALL = 0, NO_MD5 = 1 };

// What interrogating a file yields.
class DetectedPhotoInformation {
public:
    static std::shared_ptr<DetectedPhotoInformation> create();

    // The format named by the gdk-pixbuf loader that decoded the file.
    PhotoFileFormat file_format = PhotoFileFormat::UNKNOWN;
    // None when reading the metadata failed.
    std::shared_ptr<PhotoMetadata> metadata;
    // Lower-case hexadecimal MD5 of the whole file, of the Exif block without its
    // preview, and of the Exif preview bytes.
    std::optional<std::string> md5;
    std::optional<std::string> exif_md5;
    std::optional<std::string> thumbnail_md5;
    // The loader's name, such as "jpeg".
    std::optional<std::string> format_name;
    // The full size as the loader announced it.
    Dimensions image_dim;
    GdkColorspace colorspace = GDK_COLORSPACE_RGB;
    int32_t channels = 0;
    int32_t bits_per_channel = 0;
};

class PhotoFileSniffer {
public:
    virtual ~PhotoFileSniffer();

    // The information when the file is of the sniffer's format, none when it is
    // not; throws the Glib::Error of GIO or the loader when the file cannot be read
    // or the loader rejects it.
    virtual std::shared_ptr<DetectedPhotoInformation> sniff() = 0;
    // The file's metadata as read from it already, which a sniff that reads the
    // metadata takes instead of reading it again; none to read it.
    void set_metadata_read(std::shared_ptr<PhotoMetadata> metadata) { metadata_read = std::move(metadata); }

    // True when the file begins with exactly these bytes (false for a shorter file).
    static bool has_magic(const Glib::RefPtr<Gio::File> &file, const uint8_t *magic, size_t length);
    // True when the file is an ISO base media file ("ftyp" at byte 4) whose major
    // brand (bytes 8 to 11) is one of the brands.
    static bool is_supported_bmff_with_variants(const Glib::RefPtr<Gio::File> &file,
                                                const std::vector<std::string> &brands);

protected:
    // Opens the file and reads up to `length` bytes with one read into `buffer`;
    // the count read. GIO's errors are thrown.
    static size_t read_leading_bytes(const Glib::RefPtr<Gio::File> &file, uint8_t *buffer, size_t length);

    PhotoFileSniffer(const Glib::RefPtr<Gio::File> &file, PhotoFileSnifferOptions options);
    PhotoFileSniffer(const PhotoFileSniffer &) = delete;
    PhotoFileSniffer &operator=(const PhotoFileSniffer &) = delete;

    Glib::RefPtr<Gio::File> file;
    PhotoFileSnifferOptions options;
    bool calc_md5;
    std::shared_ptr<PhotoMetadata> metadata_read;
};

// The base of every gdk-pixbuf format's sniffer: feeds the file to a loader until
// it has announced the size and prepared the pixel area, reading on to the end
// only when the file's checksum is wanted. Sniffed once per object. A file whose
// pixels would take more than 2 GiB to load (at 4 bytes a pixel, at the reduced
// size the sniff asks of JPEG) is not loaded: the answer is none, with a warning.
class GdkSniffer : public PhotoFileSniffer {
public:
    std::shared_ptr<DetectedPhotoInformation> sniff() override;

protected:
    using PhotoFileSniffer::PhotoFileSniffer;

private:
    static void on_size_prepared(GdkPixbufLoader *loader, int width, int height, gpointer self) noexcept;
    static void on_area_prepared(GdkPixbufLoader *loader, gpointer self) noexcept;

    std::shared_ptr<DetectedPhotoInformation> detected_;
    bool size_ready_ = false;
    bool area_prepared_ = false;
    // The claimed size was too large to load: the sniff answers none.
    bool refused_ = false;
};

class PhotoFileInterrogator {
public:
    static std::shared_ptr<PhotoFileInterrogator> create(const Glib::RefPtr<Gio::File> &file,
                                                         PhotoFileSnifferOptions options);

    // Tries the sniffers of the supported formats in order; the first answer wins.
    // A sniffer's error stops the run and is thrown, leaving no information.
    void interrogate();
    // Handed to every sniffer (PhotoFileSniffer::set_metadata_read).
    void set_metadata_read(std::shared_ptr<PhotoMetadata> metadata) { metadata_read_ = std::move(metadata); }
    // None after a successful run means: not a photo of a supported format.
    std::shared_ptr<DetectedPhotoInformation> get_detected_photo_information() const { return detected_; }

private:
    PhotoFileInterrogator(const Glib::RefPtr<Gio::File> &file, PhotoFileSnifferOptions options)
        : file_(file), options_(options) {}

    Glib::RefPtr<Gio::File> file_;
    PhotoFileSnifferOptions options_;
    std::shared_ptr<PhotoMetadata> metadata_read_;
    std::shared_ptr<DetectedPhotoInformation> detected_;
};
