#include "Photo.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <giomm/fileinfo.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>

#include "AppWindow.h"
#include "ColorTransformation.h"
#include "CommandlineOptions.h"
#include "Debug.h"
#include "EditingTools.h"
#include "Exporter.h"
#include "LibraryMonitor.h"
#include "Orientation.h"
#include "Rating.h"
#include "core/Alteration.h"
#include "db/BackingPhotoTable.h"
#include "db/OcrLineTable.h"
#include "db/PersonTable.h"
#include "photos/PhotoFileAdapter.h"
#include "photos/PhotoFileFormat.h"
#include "photos/PhotoFileSniffer.h"
#include "photos/PhotoMetadata.h"
#include "util/String.h"
#include "util/image.h"

static constexpr const char LOG_PREFIX[] = "Photo";

namespace {

// What a probe of a backing file asks of the file system.
constexpr const char FILE_INFO_ATTRIBUTES[] = "standard::*,time::*,id::file,id::filesystem,etag::value";

constexpr const char CROP[] = "crop";
constexpr const char REDEYE[] = "redeye";
constexpr const char ADJUSTMENTS[] = "adjustments";

using Lock = std::lock_guard<std::recursive_mutex>;

std::shared_ptr<Alteration> alteration(const char *subject, const char *detail) {
    return Alteration::create(subject, detail);
}

// The part of a path after its last "/", or the whole path when there is none or
// nothing follows it.
std::string file_title_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size())
        return path;
    return path.substr(slash + 1);
}

Glib::RefPtr<Gio::File> file_of(const std::shared_ptr<PhotoFileReader> &reader) {
    return reader ? reader->get_file() : Glib::RefPtr<Gio::File>();
}

int64_t modification_seconds(const Glib::RefPtr<Gio::FileInfo> &info) {
    return static_cast<int64_t>(info->get_attribute_uint64(G_FILE_ATTRIBUTE_TIME_MODIFIED));
}

Glib::RefPtr<Gio::FileInfo> query_file_info(const Glib::RefPtr<Gio::File> &file) {
    return file->query_info(FILE_INFO_ATTRIBUTES, Gio::FILE_QUERY_INFO_NOFOLLOW_SYMLINKS);
}

// Whether a detected pixel layout is one the photo model renders: RGB, more than
// two channels, eight bits each.
bool is_supported_color_format(const DetectedPhotoInformation &detected) {
    return detected.colorspace == GDK_COLORSPACE_RGB && detected.channels > 2 && detected.bits_per_channel == 8;
}

bool differs(const std::optional<std::string> &a, const std::optional<std::string> &b) {
    return a != b;
}

// Which of a photo's sizes a rendering reads and produces. Gives whether the raw
// image is to be read reduced, at scaled_image, and the size the finished image
// is to have.
bool calculate_dimensions(const Scaling &scaling, PhotoException exceptions, const Dimensions &raw,
                          Orientation orientation, const std::optional<Box> &raw_crop, Dimensions &scaled_image,
                          Dimensions &scaled_to_viewport) {
    if (scaling.is_unscaled()) {
        scaled_image = raw;
        scaled_to_viewport = raw;
        return false;
    }

    const bool oriented = photo_exception::allows(exceptions, PhotoException::ORIENTATION);
    scaled_image = Dimensions();
    scaled_to_viewport = Dimensions();

    bool have_sizes = false;
    if (photo_exception::allows(exceptions, PhotoException::CROP) && raw_crop) {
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
            scaled_image = raw;
            scaled_to_viewport = crop_dims;
            return false;
        }

        scaled_image = uncropped.get_scaled_similar(crop_dims, scaled_crop_dims);
        if (oriented)
            scaled_image = orientation::derotate_dimensions(orientation, scaled_image);
        have_sizes = scaled_image.has_area();
    }

    if (!have_sizes) {
        if (!oriented) {
            scaled_image = scaling.get_scaled_dimensions(raw);
            scaled_to_viewport = scaled_image;
        } else {
            const Dimensions scaled = scaling.get_scaled_dimensions(orientation::rotate_dimensions(orientation, raw));
            scaled_to_viewport = scaled;
            scaled_image = orientation::derotate_dimensions(orientation, scaled);
        }
    }

    // Never read larger than stored.
    if (scaled_image.width < raw.width || scaled_image.height < raw.height) {
        ORV_ASSERT(scaled_image.has_area());
        ORV_ASSERT(scaled_to_viewport.has_area());
        return true;
    }
    scaled_image = raw;
    return false;
}

