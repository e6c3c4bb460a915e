#include "analysis/FaceClusterer.h"

#include <glib.h>
#include <glibmm/main.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "Config.h"
#include "Debug.h"
#include "analysis/Analysis.h"
#include "threads/BackgroundJob.h"
#include "threads/Semaphore.h"
#include "threads/Workers.h"

static constexpr const char LOG_PREFIX[] = "FaceClusterer";

namespace {

using Write = AnalysisFaceClusterer::Write;
using Writes = AnalysisFaceClusterer::Writes;

// ---- Scoring ----

// The scoring loop in the processor's widest vectors where it has them. Not under
// ThreadSanitizer: the clones' resolver runs while the loader relocates the
// library, before the sanitizer's runtime is set up, and its instrumented entry
// crashes there.
#if defined(__SANITIZE_THREAD__)
#define ORV_VECTOR_CLONES
#else
#define ORV_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// Four doubles, one per centroid of a block.
typedef double Lanes __attribute__((vector_size(4 * sizeof(double))));
constexpr size_t LANES = 4;

// The dot products of x with every centroid of `block_count` blocks of LANES
// centroids (block b at blocks + b * dim * LANES, element k of its centroid l at
// k * LANES + l) into out[0 .. block_count * LANES). Each lane adds its centroid's
// products one element after the other from 0, as the plain loop does, and the
// file is compiled without fused multiply-adds, so every sum is the plain one.
ORV_VECTOR_CLONES void dot_blocks(const double *blocks, size_t block_count, size_t dim, const double *x, double *out) {
    const size_t stride = dim * LANES;
    size_t b = 0;
    // Four blocks at a time keep four sums in flight.
    for (; b + 4 <= block_count; b += 4) {
        const double *p = blocks + b * stride;
        Lanes s0 = {0, 0, 0, 0}, s1 = s0, s2 = s0, s3 = s0;
        for (size_t k = 0; k < dim; k++) {
            const Lanes e = {x[k], x[k], x[k], x[k]};
            Lanes c0, c1, c2, c3;
            std::memcpy(&c0, p + k * LANES, sizeof c0);
            std::memcpy(&c1, p + stride + k * LANES, sizeof c1);
            std::memcpy(&c2, p + 2 * stride + k * LANES, sizeof c2);
            std::memcpy(&c3, p + 3 * stride + k * LANES, sizeof c3);
            s0 += c0 * e;
            s1 += c1 * e;
            s2 += c2 * e;
            s3 += c3 * e;
        }
        std::memcpy(out + b * LANES, &s0, sizeof s0);
        std::memcpy(out + (b + 1) * LANES, &s1, sizeof s1);
        std::memcpy(out + (b + 2) * LANES, &s2, sizeof s2);
        std::memcpy(out + (b + 3) * LANES, &s3, sizeof s3);
    }
    for (; b < block_count; b++) {
        const double *p = blocks + b * stride;
        Lanes s = {0, 0, 0, 0};
        for (size_t k = 0; k < dim; k++) {
            const Lanes e = {x[k], x[k], x[k], x[k]};
            Lanes c;
            std::memcpy(&c, p + k * LANES, sizeof c);
            s += c * e;
        }
        std::memcpy(out + b * LANES, &s, sizeof s);
    }
}

// Σ v[k]², summed in element order as the cosine sums it.
double sum_of_squares(const std::vector<double> &v) {
    double sum = 0;
    for (double x : v)
        sum += x * x;
    return sum;
}

// The centroids of one length, in the order they were added, laid out for
// dot_blocks, with each centroid's sum of squares kept beside it.
class CentroidBank {
public:
    explicit CentroidBank(size_t dim) : dim_(dim) {}

    size_t size() const { return squares_.size(); }

