// The face clusterer over 5,000 and 20,000 unassigned faces with 512-value
// embeddings drawn around 300 identities, in two cases: no persons yet, and 300
// existing persons. Each run starts from a copy of the same catalogue file, and
// runs as the views host starts it: read and scored on the clusterer's worker,
// written from the main loop, which this benchmark runs until the run has ended.
//
// Reference, in the same run: the same work done plainly on another copy — a raw
// sqlite3 read of the same faces and persons parsing the same vector texts, the
// same cosines in plain loops in the same order, and the same SQL statements one
// by one (each prepared where it runs, as the tables do). The two results (every
// face's person) are checked identical first. Reports `ratio` (ours over the
// reference at 20,000), `growth` (cost per face at 20,000 over 5,000), the wall
// time at 20,000 (goal: 3 s with 300 persons) and `longest_gap_ms`, the longest
// the main loop went without a turn while the 20,000 faces were clustered (goal:
// 100 ms), and the processor time of both at 20,000 (every thread of the process).
#include <benchmark/benchmark.h>

#include <giomm/init.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Config.h"
#include "MainLoopGap.h"
#include "PlainVectorText.h"
#include "RunBenchmarks.h"
#include "analysis/FaceClusterer.h"
#include "db/DatabaseTable.h"
#include "db/FaceTable.h"
#include "db/PersonTable.h"

