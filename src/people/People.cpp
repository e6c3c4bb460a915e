/*
 * Drives face clustering as a loop between the main thread and a worker pool. schedule() queues a
 * job, the job computes a plan from the tables on the pool's thread, and on_completed() stores the
 * plan and announces it through the face indexer and the PeopleNotifier. That announcement also
 * reaches people::on_people_changed(), which refreshes the photos' people keywords. The
 * coordinator's three flags carry the state of the loop without a lock, so they must be touched on
 * the main thread alone.
 */
#include "people/People.h"

#include <giomm/themedicon.h>
#include <glib.h>

#include <cstdlib>
#include <cstring>

#include "Debug.h"
#include "PeopleNamesPreload.h"
#include "Photo.h"
#include "analysis/FaceIndexer.h"
#include "db/PersonTable.h"
#include "people/PeopleClustering.h"
#include "threads/BackgroundJob.h"
#include "threads/Workers.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "People";

// One clustering run: the plan is made on the pool's thread and applied on the
// main loop by the coordinator.
class PeopleClusteringJob : public BackgroundJob {
public:
    // Both callbacks fetch the coordinator through get_instance() instead of capturing it. The
    // completion callback casts the job it is handed back to this type to reach the plan.
    explicit PeopleClusteringJob(const std::shared_ptr<PeopleClusteringCoordinator> &owner)
        : BackgroundJob(
              owner,
              [](const std::shared_ptr<BackgroundJob> &job) {
                  auto &self = static_cast<PeopleClusteringJob &>(*job);
                  PeopleClusteringCoordinator::get_instance()->on_completed(self);
              },
              Gio::Cancellable::create(),
              [](const std::shared_ptr<BackgroundJob> &) {
                  PeopleClusteringCoordinator::get_instance()->on_cancelled();
              }) {}

    void execute() override {
        // A job cancelled before it starts leaves the plan null, and on_completed() does not store
        // anything for it.
        if (is_cancelled())
            return;
        try {
            plan = PeopleClustering::compute();
        } catch (const DatabaseError &err) {
            // The error ends here, on the pool's thread. The plan is left null, so the completion
            // still runs, stores nothing and can start a waiting follow-up run.
            LOG_WARNING("Unable to compute people clustering: %s", err.what().c_str());
            plan.reset();
        }
    }
    BackgroundJobJobPriority get_priority() const override { return BackgroundJobJobPriority::LOW; }

    std::unique_ptr<PeopleClusteringPlan> plan;
};

// ---- PeopleNotifier ----

PeopleNotifier *PeopleNotifier::get_instance() {
    static PeopleNotifier *instance = new PeopleNotifier();
    return instance;
}

// ---- PeopleClusteringCoordinator ----

PeopleClusteringCoordinator::PeopleClusteringCoordinator() : workers_(Workers::create(1, false)) {}

std::shared_ptr<PeopleClusteringCoordinator> PeopleClusteringCoordinator::get_instance() {
    // The lambda runs once, on the first call. It makes the shared owner that shared_from_this()
    // in schedule() relies on, and subscribes to the notifier; the pointer to that owner is never
    // freed, so the captured copy stays valid.
    static auto *instance = [] {
        auto *made = new std::shared_ptr<PeopleClusteringCoordinator>(new PeopleClusteringCoordinator());
        PeopleNotifier::get_instance()->signal_changed().connect([made] { (*made)->on_people_changed(); });
        return made;
    }();
    return *instance;
}

// Two flags fold many requests into one: the first sets running_, and those that arrive during the
// run just set pending_. Three requests during one run therefore lead to a single further run.
void PeopleClusteringCoordinator::schedule() {
    if (running_) {
        pending_ = true;
        return;
    }
    running_ = true;
    // Changes announced before this point are already in the tables that the new job will read, so
    // they do not count against its plan.
    changed_during_run_ = false;
    workers_->enqueue(std::make_shared<PeopleClusteringJob>(shared_from_this()));
}

// A change while no run is active needs no note, since the next run reads the tables afresh.
void PeopleClusteringCoordinator::on_people_changed() {
    if (running_)
        changed_during_run_ = true;
}

