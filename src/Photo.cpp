/*
 * Ties each photo's catalogue row to its files on disk, its stored edits and the pixels rendered
 * from both, and keeps the library's collection of photos searchable by id, file and size. A
 * setter writes the catalogue first, then the row in memory, then announces the change. A
 * rendering copies the edits under the row lock and decodes the file without it. A reimport reads
 * the file in a prepare step and applies the result in a finish step. Where both locks are held,
 * the row lock is taken before the readers lock. At start the collection is made before the photos
 * that join it.
 */
#include "Photo.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <giomm/fileinfo.h>
#include <glib/gi18n-lib.h>
#include <glibmm/spawn.h>
#include <glibmm/ustring.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <iterator>
#include <limits>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "AppDirs.h"
#include "AppWindow.h"
#include "BatchImport.h"
#include "ColorTransformation.h"
#include "CommandlineOptions.h"
#include "Config.h"
#include "Debug.h"
#include "EditingTools.h"
#include "Event.h"
#include "Exporter.h"
#include "LibraryFiles.h"
#include "LibraryMonitor.h"
#include "MimicManager.h"
#include "Orientation.h"
#include "PeopleNamesPreload.h"
#include "PhotoMonitor.h"
#include "Rating.h"
#include "Tag.h"
#include "Thumbnail.h"
#include "ThumbnailCache.h"
#include "core/Alteration.h"
#include "core/AlterationFetchAhead.h"
#include "db/BackingPhotoTable.h"
#include "db/DatabaseTable.h"
#include "db/Db.h"
#include "db/OcrLineTable.h"
#include "db/PersonTable.h"
#include "photos/PhotoFileAdapter.h"
#include "photos/PhotoFileFormat.h"
#include "photos/PhotoFileSniffer.h"
#include "photos/PhotoMetadata.h"
#include "util/File.h"
#include "util/OneShotScheduler.h"
#include "util/Shared.h"
#include "util/String.h"
#include "util/System.h"
#include "util/image.h"
#include "util/ui.h"

static constexpr const char LOG_PREFIX[] = "Photo";

namespace {

// What a probe of a backing file asks of the file system.
constexpr const char FILE_INFO_ATTRIBUTES[] = "standard::*,time::*,id::file,id::filesystem,etag::value";
// What preparing a file for import reads of it: its kind, size and modification
// time. Asking no more keeps GIO from guessing its content type and icons, which
// it does under a lock that every import thread would wait for.
constexpr const char IMPORT_INFO_ATTRIBUTES[] = "standard::type,standard::size,time::modified";

// The names the three groups of edits are stored under in a row's transformations, in the
// catalogue as well as in memory. Saved rows hold these words, so changing one would hide the
// edits already stored under it.
constexpr const char CROP[] = "crop";
constexpr const char REDEYE[] = "redeye";
constexpr const char ADJUSTMENTS[] = "adjustments";

using Lock = std::lock_guard<std::recursive_mutex>;

std::shared_ptr<Alteration> alteration(const char *subject, const char *detail) {
    return Alteration::create(subject, detail);
}

// Every change of a photo's flags is announced with the same words, and an
// alteration never changes: one serves every photo, so that a batch over many
// photos (trashing a selection) does not make, hold back and free one for each.
// Never destroyed, as other threads may announce changes while the program ends.
const std::shared_ptr<Alteration> &flags_alteration() {
    // The language runs this initialiser once, even when two threads announce their first change
    // at the same moment, so no lock is needed here.
    static const auto *const shared = new std::shared_ptr<Alteration>(Alteration::create("metadata", "flags"));
    return *shared;
}

// The part of a path after its last "/", or the whole path when there is none or
// nothing follows it.
std::string file_title_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    // For "/p/a.jpg" the last slash is at 2 and the title starts at 3. For "/p/" 2 + 1 equals the
    // size of 3 and the whole path comes back, so the title is empty only when the path is.
    if (slash == std::string::npos || slash + 1 == path.size())
        return path;
    return path.substr(slash + 1);
}

// No reader gives an empty file pointer, so a caller may ask for the file of an editable or
// substitute that is not there and test the result.
Glib::RefPtr<Gio::File> file_of(const std::shared_ptr<PhotoFileReader> &reader) {
    return reader ? reader->get_file() : Glib::RefPtr<Gio::File>();
}

// Whole seconds since 1970. GIO keeps the fraction in an attribute of its own, so two writes
// within one second give the same value here.
int64_t modification_seconds(const Glib::RefPtr<Gio::FileInfo> &info) {
    return static_cast<int64_t>(info->get_attribute_uint64(G_FILE_ATTRIBUTE_TIME_MODIFIED));
}

// A symbolic link is described itself and not followed, so the size and time are the link's own.
// An error is thrown to the caller, as a file that cannot be asked means something different at
// each place this is used.
Glib::RefPtr<Gio::FileInfo> query_file_info(const Glib::RefPtr<Gio::File> &file) {
    return file->query_info(FILE_INFO_ATTRIBUTES, Gio::FILE_QUERY_INFO_NOFOLLOW_SYMLINKS);
}

// Whether a detected pixel layout is one the photo model renders: RGB, more than
// two channels, eight bits each.
bool is_supported_color_format(const DetectedPhotoInformation &detected) {
    // Grey layouts of one or two channels and samples deeper than eight bits are turned down at
    // import and when a reimport is prepared, since the pixel work further down counts in bytes
    // and in three colours.
    return detected.colorspace == GDK_COLORSPACE_RGB && detected.channels > 2 && detected.bits_per_channel == 8;
}

// An absent text and an empty one count as different, since an optional compares presence before
// content.
bool differs(const std::optional<std::string> &a, const std::optional<std::string> &b) {
    return a != b;
}

// Which of a photo's sizes a rendering reads and produces. Gives whether the raw
// image is to be read reduced, at scaled_image, and the size the finished image
// is to have.
bool calculate_dimensions(const Scaling &scaling, PhotoException exceptions, const Dimensions &raw,
                          Orientation orientation, const std::optional<Box> &raw_crop, Dimensions &scaled_image,
                          Dimensions &scaled_to_viewport) {
    // The crop and the rotation play no part here: both sizes are simply the stored one. Callers
    // hold the finished image to scaled_to_viewport only when this returns true, so the value does
    // no harm for a cropped or turned photo.
    if (scaling.is_unscaled()) {
        scaled_image = raw;
        scaled_to_viewport = raw;
        return false;
    }

    // The exceptions name the steps a rendering leaves out. With the orientation left out, the
    // sizes are worked out for the image as it lies in the file.
    const bool oriented = photo_exception::allows(exceptions, PhotoException::ORIENTATION);
    scaled_image = Dimensions();
    scaled_to_viewport = Dimensions();

    bool have_sizes = false;
    if (photo_exception::allows(exceptions, PhotoException::CROP) && raw_crop) {
        // The stored crop lies in the file's unturned pixels, while a scaling speaks of the
        // picture as shown. Crop and full size are therefore turned first, and the size for the
        // reader is turned back at the end.
        Box crop = *raw_crop;
        Dimensions uncropped = raw;
        if (oriented) {
            crop = orientation::rotate_box(orientation, raw, crop);
            uncropped = orientation::rotate_dimensions(orientation, raw);
        }
        const Dimensions crop_dims = crop.get_dimensions();
        const Box scaled_crop = crop.get_scaled(scaling.get_scaled_dimensions(crop_dims));
        const Dimensions scaled_crop_dims = scaled_crop.get_dimensions();
        scaled_to_viewport = scaled_crop_dims;

        // A scaling that would not shrink the crop reads the whole image.
        if (crop.get_width() <= scaled_crop.get_width() && crop.get_height() <= scaled_crop.get_height()) {
            // Nothing is enlarged on this path: a crop of 300x200 asked for at 600x400 is cut from
            // a full read and stays 300x200.
            scaled_image = raw;
            scaled_to_viewport = crop_dims;
            return false;
        }

        // The whole image must shrink by the ratio the crop shrinks by. With 4000x3000 stored and
        // a quarter turn, the uncropped size is 3000x4000. A crop of 1000x2000 brought down to
        // 250x500 makes that 750x1000, and turned back for the reader 1000x750. The crop cut from
        // this decode then has just the pixels asked for.
        scaled_image = uncropped.get_scaled_similar(crop_dims, scaled_crop_dims);
        if (oriented)
            scaled_image = orientation::derotate_dimensions(orientation, scaled_image);
        // A very strong reduction can leave a side with no pixels. The sizes are then worked out
        // again below as if there were no crop, which replaces scaled_to_viewport as well.
        have_sizes = scaled_image.has_area();
    }

    if (!have_sizes) {
        if (!oriented) {
            scaled_image = scaling.get_scaled_dimensions(raw);
            scaled_to_viewport = scaled_image;
        } else {
            // The scaling is asked about the turned size, since a limit on width or height means
            // the picture as shown. For 4000x3000 with a quarter turn it sees 3000x4000; an answer
            // of 750x1000 is read from the file as 1000x750.
            const Dimensions scaled = scaling.get_scaled_dimensions(orientation::rotate_dimensions(orientation, raw));
            scaled_to_viewport = scaled;
            scaled_image = orientation::derotate_dimensions(orientation, scaled);
        }
    }

    // Never read larger than stored.
    if (scaled_image.width < raw.width || scaled_image.height < raw.height) {
        // A reduced read needs real sizes on both sides. A scaling that came out empty is stopped
        // here, before a decoder is asked for an image without pixels.
        ORV_ASSERT(scaled_image.has_area());
        ORV_ASSERT(scaled_to_viewport.has_area());
        return true;
    }
    // scaled_to_viewport keeps what the scaling asked for, which may be larger than the stored
    // image. With false returned the rendering does not hold its result to that size, and the
    // photo comes out unenlarged.
    scaled_image = raw;
    return false;
}

// Reduces the red of one pixel to the mean of its green and blue.
void red_reduce_pixel(guchar *pixels, int rowstride, int channels, int x, int y) {
    // Rows may be padded, so the row is found through rowstride and not through the width. A pixel
    // must have at least three bytes, in the order red, green, blue; a fourth for transparency is
    // left alone.
    guchar *pixel = pixels + y * rowstride + x * channels;
    // The sum is taken as int, so two bytes of 255 do not overflow. Green 60 and blue 80 give a
    // red of 70.
    pixel[0] = static_cast<guchar>((pixel[1] + pixel[2]) >> 1);
}

// Reduces the red inside a disc, in place; pixels outside the image are skipped.
void do_redeye(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, const RedeyeInstance &spot) {
    const int r = spot.radius;
    const int cx = spot.center.x;
    const int cy = spot.center.y;
    const int width = pixbuf->get_width();
    const int height = pixbuf->get_height();
    const int rowstride = pixbuf->get_rowstride();
    const int channels = pixbuf->get_n_channels();
    guchar *pixels = pixbuf->get_pixels();

    // For each distance d from the middle row, half the width of the disc there: r * cos(asin(d /
    // r)) is the same as the root of r² - d², rounded. With r = 5 the entry for d = 3 is 4, and
    // for d = 5 it is 0, a single pixel.
    std::vector<int> half_widths(static_cast<size_t>(r) + 1);
    for (int d = 0; d <= r; d++)
        half_widths[d] = static_cast<int>(r * std::cos(std::asin(static_cast<double>(d) / r)) + 0.5);

    // The bounds are cut to the image first, so a spot at the edge costs no test per pixel. The
    // distance abs(y - cy) cannot pass r, which is the last index of the table.
    for (int y = std::max(0, cy - r); y <= std::min(height - 1, cy + r); y++) {
        const int w = half_widths[std::abs(y - cy)];
        for (int x = std::max(0, cx - w); x <= std::min(width - 1, cx + w); x++)
            red_reduce_pixel(pixels, rowstride, channels, x, y);
    }
}

// The crop, inclusive edges, cut to an image of the given size; none when
// nothing of it lies inside.
std::optional<GdkRectangle> cut_to(const Box &crop, const Dimensions &image) {
    const int left = std::max(crop.left, 0);
    const int top = std::max(crop.top, 0);
    const int right = std::min(crop.right, image.width - 1);
    const int bottom = std::min(crop.bottom, image.height - 1);
    if (right < left || bottom < top)
        return std::nullopt;
    // Both edges belong to the crop, hence the + 1. A crop from (10, 10) to (109, 59) on an image
    // of 100x50 is cut to (99, 49) and gives 90x40 pixels at (10, 10).
    return GdkRectangle{left, top, right - left + 1, bottom - top + 1};
}

} // namespace

// ---- Value types ----

namespace backing_fetch_mode {

const char *get_nick(BackingFetchMode mode) {
    switch (mode) {
    case BackingFetchMode::SOURCE:
        return "source";
    case BackingFetchMode::BASELINE:
        return "baseline";
    case BackingFetchMode::MASTER:
        return "master";
    }
    return "unknown";
}

} // namespace backing_fetch_mode

PhotoTransformationState::~PhotoTransformationState() = default;

// The flag is set after the handlers have run, so broken_ still has its former value while they
// are at work.
void PhotoTransformationState::emit_broken() {
    broken_signal_.emit();
    broken_ = true;
}

PhotoReimportMasterState::~PhotoReimportMasterState() = default;

PhotoReimportEditableState::~PhotoReimportEditableState() = default;

namespace {

// A photo's orientation and edits at one moment. The collection of edits is
// shared: a photo never changes one in place.
class PhotoPhotoTransformationStateImpl : public PhotoTransformationState {
public:
    // Takes a strong reference to the photo, which therefore lives at least as long as the
    // snapshot. The collection of edits is shared and not copied, while the transformer and
    // adjustments are expected to be copies of the caller's making.
    PhotoPhotoTransformationStateImpl(const std::shared_ptr<Photo> &photo, Orientation orientation,
                                      std::shared_ptr<KeyValueMap::Collection> transformations,
                                      std::shared_ptr<PixelTransformer> transformer,
                                      std::shared_ptr<PixelTransformationBundle> adjustments)
        : photo(photo), orientation(orientation), transformations(std::move(transformations)),
          transformer(std::move(transformer)), adjustments(std::move(adjustments)) {
        // The edits belong to the pixels of one baseline file. Once another file takes its place a
        // crop or red-eye spot would land elsewhere, so the state reports itself broken, and does
        // so once however often the file is replaced.
        baseline_replaced_ = photo->signal_baseline_replaced().connect([this] {
            if (!is_broken())
                emit_broken();
        });
    }
    // The handler holds a bare pointer to this object and must be off the signal before the object
    // goes. The signal is still there at that point because the member photo keeps its owner
    // alive.
    ~PhotoPhotoTransformationStateImpl() override { baseline_replaced_.disconnect(); }

    const std::shared_ptr<Photo> photo;
    const Orientation orientation;
    const std::shared_ptr<KeyValueMap::Collection> transformations;
    // This and the adjustments are null when the photo had not built its adjustment cache at the
    // moment of the snapshot. Restoring such a state drops the cache, and it is built again from
    // the stored edits when asked for.
    const std::shared_ptr<PixelTransformer> transformer;
    const std::shared_ptr<PixelTransformationBundle> adjustments;

private:
    sigc::connection baseline_replaced_;
};

// Carries what a prepare step found to the finish step, possibly on another thread. The photo
// itself is untouched in between, so a state that is thrown away has changed nothing in it.
class PhotoReimportMasterStateImpl : public PhotoReimportMasterState {
public:
    // A copy of the photo's row from the time of the prepare, with the file's values laid over it.
    // The finish step picks fields out of it and does not store it whole, since the photo may have
    // changed in the meantime.
    PhotoRow row;
    std::shared_ptr<PhotoMetadata> metadata;
    // The changes found, as "subject:detail" words. They are more than an announcement:
    // finish_reimport_master reads them to decide which of the user's fields the file may
    // overwrite.
    std::vector<std::string> alterations;
    // Set after the program's own metadata write. The pixels are then known to be the same, so the
    // finish step keeps the edits and announces no new image.
    bool metadata_only = false;
    // Only the size and time of a file written but not read back are known.
    bool attributes_only = false;

    bool has_alteration(const std::string &word) const {
        return std::find(alterations.begin(), alterations.end(), word) != alterations.end();
    }
};

// Unlike the master's state this holds no row and no list of changes: an editable has a record of
// its own, and its finish step applies title and rating through the ordinary setters, which
// compare for themselves.
class PhotoReimportEditableStateImpl : public PhotoReimportEditableState {
public:
    BackingPhotoState backing_state;
    std::shared_ptr<PhotoMetadata> metadata;
    bool metadata_only = false;
    // Only the size and time of a file written but not read back are known.
    bool attributes_only = false;
};

// The size and time of a file just written, false when even they cannot be read.
bool written_file_attributes(const Glib::RefPtr<Gio::File> &file, int64_t &filesize, int64_t &timestamp) {
    // On failure the two numbers keep the values the caller gave them, as the query throws before
    // either is assigned.
    try {
        Glib::RefPtr<Gio::FileInfo> info = query_file_info(file);
        filesize = info->get_size();
        timestamp = modification_seconds(info);
        return true;
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to read file information for %s after writing its metadata: %s", file->get_path().c_str(),
                    err.what().c_str());
        return false;
    }
}

// The write itself has succeeded when this is thrown; the error says that its result could not be
// read. The first failure's text is appended when there was one, and left out when the prepare
// merely answered no.
[[noreturn]] void throw_not_read_back(const Glib::RefPtr<Gio::File> &file, const std::optional<Glib::Error> &failure) {
    throw Gio::Error(Gio::Error::INVALID_DATA, "Unable to read " + file->get_path() +
                                                   " back after writing its metadata" +
                                                   (failure ? ": " + failure->what().raw() : std::string()));
}

} // namespace

// ---- Construction ----

Photo::Photo(PhotoRow row) : PhotoSource(-1), row_(std::move(row)), backing_state_(&row_.master) {
    row_.title = prep_title(row_.title);

    if (row_.editable_id.is_valid()) {
        std::optional<BackingPhotoRow> editable;
        // Tells a query that was answered without a record from one that failed. Both leave the
        // editable empty, but only the first may erase the link and the edits for good.
        bool fetched = false;
        try {
            editable = BackingPhotoTable::get_instance()->fetch(row_.editable_id);
            fetched = true;
        } catch (const DatabaseError &err) {
            LOG_WARNING("Unable to fetch editable state for %s: %s", to_string().c_str(), err.what().c_str());
        } catch (const Glib::Error &err) {
            LOG_UNEXPECTED(err);
            throw;
        }

        if (editable) {
            editable_state_ = std::make_unique<BackingPhotoState>(editable->state);
            editable_reader_ =
                photo_file_format::create_reader(editable_state_->file_format, editable_state_->filepath);
        } else if (fetched) {
            // The record is gone: the link and the edits made on the editable go too.
            try {
                BackingPhotoTable::get_instance()->remove(row_.editable_id);
            } catch (const DatabaseError &) {
            }
            try {
                PhotoTable::get_instance()->detach_editable(row_);
            } catch (const DatabaseError &) {
            }
            row_.editable_id = BackingPhotoID();
            // Done without an announcement: nobody can be listening to a photo that is still being
            // built.
            internal_remove_all_transformations(false);
        } else {
            // A failed read must not destroy the user's work: the catalogue keeps
            // the link and the edits, and the next start reads them again.
            row_.editable_id = BackingPhotoID();
        }
    }

    // The reader decides and not the record: where no reader could be made for the editable's
    // format, the photo shows its master, and its size and orientation must then come from the
    // master's state too.
    backing_state_ = editable_reader_ ? editable_state_.get() : &row_.master;
}

Photo::~Photo() = default;

// ---- Import preparation ----

namespace {

// Extensions of image files that count as images even where no supported format
// reads them: a file of one of them is refused as unsupported, not as a non-image.
constexpr const char *IMAGE_EXTENSIONS[] = {
    "jpg",  "jpeg", "jpe", "tiff", "tif", "png", "gif",  "bmp", "ppm", "pgm", "pbm", "pnm", "thm", "tga",
    "ilbm", "pcx",  "ecw", "img",  "sid", "cd5", "fits", "pgf", "cgm", "svg", "odg", "eps", "pdf", "swf",
    "wmf",  "emf",  "xps", "pns",  "jps", "mpo", "3fr",  "arw", "srf", "sr2", "bay", "crw", "cr2", "cap",
    "iiq",  "eip",  "dcs", "dcr",  "drf", "k25", "kdc",  "dng", "erf", "fff", "mef", "mos", "mrw", "nef",
    "nrw",  "orf",  "ptx", "pef",  "pxn", "r3d", "raf",  "raw", "rw2", "rwl", "rwz", "x3f", "srw"};

// The pointer leads into the optional's own text and is good only while that lives.
const char *c_str_or_null(const std::optional<std::string> &text) {
    return text ? text->c_str() : nullptr;
}

bool has_option(PhotoFileSnifferOptions options, PhotoFileSnifferOptions option) {
    return (static_cast<int32_t>(options) & static_cast<int32_t>(option)) != 0;
}

} // namespace

// Gives null for a missing file or an import id that is not valid, so callers have to test the
// result before filling in more. Some of the checksums may be absent; prepare_for_import decides
// what to do with a partial set.
std::shared_ptr<PhotoImportParams> PhotoImportParams::create(const Glib::RefPtr<Gio::File> &file, ImportID import_id,
                                                             PhotoFileSnifferOptions sniffer_options,
                                                             const std::optional<std::string> &exif_md5,
                                                             const std::optional<std::string> &thumbnail_md5,
                                                             const std::optional<std::string> &full_md5,
                                                             const std::shared_ptr<Thumbnails> &thumbnails) {
    CHECK_OR_RETURN_VAL(file, nullptr);
    CHECK_OR_RETURN_VAL(import_id.is_valid(), nullptr);
    std::shared_ptr<PhotoImportParams> params(new PhotoImportParams());
    params->file = file;
    params->import_id = import_id;
    params->sniffer_options = sniffer_options;
    params->exif_md5 = exif_md5;
    params->thumbnail_md5 = thumbnail_md5;
    params->full_md5 = full_md5;
    params->thumbnails = thumbnails;
    return params;
}

std::shared_ptr<PhotoImportParams> PhotoImportParams::create_placeholder(const Glib::RefPtr<Gio::File> &file,
                                                                         ImportID import_id) {
    return create(file, import_id, PhotoFileSnifferOptions::NO_MD5, std::nullopt, std::nullopt, std::nullopt);
}

bool Photo::is_file_image(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, false);
    if (photo_file_format::is_file_supported(file))
        return true;

    std::string name;
    std::optional<std::string> ext;
    disassemble_filename(file->get_basename(), name, ext);
    if (!ext)
        return false;
    // The table is in lower case, so "PLAN.SVG" is looked up as "svg". A name without an extension
    // has already been turned away as no image.
    const std::string lower = utf8_strdown(*ext);
    return std::any_of(std::begin(IMAGE_EXTENSIONS), std::end(IMAGE_EXTENSIONS),
                       [&lower](const char *known) { return lower == known; });
}

