// The member calls an album and a tag share: both keep their photos and videos
// as one view set and attach, detach, count and mirror them the same way; what
// each does when its views change stays in the container itself.
#pragma once

#include <memory>
#include <string>

#include "MediaDataRepresentation.h"
#include "core/ViewCollection.h"

class MediaMembers {
public:
    void attach(const std::shared_ptr<MediaSource> &media);
    void attach_many(const MediaSourceList &media);
    bool detach(const std::shared_ptr<MediaSource> &media);
    int detach_many(const MediaSourceList &media);
    bool contains(const std::shared_ptr<MediaSource> &media) const;
    int get_sources_count() const;
    MediaSourceList get_sources() const;
    void mirror_sources(const std::shared_ptr<ViewCollection> &view, ViewFactory view_constructor);

protected:
    explicit MediaMembers(const std::string &name) : members_(name) {}
    ~MediaMembers() = default;
    MediaMembers(const MediaMembers &) = delete;
    MediaMembers &operator=(const MediaMembers &) = delete;

    MediaViewSet members_;
};
