// An in-place folder import into a fresh catalogue, timed from scheduling until
// import-complete (what the user waits for), against the larger of two plain
// references done in the same run: one thread doing the preparation's work (GLib
// MD5 in 64 KiB blocks, a gexiv2 metadata read, MD5s of the Exif block and of its
// preview), and processors - 1 threads each reading the metadata with gexiv2,
// decoding with gdk_pixbuf_new_from_file_at_scale and writing both thumbnails,
// followed by the catalogue insert of every file's row (one raw sqlite3
// transaction of the same INSERT into a fresh catalogue). The time to the last
// stored thumbnails is reported beside it.
//
// The sizes default to 200 large (24-megapixel) and 2,000 small files;
// ORV_BENCH_LARGE and ORV_BENCH_SMALL choose others (the files are made first).
// ORV_BENCH_NO_REFERENCE leaves the references out, for profiling our import alone.
//
// Growth: the per-file cost (to the last stored thumbnails) of importing 2,000
// small files over that of 200 into a library of 100,000 loaded photos in 2,000
// events, and the cost of 200 files into that library over that into an empty
// one (goal at most 1.2 each: no step may walk the library). Every round starts
// from a copy of the same catalogue; ORV_BENCH_LIBRARY chooses another size.
#include <gexiv2/gexiv2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sqlite3.h>
#include <thread>

#include <time.h>

#include "AppDirs.h"
#include "BatchImport.h"
#include "BenchSupport.h"
#include "Event.h"
#include "LibraryFiles.h"
#include "MimicManager.h"
#include "Orientation.h"
#include "Photo.h"
#include "RunBenchmarks.h"
#include "Tag.h"
#include "ThumbnailCache.h"
#include "Tombstone.h"
#include "VideoSupport.h"
#include "analysis/Analysis.h"
#include "db/EventTable.h"
#include "db/PhotoTable.h"
#include "photos/PhotoFileFormat.h"
#include "plugins/Plugins.h"
#include "threads/Workers.h"

