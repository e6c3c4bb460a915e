// The embedding index, its scoring and the bulk read from a real catalogue file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "contentsearch/SearchIndex.h"
#include "db/CatalogueTestSupport.h"
#include "db/PhotoEmbeddingTable.h"
#include "support/TestSupport.h"
#include "util/Float32Codec.h"

namespace {

// A unit vector of the given length along one axis.
std::vector<float> axis(int32_t dim, int32_t at, float value = 1.0f) {
    // With a single element set, the dot product with a query picks out just that element of the
    // query, which makes the expected scores easy to work out.
    std::vector<float> v(static_cast<size_t>(dim), 0.0f);
    v[static_cast<size_t>(at)] = value;
    return v;
}

// An index that has a model but no rows. Updates are accepted only for the installed model, so
// tests that fill an index through update() start from here. The dimension is still open and is
// set by the first update.
std::shared_ptr<ContentSearchSearchIndex> installed_empty(const std::string &model) {
    auto index = ContentSearchSearchIndex::create();
    auto data = ContentSearchEmbeddingVectors::create();
    data->model_id = model;
    index->install(*data);
    return index;
}

// Without an installed model there is nothing for an update's model to match, so the row is
// dropped and the index does not adopt "m". Scoring gives null, not an empty snapshot.
TEST(ContentSearchIndex, NewIndexHoldsNothingAndIgnoresUpdates) {
    auto index = ContentSearchSearchIndex::create();
    EXPECT_EQ(index->get_model_id(), std::nullopt);
    EXPECT_EQ(index->get_dim(), 0);
    EXPECT_EQ(index->get_count(), 0);
    const std::vector<float> v = axis(4, 0);
    EXPECT_EQ(index->score(v.data(), 4), nullptr);
    index->update(1, "m", v.data(), 4);
    EXPECT_EQ(index->get_count(), 0);
    EXPECT_EQ(index->get_vector(1), std::nullopt);
}

TEST(ContentSearchIndex, UpdateRulesAndGrowth) {
    auto index = installed_empty("m");
    EXPECT_EQ(index->get_model_id(), "m");
    const std::vector<float> v512 = axis(512, 3);
    index->update(1, "m", v512.data(), 512);
    EXPECT_EQ(index->get_dim(), 512);
    EXPECT_EQ(index->get_count(), 1);
    EXPECT_EQ(index->get_capacity(), 64);

    // Another model, no elements, another length: nothing changes.
    const std::vector<float> v768 = axis(768, 0);
    // Each call breaks one rule only: the model, then the length of zero, then a length other than
    // the 512 set by the first update.
    index->update(2, "other", v512.data(), 512);
    index->update(2, "m", v512.data(), 0);
    index->update(2, "m", v768.data(), 768);
    EXPECT_EQ(index->get_count(), 1);
    EXPECT_EQ(index->get_vector(2), std::nullopt);

    // An update of a present photo overwrites its row.
    const std::vector<float> other = axis(512, 7);
    index->update(1, "m", other.data(), 512);
    EXPECT_EQ(index->get_count(), 1);
    // Exact equality holds because an axis vector already has length 1, so scaling leaves it
    // unchanged.
    EXPECT_EQ(index->get_vector(1), other);

    // Ids 2 to 64 fill the 64 rows allocated at the first update without growing. The 65th row
    // doubles the capacity to 128, and photo 1's vector must survive the move to the larger
    // storage.
    for (int64_t id = 2; id <= 64; ++id)
        index->update(id, "m", v512.data(), 512);
    EXPECT_EQ(index->get_count(), 64);
    EXPECT_EQ(index->get_capacity(), 64);
    index->update(65, "m", v512.data(), 512);
    EXPECT_EQ(index->get_capacity(), 128);
    EXPECT_EQ(index->get_vector(1), other);
}

// Installed data keeps its own size as capacity, 100 here, and is not rounded to a multiple of 64.
// Row 101 finds no room and doubles it to 200.
TEST(ContentSearchIndex, InstalledCapacityDoublesOnTheNextAppend) {
    auto index = ContentSearchSearchIndex::create();
    auto data = ContentSearchEmbeddingVectors::create();
    data->model_id = "m";
    data->dim = 2;
    data->count = 100;
    // The three containers must agree: row r has its id at photo_ids[r], its floats from r * dim
    // on, and its row number in `positions` under that id.
    for (int32_t r = 0; r < 100; ++r) {
        data->photo_ids.push_back(r + 1);
        data->vectors.insert(data->vectors.end(), {1.0f, 0.0f});
        data->positions[r + 1] = r;
    }
    index->install(*data);
    // The index took the arrays over.
    EXPECT_TRUE(data->vectors.empty());
    // The count stays behind when the arrays move, so it does not tell whether `data` still holds
    // rows.
    EXPECT_EQ(data->count, 100);
    EXPECT_EQ(index->get_capacity(), 100);
    const float v[2] = {0.0f, 1.0f};
    index->update(101, "m", v, 2);
    EXPECT_EQ(index->get_capacity(), 200);
    EXPECT_EQ(index->get_count(), 101);
    EXPECT_EQ(index->get_vector(101), (std::vector<float>{0.0f, 1.0f}));
}

// Removal does not keep the row order: ids 1, 2, 3, 4 become 1, 4, 3 once photo 2 is gone.
// Whatever maps ids to rows has to follow the moved row, or photo 4 would be looked up in its old
// place.
TEST(ContentSearchIndex, RemoveMovesTheLastRowIntoTheHole) {
    auto index = installed_empty("m");
    for (int32_t id = 1; id <= 4; ++id) {
        // Photo n has its 1 at index n - 1, so with the query {1, 2, 3, 4} below each photo scores
        // its own id. A row paired with the wrong id would show at once.
        const std::vector<float> v = axis(4, id - 1);
        index->update(id, "m", v.data(), 4);
    }
    index->remove(2);
    // An id the index does not hold is ignored.
    index->remove(99);
    EXPECT_EQ(index->get_count(), 3);
    EXPECT_EQ(index->get_vector(2), std::nullopt);
    // Photo 4 now sits in row 1 and still gives its own floats.
    EXPECT_EQ(index->get_vector(4), axis(4, 3));
    const std::vector<float> q = {1.0f, 2.0f, 3.0f, 4.0f};
    auto snapshot = index->score(q.data(), 4);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->photo_ids, (std::vector<int64_t>{1, 4, 3}));
    EXPECT_EQ(snapshot->scores, (std::vector<float>{1.0f, 4.0f, 3.0f}));
    EXPECT_EQ(snapshot->model_id, "m");
    // A query whose length differs from the index's dimension gives null, as does an index without
    // rows further down.
    EXPECT_EQ(index->score(q.data(), 3), nullptr);

