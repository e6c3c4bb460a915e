// Library start reads every photo row: PhotoTable::get_all against a plain sqlite3
// loop that steps the same query, copies every column into a plain struct and
// parses the same stored-edits texts with GKeyFile.
#include <benchmark/benchmark.h>
#include <giomm/init.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <malloc.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Orientation.h"
#include "Rating.h"
#include "RunBenchmarks.h"
#include "db/PhotoTable.h"
#include "photos/PhotoFileFormat.h"

namespace {

using benchsupport::seconds_of;

// The column order is a contract with plain_get_all, which reads by position from id at 0 to
// ocr_text at 24. A column inserted in the middle shifts the later ones, and SQLite would convert
// the values without complaint.
constexpr const char SELECT_ALL[] =
    "SELECT id, filename, width, height, filesize, timestamp, exposure_time, orientation, original_orientation, "
    "import_id, event_id, transformations, md5, thumbnail_md5, exif_md5, time_created, flags, rating, file_format, "
    "title, backlinks, time_reimported, editable_id, metadata_dirty, ocr_text FROM PhotoTable";

// One key of one group, kept flat: an edits text with two groups of three keys becomes six entries
// that repeat the group name.
struct PlainEdit {
    std::string group, key, value;
};

// Owns copies of its texts, so rows outlive the statement they came from. A NULL text and an empty
// one look the same here.
struct PlainRow {
    int64_t id, filesize, timestamp, exposure_time, import_id, event_id, time_created, time_reimported, editable_id;
    int32_t width, height, orientation, original_orientation, rating, file_format;
    uint64_t flags;
    bool metadata_dirty;
    std::string filename, md5, thumbnail_md5, exif_md5, title, backlinks, ocr_text;
    std::vector<PlainEdit> edits;
};

// SQLite's text pointer lasts only until the next step or finalize, hence the copy. The byte count
// is asked for after the text, so it describes the UTF-8 form.
std::string text_of(sqlite3_stmt *stmt, int col) {
    const unsigned char *t = sqlite3_column_text(stmt, col);
    return t ? std::string(reinterpret_cast<const char *>(t), sqlite3_column_bytes(stmt, col)) : std::string();
}

std::vector<PlainRow> plain_get_all(sqlite3 *db) {
    std::vector<PlainRow> rows;
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, SELECT_ALL, -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // The reference holds only until the next emplace_back, which may move the vector's
        // storage, so it is taken anew for each row.
        PlainRow &r = rows.emplace_back();
        r.id = sqlite3_column_int64(stmt, 0);
        r.filename = text_of(stmt, 1);
        r.width = sqlite3_column_int(stmt, 2);
        r.height = sqlite3_column_int(stmt, 3);
        r.filesize = sqlite3_column_int64(stmt, 4);
        r.timestamp = sqlite3_column_int64(stmt, 5);
        r.exposure_time = sqlite3_column_int64(stmt, 6);
        r.orientation = sqlite3_column_int(stmt, 7);
        r.original_orientation = sqlite3_column_int(stmt, 8);
        r.import_id = sqlite3_column_int64(stmt, 9);
        r.event_id = sqlite3_column_int64(stmt, 10);
        // NULL and empty texts skip the parser. A text that GKeyFile rejects leaves edits empty
        // but keeps the row.
        if (const unsigned char *edits = sqlite3_column_text(stmt, 11); edits && *edits) {
            GKeyFile *kf = g_key_file_new();
            if (g_key_file_load_from_data(kf, reinterpret_cast<const char *>(edits), -1, G_KEY_FILE_NONE, nullptr)) {
                gchar **groups = g_key_file_get_groups(kf, nullptr);
                for (gchar **g = groups; *g; g++) {
                    gchar **keys = g_key_file_get_keys(kf, *g, nullptr, nullptr);
                    // g_key_file_get_keys returns null on failure, so keys is tested before it is
                    // followed; g_strfreev accepts null too.
                    for (gchar **k = keys; keys && *k; k++) {
                        gchar *value = g_key_file_get_string(kf, *g, *k, nullptr);
                        r.edits.push_back({*g, *k, value ? value : ""});
                        g_free(value);
                    }
                    g_strfreev(keys);
                }
                g_strfreev(groups);
            }
            g_key_file_free(kf);
        }
        r.md5 = text_of(stmt, 12);
        r.thumbnail_md5 = text_of(stmt, 13);
        r.exif_md5 = text_of(stmt, 14);
        r.time_created = sqlite3_column_int64(stmt, 15);
        // SQLite integers are signed, and the cast keeps all 64 bits: a stored -1 reads as the
        // highest unsigned value.
        r.flags = static_cast<uint64_t>(sqlite3_column_int64(stmt, 16));
        r.rating = sqlite3_column_int(stmt, 17);
        r.file_format = sqlite3_column_int(stmt, 18);
        r.title = text_of(stmt, 19);
        r.backlinks = text_of(stmt, 20);
        r.time_reimported = sqlite3_column_int64(stmt, 21);
        r.editable_id = sqlite3_column_int64(stmt, 22);
        r.metadata_dirty = sqlite3_column_int(stmt, 23) != 0;
        r.ocr_text = text_of(stmt, 24);
    }
    sqlite3_finalize(stmt);
    return rows;
}

