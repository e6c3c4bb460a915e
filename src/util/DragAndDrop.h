// The byte forms in which photo ids and media travel as drag-and-drop selection
// data inside the running program. All forms are arrays of 8-byte values in the
// host's byte order, valid only inside this process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class MediaSource;
class Photo;
struct PhotoID;

// Each photo's id as a signed 64-bit integer, in the given order (8 bytes each).
std::vector<uint8_t> serialize_photo_ids(const std::vector<std::shared_ptr<Photo>> &photos);
// The ids of such an array; none when it is null or shorter than 8 bytes. Bytes
// beyond the last whole group of 8 are ignored.
std::optional<std::vector<PhotoID>> unserialize_photo_ids(const uint8_t *bytes, size_t length);

// For each media item, the handle of the display system's atom interned from its
// source id (8 bytes each).
std::vector<uint8_t> serialize_media_sources(const std::vector<std::shared_ptr<MediaSource>> &media);
// The media that the atoms of such an array name, looked up in the media registry;
// none when the array is null or shorter than 8 bytes. The data may come from
// elsewhere: an atom whose name is not a photo or video source id ("thumb" or
// "video-" and 16 lower-case hexadecimal digits) is skipped with a warning, and so
// is an id that no longer names a media item.
std::optional<std::vector<std::shared_ptr<MediaSource>>> unserialize_media_sources(const uint8_t *bytes, size_t length);
