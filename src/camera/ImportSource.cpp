/*
 * Models the files on a camera as data sources, together with the grid items and counters that
 * show them. A source is created with its camera, folder, name, size and time; update() supplies
 * the preview afterwards, and for photos the checksum and metadata. ImportPreview::create builds a
 * grid item from whatever preview the source holds at that moment, and is_already_imported() looks
 * the stored checksum up in the library. Deleting a source's backing removes the file from the
 * camera before the base operation runs. CameraViewTracker keeps separate counters for all,
 * visible and selected items, sorted by the class and format of their sources.
 */
#include "camera/ImportSource.h"

#include <gtkmm/invisible.h>
#include <gtkmm/stock.h>

#include "Debug.h"
#include "Dimensions.h"
#include "MediaMetadata.h"
#include "Orientation.h"
#include "Photo.h"
#include "Resources.h"
#include "core/DataView.h"
#include "core/ViewCollection.h"
#include "photos/PhotoMetadata.h"
#include "util/String.h"
#include "util/image.h"

static constexpr const char LOG_PREFIX[] = "ImportSource";

namespace {

constexpr int PREVIEW_SIZE = 128;

Glib::RefPtr<Gdk::Pixbuf> scaled_preview(const Glib::RefPtr<Gdk::Pixbuf> &preview, int scale) {
    if (!preview)
        return {};
    // ImportPreview::create passes 0 to get the stored preview unscaled.
    if (scale < 1)
        return preview;
    return scale_pixbuf(preview, scale, Gdk::INTERP_BILINEAR, true);
}

} // namespace

// ---- ImportSource ----

ImportSource::ImportSource(std::string camera_name, GCamera camera, int32_t fsid, std::string folder,
                           std::string filename, uint64_t filesize, int64_t modification_time)
    : camera_name_(std::move(camera_name)), camera_(std::move(camera)), fsid_(fsid), folder_(std::move(folder)),
      filename_(std::move(filename)), filesize_(filesize), modification_time_(modification_time),
      keywords_(Indexable::prepare_indexable_string(filename_)) {}

Glib::RefPtr<Gdk::Pixbuf> ImportSource::get_preview() const {
    // The lock guards the pointer, not the pixels. Returning by value gives the caller its own
    // reference, so the pixbuf lives on if set_preview() replaces it meanwhile.
    std::lock_guard<std::mutex> lock(preview_mutex_);
    return preview_;
}

void ImportSource::set_preview(const Glib::RefPtr<Gdk::Pixbuf> &preview) {
    std::lock_guard<std::mutex> lock(preview_mutex_);
    preview_ = preview;
}

std::optional<std::string> ImportSource::get_fulldir() const {
    return import_page::get_fulldir(camera_.get(), camera_name_, fsid_, folder_);
}

int64_t ImportSource::get_exposure_time() const {
    return modification_time_;
}

std::string ImportSource::to_string() const {
    return camera_name_ + " " + folder_ + "/" + filename_;
}

Glib::RefPtr<Gdk::Pixbuf> ImportSource::get_thumbnail(int scale) {
    return scaled_preview(get_preview(), scale);
}

Glib::RefPtr<Gdk::Pixbuf> ImportSource::create_thumbnail(int scale) {
    return scaled_preview(get_preview(), scale);
}

bool ImportSource::internal_delete_backing() {
    LOG_DEBUG("Deleting %s from %s", to_string().c_str(), camera_name_.c_str());
    // Without a folder address the camera cannot be asked to delete, so only the base operation
    // runs.
    auto fulldir = get_fulldir();
    if (!fulldir) {
        LOG_WARNING("Skipping deleting %s from %s: invalid folder name", to_string().c_str(), camera_name_.c_str());
        return DataSource::internal_delete_backing();
    }
    int res = GPhotoLayer::get().file_delete(camera_.get(), fulldir->c_str(), filename_.c_str(),
                                             import_page::spin_idle_context()->get_context());
    if (res != GP_OK)
        LOG_WARNING("Error deleting %s from %s: %s", to_string().c_str(), camera_name_.c_str(),
                    gphoto_result_describe(res).c_str());
    // Runs even when the camera refused the deletion. Keeping the result in a variable matters:
    // written directly after the && below, the call would be skipped on an error.
    bool base = DataSource::internal_delete_backing();
    return res == GP_OK && base;
}

// ---- PhotoImportSource ----

