/*
 * Writes catalogue changes of photos (title, rating, exposure time, keywords, orientation) back
 * into their image files, after a delay and in the background. Signals from the photo and tag
 * collections mark photos dirty in the catalogue and put them in a delay queue; a photo leaving
 * the queue becomes a commit job, held in a pending map until its completion or cancellation
 * callback. The job compares the file's metadata with the photo's and writes only on a difference.
 * The dirty mark is cleared on completion but kept on cancellation, so a later rescan finds the
 * photo again. A pause count shared by start-up and collection freezes holds the queue back.
 */
#include "MetadataWriter.h"

#include <climits>
#include <mutex>

#include "AppWindow.h"
#include "Application.h"
#include "Config.h"
#include "Debug.h"
#include "LibraryMonitor.h"
#include "MediaMetadata.h"
#include "Photo.h"
#include "Tag.h"
#include "core/Alteration.h"
#include "core/AlterationFetchAhead.h"
#include "db/DatabaseTable.h"
#include "db/Db.h"
#include "photos/PhotoFileFormat.h"
#include "photos/PhotoMetadata.h"
#include "threads/Semaphore.h"
#include "threads/Workers.h"
#include "util/Cast.h"

static constexpr const char LOG_PREFIX[] = "MetadataWriter";

namespace {

// Compared with the path that the configuration's change signal carries, so that changes of other
// settings are ignored.
constexpr const char COMMIT_METADATA_PATH[] = "/apps/orvantello/preferences/files/commit_metadata";

// Made on first use, never destroyed: the instance slot and the write hook.
std::shared_ptr<MetadataWriter> &instance_slot() {
    static auto *slot = new std::shared_ptr<MetadataWriter>();
    return *slot;
}

struct HookSlot {
    std::mutex mutex;
    MetadataWriter::WriteHook hook;
};

HookSlot &hook_slot() {
    static auto *slot = new HookSlot();
    return *slot;
}

// The hook is copied under the lock and called after its release. A hook that itself calls
// set_write_hook() therefore does not block on the mutex, and one replaced in the middle of a call
// still finishes on its copy.
void call_hook(MetadataWriterCommitJob &job, const Glib::RefPtr<Gio::File> &file, MetadataWriterHookPoint point) {
    MetadataWriter::WriteHook hook;
    {
        std::lock_guard<std::mutex> lock(hook_slot().mutex);
        hook = hook_slot().hook;
    }
    if (hook)
        hook(job, file, point);
}

// Keeps "no keywords" (nullopt) apart from an empty set, and gives the file's keywords the same
// set type as the job's own, so that the two can be compared.
std::optional<TextSet> as_text_set(const std::optional<StringSet> &keywords) {
    if (!keywords)
        return std::nullopt;
    return TextSet(keywords->begin(), keywords->end());
}

} // namespace

// ---- MetadataWriterCommitJob ----

MetadataWriterCommitJob::MetadataWriterCommitJob(std::shared_ptr<LibraryPhoto> photo, Keywords keywords,
                                                 Callback completion_callback, Callback cancellation_callback)
    : BackgroundJob(nullptr, std::move(completion_callback), Gio::Cancellable::create(),
                    std::move(cancellation_callback)),
      photo_(std::move(photo)), keywords_(std::move(keywords)) {}

MetadataWriterCommitJob::~MetadataWriterCommitJob() = default;

std::shared_ptr<MetadataWriterCommitJob> MetadataWriterCommitJob::create(std::shared_ptr<LibraryPhoto> photo,
                                                                         Keywords keywords,
                                                                         Callback completion_callback,
                                                                         Callback cancellation_callback) {
    CHECK_OR_RETURN_VAL(photo != nullptr, nullptr);
    return std::shared_ptr<MetadataWriterCommitJob>(new MetadataWriterCommitJob(
        std::move(photo), std::move(keywords), std::move(completion_callback), std::move(cancellation_callback)));
}

// Errors do not leave the job: they are kept in err_, where on_update_completed() finds them for
// its log. A master that needs no write, or was skipped by a cancellation, still lets the editable
// have its turn, where write_file() asks about cancellation again.
void MetadataWriterCommitJob::execute() {
    try {
        commit_master();
    } catch (const Glib::Error &err) {
        err_ = std::make_unique<Glib::Error>(err);
        return;
    }
    // An error of the master leaves the editable alone.
    try {
        commit_editable();
    } catch (const Glib::Error &err) {
        err_ = std::make_unique<Glib::Error>(err);
    }
}

