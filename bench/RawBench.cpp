// Camera RAW files, over a 24-megapixel DNG written by the benchmark with a JPEG
// preview of 1024 pixels, alternating with a plain reference in one run. "ratio"
// is our best time over the reference's best time.
//   - A 360-pixel thumbnail through the file's embedded preview (metadata,
//     preview 0, decode, scale), against gexiv2 and gdk-pixbuf called directly.
//   - The RAW reader's half-size read to 1500x1000, against libraw itself with
//     the same output parameters and the same gdk-pixbuf scaling.
#include <benchmark/benchmark.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gexiv2/gexiv2.h>
#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <libraw/libraw.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>
#include <string>

#include "BenchSupport.h"
#include "Dimensions.h"
#include "photos/PhotoFileFormat.h"
#include "photos/PhotoMetadata.h"
#include "photos/RawSupport.h"
#include "support/TestDng.h"
#include "util/image.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
const Dimensions kFull(kWidth, kHeight);
// A half-size decode of the 6000x4000 file gives about 3000x2000 pixels, so reaching this size
// still takes a scale by two after the decode.
const Dimensions kHalfRead(1500, 1000);

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A photograph-like picture: smooth gradients with fine grain.
uint32_t photo_like(int x, int y, int width, int height) {
    // The unsigned products wrap around, which gives a repeatable grain of 0 to 23 that depends
    // only on x and y, so each run decodes the same picture.
    const uint32_t grain = static_cast<uint32_t>((x * 2654435761u) ^ (y * 40503u)) % 24;
    // The cap keeps a channel from spilling into its neighbour when packed below. At x = 5999 of
    // 6000 the gradient gives 254, and a grain of 23 would make 277 without it.
    const uint32_t r = std::min<uint32_t>(255, static_cast<uint32_t>(x) * 255 / width + grain);
    const uint32_t g = std::min<uint32_t>(255, static_cast<uint32_t>(y) * 255 / height + grain);
    // Blue is a checkerboard of 40-pixel squares: 40 to 63 on even squares, 200 to 223 on odd
    // ones. At x = 50, y = 10 the squares are 1 and 0, so the result is 200 plus grain.
    const uint32_t b = std::min<uint32_t>(255, ((x / 40) ^ (y / 40)) % 2 * 160 + grain + 40);
    return r << 16 | g << 8 | b;
}

std::string make_large_dng() {
    // The process id in the name keeps two runs at the same time from writing to one file.
    const std::string path =
        std::string(g_get_tmp_dir()) + "/orvantello-raw-bench-" + std::to_string(static_cast<long>(getpid())) + ".dng";
    dngtest::DngLayout layout;
    layout.width = kWidth;
    layout.height = kHeight;
    layout.make = "Bench";
    layout.model = "24 MP";
    layout.picture = [](int x, int y) { return photo_like(x, y, kWidth, kHeight); };
    layout.preview_width = 1024;
    // 1024 * 4000 / 6000 is 682.67, rounded up to keep the picture's 3:2 shape.
    layout.preview_height = 683;
    // The preview is drawn anew at its own size, not scaled down from the main picture, so its
    // grain and 40-pixel squares are as fine per pixel as the full image's.
    layout.preview = dngtest::jpeg_bytes(1024, 683, [](int x, int y) { return photo_like(x, y, 1024, 683); });
    dngtest::write_dng(path, layout);
    return path;
}

// Made on first use and removed when the program ends.
std::string large_dng;

const std::string &dng() {
    // An empty path means the file is not made yet. Both benchmarks share the one file, and each
    // calls this before its timed functions, so writing the DNG is in no measurement.
    if (large_dng.empty())
        large_dng = make_large_dng();
    return large_dng;
}

// ---- the thumbnail through the embedded preview ----

double preview_ours(const std::string &path) {
    const auto start = Clock::now();
    std::shared_ptr<PhotoMetadata> metadata = PhotoMetadata::create();
    metadata->read_from_file(Gio::File::create_for_path(path));
    Glib::RefPtr<Gdk::Pixbuf> preview = metadata->get_preview(0)->get_pixbuf();
    Glib::RefPtr<Gdk::Pixbuf> thumbnail = scale_pixbuf(preview, 360, Gdk::INTERP_BILINEAR, false);
    benchmark::DoNotOptimize(thumbnail->get_pixels());
    return seconds_since(start);
}

