// The media monitor of the library's videos, which reconciles video_global with
// the files on disk.
//
// Only the type stands here so far: it watches nothing yet.
#pragma once

#include <giomm/cancellable.h>

#include <memory>

#include "MediaMonitor.h"

class VideoMonitor : public MediaMonitor {
public:
    // A monitor over video_global.
    static std::shared_ptr<VideoMonitor> create(const Glib::RefPtr<Gio::Cancellable> &cancellable);
    ~VideoMonitor() override;

private:
    explicit VideoMonitor(const Glib::RefPtr<Gio::Cancellable> &cancellable);
};