// Fills params.row from the file and leaves the catalogue alone. The refusals that need little
// reading come first, then the sniff, then the thumbnails. The params are used up on the way:
// metadata_read is moved out and the options may change, and a result other than SUCCESS can leave
// the row partly or wholly filled.
ImportResult Photo::prepare_for_import(PhotoImportParams &params) {
    const Glib::RefPtr<Gio::File> &file = params.file;
    CHECK_OR_RETURN_VAL(file, ImportResult::FILE_ERROR);
    const std::string path = file->get_path();

    Glib::RefPtr<Gio::FileInfo> info;
    try {
        info = file->query_info(IMPORT_INFO_ATTRIBUTES, Gio::FILE_QUERY_INFO_NOFOLLOW_SYMLINKS);
    } catch (const Glib::Error &) {
        return ImportResult::FILE_ERROR;
    }
    if (info->get_file_type() != Gio::FILE_TYPE_REGULAR)
        return ImportResult::NOT_A_FILE;

    if (!is_file_image(file)) {
        LOG_MESSAGE("Not importing %s: Not an image file", path.c_str());
        return ImportResult::NOT_AN_IMAGE;
    }
    // Only a file with a known image extension that no format reads gets this far and fails,
    // because is_file_image lets supported files pass as well. The order of the two tests is what
    // tells the two refusals apart.
    if (!photo_file_format::is_file_supported(file)) {
        LOG_MESSAGE("Not importing %s: Unsupported extension", path.c_str());
        return ImportResult::UNSUPPORTED_FORMAT;
    }

    const int64_t timestamp = modification_seconds(info);

    // Checksums the caller already has are not computed again.
    if (params.exif_md5 && params.thumbnail_md5 && params.full_md5) {
        // All three must be at hand. With one of them absent the options stay as the caller set
        // them, and a sniff that computes checksums computes them afresh.
        params.sniffer_options = static_cast<PhotoFileSnifferOptions>(
            static_cast<int32_t>(params.sniffer_options) | static_cast<int32_t>(PhotoFileSnifferOptions::NO_MD5));
    }

    std::shared_ptr<DetectedPhotoInformation> detected;
    try {
        std::shared_ptr<PhotoFileInterrogator> interrogator =
            PhotoFileInterrogator::create(file, params.sniffer_options);
        interrogator->set_metadata_read(std::move(params.metadata_read));
        interrogator->interrogate();
        detected = interrogator->get_detected_photo_information();
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to interrogate photo file %s: %s", path.c_str(), err.what().c_str());
        return ImportResult::DECODE_ERROR;
    }
    if (!detected)
        return ImportResult::UNSUPPORTED_FORMAT;

    // Under this option the row takes what the caller gave, absent values included. Otherwise the
    // checksums just computed count, and a partial set from the caller is not used.
    if (has_option(params.sniffer_options, PhotoFileSnifferOptions::NO_MD5)) {
        detected->exif_md5 = params.exif_md5;
        detected->thumbnail_md5 = params.thumbnail_md5;
        detected->md5 = params.full_md5;
    }

    int64_t exposure_time = 0;
    Orientation orientation = Orientation::TOP_LEFT;
    // A file without metadata leaves an empty title. With metadata the title is whatever that
    // says, and may then be none at all.
    std::optional<std::string> title = std::string();
    Rating rating = Rating::UNRATED;
    if (const std::shared_ptr<PhotoMetadata> &metadata = detected->metadata) {
        // Undated photos stay undated here; they are dated where they are sorted.
        std::shared_ptr<MetadataDateTime> exposure = metadata->get_exposure_date_time();
        exposure_time = exposure ? static_cast<int64_t>(exposure->get_timestamp()) : 0;
        orientation = metadata->get_orientation();
        title = metadata->get_title();
        std::optional<StringSet> keywords = metadata->get_keywords();
        // A file without keywords keeps an absent list, so LibraryPhoto later stores nothing for
        // it.
        params.keywords =
            keywords ? std::optional<std::vector<std::string>>(std::in_place, keywords->begin(), keywords->end())
                     : std::nullopt;
        rating = metadata->get_rating();
    }

    if (!is_supported_color_format(*detected)) {
        LOG_MESSAGE("Not importing %s: Unsupported color format", path.c_str());
        return ImportResult::UNSUPPORTED_FORMAT;
    }

    PhotoRow &row = params.row;
    // The row has no id yet: import_create adds it to the catalogue and makes the photo. The other
    // fields set to nothing are cleared on purpose, so that params used before carry nothing over.
    row.photo_id = PhotoID();
    row.master.filepath = path;
    row.master.dim = detected->image_dim;
    row.master.filesize = info->get_size();
    row.master.timestamp = timestamp;
    row.master.file_format = detected->file_format;
    row.master.original_orientation = orientation;
    row.orientation = orientation;
    row.exposure_time = exposure_time;
    row.import_id = params.import_id;
    row.event_id = EventID();
    row.transformations = nullptr;
    row.md5 = detected->md5;
    row.thumbnail_md5 = detected->thumbnail_md5;
    row.exif_md5 = detected->exif_md5;
    row.time_created = 0;
    row.flags = 0;
    row.title = title;
    row.rating = rating;

    // Made last, when the row already knows the format, size and orientation they are rendered
    // with. A failure here ends the import with an error even though the row is complete.
    if (params.thumbnails) {
        try {
            std::shared_ptr<PhotoFileReader> reader =
                photo_file_format::create_reader(row.master.file_format, row.master.filepath);
            if (!reader)
                return ImportResult::UNSUPPORTED_FORMAT;
            // The sniff has just read the header through the JPEG loader.
            if (detected->format_name == "jpeg")
                reader->set_announced_size(detected->image_dim);
            ThumbnailCache::generate_for_photo(*params.thumbnails, *reader, row.orientation, row.master.dim);
        } catch (const Glib::Error &err) {
            return import_result::convert_error(err, ImportResult::FILE_ERROR);
        }
    }
    return ImportResult::SUCCESS;
}

// Does not open the file. Apart from the path and the import id every field gets a fixed value, a
// size of 0x0 and the JFIF format among them, whatever the file holds.
void Photo::create_pre_import(PhotoImportParams &params) {
    CHECK_OR_RETURN(params.file);
    PhotoRow &row = params.row;
    row.photo_id = PhotoID();
    row.master.filepath = params.file->get_path();
    row.master.dim = Dimensions(0, 0);
    row.master.filesize = 0;
    row.master.timestamp = 0;
    row.master.original_orientation = Orientation::TOP_LEFT;
    row.master.file_format = PhotoFileFormat::JFIF;
    row.exposure_time = 0;
    row.orientation = Orientation::TOP_LEFT;
    row.import_id = params.import_id;
    row.event_id = EventID();
    row.transformations = nullptr;
    row.md5 = std::nullopt;
    row.thumbnail_md5 = std::nullopt;
    row.exif_md5 = std::nullopt;
    row.time_created = 0;
    row.flags = 0;
    row.title = std::nullopt;
    row.rating = Rating::UNRATED;
}

bool Photo::is_duplicate(const std::optional<std::string> &thumbnail_md5, const std::optional<std::string> &md5,
                         PhotoFileFormat file_format) {
    // At least one checksum must be given. With neither there is nothing to compare, and the
    // answer is that there is no duplicate.
    CHECK_OR_RETURN_VAL(thumbnail_md5 || md5, false);
    return PhotoTable::get_instance()->has_duplicate(c_str_or_null(thumbnail_md5), c_str_or_null(md5), file_format);
}

std::vector<PhotoID> Photo::get_duplicate_ids(const std::optional<std::string> &thumbnail_md5,
                                              const std::optional<std::string> &md5, PhotoFileFormat file_format) {
    CHECK_OR_RETURN_VAL(thumbnail_md5 || md5, std::vector<PhotoID>());
    return PhotoTable::get_instance()->get_duplicate_ids(c_str_or_null(thumbnail_md5), c_str_or_null(md5), file_format);
}

// ---- Identity ----

std::string Photo::to_string() const {
    // Row lock first, readers lock second, as everywhere both are held; the other order could
    // leave two threads waiting for each other. Both are recursive, so the methods called below
    // may take them again.
    Lock row_lock(row_lock_);
    Lock readers_lock(readers_lock_);
    std::string text = printf_text("[%" PRId64 "] %s", row_.photo_id.id, row_.master.filepath.c_str());
    // A photo that is shown from another file than its master names that file too, for example
    // "[12] /p/a.cr2 (/p/a_modified.jpg)".
    if (!is_master_baseline()) {
        Glib::RefPtr<Gio::File> baseline = file_of(get_baseline_reader());
        text += " (" + (baseline ? baseline->get_path() : std::string()) + ")";
    }
    return text;
}

std::string Photo::get_source_id() const {
    return PhotoID::upgrade_photo_id_to_source_id(get_photo_id());
}

void Photo::commit_backlinks(SourceCollection *, const std::optional<std::string> &text) {
    // The column holds the text, or "" for none.
    std::string stored = text.value_or(std::string());
    {
        // A photo back from the trash that was never linked anywhere: its row
        // already says so, and a write would change nothing.
        Lock lock(row_lock_);
        // Only a value known to be equal saves the write. A row without recorded backlinks is
        // written even when the text is empty.
        if (row_.backlinks && *row_.backlinks == stored)
            return;
    }
    try {
        // The row in memory follows after the write has gone through. When the write throws, it
        // keeps the old text, so the next commit of the same links is not taken for already done.
        PhotoTable::get_instance()->update_backlinks(get_photo_id(), stored.c_str());
        Lock lock(row_lock_);
        row_.backlinks = std::move(stored);
    } catch (const DatabaseError &err) {
        LOG_WARNING("Unable to update link state for %s: %s", to_string().c_str(), err.what().c_str());
    }
}

// One catalogue row has one photo object. Two objects with the same valid id mean that the program
// has lost track, so this stops at an assertion rather than answering. Photos without an id yet
// are exempt. The two ids are read one after the other, so the locks of two photos are not held
// together.
bool Photo::equals(const std::shared_ptr<DataSource> &other) const {
    const auto *photo = dynamic_cast<const Photo *>(other.get());
    if (photo != nullptr && photo != this) {
        const PhotoID photo_id = get_photo_id();
        const PhotoID other_photo_id = photo->get_photo_id();
        if (photo_id.is_valid())
            ORV_ASSERT_TEXT(photo_id.id != other_photo_id.id, "photo_id.id != other_photo_id.id");
    }
    return DataSource::equals(other);
}

PhotoID Photo::get_photo_id() const {
    Lock lock(row_lock_);
    return row_.photo_id;
}

// Another kind of source gives 0, together with the message of the check.
int64_t Photo::get_photo_key(const DataSource &source) {
    const auto *photo = dynamic_cast<const Photo *>(&source);
    CHECK_OR_RETURN_VAL(photo != NULL, 0);
    return photo->get_photo_id().id;
}

// ---- Media source ----

Glib::RefPtr<Gdk::Pixbuf> Photo::create_thumbnail(int scale) {
    return get_pixbuf(Scaling::for_best_fit(scale, true));
}

PhotoFileFormat Photo::get_preferred_thumbnail_format() const {
    const PhotoFileFormat format = get_file_format();
    return photo_file_format::can_write_image(format) ? format : photo_file_format::get_system_default_format();
}

namespace {

// While a PeopleNamesPreload lives, the names of the people in every photo, read
// in one query; none otherwise. Main thread only.
const PeopleNamesPreload *preloaded_people_names = nullptr;

} // namespace

// Turns the hash map the table gives into two arrays of equal length, where names_[i] belongs to
// ids_[i]. The pairs are sorted by id before they are split, since sorting one array afterwards
// would tear the pairs apart.
PeopleNamesPreload::PeopleNamesPreload() {
    std::unordered_map<int64_t, std::string> read = PersonTable::get_instance()->get_names_for_all_photos();
    std::vector<std::pair<int64_t, std::string>> sorted;
    sorted.reserve(read.size());
    for (auto &[id, names] : read)
        sorted.emplace_back(id, std::move(names));
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    ids_.reserve(sorted.size());
    names_.reserve(sorted.size());
    for (auto &[id, names] : sorted) {
        ids_.push_back(id);
        names_.push_back(std::move(names));
    }
    // Published last, so that a photo asking for its names meets filled and sorted arrays.
    preloaded_people_names = this;
}

std::optional<std::string> PeopleNamesPreload::find(int64_t photo_id) const {
    // The search gives the first id that is not smaller. With the ids 3, 8 and 20, asking for 8
    // lands on index 1; asking for 9 lands on 20, which is not the id asked for, and asking for 21
    // lands on the end. The last two give no names.
    auto found = std::lower_bound(ids_.begin(), ids_.end(), photo_id);
    if (found == ids_.end() || *found != photo_id)
        return std::nullopt;
    return names_[static_cast<size_t>(found - ids_.begin())];
}

PeopleNamesPreload::~PeopleNamesPreload() {
    // Cleared without a look at whose pointer it is: with two alive, the end of either would
    // switch the preload off for the other.
    preloaded_people_names = nullptr;
}

std::optional<std::string> Photo::get_additional_indexable_text() const {
    // While a preload lives its answer is final: a photo it does not know has no named person, and
    // no query follows. Loading threads can come here through update_indexable_keywords; init
    // makes the preload before they start and keeps it until they have ended, so the pointer does
    // not change under them.
    if (preloaded_people_names != nullptr)
        return preloaded_people_names->find(get_photo_id().id);
    return PersonTable::get_instance()->get_names_for_photo(get_photo_id().id);
}

bool Photo::set_event_id(EventID event_id) {
    Lock lock(row_lock_);
    // The write happens under the lock, so two threads setting the event leave catalogue and
    // memory with the same one. Nothing is announced here, unlike in the setters for title and
    // rating.
    const bool committed = PhotoTable::get_instance()->set_event(row_.photo_id, event_id);
    if (committed)
        row_.event_id = event_id;
    return committed;
}

std::string Photo::file_title() const {
    Lock lock(row_lock_);
    return file_title_of(row_.master.filepath);
}

std::string Photo::get_basename() const {
    return file_title();
}

Glib::RefPtr<Gio::File> Photo::get_file() const {
    return get_source_file();
}

Glib::RefPtr<Gio::File> Photo::get_master_file() const {
    return file_of(get_master_reader());
}

std::string Photo::get_master_filepath() const {
    Lock lock(row_lock_);
    return row_.master.filepath;
}

// Computed once and kept until forget_master_hash is called, so whatever changes the master's path
// has to call that, as set_master_file does. A hash left behind would file the photo under its old
// path.
size_t Photo::hash_master_filepath() const {
    Lock lock(row_lock_);
    if (!master_hash_known_) {
        // A path that is not canonical is brought into that form first, so that it hashes like its
        // canonical spelling. The test before it spares the common case a copy of the path.
        master_hash_ = is_canonical_path(row_.master.filepath)
                           ? std::hash<std::string_view>()(row_.master.filepath)
                           : std::hash<std::string_view>()(canonical_path(row_.master.filepath));
        master_hash_known_ = true;
    }
    return master_hash_;
}

int64_t Photo::get_master_filesize() const {
    Lock lock(row_lock_);
    return row_.master.filesize;
}

int64_t Photo::get_filesize() const {
    Lock lock(row_lock_);
    // The editable's size while the photo is on an editable, else the master's. A substitute image
    // is not counted, as it has no state of its own here.
    return backing_state().filesize;
}

int64_t Photo::get_timestamp() const {
    Lock lock(row_lock_);
    return backing_state().timestamp;
}

std::vector<std::shared_ptr<BackingFileState>> Photo::get_backing_files_state() const {
    Lock lock(row_lock_);
    std::vector<std::shared_ptr<BackingFileState>> states;
    // The master comes first and brings its checksum. The editable is sniffed without checksums,
    // so there is none to give for it.
    states.push_back(BackingFileState::create_from_photo_state(row_.master, row_.md5));
    if (has_editable())
        states.push_back(BackingFileState::create_from_photo_state(*editable_state_, std::nullopt));
    return states;
}

std::optional<std::string> Photo::get_title() const {
    Lock lock(row_lock_);
    return row_.title;
}

void Photo::set_title(const std::optional<std::string> &title) {
    const std::optional<std::string> new_title = prep_title(title);
    bool committed = false;
    {
        Lock lock(row_lock_);
        // Compared after prep_title, so a title that comes out the same neither writes to the
        // catalogue nor announces a change.
        if (new_title == row_.title)
            return;
        committed = PhotoTable::get_instance()->set_title(row_.photo_id, new_title ? new_title->c_str() : nullptr);
        if (committed)
            row_.title = new_title;
    }
    // Announced outside the lock taken above, so handlers are not run under it. A caller that
    // already holds the lock, as increase_rating does for the rating, still has it while the
    // handlers run.
    if (committed)
        notify_altered(alteration("metadata", "name"));
}

Rating Photo::get_rating() const {
    Lock lock(row_lock_);
    return row_.rating;
}

void Photo::set_rating(Rating rating) {
    bool committed = false;
    {
        Lock lock(row_lock_);
        // A value that is no rating is ignored silently, which lets callers compute one without
        // checking its range.
        if (rating == row_.rating || !rating::is_valid(rating))
            return;
        committed = PhotoTable::get_instance()->set_rating(row_.photo_id, rating);
        if (committed)
            row_.rating = rating;
    }
    if (committed)
        notify_altered(alteration("metadata", "rating"));
}

void Photo::increase_rating() {
    // Held over the read and the write, so that two steps at the same moment count as two. At FIVE
    // the present rating is set again, which set_rating takes as no change.
    Lock lock(row_lock_);
    const int32_t current = static_cast<int32_t>(row_.rating);
    set_rating(current < static_cast<int32_t>(Rating::FIVE) ? static_cast<Rating>(current + 1) : row_.rating);
}

void Photo::decrease_rating() {
    Lock lock(row_lock_);
    // From 0 the rating goes to -1 and stays there, since a negative value is handed back
    // unchanged.
    const int32_t current = static_cast<int32_t>(row_.rating);
    set_rating(current >= 0 ? static_cast<Rating>(current - 1) : row_.rating);
}

Dimensions Photo::get_dimensions() const {
    // Asked of every photo a grid shows: the row is locked once for the crop and
    // the size read under it.
    Lock lock(row_lock_);
    Box crop;
    // Both answers are in the orientation the photo is shown in: get_crop turns the stored box,
    // and get_original_dimensions swaps the sides where needed. A file of 4000x3000 with a quarter
    // turn and no crop gives 3000x4000.
    if (get_crop(crop))
        return crop.get_dimensions();
    return get_original_dimensions();
}

std::optional<std::string> Photo::get_master_md5() const {
    Lock lock(row_lock_);
    return row_.md5;
}

EventID Photo::get_event_id() const {
    Lock lock(row_lock_);
    return row_.event_id;
}

int64_t Photo::get_exposure_time() const {
    Lock lock(row_lock_);
    return row_.exposure_time;
}

ImportID Photo::get_import_id() const {
    Lock lock(row_lock_);
    return row_.import_id;
}

void Photo::set_exposure_time(int64_t time) {
    bool committed = false;
    {
        Lock lock(row_lock_);
        committed = PhotoTable::get_instance()->set_exposure_time(row_.photo_id, time);
        if (committed)
            row_.exposure_time = time;
    }
    if (committed)
        notify_altered(alteration("metadata", "exposure-time"));
}

std::shared_ptr<PhotoMetadata> Photo::get_metadata() {
    std::shared_ptr<PhotoFileReader> reader = get_source_reader();
    CHECK_OR_RETURN_VAL(reader != nullptr, nullptr);
    // An unreadable file gives null and a warning, and callers such as has_alterations take null
    // for a photo without metadata. get_master_metadata and get_editable_metadata differ: they let
    // the error through.
    try {
        return reader->read_metadata();
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to load metadata: %s", err.what().c_str());
        return nullptr;
    }
}

Glib::RefPtr<Gdk::Pixbuf> Photo::get_pixbuf(const Scaling &scaling) {
    return get_pixbuf_with_options(scaling, PhotoException::NONE, BackingFetchMode::BASELINE);
}

// ---- Files and readers ----

const std::shared_ptr<PhotoFileReader> &Photo::master_reader() const {
    // The master's path and format change only under both locks, so holding the
    // readers lock is enough to read them here.
    if (!master_reader_made_) {
        // Callers hold the readers lock, as the reader is made on first use. The flag and not the
        // pointer says whether that has happened, so a format for which there is no reader is not
        // tried again on every call.
        master_reader_ = photo_file_format::create_reader(row_.master.file_format, row_.master.filepath);
        master_reader_made_ = true;
    }
    return master_reader_;
}

std::shared_ptr<PhotoFileReader> Photo::get_master_reader() const {
    Lock lock(readers_lock_);
    // Returned by value while the lock is held: the caller's own reference keeps the reader alive
    // when a move or a reimport puts another in its place.
    return master_reader();
}

std::shared_ptr<PhotoFileReader> Photo::get_editable_reader() const {
    Lock lock(readers_lock_);
    return editable_reader_;
}

std::shared_ptr<PhotoFileReader> Photo::get_baseline_reader() const {
    Lock lock(readers_lock_);
    // The user's edited copy comes before the substitute image, and that before the master.
    // get_source_reader leaves the substitute out, so metadata and rendered exports come from the
    // real files.
    if (editable_reader_)
        return editable_reader_;
    if (mimic_reader_)
        return mimic_reader_;
    return master_reader();
}

std::shared_ptr<PhotoFileReader> Photo::get_source_reader() const {
    Lock lock(readers_lock_);
    return editable_reader_ ? editable_reader_ : master_reader();
}

Glib::RefPtr<Gio::File> Photo::get_actual_file() const {
    return file_of(get_baseline_reader());
}

Glib::RefPtr<Gio::File> Photo::get_source_file() const {
    return file_of(get_source_reader());
}

Glib::RefPtr<Gio::File> Photo::get_editable_file() const {
    return file_of(get_editable_reader());
}

void Photo::set_mimic_reader(const std::shared_ptr<PhotoFileReader> &mimic) {
    CHECK_OR_RETURN(mimic != nullptr);
    // With the option set the substitute is dropped here, and the photo goes on as if none had
    // been made.
    if (commandline_options::no_mimicked_images)
        return;
    Lock lock(readers_lock_);
    mimic_reader_ = mimic;
}

bool Photo::would_use_mimic() const {
    Lock lock(readers_lock_);
    // The master reader's format, read without making the reader: the substitute
    // manager asks every photo of the library at start-up.
    const PhotoFileFormat format = row_.master.file_format;
    if (!photo_file_format::has_driver(format))
        return false;
    PhotoFileFormatProperties *properties = photo_file_format::get_properties(format);
    return properties != nullptr && (static_cast<int32_t>(properties->get_flags()) &
                                     static_cast<int32_t>(PhotoFileFormatFlags::MIMIC_RECOMMENDED)) != 0;
}

bool Photo::is_mimicked() const {
    Lock lock(readers_lock_);
    return mimic_reader_ != nullptr;
}

Glib::RefPtr<Gio::File> Photo::get_mimic_file() const {
    Lock lock(readers_lock_);
    return file_of(mimic_reader_);
}

bool Photo::has_editable() const {
    Lock lock(readers_lock_);
    return editable_reader_ != nullptr;
}

bool Photo::does_master_exist() const {
    Lock lock(readers_lock_);
    return master_reader() && master_reader()->file_exists();
}

bool Photo::does_editable_exist() const {
    Lock lock(readers_lock_);
    return editable_reader_ && editable_reader_->file_exists();
}

bool Photo::is_master_baseline() const {
    Lock lock(readers_lock_);
    return !mimic_reader_ && !editable_reader_;
}

bool Photo::is_master_source() const {
    Lock lock(readers_lock_);
    return !editable_reader_;
}

bool Photo::is_editable_baseline() const {
    Lock lock(readers_lock_);
    return editable_reader_ && !mimic_reader_;
}

bool Photo::is_editable_source() const {
    Lock lock(readers_lock_);
    return editable_reader_ != nullptr;
}

BackingPhotoState Photo::get_master_photo_state() const {
    Lock lock(row_lock_);
    return row_.master;
}

std::optional<BackingPhotoState> Photo::get_editable_photo_state() const {
    Lock lock(row_lock_);
    // Both are asked, since detach_editable leaves editable_state_ filled: the state alone does
    // not show that there is an editable.
    if (!row_.editable_id.is_valid() || !editable_state_)
        return std::nullopt;
    return *editable_state_;
}

