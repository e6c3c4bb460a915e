/*
 * Holds what the adapters of all formats share: the path, the format, the GIO file made on demand,
 * the plain way of scaling, and the content test that comes before metadata is read. An adapter
 * never names another format's classes: to get a reader or writer for the same path it goes back
 * to photo_file_format, which asks the driver. The save qualities and their labels are here too.
 */
#include "photos/PhotoFileAdapter.h"

#include <glib/gi18n-lib.h>
#include <sys/stat.h>

#include "Debug.h"
#include "photos/PhotoMetadata.h"
#include "util/image.h"

static constexpr const char LOG_PREFIX[] = "PhotoFileAdapter";

namespace jpeg_quality {

int get_pct(JpegQuality quality) {
    return static_cast<int>(quality);
}

std::string get_pct_text(JpegQuality quality) {
    return std::to_string(get_pct(quality));
}

std::vector<JpegQuality> get_all() {
    return {JpegQuality::LOW, JpegQuality::MEDIUM, JpegQuality::HIGH, JpegQuality::MAXIMUM};
}

std::optional<std::string> to_string(JpegQuality quality) {
    // Stays null for a number outside the enumerators, which a cast can produce. A translated
    // format must keep the single %d and the doubled percent sign, since it goes to printf as it
    // is.
    const char *fmt = nullptr;
    switch (quality) {
    case JpegQuality::LOW:
        fmt = _("Low (%d%%)");
        break;
    case JpegQuality::MEDIUM:
        fmt = _("Medium (%d%%)");
        break;
    case JpegQuality::HIGH:
        fmt = _("High (%d%%)");
        break;
    case JpegQuality::MAXIMUM:
        fmt = _("Maximum (%d%%)");
        break;
    }
    if (fmt == nullptr) {
        LOG_WARNING("should not be reached: JpegQuality %d", get_pct(quality));
        return std::nullopt;
    }
    gchar *text = g_strdup_printf(fmt, get_pct(quality));
    std::string result = text;
    g_free(text);
    return result;
}

} // namespace jpeg_quality

// Only stores its arguments. The file is not looked at, so an adapter can be made for a path where
// nothing exists yet.
PhotoFileAdapter::PhotoFileAdapter(const std::string &filepath, PhotoFileFormat file_format)
    : filepath_(filepath), file_format_(file_format) {}

PhotoFileAdapter::~PhotoFileAdapter() = default;

Glib::RefPtr<Gio::File> PhotoFileAdapter::get_file() const {
    // Without the lock two threads asking first together could both assign file_.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!file_)
        file_ = Gio::File::create_for_path(filepath_);
    return file_;
}

// A directory gives false, and so does a path that stat() cannot reach, for example for lack of
// permission.
bool PhotoFileAdapter::file_exists() const {
    // stat() follows symbolic links: a dangling link does not exist, a link to a
    // regular file does.
    struct stat st {};
    return ::stat(filepath_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

PhotoFileReader::~PhotoFileReader() = default;

Glib::RefPtr<Gdk::Pixbuf> PhotoFileReader::scaled_read(Dimensions /*full*/, Dimensions scaled) {
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = unscaled_read();
    return resize_pixbuf(pixbuf, scaled, Gdk::INTERP_BILINEAR);
}

// Calls the virtual scaled_read, so a reader that overrides only that is still used. Nothing is
// caught: if the second of three sizes fails, the first has been delivered and the third is not
// tried.
void PhotoFileReader::scaled_reads(Dimensions full, const std::vector<Dimensions> &scaled,
                                   const ScaledDelivery &deliver) {
    for (size_t i = 0; i < scaled.size(); i++)
        deliver(i, scaled_read(full, scaled[i]));
}

std::shared_ptr<PhotoMetadata> PhotoFileReader::read_metadata_of_format() {
    const Glib::RefPtr<Gio::File> file = get_file();
    const PhotoFileFormat format = get_file_format();
    PhotoFileFormatDriver *driver = photo_file_format::get_driver(format);
    bool of_format = false;
    try {
        // A format without a driver leaves this false and ends in the refusal below.
        of_format = driver != nullptr && driver->has_signature(file);
    } catch (const Glib::Error &err) {
        throw Glib::Error(PhotoMetadata::get_error_domain(), 0,
                          "Unable to read the metadata of " + get_filepath() + ": " + err.what().raw());
    }
    if (!of_format) {
        throw Glib::Error(PhotoMetadata::get_error_domain(), 0,
                          "Not reading the metadata of " + get_filepath() + ": it is not a file of the format " +
                              photo_file_format::get_name(format));
    }

    std::shared_ptr<PhotoMetadata> metadata = PhotoMetadata::create();
    // Errors from the parser itself pass through unchanged.
    metadata->read_from_file(file);
    return metadata;
}

std::shared_ptr<PhotoFileWriter> PhotoFileReader::create_writer() const {
    return photo_file_format::create_writer(get_file_format(), get_filepath());
}

std::shared_ptr<PhotoFileMetadataWriter> PhotoFileReader::create_metadata_writer() const {
    return photo_file_format::create_metadata_writer(get_file_format(), get_filepath());
}

PhotoFileWriter::~PhotoFileWriter() = default;

// Null when the format has no driver, whereas the reader's create_writer throws in that case.
std::shared_ptr<PhotoFileReader> PhotoFileWriter::create_reader() const {
    return photo_file_format::create_reader(get_file_format(), get_filepath());
}

PhotoFileMetadataWriter::~PhotoFileMetadataWriter() = default;

std::shared_ptr<PhotoFileReader> PhotoFileMetadataWriter::create_reader() const {
    return photo_file_format::create_reader(get_file_format(), get_filepath());
}
