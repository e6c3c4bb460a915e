// Reading every embedding of a model, as content search does at start: the table
// against a raw sqlite3 loop that runs the same query, fills the same fields and
// decodes each BLOB into a vector, in the same run.
#include "BenchSupport.h"
#include "db/DatabaseTable.h"
#include "db/PhotoEmbeddingTable.h"
#include "util/Float32Codec.h"

#include <benchmark/benchmark.h>
#include <glib.h>
#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Length of every stored vector. At four bytes a float that is 2048 bytes of vector data per row,
// so a read of 100,000 rows decodes about 205 MB.
constexpr int DIM = 512;

struct PlainRow {
    int64_t photo_id = 0;
    std::string model_id;
    int dim = 0;
    std::vector<float> vector;
    int64_t created_at = 0;
};

// The row count is part of the id, so both sizes share one table and the query on model_id picks
// out exactly one of them: 10000 gives "model-10000".
std::string model_for(int rows) {
    return "model-" + std::to_string(rows);
}

// One catalogue for the whole run, with one model per size.
void ensure_catalogue(int rows) {
    // Both statics outlive the call, because the benchmark library may call a benchmark function
    // several times while it settles the iteration count. The catalogue is opened once and each
    // size is written once; looking up a new size in the map inserts false, which leads on to the
    // fill.
    static std::map<int, bool> filled;
    static bool opened = false;
    if (!opened) {
        benchsupport::open_temporary_catalogue();
        opened = true;
    }
    if (filled[rows])
        return;
    auto table = PhotoEmbeddingTable::get_instance();
    std::vector<double> vector(DIM);
    for (int i = 0; i < DIM; i++)
        vector[i] = (i % 17) / 17.0 - 0.5;
    DatabaseTable::begin_transaction();
    for (int i = 0; i < rows; i++) {
        // Element 0 holds the row number, so no two rows of a model store the same vector; the
        // other elements repeat a ramp from -0.5 to about 0.44.
        vector[0] = i;
        table->replace_for_photo(PhotoID(i), model_for(rows), vector);
    }
    DatabaseTable::commit_transaction();
    filled[rows] = true;
}

std::vector<PlainRow> read_raw(const std::string &model_id) {
    std::vector<PlainRow> rows;
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(DatabaseTable::db,
                       "SELECT photo_id, model_id, dim, vector, created_at FROM PhotoEmbeddingTable WHERE model_id=? "
                       "ORDER BY photo_id",
                       -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, model_id.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        PlainRow row;
        row.photo_id = sqlite3_column_int64(stmt, 0);
        row.model_id = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1));
        row.dim = sqlite3_column_int(stmt, 2);
        // The blob belongs to the statement and is valid only until the next step or the finalize,
        // so it is decoded into the row's own vector before the loop goes on.
        const void *blob = sqlite3_column_blob(stmt, 3);
        int bytes = sqlite3_column_bytes(stmt, 3);
        // A blob whose length does not match its dimension is not decoded: 512 needs exactly 2048
        // bytes. Such a row is still returned, with an empty vector.
        if (row.dim > 0 && bytes == 4 * row.dim) {
            row.vector.resize(row.dim);
            Float32Codec::decode(static_cast<const uint8_t *>(blob), bytes, row.dim, row.vector.data(), 0);
        }
        row.created_at = sqlite3_column_int64(stmt, 4);
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows;
}

// Each iteration reads the rows through the table and through the raw loop,
// alternating which goes first; the benchmark's time is the table's.
void BM_PhotoEmbeddingTableGetAll(benchmark::State &state) {
    int rows = static_cast<int>(state.range(0));
    ensure_catalogue(rows);
    auto table = PhotoEmbeddingTable::get_instance();
    std::string model = model_for(rows);
    read_raw(model); // warm the page cache for both sides
    double table_seconds = 0;
    double raw_seconds = 0;
    bool table_first = true;
    for (auto _ : state) {
        double spent_table = 0;
        double spent_raw = 0;
        for (int pass = 0; pass < 2; pass++) {
            gint64 start = g_get_monotonic_time();
            // With table_first true, pass 0 reads the table and pass 1 runs the raw loop; with it
            // false, the two swap. Either way each side runs once per iteration.
            if ((pass == 0) == table_first) {
                auto result = table->get_all(model);
                benchmark::DoNotOptimize(result.data());
                // Taken while the result is still alive, so freeing the rows is left out of the
                // time, here and in the raw branch.
                spent_table = (g_get_monotonic_time() - start) / 1e6;
                if (result.size() != static_cast<size_t>(rows))
                    state.SkipWithError("wrong row count");
            } else {
                auto result = read_raw(model);
                benchmark::DoNotOptimize(result.data());
                spent_raw = (g_get_monotonic_time() - start) / 1e6;
            }
        }
        table_first = !table_first;
        table_seconds += spent_table;
        raw_seconds += spent_raw;
        // Manual timing needs this call in each iteration. Only the table's seconds are passed on;
        // the raw loop's go into the counters below.
        state.SetIterationTime(spent_table);
    }
    // Summed over all iterations; below 1 means that the table was faster than the raw loop.
    state.counters["ratio"] = table_seconds / raw_seconds;
    state.counters["raw_ms"] = raw_seconds * 1000 / state.iterations();
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetLabel("reference: raw sqlite3 loop into plain structs");
}

// Timed by the library around the whole loop body, so unlike raw_ms this includes freeing the rows
// of each result.
void BM_RawSqliteGetAll(benchmark::State &state) {
    int rows = static_cast<int>(state.range(0));
    ensure_catalogue(rows);
    std::string model = model_for(rows);
    for (auto _ : state) {
        auto result = read_raw(model);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

} // namespace

BENCHMARK(BM_RawSqliteGetAll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoEmbeddingTableGetAll)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    return benchsupport::run_catalogue_benchmarks(argc, argv);
}