std::shared_ptr<PhotoImportSource> PhotoImportSource::create(const std::string &camera_name, const GCamera &camera,
                                                             int32_t fsid, const std::string &folder,
                                                             const std::string &filename, uint64_t filesize,
                                                             int64_t modification_time, PhotoFileFormat file_format) {
    // A null camera yields a null source, so callers have to check the result.
    CHECK_OR_RETURN_VAL(camera != nullptr, nullptr);
    // The constructor is not public, so std::make_shared could not call it; this static member
    // can.
    std::shared_ptr<PhotoImportSource> source(
        new PhotoImportSource(camera_name, camera, fsid, folder, filename, filesize, modification_time));
    // The inherited constructor takes no format, so until this line the source reports UNKNOWN.
    source->file_format_ = file_format;
    return source;
}

std::optional<std::string> PhotoImportSource::get_preview_md5() const {
    return preview_md5_;
}

std::shared_ptr<PhotoMetadata> PhotoImportSource::get_metadata() const {
    return metadata_;
}

std::optional<std::string> PhotoImportSource::get_title() const {
    return metadata_ ? metadata_->get_title() : std::nullopt;
}

// Replaces preview, checksum and metadata together; a null or empty argument clears the earlier
// value.
void PhotoImportSource::update(const Glib::RefPtr<Gdk::Pixbuf> &preview, const std::optional<std::string> &preview_md5,
                               const std::shared_ptr<PhotoMetadata> &metadata) {
    set_preview(preview);
    preview_md5_ = preview_md5;
    metadata_ = metadata;
    // Cleared first, so that new metadata without a date, or no metadata at all, does not leave
    // the previous exposure time behind. get_exposure_time() then falls back to the modification
    // time.
    metadata_exposure_time_.reset();
    if (metadata_) {
        if (auto exposure = metadata_->get_exposure_date_time())
            metadata_exposure_time_ = exposure->get_timestamp();
    }
}

std::string PhotoImportSource::get_name() const {
    auto title = get_title();
    return title && !title->empty() ? *title : get_filename();
}

// Keeps the file's own format if it can be written, else takes the system default.
PhotoFileFormat PhotoImportSource::get_preferred_thumbnail_format() const {
    return photo_file_format::can_write(file_format_) ? file_format_ : photo_file_format::get_system_default_format();
}

int64_t PhotoImportSource::get_exposure_time() const {
    // Tests whether a time is present, not its value, so an exposure timestamp of 0 is still used.
    return metadata_exposure_time_ ? *metadata_exposure_time_ : get_modification_time();
}

// ---- VideoImportSource ----

std::shared_ptr<VideoImportSource> VideoImportSource::create(const std::string &camera_name, const GCamera &camera,
                                                             int32_t fsid, const std::string &folder,
                                                             const std::string &filename, uint64_t filesize,
                                                             int64_t modification_time) {
    CHECK_OR_RETURN_VAL(camera != nullptr, nullptr);
    return std::shared_ptr<VideoImportSource>(
        new VideoImportSource(camera_name, camera, fsid, folder, filename, filesize, modification_time));
}

void VideoImportSource::update(const Glib::RefPtr<Gdk::Pixbuf> &preview) {
    // The badge is stored as the preview itself, so the grid item shows it instead of the general
    // placeholder.
    set_preview(preview ? preview : Resources::get_noninterpretable_badge_pixbuf());
}

PhotoFileFormat VideoImportSource::get_preferred_thumbnail_format() const {
    return photo_file_format::get_system_default_format();
}

// ---- ImportSourceCollection ----

std::shared_ptr<ImportSourceCollection> ImportSourceCollection::create(const std::string &name) {
    return std::shared_ptr<ImportSourceCollection>(new ImportSourceCollection(name));
}

bool ImportSourceCollection::holds_type_of_source(const DataSource &source) const {
    // Testing against the common base admits photos and videos alike; the pointer form of the cast
    // gives null for a foreign source instead of throwing.
    return dynamic_cast<const ImportSource *>(&source) != nullptr;
}

// ---- ImportPreview ----

Glib::RefPtr<Gdk::Pixbuf> ImportPreview::get_placeholder() {
    // The pointer is never deleted, so no destructor touches the pixbuf while the process exits.
    static auto *placeholder = new Glib::RefPtr<Gdk::Pixbuf>;
    // If rendering gave no icon, the placeholder is still null and the next call tries again with
    // the same widget. Callers must therefore accept null.
    if (!*placeholder) {
        static auto *widget = new Gtk::Invisible;
        auto icon = widget->render_icon(Gtk::Stock::MISSING_IMAGE, Gtk::ICON_SIZE_DIALOG);
        if (icon)
            *placeholder = scale_pixbuf(icon, PREVIEW_SIZE, Gdk::INTERP_BILINEAR, true);
    }
    return *placeholder;
}

