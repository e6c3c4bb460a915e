// Showing one photo after another, and zooming into one.
//
// Next photo, not read ahead: a view of 24-megapixel JPEGs fitted to a 1920 x 1080
// canvas through the page's baseline cache; the neighbour (the user stepping
// faster than the reads) is read at the highest priority on the shared pool and
// delivered through `fetched` on the main loop, against
// gdk_pixbuf_new_from_file_at_scale of the same file to the same size in the same
// run (goal: ratio at most 1.5). The step with the neighbour read ahead is
// measured through the photo page itself (PhotoPageBench).
//
// Zoom: on a photo with colour adjustments whose full-resolution copy is loaded
// but not yet transformed, from the request for a settled zoom state to the
// stored on-demand result, against cutting, scaling and transforming the same
// area directly (goal: ratio at most 1.2). The full-resolution fetch of a
// 24-megapixel photo (capped at a long side of 4096 by halving: 3000 x 2000)
// against gdk_pixbuf_new_from_file_at_scale to the same size (goal: at most 1.2).
#include <benchmark/benchmark.h>

#include <gdkmm/pixbuf.h>
#include <glib/gstdio.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ColorTransformation.h"
#include "Orientation.h"
#include "Photo.h"
#include "PhotoPage.h"
#include "PixbufCache.h"
#include "threads/Workers.h"
#include "util/KeyValueMap.h"

// The test photo and collection serve the benchmarks too.
#include "../tests/support/TestMedia.h"
#include "../tests/support/TestPhoto.h"

