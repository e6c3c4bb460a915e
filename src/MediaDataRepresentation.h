// Media sources (the photos and videos of the library), the collections that hold
// each kind, and the registry of those collections with their source ids.
//
// Only what the lower layers rely on stands here so far: the abstract media type
// (the data model tells media from other sources by it and asks one for its file),
// a collection's source-id type name and look-up, and the registry's look-up of
// media by source id.
#pragma once

#include <giomm/file.h>
#include <glibmm/refptr.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/DataSource.h"
#include "core/DatabaseSourceCollection.h"

class MediaSource : public DataSource {
public:
    ~MediaSource() override;

    // The file that currently locates the media on disk.
    virtual Glib::RefPtr<Gio::File> get_file() const = 0;

protected:
    explicit MediaSource(int64_t object_id = -1);
};

// The collection of one kind of media (photos or videos).
class MediaSourceCollection : public DatabaseSourceCollection {
public:
    ~MediaSourceCollection() override;

    // The type name of the collection's source ids ("thumb" for photos, "video" for videos).
    virtual std::string get_typename() const = 0;
    // The media that the source id names, or nullptr.
    virtual std::shared_ptr<MediaSource> fetch_by_source_id(const std::string &source_id) const = 0;

protected:
    MediaSourceCollection(const std::string &name, GetSourceDatabaseKey source_key_func);
};

// The process-wide registry of the media collections, by the type names of their
// source ids.
class MediaCollectionRegistry {
public:
    // Creates the instance, replacing and releasing any earlier one.
    static void init();
    static void terminate();
    // The instance, or nullptr before init().
    static std::shared_ptr<MediaCollectionRegistry> get_instance();

    // Appends the collection and maps its type name to it; a later collection with
    // the same type name takes over the name, and both stay registered.
    void register_collection(const std::shared_ptr<MediaSourceCollection> &collection);
    // The media that the source id names, or nullptr: when its collection has no such
    // item, when no collection is registered under its type name (a critical
    // message), or when the id names no type (a critical message).
    std::shared_ptr<MediaSource> fetch_media(const std::string &source_id) const;

    // "thumb" for an id beginning with it; otherwise the first of exactly two parts
    // separated by "-". Any other id has no type name (a critical message).
    static std::optional<std::string> get_typename_from_source_id(const std::string &source_id);

    // True when the text is non-empty and begins with "thumb" or "video-", the
    // prefixes of photo and video source ids. Nothing else is checked: neither the
    // rest of the text nor whether the media exist.
    static bool is_valid_source_id(const char *source_id);

private:
    MediaCollectionRegistry() = default;

    std::vector<std::shared_ptr<MediaSourceCollection>> all_;
    std::unordered_map<std::string, std::shared_ptr<MediaSourceCollection>> by_typename_;
};
