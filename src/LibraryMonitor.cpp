/*
 * Keeps the media collections in step with a directory tree. Directory events are offered to the
 * media monitors in order; a file that none claims is compared by MD5 with media whose master is
 * missing, or queued for automatic import. Discovery sorts the files, a walk over the unknown ones
 * starts checksum jobs, and the last report leads to verification of the media, queuing of imports
 * and the tombstone scan. A timer turns queued files into one import batch at a time. A
 * mutex-guarded blacklist keeps files being written out of this routing, and a pool holds the
 * installed monitor.
 */
#include "LibraryMonitor.h"

#include <mutex>
#include <unordered_map>
#include <utility>

#include <glib.h>

#include "AppWindow.h"
#include "BatchImport.h"
#include "CommandlineOptions.h"
#include "Config.h"
#include "Debug.h"
#include "MediaDataRepresentation.h"
#include "MediaInterfaces.h"
#include "MediaMonitor.h"
#include "TimedQueue.h"
#include "Tombstone.h"
#include "db/DatabaseTable.h"
#include "threads/BackgroundJob.h"
#include "threads/Workers.h"
#include "util/Digest.h"
#include "util/Time.h"

namespace {

constexpr const char LOG_PREFIX[] = "LibraryMonitor";
constexpr uint32_t UNBLACKLIST_HOLD_MSEC = 5000;
// GLib dispatches sources with smaller numbers first and its default idle priority is 200, so work
// at 300 waits until ordinary idle callbacks have had their turn.
constexpr int UNBLACKLIST_PRIORITY = 300;
constexpr int FIND_MOVE_COMPLETION_PRIORITY = 300;
constexpr int UNKNOWN_WALK_PRIORITY = 200;
constexpr int VERIFY_PRIORITY = 300;

using UnblacklistQueue = HashTimedQueue<Glib::RefPtr<Gio::File>, FileHash, FileEqual>;

// Each file counts its holds: a writer's blacklisting adds one, and a release
// takes one away 5000 ms after it reached the main loop, so that two writers of
// one file (the metadata writer and the editable watch) each keep it out of the
// monitor for as long as they write. `queued` counts the holds whose release is
// on its way (posted from a worker or waiting in the queue).
struct Entry {
    // An entry exists only while this is above zero: blacklist_file() creates it and the release
    // that brings it to 0 erases it. That is why is_blacklisted() can test for mere presence.
    int holds = 0;
    // Never above `holds`: unblacklist_file() counts up only while it is below, and a release
    // lowers both.
    int queued = 0;
};

struct Blacklist {
    // Recursive because unblacklist_file() keeps it locked while it calls into the queue on the
    // main thread, and the queue's callback on_unblacklist_file() takes it too. A callback run
    // from inside that call locks again instead of deadlocking.
    std::recursive_mutex mutex;
    std::unordered_map<Glib::RefPtr<Gio::File>, Entry, FileHash, FileEqual> files;
    // Made on the main loop at the first release; only the main thread touches it.
    std::shared_ptr<UnblacklistQueue> queue;
};

// Made on first use, never destroyed: writers on worker threads may still reach
// it while the program ends.
Blacklist &blacklist() {
    // C++ runs the initialisation of a local static once even when several threads arrive
    // together, so the first caller may be a worker thread.
    static auto *instance = new Blacklist();
    return *instance;
}

void on_unblacklist_file(const Glib::RefPtr<Gio::File> &file) {
    std::lock_guard<std::recursive_mutex> lock(blacklist().mutex);
    auto it = blacklist().files.find(file);
    // A release that finds no hold is logged and dropped, so the count cannot go below zero.
    if (it == blacklist().files.end() || it->second.holds <= 0) {
        LOG_WARNING("File %s was not blacklisted but unblacklisted", file->get_path().c_str());
        return;
    }
    it->second.holds--;
    if (it->second.queued > 0)
        it->second.queued--;
    // The file stays blacklisted until its last hold is gone. With holds 2 and queued 2, one
    // release leaves 1 and 1 and the entry remains; the next leaves 0 and erases it.
    if (it->second.holds == 0)
        blacklist().files.erase(it);
}

// On the main thread: the release waits its hold time in the queue.
void enqueue_release(const Glib::RefPtr<Gio::File> &file) {
    Blacklist &list = blacklist();
    if (!list.queue)
        list.queue = UnblacklistQueue::create(UNBLACKLIST_HOLD_MSEC, &on_unblacklist_file, UNBLACKLIST_PRIORITY);
    list.queue->enqueue(file);
}

gboolean on_release_posted(gpointer data) {
    // The wrapper takes a reference of its own (the `true`), because GLib drops the posted one
    // through g_object_unref when this source is removed.
    ORV_GUARDED_VOID(enqueue_release(Glib::wrap(static_cast<GFile *>(data), true)););
    return G_SOURCE_REMOVE;
}

// The file's MD5 on a worker thread; none, with the error's text, when it cannot
// be read.
std::optional<std::string> checksum_of(const Glib::RefPtr<Gio::File> &file, std::optional<std::string> &error) {
    try {
        return md5_file(file);
    } catch (const Glib::Error &e) {
        // Only a Glib::Error becomes text here; an exception of another kind passes through to the
        // caller.
        error = e.what();
        return std::nullopt;
    }
}

// Whether the medium is offline, pending changes included. A pending record that
// says neither online nor offline (one whose flags the last flush wrote, or one
// holding only a new editable file) leaves the medium as it is: a medium written
// offline a moment ago must still be found by its returning file.
bool is_offline_now(const MediaMonitor &monitor, const std::shared_ptr<Monitorable> &monitorable) {
    // A pending online state wins over what the medium itself says: with is_offline() false and
    // is_online() true the answer is false, even while monitorable->is_offline() is still true.
    // The medium's own state counts only when the monitor has neither answer.
    return monitor.is_offline(monitorable) || (!monitor.is_online(monitorable) && monitorable->is_offline());
}

} // namespace

// Compares a file created at run time, by MD5, with the master files of media
// whose file has gone missing; the first equal one is the match.
class LibraryMonitorRuntimeFindMoveJob : public BackgroundJob {
public:
    LibraryMonitorRuntimeFindMoveJob(std::shared_ptr<void> owner, Callback done,
                                     Glib::RefPtr<Gio::Cancellable> cancellable, Glib::RefPtr<Gio::File> file,
                                     std::vector<std::shared_ptr<MediaSource>> candidates)
        : BackgroundJob(std::move(owner), std::move(done), std::move(cancellable)), file(std::move(file)),
          candidates(std::move(candidates)) {
        set_completion_priority(FIND_MOVE_COMPLETION_PRIORITY);
    }

