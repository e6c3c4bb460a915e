/*
 * Stores a constraint as two detection ids in ascending order plus a kind, so one row answers for
 * both orders of the pair. add, remove and has share bind_pair for that ordering, while
 * remove_for_face looks on both sides. The writes and get_all throw when a step fails; has reports
 * false instead. Callers start at get_instance, which sets up the table and its indexes.
 */
#include "db/FaceConstraintTable.h"

#include <algorithm>

namespace {

// Puts the smaller id first: (9, 4) and (4, 9) both bind as face_a=4, face_b=9, so the UNIQUE key
// sees one pair. The statement's placeholders must stand in the order face_a, face_b, kind.
void bind_pair(SqliteStatement &stmt, int64_t a, int64_t b, FaceConstraintKind kind) {
    stmt.bind_int64(1, std::min(a, b));
    stmt.bind_int64(2, std::max(a, b));
    stmt.bind_int(3, static_cast<int>(kind));
}

} // namespace

GType face_constraint_kind::get_type() {
    static gsize type = 0;
    if (g_once_init_enter(&type)) {
        // Static because GObject keeps a pointer to this array rather than a copy; the entry with
        // null names ends the list.
        static const GEnumValue values[] = {
            {0, "FACE_CONSTRAINT_KIND_SAME_PERSON", "same-person"},
            {1, "FACE_CONSTRAINT_KIND_NOT_SAME_PERSON", "not-same-person"},
            {0, nullptr, nullptr},
        };
        GType registered = g_enum_register_static("FaceConstraintKind", values);
        g_once_init_leave(&type, registered);
    }
    return type;
}

FaceConstraintTable::FaceConstraintTable() {
    set_table_name("FaceConstraintTable");
}

FaceConstraintTable *FaceConstraintTable::get_instance() {
    static FaceConstraintTable *instance = new FaceConstraintTable();
    instance->ensure_created([] {
        // kind is part of the UNIQUE key, so a pair can hold one row of each kind.
        run_create("CREATE TABLE IF NOT EXISTS FaceConstraintTable (id INTEGER PRIMARY KEY, face_a INTEGER NOT NULL, "
                   "face_b INTEGER NOT NULL, kind INTEGER NOT NULL, UNIQUE (face_a, face_b, kind))",
                   "create FaceConstraintTable");
        run_create("CREATE INDEX IF NOT EXISTS FaceConstraintAIndex ON FaceConstraintTable (face_a)",
                   "create FaceConstraintAIndex");
        // The UNIQUE index begins with face_a and cannot find rows by face_b alone, which
        // remove_for_face needs.
        run_create("CREATE INDEX IF NOT EXISTS FaceConstraintBIndex ON FaceConstraintTable (face_b)",
                   "create FaceConstraintBIndex");
    });
    return instance;
}

bool FaceConstraintTable::add(int64_t a, int64_t b, FaceConstraintKind kind) {
    if (a == b)
        return false;
    SqliteStatement stmt = prepare("INSERT OR IGNORE INTO FaceConstraintTable (face_a, face_b, kind) VALUES (?, ?, ?)");
    bind_pair(stmt, a, b, kind);
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("FaceConstraintTable.add", res);
    // An ignored duplicate also ends in SQLITE_DONE. The change count tells the two apart: 1 for a
    // new row, 0 for a duplicate.
    return sqlite3_changes(db) > 0;
}

void FaceConstraintTable::remove(int64_t a, int64_t b, FaceConstraintKind kind) {
    SqliteStatement stmt = prepare("DELETE FROM FaceConstraintTable WHERE face_a=? AND face_b=? AND kind=?");
    bind_pair(stmt, a, b, kind);
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("FaceConstraintTable.remove", res);
}

bool FaceConstraintTable::has(int64_t a, int64_t b, FaceConstraintKind kind) {
    if (a == b)
        return false;
    SqliteStatement stmt = prepare("SELECT 1 FROM FaceConstraintTable WHERE face_a=? AND face_b=? AND kind=?");
    bind_pair(stmt, a, b, kind);
    return stmt.step() == SQLITE_ROW;
}

void FaceConstraintTable::remove_for_face(int64_t face_id) {
    SqliteStatement stmt = prepare("DELETE FROM FaceConstraintTable WHERE face_a=? OR face_b=?");
    stmt.bind_int64(1, face_id);
    stmt.bind_int64(2, face_id);
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("FaceConstraintTable.remove_for_face", res);
}

FaceConstraintRows FaceConstraintTable::get_all() {
    SqliteStatement stmt = prepare("SELECT id, face_a, face_b, kind FROM FaceConstraintTable");
    FaceConstraintRows rows;
    int res;
    while ((res = stmt.step()) == SQLITE_ROW) {
        auto row = FaceConstraintRow::create();
        row->id = stmt.column_int64(0);
        row->face_a = stmt.column_int64(1);
        row->face_b = stmt.column_int64(2);
        row->kind = static_cast<FaceConstraintKind>(stmt.column_int(3));
        rows.push_back(std::move(row));
    }
    // The loop ends on any result but a row, so only SQLITE_DONE proves the list complete.
    if (res != SQLITE_DONE)
        throw_error("FaceConstraintTable.get_all", res);
    return rows;
}

void FaceConstraintTable::remove_all() {
    const int res = sqlite3_exec(db, "DELETE FROM FaceConstraintTable", nullptr, nullptr, nullptr);
    if (res != SQLITE_OK)
        throw_error("FaceConstraintTable.remove_all", res);
}