namespace {

using Clock = std::chrono::steady_clock;
using mediatest::TestPhoto;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kPhotos = 4;
const Dimensions kCanvas(1920, 1080);

std::vector<std::string> files;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::shared_ptr<PixelTransformationBundle> adjustments() {
    auto bundle = PixelTransformationBundle::create();
    bundle->set_to_identity();
    bundle->set(ExposureTransformation::create(0.4f));
    bundle->set(SaturationTransformation::create(20.0f));
    return bundle;
}

PhotoRow photo_row(int64_t id, const std::string &path) {
    PhotoRow row;
    row.photo_id = PhotoID(id);
    row.master.filepath = path;
    row.master.file_format = PhotoFileFormat::JFIF;
    row.master.dim = Dimensions(kWidth, kHeight);
    row.master.original_orientation = Orientation::TOP_LEFT;
    row.orientation = Orientation::TOP_LEFT;
    return row;
}

struct Library {
    std::shared_ptr<mediatest::TestMediaCollection> collection = mediatest::TestMediaCollection::create("thumb");
    std::vector<std::shared_ptr<TestPhoto>> photos;
};

Library &library() {
    static Library *made = nullptr;
    if (made == nullptr) {
        made = new Library();
        for (int i = 0; i < kPhotos; ++i) {
            files.push_back(
                benchsupport::make_photo_like_jpeg("orvantello-display-bench-" + std::to_string(i), kWidth, kHeight));
            PhotoRow row = photo_row(i + 1, files.back());
            // The first photo carries colour adjustments, as the catalogue would give them.
            if (i == 0) {
                row.transformations = std::make_shared<KeyValueMap::Collection>();
                (*row.transformations)["adjustments"] = adjustments()->save("adjustments");
            }
            made->photos.push_back(TestPhoto::create(row));
            made->collection->add(made->photos.back());
        }
    }
    return *made;
}

double reference_fit(const std::string &path, const Dimensions &size) {
    const auto start = Clock::now();
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = Gdk::Pixbuf::create_from_file(path, size.width, size.height, true);
    benchmark::DoNotOptimize(pixbuf->get_pixels());
    return since(start);
}

void BM_NextPhotoNotReadAhead(benchmark::State &state) {
    Library &lib = library();
    const Scaling scaling = Scaling::for_viewport(kCanvas, false);
    int step = 0;
    benchsupport::report_best_ratio(
        state,
        [&] {
            auto cache = PixbufCache::create(lib.collection, PixbufCachePhotoType::BASELINE, scaling, 5);
            const std::shared_ptr<Photo> next = lib.photos[static_cast<size_t>(1 + step++ % (kPhotos - 1))];
            Glib::RefPtr<Gdk::Pixbuf> shown;
            sigc::connection fetched = cache->signal_fetched().connect(
                [&](const std::shared_ptr<Photo> &, const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                    const std::optional<Glib::Error> &) { shown = pixbuf; });
            const auto start = Clock::now();
            // What the page does: the ready image, else a read at the highest priority.
            shown = cache->get_ready_pixbuf(next);
            if (!shown) {
                cache->prefetch(next, BackgroundJobJobPriority::HIGHEST);
                while (!shown)
                    g_main_context_iteration(nullptr, TRUE);
            }
            benchmark::DoNotOptimize(shown->get_pixels());
            const double seconds = since(start);
            fetched.disconnect();
            return seconds;
        },
        [&] { return reference_fit(files[1], Dimensions(1620, 1080)); },
        "reference: gdk_pixbuf_new_from_file_at_scale 1620x1080; not read ahead, pool of " +
            std::to_string(Workers::thread_per_cpu_minus_one()) + " threads");
}
BENCHMARK(BM_NextPhotoNotReadAhead)->Unit(benchmark::kMillisecond)->Iterations(12);

void BM_SettledZoomOnDemand(benchmark::State &state) {
    Library &lib = library();
    const std::shared_ptr<Photo> photo = lib.photos[0];
    if (!photo->has_color_adjustments()) {
        state.SkipWithError("the photo has no colour adjustments");
        return;
    }
    Glib::RefPtr<Gdk::Pixbuf> preview = photo->get_pixbuf(Scaling::for_viewport(kCanvas, false));
    const ZoomState settled(photo->get_dimensions(), kCanvas, 0.7);
    benchsupport::report_best_ratio(
        state,
        [&] {
            auto buffer = ZoomBuffer::create(nullptr, photo, preview);
            buffer->get_zoom_preview_image(settled);
            while (buffer->get_load_state() != ZoomBufferLoadState::SOURCE_NOT_TRANSFORMED)
                g_main_context_iteration(nullptr, TRUE);
            const auto start = Clock::now();
            buffer->get_zoomed_image(settled);
            while (!buffer->get_demand_transform_cached_pixbuf())
                g_main_context_iteration(nullptr, TRUE);
            const double seconds = since(start);
            // The whole-image transformation ends before the buffer goes.
            while (buffer->get_load_state() != ZoomBufferLoadState::FULLY_READY)
                g_main_context_iteration(nullptr, TRUE);
            return seconds;
        },
        [&] {
            auto buffer = ZoomBuffer::create(nullptr, photo, preview);
            buffer->get_zoom_preview_image(settled);
            while (buffer->get_load_state() != ZoomBufferLoadState::SOURCE_NOT_TRANSFORMED)
                g_main_context_iteration(nullptr, TRUE);
            Glib::RefPtr<Gdk::Pixbuf> iso = buffer->get_iso_source_image();
            Glib::RefPtr<Gdk::Pixbuf> reduced = buffer->get_reduced_iso_source_image();
            while (buffer->get_load_state() != ZoomBufferLoadState::FULLY_READY)
                g_main_context_iteration(nullptr, TRUE);
            std::shared_ptr<PixelTransformer> transformer = photo->get_pixel_transformer();
            const auto start = Clock::now();
            const GdkRectangle target = settled.get_viewing_rectangle_wrt_content();
            GdkRectangle area = settled.get_viewing_rectangle_projection(iso);
            Glib::RefPtr<Gdk::Pixbuf> source = iso;
            if (reduced && settled.get_zoom_factor() < 0.5) {
                source = reduced;
                area = GdkRectangle{area.x / 2, area.y / 2, area.width / 2, area.height / 2};
            }
            Glib::RefPtr<Gdk::Pixbuf> part =
                Gdk::Pixbuf::create_subpixbuf(source, area.x, area.y, area.width, area.height)
                    ->scale_simple(target.width, target.height, Gdk::INTERP_BILINEAR);
            Glib::RefPtr<Gdk::Pixbuf> out = part->copy();
            transformer->transform_to_other_pixbuf(part, out);
            benchmark::DoNotOptimize(out->get_pixels());
            return since(start);
        },
        "reference: subpixbuf + bilinear scale + colour transformation of the same area");
}
BENCHMARK(BM_SettledZoomOnDemand)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_FullResolutionFetch24Megapixel(benchmark::State &state) {
    Library &lib = library();
    const std::shared_ptr<Photo> photo = lib.photos[1];
    Glib::RefPtr<Gdk::Pixbuf> preview = photo->get_pixbuf(Scaling::for_viewport(kCanvas, false));
    const Dimensions capped =
        ZoomBuffer::get_iso_source_scaling(photo->get_dimensions()).get_scaled_dimensions(photo->get_dimensions());
    benchsupport::report_best_ratio(
        state,
        [&] {
            auto buffer = ZoomBuffer::create(nullptr, photo, preview);
            const auto start = Clock::now();
            buffer->get_zoom_preview_image(ZoomState(photo->get_dimensions(), kCanvas, 0.5));
            while (buffer->get_load_state() != ZoomBufferLoadState::FULLY_READY)
                g_main_context_iteration(nullptr, TRUE);
            return since(start);
        },
        [&] { return reference_fit(files[1], capped); },
        "reference: gdk_pixbuf_new_from_file_at_scale " + capped.to_string());
}
BENCHMARK(BM_FullResolutionFetch24Megapixel)->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace

int main(int argc, char **argv) {
    return benchsupport::run_image_benchmarks(argc, argv, [] {
        for (const auto &file : files)
            g_remove(file.c_str());
    });
}