std::shared_ptr<ImportPreview> ImportPreview::create(const std::shared_ptr<ImportSource> &source) {
    CHECK_OR_RETURN_VAL(source != nullptr, nullptr);
    std::shared_ptr<ImportPreview> item(
        new ImportPreview(source, Dimensions(), source->get_name(), false, Pango::ALIGN_LEFT));
    if (std::dynamic_pointer_cast<VideoImportSource>(source))
        item->set_enable_sprockets(true);

    Glib::RefPtr<Gdk::Pixbuf> image;
    // A failed fetch is only logged: image stays null and the item gets the placeholder.
    try {
        image = source->get_thumbnail(0);
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to fetch loaded import preview for %s: %s", item->to_string().c_str(), err.what().c_str());
    }
    if (image) {
        // Shrinks only: a 160x120 preview becomes 128x96, while one of 120x90 stays as it is.
        if (image->get_width() > PREVIEW_SIZE || image->get_height() > PREVIEW_SIZE)
            image = scale_pixbuf(image, PREVIEW_SIZE, Gdk::INTERP_BILINEAR, false);
        // Turning comes after scaling and keeps the bound, since a quarter turn merely swaps the
        // sides: 128x96 becomes 96x128.
        auto photo = std::dynamic_pointer_cast<PhotoImportSource>(source);
        if (photo && photo->get_metadata())
            image = orientation::rotate_pixbuf(photo->get_metadata()->get_orientation(), image);
    } else {
        image = get_placeholder();
        if (image && (image->get_width() > PREVIEW_SIZE || image->get_height() > PREVIEW_SIZE))
            image = scale_pixbuf(image, PREVIEW_SIZE, Gdk::INTERP_BILINEAR, false);
    }
    item->set_image(image);
    return item;
}

std::shared_ptr<ImportSource> ImportPreview::get_import_source() const {
    return std::dynamic_pointer_cast<ImportSource>(get_source());
}

bool ImportPreview::is_already_imported() const {
    auto photo = std::dynamic_pointer_cast<PhotoImportSource>(get_source());
    if (!photo)
        return false;
    auto md5 = photo->get_preview_md5();
    // Without a checksum there is nothing to compare, so the photo counts as not imported.
    if (!md5 || md5->empty())
        return false;
    return LibraryPhoto::has_nontrash_duplicate(md5, std::nullopt, photo->get_file_format());
}

// ---- CameraAccumulator and CameraViewTracker ----

void CameraAccumulator::set(int &counter, int value, const char *name) {
    // Keeps counters from going below zero: removing at 0 asks for -1, which becomes 0, equals the
    // counter and so sends no signal.
    if (value < 0)
        value = 0;
    if (counter == value)
        return;
    // Stored before the signal, so a handler that reads the counter sees the new value.
    counter = value;
    notify_.emit(name);
}

// Applies one item to the counters, announcing each as it changes. Adding a RAW photo raises
// total, photos and raw by 1 in that order, so a handler of "total" still reads the old photo
// count.
bool CameraAccumulator::count(const std::shared_ptr<DataObject> &object, int delta) {
    set(total_, total_ + delta, "total");
    // An object that is not a view, or whose source is neither photo nor video, changes the total
    // alone.
    auto view = std::dynamic_pointer_cast<DataView>(object);
    std::shared_ptr<DataSource> source = view ? view->get_source() : nullptr;
    if (auto *photo = dynamic_cast<PhotoImportSource *>(source.get())) {
        set(photos_, photos_ + delta, "photos");
        if (photo->get_file_format() == PhotoFileFormat::RAW)
            set(raw_, raw_ + delta, "raw");
    } else if (dynamic_cast<VideoImportSource *>(source.get())) {
        set(videos_, videos_ + delta, "videos");
    }
    return true;
}

bool CameraAccumulator::include(const std::shared_ptr<DataObject> &object) {
    return count(object, 1);
}

// Lowers the same counters that include() raised, because a source's class and format stay fixed
// after create().
bool CameraAccumulator::uninclude(const std::shared_ptr<DataObject> &object) {
    return count(object, -1);
}

std::string CameraAccumulator::to_string() const {
    return printf_text("%d total/%d photos/%d videos/%d raw", total_, photos_, videos_, raw_);
}

CameraViewTracker::CameraViewTracker(const std::shared_ptr<ViewCollection> &collection) : CoreViewTracker(collection) {}

std::shared_ptr<CameraViewTracker> CameraViewTracker::create(const std::shared_ptr<ViewCollection> &collection) {
    CHECK_OR_RETURN_VAL(collection != nullptr, nullptr);
    std::shared_ptr<CameraViewTracker> tracker(new CameraViewTracker(collection));
    // The counters are members of the derived class and do not exist yet while the base
    // constructor runs, so tracking starts only once the object is complete.
    tracker->start(tracker->all_, tracker->visible_, tracker->selected_);
    return tracker;
}
