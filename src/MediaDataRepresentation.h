// Media sources (the photos and videos of the library) and the registry of the
// media collections with their source ids.
//
// Only the abstract type stands here so far: the data model tells media sources
// from other sources by it, and asks one for the file that locates it on disk.
#pragma once

#include <giomm/file.h>
#include <glibmm/refptr.h>

#include <cstdint>

#include "core/DataSource.h"

class MediaSource : public DataSource {
public:
    ~MediaSource() override;

    // The file that currently locates the media on disk.
    virtual Glib::RefPtr<Gio::File> get_file() const = 0;

protected:
    explicit MediaSource(int64_t object_id = -1);
};

class MediaCollectionRegistry {
public:
    // True when the text is non-empty and begins with "thumb" or "video-", the
    // prefixes of photo and video source ids. Nothing else is checked: neither the
    // rest of the text nor whether the media exist.
    static bool is_valid_source_id(const char *source_id);
};