namespace {

std::string make_dir(const std::string &name) {
    gchar *dir = g_dir_make_tmp(("orv-import-" + name + "-XXXXXX").c_str(), nullptr);
    std::string path = dir;
    g_free(dir);
    return path;
}

// count distinct dated JPEGs with an embedded preview in a folder of their own.
std::string make_tree(const std::string &name, int count, int width, int height) {
    const std::string dir = make_dir(name);
    const std::string base = benchsupport::make_photo_like_jpeg(name, width, height);
    const std::string preview = benchsupport::make_photo_like_jpeg(name + "-preview", 160, 120);
    for (int i = 0; i < count; i++) {
        const std::string path = dir + "/IMG_" + std::to_string(10000 + i) + ".JPG";
        GError *error = nullptr;
        gchar *bytes = nullptr;
        gsize length = 0;
        g_file_get_contents(base.c_str(), &bytes, &length, nullptr);
        g_file_set_contents(path.c_str(), bytes, static_cast<gssize>(length), nullptr);
        g_free(bytes);
        GExiv2Metadata *md = gexiv2_metadata_new();
        gexiv2_metadata_open_path(md, path.c_str(), &error);
        char date[32];
        std::snprintf(date, sizeof date, "2021:05:%02d %02d:%02d:%02d", 1 + i / 3600 % 28, i / 60 % 60, i / 60 % 60,
                      i % 60);
        gexiv2_metadata_try_set_tag_string(md, "Exif.Photo.DateTimeOriginal", date, &error);
        gexiv2_metadata_set_exif_thumbnail_from_file(md, preview.c_str(), &error);
        gexiv2_metadata_save_file(md, path.c_str(), &error);
        g_object_unref(md);
        g_clear_error(&error);
    }
    g_remove(base.c_str());
    g_remove(preview.c_str());
    return dir;
}

std::vector<std::string> files_in(const std::string &dir) {
    std::vector<std::string> files;
    GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
    while (const gchar *name = g_dir_read_name(d))
        files.push_back(dir + "/" + name);
    g_dir_close(d);
    return files;
}

void start_library() {
    plugins::init();
    analysis::init();
    ThumbnailCache::init();
    Tombstone::init();
    LibraryPhoto::init();
    video_global = VideoSourceCollection::create();
    MediaCollectionRegistry::init();
    MediaCollectionRegistry::get_instance()->register_collection(library_photo_global);
    MediaCollectionRegistry::get_instance()->register_collection(video_global);
    Event::init();
    Tag::init();
}

void stop_library() {
    tag_global.reset();
    event_global.reset();
    MediaCollectionRegistry::terminate();
    video_global.reset();
    library_photo_global.reset();
    library_photo_mimic_manager.reset();
    tombstone_global.reset();
    analysis::terminate();
    plugins::terminate();
    benchsupport::remove_catalogue();
}

// Seconds from scheduling until the last file was prepared (the feeder's end), of
// the last import_seconds().
double last_prepared_seconds = 0;
// Processor seconds from scheduling until import-complete, of the last
// import_seconds(): of the main thread (the library check, the rows, the
// announcing), and of the whole process (every pool besides).
double last_main_cpu_seconds = 0;
double last_process_cpu_seconds = 0;

double cpu_seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Seconds to the last stored thumbnails, and to import-complete; into a copy of
// the catalogue `library` when one is given, else into a fresh one.
std::pair<double, double> import_seconds(const std::string &dir, int files, const std::string &library = {}) {
    if (library.empty()) {
        benchsupport::open_temporary_catalogue();
    } else {
        gchar *catalogue = g_dir_make_tmp("orv-bench-XXXXXX", nullptr);
        benchsupport::catalogue_dir = catalogue;
        g_free(catalogue);
        const std::string path = benchsupport::catalogue_dir + "/photo.db";
        auto source = Gio::File::create_for_path(library);
        source->copy(Gio::File::create_for_path(path), Gio::FILE_COPY_OVERWRITE);
        DatabaseTable::init(path.c_str());
    }
    start_library();
    // Not named "import": the formatter reads that word as a module import.
    auto batch = BatchImport::create({FileImportJob::create(Gio::File::create_for_path(dir), false)}, "bench");
    const auto start = std::chrono::steady_clock::now();
    double stored = 0;
    int written = 0;
    const double main_cpu_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    const double process_cpu_start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    // ORV_BENCH_TRACE=FILE writes every status of the run with its time (ms) and
    // the import pool's count of jobs waiting to start, for studying the
    // pipeline; nothing is recorded without it.
    const char *trace_path = g_getenv("ORV_BENCH_TRACE");
    struct Status {
        double when;
        const char *where;
        int waiting;
    };
    std::vector<Status> trace;
    BatchImport::set_status_hook([&](BatchImport &, const char *where) {
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (trace_path != nullptr)
            trace.push_back({now, where, BatchImport::get_import_pool()->get_pending_job_count()});
        if (std::string(where) == "on_thumbnail_writer_completed" && ++written == files)
            stored = now;
        if (std::string(where) == "done_preparing_files")
            last_prepared_seconds = now;
    });
    bool complete = false;
    batch->signal_import_complete().connect([&](auto &, auto &) { complete = true; });
    batch->schedule();
    while (!complete)
        g_main_context_iteration(nullptr, TRUE);
    const double done = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    last_main_cpu_seconds = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - main_cpu_start;
    last_process_cpu_seconds = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_cpu_start;
    BatchImport::set_status_hook({});
    if (trace_path != nullptr) {
        if (FILE *out = std::fopen(trace_path, "w")) {
            for (const Status &status : trace)
                std::fprintf(out, "%.3f %s %d\n", status.when * 1e3, status.where, status.waiting);
            std::fclose(out);
        }
    }
    batch.reset();
    for (int i = 0; i < 20; i++)
        g_main_context_iteration(nullptr, FALSE);
    stop_library();
    return {stored, done};
}

std::string md5_in_blocks(const std::string &path) {
    GChecksum *sum = g_checksum_new(G_CHECKSUM_MD5);
    FILE *f = std::fopen(path.c_str(), "rb");
    std::vector<guchar> block(64 * 1024);
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), f)) > 0)
        g_checksum_update(sum, block.data(), static_cast<gssize>(n));
    std::fclose(f);
    std::string text = g_checksum_get_string(sum);
    g_checksum_free(sum);
    return text;
}

