#include "MediaDataRepresentation.h"

MediaSource::MediaSource(int64_t object_id) : DataSource(object_id) {}

MediaSource::~MediaSource() = default;
