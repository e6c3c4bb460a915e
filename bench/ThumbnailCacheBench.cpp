// The thumbnail cache: a fetch served from memory against a plain map look-up of
// the same name, and a screenful of 96 thumbnails read from disk on the fetch pool
// (the small cache at scale 128; the big cache at scale 200 with bilinear scaling)
// against decoding the same files on as many plain threads as the pool has.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "../tests/support/TestMedia.h"
#include "AppDirs.h"
#include "BenchSupport.h"
#include "ThumbnailCache.h"
#include "threads/Workers.h"

namespace {

using benchsupport::report_best_ratio;
using benchsupport::seconds_of;

// Writes thumbnails for a set of made-up photos once, then times fetches from memory and from disk
// against plain look-ups and plain decoding. make_sources() prepares the shared files and sources,
// and each benchmark calls it first. The disk benchmarks empty the memory cache before each
// measurement, start all fetches and run the main loop until every callback has come. The memory
// benchmark never runs the main loop, so it counts on callbacks made within the fetch call itself.
// remove_files() deletes the files and directories at the end.
std::string bench_dir;
std::vector<std::shared_ptr<mediatest::TestMedia>> sources;

constexpr int SCREENFUL = 96;
constexpr int MEMORY_SOURCES = 400;

// Makes the directory on the first call only and points the application's data directory into it;
// make_sources() relies on this before it starts the cache.
const std::string &dir() {
    if (bench_dir.empty()) {
        gchar *d = g_dir_make_tmp("orvantello-thumbnail-bench-XXXXXX", nullptr);
        bench_dir = d;
        g_free(d);
        AppDirs::set_data_dir(bench_dir + "/data");
    }
    return bench_dir;
}

// Fills the picture with two gradients, a pattern of 20-pixel squares and grain, so that it has
// detail as a photo does. The same arguments give the same pixels.
Glib::RefPtr<Gdk::Pixbuf> photo_like(int width, int height, int seed) {
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
    guint8 *pixels = pixbuf->get_pixels();
    for (int y = 0; y < height; y++) {
        // Rows are found by the rowstride, since a pixbuf may pad them beyond width * 3 bytes.
        guint8 *row = pixels + y * pixbuf->get_rowstride();
        for (int x = 0; x < width; x++) {
            // The remainder lies in 0 to 22, so the grain runs from -11 to 11. For x = 0, y = 0
            // and seed = 1 it is 31 % 23 - 11 = -3.
            const int grain = static_cast<int>((x * 7919 + y * 104729 + seed * 31) % 23) - 11;
            // Without the clamp, a sum below 0 or above 255 would wrap in the 8-bit channel: -11
            // would become 245.
            row[x * 3 + 0] = static_cast<guint8>(std::clamp(x * 255 / width + grain, 0, 255));
            row[x * 3 + 1] = static_cast<guint8>(std::clamp(y * 255 / height + grain, 0, 255));
            // The squares alternate between 50 and 200 before the grain: x = 25, y = 0, seed = 0
            // gives 1 % 2 * 150 + 50 = 200.
            row[x * 3 + 2] = static_cast<guint8>(std::clamp((x / 20 + y / 20 + seed) % 2 * 150 + 50 + grain, 0, 255));
        }
    }
    return pixbuf;
}

// Sources with both thumbnails stored, made once.
void make_sources() {
    if (!sources.empty())
        return;
    dir();
    ThumbnailCache::init();
    // Makes 400 sources, the larger of the two needs; the disk benchmarks use the first 96.
    for (int i = 0; i < std::max(SCREENFUL, MEMORY_SOURCES); i++) {
        auto source =
            mediatest::TestMedia::create(i + 1, bench_dir + "/IMG_" + std::to_string(i) + ".jpg", ImportID(), "thumb");
        std::shared_ptr<Thumbnails> thumbnails = Thumbnails::create();
        thumbnails->set(ThumbnailCacheSize::BIG, photo_like(360, 270, i));
        thumbnails->set(ThumbnailCacheSize::SMALLEST, photo_like(128, 96, i));
        ThumbnailCache::import_thumbnails(*source, *thumbnails, true);
        sources.push_back(source);
    }
}

// done is taken by reference because the callbacks raise it while the loop runs. Each iteration
// blocks until there is something to handle, so every awaited callback must come, or this never
// returns.
void pump_until(const int &done, int wanted) {
    while (done < wanted)
        g_main_context_iteration(nullptr, TRUE);
}

void BM_MemoryHit(benchmark::State &state) {
    make_sources();
    // Every thumbnail in memory, as the grid finds them while scrolling back.
    std::unordered_map<std::string, Glib::RefPtr<Gdk::Pixbuf>> reference_map;
    // The fetch does two jobs: it brings the thumbnail into the cache's memory and gives the
    // reference map the same image.
    for (int i = 0; i < MEMORY_SOURCES; i++) {
        reference_map[sources[i]->get_source_id()] = ThumbnailCache::fetch(*sources[i], 128);
    }
    int64_t delivered = 0;
    ThumbnailCache::AsyncFetchCallback callback =
        [&](const Glib::RefPtr<Gdk::Pixbuf> &scaled, const Glib::RefPtr<Gdk::Pixbuf> &, const Dimensions &,
            Gdk::InterpType, const Glib::Error *) { delivered += scaled ? 1 : 0; };
    // Built ahead of time, so the reference loop pays for the look-up but not for making the name.
    std::vector<std::string> names;
    for (int i = 0; i < MEMORY_SOURCES; i++)
        names.push_back(sources[i]->get_source_id());
    constexpr int rounds = 500;
    const Dimensions dim(128, 96);
    report_best_ratio(
        state,
        [&] {
            return seconds_of([&] {
                for (int round = 0; round < rounds; round++) {
                    for (int i = 0; i < MEMORY_SOURCES; i++)
                        ThumbnailCache::fetch_async_scaled(*sources[i], 128, dim, Gdk::INTERP_NEAREST, callback);
                }
            });
        },
        [&] {
            return seconds_of([&] {
                for (int round = 0; round < rounds; round++) {
                    for (int i = 0; i < MEMORY_SOURCES; i++) {
                        auto found = reference_map.find(names[i]);
                        // Copying the RefPtr takes the one reference that the label mentions.
                        Glib::RefPtr<Gdk::Pixbuf> image = found->second;
                        callback(image, image, dim, Gdk::INTERP_NEAREST, nullptr);
                    }
                }
            });
        },
        "std::unordered_map look-up, one reference and the same callback");
    // Each iteration makes 500 * 400 calls on both sides, 400,000 in all. A fetch that went to
    // disk would deliver through the main loop, which doesn't run here, so the count would fall
    // short.
    if (delivered != 2LL * rounds * MEMORY_SOURCES * static_cast<int64_t>(state.iterations()))
        state.SkipWithError("a fetch was not served from memory");
    // Reads the counter that report_best_ratio() has set, so it must come after it. 20 ms over
    // 200,000 fetches would be 100 ns each.
    state.counters["ns_per_fetch"] = state.counters["ours_ms"] * 1e6 / (rounds * MEMORY_SOURCES);
}

// Decoding the same files on plain threads, as many as the pool has.
double reference_screenful(ThumbnailCacheSize size, const Dimensions &scaled) {
    std::vector<std::string> paths;
    for (int i = 0; i < SCREENFUL; i++)
        paths.push_back(ThumbnailCache::get_path(*sources[i], size));
    const int threads = Workers::threads_per_cpu(1);
    return seconds_of([&] {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; t++) {
            // t is captured by value because the loop goes on changing it; the rest can be
            // references, as the threads are joined before the lambda returns.
            workers.emplace_back([&, t] {
                // Each thread takes every threads-th file: with 4 threads, thread 1 decodes files
                // 1, 5, 9 ... 93, 24 in all, without any locking.
                for (int i = t; i < SCREENFUL; i += threads) {
                    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(paths[i].c_str(), nullptr);
                    // An empty Dimensions() asks for decoding alone.
                    if (scaled.has_area()) {
                        GdkPixbuf *result =
                            gdk_pixbuf_scale_simple(pixbuf, scaled.width, scaled.height, GDK_INTERP_BILINEAR);
                        g_object_unref(result);
                    }
                    g_object_unref(pixbuf);
                }
            });
        }
        for (std::thread &worker : workers)
            worker.join();
    });
}

