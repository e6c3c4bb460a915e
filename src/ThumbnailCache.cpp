#include "ThumbnailCache.h"

#include <giomm/error.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "AppDirs.h"
#include "AppWindow.h"
#include "Debug.h"
#include "Orientation.h"
#include "Photo.h"
#include "VideoSupport.h"
#include "core/SourceTypes.h"
#include "photos/PhotoFileAdapter.h"
#include "photos/PhotoFileFormat.h"
#include "threads/BackgroundJob.h"
#include "threads/Workers.h"
#include "util/File.h"
#include "util/String.h"
#include "util/image.h"

static constexpr const char LOG_PREFIX[] = "ThumbnailCache";

namespace thumbnail_cache_size {

int get_scale(ThumbnailCacheSize size) {
    return static_cast<int>(size);
}

Scaling get_scaling(ThumbnailCacheSize size) {
    return Scaling::for_best_fit(get_scale(size), true);
}

ThumbnailCacheSize get_best_size(int scale) {
    return scale <= get_scale(ThumbnailCacheSize::MEDIUM) ? ThumbnailCacheSize::MEDIUM : ThumbnailCacheSize::BIG;
}

std::vector<ThumbnailCacheSize> get_all() {
    return {ThumbnailCacheSize::LARGEST, ThumbnailCacheSize::SMALLEST};
}

} // namespace thumbnail_cache_size

std::shared_ptr<Thumbnails> Thumbnails::create() {
    return std::shared_ptr<Thumbnails>(new Thumbnails());
}

void Thumbnails::set(ThumbnailCacheSize size, const Glib::RefPtr<Gdk::Pixbuf> &image) {
    images_[static_cast<int32_t>(size)] = image;
}

void Thumbnails::remove(ThumbnailCacheSize size) {
    images_.erase(static_cast<int32_t>(size));
}

Glib::RefPtr<Gdk::Pixbuf> Thumbnails::get(ThumbnailCacheSize size) const {
    auto found = images_.find(static_cast<int32_t>(size));
    return found != images_.end() ? found->second : Glib::RefPtr<Gdk::Pixbuf>();
}

namespace {

// A name with its hash made once (sources keep both), so that a memory look-up
// does not hash the text again.
struct NameKey {
    const std::string &name;
    size_t hash;
};

struct NameHash {
    using is_transparent = void;
    size_t operator()(const std::string &name) const { return std::hash<std::string>{}(name); }
    size_t operator()(const NameKey &key) const { return key.hash; }
};

struct NameEqual {
    using is_transparent = void;
    bool operator()(const std::string &a, const std::string &b) const { return a == b; }
    bool operator()(const NameKey &a, const std::string &b) const { return a.name == b; }
    bool operator()(const std::string &a, const NameKey &b) const { return a == b.name; }
};

// One stored size: its folder and what it keeps in memory.
class Cache {
    // The size's folder in the data folder, made when it is not there; its path.
    static std::string make_folder_for(int scale) {
        return AppDirs::get_data_subdir("thumbs", printf_text("thumbs%d", scale))->get_path();
    }

public:
    Cache(ThumbnailCacheSize size, uint64_t budget)
        : size_(size), scale_(thumbnail_cache_size::get_scale(size)), budget_(budget),
          folder_(make_folder_for(scale_)) {}

    ThumbnailCacheSize get_size() const { return size_; }
    int get_scale() const { return scale_; }

    // Makes the folder again when it went since the cache was made (the cache
    // lives as long as the process; a start over a fresh data folder needs it).
    void make_folder() const { make_folder_for(scale_); }

    std::string path_of(const std::string &name, PhotoFileFormat format) const {
        return folder_ + "/" + photo_file_format::get_default_basename(format, name);
    }
    std::string path_of(const ThumbnailSource &source) const {
        return path_of(source.get_thumbnail_name(), source.get_preferred_thumbnail_format());
    }

    // The memory image with its size, or else the change counter that a read must
    // find unchanged to fill memory.
    Glib::RefPtr<Gdk::Pixbuf> fetch_from_memory(const ThumbnailSource &source, Dimensions &dim,
                                                uint64_t &change_count) {
        const NameKey key{source.get_thumbnail_name(), source.get_thumbnail_name_hash()};
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = map_.find(key);
        if (found != map_.end()) {
            dim = found->second.dim;
            return found->second.pixbuf;
        }
        change_count = change_count_locked(key.name);
        return {};
    }

