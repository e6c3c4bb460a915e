/*
 * Ties each format to its driver and answers questions about formats through it: names,
 * extensions, MIME types, what can be written, and which reader, writer or sniffer to use. Nearly
 * everything passes through get_driver, which logs and returns null for a format without one. The
 * supported list is built on first use from the installed loaders, and the writable lists are
 * filtered from it. Its order matters, as a lookup by extension takes the first format that
 * matches.
 */
#include "photos/PhotoFileFormat.h"

#include <glib.h>
#include <glib/gi18n-lib.h>

#include <algorithm>

#include "Debug.h"
#include "photos/AvifSupport.h"
#include "photos/BmpSupport.h"
#include "photos/GdkSupport.h"
#include "photos/GifSupport.h"
#include "photos/HeifSupport.h"
#include "photos/JfifSupport.h"
#include "photos/JpegXLSupport.h"
#include "photos/PhotoFileAdapter.h"
#include "photos/PhotoFileSniffer.h"
#include "photos/PhotoMetadata.h"
#include "photos/PngSupport.h"
#include "photos/RawSupport.h"
#include "photos/TiffSupport.h"
#include "photos/WebpSupport.h"
#include "util/File.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "PhotoFileFormat";

PhotoFileFormatProperties::~PhotoFileFormatProperties() = default;

// Only the extension asked about is folded, so the known ones have to be in lower case: "JPG"
// matches "jpg", but a listed "JPG" would never match.
bool PhotoFileFormatProperties::is_recognized_extension(const std::string &ext) const {
    const std::string folded = utf8_strdown(ext);
    const std::vector<std::string> known = get_known_extensions();
    return std::find(known.begin(), known.end(), folded) != known.end();
}

// Works on names only; nothing on disk is renamed. A file whose extension already belongs to the
// format comes back as it is, so photo.jpeg stays photo.jpeg for JPEG. Any other gets the default
// extension: photo.png becomes photo.jpg where that default is "jpg".
Glib::RefPtr<Gio::File> PhotoFileFormatProperties::convert_file_extension(const Glib::RefPtr<Gio::File> &file) const {
    CHECK_OR_RETURN_VAL(file, Glib::RefPtr<Gio::File>());
    std::string name;
    std::optional<std::string> ext;
    disassemble_filename(file->get_basename(), name, ext);
    if (ext && is_recognized_extension(*ext))
        return file;
    const Glib::RefPtr<Gio::File> parent = file->get_parent();
    const std::string converted = name + "." + get_default_extension();
    // Without a parent the bare name is used, which GIO resolves against the current directory.
    return parent ? parent->get_child(converted) : Gio::File::create_for_path(converted);
}

// The stored text is the untranslated one, which N_ only marked for the catalogue, so the lookup
// happens on every call.
std::string ListedFileFormatProperties::get_user_visible_name() const {
    return _(user_visible_name_);
}

PhotoFileFormatDriver::~PhotoFileFormatDriver() = default;