// The results are emptied first, so a false answer leaves nothing of an earlier call in them.
// False means that the file's information could not be read or that it is no recognised image; an
// error while its content is read is thrown instead.
bool Photo::query_backing_photo_state(const Glib::RefPtr<Gio::File> &file, PhotoFileSnifferOptions options,
                                      BackingPhotoState &state,
                                      std::shared_ptr<DetectedPhotoInformation> &detected) const {
    state = BackingPhotoState();
    detected = nullptr;
    CHECK_OR_RETURN_VAL(file, false);

    Glib::RefPtr<Gio::FileInfo> info;
    try {
        // Size and time are read before the content. A file rewritten while it is being sniffed is
        // thus recorded with its older time, and a later comparison can still notice the change.
        info = query_file_info(file);
    } catch (const Glib::Error &err) {
        LOG_CRITICAL("Unable to read file information for %s: %s", file->get_path().c_str(), err.what().c_str());
        return false;
    }

    std::shared_ptr<PhotoFileInterrogator> interrogator = PhotoFileInterrogator::create(file, options);
    interrogator->interrogate();
    std::shared_ptr<DetectedPhotoInformation> found = interrogator->get_detected_photo_information();
    if (!found) {
        LOG_CRITICAL("Photo update: %s no longer a recognized image", to_string().c_str());
        return false;
    }

    state.filepath = file->get_path();
    state.timestamp = modification_seconds(info);
    state.filesize = info->get_size();
    state.file_format = found->file_format;
    state.dim = found->image_dim;
    // The orientation the file itself states is the zero point for edits: has_transformations
    // compares the photo's orientation with it, and reverting goes back to it.
    state.original_orientation = found->metadata ? found->metadata->get_orientation() : Orientation::TOP_LEFT;
    detected = found;
    return true;
}

// ---- Formats ----

PhotoFileFormat Photo::get_file_format() const {
    Lock lock(row_lock_);
    return backing_state().file_format;
}

PhotoFileFormat Photo::get_master_file_format() const {
    Lock lock(readers_lock_);
    // A reader not made yet would be made for the stored format, and a reader
    // reports its driver's format: the counts of a grid need no reader of each photo.
    if (!master_reader_made_ && photo_file_format::has_driver(row_.master.file_format))
        return row_.master.file_format;
    return master_reader() ? master_reader()->get_file_format() : PhotoFileFormat::UNKNOWN;
}

std::optional<PhotoFileFormat> Photo::get_editable_file_format() const {
    Lock lock(readers_lock_);
    if (!editable_reader_)
        return std::nullopt;
    return editable_reader_->get_file_format();
}

PhotoFileFormat Photo::get_best_export_file_format() const {
    const PhotoFileFormat format = get_file_format();
    return photo_file_format::can_write(format) ? format : photo_file_format::get_system_default_format();
}

PhotoFileFormat Photo::get_export_format_for_parameters(const ExportFormatParameters &params) const {
    switch (params.mode) {
    case ExportFormatMode::UNMODIFIED:
        return get_master_file_format();
    case ExportFormatMode::CURRENT:
        return get_best_export_file_format();
    case ExportFormatMode::SPECIFIED:
        return params.format;
    case ExportFormatMode::LAST:
        break;
    }
    // A mode that names no format of its own has to be turned into one of the others by the
    // caller. Here it ends the program.
    LOG_ERROR("get_export_format_for_parameters: unsupported export format mode");
    std::abort();
}

// ---- User data ----

BackingPhotoID Photo::get_editable_id() const {
    Lock lock(row_lock_);
    return row_.editable_id;
}

bool Photo::get_backing_filesizes(int64_t &master, int64_t &editable) const {
    Lock lock(row_lock_);
    // The master's size is filled in either way; the editable's is written only when the answer is
    // true and is otherwise left as the caller had it.
    master = row_.master.filesize;
    if (!row_.editable_id.is_valid() || !editable_state_)
        return false;
    editable = editable_state_->filesize;
    return true;
}

int64_t Photo::get_editable_filesize() const {
    Lock lock(row_lock_);
    return editable_state_ ? editable_state_->filesize : 0;
}

uint64_t Photo::get_flags() const {
    Lock lock(row_lock_);
    return row_.flags;
}

bool Photo::is_flag_set(uint64_t flag) const {
    return internal_is_flag_set(get_flags(), flag);
}

bool Photo::is_master_metadata_dirty() const {
    Lock lock(row_lock_);
    return row_.metadata_dirty;
}

std::optional<std::string> Photo::get_ocr_text() const {
    Lock lock(row_lock_);
    return row_.ocr_text;
}

void Photo::notify_flags_altered(const std::shared_ptr<Alteration> &additional) {
    const std::shared_ptr<Alteration> &flags = flags_alteration();
    // A further change is merged with the one for the flags, so listeners hear one announcement
    // and not two.
    notify_altered(additional ? flags->compress(additional) : flags);
}

// Writes and announces even when the flags are what they were; change_flags is the variant that
// leaves an unchanged photo in peace.
uint64_t Photo::replace_flags(uint64_t flags, const std::shared_ptr<Alteration> &additional) {
    bool committed = false;
    {
        Lock lock(row_lock_);
        committed = PhotoTable::get_instance()->replace_flags(row_.photo_id, flags);
        if (committed)
            row_.flags = flags;
    }
    if (committed)
        notify_flags_altered(additional);
    // The flags asked for come back also when the catalogue refused them. What the photo really
    // holds is told by get_flags.
    return flags;
}

uint64_t Photo::change_flags(uint64_t flags, const std::shared_ptr<Alteration> &additional) {
    bool committed = false;
    {
        Lock lock(row_lock_);
        if (flags == row_.flags)
            return flags;
        committed = PhotoTable::get_instance()->replace_flags(row_.photo_id, flags);
        if (committed)
            row_.flags = flags;
    }
    if (committed)
        notify_flags_altered(additional);
    return flags;
}

uint64_t Photo::add_flags(uint64_t flags, const std::shared_ptr<Alteration> &additional) {
    // Held from reading the old flags to storing the new ones; without it two threads adding
    // different bits could lose one. The lock is recursive, so change_flags takes it again, and
    // its announcement goes out while this one is still held.
    Lock lock(row_lock_);
    return change_flags(row_.flags | flags, additional);
}

uint64_t Photo::remove_flags(uint64_t flags, const std::shared_ptr<Alteration> &additional) {
    Lock lock(row_lock_);
    return change_flags(row_.flags & ~flags, additional);
}

uint64_t Photo::add_remove_flags(uint64_t add, uint64_t remove, const std::shared_ptr<Alteration> &additional) {
    Lock lock(row_lock_);
    // Removal comes after adding, so a bit named in both ends up cleared: flags 001, add 110 and
    // remove 010 give 101.
    return change_flags((row_.flags | add) & ~remove, additional);
}

uint64_t Photo::toggle_flags(uint64_t flags, const std::shared_ptr<Alteration> &additional) {
    Lock lock(row_lock_);
    return change_flags(row_.flags ^ flags, additional);
}

void Photo::add_remove_many_flags(const std::vector<std::shared_ptr<Photo>> *add, uint64_t flags_to_add,
                                  const std::shared_ptr<Alteration> &additional_add_alteration,
                                  const std::vector<std::shared_ptr<Photo>> *remove, uint64_t flags_to_remove,
                                  const std::shared_ptr<Alteration> &additional_remove_alteration) {
    // One transaction for the whole batch. Left to itself SQLite would commit, and wait for the
    // disk, once for every photo.
    DatabaseTable::begin_transaction();
    if (add != nullptr) {
        for (const auto &photo : *add)
            photo->add_flags(flags_to_add, additional_add_alteration);
    }
    if (remove != nullptr) {
        for (const auto &photo : *remove)
            photo->remove_flags(flags_to_remove, additional_remove_alteration);
    }
    DatabaseTable::commit_transaction();
}

void Photo::set_master_metadata_dirty(bool dirty) {
    {
        Lock lock(row_lock_);
        if (dirty == row_.metadata_dirty)
            return;
        // The catalogue comes first: if the write throws, memory still holds the old value and a
        // later call tries again.
        PhotoTable::get_instance()->set_metadata_dirty(row_.photo_id, dirty);
        row_.metadata_dirty = dirty;
    }
    notify_altered(alteration("metadata", "master-dirty"));
}

void Photo::set_ocr_text(const std::optional<std::string> &text) {
    // An empty text counts as none, so recognition that found nothing and a cleared text are
    // stored alike and comparing them shows no change.
    const std::optional<std::string> new_text = text && !text->empty() ? text : std::nullopt;
    PhotoID photo_id;
    {
        Lock lock(row_lock_);
        if (new_text == row_.ocr_text)
            return;
        if (!PhotoTable::get_instance()->set_ocr_text(row_.photo_id, new_text ? new_text->c_str() : nullptr))
            return;
        row_.ocr_text = new_text;
        photo_id = row_.photo_id;
    }

    // The stored lines belong to the text and go with it. By now the text is already cleared, so a
    // failure to remove them is only reported and the change is announced all the same.
    if (!new_text) {
        try {
            OcrLineTable::get_instance()->remove(photo_id);
        } catch (const DatabaseError &err) {
            Glib::RefPtr<Gio::File> file = get_file();
            LOG_WARNING("Unable to remove OCR lines for %s: %s", file ? file->get_path().c_str() : "",
                        err.what().c_str());
        }
    }
    notify_altered(alteration("indexable", "keywords"));
}

void Photo::set_import_id(ImportID import_id) {
    {
        Lock lock(row_lock_);
        try {
            PhotoTable::get_instance()->set_import_id(row_.photo_id, import_id);
            row_.import_id = import_id;
        } catch (const DatabaseError &err) {
            LOG_WARNING("Unable to write import ID for %s: %s", to_string().c_str(), err.what().c_str());
            return;
        }
    }
    notify_altered(alteration("metadata", "import-id"));
}

// Returns false when the file's format cannot hold metadata, and nothing was written then. A
// failed write is thrown. The callers count on the difference: after false they still store the
// value in the catalogue, after an error they do not get that far.
bool Photo::write_source_metadata(const char *reason, const std::function<void(PhotoMetadata &)> &edit) {
    std::shared_ptr<PhotoFileReader> reader = get_source_reader();
    if (!reader || !photo_file_format::can_write_metadata(reader->get_file_format())) {
        LOG_WARNING("No photo file writer available for %s", reader ? reader->get_filepath().c_str() : "");
        return false;
    }

    std::shared_ptr<PhotoMetadata> metadata = reader->read_metadata();
    edit(*metadata);
    std::shared_ptr<PhotoFileMetadataWriter> writer = reader->create_metadata_writer();

    // The monitor must not take the program's own write for an outside change.
    Glib::RefPtr<Gio::File> file = reader->get_file();
    // Lifted on both ways out below. An entry left behind would make the library monitor go on
    // overlooking real changes to this file.
    LibraryMonitor::blacklist_file(file, reason);
    try {
        writer->write_metadata(*metadata);
    } catch (...) {
        LibraryMonitor::unblacklist_file(file);
        throw;
    }
    LibraryMonitor::unblacklist_file(file);
    return true;
}

void Photo::set_title_persistent(const std::optional<std::string> &title) {
    // The file is written before the catalogue. An error leaves from here, so the catalogue does
    // not take a title that the write of the file refused; a format without metadata gives false
    // and the title lives in the catalogue alone.
    const bool written = write_source_metadata("Photo.set_persistent_title", [&](PhotoMetadata &metadata) {
        metadata.set_title(title, PhotoMetadataSetOption::ALL_DOMAINS);
    });
    set_title(title);
    if (written)
        file_exif_updated();
}

void Photo::set_exposure_time_persistent(int64_t time) {
    const bool written = write_source_metadata("Photo.set_exposure_time_persistent", [&](PhotoMetadata &metadata) {
        metadata.set_exposure_date_time(MetadataDateTime::create(static_cast<time_t>(time)),
                                        PhotoMetadataSetOption::ALL_DOMAINS);
    });
    set_exposure_time(time);
    // Writing has given the file another size and time. They are recorded now, or the next
    // comparison would take the program's own write for a change from outside.
    if (written)
        file_exif_updated();
}

void Photo::file_exif_updated() {
    // Asked first because the two files have separate records: the editable needs only its size
    // and time, the master its checksums as well.
    const bool editable = is_editable_source();
    Glib::RefPtr<Gio::File> file = get_file();
    CHECK_OR_RETURN(file);

    Glib::RefPtr<Gio::FileInfo> info;
    try {
        info = query_file_info(file);
    } catch (const Glib::Error &err) {
        // The write is done; without the file's information its record keeps the
        // old size and time, and the monitor reconciles it later.
        LOG_WARNING("Unable to read file information for %s after writing its metadata: %s", file->get_path().c_str(),
                    err.what().c_str());
        return;
    }
    const int64_t filesize = info->get_size();
    const int64_t timestamp = modification_seconds(info);

    if (editable) {
        // The editable's own record, never the master's checksums.
        store_editable_attributes(file, timestamp, filesize);
        return;
    }

    std::shared_ptr<DetectedPhotoInformation> detected;
    try {
        // The whole file is sniffed again, because new metadata changes the checksum over the file
        // even where the pixels are the same. Duplicate searches go by the stored checksums.
        std::shared_ptr<PhotoFileInterrogator> interrogator =
            PhotoFileInterrogator::create(file, PhotoFileSnifferOptions::GET_ALL);
        interrogator->interrogate();
        detected = interrogator->get_detected_photo_information();
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to interrogate photo file %s: %s", file->get_path().c_str(), err.what().c_str());
    }
    if (!detected) {
        LOG_CRITICAL("file_exif_updated: %s no longer an image", to_string().c_str());
        return;
    }

    if (store_master_attributes(filesize, timestamp, detected->md5, detected->exif_md5, detected->thumbnail_md5))
        notify_altered(Alteration::create_from_list("metadata:exif,metadata:md5"));
}

bool Photo::store_master_attributes(int64_t filesize, int64_t timestamp, const std::optional<std::string> &md5,
                                    const std::optional<std::string> &exif_md5,
                                    const std::optional<std::string> &thumbnail_md5) {
    bool stored = false;
    {
        Lock lock(row_lock_);
        stored = PhotoTable::get_instance()->master_exif_updated(
            row_.photo_id, filesize, timestamp, md5 ? md5->c_str() : nullptr, exif_md5 ? exif_md5->c_str() : nullptr,
            thumbnail_md5 ? thumbnail_md5->c_str() : nullptr, row_);
    }
    // The collection finds photos by file size. Without this the photo would still stand under its
    // old size and a search with the new one would miss it.
    if (stored)
        backing_sizes_changed();
    return stored;
}

// For a file that was written but could not be read back: its checksums stay as recorded, only the
// size and time are brought up to date. A catalogue error is thrown before memory changes.
void Photo::store_master_size_and_time(int64_t filesize, int64_t timestamp) {
    {
        Lock lock(row_lock_);
        PhotoTable::get_instance()->update_attributes(row_.photo_id, timestamp, filesize);
        row_.master.filesize = filesize;
        row_.master.timestamp = timestamp;
    }
    backing_sizes_changed();
}

void Photo::store_editable_attributes(const Glib::RefPtr<Gio::File> &file, int64_t timestamp, int64_t filesize) {
    {
        Lock lock(row_lock_);
        // The editable may have been given up since the write was prepared; there is no record
        // left to update then, and the sizes in the collection need no change either.
        if (!editable_state_)
            return;
        try {
            BackingPhotoTable::get_instance()->update_attributes(row_.editable_id, timestamp, filesize);
            editable_state_->timestamp = timestamp;
            editable_state_->filesize = filesize;
        } catch (const DatabaseError &err) {
            LOG_WARNING("Unable to update the record of %s: %s", file ? file->get_path().c_str() : "",
                        err.what().c_str());
            return;
        }
    }
    backing_sizes_changed();
}

void Photo::record_written_files(const std::shared_ptr<PhotoReimportMasterState> &master,
                                 const std::shared_ptr<PhotoReimportEditableState> &editable) {
    // A destroyed photo has no row left to bring up to date.
    if (is_destroyed())
        return;
    bool master_stored = false;
    // Either state may be null: the cast of a null pointer gives null and that part is skipped.
    // Only sizes, times and checksums are recorded here, so title, rating and edits are left to
    // the finish methods.
    if (const auto *prepared = dynamic_cast<const PhotoReimportMasterStateImpl *>(master.get())) {
        const PhotoRow &from = prepared->row;
        if (prepared->attributes_only)
            store_master_size_and_time(from.master.filesize, from.master.timestamp);
        else
            master_stored = store_master_attributes(from.master.filesize, from.master.timestamp, from.md5,
                                                    from.exif_md5, from.thumbnail_md5);
    }
    if (const auto *prepared = dynamic_cast<const PhotoReimportEditableStateImpl *>(editable.get()))
        store_editable_attributes(get_editable_file(), prepared->backing_state.timestamp,
                                  prepared->backing_state.filesize);
    // Sent after both files are recorded, so that handlers see the new state of each.
    if (master_stored)
        notify_altered(Alteration::create_from_list("metadata:exif,metadata:md5"));
}

std::shared_ptr<PhotoMetadata> Photo::get_master_metadata() const {
    std::shared_ptr<PhotoFileReader> reader = get_master_reader();
    CHECK_OR_RETURN_VAL(reader != nullptr, nullptr);
    return reader->read_metadata();
}

std::shared_ptr<PhotoMetadata> Photo::get_editable_metadata() const {
    std::shared_ptr<PhotoFileReader> reader = get_editable_reader();
    if (!reader)
        return nullptr;
    return reader->read_metadata();
}

namespace {

// Writes the metadata into the reader's file and prepares its reimport, which is
// then metadata-only. The file holds the program's own write from the moment it
// is written, read back or not: where it cannot be read back, the state `written`
// makes of its new size and time (none when even they cannot be read) is given
// all the same, and the failure thrown.
template <class State, class Impl>
bool write_metadata_and_prepare(const std::shared_ptr<PhotoFileReader> &reader, PhotoMetadata &metadata,
                                std::shared_ptr<State> &state, const std::function<bool()> &prepare,
                                const std::function<std::shared_ptr<State>(int64_t, int64_t)> &written) {
    // The outcomes a caller sees: false with no state means the format takes no metadata and the
    // file is untouched. True comes with a full state. An error with no state means the write
    // failed or even the size and time could not be read; an error with a state means the write is
    // done and its size and time should still be recorded.
    state = nullptr;
    if (!reader || !photo_file_format::can_write_metadata(reader->get_file_format()))
        return false;

    reader->create_metadata_writer()->write_metadata(metadata);
    std::optional<Glib::Error> failure;
    try {
        // The function passed in fills the same state this method was given, through the reference
        // it holds, so the cast below meets an object of the expected kind.
        if (prepare()) {
            // The program's own metadata write leaves the pixels alone. Without this mark the
            // finish step would take the image for new and throw the user's edits away.
            static_cast<Impl &>(*state).metadata_only = true;
            return true;
        }
    } catch (const Glib::Error &err) {
        // Kept and not thrown on at once: the fallback state has to be made first, and the text
        // then goes into the error raised at the end.
        failure = err;
    }
    const Glib::RefPtr<Gio::File> file = reader->get_file();
    int64_t filesize = 0;
    int64_t timestamp = 0;
    if (written_file_attributes(file, filesize, timestamp))
        state = written(filesize, timestamp);
    throw_not_read_back(file, failure);
}

} // namespace

bool Photo::persist_master_metadata(PhotoMetadata &metadata, std::shared_ptr<PhotoReimportMasterState> &state) {
    return write_metadata_and_prepare<PhotoReimportMasterState, PhotoReimportMasterStateImpl>(
        get_master_reader(), metadata, state, [&] { return prepare_for_reimport_master(state); },
        [&](int64_t filesize, int64_t timestamp) {
            auto written = std::make_shared<PhotoReimportMasterStateImpl>();
            {
                // The rest of the row is as the photo has it at this moment; only the two numbers
                // read from the file are put over it, and the marks below keep the finish step
                // from using more than those.
                Lock lock(row_lock_);
                written->row = row_;
            }
            written->row.master.filesize = filesize;
            written->row.master.timestamp = timestamp;
            written->metadata_only = true;
            written->attributes_only = true;
            return std::shared_ptr<PhotoReimportMasterState>(written);
        });
}

bool Photo::persist_editable_metadata(PhotoMetadata &metadata, std::shared_ptr<PhotoReimportEditableState> &state) {
    return write_metadata_and_prepare<PhotoReimportEditableState, PhotoReimportEditableStateImpl>(
        get_editable_reader(), metadata, state, [&] { return prepare_for_reimport_editable(state); },
        [&](int64_t filesize, int64_t timestamp) {
            // The editable may have been detached while its file was written. There is then no
            // record to bring up to date, so no state is given.
            std::optional<BackingPhotoState> backing = get_editable_photo_state();
            if (!backing)
                return std::shared_ptr<PhotoReimportEditableState>();
            auto written = std::make_shared<PhotoReimportEditableStateImpl>();
            written->backing_state = *backing;
            written->backing_state.filesize = filesize;
            written->backing_state.timestamp = timestamp;
            written->metadata_only = true;
            written->attributes_only = true;
            return std::shared_ptr<PhotoReimportEditableState>(written);
        });
}

namespace {

// Applies a metadata update's reimport: a catalogue error goes to the caller, any
// other is only reported.
void finish_metadata_update(const Photo &photo, const std::function<void()> &finish) {
    try {
        finish();
    } catch (const DatabaseError &) {
        throw;
    } catch (const Glib::Error &err) {
        LOG_CRITICAL("Unable to finish the metadata update of %s: %s", photo.to_string().c_str(), err.what().c_str());
    }
}

} // namespace

void Photo::finish_update_master_metadata(const std::shared_ptr<PhotoReimportMasterState> &state) {
    finish_metadata_update(*this, [&] { finish_reimport_master(state); });
}

void Photo::finish_update_editable_metadata(const std::shared_ptr<PhotoReimportEditableState> &state) {
    finish_metadata_update(*this, [&] { finish_reimport_editable(state); });
}

// ---- Stored edits ----

Orientation Photo::get_orientation() const {
    Lock lock(row_lock_);
    return row_.orientation;
}

Orientation Photo::get_original_orientation() const {
    Lock lock(row_lock_);
    return backing_state().original_orientation;
}

bool Photo::set_orientation(Orientation orientation) {
    bool committed = false;
    {
        Lock lock(row_lock_);
        // False also means that nothing had to be changed, so a caller cannot read it as a
        // failure.
        if (orientation == row_.orientation)
            return false;
        committed = PhotoTable::get_instance()->set_orientation(row_.photo_id, orientation);
        if (committed)
            row_.orientation = orientation;
    }
    if (committed)
        notify_altered(alteration("image", "orientation"));
    return committed;
}

void Photo::rotate(Rotation rotation) {
    Lock lock(row_lock_);
    set_orientation(orientation::perform(get_orientation(), rotation));
}

bool Photo::has_transformations() const {
    Lock lock(row_lock_);
    // A rotation counts as an edit only where it differs from what the file states. A photo the
    // camera marked as turned, and the user left alone, has none.
    return row_.orientation != backing_state().original_orientation || row_.transformations != nullptr;
}

bool Photo::has_transformation(const std::string &name) const {
    Lock lock(row_lock_);
    return row_.transformations && row_.transformations->count(name) != 0;
}

bool Photo::has_crop() const {
    return has_transformation(CROP);
}

bool Photo::has_redeye_transformations() const {
    return has_transformation(REDEYE);
}

bool Photo::has_color_adjustments() const {
    return has_transformation(ADJUSTMENTS);
}

bool Photo::has_alterations() {
    // The file is read before the lock is taken, so a slow disk does not keep other threads from
    // the row.
    std::shared_ptr<PhotoMetadata> metadata = get_metadata();
    {
        Lock lock(row_lock_);
        if (row_.transformations || row_.orientation != backing_state().original_orientation)
            return true;
    }
    if (metadata) {
        std::shared_ptr<MetadataDateTime> exposure = metadata->get_exposure_date_time();
        // Only a file that states a date is compared; a date given to an undated file does not
        // count as an alteration through this test.
        if (exposure && exposure->get_timestamp() != get_exposure_time())
            return true;
    }
    // The title counts as well. With unreadable metadata the file is taken to have no title, so a
    // photo with a title of its own counts as altered.
    return get_title() != (metadata ? metadata->get_title() : std::nullopt);
}

// Answers whether a copy of the file with new tags will do in place of a rendering. A rotation
// counts as metadata here, because the full-sized export writes it into the orientation tag and
// does not turn the pixels.
bool Photo::only_metadata_changed() {
    std::shared_ptr<PhotoMetadata> metadata = get_metadata();
    Lock lock(row_lock_);
    if (row_.transformations)
        return false;
    if (row_.orientation != backing_state().original_orientation)
        return true;
    std::shared_ptr<MetadataDateTime> exposure = metadata ? metadata->get_exposure_date_time() : nullptr;
    return exposure && exposure->get_timestamp() != row_.exposure_time;
}