// Reduces the red of one pixel to the mean of its green and blue.
void red_reduce_pixel(guchar *pixels, int rowstride, int channels, int x, int y) {
    guchar *pixel = pixels + y * rowstride + x * channels;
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

    std::vector<int> half_widths(static_cast<size_t>(r) + 1);
    for (int d = 0; d <= r; d++)
        half_widths[d] = static_cast<int>(r * std::cos(std::asin(static_cast<double>(d) / r)) + 0.5);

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
    PhotoPhotoTransformationStateImpl(const std::shared_ptr<Photo> &photo, Orientation orientation,
                                      std::shared_ptr<KeyValueMap::Collection> transformations,
                                      std::shared_ptr<PixelTransformer> transformer,
                                      std::shared_ptr<PixelTransformationBundle> adjustments)
        : photo(photo), orientation(orientation), transformations(std::move(transformations)),
          transformer(std::move(transformer)), adjustments(std::move(adjustments)) {
        baseline_replaced_ = photo->signal_baseline_replaced().connect([this] {
            if (!is_broken())
                emit_broken();
        });
    }
    ~PhotoPhotoTransformationStateImpl() override { baseline_replaced_.disconnect(); }

    const std::shared_ptr<Photo> photo;
    const Orientation orientation;
    const std::shared_ptr<KeyValueMap::Collection> transformations;
    const std::shared_ptr<PixelTransformer> transformer;
    const std::shared_ptr<PixelTransformationBundle> adjustments;

private:
    sigc::connection baseline_replaced_;
};

class PhotoReimportMasterStateImpl : public PhotoReimportMasterState {
public:
    PhotoRow row;
    std::shared_ptr<PhotoMetadata> metadata;
    std::vector<std::string> alterations;
    bool metadata_only = false;

    bool has_alteration(const std::string &word) const {
        return std::find(alterations.begin(), alterations.end(), word) != alterations.end();
    }
};

class PhotoReimportEditableStateImpl : public PhotoReimportEditableState {
public:
    BackingPhotoState backing_state;
    std::shared_ptr<PhotoMetadata> metadata;
    bool metadata_only = false;
};

} // namespace

// ---- Construction ----

Photo::Photo(const PhotoRow &row) : PhotoSource(-1), row_(row), backing_state_(&row_.master) {
    row_.title = prep_title(row.title);
    master_reader_ = photo_file_format::create_reader(row_.master.file_format, row_.master.filepath);

    if (row_.editable_id.is_valid()) {
        std::optional<BackingPhotoRow> editable;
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
            internal_remove_all_transformations(false);
        } else {
            // A failed read must not destroy the user's work: the catalogue keeps
            // the link and the edits, and the next start reads them again.
            row_.editable_id = BackingPhotoID();
        }
    }

    backing_state_ = editable_reader_ ? editable_state_.get() : &row_.master;
}

Photo::~Photo() = default;

// ---- Identity ----

std::string Photo::to_string() const {
    Lock row_lock(row_lock_);
    Lock readers_lock(readers_lock_);
    std::string text = printf_text("[%" PRId64 "] %s", row_.photo_id.id, row_.master.filepath.c_str());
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
    try {
        PhotoTable::get_instance()->update_backlinks(get_photo_id(), text ? text->c_str() : nullptr);
        Lock lock(row_lock_);
        row_.backlinks = text;
    } catch (const DatabaseError &err) {
        LOG_WARNING("Unable to update link state for %s: %s", to_string().c_str(), err.what().c_str());
    }
}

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

std::optional<std::string> Photo::get_additional_indexable_text() const {
    return PersonTable::get_instance()->get_names_for_photo(get_photo_id().id);
}

bool Photo::set_event_id(EventID event_id) {
    Lock lock(row_lock_);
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

int64_t Photo::get_master_filesize() const {
    Lock lock(row_lock_);
    return row_.master.filesize;
}

int64_t Photo::get_filesize() const {
    Lock lock(row_lock_);
    return backing_state().filesize;
}

int64_t Photo::get_timestamp() const {
    Lock lock(row_lock_);
    return backing_state().timestamp;
}

std::vector<std::shared_ptr<BackingFileState>> Photo::get_backing_files_state() const {
    Lock lock(row_lock_);
    std::vector<std::shared_ptr<BackingFileState>> states;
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
        if (new_title == row_.title)
            return;
        committed = PhotoTable::get_instance()->set_title(row_.photo_id, new_title ? new_title->c_str() : nullptr);
        if (committed)
            row_.title = new_title;
    }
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
    Lock lock(row_lock_);
    const int32_t current = static_cast<int32_t>(row_.rating);
    set_rating(current < static_cast<int32_t>(Rating::FIVE) ? static_cast<Rating>(current + 1) : row_.rating);
}

