#include "LibraryMonitor.h"

#include <mutex>
#include <unordered_map>

#include <glib.h>

#include "Debug.h"
#include "MediaDataRepresentation.h"
#include "MediaInterfaces.h"
#include "MediaMonitor.h"
#include "TimedQueue.h"
#include "Tombstone.h"
#include "threads/BackgroundJob.h"
#include "threads/Workers.h"
#include "util/Digest.h"

namespace {

constexpr const char LOG_PREFIX[] = "LibraryMonitor";
constexpr uint32_t UNBLACKLIST_HOLD_MSEC = 5000;
constexpr int UNBLACKLIST_PRIORITY = 300;
constexpr int FIND_MOVE_COMPLETION_PRIORITY = 300;

using UnblacklistQueue = HashTimedQueue<Glib::RefPtr<Gio::File>, FileHash, FileEqual>;

// Each file counts its holds: a writer's blacklisting adds one, and a release
// takes one away 5000 ms after it reached the main loop, so that two writers of
// one file (the metadata writer and the editable watch) each keep it out of the
// monitor for as long as they write. `queued` counts the holds whose release is
// on its way (posted from a worker or waiting in the queue).
struct Entry {
    int holds = 0;
    int queued = 0;
};

struct Blacklist {
    std::recursive_mutex mutex;
    std::unordered_map<Glib::RefPtr<Gio::File>, Entry, FileHash, FileEqual> files;
    // Made on the main loop at the first release; only the main thread touches it.
    std::shared_ptr<UnblacklistQueue> queue;
};

// Made on first use, never destroyed: writers on worker threads may still reach
// it while the program ends.
Blacklist &blacklist() {
    static auto *instance = new Blacklist();
    return *instance;
}

void on_unblacklist_file(const Glib::RefPtr<Gio::File> &file) {
    std::lock_guard<std::recursive_mutex> lock(blacklist().mutex);
    auto it = blacklist().files.find(file);
    if (it == blacklist().files.end() || it->second.holds <= 0) {
        LOG_WARNING("File %s was not blacklisted but unblacklisted", file->get_path().c_str());
        return;
    }
    it->second.holds--;
    if (it->second.queued > 0)
        it->second.queued--;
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
    ORV_GUARDED_VOID(enqueue_release(Glib::wrap(static_cast<GFile *>(data), true)););
    return G_SOURCE_REMOVE;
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

    void execute() override {
        std::string md5;
        try {
            md5 = md5_file(file);
        } catch (const Glib::Error &e) {
            error = e.what();
            return;
        }
        for (const std::shared_ptr<MediaSource> &candidate : candidates) {
            if (candidate->get_master_md5() == md5) {
                match = candidate;
                return;
            }
        }
    }

    const Glib::RefPtr<Gio::File> file;
    const std::vector<std::shared_ptr<MediaSource>> candidates;
    std::shared_ptr<MediaSource> match;
    std::optional<std::string> error;
};

std::shared_ptr<LibraryMonitor> LibraryMonitor::create(const Glib::RefPtr<Gio::File> &root, bool recurse,
                                                       bool monitoring) {
    CHECK_OR_RETURN_VAL(root, nullptr);
    return std::shared_ptr<LibraryMonitor>(new LibraryMonitor(root, recurse, monitoring));
}

LibraryMonitor::LibraryMonitor(const Glib::RefPtr<Gio::File> &root, bool recurse, bool monitoring)
    : DirectoryMonitor(root, recurse, monitoring),
      workers_(Workers::create(Workers::thread_per_cpu_minus_one(), false)), cancellable_(Gio::Cancellable::create()) {}

LibraryMonitor::~LibraryMonitor() = default;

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

bool LibraryMonitor::is_supported_filetype(const Glib::RefPtr<Gio::File> &file) {
    std::shared_ptr<MediaCollectionRegistry> registry = MediaCollectionRegistry::get_instance();
    return registry && registry->get_collection_for_file(file) != nullptr;
}

void LibraryMonitor::notify_discovery_started() {
    media_monitors_.clear();
    if (std::shared_ptr<MediaCollectionRegistry> registry = MediaCollectionRegistry::get_instance()) {
        for (const std::shared_ptr<MediaSourceCollection> &collection : registry->get_all()) {
            if (std::shared_ptr<MediaMonitor> monitor = collection->create_media_monitor(workers_, cancellable_))
                media_monitors_.push_back(monitor);
        }
    }
    for (const std::shared_ptr<MediaMonitor> &monitor : media_monitors_)
        monitor->notify_discovery_started();
    DirectoryMonitor::notify_discovery_started();
}

// Offers an event to the media monitors in order; true when one claims it.
template <typename Offer> bool LibraryMonitor::route(Offer offer) const {
    for (const std::shared_ptr<MediaMonitor> &monitor : media_monitors_) {
        if (offer(*monitor))
            return true;
    }
    return false;
}

void LibraryMonitor::notify_file_created(const Glib::RefPtr<Gio::File> &file, const Glib::RefPtr<Gio::FileInfo> &info) {
    if (!is_blacklisted(file)) {
        bool claimed = route([&](MediaMonitor &monitor) { return monitor.notify_file_created(file, info); });
        if (!claimed) {
            bool any_candidates = false;
            bool needs_nothing = false;
            std::vector<std::shared_ptr<MediaSource>> offline;
            for (const std::shared_ptr<MediaMonitor> &monitor : media_monitors_) {
                MediaMonitorDiscoveredFile answer = MediaMonitorDiscoveredFile::UNKNOWN;
                MediaSourceList candidates = monitor->candidates_for_unknown_file(file, info, answer);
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
                    if (monitorable && monitor->is_offline(monitorable))
                        offline.push_back(candidate);
                }
            }
            if (!needs_nothing) {
                if (!any_candidates || offline.empty()) {
                    runtime_unknown_file_discovered(file);
                } else {
                    // The job does not own the monitor: a last reference dropped on a
                    // worker thread would wait there for the monitor's own workers.
                    std::weak_ptr<DirectoryMonitor> weak = weak_from_this();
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
    if (!error.empty())
        LOG_CRITICAL("Error attempting to find a match at runtime for %s: %s", file->get_path().c_str(), error.c_str());
    if (match) {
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
    if (!is_blacklisted(old_file) && !is_blacklisted(new_file)) {
        bool claimed =
            route([&](MediaMonitor &monitor) { return monitor.notify_file_moved(old_file, new_file, new_info); });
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
    return true;
}

void LibraryMonitor::notify_file_altered(const Glib::RefPtr<Gio::File> &file) {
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
                if (std::shared_ptr<Tombstone> tombstone = tombstone_global->locate(file)) {
                    LOG_DEBUG("Resurrecting tombstoned file %s", file->get_path().c_str());
                    tombstone_global->resurrect(tombstone);
                }
            }
            remove_queued_import(file);
        }
    }
    DirectoryMonitor::notify_file_deleted(file);
}

void LibraryMonitor::close() {
    cancellable_->cancel();
    for (const std::shared_ptr<MediaMonitor> &monitor : media_monitors_)
        monitor->close();
    DirectoryMonitor::close();
}

void LibraryMonitor::runtime_unknown_file_discovered(const Glib::RefPtr<Gio::File> &) {}

void LibraryMonitor::remove_queued_import(const Glib::RefPtr<Gio::File> &) {}

void LibraryMonitor::blacklist_file(const Glib::RefPtr<Gio::File> &file, const char *reason) {
    CHECK_OR_RETURN(file);
    (void)reason; // "[reason] Blacklisting path" goes to the trace hook, which writes nothing
    std::lock_guard<std::recursive_mutex> lock(blacklist().mutex);
    blacklist().files[file].holds++;
}

void LibraryMonitor::unblacklist_file(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN(file);
    std::lock_guard<std::recursive_mutex> lock(blacklist().mutex);
    auto it = blacklist().files.find(file);
    // Without a hold whose release is not on its way there is nothing to release.
    if (it == blacklist().files.end() || it->second.queued >= it->second.holds)
        return;
    it->second.queued++;
    // Whoever holds the main context (the main loop's own thread, or any thread
    // while no loop runs) queues at once; a worker posts to the running loop.
    GMainContext *context = g_main_context_default();
    if (g_main_context_acquire(context)) {
        enqueue_release(file);
        g_main_context_release(context);
    } else {
        g_idle_add_full(UNBLACKLIST_PRIORITY, &on_release_posted, g_object_ref(file->gobj()), g_object_unref);
    }
}

bool LibraryMonitor::is_blacklisted(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, false);
    std::lock_guard<std::recursive_mutex> lock(blacklist().mutex);
    return blacklist().files.count(file) != 0;
}

void LibraryMonitorPool::init() {}

void LibraryMonitorPool::terminate() {
    LibraryMonitorPool *pool = get_instance();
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
    std::shared_ptr<LibraryMonitor> old = monitor_;
    old->close();
    monitor_.reset();
    monitor_destroyed_.emit(old);
}

gboolean LibraryMonitorPool::on_start_timer(gpointer data) {
    ORV_GUARDED_VOID({
        auto *pool = static_cast<LibraryMonitorPool *>(data);
        pool->start_timer_ = 0;
        if (pool->monitor_)
            pool->monitor_->start_discovery();
    });
    return G_SOURCE_REMOVE;
}

void LibraryMonitorPool::replace(const std::shared_ptr<LibraryMonitor> &monitor, int start_msec) {
    CHECK_OR_RETURN(monitor != nullptr);
    close();
    monitor_ = monitor;
    start_msec_ = start_msec > 0 ? start_msec : 0;
    // The pool is never destroyed, so the timer needs no reference of its own.
    if (start_msec > 0 && start_timer_ == 0)
        start_timer_ = g_timeout_add(static_cast<guint>(start_msec), &LibraryMonitorPool::on_start_timer, this);
    monitor_installed_.emit(monitor_);
}