std::shared_ptr<KeyValueMap> Photo::get_transformation(const std::string &name) const {
    Lock lock(row_lock_);
    if (!row_.transformations)
        return nullptr;
    auto found = row_.transformations->find(name);
    // Handed out as a copy, as callers such as add_redeye_instance change the group before they
    // store it. The stored one may be shared with snapshots.
    return found != row_.transformations->end() ? found->second->copy() : nullptr;
}

bool Photo::set_transformation(const std::shared_ptr<KeyValueMap> &group) {
    CHECK_OR_RETURN_VAL(group != nullptr, false);
    Lock lock(row_lock_);
    // A new collection: snapshots and other rows may share the current one.
    auto next = row_.transformations ? std::make_shared<KeyValueMap::Collection>(*row_.transformations)
                                     : std::make_shared<KeyValueMap::Collection>();
    (*next)[group->get_group()] = group->copy();
    // set_color_adjustments changes its cache before it calls this. If the catalogue refuses, the
    // cache no longer matches the edits that are kept, so it is dropped and built again from them.
    const bool committed = PhotoTable::get_instance()->set_transformation(row_.photo_id, *group);
    // What the catalogue refused is not kept: the next start would not have it.
    if (committed)
        row_.transformations = next;
    else
        drop_adjustment_caches();
    return committed;
}

bool Photo::remove_transformation(const std::string &name) {
    Lock lock(row_lock_);
    std::shared_ptr<KeyValueMap::Collection> next = row_.transformations;
    if (next && next->count(name) != 0) {
        next = std::make_shared<KeyValueMap::Collection>(*next);
        next->erase(name);
        // An empty collection is turned into none: has_transformations goes by the pointer alone
        // and would take a photo with an empty one for edited.
        if (next->empty())
            next = nullptr;
    }
    // Asked of the catalogue even when memory has no such group, so a leftover row there goes too.
    // Memory follows only a committed removal.
    const bool committed = PhotoTable::get_instance()->remove_transformation(row_.photo_id, name);
    if (committed)
        row_.transformations = next;
    else
        drop_adjustment_caches();
    return committed;
}

std::optional<Box> Photo::get_raw_crop() const {
    // Read in place: a stored group is never changed, only replaced (every grid
    // tile asks for its photo's size).
    std::shared_ptr<const KeyValueMap> crop;
    {
        Lock lock(row_lock_);
        if (row_.transformations) {
            // Taking a reference is enough. The group outlives the lock through it, and an edit
            // made meanwhile puts a new group in the collection and leaves this one as it is.
            auto found = row_.transformations->find(CROP);
            if (found != row_.transformations->end())
                crop = found->second;
        }
    }
    if (!crop)
        return std::nullopt;
    // The keys are made once.
    static const std::string *const keys = new std::string[4]{"left", "top", "right", "bottom"};
    const int left = crop->get_int(keys[0], -1);
    const int top = crop->get_int(keys[1], -1);
    const int right = crop->get_int(keys[2], -1);
    const int bottom = crop->get_int(keys[3], -1);
    // All four edges are needed: one that is absent, or stored as -1, makes the whole crop count
    // as none. The box is in the file's unturned pixels.
    if (left == -1 || top == -1 || right == -1 || bottom == -1)
        return std::nullopt;
    return Box(left, top, right, bottom);
}

bool Photo::get_crop(Box &crop) const {
    Lock lock(row_lock_);
    std::optional<Box> raw = get_raw_crop();
    if (!raw) {
        crop = Box();
        return false;
    }
    // Turned into the picture as shown, with the size of the file currently backing the photo, so
    // the stored crop and that size must describe the same file.
    crop = orientation::rotate_box(row_.orientation, backing_state().dim, *raw);
    return true;
}

void Photo::set_crop(const Box &crop) {
    bool committed = false;
    {
        Lock lock(row_lock_);
        const Dimensions dim = backing_state().dim;
        // The box arrives in the picture as shown and is stored in the file's unturned pixels. A
        // later rotation then leaves the stored crop alone, and get_crop turns it anew each time.
        const Box derotated = orientation::derotate_box(row_.orientation, dim, crop);
        // A box larger than the image is refused before anything is stored or announced.
        CHECK_OR_RETURN(derotated.get_width() <= dim.width);
        CHECK_OR_RETURN(derotated.get_height() <= dim.height);

        std::shared_ptr<KeyValueMap> group = KeyValueMap::create(CROP);
        group->set_int("left", derotated.left);
        group->set_int("top", derotated.top);
        group->set_int("right", derotated.right);
        group->set_int("bottom", derotated.bottom);
        committed = set_transformation(group);
    }
    if (committed)
        notify_altered(alteration("image", "crop"));
}

void Photo::add_redeye_instance(const RedeyeInstance &spot) {
    bool committed = false;
    {
        Lock lock(row_lock_);
        // The spot is given on the picture as shown, cropped and turned, and is stored in the
        // file's own pixels, so it stays on the eye when crop or rotation change later. It goes
        // through its bounding rectangle, because a turn can exchange the corners.
        const GdkRectangle raw = unscaled_to_raw_rect(RedeyeInstance::to_bounds_rect(spot));
        const RedeyeInstance raw_spot = RedeyeInstance::from_bounds_rect(raw);

        std::shared_ptr<KeyValueMap> group = get_transformation(REDEYE);
        if (!group) {
            group = KeyValueMap::create(REDEYE);
            group->set_int("num_points", 0);
        }
        // A fresh group was given a count of 0 above. A stored group without a count reads as -1
        // and is left alone, as there is no telling which number is free.
        const int n = group->get_int("num_points", -1);
        CHECK_OR_RETURN(n >= 0);
        // Spots are numbered from 0 and the count is raised last: the first becomes radius0 and
        // center0 with num_points 1, the next radius1 and center1 with num_points 2. Readers go up
        // to the count, so an entry beyond it would not be seen.
        group->set_int(printf_text("radius%d", n), raw_spot.radius);
        group->set_point(printf_text("center%d", n), raw_spot.center);
        group->set_int("num_points", n + 1);
        committed = set_transformation(group);
    }
    if (committed)
        notify_altered(alteration("image", "redeye"));
}

// The caller holds the row lock. Both halves of the cache come from the same stored group here, so
// the transformer does what the adjustments say. A photo without stored adjustments gets
// identities, not an empty cache.
void Photo::create_adjustments_from_data() const {
    auto adjustments = PixelTransformationBundle::create();
    std::shared_ptr<KeyValueMap> stored;
    if (row_.transformations) {
        auto found = row_.transformations->find(ADJUSTMENTS);
        if (found != row_.transformations->end())
            stored = found->second;
    }
    if (stored)
        adjustments->load(*stored);
    else
        adjustments->set_to_identity();
    cache_ = std::make_unique<AdjustmentCache>(AdjustmentCache{adjustments, adjustments->generate_transformer()});
}

void Photo::drop_adjustment_caches() const {
    cache_.reset();
}

std::shared_ptr<PixelTransformationBundle> Photo::get_color_adjustments() const {
    Lock lock(row_lock_);
    // Each half is tested, since restoring a snapshot can leave a cache with only one of them. The
    // result is a copy, so a dialog may change it freely without touching the photo.
    if (!cache_ || !cache_->adjustments)
        create_adjustments_from_data();
    return cache_->adjustments->copy();
}

std::shared_ptr<PixelTransformer> Photo::get_pixel_transformer() const {
    Lock lock(row_lock_);
    if (!cache_ || !cache_->transformer)
        create_adjustments_from_data();
    // A copy for the caller's own use: a rendering works with it after the lock is gone, while
    // set_color_adjustments changes the cached one in place.
    return cache_->transformer->copy();
}

std::shared_ptr<PixelTransformation> Photo::get_color_adjustment(PixelTransformationType type) const {
    return get_color_adjustments()->get_transformation(type);
}

void Photo::set_color_adjustments(const std::shared_ptr<PixelTransformationBundle> &adjustments) {
    CHECK_OR_RETURN(adjustments != nullptr);
    bool committed = false;
    // Adjustments that change nothing are removed rather than stored, so the photo does not count
    // as edited because of them.
    if (adjustments->is_identity()) {
        Lock lock(row_lock_);
        committed = remove_transformation(ADJUSTMENTS);
        // Rebuilt as identities when next asked for.
        drop_adjustment_caches();
    } else {
        std::shared_ptr<KeyValueMap> group = adjustments->save(ADJUSTMENTS);
        Lock lock(row_lock_);
        if (cache_ && cache_->transformer && cache_->adjustments) {
            // Each old transformation is looked up in cache_->adjustments to be exchanged in the
            // transformer, so the cached adjustments may be replaced only after this loop.
            for (const auto &transformation : adjustments->get_transformations()) {
                cache_->transformer->replace_transformation(
                    cache_->adjustments->get_transformation(transformation->get_transformation_type()), transformation);
            }
            cache_->adjustments = adjustments->copy();
        } else {
            auto copy = adjustments->copy();
            cache_ = std::make_unique<AdjustmentCache>(AdjustmentCache{copy, copy->generate_transformer()});
        }
        committed = set_transformation(group);
    }
    if (committed)
        notify_altered(alteration("image", "color-adjustments"));
}

void Photo::remove_all_transformations() {
    internal_remove_all_transformations(true);
}

void Photo::internal_remove_all_transformations(bool notify) {
    bool committed = false;
    bool reset = false;
    {
        Lock lock(row_lock_);
        // The catalogue comes first: when it throws, the edits in memory are still there. Once it
        // has answered, memory is emptied in any case.
        committed = PhotoTable::get_instance()->remove_all_transformations(row_.photo_id);
        row_.transformations = nullptr;
        drop_adjustment_caches();
        // The user's rotation is an edit as well and goes back to what the current backing file
        // states. reset remembers it, because a photo that was merely rotated may have no stored
        // group to remove and would otherwise change without an announcement.
        const Orientation original = backing_state().original_orientation;
        if (row_.orientation != original) {
            PhotoTable::get_instance()->set_orientation(row_.photo_id, original);
            row_.orientation = original;
            reset = true;
        }
    }
    if (notify && (committed || reset))
        notify_altered(alteration("image", "revert"));
}

std::shared_ptr<PixelTransformationBundle> Photo::get_enhance_transformations() {
    Glib::RefPtr<Gdk::Pixbuf> pixbuf;
    try {
        // A small picture is enough to count tones. It is taken with all edits left out, so
        // enhancing a photo a second time starts from the same pixels and does not pile one
        // enhancement on another.
        pixbuf =
            get_pixbuf_with_options(Scaling::for_best_fit(360, false), PhotoException::ALL, BackingFetchMode::BASELINE);
    } catch (const Glib::Error &) {
        LOG_WARNING("%s", "Photo: get_enhance_transformations: couldn't obtain pixbuf to build transform histogram");
        return nullptr;
    }
    return AutoEnhance::create_auto_enhance_adjustments(pixbuf);
}

bool Photo::enhance() {
    std::shared_ptr<PixelTransformationBundle> adjustments = get_enhance_transformations();
    if (!adjustments)
        return false;
    // Taken after the picture has been rendered and measured, so the slow part does not hold up
    // other threads.
    Lock lock(row_lock_);
    set_color_adjustments(adjustments);
    return true;
}

std::shared_ptr<PhotoTransformationState> Photo::save_transformation_state() {
    Lock lock(row_lock_);
    // The collection of edits can be shared, since edits replace it and do not change it in place.
    // The transformer is changed in place, so the snapshot needs a copy of its own. The photo must
    // be owned by a shared pointer for this to work.
    return std::make_shared<PhotoPhotoTransformationStateImpl>(
        std::static_pointer_cast<Photo>(shared_from_this()), row_.orientation, row_.transformations,
        cache_ && cache_->transformer ? cache_->transformer->copy() : nullptr,
        cache_ && cache_->adjustments ? cache_->adjustments->copy() : nullptr);
}

bool Photo::load_transformation_state(const std::shared_ptr<PhotoTransformationState> &state) {
    const auto *impl = dynamic_cast<const PhotoPhotoTransformationStateImpl *>(state.get());
    CHECK_OR_RETURN_VAL(impl != NULL, false);

    // The cache gets copies: the photo changes its transformer in place.
    std::shared_ptr<PixelTransformer> transformer = impl->transformer ? impl->transformer->copy() : nullptr;
    std::shared_ptr<PixelTransformationBundle> adjustments = impl->adjustments ? impl->adjustments->copy() : nullptr;
    bool committed = false;
    {
        Lock lock(row_lock_);
        // Orientation and edits go to the catalogue in one call, and memory takes them only if it
        // is accepted, so the photo is not left with one from the snapshot and the other from
        // before.
        committed = PhotoTable::get_instance()->set_transformation_state(row_.photo_id, impl->orientation,
                                                                         impl->transformations.get());
        if (committed) {
            row_.orientation = impl->orientation;
            row_.transformations = impl->transformations;
            // The present cache belongs to the edits just replaced and cannot stay. A snapshot
            // with one half alone is kept as it is, and the getters build the other when it is
            // asked for.
            if (transformer || adjustments)
                cache_ = std::make_unique<AdjustmentCache>(AdjustmentCache{adjustments, transformer});
            else
                cache_.reset();
        }
    }
    if (committed)
        notify_altered(alteration("image", "transformation-state"));
    return committed;
}

// ---- Rendering ----

Dimensions Photo::get_raw_dimensions() const {
    Lock lock(row_lock_);
    return backing_state().dim;
}

Dimensions Photo::get_original_dimensions() const {
    Lock lock(row_lock_);
    // For the orientations that lie on their side the two numbers change places: 4000x3000 becomes
    // 3000x4000. The crop is not considered.
    return orientation::rotate_dimensions(row_.orientation, backing_state().dim);
}

Dimensions Photo::get_master_dimensions() const {
    Lock lock(row_lock_);
    return orientation::rotate_dimensions(backing_state().original_orientation, backing_state().dim);
}

bool Photo::calculate_pixbuf_dimensions(const Scaling &scaling, PhotoException exceptions, Dimensions &scaled_image,
                                        Dimensions &scaled_to_viewport) const {
    // Size, orientation and crop are read under one lock and so belong to the same moment;
    // get_raw_crop takes the recursive lock again.
    Lock lock(row_lock_);
    return calculate_dimensions(scaling, exceptions, backing_state().dim, row_.orientation, get_raw_crop(),
                                scaled_image, scaled_to_viewport);
}

std::vector<RedeyeInstance> Photo::get_raw_redeye_instances() const {
    std::vector<RedeyeInstance> spots;
    std::shared_ptr<KeyValueMap> group = get_transformation(REDEYE);
    if (!group)
        return spots;
    // A group without a count reads as -1 and the loop does not run.
    const int n = group->get_int("num_points", -1);
    for (int i = 0; i < n; i++) {
        const std::string center = printf_text("center%d", i);
        const std::string radius = printf_text("radius%d", i);
        // A spot with a missing key is left out rather than drawn at (-1, -1).
        if (!group->has_key(center) || !group->has_key(radius))
            continue;
        RedeyeInstance spot;
        spot.center = group->get_point(center, GdkPoint{-1, -1});
        spot.radius = group->get_int(radius, -1);
        spots.push_back(spot);
    }
    return spots;
}

std::shared_ptr<PhotoFileReader> Photo::get_reader(BackingFetchMode fetch_mode) const {
    switch (fetch_mode) {
    case BackingFetchMode::SOURCE:
        return get_source_reader();
    case BackingFetchMode::BASELINE:
        return get_baseline_reader();
    case BackingFetchMode::MASTER:
        return get_master_reader();
    }
    LOG_ERROR("Unknown backing fetch mode %s", backing_fetch_mode::get_nick(fetch_mode));
    std::abort();
}

Glib::RefPtr<Gdk::Pixbuf> Photo::read_backing(const std::shared_ptr<PhotoFileReader> &reader, bool is_scaled,
                                              const Dimensions &raw, const Dimensions &scaled_image) const {
    CHECK_OR_RETURN_VAL(reader != nullptr, Glib::RefPtr<Gdk::Pixbuf>());
    // The reader gets the stored size along with the wanted one, so it can pick a reduction before
    // it decodes.
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = is_scaled ? reader->scaled_read(raw, scaled_image) : reader->unscaled_read();
    // A file rewritten on disk before its reimport decodes at another size; the
    // rendering goes on with what was decoded.
    const Dimensions decoded = Dimensions::for_pixbuf(pixbuf);
    // A reduced decode may miss the wanted size by the rounding of its reader, so it is compared
    // with some tolerance. A full decode has to match exactly.
    const bool matches = is_scaled ? decoded.approx_equals(scaled_image, SCALING_FUDGE) : decoded == raw;
    if (!matches) {
        LOG_WARNING("%s decoded at %s, not the expected %s", reader->get_filepath().c_str(),
                    decoded.to_string().c_str(), (is_scaled ? scaled_image : raw).to_string().c_str());
    }
    return pixbuf;
}

// What a rendering needs of its photo, copied under one lock. Decoding takes time, and an edit
// made during it must not lead to the old crop being cut from a picture turned the new way.
struct Photo::RenderInputs {
    bool is_scaled = false;
    Dimensions raw;
    Dimensions scaled_image;
    Dimensions scaled_to_viewport;
    std::vector<RedeyeInstance> spots;
    std::optional<Box> crop;
    std::shared_ptr<PixelTransformer> transformer;
    Orientation orientation{};
};

Glib::RefPtr<Gdk::Pixbuf> Photo::get_pixbuf_with_options(const Scaling &scaling, PhotoException exceptions,
                                                         BackingFetchMode fetch_mode) {
    RenderInputs in;
    {
        Lock lock(row_lock_);
        in.is_scaled = calculate_pixbuf_dimensions(scaling, exceptions, in.scaled_image, in.scaled_to_viewport);
        in.raw = backing_state().dim;
        in.spots = get_raw_redeye_instances();
        in.crop = get_raw_crop();
        // Without stored adjustments the transformer stays null, which spares both building one
        // and running every pixel through it.
        if (has_transformation(ADJUSTMENTS))
            in.transformer = get_pixel_transformer();
        in.orientation = row_.orientation;
    }

    // The file is read without the locks.
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = read_backing(get_reader(fetch_mode), in.is_scaled, in.raw, in.scaled_image);
    const Dimensions decoded = Dimensions::for_pixbuf(pixbuf);

    // The steps have a fixed order. Spots and crop are stored in the file's unturned, uncropped
    // pixels, so the spots are treated first, the crop is cut next and the rotation comes last.
    // Adjusting after the crop saves work on pixels that are thrown away.
    if (photo_exception::allows(exceptions, PhotoException::REDEYE)) {
        for (RedeyeInstance spot : in.spots) {
            if (in.is_scaled) {
                // Spots are moved to the size that was really decoded, not the one asked for. From
                // 4000x3000 to 1000x750 a spot at (2000, 1200) with radius 40 becomes one at (500,
                // 300) with radius 10.
                spot.center = coord_scaled_in_space(spot.center.x, spot.center.y, in.raw, decoded);
                spot.radius = radius_scaled_in_space(spot.radius, in.raw, decoded);
            }
            // In a small rendering a spot can shrink to nothing, and do_redeye cannot work with a
            // radius of 0.
            if (spot.radius < 1)
                continue;
            do_redeye(pixbuf, spot);
        }
    }

    if (photo_exception::allows(exceptions, PhotoException::CROP) && in.crop) {
        // Reduced like the image: in a decode of a quarter of the size the crop's edges move to
        // about a quarter of their values. Rounding can push an edge past the last pixel, which is
        // why it is cut to the image afterwards.
        Box crop = in.is_scaled ? in.crop->get_scaled_similar(in.raw, decoded) : *in.crop;
        // A view into the decoded pixels, cut to them: an empty cut is no crop.
        if (std::optional<GdkRectangle> cut = cut_to(crop, decoded))
            pixbuf = Gdk::Pixbuf::create_subpixbuf(pixbuf, cut->x, cut->y, cut->width, cut->height);
    }

    if (photo_exception::allows(exceptions, PhotoException::ADJUST) && in.transformer)
        in.transformer->transform_pixbuf(pixbuf);

    if (photo_exception::allows(exceptions, PhotoException::ORIENTATION))
        pixbuf = orientation::rotate_pixbuf(in.orientation, pixbuf);

    // A check only: the picture is returned as it is. A mismatch points to a file that changed on
    // disk since its size was recorded.
    if (in.is_scaled && !Dimensions::for_pixbuf(pixbuf).approx_equals(in.scaled_to_viewport, SCALING_FUDGE)) {
        LOG_WARNING("%s rendered at %s, not the expected %s", to_string().c_str(),
                    Dimensions::for_pixbuf(pixbuf).to_string().c_str(), in.scaled_to_viewport.to_string().c_str());
    }
    return pixbuf;
}

Glib::RefPtr<Gdk::Pixbuf> Photo::get_master_pixbuf(const Scaling &scaling, bool rotate) {
    // The master's own size and orientation, not those of an editable.
    Dimensions raw;
    Orientation original{};
    {
        Lock lock(row_lock_);
        raw = row_.master.dim;
        original = row_.master.original_orientation;
    }
    Dimensions scaled_image, scaled_to_viewport;
    // The exceptions name what is left out, here the crop in each case. The rotation is left out
    // as well when the caller wants the image as stored, so that the scaling is applied to the
    // orientation the result will have.
    const PhotoException exceptions =
        PhotoException::CROP | (rotate ? PhotoException::NONE : PhotoException::ORIENTATION);
    const bool is_scaled =
        calculate_dimensions(scaling, exceptions, raw, original, std::nullopt, scaled_image, scaled_to_viewport);

    Glib::RefPtr<Gdk::Pixbuf> pixbuf = read_backing(get_master_reader(), is_scaled, raw, scaled_image);
    return rotate ? orientation::rotate_pixbuf(original, pixbuf) : pixbuf;
}

GdkPoint Photo::unscaled_to_raw_point(const GdkPoint &point) const {
    Lock lock(row_lock_);
    const Orientation orientation = row_.orientation;
    // The size as shown is turned once more to get the cropped area as it lies in the file: for a
    // quarter turn 3000x4000 becomes 4000x3000 again.
    const Dimensions space = orientation::rotate_dimensions(orientation, get_dimensions());
    std::optional<Box> crop = get_raw_crop();
    GdkPoint raw = orientation::derotate_point(orientation, space, point);
    if (crop) {
        // After the turn the point is relative to the crop's corner and still has to be moved to
        // the file's. Without rotation and with a crop starting at (100, 50), the point (10, 20)
        // becomes (110, 70).
        raw.x += crop->left;
        raw.y += crop->top;
    }
    return raw;
}

