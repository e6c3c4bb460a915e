// The thumbnail cache over real files in the data folder of the test's home: the
// two caches, memory with its budget and order, the asynchronous fetches on the real
// pool and main loop, and the changes that must never let an old image come back.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <glibmm/miscutils.h>

#include "AppDirs.h"
#include "Orientation.h"
#include "ThumbnailTestSupport.h"
#include "photos/PhotoFileFormat.h"
#include "support/TestMedia.h"
#include "support/TestSupport.h"

using namespace thumbtest;

namespace {

struct Fetched {
    int calls = 0;
    Glib::RefPtr<Gdk::Pixbuf> scaled;
    Glib::RefPtr<Gdk::Pixbuf> unscaled;
    std::string error;
    int error_code = 0;

    ThumbnailCache::AsyncFetchCallback callback() {
        return [this](const Glib::RefPtr<Gdk::Pixbuf> &s, const Glib::RefPtr<Gdk::Pixbuf> &u, const Dimensions &,
                      Gdk::InterpType, const Glib::Error *err) {
            calls++;
            scaled = s;
            unscaled = u;
            if (err != nullptr) {
                error = err->what();
                error_code = err->code();
            }
        };
    }
};

class ThumbnailCacheTest : public containertest::ContainerTest {
protected:
    void SetUp() override {
        ContainerTest::SetUp();
        // The caches are made once per process, with the first test's folders and
        // what it stored in memory: each case has its process to itself.
        if (orvtest::run_alone()) {
            // A skip after a failure there would still run the body here.
            ASSERT_FALSE(HasFailure()) << "failed in a process of its own";
            GTEST_SKIP() << "ran in a process of its own";
        }
        ThumbnailCache::init();
    }

    std::shared_ptr<mediatest::TestMedia> media(int64_t id) {
        return mediatest::TestMedia::create(id, path("media" + std::to_string(id) + ".jpg"), ImportID(), "thumb");
    }

    static bool file_exists(const std::string &file) { return g_file_test(file.c_str(), G_FILE_TEST_EXISTS); }

    // Both sizes of one colour, as the import prepares them.
    static std::shared_ptr<Thumbnails> prepared(char colour) {
        std::shared_ptr<Thumbnails> thumbnails = Thumbnails::create();
        thumbnails->set(ThumbnailCacheSize::BIG, solid(360, 240, rgb_of(colour)));
        thumbnails->set(ThumbnailCacheSize::SMALLEST, solid(128, 85, rgb_of(colour)));
        return thumbnails;
    }

    // Waits until a job of the pool has finished its work and posted its completion,
    // without running it.
    static void wait_for_posted_completion() {
        ThumbnailCache::wait_for_empty_queue();
        const gint64 deadline = g_get_monotonic_time() + 10 * G_TIME_SPAN_SECOND;
        while (!g_main_context_pending(nullptr) && g_get_monotonic_time() < deadline)
            g_usleep(1000);
    }

    static void expect_consistent(ThumbnailCacheSize size) {
        ThumbnailCache::MemoryState state = ThumbnailCache::get_memory_state(size);
        uint64_t bytes = 0;
        for (const auto &[name, image] : state.images)
            bytes += static_cast<uint64_t>(image->get_rowstride()) * image->get_height();
        EXPECT_EQ(state.bytes, bytes);
        std::set<std::string> ordered(state.order.begin(), state.order.end());
        EXPECT_EQ(ordered.size(), state.order.size()) << "a name twice in the order";
        std::set<std::string> mapped;
        for (const auto &[name, image] : state.images)
            mapped.insert(name);
        EXPECT_EQ(ordered, mapped);
    }
};

TEST_F(ThumbnailCacheTest, SizesFilesAndCachesForEachScale) {
    struct Case {
        int scale;
        ThumbnailCacheSize size;
        int stored_width;
    } cases[] = {{72, ThumbnailCacheSize::SMALLEST, 128},
                 {128, ThumbnailCacheSize::SMALLEST, 128},
                 {129, ThumbnailCacheSize::BIG, 360},
                 {360, ThumbnailCacheSize::BIG, 360}};
    auto source = media(0x2a);
    ThumbnailCache::import_thumbnails(*source, *prepared('r'), false);
    const std::string thumbs = AppDirs::get_data_dir()->get_path() + "/thumbs/";
    EXPECT_EQ(ThumbnailCache::get_path(*source, ThumbnailCacheSize::BIG),
              thumbs + "thumbs360/thumb000000000000002a.jpg");
    EXPECT_EQ(ThumbnailCache::get_path(*source, ThumbnailCacheSize::SMALLEST),
              thumbs + "thumbs128/thumb000000000000002a.jpg");
    EXPECT_TRUE(ThumbnailCache::exists(*source));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(thumbnail_cache_size::get_best_size(c.scale), c.size);
        ThumbnailCache::clear_memory();
        EXPECT_EQ(ThumbnailCache::fetch(*source, c.scale)->get_width(), c.stored_width);
        // The read is kept in the cache of its size only.
        EXPECT_EQ(ThumbnailCache::get_memory_state(c.size).images.size(), 1u);
        const ThumbnailCacheSize other =
            c.size == ThumbnailCacheSize::BIG ? ThumbnailCacheSize::SMALLEST : ThumbnailCacheSize::BIG;
        EXPECT_TRUE(ThumbnailCache::get_memory_state(other).images.empty());
    }

