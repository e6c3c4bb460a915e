// Cosine scores of one embedding against many centroids at once, each score
// bit-identical to the plain cosine loop (PersonTable::cosine): the centroids are
// laid out so that the processor's vectors hold one centroid per lane, and each
// lane sums its products in element order. Used by the face clusterer and by the
// assignment of single faces to persons.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

namespace centroid_scores {

// Σ v[k]², summed in element order as the cosine sums it.
double sum_of_squares(const std::vector<double> &v);

} // namespace centroid_scores

// The centroids of one length, in the order they were added, laid out for the
// vector loop, with each centroid's sum of squares kept beside it.
class CentroidBank {
public:
    explicit CentroidBank(size_t dim) : dim_(dim) {}

    size_t size() const { return squares_.size(); }

    // Appends the centroid (of the bank's length); returns its place.
    size_t add(const std::vector<double> &centroid);
    void set(size_t place, const std::vector<double> &centroid);

    // The cosine of the embedding (of the bank's length, with the sum of squares
    // given) to every centroid, into scores[0 .. size()), each as
    // PersonTable::cosine computes it.
    void score(const std::vector<double> &embedding, double embedding_squares, std::vector<double> &scores) const;

private:
    size_t dim_;
    std::vector<double> blocks_;
    std::vector<double> squares_;
};

// Centroids that embeddings are matched against, kept by length: only centroids
// exactly as long as an embedding are compared with it.
class CentroidCandidates {
public:
    size_t size() const { return places_.size(); }

    // Appends a candidate; returns its index among all candidates. An empty
    // centroid is never a match.
    size_t add(const std::vector<double> &centroid);

    // The candidate's centroid moved (keeping its length).
    void move(size_t index, const std::vector<double> &centroid);

    // The most similar candidate of the embedding's length, the earliest on equal
    // scores; none (-1) and -2.0 when no candidate compares.
    size_t best(const std::vector<double> &embedding, double &best_score);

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