double preview_reference(const std::string &path) {
    const auto start = Clock::now();
    GExiv2Metadata *metadata = gexiv2_metadata_new();
    if (!gexiv2_metadata_open_path(metadata, path.c_str(), nullptr))
        throw std::runtime_error("gexiv2 cannot open " + path);
    GExiv2PreviewProperties **properties = gexiv2_metadata_get_preview_properties(metadata);
    GExiv2PreviewImage *image = gexiv2_metadata_try_get_preview_image(metadata, properties[0], nullptr);
    guint32 size = 0;
    const guint8 *data = gexiv2_preview_image_get_data(image, &size);
    // The stream gets its own copy of the bytes, freed with g_free, because the preview image that
    // owns the originals is released on the next line.
    GInputStream *stream = g_memory_input_stream_new_from_data(g_memdup2(data, size), size, g_free);
    g_object_unref(image);
    GdkPixbuf *decoded = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    g_object_unref(stream);
    const Dimensions scaled =
        Dimensions(gdk_pixbuf_get_width(decoded), gdk_pixbuf_get_height(decoded)).get_scaled(360, false);
    GdkPixbuf *thumbnail = gdk_pixbuf_scale_simple(decoded, scaled.width, scaled.height, GDK_INTERP_BILINEAR);
    benchmark::DoNotOptimize(gdk_pixbuf_get_pixels(thumbnail));
    g_object_unref(thumbnail);
    g_object_unref(decoded);
    g_object_unref(metadata);
    return seconds_since(start);
}

void BM_ThumbnailThroughTheEmbeddedPreview(benchmark::State &state) {
    const std::string &path = dng();
    benchsupport::report_best_ratio(
        state, [&] { return preview_ours(path); }, [&] { return preview_reference(path); },
        "reference: gexiv2 preview 0 + gdk_pixbuf_new_from_stream + gdk_pixbuf_scale_simple");
}
BENCHMARK(BM_ThumbnailThroughTheEmbeddedPreview)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// ---- the RAW reader's half-size read ----

double raw_ours(const std::string &path) {
    const auto start = Clock::now();
    std::shared_ptr<PhotoFileReader> reader = photo_file_format::create_reader(PhotoFileFormat::RAW, path);
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = reader->scaled_read(kFull, kHalfRead);
    benchmark::DoNotOptimize(pixbuf->get_pixels());
    return seconds_since(start);
}

double raw_reference(const std::string &path) {
    const auto start = Clock::now();
    libraw_data_t *raw = libraw_init(0);
    // This is a reference into the handle, so the settings below take effect in the libraw calls
    // that follow and must come before them.
    libraw_output_params_t &params = raw->params;
    params.bright = 1.0f;
    params.half_size = 1;
    params.highlight = 0;
    // Only a fallback: libraw uses the camera's white balance, asked for on the next line, when
    // the file has one.
    params.use_auto_wb = 1;
    params.use_camera_wb = 1;
    params.use_camera_matrix = 1;
    params.output_color = 1;
    // Eight bits per sample is what the pixbuf made from the result further down expects.
    params.output_bps = 8;
    params.user_flip = 0;
    params.user_qual = 2;
    // This turns off libraw's automatic brightening, so the threshold on the next line has no
    // effect.
    params.no_auto_bright = 1;
    params.auto_bright_thr = 0.01f;
    params.use_fuji_rotate = -1;
    // The three calls must run in this order, and the first non-zero code stops the chain.
    if (libraw_open_file(raw, path.c_str()) != 0 || libraw_unpack(raw) != 0 || libraw_dcraw_process(raw) != 0)
        throw std::runtime_error("libraw cannot decode " + path);
    int err = 0;
    libraw_processed_image_t *image = libraw_dcraw_make_mem_image(raw, &err);
    // The pixbuf borrows libraw's packed RGB rows, three bytes per pixel without padding, and has
    // no destroy function. The image must therefore be cleared only after the pixbuf is released.
    GdkPixbuf *decoded = gdk_pixbuf_new_from_data(image->data, GDK_COLORSPACE_RGB, FALSE, 8, image->width,
                                                  image->height, image->width * 3, nullptr, nullptr);
    GdkPixbuf *scaled = gdk_pixbuf_scale_simple(decoded, kHalfRead.width, kHalfRead.height, GDK_INTERP_BILINEAR);
    benchmark::DoNotOptimize(gdk_pixbuf_get_pixels(scaled));
    g_object_unref(scaled);
    g_object_unref(decoded);
    libraw_dcraw_clear_mem(image);
    libraw_close(raw);
    return seconds_since(start);
}

void BM_RawHalfSizeRead(benchmark::State &state) {
    const std::string &path = dng();
    // The reference always decodes at half size. If our reader chose another path for these
    // dimensions, the ratio would compare different work, so the benchmark stops before timing
    // anything.
    if (!RawReader::is_half_size(kFull, kHalfRead))
        throw std::logic_error("the read is not at half size");
    benchsupport::report_best_ratio(
        state, [&] { return raw_ours(path); }, [&] { return raw_reference(path); },
        "reference: libraw open, unpack, dcraw_process at half size, dcraw_make_mem_image + "
        "gdk_pixbuf_scale_simple");
}
BENCHMARK(BM_RawHalfSizeRead)->Unit(benchmark::kMillisecond)->MinTime(5.0);

} // namespace

int main(int argc, char **argv) {
    return benchsupport::run_image_benchmarks(argc, argv, [] {
        // The path stays empty when a filter selects neither benchmark, and then there is no file
        // to remove.
        if (!large_dng.empty())
            g_unlink(large_dng.c_str());
    });
}