void Photo::decrease_rating() {
    Lock lock(row_lock_);
    const int32_t current = static_cast<int32_t>(row_.rating);
    set_rating(current >= 0 ? static_cast<Rating>(current - 1) : row_.rating);
}

Dimensions Photo::get_dimensions() const {
    Box crop;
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

std::shared_ptr<PhotoFileReader> Photo::get_master_reader() const {
    Lock lock(readers_lock_);
    return master_reader_;
}

std::shared_ptr<PhotoFileReader> Photo::get_editable_reader() const {
    Lock lock(readers_lock_);
    return editable_reader_;
}

std::shared_ptr<PhotoFileReader> Photo::get_baseline_reader() const {
    Lock lock(readers_lock_);
    if (editable_reader_)
        return editable_reader_;
    if (mimic_reader_)
        return mimic_reader_;
    return master_reader_;
}

std::shared_ptr<PhotoFileReader> Photo::get_source_reader() const {
    Lock lock(readers_lock_);
    return editable_reader_ ? editable_reader_ : master_reader_;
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
    if (commandline_options::no_mimicked_images)
        return;
    Lock lock(readers_lock_);
    mimic_reader_ = mimic;
}

bool Photo::would_use_mimic() const {
    Lock lock(readers_lock_);
    if (!master_reader_)
        return false;
    PhotoFileFormatProperties *properties = photo_file_format::get_properties(master_reader_->get_file_format());
    return properties != nullptr && (static_cast<int32_t>(properties->get_flags()) &
                                     static_cast<int32_t>(PhotoFileFormatFlags::MIMIC_RECOMMENDED)) != 0;
}

bool Photo::is_mimicked() const {
    Lock lock(readers_lock_);
    return mimic_reader_ != nullptr;
}

bool Photo::has_editable() const {
    Lock lock(readers_lock_);
    return editable_reader_ != nullptr;
}

bool Photo::does_master_exist() const {
    Lock lock(readers_lock_);
    return master_reader_ && master_reader_->file_exists();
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
    if (!row_.editable_id.is_valid() || !editable_state_)
        return std::nullopt;
    return *editable_state_;
}

bool Photo::query_backing_photo_state(const Glib::RefPtr<Gio::File> &file, PhotoFileSnifferOptions options,
                                      BackingPhotoState &state,
                                      std::shared_ptr<DetectedPhotoInformation> &detected) const {
    state = BackingPhotoState();
    detected = nullptr;
    CHECK_OR_RETURN_VAL(file, false);

    Glib::RefPtr<Gio::FileInfo> info;
    try {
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
    return master_reader_ ? master_reader_->get_file_format() : PhotoFileFormat::UNKNOWN;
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
    LOG_ERROR("get_export_format_for_parameters: unsupported export format mode");
    std::abort();
}

// ---- User data ----

BackingPhotoID Photo::get_editable_id() const {
    Lock lock(row_lock_);
    return row_.editable_id;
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
    std::shared_ptr<Alteration> flags = alteration("metadata", "flags");
    notify_altered(additional ? flags->compress(additional) : flags);
}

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
    Lock lock(row_lock_);
    return change_flags(row_.flags | flags, additional);
}

uint64_t Photo::remove_flags(uint64_t flags, const std::shared_ptr<Alteration> &additional) {
    Lock lock(row_lock_);
    return change_flags(row_.flags & ~flags, additional);
}

uint64_t Photo::add_remove_flags(uint64_t add, uint64_t remove, const std::shared_ptr<Alteration> &additional) {
    Lock lock(row_lock_);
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
        PhotoTable::get_instance()->set_metadata_dirty(row_.photo_id, dirty);
        row_.metadata_dirty = dirty;
    }
    notify_altered(alteration("metadata", "master-dirty"));
}

void Photo::set_ocr_text(const std::optional<std::string> &text) {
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
    if (written)
        file_exif_updated();
}

