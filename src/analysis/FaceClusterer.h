// Groups the faces of the face table that belong to nobody into persons: each is
// first matched against the existing persons by the cosine of its embedding to
// the person's centroid (joining when close enough, getting the person as a
// suggestion when somewhat close); the rest are grouped among themselves in one
// greedy pass, and every group large enough becomes a new unnamed person.
//
// Runs on the main thread, from the catalogue's rows alone; repeated runs are
// incremental, since assigned faces drop out of the input.
#pragma once

#include <memory>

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

    static std::shared_ptr<AnalysisFaceClusterer> create();

    // One run. The first DatabaseError (a failed read included) ends it and
    // reaches the caller; writes made before it stay, since the run is no
    // transaction.
    static void recluster();

private:
    AnalysisFaceClusterer() = default;
};
