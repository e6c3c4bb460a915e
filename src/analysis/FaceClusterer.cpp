#include "analysis/FaceClusterer.h"

#include <glib.h>
#include <glibmm/main.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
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
#include "util/CentroidScores.h"

static constexpr const char LOG_PREFIX[] = "FaceClusterer";

namespace {

using Write = AnalysisFaceClusterer::Write;
using Writes = AnalysisFaceClusterer::Writes;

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

// The persons whose stored centroid and live face count stand as the run's own
// writes left them, with nothing else written to the catalogue since: the next
// face to join one of them stores its step's centroid without the read that
// checks the person first, which could only find what the step expects. That
// nothing else wrote is known from the connection's count of changed rows, which
// counts every insert, update and delete on it, by any thread, triggers included:
// it must stand where the run's last write left it, and each of the run's writes
// must account for the whole of its change (no trigger, no other thread). What it
// does not count is read once per slice, in the slice's transaction: the
// catalogue's data_version (another connection committed) and schema_version (a
// table made again); and the connection must be the same one. A slice written
// again after SQLite gave up its transaction, or written inside someone else's
// transaction, forgets everything, and so does every write written on its own.
class OwnCentroids {
public:
    // Before the slice's first write; in_own_transaction when the slice's writes
    // run in a transaction of the slice's own.
    void begin_slice(bool in_own_transaction) {
        in_own_transaction_ = in_own_transaction;
        versions_read_ = false;
        if (!in_own_transaction)
            known_.clear();
    }

    // Whether the join's step may be stored without the check, at the join's
    // start.
    bool knows(const Write &write) {
        if (!in_own_transaction_ || !write.centroid_step || known_.empty())
            return false;
        if (DatabaseTable::get_connection_serial() != connection_ ||
            sqlite3_total_changes64(DatabaseTable::db) != total_ || !versions_hold()) {
            known_.clear();
            return false;
        }
        auto it = known_.find(write.person_id);
        return it != known_.end() && it->second.face_count == write.centroid_step->expected_count &&
               it->second.text == write.centroid_step->expected_text;
    }

    // After each write, with what its statements changed: a join that found its
    // person as its step expected (or knew it did), stored the step's text and
    // assigned its face leaves the person known, when nothing but the write's own
    // statements changed a row meanwhile.
    void written(const Write &write, const OwnChanges &changes, bool as_worked_out) {
        if (!in_own_transaction_)
            return;
        const bool alone = changes.alone() && DatabaseTable::get_connection_serial() == connection_ &&
                           (known_.empty() || changes.start() == total_);
        if (!alone) {
            known_.clear();
            connection_ = DatabaseTable::get_connection_serial();
        }
        if (write.kind == Write::Kind::JOIN) {
            known_.erase(write.person_id);
            // Two rows changed: the person's and the face's.
            if (alone && as_worked_out && changes.own() == 2 && versions_hold())
                known_[write.person_id] = {write.centroid_step->expected_count + 1, write.centroid_step->text};
        }
        total_ = changes.total();
    }

private:
    struct Versions {
        int64_t data = 0;
        int64_t schema = 0;
        bool operator==(const Versions &) const = default;
    };

    // Whether the versions stand as they did for what is known, read once per
    // slice in its transaction; false forgets what is known, and, when they
    // could be read, starts again from them.
    bool versions_hold() {
        if (versions_read_)
            return true;
        Versions now;
        if (!DatabaseTable::read_outside_versions(now.data, now.schema)) {
            known_.clear();
            return false;
        }
        versions_read_ = true;
        if (now == versions_)
            return true;
        versions_ = now;
        const bool held = known_.empty();
        known_.clear();
        return held;
    }

