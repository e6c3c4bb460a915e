// The face detection, face scan and face constraint tables.
#include <gtest/gtest.h>

#include "CatalogueTestSupport.h"
#include "PeopleTestSupport.h"
#include "db/FaceConstraintTable.h"
#include "db/FaceDetectionTable.h"
#include "db/FaceScanTable.h"
#include "util/Time.h"

using dbtest::CatalogueTest;
using peopletest::detection;

namespace {

// Holds the two tables that most of these tests work on. Tests that prepare the database by hand
// before a table is first opened, or that need other tables, derive from CatalogueTest directly
// and call get_instance() themselves.
class FaceDetectionTableTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        table = FaceDetectionTable::get_instance();
        constraints = FaceConstraintTable::get_instance();
    }
    // Stores the rows for the photo and returns their ids in order.
    std::vector<int64_t> store(int64_t photo, const FaceDetectionRows &rows) {
        // Goes through the replacing call, so storing twice for one photo drops the AUTO
        // detections of the first call. The ids come from reading the photo back: on a photo that
        // already has settled detections, their ids would be in the list too.
        table->replace_auto_for_photo(PhotoID(photo), rows);
        std::vector<int64_t> ids;
        for (const auto &row : table->get_for_photo(PhotoID(photo)))
            ids.push_back(row->id);
        return ids;
    }
    FaceDetectionTable *table = nullptr;
    FaceConstraintTable *constraints = nullptr;
};

TEST_F(FaceDetectionTableTest, SchemaAndEnumerations) {
    EXPECT_TRUE(DatabaseTable::has_table("FaceDetectionTable"));
    for (const char *column : {"suggested_person_id", "suggestion_score", "embedding", "created_at"})
        EXPECT_TRUE(DatabaseTable::has_column("FaceDetectionTable", column)) << column;
    for (const char *index : {"FaceDetectionPhotoIndex", "FaceDetectionPersonIndex", "FaceDetectionStateIndex"})
        EXPECT_EQ(query(std::string("SELECT COUNT(*) FROM sqlite_master WHERE name='") + index + "'"), "1") << index;

    // The class reference keeps the enumeration's values loaded while they are looked up, and each
    // g_type_class_ref needs its own unref. The lookup is by number and gives null for a number
    // that isn't registered, so this ties the number 2 to "rejected".
    GEnumClass *states = static_cast<GEnumClass *>(g_type_class_ref(face_state::get_type()));
    EXPECT_STREQ(g_type_name(face_state::get_type()), "FaceState");
    EXPECT_STREQ(g_enum_get_value(states, 2)->value_nick, "rejected");
    g_type_class_unref(states);
    GEnumClass *kinds = static_cast<GEnumClass *>(g_type_class_ref(face_constraint_kind::get_type()));
    EXPECT_STREQ(g_enum_get_value(kinds, 1)->value_nick, "not-same-person");
    g_type_class_unref(kinds);
}

// A catalogue from before the suggestion columns gets them with their defaults.
TEST_F(CatalogueTest, FaceDetectionSuggestionColumnsAreAddedToAnOldTable) {
    // The old table has to be there before get_instance() is called, which is why this test
    // doesn't use the fixture that opens the table in SetUp. It has every column except
    // suggested_person_id and suggestion_score.
    exec("CREATE TABLE FaceDetectionTable (id INTEGER PRIMARY KEY, photo_id INTEGER NOT NULL, x REAL NOT NULL, y REAL "
         "NOT NULL, w REAL NOT NULL, h REAL NOT NULL, confidence REAL NOT NULL DEFAULT 0, landmarks TEXT NOT NULL "
         "DEFAULT '', embedding BLOB NOT NULL, person_id INTEGER, state INTEGER NOT NULL DEFAULT 0, model_id TEXT NOT "
         "NULL DEFAULT '', created_at INTEGER)");
    // The blob is one 32-bit float, 1.0 with its lowest byte first. The person is left out and so
    // is NULL in the row.
    exec("INSERT INTO FaceDetectionTable (photo_id, x, y, w, h, embedding) VALUES (4, 0, 0, 1, 1, x'0000803f')");
    auto rows = FaceDetectionTable::get_instance()->get_all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->suggested_person_id, -1);
    EXPECT_EQ(rows[0]->suggestion_score, 0);
    EXPECT_EQ(rows[0]->embedding, std::vector<double>({1.0}));
    // A NULL person reads as -1, the value that stands for no person in memory.
    EXPECT_EQ(rows[0]->person_id, -1);
}

