// The intermediate source kinds between media sources and the library's photos
// and videos, the abstract event source, and the interface of sources that
// contain other sources (events and tags).
#pragma once

#include <gdkmm/pixbuf.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Dimensions.h"
#include "MediaDataRepresentation.h"
#include "core/DataCollection.h"
#include "core/ThumbnailSource.h"

class PhotoMetadata;

class PhotoSource : public MediaSource {
public:
    ~PhotoSource() override;

    // The photo's metadata, or nullptr.
    virtual std::shared_ptr<PhotoMetadata> get_metadata() = 0;
    // The decoded photo scaled as asked. Throws on failure.
    virtual Glib::RefPtr<Gdk::Pixbuf> get_pixbuf(const Scaling &scaling) = 0;

protected:
    explicit PhotoSource(int64_t object_id = -1);
};

class VideoSource : public MediaSource {
public:
    ~VideoSource() override;

protected:
    // Always the next process-wide object id.
    VideoSource();
};

class EventSource : public ThumbnailSource {
public:
    ~EventSource() override;

    // Seconds since the epoch.
    virtual int64_t get_start_time() const = 0;
    virtual int64_t get_end_time() const = 0;
    // Bytes of all media of the event.
    virtual int64_t get_total_filesize() const = 0;
    virtual int get_media_count() const = 0;
    virtual MediaSourceList get_media() const = 0;

protected:
    explicit EventSource(int64_t object_id = -1);
};

// Sources that hold other sources (events, tags) and link them back through a
// backlink while those are unlinked.
class ContainerSource {
public:
    virtual ~ContainerSource();

    // Whether any source, held ones included, still carries the container's backlink.
    virtual bool has_links() const = 0;
    // The backlink that names this container among the backlinks of its sources.
    virtual std::shared_ptr<SourceBacklink> get_backlink() const = 0;
    // The container stops holding the source, which is being unlinked.
    virtual void break_link(const std::shared_ptr<DataSource> &source) = 0;
    virtual void break_link_many(const DataObjectList &sources) = 0;
    // The container holds the source again after it was relinked.
    virtual void establish_link(const std::shared_ptr<DataSource> &source) = 0;
    virtual void establish_link_many(const DataObjectList &sources) = 0;
};
