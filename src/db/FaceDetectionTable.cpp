/*
 * Reads and writes detection rows, turning SQL columns into FaceDetectionRow objects and back. The
 * row queries build their SQL with select_rows and pass through row_from_statement, so column
 * order is fixed in one place. "No person" is SQL NULL in the table and -1 in memory, whereas "no
 * suggestion" is -1 in both. Bulk deletes for a photo first collect the detection ids, then drop
 * the constraints that name them through FaceConstraintTable, and only then delete the detections.
 * get_instance prepares the schema, including the two suggestion columns.
 */
#include "db/FaceDetectionTable.h"

#include <cstdlib>
#include <cstring>

#include "Debug.h"
#include "db/FaceConstraintTable.h"
#include "db/FaceRowReading.h"
#include "db/FaceTable.h"
#include "util/Float32Codec.h"
#include "util/Time.h"

namespace {

// Every row query selects these columns in this order.
constexpr const char ROW_COLUMNS[] = "id, photo_id, x, y, w, h, confidence, landmarks, embedding, person_id, state, "
                                     "model_id, created_at, suggested_person_id, suggestion_score";

// rest is appended directly after the table name, so it must begin with a space, as in " WHERE
// id=?".
std::string select_rows(const char *rest) {
    return std::string("SELECT ") + ROW_COLUMNS + " FROM FaceDetectionTable" + rest;
}

// A negative id binds SQL NULL.
void bind_id_or_null(SqliteStatement &stmt, int pos, int64_t id) {
    if (id < 0)
        stmt.bind_null(pos);
    else
        stmt.bind_int64(pos, id);
}

// The packed single-precision form; no values bind as SQL NULL.
void bind_embedding(SqliteStatement &stmt, int pos, const std::vector<double> &values) {
    if (values.empty()) {
        stmt.bind_null(pos);
        return;
    }
    const std::vector<uint8_t> bytes = Float32Codec::encode(values);
    stmt.bind_blob(pos, bytes.data(), static_cast<int>(bytes.size()));
}

// Reads the blob back as doubles. Four bytes make one value and a remainder is dropped: 10 bytes
// give room for 2 floats. A NULL or a blob shorter than one float gives an empty vector.
std::vector<double> column_embedding(const SqliteStatement &stmt, int col) {
    int length = 0;
    const auto *bytes = static_cast<const uint8_t *>(stmt.column_blob(col, &length));
    if (bytes == nullptr || length < 4)
        return {};
    std::vector<float> floats(static_cast<size_t>(length / 4));
    const int n = Float32Codec::decode(bytes, length, static_cast<int>(floats.size()), floats.data(), 0);
    // decode returns how many values it wrote, and only those are copied, so unfilled slots of the
    // buffer do not appear as zeros.
    return std::vector<double>(floats.begin(), floats.begin() + n);
}

// The indexes are positions in ROW_COLUMNS, counted from 0. Inserting or moving a column there
// shifts the ones after it, and these numbers must change with it.
std::shared_ptr<FaceDetectionRow> row_from_statement(const SqliteStatement &stmt) {
    auto row = FaceDetectionRow::create();
    row->id = stmt.column_int64(0);
    row->photo_id = stmt.column_int64(1);
    row->x = stmt.column_double(2);
    row->y = stmt.column_double(3);
    row->w = stmt.column_double(4);
    row->h = stmt.column_double(5);
    row->confidence = stmt.column_double(6);
    row->landmarks =
        FaceDetectionTable::decode_landmarks(reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), 7)));
    row->embedding = column_embedding(stmt, 8);
    // The reverse of bind_id_or_null. Without the null test SQLite would convert NULL to 0, which
    // reads as a person id rather than as none.
    row->person_id = stmt.column_is_null(9) ? -1 : stmt.column_int64(9);
    row->state = static_cast<FaceState>(stmt.column_int(10));
    row->model_id = stmt.column_string(11);
    row->created_at = stmt.column_int64(12);
    row->suggested_person_id = stmt.column_int64(13);
    row->suggestion_score = stmt.column_double(14);
    return row;
}

// Reads every row of a prepared query. A step that fails raises when `raise` is
// set and otherwise ends the list with a warning.
FaceDetectionRows read_rows(SqliteStatement &stmt, const char *op, bool raise = false) {
    return face_rows::read_all<std::shared_ptr<FaceDetectionRow>>(stmt, op, raise, row_from_statement);
}

