#include "plugins/ViewInterfaces.h"

#include <utility>

#include "Debug.h"

namespace VespViewsSearchCapabilitiesNames {

const char *nick(VespViewsSearchCapabilities value) {
    switch (value) {
    case VespViewsSearchCapabilities::NONE:
        return "none";
    case VespViewsSearchCapabilities::TEXT:
        return "text";
    case VespViewsSearchCapabilities::FLAG:
        return "flag";
    case VespViewsSearchCapabilities::MEDIA:
        return "media";
    case VespViewsSearchCapabilities::RATING:
        return "rating";
    case VespViewsSearchCapabilities::ALL:
        return "all";
    }
    return nullptr;
}

} // namespace VespViewsSearchCapabilitiesNames

std::shared_ptr<VespViewsPersonSummary> VespViewsPersonSummary::create(int64_t id,
                                                                       const std::optional<std::string> &name,
                                                                       int64_t cover_face_id, int32_t face_count) {
    return std::shared_ptr<VespViewsPersonSummary>(new VespViewsPersonSummary(id, name, cover_face_id, face_count));
}

VespViewsPersonSummary::VespViewsPersonSummary(int64_t id, std::optional<std::string> name, int64_t cover_face_id,
                                               int32_t face_count)
    : id_(id), name_(std::move(name)), cover_face_id_(cover_face_id), face_count_(face_count) {}

VespViewsPersonSummary::~VespViewsPersonSummary() = default;

std::shared_ptr<VespViewsDuplicatePhoto> VespViewsDuplicatePhoto::create(int64_t id,
                                                                         const std::optional<std::string> &title,
                                                                         const char *path, int64_t filesize,
                                                                         int64_t time_created) {
    CHECK_OR_RETURN_VAL(path != NULL, nullptr);
    return std::shared_ptr<VespViewsDuplicatePhoto>(
        new VespViewsDuplicatePhoto(id, title, path, filesize, time_created));
}

VespViewsDuplicatePhoto::VespViewsDuplicatePhoto(int64_t id, std::optional<std::string> title, std::string path,
                                                 int64_t filesize, int64_t time_created)
    : id_(id), title_(std::move(title)), path_(std::move(path)), filesize_(filesize), time_created_(time_created) {}

VespViewsDuplicatePhoto::~VespViewsDuplicatePhoto() = default;

std::shared_ptr<VespViewsUndatedPhoto> VespViewsUndatedPhoto::create(int64_t id,
                                                                     const std::optional<std::string> &title,
                                                                     const char *path, int64_t file_timestamp) {
    CHECK_OR_RETURN_VAL(path != NULL, nullptr);
    return std::shared_ptr<VespViewsUndatedPhoto>(new VespViewsUndatedPhoto(id, title, path, file_timestamp));
}

VespViewsUndatedPhoto::VespViewsUndatedPhoto(int64_t id, std::optional<std::string> title, std::string path,
                                             int64_t file_timestamp)
    : id_(id), title_(std::move(title)), path_(std::move(path)), file_timestamp_(file_timestamp) {}

VespViewsUndatedPhoto::~VespViewsUndatedPhoto() = default;

std::shared_ptr<VespViewsDuplicateGroup> VespViewsDuplicateGroup::create(const char *kind, const char *hash,
                                                                         const VespViewsDuplicatePhotos &photos) {
    CHECK_OR_RETURN_VAL(kind != NULL, nullptr);
    CHECK_OR_RETURN_VAL(hash != NULL, nullptr);
    return std::shared_ptr<VespViewsDuplicateGroup>(new VespViewsDuplicateGroup(kind, hash, photos));
}

VespViewsDuplicateGroup::VespViewsDuplicateGroup(std::string kind, std::string hash, VespViewsDuplicatePhotos photos)
    : kind_(std::move(kind)), hash_(std::move(hash)), photos_(std::move(photos)) {}

VespViewsDuplicateGroup::~VespViewsDuplicateGroup() = default;

// The one home of each interface's virtual table and type information.
VespViewsHostInterface::~VespViewsHostInterface() = default;
VespViewsDescriptor::~VespViewsDescriptor() = default;
