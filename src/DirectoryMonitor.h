// Watching a folder tree. A monitor discovers, once and asynchronously, every
// folder and regular file below its root and announces each; afterwards it turns
// the change events of one GIO directory monitor per watched folder into
// higher-level notifications: a file or folder was created, moved, altered,
// finished being altered, had its attributes altered or was deleted, and the root
// itself moved or vanished. Raw events pass through one first-in, first-out queue
// per monitor, so that they leave in arrival order once their file information
// has arrived, and a deletion followed within 500 ms by the creation of the same
// file (by file id, else by size and whole-second modification time) becomes a
// move.
//
// Every notification is a virtual operation whose base behaviour emits the signal
// of the same meaning, so that a subclass (the library monitor) can intercept it.
// Everything runs on the main loop.
#pragma once

#include <gio/gio.h>
#include <giomm/cancellable.h>
#include <giomm/file.h>
#include <giomm/fileinfo.h>
#include <giomm/filemonitor.h>
#include <sigc++/sigc++.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "MediaDataRepresentation.h"

using FileList = std::vector<Glib::RefPtr<Gio::File>>;
using FileSet = std::unordered_set<Glib::RefPtr<Gio::File>, FileHash, FileEqual>;

// What a monitor knows about files: file → information, file id → file, an
// index from (size, whole seconds of the modification time) to the known files of
// that size and second, so that a created file finds its possible old self without
// walking every known file, and one from each folder to its known children, so
// that a folder that goes or moves lists its contents without that walk either.
class DirectoryMonitorFileInfoMap {
public:
    struct Normalized {
        Glib::RefPtr<Gio::File> file;
        std::string id;
    };

    // The file the id map holds for the information's id (the given or the stored
    // one), else the given file; none when there is no information or no id.
    std::optional<Normalized> normalize_file(const Glib::RefPtr<Gio::File> &file,
                                             const Glib::RefPtr<Gio::FileInfo> &info) const;
    bool update(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &info);
    bool remove(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &info = {});
    std::optional<std::string> get_id(const Glib::RefPtr<Gio::File> &file,
                                      const Glib::RefPtr<Gio::FileInfo> &info = {}) const;
    // The stored information of exactly that file, or null.
    Glib::RefPtr<Gio::FileInfo> get_info(const Glib::RefPtr<Gio::File> &file) const;
    bool contains(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &info = {}) const;
    // The known regular files and folders directly in the folder; how many.
    int get_children(const Glib::RefPtr<Gio::File> &dir, FileList &files, FileList &dirs) const;
    // The known file with the information's id; when no known file has it, a known
    // file of the same size whose modification time has the same whole seconds.
    Glib::RefPtr<Gio::File> find_match(const Glib::RefPtr<Gio::FileInfo> &info) const;
    FileSet get_all() const;
    size_t size() const { return info_map_.size(); }

private:
    struct BackingKey {
        uint64_t size;
        uint64_t seconds;
        bool operator==(const BackingKey &other) const { return size == other.size && seconds == other.seconds; }
    };
    struct BackingKeyHash {
        size_t operator()(const BackingKey &key) const {
            return std::hash<uint64_t>()(key.size * 1000003u ^ key.seconds);
        }
    };
    static BackingKey backing_key(const Glib::RefPtr<Gio::FileInfo> &info);
    void erase_info(const Glib::RefPtr<Gio::File> &file);
    static std::string folder_key(const Glib::RefPtr<Gio::File> &dir);
    static std::optional<std::string> parent_key(const Glib::RefPtr<Gio::File> &file);

    std::unordered_map<Glib::RefPtr<Gio::File>, Glib::RefPtr<Gio::FileInfo>, FileHash, FileEqual> info_map_;
    std::unordered_map<std::string, Glib::RefPtr<Gio::File>> id_map_;
    std::unordered_map<BackingKey, FileSet, BackingKeyHash> by_backing_;
    // Keyed by the folder's path (its URI when it has none): a file's folder path
    // comes from the file's own path without making the folder's file object.
    std::unordered_map<std::string, FileSet> by_parent_;
};

class DirectoryMonitor : public std::enable_shared_from_this<DirectoryMonitor> {
public:
    enum class FType { REGULAR, DIRECTORY, UNSUPPORTED };