    // One file missing: not both exist.
    ASSERT_EQ(g_unlink(ThumbnailCache::get_path(*source, ThumbnailCacheSize::SMALLEST).c_str()), 0);
    EXPECT_FALSE(ThumbnailCache::exists(*source));
}

TEST_F(ThumbnailCacheTest, MemoryKeepsImagesByStoringOrderUnderItsBudget) {
    // 360 x 360 with an alpha channel: row stride 1440, 518,400 bytes, the largest
    // image held. 80 of them fit the 40 MiB budget, the 81st pushes the first out.
    const uint64_t each = 1440 * 360;
    const int fit = static_cast<int>(ThumbnailCache::MAX_BIG_CACHED_BYTES / each);
    ASSERT_EQ(fit, 80);
    std::vector<std::shared_ptr<mediatest::TestMedia>> sources;
    for (int i = 0; i <= fit; i++) {
        sources.push_back(media(i + 1));
        ThumbnailCache::replace(*sources.back(), 360, solid(360, 360, 0xff0000, true));
        // Reading the first one back from memory does not keep it: eviction
        // ignores use.
        if (i < fit)
            ThumbnailCache::fetch(*sources.front(), 360);
    }
    ThumbnailCache::MemoryState state = ThumbnailCache::get_memory_state(ThumbnailCacheSize::BIG);
    EXPECT_EQ(state.images.size(), static_cast<size_t>(fit));
    EXPECT_EQ(state.bytes, fit * each);
    EXPECT_FALSE(state.images.contains(sources.front()->get_source_id()));
    EXPECT_EQ(state.order.front(), sources.back()->get_source_id());
    EXPECT_EQ(state.order.back(), sources[1]->get_source_id());
    expect_consistent(ThumbnailCacheSize::BIG);

    // A file larger than any the cache writes is read but not held.
    auto large = media(500);
    solid(420, 420, 0x00ff00)->save(ThumbnailCache::get_path(*large, ThumbnailCacheSize::BIG), "jpeg");
    orvtest::LogCapture log;
    EXPECT_EQ(ThumbnailCache::fetch(*large, 360)->get_width(), 420);
    EXPECT_TRUE(log.contains("Persistant thumbnail [" + large->get_source_id() + "] too large to cache in memory",
                             G_LOG_LEVEL_DEBUG))
        << log.dump();
    EXPECT_FALSE(ThumbnailCache::get_memory_state(ThumbnailCacheSize::BIG).images.contains(large->get_source_id()));
}

