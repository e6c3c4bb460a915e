/*
 * Reads and writes the rows of BackingPhotoTable, turning a BackingPhotoState into columns and
 * back. add() creates a row and returns it with its new id, which the other methods take to find
 * the row again. The column order in each SQL text, the bind positions and the column reads must
 * be changed together. Orientation and file format are stored as integers.
 */
#include "db/BackingPhotoTable.h"

#include <ctime>

#include "Orientation.h"
#include "photos/PhotoFileFormat.h"
#include "util/Time.h"

BackingPhotoTable::BackingPhotoTable() {
    set_table_name("BackingPhotoTable");
}

BackingPhotoTable *BackingPhotoTable::get_instance() {
    static BackingPhotoTable *instance = new BackingPhotoTable();
    // Each newly opened connection gets its own run of this, so the table exists before the
    // instance is handed out.
    instance->ensure_created([] {
        // filepath is UNIQUE: add() or set_filepath() with a path that another row holds throws
        // DatabaseError.
        run_create("CREATE TABLE IF NOT EXISTS BackingPhotoTable (id INTEGER PRIMARY KEY, filepath TEXT UNIQUE NOT "
                   "NULL, timestamp INTEGER, filesize INTEGER, width INTEGER, height INTEGER, original_orientation "
                   "INTEGER, file_format INTEGER, time_created INTEGER )",
                   "create PhotoBackingTable");
    });
    return instance;
}

BackingPhotoRow BackingPhotoTable::add(const BackingPhotoState &state) {
    SqliteStatement stmt = prepare("INSERT INTO BackingPhotoTable (filepath, timestamp, filesize, width, height, "
                                   "original_orientation, file_format, time_created) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    // Read from the clock once, so that the stored row and the returned one carry the same
    // creation time.
    const int64_t time_created = now_sec();
    stmt.bind_text(1, state.filepath);
    stmt.bind_int64(2, state.timestamp);
    stmt.bind_int64(3, state.filesize);
    stmt.bind_int(4, state.dim.width);
    stmt.bind_int(5, state.dim.height);
    stmt.bind_int(6, static_cast<int32_t>(state.original_orientation));
    // Stored through serialize and read back in fetch() through unserialize; the two must stay a
    // pair, or existing rows change their meaning.
    stmt.bind_int(7, photo_file_format::serialize(state.file_format));
    stmt.bind_int64(8, time_created);
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("PhotoBackingTable.add", res);

    BackingPhotoRow row;
    row.id = BackingPhotoID(sqlite3_last_insert_rowid(db));
    row.time_created = time_created;
    row.state = state;
    return row;
}

std::optional<BackingPhotoRow> BackingPhotoTable::fetch(BackingPhotoID id) {
    SqliteStatement stmt = prepare("SELECT filepath, timestamp, filesize, width, height, original_orientation, "
                                   "file_format, time_created FROM BackingPhotoTable WHERE id=?");
    stmt.bind_int64(1, id.id);
    const int res = stmt.step();
    // The id is the primary key, so one step settles it: done means no such row, a row is the
    // match, and anything else is an error.
    if (res == SQLITE_DONE)
        return std::nullopt;
    if (res != SQLITE_ROW)
        throw_error("BackingPhotoTable.fetch_for_photo", res);

    BackingPhotoRow row;
    row.id = id;
    row.state.filepath = stmt.column_string(0);
    row.state.timestamp = stmt.column_int64(1);
    row.state.filesize = stmt.column_int64(2);
    // Columns count from 0 but parameters from 1: the width that add() binds at 4 is read here
    // from column 3.
    row.state.dim = Dimensions(stmt.column_int(3), stmt.column_int(4));
    row.state.original_orientation = static_cast<Orientation>(stmt.column_int(5));
    row.state.file_format = photo_file_format::unserialize(stmt.column_int(6));
    row.time_created = stmt.column_int64(7);
    return row;
}

// Leaves the creation time as add() set it. An id without a row matches nothing and still ends in
// SQLITE_DONE, so the caller gets no error.
void BackingPhotoTable::update(BackingPhotoID id, const BackingPhotoState &state) {
    SqliteStatement stmt = prepare("UPDATE BackingPhotoTable SET timestamp=?, filesize=?, width=?, height=?, "
                                   "original_orientation=?, file_format=? WHERE id=?");
    stmt.bind_int64(1, state.timestamp);
    stmt.bind_int64(2, state.filesize);
    stmt.bind_int(3, state.dim.width);
    stmt.bind_int(4, state.dim.height);
    stmt.bind_int(5, static_cast<int32_t>(state.original_orientation));
    stmt.bind_int(6, photo_file_format::serialize(state.file_format));
    // The id comes after the six new values, because the WHERE clause holds the last placeholder.
    stmt.bind_int64(7, id.id);
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("BackingPhotoTable.update", res);
}

// Leaves dimensions, orientation and format as stored; when those may have changed too, update()
// is the one to call.
void BackingPhotoTable::update_attributes(BackingPhotoID id, int64_t timestamp, int64_t filesize) {
    SqliteStatement stmt = prepare("UPDATE BackingPhotoTable SET timestamp=?, filesize=? WHERE id=?");
    stmt.bind_int64(1, timestamp);
    stmt.bind_int64(2, filesize);
    stmt.bind_int64(3, id.id);
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("BackingPhotoTable.update_attributes", res);
}

void BackingPhotoTable::remove(BackingPhotoID backing_id) {
    delete_by_id(backing_id.id);
}

void BackingPhotoTable::set_filepath(BackingPhotoID id, const std::string &filepath) {
    update_text_by_id_2(id.id, "filepath", filepath.c_str());
}

// The stored file size stays as it was; update_attributes() writes both in one statement.
void BackingPhotoTable::update_timestamp(BackingPhotoID id, int64_t timestamp) {
    update_int64_by_id_2(id.id, "timestamp", timestamp);
}
