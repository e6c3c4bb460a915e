// Pieces that several benchmark programs share. Each .cpp in bench/ is a program
// of its own, so everything here is inline.
#pragma once

#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <giomm/init.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <glibmm/init.h>
#include <gtkmm/main.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "Orientation.h"
#include "Rating.h"
#include "RunBenchmarks.h"
#include "db/DatabaseTable.h"
#include "db/PhotoTable.h"
#include "photos/PhotoFileFormat.h"

namespace benchsupport {

// Wall-clock seconds that fn takes.
inline double seconds_of(const std::function<void()> &fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A fresh temporary folder named after `name`, and the removal of a whole tree.
inline std::string make_dir(const std::string &name) {
    gchar *dir = g_dir_make_tmp(("orv-bench-" + name + "-XXXXXX").c_str(), nullptr);
    if (dir == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    std::string path = dir;
    g_free(dir);
    return path;
}

inline void remove_tree(const std::string &path) {
    if (path.empty())
        return;
    if (GDir *dir = g_dir_open(path.c_str(), 0, nullptr)) {
        while (const gchar *name = g_dir_read_name(dir))
            remove_tree(path + "/" + name);
        g_dir_close(dir);
        g_rmdir(path.c_str());
    } else {
        g_remove(path.c_str());
    }
}

// The folder of the run's catalogue, "" until open_temporary_catalogue().
inline std::string catalogue_dir;

// Opens a new catalogue, photo.db in a fresh temporary folder.
inline void open_temporary_catalogue() {
    gchar *dir = g_dir_make_tmp("orv-bench-XXXXXX", nullptr);
    catalogue_dir = dir;
    g_free(dir);
    DatabaseTable::init((catalogue_dir + "/photo.db").c_str());
}

// The catalogue is large; it goes when the run ends.
inline void remove_catalogue() {
    if (catalogue_dir.empty())
        return;
    DatabaseTable::terminate();
    for (const char *suffix : {"", "-wal", "-shm"})
        g_remove((catalogue_dir + "/photo.db" + suffix).c_str());
    g_rmdir(catalogue_dir.c_str());
}

// The stored edits half of the benchmark catalogue's photos carry.
inline constexpr const char PHOTO_EDITS[] = "[crop]\nleft=10\ntop=20\nright=300\nbottom=220\n\n"
                                            "[adjust]\nexposure=0.5\nsaturation=-3\ntint=0.25\n";

// Adds count photo rows to the open catalogue in one transaction, as the library
// start-up benchmarks read them: 6000 x 4000 JPEGs one second of exposure apart,
// titled and rated, every other one with PHOTO_EDITS.
inline void add_benchmark_photos(int count) {
    PhotoTable *table = PhotoTable::get_instance();
    DatabaseTable::begin_transaction();
    for (int i = 0; i < count; i++) {
        PhotoRow row;
        row.master.filepath = "/home/user/Pictures/2024/06/" + std::to_string(i) + "/IMG_" + std::to_string(i) + ".JPG";
        row.master.filesize = 4000000 + i;
        row.master.timestamp = 1700000000 + i;
        row.master.file_format = PhotoFileFormat::JFIF;
        row.master.dim = Dimensions(6000, 4000);
        row.master.original_orientation = Orientation::TOP_LEFT;
        row.exposure_time = 1600000000 + i;
        row.import_id = ImportID(1650000000);
        row.md5 = "d41d8cd98f00b204e9800998ecf8427e";
        row.thumbnail_md5 = "9e107d9d372bb6826bd81d3542a419d6";
        row.exif_md5 = "e4d909c290d0fb1ca068ffaddf22cbd0";
        row.title = "Photo " + std::to_string(i);
        row.rating = Rating::THREE;
        const PhotoID id = table->add(row);
        if (i % 2 == 0)
            table->set_raw_transformations(id, PHOTO_EDITS);
    }
    DatabaseTable::commit_transaction();
    DatabaseTable::checkpoint();
}

// The main() of a benchmark over a temporary catalogue. The catalogue's file
// checks go through giomm, which needs its set-up first.
inline int run_catalogue_benchmarks(int argc, char **argv) {
    Gio::init();
    const bool ran = benchsupport::run_specified_benchmarks(argc, argv);
    remove_catalogue();
    return ran ? 0 : 1;
}

// A photograph-like JPEG in the temporary folder, named after `name` and the
// process: smooth gradients with fine grain, saved at quality 90. The caller
// removes it.
inline std::string make_photo_like_jpeg(const std::string &name, int width, int height) {
    const std::string path =
        std::string(g_get_tmp_dir()) + "/" + name + "-" + std::to_string(static_cast<long>(getpid())) + ".jpg";
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    std::mt19937 rng(42);
    for (int y = 0; y < height; ++y) {
        guchar *row = pixels + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const int grain = static_cast<int>(rng() % 24) - 12;
            row[x * 3 + 0] = static_cast<guchar>(std::clamp(x * 255 / width + grain, 0, 255));
            row[x * 3 + 1] = static_cast<guchar>(std::clamp(y * 255 / height + grain, 0, 255));
            row[x * 3 + 2] = static_cast<guchar>(std::clamp(((x / 40) ^ (y / 40)) % 2 * 160 + grain + 40, 0, 255));
        }
    }
    GError *error = nullptr;
    if (!gdk_pixbuf_save(pixbuf, path.c_str(), "jpeg", &error, "quality", "90", nullptr))
        throw std::runtime_error(error->message);
    g_object_unref(pixbuf);
    return path;
}

// The main() of a benchmark over images: GLib, giomm and the gdkmm types are
// set up first, and clean_up (removing the run's files) runs at the end.
inline int run_image_benchmarks(int argc, char **argv, const std::function<void()> &clean_up) {
    Glib::init();
    Gio::init();
    Gtk::Main::init_gtkmm_internals();
    const bool ran = benchsupport::run_specified_benchmarks(argc, argv);
    clean_up();
    return ran ? 0 : 1;
}

// Runs our operation and its reference in turn in every iteration (each returns
// its seconds) and reports the best time of each as "ours_ms" and
// "reference_ms", their quotient as "ratio", and the label naming the reference.
inline void report_best_ratio(benchmark::State &state, const std::function<double()> &ours,
                              const std::function<double()> &reference, const std::string &label) {
    double best_ours = 1e30, best_reference = 1e30;
    for (auto _ : state) {
        best_ours = std::min(best_ours, ours());
        best_reference = std::min(best_reference, reference());
    }
    state.counters["ours_ms"] = best_ours * 1e3;
    state.counters["reference_ms"] = best_reference * 1e3;
    state.counters["ratio"] = best_ours / best_reference;
    state.SetLabel(label);
}

// The cost per item of one round of a two-step operation, in nanoseconds.
struct TwoStepCost {
    double first_ns = 1e30;
    double second_ns = 1e30;
    double total() const { return first_ns + second_ns; }
};

// Nanoseconds since start.
inline double ns_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// Runs rounds at the small and the large size in turn and keeps the best of each
// step, so that a busy machine disturbs both sizes alike and a true figure still
// comes through. Reports `growth` (the large size's cost per item over the small
// one's), the growth of each step as "<first>_growth" and "<second>_growth", and
// both costs per item.
//
// With a plain reference of both sizes, run in the same rounds, it also reports
// the reference's growth as "reference_growth" and `ratio`, the large size's cost
// over the reference's.
inline void report_two_step_growth(benchmark::State &state, int rounds, const std::function<TwoStepCost()> &small,
                                   const std::function<TwoStepCost()> &large, const std::string &first,
                                   const std::string &second, const std::string &label,
                                   const std::function<TwoStepCost()> &small_reference = nullptr,
                                   const std::function<TwoStepCost()> &large_reference = nullptr) {
    TwoStepCost small_cost, large_cost, small_plain, large_plain;
    auto keep_best = [](TwoStepCost &best, const TwoStepCost &round) {
        best.first_ns = std::min(best.first_ns, round.first_ns);
        best.second_ns = std::min(best.second_ns, round.second_ns);
    };
    const bool with_reference = small_reference && large_reference;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            keep_best(small_cost, small());
            keep_best(large_cost, large());
            if (with_reference) {
                keep_best(small_plain, small_reference());
                keep_best(large_plain, large_reference());
            }
        }
    }
    if (with_reference) {
        state.counters["reference_growth"] = large_plain.total() / small_plain.total();
        state.counters["ratio"] = large_cost.total() / large_plain.total();
    }
    state.counters["growth"] = large_cost.total() / small_cost.total();
    state.counters[first + "_growth"] = large_cost.first_ns / small_cost.first_ns;
    state.counters[second + "_growth"] = large_cost.second_ns / small_cost.second_ns;
    state.counters["ns_per_item_10k"] = small_cost.total();
    state.counters["ns_per_item_100k"] = large_cost.total();
    state.SetLabel(label);
}

} // namespace benchsupport
