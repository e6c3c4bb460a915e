#include "ThumbnailCache.h"

#include <giomm/error.h>

#include <mutex>
#include <string>

#include "Dimensions.h"
#include "core/ThumbnailSource.h"

namespace {
std::mutex store_mutex;
std::map<std::pair<std::string, int>, Glib::RefPtr<Gdk::Pixbuf>> &store() {
    static auto *map = new std::map<std::pair<std::string, int>, Glib::RefPtr<Gdk::Pixbuf>>();
    return *map;
}
int best_size(int scale) {
    return scale <= 128 ? 128 : 360;
}
} // namespace

std::shared_ptr<Thumbnails> Thumbnails::create() {
    return std::shared_ptr<Thumbnails>(new Thumbnails());
}

void Thumbnails::set(ThumbnailCacheSize size, const Glib::RefPtr<Gdk::Pixbuf> &image) {
    images_[static_cast<int32_t>(size)] = image;
}

Glib::RefPtr<Gdk::Pixbuf> Thumbnails::get(ThumbnailCacheSize size) const {
    auto it = images_.find(static_cast<int32_t>(size));
    return it == images_.end() ? Glib::RefPtr<Gdk::Pixbuf>() : it->second;
}

Glib::RefPtr<Gdk::Pixbuf> ThumbnailCache::fetch(const ThumbnailSource &source, int scale) {
    std::lock_guard<std::mutex> lock(store_mutex);
    auto it = store().find({source.get_source_id(), best_size(scale)});
    if (it == store().end())
        throw Gio::Error(Gio::Error::NOT_FOUND, "no thumbnail for " + source.get_source_id());
    return it->second;
}

void ThumbnailCache::generate_for_video_frame(Thumbnails &thumbnails, const Glib::RefPtr<Gdk::Pixbuf> &frame) {
    for (ThumbnailCacheSize size : {ThumbnailCacheSize::LARGEST, ThumbnailCacheSize::SMALLEST})
        thumbnails.set(
            size,
            Scaling::for_best_fit(static_cast<int>(size), true).perform_on_pixbuf(frame, Gdk::INTERP_HYPER, true));
}

void ThumbnailCache::replace(const ThumbnailSource &source, int size, const Glib::RefPtr<Gdk::Pixbuf> &image) {
    std::lock_guard<std::mutex> lock(store_mutex);
    store()[{source.get_source_id(), size}] =
        Scaling::for_best_fit(size, true).perform_on_pixbuf(image, Gdk::INTERP_HYPER, true);
}

void ThumbnailCache::remove(const ThumbnailSource &source) {
    std::lock_guard<std::mutex> lock(store_mutex);
    store().erase({source.get_source_id(), 128});
    store().erase({source.get_source_id(), 360});
}