// A failed step gives 0 just as an empty result does, so a count of 0 does not prove that there
// are no rows.
int32_t read_count(SqliteStatement &stmt) {
    return stmt.step() == SQLITE_ROW ? stmt.column_int(0) : 0;
}

} // namespace

GType face_state::get_type() {
    static gsize type = 0;
    if (g_once_init_enter(&type)) {
        // The numbers repeat the FaceState enumerators and are what the state column holds, so a
        // new state needs an entry here too. GObject keeps using the array after registration,
        // hence static.
        static const GEnumValue values[] = {
            {0, "FACE_STATE_AUTO", "auto"},
            {1, "FACE_STATE_CONFIRMED", "confirmed"},
            {2, "FACE_STATE_REJECTED", "rejected"},
            {0, nullptr, nullptr},
        };
        GType registered = g_enum_register_static("FaceState", values);
        g_once_init_leave(&type, registered);
    }
    return type;
}

// Splits the text at spaces and keeps the tokens that read as whole numbers. "12 x 40" gives {12,
// 40}: a refused token leaves no gap, so the values after it move forward. A null text gives an
// empty vector.
std::vector<double> FaceDetectionTable::decode_landmarks(const char *text) {
    std::vector<double> values;
    face_rows::for_each_token(text, [&](const char *begin, const char *end) {
        if (const auto value = vector_text::whole_number(begin, end))
            values.push_back(*value);
    });
    return values;
}

FaceDetectionTable::FaceDetectionTable() {
    set_table_name("FaceDetectionTable");
}

FaceDetectionTable *FaceDetectionTable::get_instance() {
    static FaceDetectionTable *instance = new FaceDetectionTable();
    instance->ensure_created([] {
        // The suggestion columns are absent from this statement on purpose of order: ensure_column
        // below adds them to a new table and to an existing one alike, so both end with the same
        // columns.
        run_create("CREATE TABLE IF NOT EXISTS FaceDetectionTable (id INTEGER PRIMARY KEY, photo_id INTEGER NOT NULL, "
                   "x REAL NOT NULL, y REAL NOT NULL, w REAL NOT NULL, h REAL NOT NULL, confidence REAL NOT NULL "
                   "DEFAULT 0, landmarks TEXT NOT NULL DEFAULT '', embedding BLOB NOT NULL, person_id INTEGER, state "
                   "INTEGER NOT NULL DEFAULT 0, model_id TEXT NOT NULL DEFAULT '', created_at INTEGER)",
                   "create FaceDetectionTable");
        run_create("CREATE INDEX IF NOT EXISTS FaceDetectionPhotoIndex ON FaceDetectionTable (photo_id)",
                   "create FaceDetectionPhotoIndex");
        run_create("CREATE INDEX IF NOT EXISTS FaceDetectionPersonIndex ON FaceDetectionTable (person_id)",
                   "create FaceDetectionPersonIndex");
        run_create("CREATE INDEX IF NOT EXISTS FaceDetectionStateIndex ON FaceDetectionTable (state)",
                   "create FaceDetectionStateIndex");
        // Has to follow the CREATE TABLE, since a column can only be added to a table that exists.
        // The default of -1 means that rows written without a suggestion read as having none.
        if (!ensure_column("FaceDetectionTable", "suggested_person_id", "INTEGER DEFAULT -1",
                           "FaceDetectionTable migration: adding suggested_person_id"))
            fatal("migrate FaceDetectionTable.suggested_person_id", 0);
        if (!ensure_column("FaceDetectionTable", "suggestion_score", "REAL DEFAULT 0",
                           "FaceDetectionTable migration: adding suggestion_score"))
            fatal("migrate FaceDetectionTable.suggestion_score", 0);
    });
    return instance;
}

// ---- Queries ----

FaceDetectionRows FaceDetectionTable::get_for_photo(PhotoID photo_id) {
    // Ordering by id makes repeated reads return the faces in the same sequence.
    SqliteStatement stmt = prepare(select_rows(" WHERE photo_id=? ORDER BY id"));
    stmt.bind_int64(1, photo_id.id);
    return read_rows(stmt, "FaceDetectionTable.get_for_photo");
}

std::shared_ptr<FaceDetectionRow> FaceDetectionTable::get(int64_t id) {
    SqliteStatement stmt = prepare(select_rows(" WHERE id=?"));
    stmt.bind_int64(1, id);
    // A failed step is treated like a missing row: both return null.
    if (stmt.step() != SQLITE_ROW)
        return nullptr;
    return row_from_statement(stmt);
}

