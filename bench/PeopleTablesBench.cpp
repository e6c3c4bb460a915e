// Costs of the two people-table operations that clustering runs over the whole
// library: assigning every face to its best person (1,000 and 5,000 faces
// against 300 persons), and reading every face detection on the worker
// (20,000 and 200,000 detections). Each benchmark times both sizes in the same
// run and reports the cost per face at both and their `growth`; the assignment
// also reports its `ratio` to the same assignments done in plain sqlite3, and its
// ratio to one plain indexed UPDATE per face; the detection read its `ratio` to
// a plain sqlite3 loop that fills the same rows. Re-analysing 200 photos in
// tables of 20,000 and 200,000 detections reports its `growth` beside that of
// the same statements in plain sqlite3.
#include <benchmark/benchmark.h>

#include <giomm/init.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "PlainVectorText.h"
#include "RunBenchmarks.h"
#include "db/DatabaseTable.h"
#include "db/FaceDetectionTable.h"
#include "db/FaceTable.h"
#include "db/PersonTable.h"
#include "util/Float32Codec.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int DIMENSIONS = 128;
constexpr int PERSONS = 300;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void quiet_log(const gchar *, GLogLevelFlags level, const gchar *message, gpointer) {
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))
        g_printerr("%s\n", message);
}

// A folder of its own for the benchmark's catalogue files, removed at the end.
class Scratch {
public:
    Scratch() {
        gchar *dir = g_dir_make_tmp("orvantello-bench-XXXXXX", nullptr);
        dir_ = dir ? dir : "/tmp";
        g_free(dir);
    }
    ~Scratch() {
        DatabaseTable::terminate();
        for (const std::string &file : files_) {
            for (const char *suffix : {"", "-wal", "-shm"})
                g_remove((file + suffix).c_str());
        }
        g_rmdir(dir_.c_str());
    }
    std::string file(const std::string &name) {
        files_.push_back(dir_ + "/" + name);
        return files_.back();
    }

private:
    std::string dir_;
    std::vector<std::string> files_;
};

std::vector<double> random_unit(std::mt19937_64 &rng) {
    std::normal_distribution<double> normal;
    std::vector<double> v(DIMENSIONS);
    double sum = 0;
    for (double &x : v) {
        x = normal(rng);
        sum += x * x;
    }
    for (double &x : v)
        x /= std::sqrt(sum);
    return v;
}

// A face near the given direction (cosine about 0.9).
std::vector<double> near(const std::vector<double> &centre, std::mt19937_64 &rng) {
    std::normal_distribution<double> noise(0.0, 0.04);
    std::vector<double> v(centre);
    for (double &x : v)
        x += noise(rng);
    return v;
}

void open_fresh(const std::string &path) {
    DatabaseTable::terminate();
    for (const char *suffix : {"", "-wal", "-shm"})
        g_remove((path + suffix).c_str());
    DatabaseTable::init(path.c_str());
}

// ---- Assigning faces ----

// A catalogue of 300 persons, each with one face, and n unassigned faces near
// them; returns the faces to assign with their embeddings.
std::vector<std::pair<int64_t, std::vector<double>>> fill_persons_and_faces(int n, std::mt19937_64 &rng) {
    PersonTable *persons = PersonTable::get_instance();
    FaceTable *faces = FaceTable::get_instance();
    DatabaseTable::begin_transaction();
    std::vector<std::vector<double>> centres;
    for (int p = 0; p < PERSONS; p++) {
        centres.push_back(random_unit(rng));
        auto row = FaceRow::create();
        row->embedding = centres.back();
        const int64_t face_id = faces->replace_for_photo(PhotoID(p), {row})[0];
        const int64_t person = persons->create(std::nullopt, centres.back());
        faces->set_person(face_id, person);
    }
    std::vector<std::pair<int64_t, std::vector<double>>> pending;
    for (int i = 0; i < n; i++) {
        auto row = FaceRow::create();
        row->embedding = near(centres[rng() % PERSONS], rng);
        const int64_t face_id = faces->replace_for_photo(PhotoID(PERSONS + i), {row})[0];
        pending.emplace_back(face_id, row->embedding);
    }
    DatabaseTable::commit_transaction();
    return pending;
}

