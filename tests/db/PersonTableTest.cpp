// The person table: centroids on the face-store side, and the operations of the
// people pages on the detection side.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <random>
#include <unordered_map>

#include "CatalogueTestSupport.h"
#include "PeopleTestSupport.h"
#include "db/FaceDetectionTable.h"
#include "db/FaceTable.h"
#include "db/PersonTable.h"
#include "util/Time.h"

using dbtest::CatalogueTest;
using peopletest::detection;
using peopletest::expect_near;
using peopletest::face;
using peopletest::normalised;

namespace {

// A result of -2.0 lies below every real cosine and stands for vectors that cannot be compared:
// unequal lengths, an empty one, or one of length zero. Callers can therefore start a search at
// -2.0 and keep only higher scores. For {3, 4} and {6, 8} the dot product is 50 and the lengths
// are 5 and 10, which gives 1.
TEST(PersonCosine, Cases) {
    struct Case {
        std::vector<double> a, b;
        double cosine;
    };
    const Case cases[] = {
        {{1, 0}, {0, 1}, 0}, {{3, 4}, {6, 8}, 1},    {{1, 2}, {1, 2, 3}, -2.0}, {{}, {1}, -2.0},
        {{}, {}, -2.0},      {{0, 0}, {1, 1}, -2.0}, {{1, 1}, {0, 0}, -2.0},    {{1, 0}, {-1, 0}, -1},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(PersonTable::cosine(c.a, c.b), c.cosine, 1e-12);
}

class PersonTableTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        persons = PersonTable::get_instance();
        faces = FaceTable::get_instance();
        detections = FaceDetectionTable::get_instance();
    }
    // Reads the stored column itself, because get() and get_person() work some values out, such as
    // the live face count. The name is pasted into the SELECT, so an expression like
    // "cover_face_id IS NULL" works as well. An SQL NULL comes back as the text "NULL".
    std::string column(const char *name, int64_t person) {
        return query(std::string("SELECT ") + name + " FROM PersonTable WHERE id=" + std::to_string(person));
    }
    // A face of its own photo, put into the person (centroid kept in step).
    int64_t add_face(int64_t person, std::vector<double> embedding) {
        const auto ids = faces->replace_for_photo(PhotoID(next_photo++), {face(0, embedding)});
        // The centroid moves before the face is linked, because the step is weighted by the live
        // count of linked faces. Linking first would count the new face among the old ones.
        persons->add_existing_face(person, embedding);
        faces->set_person(ids[0], person);
        return ids[0];
    }
    PersonTable *persons = nullptr;
    FaceTable *faces = nullptr;
    FaceDetectionTable *detections = nullptr;
    // Rises with each stored face, so no face shares a photo with another one made here. Photo
    // numbers written out for the FaceTable in a test must stay clear of the ones reached this
    // way.
    int64_t next_photo = 1;
};

TEST_F(PersonTableTest, CreatingStoresTheNormalisedCentroid) {
    // Taken before the row is made, as a lower bound for its creation time.
    const int64_t before = now_sec();
    // The length of {3, 4} is 5, so the stored text is 3/5 and 4/5.
    const int64_t id = persons->create(std::nullopt, {3, 4});
    EXPECT_EQ(column("centroid", id), "0.6 0.8");
    EXPECT_EQ(column("face_count", id), "1");
    EXPECT_EQ(column("name", id), "NULL");
    // create() leaves created_at unset, and get() gives the NULL as 0. The creation time of this
    // side is in time_created.
    EXPECT_EQ(column("created_at", id), "NULL");
    EXPECT_EQ(column("hidden", id), "0");
    auto row = persons->get(id);
    ASSERT_TRUE(row);
    EXPECT_GE(row->time_created, before);
    EXPECT_EQ(row->time_updated, row->time_created);
    EXPECT_EQ(row->face_count, 0); // counted live: no FaceTable face yet
    EXPECT_EQ(row->cover_face_id, -1);
    EXPECT_EQ(row->created_at, 0);

    // Without an embedding there is no face to count, so the count starts at 0 instead of 1 and
    // the centroid text stays empty.
    const int64_t empty = persons->create("Nil", {});
    EXPECT_EQ(column("face_count", empty), "0");
    EXPECT_EQ(column("centroid", empty), "");
    // A group's count is stored as given, while its centroid is normalised like any other: {0, 0,
    // 2} becomes 0 0 1.
    const int64_t group = persons->create_group("Group", {0, 0, 2}, 5);
    EXPECT_EQ(column("centroid", group), "0 0 1");
    EXPECT_EQ(column("face_count", group), "5");
    EXPECT_EQ(persons->get(12345), nullptr);
}

