/*
 * Groups face embeddings into persons in two separate steps: compute() reads the tables and
 * returns a plan without writing to them, and apply() stores that plan in one transaction.
 * compute() first compares each unassigned automatic detection with the known persons, then
 * clusters what is left into new groups. Embeddings are brought to unit length at the start, so a
 * dot product is a cosine, and -2.0, below the cosine range, stands for "cannot be compared". User
 * constraints override the scores, and one that keeps two faces apart outranks one that joins
 * them. Time may pass between the steps, so apply() checks each face and person again.
 */
#include "people/PeopleClustering.h"

#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "Debug.h"
#include "db/FaceConstraintTable.h"
#include "db/FaceTable.h"
#include "db/PersonTable.h"

static constexpr const char LOG_PREFIX[] = "Clustering";

namespace {

using Links = std::unordered_map<int64_t, std::unordered_set<int64_t>>;

// Stored in both directions, so a lookup from either face finds the link whichever way round the
// constraint was saved.
void add_link(Links &links, int64_t a, int64_t b) {
    links[a].insert(b);
    links[b].insert(a);
}

bool has_direct_link(const Links &links, int64_t a, int64_t b) {
    auto it = links.find(a);
    return it != links.end() && it->second.count(b) > 0;
}

// The detections linked to face, null for none.
const std::unordered_set<int64_t> *links_of(const Links &links, int64_t face) {
    auto it = links.find(face);
    return it == links.end() ? nullptr : &it->second;
}

// True when one of a detection's links (links_of) goes to a detection that owner
// maps to group: the few links are looked up instead of scanning the group.
bool has_link_to_group(const std::unordered_set<int64_t> *linked, const std::unordered_map<int64_t, size_t> &owner,
                       size_t group) {
    if (!linked)
        return false;
    for (int64_t other : *linked) {
        auto found = owner.find(other);
        if (found != owner.end() && found->second == group)
            return true;
    }
    return false;
}

// A person's detections of one model: all of them and the confirmed ones, each
// as a running sum in list order, with the normalised centroid kept until the
// next detection joins.
struct ModelBasis {
    PeopleCentroidSum all;
    PeopleCentroidSum confirmed;
    mutable std::optional<std::vector<double>> centroid;

    // Drops the cached centroid, which no longer matches the sums once a face has joined.
    void add(const FaceDetectionRow &face) {
        all.add(face.embedding);
        if (face.state == FaceState::CONFIRMED)
            confirmed.add(face.embedding);
        centroid.reset();
    }
    // Confirmed faces outrank automatic ones: with one confirmed face among five, the centroid is
    // that face's direction alone. It is computed on first use, because a person is compared with
    // many candidates between two additions. The reference is valid until the next add().
    const std::vector<double> &get_centroid() const {
        if (!centroid)
            centroid = confirmed.count() > 0 ? confirmed.centroid() : all.centroid();
        return *centroid;
    }
};

// face_count covers the detections of every model, so it can be above zero while by_model has no
// entry for a candidate's model.
struct PersonFaces {
    int64_t id = -1;
    size_t face_count = 0;
    std::unordered_map<std::string, ModelBasis> by_model;