TEST_F(FaceDetectionTableTest, StoredRowReadsBack) {
    // The embedding is packed as 32-bit floats, so these values are ones a float holds exactly. A
    // value such as 0.1 would come back slightly changed and fail the exact comparison below.
    auto row = detection({0.5, -0.25, 3.0}, 0.125);
    row->landmarks = {0.5, 0.25};
    row->photo_id = 999; // not used: the photo passed in counts
    // Taken before the row is stored, so created_at can only be equal or later, even if the clock
    // moves to the next second in between.
    const int64_t before = now_sec();
    const auto ids = store(7, {row});
    ASSERT_EQ(ids.size(), 1u);

    auto back = table->get(ids[0]);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->photo_id, 7);
    EXPECT_EQ(back->x, 0.125);
    // The height, confidence and model id are not set here; they are what the detection() helper
    // fills in.
    EXPECT_EQ(back->h, 0.4);
    EXPECT_EQ(back->confidence, 0.9);
    EXPECT_EQ(back->landmarks, std::vector<double>({0.5, 0.25}));
    EXPECT_EQ(back->embedding, std::vector<double>({0.5, -0.25, 3.0}));
    EXPECT_EQ(back->person_id, -1);
    EXPECT_TRUE(back->is_auto());
    EXPECT_EQ(back->model_id, "face-model");
    EXPECT_GE(back->created_at, before);
    EXPECT_EQ(back->suggested_person_id, -1);

    // The stored forms: landmarks as text, the embedding packed, no person as NULL.
    const std::string id = std::to_string(ids[0]);
    EXPECT_EQ(query("SELECT landmarks FROM FaceDetectionTable WHERE id=" + id), "0.5 0.25");
    // Three values of four bytes each make 12.
    EXPECT_EQ(query("SELECT length(embedding) FROM FaceDetectionTable WHERE id=" + id), "12");
    EXPECT_EQ(query("SELECT person_id IS NULL FROM FaceDetectionTable WHERE id=" + id), "1");
    EXPECT_EQ(table->count_unassigned(), 1);
    EXPECT_EQ(table->count_for_photo(PhotoID(7)), 1);
    EXPECT_EQ(table->count(), 1);

    // An id without a row gives null, and a photo or person without rows counts 0; neither raises
    // an error.
    EXPECT_EQ(table->get(ids[0] + 100), nullptr);
    EXPECT_EQ(table->count_for_photo(PhotoID(8)), 0);
    EXPECT_EQ(table->count_for_person(3), 0);
}