double assign_all(Scratch &scratch, int n) {
    open_fresh(scratch.file("assign-" + std::to_string(n) + ".db"));
    std::mt19937_64 rng(n);
    const auto pending = fill_persons_and_faces(n, rng);
    PersonTable *persons = PersonTable::get_instance();
    // The clusterer writes its results in one counted transaction.
    auto start = Clock::now();
    DatabaseTable::begin_transaction();
    for (const auto &[face_id, embedding] : pending)
        benchmark::DoNotOptimize(persons->assign_face(face_id, embedding, 0.6));
    DatabaseTable::commit_transaction();
    return seconds_since(start);
}

// ---- The plain references ----

std::vector<double> parse_vector(const unsigned char *text) {
    std::vector<double> values;
    for (const char *p = reinterpret_cast<const char *>(text); p && *p;) {
        char *end = nullptr;
        values.push_back(g_ascii_strtod(p, &end));
        if (end == p)
            break;
        p = *end ? end + 1 : end;
    }
    return values;
}

double plain_cosine(const std::vector<double> &a, const std::vector<double> &b) {
    double aa = 0, bb = 0, ab = 0;
    for (size_t i = 0; i < a.size(); i++) {
        aa += a[i] * a[i];
        bb += b[i] * b[i];
        ab += a[i] * b[i];
    }
    return aa <= 0 || bb <= 0 ? -2.0 : ab / (std::sqrt(aa) * std::sqrt(bb));
}

std::vector<double> plain_normalised(std::vector<double> v) {
    double sum = 0;
    for (double x : v)
        sum += x * x;
    if (sum > 0)
        for (double &x : v)
            x /= std::sqrt(sum);
    return v;
}

constexpr const char PERSON_SELECT[] =
    "SELECT p.id, p.centroid, (SELECT COUNT(*) FROM FaceTable f WHERE f.person_id=p.id), (SELECT f.id FROM FaceTable f "
    "WHERE f.person_id=p.id  ORDER BY f.quality DESC, f.confidence DESC, f.id LIMIT 1) FROM PersonTable p";

// The same assignments on a catalogue filled the same way, done the plainest way
// over raw sqlite3: every person read with the same subqueries and their vector
// texts parsed, the same cosines in a plain loop, the person read again, its
// centroid moved and stored, and the face's person set; every statement prepared
// where it runs. With `bare`, only the last of these: one indexed UPDATE of the
// face per face.
double assign_all_plain(Scratch &scratch, int n, bool bare) {
    const std::string path = scratch.file("assign-plain-" + std::to_string(n) + (bare ? "-bare" : "") + ".db");
    open_fresh(path);
    std::mt19937_64 rng(n);
    const auto pending = fill_persons_and_faces(n, rng);
    sqlite3 *db = DatabaseTable::db;
    auto run = [db](const std::string &sql, auto &&bind, auto &&on_row) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
        bind(stmt);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            on_row(stmt);
        sqlite3_finalize(stmt);
    };
    auto no_rows = [](sqlite3_stmt *) {};
    auto start = Clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const auto &[face_id, embedding] : pending) {
        int64_t best = -1;
        if (!bare) {
            double best_score = -2.0;
            run(
                std::string(PERSON_SELECT) + " ORDER BY p.name IS NULL, p.name COLLATE NOCASE, p.id",
                [](sqlite3_stmt *) {},
                [&](sqlite3_stmt *stmt) {
                    const std::vector<double> centroid = parse_vector(sqlite3_column_text(stmt, 1));
                    if (centroid.size() != embedding.size() || sqlite3_column_int(stmt, 2) <= 0)
                        return;
                    const double score = plain_cosine(centroid, embedding);
                    if (score > best_score) {
                        best_score = score;
                        best = sqlite3_column_int64(stmt, 0);
                    }
                });
            int count = 0;
            std::vector<double> centroid;
            run(
                std::string(PERSON_SELECT) + " WHERE p.id=?",
                [&](sqlite3_stmt *stmt) { sqlite3_bind_int64(stmt, 1, best); },
                [&](sqlite3_stmt *stmt) {
                    count = sqlite3_column_int(stmt, 2);
                    centroid = parse_vector(sqlite3_column_text(stmt, 1));
                });
            std::vector<double> sum(embedding.size());
            for (size_t i = 0; i < sum.size(); i++)
                sum[i] = count * (i < centroid.size() ? centroid[i] : 0.0) + embedding[i];
            const std::string text = plain_vector_text(plain_normalised(sum));
            run(
                "UPDATE PersonTable SET face_count=?, centroid=?, time_updated=? WHERE id=?",
                [&](sqlite3_stmt *stmt) {
                    sqlite3_bind_int(stmt, 1, count + 1);
                    sqlite3_bind_text(stmt, 2, text.c_str(), -1, SQLITE_TRANSIENT);
                    sqlite3_bind_int64(stmt, 3, g_get_real_time() / G_USEC_PER_SEC);
                    sqlite3_bind_int64(stmt, 4, best);
                },
                no_rows);
        } else {
            best = 1 + static_cast<int64_t>(face_id % PERSONS);
        }
        run(
            "UPDATE FaceTable SET person_id=? WHERE id=?",
            [&](sqlite3_stmt *stmt) {
                sqlite3_bind_int64(stmt, 1, best);
                sqlite3_bind_int64(stmt, 2, face_id);
            },
            no_rows);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return seconds_since(start);
}