    // Appends the centroid (of the bank's length); returns its place.
    size_t add(const std::vector<double> &centroid) {
        const size_t place = squares_.size();
        if (place % LANES == 0)
            blocks_.resize(blocks_.size() + dim_ * LANES, 0.0);
        squares_.push_back(0);
        set(place, centroid);
        return place;
    }

    void set(size_t place, const std::vector<double> &centroid) {
        double *lane = blocks_.data() + place / LANES * dim_ * LANES + place % LANES;
        for (size_t k = 0; k < dim_; k++)
            lane[k * LANES] = centroid[k];
        squares_[place] = sum_of_squares(centroid);
    }

    // The cosine of the embedding (of the bank's length, with the sum of squares
    // given) to every centroid, into scores[0 .. size()), each as
    // PersonTable::cosine computes it.
    void score(const std::vector<double> &embedding, double embedding_squares, std::vector<double> &scores) const {
        const size_t blocks = (size() + LANES - 1) / LANES;
        scores.resize(blocks * LANES);
        dot_blocks(blocks_.data(), blocks, dim_, embedding.data(), scores.data());
        for (size_t i = 0; i < size(); i++) {
            const double aa = squares_[i];
            scores[i] =
                aa <= 0 || embedding_squares <= 0 ? -2.0 : scores[i] / (std::sqrt(aa) * std::sqrt(embedding_squares));
        }
    }

private:
    size_t dim_;
    std::vector<double> blocks_;
    std::vector<double> squares_;
};

// The centroids that faces are matched against (the persons, then the groups of
// leftovers), kept by length: only centroids exactly as long as an embedding are
// compared with it.
class Candidates {
public:
    // Appends a candidate; returns its index among all candidates.
    size_t add(const std::vector<double> &centroid) {
        const size_t index = places_.size();
        if (centroid.empty()) {
            // The cosine of an empty vector is -2.0: never a match.
            places_.push_back({0, 0});
            return index;
        }
        auto [it, made] = banks_.try_emplace(centroid.size(), centroid.size());
        Bank &bank = it->second;
        places_.push_back({centroid.size(), bank.centroids.add(centroid)});
        bank.indexes.push_back(index);
        return index;
    }

    // The candidate's centroid moved (keeping its length).
    void move(size_t index, const std::vector<double> &centroid) {
        const Place &place = places_[index];
        banks_.at(place.dim).centroids.set(place.slot, centroid);
    }

    // The most similar candidate of the embedding's length, the earliest on equal
    // scores; none (-1) and -2.0 when no candidate compares.
    size_t best(const std::vector<double> &embedding, double &best_score) {
        best_score = -2.0;
        size_t best = static_cast<size_t>(-1);
        auto it = embedding.empty() ? banks_.end() : banks_.find(embedding.size());
        if (it == banks_.end())
            return best;
        const Bank &bank = it->second;
        bank.centroids.score(embedding, sum_of_squares(embedding), scores_);
        for (size_t i = 0; i < bank.indexes.size(); i++) {
            if (scores_[i] > best_score) {
                best = bank.indexes[i];
                best_score = scores_[i];
            }
        }
        return best;
    }

private:
    struct Bank {
        explicit Bank(size_t dim) : centroids(dim) {}
        CentroidBank centroids;
        // Each centroid's index among all candidates, in the bank's order.
        std::vector<size_t> indexes;
    };
    struct Place {
        size_t dim;
        size_t slot;
    };
    std::map<size_t, Bank> banks_;
    std::vector<Place> places_;
    std::vector<double> scores_;
};

// new[k] = count × centroid[k] + embedding[k] for k below the embedding's length
// (missing centroid values count as 0), normalised: a centroid that takes one
// more member.
std::vector<double> moved_centroid(const std::vector<double> &centroid, double count,
                                   const std::vector<double> &embedding) {
    std::vector<double> moved(embedding.size());
    for (size_t k = 0; k < moved.size(); k++)
        moved[k] = count * (k < centroid.size() ? centroid[k] : 0.0) + embedding[k];
    return PersonTable::l2_normalise(moved);
}

Write face_write(Write::Kind kind, const std::shared_ptr<FaceRow> &face, int64_t person_id = -1, double score = 0) {
    Write write;
    write.kind = kind;
    write.face = face;
    write.person_id = person_id;
    write.score = score;
    return write;
}

// A group of leftover faces being formed: its normalised centroid and its faces
// in joining order.
struct CandidateCluster {
    std::vector<double> centroid;
    FaceRows faces;
};

// Hands the writes on in batches when a receiver is given.
class WriteSink {
public:
    explicit WriteSink(const std::function<void(Writes &&)> &on_writes) : on_writes_(on_writes) {}

