// Interrogating 200 JPEG files of about 5 MB each, as an import does: without
// checksums (files per second), and with them against GLib's MD5 over the same
// files read in 64 KiB blocks, alternating in one run. "ratio" is the
// interrogation's best time over the reference's best time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <giomm/file.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "photos/PhotoFileSniffer.h"

namespace {

using Clock = std::chrono::steady_clock;

// At about 5 MB a file, one pass over the set reads roughly 1 GB.
constexpr int kFiles = 200;

// One camera-like JPEG of about 5 MB (fine grain keeps it large), copied 200 times.
struct Corpus {
    std::string dir;
    std::vector<std::string> paths;
    // Size in bytes of the first file; the others are written from the same bytes, so it holds for
    // each of them.
    size_t file_size = 0;

    Corpus() {
        gchar *made = g_dir_make_tmp("orvantello-interrogator-bench-XXXXXX", nullptr);
        dir = made;
        g_free(made);
        const int width = 3600, height = 2400;
        GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
        guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
        // Rows may end in padding, so a row starts at y * stride and not at y * width * 3.
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        // The fixed seed gives the same pixels in every run.
        std::mt19937 rng(3);
        // Here x counts bytes, not pixels: x / 3 is the column, which sets a left-to-right ramp
        // from 0 to 254, and each byte gets its own noise of -32 to 31. At x = 5400 the column is
        // 1800 and the ramp 127, so the byte falls between 95 and 158. The clamp matters near the
        // edges, where column 0 could reach -32.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width * 3; ++x)
                pixels[static_cast<size_t>(y) * stride + x] =
                    static_cast<guchar>(std::clamp((x / 3) * 255 / width + static_cast<int>(rng() % 64) - 32, 0, 255));
        const std::string first = dir + "/IMG_0000.jpg";
        GError *error = nullptr;
        if (!gdk_pixbuf_save(pixbuf, first.c_str(), "jpeg", &error, "quality", "92", nullptr))
            throw std::runtime_error(error->message);
        g_object_unref(pixbuf);
        gchar *data = nullptr;
        gsize length = 0;
        g_file_get_contents(first.c_str(), &data, &length, nullptr);
        file_size = length;
        // The name for i = 0 is that of the file just encoded, so it is only listed; the remaining
        // files are written from its bytes.
        for (int i = 0; i < kFiles; ++i) {
            char name[32];
            g_snprintf(name, sizeof name, "/IMG_%04d.jpg", i);
            paths.push_back(dir + name);
            if (i > 0)
                g_file_set_contents(paths.back().c_str(), data, static_cast<gssize>(length), nullptr);
        }
        g_free(data);
    }
    // The files go first, since g_rmdir removes only an empty directory.
    ~Corpus() {
        for (const std::string &path : paths)
            g_unlink(path.c_str());
        g_rmdir(dir.c_str());
    }
};

// Made on first use and removed when the program ends.
std::unique_ptr<Corpus> the_corpus;

Corpus &corpus() {
    if (!the_corpus)
        the_corpus = std::make_unique<Corpus>();
    return *the_corpus;
}

// Returns the seconds for one pass, with a new interrogator for each file. A file that yields no
// information throws, so a quick failure can't pass for a fast result.
double interrogate_all(PhotoFileSnifferOptions options) {
    const auto start = Clock::now();
    for (const std::string &path : corpus().paths) {
        std::shared_ptr<PhotoFileInterrogator> interrogator =
            PhotoFileInterrogator::create(Gio::File::create_for_path(path), options);
        interrogator->interrogate();
        if (!interrogator->get_detected_photo_information())
            throw std::runtime_error("not recognised: " + path);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double md5_all() {
    const auto start = Clock::now();
    std::vector<guchar> buffer(65536);
    for (const std::string &path : corpus().paths) {
        const int fd = open(path.c_str(), O_RDONLY);
        GChecksum *checksum = g_checksum_new(G_CHECKSUM_MD5);
        ssize_t count;
        // Each read takes up to 64 KiB, so a 5 MB file needs about 77 of them before read returns
        // 0 at its end.
        while ((count = read(fd, buffer.data(), buffer.size())) > 0)
            g_checksum_update(checksum, buffer.data(), count);
        // Asking for the string is what finishes the digest, so that step is timed too. The
        // checksum owns the string, hence the free comes after.
        benchmark::DoNotOptimize(g_checksum_get_string(checksum));
        g_checksum_free(checksum);
        close(fd);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_InterrogateWithoutMd5(benchmark::State &state) {
    // Builds the files before the timed loop, which would otherwise count encoding and writing
    // them in its first iteration.
    corpus();
    for (auto _ : state)
        interrogate_all(PhotoFileSnifferOptions::NO_MD5);
    state.SetItemsProcessed(state.iterations() * kFiles);
    // As a rate, the total is divided by the measured time: 10 iterations in 20 seconds are 2000
    // files, shown as 100 per second.
    state.counters["files_per_second"] = benchmark::Counter(
        static_cast<double>(kFiles) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["file_mb"] = static_cast<double>(corpus().file_size) / 1e6;
}
BENCHMARK(BM_InterrogateWithoutMd5)->Unit(benchmark::kMillisecond);

void BM_InterrogateWithMd5(benchmark::State &state) {
    // Both timed functions start their clock before they ask for the corpus, so it has to exist by
    // now, or whichever ran first would be charged for making it.
    corpus();
    benchsupport::report_best_ratio(
        state, [] { return interrogate_all(PhotoFileSnifferOptions::GET_ALL); }, [] { return md5_all(); },
        "reference: GLib MD5 over the same files read in 64 KiB blocks");
    state.counters["file_mb"] = static_cast<double>(corpus().file_size) / 1e6;
}
BENCHMARK(BM_InterrogateWithMd5)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv) {
    // Resetting the pointer runs the destructor, which deletes the files; if no benchmark asked
    // for the corpus, the pointer is null and nothing happens.
    return benchsupport::run_image_benchmarks(argc, argv, [] { the_corpus.reset(); });
}
