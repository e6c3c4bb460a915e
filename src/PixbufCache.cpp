/*
 * Keeps scaled photo images in images_, with recency_ listing the same photos in order of use, and
 * tracks unfinished background reads in in_flight_. prefetch records a job and queues it; a pool
 * thread runs the job's execute, which leaves an image or an error in the job, and on_fetched then
 * clears the entry, stores the image and emits the signal. fetch returns the image directly,
 * joining a read in flight if there is one. The containers have no lock, so pool threads write to
 * the job alone and leave the cache's state to the main thread.
 */
#include "PixbufCache.h"

#include <algorithm>

#include "Debug.h"
#include "Photo.h"
#include "core/Alteration.h"
#include "core/SourceCollection.h"
#include "threads/Semaphore.h"
#include "threads/Workers.h"
#include "util/Shared.h"

static constexpr const char LOG_PREFIX[] = "PixbufCache";

namespace {
std::shared_ptr<Workers> *shared_pool = nullptr;
} // namespace

// The first call creates the pool and later calls share it. The null check takes no lock, so calls
// must stay on one thread.
std::shared_ptr<Workers> PixbufCache::get_shared_pool() {
    // Never dropped: the pool outlives every cache.
    if (shared_pool == nullptr)
        shared_pool = new std::shared_ptr<Workers>(Workers::create(Workers::thread_per_cpu_minus_one(), false));
    return *shared_pool;
}

std::shared_ptr<PixbufCache> PixbufCache::create(const std::shared_ptr<SourceCollection> &sources,
                                                 PixbufCachePhotoType type, const Scaling &scaling, int max_count,
                                                 Filter filter) {
    CHECK_OR_RETURN_VAL(sources != nullptr, nullptr);
    // With a limit of 0, encache would evict each image right after inserting it, as a size of 1
    // already exceeds 0.
    ORV_ASSERT_TEXT(max_count > 0, "max_count > 0");
    // The cache must be owned by a shared_ptr, because prefetch calls shared_from_this.
    std::shared_ptr<PixbufCache> cache =
        make_shared_protected<PixbufCache>(sources, type, scaling, max_count, std::move(filter));
    // The handlers capture a raw pointer. The cache holds sources_, so a shared_ptr stored in a
    // signal of that collection would form a cycle and keep both alive.
    PixbufCache *self = cache.get();
    cache->removed_connection_ = sources->signal_items_removed().connect([self](const DataObjectList &removed) {
        for (const auto &object : removed)
            if (auto photo = std::dynamic_pointer_cast<Photo>(object))
                self->decache(photo);
    });
    // An edit does not change the unedited master, so a master cache has no need to follow
    // alterations.
    if (type != PixbufCachePhotoType::MASTER)
        cache->altered_connection_ = sources->signal_items_altered().connect([self](const AlterationMap &map) {
            for (const auto &[object, alteration] : map) {
                auto photo = std::dynamic_pointer_cast<Photo>(object);
                if (!photo || !alteration || !alteration->has_subject("image") || !self->images_.count(photo))
                    continue;
                // The old image has to go first: an unforced prefetch that still found it would
                // only move it to the front and read nothing.
                self->decache(photo);
                self->prefetch(photo, BackgroundJobJobPriority::HIGH, false);
            }
        });
    return cache;
}

PixbufCache::PixbufCache(const std::shared_ptr<SourceCollection> &sources, PixbufCachePhotoType type,
                         const Scaling &scaling, int max_count, Filter filter)
    : sources_(sources), type_(type), max_count_(max_count), scaling_(scaling), filter_(std::move(filter)) {
    get_shared_pool();
}

// Disconnecting ends the handlers' use of the raw pointer. In a master cache altered_connection_
// was never connected, and disconnecting an empty connection does nothing.
PixbufCache::~PixbufCache() {
    altered_connection_.disconnect();
    removed_connection_.disconnect();
    for (auto &[photo, job] : in_flight_)
        job->cancel();
}

std::optional<BackgroundJobJobPriority> PixbufCache::get_in_flight_priority(const std::shared_ptr<Photo> &photo) const {
    auto found = in_flight_.find(photo);
    if (found == in_flight_.end())
        return std::nullopt;
    return found->second->get_priority();
}

// Only reorders: a photo that is not in recency_ is not added. With A, B, C in the list,
// prioritizing C gives C, A, B.
void PixbufCache::prioritize(const std::shared_ptr<Photo> &photo) {
    auto found = std::find(recency_.begin(), recency_.end(), photo);
    if (found == recency_.end() || found == recency_.begin())
        return;
    recency_.erase(found);
    recency_.insert(recency_.begin(), photo);
}

