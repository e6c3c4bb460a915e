// The directory monitor of the library folder and the pool that holds the
// process's current one.
//
// The pool installs a monitor, announces it and starts its discovery after the
// delay given. When discovery starts the monitor makes one media monitor per
// registered media collection and routes every file event to them, except for
// the files on the process-wide blacklist, which the program itself is writing.
// The reconciliation after discovery and the automatic import are not built yet:
// an unknown file seen at run time is left alone.
#pragma once

#include <giomm/file.h>
#include <sigc++/sigc++.h>

#include <memory>
#include <vector>

#include "DirectoryMonitor.h"

class MediaMonitor;
class Workers;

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

    // The media monitors, in registration order of their collections; empty
    // until discovery starts.
    const std::vector<std::shared_ptr<MediaMonitor>> &get_media_monitors() const { return media_monitors_; }
    // The media monitor whose collection holds the medium's kind; a fatal internal
    // error when there is none.
    std::shared_ptr<MediaMonitor> get_monitor_for_monitorable(const std::shared_ptr<Monitorable> &monitorable) const;
    // True when a registered media collection recognises the file.
    static bool is_supported_filetype(const Glib::RefPtr<Gio::File> &file);

    void notify_discovery_started() override;
    void notify_file_created(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &info) override;
    void notify_file_moved(const Glib::RefPtr<Gio::File> &old_file, const Glib::RefPtr<Gio::File> &new_file,
                           const Glib::RefPtr<Gio::FileInfo> &new_info) override;
    void notify_file_altered(const Glib::RefPtr<Gio::File> &file) override;
    void notify_file_alteration_completed(const Glib::RefPtr<Gio::File> &file,
                                          const Glib::RefPtr<Gio::FileInfo> &info) override;
    void notify_file_attributes_altered(const Glib::RefPtr<Gio::File> &file) override;
    void notify_file_deleted(const Glib::RefPtr<Gio::File> &file) override;
    // Cancels the monitor's jobs, closes the media monitors, then the folder watch.
    void close() override;

    // The progress of automatic imports and library updates. Neither runs yet:
    // nothing emits them.
    sigc::signal<void()> &signal_auto_import_preparing() { return auto_import_preparing_; }
    sigc::signal<void(uint64_t, uint64_t)> &signal_auto_import_progress() { return auto_import_progress_; }
    sigc::signal<void(int, int)> &signal_auto_update_progress() { return auto_update_progress_; }

private:
    LibraryMonitor(const Glib::RefPtr<Gio::File> &root, bool recurse, bool monitoring);

    template <typename Offer> bool route(Offer offer) const;
    // A file that no medium claims. Automatic import is not built yet: nothing.
    void runtime_unknown_file_discovered(const Glib::RefPtr<Gio::File> &file);
    // Moves the old file's tombstone to the new file; false when it has none.
    bool follow_tombstone(const Glib::RefPtr<Gio::File> &old_file, const Glib::RefPtr<Gio::File> &new_file);
    // Drops the file from the pending automatic imports (none are kept yet).
    void remove_queued_import(const Glib::RefPtr<Gio::File> &file);
    void on_runtime_find_move_completed(const Glib::RefPtr<Gio::File> &file, const std::shared_ptr<Monitorable> &match,
                                        const std::string &error);

    std::shared_ptr<Workers> workers_;
    Glib::RefPtr<Gio::Cancellable> cancellable_;
    std::vector<std::shared_ptr<MediaMonitor>> media_monitors_;
    sigc::signal<void()> auto_import_preparing_;
    sigc::signal<void(uint64_t, uint64_t)> auto_import_progress_;
    sigc::signal<void(int, int)> auto_update_progress_;
};

class LibraryMonitorPool {
public:
    // Made on the first call, never destroyed.
    static LibraryMonitorPool *get_instance();
    // Start-up and shut-down with the library: init does nothing; terminate closes
    // the current monitor (announcing it destroyed) and stops a pending start.
    static void init();
    static void terminate();

    // The current monitor, or nullptr.
    std::shared_ptr<LibraryMonitor> get_monitor() const { return monitor_; }
    // Closes the current monitor (announcing it destroyed), installs the new one
    // and announces it. With a start delay above 0 and no start pending, the
    // monitor installed when the delay has passed starts its discovery; a start
    // already pending is kept and starts whichever monitor is installed then.
    void replace(const std::shared_ptr<LibraryMonitor> &monitor, int start_msec);
    // The discovery delay recorded for the current monitor, 0 for none.
    int get_start_msec() const { return start_msec_; }
    bool has_pending_start() const { return start_timer_ != 0; }

    sigc::signal<void(const std::shared_ptr<LibraryMonitor> &)> &signal_monitor_installed() {
        return monitor_installed_;
    }

    sigc::signal<void(const std::shared_ptr<LibraryMonitor> &)> &signal_monitor_destroyed() {
        return monitor_destroyed_;
    }

private:
    LibraryMonitorPool() = default;
    void close();
    static gboolean on_start_timer(gpointer data);

    std::shared_ptr<LibraryMonitor> monitor_;
    int start_msec_ = 0;
    unsigned start_timer_ = 0;
    sigc::signal<void(const std::shared_ptr<LibraryMonitor> &)> monitor_installed_;
    sigc::signal<void(const std::shared_ptr<LibraryMonitor> &)> monitor_destroyed_;
};