    void add(Write &&write) {
        writes_.push_back(std::move(write));
        if (on_writes_ && writes_.size() >= BATCH)
            flush();
    }
    void flush() {
        if (on_writes_ && !writes_.empty()) {
            on_writes_(std::move(writes_));
            writes_.clear();
        }
    }
    Writes take() {
        flush();
        return std::move(writes_);
    }

private:
    static constexpr size_t BATCH = 256;
    const std::function<void(Writes &&)> &on_writes_;
    Writes writes_;
};

AnalysisFaceClusterer::Settings read_settings() {
    Config *config = Config::get_instance();
    AnalysisFaceClusterer::Settings settings;
    settings.cluster_threshold =
        std::clamp(config->get_plugin_double(analysis::CONFIG_DOMAIN, AnalysisFaceClusterer::PLUGGABLE_ID,
                                             AnalysisFaceClusterer::CLUSTER_THRESHOLD_KEY,
                                             AnalysisFaceClusterer::DEFAULT_CLUSTER_THRESHOLD),
                   0.0, 1.0);
    settings.suggestion_threshold =
        std::clamp(config->get_plugin_double(analysis::CONFIG_DOMAIN, AnalysisFaceClusterer::PLUGGABLE_ID,
                                             AnalysisFaceClusterer::SUGGESTION_THRESHOLD_KEY,
                                             AnalysisFaceClusterer::DEFAULT_SUGGESTION_THRESHOLD),
                   0.0, settings.cluster_threshold);
    settings.min_cluster_size =
        std::clamp(config->get_plugin_int(analysis::CONFIG_DOMAIN, AnalysisFaceClusterer::PLUGGABLE_ID,
                                          AnalysisFaceClusterer::MIN_CLUSTER_SIZE_KEY,
                                          AnalysisFaceClusterer::DEFAULT_MIN_CLUSTER_SIZE),
                   1, 10);
    return settings;
}

// ---- Writing ----

// Makes a run's writes one at a time, remembering the person that the last
// group write made.
class WriteApplier {
public:
    // Raises DatabaseError. True when the write gave a face to a person or made a
    // person.
    bool apply(const Write &write) {
        FaceTable *faces = FaceTable::get_instance();
        PersonTable *persons = PersonTable::get_instance();
        switch (write.kind) {
        case Write::Kind::JOIN:
            // A person that went since the run read or made it (deleted, merged
            // away) takes no more faces: they would point at no person.
            if (!(write.centroid_step
                      ? persons->add_existing_face(write.person_id, write.face->embedding, *write.centroid_step)
                      : persons->add_existing_face(write.person_id, write.face->embedding)))
                return false;
            faces->assign_person(write.face->id, write.person_id, false);
            return true;
        case Write::Kind::SUGGEST:
            faces->set_suggestion(write.face->id, write.person_id, write.score);
            return false;
        case Write::Kind::CREATE_GROUP:
            group_person = persons->create_group(std::nullopt, write.centroid, write.face_count);
            return true;
        case Write::Kind::ASSIGN_TO_GROUP:
            if (group_person < 0 || !persons->has_person(group_person))
                return false;
            faces->assign_person(write.face->id, group_person, false);
            return true;
        }
        return false;
    }

