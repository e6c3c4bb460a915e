#include "MediaDataRepresentation.h"

#include <glib.h>

MediaSource::MediaSource(int64_t object_id) : DataSource(object_id) {}

MediaSource::~MediaSource() = default;

bool MediaCollectionRegistry::is_valid_source_id(const char *source_id) {
    if (source_id == nullptr || source_id[0] == '\0')
        return false;
    return g_str_has_prefix(source_id, "thumb") || g_str_has_prefix(source_id, "video-");
}