    void add(const FaceDetectionRow &face) {
        face_count++;
        by_model[face.model_id].add(face);
    }
};

// Compares within the candidate's model only; a person never seen with that model cannot win,
// because -2.0 does not beat the caller's starting score.
double similarity_to_person(const PersonFaces &person, const FaceDetectionRow &candidate) {
    auto it = person.by_model.find(candidate.model_id);
    if (it == person.by_model.end())
        return -2.0;
    // An empty basis (no detection of the model with values) scores -2.0 through
    // the length test of dot.
    return PeopleClustering::dot(candidate.embedding, it->second.get_centroid());
}

// Averages the cosines over each pair of faces across the two clusters: one face against two, with
// 0.8 and 0.4, gives 0.6. A single pair that must stay apart rules out the merge with -2.0, and
// otherwise one pair known to be the same person raises the result to 1.0.
double cluster_similarity(const PeopleFaceCluster &a, const PeopleFaceCluster &b, const Links &same,
                          const Links &not_same) {
    bool linked = false;
    double total = 0;
    size_t pairs = 0;
    for (const auto &x : a.faces) {
        for (const auto &y : b.faces) {
            if (has_direct_link(not_same, x->id, y->id))
                return -2.0;
            // Noted instead of returned at once, since a later pair may still hold a constraint
            // that forbids the merge.
            if (has_direct_link(same, x->id, y->id))
                linked = true;
            total += PeopleClustering::dot(x->embedding, y->embedding);
            pairs++;
        }
    }
    if (linked)
        return 1.0;
    return pairs > 0 ? total / static_cast<double>(pairs) : -2.0;
}

// Starts with one cluster per face and merges the most similar pair until no pair reaches
// ASSIGN_THRESHOLD. Each round compares the clusters of a model pairwise again, face by face, so
// the cost rises steeply with the number of faces; compute() therefore uses it up to
// AVERAGE_LINKAGE_LIMIT only.
std::vector<PeopleFaceCluster> average_linkage(const FaceDetectionRows &leftovers, const Links &same,
                                               const Links &not_same) {
    std::vector<PeopleFaceCluster> clusters;
    for (const auto &face : leftovers)
        clusters.emplace_back(face);
    for (;;) {
        double best = -2.0;
        std::optional<std::pair<size_t, size_t>> pair;
        for (size_t i = 0; i < clusters.size(); i++) {
            for (size_t j = i + 1; j < clusters.size(); j++) {
                if (clusters[i].model_id != clusters[j].model_id)
                    continue;
                const double value = cluster_similarity(clusters[i], clusters[j], same, not_same);
                // The strict comparison keeps the first pair on equal values, and a forbidden pair
                // at -2.0 is never chosen.
                if (value > best) {
                    best = value;
                    pair = {i, j};
                }
            }
        }
        if (!pair || best < PeopleClustering::ASSIGN_THRESHOLD)
            break;
        // The second index is always the larger one, so erasing that cluster does not shift the
        // first. The merge must come before the erase, which destroys the faces' old cluster.
        clusters[pair->first].merge(clusters[pair->second]);
        clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(pair->second));
    }
    return clusters;
}

// Visits each face once and puts it into the best existing cluster, or opens a new one. Earlier
// decisions are not revisited, so the result depends on the order of the faces, but it avoids the
// repeated pairwise rounds of average_linkage().
std::vector<PeopleFaceCluster> greedy(const FaceDetectionRows &leftovers, const Links &same, const Links &not_same) {
    std::vector<PeopleFaceCluster> clusters;
    // Runs parallel to clusters: entry c is the unit-length centroid of cluster c and must be
    // renewed whenever that cluster gains a face.
    std::vector<std::vector<double>> centroids;
    // Maps a face placed so far to its cluster's index. Clusters are not erased here, so the
    // indices stay valid; a link to a face not yet placed has no effect until that face's own
    // turn.
    std::unordered_map<int64_t, size_t> owner;
    for (const auto &face : leftovers) {
        const auto *same_links = links_of(same, face->id);
        const auto *apart_links = links_of(not_same, face->id);
        double best_score = -2.0;
        std::optional<size_t> best;
        for (size_t c = 0; c < clusters.size(); c++) {
            // The test for faces that must stay apart comes first, so it holds even when another
            // link would join the face to this cluster.
            if (clusters[c].model_id != face->model_id || has_link_to_group(apart_links, owner, c))
                continue;
            const double score =
                has_link_to_group(same_links, owner, c) ? 1.0 : PeopleClustering::dot(face->embedding, centroids[c]);
            if (score > best_score) {
                best_score = score;
                best = c;
            }
        }
        if (best && best_score >= PeopleClustering::ASSIGN_THRESHOLD) {
            clusters[*best].add(face);
            // Writes into the existing vector, which saves an allocation for each face that joins.
            clusters[*best].centroid_into(centroids[*best]);
            owner[face->id] = *best;
        } else {
            clusters.emplace_back(face);
            centroids.push_back(clusters.back().centroid());
            owner[face->id] = clusters.size() - 1;
        }
    }
    return clusters;
}