    for (int64_t id : {1, 3, 4})
        index->remove(id);
    EXPECT_EQ(index->get_count(), 0);
    EXPECT_EQ(index->score(q.data(), 4), nullptr);
    // Clearing forgets the model and the dimension along with the rows, back to the state of a new
    // index.
    index->clear();
    EXPECT_EQ(index->get_model_id(), std::nullopt);
    EXPECT_EQ(index->get_dim(), 0);
}

// {3, 4} has length 5 and is held as {0.6, 0.8}. Scaling at the update lets a plain dot product
// serve as the cosine for a query of unit length.
TEST(ContentSearchIndex, UpdatesAreScaledToUnitLength) {
    auto index = installed_empty("m");
    const float stored[2] = {3.0f, 4.0f};
    index->update(1, "m", stored, 2);
    const std::optional<std::vector<float>> held = index->get_vector(1);
    ASSERT_TRUE(held);
    EXPECT_FLOAT_EQ((*held)[0], 0.6f);
    EXPECT_FLOAT_EQ((*held)[1], 0.8f);
    // A zero vector stays as it is.
    const float zero[2] = {0.0f, 0.0f};
    // Dividing by a length of zero would give NaN, which would then spread into every score of
    // this row.
    index->update(2, "m", zero, 2);
    EXPECT_EQ(index->get_vector(2), (std::vector<float>{0.0f, 0.0f}));
}