    uint64_t get_change_count(const std::string &name) {
        std::lock_guard<std::mutex> lock(mutex_);
        return change_count_locked(name);
    }

    // A read that began when the counter stood at change_count fills memory only
    // when no change of the name was done since.
    void store_if_unchanged(const std::string &name, uint64_t change_count, const Glib::RefPtr<Gdk::Pixbuf> &image) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (change_count_locked(name) == change_count)
            store_locked(name, image);
    }

    // A change of the name is done: its memory entry goes and its counter rises,
    // in one step; a replacement image takes the entry's place in the same step.
    void changed(const std::string &name, const Glib::RefPtr<Gdk::Pixbuf> &replacement = {}) {
        std::lock_guard<std::mutex> lock(mutex_);
        remove_locked(name);
        changes_[name]++;
        if (replacement)
            store_locked(name, replacement);
    }

    void remove_from_memory(const std::string &name) {
        std::lock_guard<std::mutex> lock(mutex_);
        remove_locked(name);
    }

    ThumbnailCache::MemoryState get_memory_state() {
        std::lock_guard<std::mutex> lock(mutex_);
        ThumbnailCache::MemoryState state;
        state.bytes = bytes_;
        state.order.assign(order_.begin(), order_.end());
        for (const auto &[name, entry] : map_)
            state.images[name] = entry.pixbuf;
        return state;
    }

    void clear_memory() {
        std::lock_guard<std::mutex> lock(mutex_);
        map_.clear();
        order_.clear();
        bytes_ = 0;
    }

private:
    struct ImageData {
        Glib::RefPtr<Gdk::Pixbuf> pixbuf;
        Dimensions dim;
        uint64_t bytes = 0;
        std::list<std::string>::iterator position;
    };

    uint64_t change_count_locked(const std::string &name) const {
        auto found = changes_.find(name);
        return found != changes_.end() ? found->second : 0;
    }

    void remove_locked(const std::string &name) {
        auto found = map_.find(name);
        if (found == map_.end())
            return;
        bytes_ -= std::min(bytes_, found->second.bytes);
        order_.erase(found->second.position);
        map_.erase(found);
    }

    void store_locked(const std::string &name, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf) {
        if (budget_ == 0 || !pixbuf)
            return;
        remove_locked(name);
        const uint64_t bytes = static_cast<uint64_t>(pixbuf->get_rowstride()) * pixbuf->get_height();
        if (bytes > ThumbnailCache::MAX_INMEMORY_DATA_SIZE) {
            LOG_DEBUG("Persistant thumbnail [%s] too large to cache in memory", name.c_str());
            return;
        }
        order_.push_front(name);
        map_[name] = ImageData{pixbuf, Dimensions::for_pixbuf(pixbuf), bytes, order_.begin()};
        bytes_ += bytes;
        // Eviction follows the order of storing, not of use.
        while (bytes_ > budget_) {
            if (order_.empty()) {
                LOG_WARNING("Thumbnail cache accounting is inconsistent; resetting in-memory accounting");
                bytes_ = 0;
                break;
            }
            const std::string oldest = order_.back();
            order_.pop_back();
            auto found = map_.find(oldest);
            if (found == map_.end()) {
                LOG_WARNING("Thumbnail cache entry %s disappeared while trimming", oldest.c_str());
                continue;
            }
            bytes_ -= std::min(bytes_, found->second.bytes);
            map_.erase(found);
        }
    }

    const ThumbnailCacheSize size_;
    const int scale_;
    const uint64_t budget_;
    const std::string folder_;

    std::mutex mutex_;
    std::unordered_map<std::string, ImageData, NameHash, NameEqual> map_;
    std::list<std::string> order_;
    uint64_t bytes_ = 0;
    std::unordered_map<std::string, uint64_t> changes_;
};

// The two caches and the fetch pool; never destroyed.
struct Caches {
    Cache big{ThumbnailCacheSize::BIG, ThumbnailCache::MAX_BIG_CACHED_BYTES};
    Cache small{ThumbnailCacheSize::MEDIUM, ThumbnailCache::MAX_SMALL_CACHED_BYTES};
    std::shared_ptr<Workers> fetch_workers = Workers::create(Workers::threads_per_cpu(1), true);

    // Asynchronous fetches by interpolation, for tests.
    std::atomic<uint64_t> async_fetches[4] = {};

    // The names whose missing thumbnails were made again (or tried) in this run.
    std::mutex regenerated_mutex;
    std::unordered_set<std::string> regenerated;