    // Runs on a worker and writes nothing but `match` and `error`. Unlike
    // LibraryMonitorFindMoveJob it does not ask the disk whether the candidates' masters exist;
    // the caller passes in only media that are offline.
    void execute() override {
        std::optional<std::string> md5 = checksum_of(file, error);
        if (!md5)
            return;
        for (const std::shared_ptr<MediaSource> &candidate : candidates) {
            if (candidate->get_master_md5() == md5) {
                match = candidate;
                return;
            }
        }
    }

    const Glib::RefPtr<Gio::File> file;
    const std::vector<std::shared_ptr<MediaSource>> candidates;
    // Read by the completion callback once the job is done. When both this and `error` are empty,
    // the file was read and no candidate has the same content.
    std::shared_ptr<MediaSource> match;
    std::optional<std::string> error;
};

// Looks, for a file found by discovery that no medium owns, among the candidate
// media whose master file is missing for those with the same content.
class LibraryMonitorFindMoveJob : public BackgroundJob {
public:
    // The job has no owner but takes a separate callback for cancellation, because the monitor
    // counts these jobs: a cancelled one must be reported too, or the count would never reach its
    // total.
    LibraryMonitorFindMoveJob(Callback done, Callback cancelled, Glib::RefPtr<Gio::Cancellable> cancellable,
                              Glib::RefPtr<Gio::File> file, MediaSourceList candidates)
        : BackgroundJob(nullptr, std::move(done), std::move(cancellable), std::move(cancelled)), file(std::move(file)),
          candidates(std::move(candidates)) {
        set_completion_priority(FIND_MOVE_COMPLETION_PRIORITY);
    }

    void execute() override {
        // The disk is asked first and the file is read after. When every candidate still has its
        // master, the new file is a copy and not a moved master, and the cost of an MD5 over the
        // whole file is saved.
        MediaSourceList missing;
        for (const std::shared_ptr<MediaSource> &candidate : candidates) {
            Glib::RefPtr<Gio::File> master = candidate->get_master_file();
            // A candidate without any master file counts as missing, like one whose file is gone
            // from the disk.
            if (!master || !master->query_exists())
                missing.push_back(candidate);
        }
        if (missing.empty())
            return;
        std::optional<std::string> md5 = checksum_of(file, error);
        if (!md5)
            return;
        for (const std::shared_ptr<MediaSource> &candidate : missing) {
            if (candidate->get_master_md5() != md5)
                continue;
            // The loop runs on after the first match. With three equal media the first becomes
            // `match`, the other two go to `further_matches`, and each of those two is logged.
            if (match) {
                LOG_WARNING("Found more than one media match for %s: %s and %s", file->get_path().c_str(),
                            match->to_string().c_str(), candidate->to_string().c_str());
                further_matches.push_back(candidate);
            } else {
                match = candidate;
            }
        }
    }

    const Glib::RefPtr<Gio::File> file;
    const MediaSourceList candidates;
    std::shared_ptr<MediaSource> match;
    MediaSourceList further_matches;
    std::optional<std::string> error;
};

// A null root gives a null monitor. The timer and the settings callback are connected here and not
// in the constructor, because they need a weak pointer, and that exists only once a shared_ptr
// owns the object.
std::shared_ptr<LibraryMonitor> LibraryMonitor::create(const Glib::RefPtr<Gio::File> &root, bool recurse,
                                                       bool monitoring) {
    CHECK_OR_RETURN_VAL(root, nullptr);
    auto monitor = std::shared_ptr<LibraryMonitor>(new LibraryMonitor(root, recurse, monitoring));
    // The timer does not hold the monitor: whoever installed it does, and closing
    // or dropping it ends the timer.
    std::weak_ptr<DirectoryMonitor> weak = monitor;
    monitor->flush_timer_ = Glib::signal_timeout().connect(
        [weak] {
            auto self = std::static_pointer_cast<LibraryMonitor>(weak.lock());
            // A false result removes the timeout source: it comes when the monitor is gone or when
            // on_flush_import_queue() finds it cancelled.
            return self && ORV_GUARDED(false, return self->on_flush_import_queue(););
        },
        FLUSH_IMPORT_QUEUE_MSEC);
    monitor->config_changed_ =
        Config::get_instance()->signal_bool_changed().connect([weak](const std::string &key, bool value) {
            if (auto self = std::static_pointer_cast<LibraryMonitor>(weak.lock()))
                self->on_config_bool_changed(key, value);
        });
    return monitor;
}

// The import setting is read once here; later changes arrive through on_config_bool_changed(). The
// clock is kept in now_sec_, and the import queue asks the time through that member and not
// through the global function.
LibraryMonitor::LibraryMonitor(const Glib::RefPtr<Gio::File> &root, bool recurse, bool monitoring)
    : DirectoryMonitor(root, recurse, monitoring),
      workers_(Workers::create(Workers::thread_per_cpu_minus_one(), false)), cancellable_(Gio::Cancellable::create()),
      auto_import_(Config::get_instance()->get_auto_import_from_library()), now_sec_(&::now_sec) {}

// A walk in progress and an unanswered file query each hold a strong reference, so neither can be
// outstanding here. The callbacks disconnected below hold weak pointers, which have already
// expired; disconnecting removes the sources and slots themselves.
LibraryMonitor::~LibraryMonitor() {
    flush_timer_.disconnect();
    config_changed_.disconnect();
    verify_yield_.disconnect();
    for (sigc::connection &connection : current_connections_)
        connection.disconnect();
}

// The first monitor whose collection holds sources of this type is taken. A null argument, or one
// that is not a DataSource, ends in the error log and a null result, so callers must test what
// they get.
std::shared_ptr<MediaMonitor>
LibraryMonitor::get_monitor_for_monitorable(const std::shared_ptr<Monitorable> &monitorable) const {
    auto source = std::dynamic_pointer_cast<DataSource>(monitorable);
    if (source) {
        for (const std::shared_ptr<MediaMonitor> &monitor : media_monitors_) {
            if (monitor->get_media_source_collection()->holds_type_of_source(*source))
                return monitor;
        }
    }
    LOG_ERROR("Unable to locate MediaMonitor for %s", source ? source->to_string().c_str() : "(null)");
    return nullptr;
}

// Without a registry no file is supported, and so nothing is queued for import.
bool LibraryMonitor::is_supported_filetype(const Glib::RefPtr<Gio::File> &file) {
    std::shared_ptr<MediaCollectionRegistry> registry = MediaCollectionRegistry::get_instance();
    return registry && registry->get_collection_for_file(file) != nullptr;
}