// Reads the row again, because the face may have been deleted, assigned or confirmed since the
// plan was computed. apply() leaves such a face as it is.
bool is_waiting(FaceDetectionTable *detections, int64_t face_id) {
    auto row = detections->get(face_id);
    return row && row->person_id < 0 && row->state == FaceState::AUTO;
}

} // namespace

// ---- PeopleCentroidSum, PeopleFaceCluster ----

void PeopleCentroidSum::add(const std::vector<double> &embedding) {
    count_++;
    // The first embedding with values sets the dimension. Later ones of another length are left
    // out of the sum, though count_ still includes them.
    if (dimension_ == 0) {
        dimension_ = embedding.size();
        sum_.assign(dimension_, 0.0);
    }
    if (dimension_ == 0 || embedding.size() != dimension_)
        return;
    for (size_t k = 0; k < dimension_; k++)
        sum_[k] += embedding[k];
}

std::vector<double> PeopleCentroidSum::centroid() const {
    // No division by the count is needed, as scaling to unit length removes it: (1,0) and (0,1)
    // sum to (1,1) and give about (0.707,0.707).
    return PeopleClustering::normalised(sum_);
}

void PeopleCentroidSum::centroid_into(std::vector<double> &out) const {
    PeopleClustering::normalise_into(sum_, out);
}

// The first face sets the cluster's model. add() does not check it, so the callers compare models
// before they add or merge.
PeopleFaceCluster::PeopleFaceCluster(const std::shared_ptr<FaceDetectionRow> &face) : model_id(face->model_id) {
    add(face);
}

void PeopleFaceCluster::add(const std::shared_ptr<FaceDetectionRow> &face) {
    faces.push_back(face);
    sum_.add(face->embedding);
}

// Adds the faces one by one so that the running sum grows with the list; the other cluster is left
// unchanged.
void PeopleFaceCluster::merge(const PeopleFaceCluster &other) {
    for (const auto &face : other.faces)
        add(face);
}

std::vector<double> PeopleFaceCluster::centroid() const {
    return sum_.centroid();
}

void PeopleFaceCluster::centroid_into(std::vector<double> &out) const {
    sum_.centroid_into(out);
}

// ---- PeopleClustering ----

std::vector<double> PeopleClustering::normalised(const std::vector<double> &values) {
    std::vector<double> result;
    normalise_into(values, result);
    return result;
}

// Scales to length 1: (3,4) has squares 25 and norm 5 and becomes (0.6,0.8). values and out may be
// the same vector, as compute() uses it, because the norm is finished before the first write.
void PeopleClustering::normalise_into(const std::vector<double> &values, std::vector<double> &out) {
    double squares = 0;
    for (double v : values)
        squares += v * v;
    if (&out != &values)
        out.resize(values.size());
    // Written as a negation so that NaN is caught along with zero. Such values are passed on
    // unchanged, which avoids a division by zero.
    if (!(squares > 0)) {
        if (&out != &values)
            std::copy(values.begin(), values.end(), out.begin());
        return;
    }
    const double norm = std::sqrt(squares);
    for (size_t k = 0; k < values.size(); k++)
        out[k] = values[k] / norm;
}

// Equals the cosine when both vectors have unit length, which the callers see to. Empty vectors or
// different lengths give -2.0, lower than a cosine can be, so they lose to real scores.
double PeopleClustering::dot(const std::vector<double> &a, const std::vector<double> &b) {
    if (a.empty() || a.size() != b.size())
        return -2.0;
    double sum = 0;
    for (size_t k = 0; k < a.size(); k++)
        sum += a[k] * b[k];
    return sum;
}

std::vector<double> PeopleClustering::centroid_for(const FaceDetectionRows &faces) {
    PeopleCentroidSum sum;
    for (const auto &face : faces)
        sum.add(face->embedding);
    return sum.centroid();
}

