#include "MediaDataRepresentation.h"

#include <glib.h>

#include "Debug.h"

static constexpr const char LOG_PREFIX[] = "MediaDataRepresentation";

MediaSource::MediaSource(int64_t object_id) : DataSource(object_id) {}

MediaSource::~MediaSource() = default;

MediaSourceCollection::MediaSourceCollection(const std::string &name, GetSourceDatabaseKey source_key_func)
    : DatabaseSourceCollection(name, std::move(source_key_func)) {}

MediaSourceCollection::~MediaSourceCollection() = default;

namespace {

// Never destroyed, so that nothing runs its destructor while other threads still
// use it at exit.
std::shared_ptr<MediaCollectionRegistry> &instance_slot() {
    static auto *slot = new std::shared_ptr<MediaCollectionRegistry>();
    return *slot;
}

} // namespace

void MediaCollectionRegistry::init() {
    instance_slot() = std::shared_ptr<MediaCollectionRegistry>(new MediaCollectionRegistry());
}

void MediaCollectionRegistry::terminate() {}

std::shared_ptr<MediaCollectionRegistry> MediaCollectionRegistry::get_instance() {
    return instance_slot();
}

void MediaCollectionRegistry::register_collection(const std::shared_ptr<MediaSourceCollection> &collection) {
    CHECK_OR_RETURN(collection != nullptr);
    all_.push_back(collection);
    by_typename_[collection->get_typename()] = collection;
}

std::optional<std::string> MediaCollectionRegistry::get_typename_from_source_id(const std::string &source_id) {
    if (g_str_has_prefix(source_id.c_str(), "thumb"))
        return std::string("thumb");
    size_t dash = source_id.find('-');
    if (dash == std::string::npos || source_id.find('-', dash + 1) != std::string::npos) {
        LOG_CRITICAL("source id '%s' fails the check components.length == 2", source_id.c_str());
        return std::nullopt;
    }
    return source_id.substr(0, dash);
}

std::shared_ptr<MediaSource> MediaCollectionRegistry::fetch_media(const std::string &source_id) const {
    std::optional<std::string> type_name = get_typename_from_source_id(source_id);
    if (!type_name)
        return nullptr;
    auto it = by_typename_.find(*type_name);
    if (it == by_typename_.end()) {
        LOG_CRITICAL("source id '%s' has unrecognized media type '%s'", source_id.c_str(), type_name->c_str());
        return nullptr;
    }
    return it->second->fetch_by_source_id(source_id);
}

bool MediaCollectionRegistry::is_valid_source_id(const char *source_id) {
    if (source_id == nullptr || source_id[0] == '\0')
        return false;
    return g_str_has_prefix(source_id, "thumb") || g_str_has_prefix(source_id, "video-");
}
