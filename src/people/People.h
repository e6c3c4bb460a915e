// The people unit: keeps the grouping of detected faces into persons current.
// The PeopleNotifier announces every change of persons or face assignments; the
// clustering coordinator runs the face clustering in the background, one run at a
// time, after every face-analysis run, on a page's request and at start-up when
// automatic detections wait for a person, and applies each plan on the main
// loop. Every change makes the people keywords of the library photos follow.
#pragma once

#include <giomm/icon.h>
#include <sigc++/sigc++.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "db/FaceDetectionTable.h"

class Workers;
class PeopleClusteringJob;

// One per process, never released.
class PeopleNotifier {
public:
    static PeopleNotifier *get_instance();
    // Persons or face assignments changed.
    sigc::signal<void()> &signal_changed() { return changed_; }

private:
    PeopleNotifier() = default;
    sigc::signal<void()> changed_;
};

// One per process, never released. Main thread only.
class PeopleClusteringCoordinator : public std::enable_shared_from_this<PeopleClusteringCoordinator> {
public:
    static std::shared_ptr<PeopleClusteringCoordinator> get_instance();

    // Requests a run: at once when none is running, else one follow-up run after
    // it, however many requests arrive meanwhile.
    void schedule();

    bool is_running() const { return running_; }
    bool is_pending() const { return pending_; }

private:
    friend class PeopleClusteringJob;

    PeopleClusteringCoordinator();
    void on_completed(PeopleClusteringJob &job);
    void on_cancelled();
    void on_people_changed();

    std::shared_ptr<Workers> workers_;
    bool running_ = false;
    bool pending_ = false;
    // The notifier announced a change while a run was computing: its plan may
    // undo what the user just did, so it is dropped and the run made again.
    bool changed_during_run_ = false;
};

namespace people {

// Starts the unit: the people icons, the reactions to the face indexer's
// "finished" and to the notifier's "changed", and the start-up check on the next
// idle. Reports no error.
void init();
void terminate();

// The two themed icons of the people sidebar branch; null outside init and
// terminate.
Glib::RefPtr<Gio::Icon> get_people_icon();
Glib::RefPtr<Gio::Icon> get_people_open_icon();

// Each requests a clustering run without waiting for it.
void recluster();
void on_face_indexing_finished();
// Recomputes the people keywords of every library photo.
void on_people_changed();
// The limit faces least similar to the centroid, least similar first (the
// earlier face on equal values). Embeddings are taken at unit length.
FaceDetectionRows lowest_faces(const FaceDetectionRows &faces, const std::vector<double> &centroid, size_t limit);
// The summary of all persons, logged at debug level when ORVANTELLO_DEBUG_PEOPLE
// is exactly "1".
void log_debug_summary();
// The summary's text.
std::string debug_summary();

} // namespace people