TEST_F(PersonTableTest, AddingAndUnassigningFaces) {
    const int64_t id = persons->create("Una", {1, 0});
    const auto first = faces->replace_for_photo(PhotoID(50), {face(0, {1, 0})});
    faces->set_person(first[0], id);
    // With one linked face the new centroid is 1 * {1, 0} + {0, 1} = {1, 1}, normalised to
    // 0.707107 each. This call links no face, so the live count is still 1 for the next addition.
    persons->add_existing_face(id, {0, 1});
    EXPECT_EQ(column("face_count", id), "2");
    expect_near(persons->get(id)->centroid, {0.707107, 0.707107});

    // The centroid values beyond the embedding's length are dropped.
    persons->update_centroid(id, 1, {1, 0, 5});
    persons->add_existing_face(id, {0, 1});
    expect_near(persons->get(id)->centroid, {0.707107, 0.707107});

    // Unassigning from a person with two faces (live count) subtracts.
    const int64_t two = persons->create(std::nullopt, {1, 0});
    // The person has no linked face yet, so the first addition weighs the old centroid with 0. The
    // second one then gives {1, 1} normalised.
    add_face(two, {1, 0});
    add_face(two, {0, 1});
    ASSERT_EQ(persons->get(two)->face_count, 2);
    const std::vector<double> c = persons->get(two)->centroid;
    persons->unassign_face(two, {0, 1});
    EXPECT_EQ(column("face_count", two), "1");
    // Two times the centroid less the face is {1.4142, 0.4142}, normalised to about {0.960,
    // 0.281}. It is not {1, 0} again, because normalising after each addition loses the length of
    // the sum.
    expect_near(persons->get(two)->centroid, normalised({2 * c[0], 2 * c[1] - 1}));

    // For an id without a row both calls must return quietly. An exception here would fail the
    // test.
    persons->add_existing_face(98765, {1});
    persons->unassign_face(98765, {1});
}

