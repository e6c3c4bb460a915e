/*
 * Checks how embedding vectors are stored, read back, listed and removed per photo and model, and
 * which signals each write sends. The fixture turns the table's three signals into short strings
 * in one recorder, so a test can compare both their content and their order. Writes that fail must
 * throw and send nothing, while damaged rows and interrupted reads give shortened or empty
 * results. Tests use direct SQL to plant broken rows, to make writes fail through triggers and to
 * look at the stored bytes.
 */
#include "CatalogueTestSupport.h"
#include "TableTestSupport.h"

#include "db/PhotoEmbeddingTable.h"
#include "support/TestSupport.h"
#include "util/Time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using tabletest::exec;
using tabletest::query_int;
using tabletest::query_text;

namespace {

class PhotoEmbeddingTableTest : public dbtest::CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        table = PhotoEmbeddingTable::get_instance();
        // The three handlers capture this, so their connections are kept and cut again in
        // TearDown.
        connections.push_back(table->signal_embedding_stored().connect([this](int64_t id, const std::string &model) {
            events.record("stored " + std::to_string(id) + " '" + model + "'");
        }));
        connections.push_back(table->signal_embedding_removed().connect(
            [this](int64_t id) { events.record("removed " + std::to_string(id)); }));
        connections.push_back(table->signal_all_embeddings_removed().connect([this] { events.record("all removed"); }));
    }
    // The table comes from get_instance and is not owned by the fixture. A handler left connected
    // would write into a destroyed recorder at the next signal.
    void TearDown() override {
        for (auto &connection : connections)
            connection.disconnect();
    }

    PhotoEmbeddingTable *table = nullptr;
    orvtest::SignalRecorder events;
    std::vector<sigc::connection> connections;
};

// A model id made only of whitespace counts as empty, and so does a vector without elements. Both
// are refused before anything is written or signalled.
TEST_F(PhotoEmbeddingTableTest, BlankModelOrEmptyVectorIsRefused) {
    const std::vector<std::pair<std::string, std::vector<double>>> refused = {
        {"", {1.0}}, {"   ", {1.0}}, {" \t\n", {1.0}}, {"m", {}}};
    for (const auto &[model, vector] : refused) {
        SCOPED_TRACE("'" + model + "'");
        try {
            table->replace_for_photo(PhotoID(1), model, vector);
            ADD_FAILURE() << "stored";
        } catch (const DatabaseError &err) {
            EXPECT_EQ(err.code(), DatabaseError::ERROR);
            // This check raises its own message without parentheses; failed SQL statements are
            // reported with the operation in parentheses, as a later test shows.
            EXPECT_EQ(err.what(), "PhotoEmbeddingTable.replace_for_photo: empty model or embedding");
        }
    }
    EXPECT_EQ(table->count(), 0);
    EXPECT_TRUE(events.events().empty());

    // Blanks around a model id are kept as they are.
    table->replace_for_photo(PhotoID(1), " m ", {1.0, 2.0});
    EXPECT_EQ(query_text("SELECT model_id FROM PhotoEmbeddingTable"), " m ");
    EXPECT_NE(table->get(PhotoID(1), " m "), nullptr);
    // The lookup compares the id exactly, so "m" does not find the row stored under " m ".
    EXPECT_EQ(table->get(PhotoID(1), "m"), nullptr);
    EXPECT_EQ(events.events(), std::vector<std::string>{"stored 1 ' m '"});
}

// Doubles go in and single-precision floats come out. 512 elements of 4 bytes make the 2048-byte
// blob, and since most sevenths have no exact float form, the expected values are cast to float
// before comparing.
TEST_F(PhotoEmbeddingTableTest, VectorRoundTripsAsPackedFloats) {
    std::vector<double> vector(512);
    for (int i = 0; i < 512; i++)
        vector[i] = (i - 256) / 7.0;
    int64_t before = now_sec();
    table->replace_for_photo(PhotoID(42), "clip", vector);
    EXPECT_EQ(query_int("SELECT dim FROM PhotoEmbeddingTable"), 512);
    EXPECT_EQ(query_int("SELECT length(vector) FROM PhotoEmbeddingTable"), 2048);
    EXPECT_EQ(query_text("SELECT typeof(vector) FROM PhotoEmbeddingTable"), "blob");

    auto row = table->get(PhotoID(42), "clip");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->photo_id, 42);
    EXPECT_EQ(row->model_id, "clip");
    EXPECT_EQ(row->dim, 512);
    EXPECT_GE(row->created_at, before);
    ASSERT_EQ(row->vector.size(), 512u);
    for (int i = 0; i < 512; i++)
        ASSERT_EQ(row->vector[i], static_cast<float>(vector[i])) << i;

    // Little-endian single precision, whatever the host: 1.0 and -2.5.
    table->replace_for_photo(PhotoID(43), "clip", {1.0, -2.5});
    // 1.0 is 0x3F800000 and -2.5 is 0xC0200000; with the lowest byte first they read 0000803F and
    // 000020C0.
    EXPECT_EQ(query_text("SELECT hex(vector) FROM PhotoEmbeddingTable WHERE photo_id=43"), "0000803F000020C0");
}