// Returns false if the job was cancelled before the write began. The file is blacklisted with the
// library monitor just for the length of the write, and the catch block lifts that again before
// passing the error on; without it a failed write would leave the file blacklisted.
bool MetadataWriterCommitJob::write_file(const Glib::RefPtr<Gio::File> &file, const char *reason,
                                         const std::function<void()> &write) {
    call_hook(*this, file, MetadataWriterHookPoint::BEFORE_WRITE);
    // A job cancelled before a file's write writes nothing more; a write that has
    // begun is finished, so that what is on disk is a whole file.
    if (is_cancelled())
        return false;
    LibraryMonitor::blacklist_file(file, reason);
    try {
        call_hook(*this, file, MetadataWriterHookPoint::WRITE_BEGUN);
        write();
    } catch (...) {
        LibraryMonitor::unblacklist_file(file);
        call_hook(*this, file, MetadataWriterHookPoint::AFTER_WRITE);
        throw;
    }
    LibraryMonitor::unblacklist_file(file);
    call_hook(*this, file, MetadataWriterHookPoint::AFTER_WRITE);
    return true;
}

// A format that cannot carry metadata, or a file that already agrees, ends here without an error.
// The job then counts as completed, and on_update_completed() clears the photo's dirty mark
// although nothing was written.
void MetadataWriterCommitJob::commit_master() {
    if (!photo_file_format::can_write_metadata(photo_->get_master_file_format()))
        return;
    std::shared_ptr<PhotoMetadata> metadata = photo_->get_master_metadata();
    if (!metadata || !update_metadata(*metadata))
        return;
    write_file(photo_->get_master_file(), "MetadataWriter.commit_master",
               [&] { photo_->persist_master_metadata(*metadata, reimport_master_state_); });
}

// Unlike the master, an editable of a writable format must have metadata: a null here is an
// assertion failure, not a reason to skip.
void MetadataWriterCommitJob::commit_editable() {
    if (!photo_->has_editable())
        return;
    const std::optional<PhotoFileFormat> format = photo_->get_editable_file_format();
    if (!format || !photo_file_format::can_write_metadata(*format))
        return;
    std::shared_ptr<PhotoMetadata> metadata = photo_->get_editable_metadata();
    ORV_ASSERT_TEXT(metadata != nullptr, "metadata != null");
    if (!update_metadata(*metadata))
        return;
    write_file(photo_->get_editable_file(), "MetadataWriter.commit_editable",
               [&] { photo_->persist_editable_metadata(*metadata, reimport_editable_state_); });
}

// Brings the metadata object in line with the photo and tells whether anything differed; the file
// itself is not written here. Title, rating, exposure time and orientation are read from the photo
// when the job runs, while the keywords are those collected when the job was made.
bool MetadataWriterCommitJob::update_metadata(PhotoMetadata &metadata) const {
    bool changed = false;

    const std::optional<std::string> title = photo_->get_title();
    if (title != metadata.get_title()) {
        metadata.set_title(title, PhotoMetadataSetOption::ALL_DOMAINS);
        changed = true;
    }

    const Rating rating = photo_->get_rating();
    if (rating != metadata.get_rating()) {
        metadata.set_rating(rating);
        changed = true;
    }

    // Zero stands for "no exposure time". With no date in the file and 0 in the photo nothing
    // changes; with a date of 1000 in the file and 0 in the photo, a null date is set; with 1000
    // in the file and 2000 in the photo, the date becomes 2000.
    const int64_t exposure = photo_->get_exposure_time();
    std::shared_ptr<MetadataDateTime> date = metadata.get_exposure_date_time();
    if (!date) {
        if (exposure != 0) {
            metadata.set_exposure_date_time(MetadataDateTime::create(static_cast<time_t>(exposure)),
                                            PhotoMetadataSetOption::ALL_DOMAINS);
            changed = true;
        }
    } else if (date->get_timestamp() != exposure) {
        metadata.set_exposure_date_time(exposure != 0 ? MetadataDateTime::create(static_cast<time_t>(exposure))
                                                      : nullptr,
                                        PhotoMetadataSetOption::ALL_DOMAINS);
        changed = true;
    }

    const std::optional<TextSet> file_keywords = as_text_set(metadata.get_keywords());
    // A null pointer stands for "no keywords" on either side. If the sets differ and the job has
    // none, nullopt is passed on to set_keywords().
    if (!equal_sets(keywords_ ? &*keywords_ : nullptr, file_keywords ? &*file_keywords : nullptr)) {
        std::optional<std::vector<std::string>> keywords;
        if (keywords_)
            keywords.emplace(keywords_->begin(), keywords_->end());
        metadata.set_keywords(keywords, PhotoMetadataSetOption::ALL_DOMAINS);
        changed = true;
    }

    const Orientation orientation = photo_->get_orientation();
    if (orientation != metadata.get_orientation()) {
        metadata.set_orientation(orientation);
        changed = true;
    }

    // Stamped only after a real difference. The stamp itself is not compared, so a file last saved
    // by another program is not rewritten just for its software field.
    if (changed)
        metadata.set_software(db::APP_NAME, db::APP_VERSION);
    return changed;
}

