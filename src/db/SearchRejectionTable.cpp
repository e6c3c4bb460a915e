/*
 * Keeps pairs of photo and query key in one table and answers whether a photo was rejected for a
 * search, which photos were, and how many. The primary key covers both columns, so a pair has at
 * most one row and restoring it is a plain deletion. Keys are compared as exact text, so callers
 * must use the same spelling for rejecting, asking and restoring.
 */
#include "db/SearchRejectionTable.h"

#include "util/Time.h"

#include <glib.h>

namespace {

// A deletion that matches nothing also ends in SQLITE_DONE, so restoring a pair that was never
// rejected is not an error.
void run_or_throw(SqliteStatement &stmt, const char *operation) {
    int res = stmt.step();
    if (res != SQLITE_DONE)
        DatabaseTable::throw_error(operation, res);
}

} // namespace

SearchRejectionTable::SearchRejectionTable() {
    set_table_name("SearchRejectionTable");
}

SearchRejectionTable *SearchRejectionTable::get_instance() {
    static SearchRejectionTable *instance = new SearchRejectionTable();
    instance->ensure_created([] {
        run_create("CREATE TABLE IF NOT EXISTS SearchRejectionTable (photo_id INTEGER NOT NULL, query_key TEXT NOT "
                   "NULL, created_at INTEGER, PRIMARY KEY (photo_id, query_key))",
                   "create SearchRejectionTable");
        // The primary key starts with photo_id and so serves look-ups by photo; those by query_key
        // alone need this index.
        run_create("CREATE INDEX IF NOT EXISTS SearchRejectionQueryIndex ON SearchRejectionTable (query_key)",
                   "create SearchRejectionQueryIndex");
    });
    return instance;
}

bool SearchRejectionTable::is_rejected(PhotoID photo_id, const std::string &query_key) {
    SqliteStatement stmt = prepare("SELECT 1 FROM SearchRejectionTable WHERE photo_id=? AND query_key=?");
    stmt.bind_int64(1, photo_id.id);
    stmt.bind_text(2, query_key);
    return stmt.step() == SQLITE_ROW;
}

std::unordered_set<int64_t> SearchRejectionTable::get_rejected_photo_ids(const std::string &query_key) {
    SqliteStatement stmt = prepare("SELECT photo_id FROM SearchRejectionTable WHERE query_key=?");
    stmt.bind_text(1, query_key);
    std::unordered_set<int64_t> ids;
    while (stmt.step() == SQLITE_ROW)
        ids.insert(stmt.column_int64(0));
    return ids;
}

void SearchRejectionTable::reject(PhotoID photo_id, const std::string &query_key) {
    // The blank test works on a copy, because g_strstrip edits its argument in place. It returns
    // the same pointer, so stripped is also the one to free. The key itself is stored with its
    // outer blanks.
    gchar *stripped = g_strstrip(g_strdup(query_key.c_str()));
    bool blank = stripped[0] == '\0';
    g_free(stripped);
    if (blank)
        throw DatabaseError(DatabaseError::ERROR, "SearchRejectionTable.reject: empty query key");

    // Rejecting a pair again replaces its row instead of breaking the primary key, and created_at
    // takes the new time.
    SqliteStatement stmt =
        prepare("INSERT OR REPLACE INTO SearchRejectionTable (photo_id, query_key, created_at) VALUES (?, ?, ?)");
    stmt.bind_int64(1, photo_id.id);
    stmt.bind_text(2, query_key);
    stmt.bind_int64(3, now_sec());
    run_or_throw(stmt, "SearchRejectionTable.reject");
}

void SearchRejectionTable::restore(PhotoID photo_id, const std::string &query_key) {
    SqliteStatement stmt = prepare("DELETE FROM SearchRejectionTable WHERE photo_id=? AND query_key=?");
    stmt.bind_int64(1, photo_id.id);
    stmt.bind_text(2, query_key);
    run_or_throw(stmt, "SearchRejectionTable.restore");
}

void SearchRejectionTable::remove_all_for_query(const std::string &query_key) {
    SqliteStatement stmt = prepare("DELETE FROM SearchRejectionTable WHERE query_key=?");
    stmt.bind_text(1, query_key);
    run_or_throw(stmt, "SearchRejectionTable.remove_all_for_query");
}

void SearchRejectionTable::remove_for_photo(PhotoID photo_id) {
    SqliteStatement stmt = prepare("DELETE FROM SearchRejectionTable WHERE photo_id=?");
    stmt.bind_int64(1, photo_id.id);
    run_or_throw(stmt, "SearchRejectionTable.remove_for_photo");
}

void SearchRejectionTable::remove_all() {
    int res = sqlite3_exec(db, "DELETE FROM SearchRejectionTable", nullptr, nullptr, nullptr);
    // sqlite3_exec reports success as SQLITE_OK, not as the SQLITE_DONE that a single step gives,
    // so run_or_throw does not fit here.
    if (res != SQLITE_OK)
        throw_error("SearchRejectionTable.remove_all", res);
}

int SearchRejectionTable::count_for_query(const std::string &query_key) {
    SqliteStatement stmt = prepare("SELECT COUNT(*) FROM SearchRejectionTable WHERE query_key=?");
    stmt.bind_text(1, query_key);
    // COUNT(*) gives one row even when nothing matches, so an ordinary 0 comes from the column and
    // the fallback covers a failed step.
    return stmt.step() == SQLITE_ROW ? stmt.column_int(0) : 0;
}

int SearchRejectionTable::count() {
    SqliteStatement stmt = prepare("SELECT COUNT(*) FROM SearchRejectionTable");
    return stmt.step() == SQLITE_ROW ? stmt.column_int(0) : 0;
}