// Every score of the blocked pass equals the plain in-order loop's exactly (the
// volatile steps keep the reference from fusing or reordering), for counts and dimensions that leave rests of rows and
// of elements.
TEST(ContentSearchIndex, ScoresEqualThePlainInOrderLoop) {
    // The fixed seed repeats the same values on every run, so a mismatch can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int32_t dim : {1, 3, 4, 7, 512}) {
        for (int32_t count : {1, 3, 4, 5, 11}) {
            std::vector<float> vectors(static_cast<size_t>(dim * count));
            for (float &v : vectors)
                v = value(random);
            std::vector<float> query(static_cast<size_t>(dim));
            for (float &v : query)
                v = value(random);
            std::vector<float> scores(static_cast<size_t>(count));
            // The rows are taken as they are: these random vectors are not of unit length, and the
            // reference loop does not scale them either.
            content_search::score_rows(vectors.data(), count, dim, query.data(), scores.data());
            for (int32_t i = 0; i < count; ++i) {
                volatile float sum = 0.0f;
                for (int32_t j = 0; j < dim; ++j) {
                    volatile float product = vectors[static_cast<size_t>(i * dim + j)] * query[static_cast<size_t>(j)];
                    sum = sum + product;
                }
                const float expected = sum;
                EXPECT_EQ(scores[static_cast<size_t>(i)], expected)
                    << "dim " << dim << " count " << count << " row " << i;
            }
        }
    }
}

// Rows are written through the open catalogue's connection, and the bulk read then gets only the
// path of that file. Writing with plain SQL lets a test store rows whose BLOB does not fit their
// `dim`.
class ContentSearchBulkRead : public dbtest::CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        PhotoEmbeddingTable::get_instance();
    }

    // Stores a row straight into the table, with any BLOB length.
    void store(int64_t photo_id, const std::string &model, int dim, const std::vector<float> &values,
               int blob_bytes = -1) {
        std::vector<double> doubles(values.begin(), values.end());
        std::vector<uint8_t> bytes = Float32Codec::encode(doubles);
        // -1 keeps the encoded length. Any other value cuts the BLOB or pads it with zeros, while
        // the `dim` column still says what the caller passed.
        if (blob_bytes >= 0)
            bytes.resize(static_cast<size_t>(blob_bytes));
        PhotoEmbeddingTable::get_instance();
        sqlite3_stmt *stmt = nullptr;
        // A failed prepare leaves no statement to bind to, so the helper returns here.
        ASSERT_EQ(sqlite3_prepare_v2(DatabaseTable::db,
                                     "INSERT OR REPLACE INTO PhotoEmbeddingTable (photo_id, model_id, dim, vector, "
                                     "created_at) VALUES (?, ?, ?, ?, 0)",
                                     -1, &stmt, nullptr),
                  SQLITE_OK);
        sqlite3_bind_int64(stmt, 1, photo_id);
        sqlite3_bind_text(stmt, 2, model.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(stmt, 3, dim);
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding does not depend on the
        // local buffer.
        sqlite3_bind_blob(stmt, 4, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
    }
};

// One model can have rows of several dimensions, but an index holds only one, so the others are
// left out. With five rows each of 512 and 768, the smaller 512 wins.
TEST_F(ContentSearchBulkRead, TakesTheCommonestDimensionTheSmallerOnATie) {
    struct Case {
        int of512;
        int of768;
        int dim;
        int count;
    } cases[] = {{10, 2, 512, 10}, {5, 5, 512, 5}, {2, 10, 768, 10}};
    for (const Case &c : cases) {
        // The cases share one catalogue file, so rows of the case before would distort the counts.
        exec("DELETE FROM PhotoEmbeddingTable");
        int64_t id = 1;
        for (int i = 0; i < c.of512; ++i, ++id)
            store(id, "m", 512, axis(512, i));
        for (int i = 0; i < c.of768; ++i, ++id)
            store(id, "m", 768, axis(768, i));
        // A row of another model must affect neither the choice of dimension nor the count.
        store(id, "other", 16, axis(16, 0));
        auto data = content_search::read_embedding_vectors(path_, "m");
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->model_id, "m");
        EXPECT_EQ(data->dim, c.dim) << c.of512 << "/" << c.of768;
        EXPECT_EQ(data->count, c.count);
        EXPECT_EQ(data->photo_ids.size(), static_cast<size_t>(c.count));
        EXPECT_EQ(data->vectors.size(), static_cast<size_t>(c.count * c.dim));
        EXPECT_EQ(data->positions.size(), static_cast<size_t>(c.count));
    }
}