FaceDetectionRows FaceDetectionTable::get_all() {
    SqliteStatement stmt = prepare(select_rows(" ORDER BY id"));
    // Passing true makes a failed step throw; the other list queries leave it false and return
    // what was read so far.
    return read_rows(stmt, "FaceDetectionTable.get_all", true);
}

FaceDetectionRows FaceDetectionTable::get_unassigned_auto() {
    // Both conditions matter: a face can be confirmed or rejected and still have no person, and
    // such a face is left out here.
    SqliteStatement stmt = prepare(select_rows(" WHERE person_id IS NULL AND state=? ORDER BY id"));
    stmt.bind_int(1, static_cast<int>(FaceState::AUTO));
    return read_rows(stmt, "FaceDetectionTable.get_unassigned_auto");
}

FaceDetectionRows FaceDetectionTable::get_suggestions() {
    // The person_id test hides a suggestion stored on a face that already has a person. As an
    // example of the order, (person 3, 0.7), (person 2, 0.5) and (person 3, 0.9) come out as
    // person 2 with 0.5, then person 3 with 0.9 and 0.7; id settles equal scores.
    SqliteStatement stmt = prepare(select_rows(" WHERE suggested_person_id >= 0 AND person_id IS NULL ORDER BY "
                                               "suggested_person_id, suggestion_score DESC, id"));
    return read_rows(stmt, "FaceDetectionTable.get_suggestions");
}

FaceDetectionRows FaceDetectionTable::get_suggestions_for_person(int64_t person_id) {
    SqliteStatement stmt =
        prepare(select_rows(" WHERE suggested_person_id=? AND person_id IS NULL ORDER BY suggestion_score DESC, id"));
    stmt.bind_int64(1, person_id);
    return read_rows(stmt, "FaceDetectionTable.get_suggestions_for_person");
}

FaceDetectionRows FaceDetectionTable::get_for_person(int64_t person_id) {
    SqliteStatement stmt = prepare(select_rows(" WHERE person_id=? ORDER BY id"));
    stmt.bind_int64(1, person_id);
    return read_rows(stmt, "FaceDetectionTable.get_for_person");
}

// Selects the id alone, which spares reading and decoding an embedding for every face of the
// person.
std::vector<int64_t> FaceDetectionTable::get_face_ids_for_person(int64_t person_id) {
    SqliteStatement stmt = prepare("SELECT id FROM FaceDetectionTable WHERE person_id=? ORDER BY id");
    stmt.bind_int64(1, person_id);
    return face_rows::read_all<int64_t>(stmt, "FaceDetectionTable.get_face_ids_for_person", false,
                                        [](const SqliteStatement &row) { return row.column_int64(0); });
}

int32_t FaceDetectionTable::count_for_photo(PhotoID photo_id) {
    SqliteStatement stmt = prepare("SELECT COUNT(*) FROM FaceDetectionTable WHERE photo_id=?");
    stmt.bind_int64(1, photo_id.id);
    return read_count(stmt);
}

int32_t FaceDetectionTable::count() {
    SqliteStatement stmt = prepare("SELECT COUNT(*) FROM FaceDetectionTable");
    return read_count(stmt);
}

int32_t FaceDetectionTable::count_for_person(int64_t person_id) {
    SqliteStatement stmt = prepare("SELECT COUNT(*) FROM FaceDetectionTable WHERE person_id=?");
    stmt.bind_int64(1, person_id);
    return read_count(stmt);
}

// Counts faces without a person in whatever state, so the result can be larger than the list from
// get_unassigned_auto.
int32_t FaceDetectionTable::count_unassigned() {
    SqliteStatement stmt = prepare("SELECT COUNT(*) FROM FaceDetectionTable WHERE person_id IS NULL");
    return read_count(stmt);
}

// ---- Updates ----

void FaceDetectionTable::assign_person(int64_t id, int64_t person_id) {
    // Leaves state as it is: a face assigned this way while AUTO is still replaced by the next
    // analysis of its photo. set_person changes both.
    SqliteStatement stmt =
        prepare("UPDATE FaceDetectionTable SET person_id=?, suggested_person_id=-1, suggestion_score=0 WHERE id=?");
    stmt.bind_int64(1, person_id);
    stmt.bind_int64(2, id);
    stmt.step_or_throw("FaceDetectionTable.assign_person");
}

