// The registry of the media collections (photos, videos) and their source ids.
#pragma once

class MediaCollectionRegistry {
public:
    // True when the text is non-empty and begins with "thumb" or "video-", the
    // prefixes of photo and video source ids. Nothing else is checked: neither the
    // rest of the text nor whether the media exist.
    static bool is_valid_source_id(const char *source_id);
};
