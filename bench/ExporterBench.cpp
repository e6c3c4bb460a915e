// The exporter's goal: 100 JPEG photos of 12 megapixels with Exif (made once)
// exported into an empty folder as JPEG 90 at "Width or height" 1200, from the
// start of the export to its completion, against a plain loop over the same files
// on as many threads as the exporter has (gdk_pixbuf_new_from_file_at_scale to
// 1200, gdk_pixbuf_save at 90). `ratio` is the exporter's best time over the
// loop's (goal at most 1.2); `photos_per_s` is the exporter's rate.
#include <benchmark/benchmark.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gexiv2/gexiv2.h>
#include <glib/gstdio.h>
#include <glibmm/main.h>
#include <glibmm/miscutils.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "Exporter.h"
#include "Orientation.h"
#include "Photo.h"
#include "threads/Workers.h"
#include "util/File.h"

#include "../tests/support/TestPhoto.h"

namespace {

using Clock = std::chrono::steady_clock;
using mediatest::TestPhoto;

// At 4000 x 3000 the photo is wider than high, so a limit of 1200 on both sides binds on the
// width: the scale is 1200 / 4000 = 0.3 and the height comes to 900. The size check in
// BM_Export100Photos compares the width with kLimit, so a portrait size here would fail it.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kCount = 100;
constexpr int kLimit = 1200;

std::string source_dir;
std::vector<std::string> sources;

// Fills sources once per process; later calls find the list filled and reuse the files. One
// picture is encoded and given its Exif, and the rest are copies of that file, so every photo
// costs the same to decode.
void make_sources() {
    if (!sources.empty())
        return;
    gchar *dir = g_dir_make_tmp("orv-export-bench-XXXXXX", nullptr);
    source_dir = dir;
    g_free(dir);
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kWidth, kHeight);
    guint8 *pixels = gdk_pixbuf_get_pixels(pixbuf);
    // Rows may be padded, so the pixel address uses the stride and not kWidth * 3.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            guint8 *p = pixels + y * stride + x * 3;
            p[0] = static_cast<guint8>(x * 255 / kWidth);
            p[1] = static_cast<guint8>(y * 255 / kHeight);
            // The exclusive or changes from pixel to pixel (x = 5, y = 3 gives 6), which adds fine
            // detail that the two smooth gradients lack.
            p[2] = static_cast<guint8>((x ^ y) & 0xff);
        }
    const std::string first = source_dir + "/IMG_0000.jpg";
    gdk_pixbuf_save(pixbuf, first.c_str(), "jpeg", nullptr, "quality", "90", nullptr);
    g_object_unref(pixbuf);
    // The tags go in after the JPEG is saved and before it is copied, so that each copy carries
    // them.
    GExiv2Metadata *md = gexiv2_metadata_new();
    gexiv2_metadata_open_path(md, first.c_str(), nullptr);
    gexiv2_metadata_try_set_tag_string(md, "Exif.Image.Make", "Bench", nullptr);
    gexiv2_metadata_try_set_tag_string(md, "Exif.Photo.DateTimeOriginal", "2020:01:02 03:04:05", nullptr);
    gexiv2_metadata_save_file(md, first.c_str(), nullptr);
    g_object_unref(md);
    sources.push_back(first);
    // Starts at 1 because IMG_0000.jpg is the encoded original.
    for (int i = 1; i < kCount; i++) {
        gchar *name = g_strdup_printf("%s/IMG_%04d.jpg", source_dir.c_str(), i);
        Gio::File::create_for_path(first)->copy(Gio::File::create_for_path(name), Gio::FILE_COPY_OVERWRITE);
        sources.push_back(name);
        g_free(name);
    }
}

std::string fresh_dir() {
    gchar *dir = g_dir_make_tmp("orv-export-out-XXXXXX", nullptr);
    std::string result = dir;
    g_free(dir);
    return result;
}

// g_rmdir removes only an empty directory, so the files have to go first.
void remove_dir(const std::string &dir) {
    delete_all_files(Gio::File::create_for_path(dir));
    g_rmdir(dir.c_str());
}

MediaSourceList make_photos() {
    MediaSourceList photos;
    int64_t id = 1;
    for (const std::string &path : sources) {
        // The row repeats the size and format that make_sources wrote, from the same constants, so
        // changing kWidth or kHeight keeps the files and the rows in step.
        PhotoRow row;
        row.photo_id = PhotoID(id++);
        row.master.filepath = path;
        row.master.file_format = PhotoFileFormat::JFIF;
        row.master.dim = Dimensions(kWidth, kHeight);
        row.master.original_orientation = Orientation::TOP_LEFT;
        row.orientation = Orientation::TOP_LEFT;
        photos.push_back(TestPhoto::create(row));
    }
    return photos;
}