void Photo::file_exif_updated() {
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
        Lock lock(row_lock_);
        try {
            BackingPhotoTable::get_instance()->update_attributes(row_.editable_id, timestamp, filesize);
            editable_state_->timestamp = timestamp;
            editable_state_->filesize = filesize;
        } catch (const DatabaseError &err) {
            LOG_WARNING("Unable to update the record of %s: %s", file->get_path().c_str(), err.what().c_str());
        }
        return;
    }

    std::shared_ptr<DetectedPhotoInformation> detected;
    try {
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

    bool committed = false;
    {
        Lock lock(row_lock_);
        committed = PhotoTable::get_instance()->master_exif_updated(
            row_.photo_id, filesize, timestamp, detected->md5 ? detected->md5->c_str() : nullptr,
            detected->exif_md5 ? detected->exif_md5->c_str() : nullptr,
            detected->thumbnail_md5 ? detected->thumbnail_md5->c_str() : nullptr, row_);
    }
    if (committed)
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

bool Photo::persist_master_metadata(PhotoMetadata &metadata, std::shared_ptr<PhotoReimportMasterState> &state) {
    state = nullptr;
    std::shared_ptr<PhotoFileReader> reader = get_master_reader();
    if (!reader || !photo_file_format::can_write_metadata(reader->get_file_format()))
        return false;

    reader->create_metadata_writer()->write_metadata(metadata);
    if (!prepare_for_reimport_master(state))
        return false;
    static_cast<PhotoReimportMasterStateImpl &>(*state).metadata_only = true;
    return true;
}

bool Photo::persist_editable_metadata(PhotoMetadata &metadata, std::shared_ptr<PhotoReimportEditableState> &state) {
    state = nullptr;
    std::shared_ptr<PhotoFileReader> reader = get_editable_reader();
    if (!reader || !photo_file_format::can_write_metadata(reader->get_file_format()))
        return false;

    reader->create_metadata_writer()->write_metadata(metadata);
    if (!prepare_for_reimport_editable(state))
        return false;
    static_cast<PhotoReimportEditableStateImpl &>(*state).metadata_only = true;
    return true;
}

void Photo::finish_update_master_metadata(const std::shared_ptr<PhotoReimportMasterState> &state) {
    try {
        finish_reimport_master(state);
    } catch (const DatabaseError &) {
        throw;
    } catch (const Glib::Error &err) {
        LOG_CRITICAL("Unable to finish the metadata update of %s: %s", to_string().c_str(), err.what().c_str());
    }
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
    std::shared_ptr<PhotoMetadata> metadata = get_metadata();
    {
        Lock lock(row_lock_);
        if (row_.transformations || row_.orientation != backing_state().original_orientation)
            return true;
    }
    if (metadata) {
        std::shared_ptr<MetadataDateTime> exposure = metadata->get_exposure_date_time();
        if (exposure && exposure->get_timestamp() != get_exposure_time())
            return true;
    }
    return get_title() != (metadata ? metadata->get_title() : std::nullopt);
}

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
    return found != row_.transformations->end() ? found->second->copy() : nullptr;
}

bool Photo::set_transformation(const std::shared_ptr<KeyValueMap> &group) {
    CHECK_OR_RETURN_VAL(group != nullptr, false);
    Lock lock(row_lock_);
    // A new collection: snapshots and other rows may share the current one.
    auto next = row_.transformations ? std::make_shared<KeyValueMap::Collection>(*row_.transformations)
                                     : std::make_shared<KeyValueMap::Collection>();
    (*next)[group->get_group()] = group->copy();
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
        if (next->empty())
            next = nullptr;
    }
    const bool committed = PhotoTable::get_instance()->remove_transformation(row_.photo_id, name);
    if (committed)
        row_.transformations = next;
    else
        drop_adjustment_caches();
    return committed;
}

std::optional<Box> Photo::get_raw_crop() const {
    std::shared_ptr<KeyValueMap> crop = get_transformation(CROP);
    if (!crop)
        return std::nullopt;
    const int left = crop->get_int("left", -1);
    const int top = crop->get_int("top", -1);
    const int right = crop->get_int("right", -1);
    const int bottom = crop->get_int("bottom", -1);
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
    crop = orientation::rotate_box(row_.orientation, backing_state().dim, *raw);
    return true;
}