void PeopleClusteringCoordinator::on_completed(PeopleClusteringJob &job) {
    // Cleared first for two reasons: schedule() further down would otherwise just set pending_
    // again, and the changed signal emitted below would be taken for a user's change during a run.
    running_ = false;
    // A cancelled run stores nothing, but a request that came in meanwhile is still served.
    if (job.is_cancelled()) {
        people::log_debug_summary();
        if (pending_) {
            pending_ = false;
            schedule();
        }
        return;
    }
    if (changed_during_run_) {
        // The plan was made from a catalogue that the user has changed since:
        // nothing of it is stored, and a new run starts from the current state.
        changed_during_run_ = false;
        // Uses the same path as an ordinary request: the block at the end sees pending_ and starts
        // the new run.
        pending_ = true;
    } else if (job.plan && !job.plan->is_empty()) {
        bool stored = false;
        try {
            PeopleClustering::apply(*job.plan);
            stored = true;
        } catch (const DatabaseError &err) {
            LOG_WARNING("Unable to store people clustering: %s", err.what().c_str());
        }
        // Listeners are told only after the plan is stored, so they read the new state; a failed
        // store is logged and announces nothing.
        if (stored) {
            AnalysisFaceIndexer::get_instance()->signal_changed().emit();
            PeopleNotifier::get_instance()->signal_changed().emit();
        }
    }
    people::log_debug_summary();
    if (pending_) {
        // Cleared before the call, so that requests made during the new run are counted from zero.
        pending_ = false;
        schedule();
    }
}

// Clears both flags, so the next schedule() starts a run at once instead of waiting for a
// completion.
void PeopleClusteringCoordinator::on_cancelled() {
    running_ = false;
    pending_ = false;
}

// ---- The unit ----

namespace people {

namespace {

Glib::RefPtr<Gio::Icon> people_icon;
Glib::RefPtr<Gio::Icon> people_open_icon;
sigc::connection faces_finished_connection;
sigc::connection notifier_connection;
// Id of the queued start-up check, 0 when none is waiting.
guint startup_check_source = 0;

int run_startup_check(void *) {
    // The source is removed by the return value below, so its id is forgotten first; terminate()
    // would otherwise try to remove a source that no longer exists.
    startup_check_source = 0;
    ORV_GUARDED_VOID({
        log_debug_summary();
        if (!FaceDetectionTable::get_instance()->get_unassigned_auto().empty())
            PeopleClusteringCoordinator::get_instance()->schedule();
    });
    return G_SOURCE_REMOVE;
}

} // namespace

void init() {
    people_icon = Gio::ThemedIcon::create("system-users");
    people_open_icon = Gio::ThemedIcon::create("system-users");
    faces_finished_connection =
        AnalysisFaceIndexer::get_instance()->signal_finished().connect([](int) { on_face_indexing_finished(); });
    notifier_connection = PeopleNotifier::get_instance()->signal_changed().connect([] { on_people_changed(); });
    // The check waits for an idle main loop, so start-up does not wait for its queries. The test
    // keeps a second one from being queued while the first still waits.
    if (startup_check_source == 0)
        startup_check_source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_startup_check, nullptr, nullptr);
}

void terminate() {
    faces_finished_connection.disconnect();
    notifier_connection.disconnect();
    // A check not yet run would read a catalogue that may be closed by then.
    if (startup_check_source != 0) {
        g_source_remove(startup_check_source);
        startup_check_source = 0;
    }
    people_icon.reset();
    people_open_icon.reset();
}

Glib::RefPtr<Gio::Icon> get_people_icon() {
    return people_icon;
}

Glib::RefPtr<Gio::Icon> get_people_open_icon() {
    return people_open_icon;
}

void recluster() {
    PeopleClusteringCoordinator::get_instance()->schedule();
}

void on_face_indexing_finished() {
    PeopleClusteringCoordinator::get_instance()->schedule();
}

void on_people_changed() {
    // Without a photo collection there are no keywords to refresh.
    if (!library_photo_global)
        return;
    // The list shares ownership, so each photo stays alive during the loop and the plain pointers
    // used there remain valid.
    std::vector<std::shared_ptr<DataObject>> photos;
    photos.reserve(static_cast<size_t>(library_photo_global->get_count()));
    for (const auto &object : library_photo_global->get_all())
        photos.push_back(object);
    // One query for the names of every photo's people, and the collection's
    // listeners hear of all photos at once.
    PeopleNamesPreload names;
    library_photo_global->freeze_notifications();
    library_photo_global->reserve_frozen_alterations(photos.size());
    // The photos lie scattered over the heap: in a large library each one is
    // asked for from memory a few photos ahead, so that it is at hand in turn.
    constexpr size_t AHEAD = 8;
    for (size_t i = 0; i < photos.size(); i++) {
        // The bound keeps the look-ahead inside the list: with 10 photos, the turns for 0 and 1
        // prefetch photos 8 and 9 and the rest prefetch nothing.
        if (i + AHEAD < photos.size())
            __builtin_prefetch(photos[i + AHEAD].get());
        if (auto *photo = dynamic_cast<LibraryPhoto *>(photos[i].get()))
            photo->refresh_people_keywords();
    }
    library_photo_global->thaw_notifications();
}

