// The directory monitor of the library folder and the pool that holds the
// process's current one.
//
// Only what the media collection registry and the photos rely on stands here so
// far: the pool installs a monitor, announces it and records the delay after
// which its discovery is to start, and the process-wide blacklist holds the files
// that the program itself is writing. Discovery and watching are not built yet,
// so nothing is started and no file event reaches the catalogue.
#pragma once

#include <giomm/file.h>
#include <sigc++/sigc++.h>

#include <memory>

#include "DirectoryMonitor.h"

class LibraryMonitor : public DirectoryMonitor {
public:
    // recurse: the whole folder tree; monitoring false: no watching while the
    // program runs.
    static std::shared_ptr<LibraryMonitor> create(const Glib::RefPtr<Gio::File> &root, bool recurse, bool monitoring);
    ~LibraryMonitor() override;

    // The files whose change events are ignored because the program writes them,
    // shared by every library monitor of the process and usable from any thread.
    // reason names the writer. Each blacklisting holds the file once more; each
    // release frees one hold 5000 ms after it reached the main loop, and the file
    // leaves with its last hold.
    static void blacklist_file(const Glib::RefPtr<Gio::File> &file, const char *reason);
    static void unblacklist_file(const Glib::RefPtr<Gio::File> &file);
    static bool is_blacklisted(const Glib::RefPtr<Gio::File> &file);

private:
    using DirectoryMonitor::DirectoryMonitor;
};

class LibraryMonitorPool {
public:
    // Made on the first call, never destroyed.
    static LibraryMonitorPool *get_instance();
    // Start-up and shut-down with the library. The pool of monitoring workers is
    // not built yet: these do nothing.
    static void init();
    static void terminate();

    // The current monitor, or nullptr.
    std::shared_ptr<LibraryMonitor> get_monitor() const { return monitor_; }
    // Closes the current monitor, installs the new one and announces it; a start
    // delay above 0 is recorded as the delay of its discovery.
    void replace(const std::shared_ptr<LibraryMonitor> &monitor, int start_msec);
    // The discovery delay recorded for the current monitor, 0 for none.
    int get_start_msec() const { return start_msec_; }

    sigc::signal<void(const std::shared_ptr<LibraryMonitor> &)> &signal_monitor_installed() {
        return monitor_installed_;
    }

private:
    LibraryMonitorPool() = default;

    std::shared_ptr<LibraryMonitor> monitor_;
    int start_msec_ = 0;
    sigc::signal<void(const std::shared_ptr<LibraryMonitor> &)> monitor_installed_;
};