// Makes the media monitors anew for each discovery. They and the sets below are in place before
// the base class is called, since files reported as discovered are sorted into them.
void LibraryMonitor::notify_discovery_started() {
    media_monitors_.clear();
    if (std::shared_ptr<MediaCollectionRegistry> registry = MediaCollectionRegistry::get_instance()) {
        for (const std::shared_ptr<MediaSourceCollection> &collection : registry->get_all()) {
            // A collection may supply no monitor; its media then take no part in discovery,
            // verification or event routing here.
            if (std::shared_ptr<MediaMonitor> monitor = collection->create_media_monitor(workers_, cancellable_))
                media_monitors_.push_back(monitor);
        }
    }
    for (const std::shared_ptr<MediaMonitor> &monitor : media_monitors_)
        monitor->notify_discovery_started();
    // discovered_[i] belongs to media_monitors_[i]. The two must keep the same order until
    // discovery_stage_completed() clears the sets, as results are filed by index.
    discovered_.assign(media_monitors_.size(), MonitorableSet());
    unknown_files_ = std::make_unique<FileSet>();
    DirectoryMonitor::notify_discovery_started();
}

void LibraryMonitor::notify_file_discovered(const Glib::RefPtr<Gio::File> &file,
                                            const Glib::RefPtr<Gio::FileInfo> &info) {
    // The first monitor that answers REPRESENTED or IGNORE settles the file and the rest are not
    // asked; UNKNOWN passes it on to the next one.
    bool settled = false;
    for (size_t i = 0; i < media_monitors_.size() && !settled; i++) {
        std::shared_ptr<Monitorable> monitorable;
        switch (media_monitors_[i]->notify_file_discovered(file, info, monitorable)) {
        case MediaMonitorDiscoveredFile::REPRESENTED:
            ORV_ASSERT(monitorable != nullptr);
            add_to_discovered_list(i, monitorable);
            settled = true;
            break;
        case MediaMonitorDiscoveredFile::IGNORE:
            settled = true;
            break;
        case MediaMonitorDiscoveredFile::UNKNOWN:
            break;
        }
    }
    // A file is kept as unknown only when no monitor settled it, no tombstone marks it as removed
    // and some collection supports its type. The set itself is null once the final discovery stage
    // has run.
    if (!settled && unknown_files_ && !(tombstone_global && tombstone_global->matches(file)) &&
        is_supported_filetype(file))
        unknown_files_->insert(file);
    DirectoryMonitor::notify_file_discovered(file, info);
}

void LibraryMonitor::add_to_discovered_list(size_t monitor_index, const std::shared_ptr<Monitorable> &monitorable) {
    // After the final stage the vector is empty, so a late call falls outside the range and does
    // nothing.
    if (monitor_index < discovered_.size())
        discovered_[monitor_index].insert(monitorable);
}

// ---- Reconciliation after discovery ----

void LibraryMonitor::notify_discovery_completed() {
    // Without unknown files there is nothing to walk or checksum, and the last stage runs at once.
    // On either path the base class hears of the completion from discovery_stage_completed(), not
    // from here.
    if (!unknown_files_ || unknown_files_->empty()) {
        discovery_stage_completed();
        return;
    }
    // The walk spans several turns of the main loop, so it goes by index over a copy. Files to
    // drop are collected in forget_ and taken out of unknown_files_ when the walk ends.
    walk_.assign(unknown_files_->begin(), unknown_files_->end());
    walk_next_ = 0;
    forget_.clear();
    std::shared_ptr<DirectoryMonitor> self = shared_from_this();
    // The first file now, then one examined file per turn at priority 200, so that
    // completions of checksum jobs (priority 300) come only after the walk.
    if (walk_unknown_files()) {
        // The idle callback holds the monitor strongly, so it lives at least until the walk
        // returns false.
        Glib::signal_idle().connect(
            [self] {
                return ORV_GUARDED(false, return std::static_pointer_cast<LibraryMonitor>(self)->walk_unknown_files(););
            },
            UNKNOWN_WALK_PRIORITY);
    }
}

// Returns true while files are left, which keeps the idle source. Files without info and files to
// forget cost no turn of their own: with five files of which the second has no info, the calls
// examine file 1, then 3, then 4, then 5, and the last one returns false.
bool LibraryMonitor::walk_unknown_files() {
    while (walk_next_ < walk_.size()) {
        Glib::RefPtr<Gio::File> file = walk_[walk_next_++];
        // A file without info starts no search but stays in unknown_files_, unlike one that a
        // monitor tells us to forget.
        Glib::RefPtr<Gio::FileInfo> info = get_file_info(file);
        if (!info)
            continue;
        MediaSourceList candidates;
        bool forget = false;
        for (const std::shared_ptr<MediaMonitor> &monitor : media_monitors_) {
            MediaMonitorDiscoveredFile answer = MediaMonitorDiscoveredFile::UNKNOWN;
            MediaSourceList found = monitor->candidates_for_unknown_file(file, info, answer);
            // One monitor that knows or ignores the file is enough: candidates already collected
            // from earlier monitors are thrown away and no job is started.
            if (answer == MediaMonitorDiscoveredFile::REPRESENTED || answer == MediaMonitorDiscoveredFile::IGNORE) {
                forget = true;
                break;
            }
            candidates.insert(candidates.end(), found.begin(), found.end());
        }
        if (forget) {
            forget_.push_back(file);
            continue;
        }
        if (!candidates.empty()) {
            std::weak_ptr<DirectoryMonitor> weak = weak_from_this();
            // Makes the done and the cancelled callback from one body. Both must end in exactly
            // one report_checksum_job_completed() for each job, or the final stage would never
            // start. Once the monitor is gone there is nobody left to report to.
            auto reported = [weak](bool cancelled) {
                return [weak, cancelled](const std::shared_ptr<BackgroundJob> &done) {
                    auto self = std::static_pointer_cast<LibraryMonitor>(weak.lock());
                    if (!self)
                        return;
                    if (cancelled)
                        self->report_checksum_job_completed();
                    else
                        self->on_find_move_completed(std::static_pointer_cast<LibraryMonitorFindMoveJob>(done));
                };
            };
            // Every job started is counted here, so that the last report can be recognised.
            checksums_total_++;
            workers_->enqueue(std::make_shared<LibraryMonitorFindMoveJob>(reported(false), reported(true), cancellable_,
                                                                          file, std::move(candidates)));
        }
        // An examined file: the next one comes at the next turn.
        if (walk_next_ < walk_.size())
            return true;
    }

    // The walk is over.
    for (const Glib::RefPtr<Gio::File> &file : forget_)
        unknown_files_->erase(file);
    forget_.clear();
    walk_.clear();
    // No report can be lost by this reset, because completions wait until the walk has ended.
    checksums_completed_ = 0;
    // No job was started, so no completion will come to trigger the final stage; it has to be
    // called directly.
    if (checksums_total_ == 0) {
        discovery_stage_completed();
    } else {
        mdbg(std::to_string(checksums_total_) + " checksum jobs initiated to verify unknown photo files");
        auto_update_progress_.emit(0, checksums_total_);
    }
    return false;
}

