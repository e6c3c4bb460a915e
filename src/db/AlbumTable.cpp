/*
 * Stores albums in AlbumTable and their members as (album_id, source_id) pairs in AlbumPhotoTable.
 * No foreign key ties the two tables, so the code here keeps them in step by itself. Statements
 * are bound from position 1, stepped once for a write or until the rows run out for a read, and an
 * unexpected result goes to throw_error. Nothing here opens a transaction, so a caller that needs
 * several calls to succeed or fail together must open one.
 */
#include "db/AlbumTable.h"

#include "util/Time.h"

#include <glib.h>

AlbumTable::AlbumTable() {
    set_table_name("AlbumTable");
}

AlbumTable *AlbumTable::get_instance() {
    static AlbumTable *instance = new AlbumTable();
    // Runs the statements once per opened connection, so the tables are also made when another
    // catalogue is opened later in the same process.
    instance->ensure_created([] {
        run_create("CREATE TABLE IF NOT EXISTS AlbumTable (id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL, "
                   "time_created INTEGER)",
                   "create AlbumTable");
        // The pair is the key, so a source is in an album at most once; add_source relies on this.
        run_create("CREATE TABLE IF NOT EXISTS AlbumPhotoTable (album_id INTEGER NOT NULL, source_id TEXT NOT NULL, "
                   "PRIMARY KEY (album_id, source_id))",
                   "create AlbumPhotoTable");
        // The primary key starts with album_id and is no help in finding a source's albums; this
        // index is.
        run_create("CREATE INDEX IF NOT EXISTS AlbumPhotoSourceIndex ON AlbumPhotoTable (source_id)",
                   "create AlbumPhotoSourceIndex");
    });
    return instance;
}

AlbumRow AlbumTable::add(const std::string &name, int64_t time_created) {
    if (time_created == 0)
        time_created = now_sec();
    // The name is UNIQUE: a name already taken ends the step with SQLITE_CONSTRAINT, thrown as
    // DatabaseError::LIMITS.
    SqliteStatement stmt = prepare("INSERT INTO AlbumTable (name, time_created) VALUES (?, ?)");
    stmt.bind_text(1, name);
    stmt.bind_int64(2, time_created);
    int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("AlbumTable.add", res);

    AlbumRow row;
    // The id column is the rowid, so this is the new album's id. It must be read before any other
    // insert on the connection.
    row.album_id = AlbumID(sqlite3_last_insert_rowid(db));
    row.name = name;
    row.time_created = time_created;
    return row;
}

// Restores the album's own row only: row.source_ids is not written, and the members have to be
// added again.
AlbumRow AlbumTable::create_from_row(const AlbumRow &row) {
    SqliteStatement stmt = prepare("INSERT INTO AlbumTable (id, name, time_created) VALUES (?, ?, ?)");
    stmt.bind_int64(1, row.album_id.id);
    stmt.bind_text(2, row.name);
    stmt.bind_int64(3, row.time_created);
    int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("AlbumTable.create_from_row", res);
    return row;
}

void AlbumTable::remove_memberships(AlbumID album_id, const char *operation) {
    SqliteStatement stmt = prepare("DELETE FROM AlbumPhotoTable WHERE album_id=?");
    stmt.bind_int64(1, album_id.id);
    int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error(operation, res);
}

void AlbumTable::remove(AlbumID album_id) {
    // Memberships go first, so a failure in between leaves an empty album and not orphaned pairs.
    // SQLite may give a freed id out again: if album 7 was the highest, the next album becomes 7
    // and would inherit them.
    remove_memberships(album_id, "AlbumTable.remove_memberships");
    delete_by_id(album_id.id);
}

std::vector<AlbumRow> AlbumTable::get_all_rows() {
    SqliteStatement stmt = prepare("SELECT id, name, time_created FROM AlbumTable ORDER BY id");
    std::vector<AlbumRow> rows;
    int res;
    while ((res = stmt.step()) == SQLITE_ROW) {
        AlbumRow row;
        row.album_id = AlbumID(stmt.column_int64(0));
        row.name = stmt.column_string(1);
        row.time_created = stmt.column_int64(2);
        rows.push_back(std::move(row));
    }
    // Any result but a row ends the loop; only SQLITE_DONE means that the list is complete.
    if (res != SQLITE_DONE)
        throw_error("AlbumTable.get_all_rows", res);
    return rows;
}

std::unordered_map<std::string, std::unordered_set<std::string>> AlbumTable::get_all_memberships() {
    SqliteStatement stmt = prepare("SELECT album_id, source_id FROM AlbumPhotoTable");
    std::unordered_map<std::string, std::unordered_set<std::string>> memberships;
    int res;
    while ((res = stmt.step()) == SQLITE_ROW) {
        char key[32];
        // Album 12 gets the key "12". The longest 64-bit value takes 20 characters, so 32 bytes
        // are enough.
        g_snprintf(key, sizeof key, "%" G_GINT64_FORMAT, static_cast<gint64>(stmt.column_int64(0)));
        memberships[key].insert(stmt.column_string(1));
    }
    if (res != SQLITE_DONE)
        throw_error("AlbumTable.get_all_memberships", res);
    return memberships;
}

void AlbumTable::rename(AlbumID album_id, const std::string &new_name) {
    update_text_by_id_2(album_id.id, "name", new_name.c_str());
}

void AlbumTable::add_source(AlbumID album_id, const std::string &source_id) {
    // A source id repeated in a list given to set_sources is therefore stored once, without an
    // error.
    SqliteStatement stmt = prepare("INSERT OR IGNORE INTO AlbumPhotoTable (album_id, source_id) VALUES (?, ?)");
    stmt.bind_int64(1, album_id.id);
    stmt.bind_text(2, source_id);
    int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("AlbumTable.add_source", res);
}

void AlbumTable::remove_source(AlbumID album_id, const std::string &source_id) {
    SqliteStatement stmt = prepare("DELETE FROM AlbumPhotoTable WHERE album_id=? AND source_id=?");
    stmt.bind_int64(1, album_id.id);
    stmt.bind_text(2, source_id);
    int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("AlbumTable.remove_source", res);
}
