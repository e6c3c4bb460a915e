// Media sources: the photos and videos of the library.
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
