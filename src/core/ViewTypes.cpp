/*
 * Makes the views of thumbnail sources, photos, videos and events through one shared template.
 * Each public create() names its view and source kinds and hands over to create_of, which checks
 * the source, builds the view and then subscribes it. The typed getters rely on that check and
 * cast without repeating it.
 */
#include "core/ViewTypes.h"

#include "Debug.h"
#include "core/SourceTypes.h"
#include "util/Cast.h"

ThumbnailView::ThumbnailView(std::shared_ptr<DataSource> source) : DataView(std::move(source)) {}

ThumbnailView::~ThumbnailView() = default;

template <typename View, typename Source>
std::shared_ptr<View> ThumbnailView::create_of(const std::shared_ptr<DataSource> &source) {
    // Made for every medium of a page: the cast is made once per kind, and a source
    // of another kind fails the check as it always did.
    if (!source || cast_by_kind<Source>(*source) == nullptr)
        CHECK_OR_RETURN_VAL(dynamic_cast<Source *>(source.get()) != nullptr, nullptr);
    // Plain new, since the constructors are not public: ThumbnailView reaches them as a friend of
    // the derived views, while std::make_shared could not.
    std::shared_ptr<View> view(new View(source));
    // Needs the shared pointer that owns the view, so it cannot move into the constructor.
    subscribe_to_source(view);
    return view;
}

std::shared_ptr<ThumbnailView> ThumbnailView::create(const std::shared_ptr<DataSource> &source) {
    return create_of<ThumbnailView, ThumbnailSource>(source);
}

void ThumbnailView::notify_thumbnail_altered() {
    thumbnail_altered_.emit();
}

std::shared_ptr<PhotoView> PhotoView::create(const std::shared_ptr<DataSource> &source) {
    return create_of<PhotoView, PhotoSource>(source);
}

std::shared_ptr<PhotoSource> PhotoView::get_photo_source() const {
    return std::static_pointer_cast<PhotoSource>(get_source());
}

std::shared_ptr<VideoView> VideoView::create(const std::shared_ptr<DataSource> &source) {
    return create_of<VideoView, VideoSource>(source);
}

std::shared_ptr<VideoSource> VideoView::get_video_source() const {
    return std::static_pointer_cast<VideoSource>(get_source());
}

std::shared_ptr<EventView> EventView::create(const std::shared_ptr<DataSource> &source) {
    return create_of<EventView, EventSource>(source);
}

std::shared_ptr<EventSource> EventView::get_event_source() const {
    return std::static_pointer_cast<EventSource>(get_source());
}