TEST_F(ContentSearchBulkRead, SkipsWrongLengthsAndScalesRows) {
    store(7, "m", 512, axis(512, 0, 5.0f));
    // 512 floats take 2048 bytes, so this BLOB is one byte short. The row still counts towards the
    // space reserved, as its `dim` column says 512, but its vector is not used.
    store(3, "m", 512, axis(512, 1), 2047);
    store(9, "m", 512, axis(512, 2));
    store(1, "small", 2, {3.0f, 4.0f});
    auto data = content_search::read_embedding_vectors(path_, "m");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->count, 2);
    // Room for the row that was skipped stays.
    EXPECT_EQ(data->photo_ids.size(), 3u);
    EXPECT_EQ(data->photo_ids[0], 7);
    EXPECT_EQ(data->photo_ids[1], 9);
    // Positions number the rows kept, without a gap for the skipped one: photo 9 is in row 1.
    // Readers must therefore go by `count`, which is 2, and not by the size of the arrays.
    EXPECT_EQ(data->positions.at(9), 1);
    EXPECT_EQ(data->positions.count(3), 0u);
    EXPECT_FLOAT_EQ(data->vectors[0], 1.0f);

    auto small = content_search::read_embedding_vectors(path_, "small");
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->dim, 2);
    EXPECT_FLOAT_EQ(small->vectors[0], 0.6f);
    EXPECT_FLOAT_EQ(small->vectors[1], 0.8f);

    auto index = ContentSearchSearchIndex::create();
    // The result of a bulk read can be installed as it is. The checks on `small` have to come
    // first, because installing takes its arrays.
    index->install(*small);
    EXPECT_EQ(index->get_count(), 1);
    EXPECT_EQ(index->get_model_id(), "small");
}

// The two outcomes differ: a file that cannot be opened gives null and a warning, while a model
// without rows gives an empty result.
TEST_F(ContentSearchBulkRead, MissingFileOrModel) {
    orvtest::LogCapture log;
    const std::string missing = dir_ + "/absent.db";
    EXPECT_EQ(content_search::read_embedding_vectors(missing, "m"), nullptr);
    EXPECT_TRUE(log.contains("ContentSearch:", G_LOG_LEVEL_WARNING)) << log.dump();
    EXPECT_TRUE(log.contains("Content search: unable to open " + missing + " for index loading (", G_LOG_LEVEL_WARNING))
        << log.dump();
    // The read must not create the database, which SQLite does by default when it opens a missing
    // path for writing.
    EXPECT_FALSE(g_file_test(missing.c_str(), G_FILE_TEST_EXISTS));

    PhotoEmbeddingTable::get_instance();
    auto data = content_search::read_embedding_vectors(path_, "none");
    ASSERT_NE(data, nullptr);
    // The empty result still carries the model id, so installing it gives an index that accepts
    // that model's first updates.
    EXPECT_EQ(data->model_id, "none");
    EXPECT_EQ(data->dim, 0);
    EXPECT_EQ(data->count, 0);
}

} // namespace