std::string bench_dir;
// Maps a photo count to its database path. Both benchmarks share it, and main uses it to find the
// files to delete.
std::map<int, std::string> catalogues;

// One catalogue file per size, filled once; half of the photos carry edits.
std::string catalogue_with(int count) {
    // A size already filled is returned as it is, without being opened; open_warm does the
    // opening.
    if (auto it = catalogues.find(count); it != catalogues.end())
        return it->second;
    if (bench_dir.empty()) {
        gchar *d = g_dir_make_tmp("orvantello-bench-XXXXXX", nullptr);
        bench_dir = d;
        g_free(d);
    }
    const std::string &dir = bench_dir;
    const std::string path = dir + "/photo-" + std::to_string(count) + ".db";
    // add_benchmark_photos receives only a count, so the database opened here must be the one to
    // fill.
    DatabaseTable::init(path.c_str());
    benchsupport::add_benchmark_photos(count);
    catalogues[count] = path;
    return path;
}

// Settles the heap after a result was freed, so that the next timed read does not
// pay for consolidating what the previous one left behind.
void settle_heap() {
    malloc_trim(0);
}

// Opens the catalogue again even if it was just made, because another size may have been open
// since. One discarded read then warms the caches, and its rows are gone before the heap is
// settled.
void open_warm(int count) {
    const std::string path = catalogue_with(count);
    DatabaseTable::init(path.c_str());
    benchmark::DoNotOptimize(PhotoTable::get_instance()->get_all());
    settle_heap();
}

void BM_GetAll(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    open_warm(count);
    double ours = 0, plain = 0;
    bool ours_first = true;
    for (auto _ : state) {
        // The rows are freed after the clock stops (the library keeps them), and the
        // two readers take turns going first, so that neither always meets a heap
        // the other has just grown or emptied.
        auto time_ours = [&] {
            // Declared outside the timed lambda, so the clock covers the read and handing over the
            // result, but not the destruction of the rows.
            std::vector<PhotoRow> rows;
            ours += seconds_of([&] { rows = PhotoTable::get_instance()->get_all(); });
            benchmark::DoNotOptimize(rows.data());
            const size_t n = rows.size();
            rows = {};
            settle_heap();
            return n;
        };
        auto time_plain = [&] {
            std::vector<PlainRow> rows;
            // Uses the connection that PhotoTable's module opened, so DatabaseTable::init must
            // have run, as open_warm sees to.
            plain += seconds_of([&] { rows = plain_get_all(DatabaseTable::db); });
            benchmark::DoNotOptimize(rows.data());
            const size_t n = rows.size();
            rows = {};
            settle_heap();
            return n;
        };
        // a is whichever reader goes first: ours in the first iteration, plain in the second, and
        // so on in turn.
        const size_t a = ours_first ? time_ours() : time_plain();
        const size_t b = ours_first ? time_plain() : time_ours();
        ours_first = !ours_first;
        // Compares row counts only, with each other and with the expected size; the contents are
        // not compared.
        if (a != b || a != static_cast<size_t>(count))
            state.SkipWithError("the two readers disagree");
    }
    state.counters["ratio"] = ours / plain;
    // With 0.08 s over 2 iterations of 10,000 rows, this gives 4 microseconds a row.
    state.counters["ours_us_per_row"] = ours / state.iterations() / count * 1e6;
    state.counters["plain_us_per_row"] = plain / state.iterations() / count * 1e6;
    state.SetLabel("reference: plain sqlite3 loop into a struct, edits parsed with GKeyFile");
}
BENCHMARK(BM_GetAll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The benchmark's own time also covers open_warm, including any first filling of a catalogue; the
// growth counter uses only the two timed reads.
void BM_GetAllGrowth(benchmark::State &state) {
    double small = 0, large = 0;
    for (auto _ : state) {
        std::vector<PhotoRow> rows;
        open_warm(10000);
        small += seconds_of([&] { rows = PhotoTable::get_instance()->get_all(); });
        rows = {};
        open_warm(100000);
        large += seconds_of([&] { rows = PhotoTable::get_instance()->get_all(); });
        rows = {};
        settle_heap();
    }
    // Both sums cover the same iterations, so the number of them cancels out. Sums of 2.4 s and
    // 0.2 s give 1.2; a value of 1 means the cost per row does not grow.
    state.counters["growth"] = (large / 100000) / (small / 10000);
    state.SetLabel("cost per row at 100,000 rows over cost per row at 10,000 rows");
}
BENCHMARK(BM_GetAllGrowth)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv) {
    Gio::init();
    const bool ran = benchsupport::run_specified_benchmarks(argc, argv);
    // The database is closed before its files are deleted. The -wal and -shm names are SQLite's
    // companion files; one that does not exist just makes g_remove fail, which is ignored. The
    // directory goes last, once it is empty.
    DatabaseTable::terminate();
    for (const auto &[count, path] : catalogues) {
        for (const char *suffix : {"", "-wal", "-shm"})
            g_remove((path + suffix).c_str());
    }
    if (!bench_dir.empty())
        g_rmdir(bench_dir.c_str());
    return ran ? 0 : 1;
}
