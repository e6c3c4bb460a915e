// The directory monitor of the library folder and the pool that holds the
// process's current one.
//
// The pool installs a monitor, announces it and starts its discovery after the
// delay given. When discovery starts the monitor makes one media monitor per
// registered media collection and lets them claim every discovered file. Once
// discovery is complete it looks, by checksum, among the media whose file is
// missing for the ones whose file was moved while the program was not running,
// then checks every medium against the disk (online or offline, changed files),
// scans the tombstones, and hands the files no medium owns to the automatic
// import. Afterwards it routes every file event to the media monitors, except for
// the files on the process-wide blacklist, which the program itself is writing.
//
// With the auto-import setting on, files in the library folder that no medium
// owns are imported where they lie, at most one import every 3 seconds, in an
// import roll shared by imports less than 300 seconds apart; duplicates of media
// already in the library get a tombstone.
#pragma once

#include <giomm/file.h>
#include <sigc++/sigc++.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "DirectoryMonitor.h"

class BatchImport;
class BatchImportRoll;
class ImportManifest;
class LibraryMonitorFindMoveJob;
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

    // The key of the auto-import setting.
    static constexpr const char AUTO_IMPORT_KEY[] = "/apps/orvantello/preferences/files/auto_import";
    static constexpr unsigned FLUSH_IMPORT_QUEUE_MSEC = 3000;
    // Imports less than this many seconds apart share their import roll.
    static constexpr int64_t IMPORT_ROLL_QUIET_SEC = 299;
    static constexpr int MAX_VERIFY_EXISTENCE_OPERATIONS = 5;

    // The clock of the import roll's rule, in whole seconds; tests replace it.
    using Clock = std::function<int64_t()>;
    void set_clock(Clock clock) { now_sec_ = std::move(clock); }

    bool is_auto_import() const { return auto_import_; }
    // True once the discovery stage is complete and every verification is done.
    bool is_reconciled() const { return stage_completed_ && verify_queue_.empty() && verifications_running_ == 0; }
    // The files waiting for the next automatic import, and those handed to one.
    const FileSet &get_pending_imports() const { return pending_imports_; }
    const FileSet &get_imports_in_flight() const { return imports_in_flight_; }
    // The import roll of the last automatic import, or nullptr.
    const std::shared_ptr<BatchImportRoll> &get_import_roll() const { return import_roll_; }
    // One step of the 3-second flush timer; false once the token is cancelled.
    bool on_flush_import_queue();

    // (completed, total) of the checksum jobs, then of the verifications, after discovery.
    sigc::signal<void(int, int)> &signal_auto_update_progress() { return auto_update_progress_; }
    sigc::signal<void()> &signal_auto_import_preparing() { return auto_import_preparing_; }
    sigc::signal<void(uint64_t, uint64_t)> &signal_auto_import_progress() { return auto_import_progress_; }

    void notify_discovery_started() override;
    void notify_file_discovered(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &info) override;
    // Runs the reconciliation; the base (and the signal) comes when it is done.
    void notify_discovery_completed() override;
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

private:
    LibraryMonitor(const Glib::RefPtr<Gio::File> &root, bool recurse, bool monitoring);

    using MonitorableSet = std::unordered_set<std::shared_ptr<Monitorable>>;
    struct VerifyJob {
        std::shared_ptr<Monitorable> monitorable;
        std::shared_ptr<MediaMonitor> monitor;
    };
    struct Verification;

    template <typename Offer> bool route(Offer offer) const;
    // A file that no medium claims: queued for automatic import when that is on.
    void runtime_unknown_file_discovered(const Glib::RefPtr<Gio::File> &file);
    // Moves the old file's tombstone to the new file; false when it has none.
    bool follow_tombstone(const Glib::RefPtr<Gio::File> &old_file, const Glib::RefPtr<Gio::File> &new_file);
    void remove_queued_import(const Glib::RefPtr<Gio::File> &file);
    void on_runtime_find_move_completed(const Glib::RefPtr<Gio::File> &file, const std::shared_ptr<Monitorable> &match,
                                        const std::string &error);

    // ---- Reconciliation after discovery ----
    void add_to_discovered_list(size_t monitor_index, const std::shared_ptr<Monitorable> &monitorable);
    // One examined unknown file per main-loop turn; false when the walk is over.
    bool walk_unknown_files();
    void on_find_move_completed(const std::shared_ptr<LibraryMonitorFindMoveJob> &job);
    void report_checksum_job_completed();
    void discovery_stage_completed();
    void enqueue_verify_monitorable(const std::shared_ptr<Monitorable> &monitorable,
                                    const std::shared_ptr<MediaMonitor> &monitor);
    void execute_next_verify_job();
    void verify_next_file(const std::shared_ptr<Verification> &verification);
    void verify_file_known(const std::shared_ptr<Verification> &verification, const Glib::RefPtr<Gio::FileInfo> &info);
    void verification_done();
    // The idle step after the verifications done in the previous turn; false once
    // none is left to yield.
    bool on_verifications_yielded();

    // ---- Automatic import ----
    void enqueue_import(const Glib::RefPtr<Gio::File> &file);
    void enqueue_import_many(const std::vector<Glib::RefPtr<Gio::File>> &files);
    void schedule_next_batch_import();
    void on_import_complete(const std::shared_ptr<BatchImport> &batch_import,
                            const std::shared_ptr<ImportManifest> &manifest);
    void discard_current_batch_import();
    void on_config_bool_changed(const std::string &key, bool value);
    void cancel_batch_imports();
    void import_unrepresented_files();

    std::shared_ptr<Workers> workers_;
    Glib::RefPtr<Gio::Cancellable> cancellable_;
    std::vector<std::shared_ptr<MediaMonitor>> media_monitors_;

    // Between the start of discovery and the end of its stage.
    std::unique_ptr<FileSet> unknown_files_;
    std::vector<MonitorableSet> discovered_;
    std::vector<Glib::RefPtr<Gio::File>> walk_;
    size_t walk_next_ = 0;
    std::vector<Glib::RefPtr<Gio::File>> forget_;
    int checksums_completed_ = 0;
    int checksums_total_ = 0;
    bool stage_completed_ = false;

    std::deque<VerifyJob> verify_queue_;
    int verifications_running_ = 0;
    int verifications_completed_ = 0;
    int verifications_total_ = 0;
    // Verifications done and waiting for their turn to yield.
    int verifications_yielded_ = 0;
    sigc::connection verify_yield_;

    bool auto_import_ = false;
    FileSet pending_imports_;
    FileSet imports_in_flight_;
    std::vector<std::shared_ptr<BatchImport>> batch_imports_;
    std::shared_ptr<BatchImport> current_batch_import_;
    std::vector<sigc::connection> current_connections_;
    std::shared_ptr<BatchImportRoll> import_roll_;
    int64_t last_import_roll_use_ = 0;
    Clock now_sec_;
    sigc::connection flush_timer_;
    sigc::connection config_changed_;

    sigc::signal<void(int, int)> auto_update_progress_;
    sigc::signal<void()> auto_import_preparing_;
    sigc::signal<void(uint64_t, uint64_t)> auto_import_progress_;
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