GdkRectangle Photo::unscaled_to_raw_rect(const GdkRectangle &rect) const {
    // Two opposite corners are converted one by one. A turn can make either of them the left or
    // the upper one, so the rectangle is put together again from the smaller coordinates and the
    // distances.
    const GdkPoint a = unscaled_to_raw_point(GdkPoint{rect.x, rect.y});
    const GdkPoint b = unscaled_to_raw_point(GdkPoint{rect.x + rect.width, rect.y + rect.height});
    return GdkRectangle{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}

// ---- Reimport and file moves ----

bool Photo::prepare_for_reimport_master(std::shared_ptr<PhotoReimportMasterState> &state) {
    // Nothing in the photo changes here; the result waits in the state for finish_reimport_master.
    // False leaves the state empty, and an error while the file's content is read goes on to the
    // caller.
    state = nullptr;
    Glib::RefPtr<Gio::File> file = get_master_file();
    CHECK_OR_RETURN_VAL(file, false);

    BackingPhotoState backing;
    std::shared_ptr<DetectedPhotoInformation> detected;
    if (!query_backing_photo_state(file, PhotoFileSnifferOptions::GET_ALL, backing, detected)) {
        LOG_WARNING("Unable to retrieve photo state from %s for reimport", file->get_path().c_str());
        return false;
    }
    if (!is_supported_color_format(*detected)) {
        LOG_WARNING("Not re-importing %s: Unsupported color format", file->get_path().c_str());
        return false;
    }

    auto prepared = std::make_shared<PhotoReimportMasterStateImpl>();
    {
        Lock lock(row_lock_);
        prepared->row = row_;
    }
    PhotoRow &row = prepared->row;
    std::vector<std::string> &words = prepared->alterations;
    words.reserve(4);
    const std::shared_ptr<PhotoMetadata> &metadata = detected->metadata;

    // The comparisons have to run while the copy still holds the catalogue's values. Further down
    // the file's values are put over them, and no difference would be found any more.
    if (differs(row.md5, detected->md5))
        words.push_back("metadata:md5");
    if (row.master.original_orientation != backing.original_orientation) {
        words.push_back("image:orientation");
        // The file's orientation wins over the user's rotation.
        row.orientation = backing.original_orientation;
    }
    std::optional<std::string> title;
    std::shared_ptr<MetadataDateTime> exposure;
    if (metadata) {
        exposure = metadata->get_exposure_date_time();
        title = metadata->get_title();
        if (exposure && exposure->get_timestamp() != row.exposure_time)
            words.push_back("metadata:exposure-time");
        if (differs(title, row.title))
            words.push_back("metadata:name");
        if (metadata->get_rating() != row.rating)
            words.push_back("metadata:rating");
    }

    row.master = backing;
    row.md5 = detected->md5;
    row.exif_md5 = detected->exif_md5;
    row.thumbnail_md5 = detected->thumbnail_md5;
    row.ocr_text = std::nullopt;
    if (metadata) {
        // An undated file leaves the catalogue's date as it is. The title and rating are taken
        // over even when the file states none.
        if (exposure)
            row.exposure_time = exposure->get_timestamp();
        row.title = title;
        row.rating = metadata->get_rating();
    }

    prepared->metadata = metadata;
    state = prepared;
    return true;
}

void Photo::finish_reimport_master(const std::shared_ptr<PhotoReimportMasterState> &state) {
    const auto *prepared = dynamic_cast<const PhotoReimportMasterStateImpl *>(state.get());
    CHECK_OR_RETURN(prepared != NULL);
    const PhotoRow &from = prepared->row;
    // The file could not be read back after the program's own write, so its new size and time are
    // the only things known. No reimport is announced.
    if (prepared->attributes_only) {
        store_master_size_and_time(from.master.filesize, from.master.timestamp);
        return;
    }

    {
        Lock lock(row_lock_);
        // The reimport owns the master's content; whatever else changed since the
        // prepare (flags, event, a move, a rotation, a title) stays.
        PhotoRow row = row_;
        row.master.filesize = from.master.filesize;
        row.master.timestamp = from.master.timestamp;
        row.master.file_format = from.master.file_format;
        row.master.dim = from.master.dim;
        row.master.original_orientation = from.master.original_orientation;
        row.md5 = from.md5;
        row.exif_md5 = from.exif_md5;
        row.thumbnail_md5 = from.thumbnail_md5;
        row.ocr_text = std::nullopt;
        // The fields a user can change are taken from the file only where the prepare step saw the
        // file differ. If it saw the same rating and the user gives another one before this runs,
        // that newer rating stays.
        if (prepared->has_alteration("image:orientation"))
            row.orientation = from.orientation;
        if (prepared->has_alteration("metadata:exposure-time"))
            row.exposure_time = from.exposure_time;
        if (prepared->has_alteration("metadata:name"))
            row.title = from.title;
        const bool rating_changed = prepared->has_alteration("metadata:rating");
        if (rating_changed)
            row.rating = from.rating;

        // The catalogue first: an error leaves memory as it was. The reimport
        // statement sets the orientation to the file's own and writes no rating.
        const Orientation orientation = row.orientation;
        PhotoTable::get_instance()->reimport(row);
        row.orientation = orientation;
        if (orientation != row.master.original_orientation)
            PhotoTable::get_instance()->set_orientation(row.photo_id, orientation);
        if (rating_changed)
            PhotoTable::get_instance()->set_rating(row.photo_id, row.rating);

        {
            // The master's path and format are read under the readers lock alone.
            Lock readers_lock(readers_lock_);
            // A file found to be of another format than recorded is read by that
            // format's reader from now on.
            if (row.master.file_format != row_.master.file_format)
                master_reader_made_ = false;
            row_ = row;
            forget_master_hash();
        }
        // Crop, spots and adjustments were made for the old pixels and would fall in the wrong
        // places on new ones. After a mere metadata write the pixels are the same and the edits
        // stay.
        if (!prepared->metadata_only)
            internal_remove_all_transformations(false);
    }

    // Called after the lock is released, since attaching tags reaches into other objects. They
    // take the photo as it is now, with the new row in place.
    if (prepared->metadata)
        apply_user_metadata_for_reimport(prepared->metadata);

    std::vector<std::string> words = prepared->alterations;
    if (!prepared->metadata_only) {
        refresh_indexable_keywords();
        // The master is announced as changed in any case. The baseline is named only when the
        // photo is really shown from it, so an editable or a substitute in front spares the views
        // a needless redraw.
        words.push_back("image:master");
        if (is_master_baseline())
            words.push_back("image:baseline");
    } else {
        // A new size without new pixels.
        backing_sizes_changed();
    }
    if (!words.empty())
        notify_altered(Alteration::create_from_array(words));

    // Sent after the general alteration, when the photo is wholly up to date. The baseline and
    // source announcements follow only where the master plays that part at this moment.
    notify_master_reimported(prepared->metadata);
    if (is_master_baseline())
        notify_baseline_reimported(prepared->metadata);
    if (is_master_source())
        notify_source_reimported(prepared->metadata);
}

bool Photo::prepare_for_reimport_editable(std::shared_ptr<PhotoReimportEditableState> &state) {
    state = nullptr;
    Glib::RefPtr<Gio::File> file = get_editable_file();
    if (!file)
        return false;

    BackingPhotoState backing;
    std::shared_ptr<DetectedPhotoInformation> detected;
    // No checksums are computed, as the editable's record keeps none. The state stays empty when
    // this fails.
    if (!query_backing_photo_state(file, PhotoFileSnifferOptions::NO_MD5, backing, detected))
        return false;
    if (!is_supported_color_format(*detected)) {
        LOG_WARNING("Not re-importing %s: Unsupported color format", file->get_path().c_str());
        return false;
    }

    auto prepared = std::make_shared<PhotoReimportEditableStateImpl>();
    prepared->backing_state = backing;
    prepared->metadata = detected->metadata;
    state = prepared;
    return true;
}

void Photo::set_master_file(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN(file);
    Glib::RefPtr<Gio::File> old_file;
    bool is_baseline = false;
    bool is_source = false;
    bool name_changed = false;
    {
        Lock row_lock(row_lock_);
        Lock readers_lock(readers_lock_);
        old_file = file_of(master_reader());
        // The same file again writes nothing and announces nothing.
        if (old_file && old_file->equal(file))
            return;

        const std::string path = file->get_path();
        try {
            PhotoTable::get_instance()->set_filepath(row_.photo_id, path);
        } catch (const DatabaseError &err) {
            AppWindow::database_error(err);
        }

        // Taken before the path changes, to compare with the title afterwards. A move to another
        // folder under the same name does not change what an untitled photo is called.
        const std::string old_title = file_title();
        row_.master.filepath = path;
        forget_master_hash();
        // A reader is tied to one path, so the move needs a new one. It is made while both locks
        // are held, so no thread can pair the new path with the old reader.
        master_reader_ = photo_file_format::create_reader(row_.master.file_format, path);
        master_reader_made_ = true;
        // The roles are noted while the locks are held and used after they are released, so the
        // announcements describe the moment of the change.
        is_baseline = is_master_baseline();
        is_source = is_master_source();
        // A photo without a title shows its file's name.
        name_changed = is_string_empty(row_.title) && old_title != file_title();
    }

    notify_master_replaced(old_file, file);
    // A new baseline file also breaks the saved transformation states that listen for it, even
    // though the pixels may be the same.
    if (is_baseline)
        notify_baseline_replaced();

    std::vector<std::string> words{"backing:master"};
    if (name_changed)
        words.push_back("metadata:name");
    if (is_source)
        words.push_back("backing:source");
    if (is_baseline)
        words.push_back("backing:baseline");
    notify_altered(Alteration::create_from_array(words));
}

void Photo::set_editable_file(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN(file);
    Glib::RefPtr<Gio::File> old_file;
    bool is_baseline = false;
    bool is_source = false;
    {
        Lock row_lock(row_lock_);
        Lock readers_lock(readers_lock_);
        old_file = file_of(editable_reader_);
        // A photo without an editable is left alone: there is no file whose place the new one
        // could take.
        if (!old_file || old_file->equal(file))
            return;

        const std::string path = file->get_path();
        try {
            BackingPhotoTable::get_instance()->set_filepath(row_.editable_id, path);
        } catch (const DatabaseError &err) {
            AppWindow::database_error(err);
        }

        // The state stays the same object and only its path changes, so backing_state_ goes on
        // pointing to it.
        editable_state_->filepath = path;
        editable_reader_ = photo_file_format::create_reader(editable_state_->file_format, path);
        is_baseline = is_editable_baseline();
        is_source = is_editable_source();
    }

    notify_editable_replaced(old_file, file);
    if (is_baseline)
        notify_baseline_replaced();

    std::vector<std::string> words{"backing:editable"};
    if (is_baseline)
        words.push_back("backing:baseline");
    if (is_source)
        words.push_back("backing:source");
    notify_altered(Alteration::create_from_array(words));
}

void Photo::set_many_editable_file(const EditableFileMap &map) {
    // One transaction for all the files, so moving a folder of editables does not cost a commit
    // for each of them.
    DatabaseTable::begin_transaction();
    for (const auto &[photo, file] : map)
        photo->set_editable_file(file);
    DatabaseTable::commit_transaction();
}

void Photo::set_master_timestamp(const Glib::RefPtr<Gio::FileInfo> &info) {
    CHECK_OR_RETURN(info);
    // Only the recorded time is brought up to date. The file is not read, so the caller has to
    // know that its content is the same.
    const int64_t timestamp = modification_seconds(info);
    {
        Lock lock(row_lock_);
        if (timestamp == row_.master.timestamp)
            return;
        try {
            PhotoTable::get_instance()->update_timestamp(row_.photo_id, timestamp);
        } catch (const DatabaseError &err) {
            AppWindow::database_error(err);
        }
        row_.master.timestamp = timestamp;
    }

    if (is_master_baseline())
        notify_altered(Alteration::create_from_list("metadata:master-timestamp,metadata:baseline-timestamp"));
    else
        notify_altered(alteration("metadata", "master-timestamp"));
}

void Photo::update_editable_modification_time(const Glib::RefPtr<Gio::FileInfo> &info) {
    CHECK_OR_RETURN(info);
    const int64_t timestamp = modification_seconds(info);
    {
        Lock lock(row_lock_);
        if (!row_.editable_id.is_valid() || !editable_state_ || timestamp == editable_state_->timestamp)
            return;
        BackingPhotoTable::get_instance()->update_timestamp(row_.editable_id, timestamp);
        editable_state_->timestamp = timestamp;
    }
    notify_altered(Alteration::create_from_list("metadata:editable-timestamp,metadata:baseline-timestamp"));
}

void Photo::update_many_editable_timestamps(const EditableInfoMap &map) {
    // The times held before, for the photos the batch reached.
    std::vector<std::pair<std::shared_ptr<Photo>, int64_t>> previous;
    DatabaseTable::begin_transaction();
    try {
        for (const auto &[photo, info] : map) {
            // Noted before the update, so that the photo whose update fails is among those put
            // back.
            int64_t before = 0;
            {
                Lock lock(photo->row_lock_);
                before = photo->editable_state_ ? photo->editable_state_->timestamp : 0;
            }
            previous.emplace_back(photo, before);
            photo->update_editable_modification_time(info);
        }
        DatabaseTable::commit_transaction();
    } catch (const DatabaseError &) {
        // The program may go on after the error: the level opened here closes,
        // and the photos hold the times the catalogue holds again.
        try {
            DatabaseTable::rollback_transaction();
        } catch (const DatabaseError &err) {
            LOG_WARNING("Unable to roll back editable time updates: %s", err.what().c_str());
        }
        for (const auto &[photo, before] : previous) {
            Lock lock(photo->row_lock_);
            // The editable may have been detached in the meantime, and there is no time to put
            // back then.
            if (photo->editable_state_)
                photo->editable_state_->timestamp = before;
        }
        throw;
    }
}

// ---- Editable files and external editors ----

namespace {

// The delays after which a burst of events on the editable leads to one reaction.
constexpr unsigned REIMPORT_EDITABLE_MSEC = 1000;
constexpr unsigned UPDATE_EDITABLE_ATTRIBUTES_MSEC = 1000;
// Longer than the others: an editor may save by deleting the file and writing it anew, and the new
// one has to be there by the time on_remove_editable looks for it.
constexpr unsigned REMOVE_EDITABLE_MSEC = 3000;

const char *file_monitor_event_nick(Gio::FileMonitorEvent event) {
    GEnumClass *klass = static_cast<GEnumClass *>(g_type_class_ref(G_TYPE_FILE_MONITOR_EVENT));
    GEnumValue *value = g_enum_get_value(klass, static_cast<gint>(event));
    const char *nick = value != nullptr ? value->value_nick : "unknown";
    g_type_class_unref(klass);
    return nick;
}

} // namespace

// The watch on the editable file and its three delayed reactions, each made when
// first needed and kept.
struct Photo::EditableWatch {
    // Set and cleared together with the monitor. It is kept apart from the photo's reader so that
    // the entry taken out of the blacklist is the one that was put in, also after the editable has
    // moved.
    Glib::RefPtr<Gio::File> file;
    Glib::RefPtr<Gio::FileMonitor> monitor;
    sigc::connection changed;
    std::shared_ptr<OneShotScheduler> reimport;
    std::shared_ptr<OneShotScheduler> update_attributes;
    std::shared_ptr<OneShotScheduler> remove;

    ~EditableWatch() {
        changed.disconnect();
        // The library monitor gets the file back only if a watch was running;
        // halt_monitoring_editable has already returned it otherwise.
        if (monitor) {
            monitor->cancel();
            LibraryMonitor::unblacklist_file(file);
        }
        // A pending reaction must not run for a photo that is gone.
        for (const auto &scheduler : {reimport, update_attributes, remove}) {
            if (scheduler)
                scheduler->cancel();
        }
    }
};

Photo::EditableWatch &Photo::editable_watch() {
    if (!editable_watch_)
        editable_watch_ = std::make_unique<EditableWatch>();
    return *editable_watch_;
}

bool Photo::is_editable_monitored() const {
    // The struct outlives a watch because of its schedulers, so it is the monitor inside that
    // tells whether one is running.
    return editable_watch_ && editable_watch_->monitor;
}

void Photo::launch_editor(const Glib::RefPtr<Gio::File> &file, PhotoFileFormat format) {
    CHECK_OR_RETURN(file);
    Config *config = Config::get_instance();
    const std::string command =
        format == PhotoFileFormat::RAW ? config->get_external_raw_app() : config->get_external_photo_app();
    // No editor is configured: nothing is started and no error is raised.
    if (command.empty())
        return;

    GError *error = nullptr;
    GAppInfo *app = g_app_info_create_from_commandline(command.c_str(), nullptr, G_APP_INFO_CREATE_NONE, &error);
    if (app != nullptr) {
        // A list of one element needs no allocation: it sits on the stack with its links null. It
        // borrows the file, which the caller's reference keeps alive during the launch.
        GList files{};
        files.data = file->gobj();
        const gboolean launched = g_app_info_launch(app, &files, nullptr, &error);
        // Released before the result is looked at, since the line that follows may leave by
        // throwing.
        g_object_unref(app);
        if (!launched)
            Glib::Error::throw_exception(error);
        return;
    }
    // That the text is no usable command line is not reported: the command is tried below in
    // another way, and an error of that attempt is thrown.
    if (error != nullptr)
        g_error_free(error);

    // The command taken as the name of a program, given the file as its one argument.
    std::vector<std::string> argv{command, file->get_path()};
    // No shell is involved, so a path with spaces or quotes stays one argument. The program is
    // looked up in PATH.
    Glib::spawn_async("/", argv, Glib::SPAWN_SEARCH_PATH);
}

void Photo::open_master_with_external_editor() {
    launch_editor(get_master_file(), get_master_file_format());
}

Glib::RefPtr<Gio::File> Photo::generate_new_editable_file(PhotoFileFormat &format) const {
    Glib::RefPtr<Gio::File> file;
    {
        Lock lock(row_lock_);
        // The format and the file are read under one lock, so they describe the same backing file.
        // Both come from the editable where there is one, else from the master.
        format = backing_state().file_format;
        file = get_file();
    }
    if (!photo_file_format::can_write(format))
        format = photo_file_format::get_system_default_format();
    PhotoFileFormatProperties *properties = photo_file_format::get_properties(format);
    CHECK_OR_RETURN_VAL(properties != nullptr && file, Glib::RefPtr<Gio::File>());

    std::string name;
    std::optional<std::string> ext;
    disassemble_filename(file->get_basename(), name, ext);
    // An extension that suits the format is kept in its own spelling: "a.JPEG" gives
    // "a_modified.JPEG". When a raw file is turned into a JPEG, its extension does not fit and the
    // format's default takes its place. The word in the middle is translated.
    if (!ext || !properties->is_recognized_extension(*ext))
        ext = properties->get_default_extension();

    bool collision = false;
    return generate_unique_file(file->get_parent(), printf_text("%s_%s.%s", name.c_str(), _("modified"), ext->c_str()),
                                collision);
}

void Photo::open_with_external_editor() {
    Glib::RefPtr<Gio::File> file;
    PhotoFileFormat format = PhotoFileFormat::UNKNOWN;
    bool write = false;
    bool is_new = false;
    {
        // Both locks are needed to choose: the reader is looked at under one and the edits under
        // the other, and they must not change between the two questions.
        Lock row_lock(row_lock_);
        Lock readers_lock(readers_lock_);
        if (editable_reader_) {
            file = editable_reader_->get_file();
            format = editable_reader_->get_file_format();
            // A missing editable, or one whose edits moved on, is written again.
            write = (!editable_reader_->file_exists() || has_transformations()) && photo_file_format::can_write(format);
        } else {
            file = generate_new_editable_file(format);
            // Leaving here starts no editor and leaves the photo as it was.
            CHECK_OR_RETURN(file);
            write = true;
            is_new = true;
        }
    }

    if (write) {
        // The export would otherwise look like a save by the editor and lead to a reimport of the
        // program's own file.
        halt_monitoring_editable();
        try {
            // Rendered at full size with the edits applied, so the editor starts from what the
            // user sees. The last argument keeps this from being a plain copy of the master.
            export_to_file(file, Scaling::for_original(), JpegQuality::MAXIMUM, format, false);
        } catch (const Glib::Error &) {
            // A file made for this export would be left over without a photo, so it is removed.
            // One that was there before belongs to the photo and stays.
            if (is_new) {
                try {
                    file->remove();
                } catch (const Glib::Error &err) {
                    LOG_WARNING("Unable to delete editable file %s after export error: %s", file->get_path().c_str(),
                                err.what().c_str());
                }
            } else {
                // The export left the editable as it was, and the photo still
                // shows it: the editor's saves are still followed.
                try {
                    start_monitoring_editable(file);
                } catch (const Glib::Error &err) {
                    LOG_WARNING("Unable to watch editable %s again: %s", file->get_path().c_str(), err.what().c_str());
                }
            }
            throw;
        }
        // After this the photo shows the new file. It has to come before the watch starts, as
        // on_editable_file_changed ignores events for a file that is not the photo's editable.
        attach_editable(format, file);
    }

    // An editable that needed no writing may still be watched from an earlier launch; that watch
    // goes on.
    if (!is_editable_monitored())
        start_monitoring_editable(file);
    // The format is asked again because the photo is on the editable now. With the master's format
    // a raw photo's JPEG copy would be opened in the raw editor.
    launch_editor(file, get_file_format());
}

void Photo::attach_editable(PhotoFileFormat format, const Glib::RefPtr<Gio::File> &file) {
    // The edits are in the editable's pixels now.
    internal_remove_all_transformations(false);
    std::shared_ptr<PhotoFileReader> reader = photo_file_format::create_reader(format, file->get_path());
    CHECK_OR_RETURN(reader != nullptr);
    update_editable(false, reader);
}

void Photo::update_editable_attributes() {
    update_editable(true, nullptr);
}

// Serves three cases. With only_attributes the size and time of the present editable are read
// again. Without it the file is sniffed: a new reader attaches another file, and no reader reads
// the present one again after a save. A new reader together with only_attributes makes no sense
// and is refused.
void Photo::update_editable(bool only_attributes, const std::shared_ptr<PhotoFileReader> &new_reader) {
    CHECK_OR_RETURN(!only_attributes || new_reader == nullptr);
    std::shared_ptr<PhotoFileReader> old_reader = get_editable_reader();
    std::shared_ptr<PhotoFileReader> reader = new_reader ? new_reader : old_reader;
    // Neither a new file nor an editable in use: the photo goes back to its master and its edits
    // are removed.
    if (!reader) {
        detach_editable(false, true);
        return;
    }
    const BackingPhotoID editable_id = get_editable_id();
    const Glib::RefPtr<Gio::File> file = reader->get_file();

    bool timestamp_changed = false;
    bool filesize_changed = false;
    if (only_attributes) {
        CHECK_OR_RETURN(editable_id.is_valid());
        Glib::RefPtr<Gio::FileInfo> info;
        try {
            info = file->query_info(FILE_INFO_ATTRIBUTES);
        } catch (const Glib::Error &err) {
            LOG_WARNING("Unable to read editable filesystem info for %s: %s", to_string().c_str(), err.what().c_str());
            // A file whose information cannot be read is taken for gone, and the photo returns to
            // its master.
            detach_editable(false, true);
            return;
        }
        const int64_t timestamp = modification_seconds(info);
        const int64_t filesize = info->get_size();
        BackingPhotoTable::get_instance()->update_attributes(editable_id, timestamp, filesize);
        Lock lock(row_lock_);
        CHECK_OR_RETURN(editable_state_ != nullptr);
        timestamp_changed = editable_state_->timestamp != timestamp;
        filesize_changed = editable_state_->filesize != filesize;
        editable_state_->timestamp = timestamp;
        editable_state_->filesize = filesize;
    } else {
        BackingPhotoState state;
        std::shared_ptr<DetectedPhotoInformation> detected;
        if (query_backing_photo_state(file, PhotoFileSnifferOptions::NO_MD5, state, detected)) {
            // Stays at its defaults when there was no editable before, so the comparison below
            // finds the new file's size and time changed.
            BackingPhotoState before;
            {
                Lock lock(row_lock_);
                if (editable_state_)
                    before = *editable_state_;
            }
            if (editable_id.is_valid()) {
                BackingPhotoTable::get_instance()->update(editable_id, state);
                {
                    Lock lock(row_lock_);
                    // The new values are written into the existing object, which keeps
                    // backing_state_ pointing to the right place. The check makes sure that it
                    // does point there.
                    CHECK_OR_RETURN(editable_state_ != nullptr && backing_state_ == editable_state_.get());
                    *editable_state_ = state;
                }
            } else {
                // The record is added before it is linked to the photo, since the link needs its
                // id. The photo then switches its backing state to the editable, whose size and
                // orientation count from here on.
                BackingPhotoRow backing = BackingPhotoTable::get_instance()->add(state);
                Lock lock(row_lock_);
                PhotoTable::get_instance()->attach_editable(row_, backing.id);
                editable_state_ = std::make_unique<BackingPhotoState>(backing.state);
                backing_state_ = editable_state_.get();
            }
            // The photo follows the orientation the editable's file states. A rotation that was
            // rendered into its pixels must not be applied a second time.
            set_orientation(state.original_orientation);
            timestamp_changed = before.timestamp != state.timestamp;
            filesize_changed = before.filesize != state.filesize;
        }
    }

    bool reader_replaced = false;
    if (new_reader) {
        {
            Lock lock(readers_lock_);
            // Put in place after the state above. From here on the photo reads its pixels from the
            // new file.
            editable_reader_ = new_reader;
        }
        // Attaching a file replaces the baseline; sniffing the present one again does not, and
        // leaves saved transformation states intact.
        if (new_reader != old_reader) {
            reader_replaced = true;
            notify_baseline_replaced();
            notify_editable_replaced(file_of(old_reader), file);
        }
    }

    const bool is_source = is_editable_source();
    std::vector<std::string> words;
    if (timestamp_changed) {
        words.push_back("metadata:editable-timestamp");
        words.push_back("metadata:baseline-timestamp");
        if (is_source)
            words.push_back("metadata:source-timestamp");
    }
    // A new reader or another file size means new pixels. These words make LibraryPhoto render new
    // thumbnails and the collection file the photo under its new size.
    if (filesize_changed || reader_replaced) {
        words.push_back("image:editable");
        words.push_back("image:baseline");
        if (is_source)
            words.push_back("image:source");
    }
    if (!words.empty())
        notify_altered(Alteration::create_from_array(words));
}

void Photo::detach_editable(bool delete_editable_file, bool remove_transformations) {
    // Ended first, so that trashing the file further down is not seen as a deletion by somebody
    // else.
    halt_monitoring_editable();

    Glib::RefPtr<Gio::File> file;
    bool had_reader = false;
    {
        // The reader is taken away under the lock, and what was there is noted along with it. Of
        // two callers at the same time, only one finds an editable to detach.
        Lock lock(readers_lock_);
        had_reader = editable_reader_ != nullptr;
        file = file_of(editable_reader_);
        editable_reader_ = nullptr;
    }
    // Without an editable the photo already shows its master, and reverting comes down to removing
    // the edits.
    if (!had_reader) {
        if (remove_transformations) {
            internal_remove_all_transformations(false);
            notify_altered(alteration("image", "revert"));
        }
        return;
    }

    BackingPhotoID editable_id;
    {
        Lock lock(row_lock_);
        editable_id = row_.editable_id;
        if (editable_id.is_valid()) {
            try {
                // A refusal is logged and the detaching goes on. The photo in memory is back on
                // its master either way, while the catalogue may still hold the link until the
                // next start.
                PhotoTable::get_instance()->detach_editable(row_);
            } catch (const DatabaseError &err) {
                LOG_WARNING("Unable to remove editable from PhotoTable: %s", err.what().c_str());
            }
        }
        // Back on the master, also when the catalogue refused.
        backing_state_ = &row_.master;
    }
    if (editable_id.is_valid()) {
        try {
            BackingPhotoTable::get_instance()->remove(editable_id);
        } catch (const DatabaseError &err) {
            LOG_WARNING("Unable to remove editable from BackingPhotoTable: %s", err.what().c_str());
        }
    }

    // Comes after backing_state_ is back on the master: the orientation is reset to the one the
    // backing file states, and that has to be the master's.
    if (remove_transformations)
        internal_remove_all_transformations(false);

    // The file is still on disk while these run, so a handler may look at it. A null new file
    // tells listeners that the editable is gone and not exchanged.
    notify_baseline_replaced();
    notify_editable_replaced(file, Glib::RefPtr<Gio::File>());

    // Trashed last, when the photo no longer reads from it. A failure leaves a stray file behind
    // but does not undo the detaching.
    if (delete_editable_file && file) {
        try {
            file->trash();
        } catch (const Glib::Error &err) {
            LOG_WARNING("Unable to trash editable %s for %s: %s", file->get_path().c_str(), to_string().c_str(),
                        err.what().c_str());
        }
    }

    notify_altered(alteration("image", "revert"));
}

void Photo::revert_to_master() {
    // The file goes to the trash and not for good, so an edited copy can still be brought back by
    // hand.
    detach_editable(true, true);
}

void Photo::reimport_editable() {
    // The editor has saved new pixels, and edits made in the program since belong to the former
    // ones.
    internal_remove_all_transformations(false);
    update_editable(false, nullptr);
}

void Photo::start_monitoring_editable(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN(file);
    // An earlier watch is ended first, or its blacklist entry and monitor would have no owner any
    // more.
    halt_monitoring_editable();

    // The library monitor leaves the editable to this watch.
    LibraryMonitor::blacklist_file(file, "Photo.start_monitoring_editable");
    Glib::RefPtr<Gio::FileMonitor> monitor;
    // If the monitor cannot be made the entry is taken back. Otherwise nobody would follow the
    // file: not this watch, and not the library monitor.
    try {
        monitor = file->monitor_file();
    } catch (...) {
        LibraryMonitor::unblacklist_file(file);
        throw;
    }

    EditableWatch &watch = editable_watch();
    watch.file = file;
    watch.monitor = monitor;
    // The handler holds the photo weakly. A strong reference would keep it alive through its own
    // watch, and a bare pointer could outlast it.
    std::weak_ptr<DataObject> weak = weak_from_this();
    watch.changed = monitor->signal_changed().connect(
        [weak](const Glib::RefPtr<Gio::File> &changed, const Glib::RefPtr<Gio::File> &, Gio::FileMonitorEvent event) {
            if (std::shared_ptr<DataObject> self = weak.lock())
                std::static_pointer_cast<Photo>(self)->on_editable_file_changed(changed, event);
        });
}

void Photo::halt_monitoring_editable() {
    if (!is_editable_monitored())
        return;
    EditableWatch &watch = *editable_watch_;
    // Goes by the file the watch was started for, not by the photo's present editable, which may
    // be another one by now. The schedulers stay in the struct for the next watch.
    LibraryMonitor::unblacklist_file(watch.file);
    watch.changed.disconnect();
    watch.monitor->cancel();
    watch.monitor.reset();
    watch.file.reset();
}

void Photo::schedule_editable_reaction(std::shared_ptr<OneShotScheduler> EditableWatch::*scheduler, const char *name,
                                       unsigned msec, void (Photo::*reaction)()) {
    // The pointer to member picks one of the three schedulers, so one method serves all reactions.
    // slot refers to the member itself, so what is created below is kept and used for the next
    // event.
    std::shared_ptr<OneShotScheduler> &slot = editable_watch().*scheduler;
    if (!slot) {
        std::weak_ptr<DataObject> weak = weak_from_this();
        // The scheduler belongs to the photo through its watch, so its callback may hold the photo
        // only weakly; a strong reference would make a ring that keeps both alive.
        slot = OneShotScheduler::create(name, [weak, reaction] {
            if (std::shared_ptr<DataObject> self = weak.lock())
                (std::static_pointer_cast<Photo>(self).get()->*reaction)();
        });
    }
    slot->after_timeout(msec, true);
}

void Photo::on_editable_file_changed(const Glib::RefPtr<Gio::File> &file, Gio::FileMonitorEvent event) {
    // A watch left behind by a file that moved since has nothing to say.
    Glib::RefPtr<Gio::File> editable = get_editable_file();
    CHECK_OR_RETURN(editable && file && editable->equal(file));
    LOG_DEBUG("EDITABLE %s: %s", file_monitor_event_nick(event), file->get_path().c_str());

    switch (event) {
    case Gio::FILE_MONITOR_EVENT_CHANGED:
    case Gio::FILE_MONITOR_EVENT_CREATED:
        schedule_editable_reaction(&EditableWatch::reimport, "Photo.reimport_editable", REIMPORT_EDITABLE_MSEC,
                                   &Photo::on_reimport_editable);
        break;
    case Gio::FILE_MONITOR_EVENT_DELETED:
        schedule_editable_reaction(&EditableWatch::remove, "Photo.remove_editable", REMOVE_EDITABLE_MSEC,
                                   &Photo::on_remove_editable);
        break;
    case Gio::FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:
        schedule_editable_reaction(&EditableWatch::update_attributes, "Photo.update_editable_attributes",
                                   UPDATE_EDITABLE_ATTRIBUTES_MSEC, &Photo::on_update_editable_attributes);
        break;
    default:
        break;
    }
}

void Photo::on_reimport_editable() {
    LOG_DEBUG("Reimporting editable for %s", to_string().c_str());
    // Runs from a timer of the main loop, where no caller could take an error, so it is reported
    // and ends here.
    try {
        reimport_editable();
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to reimport photo %s changed by external editor: %s", to_string().c_str(),
                    err.what().c_str());
    }
}