TEST_F(PersonTableTest, AStepWorkedOutAheadStoresWhatAddingTheFaceStores) {
    const std::vector<double> embedding = {0.2, 0.9, -0.1};
    // Persons alike, each with one face: the first takes the face the usual way,
    // the others through steps.
    std::vector<int64_t> twins;
    // Every twin ends with one linked face and the same centroid text, so the result of the first
    // can be compared with the others character by character.
    for (int i = 0; i < 4; i++) {
        twins.push_back(persons->create(std::nullopt, {0.6, 0.8, 0}));
        add_face(twins.back(), {0.6, 0.8, 0});
    }
    ASSERT_TRUE(persons->add_existing_face(twins[0], embedding));
    const std::string usual = column("centroid", twins[0]);

    const auto stored = persons->get(twins[1]);
    // A step holds the centroid text and face count it was worked out from, together with the text
    // to store. Here the count is 1, so the sum is {0.8, 1.7, -0.1}, which normalises to about
    // {0.425, 0.904, -0.053}.
    PersonTable::CentroidStep step;
    step.expected_text = FaceTable::encode_embedding(stored->centroid);
    step.expected_count = stored->face_count;
    step.text =
        FaceTable::encode_embedding(PersonTable::centroid_with_face(stored->centroid, stored->face_count, embedding));
    using Taken = PersonTable::StepTaken;
    struct Case {
        const char *what;
        int64_t person;
        PersonTable::CentroidStep step;
        Taken taken;
    };
    // The text "1 2 3" is not normalised, so no real addition could produce it. If a step that
    // does not fit were stored all the same, the centroid check would show it.
    PersonTable::CentroidStep miscounted = step;
    miscounted.expected_count = 2;
    miscounted.text = "1 2 3";
    PersonTable::CentroidStep other_text = step;
    // The same numbers as the stored "0.6 0.8 0", spelled differently. The comparison is one of
    // text, so even this counts as a person that has changed.
    other_text.expected_text = "0.6 0.8 0.0";
    other_text.text = "1 2 3";
    const std::vector<Case> cases{
        {"as expected", twins[1], step, Taken::AS_WORKED_OUT},
        // A person that does not stand as expected takes the face the usual way.
        {"another count", twins[2], miscounted, Taken::WORKED_OUT_AGAIN},
        {"another text", twins[3], other_text, Taken::WORKED_OUT_AGAIN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The results differ in how the centroid was reached, but the stored centroid and count
        // must be the same in each case.
        EXPECT_EQ(persons->add_existing_face(c.person, embedding, c.step), c.taken);
        EXPECT_EQ(column("centroid", c.person), usual);
        EXPECT_EQ(column("face_count", c.person), "2");
    }
    EXPECT_EQ(persons->add_existing_face(98765, embedding, step), Taken::NO_PERSON);
    // Known to stand as expected, the step is stored as it is, unread.
    EXPECT_EQ(persons->add_existing_face(twins[2], embedding, miscounted, true), Taken::AS_WORKED_OUT);
    // With the last argument true neither the count nor the text is compared, so the marker text
    // goes in. The count becomes the step's expected 2 plus one, whatever the row held. Only a
    // missing person is still noticed.
    EXPECT_EQ(column("centroid", twins[2]), "1 2 3");
    EXPECT_EQ(column("face_count", twins[2]), "3");
    EXPECT_EQ(persons->add_existing_face(98765, embedding, step, true), Taken::NO_PERSON);
    EXPECT_TRUE(persons->has_person(twins[0]));
    EXPECT_FALSE(persons->has_person(98765));
}

TEST_F(PersonTableTest, LosingTheLastFace) {
    const int64_t unnamed = persons->create(std::nullopt, {1, 0});
    const int64_t face_id = add_face(unnamed, {1, 0});
    // create() counted one face; the live count is 1 as well.
    persons->unassign_face(unnamed, {1, 0});
    // An unnamed person has nothing left to keep once its last face goes, so the row is deleted.
    // The face is released and marked ignored.
    EXPECT_EQ(persons->get(unnamed), nullptr);
    auto row = faces->get(face_id);
    EXPECT_EQ(row->person_id, -1);
    EXPECT_TRUE(row->ignored);

    // A name keeps the row alive without faces, with count 0 and an empty centroid. In this case
    // unassign_face leaves the link in the face row as it was.
    const int64_t named = persons->create("Nora", {1, 0});
    const int64_t named_face = add_face(named, {1, 0});
    persons->unassign_face(named, {1, 0});
    auto kept = persons->get(named);
    ASSERT_TRUE(kept);
    EXPECT_EQ(column("face_count", named), "0");
    EXPECT_TRUE(kept->centroid.empty());
    EXPECT_EQ(faces->get(named_face)->person_id, named);
}

TEST_F(PersonTableTest, AssigningFacesToTheBestPerson) {
    const int64_t east = persons->create_group("East", {1, 0}, 1);
    const int64_t north = persons->create_group("North", {0, 1}, 1);
    const int64_t hidden = persons->create_group("Hidden", {1, 1}, 1);
    persons->set_hidden(hidden, true);
    // The count given to create_group is only the stored one. A person takes part in assign_face
    // only with a linked face, so each of the three gets one.
    for (int64_t p : {east, north, hidden})
        add_face(p, p == east ? std::vector<double>{1, 0}
                              : (p == north ? std::vector<double>{0, 1} : std::vector<double>{1, 1}));

    // The first face scores about 0.994 with East and 0.781 with Hidden. The third scores at best
    // 0, with North, which is under the threshold of 0.5. The fourth has three values and matches
    // no centroid of two.
    const auto ids = faces->replace_for_photo(
        PhotoID(100), {face(0, {0.9, 0.1}), face(1, {1, 1}), face(2, {-1, 0}), face(3, {1, 0, 0})});
    EXPECT_EQ(persons->assign_face(ids[0], {0.9, 0.1}, 0.5), east);
    EXPECT_EQ(faces->get(ids[0])->person_id, east);
    // Hidden persons take part as well.
    EXPECT_EQ(persons->assign_face(ids[1], {1, 1}, 0.5), hidden);
    // Below the threshold, and with a different length: a new person each.
    const int64_t west = persons->assign_face(ids[2], {-1, 0}, 0.5);
    EXPECT_NE(west, east);
    EXPECT_EQ(column("centroid", west), "-1 0");
    EXPECT_EQ(faces->get(ids[2])->person_id, west);
    // A threshold of -1 would admit any real cosine, so the new person here comes from the length
    // alone.
    const int64_t longer = persons->assign_face(ids[3], {1, 0, 0}, -1.0);
    EXPECT_NE(longer, east);
    // An empty embedding is turned down with -1, and no person is made for it.
    EXPECT_EQ(persons->assign_face(ids[3], {}, 0.5), -1);
}

// assign_face against the plain way of doing it, worked out from the rows as they
// stand just before each call: every person read, the cosines in a plain loop
// (the first of equal scores taking the face), the stored centroid moved.
class AssignFaceTest : public PersonTableTest {
protected:
    // The expected outcome of one assign_face call: the person, and the centroid text and count
    // its row must hold afterwards. A score of -2.0 means that no person could be compared.
    struct Plain {
        int64_t person = -1; // -1: a new person
        std::string centroid;
        int32_t face_count = 0;
        double score = -2.0;
    };

    Plain plain_choice(const std::vector<double> &embedding, double threshold) {
        std::shared_ptr<PersonRow> best;
        double best_score = -2.0;
        for (const auto &person : persons->get_all(true)) {
            // A person without live faces is passed over even if its centroid would match,
            // whatever its stored face_count says.
            if (person->centroid.size() != embedding.size() || person->face_count <= 0)
                continue;
            const double score = PersonTable::cosine(person->centroid, embedding);
            // The comparison is strict, so among equal scores the person listed first by get_all
            // stays the choice. With >= the last one would win.
            if (score > best_score) {
                best_score = score;
                best = person;
            }
        }
        // A score exactly at the threshold is enough to take the face.
        if (best && best_score >= threshold)
            return {best->id,
                    FaceTable::encode_embedding(
                        PersonTable::centroid_with_face(best->centroid, best->face_count, embedding)),
                    best->face_count + 1, best_score};
        // The best score is returned here too, although nobody reached the threshold. plain_score
        // depends on that: it passes 2.0, which no cosine reaches, and always arrives at this
        // line.
        return {-1, FaceTable::encode_embedding(PersonTable::l2_normalise(embedding)), 1, best_score};
    }

    // The best plain score, for thresholds exactly at it.
    double plain_score(const std::vector<double> &embedding) { return plain_choice(embedding, 2.0).score; }

    int64_t new_face(const std::vector<double> &embedding) {
        return faces->replace_for_photo(PhotoID(next_photo++), {face(0, embedding)})[0];
    }

    // Faces stored ahead for assign_and_check: storing one is a write that
    // assign_face would see, and read the persons again after.
    void make_spare_faces(int count) {
        for (int i = 0; i < count; i++)
            spare_faces.push_back(new_face({1, 0, 0}));
    }

    // Assigns a spare face (or the given one) and checks the person, its stored
    // centroid and count, and the face's person against the plain way.
    int64_t assign_and_check(const std::vector<double> &embedding, double threshold, int64_t face_id = -1) {
        if (face_id < 0) {
            // An ASSERT macro cannot be used in a function that returns a value, so the empty
            // queue is reported here and then left by hand.
            EXPECT_FALSE(spare_faces.empty());
            if (spare_faces.empty())
                return -1;
            // Faces are drawn from the front, while the rollback cases use the one at the back, so
            // the two do not meet by accident.
            face_id = spare_faces.front();
            spare_faces.pop_front();
        }
        // The expectation has to be worked out before the call, since assign_face changes the very
        // rows it is based on.
        const Plain plain = plain_choice(embedding, threshold);
        // A new person is expected at the highest id plus one. COALESCE gives 0 for a table
        // without rows, so the first id would be 1.
        const std::string highest = query("SELECT COALESCE(MAX(id), 0) FROM PersonTable");
        const int64_t got = persons->assign_face(face_id, embedding, threshold);
        if (plain.person >= 0)
            EXPECT_EQ(got, plain.person);
        else
            EXPECT_EQ(got, std::stoll(highest) + 1) << "a new person";
        EXPECT_EQ(column("centroid", got), plain.centroid);
        EXPECT_EQ(column("face_count", got), std::to_string(plain.face_count));
        EXPECT_EQ(faces->get(face_id)->person_id, got);
        return got;
    }

    // A person with the centroid and `count` faces of that embedding.
    int64_t person_with_faces(const std::optional<std::string> &name, const std::vector<double> &centroid, int count) {
        // The stored count starts at 0 and add_face brings it up to the number of faces really
        // linked. Adding the centroid's own vector leaves its direction as it is.
        const int64_t id = persons->create_group(name, centroid, 0);
        for (int i = 0; i < count; i++)
            add_face(id, centroid);
        return id;
    }

    // Writes the row by plain SQL, past the methods of PersonTable, and stores the text without
    // normalising it.
    void set_centroid(int64_t person, const std::string &text) {
        exec("UPDATE PersonTable SET centroid='" + text + "' WHERE id=" + std::to_string(person));
    }

    // Ids of stored faces that belong to no person yet. They are valid only in the catalogue in
    // which they were made.
    std::deque<int64_t> spare_faces;
};

TEST_F(AssignFaceTest, FollowsTheRowsWhateverChangesThem) {
    struct Persons {
        int64_t east, north, up, twin, unnamed_twin;
    };
    // The check after each change works only if stale persons would give another answer than the
    // current rows. A new case needs an embedding chosen with that in mind.
    struct Case {
        const char *name;
        // Changes the rows behind assign_face, then assigns a face that the change
        // sends elsewhere than the rows before it did.
        std::function<void(const Persons &)> change_then_assign;
    };
    const Case cases[] = {
        {"a centroid written by other code",
         [this](const Persons &p) {
             // East now ties with North and comes first by name.
             set_centroid(p.east, "0 1 0");
             assign_and_check({0.1, 0.9, 0}, 0.5);
         }},
        {"faces moved to another person",
         [this](const Persons &p) {
             // East keeps its centroid and stored count but has no live face, so it may not take
             // {1, 0, 0}. The others score too low, and a new person is made.
             exec("UPDATE FaceTable SET person_id=" + std::to_string(p.north) +
                  " WHERE person_id=" + std::to_string(p.east));
             assign_and_check({1, 0, 0}, 0.5);
         }},
        {"faces deleted",
         [this](const Persons &p) {
             exec("DELETE FROM FaceTable WHERE person_id=" + std::to_string(p.east));
             assign_and_check({1, 0, 0}, 0.5);
         }},
        {"a rename that reorders two equal persons",
         [this](const Persons &p) {
             // Both twins score 1 for this face. The named one comes first until the other is
             // called Aaron, which sorts before Twin.
             persons->rename(p.unnamed_twin, std::string("Aaron"));
             assign_and_check({-1, 0, 0}, 0.5);
         }},
        {"a person deleted",
         [this](const Persons &p) {
             persons->delete_person(p.north, false);
             assign_and_check({0, 1, 0}, 0.5);
         }},
        {"a person made by other code",
         [this](const Persons &) {
             // Before this person exists the face would go to North with a score of 0.8. The new
             // one scores 1.
             person_with_faces(std::string("Aardvark"), {0.6, 0.8, 0}, 1);
             assign_and_check({0.6, 0.8, 0}, 0.5);
         }},
        {"a write by another connection",
         [this](const Persons &p) {
             // The write comes from a connection of its own, so nothing attached to the shared
             // connection sees it happen. East then ties with Up for the face and wins by name.
             dbtest::SecondConnection other(path_);
             ASSERT_EQ(other.exec("UPDATE PersonTable SET centroid='0 0 1' WHERE id=" + std::to_string(p.east)),
                       SQLITE_OK);
             assign_and_check({0, 0.1, 0.9}, 0.5);
         }},
        {"an assignment rolled back",
         [this](const Persons &) {
             const std::vector<double> embedding{0.2, 0.9, 0.1};
             DatabaseTable::begin_transaction();
             // The face goes to North, and the rollback takes the new centroid and count back. The
             // next assignment must start from the old centroid, with two faces and not three.
             persons->assign_face(spare_faces.back(), embedding, 0.5);
             DatabaseTable::rollback_transaction();
             assign_and_check(embedding, 0.5);
         }},
        {"an assignment rolled back to a savepoint",
         [this](const Persons &) {
             const std::vector<double> embedding{0.2, 0.9, 0.1};
             const int64_t face_id = spare_faces.back();
             exec("SAVEPOINT before");
             persons->assign_face(face_id, embedding, 0.5);
             // ROLLBACK TO undoes the assignment but leaves the savepoint open, and RELEASE closes
             // it. The same face is then assigned again, as its link was undone too.
             exec("ROLLBACK TO before");
             exec("RELEASE before");
             assign_and_check(embedding, 0.5, face_id);
         }},
        {"a new person rolled back",
         [this](const Persons &) {
             // The best score is about 0.30, with the twins, so a new person is made and then
             // rolled back. If it were remembered, the next call would match it with a score of 1
             // instead of making a person again.
             const std::vector<double> embedding{-0.3, -0.3, -0.9};
             DatabaseTable::begin_transaction();
             persons->assign_face(spare_faces.back(), embedding, 0.5);
             DatabaseTable::rollback_transaction();
             assign_and_check(embedding, 0.5);
         }},
        {"the table made again, without the connection's triggers",
         [this](const Persons &p) {
             // The statement is read before the renaming, while it still has the right table name.
             // Triggers follow a renamed table and go when it is dropped, so the new table has
             // none to report the write to East below.
             const std::string schema =
                 query("SELECT sql FROM sqlite_master WHERE type='table' AND name='PersonTable'");
             exec("ALTER TABLE PersonTable RENAME TO PersonOld");
             exec(schema);
             exec("INSERT INTO PersonTable SELECT * FROM PersonOld; DROP TABLE PersonOld");
             set_centroid(p.east, "0 1 0");
             assign_and_check({0.1, 0.9, 0}, 0.5);
         }},
        {"a face already in a person assigned again",
         [this](const Persons &p) {
             // The one face of the named twin leaves it, which then takes no face:
             // the unnamed twin does.
             const int64_t face_id =
                 std::stoll(query("SELECT id FROM FaceTable WHERE person_id=" + std::to_string(p.twin)));
             // The face moves to North and leaves the named twin without a live face, although
             // that twin's centroid still matches {-1, 0, 0} exactly.
             assign_and_check({0, 1, 0}, 0.5, face_id);
             assign_and_check({0, 1, 0}, 0.5, face_id);
             assign_and_check({-1, 0, 0}, 0.5);
         }},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts on a new catalogue file. path_ has to name the open one, because the
        // case with a second connection opens it again, and the table pointers are fetched anew
        // after init.
        DatabaseTable::terminate();
        path_ = dir_ + "/assign-" + std::to_string(n++) + ".db";
        DatabaseTable::init(path_.c_str());
        persons = PersonTable::get_instance();
        faces = FaceTable::get_instance();
        Persons p{};
        p.east = person_with_faces(std::string("East"), {1, 0, 0}, 2);
        p.north = person_with_faces(std::string("North"), {0, 1, 0}, 2);
        p.up = person_with_faces(std::string("Up"), {0, 0, 1}, 2);
        p.twin = person_with_faces(std::string("Twin"), {-1, 0, 0}, 1);
        p.unnamed_twin = person_with_faces(std::nullopt, {-1, 0, 0}, 1);
        // The ids left over belong to the catalogue just closed.
        spare_faces.clear();
        // A case draws at most four of these from the front, so the face at the back is never one
        // that has been drawn.
        make_spare_faces(8);
        // The persons are in memory from here on.
        assign_and_check({0.9, 0.1, 0}, 0.5);
        c.change_then_assign(p);
        // Writes after the change are followed as well.
        set_centroid(p.up, "0.6 0 0.8");
        assign_and_check({0.6, 0, 0.8}, 0.9);
        // This one depends on the centroid that the assignment just before it wrote, so
        // assign_face must follow its own writes too.
        assign_and_check({0.6, 0.01, 0.8}, 0.9);
    }
}

// Many random faces in a few directions, against persons some of which are equal,
// with thresholds at, just above and below the best score.
TEST_F(AssignFaceTest, ManyFacesAsThePlainWay) {
    // The fixed seed gives the same faces on each run, so a failure can be repeated.
    std::mt19937_64 rng(74);
    std::normal_distribution<double> normal;
    constexpr size_t DIM = 8;
    auto random_vector = [&] {
        std::vector<double> v(DIM);
        for (double &x : v)
            x = normal(rng);
        return v;
    };
    std::vector<std::vector<double>> directions;
    for (int i = 0; i < 12; i++) {
        directions.push_back(random_vector());
        // Two persons on each direction, the second unnamed: equal scores.
        person_with_faces(std::string("Person ") + std::to_string(i), directions.back(), 1);
        // Both centroids are stored as the same text and score exactly the same. The named person
        // is listed first and takes the face, until its centroid has moved.
        person_with_faces(std::nullopt, directions.back(), 1);
    }
    // A person of another length, never compared.
    person_with_faces(std::string("Short"), {1, 0}, 1);
    for (int i = 0; i < 600; i++) {
        // Storing faces makes assign_face read the persons again. Refilling fifty at a time leaves
        // long runs in between in which it works from what it remembers.
        if (spare_faces.empty())
            make_spare_faces(50);
        std::vector<double> embedding = directions[rng() % directions.size()];
        for (double &x : embedding)
            x += 0.3 * normal(rng);
        double threshold = 0.8;
        switch (i % 10) {
        case 1:
        case 6:
            // The threshold equals the best score to the last bit, so the best person must still
            // take the face. A score calculated in a slightly different way would show here.
            threshold = plain_score(embedding);
            break;
        case 2:
            // The next double above the best score: nobody reaches it, and the face must become a
            // new person.
            threshold = std::nextafter(plain_score(embedding), 2.0);
            break;
        case 3:
        case 8:
            // Every so often two new unnamed persons on one direction, which score
            // the same until one of them moves.
            if (i % 50 == 3) {
                directions.push_back(random_vector());
                person_with_faces(std::nullopt, directions.back(), 1);
                person_with_faces(std::nullopt, directions.back(), 1);
            }
            // No noise is added here, so the newest pair is met exactly on its direction and the
            // tie is a true one.
            embedding = directions.back();
            break;
        default:
            break;
        }
        assign_and_check(embedding, threshold);
        // Stops at the first difference, since the faces after it would be compared on rows that
        // have already gone another way.
        if (HasFailure())
            FAIL() << "at face " << i;
    }
}

TEST_F(PersonTableTest, RenamingTrimsAndConfirms) {
    const int64_t id = persons->create(std::nullopt, {1, 0});
    const int64_t face_id = add_face(id, {1, 0});
    // A name of blanks counts as no name: NULL is stored and the faces stay unconfirmed. Only a
    // real name, stored without the blanks around it, confirms them.
    persons->rename(id, std::string("  "));
    EXPECT_EQ(column("name", id), "NULL");
    EXPECT_FALSE(faces->get(face_id)->confirmed);
    persons->rename(id, std::string("  Olga Ek \t"));
    EXPECT_EQ(column("name", id), "Olga Ek");
    EXPECT_TRUE(faces->get(face_id)->confirmed);
    persons->rename(id, std::nullopt);
    EXPECT_EQ(column("name", id), "NULL");
}

TEST_F(PersonTableTest, DeletingWithAndWithoutFaces) {
    const int64_t keep_faces = persons->create("A", {1});
    const int64_t face_a = add_face(keep_faces, {1});
    // With false the face rows outlive the person and are marked ignored. With true they are
    // deleted along with it.
    persons->delete_person(keep_faces, false);
    EXPECT_EQ(persons->get(keep_faces), nullptr);
    EXPECT_TRUE(faces->get(face_a)->ignored);

    const int64_t drop_faces = persons->create("B", {1});
    const int64_t face_b = add_face(drop_faces, {1});
    persons->delete_person(drop_faces, true);
    EXPECT_EQ(persons->get(drop_faces), nullptr);
    EXPECT_EQ(faces->get(face_b), nullptr);
}

TEST_F(PersonTableTest, Merging) {
    const int64_t keep = persons->create(std::nullopt, {1, 0});
    const int64_t k1 = add_face(keep, {1, 0});
    const int64_t other = persons->create("Pia", {0, 1});
    const int64_t o1 = add_face(other, {0, 1});
    const int64_t o2 = add_face(other, {0, 1});
    // Both rows are read before the merge, which deletes the second one, because the expected
    // centroid needs their old values.
    const auto ck = persons->get(keep);
    const auto co = persons->get(other);

    // With itself, or with a missing person: nothing changes.
    persons->merge(keep, keep);
    persons->merge(keep, 4242);
    EXPECT_EQ(persons->get(keep)->face_count, 1);
    EXPECT_FALSE(faces->get(k1)->confirmed);

    persons->merge(keep, other);
    EXPECT_EQ(persons->get(other), nullptr);
    auto merged = persons->get(keep);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->name, std::optional<std::string>("Pia"));
    EXPECT_EQ(merged->face_count, 3);
    EXPECT_EQ(column("face_count", keep), "3");
    // The centroids are weighted by their live face counts: 1 * {1, 0} + 2 * {0, 1} = {1, 2},
    // normalised to about {0.447, 0.894}.
    expect_near(merged->centroid, normalised({ck->face_count * ck->centroid[0] + co->face_count * co->centroid[0],
                                              ck->face_count * ck->centroid[1] + co->face_count * co->centroid[1]}));
    // All three faces become confirmed, including the one that was with the kept person from the
    // start.
    for (int64_t f : {k1, o1, o2}) {
        EXPECT_EQ(faces->get(f)->person_id, keep);
        EXPECT_TRUE(faces->get(f)->confirmed);
        EXPECT_FALSE(faces->get(f)->ignored);
    }
}