    // Every query of file information asks for these attributes.
    static constexpr const char SUPPLIED_ATTRIBUTES[] = "standard::*,time::*,id::file,id::filesystem,etag::value";
    // Priority of the asynchronous queries and of the idle spacing of announcements.
    static constexpr int DEFAULT_PRIORITY = 300;
    // Entries an exploration asks of a folder's enumeration at a time.
    static constexpr int ENTRIES_PER_REQUEST = 10;
    // Explorations in flight above which a parent waits for each child.
    static constexpr int MAX_EXPLORATION_DIRS = 5;
    // Folders whose listing discovery reads ahead of their exploration, at most.
    static constexpr int MAX_READ_AHEADS = 16;

    // recurse: the folders below the root too; monitoring: GIO monitors at all.
    static std::shared_ptr<DirectoryMonitor> create(const Glib::RefPtr<Gio::File> &root, bool recurse, bool monitoring);
    virtual ~DirectoryMonitor();
    DirectoryMonitor(const DirectoryMonitor &) = delete;
    DirectoryMonitor &operator=(const DirectoryMonitor &) = delete;

    static FType get_ftype(const Glib::RefPtr<Gio::FileInfo> &info);
    // Not a link, or a link to a folder.
    static bool is_file_symlink_supported(const Glib::RefPtr<Gio::FileInfo> &info);

    // Starts the one discovery of the tree; the caller does not wait.
    void start_discovery();

    // The root folder watched, replaced when the root moves.
    const Glib::RefPtr<Gio::File> &get_root() const { return root_; }
    // True when the file lies below the root (the root is not below itself).
    bool is_in_root(const Glib::RefPtr<Gio::File> &file) const;
    bool is_recursive() const { return recurse_; }
    bool is_monitoring() const { return monitoring_; }
    bool has_started() const { return started_; }
    // The known information of the file, or null.
    Glib::RefPtr<Gio::FileInfo> get_file_info(const Glib::RefPtr<Gio::File> &file) const;
    // Every known file and folder.
    FileSet get_files() const;
    // The known information; else that of the known file with the file's id (asked
    // of the disk), or null.
    Glib::RefPtr<Gio::FileInfo> query_file_info(const Glib::RefPtr<Gio::File> &file);
    // How many folders are watched by a GIO monitor.
    size_t get_watched_count() const { return file_monitors_.size(); }
    // Whether the folder (by its known id) is watched.
    bool is_watched(const Glib::RefPtr<Gio::File> &dir) const;

    // Notifications; each base behaviour emits its signal.
    virtual void notify_root_deleted(const Glib::RefPtr<Gio::File> &root);
    virtual void notify_root_moved(const Glib::RefPtr<Gio::File> &old_root, const Glib::RefPtr<Gio::File> &new_root,
                                   const Glib::RefPtr<Gio::FileInfo> &new_root_info);
    virtual void notify_discovery_started();
    virtual void internal_notify_file_discovered(const Glib::RefPtr<Gio::File> &file,
                                                 const Glib::RefPtr<Gio::FileInfo> &info);
    virtual void notify_file_discovered(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &info);
    virtual void internal_notify_directory_discovered(const Glib::RefPtr<Gio::File> &dir,
                                                      const Glib::RefPtr<Gio::FileInfo> &info);
    virtual void notify_directory_discovered(const Glib::RefPtr<Gio::File> &dir,
                                             const Glib::RefPtr<Gio::FileInfo> &info);
    virtual void notify_discovery_failed(const std::string &reason);
    virtual void notify_discovery_completed();
    virtual void notify_file_created(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &info);
    virtual void notify_file_moved(const Glib::RefPtr<Gio::File> &old_file, const Glib::RefPtr<Gio::File> &new_file,
                                   const Glib::RefPtr<Gio::FileInfo> &new_info);
    virtual void notify_file_altered(const Glib::RefPtr<Gio::File> &file);
    virtual void notify_file_alteration_completed(const Glib::RefPtr<Gio::File> &file,
                                                  const Glib::RefPtr<Gio::FileInfo> &info);
    virtual void notify_file_attributes_altered(const Glib::RefPtr<Gio::File> &file);
    virtual void notify_file_deleted(const Glib::RefPtr<Gio::File> &file);
    virtual void notify_directory_created(const Glib::RefPtr<Gio::File> &dir, const Glib::RefPtr<Gio::FileInfo> &info);
    virtual void notify_directory_moved(const Glib::RefPtr<Gio::File> &old_dir, const Glib::RefPtr<Gio::File> &new_dir,
                                        const Glib::RefPtr<Gio::FileInfo> &new_info);
    virtual void notify_directory_altered(const Glib::RefPtr<Gio::File> &dir);
    virtual void notify_directory_alteration_completed(const Glib::RefPtr<Gio::File> &dir,
                                                       const Glib::RefPtr<Gio::FileInfo> &info);
    virtual void notify_directory_attributes_altered(const Glib::RefPtr<Gio::File> &dir);
    virtual void notify_directory_deleted(const Glib::RefPtr<Gio::File> &dir);
    virtual void notify_closed();
    // Cancels every pending query and enumeration and stops every GIO monitor; the
    // known files stay.
    virtual void close();