// ---- MetadataWriter ----

MetadataWriter::MetadataWriter() = default;

// The slots connected in start() capture a bare this, so they must be disconnected before the
// object goes. The queue is null if start() never ran.
MetadataWriter::~MetadataWriter() {
    for (sigc::connection &connection : connections_)
        connection.disconnect();
    discovery_connection_.disconnect();
    // The queue's heartbeat outlives the writer; the photos it holds go now.
    if (dirty_)
        dirty_->clear();
}

// start() calls weak_from_this(), which needs a shared_ptr that already owns the writer, so it
// cannot be part of the constructor. The instance slot is filled only when start() has returned.
void MetadataWriter::init() {
    std::shared_ptr<MetadataWriter> writer(new MetadataWriter());
    writer->start();
    instance_slot() = writer;
}

// The local pointer keeps the writer alive while it closes and the slot is emptied. A second call
// finds an empty slot and does nothing.
void MetadataWriter::terminate() {
    std::shared_ptr<MetadataWriter> writer = instance_slot();
    if (!writer)
        return;
    writer->close();
    instance_slot().reset();
}

// Null before init() and after terminate(). The caller gets its own share, so the writer stays
// alive while it is in use.
std::shared_ptr<MetadataWriter> MetadataWriter::get_instance() {
    return instance_slot();
}

// An empty hook switches the calls off, since call_hook() tests for it.
void MetadataWriter::set_write_hook(WriteHook hook) {
    std::lock_guard<std::mutex> lock(hook_slot().mutex);
    hook_slot().hook = std::move(hook);
}