TEST_F(FaceDetectionTableTest, LandmarksTextReading) {
    struct Case {
        const char *text;
        std::vector<double> values;
    };
    // Spaces around the text are ignored and each single space inside separates, so the empty
    // token in "1  2" reads as 0. A token that isn't wholly a number is dropped, as x and 2q are.
    // So is one outside the range of a double, such as 1e999 or 1e-400, while a written inf is
    // kept. FaceTable::decode_embedding treats such tokens differently: there 3x reads as 3 and
    // 1e999 as infinity.
    const Case cases[] = {
        {"0.5 0.25", {0.5, 0.25}},
        {"1 x 2", {1, 2}},
        {"", {}},
        {"   ", {}},
        {" 1e-3 4 ", {0.001, 4}},
        {"1  2", {1, 0, 2}},
        {"1e999 5 2q", {5}},
        {"1e-400 -0 0x8 +3 inf", {-0.0, 8, 3, HUGE_VAL}},
    };
    // The vectors are compared with ==, for which -0.0 and 0.0 are equal, so the sign of the zero
    // is not checked.
    for (const Case &c : cases)
        EXPECT_EQ(FaceDetectionTable::decode_landmarks(c.text), c.values) << "'" << c.text << "'";
    EXPECT_TRUE(FaceDetectionTable::decode_landmarks(nullptr).empty());

    // A stored text with a foreign token reads back without it.
    const auto ids = store(1, {detection({1})});
    exec("UPDATE FaceDetectionTable SET landmarks='1 x 2'");
    EXPECT_EQ(table->get(ids[0])->landmarks, std::vector<double>({1, 2}));
}

TEST_F(FaceDetectionTableTest, ReplacingAutoKeepsSettledDetectionsAndTheirConstraints) {
    const auto old_ids = store(5, {detection({1, 0}), detection({0, 1})});
    ASSERT_EQ(old_ids.size(), 2u);
    const int64_t auto_id = old_ids[0];
    const int64_t confirmed_id = old_ids[1];
    // Leaving the AUTO state is what saves this detection from the replacement below; its sibling
    // stays AUTO.
    table->set_person(confirmed_id, 42, FaceState::CONFIRMED);
    const auto other_photo = store(6, {detection({1, 1})});
    // One constraint for each fate: this one hangs on the detection that will be deleted, the next
    // on the one that stays. Both share the same partner on photo 6.
    constraints->add(auto_id, other_photo[0], FaceConstraintKind::NOT_SAME_PERSON);
    constraints->add(confirmed_id, other_photo[0], FaceConstraintKind::SAME_PERSON);

    table->replace_auto_for_photo(PhotoID(5), {detection({0.5, 0.5}, 0.7), detection({0.25, 0.75}, 0.8)});

    const auto rows = table->get_for_photo(PhotoID(5));
    ASSERT_EQ(rows.size(), 3u);
    // The settled detection keeps its id and lists first, followed by the new ones in the order
    // they were passed.
    EXPECT_EQ(rows[0]->id, confirmed_id);
    EXPECT_EQ(rows[0]->person_id, 42);
    EXPECT_EQ(rows[1]->x, 0.7);
    EXPECT_EQ(rows[2]->x, 0.8);
    // A constraint goes as soon as one of its two detections does, although the partner on photo 6
    // is still there.
    EXPECT_FALSE(constraints->has(auto_id, other_photo[0], FaceConstraintKind::NOT_SAME_PERSON));
    EXPECT_TRUE(constraints->has(confirmed_id, other_photo[0], FaceConstraintKind::SAME_PERSON));
    EXPECT_EQ(table->count_for_photo(PhotoID(6)), 1);

    // An empty list only deletes the AUTO detections.
    table->replace_auto_for_photo(PhotoID(5), {});
    const auto left = table->get_for_photo(PhotoID(5));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->id, confirmed_id);
}

