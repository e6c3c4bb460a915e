/*
 * Forwards a container's membership calls to its one view set, members_, so attaching, counting
 * and mirroring all work on the same views.
 */
#include "MediaMembers.h"

#include <utility>

#include "Debug.h"

void MediaMembers::attach(const std::shared_ptr<MediaSource> &media) {
    members_.attach(media);
}

void MediaMembers::attach_many(const MediaSourceList &media) {
    members_.attach_many(media);
}

bool MediaMembers::detach(const std::shared_ptr<MediaSource> &media) {
    return members_.detach(media);
}

int MediaMembers::detach_many(const MediaSourceList &media) {
    return members_.detach_many(media);
}

bool MediaMembers::contains(const std::shared_ptr<MediaSource> &media) const {
    return members_.contains(media);
}

int MediaMembers::get_sources_count() const {
    return members_.get_count();
}

MediaSourceList MediaMembers::get_sources() const {
    return members_.get_sources();
}

// Hands over the views, not the sources, and moves view_constructor on into mirror. A null view
// ends the call before anything is mirrored.
void MediaMembers::mirror_sources(const std::shared_ptr<ViewCollection> &view, ViewFactory view_constructor) {
    CHECK_OR_RETURN(view != nullptr);
    view->mirror(members_.get_views(), std::move(view_constructor));
}
