// The thumbnails of every source of the library, at 360 and 128 pixels, kept in
// memory for the run.
#pragma once

#include <gdkmm/pixbuf.h>

#include <cstdint>
#include <map>
#include <memory>

class ThumbnailSource;

enum class ThumbnailCacheSize : int32_t { LARGEST = 360, BIG = 360, MEDIUM = 128, SMALLEST = 128 };

// The thumbnails of one source made before they are stored.
class Thumbnails {
public:
    static std::shared_ptr<Thumbnails> create();
    void set(ThumbnailCacheSize size, const Glib::RefPtr<Gdk::Pixbuf> &image);
    Glib::RefPtr<Gdk::Pixbuf> get(ThumbnailCacheSize size) const;

private:
    Thumbnails() = default;
    std::map<int32_t, Glib::RefPtr<Gdk::Pixbuf>> images_;
};

class ThumbnailCache {
public:
    // Throws Gio::Error NOT_FOUND when the source has none.
    static Glib::RefPtr<Gdk::Pixbuf> fetch(const ThumbnailSource &source, int scale);
    static void generate_for_video_frame(Thumbnails &thumbnails, const Glib::RefPtr<Gdk::Pixbuf> &frame);
    static void replace(const ThumbnailSource &source, int size, const Glib::RefPtr<Gdk::Pixbuf> &image);
    static void remove(const ThumbnailSource &source);
};
