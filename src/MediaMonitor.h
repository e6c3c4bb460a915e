// The reconciler of one media collection with what is on disk, which the
// collection makes when the library monitor starts its discovery.
//
// Only the type stands here so far: a monitor knows its collection and the
// cancellation token it was given, and reconciles nothing yet.
#pragma once

#include <giomm/cancellable.h>

#include <memory>

class MediaSourceCollection;

class MediaMonitor {
public:
    virtual ~MediaMonitor();
    MediaMonitor(const MediaMonitor &) = delete;
    MediaMonitor &operator=(const MediaMonitor &) = delete;

    const std::shared_ptr<MediaSourceCollection> &get_media_source_collection() const { return collection_; }
    const Glib::RefPtr<Gio::Cancellable> &get_cancellable() const { return cancellable_; }

protected:
    MediaMonitor(std::shared_ptr<MediaSourceCollection> collection, Glib::RefPtr<Gio::Cancellable> cancellable);

private:
    std::shared_ptr<MediaSourceCollection> collection_;
    Glib::RefPtr<Gio::Cancellable> cancellable_;
};
