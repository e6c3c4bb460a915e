// The face clusterer on a real catalogue: joining persons and suggestions at the
// thresholds, the clamped settings, ties, grouping the leftovers into new
// persons, vectors of other lengths, and failures part way through.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "Config.h"
#include "analysis/FaceClusterer.h"
#include "db/CatalogueTestSupport.h"
#include "db/FaceTable.h"
#include "db/PersonTable.h"
#include "db/PhotoTable.h"

namespace {

class FaceClustererTest : public dbtest::CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        faces = FaceTable::get_instance();
        persons = PersonTable::get_instance();
    }

    // One face per call, each on a photo of its own, in the order of the calls.
    int64_t add_face(std::vector<double> embedding) {
        auto row = FaceRow::create();
        row->x = 0.1;
        row->y = 0.1;
        row->width = 0.2;
        row->height = 0.2;
        row->embedding = std::move(embedding);
        return faces->replace_for_photo(PhotoID(next_photo_++), {row}).at(0);
    }

    static void set_double(const char *key, double value) {
        Config::get_instance()->set_plugin_double("analysis", AnalysisFaceClusterer::PLUGGABLE_ID, key, value);
    }
    static void set_int(const char *key, int value) {
        Config::get_instance()->set_plugin_int("analysis", AnalysisFaceClusterer::PLUGGABLE_ID, key, value);
    }

    int64_t person_of(int64_t face) { return faces->get(face)->person_id; }
    int64_t suggestion_of(int64_t face) { return faces->get(face)->suggested_person_id; }
    int person_count() { return std::stoi(query("SELECT COUNT(*) FROM PersonTable")); }

    FaceTable *faces = nullptr;
    PersonTable *persons = nullptr;

private:
    int64_t next_photo_ = 1;
};

// Unit vectors at a known cosine to (1, 0): the legs of 3-4-5 triangles, so the
// cosines come out exact.
const std::vector<double> AT_0_8 = {0.8, 0.6};
const std::vector<double> AT_0_6 = {0.6, 0.8};
const std::vector<double> AT_0 = {0.0, 1.0};

} // namespace

TEST_F(FaceClustererTest, NothingUnassignedWritesNothing) {
    persons->create(std::string("Anna"), {1, 0});
    AnalysisFaceClusterer::recluster();
    EXPECT_EQ(person_count(), 1);
}

TEST_F(FaceClustererTest, ThresholdsDecideJoiningAndSuggesting) {
    struct Row {
        std::optional<double> cluster;
        std::optional<double> suggestion;
        std::vector<double> embedding;
        const char *outcome; // "join", "suggest" or "leftover"
    };
    const double root = std::sqrt(1 - 0.3499 * 0.3499);
    const std::vector<Row> rows = {
        // The defaults, 0.45 and 0.35.
        {std::nullopt, std::nullopt, AT_0_8, "join"},
        {std::nullopt, std::nullopt, {0.40, std::sqrt(1 - 0.16)}, "suggest"},
        {std::nullopt, std::nullopt, {0.3499, root}, "leftover"},
        // Exactly at a threshold counts (≥).
        {0.8, 0.6, AT_0_8, "join"},
        {0.8, 0.6, AT_0_6, "suggest"},
        {0.9, 0.8, AT_0_6, "leftover"},
        // Clamped: 1.7 acts as 1, -0.2 as 0.
        {1.7, 0.5, AT_0_8, "suggest"},
        {1.7, 0.5, {1, 0}, "join"},
        {-0.2, 0.0, AT_0, "join"},
        {-0.2, 0.0, {-0.6, 0.8}, "leftover"},
    };
    for (const Row &row : rows) {
        exec("DELETE FROM FaceTable; DELETE FROM PersonTable;");
        Config::get_instance()->set_plugin_int("analysis", AnalysisFaceClusterer::PLUGGABLE_ID, "min_cluster_size", 2);
        if (row.cluster)
            set_double("cluster_threshold", *row.cluster);
        else
            Config::get_instance()->unset_plugin_key("analysis", AnalysisFaceClusterer::PLUGGABLE_ID,
                                                     "cluster_threshold");
        if (row.suggestion)
            set_double("suggestion_threshold", *row.suggestion);
        else
            Config::get_instance()->unset_plugin_key("analysis", AnalysisFaceClusterer::PLUGGABLE_ID,
                                                     "suggestion_threshold");
        const int64_t person = persons->create(std::string("Anna"), {1, 0});
        const int64_t face = add_face(row.embedding);
        AnalysisFaceClusterer::recluster();
        const std::string outcome = person_of(face) == person       ? "join"
                                    : suggestion_of(face) == person ? "suggest"
                                                                    : "leftover";
        EXPECT_EQ(outcome, row.outcome) << row.cluster.value_or(-9) << " " << row.suggestion.value_or(-9) << " "
                                        << row.embedding[0];
        // A lone leftover makes no person at the default group size.
        EXPECT_EQ(person_count(), 1);
    }
}

