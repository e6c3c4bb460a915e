// The library's start-up with 100,000 photos (the catalogue of the photo-table
// benchmark, with thumbnail files for the first screen of the newest photos), each
// start a fresh process under the virtual display, until the first paint of the
// Library grid in which every shown tile has its thumbnail. The reference, also a
// fresh process each time, in the same run: PhotoTable::get_all over the same
// catalogue.
//
// BM_LibraryStartup: the program's own start (startup::main with the catalogue's
// data folder, called in a child of this program). Goal: `ratio` at most 3.0.
// Memory: the heap in use (mallinfo2) at that first paint with 100,000 photos
// minus that with an empty catalogue, per photo, as `kb_per_photo`: goal at most 3.
//
// BM_LibraryLaunch: the release program itself, from the moment it is executed
// (its libraries' loading included), observed by a probe it preloads. Goal:
// `ratio` at most 3.0. Memory: its peak resident memory at that paint minus an
// empty start's, per photo, as `kb_per_photo` (KiB): goal at most 3.
//
// ORV_BENCH_PHOTOS chooses another size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <giomm/init.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "AppDirs.h"
#include "BenchSupport.h"
#include "Config.h"
#include "GridPaint.h"
#include "Orientation.h"
#include "Rating.h"
#include "RunBenchmarks.h"
#include "Startup.h"
#include "ThumbnailCache.h"
#include "db/Db.h"
#include "db/PhotoTable.h"
#include "photos/PhotoFileFormat.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char CHILD_MODE[] = "--orv-child=";
constexpr int FIRST_SCREEN_THUMBNAILS = 400;

std::string catalogue_path(const std::string &data_dir) {
    return data_dir + "/data/photo.db";
}

// ---- the child processes ----

// Fills a fresh catalogue with count photos, stores thumbnail files for the newest
// ones and turns the welcome dialog off.
int child_setup(const std::string &data_dir, int count) {
    Gio::init();
    AppDirs::set_data_dir(data_dir);
    AppDirs::verify_data_dir();
    g_mkdir_with_parents((data_dir + "/data").c_str(), 0700);
    DatabaseTable::init(catalogue_path(data_dir).c_str());
    db::verify_database(nullptr, nullptr);
    benchsupport::add_benchmark_photos(count);

    // The Library page shows the newest exposure first.
    ThumbnailCache::init();
    LibraryPhoto::init();
    std::vector<std::shared_ptr<LibraryPhoto>> photos;
    for (const auto &object : library_photo_global->get_all())
        photos.push_back(std::static_pointer_cast<LibraryPhoto>(object));
    std::sort(photos.begin(), photos.end(),
              [](const auto &a, const auto &b) { return a->get_exposure_time() > b->get_exposure_time(); });
    photos.resize(std::min<size_t>(photos.size(), FIRST_SCREEN_THUMBNAILS));
    for (const auto &photo : photos) {
        for (ThumbnailCacheSize size : {ThumbnailCacheSize::BIG, ThumbnailCacheSize::MEDIUM}) {
            const int scale = thumbnail_cache_size::get_scale(size);
            const Dimensions dim = photo->get_dimensions().get_scaled(scale, false);
            GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, dim.width, dim.height);
            gdk_pixbuf_fill(pixbuf, 0x336699ff + static_cast<guint32>(photo->get_exposure_time() % 97) * 0x10000);
            const std::string path = ThumbnailCache::get_path(*photo, size);
            gchar *folder = g_path_get_dirname(path.c_str());
            g_mkdir_with_parents(folder, 0700);
            g_free(folder);
            if (!gdk_pixbuf_save(pixbuf, path.c_str(), "jpeg", nullptr, "quality", "90", nullptr))
                return 1;
            g_object_unref(pixbuf);
        }
    }
    Config::get_instance()->set_show_welcome_dialog(false);
    std::printf("ORV_RESULT 0 0 %d\n", static_cast<int>(photos.size()));
    std::fflush(stdout);
    _exit(0);
}

Clock::time_point start_time;

void report_in_child(int shown_tiles) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start_time).count();
    const struct mallinfo2 heap = mallinfo2();
    std::printf("ORV_RESULT %.6f %zu %d\n", seconds, heap.uordblks + heap.hblkhd, shown_tiles);
    std::fflush(stdout);
    _exit(0);
}

