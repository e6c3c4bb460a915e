// The face clusterer on a real catalogue: joining persons and suggestions at the
// thresholds, the clamped settings, ties, grouping the leftovers into new
// persons, vectors of other lengths, and failures part way through. Its plan of
// writes against the run's steps in plain loops, bit for bit, on random vectors;
// and the run in the background against the run on one thread: the same rows,
// the same failure rule, one run at a time, cancelling.
#include <gtest/gtest.h>

#include <glibmm/main.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Config.h"
#include "analysis/FaceClusterer.h"
#include "db/CatalogueTestSupport.h"
#include "db/FaceTable.h"
#include "db/PersonTable.h"
#include "db/PhotoTable.h"
#include "support/TestSupport.h"

namespace {

class FaceClustererTest : public dbtest::CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        faces = FaceTable::get_instance();
        persons = PersonTable::get_instance();
        // The settings store outlives a test: every test starts from the defaults.
        for (const char *key : {AnalysisFaceClusterer::CLUSTER_THRESHOLD_KEY,
                                AnalysisFaceClusterer::SUGGESTION_THRESHOLD_KEY,
                                AnalysisFaceClusterer::MIN_CLUSTER_SIZE_KEY})
            Config::get_instance()->unset_plugin_key("analysis", AnalysisFaceClusterer::PLUGGABLE_ID, key);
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

// ---- The order of steps, against a plain implementation ----

namespace {

using Settings = AnalysisFaceClusterer::Settings;
using Write = AnalysisFaceClusterer::Write;
using Writes = AnalysisFaceClusterer::Writes;

// The run's steps in plain loops, one face and one candidate after the other:
// what the vectorised plan must write, to the last bit.
Writes plain_plan(const FaceRows &faces, const PersonRows &persons, const Settings &settings) {
    struct Person {
        int64_t id;
        int32_t count;
        std::vector<double> centroid;
    };
    std::vector<Person> people;
    for (const auto &person : persons)
        people.push_back({person->id, person->face_count, person->centroid});
    Writes writes;
    auto face_write = [](Write::Kind kind, const std::shared_ptr<FaceRow> &face, int64_t person, double score) {
        Write write;
        write.kind = kind;
        write.face = face;
        write.person_id = person;
        write.score = score;
        return write;
    };
    FaceRows leftovers;
    for (const auto &face : faces) {
        int best = -1;
        double best_score = -2.0;
        for (size_t i = 0; i < people.size(); i++) {
            if (people[i].centroid.size() != face->embedding.size())
                continue;
            const double score = PersonTable::cosine(people[i].centroid, face->embedding);
            if (score > best_score) {
                best = static_cast<int>(i);
                best_score = score;
            }
        }
        if (best >= 0 && best_score >= settings.cluster_threshold) {
            Person &person = people[static_cast<size_t>(best)];
            writes.push_back(face_write(Write::Kind::JOIN, face, person.id, 0));
            std::vector<double> moved(face->embedding.size());
            for (size_t k = 0; k < moved.size(); k++)
                moved[k] = person.count * (k < person.centroid.size() ? person.centroid[k] : 0.0) + face->embedding[k];
            person.centroid = PersonTable::l2_normalise(moved);
            person.count += 1;
            continue;
        }
        if (best >= 0 && best_score >= settings.suggestion_threshold)
            writes.push_back(face_write(Write::Kind::SUGGEST, face, people[static_cast<size_t>(best)].id, best_score));
        leftovers.push_back(face);
    }
    struct Cluster {
        std::vector<double> centroid;
        FaceRows faces;
    };
    std::vector<Cluster> clusters;
    for (const auto &face : leftovers) {
        int best = -1;
        double best_score = -2.0;
        for (size_t i = 0; i < clusters.size(); i++) {
            if (clusters[i].centroid.size() != face->embedding.size())
                continue;
            const double score = PersonTable::cosine(clusters[i].centroid, face->embedding);
            if (score > best_score) {
                best = static_cast<int>(i);
                best_score = score;
            }
        }
        if (best >= 0 && best_score >= settings.cluster_threshold) {
            Cluster &cluster = clusters[static_cast<size_t>(best)];
            const double n = static_cast<double>(cluster.faces.size());
            std::vector<double> moved(face->embedding.size());
            for (size_t k = 0; k < moved.size(); k++)
                moved[k] = n * (k < cluster.centroid.size() ? cluster.centroid[k] : 0.0) + face->embedding[k];
            cluster.centroid = PersonTable::l2_normalise(moved);
            cluster.faces.push_back(face);
        } else {
            clusters.push_back({PersonTable::l2_normalise(face->embedding), {face}});
        }
    }
    for (const Cluster &cluster : clusters) {
        if (cluster.faces.size() < static_cast<size_t>(settings.min_cluster_size))
            continue;
        Write create;
        create.kind = Write::Kind::CREATE_GROUP;
        create.centroid = cluster.centroid;
        create.face_count = static_cast<int32_t>(cluster.faces.size());
        writes.push_back(create);
        for (const auto &face : cluster.faces)
            writes.push_back(face_write(Write::Kind::ASSIGN_TO_GROUP, face, -1, 0));
    }
    return writes;
}

bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The first place where two plans differ, or none.
testing::AssertionResult same_plans(const Writes &got, const Writes &want) {
    for (size_t i = 0; i < std::min(got.size(), want.size()); i++) {
        const Write &a = got[i];
        const Write &b = want[i];
        const bool centroids_equal = a.centroid.size() == b.centroid.size() &&
                                     std::equal(a.centroid.begin(), a.centroid.end(), b.centroid.begin(), same_bits);
        if (a.kind != b.kind || a.face != b.face || a.person_id != b.person_id || !same_bits(a.score, b.score) ||
            !centroids_equal || a.face_count != b.face_count)
            return testing::AssertionFailure()
                   << "write " << i << " differs: kind " << int(a.kind) << " / " << int(b.kind) << ", face "
                   << (a.face ? a.face->id : -1) << " / " << (b.face ? b.face->id : -1) << ", person " << a.person_id
                   << " / " << b.person_id << ", score " << a.score << " / " << b.score;
    }
    if (got.size() != want.size())
        return testing::AssertionFailure() << got.size() << " writes instead of " << want.size();
    return testing::AssertionSuccess();
}

std::vector<double> random_unit(std::mt19937_64 &rng, size_t dim) {
    std::normal_distribution<double> normal;
    std::vector<double> v(dim);
    for (double &x : v)
        x = normal(rng);
    return PersonTable::l2_normalise(v);
}

// Faces around identities, persons at some of them: n faces of dimension dim,
// in photo order, each near one of `identities` directions.
struct RandomLibrary {
    FaceRows faces;
    PersonRows persons;
};

RandomLibrary random_library(uint64_t seed, size_t n, size_t dim, size_t identities, size_t person_count,
                             double noise) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal(0.0, noise);
    std::vector<std::vector<double>> centres;
    for (size_t i = 0; i < identities; i++)
        centres.push_back(random_unit(rng, dim));
    RandomLibrary library;
    for (size_t i = 0; i < n; i++) {
        auto face = FaceRow::create();
        face->id = static_cast<int64_t>(i + 1);
        face->embedding = centres[rng() % identities];
        for (double &x : face->embedding)
            x += normal(rng);
        library.faces.push_back(face);
    }
    for (size_t i = 0; i < person_count; i++) {
        auto person = PersonRow::create();
        person->id = static_cast<int64_t>(100 + i);
        person->face_count = static_cast<int32_t>(rng() % 5);
        person->centroid = centres[i % identities];
        library.persons.push_back(person);
    }
    return library;
}

} // namespace