// Writes NULL rather than -1, because the queries for unassigned faces test person_id IS NULL.
// State is kept, so an AUTO face shows up in get_unassigned_auto again.
void FaceDetectionTable::unassign_face(int64_t id) {
    SqliteStatement stmt =
        prepare("UPDATE FaceDetectionTable SET person_id=NULL, suggested_person_id=-1, suggestion_score=0 WHERE id=?");
    stmt.bind_int64(1, id);
    stmt.step_or_throw("FaceDetectionTable.unassign_face");
}

// Person, state and suggestion change in one UPDATE, so no reader can find the new person with the
// old state.
void FaceDetectionTable::set_person(int64_t id, int64_t person_id, FaceState state) {
    SqliteStatement stmt = prepare(
        "UPDATE FaceDetectionTable SET person_id=?, state=?, suggested_person_id=-1, suggestion_score=0 WHERE id=?");
    bind_id_or_null(stmt, 1, person_id);
    stmt.bind_int(2, static_cast<int>(state));
    stmt.bind_int64(3, id);
    stmt.step_or_throw("FaceDetectionTable.set_person");
}

// Touches neither person nor suggestion. Moving a face away from AUTO is what keeps
// replace_auto_for_photo from deleting it.
void FaceDetectionTable::set_state(int64_t id, FaceState state) {
    SqliteStatement stmt = prepare("UPDATE FaceDetectionTable SET state=? WHERE id=?");
    stmt.bind_int(1, static_cast<int>(state));
    stmt.bind_int64(2, id);
    stmt.step_or_throw("FaceDetectionTable.set_state");
}

// A person without faces matches no row, which still counts as success.
void FaceDetectionTable::set_state_for_person(int64_t person_id, FaceState state) {
    SqliteStatement stmt = prepare("UPDATE FaceDetectionTable SET state=? WHERE person_id=?");
    stmt.bind_int(1, static_cast<int>(state));
    stmt.bind_int64(2, person_id);
    stmt.step_or_throw("FaceDetectionTable.set_state_for_person");
}

void FaceDetectionTable::clear_suggestion(int64_t id) {
    SqliteStatement stmt =
        prepare("UPDATE FaceDetectionTable SET suggested_person_id=-1, suggestion_score=0 WHERE id=?");
    stmt.bind_int64(1, id);
    stmt.step_or_throw("FaceDetectionTable.clear_suggestion");
}

// Does not look at person_id: a suggestion for an assigned face is stored, but the suggestion
// queries skip it until the face is unassigned, and unassign_face clears it.
void FaceDetectionTable::set_suggestion(int64_t id, int64_t suggested_person_id, double score) {
    SqliteStatement stmt =
        prepare("UPDATE FaceDetectionTable SET suggested_person_id=?, suggestion_score=? WHERE id=?");
    stmt.bind_int64(1, suggested_person_id);
    stmt.bind_double(2, score);
    stmt.bind_int64(3, id);
    stmt.step_or_throw("FaceDetectionTable.set_suggestion");
}

// Finds rows by the suggested person, not the assigned one, so faces that already belong to the
// person keep that assignment.
void FaceDetectionTable::clear_suggestions_for_person(int64_t person_id) {
    SqliteStatement stmt =
        prepare("UPDATE FaceDetectionTable SET suggested_person_id=-1, suggestion_score=0 WHERE suggested_person_id=?");
    stmt.bind_int64(1, person_id);
    stmt.step_or_throw("FaceDetectionTable.clear_suggestions_for_person");
}

// ---- Bulk writes ----

std::vector<int64_t> FaceDetectionTable::ids_for_photo(PhotoID photo_id, bool auto_only) {
    // "+state" keeps SQLite from choosing the state index, which holds nearly every
    // detection under AUTO: the photo index finds a photo's few rows directly.
    SqliteStatement stmt = prepare(auto_only ? "SELECT id FROM FaceDetectionTable WHERE photo_id=? AND +state=?"
                                             : "SELECT id FROM FaceDetectionTable WHERE photo_id=?");
    // Only the auto_only text has a second placeholder, so the state is bound under the same
    // condition that chose the SQL.
    stmt.bind_int64(1, photo_id.id);
    if (auto_only)
        stmt.bind_int(2, static_cast<int>(FaceState::AUTO));
    // The ids are gathered in full before the caller deletes anything, so no constraint is removed
    // while this query is still running.
    std::vector<int64_t> ids;
    int res;
    while ((res = stmt.step()) == SQLITE_ROW)
        ids.push_back(stmt.column_int64(0));
    // Deleting the detections while their constraints could not all be found
    // would leave constraints naming detections that no longer exist.
    if (res != SQLITE_DONE)
        throw_error(auto_only ? "FaceDetectionTable.replace_auto_for_photo" : "FaceDetectionTable.remove", res);
    return ids;
}

