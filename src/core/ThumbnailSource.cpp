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
    std::call_once(thumbnail_name_once_, [this] { thumbnail_name_ = get_source_id(); });
    return thumbnail_name_;
}
