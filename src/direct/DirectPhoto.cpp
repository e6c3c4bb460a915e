/*
 * Gives direct mode its photos: one initial file, then the supported files that a directory
 * monitor finds in the same folder. Files are imported as placeholder rows by fetch, gathered in
 * batches and added to the collection, whose file_map_ finds a photo by its file; demand_load does
 * the full import of a photo later. The view classes wrap these photos and sort them by file name.
 * DirectPhoto::init must run before a DirectViewCollection is created, because the view collection
 * follows direct_photo_global.
 */
#include "direct/DirectPhoto.h"

#include <glib.h>

#include "Debug.h"
#include "DirectoryMonitor.h"
#include "Orientation.h"
#include "db/PhotoTable.h"
#include "photos/PhotoFileFormat.h"
#include "photos/PhotoMetadata.h"
#include "util/Shared.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "DirectPhoto";

// The shared pointer lives on the heap and is not deleted, so it is not torn down with the other
// statics at exit. It is null until DirectPhoto::init assigns it.
std::shared_ptr<DirectPhotoSourceCollection> &direct_photo_global = *new std::shared_ptr<DirectPhotoSourceCollection>();

// ---------------------------------------------------------------------------
// DirectPhoto

DirectPhoto::DirectPhoto(PhotoRow row) : Photo(std::move(row)) {}

DirectPhoto::~DirectPhoto() = default;

std::shared_ptr<DirectPhoto> DirectPhoto::create(PhotoRow row) {
    return make_shared_protected<DirectPhoto>(std::move(row));
}

void DirectPhoto::init(const Glib::RefPtr<Gio::File> &initial_file) {
    // Has to come first: the fetch below looks in this collection's file_map_, which is still
    // empty, and so imports the file.
    direct_photo_global = DirectPhotoSourceCollection::create(initial_file);
    std::shared_ptr<DirectPhoto> photo;
    if (std::optional<std::string> error = direct_photo_global->fetch(initial_file, photo, false))
        LOG_WARNING("fetch error: %s", error->c_str());
    // fetch does not add what it imports. Once the photo has joined, notify_items_added maps its
    // file, and on_file_discovered skips that file when the folder listing reaches it.
    direct_photo_global->add(photo);
}

void DirectPhoto::terminate() {}

// Makes a photo from a placeholder row without the full import, which demand_load does later. The
// photo is built after the table call, from the row as that call left it.
std::shared_ptr<DirectPhoto> DirectPhoto::internal_import(const Glib::RefPtr<Gio::File> &file) {
    std::shared_ptr<PhotoImportParams> params = PhotoImportParams::create_placeholder(file, ImportID::generate());
    Photo::create_pre_import(*params);
    PhotoTable::get_instance()->add(params->row);
    return create(params->row);
}

ImportResult DirectPhoto::demand_load(DirectPhoto &photo) {
    if (photo.loaded_)
        return ImportResult::SUCCESS;
    // loaded_ is set only after this block, so a database error leaves it false and the next call
    // tries again.
    try {
        std::shared_ptr<PhotoReimportMasterState> state;
        photo.prepare_for_reimport_master(state);
        if (state)
            photo.finish_reimport_master(state);
    } catch (const Glib::Error &err) {
        LOG_WARNING("Database error on re-importing image: %s", err.what().c_str());
        return ImportResult::DATABASE_ERROR;
    }
    photo.loaded_ = true;
    return ImportResult::SUCCESS;
}

void DirectPhoto::notify_altered(const std::shared_ptr<Alteration> &alteration) {
    {
        // The lock covers only the reset. The mutex is not recursive, so a listener that asked for
        // a preview during the base notification would deadlock if it were still held.
        std::lock_guard<std::mutex> lock(preview_mutex_);
        preview_.reset();
    }
    Photo::notify_altered(alteration);
}

// Ignores the requested size and returns the first preview embedded in the file's metadata, turned
// to the photo's orientation. An empty result means that there is no usable preview, and
// get_preview_pixbuf then falls back to the photo itself.
Glib::RefPtr<Gdk::Pixbuf> DirectPhoto::get_thumbnail(int) {
    std::shared_ptr<PhotoMetadata> metadata = get_metadata();
    if (!metadata || metadata->get_preview_count() == 0)
        return {};
    std::shared_ptr<PhotoPreview> preview = metadata->get_preview(0);
    if (!preview)
        return {};
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = preview->get_pixbuf();
    if (!pixbuf)
        return {};
    return orientation::rotate_pixbuf(get_orientation(), pixbuf);
}