// Builds the plan in memory from one reading of the three tables; nothing is stored until apply().
// Candidates are matched in table order, and each one assigned counts at once for those after it.
std::unique_ptr<PeopleClusteringPlan> PeopleClustering::compute() {
    auto plan = std::make_unique<PeopleClusteringPlan>();
    FaceDetectionRows rows = FaceDetectionTable::get_instance()->get_all();
    PersonRows people = PersonTable::get_instance()->get_people(true);
    FaceConstraintRows constraint_rows = FaceConstraintTable::get_instance()->get_all();

    std::vector<PersonFaces> persons(people.size());
    std::unordered_map<int64_t, size_t> person_index;
    // persons and people share their indices, and person_index leads from a person's id to that
    // index.
    for (size_t i = 0; i < people.size(); i++) {
        persons[i].id = people[i]->id;
        person_index.emplace(people[i]->id, i);
    }

    // Which person (by index) each assigned detection belongs to, for the link
    // tests; candidates assigned below join it.
    std::unordered_map<int64_t, size_t> owner;
    FaceDetectionRows candidates;
    for (auto &row : rows) {
        // Done in place and before the rows are used, so the sums and products below work on unit
        // vectors.
        normalise_into(row->embedding, row->embedding);
        if (row->person_id >= 0) {
            auto it = person_index.find(row->person_id);
            // A detection whose person is not in the list takes no part: it neither shapes a
            // person nor becomes a candidate.
            if (it == person_index.end())
                continue;
            persons[it->second].add(*row);
            owner[row->id] = it->second;
        } else if (row->state == FaceState::AUTO) {
            // An unassigned detection in another state is left alone, as the plan deals with
            // automatic ones only.
            candidates.push_back(row);
        }
    }

    Links same, not_same;
    for (const auto &c : constraint_rows)
        add_link(c->kind == FaceConstraintKind::SAME_PERSON ? same : not_same, c->face_a, c->face_b);

    std::unordered_set<int64_t> assigned;
    for (const auto &candidate : candidates) {
        const auto *same_links = links_of(same, candidate->id);
        const auto *apart_links = links_of(not_same, candidate->id);
        double best_score = -2.0;
        std::optional<size_t> best;
        for (size_t p = 0; p < persons.size(); p++) {
            // A person without faces has nothing to compare with, and a person holding a face that
            // must stay apart from this one is ruled out before a joining link is looked at.
            if (persons[p].face_count == 0 || has_link_to_group(apart_links, owner, p))
                continue;
            const double score =
                has_link_to_group(same_links, owner, p) ? 1.0 : similarity_to_person(persons[p], *candidate);
            if (score > best_score) {
                best_score = score;
                best = p;
            }
        }
        if (best && best_score >= ASSIGN_THRESHOLD) {
            const int64_t person_id = persons[*best].id;
            PeoplePersonAssignment *assignment = nullptr;
            // Keeps one assignment entry per person. The pointer is used within this turn only,
            // because a later emplace_back may move the entries.
            for (auto &a : plan->assignments)
                if (a.person_id == person_id) {
                    assignment = &a;
                    break;
                }
            if (!assignment)
                assignment = &plan->assignments.emplace_back(person_id);
            assignment->face_ids.push_back(candidate->id);
            assigned.insert(candidate->id);
            // Joining at once shifts the person's centroid, unless confirmed faces define it, and
            // lets later candidates find this face through their links.
            persons[*best].add(*candidate);
            owner[candidate->id] = *best;
        } else if (best && best_score >= SUGGEST_THRESHOLD) {
            // Scores from SUGGEST_THRESHOLD up to, but not including, ASSIGN_THRESHOLD become a
            // suggestion. The face stays unassigned and can still be grouped below.
            plan->suggestions.push_back({candidate->id, persons[*best].id, best_score});
        } else if (candidate->suggested_person_id >= 0) {
            // An earlier suggestion that no person's score supports now is withdrawn.
            plan->cleared_suggestions.push_back(candidate->id);
        }
    }

    FaceDetectionRows leftovers;
    for (const auto &candidate : candidates)
        if (!assigned.count(candidate->id))
            leftovers.push_back(candidate);
    // A new person needs at least three faces, so with two or fewer left no group can form; the
    // suggestions made so far stay in the plan.
    if (leftovers.size() <= 2)
        return plan;

    const std::vector<PeopleFaceCluster> clusters = leftovers.size() <= AVERAGE_LINKAGE_LIMIT
                                                        ? average_linkage(leftovers, same, not_same)
                                                        : greedy(leftovers, same, not_same);
    std::unordered_set<int64_t> grouped;
    for (const auto &cluster : clusters) {
        // Clusters of one or two faces are dropped and their faces keep waiting, together with any
        // suggestion they have.
        if (cluster.faces.size() <= 2)
            continue;
        PeopleNewPersonGroup group;
        for (const auto &face : cluster.faces) {
            group.face_ids.push_back(face->id);
            grouped.insert(face->id);
        }
        plan->new_groups.push_back(std::move(group));
    }
    // A face placed in a new group gets its own person, so its suggestion of another one is taken
    // out of the plan.
    std::vector<PeoplePersonSuggestion> kept;
    for (const auto &s : plan->suggestions)
        if (!grouped.count(s.face_id))
            kept.push_back(s);
    plan->suggestions = std::move(kept);
    return plan;
}

