// The reconciler of one media collection with what is on disk. The library
// monitor asks each media monitor whether a changed file belongs to its media; the
// monitor that claims it records what must change in a pending record per medium,
// and a repeating timer writes every pending change in one transaction of the
// collection every 500 ms, at most about 100 operations per flush. A record whose
// master file is still being written waits until the writing is complete; a record
// with nothing left to do is dropped.
//
// A flush costs what it writes, not what is pending: it walks the pending map
// from its start only until it has the records the operation limit lets it
// write, and the records with nothing left to do are known without a walk, as
// each record tells its monitor when a change of it leaves it so.
#pragma once

#include <giomm/cancellable.h>
#include <giomm/file.h>
#include <giomm/fileinfo.h>
#include <sigc++/sigc++.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "MediaDataRepresentation.h"
#include "MediaInterfaces.h"

class DataSource;

// The answer to a file found during discovery.
enum class MediaMonitorDiscoveredFile : int32_t { REPRESENTED = 0, IGNORE = 1, UNKNOWN = 2 };

// The pending changes of one medium.
class MonitorableUpdates {
public:
    static std::shared_ptr<MonitorableUpdates> create(const std::shared_ptr<Monitorable> &monitorable);
    virtual ~MonitorableUpdates();
    MonitorableUpdates(const MonitorableUpdates &) = delete;
    MonitorableUpdates &operator=(const MonitorableUpdates &) = delete;

    const std::shared_ptr<Monitorable> &get_monitorable() const { return monitorable_; }

    virtual bool is_in_alteration() const;
    // A present file also marks the medium online.
    virtual void set_master_file(const Glib::RefPtr<Gio::File> &file);
    // True also marks the medium online.
    virtual void set_master_file_info_altered(bool altered);
    // Null also clears the altered flag.
    virtual void set_master_file_info(const Glib::RefPtr<Gio::FileInfo> &info);
    virtual void set_master_in_alteration(bool in_alteration);
    virtual void set_master_alterations_complete(const Glib::RefPtr<Gio::FileInfo> &info);
    // Drops the pending information and the alteration; the new master file stays.
    virtual void mark_offline();
    virtual void mark_online();
    virtual void reset_online_offline();
    virtual bool is_all_updated() const;

    const Glib::RefPtr<Gio::File> &get_master_file() const { return master_file_; }
    const Glib::RefPtr<Gio::FileInfo> &get_master_file_info() const { return master_file_info_; }
    bool is_master_file_info_altered() const { return master_file_info_altered_; }
    bool is_set_offline() const { return offline_; }
    bool is_set_online() const { return online_; }
    // True when the base process_updates writes something for the record (a new
    // master file, new file information, an online or offline mark), which counts
    // at least one operation.
    bool has_master_changes() const { return master_file_ || master_file_info_ || online_ || offline_; }
    // The pending new file of the medium's second backing file, if its kind has
    // one (none by default).
    virtual const Glib::RefPtr<Gio::File> &get_pending_second_file() const;
    // Whether the file is the record's pending new master file or its second one.
    bool has_pending_file(const Glib::RefPtr<Gio::File> &file) const;

protected:
    explicit MonitorableUpdates(std::shared_ptr<Monitorable> monitorable);
    // Every setter, of this class and of the kinds', ends with this: the monitor
    // holding the record learns whether it is left with nothing to do.
    void changed();

private:
    friend class MediaMonitor;

    // The monitor whose pending map holds the record, or none.
    MediaMonitor *holder_ = nullptr;
    // Whether the holder counts the record as having nothing left to do.
    bool idle_ = false;
    // The pending new files under which the holder has the record indexed.
    Glib::RefPtr<Gio::File> indexed_files_[2];
    std::shared_ptr<Monitorable> monitorable_;
    Glib::RefPtr<Gio::File> master_file_;
    bool master_file_info_altered_ = false;
    Glib::RefPtr<Gio::FileInfo> master_file_info_;
    bool master_in_alteration_ = false;
    bool online_ = false;
    bool offline_ = false;
};

class MediaMonitor : public std::enable_shared_from_this<MediaMonitor> {
public:
    using UpdatesList = std::vector<std::shared_ptr<MonitorableUpdates>>;

    // The flush interval and the operations after which a flush stops.
    static constexpr unsigned FLUSH_PENDING_UPDATES_MSEC = 500;
    static constexpr int MAX_OPERATIONS_PER_CYCLE = 100;

    virtual ~MediaMonitor();
    MediaMonitor(const MediaMonitor &) = delete;
    MediaMonitor &operator=(const MediaMonitor &) = delete;

