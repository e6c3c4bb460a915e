#include "core/ThumbnailSource.h"

#include "Debug.h"
#include "core/ViewTypes.h"

ThumbnailSource::ThumbnailSource(int64_t object_id) : DataSource(object_id) {}

ThumbnailSource::~ThumbnailSource() = default;

void ThumbnailSource::notify_thumbnail_altered() {
    thumbnail_altered_.emit();
    contact_subscribers([](DataView &view) {
        auto *thumbnail_view = dynamic_cast<ThumbnailView *>(&view);
        CHECK_OR_RETURN(thumbnail_view != nullptr);
        thumbnail_view->notify_thumbnail_altered();
    });
}

std::string ThumbnailSource::get_representative_id() const {
    return get_source_id();
}

const std::string &ThumbnailSource::get_thumbnail_name() const {
    // Set once and never changed afterwards, so readers that saw the flag read it
    // without the lock.
    if (!thumbnail_name_ready_.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(thumbnail_name_mutex_);
        if (!thumbnail_name_ready_.load(std::memory_order_relaxed)) {
            thumbnail_name_ = get_source_id();
            thumbnail_name_hash_ = std::hash<std::string>{}(thumbnail_name_);
            thumbnail_name_ready_.store(true, std::memory_order_release);
        }
    }
    return thumbnail_name_;
}

size_t ThumbnailSource::get_thumbnail_name_hash() const {
    get_thumbnail_name();
    return thumbnail_name_hash_;
}