// The order matters. The queue must exist before pause() uses it, the pause must come before the
// rescan so that old marks wait, and enabled_ must be read before the rescan because
// photos_are_dirty() queues nothing while writing is off.
void MetadataWriter::start() {
    commit_workers_ = Workers::create(1, false);

    // The queue can outlive the writer, so its callback holds a weak pointer: a late dequeue then
    // finds no writer and does nothing, and the queue does not keep the writer alive.
    std::weak_ptr<MetadataWriter> weak = weak_from_this();
    dirty_ = Queue::create(COMMIT_DELAY_MSEC, [weak](const PhotoPtr &photo) {
        if (std::shared_ptr<MetadataWriter> writer = weak.lock())
            writer->on_photo_dequeued(photo);
    });
    dirty_->set_dequeue_spacing_msec(COMMIT_SPACING_MSEC);

    // Nothing is written until the library folder's first discovery is complete.
    pause();

    // These are the "metadata" details that lead to a write. They go with fields compared in
    // update_metadata(); orientation is announced under "image" and keywords come through the tag
    // signals. A further field written to files needs its detail here as well, or changing it
    // would not schedule a write.
    interesting_photo_details_ = {"name", "rating", "exposure-time"};

    Config *config = Config::get_instance();
    enabled_ = config->get_commit_metadata_to_masters();
    connections_.push_back(config->signal_bool_changed().connect(
        [this](const std::string &path, bool value) { on_config_bool_changed(path, value); }));

    // Marks left by an earlier run wait in the paused queue.
    force_rescan();

    CHECK_OR_RETURN(library_photo_global != nullptr);
    LibraryPhotoSourceCollection &photos = *library_photo_global;
    connections_.push_back(photos.signal_media_import_starting().connect(
        [this](const MediaSourceList &sources) { on_importing_photos(sources); }));
    connections_.push_back(photos.signal_media_import_completed().connect(
        [this](const MediaSourceList &sources) { on_photos_imported(sources); }));
    connections_.push_back(
        photos.signal_contents_altered().connect([this](const DataObjectList *added, const DataObjectList *removed) {
            on_photos_added_removed(added, removed);
        }));
    connections_.push_back(
        photos.signal_items_altered().connect([this](const AlterationMap &items) { on_photos_altered(items); }));
    connections_.push_back(photos.signal_frozen().connect([this] { pause(); }));
    connections_.push_back(photos.signal_thawed().connect([this] { unpause(); }));
    connections_.push_back(photos.signal_items_destroyed().connect(
        [this](const DataObjectList &sources) { on_photos_destroyed(sources); }));
    // Freezes of the tag collection go into the same pause count as those of the photos, so the
    // queue runs again only when both are thawed and the first discovery is over.
    if (tag_global) {
        TagSourceCollection &tags = *tag_global;
        connections_.push_back(tags.signal_frozen().connect([this] { pause(); }));
        connections_.push_back(tags.signal_thawed().connect([this] { unpause(); }));
        connections_.push_back(
            tags.signal_items_altered().connect([this](const AlterationMap &items) { on_tags_altered(items); }));
        connections_.push_back(tags.signal_container_contents_altered().connect(
            [this](const std::shared_ptr<DataSource> &container, const DataObjectList *added, bool relinked,
                   const DataObjectList *removed,
                   bool unlinked) { on_tag_contents_altered(container, added, relinked, removed, unlinked); }));
        connections_.push_back(tags.signal_backlink_to_container_removed().connect(
            [this](const std::shared_ptr<DataSource> &container, const DataObjectList &sources) {
                on_tag_backlink_removed(container, sources);
            }));
    }
    connections_.push_back(Application::get_instance()->signal_exiting().connect([this](bool) { close(); }));

    // Until the first discovery has completed, the discovery awaited is that of the
    // pool's current monitor: one installed later, or in place of the first,
    // takes over.
    LibraryMonitorPool *pool = LibraryMonitorPool::get_instance();
    // There may be no monitor yet: follow_monitor() accepts null and then just waits for the
    // installed signal.
    follow_monitor(pool->get_monitor());
    connections_.push_back(pool->signal_monitor_installed().connect(
        [this](const std::shared_ptr<LibraryMonitor> &monitor) { follow_monitor(monitor); }));
}

// The old connection is dropped first, so that a replaced monitor can no longer end the start-up
// pause.
void MetadataWriter::follow_monitor(const std::shared_ptr<LibraryMonitor> &monitor) {
    if (discovered_)
        return;
    discovery_connection_.disconnect();
    if (monitor)
        discovery_connection_ = monitor->signal_discovery_completed().connect([this] { on_discovery_completed(); });
}

// Lifts the pause taken in start(), once. Without the guard a second completion could take away a
// pause that belongs to a frozen collection.
void MetadataWriter::on_discovery_completed() {
    if (discovered_)
        return;
    discovered_ = true;
    discovery_connection_.disconnect();
    unpause();
}

// Pauses nest. From 1 at start-up, a freeze makes 2, its thaw 1 again, and the completed discovery
// 0, which lets the queue run. Only the step from 0 to 1 stops the queue and reports empty
// progress; the work totals themselves are kept.
void MetadataWriter::pause() {
    if (pause_count_++ != 0)
        return;
    dirty_->pause();
    progress_.emit(0, 0);
}

// A call without a matching pause is ignored, so the count cannot fall below zero and spoil the
// next pause.
void MetadataWriter::unpause() {
    if (pause_count_ <= 0)
        return;
    if (--pause_count_ == 0)
        dirty_->unpause();
}

// Reached from both terminate() and the application's exit signal, so it does its work once. From
// then on photos_are_dirty() still marks photos in the catalogue but queues none.
void MetadataWriter::close() {
    if (closed_)
        return;
    cancel_all(true);
    closed_ = true;
}

void MetadataWriter::force_rescan() {
    if (!library_photo_global)
        return;
    // A collection holds each photo once: no list of every member to make unique,
    // and the kind's cast is made once.
    PhotoList photos;
    // The pointer built for each photo shares ownership with the collection's object, so the cast
    // needs no second owner count.
    for (const std::shared_ptr<DataObject> &object : library_photo_global->get_all())
        if (LibraryPhoto *photo = cast_by_kind<LibraryPhoto>(*object))
            if (waits_for_writing(*photo))
                photos.push_back(PhotoPtr(object, photo));
    photos_are_dirty(photos, true);
}