TEST(FaceClustererPlanTest, MatchesThePlainOrderOfStepsOnRandomVectors) {
    struct Case {
        const char *what;
        size_t faces, dim, identities, persons;
        double noise;
        Settings settings;
    };
    const std::vector<Case> cases{
        {"the defaults, persons and new groups", 3000, 50, 60, 37, 0.09, {}},
        {"a stricter threshold, larger groups", 2500, 64, 40, 21, 0.08, {0.6, 0.5, 3}},
        {"no persons: groups only", 2000, 33, 25, 0, 0.1, {}},
        {"every face its own group", 600, 17, 600, 5, 0.2, {0.45, 0.35, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RandomLibrary library = random_library(c.faces + c.dim, c.faces, c.dim, c.identities, c.persons, c.noise);
        // Faces and persons of other lengths, a zero vector, no vector, a person
        // without a centroid and two persons alike, one in another block of four.
        library.faces[10]->embedding.resize(c.dim / 2);
        library.faces[11]->embedding.assign(c.dim, 0.0);
        library.faces[12]->embedding.clear();
        library.faces[13]->embedding = library.faces[10]->embedding;
        if (library.persons.size() > 6) {
            library.persons[1]->centroid.clear();
            library.persons[2]->centroid.resize(c.dim / 2);
            library.persons[5]->centroid = library.persons[0]->centroid;
        }
        const Writes plan = AnalysisFaceClusterer::plan(library.faces, library.persons, c.settings);
        EXPECT_TRUE(same_plans(plan, plain_plan(library.faces, library.persons, c.settings)));
        // The case does what it says: it joins, suggests and groups.
        auto count = [&](Write::Kind kind) {
            return std::count_if(plan.begin(), plan.end(), [&](const Write &w) { return w.kind == kind; });
        };
        EXPECT_EQ(count(Write::Kind::JOIN) > 0, c.persons > 0);
        EXPECT_GT(count(Write::Kind::CREATE_GROUP), 0);
    }
}

TEST(FaceClustererPlanTest, ScoresExactlyAtTheThresholdsAndTiesAsThePlainSteps) {
    RandomLibrary library = random_library(11, 400, 40, 30, 9, 0.12);
    // Two persons alike: the one listed first takes the face.
    library.persons[6]->centroid = library.persons[2]->centroid;
    // Thresholds set to scores that occur: the first face's best score against the
    // persons as read, and the best score of a later face below it.
    auto best_score = [&](const FaceRow &face) {
        double best = -2.0;
        for (const auto &person : library.persons)
            best = std::max(best, PersonTable::cosine(person->centroid, face.embedding));
        return best;
    };
    Settings settings;
    settings.cluster_threshold = best_score(*library.faces[0]);
    settings.suggestion_threshold = -2.0;
    for (size_t i = 1; i < library.faces.size(); i++) {
        const double score = best_score(*library.faces[i]);
        if (score < settings.cluster_threshold) {
            // Nothing before it has moved the persons it is scored against only if
            // it is the very next face: keep that one.
            if (i == 1)
                settings.suggestion_threshold = score;
            break;
        }
    }
    const Writes plan = AnalysisFaceClusterer::plan(library.faces, library.persons, settings);
    EXPECT_TRUE(same_plans(plan, plain_plan(library.faces, library.persons, settings)));
    ASSERT_FALSE(plan.empty());
    EXPECT_EQ(plan[0].kind, Write::Kind::JOIN) << "a score equal to the threshold joins";
    EXPECT_EQ(plan[0].face, library.faces[0]);

    // Ties: a face exactly at both alike persons joins the first of them.
    auto face = FaceRow::create();
    face->id = 9999;
    face->embedding = library.persons[2]->centroid;
    const Writes tie = AnalysisFaceClusterer::plan({face}, library.persons, Settings{});
    ASSERT_EQ(tie.size(), 1u);
    EXPECT_EQ(tie[0].kind, Write::Kind::JOIN);
    EXPECT_EQ(tie[0].person_id, library.persons[2]->id);
    EXPECT_TRUE(same_plans(tie, plain_plan({face}, library.persons, Settings{})));
}

TEST(FaceClustererPlanTest, FacesFilledInAsTheRunReachesThemGiveTheSamePlan) {
    for (const size_t persons : {size_t(12), size_t(0)}) {
        SCOPED_TRACE(persons);
        RandomLibrary library = random_library(23 + persons, 900, 24, 20, persons, 0.1);
        const Writes want = plain_plan(library.faces, library.persons, Settings{});
        // Each face's embedding is held back until the run asks for it.
        std::vector<std::vector<double>> held;
        for (const auto &face : library.faces)
            held.push_back(std::move(face->embedding));
        std::vector<size_t> asked;
        const Writes got =
            AnalysisFaceClusterer::plan(library.faces, library.persons, Settings{}, nullptr, nullptr, [&](size_t i) {
                // Every face before it is filled in, and no face after it.
                EXPECT_TRUE(i + 1 == library.faces.size() || library.faces[i + 1]->embedding.empty());
                asked.push_back(i);
                library.faces[i]->embedding = held[i];
            });
        EXPECT_TRUE(same_plans(got, want));
        std::vector<size_t> in_order(library.faces.size());
        for (size_t i = 0; i < in_order.size(); i++)
            in_order[i] = i;
        EXPECT_EQ(asked, in_order);
    }
}

// ---- The run in the background ----

namespace {

struct CatalogueState {
    std::vector<std::string> faces;
    std::vector<std::string> persons;
    bool operator==(const CatalogueState &) const = default;
};

std::vector<std::string> rows(const std::string &sql) {
    std::vector<std::string> result;
    sqlite3_stmt *stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(DatabaseTable::db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(stmt); i++) {
            const unsigned char *text = sqlite3_column_text(stmt, i);
            row += (text ? reinterpret_cast<const char *>(text) : "NULL") + std::string("|");
        }
        result.push_back(row);
    }
    sqlite3_finalize(stmt);
    return result;
}

CatalogueState catalogue_state() {
    return {rows("SELECT id, person_id, confirmed, ignored, suggested_person_id, suggestion_score FROM FaceTable "
                 "ORDER BY id"),
            rows("SELECT id, name, face_count, centroid, hidden FROM PersonTable ORDER BY id")};
}

class BackgroundReclusterTest : public FaceClustererTest {
protected:
    void TearDown() override {
        AnalysisFaceClusterer::cancel_background_recluster();
        orvtest::pump_pending();
        FaceClustererTest::TearDown();
    }

    // Fills the catalogue with the random library's faces (ids from 1) and persons.
    void store(const RandomLibrary &library) {
        for (const auto &face : library.faces)
            add_face(face->embedding);
        for (const auto &person : library.persons)
            persons->create(std::string("P") + std::to_string(person->id), person->centroid);
    }

    // Runs one background run to its end; its outcome.
    AnalysisFaceClusterer::Outcome run_in_background() {
        int calls = 0;
        AnalysisFaceClusterer::Outcome outcome;
        EXPECT_TRUE(AnalysisFaceClusterer::start_background_recluster([&](const AnalysisFaceClusterer::Outcome &o) {
            calls++;
            outcome = o;
        }));
        EXPECT_TRUE(orvtest::pump_until([&] { return calls > 0; }, std::chrono::seconds(120)));
        orvtest::pump_pending();
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(AnalysisFaceClusterer::is_background_recluster_running());
        return outcome;
    }
};

} // namespace

TEST_F(BackgroundReclusterTest, WritesWhatARunOnOneThreadWrites) {
    // Enough faces for many slices of writes, around persons and new groups.
    const RandomLibrary library = random_library(5, 2500, 48, 50, 20, 0.1);
    store(library);
    AnalysisFaceClusterer::recluster();
    const CatalogueState on_one_thread = catalogue_state();

    exec("DELETE FROM FaceTable; DELETE FROM PersonTable;");
    store(library);
    const AnalysisFaceClusterer::Outcome outcome = run_in_background();
    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(outcome.persons_changed);
    EXPECT_TRUE(catalogue_state() == on_one_thread);
    EXPECT_GT(std::stoi(query("SELECT COUNT(*) FROM PersonTable")), 20);

    // Nothing new: the next run writes no person.
    EXPECT_FALSE(run_in_background().persons_changed);
    EXPECT_TRUE(catalogue_state() == on_one_thread);
}

TEST_F(BackgroundReclusterTest, SuggestionsAloneChangeNoPerson) {
    persons->create(std::string("Anna"), {1, 0});
    const int64_t face = add_face({0.40, std::sqrt(1 - 0.16)});
    const AnalysisFaceClusterer::Outcome outcome = run_in_background();
    EXPECT_FALSE(outcome.persons_changed);
    EXPECT_FALSE(outcome.error);
    EXPECT_GE(suggestion_of(face), 0);
}

TEST_F(BackgroundReclusterTest, AFailedWriteEndsTheRunAndKeepsTheWritesBeforeIt) {
    // Whether SQLite undoes the refused statement alone (ABORT) or the whole
    // transaction it runs in (ROLLBACK), the writes before it stay, as they do
    // when every write is a statement of its own.
    for (const char *resolution : {"ABORT", "ROLLBACK"}) {
        for (bool background : {false, true}) {
            SCOPED_TRACE(std::string(resolution) + (background ? ", in the background" : ", on one thread"));
            exec("DROP TRIGGER IF EXISTS refuse; DELETE FROM FaceTable; DELETE FROM PersonTable;");
            const int64_t joining = add_face({0, 1});
            const int64_t first = add_face({1, 0});
            const int64_t second = add_face({1, 0.01});
            const int64_t third = add_face({1, 0.02});
            persons->create(std::string("Anna"), {0, 1});
            exec("CREATE TRIGGER refuse BEFORE UPDATE OF person_id ON FaceTable WHEN NEW.id = " +
                 std::to_string(second) + " BEGIN SELECT RAISE(" + resolution + ", 'refused'); END;");
            if (background) {
                const AnalysisFaceClusterer::Outcome outcome = run_in_background();
                ASSERT_TRUE(outcome.error);
                EXPECT_NE(outcome.error->what().find("refused"), std::string::npos) << outcome.error->what();
                EXPECT_TRUE(outcome.persons_changed);
            } else {
                EXPECT_THROW(AnalysisFaceClusterer::recluster(), DatabaseError);
            }
            EXPECT_GE(person_of(joining), 0);
            EXPECT_EQ(person_count(), 2);
            EXPECT_GE(person_of(first), 0);
            EXPECT_EQ(person_of(second), -1);
            EXPECT_EQ(person_of(third), -1);
        }
    }
}

TEST_F(BackgroundReclusterTest, APersonGoneBeforeItsFacesAreWrittenTakesNone) {
    // The views host's deletions run between the writes of a run; a trigger stands
    // in for them, deleting the person as soon as its first face is stored.
    for (bool background : {false, true}) {
        SCOPED_TRACE(background ? "in the background" : "on one thread");
        exec("DROP TRIGGER IF EXISTS forget; DELETE FROM FaceTable; DELETE FROM PersonTable;");
        const int64_t anna = persons->create(std::string("Anna"), {1, 0, 0});
        const int64_t joins = add_face({1, 0.01, 0});
        const int64_t too_late = add_face({1, 0.02, 0});
        const int64_t group[] = {add_face({0, 0, 1}), add_face({0, 0.01, 1}), add_face({0, 0.02, 1})};
        exec("CREATE TRIGGER forget AFTER UPDATE OF person_id ON FaceTable WHEN NEW.id IN (" + std::to_string(joins) +
             ", " + std::to_string(group[0]) + ") BEGIN DELETE FROM PersonTable WHERE id = NEW.person_id; END;");
        if (background)
            EXPECT_FALSE(run_in_background().error);
        else
            AnalysisFaceClusterer::recluster();
        EXPECT_EQ(person_of(joins), anna);
        EXPECT_EQ(person_of(too_late), -1);
        EXPECT_EQ(person_of(group[1]), -1);
        EXPECT_EQ(person_of(group[2]), -1);
        EXPECT_EQ(person_count(), 0);
    }
}

TEST_F(BackgroundReclusterTest, OneRunAtATime) {
    const RandomLibrary library = random_library(8, 300, 16, 10, 3, 0.1);
    store(library);
    int calls = 0;
    ASSERT_TRUE(AnalysisFaceClusterer::start_background_recluster([&](const auto &) { calls++; }));
    EXPECT_TRUE(AnalysisFaceClusterer::is_background_recluster_running());
    // A request while one runs starts none, and its callback is never called.
    int ignored = 0;
    EXPECT_FALSE(AnalysisFaceClusterer::start_background_recluster([&](const auto &) { ignored++; }));
    ASSERT_TRUE(orvtest::pump_until([&] { return calls > 0; }, std::chrono::seconds(60)));
    orvtest::pump_pending();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ignored, 0);
    // The done callback may start the next run.
    bool restarted = false;
    ASSERT_TRUE(AnalysisFaceClusterer::start_background_recluster([&](const auto &) {
        restarted = AnalysisFaceClusterer::start_background_recluster([&](const auto &) { calls++; });
    }));
    ASSERT_TRUE(orvtest::pump_until([&] { return calls == 2; }, std::chrono::seconds(60)));
    EXPECT_TRUE(restarted);
}