    virtual std::shared_ptr<MediaSourceCollection> get_media_source_collection() const = 0;
    virtual void close();
    virtual std::string to_string() const;
    virtual std::shared_ptr<MonitorableUpdates> create_updates(const std::shared_ptr<Monitorable> &monitorable);
    // Drops the destroyed source's record.
    virtual void on_media_source_destroyed(const std::shared_ptr<DataSource> &source);
    virtual void notify_discovery_started();
    virtual MediaMonitorDiscoveredFile notify_file_discovered(const Glib::RefPtr<Gio::File> &file,
                                                              const Glib::RefPtr<Gio::FileInfo> &info,
                                                              std::shared_ptr<Monitorable> &monitorable) = 0;
    // The media that may own the unknown file; none when there are no candidates.
    virtual MediaSourceList candidates_for_unknown_file(const Glib::RefPtr<Gio::File> &file,
                                                        const Glib::RefPtr<Gio::FileInfo> &info,
                                                        MediaMonitorDiscoveredFile &result) = 0;
    // The files that belong to the medium besides the master (none by default).
    virtual std::vector<Glib::RefPtr<Gio::File>>
    get_auxilliary_backing_files(const std::shared_ptr<Monitorable> &monitorable);
    virtual void update_backing_file_info(const std::shared_ptr<Monitorable> &monitorable,
                                          const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &info);
    virtual void notify_discovery_completing();
    virtual bool is_file_represented(const Glib::RefPtr<Gio::File> &file) = 0;
    // Each true when the file belongs to this monitor's media (it claims the file).
    virtual bool notify_file_created(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &info) = 0;
    virtual bool notify_file_moved(const Glib::RefPtr<Gio::File> &old_file, const Glib::RefPtr<Gio::File> &new_file,
                                   const Glib::RefPtr<Gio::FileInfo> &new_info) = 0;
    virtual bool notify_file_altered(const Glib::RefPtr<Gio::File> &file) = 0;
    virtual bool notify_file_attributes_altered(const Glib::RefPtr<Gio::File> &file) = 0;
    virtual bool notify_file_alteration_completed(const Glib::RefPtr<Gio::File> &file,
                                                  const Glib::RefPtr<Gio::FileInfo> &info) = 0;
    virtual bool notify_file_deleted(const Glib::RefPtr<Gio::File> &file) = 0;
    // Writes the records' changes inside the controller, counting operations; a
    // catalogue error is thrown. Every walk over the records, the base's and the
    // kinds', stops before a record once the count has reached the limit, so the
    // flush hands over the pending records in map order only as far as the base's
    // walk can go: up to the hundredth with a master change, or all of them.
    virtual void process_updates(const UpdatesList &updates, const std::shared_ptr<TransactionController> &controller,
                                 int &op_count);

    const Glib::RefPtr<Gio::Cancellable> &get_cancellable() const { return cancellable_; }
    bool has_pending_updates() const { return !pending_.empty(); }
    std::vector<std::shared_ptr<Monitorable>> get_monitorables() const;
    std::shared_ptr<MonitorableUpdates> fetch_updates(const std::shared_ptr<Monitorable> &monitorable);
    std::shared_ptr<MonitorableUpdates> get_existing_updates(const std::shared_ptr<Monitorable> &monitorable) const;
    void remove_updates(const std::shared_ptr<Monitorable> &monitorable);
    // The first pending record, in the pending map's order, whose new master file
    // or second file is the file; none when no record moves a medium there.
    std::shared_ptr<MonitorableUpdates> find_updates_by_pending_file(const Glib::RefPtr<Gio::File> &file) const;
    bool is_online(const std::shared_ptr<Monitorable> &monitorable) const;
    bool is_offline(const std::shared_ptr<Monitorable> &monitorable) const;
    Glib::RefPtr<Gio::File> get_master_file(const std::shared_ptr<Monitorable> &monitorable) const;
    void update_master_file(const std::shared_ptr<Monitorable> &monitorable, const Glib::RefPtr<Gio::File> &file);
    void update_master_file_info_altered(const std::shared_ptr<Monitorable> &monitorable);
    void update_master_file_in_alteration(const std::shared_ptr<Monitorable> &monitorable, bool in_alteration);
    void update_master_file_alterations_completed(const std::shared_ptr<Monitorable> &monitorable,
                                                  const Glib::RefPtr<Gio::FileInfo> &info);
    void update_online(const std::shared_ptr<Monitorable> &monitorable);
    void update_offline(const std::shared_ptr<Monitorable> &monitorable);

    // One step of the flush timer; false once the token is cancelled.
    bool on_flush_pending_updates();

protected:
    MediaMonitor(std::shared_ptr<MediaSourceCollection> collection, Glib::RefPtr<Gio::Cancellable> cancellable);
    // Starts the flush timer, which holds the monitor; called by the kinds'
    // create() once the monitor exists.
    void start_flush_timer();

    // The monitors' trace hook: takes a text and writes nothing.
    static void mdbg(const std::string &text) { (void)text; }

private:
    friend class MonitorableUpdates;

    // Keeps idle_ true of the pending records with nothing left to do (not in
    // alteration and all updated), the ones the next flush drops.
    void note_record_changed(MonitorableUpdates &record);
    // Files the record under its pending new files, and under those only.
    void index_pending_files(MonitorableUpdates &record);
    void unindex_pending_files(MonitorableUpdates &record);
    // Lets go of a record leaving the pending map.
    void release_record(MonitorableUpdates &record);
    void clear_pending();

    std::shared_ptr<MediaSourceCollection> collection_;
    Glib::RefPtr<Gio::Cancellable> cancellable_;
    std::unordered_map<std::shared_ptr<Monitorable>, std::shared_ptr<MonitorableUpdates>> pending_;
    // The pending records with nothing left to do.
    std::unordered_set<MonitorableUpdates *> idle_;
    // The pending records by the hash of each pending new file they carry, so
    // that finding a file's medium does not walk every pending record (a moved
    // folder leaves one record per file it held).
    std::unordered_multimap<unsigned, MonitorableUpdates *> by_pending_file_;
    // Held while records wait to be written: the flushes' commits, one every
    // 500 ms for as long as a large change takes, leave the copying of the
    // catalogue's log into its file to a thread of its own.
    std::shared_ptr<void> background_checkpoints_;
    sigc::connection item_destroyed_;
    sigc::connection unlinked_destroyed_;
    sigc::connection flush_timer_;
};