void Photo::on_update_editable_attributes() {
    LOG_DEBUG("Updating editable attributes for %s", to_string().c_str());
    try {
        update_editable_attributes();
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to update editable attributes: %s", err.what().c_str());
    }
}

void Photo::on_remove_editable() {
    std::shared_ptr<PhotoFileReader> reader = get_editable_reader();
    if (!reader)
        return;
    // A file that is back after its deletion was replaced by the editor's save. It is still the
    // photo's editable and nothing is detached.
    if (reader->file_exists()) {
        LOG_DEBUG("Not removing editable for %s: file exists", to_string().c_str());
        return;
    }
    LOG_DEBUG("Removing editable for %s: file no longer exists", to_string().c_str());
    detach_editable(false, true);
}

bool Photo::internal_delete_backing() {
    // Asked before detaching, as the reader that knows the file is gone afterwards.
    Glib::RefPtr<Gio::File> editable = get_editable_file();
    // Neither the file nor the edits are touched by this: the file is trashed here so that its
    // success can be reported, and the edits go with the photo.
    detach_editable(false, false);

    bool trashed = true;
    if (editable) {
        try {
            trashed = editable->trash();
        } catch (const Glib::Error &err) {
            LOG_MESSAGE("Unable to move editable %s for %s to trash: %s", editable->get_path().c_str(),
                        to_string().c_str(), err.what().c_str());
            trashed = false;
        }
    }
    // The base class runs first and so does its part even when the editable could not be trashed;
    // the result is true only when both went well.
    return PhotoSource::internal_delete_backing() && trashed;
}

void Photo::finish_reimport_editable(const std::shared_ptr<PhotoReimportEditableState> &state) {
    const auto *prepared = dynamic_cast<const PhotoReimportEditableStateImpl *>(state.get());
    CHECK_OR_RETURN(prepared != NULL);
    // The editable was detached between the prepare and now, and there is no record left to
    // update.
    if (!get_editable_id().is_valid())
        return;
    if (prepared->attributes_only) {
        store_editable_attributes(get_editable_file(), prepared->backing_state.timestamp,
                                  prepared->backing_state.filesize);
        return;
    }

    if (!prepared->metadata_only) {
        BackingPhotoTable::get_instance()->update(get_editable_id(), prepared->backing_state);
        {
            // Written into the existing object, which backing_state_ may point to. The orientation
            // set below then agrees with the new state.
            Lock lock(row_lock_);
            if (editable_state_)
                *editable_state_ = prepared->backing_state;
        }
        set_orientation(prepared->backing_state.original_orientation);
        // The edits belonged to the old pixels. This comes after the state has been replaced, so
        // that the orientation it resets to is the new file's.
        internal_remove_all_transformations(false);
    } else {
        // Only the metadata changed, but the file's size and time did too: without
        // them the next folder check would take the program's own write for an
        // outside change and reimport the editable in full, dropping the edits.
        store_editable_attributes(get_editable_file(), prepared->backing_state.timestamp,
                                  prepared->backing_state.filesize);
        set_orientation(prepared->backing_state.original_orientation);
    }

    if (const std::shared_ptr<PhotoMetadata> &metadata = prepared->metadata) {
        // The setters compare, store and announce for themselves, so an unchanged title or rating
        // costs nothing.
        set_title(metadata->get_title());
        set_rating(metadata->get_rating());
        apply_user_metadata_for_reimport(metadata);
    }

    std::vector<std::string> words{"metadata:name", "image:orientation", "metadata:rating", "metadata:exposure-time"};
    if (!prepared->metadata_only) {
        words.push_back("image:editable");
        words.push_back("image:baseline");
    }
    notify_altered(Alteration::create_from_array(words));

    notify_editable_reimported(prepared->metadata);
    // As with the master, the baseline and source announcements go out only while the editable
    // plays that part.
    if (is_editable_baseline())
        notify_baseline_reimported(prepared->metadata);
    if (is_editable_source())
        notify_source_reimported(prepared->metadata);
}

// ---- Export ----

namespace {

// The file the destination's name leads to: a link is written through, as a
// write in place would.
std::string export_target(const Glib::RefPtr<Gio::File> &dest) {
    return resolve_links(dest->get_path());
}

// Copies the file into the replacement with every attribute of the file (its
// mode among them).
void copy_into(const Glib::RefPtr<Gio::File> &source, ReplacementFile &replacement) {
    replacement.hand_over();
    source->copy(replacement.get_file(), Gio::FILE_COPY_OVERWRITE | Gio::FILE_COPY_ALL_METADATA);
}

void set_exposure(PhotoMetadata &metadata, int64_t exposure_time) {
    // 0 means undated, as in prepare_for_import. The date is then cleared, where writing it would
    // date the file to 1970.
    if (exposure_time != 0)
        metadata.set_exposure_date_time(MetadataDateTime::create(static_cast<time_t>(exposure_time)));
    else
        metadata.set_exposure_date_time(nullptr);
}

} // namespace

// Has three ways to the file, from the cheapest on: a plain copy of the master, a copy of a JPEG
// with new metadata, and a full rendering. Each writes to a replacement that takes the
// destination's name at its commit, so an error on the way leaves a file already there as it was.
void Photo::export_to_file(const Glib::RefPtr<Gio::File> &dest_file, const Scaling &scaling, JpegQuality quality,
                           PhotoFileFormat export_format, bool direct_copy) {
    CHECK_OR_RETURN(dest_file);
    if (direct_copy) {
        ReplacementFile replacement(export_target(dest_file));
        copy_into(get_master_file(), replacement);
        replacement.commit();
        return;
    }

    // A JPEG whose pixels are unchanged is copied and not encoded again, as each encoding loses
    // some quality. When no file with writable metadata is found the copy gives false, and the
    // rendering below does the job.
    if (scaling.is_unscaled() && (!has_alterations() || only_metadata_changed()) &&
        export_format == get_file_format() && export_format == PhotoFileFormat::JFIF) {
        if (export_fullsized_backing(dest_file))
            return;
    }

    // A format the program cannot write, such as a raw one, is replaced by the system's default
    // format. The destination keeps the name the caller chose.
    const PhotoFileFormat format =
        photo_file_format::can_write(export_format) ? export_format : photo_file_format::get_system_default_format();
    ReplacementFile replacement(export_target(dest_file));
    replacement.hand_over();
    std::shared_ptr<PhotoFileWriter> writer = photo_file_format::create_writer(format, replacement.path());
    LOG_DEBUG("Saving transformed version of %s to %s in file format %s", to_string().c_str(),
              dest_file->get_path().c_str(), photo_file_format::get_name(format));

    // Rendered from the source and not the baseline, so a substitute image standing in front of a
    // raw file does not end up in the export.
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = get_pixbuf_with_options(scaling, PhotoException::NONE, BackingFetchMode::SOURCE);
    writer->write(pixbuf, quality);

    LOG_DEBUG("Setting EXIF for %s", dest_file->get_path().c_str());
    // Without metadata of its own the photo takes the empty metadata of the file
    // just written, which the metadata engine can write to.
    std::shared_ptr<PhotoMetadata> metadata = get_metadata();
    if (!metadata)
        metadata = photo_file_format::create_reader(format, replacement.path())->read_metadata();
    metadata->set_title(get_title());
    // The size of the pixels just written, after crop and scaling. The metadata comes from the
    // source file and still names that one's size.
    metadata->set_pixel_dimensions(Dimensions::for_pixbuf(pixbuf));
    // The rotation is already in the pixels. With the old tag kept, a viewer would turn the
    // picture a second time.
    metadata->set_orientation(Orientation::TOP_LEFT);
    metadata->set_software(db::APP_NAME, db::APP_VERSION);
    set_exposure(*metadata, get_exposure_time());
    // These tags and the embedded thumbnail describe the picture as it was in the source file, and
    // no longer fit one that was cropped, adjusted or reduced.
    metadata->remove_tag("Exif.Iop.RelatedImageWidth");
    metadata->remove_tag("Exif.Iop.RelatedImageHeight");
    metadata->remove_exif_thumbnail();
    if (has_user_generated_metadata())
        set_user_metadata_for_export(*metadata);

    // Written into the replacement before the commit, so the destination does not appear with
    // pixels but without its metadata.
    photo_file_format::create_metadata_writer(format, replacement.path())->write_metadata(*metadata);
    replacement.commit();
}

bool Photo::export_fullsized_backing(const Glib::RefPtr<Gio::File> &file) {
    std::shared_ptr<PhotoFileReader> reader;
    bool is_master = false;
    {
        Lock lock(readers_lock_);
        // The order follows what the user sees as the photo: the edited copy, then the master,
        // then the substitute. The first whose format takes metadata is used, since the copy has
        // to be given the photo's title and tags.
        if (editable_reader_ && photo_file_format::can_write_metadata(editable_reader_->get_file_format())) {
            reader = editable_reader_;
        } else if (master_reader() && photo_file_format::can_write_metadata(master_reader()->get_file_format())) {
            reader = master_reader();
            is_master = true;
        } else if (mimic_reader_ && photo_file_format::can_write_metadata(mimic_reader_->get_file_format())) {
            reader = mimic_reader_;
        }
    }
    if (!reader)
        return false;

    const PhotoFileFormat format = reader->get_file_format();
    // The name follows the format of the file that is copied, so the result can have another
    // extension than the caller asked for.
    const Glib::RefPtr<Gio::File> dest = photo_file_format::get_properties(format)->convert_file_extension(file);
    ReplacementFile replacement(export_target(dest));

    LOG_DEBUG("Exporting full-sized copy of %s to %s", to_string().c_str(), dest->get_path().c_str());
    copy_into(reader->get_file(), replacement);

    // Only a master that the catalogue agrees with in every point can stay a byte for byte copy.
    // An editable or a substitute goes on to get its metadata written.
    if (!has_alterations() && is_master && !has_user_generated_metadata() && !get_title()) {
        replacement.commit();
        return true;
    }

    std::shared_ptr<PhotoMetadata> metadata = reader->read_metadata();
    // Metadata that is absent is started empty in the format of the copied file.
    if (!metadata)
        metadata = photo_file_format::create_metadata(format);
    LOG_DEBUG("Updating metadata of %s", dest->get_path().c_str());
    set_exposure(*metadata, get_exposure_time());
    metadata->set_title(get_title());
    metadata->set_pixel_dimensions(get_dimensions());
    // The pixels were copied unturned, so the photo's rotation goes into the tag. This is the
    // opposite of a rendered export, whose pixels are turned and whose tag says upright.
    metadata->set_orientation(get_orientation());
    metadata->set_software(db::APP_NAME, db::APP_VERSION);
    // The embedded thumbnail was made for the former orientation and would show the picture turned
    // wrongly.
    if (get_orientation() != get_original_orientation())
        metadata->remove_exif_thumbnail();
    set_user_metadata_for_export(*metadata);

    photo_file_format::create_metadata_writer(format, replacement.path())->write_metadata(*metadata);
    replacement.commit();
    return true;
}

bool Photo::is_export_required(const Scaling &scaling, PhotoFileFormat export_format) {
    // A scaled export is answered without opening the file; the questions about alterations and
    // tags have to read its metadata.
    return !scaling.is_unscaled() || has_alterations() || has_user_generated_metadata() ||
           export_format != get_file_format();
}

std::string Photo::get_export_basename(std::optional<PhotoFileFormat> export_format) const {
    // A format the caller names is taken as it is. Only the photo's own format is exchanged for
    // the default when it cannot be written. The name comes from the master: "a.cr2" exported as
    // JPEG keeps "a" and gets the JPEG extension.
    PhotoFileFormat format = export_format.value_or(get_file_format());
    if (!export_format && !photo_file_format::can_write(format))
        format = photo_file_format::get_system_default_format();
    const Glib::RefPtr<Gio::File> master = get_master_file();
    PhotoFileFormatProperties *properties = photo_file_format::get_properties(format);
    CHECK_OR_RETURN_VAL(master && properties != nullptr, std::string());
    return properties->convert_file_extension(master)->get_basename();
}

std::string Photo::get_export_basename_for_parameters(const ExportFormatParameters &params) const {
    switch (params.mode) {
    case ExportFormatMode::UNMODIFIED: {
        const Glib::RefPtr<Gio::File> master = get_master_file();
        return master ? master->get_basename() : std::string();
    }
    case ExportFormatMode::CURRENT:
    case ExportFormatMode::SPECIFIED:
        return get_export_basename(get_export_format_for_parameters(params));
    case ExportFormatMode::LAST:
        break;
    }
    // As for the format, a mode without a format of its own has to be resolved by the caller; here
    // it ends the program.
    LOG_ERROR("get_export_basename_for_parameters: unsupported export format mode");
    std::abort();
}

// ---- Announcements ----

Photo::Signals &Photo::signals() {
    // Made when somebody first connects. The announcing methods below only look whether it is
    // there, so a photo nobody listens to carries no signals.
    if (!signals_)
        signals_ = std::make_unique<Signals>();
    return *signals_;
}

void Photo::notify_editable_replaced(const Glib::RefPtr<Gio::File> &old_file, const Glib::RefPtr<Gio::File> &new_file) {
    if (signals_)
        signals_->editable_replaced.emit(old_file, new_file);
}

void Photo::notify_baseline_replaced() {
    if (signals_)
        signals_->baseline_replaced.emit();
}

void Photo::notify_master_reimported(const std::shared_ptr<PhotoMetadata> &metadata) {
    if (signals_)
        signals_->master_reimported.emit(metadata);
}

void Photo::notify_editable_reimported(const std::shared_ptr<PhotoMetadata> &metadata) {
    if (signals_)
        signals_->editable_reimported.emit(metadata);
}

void Photo::notify_source_reimported(const std::shared_ptr<PhotoMetadata> &metadata) {
    if (signals_)
        signals_->source_reimported.emit(metadata);
}

void Photo::notify_baseline_reimported(const std::shared_ptr<PhotoMetadata> &metadata) {
    if (signals_)
        signals_->baseline_reimported.emit(metadata);
}

// ---------------------------------------------------------------------------
// The library's photos

std::shared_ptr<LibraryPhotoSourceCollection> &library_photo_global =
    *new std::shared_ptr<LibraryPhotoSourceCollection>();
// Like the collection above, a reference to a pointer on the heap that is not freed. No destructor
// runs for either at exit, while other threads may still be looking at them.
std::shared_ptr<MimicManager> &library_photo_mimic_manager = *new std::shared_ptr<MimicManager>();

namespace library_photo_source_collection_state {

const char *get_nick(LibraryPhotoSourceCollectionState state) {
    switch (state) {
    case LibraryPhotoSourceCollectionState::ONLINE:
        return "online";
    case LibraryPhotoSourceCollectionState::OFFLINE:
        return "offline";
    case LibraryPhotoSourceCollectionState::TRASH:
        return "trash";
    case LibraryPhotoSourceCollectionState::EDITABLE:
        return "editable";
    }
    return "unknown";
}

} // namespace library_photo_source_collection_state

namespace {

// The thumbnails follow image changes at this idle priority.
constexpr int THUMBNAIL_PRIORITY = 300;

std::shared_ptr<LibraryPhoto> as_library_photo(const std::shared_ptr<DataObject> &object) {
    return std::dynamic_pointer_cast<LibraryPhoto>(object);
}

// Works for photos that a shared pointer owns, so not from within a constructor or destructor. A
// null pointer gives null.
std::shared_ptr<LibraryPhoto> shared_of(LibraryPhoto *photo) {
    return photo != nullptr ? std::static_pointer_cast<LibraryPhoto>(photo->shared_from_this()) : nullptr;
}

} // namespace

LibraryPhoto::LibraryPhoto(PhotoRow row, std::optional<std::vector<std::string>> import_keywords)
    : Photo(std::move(row)) {
    // Kept apart on the heap, so that the many photos loaded from the catalogue pay for a pointer
    // only. postprocess_imported_media turns the words into tags and clears them.
    if (import_keywords)
        import_keywords_ = std::make_unique<std::vector<std::string>>(std::move(*import_keywords));
}

