#include "core/ViewTypes.h"

#include "Debug.h"
#include "core/SourceTypes.h"

ThumbnailView::ThumbnailView(std::shared_ptr<DataSource> source) : DataView(std::move(source)) {}

ThumbnailView::~ThumbnailView() = default;

std::shared_ptr<ThumbnailView> ThumbnailView::create(const std::shared_ptr<DataSource> &source) {
    CHECK_OR_RETURN_VAL(dynamic_cast<ThumbnailSource *>(source.get()) != nullptr, nullptr);
    std::shared_ptr<ThumbnailView> view(new ThumbnailView(source));
    subscribe_to_source(view);
    return view;
}

void ThumbnailView::notify_thumbnail_altered() {
    thumbnail_altered_.emit();
}

std::shared_ptr<PhotoView> PhotoView::create(const std::shared_ptr<DataSource> &source) {
    CHECK_OR_RETURN_VAL(dynamic_cast<PhotoSource *>(source.get()) != nullptr, nullptr);
    std::shared_ptr<PhotoView> view(new PhotoView(source));
    subscribe_to_source(view);
    return view;
}

std::shared_ptr<PhotoSource> PhotoView::get_photo_source() const {
    return std::static_pointer_cast<PhotoSource>(get_source());
}

std::shared_ptr<VideoView> VideoView::create(const std::shared_ptr<DataSource> &source) {
    CHECK_OR_RETURN_VAL(dynamic_cast<VideoSource *>(source.get()) != nullptr, nullptr);
    std::shared_ptr<VideoView> view(new VideoView(source));
    subscribe_to_source(view);
    return view;
}

std::shared_ptr<VideoSource> VideoView::get_video_source() const {
    return std::static_pointer_cast<VideoSource>(get_source());
}

std::shared_ptr<EventView> EventView::create(const std::shared_ptr<DataSource> &source) {
    CHECK_OR_RETURN_VAL(dynamic_cast<EventSource *>(source.get()) != nullptr, nullptr);
    std::shared_ptr<EventView> view(new EventView(source));
    subscribe_to_source(view);
    return view;
}

std::shared_ptr<EventSource> EventView::get_event_source() const {
    return std::static_pointer_cast<EventSource>(get_source());
}