// Gives the matched medium its new master path. A file with no match, with a read error or whose
// medium has no monitor stays in unknown_files_ and may still be imported.
void LibraryMonitor::on_find_move_completed(const std::shared_ptr<LibraryMonitorFindMoveJob> &job) {
    if (job->match) {
        mdbg("Found moved master file: " + job->file->get_path() + " matches " + job->match->to_string());
        auto monitorable = std::dynamic_pointer_cast<Monitorable>(job->match);
        std::shared_ptr<MediaMonitor> monitor = monitorable ? get_monitor_for_monitorable(monitorable) : nullptr;
        if (monitor) {
            monitor->update_master_file(monitorable, job->file);
            // Taken out before the final stage queues the remaining unknown files; otherwise the
            // moved master would be queued for import as a new file.
            if (unknown_files_)
                unknown_files_->erase(job->file);
            // Filed under its own monitor's index, so the final stage verifies the medium once as
            // discovered and does not queue it again as undiscovered.
            for (size_t i = 0; i < media_monitors_.size(); i++) {
                if (media_monitors_[i] == monitor)
                    add_to_discovered_list(i, monitorable);
            }
        }
    } else if (job->error) {
        LOG_WARNING("Unable to checksum unknown media file %s: %s", job->file->get_path().c_str(), job->error->c_str());
    }
    // Must come last: the report of the last job runs the final stage at once, and that stage uses
    // up discovered_ and unknown_files_, which are updated above.
    report_checksum_job_completed();
}

// Done, failed and cancelled jobs all count. With a total of 3 the signal carries (1, 3), (2, 3)
// and (3, 3), and the third report starts the final stage.
void LibraryMonitor::report_checksum_job_completed() {
    ORV_ASSERT(checksums_completed_ < checksums_total_);
    checksums_completed_++;
    auto_update_progress_.emit(checksums_completed_, checksums_total_);
    if (checksums_completed_ == checksums_total_)
        discovery_stage_completed();
}

void LibraryMonitor::discovery_stage_completed() {
    // The stage runs once in the life of a monitor; a second call returns before it can queue
    // verifications or imports again.
    if (stage_completed_)
        return;
    stage_completed_ = true;
    for (size_t i = 0; i < media_monitors_.size(); i++) {
        const std::shared_ptr<MediaMonitor> &monitor = media_monitors_[i];
        monitor->notify_discovery_completing();
        const MonitorableSet &discovered = discovered_[i];
        for (const std::shared_ptr<Monitorable> &monitorable : discovered)
            enqueue_verify_monitorable(monitorable, monitor);
        std::shared_ptr<MediaSourceCollection> collection = monitor->get_media_source_collection();
        if (!collection)
            continue;
        // Media that discovery did not meet are verified as well, because one of them may have
        // lost its file and must then go offline. Objects that are not Monitorable are passed
        // over.
        auto enqueue_undiscovered = [&](const std::shared_ptr<DataObject> &object) {
            auto monitorable = std::dynamic_pointer_cast<Monitorable>(object);
            if (monitorable && discovered.count(monitorable) == 0)
                enqueue_verify_monitorable(monitorable, monitor);
        };
        for (const std::shared_ptr<DataObject> &object : collection->get_all())
            enqueue_undiscovered(object);
        // Media in the offline bin are verified too: that is how one whose file has come back is
        // put online again.
        if (collection->get_offline_bin()) {
            for (const std::shared_ptr<DataObject> &object : collection->get_offline_bin()->get_all())
                enqueue_undiscovered(object);
        }
    }
    // What is left in the set by now was neither claimed, forgotten nor matched to a moved master.
    if (auto_import_ && unknown_files_)
        enqueue_import_many(std::vector<Glib::RefPtr<Gio::File>>(unknown_files_->begin(), unknown_files_->end()));
    discovered_.clear();
    // A null set marks the end of discovery for notify_file_discovered() and
    // on_find_move_completed(), which both test for it.
    unknown_files_.reset();
    // A root that could not be read was never discovered: the known files then say
    // nothing about the tombstones' files, and the scan would take every one of
    // them for gone while the library disk is merely absent.
    if (tombstone_global) {
        if (get_file_info(get_root()))
            tombstone_global->launch_scan(shared_from_this(), cancellable_);
        else
            LOG_WARNING("Library folder %s was not discovered; tombstones kept", get_root()->get_path().c_str());
    }
    DirectoryMonitor::notify_discovery_completed();
}

// One verification of one medium: its files in order, each looked up in what
// discovery knows, else asked of the disk.
struct LibraryMonitor::Verification {
    VerifyJob job;
    std::vector<Glib::RefPtr<Gio::File>> files;
    // Index of the file being looked up. It is kept here and not in the loop, so that an
    // asynchronous answer can take up the verification where it stopped.
    size_t next = 0;
};

void LibraryMonitor::enqueue_verify_monitorable(const std::shared_ptr<Monitorable> &monitorable,
                                                const std::shared_ptr<MediaMonitor> &monitor) {
    verify_queue_.push_back(VerifyJob{monitorable, monitor});
    // The total grows with each medium queued, while earlier ones may already be running, so the
    // progress figures can change their total on the way.
    verifications_total_++;
    execute_next_verify_job();
}

// Starts at most one verification and does nothing when all slots are taken. It is called for each
// medium queued and for each slot freed, which keeps the queue moving without a loop here.
void LibraryMonitor::execute_next_verify_job() {
    if (verifications_running_ >= MAX_VERIFY_EXISTENCE_OPERATIONS || verify_queue_.empty())
        return;
    auto verification = std::make_shared<Verification>();
    verification->job = std::move(verify_queue_.front());
    verify_queue_.pop_front();
    // The slot is given back in on_verifications_yielded() or, when the monitor was cancelled, in
    // the query callback.
    verifications_running_++;
    const VerifyJob &job = verification->job;
    // The master goes in before the auxiliary files, because verify_file_known() lets the file at
    // index 0 decide whether the medium is online.
    if (Glib::RefPtr<Gio::File> master = job.monitor->get_master_file(job.monitorable))
        verification->files.push_back(master);
    for (const Glib::RefPtr<Gio::File> &file : job.monitor->get_auxilliary_backing_files(job.monitorable))
        verification->files.push_back(file);
    verify_next_file(verification);
}