TEST_F(ThumbnailCacheTest, AsynchronousFetchesFromMemoryAndFromDisk) {
    auto source = media(7);
    ThumbnailCache::replace(*source, 128, solid(256, 128, 0x0000ff));
    const std::string file = ThumbnailCache::get_path(*source, ThumbnailCacheSize::SMALLEST);

    // In memory and no scaling asked for: delivered before the call returns.
    Fetched direct;
    ThumbnailCache::fetch_async_scaled(*source, 128, Dimensions(), Gdk::INTERP_NEAREST, direct.callback());
    EXPECT_EQ(direct.calls, 1);
    EXPECT_EQ(Dimensions::for_pixbuf(direct.scaled), Dimensions(128, 64));
    Fetched same;
    ThumbnailCache::fetch_async_scaled(*source, 100, Dimensions(128, 64), Gdk::INTERP_BILINEAR, same.callback());
    EXPECT_EQ(same.calls, 1);

    // Another size is scaled from memory on the pool, without the file.
    ASSERT_EQ(g_unlink(file.c_str()), 0);
    Fetched scaled;
    ThumbnailCache::fetch_async_scaled(*source, 128, Dimensions(64, 32), Gdk::INTERP_BILINEAR, scaled.callback());
    EXPECT_EQ(scaled.calls, 0);
    ASSERT_TRUE(orvtest::pump_until([&] { return scaled.calls == 1; }));
    EXPECT_EQ(Dimensions::for_pixbuf(scaled.scaled), Dimensions(64, 32));
    EXPECT_EQ(Dimensions::for_pixbuf(scaled.unscaled), Dimensions(128, 64));
    EXPECT_TRUE(scaled.error.empty());
    EXPECT_EQ(ThumbnailCache::get_memory_state(ThumbnailCacheSize::SMALLEST).images.size(), 1u);

    // From disk the image read is kept in memory at its full size.
    ThumbnailCache::replace(*source, 360, solid(360, 180, 0xff0000));
    ThumbnailCache::clear_memory();
    Fetched read;
    ThumbnailCache::fetch_async(*source, 300, read.callback());
    ASSERT_TRUE(orvtest::pump_until([&] { return read.calls == 1; }));
    EXPECT_EQ(colour_of(read.scaled), 'r');
    EXPECT_EQ(read.scaled, read.unscaled);
    EXPECT_EQ(ThumbnailCache::get_memory_state(ThumbnailCacheSize::BIG).images.at(source->get_source_id()),
              read.unscaled);

    // A missing file of a source outside the library: no image and the error.
    ThumbnailCache::clear_memory();
    Fetched missing;
    ThumbnailCache::fetch_async_scaled(*source, 128, Dimensions(64, 32), Gdk::INTERP_NEAREST, missing.callback());
    ASSERT_TRUE(orvtest::pump_until([&] { return missing.calls == 1; }));
    EXPECT_FALSE(missing.scaled);
    EXPECT_FALSE(missing.unscaled);
    EXPECT_EQ(missing.error_code, G_IO_ERROR_NOT_FOUND);
    EXPECT_TRUE(ThumbnailCache::get_memory_state(ThumbnailCacheSize::SMALLEST).images.empty());
    EXPECT_THROW(ThumbnailCache::fetch(*source, 128), Gio::Error);

    // A cancelled fetch never calls back.
    Fetched cancelled;
    Glib::RefPtr<Gio::Cancellable> cancellable = Gio::Cancellable::create();
    ThumbnailCache::fetch_async_scaled(*source, 360, Dimensions(10, 5), Gdk::INTERP_NEAREST, cancelled.callback(),
                                       cancellable);
    cancellable->cancel();
    ThumbnailCache::wait_for_empty_queue();
    Fetched after;
    ThumbnailCache::fetch_async_scaled(*source, 360, Dimensions(10, 5), Gdk::INTERP_NEAREST, after.callback());
    ASSERT_TRUE(orvtest::pump_until([&] { return after.calls == 1; }));
    orvtest::pump_pending();
    EXPECT_EQ(cancelled.calls, 0);
}

TEST_F(ThumbnailCacheTest, ImportsReplaceOnlyWithForce) {
    auto source = media(3);
    ThumbnailCache::import_thumbnails(*source, *prepared('r'), false);
    ThumbnailCache::import_thumbnails(*source, *prepared('g'), false);
    EXPECT_EQ(colour_of(ThumbnailCache::fetch(*source, 360)), 'r');
    EXPECT_EQ(colour_of(ThumbnailCache::fetch(*source, 128)), 'r');
    ThumbnailCache::import_thumbnails(*source, *prepared('g'), true);
    EXPECT_EQ(colour_of(ThumbnailCache::fetch(*source, 360)), 'g');
    EXPECT_EQ(colour_of(ThumbnailCache::fetch(*source, 128)), 'g');

    // A missing size is warned about and the other stored.
    auto partial = media(4);
    std::shared_ptr<Thumbnails> only_big = prepared('b');
    only_big->remove(ThumbnailCacheSize::SMALLEST);
    orvtest::LogCapture log;
    ThumbnailCache::import_thumbnails(*partial, *only_big, false);
    EXPECT_TRUE(log.contains("Unable to create thumbnail for " + partial->to_string(), G_LOG_LEVEL_WARNING))
        << log.dump();
    EXPECT_TRUE(file_exists(ThumbnailCache::get_path(*partial, ThumbnailCacheSize::BIG)));
    EXPECT_FALSE(file_exists(ThumbnailCache::get_path(*partial, ThumbnailCacheSize::SMALLEST)));

    // Removing takes memory and files; again, nothing visible happens.
    ThumbnailCache::remove(*source);
    EXPECT_FALSE(file_exists(ThumbnailCache::get_path(*source, ThumbnailCacheSize::BIG)));
    EXPECT_TRUE(ThumbnailCache::get_memory_state(ThumbnailCacheSize::BIG).images.empty());
    log.clear();
    ThumbnailCache::remove(*source);
    EXPECT_TRUE(log.lines().empty()) << log.dump();
}