TEST_F(PhotoEmbeddingTableTest, StoringAgainReplacesTheRow) {
    table->replace_for_photo(PhotoID(1), "m", {1.0});
    // An old creation time makes the refresh visible at once, without waiting for the clock to
    // move on by a second.
    exec("UPDATE PhotoEmbeddingTable SET created_at=5");
    table->replace_for_photo(PhotoID(1), "m", {3.0, 4.0});
    EXPECT_EQ(table->count(), 1);
    auto row = table->get(PhotoID(1), "m");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->vector, (std::vector<float>{3.0f, 4.0f}));
    EXPECT_GT(row->created_at, 5);
    // Replacing sends a second stored signal and no removed signal in between.
    EXPECT_EQ(events.events(), (std::vector<std::string>{"stored 1 'm'", "stored 1 'm'"}));
}

TEST_F(PhotoEmbeddingTableTest, RemovalsEmitTheirSignals) {
    table->replace_for_photo(PhotoID(1), "a", {1.0});
    table->replace_for_photo(PhotoID(1), "b", {1.0});
    table->replace_for_photo(PhotoID(2), "a", {1.0});
    // Photo 1 has vectors for two models. One call removes both and sends one signal for the
    // photo, not one for each row.
    table->remove_for_photo(PhotoID(1));
    EXPECT_EQ(table->count(), 1);
    table->remove_for_photo(PhotoID(7)); // no vectors: still reported
    table->remove_all();
    EXPECT_EQ(table->count(), 0);
    EXPECT_EQ(events.events(), (std::vector<std::string>{"stored 1 'a'", "stored 1 'b'", "stored 2 'a'", "removed 1",
                                                         "removed 7", "all removed"}));
}

// The first trigger blocks every delete of a row, the second only inserts for the model 'bad', so
// a good row can still be stored to work on.
TEST_F(PhotoEmbeddingTableTest, AFailedWriteEmitsNothing) {
    exec("CREATE TRIGGER refuse BEFORE DELETE ON PhotoEmbeddingTable BEGIN SELECT RAISE(ABORT, 'refused'); END");
    exec("CREATE TRIGGER refuse_insert BEFORE INSERT ON PhotoEmbeddingTable WHEN NEW.model_id = 'bad' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    table->replace_for_photo(PhotoID(1), "a", {1.0});
    // Drops the signal of the successful store, so the final check sees only what the three
    // failing calls sent.
    events.clear();
    try {
        table->replace_for_photo(PhotoID(1), "bad", {1.0});
        ADD_FAILURE() << "stored";
    } catch (const DatabaseError &err) {
        EXPECT_THAT(err.what().raw(), testing::StartsWith("(PhotoEmbeddingTable.replace_for_photo)"));
    }
    try {
        table->remove_for_photo(PhotoID(1));
        ADD_FAILURE() << "removed";
    } catch (const DatabaseError &err) {
        EXPECT_THAT(err.what().raw(), testing::StartsWith("(PhotoEmbeddingTable.remove_for_photo)"));
    }
    try {
        table->remove_all();
        ADD_FAILURE() << "removed all";
    } catch (const DatabaseError &err) {
        EXPECT_THAT(err.what().raw(), testing::StartsWith("(PhotoEmbeddingTable.remove_all)"));
    }
    EXPECT_TRUE(events.events().empty());
    // The row for model "a" survives all three failures.
    EXPECT_EQ(table->count(), 1);
}

// A blob must hold 4 bytes for each dimension. Photo 7 has 10 bytes where dim 3 needs 12, photo 8
// has 4 where dim 0 needs none, and photo 9 fits. A bad row is still returned with its stored dim,
// but with an empty vector.
TEST_F(PhotoEmbeddingTableTest, ABlobOfTheWrongSizeReadsAsEmptyWithOneWarning) {
    exec("INSERT INTO PhotoEmbeddingTable VALUES (7, 'm', 3, x'00112233445566778899', 1)");
    exec("INSERT INTO PhotoEmbeddingTable VALUES (8, 'm', 0, x'0000803F', 1)");
    exec("INSERT INTO PhotoEmbeddingTable VALUES (9, 'm', 1, x'0000803F', 1)");
    orvtest::LogCapture log;
    auto row = table->get(PhotoID(7), "m");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->dim, 3);
    EXPECT_TRUE(row->vector.empty());
    EXPECT_EQ(
        log.count("PhotoEmbeddingTable: invalid vector length 10 for dim 3 (photo 7, model m)", G_LOG_LEVEL_WARNING),
        1u)
        << log.dump();
    EXPECT_EQ(log.count("", G_LOG_LEVEL_WARNING), 1u);

    log.clear();
    auto all = table->get_all(std::string("m"));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(all[1]->vector.empty());
    EXPECT_EQ(all[1]->dim, 0);
    EXPECT_EQ(all[2]->vector, std::vector<float>{1.0f});
    // One warning for each bad row, photos 7 and 8; the good row after them is still read.
    EXPECT_EQ(log.count("invalid vector length", G_LOG_LEVEL_WARNING), 2u) << log.dump();
    EXPECT_TRUE(log.contains("invalid vector length 4 for dim 0 (photo 8, model m)", G_LOG_LEVEL_WARNING));
}

