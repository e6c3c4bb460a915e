// The sources that have a thumbnail: media, events and albums. A change of the
// thumbnail is announced on the source and then on every view of it.
#pragma once

#include <gdkmm/pixbuf.h>
#include <sigc++/sigc++.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/DataSource.h"

enum class PhotoFileFormat : int32_t;

class ThumbnailSource : public DataSource {
public:
    ~ThumbnailSource() override;

    // Emits thumbnail-altered on the source, then has every view of it emit its own.
    virtual void notify_thumbnail_altered();
    // The thumbnail at a pixel size. Throws on failure.
    virtual Glib::RefPtr<Gdk::Pixbuf> get_thumbnail(int scale) = 0;
    // Renders a fresh thumbnail at a pixel size. Throws on failure.
    virtual Glib::RefPtr<Gdk::Pixbuf> create_thumbnail(int scale) = 0;
    // The source id of the source whose thumbnail stands for this one: its own.
    virtual std::string get_representative_id() const;
    // The format the source's thumbnails are stored in.
    virtual PhotoFileFormat get_preferred_thumbnail_format() const = 0;
    // The source id, made once: a source keeps its id for its whole life, and the
    // thumbnail cache looks it up on every fetch.
    const std::string &get_thumbnail_name() const;
    // std::hash of that name, made with it.
    size_t get_thumbnail_name_hash() const;

    sigc::signal<void()> &signal_thumbnail_altered() { return thumbnail_altered_; }

protected:
    explicit ThumbnailSource(int64_t object_id = -1);

private:
    sigc::signal<void()> thumbnail_altered_;
    // Made once under one lock for every source (a mutex in each of the library's
    // sources would cost more than the rare wait at a first look-up).
    mutable std::atomic<bool> thumbnail_name_ready_{false};
    mutable std::string thumbnail_name_;
    mutable size_t thumbnail_name_hash_ = 0;
};