// Nearly every detection is AUTO, so the state index would make each photo's
// re-analysis or removal walk the whole library: these statements must find a
// photo's rows through the photo index.
TEST_F(FaceDetectionTableTest, PhotoStatementsUseThePhotoIndex) {
    store(1, {detection({1})});
    // The trace starts after the first store, so only the statements of the two calls below are
    // collected.
    dbtest::StatementTrace trace(DatabaseTable::db);
    table->replace_auto_for_photo(PhotoID(1), {detection({2})});
    table->remove(PhotoID(1));
    size_t checked = 0;
    for (const std::string &sql : trace.sql) {
        // Selects statements by their exact text. If the SQL in the table class is spelled
        // differently, even by a space, it is skipped here and the count at the end fails.
        if (sql.find("FaceDetectionTable WHERE photo_id=?") == std::string::npos)
            continue;
        sqlite3_stmt *plan = nullptr;
        // EXPLAIN QUERY PLAN only describes the statement and deletes nothing, so the photo_id
        // parameter can stay unbound.
        ASSERT_EQ(sqlite3_prepare_v2(DatabaseTable::db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &plan, nullptr),
                  SQLITE_OK);
        std::string details;
        // The plan comes as one row per step, with the description in column 3. A statement with a
        // subquery has several steps, so their texts are joined before the index name is looked
        // for.
        while (sqlite3_step(plan) == SQLITE_ROW)
            details += reinterpret_cast<const char *>(sqlite3_column_text(plan, 3));
        sqlite3_finalize(plan);
        EXPECT_NE(details.find("FaceDetectionPhotoIndex"), std::string::npos) << sql << ": " << details;
        checked++;
    }
    // Without this count the test would pass when no statement matched the filter.
    EXPECT_EQ(checked, 4u);
}

TEST_F(FaceDetectionTableTest, EmptyEmbeddingFailsTheInsertAndKeepsEarlierRows) {
    try {
        // The rows are inserted one by one in list order: x = 0.1 is stored, the empty embedding
        // at 0.2 fails, and 0.3 is never tried.
        table->replace_auto_for_photo(PhotoID(3), {detection({1}, 0.1), detection({}, 0.2), detection({2}, 0.3)});
        FAIL() << "no error";
    } catch (const DatabaseError &err) {
        // 19 is SQLITE_CONSTRAINT, which DatabaseError reports as LIMITS. The message begins with
        // the table and the operation, and only that part is compared, as the rest is SQLite's own
        // wording.
        EXPECT_EQ(err.code(), DatabaseError::LIMITS);
        EXPECT_EQ(err.what().substr(0, 31), "(FaceDetectionTable.insert) [19") << err.what();
    }
    const auto rows = table->get_for_photo(PhotoID(3));
    // One row is left, so the failure neither undoes the earlier insert nor carries on with the
    // later one.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->x, 0.1);
}