TEST_F(ThumbnailCacheTest, RotatingTurnsBothStoredImages) {
    auto source = media(5);
    ThumbnailCache::import_thumbnails(*source, *prepared('b'), false);
    ThumbnailCache::rotate(*source, Rotation::CLOCKWISE);
    EXPECT_EQ(Dimensions::for_pixbuf(ThumbnailCache::fetch(*source, 360)), Dimensions(240, 360));
    ThumbnailCache::clear_memory();
    EXPECT_EQ(Dimensions::for_pixbuf(ThumbnailCache::fetch(*source, 360)), Dimensions(240, 360));
    EXPECT_EQ(Dimensions::for_pixbuf(ThumbnailCache::fetch(*source, 128)), Dimensions(85, 128));
}

TEST_F(ThumbnailCacheTest, DuplicatingOntoAStaleFileReplacesIt) {
    auto source = media(10);
    auto copy = media(11);
    ThumbnailCache::import_thumbnails(*source, *prepared('r'), false);
    // A file left over under the copy's name, and its image in memory.
    ThumbnailCache::import_thumbnails(*copy, *prepared('g'), false);
    EXPECT_EQ(colour_of(ThumbnailCache::fetch(*copy, 360)), 'g');

    ThumbnailCache::duplicate(*source, *copy);
    EXPECT_EQ(colour_of(ThumbnailCache::fetch(*copy, 360)), 'r');
    EXPECT_EQ(colour_of(ThumbnailCache::fetch(*copy, 128)), 'r');
    ThumbnailCache::clear_memory();
    EXPECT_EQ(colour_of(ThumbnailCache::fetch(*copy, 128)), 'r');

    // A source without files: a warning, nothing copied.
    auto bare = media(12);
    auto target = media(13);
    orvtest::LogCapture log;
    ThumbnailCache::duplicate(*bare, *target);
    EXPECT_EQ(log.count("Unable to duplicate the thumbnail of " + bare->to_string(), G_LOG_LEVEL_WARNING), 2u)
        << log.dump();
    EXPECT_FALSE(file_exists(ThumbnailCache::get_path(*target, ThumbnailCacheSize::BIG)));

    // Any other failure of the copy still ends the program.
    ASSERT_EQ(g_mkdir(ThumbnailCache::get_path(*target, ThumbnailCacheSize::BIG).c_str(), 0700), 0);
    ASSERT_EQ(g_mkdir((ThumbnailCache::get_path(*target, ThumbnailCacheSize::BIG) + "/inside").c_str(), 0700), 0);
    EXPECT_EXIT(ThumbnailCache::duplicate(*source, *target), testing::ExitedWithCode(1), "");
}

TEST_F(ThumbnailCacheTest, AReadThatRanBeforeAReplaceNeverStaysInMemory) {
    auto source = media(20);
    ThumbnailCache::replace(*source, 128, solid(128, 128, 0xff0000));
    ThumbnailCache::clear_memory();

    Fetched late;
    ThumbnailCache::fetch_async_scaled(*source, 128, Dimensions(64, 64), Gdk::INTERP_NEAREST, late.callback());
    // The job has read the old file; its completion waits on the main loop.
    wait_for_posted_completion();
    ThumbnailCache::replace(*source, 128, solid(128, 128, 0x0000ff));
    ASSERT_TRUE(orvtest::pump_until([&] { return late.calls == 1; }));
    // The callback still gets what was read; memory and the next fetch the new one.
    EXPECT_EQ(colour_of(late.scaled), 'r');
    EXPECT_EQ(
        colour_of(ThumbnailCache::get_memory_state(ThumbnailCacheSize::SMALLEST).images.at(source->get_source_id())),
        'b');
    EXPECT_EQ(colour_of(ThumbnailCache::fetch(*source, 128)), 'b');
    Fetched next;
    ThumbnailCache::fetch_async_scaled(*source, 128, Dimensions(), Gdk::INTERP_NEAREST, next.callback());
    EXPECT_EQ(colour_of(next.scaled), 'b');

    // The same after a removal: the old image does not come back for a reused id.
    ThumbnailCache::clear_memory();
    Fetched removed;
    ThumbnailCache::fetch_async_scaled(*source, 128, Dimensions(64, 64), Gdk::INTERP_NEAREST, removed.callback());
    wait_for_posted_completion();
    ThumbnailCache::remove(*source);
    ASSERT_TRUE(orvtest::pump_until([&] { return removed.calls == 1; }));
    EXPECT_TRUE(ThumbnailCache::get_memory_state(ThumbnailCacheSize::SMALLEST).images.empty());
}

