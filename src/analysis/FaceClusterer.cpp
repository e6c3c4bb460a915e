#include "analysis/FaceClusterer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Config.h"
#include "analysis/Analysis.h"
#include "db/FaceTable.h"
#include "db/PersonTable.h"

namespace {

// A group of leftover faces being formed: its normalised centroid and its faces
// in joining order.
struct CandidateCluster {
    std::vector<double> centroid;
    FaceRows faces;

    explicit CandidateCluster(const std::shared_ptr<FaceRow> &face)
        : centroid(PersonTable::l2_normalise(face->embedding)), faces{face} {}

    void add(const std::shared_ptr<FaceRow> &face) {
        const double n = static_cast<double>(faces.size());
        std::vector<double> moved(face->embedding.size());
        for (size_t k = 0; k < moved.size(); k++)
            moved[k] = n * (k < centroid.size() ? centroid[k] : 0.0) + face->embedding[k];
        centroid = PersonTable::l2_normalise(moved);
        faces.push_back(face);
    }
};

// The same move of the in-memory person that the table makes of the stored one,
// so that later faces of the run see the moved centroid.
void add_to_person_centroid(PersonRow &person, const std::vector<double> &embedding) {
    std::vector<double> moved(embedding.size());
    for (size_t k = 0; k < moved.size(); k++)
        moved[k] = person.face_count * (k < person.centroid.size() ? person.centroid[k] : 0.0) + embedding[k];
    person.centroid = PersonTable::l2_normalise(moved);
    person.face_count += 1;
}

// The most similar of the candidates whose centroid is as long as the embedding;
// ties keep the earlier one. -1 and a score of -2 when none compares.
template <typename Items, typename CentroidOf>
size_t best_match(const Items &items, CentroidOf centroid_of, const std::vector<double> &embedding,
                  double &best_score) {
    size_t best = static_cast<size_t>(-1);
    best_score = -2.0;
    for (size_t i = 0; i < items.size(); i++) {
        const std::vector<double> &centroid = centroid_of(items[i]);
        if (centroid.size() != embedding.size())
            continue;
        const double score = PersonTable::cosine(centroid, embedding);
        if (score > best_score) {
            best = i;
            best_score = score;
        }
    }
    return best;
}

void cluster_leftovers(const FaceRows &leftovers, double cluster_threshold, std::vector<CandidateCluster> &clusters) {
    for (const auto &face : leftovers) {
        double score = -2.0;
        const size_t best = best_match(
            clusters, [](const CandidateCluster &cluster) -> const std::vector<double> & { return cluster.centroid; },
            face->embedding, score);
        if (best != static_cast<size_t>(-1) && score >= cluster_threshold)
            clusters[best].add(face);
        else
            clusters.emplace_back(face);
    }
}

} // namespace

std::shared_ptr<AnalysisFaceClusterer> AnalysisFaceClusterer::create() {
    return std::shared_ptr<AnalysisFaceClusterer>(new AnalysisFaceClusterer());
}

void AnalysisFaceClusterer::recluster() {
    FaceTable *faces_table = FaceTable::get_instance();
    PersonTable *persons_table = PersonTable::get_instance();

    const FaceRows faces = faces_table->get_unassigned_or_throw();
    if (faces.empty())
        return;

    Config *config = Config::get_instance();
    const double c = std::clamp(config->get_plugin_double(analysis::CONFIG_DOMAIN, PLUGGABLE_ID, CLUSTER_THRESHOLD_KEY,
                                                          DEFAULT_CLUSTER_THRESHOLD),
                                0.0, 1.0);
    const double s = std::clamp(config->get_plugin_double(analysis::CONFIG_DOMAIN, PLUGGABLE_ID,
                                                          SUGGESTION_THRESHOLD_KEY, DEFAULT_SUGGESTION_THRESHOLD),
                                0.0, c);
    const int m = std::clamp(
        config->get_plugin_int(analysis::CONFIG_DOMAIN, PLUGGABLE_ID, MIN_CLUSTER_SIZE_KEY, DEFAULT_MIN_CLUSTER_SIZE),
        1, 10);

    const PersonRows persons = persons_table->get_all_or_throw(true);

    FaceRows leftovers;
    for (const auto &face : faces) {
        double score = -2.0;
        const size_t best = best_match(
            persons,
            [](const std::shared_ptr<PersonRow> &person) -> const std::vector<double> & { return person->centroid; },
            face->embedding, score);
        if (best == static_cast<size_t>(-1)) {
            leftovers.push_back(face);
            continue;
        }
        PersonRow &person = *persons[best];
        if (score >= c) {
            persons_table->add_existing_face(person.id, face->embedding);
            faces_table->assign_person(face->id, person.id, false);
            add_to_person_centroid(person, face->embedding);
        } else {
            if (score >= s)
                faces_table->set_suggestion(face->id, person.id, score);
            leftovers.push_back(face);
        }
    }

    std::vector<CandidateCluster> clusters;
    cluster_leftovers(leftovers, c, clusters);

    for (const CandidateCluster &cluster : clusters) {
        if (cluster.faces.size() < static_cast<size_t>(m))
            continue;
        const int64_t id =
            persons_table->create_group(std::nullopt, cluster.centroid, static_cast<int32_t>(cluster.faces.size()));
        for (const auto &face : cluster.faces)
            faces_table->assign_person(face->id, id, false);
    }
}