// (a) The preparation's work on one thread.
double feeder_reference(const std::vector<std::string> &files) {
    return benchsupport::seconds_of([&] {
        for (const std::string &path : files) {
            benchmark::DoNotOptimize(md5_in_blocks(path));
            GExiv2Metadata *md = gexiv2_metadata_new();
            gexiv2_metadata_open_path(md, path.c_str(), nullptr);
            guint8 *thumb = nullptr;
            gint size = 0;
            if (gexiv2_metadata_get_exif_thumbnail(md, &thumb, &size)) {
                benchmark::DoNotOptimize(g_compute_checksum_for_data(G_CHECKSUM_MD5, thumb, size));
                g_free(thumb);
            }
            GBytes *exif = gexiv2_metadata_get_exif_data(md, GEXIV2_BYTE_ORDER_LITTLE, nullptr);
            if (exif) {
                gsize length = 0;
                const void *data = g_bytes_get_data(exif, &length);
                gchar *sum = g_compute_checksum_for_data(G_CHECKSUM_MD5, static_cast<const guchar *>(data), length);
                g_free(sum);
                g_bytes_unref(exif);
            }
            g_object_unref(md);
        }
    });
}

// (c) The catalogue insert of every file's row: the import's INSERT, one raw
// sqlite3 transaction over a fresh catalogue.
double insert_reference(const std::vector<std::string> &files) {
    benchsupport::open_temporary_catalogue();
    PhotoTable::get_instance();
    const std::string path = benchsupport::catalogue_dir + "/photo.db";
    DatabaseTable::terminate();
    sqlite3 *db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The catalogue's own settings: write-ahead log, normal synchronisation.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    const double seconds = benchsupport::seconds_of([&] {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO PhotoTable (filename, width, height, filesize, timestamp, exposure_time, "
                           "orientation, original_orientation, import_id, event_id, md5, thumbnail_md5, exif_md5, "
                           "time_created, file_format, title, rating, editable_id) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           -1, &stmt, nullptr);
        int64_t i = 0;
        for (const std::string &file : files) {
            sqlite3_bind_text(stmt, 1, file.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(stmt, 2, 6000);
            sqlite3_bind_int(stmt, 3, 4000);
            sqlite3_bind_int64(stmt, 4, 3000000 + i);
            sqlite3_bind_int64(stmt, 5, 1600000000 + i);
            sqlite3_bind_int64(stmt, 6, 1620000000 + i);
            sqlite3_bind_int(stmt, 7, 1);
            sqlite3_bind_int(stmt, 8, 1);
            sqlite3_bind_int64(stmt, 9, 1700000000);
            sqlite3_bind_int64(stmt, 10, -1);
            sqlite3_bind_text(stmt, 11, "d41d8cd98f00b204e9800998ecf8427e", -1, SQLITE_STATIC);
            sqlite3_bind_text(stmt, 12, "9e107d9d372bb6826bd81d3542a419d6", -1, SQLITE_STATIC);
            sqlite3_bind_text(stmt, 13, "e4d909c290d0fb1ca068ffaddf22cbd0", -1, SQLITE_STATIC);
            sqlite3_bind_int64(stmt, 14, 1700000000 + i);
            sqlite3_bind_int(stmt, 15, 0);
            sqlite3_bind_null(stmt, 16);
            sqlite3_bind_int(stmt, 17, 0);
            sqlite3_bind_int64(stmt, 18, -1);
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
            i++;
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    });
    sqlite3_close(db);
    benchsupport::catalogue_dir.clear();
    for (const char *suffix : {"", "-wal", "-shm"})
        g_remove((path + suffix).c_str());
    gchar *dir = g_path_get_dirname(path.c_str());
    g_rmdir(dir);
    g_free(dir);
    return seconds;
}

// Processor seconds of the process during the last decoder_reference().
double last_decoder_cpu_seconds = 0;

// (b) Metadata, decoding and both thumbnails on processors - 1 threads.
double decoder_reference(const std::vector<std::string> &files, const std::string &out) {
    const int threads = Workers::thread_per_cpu_minus_one();
    const double cpu_start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double seconds = benchsupport::seconds_of([&] {
        std::atomic<size_t> next{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; t++) {
            pool.emplace_back([&, t] {
                for (size_t i; (i = next++) < files.size();) {
                    GExiv2Metadata *md = gexiv2_metadata_new();
                    gexiv2_metadata_open_path(md, files[i].c_str(), nullptr);
                    g_object_unref(md);
                    GdkPixbuf *big = gdk_pixbuf_new_from_file_at_scale(files[i].c_str(), 360, 360, TRUE, nullptr);
                    GdkPixbuf *small = gdk_pixbuf_scale_simple(
                        big, 128, 128 * gdk_pixbuf_get_height(big) / gdk_pixbuf_get_width(big), GDK_INTERP_BILINEAR);
                    const std::string stem = out + "/" + std::to_string(t) + "-" + std::to_string(i);
                    gdk_pixbuf_save(big, (stem + "-360.jpg").c_str(), "jpeg", nullptr, "quality", "90", nullptr);
                    gdk_pixbuf_save(small, (stem + "-128.jpg").c_str(), "jpeg", nullptr, "quality", "90", nullptr);
                    g_object_unref(small);
                    g_object_unref(big);
                }
            });
        }
        for (std::thread &thread : pool)
            thread.join();
    });
    last_decoder_cpu_seconds = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;
    return seconds;
}