TEST_F(ThumbnailCacheTest, ForcedImportsOnAWorkerAgainstFetchesOnTheMainThread) {
    constexpr int SOURCES = 6;
    constexpr int ROUNDS = 30;
    const char colours[] = {'r', 'g', 'b'};
    std::vector<std::shared_ptr<mediatest::TestMedia>> sources;
    for (int i = 0; i < SOURCES; i++) {
        sources.push_back(media(100 + i));
        ThumbnailCache::import_thumbnails(*sources.back(), *prepared('r'), true);
    }
    std::vector<std::shared_ptr<Thumbnails>> sets;
    for (char colour : colours)
        sets.push_back(prepared(colour));

    std::atomic<bool> done{false};
    std::thread importer([&] {
        for (int round = 0; round < ROUNDS; round++) {
            for (const auto &source : sources)
                ThumbnailCache::import_thumbnails(*source, *sets[round % 3], true);
        }
        done = true;
    });
    int callbacks = 0, issued = 0;
    while (!done) {
        for (const auto &source : sources) {
            for (int scale : {128, 360}) {
                try {
                    ThumbnailCache::fetch(*source, scale);
                } catch (const Glib::Error &) {
                    // Between the forced removal and the write the file is missing.
                }
                issued++;
                ThumbnailCache::fetch_async_scaled(*source, scale, Dimensions(), Gdk::INTERP_NEAREST,
                                                   [&](const Glib::RefPtr<Gdk::Pixbuf> &,
                                                       const Glib::RefPtr<Gdk::Pixbuf> &, const Dimensions &,
                                                       Gdk::InterpType, const Glib::Error *) { callbacks++; });
            }
        }
        orvtest::pump_pending();
    }
    importer.join();
    ThumbnailCache::wait_for_empty_queue();
    ASSERT_TRUE(orvtest::pump_until([&] { return callbacks == issued; }));

    const char last = colours[(ROUNDS - 1) % 3];
    for (ThumbnailCacheSize size : thumbnail_cache_size::get_all()) {
        SCOPED_TRACE(thumbnail_cache_size::get_scale(size));
        expect_consistent(size);
        for (const auto &[name, image] : ThumbnailCache::get_memory_state(size).images)
            EXPECT_EQ(colour_of(image), last) << name;
    }
    for (const auto &source : sources)
        EXPECT_EQ(colour_of(ThumbnailCache::fetch(*source, 128)), last);
}

TEST_F(ThumbnailCacheTest, MissingThumbnailsOfALibraryPhotoAreMadeAgain) {
    PhotoRow row = stored(1300000000);
    image(Glib::path_get_basename(row.master.filepath), 8, 8);
    // Its file was never there.
    PhotoRow gone = stored(1300000001);
    start();
    std::shared_ptr<LibraryPhoto> photo = photo_of(row);
    ASSERT_TRUE(photo);
    ThumbnailCache::import_from_source(*photo, true);
    for (ThumbnailCacheSize size : thumbnail_cache_size::get_all())
        ASSERT_EQ(g_unlink(ThumbnailCache::get_path(*photo, size).c_str()), 0);
    ThumbnailCache::clear_memory();

    // Through a job on the pool: both files are written again, the fetch gets the image.
    Fetched fetched;
    ThumbnailCache::fetch_async_scaled(*photo, 128, Dimensions(64, 64), Gdk::INTERP_NEAREST, fetched.callback());
    ASSERT_TRUE(orvtest::pump_until([&] { return fetched.calls == 1; }));
    EXPECT_TRUE(fetched.error.empty()) << fetched.error;
    EXPECT_EQ(Dimensions::for_pixbuf(fetched.scaled), Dimensions(64, 64));
    EXPECT_TRUE(ThumbnailCache::exists(*photo));
    EXPECT_TRUE(ThumbnailCache::fetch(*photo, 360));

    // With the photo's file gone too: one logged failure, then the plain error.
    std::shared_ptr<LibraryPhoto> orphan = photo_of(gone);
    ASSERT_TRUE(orphan);
    orvtest::LogCapture log;
    for (int i = 0; i < 3; i++) {
        Fetched failed;
        ThumbnailCache::fetch_async_scaled(*orphan, 128, Dimensions(64, 64), Gdk::INTERP_NEAREST, failed.callback());
        ASSERT_TRUE(orvtest::pump_until([&] { return failed.calls == 1; }));
        EXPECT_EQ(failed.error_code, G_IO_ERROR_NOT_FOUND);
        EXPECT_THROW(ThumbnailCache::fetch(*orphan, 360), Gio::Error);
    }
    EXPECT_EQ(log.count("Unable to make the missing thumbnails of " + orphan->to_string(), G_LOG_LEVEL_WARNING), 1u)
        << log.dump();
}

} // namespace