// The lookup key is a shared_ptr without an owner: it holds the address but touches no count and
// deletes nothing. Photos still being imported are left out even if they are marked.
bool MetadataWriter::waits_for_writing(LibraryPhoto &photo) const {
    return importing_photos_.count(PhotoPtr(PhotoPtr(), &photo)) == 0 && photo.is_master_metadata_dirty();
}

// Drops nulls and objects that are not library photos, and keeps the first of any repeats in the
// order given: photo A, a video, photo B, photo A gives A, B. photos_are_dirty() relies on this,
// as it takes the amount of new work from the list's length.
MetadataWriter::PhotoList MetadataWriter::library_photos_of(const DataObjectList &objects) {
    PhotoList photos;
    PhotoSet seen;
    for (const std::shared_ptr<DataObject> &object : objects) {
        LibraryPhoto *cast = object ? cast_by_kind<LibraryPhoto>(*object) : nullptr;
        if (cast == nullptr)
            continue;
        std::shared_ptr<LibraryPhoto> photo(object, cast);
        if (seen.insert(photo).second)
            photos.push_back(std::move(photo));
    }
    return photos;
}

// The list must be free of repeats. Earlier work for the photos is cancelled first, then they are
// marked in the catalogue, then queued. Marking comes before the test for closed or disabled, so
// changes made while writing is off are found by force_rescan() later.
void MetadataWriter::photos_are_dirty(const PhotoList &photos, bool already_marked) {
    if (photos.empty())
        return;

    // Each photo is queued once, and one changed again waits a whole hold time
    // from its latest change.
    for (const PhotoPtr &photo : photos)
        cancel_job(photo);

    // One transaction covers the whole list. Callers that picked the photos by their existing mark
    // skip it.
    if (!already_marked) {
        std::shared_ptr<TransactionController> controller = library_photo_global->get_transaction_controller();
        try {
            controller->begin();
            for (const PhotoPtr &photo : photos)
                photo->set_master_metadata_dirty(true);
            controller->commit();
        } catch (const DatabaseError &err) {
            AppWindow::database_error(err);
        } catch (const Glib::Error &err) {
            LOG_ERROR("Unable to mark metadata as dirty: %s", err.what().c_str());
        }
    }

    // The marks stay in the catalogue for a later rescan.
    if (closed_ || !enabled_)
        return;

    for (const PhotoPtr &photo : photos) {
        const bool enqueued = dirty_->enqueue(photo);
        ORV_ASSERT_TEXT(enqueued, "enqueued");
    }
    // A photo that was already queued had 1 taken off in cancel_job(), so queuing it again leaves
    // the total as it was.
    count_enqueued_work(static_cast<unsigned>(photos.size()));
}

void MetadataWriter::schedule_if_dirty(const DataObjectList &sources) {
    PhotoList photos;
    for (const PhotoPtr &photo : library_photos_of(sources))
        if (waits_for_writing(*photo))
            photos.push_back(photo);
    photos_are_dirty(photos, true);
}

// A photo can be in both places at once: an older job is still being cancelled while a newer
// change waits in the queue. Returns true if either was found. A running job is only asked to stop
// here.
bool MetadataWriter::cancel_job(const PhotoPtr &photo) {
    bool cancelled = false;
    // The job leaves pending in its cancellation callback.
    auto job = pending_.find(photo);
    if (job != pending_.end()) {
        job->second->cancel();
        cancelled = true;
    }
    if (dirty_->contains(photo)) {
        const bool removed = dirty_->remove_first(photo);
        ORV_ASSERT_TEXT(removed, "removed");
        ORV_ASSERT_TEXT(!dirty_->contains(photo), "!dirty.contains(photo)");
        // Only the queued entry is taken off the count now; a cancelled job is counted in
        // on_update_cancelled(). Progress is not emitted, so that a caller with many photos can
        // report once at the end.
        count_cancelled_work(1, false);
        cancelled = true;
    }
    return cancelled;
}