    static Caches &get() {
        static Caches *caches = new Caches();
        return *caches;
    }

    // Big first, then small.
    Cache *all[2] = {&big, &small};

    Cache &for_scale(int scale) {
        return thumbnail_cache_size::get_best_size(scale) == ThumbnailCacheSize::MEDIUM ? small : big;
    }
};

Cache &cache_for_size(int size) {
    Caches &caches = Caches::get();
    if (size == thumbnail_cache_size::get_scale(ThumbnailCacheSize::BIG))
        return caches.big;
    if (size == thumbnail_cache_size::get_scale(ThumbnailCacheSize::MEDIUM))
        return caches.small;
    LOG_ERROR("Unknown thumbnail size %d", size);
    std::abort();
}

bool is_not_found(const Glib::Error &err) {
    return err.domain() == G_IO_ERROR && err.code() == G_IO_ERROR_NOT_FOUND;
}

// The whole image of a stored thumbnail. A missing file throws Gio::Error NOT_FOUND;
// any other failure the reader's error.
Glib::RefPtr<Gdk::Pixbuf> read_pixbuf(const std::string &path, PhotoFileFormat format) {
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
        throw Gio::Error(Gio::Error::NOT_FOUND, printf_text("No thumbnail file %s", path.c_str()));
    std::shared_ptr<PhotoFileReader> reader = photo_file_format::create_reader(format, path);
    if (!reader)
        throw Gio::Error(Gio::Error::NOT_SUPPORTED, printf_text("No reader for thumbnail file %s", path.c_str()));
    return reader->unscaled_read();
}

// Written beside its place and renamed there when complete, so that a run that
// ends during the write leaves the earlier thumbnail or none, never a cut one
// (which would not be made again).
void save_thumbnail(const std::string &path, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, const ThumbnailSource &source) {
    ReplacementFile replacement(path);
    replacement.hand_over();
    std::shared_ptr<PhotoFileWriter> writer =
        photo_file_format::create_writer(source.get_preferred_thumbnail_format(), replacement.path());
    writer->write(pixbuf, ThumbnailCache::DEFAULT_QUALITY);
    replacement.commit(false);
}

// Removes a source's thumbnail from one cache, memory and file; a file that cannot
// be deleted is ignored.
void remove_one(Cache &cache, const ThumbnailSource &source) {
    cache.remove_from_memory(source.get_thumbnail_name());
    // A deletion holds the folder's lock, which every thread writing a thumbnail
    // into that folder waits for, even when there is nothing to delete: a new
    // medium's thumbnail is not there yet, and is looked for first.
    const std::string path = cache.path_of(source);
    GStatBuf status;
    if (g_lstat(path.c_str(), &status) == 0)
        g_unlink(path.c_str());
    cache.changed(source.get_thumbnail_name());
}

// A photo or video of the library, whose missing thumbnails are made again.
bool is_library_medium(const ThumbnailSource &source) {
    if (dynamic_cast<const LibraryPhoto *>(&source) != nullptr)
        return library_photo_global && source.get_membership() == library_photo_global;
    if (dynamic_cast<const Video *>(&source) != nullptr)
        return video_global && source.get_membership() == video_global;
    return false;
}

// Makes both thumbnails of a library medium again from the medium as the library
// shows it, once per name per run. True when they were written.
bool regenerate(const ThumbnailSource &source) {
    Caches &caches = Caches::get();
    {
        std::lock_guard<std::mutex> lock(caches.regenerated_mutex);
        if (!caches.regenerated.insert(source.get_thumbnail_name()).second)
            return false;
    }
    auto *media = dynamic_cast<const MediaSource *>(&source);
    Glib::RefPtr<Gio::File> file = media != nullptr ? media->get_file() : Glib::RefPtr<Gio::File>();
    if (!file || !file->query_exists()) {
        LOG_WARNING("Unable to make the missing thumbnails of %s again: its file is missing",
                    source.to_string().c_str());
        return false;
    }
    try {
        auto &mutable_source = const_cast<ThumbnailSource &>(source);
        if (auto *video = dynamic_cast<Video *>(&mutable_source)) {
            // Its import met a deadline of the reader: the next test reads its
            // frame with its size, and makes its thumbnails then.
            if (video->is_read_pending()) {
                LOG_DEBUG("Not making the thumbnails of %s before it is read", source.to_string().c_str());
                return false;
            }
            std::shared_ptr<Thumbnails> thumbnails = Thumbnails::create();
            ThumbnailCache::generate_for_video_frame(
                *thumbnails, video->create_thumbnail(thumbnail_cache_size::get_scale(ThumbnailCacheSize::BIG)));
            ThumbnailCache::import_thumbnails(source, *thumbnails, true);
        } else {
            ThumbnailCache::import_from_source(mutable_source, true);
        }
    } catch (const Glib::Error &err) {
        LOG_WARNING("Unable to make the missing thumbnails of %s again: %s", source.to_string().c_str(),
                    err.what().c_str());
        return false;
    }
    LOG_DEBUG("Made the missing thumbnails of %s again", source.to_string().c_str());
    return true;
}