// Stores the whole plan or nothing. On a database error the transaction is rolled back and the
// error goes on to the caller, which then announces no change.
void PeopleClustering::apply(const PeopleClusteringPlan &plan) {
    if (plan.is_empty())
        return;
    FaceDetectionTable *detections = FaceDetectionTable::get_instance();
    PersonTable *persons = PersonTable::get_instance();
    DatabaseTable::begin_transaction();
    try {
        // Which persons of the plan still exist, asked before the new groups'
        // persons are made: those may take the id of a person deleted meanwhile.
        std::unordered_set<int64_t> existing;
        for (const auto &assignment : plan.assignments)
            if (persons->get_person(assignment.person_id))
                existing.insert(assignment.person_id);
        for (const auto &s : plan.suggestions)
            if (persons->get_person(s.person_id))
                existing.insert(s.person_id);
        for (const auto &assignment : plan.assignments) {
            // The person was deleted after the plan was made; its faces are left waiting for a
            // later run.
            if (!existing.count(assignment.person_id))
                continue;
            for (int64_t face_id : assignment.face_ids)
                if (is_waiting(detections, face_id))
                    detections->assign_person(face_id, assignment.person_id);
        }
        for (const auto &group : plan.new_groups) {
            // Created without a name. If none of the group's faces is still waiting, the person
            // gets no face, and the clean-up below can delete it.
            const int64_t person_id = persons->create_person(std::nullopt);
            for (int64_t face_id : group.face_ids)
                if (is_waiting(detections, face_id))
                    detections->assign_person(face_id, person_id);
        }
        // Comes after the assignments, and the check reads each row again, so a face that has a
        // person by now gets no suggestion.
        for (const auto &s : plan.suggestions)
            if (existing.count(s.person_id) && is_waiting(detections, s.face_id))
                detections->set_suggestion(s.face_id, s.person_id, s.score);
        for (int64_t face_id : plan.cleared_suggestions)
            if (is_waiting(detections, face_id))
                detections->clear_suggestion(face_id);
        // Persons are shared with the face store of FaceTable: a person counts as
        // empty only when neither store has a face of it.
        FaceTable *faces = FaceTable::get_instance();
        for (const auto &person : persons->get_people(true)) {
            // A name or the hidden flag is something worth keeping, so such persons survive
            // without faces; only unnamed, visible and empty ones go on to the second check.
            if ((person->name && !person->name->empty()) || person->hidden || person->face_count != 0)
                continue;
            if (faces->count_for_person(person->id) == 0)
                persons->delete_person_row(person->id);
        }
        DatabaseTable::commit_transaction();
    } catch (const DatabaseError &) {
        // The rollback has its own handler, so its failure is just logged and the throw below
        // still passes on the first error.
        try {
            DatabaseTable::rollback_transaction();
        } catch (const DatabaseError &rollback) {
            LOG_WARNING("Unable to roll back clustering transaction: %s", rollback.what().c_str());
        }
        throw;
    }
}