Glib::RefPtr<Gdk::Pixbuf> DirectPhoto::get_preview_pixbuf(const Scaling &scaling) {
    Glib::RefPtr<Gdk::Pixbuf> preview;
    {
        // Held only to copy the pointer, so that decoding does not block other threads. Two
        // threads may both find the cache empty and decode; the later one's picture stays.
        std::lock_guard<std::mutex> lock(preview_mutex_);
        preview = preview_;
    }
    if (!preview) {
        // Errors leave the cache as it was.
        preview = get_thumbnail(360);
        if (!preview)
            preview = get_pixbuf(scaling);
        std::lock_guard<std::mutex> lock(preview_mutex_);
        preview_ = preview;
    }
    // The cached picture is kept as it was obtained and scaled anew for each call, so one cache
    // entry serves requests with different scalings.
    return scaling.perform_on_pixbuf(preview, Gdk::INTERP_BILINEAR, true);
}

// ---------------------------------------------------------------------------
// DirectPhotoSourceCollection

DirectPhotoSourceCollection::DirectPhotoSourceCollection()
    : DatabaseSourceCollection("DirectPhotoSourceCollection", &DirectPhotoSourceCollection::get_direct_key) {}

DirectPhotoSourceCollection::~DirectPhotoSourceCollection() {
    // The handlers hold a plain pointer to this collection, so they are disconnected before the
    // monitor is closed and the members go away.
    for (sigc::connection &connection : monitor_connections_)
        connection.disconnect();
    if (monitor_)
        monitor_->close();
}

int64_t DirectPhotoSourceCollection::get_direct_key(const DataSource &source) {
    return Photo::get_photo_key(source);
}

std::shared_ptr<DirectPhotoSourceCollection>
DirectPhotoSourceCollection::create(const Glib::RefPtr<Gio::File> &initial_file) {
    std::shared_ptr<DirectPhotoSourceCollection> collection(new DirectPhotoSourceCollection());
    // The handlers capture a plain pointer because a shared one would make the collection own
    // itself through its monitor, and it would never be destroyed. The destructor disconnects them
    // in return.
    DirectPhotoSourceCollection *self = collection.get();
    collection->monitor_ = DirectoryMonitor::create(initial_file->get_parent(), false, false);
    collection->monitor_connections_ = {
        collection->monitor_->signal_file_discovered().connect(
            [self](const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &info) {
                self->on_file_discovered(file, info);
            }),
        collection->monitor_->signal_discovery_completed().connect([self] { self->flush_prepared_photos(); }),
    };
    // The listing arrives on later turns of the main loop, after the initial
    // photo has joined.
    collection->monitor_->start_discovery();
    return collection;
}

bool DirectPhotoSourceCollection::holds_type_of_source(const DataSource &source) const {
    return dynamic_cast<const DirectPhoto *>(&source) != nullptr;
}

// Maps the files before the base class is told, so that code reacting to the notification can
// already find the new photos by file. emplace keeps an existing entry if the file is mapped
// already.
void DirectPhotoSourceCollection::notify_items_added(const DataObjectList &added) {
    for (const auto &object : added)
        if (auto photo = std::dynamic_pointer_cast<DirectPhoto>(object))
            file_map_.emplace(photo->get_file(), photo);
    DatabaseSourceCollection::notify_items_added(added);
}

// Drops the map entries before the base notification, so that a look-up made during it no longer
// finds the removed photos.
void DirectPhotoSourceCollection::notify_items_removed(const DataObjectList &removed) {
    for (const auto &object : removed)
        if (auto photo = std::dynamic_pointer_cast<DirectPhoto>(object))
            file_map_.erase(photo->get_file());
    DatabaseSourceCollection::notify_items_removed(removed);
}

void DirectPhotoSourceCollection::on_file_discovered(const Glib::RefPtr<Gio::File> &file,
                                                     const Glib::RefPtr<Gio::FileInfo> &) {
    // The cheap look-up comes first; it also skips the initial photo, which joined before the
    // listing began.
    if (file_map_.count(file) > 0)
        return;
    if (!photo_file_format::is_file_supported(file))
        return;
    std::shared_ptr<DirectPhoto> photo;
    if (std::optional<std::string> error = fetch(file, photo, false))
        LOG_WARNING("Error fetching file: %s", error->c_str());
    prepared_photos_.push_back(photo);
    // Adding in batches saves a notification per file. A last batch below the limit is added when
    // the monitor reports that discovery is complete.
    if (prepared_photos_.size() >= DISCOVERED_BATCH)
        flush_prepared_photos();
}

void DirectPhotoSourceCollection::flush_prepared_photos() {
    if (prepared_photos_.empty())
        return;
    DataObjectList batch;
    // Empties the member before add_many runs, so that a photo prepared during the notifications
    // starts a new batch and the one being added stays unchanged.
    batch.swap(prepared_photos_);
    add_many(batch);
}

