// The in-memory index of the photo embeddings of one model: every vector in one
// contiguous array, row after row, so that a query is scored in one linear pass.
// The bulk read that fills it from the catalogue file, and the score snapshot a
// pass gives. Every vector the index holds is of unit length, so that its scores
// are cosines. score_rows, the one scoring pass, takes four rows at a time, each
// in its own element order; its file is compiled with -ffp-contract=off so that
// every score equals the plain in-order loop's.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// What a bulk read gives: the rows of one model, ascending by photo id. Its arrays
// may hold room for more rows than `count`.
class ContentSearchEmbeddingVectors {
public:
    static std::shared_ptr<ContentSearchEmbeddingVectors> create() {
        return std::make_shared<ContentSearchEmbeddingVectors>();
    }

    std::string model_id;
    int32_t dim = 0;
    int32_t count = 0;
    std::vector<int64_t> photo_ids;
    std::vector<float> vectors;
    std::unordered_map<int64_t, int32_t> positions;
};

// The scores of one pass: element i of `scores` belongs to element i of
// `photo_ids`, in the index's row order.
class ContentSearchScoreSnapshot {
public:
    static std::shared_ptr<ContentSearchScoreSnapshot>
    create(const std::string &model_id, int32_t dim, std::vector<int64_t> photo_ids, std::vector<float> scores);

    std::string model_id;
    int32_t dim = 0;
    std::vector<int64_t> photo_ids;
    std::vector<float> scores;
};

// Main-thread writers and worker-thread readers meet under one recursive lock; a
// running score holds it for its whole pass. Getters return copies.
class ContentSearchSearchIndex {
public:
    static std::shared_ptr<ContentSearchSearchIndex> create() { return std::make_shared<ContentSearchSearchIndex>(); }

    std::optional<std::string> get_model_id();
    int32_t get_dim();
    int32_t get_count();
    // The rows there is room for before the arrays grow.
    int32_t get_capacity();

    // Back to no model and no rows.
    void clear();
    // Replaces the whole state by the record's, taking over its arrays and map:
    // the record is left empty but for its count and dimension.
    void install(ContentSearchEmbeddingVectors &data);
    // Inserts or overwrites the photo's vector, scaled to unit length; nothing
    // without a model, for another model, for no elements or for a length other
    // than the dimension once that is set.
    void update(int64_t photo_id, const std::string &model_id, const float *vector, int32_t length);
    // Moves the last row into the removed one's place; nothing for an absent photo.
    void remove(int64_t photo_id);
    // A copy of the photo's row; none when absent or without a dimension.
    std::optional<std::vector<float>> get_vector(int64_t photo_id);
    // The dot product of the query with every row; null without rows or for a
    // query of another length.
    std::shared_ptr<ContentSearchScoreSnapshot> score(const float *query, int32_t length);

private:
    int32_t capacity_locked() const;
    void ensure_capacity(int32_t rows);

    std::recursive_mutex lock_;
    std::optional<std::string> model_id_;
    int32_t dim_ = 0;
    std::vector<float> vectors_;
    std::vector<int64_t> photo_ids_;
    int32_t count_ = 0;
    std::unordered_map<int64_t, int32_t> positions_;
};

namespace content_search {

// Reads every vector of the model from the catalogue file through a connection of
// its own (any thread): the model's most common dimension (the smaller on a tie),
// rows of another byte length skipped, each row scaled to unit length. Null, with a
// warning, when the file cannot be opened.
std::shared_ptr<ContentSearchEmbeddingVectors> read_embedding_vectors(const std::string &db_path,
                                                                      const std::string &model_id);

// Scales the floats to unit length: each times 1 / sqrt(sum of the squares), all
// in double precision. A zero vector (or one whose squares overflow) stays.
void scale_to_unit_length(float *vector, int32_t length);

// scores[i] = the dot product of row i of `vectors` (count rows of dim floats) with
// the query, each summed in single precision in element order without fused
// multiply-adds, so that every score equals the plain in-order loop's. Several
// rows are scored at once, each lane keeping its own row's order.
void score_rows(const float *vectors, int32_t count, int32_t dim, const float *query, float *scores);

} // namespace content_search
