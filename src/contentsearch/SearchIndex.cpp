/*
 * Keeps the photo embeddings of one model in memory and scores a query against all of them by dot
 * product. read_embedding_vectors loads the stored rows through its own database connection,
 * install moves them into the index, update and remove keep them current, and score returns an
 * independent snapshot. Vectors are stored row after row at unit length; rows 0 to count_ - 1 are
 * in use, photo_ids_ maps a row to its photo and positions_ maps back, so the three must change
 * together under lock_.
 */
#include "contentsearch/SearchIndex.h"

#include <glib.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "Debug.h"
#include "util/Float32Codec.h"

static constexpr const char LOG_PREFIX[] = "ContentSearch";

namespace {

// The least room an append makes.
constexpr int32_t MIN_CAPACITY = 64;

} // namespace

// ---- ContentSearchScoreSnapshot

std::shared_ptr<ContentSearchScoreSnapshot> ContentSearchScoreSnapshot::create(const std::string &model_id, int32_t dim,
                                                                               std::vector<int64_t> photo_ids,
                                                                               std::vector<float> scores) {
    // The two vectors are parallel: scores[i] belongs to photo_ids[i]. Their lengths are not
    // compared here.
    auto snapshot = std::make_shared<ContentSearchScoreSnapshot>();
    snapshot->model_id = model_id;
    snapshot->dim = dim;
    snapshot->photo_ids = std::move(photo_ids);
    snapshot->scores = std::move(scores);
    return snapshot;
}

// ---- ContentSearchSearchIndex

std::optional<std::string> ContentSearchSearchIndex::get_model_id() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return model_id_;
}

int32_t ContentSearchSearchIndex::get_dim() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return dim_;
}

int32_t ContentSearchSearchIndex::get_count() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return count_;
}

// Capacity is the number of rows there is room for, which can exceed the count of rows in use.
int32_t ContentSearchSearchIndex::get_capacity() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return capacity_locked();
}

// Expects lock_ to be held. Capacity follows from the array's size: 49152 floats at dimension 768
// are 64 rows. Before a dimension is known it is 0, which also avoids dividing by zero.
int32_t ContentSearchSearchIndex::capacity_locked() const {
    return dim_ > 0 ? static_cast<int32_t>(vectors_.size() / static_cast<size_t>(dim_)) : 0;
}

void ContentSearchSearchIndex::clear() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Without a model id, update ignores every vector until the next install.
    model_id_.reset();
    dim_ = 0;
    count_ = 0;
    vectors_ = {};
    photo_ids_ = {};
    positions_ = {};
}

// Replaces the whole content under one lock, so no reader sees ids of one load with vectors of
// another. The large arrays are moved, which leaves the caller's data emptied. Installing a model
// that has no rows is useful too: its id lets update accept the first vector.
void ContentSearchSearchIndex::install(ContentSearchEmbeddingVectors &data) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    model_id_ = data.model_id;
    dim_ = data.dim;
    count_ = data.count;
    photo_ids_ = std::move(data.photo_ids);
    vectors_ = std::move(data.vectors);
    positions_ = std::move(data.positions);
    data.photo_ids = {};
    data.vectors = {};
    data.positions = {};
}

// Expects lock_ held and dim_ set, as a zero dimension would leave vectors_ empty. Doubling keeps
// repeated appends cheap: the first append makes 64 rows, the 65th row makes 128, and an index
// loaded with exactly 1000 rows grows to 2000. Resizing may move the arrays, so pointers into them
// do not survive this call.
void ContentSearchSearchIndex::ensure_capacity(int32_t rows) {
    const int32_t capacity = capacity_locked();
    if (rows <= capacity)
        return;
    const int32_t grown = std::max({rows, MIN_CAPACITY, capacity * 2});
    vectors_.resize(static_cast<size_t>(grown) * static_cast<size_t>(dim_), 0.0f);
    photo_ids_.resize(static_cast<size_t>(grown), 0);
}

