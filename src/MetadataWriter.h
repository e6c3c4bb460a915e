// Writes what the user changes about a library photo (title, rating, exposure
// date, orientation, the names of its tags) back into the photo's files, when the
// commit-metadata setting is on.
//
// A changed photo is marked dirty in the catalogue at once, so that a write still
// pending at exit is done after the next start, and is written once it has been
// quiet for 3000 ms, one photo every 50 ms, on a worker thread of the writer's
// own. Nothing is written before the library monitor's first discovery of the
// library folder is complete. The files are kept off the monitor's watch while
// they are written, and the change a photo announces when it takes up its files'
// new state is not taken for a user change.
#pragma once

#include <giomm/file.h>
#include <glibmm/error.h>
#include <sigc++/sigc++.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "TimedQueue.h"
#include "core/DataCollection.h"
#include "threads/BackgroundJob.h"
#include "util/Digest.h"

class DataSource;
class LibraryMonitor;
class LibraryPhoto;
class MediaSource;
class PhotoMetadata;
class PhotoReimportEditableState;
class PhotoReimportMasterState;
class SourceBacklink;
class Workers;

// Where a commit job calls the write hook, for each file it would write.
enum class MetadataWriterHookPoint {
    // Before the job looks whether it was cancelled: a cancellation now stops it.
    BEFORE_WRITE = 0,
    // The write has begun: it is finished even when the job is cancelled now.
    WRITE_BEGUN = 1,
    // The file has been written (or the write failed).
    AFTER_WRITE = 2,
};

// Writes one photo's files on the writer's worker thread.
class MetadataWriterCommitJob : public BackgroundJob {
public:
    // The names of the photo's tags; none when it has no tag.
    using Keywords = std::optional<TextSet>;

    static std::shared_ptr<MetadataWriterCommitJob> create(std::shared_ptr<LibraryPhoto> photo, Keywords keywords,
                                                           Callback completion_callback,
                                                           Callback cancellation_callback);
    ~MetadataWriterCommitJob() override;

    void execute() override;

    const std::shared_ptr<LibraryPhoto> &get_photo() const { return photo_; }
    const Keywords &get_keywords() const { return keywords_; }
    // Read on the main thread once the job has run.
    const std::shared_ptr<PhotoReimportMasterState> &get_reimport_master_state() const {
        return reimport_master_state_;
    }
    const std::shared_ptr<PhotoReimportEditableState> &get_reimport_editable_state() const {
        return reimport_editable_state_;
    }
    // The first error of the job, or nullptr.
    const Glib::Error *get_error() const { return err_.get(); }

    // Brings the metadata up to the photo's title, rating, exposure date, keywords
    // and orientation, signing it when anything changed; true when it did.
    bool update_metadata(PhotoMetadata &metadata) const;

private:
    MetadataWriterCommitJob(std::shared_ptr<LibraryPhoto> photo, Keywords keywords, Callback completion_callback,
                            Callback cancellation_callback);

    void commit_master();
    void commit_editable();
    // Blacklists the file while write() runs, unless the job has been cancelled
    // before it began; false when nothing was written for that reason.
    bool write_file(const Glib::RefPtr<Gio::File> &file, const char *reason, const std::function<void()> &write);

    const std::shared_ptr<LibraryPhoto> photo_;
    const Keywords keywords_;
    std::shared_ptr<PhotoReimportMasterState> reimport_master_state_;
    std::shared_ptr<PhotoReimportEditableState> reimport_editable_state_;
    std::unique_ptr<Glib::Error> err_;
};

class MetadataWriter : public std::enable_shared_from_this<MetadataWriter> {
public:
    static constexpr uint32_t COMMIT_DELAY_MSEC = 3000;
    static constexpr uint32_t COMMIT_SPACING_MSEC = 50;

    // Called around each file write of a job, on the worker thread; for tests.
    using WriteHook = std::function<void(MetadataWriterCommitJob &job, const Glib::RefPtr<Gio::File> &file,
                                         MetadataWriterHookPoint point)>;