int child_start(const std::string &data_dir) {
    start_time = Clock::now();
    gridpaint::watch(report_in_child);
    std::string program = ORVANTELLO_BUILD_DIR "/orvantello";
    std::string data_option = "--datadir=" + data_dir;
    char *argv[] = {program.data(), data_option.data(), nullptr};
    startup::main(2, argv);
    std::printf("ORV_RESULT the program ended before the grid painted\n");
    return 1;
}

int child_get_all(const std::string &data_dir) {
    Gio::init();
    DatabaseTable::init(catalogue_path(data_dir).c_str());
    const auto start = Clock::now();
    const std::vector<PhotoRow> rows = PhotoTable::get_instance()->get_all();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("ORV_RESULT %.6f 0 %d\n", seconds, static_cast<int>(rows.size()));
    std::fflush(stdout);
    _exit(0);
}

// ---- the benchmark ----

struct ChildResult {
    double seconds = 0;
    size_t heap = 0;
    int items = 0;
};

std::string self_path;

ChildResult run_child(const std::string &mode, const std::string &data_dir, int count = 0) {
    std::string mode_arg = CHILD_MODE + mode;
    std::string count_arg = std::to_string(count);
    const gchar *argv[] = {self_path.c_str(), mode_arg.c_str(), data_dir.c_str(), count_arg.c_str(), nullptr};
    gchar *out = nullptr;
    gint status = 0;
    GError *error = nullptr;
    if (!g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out,
                      nullptr, &status, &error))
        throw std::runtime_error(error->message);
    const std::string output = out ? out : "";
    g_free(out);
    const size_t at = output.find("ORV_RESULT ");
    ChildResult result;
    if (at == std::string::npos ||
        std::sscanf(output.c_str() + at, "ORV_RESULT %lf %zu %d", &result.seconds, &result.heap, &result.items) != 3)
        throw std::runtime_error("the " + mode + " child said: " + output.substr(at == std::string::npos ? 0 : at));
    return result;
}

using benchsupport::make_dir;
using benchsupport::remove_tree;

// The two catalogues every benchmark here starts on, filled once per run: count
// photos, and none.
struct Catalogues {
    int count = 0;
    std::string full, empty;
};

std::optional<Catalogues> catalogues;

const Catalogues &the_catalogues() {
    if (!catalogues) {
        const char *env = std::getenv("ORV_BENCH_PHOTOS");
        Catalogues made;
        made.count = env ? std::atoi(env) : 100000;
        made.full = make_dir("full");
        made.empty = make_dir("empty");
        catalogues = made;
        run_child("setup", made.full, made.count);
        run_child("setup", made.empty, 0);
    }
    return *catalogues;
}

void remove_catalogues() {
    if (!catalogues)
        return;
    remove_tree(catalogues->full);
    remove_tree(catalogues->empty);
}

// The reference: a fresh process's get_all, which must read every row.
double get_all_seconds(const Catalogues &catalogues) {
    const ChildResult read = run_child("get_all", catalogues.full);
    if (read.items != catalogues.count)
        throw std::runtime_error("get_all read " + std::to_string(read.items) + " rows");
    return read.seconds;
}

void BM_LibraryStartup(benchmark::State &state) {
    try {
        const Catalogues &catalogues = the_catalogues();
        double best_start = 1e30, best_get_all = 1e30;
        size_t full_heap = 0, empty_heap = 0;
        int shown = 0;
        for (auto _ : state) {
            for (int round = 0; round < 3; round++) {
                const ChildResult started = run_child("start", catalogues.full);
                best_start = std::min(best_start, started.seconds);
                full_heap = full_heap ? std::min(full_heap, started.heap) : started.heap;
                shown = started.items;
                best_get_all = std::min(best_get_all, get_all_seconds(catalogues));
                const ChildResult bare = run_child("start", catalogues.empty);
                empty_heap = empty_heap ? std::min(empty_heap, bare.heap) : bare.heap;
            }
        }
        state.counters["ratio"] = best_start / best_get_all;
        state.counters["start_ms"] = best_start * 1e3;
        state.counters["get_all_ms"] = best_get_all * 1e3;
        state.counters["kb_per_photo"] =
            (static_cast<double>(full_heap) - static_cast<double>(empty_heap)) / catalogues.count / 1024;
        state.counters["shown_tiles"] = shown;
        state.SetLabel("reference: PhotoTable::get_all over the same catalogue, a fresh process each");
    } catch (const std::exception &error) {
        state.SkipWithError(error.what());
    }
}
BENCHMARK(BM_LibraryStartup)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the release program, executed ----