// With faces 5 (AUTO), 6 (CONFIRMED) and 7 (AUTO), the constraints naming 5 or 7 go first, then
// rows 5 and 7; row 6 and its constraints with other remaining faces stay, and the new rows are
// added. An empty list just clears the AUTO faces.
void FaceDetectionTable::replace_auto_for_photo(PhotoID photo_id, const FaceDetectionRows &rows) {
    FaceConstraintTable *constraints = FaceConstraintTable::get_instance();
    // Constraints go before the detections because the ids can no longer be looked up afterwards.
    // SQLite may also give a deleted highest id to a later row, which would then inherit a
    // leftover constraint.
    for (int64_t id : ids_for_photo(photo_id, true))
        constraints->remove_for_face(id);

    // The condition must match the auto_only query of ids_for_photo; a wider one would delete
    // faces whose constraints were not removed.
    SqliteStatement stmt = prepare("DELETE FROM FaceDetectionTable WHERE photo_id=? AND +state=?");
    stmt.bind_int64(1, photo_id.id);
    stmt.bind_int(2, static_cast<int>(FaceState::AUTO));
    stmt.step_or_throw("FaceDetectionTable.replace_auto_for_photo.delete");

    for (const auto &row : rows) {
        // Null entries are skipped. The photo_id argument decides the owner, not the photo_id
        // inside the row.
        if (row)
            insert(photo_id, *row);
    }
}

// The row's id, created_at and suggestion are not used: SQLite picks the id, the time is taken
// now, and the suggestion columns fall back to their defaults. The caller's row is not updated
// with the new id.
void FaceDetectionTable::insert(PhotoID photo_id, const FaceDetectionRow &row) {
    SqliteStatement stmt = prepare("INSERT INTO FaceDetectionTable (photo_id, x, y, w, h, confidence, landmarks, "
                                   "embedding, person_id, state, model_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, "
                                   "?, ?, ?, ?, ?)");
    stmt.bind_int64(1, photo_id.id);
    stmt.bind_double(2, row.x);
    stmt.bind_double(3, row.y);
    stmt.bind_double(4, row.w);
    stmt.bind_double(5, row.h);
    stmt.bind_double(6, row.confidence);
    // Landmarks share the text form of FaceTable's embeddings, while this table's own embedding is
    // a binary blob.
    stmt.bind_text(7, FaceTable::encode_embedding(row.landmarks));
    bind_embedding(stmt, 8, row.embedding);
    bind_id_or_null(stmt, 9, row.person_id);
    stmt.bind_int(10, static_cast<int>(row.state));
    stmt.bind_text(11, row.model_id);
    stmt.bind_int64(12, now_sec());
    stmt.step_or_throw("FaceDetectionTable.insert");
}

// Unlike replace_auto_for_photo, this also takes confirmed and rejected faces. The order is the
// same: constraints first, while the ids can still be read.
void FaceDetectionTable::remove(PhotoID photo_id) {
    FaceConstraintTable *constraints = FaceConstraintTable::get_instance();
    for (int64_t id : ids_for_photo(photo_id, false))
        constraints->remove_for_face(id);

    SqliteStatement stmt = prepare("DELETE FROM FaceDetectionTable WHERE photo_id=?");
    stmt.bind_int64(1, photo_id.id);
    stmt.step_or_throw("FaceDetectionTable.remove");
}

void FaceDetectionTable::delete_table_rows(const std::string &name) {
    // A table may not have been created yet; deleting from it would be an SQL error, so it counts
    // as already empty.
    if (!has_table(name))
        return;
    // A table name cannot be a bound parameter, so it is joined into the SQL. The names come from
    // the fixed list in remove_all_face_data and must not come from input.
    const std::string sql = "DELETE FROM " + name;
    const int res = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    if (res != SQLITE_OK)
        throw_error("FaceDetectionTable.delete " + name, res);
}

// Deletes rows but keeps the tables and indexes. A failure throws out of the loop, so the tables
// later in the list are not reached.
void FaceDetectionTable::remove_all_face_data() {
    for (const char *name : {"FaceDetectionTable", "FaceScanTable", "FaceConstraintTable", "FaceTable", "PersonTable"})
        delete_table_rows(name);
}