namespace photo_file_format {

// JPEGXL is the upper bound: a format added with a higher value would be stored as -1 until this
// test is moved. unserialize turns -1 back into UNKNOWN.
int32_t serialize(PhotoFileFormat format) {
    const int32_t value = static_cast<int32_t>(format);
    return (value >= 0 && value <= static_cast<int32_t>(PhotoFileFormat::JPEGXL)) ? value : -1;
}

// For example -1 becomes 4294967295 here and so reads as UNKNOWN.
PhotoFileFormat unserialize(int32_t value) {
    // Compared as unsigned, so every negative value lands outside the range.
    if (static_cast<uint32_t>(value) <= static_cast<uint32_t>(PhotoFileFormat::UNKNOWN))
        return static_cast<PhotoFileFormat>(value);
    return PhotoFileFormat::UNKNOWN;
}

const char *get_name(PhotoFileFormat format) {
    // There is no default label, so a compiler can warn when a new format is left out. The text
    // after the switch serves numbers that are no enumerator.
    switch (format) {
    case PhotoFileFormat::JFIF:
        return "PHOTO_FILE_FORMAT_JFIF";
    case PhotoFileFormat::RAW:
        return "PHOTO_FILE_FORMAT_RAW";
    case PhotoFileFormat::PNG:
        return "PHOTO_FILE_FORMAT_PNG";
    case PhotoFileFormat::TIFF:
        return "PHOTO_FILE_FORMAT_TIFF";
    case PhotoFileFormat::BMP:
        return "PHOTO_FILE_FORMAT_BMP";
    case PhotoFileFormat::GIF:
        return "PHOTO_FILE_FORMAT_GIF";
    case PhotoFileFormat::WEBP:
        return "PHOTO_FILE_FORMAT_WEBP";
    case PhotoFileFormat::AVIF:
        return "PHOTO_FILE_FORMAT_AVIF";
    case PhotoFileFormat::HEIF:
        return "PHOTO_FILE_FORMAT_HEIF";
    case PhotoFileFormat::JPEGXL:
        return "PHOTO_FILE_FORMAT_JPEGXL";
    case PhotoFileFormat::UNKNOWN:
        return "PHOTO_FILE_FORMAT_UNKNOWN";
    }
    return "(invalid format)";
}

namespace {

// The driver of a format, or none for UNKNOWN.
PhotoFileFormatDriver *lookup_driver(PhotoFileFormat format) {
    switch (format) {
    case PhotoFileFormat::JFIF:
        return JfifFileFormatDriver::get_instance();
    // RAW has a driver although build_supported never lists it, so it can be used when named
    // outright but is not found by extension.
    case PhotoFileFormat::RAW:
        return RawFileFormatDriver::get_instance();
    case PhotoFileFormat::PNG:
        return PngFileFormatDriver::get_instance();
    case PhotoFileFormat::TIFF:
        return PhotosTiffFileFormatDriver::get_instance();
    case PhotoFileFormat::BMP:
        return PhotosBmpFileFormatDriver::get_instance();
    case PhotoFileFormat::GIF:
        return PhotosGifFileFormatDriver::get_instance();
    case PhotoFileFormat::WEBP:
        return PhotosWebpFileFormatDriver::get_instance();
    case PhotoFileFormat::AVIF:
        return PhotosAvifFileFormatDriver::get_instance();
    case PhotoFileFormat::HEIF:
        return PhotosHeifFileFormatDriver::get_instance();
    case PhotoFileFormat::JPEGXL:
        return PhotosJpegXLFileFormatDriver::get_instance();
    case PhotoFileFormat::UNKNOWN:
        break;
    }
    return nullptr;
}

// An optional format joins the supported list when a loader of one of its names
// is installed.
void append_if_available(std::vector<PhotoFileFormat> &list, PhotoFileFormat format,
                         const std::vector<std::string> &loader_names) {
    if (photos::is_pixbuf_format_available(loader_names))
        list.push_back(format);
}

// The order set here is kept by all lists derived from it and decides which format wins an
// extension that two of them know. Each format added here needs its case in lookup_driver too.
std::vector<PhotoFileFormat> build_supported() {
    // These three are listed without asking for a loader.
    std::vector<PhotoFileFormat> list{PhotoFileFormat::JFIF, PhotoFileFormat::PNG, PhotoFileFormat::TIFF};
    append_if_available(list, PhotoFileFormat::BMP, {"bmp"});
    append_if_available(list, PhotoFileFormat::GIF, {"gif"});
    append_if_available(list, PhotoFileFormat::WEBP, {"webp"});
    // A loader named "heif/avif" brings in both AVIF and HEIF; one named "avif" brings in AVIF
    // alone, and one named "heic" HEIF alone.
    append_if_available(list, PhotoFileFormat::AVIF, {"avif", "heif/avif"});
    append_if_available(list, PhotoFileFormat::HEIF, {"heif", "heic", "heif/avif"});
    append_if_available(list, PhotoFileFormat::JPEGXL, {"jxl"});
    return list;
}

// The four lists are built once per process (function-local statics are made
// once, also when two threads ask first together) and only copied afterwards.
const std::vector<PhotoFileFormat> &supported_list() {
    // A loader installed later is not noticed until the program starts again.
    static const std::vector<PhotoFileFormat> list = build_supported();
    return list;
}

const std::vector<PhotoFileFormat> &image_writeable_list() {
    // The predicate uses the driver unchecked. That holds because every format build_supported can
    // list has a case in lookup_driver.
    static const std::vector<PhotoFileFormat> list =
        find_applicable([](PhotoFileFormat f) { return get_driver(f)->can_write_image(); });
    return list;
}

const std::vector<PhotoFileFormat> &metadata_writeable_list() {
    // HEIF drops out here, since its driver answers false although it has a metadata writer.
    static const std::vector<PhotoFileFormat> list =
        find_applicable([](PhotoFileFormat f) { return get_driver(f)->can_write_metadata(); });
    return list;
}

const std::vector<PhotoFileFormat> &writeable_list() {
    static const std::vector<PhotoFileFormat> list = find_applicable([](PhotoFileFormat f) {
        PhotoFileFormatDriver *driver = get_driver(f);
        return driver->can_write_image() && driver->can_write_metadata();
    });
    return list;
}

} // namespace

std::vector<PhotoFileFormat> get_supported() {
    return supported_list();
}
std::vector<PhotoFileFormat> get_image_writeable() {
    return image_writeable_list();
}
std::vector<PhotoFileFormat> get_metadata_writeable() {
    return metadata_writeable_list();
}
std::vector<PhotoFileFormat> get_writeable() {
    return writeable_list();
}

// Tries supported formats only, in list order, so RAW never reaches the predicate. The writable
// lists call this while they are being initialised, so a predicate used there must not ask for the
// same list again: re-entering a static's initialisation is undefined.
std::vector<PhotoFileFormat> find_applicable(const std::function<bool(PhotoFileFormat)> &predicate) {
    std::vector<PhotoFileFormat> result;
    for (PhotoFileFormat format : supported_list()) {
        if (predicate(format))
            result.push_back(format);
    }
    return result;
}

PhotoFileFormat get_system_default_format() {
    return PhotoFileFormat::JFIF;
}

// Compares exactly, upper and lower case included. A type not named here, such as "image/gif",
// gives UNKNOWN even when the format is supported.
PhotoFileFormat from_gphoto_type(const std::string &type) {
    if (type == "image/jpeg")
        return PhotoFileFormat::JFIF;
    // Camera RAW files are not imported.
    if (type == "image/x-raw" || type == "image/x-canon-raw")
        return PhotoFileFormat::UNKNOWN;
    if (type == "image/png")
        return PhotoFileFormat::PNG;
    if (type == "image/tiff")
        return PhotoFileFormat::TIFF;
    if (type == "image/bmp")
        return PhotoFileFormat::BMP;
    return PhotoFileFormat::UNKNOWN;
}

// Translates gdk-pixbuf's loader name into a format, whether or not that format is in the
// supported list.
PhotoFileFormat from_pixbuf_name(const std::string &name) {
    if (name == "jpeg")
        return PhotoFileFormat::JFIF;
    if (name == "png")
        return PhotoFileFormat::PNG;
    if (name == "tiff")
        return PhotoFileFormat::TIFF;
    if (name == "bmp")
        return PhotoFileFormat::BMP;
    if (name == "gif")
        return PhotoFileFormat::GIF;
    if (name == "webp")
        return PhotoFileFormat::WEBP;
    // The name "heif/avif" does not tell which of the two a file is. It counts as AVIF here, and
    // the HEIF sniffer's claim corrects that for files that passed its brand test.
    if (name == "avif" || name == "heif/avif")
        return PhotoFileFormat::AVIF;
    if (name == "heif" || name == "heic")
        return PhotoFileFormat::HEIF;
    if (name == "jxl")
        return PhotoFileFormat::JPEGXL;
    return PhotoFileFormat::UNKNOWN;
}

// Callers have to allow for null, which UNKNOWN gives. The functions below turn it into null,
// false or an error.
PhotoFileFormatDriver *get_driver(PhotoFileFormat format) {
    PhotoFileFormatDriver *driver = lookup_driver(format);
    if (driver == nullptr)
        LOG_CRITICAL("Unsupported file format %s", get_name(format));
    return driver;
}

// True means that the code has a driver, not that a loader is installed.
bool has_driver(PhotoFileFormat format) {
    return lookup_driver(format) != nullptr;
}

PhotoFileFormatProperties *get_properties(PhotoFileFormat format) {
    PhotoFileFormatDriver *driver = get_driver(format);
    return driver ? driver->get_properties() : nullptr;
}

// Null without a driver; nothing is thrown, unlike in create_writer.
std::shared_ptr<PhotoFileReader> create_reader(PhotoFileFormat format, const std::string &filepath) {
    PhotoFileFormatDriver *driver = get_driver(format);
    return driver ? driver->create_reader(filepath) : nullptr;
}

std::shared_ptr<PhotoMetadata> create_metadata(PhotoFileFormat format) {
    PhotoFileFormatDriver *driver = get_driver(format);
    return driver ? driver->create_metadata() : nullptr;
}

bool can_write_image(PhotoFileFormat format) {
    PhotoFileFormatDriver *driver = get_driver(format);
    return driver && driver->can_write_image();
}

bool can_write_metadata(PhotoFileFormat format) {
    PhotoFileFormatDriver *driver = get_driver(format);
    return driver && driver->can_write_metadata();
}

// Asks the driver instead of searching writeable_list, so it also answers for a format that is not
// in the supported list.
bool can_write(PhotoFileFormat format) {
    PhotoFileFormatDriver *driver = get_driver(format);
    return driver && driver->can_write_image() && driver->can_write_metadata();
}

namespace {

// The message must hold exactly one %s, for the format's name. The C string is copied and freed
// before the throw, as nothing after it would run.
[[noreturn]] void throw_read_only(const char *message_format, PhotoFileFormat format) {
    gchar *msg = g_strdup_printf(message_format, get_name(format));
    const Glib::ustring text = msg;
    g_free(msg);
    throw PhotoFormatError(PhotoFormatError::READ_ONLY, text);
}

} // namespace

void throw_metadata_read_only(PhotoFileFormat format) {
    throw_read_only("File format %s metadata is read-only", format);
}

std::shared_ptr<PhotoFileWriter> create_writer(PhotoFileFormat format, const std::string &filepath) {
    PhotoFileFormatDriver *driver = get_driver(format);
    // A missing driver and a driver that makes no writer end in the same READ_ONLY error, so the
    // caller never receives null. For UNKNOWN the critical message is logged first.
    std::shared_ptr<PhotoFileWriter> writer = driver ? driver->create_writer(filepath) : nullptr;
    if (!writer)
        throw_read_only("File format %s is read-only", format);
    return writer;
}

// Goes by whether the driver makes a writer and does not ask can_write_metadata. Callers that must
// respect that answer, false for HEIF, have to ask first.
std::shared_ptr<PhotoFileMetadataWriter> create_metadata_writer(PhotoFileFormat format, const std::string &filepath) {
    PhotoFileFormatDriver *driver = get_driver(format);
    std::shared_ptr<PhotoFileMetadataWriter> writer = driver ? driver->create_metadata_writer(filepath) : nullptr;
    if (!writer)
        throw_metadata_read_only(format);
    return writer;
}

// Null for a null file and for a format without a driver.
std::shared_ptr<PhotoFileSniffer> create_sniffer(PhotoFileFormat format, const Glib::RefPtr<Gio::File> &file,
                                                 PhotoFileSnifferOptions options) {
    CHECK_OR_RETURN_VAL(file, nullptr);
    PhotoFileFormatDriver *driver = get_driver(format);
    return driver ? driver->create_sniffer(file, options) : nullptr;
}

namespace {

// The first supported format that recognises the name's extension.
PhotoFileFormat find_by_extension(const std::string &basename) {
    std::string name;
    std::optional<std::string> ext;
    disassemble_filename(basename, name, ext);
    // Without this a name with no extension would be dereferenced below.
    if (!ext || ext->empty())
        return PhotoFileFormat::UNKNOWN;
    // Only supported formats are searched, so an extension known solely to a format whose loader
    // is missing gives UNKNOWN.
    for (PhotoFileFormat format : supported_list()) {
        if (get_driver(format)->get_properties()->is_recognized_extension(*ext))
            return format;
    }
    return PhotoFileFormat::UNKNOWN;
}

} // namespace

PhotoFileFormat get_by_basename_extension(const std::string &basename) {
    return find_by_extension(basename);
}

// A null file gives JFIF, not UNKNOWN, so the result cannot be used to detect one;
// is_file_supported gives false for it.
PhotoFileFormat get_by_file_extension(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, PhotoFileFormat::JFIF);
    return find_by_extension(file->get_basename());
}