TEST_F(FaceDetectionTableTest, PersonAndSuggestionUpdates) {
    const auto ids = store(1, {detection({1}), detection({2}), detection({3}), detection({4})});
    ASSERT_EQ(ids.size(), 4u);

    // Two suggested persons with scores out of order, so that the sorting shows. The second and
    // fourth have the same person and score, and differ only in that the fourth gets a person of
    // its own below.
    table->set_suggestion(ids[0], 9, 0.5);
    table->set_suggestion(ids[1], 9, 0.8);
    table->set_suggestion(ids[2], 4, 0.1);
    table->set_suggestion(ids[3], 9, 0.8);
    // A detection with a person is never a suggestion, even with a suggestion stored.
    exec("UPDATE FaceDetectionTable SET person_id=1 WHERE id=" + std::to_string(ids[3]));

    std::vector<int64_t> order;
    for (const auto &row : table->get_suggestions())
        order.push_back(row->id);
    // Sorted by suggested person, then by falling score: person 4 comes first in spite of its 0.1,
    // then person 9 with 0.8 and 0.5.
    EXPECT_EQ(order, std::vector<int64_t>({ids[2], ids[1], ids[0]}));
    order.clear();
    for (const auto &row : table->get_suggestions_for_person(9))
        order.push_back(row->id);
    EXPECT_EQ(order, std::vector<int64_t>({ids[1], ids[0]}));

    // Setting or clearing a person clears the suggestion; assign_person keeps the state.
    table->set_state(ids[0], FaceState::REJECTED);
    // The REJECTED state is set first so that a state overwritten by assign_person would be
    // noticed. set_person, in contrast, writes the state it is given.
    table->assign_person(ids[0], 9);
    auto row = table->get(ids[0]);
    EXPECT_EQ(row->person_id, 9);
    EXPECT_EQ(row->state, FaceState::REJECTED);
    EXPECT_EQ(row->suggested_person_id, -1);
    EXPECT_EQ(row->suggestion_score, 0);

    table->set_person(ids[1], 9, FaceState::CONFIRMED);
    // The list and the count take in every state, here one REJECTED and one CONFIRMED detection.
    // The fourth detection belongs to person 1 and isn't among them.
    EXPECT_EQ(table->get_face_ids_for_person(9), std::vector<int64_t>({ids[0], ids[1]}));
    EXPECT_EQ(table->count_for_person(9), 2);
    // Applies to all detections of person 9, so ids[0] turns from REJECTED to AUTO as well. That
    // is why it can appear in the unassigned AUTO list further down.
    table->set_state_for_person(9, FaceState::AUTO);
    EXPECT_TRUE(table->get(ids[1])->is_auto());

    // -1 takes the person away and is stored as NULL, not as the number -1.
    table->set_person(ids[1], -1, FaceState::AUTO);
    EXPECT_EQ(query("SELECT person_id IS NULL FROM FaceDetectionTable WHERE id=" + std::to_string(ids[1])), "1");
    table->unassign_face(ids[0]);
    EXPECT_EQ(table->get(ids[0])->person_id, -1);
    EXPECT_EQ(table->get_for_person(9).size(), 0u);

    // Unassigned AUTO detections, whatever their suggestion.
    table->set_state(ids[2], FaceState::CONFIRMED);
    std::vector<int64_t> queue;
    for (const auto &r : table->get_unassigned_auto())
        queue.push_back(r->id);
    // ids[2] is left out because it is now CONFIRMED, and ids[3] because it has person 1.
    EXPECT_EQ(queue, std::vector<int64_t>({ids[0], ids[1]}));

    table->clear_suggestions_for_person(4);
    EXPECT_EQ(table->get(ids[2])->suggested_person_id, -1);
    table->set_suggestion(ids[2], 5, 0.3);
    table->clear_suggestion(ids[2]);
    // ids[3] still has its suggestion of person 9 stored, but it has a person, so the list is
    // empty.
    EXPECT_EQ(table->get_suggestions().size(), 0u);

    // Ids without a row: no error.
    EXPECT_NO_THROW(table->set_person(12345, 1, FaceState::CONFIRMED));
}

TEST_F(FaceDetectionTableTest, RemovingAPhotoTakesEveryStateAndItsConstraints) {
    const auto ids = store(1, {detection({1}), detection({2})});
    // One AUTO and one REJECTED detection: replace_auto_for_photo would leave the second, remove()
    // must take both.
    table->set_state(ids[1], FaceState::REJECTED);
    const auto other = store(2, {detection({3})});
    constraints->add(ids[0], other[0], FaceConstraintKind::SAME_PERSON);
    constraints->add(ids[1], other[0], FaceConstraintKind::NOT_SAME_PERSON);
    // No detection has the id 77; the constraint table accepts ids without looking them up. This
    // pair doesn't touch photo 1 and must survive.
    constraints->add(other[0], 77, FaceConstraintKind::SAME_PERSON);

    table->remove(PhotoID(1));
    EXPECT_EQ(table->count_for_photo(PhotoID(1)), 0);
    EXPECT_EQ(table->count_for_photo(PhotoID(2)), 1);
    const auto left = constraints->get_all();
    ASSERT_EQ(left.size(), 1u);
    // Pairs are stored with the smaller id first, so 77 is found in face_b.
    EXPECT_EQ(left[0]->face_b, 77);
}