    // The person of the group being written, -1 for none.
    int64_t group_person = -1;
};

// ---- The background run ----

// Passes a run's writes from the worker to the main loop.
struct Exchange {
    std::mutex mutex;
    Writes writes;
    std::optional<DatabaseError> error;
};

// Works out on the worker what the persons' stored centroids become as faces
// join them, so that the main loop only has to check that each person still
// stands as expected before it stores the next centroid.
class CentroidSteps {
public:
    explicit CentroidSteps(const PersonRows &persons) {
        for (const auto &person : persons)
            read_.emplace(person->id, person);
    }

    void add_to(Write &write) {
        auto it = stored_.find(write.person_id);
        if (it == stored_.end()) {
            auto read = read_.find(write.person_id);
            if (read == read_.end())
                return;
            // The text a centroid is stored as reads back as the same text.
            const PersonRow &person = *read->second;
            it = stored_
                     .emplace(write.person_id,
                              Stored{FaceTable::encode_embedding(person.centroid), person.face_count, person.centroid})
                     .first;
        }
        Stored &stored = it->second;
        PersonTable::CentroidStep step;
        step.expected_text = stored.text;
        step.expected_count = stored.face_count;
        step.text = FaceTable::encode_embedding(
            PersonTable::centroid_with_face(stored.centroid, stored.face_count, write.face->embedding),
            &stored.centroid);
        stored.text = step.text;
        stored.face_count += 1;
        write.centroid_step = std::move(step);
    }

private:
    struct Stored {
        std::string text;
        int32_t face_count;
        std::vector<double> centroid;
    };
    std::unordered_map<int64_t, std::shared_ptr<PersonRow>> read_;
    std::unordered_map<int64_t, Stored> stored_;
};

class ReclusterJob : public BackgroundJob {
public:
    ReclusterJob(std::shared_ptr<Exchange> exchange, Callback completed, Callback cancelled)
        : BackgroundJob(nullptr, std::move(completed), Gio::Cancellable::create(), std::move(cancelled)),
          exchange_(std::move(exchange)) {}

    std::shared_ptr<Exchange> exchange() const { return exchange_; }