// Each size's fastest run counts: a run of a few seconds on a machine busy with
// other work can take twice as long as the next.
void BM_PersonTableAssignFace(benchmark::State &state) {
    Scratch scratch;
    constexpr int SMALL = 1000, LARGE = 5000;
    double small = 1e30, large = 1e30, plain = 1e30, bare = 1e30;
    for (auto _ : state) {
        const double t_small = assign_all(scratch, SMALL);
        const double t_large = assign_all(scratch, LARGE);
        plain = std::min(plain, assign_all_plain(scratch, LARGE, false));
        bare = std::min(bare, assign_all_plain(scratch, LARGE, true));
        small = std::min(small, t_small);
        large = std::min(large, t_large);
        state.SetIterationTime(t_small + t_large);
    }
    const double per_small = small / SMALL;
    const double per_large = large / LARGE;
    state.counters["us_per_face_1k"] = per_small * 1e6;
    state.counters["us_per_face_5k"] = per_large * 1e6;
    state.counters["growth"] = per_large / per_small;
    state.counters["ratio"] = large / plain;
    state.counters["ratio_to_one_update"] = large / bare;
    state.counters["us_per_plain_update_5k"] = bare / LARGE * 1e6;
    state.SetLabel("300 persons, 128 values per embedding, one transaction, fastest of each; reference: the same "
                   "assignment in plain sqlite3 (ratio) and one indexed UPDATE per face (ratio_to_one_update), at "
                   "5,000 faces");
}

// ---- Reading every detection ----

constexpr int PER_PHOTO = 4;

std::shared_ptr<FaceDetectionRow> random_detection(int i, std::mt19937_64 &rng) {
    auto row = FaceDetectionRow::create();
    row->x = 0.1 * i;
    row->w = row->h = 0.2;
    row->confidence = 0.9;
    row->landmarks = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
    row->embedding = random_unit(rng);
    row->model_id = "face-model";
    return row;
}

constexpr const char PLAIN_DETECTION_INSERT[] =
    "INSERT INTO FaceDetectionTable (photo_id, x, y, w, h, confidence, landmarks, embedding, person_id, state, "
    "model_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, NULL, 0, ?, ?)";