// Judges by the name alone. The file need not exist, and its contents may be of another format.
bool is_basename_supported(const std::string &basename) {
    return find_by_extension(basename) != PhotoFileFormat::UNKNOWN;
}

bool is_file_supported(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, false);
    return find_by_extension(file->get_basename()) != PhotoFileFormat::UNKNOWN;
}

// The empty string marks a format without properties; a real answer holds at least the dot. The
// name is not checked for an extension of its own, so "a.png" would become "a.png.jpg" where the
// default is "jpg".
std::string get_default_basename(PhotoFileFormat format, const std::string &name) {
    PhotoFileFormatProperties *properties = get_properties(format);
    CHECK_OR_RETURN_VAL(properties != nullptr, std::string());
    return name + "." + properties->get_default_extension();
}

std::string get_default_mime_type(PhotoFileFormat format) {
    PhotoFileFormatProperties *properties = get_properties(format);
    CHECK_OR_RETURN_VAL(properties != nullptr, std::string());
    return properties->get_default_mime_type();
}

// An empty list stands for a format without a driver, which get_driver has already logged.
std::vector<std::string> get_mime_types(PhotoFileFormat format) {
    PhotoFileFormatProperties *properties = get_properties(format);
    return properties ? properties->get_mime_types() : std::vector<std::string>();
}

// Covers every supported format, those whose images are read-only, such as GIF, included. Types
// follow the order of the supported list, and one shared by two formats would appear twice.
std::vector<std::string> get_editable_mime_types() {
    std::vector<std::string> result;
    for (PhotoFileFormat format : supported_list()) {
        const std::vector<std::string> types = get_driver(format)->get_properties()->get_mime_types();
        result.insert(result.end(), types.begin(), types.end());
    }
    return result;
}

} // namespace photo_file_format

namespace photos {
// Nothing has to be prepared, because the format lists are built when first asked for.
void preconfigure() {}
void init() {}
void terminate() { PhotoMetadata::release_namespaces(); }
} // namespace photos