// Files that discovery knows are handled in this loop without leaving the function. The first one
// it does not know is asked of the disk, and the callback enters this function again for the files
// after it.
void LibraryMonitor::verify_next_file(const std::shared_ptr<Verification> &verification) {
    while (verification->next < verification->files.size()) {
        const Glib::RefPtr<Gio::File> &file = verification->files[verification->next];
        Glib::RefPtr<Gio::FileInfo> info = get_file_info(file);
        if (!info) {
            std::shared_ptr<DirectoryMonitor> self = shared_from_this();
            file->query_info_async(
                [self, verification, file](Glib::RefPtr<Gio::AsyncResult> &result) {
                    ORV_GUARDED_VOID({
                        Glib::RefPtr<Gio::FileInfo> queried;
                        bool cancelled = false;
                        try {
                            queried = file->query_info_finish(result);
                        } catch (const Glib::Error &err) {
                            // Any other error, such as a file that does not exist, leaves
                            // `queried` null, and verify_file_known() takes that for an absent
                            // file. Only cancellation must be told apart, or closing the monitor
                            // would mark media offline.
                            cancelled = err.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED);
                        }
                        auto me = std::static_pointer_cast<LibraryMonitor>(self);
                        // A closed monitor records nothing: a cancelled query says
                        // nothing about the file.
                        if (cancelled || me->cancellable_->is_cancelled()) {
                            // The slot is returned but no further job is started and no progress
                            // is reported, so the remaining queue rests after a close.
                            me->verifications_running_--;
                            return;
                        }
                        me->verify_file_known(verification, queried);
                        me->verify_next_file(verification);
                    });
                },
                cancellable_, SUPPLIED_ATTRIBUTES, Gio::FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, VERIFY_PRIORITY);
            // The callback carries on from here; running on to verification_done() would finish
            // the medium before its answer is in.
            return;
        }
        verify_file_known(verification, info);
    }
    verification_done();
}

void LibraryMonitor::verify_file_known(const std::shared_ptr<Verification> &verification,
                                       const Glib::RefPtr<Gio::FileInfo> &info) {
    const VerifyJob &job = verification->job;
    const Glib::RefPtr<Gio::File> &file = verification->files[verification->next];
    // Only the first file decides the state, and only a change is recorded: info present for an
    // offline medium puts it online, info absent for one not offline puts it offline. In the two
    // other cases no state update is made.
    if (verification->next == 0) {
        const bool offline = is_offline_now(*job.monitor, job.monitorable);
        if (info && offline)
            job.monitor->update_online(job.monitorable);
        else if (!info && !offline)
            job.monitor->update_offline(job.monitorable);
    }
    // Called for every file of the medium, with null info when the file is absent.
    job.monitor->update_backing_file_info(job.monitorable, file, info);
    // Both paths of verify_next_file() rely on this step; without it the same file would be looked
    // up over and over.
    verification->next++;
}

void LibraryMonitor::verification_done() {
    verifications_completed_++;
    auto_update_progress_.emit(verifications_completed_, verifications_total_);
    // The verification yields to the main loop before its slot is given to the
    // next one. Every verification done within one turn waits for one idle
    // callback of the next turn, which frees their slots in the order they were
    // done: the same turns as an idle callback of its own for each.
    verifications_yielded_++;
    if (verify_yield_.connected())
        return;
    // The idle callback must not keep a dropped monitor alive, so it holds it weakly and ends when
    // it is gone.
    std::weak_ptr<DirectoryMonitor> weak = weak_from_this();
    verify_yield_ = Glib::signal_idle().connect(
        [weak] {
            auto me = std::static_pointer_cast<LibraryMonitor>(weak.lock());
            return me && ORV_GUARDED(false, return me->on_verifications_yielded(););
        },
        VERIFY_PRIORITY);
}

// Each job finished in the previous turn gives back one slot and starts at most one new job. If
// three were done, three slots are freed; if two of the new jobs finish at once from known info,
// the counter stands at 2 afterwards and the callback stays for another turn.
bool LibraryMonitor::on_verifications_yielded() {
    // Those done during this callback yield until the next turn.
    for (int yielded = std::exchange(verifications_yielded_, 0); yielded > 0; yielded--) {
        ORV_ASSERT(verifications_running_ > 0);
        verifications_running_--;
        execute_next_verify_job();
    }
    if (verifications_yielded_ > 0)
        return true;
    // Cleared so that the next verification_done() sees no connection and installs a new callback.
    verify_yield_ = sigc::connection();
    return false;
}

// Offers an event to the media monitors in order; true when one claims it.
template <typename Offer> bool LibraryMonitor::route(Offer offer) const {
    // Later monitors do not see an event that an earlier one claimed. False means that no medium
    // owns the file, and the caller then treats it as unknown.
    for (const std::shared_ptr<MediaMonitor> &monitor : media_monitors_) {
        if (offer(*monitor))
            return true;
    }
    return false;
}

void LibraryMonitor::notify_file_created(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &info) {
    // A blacklisted file skips the media monitors and the import queue, but the base class still
    // gets the event at the end. The other notify handlers for single files do the same.
    if (!is_blacklisted(file)) {
        bool claimed = route([&](MediaMonitor &monitor) { return monitor.notify_file_created(file, info); });
        if (!claimed) {
            bool any_candidates = false;
            bool needs_nothing = false;
            std::vector<std::shared_ptr<MediaSource>> offline;
            for (const std::shared_ptr<MediaMonitor> &monitor : media_monitors_) {
                MediaMonitorDiscoveredFile answer = MediaMonitorDiscoveredFile::UNKNOWN;
                MediaSourceList candidates = monitor->candidates_for_unknown_file(file, info, answer);
                // A single such answer stops the whole handling: neither a checksum job nor an
                // import follows, whatever earlier monitors offered.
                if (answer == MediaMonitorDiscoveredFile::REPRESENTED || answer == MediaMonitorDiscoveredFile::IGNORE) {
                    mdbg(monitor->to_string() + " reports " + file->get_path() + " needs nothing");
                    needs_nothing = true;
                    break;
                }
                if (candidates.empty())
                    continue;
                any_candidates = true;
                for (const std::shared_ptr<MediaSource> &candidate : candidates) {
                    auto monitorable = std::dynamic_pointer_cast<Monitorable>(candidate);
                    // A medium that is online still has its master, so an equal file would be a
                    // copy; only offline media can have been moved here.
                    if (monitorable && is_offline_now(*monitor, monitorable))
                        offline.push_back(candidate);
                }
            }
            if (!needs_nothing) {
                // With no offline candidate the file cannot be a moved master, and it goes
                // straight to the import check without being read.
                if (!any_candidates || offline.empty()) {
                    runtime_unknown_file_discovered(file);
                } else {
                    // The job does not own the monitor: a last reference dropped on a
                    // worker thread would wait there for the monitor's own workers.
                    std::weak_ptr<DirectoryMonitor> weak = weak_from_this();
                    // The file is not queued for import yet. That is decided in
                    // on_runtime_find_move_completed(), when the checksum is known.
                    auto job = std::make_shared<LibraryMonitorRuntimeFindMoveJob>(
                        nullptr,
                        [weak](const std::shared_ptr<BackgroundJob> &done) {
                            auto self = std::static_pointer_cast<LibraryMonitor>(weak.lock());
                            auto job = std::static_pointer_cast<LibraryMonitorRuntimeFindMoveJob>(done);
                            if (self)
                                self->on_runtime_find_move_completed(job->file,
                                                                     std::dynamic_pointer_cast<Monitorable>(job->match),
                                                                     job->error.value_or(std::string()));
                        },
                        cancellable_, file, std::move(offline));
                    workers_->enqueue(job);
                }
            }
        }
    }
    DirectoryMonitor::notify_file_created(file, info);
}