Glib::RefPtr<Gdk::Pixbuf> PixbufCache::get_cached(const std::shared_ptr<Photo> &photo) {
    auto found = images_.find(photo);
    if (found == images_.end())
        return {};
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = found->second;
    prioritize(photo);
    return pixbuf;
}

// Removes the photo from both containers so they keep listing the same photos. Harmless for a
// photo that is not cached.
void PixbufCache::decache(const std::shared_ptr<Photo> &photo) {
    images_.erase(photo);
    auto found = std::find(recency_.begin(), recency_.end(), photo);
    if (found != recency_.end())
        recency_.erase(found);
}

void PixbufCache::encache(const std::shared_ptr<Photo> &photo, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf) {
    // Clears any earlier entry, so that a photo stored again appears once in recency_ and does not
    // count twice towards the limit.
    decache(photo);
    images_[photo] = pixbuf;
    recency_.insert(recency_.begin(), photo);
    // Evicts from the back, the least recently used end. With a limit of 2 and B, A cached,
    // storing C gives C, B, A, and A is then dropped from both containers.
    while (static_cast<int>(recency_.size()) > max_count_) {
        images_.erase(recency_.back());
        recency_.pop_back();
    }
}

// A photo without a file, or whose file no longer exists, loses its cached image. This queries the
// file system on the calling thread; a read in flight is left alone.
void PixbufCache::forget_if_vanished(const std::shared_ptr<Photo> &photo) {
    Glib::RefPtr<Gio::File> file = photo->get_actual_file();
    if (!file || !file->query_exists())
        decache(photo);
}

Glib::RefPtr<Gdk::Pixbuf> PixbufCache::get_ready_pixbuf(const std::shared_ptr<Photo> &photo) {
    CHECK_OR_RETURN_VAL(photo != nullptr, Glib::RefPtr<Gdk::Pixbuf>());
    return get_cached(photo);
}

Glib::RefPtr<Gdk::Pixbuf> PixbufCache::fetch(const std::shared_ptr<Photo> &photo) {
    CHECK_OR_RETURN_VAL(photo != nullptr, Glib::RefPtr<Gdk::Pixbuf>());
    forget_if_vanished(photo);
    if (Glib::RefPtr<Gdk::Pixbuf> cached = get_cached(photo))
        return cached;

    // Checked after the cache, so during a forced reread of a cached photo the image already held
    // is returned without waiting.
    auto flying = in_flight_.find(photo);
    if (flying != in_flight_.end()) {
        // The completion stores the image and announces it later, on the main loop.
        std::shared_ptr<PixbufCacheFetchJob> job = flying->second;
        // Blocks the caller. The pool thread writes the job's image and error, so they may be read
        // only after this wait.
        job->wait_for_completion();
        if (job->get_error())
            throw *job->get_error();
        return job->get_pixbuf();
    }

    // The cache type's own reader: a master cache must never store the edited image.
    Glib::RefPtr<Gdk::Pixbuf> pixbuf =
        type_ == PixbufCachePhotoType::MASTER ? photo->get_master_pixbuf(scaling_, true) : photo->get_pixbuf(scaling_);
    // An empty result is not stored, so the next fetch reads again.
    if (pixbuf)
        encache(photo, pixbuf);
    return pixbuf;
}

void PixbufCache::prefetch(const std::shared_ptr<Photo> &photo, BackgroundJobJobPriority priority, bool force) {
    CHECK_OR_RETURN(photo != nullptr);
    forget_if_vanished(photo);
    if (!force && images_.count(photo)) {
        prioritize(photo);
        return;
    }
    // The running job keeps the priority it started with, even if this request carries a higher
    // one.
    if (in_flight_.count(photo))
        return;
    if (filter_ && !filter_(photo))
        return;

    PixbufCache *self = this;
    // The downcast holds because this callback is given only to the two fetch job classes created
    // below.
    BackgroundJob::Callback completion = [self](const std::shared_ptr<BackgroundJob> &job) {
        self->on_fetched(std::static_pointer_cast<PixbufCacheFetchJob>(job));
    };
    std::shared_ptr<PixbufCacheFetchJob> job;
    switch (type_) {
    case PixbufCachePhotoType::BASELINE:
        job = PixbufCacheBaselineFetchJob::create(shared_from_this(), priority, photo, scaling_, completion);
        break;
    case PixbufCachePhotoType::MASTER:
        job = PixbufCacheMasterFetchJob::create(shared_from_this(), priority, photo, scaling_, completion);
        break;
    }
    if (!job)
        g_error("Unknown photo type: %d", static_cast<int>(type_));
    // This entry is what stops a second read of the same photo and lets fetch find the job to wait
    // for.
    in_flight_[photo] = job;
    get_shared_pool()->enqueue(job);
}

void PixbufCache::prefetch_many(const std::vector<std::shared_ptr<Photo>> &photos, BackgroundJobJobPriority priority,
                                bool force) {
    for (const auto &photo : photos)
        prefetch(photo, priority, force);
}