void Photo::set_crop(const Box &crop) {
    bool committed = false;
    {
        Lock lock(row_lock_);
        const Dimensions dim = backing_state().dim;
        const Box derotated = orientation::derotate_box(row_.orientation, dim, crop);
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
        const GdkRectangle raw = unscaled_to_raw_rect(RedeyeInstance::to_bounds_rect(spot));
        const RedeyeInstance raw_spot = RedeyeInstance::from_bounds_rect(raw);

        std::shared_ptr<KeyValueMap> group = get_transformation(REDEYE);
        if (!group) {
            group = KeyValueMap::create(REDEYE);
            group->set_int("num_points", 0);
        }
        const int n = group->get_int("num_points", -1);
        CHECK_OR_RETURN(n >= 0);
        group->set_int(printf_text("radius%d", n), raw_spot.radius);
        group->set_point(printf_text("center%d", n), raw_spot.center);
        group->set_int("num_points", n + 1);
        committed = set_transformation(group);
    }
    if (committed)
        notify_altered(alteration("image", "redeye"));
}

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
    if (!cache_ || !cache_->adjustments)
        create_adjustments_from_data();
    return cache_->adjustments->copy();
}

std::shared_ptr<PixelTransformer> Photo::get_pixel_transformer() const {
    Lock lock(row_lock_);
    if (!cache_ || !cache_->transformer)
        create_adjustments_from_data();
    return cache_->transformer->copy();
}

std::shared_ptr<PixelTransformation> Photo::get_color_adjustment(PixelTransformationType type) const {
    return get_color_adjustments()->get_transformation(type);
}