void ContentSearchSearchIndex::update(int64_t photo_id, const std::string &model_id, const float *vector,
                                      int32_t length) {
    CHECK_OR_RETURN(vector != nullptr || length == 0);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Vectors of another model are not comparable with the stored ones, so they are dropped
    // without a message.
    if (!model_id_ || *model_id_ != model_id || length <= 0)
        return;
    // The first vector of an empty index fixes the dimension; later ones must have the same
    // length, because row offsets are multiples of it.
    if (dim_ == 0)
        dim_ = length;
    else if (length != dim_)
        return;

    // A known photo is overwritten in its row, while a new one is appended at count_. This keeps
    // each photo in a single row.
    int32_t row;
    const auto found = positions_.find(photo_id);
    if (found != positions_.end()) {
        row = found->second;
    } else {
        ensure_capacity(count_ + 1);
        row = count_;
        positions_[photo_id] = row;
        photo_ids_[static_cast<size_t>(row)] = photo_id;
        ++count_;
    }
    // Computed after ensure_capacity, which may have reallocated the array.
    float *destination = vectors_.data() + static_cast<size_t>(row) * static_cast<size_t>(dim_);
    std::memcpy(destination, vector, static_cast<size_t>(dim_) * sizeof(float));
    // The stored copy is scaled, not the caller's vector. With a query of unit length too, the dot
    // product is the cosine similarity.
    content_search::scale_to_unit_length(destination, dim_);
}

void ContentSearchSearchIndex::remove(int64_t photo_id) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const auto found = positions_.find(photo_id);
    if (found == positions_.end())
        return;
    // The row number is copied out because erasing invalidates the iterator.
    const int32_t row = found->second;
    const int32_t last = count_ - 1;
    positions_.erase(found);
    // The last row fills the gap so that the used rows stay contiguous. Removing 20 from rows 10,
    // 20, 30, 40 leaves 10, 40, 30, which changes the row order that later breaks ties between
    // equal scores. When the removed row is itself the last, lowering the count is enough.
    if (row != last) {
        const size_t d = static_cast<size_t>(dim_);
        std::memcpy(vectors_.data() + static_cast<size_t>(row) * d, vectors_.data() + static_cast<size_t>(last) * d,
                    d * sizeof(float));
        const int64_t moved = photo_ids_[static_cast<size_t>(last)];
        photo_ids_[static_cast<size_t>(row)] = moved;
        positions_[moved] = row;
    }
    --count_;
}

std::optional<std::vector<float>> ContentSearchSearchIndex::get_vector(int64_t photo_id) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (dim_ == 0)
        return std::nullopt;
    const auto found = positions_.find(photo_id);
    if (found == positions_.end())
        return std::nullopt;
    const float *row = vectors_.data() + static_cast<size_t>(found->second) * static_cast<size_t>(dim_);
    // Returns a copy, which stays valid after the lock is released and rows move.
    return std::vector<float>(row, row + dim_);
}

std::shared_ptr<ContentSearchScoreSnapshot> ContentSearchSearchIndex::score(const float *query, int32_t length) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A query of the wrong length is refused, since score_rows would read past its end or mix up
    // elements.
    if (count_ == 0 || dim_ <= 0 || length != dim_ || query == nullptr)
        return nullptr;
    std::vector<float> scores(static_cast<size_t>(count_));
    content_search::score_rows(vectors_.data(), count_, dim_, query, scores.data());
    // Just the first count_ ids are copied, as photo_ids_ also holds spare entries. The snapshot
    // owns its data, so later updates do not affect it.
    return ContentSearchScoreSnapshot::create(model_id_.value_or(""), dim_,
                                              std::vector<int64_t>(photo_ids_.begin(), photo_ids_.begin() + count_),
                                              std::move(scores));
}