TEST_F(FaceClustererTest, JoiningMovesTheCentroidForLaterFaces) {
    set_double("cluster_threshold", 0.75);
    // A person with no face stored yet: the first face becomes its centroid.
    const int64_t person = persons->create(std::string("Anna"), {1, 0});
    const int64_t first = add_face(AT_0_8);
    // At 0.6 to the person as stored, but at 0.96 to the centroid the first face
    // moved it to.
    const int64_t second = add_face(AT_0_6);
    AnalysisFaceClusterer::recluster();
    EXPECT_EQ(person_of(first), person);
    EXPECT_EQ(person_of(second), person);
    auto stored = persons->get(person);
    EXPECT_EQ(stored->face_count, 2);
    // normalise(1 × (0.8, 0.6) + (0.6, 0.8))
    EXPECT_NEAR(stored->centroid.at(0), std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(stored->centroid.at(1), std::sqrt(0.5), 1e-6);
}

TEST_F(FaceClustererTest, TiesGoToThePersonListedFirst) {
    const int64_t bert = persons->create(std::string("bert"), {1, 0});
    const int64_t anna = persons->create(std::string("Anna"), {1, 0});
    const int64_t face = add_face(AT_0_8);
    AnalysisFaceClusterer::recluster();
    EXPECT_EQ(person_of(face), anna);
    EXPECT_NE(person_of(face), bert);
}

TEST_F(FaceClustererTest, SimilarLeftoversBecomeOneNewPerson) {
    const int64_t a = add_face({1, 0, 0});
    const int64_t b = add_face({0.9, 0.1, 0});
    const int64_t c = add_face({0.95, 0, 0.05});
    const int64_t lone = add_face({0, 0, 1});
    AnalysisFaceClusterer::recluster();
    const int64_t person = person_of(a);
    ASSERT_GE(person, 0);
    EXPECT_EQ(person_of(b), person);
    EXPECT_EQ(person_of(c), person);
    EXPECT_EQ(person_of(lone), -1);
    EXPECT_EQ(person_count(), 1);
    auto row = persons->get(person);
    EXPECT_FALSE(row->name.has_value());
    EXPECT_EQ(row->face_count, 3);
    double sum = 0;
    for (double v : row->centroid)
        sum += v * v;
    EXPECT_NEAR(sum, 1.0, 1e-6);
    EXPECT_FALSE(faces->get(a)->confirmed);

    // The next run is incremental: the lone face stays out, a new similar face
    // joins the person made before.
    const int64_t later = add_face({1, 0.05, 0});
    AnalysisFaceClusterer::recluster();
    EXPECT_EQ(person_of(later), person);
    EXPECT_EQ(person_of(lone), -1);
}

TEST_F(FaceClustererTest, GroupSizeIsClamped) {
    // Below 1 acts as 1: every leftover ends in some person. (A stored 0 reads as
    // the default, as every stored number does.)
    set_int("min_cluster_size", -3);
    const int64_t a = add_face({1, 0});
    const int64_t b = add_face({0, 1});
    AnalysisFaceClusterer::recluster();
    EXPECT_GE(person_of(a), 0);
    EXPECT_GE(person_of(b), 0);
    EXPECT_NE(person_of(a), person_of(b));

    // 25 acts as 10: ten similar faces are enough.
    exec("DELETE FROM FaceTable; DELETE FROM PersonTable;");
    set_int("min_cluster_size", 25);
    std::vector<int64_t> ids;
    for (int i = 0; i < 9; i++)
        ids.push_back(add_face({1, 0.01 * i}));
    AnalysisFaceClusterer::recluster();
    EXPECT_EQ(person_count(), 0);
    ids.push_back(add_face({1, 0.1}));
    AnalysisFaceClusterer::recluster();
    EXPECT_EQ(person_count(), 1);
    for (int64_t id : ids)
        EXPECT_GE(person_of(id), 0);
}

TEST_F(FaceClustererTest, VectorsOfAnotherLengthAreNeverCompared) {
    set_int("min_cluster_size", 1);
    const int64_t person = persons->create(std::string("Anna"), {1, 0, 0});
    const int64_t face = add_face({1, 0});
    const int64_t zero = add_face({0, 0, 0});
    AnalysisFaceClusterer::recluster();
    EXPECT_NE(person_of(face), person);
    EXPECT_GE(person_of(face), 0);
    // A zero vector never scores: it starts a group of its own.
    EXPECT_NE(person_of(zero), person);
    EXPECT_NE(person_of(zero), person_of(face));
    EXPECT_EQ(person_count(), 3);
}

TEST_F(FaceClustererTest, FailureOnAGroupsSecondFaceKeepsWhatWasWritten) {
    const int64_t first = add_face({1, 0});
    const int64_t second = add_face({1, 0.01});
    exec("CREATE TRIGGER refuse BEFORE UPDATE OF person_id ON FaceTable WHEN NEW.id = " + std::to_string(second) +
         " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_THROW(AnalysisFaceClusterer::recluster(), DatabaseError);
    EXPECT_EQ(person_count(), 1);
    EXPECT_GE(person_of(first), 0);
    EXPECT_EQ(person_of(second), -1);
}

TEST_F(FaceClustererTest, FailedReadsRaiseBeforeAnyWrite) {
    persons->create(std::string("Anna"), {1, 0});
    persons->create(std::string("Bert"), {0, 1});
    const int64_t face = add_face(AT_0_8);
    add_face({1, 0.1});
    add_face({-1, 0});
    add_face({-1, 0.1});

    // How many steps the face read takes, so that the budget runs out in the
    // person read that follows it.
    static int steps;
    steps = 0;
    sqlite3_progress_handler(
        DatabaseTable::db, 1, [](void *) -> int { return ++steps, 0; }, nullptr);
    faces->get_unassigned_or_throw();
    const int face_read_steps = steps;

    for (int budget : {0, face_read_steps}) {
        dbtest::interrupt_after(budget);
        EXPECT_THROW(AnalysisFaceClusterer::recluster(), DatabaseError) << budget;
        sqlite3_progress_handler(DatabaseTable::db, 0, nullptr, nullptr);
        EXPECT_EQ(person_count(), 2) << budget;
        EXPECT_EQ(person_of(face), -1) << budget;
        EXPECT_EQ(suggestion_of(face), -1) << budget;
    }
    // Other readers keep the warning and the short list.
    dbtest::interrupt_after(0);
    orvtest::LogCapture log;
    EXPECT_TRUE(persons->get_all(true).empty());
    sqlite3_progress_handler(DatabaseTable::db, 0, nullptr, nullptr);
    EXPECT_TRUE(log.contains("PersonTable.get_all", G_LOG_LEVEL_WARNING)) << log.dump();

    AnalysisFaceClusterer::recluster();
    EXPECT_GE(person_of(face), 0);
}