double our_screenful(int scale, const Dimensions &dim, Gdk::InterpType interp) {
    // Done before the clock starts; without it, later measurements would find the thumbnails in
    // memory and read nothing from disk.
    ThumbnailCache::clear_memory();
    int done = 0;
    return seconds_of([&] {
        for (int i = 0; i < SCREENFUL; i++) {
            ThumbnailCache::fetch_async_scaled(*sources[i], scale, dim, interp,
                                               [&](const Glib::RefPtr<Gdk::Pixbuf> &scaled,
                                                   const Glib::RefPtr<Gdk::Pixbuf> &, const Dimensions &,
                                                   Gdk::InterpType, const Glib::Error *) {
                                                   benchmark::DoNotOptimize(scaled);
                                                   // Counts failed fetches too, so an error can't leave
                                                   // pump_until() waiting. done outlives the callbacks
                                                   // because the wait below ends only after all 96.
                                                   done++;
                                               });
        }
        pump_until(done, SCREENFUL);
    });
}

void BM_ScreenfulFromDiskSmall(benchmark::State &state) {
    make_sources();
    report_best_ratio(
        state, [] { return our_screenful(128, Dimensions(128, 96), Gdk::INTERP_NEAREST); },
        [] { return reference_screenful(ThumbnailCacheSize::SMALLEST, Dimensions()); },
        "gdk_pixbuf_new_from_file on as many plain threads as the pool has");
}

void BM_ScreenfulFromDiskBigBilinear(benchmark::State &state) {
    make_sources();
    report_best_ratio(
        state, [] { return our_screenful(200, Dimensions(200, 150), Gdk::INTERP_BILINEAR); },
        [] { return reference_screenful(ThumbnailCacheSize::BIG, Dimensions(200, 150)); },
        "gdk_pixbuf_new_from_file and gdk_pixbuf_scale_simple on as many plain threads as the pool has");
}

BENCHMARK(BM_MemoryHit)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenfulFromDiskSmall)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenfulFromDiskBigBilinear)->Iterations(30)->Unit(benchmark::kMillisecond);

void remove_files() {
    if (bench_dir.empty())
        return;
    // The thumbnails go first and the directories after them, innermost first, since g_rmdir fails
    // on one that isn't empty. The empty suffix at the end stands for bench_dir itself.
    for (const auto &source : sources) {
        for (ThumbnailCacheSize size : thumbnail_cache_size::get_all())
            g_remove(ThumbnailCache::get_path(*source, size).c_str());
    }
    for (const char *sub : {"/data/thumbs/thumbs360", "/data/thumbs/thumbs128", "/data/thumbs", "/data", ""})
        g_rmdir((bench_dir + sub).c_str());
}

} // namespace

int main(int argc, char **argv) {
    return benchsupport::run_image_benchmarks(argc, argv, remove_files);
}