TEST_F(PersonTableTest, FaceStoreListing) {
    const int64_t zed = persons->create("zed", {1});
    const int64_t anna = persons->create("Anna", {1});
    const int64_t bert = persons->create("bert", {1});
    const int64_t u1 = persons->create(std::nullopt, {1});
    const int64_t u2 = persons->create(std::nullopt, {1});
    persons->set_hidden(bert, true);
    const int64_t cover = add_face(anna, {1});

    std::vector<int64_t> order;
    for (const auto &row : persons->get_all(true))
        order.push_back(row->id);
    // Named persons come first, sorted by name and not by id, and the unnamed ones follow in the
    // order they were made.
    EXPECT_EQ(order, std::vector<int64_t>({anna, bert, zed, u1, u2}));
    order.clear();
    for (const auto &row : persons->get_all(false))
        order.push_back(row->id);
    EXPECT_EQ(order, std::vector<int64_t>({anna, zed, u1, u2}));

    const auto all = persons->get_all(true);
    // No cover was ever set, so the only face stands in as the cover. The third entry has a stored
    // count of 1 from create(), yet shows 0 because no face is linked.
    EXPECT_EQ(all[0]->face_count, 1);
    EXPECT_EQ(all[0]->cover_face_id, cover);
    EXPECT_EQ(all[2]->face_count, 0);
    EXPECT_EQ(all[2]->cover_face_id, -1);
    EXPECT_TRUE(all[1]->hidden);
}

