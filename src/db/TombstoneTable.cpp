/*
 * Stores one row for each file taken out of the library, in an SQLite table that get_instance sets
 * up. add stamps and inserts a row and hands back the complete record, fetch_all reads the whole
 * table in two queries, and update_file and remove pass the id to helpers of the base class. A
 * failed step in add or fetch_all ends in throw_error, so the caller never receives a partial
 * list.
 */
#include "db/TombstoneTable.h"

#include "util/Time.h"

#include <glib.h>

TombstoneTable::TombstoneTable() {
    set_table_name("TombstoneTable");
}

TombstoneTable *TombstoneTable::get_instance() {
    static TombstoneTable *instance = new TombstoneTable();
    instance->ensure_created([] {
        run_create("CREATE TABLE IF NOT EXISTS TombstoneTable (id INTEGER PRIMARY KEY, filepath TEXT NOT NULL, "
                   "filesize INTEGER, md5 TEXT, time_created INTEGER, reason INTEGER DEFAULT 0 )",
                   "create TombstoneTable");
    });
    return instance;
}

TombstoneRow TombstoneTable::add(const std::string &filepath, int64_t filesize, const std::optional<std::string> &md5,
                                 TombstoneReason reason) {
    // Taken once, so that the stored row and the returned record carry the same second.
    int64_t time_created = now_sec();
    SqliteStatement stmt =
        prepare("INSERT INTO TombstoneTable (filepath, filesize, md5, time_created, reason) VALUES (?, ?, ?, ?, ?)");
    stmt.bind_text(1, filepath);
    stmt.bind_int64(2, filesize);
    stmt.bind_text(3, md5);
    stmt.bind_int64(4, time_created);
    stmt.bind_int(5, tombstone_reason::serialize(reason));
    int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("TombstoneTable.add", res);

    TombstoneRow row;
    // id is an INTEGER PRIMARY KEY and so the rowid itself; read it before anything else inserts
    // on this connection.
    row.id = TombstoneID(sqlite3_last_insert_rowid(db));
    row.filepath = filepath;
    row.filesize = filesize;
    row.md5 = md5;
    row.time_created = time_created;
    row.reason = reason;
    return row;
}

std::vector<TombstoneRow> TombstoneTable::fetch_all() {
    // The count is taken here rather than through the base's row count, which
    // reports a failure as 0: an empty answer makes auto-import bring back every
    // file the user removed, so a failed count must be an error.
    int row_count;
    {
        SqliteStatement count = prepare("SELECT COUNT(id) AS RowCount FROM TombstoneTable");
        int res = count.step();
        // COUNT yields one row even for an empty table. SQLITE_DONE is no error code, so it is
        // reported as SQLITE_ERROR.
        if (res != SQLITE_ROW)
            throw_error("TombstoneTable.fetch_all", res == SQLITE_DONE ? SQLITE_ERROR : res);
        row_count = count.column_int(0);
    }
    if (row_count == 0)
        return {};

    SqliteStatement stmt = prepare("SELECT id, filepath, filesize, md5, time_created, reason FROM TombstoneTable");
    std::vector<TombstoneRow> rows;
    rows.reserve(row_count);
    int index = 0;
    int res;
    while ((res = stmt.step()) == SQLITE_ROW) {
        TombstoneRow row;
        row.id = TombstoneID(stmt.column_int64(0));
        row.filepath = stmt.column_string(1);
        row.filesize = stmt.column_int64(2);
        row.md5 = stmt.column_text(3);
        row.time_created = stmt.column_int64(4);
        row.reason = tombstone_reason::unserialize(stmt.column_int(5));
        rows.push_back(std::move(row));
        index++;
    }
    if (res != SQLITE_DONE)
        throw_error("TombstoneTable.fetch_all", res);
    // Holds both queries to the same state of the table: after a count of 3, exactly 3 rows must
    // have been read.
    g_assert(index == row_count);
    return rows;
}

void TombstoneTable::update_file(TombstoneID id, const std::string &filepath) {
    update_text_by_id_2(id.id, "filepath", filepath.c_str());
}

void TombstoneTable::remove(TombstoneID id) {
    delete_by_id(id.id);
}