    // Reads the faces and persons and scores them, posting the writes to the main
    // loop as they are decided.
    void execute() override;
    BackgroundJobJobPriority get_priority() const override { return BackgroundJobJobPriority::LOW; }

private:
    std::shared_ptr<Exchange> exchange_;
};

// The run going, on the main thread.
struct BackgroundRun {
    std::shared_ptr<Exchange> exchange;
    std::shared_ptr<ReclusterJob> job;
    AnalysisFaceClusterer::DoneCallback done;
    // The writes taken from the exchange and not made yet, in order.
    std::deque<Write> writes;
    WriteApplier applier;
    AnalysisFaceClusterer::Outcome outcome;
    // The worker has finished (or given up after a cancel).
    bool scoring_done = false;
    // A write failed: the run ends as soon as the worker has stopped.
    bool failed = false;
    // After SQLite gave up a slice's transaction, every write is made on its own.
    bool one_by_one = false;
    sigc::connection slices;
    // The slices' commits leave the write-ahead log's checkpoints to another
    // thread while the run lasts.
    std::shared_ptr<void> background_checkpoints;
};

std::shared_ptr<BackgroundRun> &current_run() {
    static auto *run = new std::shared_ptr<BackgroundRun>();
    return *run;
}

Workers &workers() {
    static std::shared_ptr<Workers> *pool = new std::shared_ptr<Workers>(Workers::create(1, false));
    return **pool;
}

// The main-loop time one slice of writes may take.
constexpr auto SLICE = std::chrono::milliseconds(10);

void arm_slices(const std::shared_ptr<BackgroundRun> &run);

// Ends the run: it is no longer current when done is called, so that done may
// start the next one.
void finish(const std::shared_ptr<BackgroundRun> &run) {
    if (current_run() == run)
        current_run().reset();
    run->slices.disconnect();
    run->job.reset();
    run->background_checkpoints.reset();
    if (run->done)
        run->done(run->outcome);
}

void take_exchanged(BackgroundRun &run) {
    std::lock_guard<std::mutex> lock(run.exchange->mutex);
    for (Write &write : run.exchange->writes)
        run.writes.push_back(std::move(write));
    run.exchange->writes.clear();
    if (run.exchange->error && !run.outcome.error)
        run.outcome.error = run.exchange->error;
}

// Makes the writes waiting, in one transaction, until the slice's time is up.
// A failed write ends the run; the writes before it stay.
void apply_slice(BackgroundRun &run) {
    const auto deadline = std::chrono::steady_clock::now() + SLICE;
    const int64_t group_at_start = run.applier.group_person;
    size_t made = 0;
    bool changed = false;
    auto writes = [&] {
        do {
            changed |= run.applier.apply(run.writes[made]);
            made++;
        } while (made < run.writes.size() && std::chrono::steady_clock::now() < deadline);
    };
    std::optional<DatabaseError> failure;
    try {
        if (run.one_by_one) {
            writes();
        } else {
            DatabaseTable::write_as_one(writes, [&] {
                // SQLite gave up the slice's transaction: this slice is written
                // again, and so is every later one, each write on its own.
                run.one_by_one = true;
                run.applier.group_person = group_at_start;
                made = 0;
                changed = false;
            });
        }
    } catch (const DatabaseError &err) {
        failure = err;
    }
    run.writes.erase(run.writes.begin(), run.writes.begin() + static_cast<std::ptrdiff_t>(made));
    run.outcome.persons_changed |= changed;
    if (failure) {
        run.outcome.error = std::move(failure);
        run.failed = true;
        run.writes.clear();
        if (run.job)
            run.job->cancel();
    }
}

// One main-loop step of the run: writes while there are some; the run ends when
// the worker is done and nothing is left to write.
bool on_slice(const std::shared_ptr<BackgroundRun> &run) {
    if (current_run() != run)
        return false;
    take_exchanged(*run);
    if (!run->failed && run->outcome.error) {
        // The reads failed: nothing was decided.
        run->failed = true;
        run->writes.clear();
    }
    if (!run->writes.empty() && !run->failed)
        apply_slice(*run);
    if (!run->writes.empty() && !run->failed)
        return true;
    if (run->scoring_done) {
        finish(run);
        return false;
    }
    // Waiting for the worker's next writes, or for it to stop.
    run->slices.disconnect();
    return false;
}

void arm_slices(const std::shared_ptr<BackgroundRun> &run) {
    if (run->slices.connected())
        return;
    std::weak_ptr<BackgroundRun> weak = run;
    run->slices = Glib::signal_idle().connect(
        [weak]() {
            std::shared_ptr<BackgroundRun> run = weak.lock();
            return run && on_slice(run);
        },
        G_PRIORITY_DEFAULT_IDLE);
}

// The current run, when it is the one that exchanges through exchange.
std::shared_ptr<BackgroundRun> run_of(const std::shared_ptr<Exchange> &exchange) {
    std::shared_ptr<BackgroundRun> run = current_run();
    return run && run->exchange == exchange ? run : nullptr;
}

void on_scoring_done(const std::shared_ptr<BackgroundJob> &job) {
    if (std::shared_ptr<BackgroundRun> run = run_of(static_cast<ReclusterJob &>(*job).exchange())) {
        run->scoring_done = true;
        arm_slices(run);
    }
}

// A second thread of the run, for the part of its work that only follows the
// scoring: it takes the scoring's batches of writes in order, works out the
// centroid steps of their joins and hands them to the main loop. It lives within
// the job that starts it.
class StepStage {
public:
    explicit StepStage(std::function<void(Writes &&)> process) : process_(std::move(process)) {
        thread_ = std::thread([this] { run(); });
    }
    ~StepStage() { finish(); }
    StepStage(const StepStage &) = delete;
    StepStage &operator=(const StepStage &) = delete;