TEST_F(CatalogueTest, RemovingAllFaceDataWithoutAFaceTable) {
    auto *detections = FaceDetectionTable::get_instance();
    auto *scans = FaceScanTable::get_instance();
    auto *constraints = FaceConstraintTable::get_instance();
    // The person table is made by hand and FaceTable is left out, so the call has to cope with a
    // table that doesn't exist.
    exec("CREATE TABLE PersonTable (id INTEGER PRIMARY KEY, name TEXT)");
    exec("INSERT INTO PersonTable (name) VALUES ('Ada')");
    detections->replace_auto_for_photo(PhotoID(1), {detection({1})});
    scans->mark_scanned(PhotoID(1), "m");
    constraints->add(1, 2, FaceConstraintKind::SAME_PERSON);

    EXPECT_NO_THROW(detections->remove_all_face_data());
    EXPECT_EQ(detections->count(), 0);
    EXPECT_EQ(scans->count(), 0);
    EXPECT_EQ(constraints->get_all().size(), 0u);
    EXPECT_EQ(query("SELECT COUNT(*) FROM PersonTable"), "0");
    // The missing table is skipped and not created, and the tables that do exist are emptied, not
    // dropped.
    EXPECT_FALSE(DatabaseTable::has_table("FaceTable"));
    EXPECT_TRUE(DatabaseTable::has_table("FaceDetectionTable"));
}

// A failing DELETE stops at that table: the ones before stay emptied.
TEST_F(CatalogueTest, RemovingAllFaceDataStopsAtTheFirstFailure) {
    auto *detections = FaceDetectionTable::get_instance();
    auto *scans = FaceScanTable::get_instance();
    FaceConstraintTable::get_instance();
    detections->replace_auto_for_photo(PhotoID(1), {detection({1})});
    // The mark is needed for the failure: SQLite runs a DELETE trigger once per row, so on an
    // empty scan table the DELETE would succeed.
    scans->mark_scanned(PhotoID(1), "m");
    exec("CREATE TRIGGER keep_scans BEFORE DELETE ON FaceScanTable BEGIN SELECT RAISE(ABORT, 'kept'); END");
    try {
        detections->remove_all_face_data();
        FAIL() << "no error";
    } catch (const DatabaseError &err) {
        // The message names the table whose DELETE failed, after the operation.
        EXPECT_EQ(err.what().substr(0, 35), "(FaceDetectionTable.delete FaceScan") << err.what();
    }
    // The detections went before the scans were reached, and the failure doesn't bring them back.
    EXPECT_EQ(detections->count(), 0);
    EXPECT_EQ(scans->count(), 1);
}

// ---- Face scans ----

TEST_F(CatalogueTest, FaceScanMarks) {
    auto *scans = FaceScanTable::get_instance();
    EXPECT_FALSE(scans->is_scanned(PhotoID(1), "ModelA"));
    scans->mark_scanned(PhotoID(1), "ModelA");
    // An old time is written by hand, since two marks within the same second would look alike.
    exec("UPDATE FaceScanTable SET scanned_at=5");
    const int64_t before = now_sec();
    scans->mark_scanned(PhotoID(1), "ModelA");
    // Marking the same photo and model again updates the one row instead of adding a second.
    EXPECT_EQ(scans->count(), 1);
    EXPECT_GE(std::stoll(query("SELECT scanned_at FROM FaceScanTable")), before);

    EXPECT_TRUE(scans->is_scanned(PhotoID(1), "ModelA"));
    // Model ids are compared with regard to upper and lower case.
    EXPECT_FALSE(scans->is_scanned(PhotoID(1), "modela"));
    EXPECT_FALSE(scans->is_scanned(PhotoID(1), "ModelB"));
    EXPECT_FALSE(scans->is_scanned(PhotoID(2), "ModelA"));

    scans->mark_scanned(PhotoID(1), "ModelB");
    scans->mark_scanned(PhotoID(2), "ModelA");
    EXPECT_NO_THROW(scans->remove_for_photo(PhotoID(3)));
    // There are three marks now: photo 1 with both models and photo 2 with ModelA. Removing photo
    // 1 takes its marks for both models and leaves one.
    scans->remove_for_photo(PhotoID(1));
    EXPECT_EQ(scans->count(), 1);
    EXPECT_TRUE(scans->is_scanned(PhotoID(2), "ModelA"));
    scans->remove_all();
    EXPECT_EQ(scans->count(), 0);
}