LibraryPhoto::~LibraryPhoto() {
    if (thumbnail_scheduler_)
        thumbnail_scheduler_->cancel();
}

std::shared_ptr<LibraryPhoto> LibraryPhoto::create(PhotoRow row,
                                                   std::optional<std::vector<std::string>> import_keywords) {
    // The photo and its reference count in one allocation: a library holds many.
    std::shared_ptr<LibraryPhoto> photo =
        make_shared_protected<LibraryPhoto>(std::move(row), std::move(import_keywords));
    // Separate from the constructor because what it does can announce changes, which takes a
    // finished object with a shared owner. Photos made on loading threads get this call later, on
    // the main thread.
    photo->complete_creation();
    return photo;
}

void LibraryPhoto::complete_creation() {
    // A photo waiting in the trash can or the offline bin keeps the containers it
    // belonged to.
    const uint64_t flags = get_flags();
    if (internal_is_flag_set(flags, FLAG_TRASHED | FLAG_OFFLINE)) {
        std::optional<std::string> backlinks;
        {
            Lock lock(row_lock_);
            backlinks = row_.backlinks;
        }
        // Needs the library's collection, which init therefore makes before the first photo.
        rehydrate_backlinks(library_photo_global.get(), backlinks);
    }

    // The old flag is turned into a rating, which is stored before the flag is removed. If the
    // program ends between the two, the flag is still there and the next start does the work
    // again.
    if (internal_is_flag_set(flags, FLAG_LEGACY_REJECTED)) {
        set_rating(Rating::REJECTED);
        remove_flags(FLAG_LEGACY_REJECTED);
    }
    // Comes second, so a row with both old flags ends up with five stars.
    if (internal_is_flag_set(flags, FLAG_LEGACY_FAVORITE)) {
        set_rating(Rating::FIVE);
        remove_flags(FLAG_LEGACY_FAVORITE);
    }
}

namespace {

int load_threads = LibraryPhoto::DEFAULT_LOAD_THREADS;
int64_t load_min_rows_per_thread = LibraryPhoto::DEFAULT_LOAD_MIN_ROWS_PER_THREAD;
int last_load_threads = 1;
// The ranges each loading thread's share is cut into.
constexpr uint64_t LOAD_RANGES_PER_THREAD = 4;
// How many photos ahead the main thread's walk over the loaded photos fetches them.
constexpr size_t PHOTO_FETCH_AHEAD = 8;

} // namespace

// One catalogue row as a loading thread left it: the photo it made, or the row
// itself where only the main thread may make the photo (the editable's record
// is read and mended on the main connection) or makes none.
struct LibraryPhoto::LoadSlot {
    // One of photo and row is set in a slot, not both: a row moves either into its photo or into
    // the slot.
    std::shared_ptr<LibraryPhoto> photo;
    std::unique_ptr<PhotoRow> row;
    // The stored edits did not parse: the main thread reads the row again, which
    // warns as a read on the main thread does.
    bool edits_unreadable = false;
};

// A read of the ids from first to last, by whichever loading thread takes it.
struct LibraryPhoto::LoadRange {
    // Both ends belong to the range, and ids that are not in the catalogue may lie between them.
    int64_t first = 0;
    int64_t last = 0;
    std::vector<LoadSlot> slots;
    // Stays false for a range that nobody took or that failed. A single one is enough for init to
    // drop all of them and read the catalogue on the main thread.
    bool ok = false;
};

void LibraryPhoto::set_load_threads(int threads, int64_t min_rows_per_thread) {
    // Anything below 1 counts as 1, and with 1 thread plan_load_ranges plans no shared read. The
    // minimum of rows is later divided by, so it must not be 0.
    load_threads = std::max(threads, 1);
    load_min_rows_per_thread = std::max<int64_t>(min_rows_per_thread, 1);
}

int LibraryPhoto::get_last_load_threads() {
    return last_load_threads;
}

// The ranges of ids a large catalogue's read is shared into, and the threads
// that share it; no ranges when it is read on the main thread alone (a small
// catalogue, one in memory, or one with a transaction open, whose rows other
// connections would not see). Each thread's share is cut into a few ranges that
// the threads take in turn: a thread the system holds back on a busy machine
// leaves the rest of its share to the others.
std::vector<LibraryPhoto::LoadRange> LibraryPhoto::plan_load_ranges(std::string &filename, int &threads_used) {
    std::vector<LoadRange> ranges;
    // More threads than processors would only take turns.
    const int threads = std::min(load_threads, number_of_processors());
    if (threads < 2 || DatabaseTable::db == nullptr || DatabaseTable::in_transaction() > 0 ||
        !sqlite3_get_autocommit(DatabaseTable::db))
        return ranges;
    const char *name = sqlite3_db_filename(DatabaseTable::db, "main");
    if (name == nullptr || *name == '\0')
        return ranges;
    const std::optional<std::pair<int64_t, int64_t>> span = PhotoTable::get_instance()->get_id_span();
    if (!span)
        return ranges;
    // Counted in unsigned numbers, because the distance between two signed ids can be too large
    // for a signed one. It is the span of the ids, gaps included, so a catalogue with many deleted
    // photos seems larger than it is.
    const uint64_t width = static_cast<uint64_t>(span->second) - static_cast<uint64_t>(span->first) + 1;
    const uint64_t count =
        std::min<uint64_t>(static_cast<uint64_t>(threads), width / static_cast<uint64_t>(load_min_rows_per_thread));
    if (count < 2)
        return ranges;
    filename = name;
    threads_used = static_cast<int>(count);
    const uint64_t pieces = std::min<uint64_t>(count * LOAD_RANGES_PER_THREAD, width);
    // Rounded up so that the pieces cover the whole span. The ids 1 to 100000 shared by 4 threads
    // make 16 pieces of 6250: 1 to 6250, 6251 to 12500, and so on up to 93751 to 100000.
    const uint64_t step = (width + pieces - 1) / pieces;
    // Rounding up can use the span before the pieces run out. 10 ids in 8 pieces have a step of 2,
    // and 5 ranges are made. The last one ends at the highest id, so no id is left out or read
    // twice.
    for (uint64_t k = 0; k < pieces && k * step < width; k++) {
        LoadRange &range = ranges.emplace_back();
        range.first = static_cast<int64_t>(static_cast<uint64_t>(span->first) + k * step);
        range.last = k + 1 == pieces || (k + 1) * step >= width
                         ? span->second
                         : static_cast<int64_t>(static_cast<uint64_t>(range.first) + step - 1);
    }
    return ranges;
}