struct LaunchResult {
    double seconds = 0;
    double peak_bytes = 0;
    int shown = 0;
};

double monotonic_seconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Executes the program on the data folder with the probe preloaded, and waits for
// the probe's result (the program ends there), two minutes at most.
LaunchResult launch(const std::string &data_dir) {
    const std::string result_path = data_dir + "/launch-result";
    g_remove(result_path.c_str());
    std::string program = ORVANTELLO_BUILD_DIR "/orvantello";
    std::string data_option = "--datadir=" + data_dir;
    char *argv[] = {program.data(), data_option.data(), nullptr};
    std::vector<std::string> env_texts;
    for (char **entry = environ; *entry; entry++)
        if (std::strncmp(*entry, "LD_PRELOAD=", 11) != 0)
            env_texts.emplace_back(*entry);
    env_texts.push_back("LD_PRELOAD=" ORVANTELLO_LAUNCH_PROBE);
    env_texts.push_back("ORV_LAUNCH_PROBE_RESULT=" + result_path);
    std::vector<char *> envp;
    for (std::string &text : env_texts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const double started = monotonic_seconds();
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error(std::string("the program did not start: ") + std::strerror(spawned));

    int status = 0;
    for (const double deadline = started + 120;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0)
            throw std::runtime_error("lost the program");
        if (monotonic_seconds() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            throw std::runtime_error("the program did not paint its grid within two minutes");
        }
        g_usleep(2000);
    }
    long long painted_ns = 0;
    long peak_kib = 0;
    LaunchResult result;
    FILE *file = std::fopen(result_path.c_str(), "r");
    const int read = file ? std::fscanf(file, "%lld %ld %d", &painted_ns, &peak_kib, &result.shown) : 0;
    if (file)
        std::fclose(file);
    if (read != 3)
        throw std::runtime_error("the program ended before its grid painted");
    result.seconds = static_cast<double>(painted_ns) * 1e-9 - started;
    result.peak_bytes = static_cast<double>(peak_kib) * 1024;
    return result;
}

void BM_LibraryLaunch(benchmark::State &state) {
    try {
        const Catalogues &catalogues = the_catalogues();
        double best_start = 1e30, best_get_all = 1e30, full_peak = 1e30, empty_peak = 1e30;
        int shown = 0;
        for (auto _ : state) {
            for (int round = 0; round < 3; round++) {
                const LaunchResult started = launch(catalogues.full);
                best_start = std::min(best_start, started.seconds);
                full_peak = std::min(full_peak, started.peak_bytes);
                shown = started.shown;
                best_get_all = std::min(best_get_all, get_all_seconds(catalogues));
                empty_peak = std::min(empty_peak, launch(catalogues.empty).peak_bytes);
            }
        }
        state.counters["ratio"] = best_start / best_get_all;
        state.counters["start_ms"] = best_start * 1e3;
        state.counters["get_all_ms"] = best_get_all * 1e3;
        state.counters["peak_mb"] = full_peak / (1 << 20);
        state.counters["empty_peak_mb"] = empty_peak / (1 << 20);
        state.counters["kb_per_photo"] = (full_peak - empty_peak) / catalogues.count / 1024;
        state.counters["shown_tiles"] = shown;
        state.SetLabel("reference: PhotoTable::get_all over the same catalogue, a fresh process each");
    } catch (const std::exception &error) {
        state.SkipWithError(error.what());
    }
}
BENCHMARK(BM_LibraryLaunch)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    if (argc >= 4 && std::strncmp(argv[1], CHILD_MODE, std::strlen(CHILD_MODE)) == 0) {
        const std::string mode = argv[1] + std::strlen(CHILD_MODE);
        if (mode == "setup")
            return child_setup(argv[2], std::atoi(argv[3]));
        if (mode == "start")
            return child_start(argv[2]);
        if (mode == "get_all")
            return child_get_all(argv[2]);
        return 2;
    }
    gchar *self = g_file_read_link("/proc/self/exe", nullptr);
    self_path = self ? self : argv[0];
    g_free(self);
    // A home of its own for the children: the settings stay there.
    const std::string home = make_dir("home");
    g_setenv("HOME", home.c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), TRUE);
    g_setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), TRUE);
    const bool ran = benchsupport::run_specified_benchmarks(argc, argv);
    remove_catalogues();
    remove_tree(home);
    return ran ? 0 : 1;
}
