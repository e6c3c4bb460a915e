// The views that view collections make of thumbnail sources, photos, videos and
// events; each repeats its source's thumbnail-altered as its own.
#pragma once

#include <sigc++/sigc++.h>

#include <memory>

#include "core/DataView.h"

class EventSource;
class PhotoSource;
class ThumbnailSource;
class VideoSource;

class ThumbnailView : public DataView {
public:
    // A view of a thumbnail source (any other source: a critical message, nullptr).
    static std::shared_ptr<ThumbnailView> create(const std::shared_ptr<DataSource> &source);
    ~ThumbnailView() override;

    // Emits the view's thumbnail-altered.
    virtual void notify_thumbnail_altered();

    sigc::signal<void()> &signal_thumbnail_altered() { return thumbnail_altered_; }

protected:
    explicit ThumbnailView(std::shared_ptr<DataSource> source);
    // A View of a Source, subscribed once it exists; for any other source a
    // critical message and nullptr.
    template <typename View, typename Source>
    static std::shared_ptr<View> create_of(const std::shared_ptr<DataSource> &source);

private:
    sigc::signal<void()> thumbnail_altered_;
};

class PhotoView : public ThumbnailView {
public:
    // A view of a photo source (any other source: a critical message, nullptr).
    static std::shared_ptr<PhotoView> create(const std::shared_ptr<DataSource> &source);
    std::shared_ptr<PhotoSource> get_photo_source() const;

private:
    friend class ThumbnailView;
    using ThumbnailView::ThumbnailView;
};

class VideoView : public ThumbnailView {
public:
    // A view of a video source (any other source: a critical message, nullptr).
    static std::shared_ptr<VideoView> create(const std::shared_ptr<DataSource> &source);
    std::shared_ptr<VideoSource> get_video_source() const;

private:
    friend class ThumbnailView;
    using ThumbnailView::ThumbnailView;
};

class EventView : public ThumbnailView {
public:
    // A view of an event source (any other source: a critical message, nullptr).
    static std::shared_ptr<EventView> create(const std::shared_ptr<DataSource> &source);
    std::shared_ptr<EventSource> get_event_source() const;

private:
    friend class ThumbnailView;
    using ThumbnailView::ThumbnailView;
};