// Reads a source's file; a missing one of a library medium is made again first
// (the change counter is then noted anew, as the remaking changed the name).
Glib::RefPtr<Gdk::Pixbuf> read_or_regenerate(Cache &cache, const ThumbnailSource &source, bool library_medium,
                                             uint64_t &change_count) {
    const std::string path = cache.path_of(source);
    try {
        return read_pixbuf(path, source.get_preferred_thumbnail_format());
    } catch (const Glib::Error &err) {
        if (!library_medium || !is_not_found(err) || !regenerate(source))
            throw;
    }
    change_count = cache.get_change_count(source.get_thumbnail_name());
    return read_pixbuf(path, source.get_preferred_thumbnail_format());
}

} // namespace

// One asynchronous read of a stored thumbnail.
class ThumbnailCacheAsyncFetchJob : public BackgroundJob {
public:
    ThumbnailCacheAsyncFetchJob(Cache &cache, std::shared_ptr<const ThumbnailSource> source, bool library_medium,
                                const Dimensions &dim, Gdk::InterpType interp,
                                ThumbnailCache::AsyncFetchCallback callback,
                                const Glib::RefPtr<Gio::Cancellable> &cancellable, Glib::RefPtr<Gdk::Pixbuf> unscaled,
                                uint64_t change_count)
        : BackgroundJob(nullptr, on_completed, cancellable), cache_(cache), source_(std::move(source)),
          library_medium_(library_medium), dim_(dim), interp_(interp), callback_(std::move(callback)),
          unscaled_(std::move(unscaled)), change_count_(change_count) {}

    BackgroundJobJobPriority get_priority() const override {
        return interp_ == Gdk::INTERP_NEAREST || interp_ == Gdk::INTERP_TILES ? BackgroundJobJobPriority::HIGH
                                                                              : BackgroundJobJobPriority::NORMAL;
    }

    void execute() override {
        if (!unscaled_) {
            try {
                unscaled_ = read_or_regenerate(cache_, *source_, library_medium_, change_count_);
                from_disk_ = true;
            } catch (const Glib::Error &err) {
                error_.emplace(err);
                return;
            }
        }
        if (is_cancelled())
            return;
        scaled_ = dim_.has_area() ? resize_pixbuf(unscaled_, dim_, interp_) : unscaled_;
    }

private:
    static void on_completed(const std::shared_ptr<BackgroundJob> &base) {
        auto &job = static_cast<ThumbnailCacheAsyncFetchJob &>(*base);
        // Memory holds images at the cache's full size, and only those no change
        // has overtaken.
        if (job.from_disk_ && job.unscaled_)
            job.cache_.store_if_unchanged(job.source_->get_thumbnail_name(), job.change_count_, job.unscaled_);
        if (job.callback_) {
            job.callback_(job.error_ ? Glib::RefPtr<Gdk::Pixbuf>() : job.scaled_,
                          job.error_ ? Glib::RefPtr<Gdk::Pixbuf>() : job.unscaled_, job.dim_, job.interp_,
                          job.error_ ? &*job.error_ : nullptr);
        }
    }

    Cache &cache_;
    std::shared_ptr<const ThumbnailSource> source_;
    const bool library_medium_;
    const Dimensions dim_;
    const Gdk::InterpType interp_;
    ThumbnailCache::AsyncFetchCallback callback_;
    Glib::RefPtr<Gdk::Pixbuf> unscaled_;
    Glib::RefPtr<Gdk::Pixbuf> scaled_;
    std::optional<Glib::Error> error_;
    bool from_disk_ = false;
    uint64_t change_count_;
};

void ThumbnailCache::init() {
    for (const Cache *cache : Caches::get().all)
        cache->make_folder();
}

void ThumbnailCache::terminate() {}

