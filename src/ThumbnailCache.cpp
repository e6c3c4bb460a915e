#include "ThumbnailCache.h"

#include <giomm/error.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "Debug.h"
#include "Orientation.h"
#include "core/SourceTypes.h"
#include "photos/PhotoFileAdapter.h"
#include "util/String.h"
#include "util/image.h"

static constexpr const char LOG_PREFIX[] = "ThumbnailCache";

namespace thumbnail_cache_size {

int get_scale(ThumbnailCacheSize size) {
    return static_cast<int>(size);
}

Scaling get_scaling(ThumbnailCacheSize size) {
    return Scaling::for_best_fit(get_scale(size), true);
}

ThumbnailCacheSize get_best_size(int scale) {
    return scale <= get_scale(ThumbnailCacheSize::MEDIUM) ? ThumbnailCacheSize::MEDIUM : ThumbnailCacheSize::BIG;
}

std::vector<ThumbnailCacheSize> get_all() {
    return {ThumbnailCacheSize::LARGEST, ThumbnailCacheSize::SMALLEST};
}

} // namespace thumbnail_cache_size

std::shared_ptr<Thumbnails> Thumbnails::create() {
    return std::shared_ptr<Thumbnails>(new Thumbnails());
}

void Thumbnails::set(ThumbnailCacheSize size, const Glib::RefPtr<Gdk::Pixbuf> &image) {
    images_[static_cast<int32_t>(size)] = image;
}

void Thumbnails::remove(ThumbnailCacheSize size) {
    images_.erase(static_cast<int32_t>(size));
}

Glib::RefPtr<Gdk::Pixbuf> Thumbnails::get(ThumbnailCacheSize size) const {
    auto found = images_.find(static_cast<int32_t>(size));
    return found != images_.end() ? found->second : Glib::RefPtr<Gdk::Pixbuf>();
}

namespace {

// The stored thumbnails, by source id and size; never destroyed.
struct Store {
    std::mutex mutex;
    std::unordered_map<std::string, std::map<int32_t, Glib::RefPtr<Gdk::Pixbuf>>> images;

    static Store &get() {
        static Store *store = new Store();
        return *store;
    }

    Glib::RefPtr<Gdk::Pixbuf> find(const std::string &id, ThumbnailCacheSize size) {
        std::lock_guard<std::mutex> lock(mutex);
        auto source = images.find(id);
        if (source == images.end())
            return {};
        auto image = source->second.find(static_cast<int32_t>(size));
        return image != source->second.end() ? image->second : Glib::RefPtr<Gdk::Pixbuf>();
    }

    void put(const std::string &id, ThumbnailCacheSize size, const Glib::RefPtr<Gdk::Pixbuf> &image) {
        std::lock_guard<std::mutex> lock(mutex);
        images[id][static_cast<int32_t>(size)] = image;
    }
};

Glib::RefPtr<Gdk::Pixbuf> fetch_size(const ThumbnailSource &source, ThumbnailCacheSize size) {
    const std::string id = source.get_source_id();
    Glib::RefPtr<Gdk::Pixbuf> image = Store::get().find(id, size);
    if (!image) {
        throw Gio::Error(Gio::Error::NOT_FOUND, printf_text("No thumbnail of %s at %d pixels", id.c_str(),
                                                            thumbnail_cache_size::get_scale(size)));
    }
    return image;
}

} // namespace

Glib::RefPtr<Gdk::Pixbuf> ThumbnailCache::fetch(const ThumbnailSource &source, int scale) {
    return fetch_size(source, thumbnail_cache_size::get_best_size(scale));
}

void ThumbnailCache::generate_for_photo(Thumbnails &thumbnails, PhotoFileReader &reader, Orientation orientation,
                                        const Dimensions &original_dim) {
    for (ThumbnailCacheSize size : thumbnail_cache_size::get_all()) {
        const Dimensions dim = thumbnail_cache_size::get_scaling(size).get_scaled_dimensions(original_dim);
        Glib::RefPtr<Gdk::Pixbuf> image = reader.scaled_read(original_dim, dim);
        thumbnails.set(size, orientation::rotate_pixbuf(orientation, image));
    }
}

void ThumbnailCache::generate_for_video_frame(Thumbnails &thumbnails, const Glib::RefPtr<Gdk::Pixbuf> &frame) {
    CHECK_OR_RETURN(frame);
    for (ThumbnailCacheSize size : thumbnail_cache_size::get_all())
        thumbnails.set(size, scale_pixbuf(frame, thumbnail_cache_size::get_scale(size), Gdk::INTERP_HYPER, true));
}

void ThumbnailCache::import_from_source(ThumbnailSource &source, bool force) {
    auto *photo = dynamic_cast<PhotoSource *>(&source);
    CHECK_OR_RETURN(photo != NULL);
    const std::string id = source.get_source_id();
    for (ThumbnailCacheSize size : thumbnail_cache_size::get_all()) {
        if (!force && Store::get().find(id, size))
            continue;
        Glib::RefPtr<Gdk::Pixbuf> image = photo->get_pixbuf(thumbnail_cache_size::get_scaling(size));
        if (!image) {
            LOG_WARNING("Unable to generate thumbnail for %s", source.to_string().c_str());
            continue;
        }
        Store::get().put(id, size, image);
    }
}

void ThumbnailCache::replace(const ThumbnailSource &source, int size, const Glib::RefPtr<Gdk::Pixbuf> &image) {
    CHECK_OR_RETURN(image);
    ThumbnailCacheSize cache_size;
    if (size == thumbnail_cache_size::get_scale(ThumbnailCacheSize::BIG)) {
        cache_size = ThumbnailCacheSize::BIG;
    } else if (size == thumbnail_cache_size::get_scale(ThumbnailCacheSize::MEDIUM)) {
        cache_size = ThumbnailCacheSize::MEDIUM;
    } else {
        LOG_ERROR("Unknown thumbnail size %d", size);
        std::abort();
    }
    Store::get().put(source.get_source_id(), cache_size, scale_pixbuf(image, size, Gdk::INTERP_HYPER, true));
}

void ThumbnailCache::rotate(const ThumbnailSource &source, Rotation rotation) {
    for (ThumbnailCacheSize size : thumbnail_cache_size::get_all()) {
        Glib::RefPtr<Gdk::Pixbuf> image = fetch_size(source, size);
        replace(source, thumbnail_cache_size::get_scale(size), rotation::perform(rotation, image));
    }
}

void ThumbnailCache::duplicate(const ThumbnailSource &source, const ThumbnailSource &duplicate) {
    const std::string id = source.get_source_id();
    const std::string duplicate_id = duplicate.get_source_id();
    for (ThumbnailCacheSize size : thumbnail_cache_size::get_all()) {
        if (Glib::RefPtr<Gdk::Pixbuf> image = Store::get().find(id, size))
            Store::get().put(duplicate_id, size, image);
    }
}

void ThumbnailCache::remove(const ThumbnailSource &source) {
    Store &store = Store::get();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.images.erase(source.get_source_id());
}

void ThumbnailCache::init() {}

void ThumbnailCache::terminate() {}