// Empties the queue and asks the pending jobs to stop. Without waiting, those jobs leave pending_
// later through their callbacks; with waiting, they are finished before this returns. Dirty marks
// are not touched.
void MetadataWriter::cancel_all(bool wait) {
    dirty_->clear();
    for (const auto &[photo, job] : pending_)
        job->cancel();
    if (wait) {
        // Copied first, because finish_cancelled() erases from pending_, which must not happen
        // while walking it.
        std::vector<std::shared_ptr<MetadataWriterCommitJob>> jobs;
        for (const auto &[photo, job] : pending_)
            jobs.push_back(job);
        for (const std::shared_ptr<MetadataWriterCommitJob> &job : jobs)
            job->wait_for_completion();
        // The main loop may not run again: what the cancelled jobs wrote reaches
        // the catalogue now, and their late callbacks find nothing to do.
        for (const std::shared_ptr<MetadataWriterCommitJob> &job : jobs)
            finish_cancelled(job);
    }
    // Larger than any real total, so both counters go to zero. A cancelled job that reports later
    // subtracts 1 from a total of 0, which again gives zero and does not wrap round.
    count_cancelled_work(INT_MAX, true);
}

void MetadataWriter::count_enqueued_work(unsigned count) {
    outstanding_total_ += count;
    emit_progress();
}

// The last item resets both numbers instead of showing a full count: with 3 outstanding, the
// reports are 1 of 3, 2 of 3, then 0 of 0.
void MetadataWriter::count_completed_work() {
    if (++outstanding_completed_ >= outstanding_total_) {
        outstanding_completed_ = 0;
        outstanding_total_ = 0;
    }
    emit_progress();
}

// Cancelled work shrinks the total and is not counted as done. With 1 of 3 completed, one
// cancellation gives 1 of 2; a second would give 1 of 1, which means nothing is left and becomes 0
// of 0. Both values are unsigned, so the comparison must come before the subtraction.
void MetadataWriter::count_cancelled_work(unsigned count, bool emit) {
    if (count > outstanding_total_) {
        outstanding_completed_ = 0;
        outstanding_total_ = 0;
    } else {
        outstanding_total_ -= count;
        if (outstanding_completed_ >= outstanding_total_) {
            outstanding_completed_ = 0;
            outstanding_total_ = 0;
        }
    }
    if (emit)
        emit_progress();
}

void MetadataWriter::emit_progress() {
    progress_.emit(outstanding_completed_, outstanding_total_);
}

// Returns nullopt, not an empty set, when there is no tag collection or it has no list for the
// photo. Names go into a set, so a name occurs once.
MetadataWriterCommitJob::Keywords MetadataWriter::keywords_of(const PhotoPtr &photo) const {
    if (!tag_global)
        return std::nullopt;
    std::optional<TagList> tags = tag_global->fetch_for_source(photo);
    if (!tags)
        return std::nullopt;
    TextSet names;
    for (const std::shared_ptr<Tag> &tag : *tags)
        names.insert(tag->get_name());
    return names;
}

// Switching off does not wait for running jobs. The marks remain in the catalogue, so switching on
// again picks the photos up through force_rescan().
void MetadataWriter::on_config_bool_changed(const std::string &path, bool value) {
    if (path != COMMIT_METADATA_PATH || value == enabled_)
        return;
    enabled_ = value;
    if (enabled_)
        force_rescan();
    else
        cancel_all(false);
}

// While a photo is in this set, its dirty mark does not schedule it and tags added to it do not
// mark it.
void MetadataWriter::on_importing_photos(const MediaSourceList &sources) {
    for (const std::shared_ptr<MediaSource> &source : sources)
        if (auto photo = std::dynamic_pointer_cast<LibraryPhoto>(source))
            importing_photos_.insert(photo);
}

void MetadataWriter::on_photos_imported(const MediaSourceList &sources) {
    for (const std::shared_ptr<MediaSource> &source : sources)
        if (auto photo = std::dynamic_pointer_cast<LibraryPhoto>(source))
            importing_photos_.erase(photo);
}

// Added photos are queued only if they already carry a mark, for example from an earlier run.
void MetadataWriter::on_photos_added_removed(const DataObjectList *added, const DataObjectList *removed) {
    // Below, cancel_job() stands on the left of the "or": the other way round, the first success
    // would keep the remaining photos from being cancelled.
    bool cancelled = false;
    if (enabled_ && added && !added->empty())
        schedule_if_dirty(*added);
    // Nothing waits or is being written: no removed photo has a job to cancel, and
    // a large removal need not be walked.
    if (removed && (!pending_.empty() || dirty_->get_size() > 0))
        for (const PhotoPtr &photo : library_photos_of(*removed))
            cancelled = cancel_job(photo) || cancelled;
    if (cancelled)
        emit_progress();
}

