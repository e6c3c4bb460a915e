#include "DirectoryMonitor.h"

#include "Debug.h"

DirectoryMonitor::DirectoryMonitor(Glib::RefPtr<Gio::File> root, bool recurse, bool monitoring)
    : root_(std::move(root)), recurse_(recurse), monitoring_(monitoring) {}

std::shared_ptr<DirectoryMonitor> DirectoryMonitor::create(const Glib::RefPtr<Gio::File> &root, bool recurse,
                                                           bool monitoring) {
    CHECK_OR_RETURN_VAL(root, nullptr);
    return std::shared_ptr<DirectoryMonitor>(new DirectoryMonitor(root, recurse, monitoring));
}

DirectoryMonitor::~DirectoryMonitor() = default;

void DirectoryMonitor::close() {}