    // Internal notifications: each keeps the known files current first.
    void internal_notify_file_created(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &info);
    void internal_notify_file_moved(const Glib::RefPtr<Gio::File> &old_file, const Glib::RefPtr<Gio::File> &new_file,
                                    const Glib::RefPtr<Gio::FileInfo> &new_info);
    void internal_notify_file_alteration_completed(const Glib::RefPtr<Gio::File> &file,
                                                   const Glib::RefPtr<Gio::FileInfo> &info);
    void internal_notify_file_deleted(const Glib::RefPtr<Gio::File> &file);
    void internal_notify_directory_created(const Glib::RefPtr<Gio::File> &dir, const Glib::RefPtr<Gio::FileInfo> &info);
    void internal_notify_directory_alteration_completed(const Glib::RefPtr<Gio::File> &dir,
                                                        const Glib::RefPtr<Gio::FileInfo> &info);
    void internal_notify_directory_deleted(const Glib::RefPtr<Gio::File> &dir);
    void internal_notify_directory_moved(const Glib::RefPtr<Gio::File> &old_dir,
                                         const Glib::RefPtr<Gio::FileInfo> &old_info,
                                         const Glib::RefPtr<Gio::File> &new_dir,
                                         const Glib::RefPtr<Gio::FileInfo> &new_info);

    // The entry point of every GIO monitor's change signal.
    void on_monitor_notification(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::File> &other_file,
                                 GFileMonitorEvent event);
    // The deletion timer's step: releases deletions older than 500 ms; false once
    // no deletion is queued.
    bool check_for_expired_delete_events();

    using FileSignal = sigc::signal<void(const Glib::RefPtr<Gio::File> &)>;
    using FileInfoSignal = sigc::signal<void(const Glib::RefPtr<Gio::File> &, const Glib::RefPtr<Gio::FileInfo> &)>;
    using MoveSignal = sigc::signal<void(const Glib::RefPtr<Gio::File> &, const Glib::RefPtr<Gio::File> &,
                                         const Glib::RefPtr<Gio::FileInfo> &)>;

    MoveSignal &signal_root_moved() { return root_moved_; }
    FileSignal &signal_root_deleted() { return root_deleted_; }
    sigc::signal<void()> &signal_discovery_started() { return discovery_started_; }
    FileInfoSignal &signal_file_discovered() { return file_discovered_; }
    FileInfoSignal &signal_directory_discovered() { return directory_discovered_; }
    sigc::signal<void(const std::string &)> &signal_discovery_failed() { return discovery_failed_; }
    sigc::signal<void()> &signal_discovery_completed() { return discovery_completed_; }
    FileInfoSignal &signal_file_created() { return file_created_; }
    MoveSignal &signal_file_moved() { return file_moved_; }
    FileSignal &signal_file_altered() { return file_altered_; }
    FileInfoSignal &signal_file_alteration_completed() { return file_alteration_completed_; }
    FileSignal &signal_file_attributes_altered() { return file_attributes_altered_; }
    FileSignal &signal_file_deleted() { return file_deleted_; }
    FileInfoSignal &signal_directory_created() { return directory_created_; }
    MoveSignal &signal_directory_moved() { return directory_moved_; }
    FileSignal &signal_directory_altered() { return directory_altered_; }
    FileInfoSignal &signal_directory_alteration_completed() { return directory_alteration_completed_; }
    FileSignal &signal_directory_attributes_altered() { return directory_attributes_altered_; }
    FileSignal &signal_directory_deleted() { return directory_deleted_; }
    sigc::signal<void()> &signal_closed() { return closed_; }

protected:
    DirectoryMonitor(Glib::RefPtr<Gio::File> root, bool recurse, bool monitoring);