    struct Known {
        int32_t face_count;
        std::string text;
    };
    std::unordered_map<int64_t, Known> known_;
    uint64_t connection_ = 0;
    int64_t total_ = 0;
    Versions versions_;
    bool versions_read_ = false;
    bool in_own_transaction_ = false;
};

// Makes a run's writes one at a time, remembering the person that the last
// group write made.
class WriteApplier {
public:
    // Raises DatabaseError. True when the write gave a face to a person or made a
    // person.
    bool apply(const Write &write) {
        if (!own)
            return apply_write(write);
        OwnChanges changes;
        as_worked_out = false;
        const bool made = apply_write(write);
        own->written(write, changes, as_worked_out);
        return made;
    }

    // The person of the group being written, -1 for none.
    int64_t group_person = -1;
    // What the background run knows of the persons' stored centroids; none for
    // a run on one thread.
    OwnCentroids *own = nullptr;

private:
    bool apply_write(const Write &write) {
        FaceTable *faces = FaceTable::get_instance();
        PersonTable *persons = PersonTable::get_instance();
        switch (write.kind) {
        case Write::Kind::JOIN:
            // A person that went since the run read or made it (deleted, merged
            // away) takes no more faces: they would point at no person.
            if (write.centroid_step) {
                const PersonTable::StepTaken taken = persons->add_existing_face(
                    write.person_id, write.face->embedding, *write.centroid_step, own && own->knows(write));
                if (taken == PersonTable::StepTaken::NO_PERSON)
                    return false;
                as_worked_out = taken == PersonTable::StepTaken::AS_WORKED_OUT;
            } else if (!persons->add_existing_face(write.person_id, write.face->embedding)) {
                return false;
            }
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

    // The last join stored its step's text.
    bool as_worked_out = false;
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
    OwnCentroids own;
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
    // And the connection's page cache holds a slice's changed pages with the
    // persons' hot ones while the run lasts.
    std::shared_ptr<void> page_cache;
};

std::shared_ptr<BackgroundRun> &current_run() {
    static auto *run = new std::shared_ptr<BackgroundRun>();
    return *run;
}

Workers &workers() {
    static std::shared_ptr<Workers> *pool = new std::shared_ptr<Workers>(Workers::create(1, false));
    return **pool;
}

// The page cache while a run lasts: a slice changes a page or two of every face
// it writes and of every person a face joins; with fewer pages than that, changed
// pages would go into the log before the commit, and again with it.
constexpr int RUN_PAGE_CACHE_KIB = 16 * 1024;

// The main-loop time one slice of writes may take. Each slice's commit writes
// every page it changed into the log, the persons' centroids among them however
// often they changed: a longer slice writes those pages less often, and its
// commit still leaves the main loop a turn well within a tenth of a second.
constexpr auto SLICE = std::chrono::milliseconds(20);

void arm_slices(const std::shared_ptr<BackgroundRun> &run);

// Ends the run: it is no longer current when done is called, so that done may
// start the next one.
void finish(const std::shared_ptr<BackgroundRun> &run) {
    if (current_run() == run)
        current_run().reset();
    run->slices.disconnect();
    run->job.reset();
    run->background_checkpoints.reset();
    run->page_cache.reset();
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
    // Outside a caller's transaction, the slice's transaction is its own.
    const bool own_transaction = !run.one_by_one && DatabaseTable::in_transaction() == 0;
    auto writes = [&] {
        run.own.begin_slice(own_transaction && !run.one_by_one);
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
    CentroidCandidates person_candidates;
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
    CentroidCandidates cluster_candidates;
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
    run->applier.own = &run->own;
    run->job = std::make_shared<ReclusterJob>(run->exchange, on_scoring_done, on_scoring_done);
    run->job->set_completion_semaphore(Semaphore::create());
    run->background_checkpoints = DatabaseTable::checkpoint_in_background();
    run->page_cache = DatabaseTable::hold_page_cache(RUN_PAGE_CACHE_KIB);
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
    run->page_cache.reset();
    if (run->job) {
        run->job->cancel();
        run->job->wait_for_completion();
    }
}
