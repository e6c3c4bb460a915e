#include "DirectoryMonitor.h"

DirectoryMonitor::DirectoryMonitor(Glib::RefPtr<Gio::File> root, bool recurse, bool monitoring)
    : root_(std::move(root)), recurse_(recurse), monitoring_(monitoring) {}

DirectoryMonitor::~DirectoryMonitor() = default;

void DirectoryMonitor::close() {}