// Picks the minimum repeatedly, which suits a small limit such as the 3 used by debug_summary().
// Values 0.9, 0.2 and 0.5 with limit 2 give the faces of 0.2 and then 0.5. A limit above the
// number of faces returns them all, and an embedding whose length differs from the centroid's
// scores -2.0 and so comes first.
FaceDetectionRows lowest_faces(const FaceDetectionRows &faces, const std::vector<double> &centroid, size_t limit) {
    struct Scored {
        std::shared_ptr<FaceDetectionRow> face;
        double value;
    };
    std::vector<Scored> working;
    for (const auto &face : faces)
        working.push_back({face, PeopleClustering::dot(PeopleClustering::normalised(face->embedding), centroid)});
    FaceDetectionRows result;
    while (result.size() < limit && !working.empty()) {
        size_t pick = 0;
        for (size_t i = 1; i < working.size(); i++)
            if (working[i].value < working[pick].value)
                pick = i;
        result.push_back(working[pick].face);
        // Erasing keeps the order of the rest, which together with the strict comparison above
        // puts the earlier face first on equal values.
        working.erase(working.begin() + static_cast<std::ptrdiff_t>(pick));
    }
    return result;
}

std::string debug_summary() {
    FaceDetectionTable *detections = FaceDetectionTable::get_instance();
    const FaceDetectionRows all = detections->get_all();
    const PersonRows persons = PersonTable::get_instance()->get_people(true);
    // A negative person_id means that the face has no person, so the unassigned number is the
    // total less this count.
    int assigned = 0;
    for (const auto &face : all)
        if (face->person_id >= 0)
            assigned++;
    std::string text =
        printf_text("People: %d people, %d faces (%d assigned, %d unassigned)\n", static_cast<int>(persons.size()),
                    static_cast<int>(all.size()), assigned, static_cast<int>(all.size()) - assigned);
    for (const auto &person : persons) {
        const std::string name = person->name ? *person->name : "(unnamed)";
        FaceDetectionRows faces = detections->get_for_person(person->id);
        if (faces.empty()) {
            text += printf_text("  person %lld (%s): 0 faces\n", static_cast<long long>(person->id), name.c_str());
            continue;
        }
        // Brought to unit length so that the products printed below are cosines.
        for (auto &face : faces)
            face->embedding = PeopleClustering::normalised(face->embedding);
        // The faces listed as lowest are limited to the first face's model, because embeddings of
        // different models cannot be compared.
        const std::string &model = faces.front()->model_id;
        FaceDetectionRows same_model, confirmed;
        for (const auto &face : faces) {
            if (face->model_id == model)
                same_model.push_back(face);
            if (face->state == FaceState::CONFIRMED)
                confirmed.push_back(face);
        }
        const std::vector<double> centroid = PeopleClustering::centroid_for(confirmed.empty() ? same_model : confirmed);
        text += printf_text("  person %lld (%s, %s): %d faces; lowest:", static_cast<long long>(person->id),
                            name.c_str(), person->hidden ? "hidden" : "visible", static_cast<int>(faces.size()));
        for (const auto &face : lowest_faces(same_model, centroid, 3))
            text += printf_text(" face %lld %.3f", static_cast<long long>(face->id),
                                PeopleClustering::dot(face->embedding, centroid));
        text += "\n";
    }
    return text;
}

void log_debug_summary() {
    // The comparison is exact, so a value such as "true" or "11" logs nothing and the queries are
    // not made.
    const char *value = g_getenv("ORVANTELLO_DEBUG_PEOPLE");
    if (!value || std::strcmp(value, "1") != 0)
        return;
    // A failed summary is logged and goes no further, so on_completed() can still start its
    // follow-up run.
    try {
        LOG_DEBUG("%s", debug_summary().c_str());
    } catch (const DatabaseError &err) {
        LOG_WARNING("Unable to read people for the debug summary: %s", err.what().c_str());
    }
}

} // namespace people