// A catalogue whose person table predates the people pages.
TEST_F(CatalogueTest, PersonTableMigrationFillsCreationTimes) {
    // The table has to exist before the first get_instance(), which is why this test uses
    // CatalogueTest: the SetUp of PersonTableTest would already have made the current one.
    exec("CREATE TABLE PersonTable (id INTEGER PRIMARY KEY, name TEXT, face_count INTEGER DEFAULT 0, centroid TEXT "
         "NOT NULL DEFAULT '', time_created INTEGER, time_updated INTEGER)");
    exec("INSERT INTO PersonTable (name, time_created, time_updated) VALUES ('Old', 1000, 1001)");
    auto *persons = PersonTable::get_instance();
    EXPECT_TRUE(DatabaseTable::has_table("FaceTable"));
    EXPECT_TRUE(DatabaseTable::has_table("FaceDetectionTable"));
    EXPECT_TRUE(DatabaseTable::has_table("FaceConstraintTable"));
    // The new column is filled from time_created. The hidden flag and the cover have no older
    // source and start as false and none.
    EXPECT_EQ(query("SELECT created_at FROM PersonTable"), "1000");
    auto row = persons->get_person(1);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->hidden);
    EXPECT_EQ(row->cover_face_id, -1);
}

// ---- The detection side ----

