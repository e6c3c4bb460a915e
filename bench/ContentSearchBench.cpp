// Content search: one text query scored against 100,000 embeddings of 512 floats
// and selected, against a plain vectorised dot-product loop over the same array;
// and the bulk read of a model's vectors at 10,000 and 100,000 rows, against a raw
// sqlite3 loop running the same two queries and decoding and scaling into one
// array, with the main-thread time of installing the read into the index.
#include "BenchSupport.h"
#include "contentsearch/MatchSelection.h"
#include "contentsearch/SearchIndex.h"
#include "db/DatabaseTable.h"
#include "db/PhotoEmbeddingTable.h"
#include "util/Float32Codec.h"

#include <benchmark/benchmark.h>
#include <glib.h>
#include <sqlite3.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Must stay a multiple of 8: plain_vectorised_scores reads eight floats a step, 64 steps for 512,
// and would run past the row otherwise.
constexpr int DIM = 512;
constexpr int SCORED_ROWS = 100000;

// Fills rows * DIM floats, row after row, and scales each row to unit length, so that a dot
// product of two rows is their cosine. A fixed seed gives the same vectors in each run.
std::vector<float> random_unit_vectors(int rows, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> value(0.0f, 1.0f);
    // Widened before multiplying, since an int product would overflow from 4,194,304 rows of 512.
    std::vector<float> vectors(static_cast<size_t>(rows) * DIM);
    for (float &v : vectors)
        v = value(random);
    for (int r = 0; r < rows; ++r)
        content_search::scale_to_unit_length(vectors.data() + static_cast<size_t>(r) * DIM, DIM);
    return vectors;
}

// The plain reference: each row's dot product with eight independent partial sums,
// which the compiler turns into vector instructions.
void plain_vectorised_scores(const float *vectors, int rows, const float *query, float *scores) {
    for (int r = 0; r < rows; ++r) {
        const float *row = vectors + static_cast<size_t>(r) * DIM;
        // Float addition may not be reordered under strict rules, so one running sum would force
        // the additions into sequence. Eight separate sums leave the compiler free to keep them in
        // vector lanes.
        float partial[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int j = 0; j < DIM; j += 8)
            for (int k = 0; k < 8; ++k)
                partial[k] += row[j + k] * query[j + k];
        scores[r] = ((partial[0] + partial[1]) + (partial[2] + partial[3])) +
                    ((partial[4] + partial[5]) + (partial[6] + partial[7]));
    }
}

// Our side both scores and selects while the reference only scores, so the ratio includes the cost
// of selection.
void BM_ContentSearchScoreAndSelect(benchmark::State &state) {
    std::vector<float> vectors = random_unit_vectors(SCORED_ROWS, 11);
    // Needs a seed other than the rows' one: with 11 again, the query would equal row 0.
    const std::vector<float> query = random_unit_vectors(1, 12);
    const std::string model = "m";
    auto data = ContentSearchEmbeddingVectors::create();
    data->model_id = model;
    data->dim = DIM;
    data->count = SCORED_ROWS;
    data->vectors = vectors;
    // photo_ids and positions are inverses of each other: row 0 holds photo 1, and positions[1] is
    // 0.
    for (int r = 0; r < SCORED_ROWS; ++r) {
        data->photo_ids.push_back(r + 1);
        data->positions[r + 1] = r;
    }
    auto index = ContentSearchSearchIndex::create();
    // Installed before any timing, so the ratio covers queries alone.
    index->install(*data);
    std::vector<float> reference_scores(SCORED_ROWS);
    size_t selected = 0;
    benchsupport::report_best_ratio(
        state,
        [&] {
            return benchsupport::seconds_of([&] {
                auto snapshot = index->score(query.data(), DIM);
                auto selection = content_search::select_matches(snapshot, ContentSearchSensitivity::BALANCED);
                selected = selection->results.size();
                // Keeps the compiler from dropping work whose result is otherwise barely used.
                benchmark::DoNotOptimize(selection.get());
            });
        },
        [&] {
            return benchsupport::seconds_of([&] {
                plain_vectorised_scores(vectors.data(), SCORED_ROWS, query.data(), reference_scores.data());
                benchmark::DoNotOptimize(reference_scores.data());
            });
        },
        "reference: plain vectorised dot-product loop (8 partial sums) over the same array");
    state.counters["selected"] = static_cast<double>(selected);
}

// ---- Bulk read

std::string model_for(int rows) {
    return "model-" + std::to_string(rows);
}

// Meant to be called after ensure_catalogue, which opens the temporary catalogue.
std::string catalogue_path() {
    return benchsupport::catalogue_dir + "/photo.db";
}

// One catalogue for the whole run, with one model per size.
void ensure_catalogue(int rows) {
    static std::map<int, bool> filled;
    static bool opened = false;
    // Both sizes share one database, so it is opened only for the first of them.
    if (!opened) {
        benchsupport::open_temporary_catalogue();
        opened = true;
    }
    // Looking up a new size inserts false, so an unknown size counts as not filled.
    if (filled[rows])
        return;
    PhotoEmbeddingTable *table = PhotoEmbeddingTable::get_instance();
    std::mt19937 random(static_cast<unsigned>(rows));
    std::normal_distribution<double> value(0.0, 1.0);
    std::vector<double> vector(DIM);
    DatabaseTable::begin_transaction();
    for (int i = 0; i < rows; i++) {
        for (double &v : vector)
            v = value(random);
        // Photos 1 to 10,000 get a vector under both models, told apart by model id alone. The row
        // count check in BM_ContentSearchBulkRead fails if one model's rows displace the other's.
        table->replace_for_photo(PhotoID(i + 1), model_for(rows), vector);
    }
    // read_raw uses a connection of its own, which sees committed rows only.
    DatabaseTable::commit_transaction();
    DatabaseTable::checkpoint();
    filled[rows] = true;
}