    // Makes the writer, in place of any earlier one, over library_photo_global
    // and tag_global.
    static void init();
    // Closes the writer and drops it.
    static void terminate();
    // The writer between init and terminate, otherwise nullptr.
    static std::shared_ptr<MetadataWriter> get_instance();
    // An empty hook removes it. Set it while no job runs.
    static void set_write_hook(WriteHook hook);

    ~MetadataWriter();
    MetadataWriter(const MetadataWriter &) = delete;
    MetadataWriter &operator=(const MetadataWriter &) = delete;

    // A counted pause of the queue of changed photos; the first emits progress(0, 0).
    void pause();
    void unpause();
    // Stops all work and waits for the worker thread; only the first call does
    // anything. Afterwards changes are still marked in the catalogue, but nothing
    // is queued.
    void close();
    // Queues every library photo that carries the dirty mark.
    void force_rescan();

    // completed, total; (0, 0) when no work is outstanding.
    sigc::signal<void(unsigned, unsigned)> &signal_progress() { return progress_; }

private:
    using PhotoPtr = std::shared_ptr<LibraryPhoto>;
    using PhotoSet = std::unordered_set<PhotoPtr>;
    using PhotoList = std::vector<PhotoPtr>;
    using Queue = HashTimedQueue<PhotoPtr>;

    MetadataWriter();
    void start();

    void photos_are_dirty(const PhotoList &photos, bool already_marked);
    void schedule_if_dirty(const DataObjectList &sources);
    bool cancel_job(const PhotoPtr &photo);
    void cancel_all(bool wait);
    void count_enqueued_work(unsigned count);
    void count_completed_work();
    void count_cancelled_work(unsigned count, bool emit);
    void emit_progress();
    MetadataWriterCommitJob::Keywords keywords_of(const PhotoPtr &photo) const;
    // The library photos among the objects, each once, in their order.
    static PhotoList library_photos_of(const DataObjectList &objects);
    // Neither being imported nor written yet: its metadata waits for the writer.
    bool waits_for_writing(LibraryPhoto &photo) const;
    // Waiting for the first discovery of the library folder.
    void follow_monitor(const std::shared_ptr<LibraryMonitor> &monitor);

    void on_config_bool_changed(const std::string &path, bool value);
    void on_importing_photos(const std::vector<std::shared_ptr<MediaSource>> &sources);
    void on_photos_imported(const std::vector<std::shared_ptr<MediaSource>> &sources);
    void on_photos_added_removed(const DataObjectList *added, const DataObjectList *removed);
    void on_photos_altered(const AlterationMap &items);
    void on_photos_destroyed(const DataObjectList &sources);
    void on_tags_altered(const AlterationMap &items);
    void on_tag_contents_altered(const std::shared_ptr<DataSource> &container, const DataObjectList *added,
                                 bool relinked, const DataObjectList *removed, bool unlinked);
    void on_tag_backlink_removed(const std::shared_ptr<DataSource> &container, const DataObjectList &sources);
    void on_discovery_completed();
    void on_photo_dequeued(const PhotoPtr &photo);
    void on_update_completed(const std::shared_ptr<MetadataWriterCommitJob> &job);
    void on_update_cancelled(const std::shared_ptr<MetadataWriterCommitJob> &job);
    // Takes what a cancelled job wrote into the catalogue and ends it.
    void finish_cancelled(const std::shared_ptr<MetadataWriterCommitJob> &job);

    std::shared_ptr<Workers> commit_workers_;
    bool enabled_ = false;
    std::shared_ptr<Queue> dirty_;
    std::unordered_map<PhotoPtr, std::shared_ptr<MetadataWriterCommitJob>> pending_;
    std::unordered_set<std::string> interesting_photo_details_;
    PhotoPtr ignore_photo_alteration_;
    unsigned outstanding_total_ = 0;
    unsigned outstanding_completed_ = 0;
    bool closed_ = false;
    int pause_count_ = 0;
    PhotoSet importing_photos_;
    // Until the first discovery of the library folder has completed, the
    // discovery of the pool's current monitor is awaited.
    bool discovered_ = false;
    sigc::connection discovery_connection_;
    std::vector<sigc::connection> connections_;
    sigc::signal<void(unsigned, unsigned)> progress_;
};