TEST_F(PersonTableTest, PeopleListing) {
    const int64_t vera = persons->create_person(std::string("Vera"));
    const int64_t hidden = persons->create_person(std::string("Hal"));
    const int64_t store_side = persons->create(std::nullopt, {1});
    persons->set_hidden(hidden, true);
    add_face(store_side, {1});
    // Two detections against a single FaceTable face, so that the count shows which of the two
    // tables it came from.
    detections->replace_auto_for_photo(PhotoID(1), {detection({1}), detection({1})});
    for (const auto &row : detections->get_for_photo(PhotoID(1)))
        detections->set_person(row->id, store_side, FaceState::CONFIRMED);

    auto people = persons->get_people(false);
    ASSERT_EQ(people.size(), 2u);
    EXPECT_EQ(people[0]->id, vera);
    EXPECT_EQ(people[1]->id, store_side);
    people = persons->get_people(true);
    ASSERT_EQ(people.size(), 3u);
    EXPECT_EQ(people[0]->id, hidden);
    EXPECT_TRUE(people[0]->hidden);

    // Created on the face-store side: the creation time falls back to
    // time_created, and the count is of detections, not of faces.
    const auto row = persons->get_person(store_side);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->face_count, 2);
    EXPECT_EQ(row->created_at, std::stoll(column("time_created", store_side)));
    EXPECT_EQ(row->time_created, row->created_at);
    // get_person leaves the fields of the face-store side at their defaults. An empty centroid
    // here does not mean that the stored one is empty.
    EXPECT_TRUE(row->centroid.empty());
    EXPECT_EQ(row->time_updated, 0);
    EXPECT_EQ(persons->get_face_ids(store_side).size(), 2u);
    EXPECT_EQ(persons->get_person(9999), nullptr);
}