void Photo::set_color_adjustments(const std::shared_ptr<PixelTransformationBundle> &adjustments) {
    CHECK_OR_RETURN(adjustments != nullptr);
    bool committed = false;
    if (adjustments->is_identity()) {
        Lock lock(row_lock_);
        committed = remove_transformation(ADJUSTMENTS);
        // Rebuilt as identities when next asked for.
        drop_adjustment_caches();
    } else {
        std::shared_ptr<KeyValueMap> group = adjustments->save(ADJUSTMENTS);
        Lock lock(row_lock_);
        if (cache_ && cache_->transformer && cache_->adjustments) {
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
        committed = PhotoTable::get_instance()->remove_all_transformations(row_.photo_id);
        row_.transformations = nullptr;
        drop_adjustment_caches();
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
    Lock lock(row_lock_);
    set_color_adjustments(adjustments);
    return true;
}

std::shared_ptr<PhotoTransformationState> Photo::save_transformation_state() {
    Lock lock(row_lock_);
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
        committed = PhotoTable::get_instance()->set_transformation_state(row_.photo_id, impl->orientation,
                                                                         impl->transformations.get());
        if (committed) {
            row_.orientation = impl->orientation;
            row_.transformations = impl->transformations;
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
    return orientation::rotate_dimensions(row_.orientation, backing_state().dim);
}

Dimensions Photo::get_master_dimensions() const {
    Lock lock(row_lock_);
    return orientation::rotate_dimensions(backing_state().original_orientation, backing_state().dim);
}

bool Photo::calculate_pixbuf_dimensions(const Scaling &scaling, PhotoException exceptions, Dimensions &scaled_image,
                                        Dimensions &scaled_to_viewport) const {
    Lock lock(row_lock_);
    return calculate_dimensions(scaling, exceptions, backing_state().dim, row_.orientation, get_raw_crop(),
                                scaled_image, scaled_to_viewport);
}

std::vector<RedeyeInstance> Photo::get_raw_redeye_instances() const {
    std::vector<RedeyeInstance> spots;
    std::shared_ptr<KeyValueMap> group = get_transformation(REDEYE);
    if (!group)
        return spots;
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
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = is_scaled ? reader->scaled_read(raw, scaled_image) : reader->unscaled_read();
    // A file rewritten on disk before its reimport decodes at another size; the
    // rendering goes on with what was decoded.
    const Dimensions decoded = Dimensions::for_pixbuf(pixbuf);
    const bool matches = is_scaled ? decoded.approx_equals(scaled_image, SCALING_FUDGE) : decoded == raw;
    if (!matches) {
        LOG_WARNING("%s decoded at %s, not the expected %s", reader->get_filepath().c_str(),
                    decoded.to_string().c_str(), (is_scaled ? scaled_image : raw).to_string().c_str());
    }
    return pixbuf;
}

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
        if (has_transformation(ADJUSTMENTS))
            in.transformer = get_pixel_transformer();
        in.orientation = row_.orientation;
    }

    // The file is read without the locks.
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = read_backing(get_reader(fetch_mode), in.is_scaled, in.raw, in.scaled_image);
    const Dimensions decoded = Dimensions::for_pixbuf(pixbuf);

    if (photo_exception::allows(exceptions, PhotoException::REDEYE)) {
        for (RedeyeInstance spot : in.spots) {
            if (in.is_scaled) {
                spot.center = coord_scaled_in_space(spot.center.x, spot.center.y, in.raw, decoded);
                spot.radius = radius_scaled_in_space(spot.radius, in.raw, decoded);
            }
            if (spot.radius < 1)
                continue;
            do_redeye(pixbuf, spot);
        }
    }

    if (photo_exception::allows(exceptions, PhotoException::CROP) && in.crop) {
        Box crop = in.is_scaled ? in.crop->get_scaled_similar(in.raw, decoded) : *in.crop;
        // A view into the decoded pixels, cut to them: an empty cut is no crop.
        if (std::optional<GdkRectangle> cut = cut_to(crop, decoded))
            pixbuf = Gdk::Pixbuf::create_subpixbuf(pixbuf, cut->x, cut->y, cut->width, cut->height);
    }

    if (photo_exception::allows(exceptions, PhotoException::ADJUST) && in.transformer)
        in.transformer->transform_pixbuf(pixbuf);

    if (photo_exception::allows(exceptions, PhotoException::ORIENTATION))
        pixbuf = orientation::rotate_pixbuf(in.orientation, pixbuf);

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
    const Dimensions space = orientation::rotate_dimensions(orientation, get_dimensions());
    std::optional<Box> crop = get_raw_crop();
    GdkPoint raw = orientation::derotate_point(orientation, space, point);
    if (crop) {
        raw.x += crop->left;
        raw.y += crop->top;
    }
    return raw;
}

GdkRectangle Photo::unscaled_to_raw_rect(const GdkRectangle &rect) const {
    const GdkPoint a = unscaled_to_raw_point(GdkPoint{rect.x, rect.y});
    const GdkPoint b = unscaled_to_raw_point(GdkPoint{rect.x + rect.width, rect.y + rect.height});
    return GdkRectangle{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}

// ---- Reimport and file moves ----

bool Photo::prepare_for_reimport_master(std::shared_ptr<PhotoReimportMasterState> &state) {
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

        row_ = row;
        if (!prepared->metadata_only)
            internal_remove_all_transformations(false);
    }

    if (prepared->metadata)
        apply_user_metadata_for_reimport(prepared->metadata);

    std::vector<std::string> words = prepared->alterations;
    if (!prepared->metadata_only) {
        refresh_indexable_keywords();
        words.push_back("image:master");
        if (is_master_baseline())
            words.push_back("image:baseline");
    }
    if (!words.empty())
        notify_altered(Alteration::create_from_array(words));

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
        old_file = file_of(master_reader_);
        if (old_file && old_file->equal(file))
            return;

        const std::string path = file->get_path();
        try {
            PhotoTable::get_instance()->set_filepath(row_.photo_id, path);
        } catch (const DatabaseError &err) {
            AppWindow::database_error(err);
        }

        const std::string old_title = file_title();
        row_.master.filepath = path;
        master_reader_ = photo_file_format::create_reader(row_.master.file_format, path);
        is_baseline = is_master_baseline();
        is_source = is_master_source();
        // A photo without a title shows its file's name.
        name_changed = is_string_empty(row_.title) && old_title != file_title();
    }

    notify_master_replaced(old_file, file);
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
        if (!old_file || old_file->equal(file))
            return;

        const std::string path = file->get_path();
        try {
            BackingPhotoTable::get_instance()->set_filepath(row_.editable_id, path);
        } catch (const DatabaseError &err) {
            AppWindow::database_error(err);
        }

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
    DatabaseTable::begin_transaction();
    for (const auto &[photo, file] : map)
        photo->set_editable_file(file);
    DatabaseTable::commit_transaction();
}

void Photo::set_master_timestamp(const Glib::RefPtr<Gio::FileInfo> &info) {
    CHECK_OR_RETURN(info);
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
            if (photo->editable_state_)
                photo->editable_state_->timestamp = before;
        }
        throw;
    }
}

// ---- Announcements ----

Photo::Signals &Photo::signals() {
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
