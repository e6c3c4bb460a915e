#include "LibraryMonitor.h"

#include "Debug.h"

std::shared_ptr<LibraryMonitor> LibraryMonitor::create(const Glib::RefPtr<Gio::File> &root, bool recurse,
                                                       bool monitoring) {
    CHECK_OR_RETURN_VAL(root, nullptr);
    return std::shared_ptr<LibraryMonitor>(new LibraryMonitor(root, recurse, monitoring));
}

LibraryMonitor::~LibraryMonitor() = default;

LibraryMonitorPool *LibraryMonitorPool::get_instance() {
    static auto *instance = new LibraryMonitorPool();
    return instance;
}

void LibraryMonitorPool::replace(const std::shared_ptr<LibraryMonitor> &monitor, int start_msec) {
    CHECK_OR_RETURN(monitor != nullptr);
    if (monitor_)
        monitor_->close();
    monitor_ = monitor;
    start_msec_ = start_msec > 0 ? start_msec : 0;
    monitor_installed_.emit(monitor_);
}