TEST_F(BackgroundReclusterTest, CancellingDropsTheRestWithoutCallingDone) {
    const RandomLibrary library = random_library(9, 1500, 32, 20, 0, 0.1);
    store(library);
    const CatalogueState before = catalogue_state();
    int calls = 0;
    ASSERT_TRUE(AnalysisFaceClusterer::start_background_recluster([&](const auto &) { calls++; }));
    AnalysisFaceClusterer::cancel_background_recluster();
    EXPECT_FALSE(AnalysisFaceClusterer::is_background_recluster_running());
    // The worker has left: whatever it posted finds no run to write for.
    orvtest::pump_pending();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(catalogue_state() == before);
    // A new run starts afresh.
    EXPECT_TRUE(run_in_background().persons_changed);
    EXPECT_FALSE(catalogue_state() == before);
}

TEST_F(BackgroundReclusterTest, AFailedReadWritesNothing) {
    persons->create(std::string("Anna"), {1, 0});
    const int64_t face = add_face(AT_0_8);
    dbtest::interrupt_after(0);
    const AnalysisFaceClusterer::Outcome outcome = run_in_background();
    sqlite3_progress_handler(DatabaseTable::db, 0, nullptr, nullptr);
    EXPECT_TRUE(outcome.error);
    EXPECT_FALSE(outcome.persons_changed);
    EXPECT_EQ(person_of(face), -1);
}

