// The thumbnails of every source of the library, at 360 and 128 pixels.
//
// Only what the media model already needs stands here so far. Rendering the two
// sizes of a photo file or a video frame into a Thumbnails set is complete. The
// store is a process-wide map in memory, keyed by source id, without files and
// without a budget: a thumbnail lives from its rendering or replacement until it
// is removed or the program ends, and a source whose thumbnail was never stored in
// this run has none (fetching it fails with G_IO_ERROR_NOT_FOUND).
#pragma once

#include <gdkmm/pixbuf.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Dimensions.h"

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

// Every operation of the store may be called from any thread.
class ThumbnailCache {
public:
    // Start-up and shut-down with the library. The store is in memory only, so
    // there are no thumbnail folders to make yet: these do nothing.
    static void init();
    static void terminate();
    // The source's thumbnail of the best size for the scale. Throws Gio::Error
    // NOT_FOUND when it has none.
    static Glib::RefPtr<Gdk::Pixbuf> fetch(const ThumbnailSource &source, int scale);
    // Both sizes of a photo file of the given full size, each read reduced through
    // the reader and turned by the orientation. The reader's error stops it; sizes
    // already set stay set.
    static void generate_for_photo(Thumbnails &thumbnails, PhotoFileReader &reader, Orientation orientation,
                                   const Dimensions &original_dim);
    // Both sizes of a video frame, each a best fit of the frame.
    static void generate_for_video_frame(Thumbnails &thumbnails, const Glib::RefPtr<Gdk::Pixbuf> &frame);
    // Renders and stores both sizes from the source itself, which must be a photo;
    // without force, a size the source already has stays. The rendering's error is
    // thrown.
    static void import_from_source(ThumbnailSource &source, bool force);
    // Stores the image, scaled to the size, as the source's thumbnail of that size.
    // A size other than 128 and 360 ends the program.
    static void replace(const ThumbnailSource &source, int size, const Glib::RefPtr<Gdk::Pixbuf> &image);
    // Turns both stored thumbnails; the error of a missing one stops it.
    static void rotate(const ThumbnailSource &source, Rotation rotation);
    // Gives the duplicate the source's stored thumbnails (the sizes it has).
    static void duplicate(const ThumbnailSource &source, const ThumbnailSource &duplicate);
    // Drops both sizes; nothing happens for a source without thumbnails.
    static void remove(const ThumbnailSource &source);
};