// Picks the photos whose change concerns a field kept in the file. The photo set in
// ignore_photo_alteration_ is passed over: its announcement comes from the writer's own update,
// and reacting to it would mark the photo dirty again after each write.
void MetadataWriter::on_photos_altered(const AlterationMap &items) {
    DataObjectList dirty;
    // Only the alterations are read: each is fetched some steps ahead.
    AlterationFetchAhead ahead(items);
    for (const auto &[object, alteration] : items) {
        ahead.step();
        if (!alteration || (ignore_photo_alteration_ && object == ignore_photo_alteration_))
            continue;
        bool interesting = alteration->has_detail("image", "orientation");
        if (!interesting) {
            if (std::optional<std::vector<std::string>> details = alteration->get_details("metadata")) {
                for (const std::string &detail : *details) {
                    if (interesting_photo_details_.count(detail) != 0) {
                        interesting = true;
                        break;
                    }
                }
            }
        }
        if (interesting)
            dirty.push_back(object);
    }
    photos_are_dirty(library_photos_of(dirty), false);
}

void MetadataWriter::on_tags_altered(const AlterationMap &items) {
    // A renamed tag changes the keywords of every photo it holds.
    DataObjectList photos;
    // A photo that holds two renamed tags is collected twice here; library_photos_of() below
    // reduces it to one and drops videos.
    for (const auto &[object, alteration] : items) {
        if (!alteration || !alteration->has_detail("metadata", "name"))
            continue;
        if (auto tag = std::dynamic_pointer_cast<Tag>(object))
            for (const std::shared_ptr<MediaSource> &media : tag->get_sources())
                photos.push_back(media);
    }
    photos_are_dirty(library_photos_of(photos), false);
}

// Contents that were merely relinked or unlinked are ignored. Photos being imported are skipped
// when a tag is added, but not when one is removed.
void MetadataWriter::on_tag_contents_altered(const std::shared_ptr<DataSource> & /*container*/,
                                             const DataObjectList *added, bool relinked, const DataObjectList *removed,
                                             bool unlinked) {
    PhotoList photos;
    if (added && !relinked)
        for (const PhotoPtr &photo : library_photos_of(*added))
            if (importing_photos_.count(photo) == 0)
                photos.push_back(photo);
    if (removed && !unlinked)
        for (const PhotoPtr &photo : library_photos_of(*removed))
            photos.push_back(photo);
    // A photo both added and removed in one change is marked once.
    DataObjectList objects(photos.begin(), photos.end());
    photos_are_dirty(library_photos_of(objects), false);
}

void MetadataWriter::on_tag_backlink_removed(const std::shared_ptr<DataSource> & /*container*/,
                                             const DataObjectList &sources) {
    photos_are_dirty(library_photos_of(sources), false);
}

// The import set holds owning pointers, so a photo destroyed in the middle of an import must be
// taken out, or the set would keep it alive.
void MetadataWriter::on_photos_destroyed(const DataObjectList &sources) {
    for (const PhotoPtr &photo : library_photos_of(sources)) {
        cancel_job(photo);
        importing_photos_.erase(photo);
    }
}

// Turns a photo whose hold time is over into a commit job. pending_ has room for one job per
// photo, so a new one must not replace a job that has not reported back yet.
void MetadataWriter::on_photo_dequeued(const PhotoPtr &photo) {
    // A cancelled job leaves pending only when the worker has reached it: the
    // photo waits another hold time behind it.
    if (pending_.count(photo) != 0) {
        // The photo goes back without being counted again, since its work is still part of the
        // outstanding total.
        const bool enqueued = dirty_->enqueue(photo);
        ORV_ASSERT_TEXT(enqueued, "enqueued");
        return;
    }

    // The photo has left the queue without being written, so it comes off the total; its mark
    // stays.
    if (!enabled_) {
        count_cancelled_work(1, true);
        return;
    }

    std::weak_ptr<MetadataWriter> weak = weak_from_this();
    // The keywords are collected here and handed over as a copy, so the job does not ask the tag
    // collection while it runs.
    auto job = MetadataWriterCommitJob::create(
        photo, keywords_of(photo),
        [weak](const std::shared_ptr<BackgroundJob> &job) {
            if (std::shared_ptr<MetadataWriter> writer = weak.lock())
                writer->on_update_completed(std::static_pointer_cast<MetadataWriterCommitJob>(job));
        },
        [weak](const std::shared_ptr<BackgroundJob> &job) {
            if (std::shared_ptr<MetadataWriter> writer = weak.lock())
                writer->on_update_cancelled(std::static_pointer_cast<MetadataWriterCommitJob>(job));
        });
    // close() waits for it.
    job->set_completion_semaphore(EventSemaphore::create());
    // Entered before the worker gets the job, because both callbacks assert that pending_ holds
    // this very job.
    pending_[photo] = job;
    commit_workers_->enqueue(job);
}