// Times one export from the making of the exporter to its completion callback. The callback writes
// to done and written by reference, so this function must not return before it has run; the loop
// below sees to that.
double export_once(const MediaSourceList &photos, const std::string &out, int *written) {
    const auto start = Clock::now();
    std::shared_ptr<Exporter> exporter = Exporter::create(
        photos, Gio::File::create_for_path(out), Scaling::for_constraint(ScaleConstraint::DIMENSIONS, kLimit, false),
        ExportFormatParameters::for_JPEG(JpegQuality::HIGH), false, false);
    bool done = false;
    exporter->export_files(
        [&](Exporter &e) {
            done = true;
            *written = static_cast<int>(e.get_exported_files().size());
        },
        nullptr, nullptr);
    Glib::RefPtr<Glib::MainContext> context = Glib::MainContext::get_default();
    // Each turn blocks until there is something to dispatch, so waiting takes no processor time
    // from the export. done is a plain bool, which relies on the callback running on this thread.
    while (!done)
        context->iteration(true);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The time includes starting and joining the threads.
double reference_once(const std::string &out) {
    const auto start = Clock::now();
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Workers::threads_per_cpu(1); t++)
        threads.emplace_back([&] {
            // The atomic counter hands each index to exactly one thread, so no two write the same
            // file. A thread stops at the first index of 100 or more; with 8 threads the counter
            // ends at 108.
            for (int i = next++; i < kCount; i = next++) {
                // TRUE keeps the aspect ratio, so the picture is fitted inside a 1200 x 1200 box
                // and not stretched to it.
                GdkPixbuf *scaled =
                    gdk_pixbuf_new_from_file_at_scale(sources[i].c_str(), kLimit, kLimit, TRUE, nullptr);
                const std::string dest = out + "/" + Glib::path_get_basename(sources[i]);
                gdk_pixbuf_save(scaled, dest.c_str(), "jpeg", nullptr, "quality", "90", nullptr);
                g_object_unref(scaled);
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_Export100Photos(benchmark::State &state) {
    make_sources();
    const MediaSourceList photos = make_photos();
    // The same sizes first: both ways give 1200 x 900.
    {
        // The exporter writes one photo here and the reference all 100, but only IMG_0000.jpg is
        // compared.
        const std::string a = fresh_dir(), b = fresh_dir();
        int written = 0;
        export_once(MediaSourceList(photos.begin(), photos.begin() + 1), a, &written);
        reference_once(b);
        int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
        gdk_pixbuf_get_file_info((a + "/IMG_0000.jpg").c_str(), &w1, &h1);
        gdk_pixbuf_get_file_info((b + "/IMG_0000.jpg").c_str(), &w2, &h2);
        remove_dir(a);
        remove_dir(b);
        // The last condition also rejects two outputs that agree at a wrong size, for instance
        // both missing, which leaves all four values at 0.
        if (written != 1 || w1 != w2 || h1 != h2 || w1 != kLimit) {
            state.SkipWithError("the exporter and the reference write different sizes");
            return;
        }
    }
    // The best times start far above any real one, so the first run always replaces them. The
    // minimum is kept because other load on the machine can only lengthen a run.
    double best_ours = 1e30, best_reference = 1e30;
    for (auto _ : state) {
        const std::string a = fresh_dir(), b = fresh_dir();
        int written = 0;
        best_ours = std::min(best_ours, export_once(photos, a, &written));
        best_reference = std::min(best_reference, reference_once(b));
        remove_dir(a);
        remove_dir(b);
        // An export that skipped photos would finish sooner and flatter the ratio, so a short
        // count ends the benchmark with an error.
        if (written != kCount) {
            state.SkipWithError("not every photo was exported");
            return;
        }
    }
    state.counters["ours_ms"] = best_ours * 1e3;
    state.counters["reference_ms"] = best_reference * 1e3;
    state.counters["ratio"] = best_ours / best_reference;
    // With a best time of 2 s this gives 100 / 2 = 50 photos per second.
    state.counters["photos_per_s"] = kCount / best_ours;
    state.SetLabel("reference: gdk_pixbuf_new_from_file_at_scale + gdk_pixbuf_save on as many threads");
}
// The time the library itself reports spans both ways and the handling of the folders; the
// counters hold the separate results.
BENCHMARK(BM_Export100Photos)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv) {
    return benchsupport::run_image_benchmarks(argc, argv, [] {
        // source_dir is still empty when a filter left the benchmark out, and then there is
        // nothing to remove.
        if (!source_dir.empty())
            remove_dir(source_dir);
    });
}
