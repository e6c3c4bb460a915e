// Thumbnail reads of a 24-megapixel JPEG fitted to 360 pixels through the JPEG
// reader, against libjpeg-turbo decoding the same file at its nearest reduced
// scale (tjDecompress2) followed by the same gdk-pixbuf scaling, alternating in
// one run. "ratio" is the reader's best time over the reference's best time.
#include <benchmark/benchmark.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdkmm/pixbuf.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Dimensions.h"
#include "photos/JfifSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

std::string make_large_jpeg() {
    return benchsupport::make_photo_like_jpeg("orvantello-reader-bench-24mp", kWidth, kHeight);
}

const Dimensions kFull(kWidth, kHeight);
const Dimensions kScaled = kFull.get_scaled(360, false);

double reader_read(const std::string &path) {
    const auto start = Clock::now();
    std::shared_ptr<JfifReader> reader = JfifReader::create(path);
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = reader->scaled_read(kFull, kScaled);
    benchmark::DoNotOptimize(pixbuf->get_pixels());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The reference: read the file, decode at the smallest libjpeg-turbo scaling
// factor that still covers the target, then scale as gdk-pixbuf's loader does.
double turbo_read(const std::string &path) {
    const auto start = Clock::now();
    gchar *data = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &data, &length, nullptr))
        throw std::runtime_error("cannot read " + path);
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    tjDecompressHeader3(handle, reinterpret_cast<unsigned char *>(data), length, &width, &height, &subsamp,
                        &colorspace);
    int count = 0;
    tjscalingfactor *factors = tjGetScalingFactors(&count);
    int best_w = width, best_h = height;
    for (int i = 0; i < count; ++i) {
        const int w = TJSCALED(width, factors[i]);
        const int h = TJSCALED(height, factors[i]);
        if (w >= kScaled.width && h >= kScaled.height && w * h < best_w * best_h) {
            best_w = w;
            best_h = h;
        }
    }
    GdkPixbuf *decoded = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, best_w, best_h);
    if (tjDecompress2(handle, reinterpret_cast<unsigned char *>(data), length, gdk_pixbuf_get_pixels(decoded), best_w,
                      gdk_pixbuf_get_rowstride(decoded), best_h, TJPF_RGB, 0) != 0)
        throw std::runtime_error(tjGetErrorStr2(handle));
    GdkPixbuf *scaled = gdk_pixbuf_scale_simple(decoded, kScaled.width, kScaled.height, GDK_INTERP_BILINEAR);
    benchmark::DoNotOptimize(gdk_pixbuf_get_pixels(scaled));
    g_object_unref(scaled);
    g_object_unref(decoded);
    tjDestroy(handle);
    g_free(data);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Made on first use and removed when the program ends.
std::string large_jpeg;

void BM_ScaledReadOf24MegapixelJpeg(benchmark::State &state) {
    if (large_jpeg.empty())
        large_jpeg = make_large_jpeg();
    const std::string &path = large_jpeg;
    benchsupport::report_best_ratio(
        state, [&] { return reader_read(path); }, [&] { return turbo_read(path); },
        "reference: tjDecompress2 at the nearest reduced scale + gdk_pixbuf_scale_simple");
}
BENCHMARK(BM_ScaledReadOf24MegapixelJpeg)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char **argv) {
    return benchsupport::run_image_benchmarks(argc, argv, [] {
        if (!large_jpeg.empty())
            g_unlink(large_jpeg.c_str());
    });
}
