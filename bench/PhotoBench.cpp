// The photo object's two goals.
//
// Rendering: a 24-megapixel JPEG photo turned by orientation 6 with a crop,
// rendered to fit 360 pixels, against the same reduced read through the reader
// followed by gdk_pixbuf_new_subpixbuf and gdk_pixbuf_rotate_simple, alternating
// in one run. `ratio` is the photo's best time over the reference's (goal at most
// 1.1).
//
// Memory: 100,000 photos built from rows, half of them with edits. The heap
// growth (mallinfo2) per photo, rows included, is `bytes_per_photo` (goal at most
// 2048); `row_bytes` is that of the same rows held in a plain vector.
#include <benchmark/benchmark.h>

#include <gdkmm/pixbuf.h>
#include <glib/gstdio.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Box.h"
#include "Orientation.h"
#include "Photo.h"
#include "photos/PhotoFileAdapter.h"
#include "photos/PhotoFileFormat.h"

// The test photo serves the benchmarks too.
#include "../tests/support/TestPhoto.h"

namespace {

using Clock = std::chrono::steady_clock;
using mediatest::TestPhoto;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
const Box kCrop(1000, 500, 4999, 3499);

std::shared_ptr<KeyValueMap::Collection> crop_edits(const Box &crop) {
    auto group = KeyValueMap::create("crop");
    group->set_int("left", crop.left);
    group->set_int("top", crop.top);
    group->set_int("right", crop.right);
    group->set_int("bottom", crop.bottom);
    auto edits = std::make_shared<KeyValueMap::Collection>();
    (*edits)["crop"] = group;
    return edits;
}

PhotoRow photo_row(int64_t id, const std::string &path, int width, int height) {
    PhotoRow row;
    row.photo_id = PhotoID(id);
    row.master.filepath = path;
    row.master.file_format = PhotoFileFormat::JFIF;
    row.master.dim = Dimensions(width, height);
    row.master.original_orientation = Orientation::TOP_LEFT;
    row.orientation = Orientation::TOP_LEFT;
    return row;
}

std::string large_jpeg;

double photo_render(Photo &photo) {
    const auto start = Clock::now();
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = photo.get_pixbuf(Scaling::for_best_fit(360, false));
    benchmark::DoNotOptimize(pixbuf->get_pixels());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The plain way: the reduced read that fits the turned crop into 360 pixels, a
// view of the crop, a quarter turn.
double reference_render(const std::string &path, const Dimensions &read_size, const Box &scaled_crop) {
    const auto start = Clock::now();
    std::shared_ptr<PhotoFileReader> reader = photo_file_format::create_reader(PhotoFileFormat::JFIF, path);
    Glib::RefPtr<Gdk::Pixbuf> read = reader->scaled_read(Dimensions(kWidth, kHeight), read_size);
    GdkPixbuf *cropped = gdk_pixbuf_new_subpixbuf(read->gobj(), scaled_crop.left, scaled_crop.top,
                                                  scaled_crop.get_width(), scaled_crop.get_height());
    GdkPixbuf *turned = gdk_pixbuf_rotate_simple(cropped, GDK_PIXBUF_ROTATE_CLOCKWISE);
    benchmark::DoNotOptimize(gdk_pixbuf_get_pixels(turned));
    g_object_unref(turned);
    g_object_unref(cropped);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_RenderCroppedTurned24MegapixelPhoto(benchmark::State &state) {
    if (large_jpeg.empty())
        large_jpeg = benchsupport::make_photo_like_jpeg("orvantello-photo-bench-24mp", kWidth, kHeight);
    PhotoRow row = photo_row(1, large_jpeg, kWidth, kHeight);
    row.orientation = Orientation::RIGHT_TOP;
    row.transformations = crop_edits(kCrop);
    std::shared_ptr<TestPhoto> photo = TestPhoto::create(row);

    // The crop turned is 3000 x 4000 and fits into 270 x 360: the whole image is
    // read at 540 x 360, its crop there 270 x 360 before the turn.
    const Dimensions read_size(540, 360);
    const Box scaled_crop = kCrop.get_scaled_similar(Dimensions(kWidth, kHeight), read_size);
    Glib::RefPtr<Gdk::Pixbuf> check = photo->get_pixbuf(Scaling::for_best_fit(360, false));
    if (Dimensions::for_pixbuf(check) !=
        orientation::rotate_dimensions(Orientation::RIGHT_TOP, scaled_crop.get_dimensions())) {
        state.SkipWithError("the photo and the reference render different sizes");
        return;
    }

    benchsupport::report_best_ratio(
        state, [&] { return photo_render(*photo); },
        [&] { return reference_render(large_jpeg, read_size, scaled_crop); },
        "reference: the reader's scaled read at 540x360 + gdk_pixbuf_new_subpixbuf + gdk_pixbuf_rotate_simple");
}
BENCHMARK(BM_RenderCroppedTurned24MegapixelPhoto)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Rows as the catalogue gives them: a path in a dated folder, three checksums,
// a title on some, and edits (a crop, and colour adjustments on every other one)
// on half of them.
std::vector<PhotoRow> make_rows(int n) {
    std::vector<PhotoRow> rows;
    rows.reserve(static_cast<size_t>(n));
    char text[64];
    for (int i = 0; i < n; ++i) {
        g_snprintf(text, sizeof text, "/home/user/Pictures/2024/%02d/%02d/IMG_%06d.jpg", i % 12 + 1, i % 28 + 1, i);
        PhotoRow row = photo_row(i + 1, text, 4000, 3000);
        g_snprintf(text, sizeof text, "%032x", i);
        row.md5 = std::string(text);
        g_snprintf(text, sizeof text, "%032x", i + 1);
        row.exif_md5 = std::string(text);
        g_snprintf(text, sizeof text, "%032x", i + 2);
        row.thumbnail_md5 = std::string(text);
        row.import_id = ImportID(1700000000 + i / 1000);
        row.exposure_time = 1700000000 + i;
        if (i % 10 == 0)
            row.title = "A day at the harbour";
        if (i % 2 == 0) {
            row.transformations = crop_edits(Box(100, 100, 3899, 2899));
            if (i % 4 == 0) {
                auto adjustments = KeyValueMap::create("adjustments");
                for (const char *key : {"expansion", "shadows", "temperature", "tint", "saturation", "exposure"})
                    adjustments->set_string(key, "0.25");
                (*row.transformations)["adjustments"] = adjustments;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

size_t heap_in_use() {
    return mallinfo2().uordblks;
}

void BM_MemoryOf100000Photos(benchmark::State &state) {
    constexpr int n = 100000;
    double photo_bytes = 0, row_bytes = 0;
    for (auto _ : state) {
        const size_t before = heap_in_use();
        std::vector<PhotoRow> rows = make_rows(n);
        const size_t with_rows = heap_in_use();

        std::vector<std::shared_ptr<TestPhoto>> photos;
        photos.reserve(static_cast<size_t>(n));
        for (const PhotoRow &row : rows)
            photos.push_back(TestPhoto::create(row));
        // The photos keep what they need of their rows.
        std::vector<PhotoRow>().swap(rows);
        const size_t with_photos = heap_in_use();

        row_bytes = static_cast<double>(with_rows - before) / n;
        photo_bytes = static_cast<double>(with_photos - before) / n;
        benchmark::DoNotOptimize(photos.data());
    }
    state.counters["bytes_per_photo"] = photo_bytes;
    state.counters["row_bytes"] = row_bytes;
    state.SetLabel("row_bytes: the same rows in a plain vector");
}
BENCHMARK(BM_MemoryOf100000Photos)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    return benchsupport::run_image_benchmarks(argc, argv, [] {
        if (!large_jpeg.empty())
            g_unlink(large_jpeg.c_str());
    });
}
