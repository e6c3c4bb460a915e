// The cache of scaled photo images that lets a page stepping through photos show
// the next one at once: at most max_count images, keyed by photo, the least
// recently used evicted first. It is filled synchronously by fetch and in the
// background by prefetch, whose reads run on one worker pool that every cache of
// the process shares (processors minus one threads, at least one), one read per
// photo at a time; each finished background read is announced by fetched. The
// cache follows its collection: a removed photo is dropped, and (for a baseline
// cache) a photo whose image changed is dropped and read again.
//
// Everything but the reads themselves runs on the main thread.
#pragma once

#include <gdkmm/pixbuf.h>
#include <glibmm/error.h>
#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Dimensions.h"
#include "threads/BackgroundJob.h"

class Photo;
class PixbufCacheFetchJob;
class SourceCollection;
class Workers;

enum class PixbufCachePhotoType {
    // The photo with every stored edit.
    BASELINE = 0,
    // The unedited master, turned to the orientation recorded with it.
    MASTER = 1,
};

class PixbufCache : public std::enable_shared_from_this<PixbufCache> {
public:
    // Whether a photo may be read ahead.
    using Filter = std::function<bool(const std::shared_ptr<Photo> &photo)>;
    // Photos to read ahead, by priority, the highest priority first.
    using Batch = std::multimap<BackgroundJobJobPriority, std::shared_ptr<Photo>, std::greater<>>;
    // photo, the image or none, the read error or none: exactly one is set.
    using FetchedSignal = sigc::signal<void(const std::shared_ptr<Photo> &, const Glib::RefPtr<Gdk::Pixbuf> &,
                                            const std::optional<Glib::Error> &)>;

    // A max_count below 1 stops the program.
    static std::shared_ptr<PixbufCache> create(const std::shared_ptr<SourceCollection> &sources,
                                               PixbufCachePhotoType type, const Scaling &scaling, int max_count,
                                               Filter filter = nullptr);
    ~PixbufCache();
    PixbufCache(const PixbufCache &) = delete;
    PixbufCache &operator=(const PixbufCache &) = delete;

    const Scaling &get_scaling() const { return scaling_; }
    PixbufCachePhotoType get_type() const { return type_; }
    // The cached image, or none; a hit makes the photo the most recently used.
    // Never reads.
    Glib::RefPtr<Gdk::Pixbuf> get_ready_pixbuf(const std::shared_ptr<Photo> &photo);
    // The image now: cached, or the result of a read in flight (waited for; the
    // completion stores it later), or read here with the cache type's reader and
    // stored. A read error is thrown.
    Glib::RefPtr<Gdk::Pixbuf> fetch(const std::shared_ptr<Photo> &photo);
    // A background read, unless the photo is cached (then it only becomes the most
    // recently used, unless forced), already in flight (even when forced) or
    // refused by the filter.
    void prefetch(const std::shared_ptr<Photo> &photo, BackgroundJobJobPriority priority, bool force = false);
    void prefetch_many(const std::vector<std::shared_ptr<Photo>> &photos, BackgroundJobJobPriority priority,
                       bool force = false);
    void prefetch_batch(const Batch &batch, bool force = false);
    // True when a read of the photo was in flight; it is cancelled and never announced.
    bool cancel_prefetch(const std::shared_ptr<Photo> &photo);
    // Cancels the photo's read and forgets its image.
    void drop(const std::shared_ptr<Photo> &photo);
    // Cancels every read in flight; cached images stay.
    void cancel_all();

    // Whether the cache holds an image or a read in flight for the photo.
    bool is_cached(const std::shared_ptr<Photo> &photo) const { return images_.count(photo) != 0; }
    bool is_in_flight(const std::shared_ptr<Photo> &photo) const { return in_flight_.count(photo) != 0; }
    // The priority of the photo's read in flight, or none.
    std::optional<BackgroundJobJobPriority> get_in_flight_priority(const std::shared_ptr<Photo> &photo) const;
    // The cached photos, the most recently used first.
    const std::vector<std::shared_ptr<Photo>> &get_recency() const { return recency_; }

    FetchedSignal &signal_fetched() { return fetched_; }

    // The pool every cache's reads run on (made with the first cache).
    static std::shared_ptr<Workers> get_shared_pool();

protected:
    PixbufCache(const std::shared_ptr<SourceCollection> &sources, PixbufCachePhotoType type, const Scaling &scaling,
                int max_count, Filter filter);

private:
    void decache(const std::shared_ptr<Photo> &photo);
    void encache(const std::shared_ptr<Photo> &photo, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf);
    Glib::RefPtr<Gdk::Pixbuf> get_cached(const std::shared_ptr<Photo> &photo);
    void prioritize(const std::shared_ptr<Photo> &photo);
    void forget_if_vanished(const std::shared_ptr<Photo> &photo);
    void on_fetched(const std::shared_ptr<PixbufCacheFetchJob> &job);

    std::shared_ptr<SourceCollection> sources_;
    PixbufCachePhotoType type_;
    int max_count_;
    Scaling scaling_;
    Filter filter_;
    std::unordered_map<std::shared_ptr<Photo>, Glib::RefPtr<Gdk::Pixbuf>> images_;
    std::vector<std::shared_ptr<Photo>> recency_;
    std::unordered_map<std::shared_ptr<Photo>, std::shared_ptr<PixbufCacheFetchJob>> in_flight_;
    sigc::connection altered_connection_;
    sigc::connection removed_connection_;
    FetchedSignal fetched_;
};

// One background read of a cache: the result or the error, read on a pool thread.
class PixbufCacheFetchJob : public BackgroundJob {
public:
    ~PixbufCacheFetchJob() override;

    BackgroundJobJobPriority get_priority() const override { return priority_; }
    const std::shared_ptr<Photo> &get_photo() const { return photo_; }
    const Glib::RefPtr<Gdk::Pixbuf> &get_pixbuf() const { return pixbuf_; }
    const std::optional<Glib::Error> &get_error() const { return error_; }

protected:
    PixbufCacheFetchJob(const std::shared_ptr<PixbufCache> &owner, BackgroundJobJobPriority priority,
                        const std::shared_ptr<Photo> &photo, const Scaling &scaling, Callback completion);
    // The read itself, with errors caught into the job.
    void read(const std::function<Glib::RefPtr<Gdk::Pixbuf>()> &reader);

    BackgroundJobJobPriority priority_;
    std::shared_ptr<Photo> photo_;
    Scaling scaling_;
    Glib::RefPtr<Gdk::Pixbuf> pixbuf_;
    std::optional<Glib::Error> error_;
};

class PixbufCacheBaselineFetchJob : public PixbufCacheFetchJob {
public:
    static std::shared_ptr<PixbufCacheBaselineFetchJob> create(const std::shared_ptr<PixbufCache> &owner,
                                                               BackgroundJobJobPriority priority,
                                                               const std::shared_ptr<Photo> &photo,
                                                               const Scaling &scaling, Callback completion);
    void execute() override;

protected:
    using PixbufCacheFetchJob::PixbufCacheFetchJob;
};

class PixbufCacheMasterFetchJob : public PixbufCacheFetchJob {
public:
    static std::shared_ptr<PixbufCacheMasterFetchJob> create(const std::shared_ptr<PixbufCache> &owner,
                                                             BackgroundJobJobPriority priority,
                                                             const std::shared_ptr<Photo> &photo,
                                                             const Scaling &scaling, Callback completion);
    void execute() override;

protected:
    using PixbufCacheFetchJob::PixbufCacheFetchJob;
};
