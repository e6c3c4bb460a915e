#include "core/SourceTypes.h"

PhotoSource::PhotoSource(int64_t object_id) : MediaSource(object_id) {}

PhotoSource::~PhotoSource() = default;

VideoSource::VideoSource() : MediaSource(-1) {}

VideoSource::~VideoSource() = default;

EventSource::EventSource(int64_t object_id) : ThumbnailSource(object_id) {}

EventSource::~EventSource() = default;

ContainerSource::~ContainerSource() = default;