int env_count(const char *name, int fallback) {
    const char *text = g_getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

void run_case(benchmark::State &state, const std::string &name, int count, int width, int height, double goal) {
    const std::string dir = make_tree(name, count, width, height);
    const std::vector<std::string> files = files_in(dir);
    const std::string out = make_dir(name + "-reference");
    uint64_t bytes = 0;
    for (const std::string &path : files) {
        GStatBuf st;
        if (g_stat(path.c_str(), &st) == 0)
            bytes += static_cast<uint64_t>(st.st_size);
    }
    double best_stored = 1e30, best_ours = 1e30, best_reference = 1e30, best_prepared = 1e30;
    double best_feeder = 1e30, best_decoder = 1e30, best_insert = 1e30;
    double main_cpu = 0, process_cpu = 0, decoder_cpu = 0;
    for (auto _ : state) {
        auto [stored, complete] = import_seconds(dir, count);
        if (complete < best_ours) {
            main_cpu = last_main_cpu_seconds;
            process_cpu = last_process_cpu_seconds;
        }
        best_stored = std::min(best_stored, stored);
        best_ours = std::min(best_ours, complete);
        best_prepared = std::min(best_prepared, last_prepared_seconds);
        // For profiling our import alone: the references are skipped, and the
        // ratio then means nothing.
        if (g_getenv("ORV_BENCH_NO_REFERENCE") != nullptr)
            continue;
        const double feeder = feeder_reference(files);
        const double decoder = decoder_reference(files, out);
        const double insert = insert_reference(files);
        best_feeder = std::min(best_feeder, feeder);
        if (decoder < best_decoder)
            decoder_cpu = last_decoder_cpu_seconds;
        best_decoder = std::min(best_decoder, decoder);
        best_insert = std::min(best_insert, insert);
        best_reference = std::min(best_reference, std::max(feeder, decoder + insert));
    }
    // Ours to import-complete; the last stored thumbnails beside it.
    state.counters["ours_ms"] = best_ours * 1e3;
    state.counters["stored_ms"] = best_stored * 1e3;
    state.counters["reference_ms"] = best_reference * 1e3;
    // The stages: our feeder's end, and each reference alone.
    state.counters["prepared_ms"] = best_prepared * 1e3;
    state.counters["feeder_reference_ms"] = best_feeder * 1e3;
    state.counters["decoder_reference_ms"] = best_decoder * 1e3;
    state.counters["insert_reference_ms"] = best_insert * 1e3;
    // Processor time: the main thread's and the whole process's during our fastest
    // import, and the process's during the fastest decoding reference.
    state.counters["main_cpu_ms"] = main_cpu * 1e3;
    state.counters["process_cpu_ms"] = process_cpu * 1e3;
    state.counters["decoder_reference_cpu_ms"] = decoder_cpu * 1e3;
    state.counters["ratio"] = best_ours / best_reference;
    state.counters["goal"] = goal;
    state.counters["files_per_s"] = count / best_ours;
    state.counters["mb_per_s"] = static_cast<double>(bytes) / 1e6 / best_ours;
    state.SetLabel("max(one thread: MD5 + gexiv2 + Exif MD5s; N-1 threads: gexiv2 + decode at scale + 2 "
                   "thumbnails, then one transaction of the rows' INSERTs)");
    for (const std::string &path : files)
        g_remove(path.c_str());
    g_rmdir(dir.c_str());
    for (const std::string &path : files_in(out))
        g_remove(path.c_str());
    g_rmdir(out.c_str());
}

// A catalogue of count photos in events of 50 (files elsewhere, none of them
// duplicates of the imported ones), made once.
std::map<int, std::string> library_catalogues;

std::string library_catalogue(int count) {
    std::map<int, std::string> &made = library_catalogues;
    if (auto it = made.find(count); it != made.end())
        return it->second;
    const std::string path = make_dir("library") + "/photo.db";
    DatabaseTable::init(path.c_str());
    PhotoTable *photos = PhotoTable::get_instance();
    EventTable *events = EventTable::get_instance();
    DatabaseTable::begin_transaction();
    EventID event;
    for (int i = 0; i < count; i++) {
        PhotoRow row;
        row.master.filepath = "/srv/photos/" + std::to_string(2000 + i / 20000) + "/" + std::to_string(i / 50) +
                              "/DSC_" + std::to_string(i) + ".JPG";
        row.master.filesize = 3000000 + i;
        row.master.timestamp = 1500000000 + i * 60;
        row.master.file_format = PhotoFileFormat::JFIF;
        row.master.dim = Dimensions(4000, 3000);
        row.master.original_orientation = Orientation::TOP_LEFT;
        row.exposure_time = 946684800 + static_cast<int64_t>(i / 50) * 86400 + (i % 50) * 60;
        row.import_id = ImportID(1500000000 + i / 1000);
        gchar *md5 = g_compute_checksum_for_string(G_CHECKSUM_MD5, row.master.filepath.c_str(), -1);
        row.md5 = md5;
        g_free(md5);
        const PhotoID id = photos->add(row);
        if (i % 50 == 0)
            event = events->create(PhotoID::upgrade_photo_id_to_source_id(id)).event_id;
        photos->set_event(id, event);
    }
    DatabaseTable::commit_transaction();
    DatabaseTable::checkpoint();
    DatabaseTable::terminate();
    return made[count] = path;
}

void BM_ImportGrowth(benchmark::State &state) {
    const int library = env_count("ORV_BENCH_LIBRARY", 100000);
    const std::string catalogue = library_catalogue(library);
    const std::string few = make_tree("growth-200", 200, 320, 240);
    const std::string many = make_tree("growth-2000", 2000, 320, 240);
    double empty_200 = 1e30, full_200 = 1e30, full_2000 = 1e30;
    for (auto _ : state) {
        empty_200 = std::min(empty_200, import_seconds(few, 200).first);
        full_200 = std::min(full_200, import_seconds(few, 200, catalogue).first);
        full_2000 = std::min(full_2000, import_seconds(many, 2000, catalogue).first);
    }
    state.counters["growth"] = (full_2000 / 2000) / (full_200 / 200);
    state.counters["library_growth"] = full_200 / empty_200;
    state.counters["ms_per_file_200_empty"] = empty_200 / 200 * 1e3;
    state.counters["ms_per_file_200_full"] = full_200 / 200 * 1e3;
    state.counters["ms_per_file_2000_full"] = full_2000 / 2000 * 1e3;
    state.counters["library_photos"] = library;
    state.SetLabel("growth: per-file cost 2,000 vs 200 small files into the library; library_growth: 200 files "
                   "into the library vs an empty catalogue");
    for (const std::string &dir : {few, many}) {
        for (const std::string &path : files_in(dir))
            g_remove(path.c_str());
        g_rmdir(dir.c_str());
    }
}
BENCHMARK(BM_ImportGrowth)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportLarge(benchmark::State &state) {
    run_case(state, "large", env_count("ORV_BENCH_LARGE", 200), 6000, 4000, 1.3);
}
BENCHMARK(BM_ImportLarge)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportSmall(benchmark::State &state) {
    run_case(state, "small", env_count("ORV_BENCH_SMALL", 2000), 320, 240, 1.6);
}
BENCHMARK(BM_ImportSmall)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    // A home of its own: the settings (the import folder among them) stay there.
    const std::string home = make_dir("home");
    g_setenv("HOME", home.c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), TRUE);
    g_setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), TRUE);
    Glib::init();
    Gio::init();
    Gtk::Main::init_gtkmm_internals();
    AppDirs::set_import_dir(home + "/Pictures");
    const bool ran = benchsupport::run_specified_benchmarks(argc, argv);
    for (const auto &[count, path] : library_catalogues) {
        for (const char *suffix : {"", "-wal", "-shm"})
            g_remove((path + suffix).c_str());
        gchar *dir = g_path_get_dirname(path.c_str());
        g_rmdir(dir);
        g_free(dir);
    }
    return ran ? 0 : 1;
}