    void push(Writes &&writes) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            batches_.push_back(std::move(writes));
        }
        ready_.notify_one();
    }

    // Returns once every batch pushed has been handed on.
    void finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        ready_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }

private:
    void run() noexcept {
        ORV_GUARDED_VOID({
            for (;;) {
                Writes writes;
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    ready_.wait(lock, [this] { return closed_ || !batches_.empty(); });
                    if (batches_.empty())
                        return;
                    writes = std::move(batches_.front());
                    batches_.pop_front();
                }
                process_(std::move(writes));
            }
        });
    }

    std::function<void(Writes &&)> process_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Writes> batches_;
    bool closed_ = false;
    std::thread thread_;
};

void ReclusterJob::execute() {
    if (is_cancelled())
        return;
    const std::shared_ptr<Exchange> exchange = exchange_;
    try {
        // The rows come without their embeddings, which are decoded as the
        // scoring reaches each face: the first writes reach the main loop
        // without waiting for every face's text to be read as numbers.
        std::vector<std::string> embedding_texts;
        const FaceRows faces = FaceTable::get_instance()->get_unassigned_or_throw(embedding_texts);
        if (faces.empty())
            return;
        const AnalysisFaceClusterer::Settings settings = read_settings();
        const PersonRows persons = PersonTable::get_instance()->get_all_or_throw(true);
        CentroidSteps steps(persons);
        StepStage stage([this, exchange, &steps](Writes &&writes) {
            if (is_cancelled())
                return;
            for (Write &write : writes) {
                if (write.kind == Write::Kind::JOIN)
                    steps.add_to(write);
            }
            {
                std::lock_guard<std::mutex> lock(exchange->mutex);
                for (Write &write : writes)
                    exchange->writes.push_back(std::move(write));
            }
            notify([exchange](const std::shared_ptr<BackgroundJob> &, const std::shared_ptr<NotificationObject> &) {
                if (std::shared_ptr<BackgroundRun> run = run_of(exchange))
                    arm_slices(run);
            });
        });
        AnalysisFaceClusterer::plan(
            faces, persons, settings, [this] { return is_cancelled(); },
            [&stage](Writes &&writes) { stage.push(std::move(writes)); },
            [&faces, &embedding_texts](size_t i) {
                faces[i]->embedding = FaceTable::decode_embedding(embedding_texts[i]);
                std::string().swap(embedding_texts[i]);
            });
        stage.finish();
    } catch (const DatabaseError &err) {
        std::lock_guard<std::mutex> lock(exchange->mutex);
        exchange->error = err;
    }
}

} // namespace

std::shared_ptr<AnalysisFaceClusterer> AnalysisFaceClusterer::create() {
    return std::shared_ptr<AnalysisFaceClusterer>(new AnalysisFaceClusterer());
}