TEST_F(PersonTableTest, NameCoverAndHiddenUpdates) {
    const int64_t id = persons->create_person(std::nullopt);
    EXPECT_EQ(column("name", id), "NULL");
    // Unlike rename(), set_name stores the text as it is, blanks included.
    persons->set_name(id, std::string("  spaced "));
    EXPECT_EQ(column("name", id), "  spaced ");
    // The id is stored without a look at the detections, of which there are none here. Setting -1
    // writes NULL, which reads back as -1.
    persons->set_cover(id, 17);
    EXPECT_EQ(persons->get_person(id)->cover_face_id, 17);
    persons->set_cover(id, -1);
    EXPECT_EQ(column("cover_face_id IS NULL", id), "1");
    EXPECT_EQ(persons->get_person(id)->cover_face_id, -1);
    persons->set_hidden(id, true);
    EXPECT_TRUE(persons->get_person(id)->hidden);
}

TEST_F(PersonTableTest, DeletedPersonIsRestoredUnderTheSameId) {
    const int64_t id = persons->create_person(std::string("Ines"));
    detections->replace_auto_for_photo(PhotoID(3), {detection({1})});
    const int64_t det = detections->get_for_photo(PhotoID(3))[0]->id;
    detections->set_person(det, id, FaceState::CONFIRMED);
    persons->set_hidden(id, true);
    persons->set_cover(id, det);
    // These values differ from those of a fresh row, which shows what restoring brings back and
    // what it starts afresh. The creation time is handed over and returns, while the count and the
    // centroid go back to 0 and empty.
    exec("UPDATE PersonTable SET created_at=1234, time_updated=1, face_count=4, centroid='1 0' WHERE id=" +
         std::to_string(id));
    const auto saved = persons->get_person(id);

    persons->delete_person_row(id);
    EXPECT_EQ(persons->get_person(id), nullptr);
    EXPECT_EQ(detections->get(det)->person_id, id); // detections are not touched

    const int64_t before = now_sec();
    // The detection has kept its person_id throughout, so bringing the row back under the same id
    // joins the two again without touching the detections.
    persons->restore_person(id, saved->name, saved->hidden, saved->cover_face_id, saved->created_at);
    const auto back = persons->get_person(id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, std::optional<std::string>("Ines"));
    EXPECT_TRUE(back->hidden);
    EXPECT_EQ(back->cover_face_id, det);
    EXPECT_EQ(back->created_at, 1234);
    EXPECT_EQ(column("face_count", id), "0");
    EXPECT_EQ(column("centroid", id), "");
    EXPECT_GE(std::stoll(column("time_updated", id)), before);

    // Restoring over a row that is still there replaces it whole.
    persons->restore_person(id, std::nullopt, false, -1, 99);
    EXPECT_EQ(column("name", id), "NULL");
    EXPECT_EQ(column("cover_face_id IS NULL", id), "1");
}