bool ThumbnailCache::exists(const ThumbnailSource &source) {
    for (Cache *cache : Caches::get().all) {
        if (!g_file_test(cache->path_of(source).c_str(), G_FILE_TEST_EXISTS))
            return false;
    }
    return true;
}

Glib::RefPtr<Gdk::Pixbuf> ThumbnailCache::fetch(const ThumbnailSource &source, int scale) {
    Cache &cache = Caches::get().for_scale(scale);
    const std::string &name = source.get_thumbnail_name();
    uint64_t change_count = 0;
    Dimensions memory_dim;
    if (Glib::RefPtr<Gdk::Pixbuf> image = cache.fetch_from_memory(source, memory_dim, change_count))
        return image;
    Glib::RefPtr<Gdk::Pixbuf> image = read_or_regenerate(cache, source, is_library_medium(source), change_count);
    cache.store_if_unchanged(name, change_count, image);
    return image;
}

void ThumbnailCache::fetch_async(const ThumbnailSource &source, int scale, const AsyncFetchCallback &callback,
                                 const Glib::RefPtr<Gio::Cancellable> &cancellable) {
    fetch_async_scaled(source, scale, Dimensions(), Gdk::INTERP_HYPER, callback, cancellable);
}

void ThumbnailCache::fetch_async_scaled(const ThumbnailSource &source, int scale, const Dimensions &dim,
                                        Gdk::InterpType interp, const AsyncFetchCallback &callback,
                                        const Glib::RefPtr<Gio::Cancellable> &cancellable) {
    Caches &caches = Caches::get();
    Cache &cache = caches.for_scale(scale);
    uint64_t change_count = 0;
    Dimensions memory_dim;
    Glib::RefPtr<Gdk::Pixbuf> memory = cache.fetch_from_memory(source, memory_dim, change_count);
    if (memory && (!dim.has_area() || memory_dim == dim)) {
        if (callback)
            callback(memory, memory, dim, interp, nullptr);
        return;
    }
    if (interp >= Gdk::INTERP_NEAREST && interp <= Gdk::INTERP_HYPER)
        caches.async_fetches[interp].fetch_add(1, std::memory_order_relaxed);
    auto shared = std::dynamic_pointer_cast<const ThumbnailSource>(source.weak_from_this().lock());
    CHECK_OR_RETURN(shared != nullptr);
    // A memory image only needs scaling: the job reads nothing and fills nothing.
    caches.fetch_workers->enqueue(
        std::make_shared<ThumbnailCacheAsyncFetchJob>(cache, std::move(shared), !memory && is_library_medium(source),
                                                      dim, interp, callback, cancellable, memory, change_count));
}

void ThumbnailCache::generate_for_photo(Thumbnails &thumbnails, PhotoFileReader &reader, Orientation orientation,
                                        const Dimensions &original_dim) {
    // Read together, so that a reader can serve both sizes from one decode.
    const std::vector<ThumbnailCacheSize> sizes = thumbnail_cache_size::get_all();
    std::vector<Dimensions> dims;
    for (ThumbnailCacheSize size : sizes)
        dims.push_back(thumbnail_cache_size::get_scaling(size).get_scaled_dimensions(original_dim));
    reader.scaled_reads(original_dim, dims, [&](size_t index, const Glib::RefPtr<Gdk::Pixbuf> &image) {
        thumbnails.set(sizes[index], orientation::rotate_pixbuf(orientation, image));
    });
}

void ThumbnailCache::generate_for_video_frame(Thumbnails &thumbnails, const Glib::RefPtr<Gdk::Pixbuf> &frame) {
    CHECK_OR_RETURN(frame);
    for (ThumbnailCacheSize size : thumbnail_cache_size::get_all())
        thumbnails.set(size, scale_pixbuf(frame, thumbnail_cache_size::get_scale(size), Gdk::INTERP_HYPER, true));
}

void ThumbnailCache::import_from_source(ThumbnailSource &source, bool force) {
    auto *photo = dynamic_cast<PhotoSource *>(&source);
    CHECK_OR_RETURN(photo != NULL);
    for (Cache *cache : Caches::get().all) {
        const std::string path = cache->path_of(source);
        if (force)
            remove_one(*cache, source);
        else if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
            continue;
        Glib::RefPtr<Gdk::Pixbuf> image = photo->get_pixbuf(thumbnail_cache_size::get_scaling(cache->get_size()));
        if (!image) {
            LOG_WARNING("Unable to generate thumbnail for %s", source.to_string().c_str());
            continue;
        }
        try {
            save_thumbnail(path, image, source);
        } catch (...) {
            cache->changed(source.get_thumbnail_name());
            throw;
        }
        cache->changed(source.get_thumbnail_name());
    }
}