void LibraryMonitor::on_runtime_find_move_completed(const Glib::RefPtr<Gio::File> &file,
                                                    const std::shared_ptr<Monitorable> &match,
                                                    const std::string &error) {
    // An empty text means no error. After a failed read there is no match, so the file goes on to
    // the import check below.
    if (!error.empty())
        LOG_CRITICAL("Error attempting to find a match at runtime for %s: %s", file->get_path().c_str(), error.c_str());
    if (match) {
        // A matched medium takes the new path and goes online, and the file is not imported. If no
        // monitor is found for the match, the file is handled as unknown.
        if (std::shared_ptr<MediaMonitor> monitor = get_monitor_for_monitorable(match)) {
            monitor->update_master_file(match, file);
            monitor->update_online(match);
            return;
        }
    }
    runtime_unknown_file_discovered(file);
}

void LibraryMonitor::notify_file_moved(const Glib::RefPtr<Gio::File> &old_file, const Glib::RefPtr<Gio::File> &new_file,
                                       const Glib::RefPtr<Gio::FileInfo> &new_info) {
    // Both names must be free: a hold on either the old or the new one means that a writer is at
    // work, and the rename is then not routed.
    if (!is_blacklisted(old_file) && !is_blacklisted(new_file)) {
        bool claimed =
            route([&](MediaMonitor &monitor) { return monitor.notify_file_moved(old_file, new_file, new_info); });
        // A tombstone that followed the rename also keeps the new name out of the import queue;
        // only without one is the file treated as new.
        if (!claimed && !follow_tombstone(old_file, new_file))
            runtime_unknown_file_discovered(new_file);
    }
    DirectoryMonitor::notify_file_moved(old_file, new_file, new_info);
}

// A removed file that is renamed stays removed: its tombstone moves with it, so
// that the new name is not taken for a new file. When the new name has a
// tombstone of its own, that one stands and the old file's is dropped.
bool LibraryMonitor::follow_tombstone(const Glib::RefPtr<Gio::File> &old_file,
                                      const Glib::RefPtr<Gio::File> &new_file) {
    if (!tombstone_global)
        return false;
    std::shared_ptr<Tombstone> tombstone = tombstone_global->locate(old_file);
    if (!tombstone)
        return false;
    if (tombstone_global->locate(new_file))
        tombstone_global->resurrect(tombstone);
    else
        tombstone->move(new_file);
    // True in both cases, whether the tombstone was moved or dropped, so the caller does not queue
    // the new name.
    return true;
}

void LibraryMonitor::notify_file_altered(const Glib::RefPtr<Gio::File> &file) {
    // This handler and the next two route alike: a change to a file that no medium owns is another
    // chance to import it, subject to the checks in runtime_unknown_file_discovered().
    if (!is_blacklisted(file)) {
        bool claimed = route([&](MediaMonitor &monitor) { return monitor.notify_file_altered(file); });
        if (!claimed)
            runtime_unknown_file_discovered(file);
    }
    DirectoryMonitor::notify_file_altered(file);
}

void LibraryMonitor::notify_file_alteration_completed(const Glib::RefPtr<Gio::File> &file,
                                                      const Glib::RefPtr<Gio::FileInfo> &info) {
    if (!is_blacklisted(file)) {
        bool claimed =
            route([&](MediaMonitor &monitor) { return monitor.notify_file_alteration_completed(file, info); });
        if (!claimed)
            runtime_unknown_file_discovered(file);
    }
    DirectoryMonitor::notify_file_alteration_completed(file, info);
}

void LibraryMonitor::notify_file_attributes_altered(const Glib::RefPtr<Gio::File> &file) {
    if (!is_blacklisted(file)) {
        bool claimed = route([&](MediaMonitor &monitor) { return monitor.notify_file_attributes_altered(file); });
        if (!claimed)
            runtime_unknown_file_discovered(file);
    }
    DirectoryMonitor::notify_file_attributes_altered(file);
}

void LibraryMonitor::notify_file_deleted(const Glib::RefPtr<Gio::File> &file) {
    if (!is_blacklisted(file)) {
        bool claimed = route([&](MediaMonitor &monitor) { return monitor.notify_file_deleted(file); });
        if (!claimed) {
            if (tombstone_global) {
                // With the file gone its tombstone has nothing left to mark, and keeping it would
                // bar a later file under the same name from import.
                if (std::shared_ptr<Tombstone> tombstone = tombstone_global->locate(file)) {
                    LOG_DEBUG("Resurrecting tombstoned file %s", file->get_path().c_str());
                    tombstone_global->resurrect(tombstone);
                }
            }
            // A file waiting for import is dropped from the queue, or the next flush would try to
            // import a file that no longer exists.
            remove_queued_import(file);
        }
    }
    DirectoryMonitor::notify_file_deleted(file);
}

void LibraryMonitor::close() {
    // Cancelled before anything else is closed: file queries that answer from now on see the flag
    // and record nothing, and checksum jobs share the same cancellable.
    cancellable_->cancel();
    for (const std::shared_ptr<MediaMonitor> &monitor : media_monitors_)
        monitor->close();
    flush_timer_.disconnect();
    DirectoryMonitor::close();
}

// ---- Automatic import ----

void LibraryMonitor::runtime_unknown_file_discovered(const Glib::RefPtr<Gio::File> &file) {
    // With automatic import off the file is not remembered at all; import_unrepresented_files()
    // searches for such files when the setting is turned on.
    if (auto_import_ && is_supported_filetype(file) && !(tombstone_global && tombstone_global->matches(file))) {
        mdbg("Unknown file " + file->get_path() + " discovered, enqueuing for import");
        enqueue_import(file);
    }
}

