#include "LibraryMonitor.h"

#include <mutex>
#include <unordered_map>

#include <glib.h>

#include "Debug.h"
#include "MediaDataRepresentation.h"
#include "TimedQueue.h"

namespace {

constexpr const char LOG_PREFIX[] = "LibraryMonitor";
constexpr uint32_t UNBLACKLIST_HOLD_MSEC = 5000;
constexpr int UNBLACKLIST_PRIORITY = 300;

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

std::shared_ptr<LibraryMonitor> LibraryMonitor::create(const Glib::RefPtr<Gio::File> &root, bool recurse,
                                                       bool monitoring) {
    CHECK_OR_RETURN_VAL(root, nullptr);
    return std::shared_ptr<LibraryMonitor>(new LibraryMonitor(root, recurse, monitoring));
}

LibraryMonitor::~LibraryMonitor() = default;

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

void LibraryMonitorPool::terminate() {}

LibraryMonitorPool *LibraryMonitorPool::get_instance() {
    static auto *instance = new LibraryMonitorPool();
    return instance;
}

void LibraryMonitorPool::replace(const std::shared_ptr<LibraryMonitor> &monitor, int start_msec) {
    CHECK_OR_RETURN(monitor != nullptr);
    if (monitor_)
        monitor_->close();
    monitor_ = monitor;
    start_msec_ = start_msec > 0 ? start_msec : 0;
    monitor_installed_.emit(monitor_);
}
