#include "VideoMonitor.h"

#include "VideoSupport.h"

VideoMonitor::VideoMonitor(const Glib::RefPtr<Gio::Cancellable> &cancellable)
    : MediaMonitor(video_global, cancellable) {}

VideoMonitor::~VideoMonitor() = default;

std::shared_ptr<VideoMonitor> VideoMonitor::create(const Glib::RefPtr<Gio::Cancellable> &cancellable) {
    return std::shared_ptr<VideoMonitor>(new VideoMonitor(cancellable));
}