// Records a finished job in the catalogue. The new file state and the cleared dirty mark go into
// one transaction, and only then is the work counted as done. A job that wrote nothing has no
// reimport state and just loses its mark.
void MetadataWriter::on_update_completed(const std::shared_ptr<MetadataWriterCommitJob> &job) {
    const PhotoPtr &photo = job->get_photo();
    if (const Glib::Error *err = job->get_error())
        LOG_WARNING("Unable to update metadata for %s: %s", photo->to_string().c_str(), err->what().c_str());
    else
        LOG_MESSAGE("Completed writing metadata for %s", photo->to_string().c_str());

    auto entry = pending_.find(photo);
    ORV_ASSERT_TEXT(entry != pending_.end() && entry->second == job, "removed");
    // The caller's pointer keeps the job alive past this point, so its photo and reimport states
    // can still be used.
    pending_.erase(entry);

    std::shared_ptr<TransactionController> controller = library_photo_global->get_transaction_controller();
    controller->begin();
    const std::shared_ptr<PhotoReimportMasterState> &master = job->get_reimport_master_state();
    const std::shared_ptr<PhotoReimportEditableState> &editable = job->get_reimport_editable_state();
    if (master || editable) {
        ORV_ASSERT_TEXT(ignore_photo_alteration_ == nullptr, "ignore_photo_alteration == null");
        // The photo's announcements of its files' new state are held back by the
        // transaction and delivered at its commit: they are the writer's own.
        ignore_photo_alteration_ = photo;
        try {
            if (master)
                photo->finish_update_master_metadata(master);
            if (editable)
                photo->finish_update_editable_metadata(editable);
        } catch (const DatabaseError &err) {
            AppWindow::database_error(err);
        }
    }
    // Also after a failed write: it is not tried again until the photo changes.
    try {
        photo->set_master_metadata_dirty(false);
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    }
    controller->commit();
    // Reset only after the commit, since the announcements to be ignored arrive during it. The
    // assertions check that no other update has used the field in between.
    if (ignore_photo_alteration_) {
        ORV_ASSERT_TEXT(ignore_photo_alteration_ == photo, "ignore_photo_alteration == job.photo");
        ignore_photo_alteration_ = nullptr;
    }
    count_completed_work();
}

// The count follows the job's removal from pending_. If cancel_all() has already set the totals to
// zero, the subtraction leaves them there.
void MetadataWriter::on_update_cancelled(const std::shared_ptr<MetadataWriterCommitJob> &job) {
    // After close() the job has been finished there already.
    if (closed_ && pending_.count(job->get_photo()) == 0)
        return;
    finish_cancelled(job);
    count_cancelled_work(1, true);
}

// Shared by the cancellation callback and the waiting form of cancel_all(). The job must still be
// in pending_, so it can be called once per job.
void MetadataWriter::finish_cancelled(const std::shared_ptr<MetadataWriterCommitJob> &job) {
    const PhotoPtr &photo = job->get_photo();
    auto entry = pending_.find(photo);
    ORV_ASSERT_TEXT(entry != pending_.end() && entry->second == job, "removed");
    pending_.erase(entry);

    // What the job wrote stays on disk; the catalogue learns the files' new size,
    // time and checksums, and the dirty mark stays for the next scheduling.
    const std::shared_ptr<PhotoReimportMasterState> &master = job->get_reimport_master_state();
    const std::shared_ptr<PhotoReimportEditableState> &editable = job->get_reimport_editable_state();
    // Neither state means that no file was written. One alone is possible: a job cancelled between
    // its two files has written the master but not the editable.
    if (!master && !editable)
        return;
    try {
        photo->record_written_files(master, editable);
    } catch (const DatabaseError &err) {
        AppWindow::database_error(err);
    }
}
