// Grouping of the stored face detections into persons. compute reads the
// catalogue (on the clustering worker) and makes a plan: detections that join an
// existing person, detections that only get a person as a suggestion, groups of
// leftover detections that become new persons, and stored suggestions to clear.
// apply writes a plan in one transaction on the main thread.
//
// Similarities are cosines: every embedding is scaled to unit length as it is
// read. Detections of different models are never compared; the user's decisions
// enter as same-person and not-same-person links and as the CONFIRMED state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/FaceDetectionTable.h"

class PeoplePersonAssignment {
public:
    explicit PeoplePersonAssignment(int64_t person_id) : person_id(person_id) {}
    int64_t person_id;
    std::vector<int64_t> face_ids;
};

class PeoplePersonSuggestion {
public:
    int64_t face_id = -1;
    int64_t person_id = -1;
    double score = 0;
};

class PeopleNewPersonGroup {
public:
    std::vector<int64_t> face_ids;
};

class PeopleClusteringPlan {
public:
    // At most one per person.
    std::vector<PeoplePersonAssignment> assignments;
    std::vector<PeoplePersonSuggestion> suggestions;
    std::vector<PeopleNewPersonGroup> new_groups;
    std::vector<int64_t> cleared_suggestions;

    bool is_empty() const {
        return assignments.empty() && suggestions.empty() && new_groups.empty() && cleared_suggestions.empty();
    }
};

// The running sum behind a centroid: the first non-empty length fixes the
// dimension and only embeddings of that length are added, in the order given,
// so that normalising it gives the same bits as summing the whole list again.
class PeopleCentroidSum {
public:
    void add(const std::vector<double> &embedding);
    // How many embeddings were offered, whatever their length.
    size_t count() const { return count_; }
    // Normalised; no values when no embedding had any.
    std::vector<double> centroid() const;
    // The same centroid written into out, reusing its storage.
    void centroid_into(std::vector<double> &out) const;

private:
    size_t dimension_ = 0;
    size_t count_ = 0;
    std::vector<double> sum_;
};

// A group of detections under construction, its centroid kept as a running sum.
class PeopleFaceCluster {
public:
    explicit PeopleFaceCluster(const std::shared_ptr<FaceDetectionRow> &face);
    void add(const std::shared_ptr<FaceDetectionRow> &face);
    // Appends the other cluster's detections in their order; other is unchanged.
    void merge(const PeopleFaceCluster &other);
    // The normalised mean direction of the detections (people_centroid_for).
    std::vector<double> centroid() const;
    void centroid_into(std::vector<double> &out) const;

    std::string model_id;
    FaceDetectionRows faces;

private:
    PeopleCentroidSum sum_;
};

class PeopleClustering {
public:
    static constexpr double ASSIGN_THRESHOLD = 0.45;
    static constexpr double SUGGEST_THRESHOLD = 0.36;
    // Up to this many leftovers are grouped by average linkage, above it greedily.
    static constexpr size_t AVERAGE_LINKAGE_LIMIT = 96;

    // Reads the catalogue and makes the plan; writes nothing. A failed read raises
    // DatabaseError: a plan is never made from a partial list.
    static std::unique_ptr<PeopleClusteringPlan> compute();
    // Writes the plan in one transaction, stored whole or not at all: the first
    // DatabaseError rolls back and reaches the caller. Writes go only to detections
    // that still have no person and are AUTO, and only name persons whose row
    // still exists, so that a plan computed before a user's change never overrides
    // it. An empty plan opens no transaction.
    static void apply(const PeopleClusteringPlan &plan);

    // The normalised mean direction of the detections' embeddings: those of the
    // first non-empty length are summed; the zero sum stays, and no detection of
    // any length gives no values.
    static std::vector<double> centroid_for(const FaceDetectionRows &faces);
    // The dot product; -2.0 (below every cosine) when a is empty or the lengths
    // differ.
    static double dot(const std::vector<double> &a, const std::vector<double> &b);
    // The vector scaled to unit length; the zero vector stays as it is.
    static std::vector<double> normalised(const std::vector<double> &values);
    // The same values as normalised, written into out (which may be values).
    static void normalise_into(const std::vector<double> &values, std::vector<double> &out);
};
