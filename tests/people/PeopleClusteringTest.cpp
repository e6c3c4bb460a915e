// Face clustering on a real catalogue: matching candidates against persons at the
// thresholds, links, ties, models, grouping the leftovers by average linkage or
// greedily, and storing a plan whole or not at all without overriding the user.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "PeopleTestSupport.h"
#include "db/FaceTable.h"
#include "support/TestSupport.h"

using peopletest::at;
using peopletest::axis;
using peopletest::plan_text;

namespace {

class PeopleClusteringTest : public peopletest::PeopleCatalogueTest {};

// Stored embeddings are single-precision, so the thresholds are met from a
// hair above and below.
TEST_F(PeopleClusteringTest, ThresholdsAssignSuggestAndClear) {
    struct Case {
        double cosine;
        bool stored_suggestion;
        const char *expected;
    };
    const Case cases[] = {
        {0.4501, false, "assign p1: 1; "},
        {0.4499, false, "suggest 1 p1 0.4499; "},
        {0.3601, false, "suggest 1 p1 0.3601; "},
        {0.3599, true, "clear 1; "},
        {0.3599, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cosine);
        detections->remove_all_face_data();
        const int64_t ann = persons->create_person("Ann");
        ASSERT_EQ(ann, 1);
        const int64_t known = add({1.0, 0.0}, ann, FaceState::CONFIRMED);
        const int64_t candidate =
            add(Face{at(c.cosine), -1, FaceState::AUTO, "face-model", c.stored_suggestion ? ann : -1});
        EXPECT_EQ(plan_text(*PeopleClustering::compute(), {known, candidate}), c.expected);
    }
}

TEST_F(PeopleClusteringTest, LinksDecideBeforeVectors) {
    const int64_t ann = persons->create_person("Ann");
    const int64_t bob = persons->create_person("Bob");
    const int64_t a = add(Face{{1.0, 0.0}, ann, FaceState::CONFIRMED, "model-a"});
    const int64_t b = add(Face{{0.0, 1.0}, bob, FaceState::CONFIRMED, "model-a"});
    // Linked to Ann although of another model and orthogonal to her.
    const int64_t same = add(Face{{0.0, 1.0}, -1, FaceState::AUTO, "model-b"});
    constraints->add(same, a, FaceConstraintKind::SAME_PERSON);
    // Identical to Bob, but kept from him; the same link does not help.
    const int64_t apart = add(Face{{0.0, 1.0}, -1, FaceState::AUTO, "model-a", bob});
    constraints->add(apart, b, FaceConstraintKind::NOT_SAME_PERSON);
    constraints->add(apart, b, FaceConstraintKind::SAME_PERSON);
    EXPECT_EQ(plan_text(*PeopleClustering::compute(), {a, b, same, apart}),
              "assign p" + std::to_string(ann) + ": 2; clear 3; ");
}

TEST_F(PeopleClusteringTest, PersonOrderTiesAndModels) {
    // Unnamed persons come last, then by name: on equal scores Ann wins over Bob
    // and both over the unnamed one, whatever their ids.
    const int64_t unnamed = persons->create_person(std::nullopt);
    const int64_t bob = persons->create_person("bob");
    const int64_t ann = persons->create_person("Ann");
    add({1.0, 0.0}, unnamed, FaceState::CONFIRMED);
    add({1.0, 0.0}, bob, FaceState::CONFIRMED);
    add({1.0, 0.0}, ann, FaceState::CONFIRMED);
    // A person of another model only is never compared.
    const int64_t other = persons->create_person("Aaron");
    add(Face{{1.0, 0.0}, other, FaceState::CONFIRMED, "model-b"});
    const int64_t c1 = add({1.0, 0.0});
    const int64_t c2 = add(Face{{1.0, 0.0}, -1, FaceState::AUTO, "model-c"});
    const auto plan = PeopleClustering::compute();
    EXPECT_EQ(plan_text(*plan, {c1, c2}), "assign p" + std::to_string(ann) + ": 0; ");
}

// A candidate assigned joins its person's basis for the next ones: the second is
// only close to the first and the person's one face together. Both land in one
// assignment.
TEST_F(PeopleClusteringTest, AssignedCandidatesJoinTheBasis) {
    const int64_t ann = persons->create_person("Ann");
    add({1.0, 0.0}, ann);
    const int64_t c1 = add(at(0.5));
    const int64_t c2 = add(at(0.2)); // 0.2 to (1, 0), about 0.46 to the mean of both
    EXPECT_EQ(plan_text(*PeopleClustering::compute(), {c1, c2}), "assign p" + std::to_string(ann) + ": 0 1; ");
    // Confirmed faces alone make the basis when there are any.
    detections->remove_all_face_data();
    const int64_t bob = persons->create_person("Bob");
    add({1.0, 0.0}, bob, FaceState::CONFIRMED);
    add({0.0, 1.0}, bob);
    const int64_t c3 = add(at(0.5));
    EXPECT_EQ(plan_text(*PeopleClustering::compute(), {c3}), "assign p" + std::to_string(bob) + ": 0; ");
}

TEST_F(PeopleClusteringTest, SmallClustersDroppedAndGroupsDropSuggestions) {
    const int64_t ann = persons->create_person("Ann");
    add({1.0, 0.0, 0.0}, ann, FaceState::CONFIRMED);
    // Near each other, and at 0.4 to Ann: suggestions.
    const std::vector<double> near = {0.4, 0.9165, 0.0};
    const int64_t a = add(near);
    const int64_t b = add(near);
    const std::string p = " p" + std::to_string(ann) + " 0.4000; ";
    EXPECT_EQ(plan_text(*PeopleClustering::compute(), {a, b}), "suggest 0" + p + "suggest 1" + p);
    const int64_t c = add(near);
    // A fourth face far from all stays alone; a group of three replaces the
    // three suggestions.
    const int64_t d = add({0.0, 0.0, 1.0});
    EXPECT_EQ(plan_text(*PeopleClustering::compute(), {a, b, c, d}), "group: 0 1 2; ");
}

// Three faces that greedy joins (the third is close enough to the centroid of the
// first two) but average linkage keeps apart (its mean cosine to them is 0.42),
// among fillers that match nothing.
std::vector<int64_t> add_linkage_fixture(peopletest::PeopleCatalogueTest &test, size_t total, double scale,
                                         const std::function<int64_t(std::vector<double>)> &add) {
    (void)test;
    const size_t n = 200;
    std::vector<double> a = axis(0, n), b(n, 0.0), c(n, 0.0);
    b[0] = 0.5;
    b[1] = std::sqrt(0.75);
    c[0] = 0.4;
    c[1] = 0.24 / std::sqrt(0.75);
    c[2] = std::sqrt(1 - 0.16 - c[1] * c[1]);
    std::vector<int64_t> ids;
    for (auto v : {a, b, c})
        ids.push_back(add(peopletest::scaled(v, scale)));
    for (size_t i = 3; i < total; i++)
        ids.push_back(add(peopletest::scaled(axis(i, n), scale)));
    return ids;
}

TEST_F(PeopleClusteringTest, AverageLinkageUpTo96GreedyFrom97) {
    auto add_auto = [this](std::vector<double> v) { return add(std::move(v)); };
    auto ids = add_linkage_fixture(*this, 96, 1.0, add_auto);
    EXPECT_EQ(plan_text(*PeopleClustering::compute(), ids), "");
    ids.push_back(add(axis(150, 200)));
    EXPECT_EQ(plan_text(*PeopleClustering::compute(), ids), "group: 0 1 2; ");
}

TEST_F(PeopleClusteringTest, LinksBetweenLeftoverClusters) {
    // Orthogonal faces grouped by same links alone; a not-same link anywhere
    // keeps two clusters apart, even where a same link joins them too.
    std::vector<int64_t> ids;
    for (size_t i = 0; i < 6; i++)
        ids.push_back(add(axis(i, 6)));
    constraints->add(ids[0], ids[1], FaceConstraintKind::SAME_PERSON);
    constraints->add(ids[1], ids[2], FaceConstraintKind::SAME_PERSON);
    constraints->add(ids[3], ids[4], FaceConstraintKind::SAME_PERSON);
    constraints->add(ids[4], ids[5], FaceConstraintKind::SAME_PERSON);
    constraints->add(ids[2], ids[3], FaceConstraintKind::SAME_PERSON);
    constraints->add(ids[0], ids[3], FaceConstraintKind::NOT_SAME_PERSON);
    EXPECT_EQ(plan_text(*PeopleClustering::compute(), ids), "group: 0 1 2; group: 3 4 5; ");
}

// Embeddings are compared at unit length: copies scaled by any factor make the
// same plan, with the same scores.
TEST_F(PeopleClusteringTest, ScaledCopiesGiveTheSamePlan) {
    auto build = [this](double scale) {
        detections->remove_all_face_data();
        const int64_t ann = persons->create_person("Ann");
        std::vector<int64_t> ids;
        ids.push_back(add(Face{peopletest::scaled(axis(0, 200), scale), ann, FaceState::CONFIRMED}));
        std::vector<double> suggested(200, 0.0);
        suggested[0] = 0.4;
        suggested[199] = std::sqrt(1 - 0.16);
        ids.push_back(add(peopletest::scaled(suggested, scale)));
        auto more = add_linkage_fixture(*this, 97, scale, [this](std::vector<double> v) { return add(std::move(v)); });
        ids.insert(ids.end(), more.begin(), more.end());
        return plan_text(*PeopleClustering::compute(), ids);
    };
    const std::string unit = build(1.0);
    EXPECT_NE(unit, "");
    EXPECT_EQ(build(7.5), unit);
    EXPECT_EQ(build(0.01), unit);
}

TEST_F(PeopleClusteringTest, CentroidAndDot) {
    auto row = [](std::vector<double> v) {
        auto r = FaceDetectionRow::create();
        r->embedding = std::move(v);
        return r;
    };
    // The first non-empty length decides; others are skipped; the zero sum stays.
    peopletest::expect_near(PeopleClustering::centroid_for({row({}), row({3, 0}), row({1, 2, 3}), row({0, 4})}),
                            {0.6, 0.8});
    peopletest::expect_near(PeopleClustering::centroid_for({row({0, 0})}), {0, 0});
    EXPECT_TRUE(PeopleClustering::centroid_for({row({})}).empty());
    EXPECT_EQ(PeopleClustering::dot({}, {}), -2.0);
    EXPECT_EQ(PeopleClustering::dot({1, 2}, {1}), -2.0);
    EXPECT_EQ(PeopleClustering::dot({1, 2}, {3, 4}), 11.0);
}

// ---- apply ----

class PeopleApplyTest : public peopletest::PeopleCatalogueTest {};

TEST_F(PeopleApplyTest, StoresAssignmentsGroupsSuggestionsAndClears) {
    const int64_t ann = persons->create_person("Ann");
    const int64_t f1 = add({1.0, 0.0});
    const int64_t f2 = add({1.0, 0.0});
    const int64_t f3 = add({1.0, 0.0});
    const int64_t f4 = add({1.0, 0.0});
    const int64_t f5 = add(Face{{1.0, 0.0}, -1, FaceState::AUTO, "face-model", ann});
    const int64_t f6 = add({1.0, 0.0});
    PeopleClusteringPlan plan;
    plan.assignments.emplace_back(ann).face_ids = {f1};
    plan.new_groups.push_back({{f2, f3}});
    plan.new_groups.push_back({{f4}});
    plan.suggestions.push_back({f6, ann, 0.4});
    plan.cleared_suggestions.push_back(f5);
    PeopleClustering::apply(plan);
    EXPECT_EQ(person_of(f1), ann);
    EXPECT_EQ(person_of(f2), ann + 1);
    EXPECT_EQ(person_of(f3), ann + 1);
    EXPECT_EQ(person_of(f4), ann + 2);
    EXPECT_EQ(suggestion_of(f5), -1);
    EXPECT_EQ(suggestion_of(f6), ann);
    EXPECT_EQ(detections->get(f6)->suggestion_score, 0.4);
    EXPECT_EQ(state_of(f1), FaceState::AUTO);
}

TEST_F(PeopleApplyTest, FailureAtTheSecondFaceStoresNothing) {
    const int64_t ann = persons->create_person("Ann");
    const int64_t f1 = add({1.0, 0.0});
    const int64_t f2 = add({1.0, 0.0});
    const int64_t empty = persons->create_person(std::nullopt);
    exec("CREATE TRIGGER fail_second BEFORE UPDATE OF person_id ON FaceDetectionTable WHEN NEW.id = " +
         std::to_string(f2) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    PeopleClusteringPlan plan;
    plan.assignments.emplace_back(ann).face_ids = {f1, f2};
    EXPECT_THROW(PeopleClustering::apply(plan), DatabaseError);
    EXPECT_EQ(person_of(f1), -1);
    EXPECT_EQ(DatabaseTable::in_transaction(), 0);
    // Nor was the empty unnamed person pruned.
    EXPECT_NE(persons->get_person(empty), nullptr);
}

TEST_F(PeopleApplyTest, EmptyPlanTouchesNothing) {
    const int64_t empty = persons->create_person(std::nullopt);
    dbtest::StatementTrace trace(DatabaseTable::db);
    PeopleClustering::apply(PeopleClusteringPlan());
    EXPECT_TRUE(trace.sql.empty());
    EXPECT_NE(persons->get_person(empty), nullptr);
}

// The prune deletes unnamed, visible persons without a face in either store:
// a person of FaceTable alone, named, or hidden stays.
TEST_F(PeopleApplyTest, PruneSparesPersonsOfTheOtherStore) {
    const int64_t ann = persons->create_person("Ann");
    const int64_t f1 = add({1.0, 0.0});
    const int64_t empty = persons->create_person(std::nullopt);
    const int64_t hidden = persons->create_person(std::nullopt);
    persons->set_hidden(hidden, true);
    const int64_t named = persons->create_person("Empty");
    auto face = FaceRow::create();
    face->embedding = {1.0, 0.0};
    const int64_t face_id = FaceTable::get_instance()->replace_for_photo(PhotoID(99), {face}).at(0);
    const int64_t face_person = persons->create(std::nullopt, {1.0, 0.0});
    FaceTable::get_instance()->set_person(face_id, face_person);
    PeopleClusteringPlan plan;
    plan.assignments.emplace_back(ann).face_ids = {f1};
    PeopleClustering::apply(plan);
    EXPECT_EQ(persons->get_person(empty), nullptr);
    EXPECT_NE(persons->get_person(hidden), nullptr);
    EXPECT_NE(persons->get_person(named), nullptr);
    EXPECT_NE(persons->get_person(face_person), nullptr);
    EXPECT_EQ(FaceTable::get_instance()->get(face_id)->person_id, face_person);
}

// A plan computed before the user acted: faces the user named, confirmed or
// rejected meanwhile and persons deleted meanwhile are left alone.
TEST_F(PeopleApplyTest, StalePlanNeverOverridesTheUser) {
    const int64_t ann = persons->create_person("Ann");
    const int64_t bob = persons->create_person("Bob");
    const int64_t gone = persons->create_person("Gone");
    const int64_t named = add({1.0, 0.0});
    const int64_t rejected = add({1.0, 0.0});
    const int64_t waiting = add({1.0, 0.0});
    const int64_t to_gone = add({1.0, 0.0});
    const int64_t suggested_gone = add({1.0, 0.0});
    PeopleClusteringPlan plan;
    plan.assignments.emplace_back(ann).face_ids = {named, rejected, waiting};
    plan.assignments.emplace_back(gone).face_ids = {to_gone};
    plan.suggestions.push_back({suggested_gone, gone, 0.4});
    plan.new_groups.push_back({{named, waiting}});
    // What the user did while the plan was computed.
    detections->set_person(named, bob, FaceState::CONFIRMED);
    detections->set_person(rejected, -1, FaceState::REJECTED);
    persons->delete_person_row(gone);
    PeopleClustering::apply(plan);
    EXPECT_EQ(person_of(named), bob);
    EXPECT_EQ(state_of(named), FaceState::CONFIRMED);
    EXPECT_EQ(person_of(rejected), -1);
    EXPECT_EQ(person_of(waiting), ann);
    EXPECT_EQ(person_of(to_gone), -1);
    EXPECT_EQ(suggestion_of(suggested_gone), -1);
    // The group's person got no face left and was pruned.
    EXPECT_EQ(person_count(), 2);
}

} // namespace