// The raw reference: the same two queries on a connection of its own, each row
// decoded and scaled into one array.
struct RawVectors {
    std::vector<int64_t> photo_ids;
    std::vector<float> vectors;
    // Rows actually stored. The arrays are sized from the counting query, so entries from count
    // onwards are still zero when a row was skipped.
    int count = 0;
};

// Reads in two steps: the first query finds the commonest dim and its row count, the second
// fetches the rows of that dim. With 3 rows of 512 and 5 of 768 it takes 768 and n = 5; on a tie
// the smaller dim wins.
RawVectors read_raw(const std::string &path, const std::string &model) {
    RawVectors out;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // Waits up to 5 seconds for a lock held by another connection before giving up.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT dim, COUNT(*) FROM PhotoEmbeddingTable WHERE model_id=? GROUP BY dim ORDER BY COUNT(*) "
                       "DESC, dim LIMIT 1",
                       -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, model.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(stmt);
    const int dim = sqlite3_column_int(stmt, 0);
    const int n = sqlite3_column_int(stmt, 1);
    sqlite3_finalize(stmt);
    // Sized once for all rows, so the loop writes in place and never reallocates.
    out.vectors.assign(static_cast<size_t>(n) * dim, 0.0f);
    out.photo_ids.assign(static_cast<size_t>(n), 0);
    sqlite3_prepare_v2(db,
                       "SELECT photo_id, vector FROM PhotoEmbeddingTable WHERE model_id=? AND dim=? ORDER BY photo_id",
                       -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, model.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(stmt, 2, dim);
    // The two queries are separate reads, so the bound on n keeps rows added in between from
    // running past the arrays.
    while (out.count < n && sqlite3_step(stmt) == SQLITE_ROW) {
        // Four bytes per float, so 2,048 for a dim of 512. A row of another length is passed over
        // without advancing count, which keeps the stored rows packed.
        if (sqlite3_column_bytes(stmt, 1) != dim * 4)
            continue;
        float *row = out.vectors.data() + static_cast<size_t>(out.count) * dim;
        out.photo_ids[static_cast<size_t>(out.count)] = sqlite3_column_int64(stmt, 0);
        // The blob pointer holds only until the next step or finalize, so the row is decoded into
        // the array at once.
        Float32Codec::decode(static_cast<const uint8_t *>(sqlite3_column_blob(stmt, 1)), dim * 4, dim, row, 0);
        content_search::scale_to_unit_length(row, dim);
        ++out.count;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

void BM_ContentSearchBulkRead(benchmark::State &state) {
    const int small = 10000;
    const int large = 100000;
    // Both models are written before the loop, so filling is never timed.
    ensure_catalogue(small);
    ensure_catalogue(large);
    const std::string path = catalogue_path();
    // Warm the page cache for both sides.
    read_raw(path, model_for(large));
    double ours_small = 1e30, ours_large = 1e30, raw_small = 1e30, raw_large = 1e30, install_large = 1e30;
    for (auto _ : state) {
        for (int size : {small, large}) {
            const std::string model = model_for(size);
            // Declared outside the timed call and fresh for each size, so neither freeing an
            // earlier result nor destroying this one adds to the time. raw below follows the same
            // pattern.
            std::shared_ptr<ContentSearchEmbeddingVectors> data;
            const double ours =
                benchsupport::seconds_of([&] { data = content_search::read_embedding_vectors(path, model); });
            // A short read would look fast. Returning here also leaves the counters unset.
            if (!data || data->count != size) {
                state.SkipWithError("wrong row count");
                return;
            }
            RawVectors raw;
            const double reference = benchsupport::seconds_of([&] { raw = read_raw(path, model); });
            benchmark::DoNotOptimize(raw.vectors.data());
            // A new index each time, so install never has to replace earlier vectors.
            auto index = ContentSearchSearchIndex::create();
            const double install = benchsupport::seconds_of([&] { index->install(*data); });
            if (size == small) {
                ours_small = std::min(ours_small, ours);
                raw_small = std::min(raw_small, reference);
            } else {
                ours_large = std::min(ours_large, ours);
                raw_large = std::min(raw_large, reference);
                install_large = std::min(install_large, install);
            }
        }
    }
    // Per-row cost at both sizes: 0.01 s for 10,000 rows and 0.12 s for 100,000 give 1.2.
    state.counters["growth"] = (ours_large / large) / (ours_small / small);
    state.counters["ratio"] = ours_large / raw_large;
    state.counters["ratio_10k"] = ours_small / raw_small;
    state.counters["ours_100k_ms"] = ours_large * 1e3;
    state.counters["raw_100k_ms"] = raw_large * 1e3;
    state.counters["install_100k_main_thread_ms"] = install_large * 1e3;
    state.SetLabel("reference: raw sqlite3 loop, same two queries, decoded and scaled into one array");
}

} // namespace

BENCHMARK(BM_ContentSearchScoreAndSelect)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContentSearchBulkRead)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    return benchsupport::run_catalogue_benchmarks(argc, argv);
}