TEST_F(BackgroundReclusterTest, WritesBetweenSlicesAreSeenAsThePlainStepsSeeThem) {
    // Every face joins Anna, over many slices. Once the first slice is in, an
    // outside write changes Anna's stored centroid or live face count; from then
    // on each join must work Anna's centroid out from the rows as they stand, as
    // the plain steps do (read the person, then store), rather than go on from
    // what the run itself stored last.
    struct Kind {
        const char *name;
        std::function<void(int64_t anna)> write;
        bool adds_a_face;
    };
    const std::string other = FaceTable::encode_embedding({0.0, 0.6, 0.8, 0.0});
    const std::vector<Kind> kinds = {
        {"this connection updates the person",
         [&](int64_t anna) {
             exec("UPDATE PersonTable SET centroid='" + other + "' WHERE id=" + std::to_string(anna));
         },
         false},
        {"this connection gives the person another face",
         [&](int64_t anna) {
             const int64_t extra = add_face({0.0, 0.0, 0.0, 1.0});
             exec("UPDATE FaceTable SET person_id=" + std::to_string(anna) + " WHERE id=" + std::to_string(extra));
         },
         true},
        {"another connection updates the person",
         [&](int64_t anna) {
             dbtest::SecondConnection second(path_);
             ASSERT_EQ(second.exec("UPDATE PersonTable SET centroid='" + other + "' WHERE id=" + std::to_string(anna)),
                       SQLITE_OK);
         },
         false},
        // Made again as a copy of itself, which counts no changed row (last: the
        // copy has no key that gives new rows their ids).
        {"the persons' table is made again",
         [&](int64_t) {
             exec("ALTER TABLE PersonTable RENAME TO OldPersons; CREATE TABLE PersonTable AS SELECT id, name, "
                  "face_count, '" +
                  other +
                  "' AS centroid, time_created, time_updated, hidden, cover_face_id, created_at FROM "
                  "OldPersons; DROP TABLE OldPersons;");
         },
         false},
    };
    // Far more than a slice writes.
    constexpr int FACES = 600;
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        exec("DELETE FROM FaceTable; DELETE FROM PersonTable;");
        const int64_t anna = persons->create(std::string("Anna"), {1, 0, 0, 0});
        std::mt19937_64 rng(3);
        std::normal_distribution<double> noise(0.0, 0.05);
        std::vector<int64_t> ids;
        DatabaseTable::begin_transaction();
        for (int i = 0; i < FACES; i++)
            ids.push_back(add_face({1, noise(rng), noise(rng), noise(rng)}));
        DatabaseTable::commit_transaction();

        // Between two slices, once the first faces are in.
        int64_t in_before = -1;
        std::string text_after;
        sigc::connection between = Glib::signal_timeout().connect(
            [&] {
                const int64_t in = std::stoll(query("SELECT COUNT(*) FROM FaceTable WHERE person_id >= 0"));
                if (in == 0)
                    return true;
                in_before = in;
                kind.write(anna);
                text_after = query("SELECT centroid FROM PersonTable WHERE id=" + std::to_string(anna));
                return false;
            },
            1);
        const AnalysisFaceClusterer::Outcome outcome = run_in_background();
        between.disconnect();
        EXPECT_FALSE(outcome.error);
        ASSERT_GT(in_before, 0);
        ASSERT_LT(in_before, FACES) << "the run was over before the outside write";

        // The plain steps from the rows the outside write left.
        std::string text = text_after;
        int32_t count = static_cast<int32_t>(in_before) + (kind.adds_a_face ? 1 : 0);
        for (int64_t i = in_before; i < FACES; i++) {
            EXPECT_EQ(person_of(ids[i]), anna);
            // The face as the run read it.
            const std::vector<double> embedding = faces->get(ids[i])->embedding;
            text = FaceTable::encode_embedding(
                PersonTable::centroid_with_face(FaceTable::decode_embedding(text), count, embedding));
            count++;
        }
        EXPECT_EQ(query("SELECT face_count FROM PersonTable WHERE id=" + std::to_string(anna)), std::to_string(count));
        EXPECT_TRUE(query("SELECT centroid FROM PersonTable WHERE id=" + std::to_string(anna)) == text);
    }
}