AnalysisFaceClusterer::Writes AnalysisFaceClusterer::plan(const FaceRows &faces, const PersonRows &persons,
                                                          const Settings &settings,
                                                          const std::function<bool()> &should_stop,
                                                          const std::function<void(Writes &&)> &on_writes,
                                                          const std::function<void(size_t)> &prepare_face) {
    WriteSink sink(on_writes);
    const double c = settings.cluster_threshold;
    const double s = settings.suggestion_threshold;

    // Matching against the persons, in the order they were read; a face that joins
    // one moves its centroid for the faces after it.
    struct Member {
        int64_t id;
        int32_t face_count;
        std::vector<double> centroid;
    };
    std::vector<Member> members;
    Candidates person_candidates;
    members.reserve(persons.size());
    for (const auto &person : persons) {
        members.push_back({person->id, person->face_count, person->centroid});
        person_candidates.add(person->centroid);
    }

    FaceRows leftovers;
    for (size_t i = 0; i < faces.size(); i++) {
        if (should_stop && should_stop())
            return sink.take();
        if (prepare_face)
            prepare_face(i);
        const std::shared_ptr<FaceRow> &face = faces[i];
        double score = -2.0;
        const size_t best = person_candidates.best(face->embedding, score);
        if (best == static_cast<size_t>(-1)) {
            leftovers.push_back(face);
            continue;
        }
        Member &person = members[best];
        if (score >= c) {
            sink.add(face_write(Write::Kind::JOIN, face, person.id));
            person.centroid = moved_centroid(person.centroid, person.face_count, face->embedding);
            person.face_count += 1;
            person_candidates.move(best, person.centroid);
        } else {
            if (score >= s)
                sink.add(face_write(Write::Kind::SUGGEST, face, person.id, score));
            leftovers.push_back(face);
        }
    }
    sink.flush();

    // Grouping the leftovers in one greedy pass, groups in creation order.
    std::vector<CandidateCluster> clusters;
    Candidates cluster_candidates;
    for (const auto &face : leftovers) {
        if (should_stop && should_stop())
            return sink.take();
        double score = -2.0;
        const size_t best = cluster_candidates.best(face->embedding, score);
        if (best != static_cast<size_t>(-1) && score >= c) {
            CandidateCluster &cluster = clusters[best];
            cluster.centroid =
                moved_centroid(cluster.centroid, static_cast<double>(cluster.faces.size()), face->embedding);
            cluster.faces.push_back(face);
            cluster_candidates.move(best, cluster.centroid);
        } else {
            clusters.push_back({PersonTable::l2_normalise(face->embedding), {face}});
            cluster_candidates.add(clusters.back().centroid);
        }
    }

    // Every group large enough becomes a person.
    for (CandidateCluster &cluster : clusters) {
        if (cluster.faces.size() < static_cast<size_t>(settings.min_cluster_size))
            continue;
        Write create;
        create.kind = Write::Kind::CREATE_GROUP;
        create.centroid = std::move(cluster.centroid);
        create.face_count = static_cast<int32_t>(cluster.faces.size());
        sink.add(std::move(create));
        for (const auto &face : cluster.faces)
            sink.add(face_write(Write::Kind::ASSIGN_TO_GROUP, face));
    }
    return sink.take();
}

void AnalysisFaceClusterer::recluster() {
    const FaceRows faces = FaceTable::get_instance()->get_unassigned_or_throw();
    if (faces.empty())
        return;
    const Settings settings = read_settings();
    const PersonRows persons = PersonTable::get_instance()->get_all_or_throw(true);
    WriteApplier applier;
    for (const Write &write : plan(faces, persons, settings))
        applier.apply(write);
}

bool AnalysisFaceClusterer::start_background_recluster(DoneCallback done) {
    if (current_run())
        return false;
    // Made here, on the main thread, before the worker reads through them.
    FaceTable::get_instance();
    PersonTable::get_instance();
    auto run = std::make_shared<BackgroundRun>();
    run->exchange = std::make_shared<Exchange>();
    run->done = std::move(done);
    run->job = std::make_shared<ReclusterJob>(run->exchange, on_scoring_done, on_scoring_done);
    run->job->set_completion_semaphore(Semaphore::create());
    run->background_checkpoints = DatabaseTable::checkpoint_in_background();
    current_run() = run;
    workers().enqueue(run->job);
    return true;
}

bool AnalysisFaceClusterer::is_background_recluster_running() {
    return current_run() != nullptr;
}

void AnalysisFaceClusterer::cancel_background_recluster() {
    std::shared_ptr<BackgroundRun> run = std::move(current_run());
    current_run().reset();
    if (!run)
        return;
    run->slices.disconnect();
    run->background_checkpoints.reset();
    if (run->job) {
        run->job->cancel();
        run->job->wait_for_completion();
    }
}