// Returns nothing on success, else the error text. An unknown file is imported as a placeholder,
// whatever `reimport` says, and the caller must add it: until then file_map_ does not hold it, and
// a second fetch would import the file again. A known file gives its existing photo, which is read
// anew only when `reimport` is set. `photo` is set even when a re-import reports an error.
std::optional<std::string> DirectPhotoSourceCollection::fetch(const Glib::RefPtr<Gio::File> &file,
                                                              std::shared_ptr<DirectPhoto> &photo, bool reimport) {
    auto found = file_map_.find(file);
    if (found == file_map_.end()) {
        photo = DirectPhoto::internal_import(file);
        return std::nullopt;
    }
    photo = found->second;
    if (!reimport)
        return std::nullopt;
    try {
        std::shared_ptr<PhotoReimportMasterState> state;
        if (!photo->prepare_for_reimport_master(state))
            return import_result::to_string(ImportResult::FILE_ERROR);
        photo->finish_reimport_master(state);
    } catch (const Glib::Error &err) {
        return err.what();
    }
    return std::nullopt;
}

void DirectPhotoSourceCollection::reimport_photo(const std::shared_ptr<DirectPhoto> &photo) {
    CHECK_OR_RETURN(photo != nullptr);
    std::shared_ptr<DirectPhoto> fetched;
    // Goes by the file, so what is re-imported is the collection's own photo for that file.
    fetch(photo->get_file(), fetched, true);
}

std::shared_ptr<DirectPhoto> DirectPhotoSourceCollection::get_file_source(const Glib::RefPtr<Gio::File> &file) const {
    auto found = file_map_.find(file);
    return found != file_map_.end() ? found->second : nullptr;
}

bool DirectPhotoSourceCollection::has_file(const Glib::RefPtr<Gio::File> &file) const {
    return file_map_.count(file) > 0;
}

// ---------------------------------------------------------------------------
// Views

DirectView::DirectView(const std::shared_ptr<DirectPhoto> &photo) : DataView(photo), file_(photo->get_file()) {}

std::shared_ptr<DirectView> DirectView::create(const std::shared_ptr<DirectPhoto> &photo) {
    CHECK_OR_RETURN_VAL(photo != nullptr, nullptr);
    std::shared_ptr<DirectView> view(new DirectView(photo));
    // Subscribing needs the view's shared pointer, which does not exist yet inside the
    // constructor; hence this factory.
    subscribe_to_source(view);
    return view;
}

std::string DirectView::collate_key_for(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, "");
    // Only the last part of the path counts, so the folder has no influence on the order.
    return utf8_collate_key_for_filename(file->get_basename());
}

std::string DirectView::get_collate_key() {
    // Computed on first use and kept, because sorting asks for the key of the same view many
    // times.
    if (!collate_key_)
        collate_key_ = collate_key_for(file_);
    return *collate_key_;
}

std::shared_ptr<DataView>
DirectViewCollectionDirectViewManager::create_view(const std::shared_ptr<DataSource> &source) {
    auto photo = std::dynamic_pointer_cast<DirectPhoto>(source);
    CHECK_OR_RETURN_VAL(photo != nullptr, nullptr);
    return DirectView::create(photo);
}

DirectViewCollection::DirectViewCollection() : ViewCollection("DirectViewCollection") {}

DirectViewCollection::~DirectViewCollection() = default;

// Collation keys are made for plain byte comparison, so strcmp order is the sort order: negative
// when `a` comes first. Objects that are not direct views compare as equal.
int64_t DirectViewCollection::compare(const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) {
    auto view_a = std::dynamic_pointer_cast<DirectView>(a);
    auto view_b = std::dynamic_pointer_cast<DirectView>(b);
    CHECK_OR_RETURN_VAL(view_a != nullptr && view_b != nullptr, 0);
    return g_strcmp0(view_a->get_collate_key().c_str(), view_b->get_collate_key().c_str());
}

std::shared_ptr<DirectViewCollection> DirectViewCollection::create() {
    std::shared_ptr<DirectViewCollection> collection(new DirectViewCollection());
    collection->construct();
    // Set before the source collection is monitored, so that the order is in place when the first
    // views arrive.
    collection->set_comparator(&DirectViewCollection::compare);
    // Without the global collection there is nothing to follow, and the view collection is
    // returned empty.
    CHECK_OR_RETURN_VAL(direct_photo_global != nullptr, collection);
    collection->monitor_ = collection->monitor_source_collection(
        direct_photo_global, std::make_shared<DirectViewCollectionDirectViewManager>());
    return collection;
}