void ThumbnailCache::import_thumbnails(const ThumbnailSource &source, const Thumbnails &thumbnails, bool force) {
    for (Cache *cache : Caches::get().all) {
        Glib::RefPtr<Gdk::Pixbuf> scaled = thumbnails.get(cache->get_size());
        if (!scaled) {
            LOG_WARNING("Unable to create thumbnail for %s", source.to_string().c_str());
            continue;
        }
        if (!Dimensions::for_pixbuf(scaled).approx_scaled(cache->get_scale(), 1)) {
            LOG_DEBUG("Thumbnail for %s is not at the expected scale; storing anyway", source.to_string().c_str());
        }
        const std::string path = cache->path_of(source);
        if (force)
            remove_one(*cache, source);
        else if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
            continue;
        try {
            save_thumbnail(path, scaled, source);
        } catch (...) {
            cache->changed(source.get_thumbnail_name());
            throw;
        }
        cache->changed(source.get_thumbnail_name());
    }
}

void ThumbnailCache::replace(const ThumbnailSource &source, int size, const Glib::RefPtr<Gdk::Pixbuf> &image) {
    CHECK_OR_RETURN(image);
    Cache &cache = cache_for_size(size);
    const std::string &name = source.get_thumbnail_name();
    cache.remove_from_memory(name);
    Glib::RefPtr<Gdk::Pixbuf> scaled = scale_pixbuf(image, size, Gdk::INTERP_HYPER, true);
    try {
        save_thumbnail(cache.path_of(source), scaled, source);
    } catch (...) {
        cache.changed(name);
        throw;
    }
    cache.changed(name, scaled);
}

void ThumbnailCache::rotate(const ThumbnailSource &source, Rotation rotation) {
    for (Cache *cache : Caches::get().all) {
        Glib::RefPtr<Gdk::Pixbuf> image = fetch(source, cache->get_scale());
        replace(source, cache->get_scale(), rotation::perform(rotation, image));
    }
}

void ThumbnailCache::duplicate(const ThumbnailSource &source, const ThumbnailSource &duplicate) {
    for (Cache *cache : Caches::get().all) {
        const std::string from = cache->path_of(source);
        // The source's format, under the duplicate's name.
        const std::string to =
            cache->path_of(duplicate.get_representative_id(), source.get_preferred_thumbnail_format());
        if (!g_file_test(from.c_str(), G_FILE_TEST_EXISTS)) {
            LOG_WARNING("Unable to duplicate the thumbnail of %s: it has no file %s", source.to_string().c_str(),
                        from.c_str());
            continue;
        }
        try {
            // A file of the duplicate's name can be left over (deletion failures are
            // ignored and row ids are reused): it is replaced.
            Gio::File::create_for_path(from)->copy(Gio::File::create_for_path(to),
                                                   Gio::FILE_COPY_OVERWRITE | Gio::FILE_COPY_ALL_METADATA);
        } catch (const Glib::Error &err) {
            AppWindow::panic(err.what());
        }
        cache->changed(duplicate.get_thumbnail_name());
    }
}

void ThumbnailCache::remove(const ThumbnailSource &source) {
    for (Cache *cache : Caches::get().all)
        remove_one(*cache, source);
}

std::string ThumbnailCache::get_path(const ThumbnailSource &source, ThumbnailCacheSize size) {
    return cache_for_size(thumbnail_cache_size::get_scale(size)).path_of(source);
}

ThumbnailCache::MemoryState ThumbnailCache::get_memory_state(ThumbnailCacheSize size) {
    return cache_for_size(thumbnail_cache_size::get_scale(size)).get_memory_state();
}

void ThumbnailCache::clear_memory() {
    for (Cache *cache : Caches::get().all)
        cache->clear_memory();
}

uint64_t ThumbnailCache::get_async_fetch_count(Gdk::InterpType interp) {
    if (interp < Gdk::INTERP_NEAREST || interp > Gdk::INTERP_HYPER)
        return 0;
    return Caches::get().async_fetches[interp];
}

void ThumbnailCache::wait_for_empty_queue() {
    Caches::get().fetch_workers->wait_for_empty_queue();
}