// Rows are stored out of order on purpose: lists are sorted by photo id first and then by model
// id, whatever the order of insertion.
TEST_F(PhotoEmbeddingTableTest, ListsComeInTheirOrder) {
    table->replace_for_photo(PhotoID(3), "b", {1.0});
    table->replace_for_photo(PhotoID(1), "b", {1.0});
    table->replace_for_photo(PhotoID(3), "a", {1.0});
    table->replace_for_photo(PhotoID(2), "a", {1.0});
    auto order = [](const std::vector<std::shared_ptr<PhotoEmbeddingRow>> &rows) {
        std::string text;
        for (const auto &row : rows)
            text += std::to_string(row->photo_id) + row->model_id + " ";
        return text;
    };
    EXPECT_EQ(order(table->get_all(std::nullopt)), "1b 2a 3a 3b ");
    EXPECT_EQ(order(table->get_all(std::string("a"))), "2a 3a ");
    EXPECT_EQ(order(table->get_for_photo(PhotoID(3))), "3a 3b ");
    EXPECT_TRUE(table->get_for_photo(PhotoID(9)).empty());
    EXPECT_TRUE(table->get_all(std::string("zzz")).empty());
}

// An error in the middle of reading does not throw: the rows read so far are returned and one
// warning is logged.
TEST_F(PhotoEmbeddingTableTest, AStepErrorShortensTheListWithAWarning) {
    for (int i = 0; i < 300; i++)
        table->replace_for_photo(PhotoID(i), "m", {1.0, 2.0});
    // Half the steps of the full listing query put the interruption inside the list, after it has
    // begun and before it ends.
    int steps = tabletest::count_vm_steps(
        "SELECT photo_id, model_id, dim, vector, created_at FROM PhotoEmbeddingTable ORDER BY photo_id, model_id");
    orvtest::LogCapture log;
    std::vector<std::shared_ptr<PhotoEmbeddingRow>> rows;
    {
        tabletest::StepInterrupter interrupt(steps / 2);
        rows = table->get_all(std::nullopt);
    }
    EXPECT_LT(rows.size(), 300u);
    EXPECT_EQ(log.count("Unable to read the embeddings", G_LOG_LEVEL_WARNING), 1u) << log.dump();
    {
        // With no steps allowed the read fails at once. get then returns null and count returns 0
        // although 300 rows exist, so to a caller a failed read looks the same as no data.
        tabletest::StepInterrupter interrupt(0);
        EXPECT_EQ(table->get(PhotoID(1), "m"), nullptr);
        EXPECT_EQ(table->count(), 0);
    }
}

} // namespace