// Binds an AUTO detection of the photo to PLAIN_DETECTION_INSERT.
void bind_plain_detection(sqlite3_stmt *stmt, int64_t photo, const FaceDetectionRow &row, int64_t created_at) {
    const std::string landmarks = FaceTable::encode_embedding(row.landmarks);
    const std::vector<uint8_t> blob = Float32Codec::encode(row.embedding);
    sqlite3_bind_int64(stmt, 1, photo);
    sqlite3_bind_double(stmt, 2, row.x);
    sqlite3_bind_double(stmt, 3, row.y);
    sqlite3_bind_double(stmt, 4, row.w);
    sqlite3_bind_double(stmt, 5, row.h);
    sqlite3_bind_double(stmt, 6, row.confidence);
    sqlite3_bind_text(stmt, 7, landmarks.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(stmt, 8, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 9, row.model_id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 10, created_at);
}

// n AUTO detections, four per photo, written straight into the table.
void fill_detections(const std::string &path, int n) {
    open_fresh(path);
    std::mt19937_64 rng(n);
    FaceDetectionTable::get_instance();
    DatabaseTable::begin_transaction();
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(DatabaseTable::db, PLAIN_DETECTION_INSERT, -1, &stmt, nullptr);
    for (int i = 0; i < n; i++) {
        bind_plain_detection(stmt, i / PER_PHOTO, *random_detection(i % PER_PHOTO, rng), 0);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    DatabaseTable::commit_transaction();
}

double read_all(const std::string &path, size_t expected) {
    DatabaseTable::terminate();
    DatabaseTable::init(path.c_str());
    FaceDetectionTable *detections = FaceDetectionTable::get_instance();
    auto start = Clock::now();
    const auto rows = detections->get_all();
    const double t = seconds_since(start);
    if (rows.size() != expected)
        g_printerr("read %zu detections instead of %zu\n", rows.size(), expected);
    return t;
}

// The plainest reading of the same columns into the same rows.
double read_all_plain(const std::string &path) {
    DatabaseTable::terminate();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    auto start = Clock::now();
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT id, photo_id, x, y, w, h, confidence, landmarks, embedding, person_id, state, model_id, "
                       "created_at, suggested_person_id, suggestion_score FROM FaceDetectionTable ORDER BY id",
                       -1, &stmt, nullptr);
    FaceDetectionRows rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        auto row = FaceDetectionRow::create();
        row->id = sqlite3_column_int64(stmt, 0);
        row->photo_id = sqlite3_column_int64(stmt, 1);
        row->x = sqlite3_column_double(stmt, 2);
        row->y = sqlite3_column_double(stmt, 3);
        row->w = sqlite3_column_double(stmt, 4);
        row->h = sqlite3_column_double(stmt, 5);
        row->confidence = sqlite3_column_double(stmt, 6);
        const char *landmarks = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 7));
        for (char *p = const_cast<char *>(landmarks); p && *p;) {
            char *end = nullptr;
            row->landmarks.push_back(g_ascii_strtod(p, &end));
            if (end == p)
                break;
            p = *end ? end + 1 : end;
        }
        const void *blob = sqlite3_column_blob(stmt, 8);
        std::vector<float> floats(static_cast<size_t>(sqlite3_column_bytes(stmt, 8) / 4));
        if (!floats.empty())
            memcpy(floats.data(), blob, floats.size() * 4);
        row->embedding.assign(floats.begin(), floats.end());
        row->person_id = sqlite3_column_type(stmt, 9) == SQLITE_NULL ? -1 : sqlite3_column_int64(stmt, 9);
        row->state = static_cast<FaceState>(sqlite3_column_int(stmt, 10));
        const unsigned char *model = sqlite3_column_text(stmt, 11);
        row->model_id = model ? reinterpret_cast<const char *>(model) : "";
        row->created_at = sqlite3_column_int64(stmt, 12);
        row->suggested_person_id = sqlite3_column_int64(stmt, 13);
        row->suggestion_score = sqlite3_column_double(stmt, 14);
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    const double t = seconds_since(start);
    benchmark::DoNotOptimize(rows.data());
    sqlite3_close_v2(db);
    return t;
}

void BM_FaceDetectionTableGetAll(benchmark::State &state) {
    Scratch scratch;
    constexpr int SMALL = 20000, LARGE = 200000;
    const std::string small_path = scratch.file("detections-20k.db");
    const std::string large_path = scratch.file("detections-200k.db");
    fill_detections(small_path, SMALL);
    fill_detections(large_path, LARGE);
    DatabaseTable::terminate();

    double small = 0, large = 0, reference = 0;
    for (auto _ : state) {
        const double t_small = read_all(small_path, SMALL);
        const double t_large = read_all(large_path, LARGE);
        reference += read_all_plain(large_path);
        small += t_small;
        large += t_large;
        state.SetIterationTime(t_small + t_large);
    }
    const double iterations = static_cast<double>(state.iterations());
    const double per_small = small / SMALL / iterations;
    const double per_large = large / LARGE / iterations;
    state.counters["us_per_face_20k"] = per_small * 1e6;
    state.counters["us_per_face_200k"] = per_large * 1e6;
    state.counters["growth"] = per_large / per_small;
    state.counters["ratio"] = large / reference;
    state.SetLabel("reference: plain sqlite3 loop filling the same rows; 128 values per embedding");
}

// ---- Re-analysing photos ----

// The photos re-analysed in a table of n detections, spread over the whole
// table, each with four new detections.
struct Reanalysis {
    std::vector<PhotoID> photos;
    std::vector<FaceDetectionRows> batches;
};

Reanalysis reanalysis(int n) {
    std::mt19937_64 rng(7);
    Reanalysis work;
    for (int64_t p = 0; p < 200; p++) {
        work.photos.emplace_back(p * (n / PER_PHOTO / 200));
        FaceDetectionRows rows;
        for (int i = 0; i < PER_PHOTO; i++)
            rows.push_back(random_detection(i, rng));
        work.batches.push_back(std::move(rows));
    }
    return work;
}