// The multimap iterates from the highest priority down, so urgent photos are queued first; photos
// of equal priority keep their insertion order.
void PixbufCache::prefetch_batch(const Batch &batch, bool force) {
    for (const auto &[priority, photo] : batch)
        prefetch(photo, priority, force);
}

bool PixbufCache::cancel_prefetch(const std::shared_ptr<Photo> &photo) {
    CHECK_OR_RETURN_VAL(photo != nullptr, false);
    auto found = in_flight_.find(photo);
    if (found == in_flight_.end())
        return false;
    // The copy keeps the job usable after the erase, which invalidates the iterator.
    std::shared_ptr<PixbufCacheFetchJob> job = found->second;
    in_flight_.erase(found);
    job->cancel();
    return true;
}

void PixbufCache::drop(const std::shared_ptr<Photo> &photo) {
    CHECK_OR_RETURN(photo != nullptr);
    // Without this, a read in flight would put the image back when it completed.
    cancel_prefetch(photo);
    decache(photo);
}

void PixbufCache::cancel_all() {
    for (auto &[photo, job] : in_flight_)
        job->cancel();
    in_flight_.clear();
}

void PixbufCache::on_fetched(const std::shared_ptr<PixbufCacheFetchJob> &job) {
    const std::shared_ptr<Photo> photo = job->get_photo();
    auto found = in_flight_.find(photo);
    // Removes only this job's own entry. After a cancel and a new prefetch, the photo maps to a
    // newer job, which must stay registered.
    if (found != in_flight_.end() && found->second == job)
        in_flight_.erase(found);
    // A failed read leaves any image already cached for the photo in place.
    if (job->get_error()) {
        LOG_CRITICAL("Unable to readahead %s: %s", photo->to_string().c_str(), job->get_error()->what().c_str());
        fetched_.emit(photo, Glib::RefPtr<Gdk::Pixbuf>(), job->get_error());
        return;
    }
    // A read that gave neither image nor error ends quietly, with nothing stored or emitted.
    if (!job->get_pixbuf())
        return;
    // Stored before the signal, so a handler calling get_ready_pixbuf already finds the image.
    encache(photo, job->get_pixbuf());
    fetched_.emit(photo, job->get_pixbuf(), std::nullopt);
}

// ---- Fetch jobs ----

PixbufCacheFetchJob::PixbufCacheFetchJob(const std::shared_ptr<PixbufCache> &owner, BackgroundJobJobPriority priority,
                                         const std::shared_ptr<Photo> &photo, const Scaling &scaling,
                                         Callback completion)
    : BackgroundJob(owner, std::move(completion), Gio::Cancellable::create()), priority_(priority), photo_(photo),
      scaling_(scaling) {
    // Gives each job a semaphore for completion, since fetch may wait on any job in in_flight_.
    set_completion_semaphore(Semaphore::create());
}

PixbufCacheFetchJob::~PixbufCacheFetchJob() = default;

// Runs on the pool thread and keeps a Glib::Error in the job, where fetch rethrows it and
// on_fetched reports it. When the reader throws, pixbuf_ stays empty.
void PixbufCacheFetchJob::read(const std::function<Glib::RefPtr<Gdk::Pixbuf>()> &reader) {
    try {
        pixbuf_ = reader();
    } catch (const Glib::Error &error) {
        error_ = error;
    }
}

std::shared_ptr<PixbufCacheBaselineFetchJob>
PixbufCacheBaselineFetchJob::create(const std::shared_ptr<PixbufCache> &owner, BackgroundJobJobPriority priority,
                                    const std::shared_ptr<Photo> &photo, const Scaling &scaling, Callback completion) {
    return make_shared_protected<PixbufCacheBaselineFetchJob>(owner, priority, photo, scaling, std::move(completion));
}

// Uses the same reader and scaling as fetch does for this type, so both paths fill the cache with
// the same kind of image.
void PixbufCacheBaselineFetchJob::execute() {
    read([this] { return photo_->get_pixbuf(scaling_); });
}

std::shared_ptr<PixbufCacheMasterFetchJob>
PixbufCacheMasterFetchJob::create(const std::shared_ptr<PixbufCache> &owner, BackgroundJobJobPriority priority,
                                  const std::shared_ptr<Photo> &photo, const Scaling &scaling, Callback completion) {
    return make_shared_protected<PixbufCacheMasterFetchJob>(owner, priority, photo, scaling, std::move(completion));
}

// Must match the master branch of fetch, arguments included, or the cached image would depend on
// which path read it.
void PixbufCacheMasterFetchJob::execute() {
    read([this] { return photo_->get_master_pixbuf(scaling_, true); });
}