TEST_F(BackgroundReclusterTest, ASliceSQLiteGaveUpIsWrittenAgainAsThePlainStepsWriteIt) {
    // SQLite gives up one slice's transaction once, part way through the run:
    // that slice is written again, every write on its own, from the rows as the
    // rollback left them, and the run ends as a run without the failure does.
    const RandomLibrary library = random_library(12, 600, 16, 10, 5, 0.1);
    store(library);
    AnalysisFaceClusterer::recluster();
    const CatalogueState on_one_thread = catalogue_state();
    // A face the run assigns, past the first slices.
    const int64_t refused = std::stoll(query("SELECT MIN(id) FROM FaceTable WHERE id > 400 AND person_id >= 0"));

    exec("DELETE FROM FaceTable; DELETE FROM PersonTable;");
    store(library);
    int failures_left = 1;
    ASSERT_EQ(sqlite3_create_function(
                  DatabaseTable::db, "orv_test_fail_once", 0, SQLITE_UTF8, &failures_left,
                  [](sqlite3_context *context, int, sqlite3_value **) {
                      int *left = static_cast<int *>(sqlite3_user_data(context));
                      sqlite3_result_int(context, *left > 0 ? (*left)-- : 0);
                  },
                  nullptr, nullptr),
              SQLITE_OK);
    exec("CREATE TRIGGER refuse_once BEFORE UPDATE OF person_id ON FaceTable WHEN NEW.id = " + std::to_string(refused) +
         " AND orv_test_fail_once() BEGIN SELECT RAISE(ROLLBACK, 'once'); END;");
    const AnalysisFaceClusterer::Outcome outcome = run_in_background();
    EXPECT_EQ(failures_left, 0);
    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(catalogue_state() == on_one_thread);
}