namespace {

constexpr int DIMENSIONS = 512;
constexpr int IDENTITIES = 300;
constexpr int FACES_PER_PHOTO = 4;

// The directory is made on the first call and shared by the whole process. GLib remembers the
// user's configuration directory once it has been asked for, so the variable must be set before
// the settings are read; main calls this function ahead of the benchmarks.
std::string scratch_dir() {
    static const std::string dir = [] {
        gchar *made = g_dir_make_tmp("orv-bench-clusterer-XXXXXX", nullptr);
        std::string path = made;
        g_free(made);
        // The clusterer reads its settings: a settings file of the run's own.
        g_setenv("XDG_CONFIG_HOME", path.c_str(), TRUE);
        return path;
    }();
    return dir;
}

void exec(sqlite3 *db, const char *sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// Scales v to length 1. It needs a vector that is not all zeros, which 512 normal draws give;
// normalise below handles the zero case for the reference.
std::vector<double> unit(std::vector<double> v) {
    double sum = 0;
    for (double x : v)
        sum += x * x;
    for (double &x : v)
        x /= std::sqrt(sum);
    return v;
}

// The catalogue file of one case, made once: faces around the identities, and
// optionally one person per identity at its centre.
std::string template_catalogue(int faces, bool with_persons) {
    // Both parameters are part of the name, so the four cases never share a file: 20,000 faces
    // with persons give template-20000-persons.db.
    const std::string path =
        scratch_dir() + "/template-" + std::to_string(faces) + (with_persons ? "-persons" : "") + ".db";
    if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
        return path;
    // The seed is fixed and the centres are drawn first, so every template has the same 300
    // centres, and the faces of the 5,000 catalogue are the first 5,000 of the larger one.
    std::mt19937 rng(7);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<std::vector<double>> centres(IDENTITIES);
    for (auto &centre : centres) {
        centre.resize(DIMENSIONS);
        for (double &x : centre)
            x = normal(rng);
        centre = unit(centre);
    }
    DatabaseTable::init(path.c_str());
    FaceTable *table = FaceTable::get_instance();
    PersonTable *persons = PersonTable::get_instance();
    // One transaction spans the whole filling; outside one, SQLite would commit after every
    // statement.
    exec(DatabaseTable::db, "BEGIN");
    // 5,000 faces make photos 0 to 1249, stored under ids 1 to 1250. A count that is not a
    // multiple of 4 is rounded up to whole photos.
    for (int photo = 0; photo * FACES_PER_PHOTO < faces; photo++) {
        FaceRows rows;
        for (int i = 0; i < FACES_PER_PHOTO; i++) {
            auto row = FaceRow::create();
            row->face_index = i;
            row->x = row->y = 0.1;
            row->width = row->height = 0.2;
            const auto &centre = centres[rng() % IDENTITIES];
            row->embedding.resize(DIMENSIONS);
            // The noise has a length of about 0.035 * sqrt(512) = 0.79 beside a centre of length
            // 1. A face therefore scores about 0.78 against its own centre and about 0.61 against
            // another face of the same identity, while different identities score near 0. More
            // noise would push true matches towards the 0.45 threshold used below.
            for (int k = 0; k < DIMENSIONS; k++)
                row->embedding[k] = centre[k] + 0.035 * normal(rng);
            rows.push_back(row);
        }
        table->replace_for_photo(PhotoID(photo + 1), rows);
    }
    if (with_persons) {
        // No face is assigned to these persons, so their live face count, which the reference
        // reads, starts at 0.
        for (int i = 0; i < IDENTITIES; i++)
            persons->create_group(std::string("Person ") + std::to_string(i), centres[i], 1);
    }
    exec(DatabaseTable::db, "COMMIT");
    // The database must be closed before copy_of is used, which takes the main file alone: rows
    // still waiting in a write-ahead log would be missing from the copy.
    DatabaseTable::terminate();
    return path;
}

// Overwrites any earlier copy of that name, so that each run starts from the untouched template.
// The database under that name must be closed by then.
std::string copy_of(const std::string &from, const std::string &name) {
    const std::string to = scratch_dir() + "/" + name;
    gchar *contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(from.c_str(), &contents, &length, nullptr) ||
        !g_file_set_contents(to.c_str(), contents, static_cast<gssize>(length), nullptr))
        throw std::runtime_error("cannot copy " + from);
    g_free(contents);
    // A log left over from the previous run belongs to the old contents, and SQLite could try to
    // apply it to the new file.
    for (const char *suffix : {"-wal", "-shm"})
        g_remove((to + suffix).c_str());
    return to;
}

// Every face's person, by face id.
std::vector<int64_t> assignments(sqlite3 *db) {
    sqlite3_stmt *stmt = nullptr;
    // Both databases are copies of one template and share face ids, so ordering by id puts the
    // same face at the same index in both lists. New persons must also get the same ids, which
    // requires both sides to create them in the same order.
    sqlite3_prepare_v2(db, "SELECT person_id FROM FaceTable ORDER BY id", -1, &stmt, nullptr);
    std::vector<int64_t> persons;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        persons.push_back(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
    return persons;
}

// ---- The plain reference ----

std::vector<double> parse_vector(const unsigned char *text) {
    std::vector<double> values;
    if (text == nullptr)
        return values;
    const char *p = reinterpret_cast<const char *>(text);
    while (*p == ' ')
        p++;
    while (*p != '\0') {
        char *end = nullptr;
        // g_ascii_strtod expects a decimal point in every locale. The text "0.5 -1 2" gives three
        // values, and a null column gives an empty vector.
        values.push_back(g_ascii_strtod(p, &end));
        p = end;
        while (*p == ' ')
            p++;
    }
    return values;
}

// Returns -2, below any real cosine, when the vectors cannot be compared: empty, of different
// sizes or of zero length. The searches below start their best score at -2 and ask for more than
// that, so such a pair is never chosen. For (3, 4) and (4, 3) the result is 24 / 25 = 0.96.
double cosine(const std::vector<double> &a, const std::vector<double> &b) {
    if (a.empty() || a.size() != b.size())
        return -2.0;
    double dot = 0, na = 0, nb = 0;
    for (size_t i = 0; i < a.size(); i++) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    if (na <= 0 || nb <= 0)
        return -2.0;
    return dot / (std::sqrt(na) * std::sqrt(nb));
}

// Returns an empty or all-zero vector unchanged, which avoids a division by zero; (3, 4) becomes
// (0.6, 0.8).
std::vector<double> normalise(const std::vector<double> &v) {
    double sum = 0;
    for (double x : v)
        sum += x * x;
    if (sum <= 0)
        return v;
    const double length = std::sqrt(sum);
    std::vector<double> out(v.size());
    for (size_t i = 0; i < v.size(); i++)
        out[i] = v[i] / length;
    return out;
}

// Holds one prepared statement and finalises it at the end of its scope. The bare blocks in
// plain_recluster use this to end a read before the next write.
struct Stmt {
    Stmt(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    ~Stmt() { sqlite3_finalize(stmt); }
    // For statements that return no rows; a row or an error throws.
    void done() {
        if (sqlite3_step(stmt) != SQLITE_DONE)
            throw std::runtime_error("step");
    }
    sqlite3_stmt *stmt = nullptr;
};

// The readers below take columns by position: 0 is the id, 3 the centroid and 6 the number of
// faces that point to the person at that moment, as opposed to the stored face_count in column 2.
// The text stops after FROM so that a caller can append its own WHERE or ORDER BY.
constexpr const char PERSON_SELECT[] =
    "SELECT p.id, p.name, p.face_count, p.centroid, p.time_created, p.time_updated, (SELECT COUNT(*) FROM FaceTable f "
    "WHERE f.person_id=p.id), (SELECT f.id FROM FaceTable f WHERE f.person_id=p.id  ORDER BY f.quality DESC, "
    "f.confidence DESC, f.id LIMIT 1), p.hidden FROM PersonTable p";

// Gives the face to the person as an unconfirmed match and clears any suggestion, including one
// written earlier in the same run.
void assign(sqlite3 *db, int64_t face, int64_t person) {
    Stmt update(db, "UPDATE FaceTable SET person_id=?, confirmed=?, ignored=0, suggested_person_id=-1, "
                    "suggestion_score=0 WHERE id=?");
    sqlite3_bind_int64(update.stmt, 1, person);
    sqlite3_bind_int(update.stmt, 2, 0);
    sqlite3_bind_int64(update.stmt, 3, face);
    update.done();
}

// Works in two greedy passes. The first offers each face to the existing persons; the second
// groups the faces left over and stores each large enough group as a new person. Centroids move
// after every match, so the result depends on the order of the faces. No transaction is opened, so
// each write commits by itself.
void plain_recluster(sqlite3 *db) {
    struct Face {
        int64_t id;
        std::vector<double> embedding;
    };
    struct Person {
        int64_t id;
        int count;
        std::vector<double> centroid;
    };
    std::vector<Face> faces;
    {
        // The order by photo and face index is part of the result, since each match shifts a
        // centroid that later faces are scored against. Only the id and the embedding, columns 0
        // and 9, are used.
        Stmt read(db, "SELECT id, photo_id, face_index, x, y, width, height, confidence, quality, embedding, "
                      "embedding_dim, model_id, person_id, confirmed, ignored, suggested_person_id, suggestion_score "
                      "FROM FaceTable WHERE person_id < 0 AND ignored=0 AND confirmed=0 ORDER BY photo_id, face_index");
        while (sqlite3_step(read.stmt) == SQLITE_ROW)
            faces.push_back({sqlite3_column_int64(read.stmt, 0), parse_vector(sqlite3_column_text(read.stmt, 9))});
    }
    if (faces.empty())
        return;
    // A score of 0.50 joins a person, 0.40 only records a suggestion and 0.30 does neither; the
    // last two leave the face for the second pass. A group needs m = 2 faces to become a person.
    // These values must match those the clusterer runs with, or the two results differ.
    const double c = 0.45, s = 0.35;
    const size_t m = 2;
    std::vector<Person> persons;
    {
        // The order decides ties: a later person with an equal score does not replace an earlier
        // one.
        Stmt read(db, (std::string(PERSON_SELECT) + " ORDER BY p.name IS NULL, p.name COLLATE NOCASE, p.id").c_str());
        while (sqlite3_step(read.stmt) == SQLITE_ROW)
            persons.push_back({sqlite3_column_int64(read.stmt, 0), sqlite3_column_int(read.stmt, 6),
                               parse_vector(sqlite3_column_text(read.stmt, 3))});
    }
    // Points into faces, which must not grow or be reordered from here on.
    std::vector<const Face *> leftovers;
    for (const Face &face : faces) {
        int best = -1;
        double best_score = -2;
        for (size_t i = 0; i < persons.size(); i++) {
            if (persons[i].centroid.size() != face.embedding.size())
                continue;
            const double score = cosine(persons[i].centroid, face.embedding);
            if (score > best_score) {
                best = static_cast<int>(i);
                best_score = score;
            }
        }
        if (best >= 0 && best_score >= c) {
            Person &person = persons[best];
            // The stored person moves as the table moves it: read, then update.
            std::vector<double> stored_centroid;
            int stored_count = 0;
            {
                // This read has to come before assign: the count in column 6 is live and would
                // otherwise already include this face.
                Stmt read(db, (std::string(PERSON_SELECT) + " WHERE p.id=?").c_str());
                sqlite3_bind_int64(read.stmt, 1, person.id);
                if (sqlite3_step(read.stmt) == SQLITE_ROW) {
                    stored_count = sqlite3_column_int(read.stmt, 6);
                    stored_centroid = parse_vector(sqlite3_column_text(read.stmt, 3));
                }
            }
            std::vector<double> sum(face.embedding.size());
            // A running mean, scaled to length 1 afterwards: with 3 faces, a stored component of
            // 0.5 and a new one of 0.9 the sum is 3 * 0.5 + 0.9 = 2.4. With a count of 0 the old
            // centroid drops out, so the first face of a seeded person replaces its centre.
            for (size_t k = 0; k < sum.size(); k++)
                sum[k] = stored_count * (k < stored_centroid.size() ? stored_centroid[k] : 0.0) + face.embedding[k];
            {
                Stmt update(db, "UPDATE PersonTable SET face_count=?, centroid=?, time_updated=? WHERE id=?");
                sqlite3_bind_int(update.stmt, 1, stored_count + 1);
                const std::string text = plain_vector_text(normalise(sum));
                sqlite3_bind_text(update.stmt, 2, text.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(update.stmt, 3, g_get_real_time() / G_USEC_PER_SEC);
                sqlite3_bind_int64(update.stmt, 4, person.id);
                update.done();
            }
            assign(db, face.id, person.id);
            // The copy in memory moves by the same formula, so the next faces are scored against
            // the new centroid without a read. It keeps full doubles, whereas the stored one
            // passes through text at every step.
            std::vector<double> moved(face.embedding.size());
            for (size_t k = 0; k < moved.size(); k++)
                moved[k] = person.count * (k < person.centroid.size() ? person.centroid[k] : 0.0) + face.embedding[k];
            person.centroid = normalise(moved);
            person.count++;
        } else {
            // The face still goes on to the second pass. If it ends up in a new person, assign
            // wipes this suggestion.
            if (best >= 0 && best_score >= s) {
                Stmt update(db, "UPDATE FaceTable SET suggested_person_id=?, suggestion_score=? WHERE id=?");
                sqlite3_bind_int64(update.stmt, 1, persons[best].id);
                sqlite3_bind_double(update.stmt, 2, best_score);
                sqlite3_bind_int64(update.stmt, 3, face.id);
                update.done();
            }
            leftovers.push_back(&face);
        }
    }
    struct Cluster {
        std::vector<double> centroid;
        std::vector<const Face *> faces;
    };
    std::vector<Cluster> clusters;
    // Each face joins the best group so far or starts one of its own, at the same threshold as for
    // persons. Groups are never merged afterwards.
    for (const Face *face : leftovers) {
        int best = -1;
        double best_score = -2;
        for (size_t i = 0; i < clusters.size(); i++) {
            if (clusters[i].centroid.size() != face->embedding.size())
                continue;
            const double score = cosine(clusters[i].centroid, face->embedding);
            if (score > best_score) {
                best = static_cast<int>(i);
                best_score = score;
            }
        }
        if (best >= 0 && best_score >= c) {
            Cluster &cluster = clusters[best];
            // The old centroid is weighted by the faces already in the group, so the new face must
            // be added only after this.
            const double n = static_cast<double>(cluster.faces.size());
            std::vector<double> moved(face->embedding.size());
            for (size_t k = 0; k < moved.size(); k++)
                moved[k] = n * (k < cluster.centroid.size() ? cluster.centroid[k] : 0.0) + face->embedding[k];
            cluster.centroid = normalise(moved);
            cluster.faces.push_back(face);
        } else {
            // A new group starts with the face's own direction, scaled to length 1 like every
            // later centroid.
            clusters.push_back({normalise(face->embedding), {face}});
        }
    }
    for (const Cluster &cluster : clusters) {
        // A face alone in its group stays unassigned and keeps its suggestion, if it has one.
        if (cluster.faces.size() < m)
            continue;
        int64_t id = 0;
        {
            Stmt insert(db, "INSERT INTO PersonTable (name, face_count, centroid, time_created, time_updated) VALUES "
                            "(?, ?, ?, ?, ?)");
            const int64_t now = g_get_real_time() / G_USEC_PER_SEC;
            // A new person has no name; the name column is null.
            sqlite3_bind_null(insert.stmt, 1);
            sqlite3_bind_int(insert.stmt, 2, static_cast<int>(cluster.faces.size()));
            const std::string text = plain_vector_text(normalise(cluster.centroid));
            sqlite3_bind_text(insert.stmt, 3, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert.stmt, 4, now);
            sqlite3_bind_int64(insert.stmt, 5, now);
            insert.done();
            // Must be read before another insert on this connection changes it; the faces below
            // are assigned to this id.
            id = sqlite3_last_insert_rowid(db);
        }
        for (const Face *face : cluster.faces)
            assign(db, face->id, id);
    }
}

// ---- Runs ----

struct Run {
    double seconds;
    std::vector<int64_t> persons;
    double longest_gap_ms = 0;
    // The processor time of the whole process (every thread) during the run: on
    // a machine busy with other work, the wall time mostly waits for a processor.
    double cpu_seconds = 0;
};

// Adds up the time of all threads, so it can exceed the wall time when several work at once.
double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

Run run_ours(const std::string &template_path) {
    const std::string path = copy_of(template_path, "ours.db");
    DatabaseTable::init(path.c_str());
    MainLoopGap meter;
    meter.start();
    const double cpu_start = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    bool done = false;
    std::optional<std::string> error;
    // The call returns before the work is done. The callback refers to done and error on this
    // stack frame, so the loop below must not be left until it has run.
    AnalysisFaceClusterer::start_background_recluster([&](const AnalysisFaceClusterer::Outcome &outcome) {
        done = true;
        if (outcome.error)
            error = outcome.error->what();
    });
    // TRUE makes each turn sleep until there is something to dispatch, so waiting adds next to
    // nothing to the processor time.
    while (!done)
        g_main_context_iteration(nullptr, TRUE);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu_seconds = process_cpu_seconds() - cpu_start;
    meter.stop();
    if (error)
        throw std::runtime_error(*error);
    // The assignments are read after the clocks have stopped but before terminate, as they need
    // the open connection.
    Run run{seconds, assignments(DatabaseTable::db), meter.longest_ms(), cpu_seconds};
    DatabaseTable::terminate();
    return run;
}

// Uses a connection of its own and none of the table classes.
Run run_plain(const std::string &template_path) {
    const std::string path = copy_of(template_path, "plain.db");
    sqlite3 *db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The catalogue connection's own settings.
    exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
    const double cpu_start = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    plain_recluster(db);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Run run{seconds, assignments(db), 0, process_cpu_seconds() - cpu_start};
    sqlite3_close(db);
    return run;
}

void BM_Recluster(benchmark::State &state, bool with_persons) {
    // The templates are made before the loop, so building them does not count towards the measured
    // iterations.
    const std::string small = template_catalogue(5000, with_persons);
    const std::string large = template_catalogue(20000, with_persons);
    double ours_small = 1e30, ours_large = 1e30, plain_large = 1e30, longest_gap = 0;
    double ours_cpu = 1e30, plain_cpu = 1e30;
    for (auto _ : state) {
        const Run a = run_ours(large);
        const Run b = run_plain(large);
        // Compared before any time is kept, so a wrong result never yields a ratio.
        if (a.persons != b.persons) {
            state.SkipWithError("the results differ from the reference");
            return;
        }
        ours_large = std::min(ours_large, a.seconds);
        plain_large = std::min(plain_large, b.seconds);
        // The worst gap of all iterations is kept, while the times keep their best.
        longest_gap = std::max(longest_gap, a.longest_gap_ms);
        ours_cpu = std::min(ours_cpu, a.cpu_seconds);
        plain_cpu = std::min(plain_cpu, b.cpu_seconds);
        // Only the clusterer runs on the small catalogue; it serves the growth figure and has no
        // reference.
        ours_small = std::min(ours_small, run_ours(small).seconds);
    }
    state.counters["ratio"] = ours_large / plain_large;
    // For example, 2.0 s for 20,000 faces is 0.1 ms a face and 0.4 s for 5,000 is 0.08 ms, which
    // gives a growth of 1.25.
    state.counters["growth"] = (ours_large / 20000) / (ours_small / 5000);
    state.counters["wall_seconds_20k"] = ours_large;
    state.counters["reference_seconds_20k"] = plain_large;
    state.counters["longest_gap_ms"] = longest_gap;
    state.counters["cpu_seconds_20k"] = ours_cpu;
    state.counters["reference_cpu_seconds_20k"] = plain_cpu;
    state.SetLabel("reference: raw sqlite3 read, plain loops, the same statements one by one");
}

} // namespace

BENCHMARK_CAPTURE(BM_Recluster, no_persons, false)->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Recluster, with_300_persons, true)->Iterations(3)->Unit(benchmark::kSecond);

int main(int argc, char **argv) {
    Gio::init();
    // Called ahead of the benchmarks for its side effect, so the configuration directory is
    // already redirected when the clusterer first asks for its settings.
    scratch_dir();
    const bool ran = benchsupport::run_specified_benchmarks(argc, argv);
    // The catalogue copies are large: none is left behind.
    if (GDir *dir = g_dir_open(scratch_dir().c_str(), 0, nullptr)) {
        while (const gchar *name = g_dir_read_name(dir))
            g_remove((scratch_dir() + "/" + name).c_str());
        g_dir_close(dir);
    }
    // Succeeds only on an empty directory, hence the loop above.
    g_rmdir(scratch_dir().c_str());
    return ran ? 0 : 1;
}
