#include "LibraryMonitor.h"

#include <mutex>
#include <unordered_set>

#include "Debug.h"
#include "MediaDataRepresentation.h"

namespace {

struct Blacklist {
    std::recursive_mutex mutex;
    std::unordered_set<Glib::RefPtr<Gio::File>, FileHash, FileEqual> files;
};

// Made on first use, never destroyed: writers on worker threads may still reach
// it while the program ends.
Blacklist &blacklist() {
    static auto *instance = new Blacklist();
    return *instance;
}

} // namespace

std::shared_ptr<LibraryMonitor> LibraryMonitor::create(const Glib::RefPtr<Gio::File> &root, bool recurse,
                                                       bool monitoring) {
    CHECK_OR_RETURN_VAL(root, nullptr);
    return std::shared_ptr<LibraryMonitor>(new LibraryMonitor(root, recurse, monitoring));
}

LibraryMonitor::~LibraryMonitor() = default;

void LibraryMonitor::blacklist_file(const Glib::RefPtr<Gio::File> &file, const char *reason) {
    CHECK_OR_RETURN(file);
    (void)reason;
    std::lock_guard<std::recursive_mutex> lock(blacklist().mutex);
    blacklist().files.insert(file);
}

void LibraryMonitor::unblacklist_file(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN(file);
    std::lock_guard<std::recursive_mutex> lock(blacklist().mutex);
    blacklist().files.erase(file);
}

bool LibraryMonitor::is_blacklisted(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, false);
    std::lock_guard<std::recursive_mutex> lock(blacklist().mutex);
    return blacklist().files.count(file) != 0;
}

void LibraryMonitorPool::init() {}

void LibraryMonitorPool::terminate() {}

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