namespace content_search {

// Scales in place: 3, 4 has the squared sum 25 and becomes 0.6, 0.8. The negated test also catches
// NaN, so zero and non-finite vectors are left as they are.
void scale_to_unit_length(float *vector, int32_t length) {
    double sum = 0;
    for (int32_t i = 0; i < length; ++i)
        sum += static_cast<double>(vector[i]) * static_cast<double>(vector[i]);
    if (!(sum > 0) || !std::isfinite(sum))
        return;
    // Applied in double precision: a factor rounded to single precision would
    // overflow for a vector of denormal elements.
    const double factor = 1.0 / std::sqrt(sum);
    for (int32_t i = 0; i < length; ++i)
        vector[i] = static_cast<float>(static_cast<double>(vector[i]) * factor);
}

namespace {

// One row the plain way; also the rest of rows the blocks leave.
float score_row(const float *row, int32_t dim, const float *query) {
    float sum = 0.0f;
    for (int32_t j = 0; j < dim; ++j) {
        const float product = row[j] * query[j];
        sum += product;
    }
    return sum;
}

} // namespace

// Writes one dot product per row into scores, which must have room for count values. With SSE2, 10
// rows are handled as two blocks of four and the last two singly; without it the final loop starts
// at row 0 and does them all.
void score_rows(const float *vectors, int32_t count, int32_t dim, const float *query, float *scores) {
    const size_t d = static_cast<size_t>(dim);
    int32_t i = 0;
#if defined(__SSE2__)
    // Four rows at a time, one per lane: four elements of each row are loaded and
    // transposed, so that lane k adds row k's products in element order.
    const int32_t blocked_dim = dim - dim % 4;
    for (; i + 4 <= count; i += 4) {
        const float *r0 = vectors + static_cast<size_t>(i) * d;
        const float *r1 = r0 + d;
        const float *r2 = r1 + d;
        const float *r3 = r2 + d;
        __m128 sums = _mm_setzero_ps();
        int32_t j = 0;
        for (; j < blocked_dim; j += 4) {
            // Unaligned loads are needed because a row can start at any multiple of the dimension,
            // not just on a 16-byte boundary.
            __m128 c0 = _mm_loadu_ps(r0 + j);
            __m128 c1 = _mm_loadu_ps(r1 + j);
            __m128 c2 = _mm_loadu_ps(r2 + j);
            __m128 c3 = _mm_loadu_ps(r3 + j);
            // After the transpose c0 holds element j of all four rows, c1 element j + 1, and so
            // on, so each is multiplied by a single query value.
            _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
            sums = _mm_add_ps(sums, _mm_mul_ps(c0, _mm_set1_ps(query[j])));
            sums = _mm_add_ps(sums, _mm_mul_ps(c1, _mm_set1_ps(query[j + 1])));
            sums = _mm_add_ps(sums, _mm_mul_ps(c2, _mm_set1_ps(query[j + 2])));
            sums = _mm_add_ps(sums, _mm_mul_ps(c3, _mm_set1_ps(query[j + 3])));
        }
        float lanes[4];
        _mm_storeu_ps(lanes, sums);
        const float *rows[4] = {r0, r1, r2, r3};
        for (int k = 0; k < 4; ++k) {
            float sum = lanes[k];
            // Adds the elements that do not fill a group of four: at dimension 10 the lanes cover
            // 0 to 7 and this loop adds 8 and 9.
            for (int32_t jj = j; jj < dim; ++jj) {
                const float product = rows[k][jj] * query[jj];
                sum += product;
            }
            scores[i + k] = sum;
        }
    }
#endif
    for (; i < count; ++i)
        scores[i] = score_row(vectors + static_cast<size_t>(i) * d, dim, query);
}

// Returns null when the database cannot be opened; a model without usable rows gives an object
// with a count of 0 instead. It touches no index and takes no index lock, so the slow reading can
// finish before install is called.
std::shared_ptr<ContentSearchEmbeddingVectors> read_embedding_vectors(const std::string &db_path,
                                                                      const std::string &model_id) {
    sqlite3 *db = nullptr;
    const int opened = sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (opened != SQLITE_OK) {
        LOG_WARNING("Content search: unable to open %s for index loading (%d)", db_path.c_str(), opened);
        // SQLite usually hands out a handle even when opening fails, and that handle has to be
        // closed as well.
        if (db != nullptr)
            sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    auto data = ContentSearchEmbeddingVectors::create();
    data->model_id = model_id;

    sqlite3_stmt *stmt = nullptr;
    // All rows of the index need one dimension, so the most frequent one is chosen, and the
    // smaller on a tie. With 900 rows of 768 and 40 of 512, the 40 are left out.
    if (sqlite3_prepare_v2(db,
                           "SELECT dim, COUNT(*) FROM PhotoEmbeddingTable WHERE model_id=? GROUP BY dim "
                           "ORDER BY COUNT(*) DESC, dim LIMIT 1",
                           -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return data;
    }
    sqlite3_bind_text(stmt, 1, model_id.c_str(), static_cast<int>(model_id.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) != SQLITE_ROW) {
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return data;
    }
    const int64_t d = sqlite3_column_int64(stmt, 0);
    const int64_t n = sqlite3_column_int64(stmt, 1);
    sqlite3_finalize(stmt);
    stmt = nullptr;
    // A count or dimension beyond what one array can address is no real catalogue.
    if (n < 1 || d < 1 || d > G_MAXINT32 / 4 || n > G_MAXINT32) {
        sqlite3_close(db);
        return data;
    }

    // The rows come sorted by photo id through a temporary sort of whole rows:
    // room for all of them keeps that sort in memory, in one run, instead of
    // spilling to temporary files in chunks of the default cache and merging them,
    // which costs more per row the more rows there are.
    const int64_t sort_kib = std::min<int64_t>(n * (4 * d + 64) / 1024 + 2048, 512 * 1024);
    sqlite3_exec(db, ("PRAGMA cache_size=-" + std::to_string(sort_kib)).c_str(), nullptr, nullptr, nullptr);
    if (sqlite3_prepare_v2(db,
                           "SELECT photo_id, vector FROM PhotoEmbeddingTable WHERE model_id=? AND dim=? "
                           "ORDER BY photo_id",
                           -1, &stmt, nullptr) != SQLITE_OK) {
        LOG_WARNING("Content search: unable to read embeddings for model %s", model_id.c_str());
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return data;
    }
    const int32_t dim = static_cast<int32_t>(d);
    const int32_t rows = static_cast<int32_t>(n);
    data->dim = dim;
    data->vectors.assign(static_cast<size_t>(rows) * static_cast<size_t>(dim), 0.0f);
    data->photo_ids.assign(static_cast<size_t>(rows), 0);
    data->positions.reserve(static_cast<size_t>(rows));

    sqlite3_bind_text(stmt, 1, model_id.c_str(), static_cast<int>(model_id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 2, d);
    const int bytes_per_row = dim * 4;
    // The arrays were sized from the earlier count, and another connection may have added rows
    // since, so the bound on rows prevents writing past their end.
    while (data->count < rows && sqlite3_step(stmt) == SQLITE_ROW) {
        // A blob whose size does not fit its dimension is skipped before decoding reads it. The
        // count does not advance, so the next good row takes the same place and the rows stay
        // contiguous.
        if (sqlite3_column_bytes(stmt, 1) != bytes_per_row)
            continue;
        const auto *bytes = static_cast<const uint8_t *>(sqlite3_column_blob(stmt, 1));
        const int32_t row = data->count;
        const int64_t photo_id = sqlite3_column_int64(stmt, 0);
        data->positions[photo_id] = row;
        data->photo_ids[static_cast<size_t>(row)] = photo_id;
        float *destination = data->vectors.data() + static_cast<size_t>(row) * static_cast<size_t>(dim);
        // Decoding has to come before anything that steps or finalizes the statement, since the
        // blob pointer is valid only until then.
        Float32Codec::decode(bytes, bytes_per_row, dim, destination, 0);
        scale_to_unit_length(destination, dim);
        ++data->count;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return data;
}

} // namespace content_search
