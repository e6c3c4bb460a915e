// The still-image file formats the library knows, and the registry behind them.
// The catalogue stores a format as the integer of photo_file_format::serialize.
//
// Behind every format but UNKNOWN stand two process-wide singletons: its
// properties (extensions, MIME types, name, flags) and its driver, the factory of
// everything that touches files of the format (readers, writers, metadata objects,
// metadata writers, sniffers). The lists of supported and writeable formats are
// computed once per process, so a gdk-pixbuf loader installed while the program
// runs is seen only at the next start.
#pragma once

#include <giomm/file.h>
#include <glibmm/refptr.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/Error.h"

enum class PhotoFileFormat : int32_t {
    JFIF = 0,
    RAW = 1,
    PNG = 2,
    TIFF = 3,
    BMP = 4,
    GIF = 5,
    WEBP = 6,
    AVIF = 7,
    HEIF = 8,
    JPEGXL = 9,
    UNKNOWN = 10,
};

// MIMIC_RECOMMENDED: the format is shown through a substitute JPEG file.
enum class PhotoFileFormatFlags : int32_t { NONE = 0, MIMIC_RECOMMENDED = 1 };

ORV_ERROR_DOMAIN(PhotoFormatError, "photo-format-error-quark", READ_ONLY = 0);

// Declared with the sniffers.
enum class PhotoFileSnifferOptions : int32_t;

class PhotoFileReader;
class PhotoFileWriter;
class PhotoFileMetadataWriter;
class PhotoFileSniffer;
class PhotoMetadata;

// What a format is: one singleton per format, never destroyed.
class PhotoFileFormatProperties {
public:
    virtual ~PhotoFileFormatProperties();

    virtual PhotoFileFormat get_file_format() const = 0;
    virtual PhotoFileFormatFlags get_flags() const = 0;
    // True when the extension, lower-cased, is one of the known extensions.
    virtual bool is_recognized_extension(const std::string &ext) const;
    virtual std::string get_default_extension() const = 0;
    virtual std::vector<std::string> get_known_extensions() const = 0;
    virtual std::string get_default_mime_type() const = 0;
    virtual std::vector<std::string> get_mime_types() const = 0;
    // Translated.
    virtual std::string get_user_visible_name() const = 0;

    // The file itself when this format recognises its extension; otherwise the
    // file beside it named after its name part (the whole base name when it has no
    // dot) with this format's default extension.
    Glib::RefPtr<Gio::File> convert_file_extension(const Glib::RefPtr<Gio::File> &file) const;

protected:
    PhotoFileFormatProperties() = default;
    PhotoFileFormatProperties(const PhotoFileFormatProperties &) = delete;
    PhotoFileFormatProperties &operator=(const PhotoFileFormatProperties &) = delete;
};

// Properties given as fixed lists, the shape of every format's properties: the
// first extension and the first MIME type are the defaults. The name is a message
// id, translated on every query.
class ListedFileFormatProperties : public PhotoFileFormatProperties {
public:
    PhotoFileFormat get_file_format() const override { return file_format_; }
    PhotoFileFormatFlags get_flags() const override { return flags_; }
    std::string get_default_extension() const override { return extensions_.front(); }
    std::vector<std::string> get_known_extensions() const override { return extensions_; }
    std::string get_default_mime_type() const override { return mime_types_.front(); }
    std::vector<std::string> get_mime_types() const override { return mime_types_; }
    std::string get_user_visible_name() const override;

protected:
    ListedFileFormatProperties(PhotoFileFormat file_format, PhotoFileFormatFlags flags,
                               std::vector<std::string> extensions, std::vector<std::string> mime_types,
                               const char *user_visible_name)
        : file_format_(file_format), flags_(flags), extensions_(std::move(extensions)),
          mime_types_(std::move(mime_types)), user_visible_name_(user_visible_name) {}

private:
    const PhotoFileFormat file_format_;
    const PhotoFileFormatFlags flags_;
    const std::vector<std::string> extensions_;
    const std::vector<std::string> mime_types_;
    const char *const user_visible_name_;
};

// The factory of one format's readers, writers, metadata and sniffers: one
// singleton per format, never destroyed, without mutable state.
class PhotoFileFormatDriver {
public:
    virtual ~PhotoFileFormatDriver();

