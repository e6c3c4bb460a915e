// The thumbnails of every source of the library, at 360 and 128 pixels.
//
// Each size is one cache: a folder of image files in the data directory
// (thumbs/thumbs360 and thumbs/thumbs128), one file per source named by its source
// id, and the images recently stored or read kept in memory under a byte budget,
// dropped in the order they were stored. Fetches for the grid read and scale on a
// pool of worker threads and call back on the main loop.
//
// One mutex per cache guards its memory map, order, byte count and change counters;
// it is never held while a file is read, decoded or written, nor during a callback.
// Every change of a name (import, replace, rotate, remove, a duplicate onto it)
// drops its memory entry and raises its change counter in one step once the file is
// written or deleted; a read fills memory only when the counter it noted before
// reading is unchanged, so an image read before or during a change never stays.
#pragma once

#include <gdkmm/pixbuf.h>

#include <giomm/cancellable.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Dimensions.h"
#include "photos/PhotoFileAdapter.h"

class PhotoFileReader;
class ThumbnailSource;
enum class Orientation : int32_t;
enum class Rotation : int32_t;

// The stored sizes; the value is the size in pixels.
enum class ThumbnailCacheSize : int32_t { LARGEST = 360, BIG = 360, MEDIUM = 128, SMALLEST = 128 };

namespace thumbnail_cache_size {
int get_scale(ThumbnailCacheSize size);
// The longer side at the size, enlarging allowed.
Scaling get_scaling(ThumbnailCacheSize size);
// 128 for a scale up to 128, else 360.
ThumbnailCacheSize get_best_size(int scale);
// 360, then 128.
std::vector<ThumbnailCacheSize> get_all();
} // namespace thumbnail_cache_size

// The thumbnails of one source made before they are stored.
class Thumbnails {
public:
    static std::shared_ptr<Thumbnails> create();

    // Replaces the image of that size.
    void set(ThumbnailCacheSize size, const Glib::RefPtr<Gdk::Pixbuf> &image);
    void remove(ThumbnailCacheSize size);
    // Null when the set has none of that size.
    Glib::RefPtr<Gdk::Pixbuf> get(ThumbnailCacheSize size) const;

private:
    Thumbnails() = default;
    std::map<int32_t, Glib::RefPtr<Gdk::Pixbuf>> images_;
};

class ThumbnailCache {
public:
    // The image scaled as asked (the image as stored when no dimensions were asked
    // for), the image as stored, the dimensions and interpolation asked for, and
    // the error of a failed read (then both images are null). On the main loop.
    using AsyncFetchCallback =
        std::function<void(const Glib::RefPtr<Gdk::Pixbuf> &scaled, const Glib::RefPtr<Gdk::Pixbuf> &unscaled,
                           const Dimensions &dim, Gdk::InterpType interp, const Glib::Error *error)>;

    static constexpr uint64_t MAX_BIG_CACHED_BYTES = 40 * 1024 * 1024;
    static constexpr uint64_t MAX_SMALL_CACHED_BYTES = 30 * 1024 * 1024;
    // No single image above this is kept in memory.
    static constexpr uint64_t MAX_INMEMORY_DATA_SIZE = 512 * 1024;
    static constexpr JpegQuality DEFAULT_QUALITY = JpegQuality::HIGH;

    // Makes the fetch pool and the two caches, with their folders. The caches are
    // also made on first use, so that code that runs without the library's start
    // finds them. terminate() does nothing: they live until the process ends.
    static void init();
    static void terminate();

    // True when the source's file exists in both caches.
    static bool exists(const ThumbnailSource &source);

    // The source's thumbnail of the best size for the scale: from memory, else read
    // from its file and kept in memory. A missing file throws Gio::Error NOT_FOUND;
    // a photo or video of the library whose medium is there has both made again
    // first (once per run).
    static Glib::RefPtr<Gdk::Pixbuf> fetch(const ThumbnailSource &source, int scale);
    // The image as stored, fetched in the background (hyper interpolation).
    static void fetch_async(const ThumbnailSource &source, int scale, const AsyncFetchCallback &callback,
                            const Glib::RefPtr<Gio::Cancellable> &cancellable = {});
    // Scaled to dim with interp (no area: as stored). An image in memory that needs
    // no scaling is delivered before this returns; otherwise a job reads (or takes
    // the memory image) and scales on the pool, and calls back on the main loop
    // unless it was cancelled.
    static void fetch_async_scaled(const ThumbnailSource &source, int scale, const Dimensions &dim,
                                   Gdk::InterpType interp, const AsyncFetchCallback &callback,
                                   const Glib::RefPtr<Gio::Cancellable> &cancellable = {});

    // Both sizes of a photo file of the given full size, each read reduced through
    // the reader and turned by the orientation. The reader's error stops it; sizes
    // already set stay set.
    static void generate_for_photo(Thumbnails &thumbnails, PhotoFileReader &reader, Orientation orientation,
                                   const Dimensions &original_dim);
    // Both sizes of a video frame, each a best fit of the frame.
    static void generate_for_video_frame(Thumbnails &thumbnails, const Glib::RefPtr<Gdk::Pixbuf> &frame);
    // Renders and writes both sizes from the source itself, which must be a photo;
    // without force, a size whose file exists stays. The rendering's or the
    // writer's error is thrown.
    static void import_from_source(ThumbnailSource &source, bool force);
    // Writes the prepared images of both sizes; without force, a size whose file
    // exists stays. Any thread may call it. The writer's error is thrown.
    static void import_thumbnails(const ThumbnailSource &source, const Thumbnails &thumbnails, bool force);
    // Stores the image, scaled to the size, as the source's thumbnail of that size,
    // on disk and in memory. A size other than 128 and 360 ends the program.
    static void replace(const ThumbnailSource &source, int size, const Glib::RefPtr<Gdk::Pixbuf> &image);
    // Turns both stored thumbnails; the error of a missing one stops it.
    static void rotate(const ThumbnailSource &source, Rotation rotation);
    // Copies the source's files to the duplicate's names, replacing what is there.
    // A size the source has no file of is skipped with a warning; any other failure
    // to copy ends the program.
    static void duplicate(const ThumbnailSource &source, const ThumbnailSource &duplicate);
    // Drops both sizes from memory and disk; nothing happens for a source without
    // thumbnails.
    static void remove(const ThumbnailSource &source);

    // For tests and benchmarks: the file of a source in a cache, what memory holds,
    // and the pool's empty queue.
    static std::string get_path(const ThumbnailSource &source, ThumbnailCacheSize size);
    struct MemoryState {
        uint64_t bytes = 0;
        // Most recently stored first.
        std::vector<std::string> order;
        std::map<std::string, Glib::RefPtr<Gdk::Pixbuf>> images;
    };
    static MemoryState get_memory_state(ThumbnailCacheSize size);
    // Drops every memory entry of both caches (the files stay).
    static void clear_memory();
    static void wait_for_empty_queue();
    // Asynchronous fetches that went to the pool since the start, at each
    // interpolation.
    static uint64_t get_async_fetch_count(Gdk::InterpType interp);
};
