// Face clustering with 512-value embeddings.
//
// Compute over 20,000 detections (200 persons of 90 faces each, and 2,000
// unassigned candidates near them) against a reference in the same run: the same
// three table reads plus a plain loop comparing each candidate with each person's
// centroid computed once. Reports `ratio` (ours over the reference).
//
// The greedy pass over 1,000 and 10,000 leftovers drawn around 50 identities:
// `growth` (cost per leftover at 10,000 over 1,000).
//
// Apply of a plan of 5,000 assignments: its time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "db/FaceConstraintTable.h"
#include "db/FaceDetectionTable.h"
#include "db/PersonTable.h"
#include "people/PeopleClustering.h"

namespace {

constexpr size_t DIMENSIONS = 512;

std::vector<double> unit(std::vector<double> v) {
    return PeopleClustering::normalised(v);
}

// Normal draws scaled to length 1 point in random directions. With 512 values, the cosine of two
// such centres is near 0 (spread about 0.044), so the identities are well apart. The generator is
// passed by reference, so later draws continue its sequence.
std::vector<std::vector<double>> centres(size_t n, std::mt19937 &rng) {
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<std::vector<double>> out(n, std::vector<double>(DIMENSIONS));
    for (auto &c : out) {
        for (double &x : c)
            x = normal(rng);
        c = unit(c);
    }
    return out;
}

// A face near the centre: cosine about 0.8 to it.
std::vector<double> near(const std::vector<double> &centre, std::mt19937 &rng) {
    // Each value gets noise of deviation 0.75 / sqrt(512), about 0.033, so the whole noise vector
    // is about 0.75 long and nearly at right angles to the centre. The cosine is then 1 / sqrt(1 +
    // 0.5625) = 0.8, and two faces of one identity are at about 0.64.
    std::normal_distribution<double> normal(0.0, 0.75 / std::sqrt(static_cast<double>(DIMENSIONS)));
    std::vector<double> v = centre;
    for (double &x : v)
        x += normal(rng);
    return unit(v);
}

// Stores the detections in one transaction, one photo of 10 faces at a time;
// returns their ids in order.
std::vector<int64_t> store(const std::vector<std::vector<double>> &embeddings) {
    FaceDetectionTable *table = FaceDetectionTable::get_instance();
    DatabaseTable::begin_transaction();
    int64_t photo = 1;
    std::vector<int64_t> ids;
    // 20,000 embeddings become photos 1 to 2,000. The inner bound lets a last photo hold fewer
    // than 10 faces.
    for (size_t i = 0; i < embeddings.size(); i += 10, photo++) {
        FaceDetectionRows rows;
        for (size_t k = i; k < std::min(i + 10, embeddings.size()); k++) {
            auto row = FaceDetectionRow::create();
            row->embedding = embeddings[k];
            row->model_id = "model";
            rows.push_back(row);
        }
        table->replace_auto_for_photo(PhotoID(photo), rows);
        // The ids are read back from the table after the rows are stored. Callers index the result
        // by embedding position, so it has to keep the order of the input.
        for (const auto &row : table->get_for_photo(PhotoID(photo)))
            ids.push_back(row->id);
    }
    DatabaseTable::commit_transaction();
    return ids;
}

// Opens the temporary catalogue on first use, then clears the face data. Call it before store(),
// which numbers its photos from 1 each time.
void reset() {
    if (benchsupport::catalogue_dir.empty())
        benchsupport::open_temporary_catalogue();
    FaceDetectionTable::get_instance()->remove_all_face_data();
}

void BM_PeopleClusteringCompute(benchmark::State &state) {
    reset();
    std::mt19937 rng(11);
    const auto identity = centres(200, rng);
    std::vector<std::vector<double>> embeddings;
    // The faces of one person are stored side by side; the assignment loop below depends on this
    // layout.
    for (size_t p = 0; p < 200; p++)
        for (int k = 0; k < 90; k++)
            embeddings.push_back(near(identity[p], rng));
    // The candidates follow at positions 18,000 to 19,999, ten near each identity.
    for (int k = 0; k < 2000; k++)
        embeddings.push_back(near(identity[static_cast<size_t>(k) % 200], rng));
    const std::vector<int64_t> ids = store(embeddings);
    DatabaseTable::begin_transaction();
    for (size_t p = 0; p < 200; p++) {
        const int64_t person = PersonTable::get_instance()->create_person("Person " + std::to_string(p));
        // Face 5 of person 2 is ids[185]. The last index used is 199 * 90 + 89 = 17,999, so the
        // candidates after it get no person here.
        for (size_t k = 0; k < 90; k++)
            FaceDetectionTable::get_instance()->set_person(ids[p * 90 + k], person, FaceState::AUTO);
    }
    DatabaseTable::commit_transaction();

    size_t sink = 0;
    // Computes the plan without applying it, so the candidates are not assigned between rounds by
    // this code.
    auto ours = [&] {
        return benchsupport::seconds_of([&] { sink += PeopleClustering::compute()->assignments.size(); });
    };
    auto reference = [&] {
        return benchsupport::seconds_of([&] {
            // The reads are inside the timed part, so the reference bears the same table cost as
            // the clustering.
            FaceDetectionRows rows = FaceDetectionTable::get_instance()->get_all();
            PersonRows people = PersonTable::get_instance()->get_people(true);
            FaceConstraintRows links = FaceConstraintTable::get_instance()->get_all();
            std::unordered_map<int64_t, FaceDetectionRows> by_person;
            FaceDetectionRows candidates;
            for (const auto &row : rows) {
                row->embedding = unit(row->embedding);
                // A negative person id marks a face without a person, which makes it a candidate.
                if (row->person_id >= 0)
                    by_person[row->person_id].push_back(row);
                else
                    candidates.push_back(row);
            }
            std::vector<std::vector<double>> centroids;
            // Each centroid is made once, before the candidate loop. A person without rows gets an
            // empty list from the map.
            for (const auto &person : people)
                centroids.push_back(PeopleClustering::centroid_for(by_person[person->id]));
            // 2,000 candidates against 200 centroids is 400,000 dot products of 512 values. The
            // vectors have length 1, so a dot product is a cosine, and the start value -2 lies
            // below any of them.
            for (const auto &candidate : candidates) {
                double best = -2.0;
                for (const auto &centroid : centroids)
                    best = std::max(best, PeopleClustering::dot(candidate->embedding, centroid));
                // Adds 1 for a match: about 0.8 to the candidate's own centroid passes, while
                // values near 0 to unrelated ones do not. Adding to `sink` keeps the loop from
                // being optimised away.
                sink += best > 0.45;
            }
            sink += links.size();
        });
    };
    benchsupport::report_best_ratio(state, ours, reference,
                                    "reference: the same reads and each candidate against centroids made once");
    benchmark::DoNotOptimize(sink);
}

// No face is given a person here, so all of them are leftovers for the greedy pass. The best of
// three computes is divided by their number: 2 s for 10,000 is 200 microseconds each.
double greedy_seconds_per_leftover(size_t leftovers) {
    reset();
    std::mt19937 rng(5);
    const auto identity = centres(50, rng);
    std::vector<std::vector<double>> embeddings;
    for (size_t k = 0; k < leftovers; k++)
        embeddings.push_back(near(identity[k % 50], rng));
    store(embeddings);
    double best = 1e30;
    for (int round = 0; round < 3; round++)
        best = std::min(best, benchsupport::seconds_of([] { benchmark::DoNotOptimize(PeopleClustering::compute()); }));
    return best / static_cast<double>(leftovers);
}

void BM_PeopleClusteringGreedy(benchmark::State &state) {
    double small = 1e30, large = 1e30;
    for (auto _ : state) {
        small = std::min(small, greedy_seconds_per_leftover(1000));
        large = std::min(large, greedy_seconds_per_leftover(10000));
    }
    state.counters["us_per_leftover_1k"] = small * 1e6;
    state.counters["us_per_leftover_10k"] = large * 1e6;
    // Near 1 when the cost per leftover is constant, near 10 when each leftover is compared with
    // all the others.
    state.counters["growth"] = large / small;
}

void BM_PeopleClusteringApply(benchmark::State &state) {
    double best = 1e30;
    for (auto _ : state) {
        // Applying a plan changes the catalogue, so each iteration stores new unassigned faces,
        // outside the timed part.
        reset();
        std::mt19937 rng(3);
        const auto identity = centres(1, rng);
        std::vector<std::vector<double>> embeddings;
        for (int k = 0; k < 5000; k++)
            embeddings.push_back(near(identity[0], rng));
        const std::vector<int64_t> ids = store(embeddings);
        PeopleClusteringPlan plan;
        const int64_t person = PersonTable::get_instance()->create_person("Person");
        // The plan is built by hand, one person taking all 5,000 faces, so the time holds no
        // clustering work.
        plan.assignments.emplace_back(person).face_ids = ids;
        best = std::min(best, benchsupport::seconds_of([&] { PeopleClustering::apply(plan); }));
    }
    state.counters["apply_5000_ms"] = best * 1e3;
}

} // namespace

BENCHMARK(BM_PeopleClusteringCompute)->Iterations(3)->Unit(benchmark::kMillisecond);
// The iteration counts are fixed because the greedy and apply loops rebuild their data in each
// iteration. The counters hold the measured figures; the library's own time includes that set-up.
BENCHMARK(BM_PeopleClusteringGreedy)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeopleClusteringApply)->Iterations(2)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    return benchsupport::run_catalogue_benchmarks(argc, argv);
}