// Making both sizes of a JPEG together (one decode where both sizes need the same
// reduced decode, the file fed to the JPEG loader without asking its kind) gives
// exactly the images of one read per size by the file's name, for sizes where
// the sizes share that decode and where they do not, for an image whose file is
// not the size the caller gives, and for a file under a JPEG's name that is not
// one.
TEST_F(ThumbnailCacheTest, BothSizesOfAPhotoAreTheImagesOfOneReadEach) {
    struct Case {
        int width, height;
        Dimensions known; // the size the caller knows; empty: the file's own
        const char *kind = "jpeg";
    };
    const Case cases[] = {
        {3000, 2000, {}},                     // both sizes from the eighth
        {2000, 3000, {}},                     // upright
        {1500, 1000, {}},                     // 360 from the quarter, 128 from the eighth
        {320, 240, {}},                       // 360 enlarged from the whole, 128 from the half
        {2000, 1500, Dimensions(4000, 3000)}, // the file smaller than the caller thinks
        {333, 251, {}},                       // odd sides
        {1500, 1000, {}, "png"},              // a PNG named .jpg: read by its content
        {320, 240, {}, "png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.kind);
        // A pattern with detail at every scale, so that any other scaling shows.
        Glib::RefPtr<Gdk::Pixbuf> pattern = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, c.width, c.height);
        guint8 *pixels = pattern->get_pixels();
        for (int y = 0; y < c.height; y++) {
            for (int x = 0; x < c.width; x++) {
                guint8 *p = pixels + static_cast<size_t>(y) * pattern->get_rowstride() + 3 * x;
                p[0] = static_cast<guint8>((x * 7 + y * 3) ^ (x / 5));
                p[1] = static_cast<guint8>((x * y) >> 4);
                p[2] = static_cast<guint8>(y * 11 - x);
            }
        }
        const std::string file = path("pattern-" + std::to_string(c.width) + "-" + c.kind + ".jpg");
        pattern->save(file, c.kind);
        std::shared_ptr<PhotoFileReader> reader = photo_file_format::create_reader(PhotoFileFormat::JFIF, file);
        ASSERT_TRUE(reader);
        const Dimensions full = c.known.has_area() ? c.known : Dimensions(c.width, c.height);
        std::shared_ptr<Thumbnails> together = Thumbnails::create();
        ThumbnailCache::generate_for_photo(*together, *reader, Orientation::TOP_LEFT, full);
        for (ThumbnailCacheSize size : thumbnail_cache_size::get_all()) {
            SCOPED_TRACE(thumbnail_cache_size::get_scale(size));
            const Dimensions dim = thumbnail_cache_size::get_scaling(size).get_scaled_dimensions(full);
            Glib::RefPtr<Gdk::Pixbuf> alone = reader->scaled_read(full, dim);
            Glib::RefPtr<Gdk::Pixbuf> made = together->get(size);
            ASSERT_TRUE(made);
            ASSERT_EQ(made->get_width(), alone->get_width());
            ASSERT_EQ(made->get_height(), alone->get_height());
            ASSERT_EQ(made->get_n_channels(), alone->get_n_channels());
            const size_t row = static_cast<size_t>(alone->get_width()) * alone->get_n_channels();
            for (int y = 0; y < alone->get_height(); y++) {
                ASSERT_EQ(0, memcmp(made->get_pixels() + static_cast<size_t>(y) * made->get_rowstride(),
                                    alone->get_pixels() + static_cast<size_t>(y) * alone->get_rowstride(), row))
                    << "row " << y;
            }
        }
    }
}