class PersonSearchTest : public PersonTableTest {
protected:
    // A visible or hidden named person detected on the photo.
    int64_t person_on(const std::optional<std::string> &name, int64_t photo, bool hidden = false) {
        const int64_t id = persons->create_person(name);
        persons->set_hidden(id, hidden);
        const auto before = detections->get_for_photo(PhotoID(photo)).size();
        auto row = detection({1});
        row->state = FaceState::CONFIRMED;
        // Confirmed detections survive the next replacement of the photo's AUTO ones.
        detections->replace_auto_for_photo(PhotoID(photo), {row});
        const auto rows = detections->get_for_photo(PhotoID(photo));
        EXPECT_EQ(rows.size(), before + 1);
        // The detection just stored is taken to be the last one listed for the photo. The check
        // above proves only that the photo gained one.
        detections->set_person(rows.back()->id, id, FaceState::CONFIRMED);
        return id;
    }
};

TEST_F(PersonSearchTest, FindsPhotosByName) {
    person_on(std::string("Émile Zola"), 10);
    person_on(std::string("Ada"), 11);
    person_on(std::string("Ada"), 12);
    person_on(std::string("Secret Ada"), 13, true);
    person_on(std::string("ÅSA"), 14);
    person_on(std::string("50% Bob"), 15);
    person_on(std::nullopt, 16);
    person_on(std::string(""), 17);

    struct Case {
        const char *word;
        std::vector<int64_t> photos;
    };
    // A blank word finds nothing rather than everything. Case is ignored beyond ASCII as well,
    // which SQLite's own LIKE does not do. As a pattern "a_a" would match Ada, so its empty result
    // shows that the underscore is taken literally.
    const Case cases[] = {
        {"   ", {}},
        {"ada", {11, 12}},
        {" ADA ", {11, 12}},
        {"Émile", {10}},
        {"émile", {10}},
        {"ÉMILE ZOLA", {10}},
        {"åsa", {14}},
        {"Secret", {}},
        // The word's "%" and "_" are plain characters.
        {"%", {15}},
        {"_", {}},
        {"a_a", {}},
        {"50%", {15}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(persons->search_photos(c.word), c.photos) << "'" << c.word << "'";
}

TEST_F(PersonSearchTest, NamesForAPhoto) {
    person_on(std::string("bea"), 20);
    const int64_t carl = person_on(std::string("Carl"), 20);
    person_on(std::string("Alma"), 20);
    person_on(std::string("Hidden"), 20, true);
    person_on(std::nullopt, 20);
    // Carl a second time.
    auto row = detection({1});
    row->state = FaceState::CONFIRMED;
    detections->replace_auto_for_photo(PhotoID(20), {row});
    detections->set_person(detections->get_for_photo(PhotoID(20)).back()->id, carl, FaceState::CONFIRMED);

    // Sorting ignores case, since byte order would put bea after Carl. Carl is named once despite
    // two detections, and the hidden and unnamed persons are left out.
    EXPECT_EQ(persons->get_names_for_photo(20), std::optional<std::string>("Alma bea Carl"));

    person_on(std::nullopt, 21);
    person_on(std::string("Hidden Too"), 21, true);
    // With only unnamed or hidden persons the result is no value, the same as for a photo without
    // detections, and not an empty text.
    EXPECT_EQ(persons->get_names_for_photo(21), std::nullopt);
    EXPECT_EQ(persons->get_names_for_photo(22), std::nullopt);

    // Read for every photo at once, each photo's text is the same.
    person_on(std::string("Dora"), 23);
    person_on(std::string("anna"), 23);
    const std::unordered_map<int64_t, std::string> all = persons->get_names_for_all_photos();
    // Photo 21 has no name to show and is missing from the map altogether, so a lookup must allow
    // for an absent photo.
    EXPECT_EQ(all, (std::unordered_map<int64_t, std::string>{{20, "Alma bea Carl"}, {23, "anna Dora"}}));
    for (const auto &[photo, names] : all)
        EXPECT_EQ(persons->get_names_for_photo(photo), names) << photo;
}

} // namespace
