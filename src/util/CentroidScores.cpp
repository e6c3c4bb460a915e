#include "util/CentroidScores.h"

#include <cmath>
#include <cstring>

namespace {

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

} // namespace

double centroid_scores::sum_of_squares(const std::vector<double> &v) {
    double sum = 0;
    for (double x : v)
        sum += x * x;
    return sum;
}

// ---- CentroidBank ----

size_t CentroidBank::add(const std::vector<double> &centroid) {
    const size_t place = squares_.size();
    if (place % LANES == 0)
        blocks_.resize(blocks_.size() + dim_ * LANES, 0.0);
    squares_.push_back(0);
    set(place, centroid);
    return place;
}

void CentroidBank::set(size_t place, const std::vector<double> &centroid) {
    double *lane = blocks_.data() + place / LANES * dim_ * LANES + place % LANES;
    for (size_t k = 0; k < dim_; k++)
        lane[k * LANES] = centroid[k];
    squares_[place] = centroid_scores::sum_of_squares(centroid);
}

void CentroidBank::score(const std::vector<double> &embedding, double embedding_squares,
                         std::vector<double> &scores) const {
    const size_t blocks = (size() + LANES - 1) / LANES;
    scores.resize(blocks * LANES);
    dot_blocks(blocks_.data(), blocks, dim_, embedding.data(), scores.data());
    for (size_t i = 0; i < size(); i++) {
        const double aa = squares_[i];
        scores[i] =
            aa <= 0 || embedding_squares <= 0 ? -2.0 : scores[i] / (std::sqrt(aa) * std::sqrt(embedding_squares));
    }
}

// ---- CentroidCandidates ----

size_t CentroidCandidates::add(const std::vector<double> &centroid) {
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

void CentroidCandidates::move(size_t index, const std::vector<double> &centroid) {
    const Place &place = places_[index];
    banks_.at(place.dim).centroids.set(place.slot, centroid);
}

size_t CentroidCandidates::best(const std::vector<double> &embedding, double &best_score) {
    best_score = -2.0;
    size_t best = static_cast<size_t>(-1);
    auto it = embedding.empty() ? banks_.end() : banks_.find(embedding.size());
    if (it == banks_.end())
        return best;
    const Bank &bank = it->second;
    bank.centroids.score(embedding, centroid_scores::sum_of_squares(embedding), scores_);
    for (size_t i = 0; i < bank.indexes.size(); i++) {
        if (scores_[i] > best_score) {
            best = bank.indexes[i];
            best_score = scores_[i];
        }
    }
    return best;
}