    // The trace hook of the monitor: takes a text and writes nothing.
    static void mdbg(const std::string &text) { (void)text; }

private:
    struct QueueElement;
    struct Exploration;
    struct ReadAhead;

    void explore_async(const Glib::RefPtr<Gio::File> &dir, const Glib::RefPtr<Gio::FileInfo> &info, bool in_discovery,
                       std::function<void()> done);
    void explore_directory_completed(bool in_discovery);
    // Discovery reads the listings of folders it will explore ahead of their
    // exploration (those listed first are explored first).
    void queue_read_aheads(const FileList &dirs);
    void start_read_aheads();
    // The listing read ahead for the folder, taken out of the read-ahead; nullptr
    // when there is none.
    std::shared_ptr<ReadAhead> take_read_ahead(const Glib::RefPtr<Gio::File> &dir);
    void clear_read_aheads();
    void add_monitor(const Glib::RefPtr<Gio::File> &dir, const Glib::RefPtr<Gio::FileInfo> &info);
    void remove_monitor(const Glib::RefPtr<Gio::File> &dir, const Glib::RefPtr<Gio::FileInfo> &info);
    void async_notify_directory_deleted(const Glib::RefPtr<Gio::File> &dir, std::function<void()> done);
    void async_internal_notify_directory_moved(const Glib::RefPtr<Gio::File> &old_dir,
                                               const Glib::RefPtr<Gio::FileInfo> &old_info,
                                               const Glib::RefPtr<Gio::File> &new_dir,
                                               const Glib::RefPtr<Gio::FileInfo> &new_info, std::function<void()> done);
    void internal_notify_root_moved(const Glib::RefPtr<Gio::File> &old_root, const Glib::RefPtr<Gio::File> &new_root,
                                    const Glib::RefPtr<Gio::FileInfo> &new_root_info);

    void query_element_info(const std::shared_ptr<QueueElement> &element, const Glib::RefPtr<Gio::File> &file);
    void process_query_queue(const std::shared_ptr<QueueElement> &element);
    void on_monitor_notification_ready(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::File> &other_file,
                                       const Glib::RefPtr<Gio::FileInfo> &info, GFileMonitorEvent event);

    struct Watch {
        Glib::RefPtr<Gio::FileMonitor> monitor;
        sigc::connection connection;
    };

    Glib::RefPtr<Gio::File> root_;
    bool recurse_;
    bool monitoring_;
    std::unordered_map<std::string, Watch> file_monitors_;
    std::list<std::shared_ptr<QueueElement>> queue_;
    sigc::connection delete_timer_;
    DirectoryMonitorFileInfoMap files_;
    // The folders whose deletion is being announced.
    FileSet deleting_;
    // The old names of the folders whose move is being announced.
    FileSet moving_;
    Glib::RefPtr<Gio::Cancellable> cancellable_;
    int outstanding_exploration_dirs_ = 0;
    std::unordered_map<Glib::RefPtr<Gio::File>, std::shared_ptr<ReadAhead>, FileHash, FileEqual> read_aheads_;
    std::list<Glib::RefPtr<Gio::File>> read_ahead_queue_;
    // The folders of the queue still to be read ahead (a folder whose exploration
    // lists it first leaves the set).
    FileSet read_ahead_queued_;
    bool started_ = false;

    MoveSignal root_moved_;
    FileSignal root_deleted_;
    sigc::signal<void()> discovery_started_;
    FileInfoSignal file_discovered_;
    FileInfoSignal directory_discovered_;
    sigc::signal<void(const std::string &)> discovery_failed_;
    sigc::signal<void()> discovery_completed_;
    FileInfoSignal file_created_;
    MoveSignal file_moved_;
    FileSignal file_altered_;
    FileInfoSignal file_alteration_completed_;
    FileSignal file_attributes_altered_;
    FileSignal file_deleted_;
    FileInfoSignal directory_created_;
    MoveSignal directory_moved_;
    FileSignal directory_altered_;
    FileInfoSignal directory_alteration_completed_;
    FileSignal directory_attributes_altered_;
    FileSignal directory_deleted_;
    sigc::signal<void()> closed_;
};
