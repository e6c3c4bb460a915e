#include "core/ThumbnailSource.h"

#include "Debug.h"
#include "core/ViewTypes.h"

namespace {
std::mutex &thumbnail_name_mutex() {
    static auto *mutex = new std::mutex();
    return *mutex;
}
} // namespace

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
    // The name is made outside the shared lock, which so guards only the store and
    // is never held while another lock (a photo's row lock) is taken.
    if (!thumbnail_name_ready_.load(std::memory_order_acquire)) {
        std::string name = get_source_id();
        std::lock_guard<std::mutex> lock(thumbnail_name_mutex());
        if (!thumbnail_name_ready_.load(std::memory_order_relaxed)) {
            thumbnail_name_ = std::move(name);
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