    virtual PhotoFileFormatProperties *get_properties() const = 0;
    virtual std::shared_ptr<PhotoFileReader> create_reader(const std::string &filepath) const = 0;
    // A new, empty metadata object.
    virtual std::shared_ptr<PhotoMetadata> create_metadata() const = 0;
    virtual bool can_write_image() const = 0;
    virtual bool can_write_metadata() const = 0;
    // None when the format cannot be written.
    virtual std::shared_ptr<PhotoFileWriter> create_writer(const std::string &filepath) const = 0;
    // None when the format has no metadata writer.
    virtual std::shared_ptr<PhotoFileMetadataWriter> create_metadata_writer(const std::string &filepath) const = 0;
    virtual std::shared_ptr<PhotoFileSniffer> create_sniffer(const Glib::RefPtr<Gio::File> &file,
                                                             PhotoFileSnifferOptions options) const = 0;
    // True when the file's first bytes are of this format: the content test its
    // sniffer starts with. GIO's errors are thrown.
    virtual bool has_signature(const Glib::RefPtr<Gio::File> &file) const = 0;

protected:
    PhotoFileFormatDriver() = default;
    PhotoFileFormatDriver(const PhotoFileFormatDriver &) = delete;
    PhotoFileFormatDriver &operator=(const PhotoFileFormatDriver &) = delete;
};

namespace photo_file_format {

// The stored integer: JFIF to JPEGXL as themselves, anything else (UNKNOWN
// included) as -1.
int32_t serialize(PhotoFileFormat format);
// 0 to 10 give that format; anything else, negative values included, UNKNOWN.
PhotoFileFormat unserialize(int32_t value);
// The value's name ("PHOTO_FILE_FORMAT_JFIF" ...), the text that messages print.
const char *get_name(PhotoFileFormat format);

// JFIF, PNG and TIFF, then the optional formats whose gdk-pixbuf loader is
// installed, in a fixed order: the order in which interrogation tries sniffers and
// lookup by extension tries formats. RAW is never among them.
std::vector<PhotoFileFormat> get_supported();
// The supported formats whose driver can write images, metadata, or both.
std::vector<PhotoFileFormat> get_image_writeable();
std::vector<PhotoFileFormat> get_metadata_writeable();
std::vector<PhotoFileFormat> get_writeable();
// The supported formats for which the predicate holds, in list order.
std::vector<PhotoFileFormat> find_applicable(const std::function<bool(PhotoFileFormat)> &predicate);

PhotoFileFormat get_system_default_format();

// A camera's MIME type; RAW types give UNKNOWN, not RAW.
PhotoFileFormat from_gphoto_type(const std::string &type);
// A gdk-pixbuf loader name ("jpeg", "png", "heif/avif" ...).
PhotoFileFormat from_pixbuf_name(const std::string &name);

// The format's driver singleton. None, with a critical message "Unsupported file
// format %s", for UNKNOWN, which has none.
PhotoFileFormatDriver *get_driver(PhotoFileFormat format);
// Whether the format has a driver in this build; asks without a message.
bool has_driver(PhotoFileFormat format);

// Shortcuts through the driver; neutral answers (none, false) without a driver.
PhotoFileFormatProperties *get_properties(PhotoFileFormat format);
std::shared_ptr<PhotoFileReader> create_reader(PhotoFileFormat format, const std::string &filepath);
std::shared_ptr<PhotoMetadata> create_metadata(PhotoFileFormat format);
bool can_write_image(PhotoFileFormat format);
bool can_write_metadata(PhotoFileFormat format);
// can_write_image, and only then can_write_metadata.
bool can_write(PhotoFileFormat format);
// Throw PhotoFormatError READ_ONLY ("File format %s is read-only", "File format %s
// metadata is read-only") when the driver has none. A metadata writer is returned
// also where can_write_metadata is false: callers that must not write ask first.
std::shared_ptr<PhotoFileWriter> create_writer(PhotoFileFormat format, const std::string &filepath);
std::shared_ptr<PhotoFileMetadataWriter> create_metadata_writer(PhotoFileFormat format, const std::string &filepath);
std::shared_ptr<PhotoFileSniffer> create_sniffer(PhotoFileFormat format, const Glib::RefPtr<Gio::File> &file,
                                                 PhotoFileSnifferOptions options);
// Throws PhotoFormatError READ_ONLY "File format %s metadata is read-only".
[[noreturn]] void throw_metadata_read_only(PhotoFileFormat format);

// The first supported format that recognises the name's extension (the part after
// its last dot, not counting a leading one), or UNKNOWN.
PhotoFileFormat get_by_basename_extension(const std::string &basename);
PhotoFileFormat get_by_file_extension(const Glib::RefPtr<Gio::File> &file);
bool is_basename_supported(const std::string &basename);
bool is_file_supported(const Glib::RefPtr<Gio::File> &file);

// "name.ext" with the format's default extension.
std::string get_default_basename(PhotoFileFormat format, const std::string &name);
std::string get_default_mime_type(PhotoFileFormat format);
// The format's MIME types in its own order (RAW's name the external RAW editor).
std::vector<std::string> get_mime_types(PhotoFileFormat format);
// Every MIME type of every supported format, in list order and each format's own
// order; a type that two formats list appears twice. RAW's are not among them.
std::vector<std::string> get_editable_mime_types();

} // namespace photo_file_format

// The photos unit holds no state: its operations do nothing.
namespace photos {
void preconfigure();
// Never fails.
void init();
void terminate();
} // namespace photos