TEST_F(CatalogueTest, FaceScanMarkFailureRaises) {
    auto *scans = FaceScanTable::get_instance();
    exec("CREATE TRIGGER no_marks BEFORE INSERT ON FaceScanTable BEGIN SELECT RAISE(ABORT, 'no'); END");
    try {
        scans->mark_scanned(PhotoID(1), "m");
        FAIL() << "no error";
    } catch (const DatabaseError &err) {
        // RAISE(ABORT) in a trigger reports a constraint failure, which arrives as LIMITS like the
        // one from an empty embedding.
        EXPECT_EQ(err.code(), DatabaseError::LIMITS);
        EXPECT_EQ(err.what().substr(0, 28), "(FaceScanTable.mark_scanned)") << err.what();
    }
}

// ---- Face constraints ----

TEST_F(CatalogueTest, ConstraintsAreStoredAsOrderedPairs) {
    auto *constraints = FaceConstraintTable::get_instance();
    const auto same = FaceConstraintKind::SAME_PERSON;
    const auto not_same = FaceConstraintKind::NOT_SAME_PERSON;

    EXPECT_TRUE(constraints->add(7, 3, same));
    // The ids were given as 7, 3 and are stored as 3, 7; the last number is the kind. This fixed
    // order lets one row answer for both ways of asking.
    EXPECT_EQ(query("SELECT face_a || ',' || face_b || ',' || kind FROM FaceConstraintTable"), "3,7,0");
    // add() returns whether a row was added. The same pair the other way round is already there,
    // so it gives false without an error.
    EXPECT_FALSE(constraints->add(3, 7, same));
    EXPECT_TRUE(constraints->has(7, 3, same));
    EXPECT_TRUE(constraints->has(3, 7, same));
    EXPECT_FALSE(constraints->has(3, 7, not_same));

    // A detection is never paired with itself.
    EXPECT_FALSE(constraints->add(5, 5, same));
    // The refusal holds for both kinds and is also reported as false, not as an error.
    EXPECT_FALSE(constraints->add(5, 5, not_same));
    EXPECT_FALSE(constraints->has(5, 5, same));
    EXPECT_EQ(constraints->get_all().size(), 1u);

    // One pair may hold both kinds; removing one leaves the other.
    EXPECT_TRUE(constraints->add(3, 7, not_same));
    constraints->remove(7, 3, same);
    EXPECT_FALSE(constraints->has(3, 7, same));
    EXPECT_TRUE(constraints->has(3, 7, not_same));
    EXPECT_NO_THROW(constraints->remove(1, 2, same));

    constraints->add(3, 9, same);
    constraints->add(1, 3, not_same);
    constraints->add(8, 9, same);
    // By now 3 is in face_a of 3,7 and 3,9 and in face_b of 1,3, so both columns have to be
    // searched. Only 8,9 is left.
    constraints->remove_for_face(3);
    const auto rows = constraints->get_all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->face_a, 8);
    EXPECT_EQ(rows[0]->face_b, 9);
    EXPECT_EQ(rows[0]->kind, same);

    constraints->remove_all();
    EXPECT_EQ(constraints->get_all().size(), 0u);
}

TEST_F(CatalogueTest, ConstraintAddFailureRaises) {
    auto *constraints = FaceConstraintTable::get_instance();
    exec("CREATE TRIGGER no_pairs BEFORE INSERT ON FaceConstraintTable BEGIN SELECT RAISE(ABORT, 'no'); END");
    try {
        // A refused insert must raise. Returning false would make it look like a pair that is
        // already stored.
        constraints->add(1, 2, FaceConstraintKind::SAME_PERSON);
        FAIL() << "no error";
    } catch (const DatabaseError &err) {
        EXPECT_EQ(err.what().substr(0, 25), "(FaceConstraintTable.add)") << err.what();
    }
}

} // namespace