void LibraryMonitor::enqueue_import(const Glib::RefPtr<Gio::File> &file) {
    // A file already handed to a batch is refused, so that further events during its import do not
    // queue it a second time. The type is tested again because files also arrive here through
    // enqueue_import_many().
    if (imports_in_flight_.count(file) != 0 || !is_supported_filetype(file) || is_blacklisted(file))
        return;
    pending_imports_.insert(file);
}

void LibraryMonitor::enqueue_import_many(const std::vector<Glib::RefPtr<Gio::File>> &files) {
    for (const Glib::RefPtr<Gio::File> &file : files)
        enqueue_import(file);
}

void LibraryMonitor::remove_queued_import(const Glib::RefPtr<Gio::File> &file) {
    // This reaches files waiting for the next flush; one already handed to a batch stays in it.
    pending_imports_.erase(file);
}

bool LibraryMonitor::on_flush_import_queue() {
    if (cancellable_->is_cancelled()) {
        flush_timer_ = sigc::connection();
        return false;
    }
    // While a batch is running new files simply go on waiting, and the timer tries again at its
    // next tick.
    if (pending_imports_.empty() || current_batch_import_)
        return true;

    mdbg("Auto-importing " + std::to_string(pending_imports_.size()) + " files");
    int64_t now = now_sec_();
    // Flushes close to one another share a roll, measured from its last use and not its first, so
    // a steady stream of files keeps extending it. A flush exactly IMPORT_ROLL_QUIET_SEC after the
    // last still joins the roll; one second later begins a new one.
    if (!import_roll_ || now - last_import_roll_use_ > IMPORT_ROLL_QUIET_SEC)
        import_roll_ = BatchImportRoll::create();
    last_import_roll_use_ = now;

    BatchImportJobList jobs;
    for (const Glib::RefPtr<Gio::File> &file : pending_imports_) {
        // The hold may have been placed after the file was queued, so the test in enqueue_import()
        // has to be repeated here.
        if (is_blacklisted(file))
            continue;
        // A file queued while its checksum search ran may have become a medium's
        // master since: importing it would entomb that master as its own duplicate.
        if (std::any_of(
                media_monitors_.begin(), media_monitors_.end(),
                [&](const std::shared_ptr<MediaMonitor> &monitor) { return monitor->is_file_represented(file); }))
            continue;
        jobs.push_back(FileImportJob::create(file, false));
        // Recorded before the pending set is cleared, so the file stays known to enqueue_import()
        // until its batch is complete.
        imports_in_flight_.insert(file);
    }
    pending_imports_.clear();

    std::shared_ptr<BatchImport> batch_import =
        BatchImport::create(std::move(jobs), "LibraryMonitor autoimport", nullptr, nullptr, nullptr, {}, import_roll_);
    batch_import->set_untrash_duplicates(false);
    batch_import->set_mark_duplicates_online(false);
    batch_imports_.push_back(batch_import);
    schedule_next_batch_import();
    return true;
}

void LibraryMonitor::schedule_next_batch_import() {
    // One batch runs at a time. It remains at the front of batch_imports_ while it runs and is
    // removed by discard_current_batch_import().
    if (current_batch_import_ || batch_imports_.empty())
        return;
    current_batch_import_ = batch_imports_.front();
    std::weak_ptr<DirectoryMonitor> weak = weak_from_this();
    // The batch holds the slots connected below; a strong reference to it inside one of them would
    // be a cycle and keep it alive for good.
    std::weak_ptr<BatchImport> weak_import = current_batch_import_;
    auto self = [weak] { return std::static_pointer_cast<LibraryMonitor>(weak.lock()); };
    current_connections_.push_back(current_batch_import_->signal_preparing().connect([self] {
        if (auto me = self())
            me->auto_import_preparing_.emit();
    }));
    current_connections_.push_back(
        current_batch_import_->signal_progress().connect([self](uint64_t completed, uint64_t total) {
            if (auto me = self())
                me->auto_import_progress_.emit(completed, total);
        }));
    current_connections_.push_back(current_batch_import_->signal_import_complete().connect(
        [self, weak_import](const std::shared_ptr<ImportManifest> &manifest, const std::shared_ptr<BatchImportRoll> &) {
            auto me = self();
            auto batch_import = weak_import.lock();
            if (me && batch_import)
                me->on_import_complete(batch_import, manifest);
        }));
    // Scheduled after all signals are connected, so that none of them can be missed.
    current_batch_import_->schedule();
}

void LibraryMonitor::on_import_complete(const std::shared_ptr<BatchImport> &batch_import,
                                        const std::shared_ptr<ImportManifest> &manifest) {
    // Completions are accepted from the running batch alone; the clean-up below works on
    // current_batch_import_.
    ORV_ASSERT(batch_import == current_batch_import_);
    mdbg("auto-import batch completed " + std::to_string(manifest ? manifest->all.size() : 0));
    auto_import_progress_.emit(0, 0);
    if (manifest) {
        // Imported or not, a file with a result is no longer in flight and may be queued again by
        // a later event. Results without a file have nothing to release.
        for (const std::shared_ptr<BatchImportResult> &result : manifest->all) {
            if (result->file)
                imports_in_flight_.erase(result->file);
        }
        // Files whose content is already in the library get a tombstone. It matches them at the
        // next discovery or event, so they are not queued and found to be duplicates again and
        // again.
        if (!manifest->already_imported.empty()) {
            std::vector<std::shared_ptr<TombstonedFile>> files;
            for (const std::shared_ptr<BatchImportResult> &result : manifest->already_imported) {
                if (!result->file)
                    continue;
                Glib::RefPtr<Gio::FileInfo> info = get_file_info(result->file);
                // A tombstone needs the file's size, so a file without info gets none; the others
                // are still entombed.
                if (!info) {
                    LOG_WARNING("Unable to get info for duplicate file %s", result->file->get_path().c_str());
                    continue;
                }
                files.push_back(TombstonedFile::create(result->file, info->get_size(), std::nullopt));
            }
            try {
                Tombstone::entomb_many_files(files, TombstoneReason::AUTO_DETECTED_DUPLICATE);
            } catch (const DatabaseError &err) {
                AppWindow::database_error(err);
            }
        }
    }
    mdbg(std::to_string(imports_in_flight_.size()) + " files remain pending for auto-import");
    // Must come before the next batch is scheduled, because schedule_next_batch_import() returns
    // at once while a current batch is set.
    discard_current_batch_import();
    schedule_next_batch_import();
}