// Takes the ranges that are left one after another, reads each on a read-only
// connection of the thread's own and makes the photos of its plain rows, with
// their master path's hash and, when they go to the collection, their search
// keywords. Any thread; the objects
// take their ids on the main thread. A range nobody could read stays not ok.
void LibraryPhoto::load_ranges(const std::string &filename, std::vector<LoadRange> &ranges, std::atomic<size_t> &next) {
    sqlite3 *connection = nullptr;
    // The connection is used by this thread alone, which is why it can do without SQLite's own
    // locking. The main connection is not shared with the loading threads.
    if (sqlite3_open_v2(filename.c_str(), &connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and it has to be closed;
        // closing a null one does nothing. The ranges this thread would have taken are left to the
        // others.
        sqlite3_close(connection);
        return;
    }
    // A writer holding the database is waited for up to 5 seconds before the read counts as
    // failed.
    sqlite3_busy_timeout(connection, 5000);
    // Each range is read once, in order: a small page cache does, and the default
    // one would stay behind in the thread's heap as resident memory.
    sqlite3_exec(connection, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
    // While this lives on the thread, the photos made here get no object ids. init hands them out
    // later in the order of the rows, so the ids do not depend on which thread was faster.
    DataObject::DeferredIds deferred;
    // Whatever fails here fails again, as it always did, when the main thread
    // reads the catalogue alone.
    for (size_t k; (k = next.fetch_add(1)) < ranges.size();) {
        // The counter gives out each index once, so this thread is alone in writing to the range
        // and no lock is needed. init looks at the ranges after it has joined the threads.
        LoadRange &range = ranges[k];
        try {
            range.ok =
                PhotoTable::read_range(connection, range.first, range.last, [&range](PhotoRow &&row, bool unreadable) {
                    LoadSlot &slot = range.slots.emplace_back();
                    // Noted before the row is moved away. Such a row goes into the slot as it is,
                    // and no photo is made from it here.
                    slot.edits_unreadable = unreadable;
                    const PhotoFileFormat format = row.master.file_format;
                    if (unreadable || format == PhotoFileFormat::RAW || !photo_file_format::has_driver(format) ||
                        row.editable_id.is_valid()) {
                        slot.row = std::make_unique<PhotoRow>(std::move(row));
                        return;
                    }
                    // Read while the row still has its content, as the next statement moves it
                    // into the photo. Photos bound for the trash can or the offline bin are spared
                    // the work on their keywords.
                    const bool joins_collection = !internal_is_flag_set(row.flags, FLAG_TRASHED | FLAG_OFFLINE);
                    slot.photo = make_shared_protected<LibraryPhoto>(std::move(row), std::nullopt);
                    // The collection or its tank files the photo under this hash.
                    slot.photo->hash_master_filepath();
                    if (joins_collection)
                        slot.photo->update_indexable_keywords();
                });
        } catch (...) {
            // An error that left the thread's function would end the program. The range is marked
            // as failed, and the thread goes on with the next.
            range.ok = false;
        }
    }
    sqlite3_close(connection);
}

void LibraryPhoto::init(const ProgressMonitor &monitor) {
    // The collection comes before the photos: one waiting in the trash can or the offline bin
    // looks up its containers through it as soon as it is made.
    library_photo_global = LibraryPhotoSourceCollection::create();
    library_photo_mimic_manager = MimicManager::create(library_photo_global, AppDirs::get_data_subdir("mimics"));

    DataObjectList live;
    MediaSourceList trashed;
    MediaSourceList offline;
    auto sort_in = [&](std::shared_ptr<LibraryPhoto> photo, uint64_t flags) {
        // A photo with both flags goes to the trash can.
        if (internal_is_flag_set(flags, FLAG_TRASHED))
            trashed.push_back(std::move(photo));
        else if (internal_is_flag_set(flags, FLAG_OFFLINE))
            offline.push_back(std::move(photo));
        else
            live.push_back(std::move(photo));
    };
    // A row's photo, made here on the main thread, or none.
    auto make = [&](PhotoRow &row) {
        const PhotoFileFormat format = row.master.file_format;
        // Read before the row is moved into the photo.
        const uint64_t flags = row.flags;
        if (format == PhotoFileFormat::RAW) {
            // Not a supported format: the row stays, no photo is made.
        } else if (!photo_file_format::has_driver(format)) {
            // The photo could not be read; the row waits for a build that reads it.
            LOG_WARNING("Not loading photo %" PRId64 " (%s): no driver for its format %s", row.photo_id.id,
                        row.master.filepath.c_str(), photo_file_format::get_name(format));
        } else {
            // The row's texts move into the photo.
            sort_in(create(std::move(row)), flags);
        }
    };

    // The search keywords take the names of the photos' people from one query.
    std::optional<PeopleNamesPreload> names;
    std::string filename;
    int sharing = 1;
    std::vector<LoadRange> ranges = plan_load_ranges(filename, sharing);
    last_load_threads = 1;
    if (!ranges.empty()) {
        // A large catalogue: its ranges of ids are read on threads of their own
        // and this one, which also make the photos of the plain rows. The rows,
        // the photos and their ids, the messages and the monitor's calls come in
        // the order of a read on this thread alone.
        names.emplace();
        // Shared by the loading threads and this one as the number of the next range to take.
        std::atomic<size_t> next{0};
        std::vector<std::thread> threads;
        // When the system refuses another thread, the ones already started and this one share the
        // work, as the ranges are not tied to threads.
        try {
            for (int k = 1; k < sharing; k++)
                threads.emplace_back([&filename, &ranges, &next] { load_ranges(filename, ranges, next); });
        } catch (const std::system_error &) {
        }
        // This thread takes ranges too, so one thread fewer than the planned number is started.
        load_ranges(filename, ranges, next);
        // The threads use filename, ranges and next by reference, so they must end before these
        // are read or go away.
        for (std::thread &thread : threads)
            thread.join();
        bool ok = true;
        for (const LoadRange &range : ranges)
            ok = ok && range.ok;
        // One failed range is enough to give up what the threads made, photos included. Clearing
        // the ranges leads into the read on this thread below, which reports what is wrong.
        if (!ok)
            ranges.clear();
        else
            last_load_threads = static_cast<int>(threads.size()) + 1;
    }

    if (!ranges.empty()) {
        // What the read warns of comes first.
        for (LoadRange &range : ranges) {
            for (LoadSlot &slot : range.slots) {
                if (!slot.edits_unreadable)
                    continue;
                // A slot with unreadable edits has a row and no photo, so the pointer can be used.
                // A row that is gone meanwhile keeps what the loading thread read.
                if (std::optional<PhotoRow> again = PhotoTable::get_instance()->get_row(slot.row->photo_id))
                    *slot.row = std::move(*again);
            }
        }
        uint64_t count = 0;
        for (const LoadRange &range : ranges)
            count += range.slots.size();
        live.reserve(count);
        uint64_t i = 0;
        for (LoadRange &range : ranges) {
            const size_t slots = range.slots.size();
            for (size_t at = 0; at < slots; at++) {
                // The photos were made on the loading threads and lie anywhere in
                // memory: what this walk reads of them is fetched some steps ahead.
                if (at + PHOTO_FETCH_AHEAD < slots)
                    if (const std::shared_ptr<LibraryPhoto> &ahead = range.slots[at + PHOTO_FETCH_AHEAD].photo) {
                        __builtin_prefetch(ahead.get());
                        ahead->prefetch_format_and_flags();
                    }
                LoadSlot &slot = range.slots[at];
                if (slot.photo) {
                    // The id comes first, then the part of the creation that can announce changes.
                    // Both follow the order of the rows, as if the photos had been made one after
                    // another here.
                    slot.photo->internal_take_object_id();
                    slot.photo->complete_creation();
                    // Read after the creation is complete, since that may have removed old flags,
                    // and before the photo is moved away.
                    const uint64_t flags = slot.photo->get_flags();
                    sort_in(std::move(slot.photo), flags);
                } else {
                    make(*slot.row);
                }
                // Freed at once, so rows and photos are not all in memory together.
                slot.row.reset();
                if (monitor)
                    monitor(i, count);
                // The monitor has been told the number of the photo just done, counted from 0, so
                // its last call gives count - 1.
                i++;
            }
            // Swapping with an empty vector gives the memory back, where clear would keep it for
            // later.
            std::vector<LoadSlot>().swap(range.slots);
        }
    } else {
        // After a failed shared read the names are there already. They are let go while all rows
        // are in memory and read again when the rows are gone.
        names.reset();
        std::vector<PhotoRow> rows = PhotoTable::get_instance()->get_all();
        const uint64_t count = rows.size();
        // Enough for the usual case, where nearly every photo is live, so the list does not move
        // while it grows.
        live.reserve(rows.size());
        for (uint64_t i = 0; i < count; i++) {
            make(rows[i]);
            if (monitor)
                monitor(i, count);
        }
        rows = {};
        names.emplace();
    }

    // The photos compute their search keywords as they join the collection (those
    // made on loading threads have them already), the names of their people among
    // them.
    library_photo_global->add_many(live);
    // Let go as soon as the collection has its photos. Later questions about names go to the
    // catalogue again and see changes made since.
    names.reset();
    library_photo_global->add_many_to_trash(trashed);
    library_photo_global->add_many_to_offline(offline);
}

void LibraryPhoto::terminate() {}

ImportResult LibraryPhoto::import_create(PhotoImportParams &params, std::shared_ptr<LibraryPhoto> &photo) {
    photo = nullptr;
    // The row needs its id before the photo is made from it. Without a valid one no photo is
    // given, and the import counts as a database error.
    const PhotoID photo_id = PhotoTable::get_instance()->add(params.row);
    if (photo_id.is_invalid())
        return ImportResult::DATABASE_ERROR;
    photo = create(params.row, params.keywords);
    return ImportResult::SUCCESS;
}

void LibraryPhoto::import_failed(const std::shared_ptr<LibraryPhoto> &photo) {
    CHECK_OR_RETURN(photo != nullptr);
    try {
        // Takes back the row that import_create added. The file and the photo object are left to
        // the caller.
        PhotoTable::get_instance()->remove(photo->get_photo_id());
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    }
}

bool LibraryPhoto::has_nontrash_duplicate(const std::optional<std::string> &thumbnail_md5,
                                          const std::optional<std::string> &md5, PhotoFileFormat file_format) {
    for (const PhotoID &photo_id : get_duplicate_ids(thumbnail_md5, md5, file_format)) {
        std::shared_ptr<LibraryPhoto> photo = library_photo_global ? library_photo_global->fetch(photo_id) : nullptr;
        // A row whose photo the collection does not give is passed over, as is one that lies in
        // the trash.
        if (photo && !photo->is_trashed())
            return true;
    }
    return false;
}

std::shared_ptr<LibraryPhoto> LibraryPhoto::duplicate() {
    // The copies only let the main loop run while they go on.
    const Gio::File::SlotFileProgress progress = [](goffset, goffset) { spin_event_loop(); };
    // The files are copied before the catalogue is touched, so a failed copy leaves no row that
    // points to nothing.
    const Glib::RefPtr<Gio::File> master = LibraryFiles::duplicate(get_master_file(), progress, true);

    BackingPhotoID editable_id;
    if (Glib::RefPtr<Gio::File> editable = get_editable_file()) {
        const Glib::RefPtr<Gio::File> copy = LibraryFiles::duplicate(editable, progress, true);
        BackingPhotoState state;
        std::shared_ptr<DetectedPhotoInformation> detected;
        // The copy gets a record of its own, so that editing one of the two photos leaves the
        // other alone. A copy that is not recognised leaves the id invalid, and the duplicate
        // starts out without an editable.
        if (query_backing_photo_state(copy, PhotoFileSnifferOptions::NO_MD5, state, detected))
            editable_id = BackingPhotoTable::get_instance()->add(state).id;
    }

    const PhotoID photo_id = PhotoTable::get_instance()->duplicate(get_photo_id(), master->get_path(), editable_id);
    // Read back from the catalogue, so the new photo starts from exactly what is stored, the
    // copied edits included.
    std::optional<PhotoRow> row = PhotoTable::get_instance()->get_row(photo_id);
    if (!row)
        throw DatabaseError(DatabaseError::ERROR, "Unable to duplicate " + to_string());
    std::shared_ptr<LibraryPhoto> copy = create(*row);
    // Done before the photo joins the collection, as views ask for its thumbnail as soon as they
    // hear of it.
    ThumbnailCache::duplicate(*this, *copy);
    library_photo_global->add(copy);
    // The copied row carries the original's event; the duplicate joins it.
    if (std::shared_ptr<Event> event = copy->get_event())
        event->attach(copy);
    if (tag_global) {
        // Tags are not part of the row and have to be attached one by one. A photo without tags
        // gives no list.
        if (std::optional<TagList> tags = tag_global->fetch_for_source(shared_of(this))) {
            for (const std::shared_ptr<Tag> &tag : *tags)
                tag->attach(copy);
        }
    }
    return copy;
}

bool LibraryPhoto::master_matches(GFileInfo *info) const {
    Lock lock(row_lock_);
    return row_.master.matches_file_info(info);
}

bool LibraryPhoto::editable_matches(GFileInfo *info) const {
    if (!has_editable())
        return false;
    std::optional<BackingPhotoState> editable = get_editable_photo_state();
    return editable && editable->matches_file_info(info);
}

// Null for a photo that is not a member, for example one in the trash can or the offline bin,
// which are separate containers.
LibraryPhotoSourceCollection *LibraryPhoto::library_collection() const {
    return dynamic_cast<LibraryPhotoSourceCollection *>(get_membership().get());
}

void LibraryPhoto::notify_altered(const std::shared_ptr<Alteration> &alteration) {
    // Covers each change of the subject "image", whatever its detail. The work waits until the
    // program is idle, so a rotation or crop answers at once and the thumbnail follows.
    if (!block_thumbnail_generation_ && alteration->has_subject("image")) {
        if (!thumbnail_scheduler_) {
            // The scheduler belongs to the photo, so its callback must not own the photo in turn.
            std::weak_ptr<DataObject> weak = weak_from_this();
            thumbnail_scheduler_ = OneShotScheduler::create("LibraryPhoto", [weak] {
                if (std::shared_ptr<LibraryPhoto> self = as_library_photo(weak.lock()))
                    self->regenerate_thumbnails();
            });
        }
        thumbnail_scheduler_->at_priority_idle(THUMBNAIL_PRIORITY);
    }

    // The offline bin finds its photos by size: a new size is indexed at once.
    if (alteration->has_detail("image", "master") || alteration->has_detail("image", "editable")) {
        if (LibraryPhotoSourceCollection *collection = offline_collection())
            collection->internal_offline_photo_altered(*this);
    }

    // Passed on last, so that handlers already find the offline bin's index up to date.
    Photo::notify_altered(alteration);
}

LibraryPhotoSourceCollection *LibraryPhoto::offline_collection() const {
    auto *tank = dynamic_cast<MediaSourceHoldingTank *>(get_holding_tank());
    if (tank == nullptr)
        return nullptr;
    auto *collection = dynamic_cast<LibraryPhotoSourceCollection *>(tank->get_collection());
    // The trash can is a holding tank of the same type, so it is compared with the collection's
    // own offline bin. A photo in the trash gives null.
    return collection != nullptr && collection->get_offline_bin().get() == tank ? collection : nullptr;
}

// A photo is filed by size in the collection or in the offline bin, and each has an index of its
// own. One that is in neither has nothing to bring up to date.
void LibraryPhoto::backing_sizes_changed() {
    if (LibraryPhotoSourceCollection *collection = library_collection())
        collection->internal_backing_sizes_changed(*this);
    else if (LibraryPhotoSourceCollection *offline = offline_collection())
        offline->internal_offline_photo_altered(*this);
}

void LibraryPhoto::regenerate_thumbnails() {
    try {
        ThumbnailCache::import_from_source(*this, true);
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to generate thumbnails for %s: %s", to_string().c_str(), err.what().c_str());
    }
    // Announced after a failure too, so that views ask again for whatever the cache holds now.
    notify_thumbnail_altered();
}

void LibraryPhoto::rotate(Rotation rotation) {
    // Photo::rotate announces the new orientation before it returns, and the flag keeps that from
    // scheduling a full rendering. It has to be lowered again right after, or later edits would
    // leave the thumbnails old.
    block_thumbnail_generation_ = true;
    Photo::rotate(rotation);
    block_thumbnail_generation_ = false;

    // The stored thumbnails are turned rather than rendered again.
    try {
        ThumbnailCache::rotate(*this, rotation);
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to update thumbnails for %s: %s", to_string().c_str(), err.what().c_str());
    }
    notify_thumbnail_altered();
}

bool LibraryPhoto::internal_delete_backing() {
    // The editable and what the base class looks after go first. If that fails the master stays on
    // disk.
    if (!Photo::internal_delete_backing())
        return false;
    return delete_original_file();
}

void LibraryPhoto::destroy() {
    // The id is taken and the thumbnails and the row are removed while the photo is still whole;
    // the base class then ends the object.
    const PhotoID photo_id = get_photo_id();
    ThumbnailCache::remove(*this);
    try {
        PhotoTable::get_instance()->remove(photo_id);
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    }
    Photo::destroy();
}

Glib::RefPtr<Gdk::Pixbuf> LibraryPhoto::get_thumbnail(int scale) {
    return ThumbnailCache::fetch(*this, scale);
}

Glib::RefPtr<Gdk::Pixbuf> LibraryPhoto::get_preview_pixbuf(const Scaling &scaling) {
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = get_thumbnail(Thumbnail::MAX_SCALE);
    return scaling.perform_on_pixbuf(pixbuf, Gdk::INTERP_BILINEAR, true);
}

void LibraryPhoto::mark_flagged() {
    add_flags(FLAG_FLAGGED, Alteration::create("metadata", "flagged"));
}

void LibraryPhoto::mark_unflagged() {
    remove_flags(FLAG_FLAGGED, Alteration::create("metadata", "flagged"));
}

void LibraryPhoto::notify_editable_replaced(const Glib::RefPtr<Gio::File> &old_file,
                                            const Glib::RefPtr<Gio::File> &new_file) {
    // The collection's map follows first, so that every handler finds the new file.
    if (LibraryPhotoSourceCollection *collection = library_collection())
        collection->internal_editable_replaced(*this, old_file, new_file);
    Photo::notify_editable_replaced(old_file, new_file);
}

void LibraryPhoto::notify_master_reimported(const std::shared_ptr<PhotoMetadata> &metadata) {
    Photo::notify_master_reimported(metadata);
    if (library_photo_global)
        library_photo_global->notify_master_reimported(shared_of(this), metadata);
}

void LibraryPhoto::notify_editable_reimported(const std::shared_ptr<PhotoMetadata> &metadata) {
    Photo::notify_editable_reimported(metadata);
    if (library_photo_global)
        library_photo_global->notify_editable_reimported(shared_of(this), metadata);
}

void LibraryPhoto::notify_source_reimported(const std::shared_ptr<PhotoMetadata> &metadata) {
    Photo::notify_source_reimported(metadata);
    if (library_photo_global)
        library_photo_global->notify_source_reimported(shared_of(this), metadata);
}

void LibraryPhoto::notify_baseline_reimported(const std::shared_ptr<PhotoMetadata> &metadata) {
    Photo::notify_baseline_reimported(metadata);
    if (library_photo_global)
        library_photo_global->notify_baseline_reimported(shared_of(this), metadata);
}

void LibraryPhoto::apply_user_metadata_for_reimport(const std::shared_ptr<PhotoMetadata> &metadata) {
    if (!metadata || !tag_global)
        return;
    std::optional<StringSet> keywords = metadata->get_keywords();
    if (!keywords)
        return;
    std::shared_ptr<LibraryPhoto> self = shared_of(this);
    // Keywords only add tags. A tag the file does not name stays on the photo, so a reimport does
    // not undo the user's tagging.
    for (const std::string &keyword : *keywords) {
        if (std::shared_ptr<Tag> tag = Tag::for_name(keyword))
            tag->attach(self);
    }
}

namespace {

// The text in Unicode's decomposed form, so that composed and decomposed
// spellings of one name compare equal.
std::string decomposed(const std::string &text) {
    // An "é" can be one character or an "e" followed by an accent; both become the second form.
    // Text that is not valid UTF-8 gives null and is compared as it stands.
    gchar *normalized = g_utf8_normalize(text.c_str(), -1, G_NORMALIZE_DEFAULT);
    if (normalized == nullptr)
        return text;
    std::string result(normalized);
    g_free(normalized);
    return result;
}

} // namespace

// Answers whether rating or tags differ from what the file says, not whether there are any. A
// photo whose rating and tags are already in its file gives false and may be exported as a plain
// copy.
bool LibraryPhoto::has_user_generated_metadata() {
    std::optional<TagList> tags;
    if (tag_global)
        tags = tag_global->fetch_for_source(shared_of(this));
    std::shared_ptr<PhotoMetadata> metadata = get_metadata();
    if (!metadata)
        return (tags && !tags->empty()) || get_rating() != Rating::UNRATED;
    if (get_rating() != metadata->get_rating())
        return true;

    std::optional<StringSet> keywords = metadata->get_keywords();
    // No list of tags stands for no tags: keywords in the file then mean a difference, and an
    // empty list there does not.
    if (!tags)
        return keywords && !keywords->empty();
    if (!keywords)
        return !tags->empty();
    // With equal numbers it is enough to look up each tag among the keywords. Tags "a", "b"
    // against keywords "a", "c" have the same count, and "b" is not found.
    if (tags->size() != keywords->size())
        return true;
    // Both sides decomposed: tag names are stored composed, files may hold either form.
    std::set<std::string> decomposed_keywords;
    for (const std::string &keyword : *keywords)
        decomposed_keywords.insert(decomposed(keyword));
    for (const std::shared_ptr<Tag> &tag : *tags) {
        if (decomposed_keywords.count(decomposed(tag->get_name())) == 0)
            return true;
    }
    return false;
}

void LibraryPhoto::set_user_metadata_for_export(PhotoMetadata &metadata) {
    std::optional<TagList> tags;
    if (tag_global)
        tags = tag_global->fetch_for_source(shared_of(this));
    if (tags && !tags->empty()) {
        std::vector<std::string> names;
        names.reserve(tags->size());
        for (const std::shared_ptr<Tag> &tag : *tags)
            names.push_back(tag->get_name());
        metadata.set_keywords(names, PhotoMetadataSetOption::ALL_DOMAINS);
    } else {
        // Keywords the file brought along are removed when the photo has no tags, so an exported
        // copy does not show tags the user took off.
        metadata.set_keywords(std::nullopt, PhotoMetadataSetOption::ALL_DOMAINS);
    }
    metadata.set_rating(get_rating());
}

// ---- The collection ----

namespace {

// A photo's id: its key in the collection and its tanks (what Photo::get_photo_key
// gives, without asking the source's kind again).
int64_t library_photo_key(const DataSource &source) {
    return source.get_instance_id();
}

} // namespace

LibraryPhotoSourceCollection::LibraryPhotoSourceCollection()
    : MediaSourceCollection("LibraryPhotoSourceCollection", &library_photo_key) {}

LibraryPhotoSourceCollection::~LibraryPhotoSourceCollection() = default;

std::shared_ptr<LibraryPhotoSourceCollection> LibraryPhotoSourceCollection::create() {
    std::shared_ptr<LibraryPhotoSourceCollection> collection(new LibraryPhotoSourceCollection());
    // Cannot be done in the constructor: the tanks are given a shared pointer to the collection,
    // which exists only after the line above.
    collection->create_holding_tanks();
    // A bare pointer on purpose. The tanks belong to the collection, and a shared one in their
    // handlers would keep the collection alive through itself.
    LibraryPhotoSourceCollection *self = collection.get();
    self->get_trashcan()->signal_contents_altered().connect(
        [self](const DataObjectList *added, const DataObjectList *removed) {
            self->signal_trashcan_contents_altered().emit(added, removed);
        });
    self->get_offline_bin()->signal_contents_altered().connect(
        [self](const DataObjectList *added, const DataObjectList *removed) {
            // The size index is brought up to date first, so that whoever hears of the change can
            // already search in it.
            self->on_offline_contents_altered(added, removed);
            self->signal_offline_contents_altered().emit(added, removed);
        });
    return collection;
}

void LibraryPhotoSourceCollection::notify_master_reimported(const std::shared_ptr<LibraryPhoto> &photo,
                                                            const std::shared_ptr<PhotoMetadata> &metadata) {
    CHECK_OR_RETURN(photo != nullptr);
    master_reimported_.emit(photo, metadata);
}

void LibraryPhotoSourceCollection::notify_editable_reimported(const std::shared_ptr<LibraryPhoto> &photo,
                                                              const std::shared_ptr<PhotoMetadata> &metadata) {
    CHECK_OR_RETURN(photo != nullptr);
    editable_reimported_.emit(photo, metadata);
}

void LibraryPhotoSourceCollection::notify_source_reimported(const std::shared_ptr<LibraryPhoto> &photo,
                                                            const std::shared_ptr<PhotoMetadata> &metadata) {
    CHECK_OR_RETURN(photo != nullptr);
    source_reimported_.emit(photo, metadata);
}

void LibraryPhotoSourceCollection::notify_baseline_reimported(const std::shared_ptr<LibraryPhoto> &photo,
                                                              const std::shared_ptr<PhotoMetadata> &metadata) {
    CHECK_OR_RETURN(photo != nullptr);
    baseline_reimported_.emit(photo, metadata);
}

uint32_t &LibraryPhotoSourceCollection::CollectionPlace::operator()(LibraryPhoto &photo, int64_t size) const {
    // The index keeps its note of where a photo stands in the photo itself, one place for each of
    // its sizes. Which one is meant follows from the size, and that is clear because a photo with
    // two equal sizes is entered once, under the master's. It works only as long as the recorded
    // sizes are left alone while the photo is indexed.
    LibraryPhoto::IndexedSizes &sizes = photo.collection_sizes_;
    return size == sizes.master ? sizes.master_place : sizes.editable_place;
}

uint32_t &LibraryPhotoSourceCollection::OfflinePlace::operator()(LibraryPhoto &photo, int64_t size) const {
    // A record apart from the collection's, so that a photo passing from one container to the
    // other does not disturb the index it is leaving.
    LibraryPhoto::IndexedSizes &sizes = photo.offline_sizes_;
    return size == sizes.master ? sizes.master_place : sizes.editable_place;
}

void LibraryPhotoSourceCollection::index_sizes(LibraryPhoto &photo) {
    LibraryPhoto::IndexedSizes &sizes = photo.collection_sizes_;
    // Overwrites the recorded sizes, so a photo that still stands in the index has to be taken out
    // first; its old entries could not be found afterwards.
    sizes.has_editable = photo.get_backing_filesizes(sizes.master, sizes.editable);
    size_index_.add(sizes.master, &photo);
    // A photo stands once under one size.
    if (sizes.has_editable && sizes.editable != sizes.master)
        size_index_.add(sizes.editable, &photo);
    sizes.indexed = true;
}

void LibraryPhotoSourceCollection::unindex_sizes(LibraryPhoto &photo) {
    LibraryPhoto::IndexedSizes &sizes = photo.collection_sizes_;
    if (!sizes.indexed)
        return;
    // Goes by the sizes recorded when the photo was entered. Its own may have changed since, and
    // would lead to places where it does not stand.
    size_index_.remove(sizes.master, &photo);
    if (sizes.has_editable && sizes.editable != sizes.master)
        size_index_.remove(sizes.editable, &photo);
    sizes.indexed = false;
}

void LibraryPhotoSourceCollection::index_media(MediaSource &media) {
    auto &photo = static_cast<LibraryPhoto &>(media);
    index_sizes(photo);
    if (photo.collection_sizes_.has_editable) {
        if (Glib::RefPtr<Gio::File> editable = photo.get_editable_file())
            editable_files_[editable->get_path()] = &photo;
    }
}

void LibraryPhotoSourceCollection::unindex_media(MediaSource &media) {
    auto &photo = static_cast<LibraryPhoto &>(media);
    // The path is expected in the map, as internal_editable_replaced follows each change of the
    // file. A path that is not there stops at the assertion.
    if (Glib::RefPtr<Gio::File> editable = photo.get_editable_file())
        ORV_ASSERT_TEXT(editable_files_.erase(editable->get_path()) > 0, "is_removed");
    unindex_sizes(photo);
}

void LibraryPhotoSourceCollection::on_items_altered(const AlterationMap &items) {
    // Only the photos whose image changed are read: their alterations are fetched
    // some steps ahead.
    AlterationFetchAhead ahead(items);
    for (const auto &[object, alteration] : items) {
        // Called once for each item, before any of them is skipped, so the fetching keeps in step
        // with the loop.
        ahead.step();
        if (!alteration->has_detail("image", "master") && !alteration->has_detail("image", "editable"))
            continue;
        auto *photo = dynamic_cast<LibraryPhoto *>(object.get());
        // Items may include photos that have left the collection or were not indexed yet; entering
        // those would leave a pointer that nobody takes out.
        if (photo == nullptr || !photo->collection_sizes_.indexed || !internal_contains(object))
            continue;
        unindex_sizes(*photo);
        index_sizes(*photo);
    }
    // The base class comes after, so what it sets off can already search by the new sizes.
    MediaSourceCollection::on_items_altered(items);
}

void LibraryPhotoSourceCollection::internal_backing_sizes_changed(LibraryPhoto &photo) {
    const LibraryPhoto::IndexedSizes &sizes = photo.collection_sizes_;
    if (!sizes.indexed)
        return;
    int64_t master = 0;
    int64_t editable = 0;
    const bool has_editable = photo.get_backing_filesizes(master, editable);
    // Most calls change nothing that matters here, for instance a write that left the size as it
    // was, and the index is not touched. An editable's size counts only while there is one.
    if (master == sizes.master && has_editable == sizes.has_editable && (!has_editable || editable == sizes.editable))
        return;
    unindex_sizes(photo);
    index_sizes(photo);
}

void LibraryPhotoSourceCollection::index_offline(LibraryPhoto &photo) {
    LibraryPhoto::IndexedSizes &sizes = photo.offline_sizes_;
    sizes.has_editable = photo.get_backing_filesizes(sizes.master, sizes.editable);
    // The photo's place in the bin's order, kept so that a search can give its matches in that
    // order without walking the bin.
    sizes.ordinal = photo.internal_get_ordinal();
    offline_size_index_.add(sizes.master, &photo);
    if (sizes.has_editable && sizes.editable != sizes.master)
        offline_size_index_.add(sizes.editable, &photo);
    sizes.indexed = true;
}

void LibraryPhotoSourceCollection::unindex_offline(LibraryPhoto &photo) {
    LibraryPhoto::IndexedSizes &sizes = photo.offline_sizes_;
    if (!sizes.indexed)
        return;
    offline_size_index_.remove(sizes.master, &photo);
    if (sizes.has_editable && sizes.editable != sizes.master)
        offline_size_index_.remove(sizes.editable, &photo);
    sizes.indexed = false;
}

void LibraryPhotoSourceCollection::on_offline_contents_altered(const DataObjectList *added,
                                                               const DataObjectList *removed) {
    // Those removed go first, so a photo named in both lists ends up indexed.
    if (removed != nullptr) {
        for (const std::shared_ptr<DataObject> &object : *removed)
            unindex_offline(static_cast<LibraryPhoto &>(*object));
    }
    if (added != nullptr) {
        for (const std::shared_ptr<DataObject> &object : *added) {
            auto &photo = static_cast<LibraryPhoto &>(*object);
            // Does nothing for a photo that is not indexed. For one that is, it prevents a second
            // entry under the same size.
            unindex_offline(photo);
            index_offline(photo);
        }
    }
}

void LibraryPhotoSourceCollection::internal_offline_photo_altered(LibraryPhoto &photo) {
    if (!photo.offline_sizes_.indexed)
        return;
    // Under its new sizes, at its place in the bin's order.
    unindex_offline(photo);
    index_offline(photo);
}

void LibraryPhotoSourceCollection::internal_editable_replaced(const LibraryPhoto &photo,
                                                              const Glib::RefPtr<Gio::File> &old_file,
                                                              const Glib::RefPtr<Gio::File> &new_file) {
    // The old path is taken out before the new one is entered, and it has to be there. A detached
    // editable has no new file, and a first one has no old file.
    if (old_file)
        ORV_ASSERT_TEXT(editable_files_.erase(old_file->get_path()) > 0, "is_removed");
    // The map holds bare pointers. They stay good because unindex_media takes the entry out when
    // the photo leaves the collection.
    if (new_file)
        editable_files_[new_file->get_path()] = const_cast<LibraryPhoto *>(&photo);
}

bool LibraryPhotoSourceCollection::holds_type_of_source(const DataSource &source) const {
    return dynamic_cast<const LibraryPhoto *>(&source) != nullptr;
}

std::shared_ptr<MediaSourceHoldingTank> LibraryPhotoSourceCollection::create_trashcan() {
    return MediaSourceHoldingTank::create(
        std::static_pointer_cast<MediaSourceCollection>(shared_from_this()),
        [](const std::shared_ptr<DataSource> &source, const std::shared_ptr<Alteration> &) {
            // The tank asks this of a photo to decide whether it belongs there, so changing the
            // flag is what moves a photo into the trash can or out of it.
            return std::static_pointer_cast<LibraryPhoto>(source)->is_trashed();
        },
        &library_photo_key);
}

std::shared_ptr<MediaSourceHoldingTank> LibraryPhotoSourceCollection::create_offline_bin() {
    return MediaSourceHoldingTank::create(
        std::static_pointer_cast<MediaSourceCollection>(shared_from_this()),
        [](const std::shared_ptr<DataSource> &source, const std::shared_ptr<Alteration> &) {
            return std::static_pointer_cast<LibraryPhoto>(source)->is_offline();
        },
        &library_photo_key);
}

std::shared_ptr<MediaMonitor>
LibraryPhotoSourceCollection::create_media_monitor(const std::shared_ptr<Workers> &workers,
                                                   const Glib::RefPtr<Gio::Cancellable> &cancellable) {
    return PhotoMonitor::create(workers, cancellable);
}

bool LibraryPhotoSourceCollection::is_file_recognized(const Glib::RefPtr<Gio::File> &file) const {
    return photo_file_format::is_file_supported(file);
}

std::shared_ptr<MediaSource> LibraryPhotoSourceCollection::fetch_by_numeric_id(int64_t numeric_id) const {
    return fetch(PhotoID(numeric_id));
}

std::shared_ptr<MediaSource> LibraryPhotoSourceCollection::fetch_by_source_id(const std::string &source_id) const {
    ORV_ASSERT_TEXT(source_id.starts_with("thumb"), "source_id.has_prefix(Photo.TYPENAME)");
    // Skips the five letters of the prefix and reads the rest as a hexadecimal number: "thumb1f"
    // is the photo with the id 31.
    return fetch_by_numeric_id(parse_int64(source_id.substr(5), 16));
}

std::vector<std::string> LibraryPhotoSourceCollection::get_event_source_ids(EventID event_id) const {
    return PhotoTable::get_instance()->get_event_source_ids(event_id);
}

void LibraryPhotoSourceCollection::postprocess_imported_media(const MediaSourceList &media) {
    // The keywords of the imported files become tags, one attach per tag.
    if (tag_global) {
        // Tags in the order in which they are first met, each with its photos; index gives a tag's
        // position in it. The list also owns the tags, so the bare pointers used as keys below
        // stay good.
        std::vector<std::pair<std::shared_ptr<Tag>, MediaSourceList>> noted;
        std::unordered_map<const Tag *, size_t> index;
        for (const std::shared_ptr<MediaSource> &source : media) {
            std::shared_ptr<LibraryPhoto> photo = as_library_photo(source);
            if (!photo || photo->get_import_keywords() == nullptr)
                continue;
            for (const std::string &keyword : *photo->get_import_keywords()) {
                std::optional<std::string> name = Tag::prep_tag_name(keyword);
                if (!name)
                    continue;
                std::shared_ptr<Tag> tag = Tag::for_name(*name);
                if (!tag)
                    continue;
                // A tag already known keeps its position, as emplace does not overwrite it. With
                // photo 1 tagged "a" and photo 2 tagged "b" and "a", the list ends as "a" with
                // photos 1 and 2, then "b" with photo 2.
                auto [it, fresh] = index.emplace(tag.get(), noted.size());
                if (fresh)
                    noted.emplace_back(tag, MediaSourceList{});
                noted[it->second].second.push_back(photo);
            }
            // Cleared once they are noted, so that going through the same photo again does not
            // bring back tags the user has removed.
            photo->clear_import_keywords();
        }
        for (const auto &[tag, photos] : noted)
            tag->attach_many(photos);
    }
    MediaSourceCollection::postprocess_imported_media(media);
}

std::shared_ptr<TransactionController> LibraryPhotoSourceCollection::get_transaction_controller() {
    // Made on first use and kept, so repeated calls share one controller.
    if (!controller_)
        controller_ = MediaSourceTransactionController::create(*this);
    return controller_;
}

std::shared_ptr<LibraryPhoto> LibraryPhotoSourceCollection::fetch(PhotoID photo_id) const {
    return as_library_photo(fetch_by_key(photo_id.id));
}

std::shared_ptr<LibraryPhoto>
LibraryPhotoSourceCollection::fetch_by_editable_file(const Glib::RefPtr<Gio::File> &file) const {
    CHECK_OR_RETURN_VAL(file, nullptr);
    auto found = editable_files_.find(file->get_path());
    // The map's pointer is bare, so the caller is given a shared one and can keep the photo after
    // it leaves the collection.
    return found != editable_files_.end() ? shared_of(found->second) : nullptr;
}

std::shared_ptr<LibraryPhoto>
LibraryPhotoSourceCollection::get_trashed_by_file(const Glib::RefPtr<Gio::File> &file) const {
    return as_library_photo(get_trashcan()->fetch_by_master_file(file));
}

std::shared_ptr<LibraryPhoto>
LibraryPhotoSourceCollection::get_offline_by_file(const Glib::RefPtr<Gio::File> &file) const {
    return as_library_photo(get_offline_bin()->fetch_by_master_file(file));
}

std::shared_ptr<LibraryPhoto> LibraryPhotoSourceCollection::get_trashed_by_md5(const std::string &md5) const {
    return as_library_photo(get_trashcan()->fetch_by_md5(md5));
}

std::shared_ptr<LibraryPhoto> LibraryPhotoSourceCollection::get_offline_by_md5(const std::string &md5) const {
    return as_library_photo(get_offline_bin()->fetch_by_md5(md5));
}

int LibraryPhotoSourceCollection::get_offline_count() const {
    return get_offline_bin()->get_count();
}

void LibraryPhotoSourceCollection::fetch_by_matching_backing(const Glib::RefPtr<Gio::FileInfo> &info,
                                                             PhotoList &matches_master,
                                                             PhotoList &matches_editable) const {
    CHECK_OR_RETURN(info);
    GFileInfo *file_info = info->gobj();
    const int64_t size = info->get_size();
    // The size only narrows the search; the photo itself decides whether its recorded state fits.
    // Master and editable are asked separately, so one photo can end up in both lists.
    auto compare = [&](LibraryPhoto *photo) {
        if (photo->master_matches(file_info))
            matches_master.push_back(shared_of(photo));
        if (photo->editable_matches(file_info))
            matches_editable.push_back(shared_of(photo));
    };

    std::vector<LibraryPhoto *> sized;
    // Finds the few photos of that size without walking the library. The live ones come before
    // those of the offline bin in both results.
    size_index_.append(size, sized);
    for (LibraryPhoto *photo : sized)
        compare(photo);

    // The offline bin's photos of that size, in the bin's order; a photo that has
    // just left the bin is no candidate.
    sized.clear();
    offline_size_index_.append(size, sized);
    if (sized.empty())
        return;
    std::vector<std::pair<int64_t, LibraryPhoto *>> candidates;
    candidates.reserve(sized.size());
    for (LibraryPhoto *photo : sized)
        candidates.emplace_back(photo->offline_sizes_.ordinal, photo);
    // The ordinal comes first in the pair and decides the order; the pointer would matter only
    // between equal ordinals.
    std::sort(candidates.begin(), candidates.end());
    const MediaSourceHoldingTank *offline_bin = get_offline_bin().get();
    for (const auto &[ordinal, photo] : candidates) {
        // Held still: not one that has left for the collection, to rejoin it at its thaw.
        if (photo->get_holding_tank() == offline_bin && !offline_bin->is_relinking(*photo))
            compare(photo);
    }
}

std::shared_ptr<LibraryPhoto>
LibraryPhotoSourceCollection::get_state_by_file(const Glib::RefPtr<Gio::File> &file,
                                                LibraryPhotoSourceCollectionState &state) const {
    // Also the value left behind when no photo is found, so the state means something only
    // together with a photo.
    state = LibraryPhotoSourceCollectionState::ONLINE;
    CHECK_OR_RETURN_VAL(file, nullptr);
    if (std::shared_ptr<LibraryPhoto> photo = as_library_photo(fetch_by_master_file(file)))
        return photo;
    // The live photos are searched before the trash can and the offline bin, and by master before
    // editable. A file known in more than one place is thus reported where it is in use.
    if (std::shared_ptr<LibraryPhoto> photo = fetch_by_editable_file(file)) {
        state = LibraryPhotoSourceCollectionState::EDITABLE;
        return photo;
    }
    if (std::shared_ptr<LibraryPhoto> photo = get_trashed_by_file(file)) {
        state = LibraryPhotoSourceCollectionState::TRASH;
        return photo;
    }
    if (std::shared_ptr<LibraryPhoto> photo = get_offline_by_file(file)) {
        state = LibraryPhotoSourceCollectionState::OFFLINE;
        return photo;
    }
    return nullptr;
}