// Replaces the AUTO detections of 200 photos with as many new ones, so the
// table keeps its size; the cost per photo should not depend on that size.
double replace_photos(const std::string &path, int n) {
    DatabaseTable::terminate();
    DatabaseTable::init(path.c_str());
    FaceDetectionTable *detections = FaceDetectionTable::get_instance();
    const Reanalysis work = reanalysis(n);
    auto start = Clock::now();
    DatabaseTable::begin_transaction();
    for (size_t p = 0; p < work.photos.size(); p++)
        detections->replace_auto_for_photo(work.photos[p], work.batches[p]);
    DatabaseTable::commit_transaction();
    return seconds_since(start);
}

// The same replacements in plain sqlite3 on a fresh connection to the same file:
// the photo's AUTO detections found by the photo index, their constraints
// deleted, the rows deleted and the new ones inserted, each statement prepared
// where it runs. What is left of the growth here is the table's own: the pages
// that 200 photos spread over a larger table touch and write.
double replace_photos_plain(const std::string &path, int n) {
    DatabaseTable::terminate();
    sqlite3 *db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    const Reanalysis work = reanalysis(n);
    auto step = [db](const char *sql, auto &&bind, std::vector<int64_t> *ids = nullptr) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        bind(stmt);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            if (ids)
                ids->push_back(sqlite3_column_int64(stmt, 0));
        }
        sqlite3_finalize(stmt);
    };
    auto start = Clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (size_t p = 0; p < work.photos.size(); p++) {
        const int64_t photo = work.photos[p].id;
        auto by_photo = [photo](sqlite3_stmt *stmt) {
            sqlite3_bind_int64(stmt, 1, photo);
            sqlite3_bind_int(stmt, 2, 0);
        };
        std::vector<int64_t> ids;
        step("SELECT id FROM FaceDetectionTable WHERE photo_id=? AND +state=?", by_photo, &ids);
        for (int64_t id : ids) {
            step("DELETE FROM FaceConstraintTable WHERE face_a=? OR face_b=?", [id](sqlite3_stmt *stmt) {
                sqlite3_bind_int64(stmt, 1, id);
                sqlite3_bind_int64(stmt, 2, id);
            });
        }
        step("DELETE FROM FaceDetectionTable WHERE photo_id=? AND +state=?", by_photo);
        for (const auto &row : work.batches[p]) {
            step(PLAIN_DETECTION_INSERT, [&](sqlite3_stmt *stmt) {
                bind_plain_detection(stmt, photo, *row, g_get_real_time() / G_USEC_PER_SEC);
            });
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double t = seconds_since(start);
    sqlite3_close_v2(db);
    return t;
}

// Each size's fastest run counts: a run of 200 photos takes tens of
// milliseconds, which other work on the machine can double.
void BM_FaceDetectionTableReplaceAutoForPhoto(benchmark::State &state) {
    Scratch scratch;
    constexpr int SMALL = 20000, LARGE = 200000;
    const std::string small_path = scratch.file("replace-20k.db");
    const std::string large_path = scratch.file("replace-200k.db");
    fill_detections(small_path, SMALL);
    fill_detections(large_path, LARGE);
    double small = 1e30, large = 1e30, plain_small = 1e30, plain_large = 1e30;
    for (auto _ : state) {
        const double t_small = replace_photos(small_path, SMALL);
        const double t_large = replace_photos(large_path, LARGE);
        plain_small = std::min(plain_small, replace_photos_plain(small_path, SMALL));
        plain_large = std::min(plain_large, replace_photos_plain(large_path, LARGE));
        small = std::min(small, t_small);
        large = std::min(large, t_large);
        state.SetIterationTime(t_small + t_large);
    }
    state.counters["us_per_photo_20k"] = small / 200 * 1e6;
    state.counters["us_per_photo_200k"] = large / 200 * 1e6;
    state.counters["growth"] = large / small;
    state.counters["reference_growth"] = plain_large / plain_small;
    state.counters["ratio"] = large / plain_large;
    state.SetLabel("200 photos of four detections re-analysed in a table of 20,000 and of 200,000, fastest of each; "
                   "reference: the same statements in plain sqlite3 (reference_growth, ratio at 200,000)");
}

} // namespace

BENCHMARK(BM_PersonTableAssignFace)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceDetectionTableGetAll)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceDetectionTableReplaceAutoForPhoto)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    Gio::init();
    g_log_set_default_handler(quiet_log, nullptr);
    const bool ran = benchsupport::run_specified_benchmarks(argc, argv);
    return ran ? 0 : 1;
}