void LibraryMonitor::discard_current_batch_import() {
    ORV_ASSERT(current_batch_import_ != nullptr);
    auto it = std::find(batch_imports_.begin(), batch_imports_.end(), current_batch_import_);
    ORV_ASSERT(it != batch_imports_.end());
    batch_imports_.erase(it);
    for (sigc::connection &connection : current_connections_)
        connection.disconnect();
    current_connections_.clear();
    // This may run inside the batch's own completion signal. The slot that led here still holds a
    // shared_ptr to the batch, so dropping these references does not destroy it under the
    // emission.
    current_batch_import_.reset();
    // With no batch left, nothing can be in flight. Clearing the set also frees files that no
    // result named, which would otherwise be refused by enqueue_import() from then on.
    if (batch_imports_.empty())
        imports_in_flight_.clear();
}

void LibraryMonitor::on_config_bool_changed(const std::string &key, bool value) {
    // Other settings use the same signal, and a value that has not changed must not cancel a
    // running import or start another search.
    if (key != AUTO_IMPORT_KEY || value == auto_import_)
        return;
    auto_import_ = value;
    if (!value) {
        cancel_batch_imports();
        // Turning the setting off stops the imports: the files waiting for the next
        // flush are dropped too. Turning it on again finds them among the
        // unrepresented files.
        pending_imports_.clear();
        return;
    }
    if (commandline_options::no_runtime_monitoring)
        return;
    import_unrepresented_files();
}

void LibraryMonitor::cancel_batch_imports() {
    // The running batch is kept in the list, because discard_current_batch_import() asserts that
    // it is still there when its completion arrives.
    batch_imports_.erase(std::remove_if(batch_imports_.begin(), batch_imports_.end(),
                                        [this](const std::shared_ptr<BatchImport> &batch_import) {
                                            return batch_import != current_batch_import_;
                                        }),
                         batch_imports_.end());
    if (current_batch_import_)
        current_batch_import_->user_halt();
    // Cleared at once, so that files are not held back as in flight if the setting is turned on
    // again.
    imports_in_flight_.clear();
}

void LibraryMonitor::import_unrepresented_files() {
    std::vector<Glib::RefPtr<Gio::File>> files;
    for (const Glib::RefPtr<Gio::File> &file : get_files()) {
        Glib::RefPtr<Gio::FileInfo> info = get_file_info(file);
        // get_files() may name things other than plain files; those and entries without info are
        // passed over.
        if (!info || info->get_file_type() != Gio::FILE_TYPE_REGULAR)
            continue;
        // Files in flight are being imported already, and a tombstone marks a file that must not
        // come back.
        if (imports_in_flight_.count(file) != 0 || (tombstone_global && tombstone_global->matches(file)))
            continue;
        bool represented = false;
        for (const std::shared_ptr<MediaMonitor> &monitor : media_monitors_) {
            if (monitor->is_file_represented(file)) {
                represented = true;
                break;
            }
        }
        if (!represented && is_supported_filetype(file))
            files.push_back(file);
    }
    enqueue_import_many(files);
}

void LibraryMonitor::blacklist_file(const Glib::RefPtr<Gio::File> &file, const char *reason) {
    CHECK_OR_RETURN(file);
    (void)reason; // "[reason] Blacklisting path" goes to the trace hook, which writes nothing
    std::lock_guard<std::recursive_mutex> lock(blacklist().mutex);
    // Creates the entry on the first hold. Each call needs its own unblacklist_file(): two calls
    // give holds 2, and a single release leaves the file blacklisted.
    blacklist().files[file].holds++;
}

void LibraryMonitor::unblacklist_file(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN(file);
    std::lock_guard<std::recursive_mutex> lock(blacklist().mutex);
    auto it = blacklist().files.find(file);
    // Without a hold whose release is not on its way there is nothing to release.
    if (it == blacklist().files.end() || it->second.queued >= it->second.holds)
        return;
    // Counted under the lock before the release is handed over. With one hold the first call makes
    // this 1, and a second call finds 1 >= 1 above and returns without queuing another release.
    it->second.queued++;
    // The queue is the main thread's: it queues at once, loop or no loop; a
    // worker posts to the loop, even while no loop runs (its release then waits
    // for the loop), so that no two threads ever touch the queue.
    if (is_main_thread())
        enqueue_release(file);
    else
        g_idle_add_full(UNBLACKLIST_PRIORITY, &on_release_posted, g_object_ref(file->gobj()), g_object_unref);
}

// Remains true during the hold time after unblacklist_file(), so that events which arrive shortly
// after the last write are still ignored. A null file gives false.
bool LibraryMonitor::is_blacklisted(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, false);
    std::lock_guard<std::recursive_mutex> lock(blacklist().mutex);
    return blacklist().files.count(file) != 0;
}

void LibraryMonitorPool::init() {}

void LibraryMonitorPool::terminate() {
    LibraryMonitorPool *pool = get_instance();
    // The timer goes first, so that it cannot fire into a closed pool. A non-zero id always names
    // a live source, because on_start_timer() clears it when the source has fired.
    if (pool->start_timer_ != 0) {
        g_source_remove(pool->start_timer_);
        pool->start_timer_ = 0;
    }
    pool->close();
}

LibraryMonitorPool *LibraryMonitorPool::get_instance() {
    static auto *instance = new LibraryMonitorPool();
    return instance;
}

void LibraryMonitorPool::close() {
    if (!monitor_)
        return;
    // The copy keeps the monitor alive until the listeners have been told. monitor_ is emptied
    // before the signal, so a listener that looks at the pool no longer finds the closed one.
    std::shared_ptr<LibraryMonitor> old = monitor_;
    old->close();
    monitor_.reset();
    monitor_destroyed_.emit(old);
}

// The id is cleared because GLib removes the source on return. If the pool has been emptied in the
// meantime, no discovery is started.
gboolean LibraryMonitorPool::on_start_timer(gpointer data) {
    ORV_GUARDED_VOID({
        auto *pool = static_cast<LibraryMonitorPool *>(data);
        pool->start_timer_ = 0;
        if (pool->monitor_)
            pool->monitor_->start_discovery();
    });
    return G_SOURCE_REMOVE;
}

// A null monitor is refused before the old one is closed, so a wrong call leaves the installed
// monitor in place. Otherwise the old one is closed and its listeners are told before the new one
// is announced.
void LibraryMonitorPool::replace(const std::shared_ptr<LibraryMonitor> &monitor, int start_msec) {
    CHECK_OR_RETURN(monitor != nullptr);
    close();
    monitor_ = monitor;
    // Zero and negative delays are stored as 0 and set no timer, so discovery is not started from
    // here. A timer already waiting is kept as it is and starts whichever monitor is installed
    // when it fires.
    start_msec_ = start_msec > 0 ? start_msec : 0;
    // The pool is never destroyed, so the timer needs no reference of its own.
    if (start_msec > 0 && start_timer_ == 0)
        start_timer_ = g_timeout_add(static_cast<guint>(start_msec), &LibraryMonitorPool::on_start_timer, this);
    monitor_installed_.emit(monitor_);
}
