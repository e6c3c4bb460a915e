#include "MediaMonitor.h"

MediaMonitor::MediaMonitor(std::shared_ptr<MediaSourceCollection> collection,
                           Glib::RefPtr<Gio::Cancellable> cancellable)
    : collection_(std::move(collection)), cancellable_(std::move(cancellable)) {}

MediaMonitor::~MediaMonitor() = default;
