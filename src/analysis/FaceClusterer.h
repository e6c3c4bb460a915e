// Groups the faces of the face table that belong to nobody into persons: each is
// first matched against the existing persons by the cosine of its embedding to
// the person's centroid (joining when close enough, getting the person as a
// suggestion when somewhat close); the rest are grouped among themselves in one
// greedy pass, and every group large enough becomes a new unnamed person.
//
// A run works from the catalogue's rows alone; repeated runs are incremental,
// since assigned faces drop out of the input. It runs either on the calling
// thread (recluster) or in the background (start_background_recluster): the rows
// are read and scored on the clusterer's worker thread, and the writes are made
// from the main loop in short slices, in the same order and with the same result
// as a run on one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "db/DatabaseTable.h"
#include "db/FaceTable.h"
#include "db/PersonTable.h"

class AnalysisFaceClusterer {
public:
    // The settings, of the face-analysis pluggable in the domain "analysis".
    static constexpr const char PLUGGABLE_ID[] = "org.mivo.orvantello.face-analysis.detector";
    static constexpr const char CLUSTER_THRESHOLD_KEY[] = "cluster_threshold";
    static constexpr const char SUGGESTION_THRESHOLD_KEY[] = "suggestion_threshold";
    static constexpr const char MIN_CLUSTER_SIZE_KEY[] = "min_cluster_size";
    static constexpr double DEFAULT_CLUSTER_THRESHOLD = 0.45;
    static constexpr double DEFAULT_SUGGESTION_THRESHOLD = 0.35;
    static constexpr int DEFAULT_MIN_CLUSTER_SIZE = 2;

    // The settings of one run, clamped.
    struct Settings {
        double cluster_threshold = DEFAULT_CLUSTER_THRESHOLD;
        double suggestion_threshold = DEFAULT_SUGGESTION_THRESHOLD;
        int min_cluster_size = DEFAULT_MIN_CLUSTER_SIZE;
    };

    // One catalogue write of a run.
    struct Write {
        enum class Kind {
            // The face joins the person: the person's stored centroid takes the
            // face's embedding, then the face is assigned (not confirmed).
            JOIN,
            // The person becomes the face's suggestion, with the score.
            SUGGEST,
            // A new unnamed person for a group: the group's centroid and face count.
            CREATE_GROUP,
            // The face is assigned (not confirmed) to the person the last
            // CREATE_GROUP made.
            ASSIGN_TO_GROUP,
        };
        Kind kind = Kind::JOIN;
        std::shared_ptr<FaceRow> face;
        int64_t person_id = -1;
        double score = 0;
        std::vector<double> centroid;
        int32_t face_count = 0;
        // For JOIN, the person's stored centroid worked out ahead, when it was.
        std::optional<PersonTable::CentroidStep> centroid_step;
    };
    using Writes = std::vector<Write>;

    // What a background run did, handed to its caller on the main loop.
    struct Outcome {
        // A face went to a person or a person was made: the persons' faces changed.
        bool persons_changed = false;
        // The first failure, which ended the run; the writes made before it stay.
        std::optional<DatabaseError> error;
    };
    using DoneCallback = std::function<void(const Outcome &)>;

    static std::shared_ptr<AnalysisFaceClusterer> create();

    // One run on the calling thread. The first DatabaseError (a failed read
    // included) ends it and reaches the caller; writes made before it stay, since
    // the run is no transaction.
    static void recluster();

    // Starts a run in the background, unless one is going (false then). done runs
    // on the main loop once the run has ended. Main thread only.
    static bool start_background_recluster(DoneCallback done);
    static bool is_background_recluster_running();
    // Ends the background run, if one is going, without calling its done: the
    // writes not made yet are dropped, and the call returns once the worker has
    // left the catalogue. Main thread only.
    static void cancel_background_recluster();

    // The writes of a run over the faces and persons as read, in the order the
    // run makes them. The scoring over the persons' and groups' centroids is
    // vectorised, with every score equal to the plain one's to the last bit.
    // Stops early, with what it has, when should_stop says so (checked once per
    // face); on_writes, when given, receives the writes as they are decided, in
    // order, instead of the result. prepare_face, when given, is called with each
    // face's index just before the run first looks at the face, in order: a caller
    // that read the faces without their embeddings fills them in there, so that
    // the first writes are decided before every embedding has been decoded.
    static Writes plan(const FaceRows &faces, const PersonRows &persons, const Settings &settings,
                       const std::function<bool()> &should_stop = nullptr,
                       const std::function<void(Writes &&)> &on_writes = nullptr,
                       const std::function<void(size_t)> &prepare_face = nullptr);

private:
    AnalysisFaceClusterer() = default;
};
