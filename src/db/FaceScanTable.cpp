#include "db/FaceScanTable.h"

#include "util/Time.h"

FaceScanTable::FaceScanTable() {
    set_table_name("FaceScanTable");
}

FaceScanTable *FaceScanTable::get_instance() {
    static FaceScanTable *instance = new FaceScanTable();
    instance->ensure_created([] {
        SqliteStatement stmt = prepare("CREATE TABLE IF NOT EXISTS FaceScanTable (photo_id INTEGER NOT NULL, model_id "
                                       "TEXT NOT NULL, scanned_at INTEGER, PRIMARY KEY (photo_id, model_id))");
        if (stmt.step() != SQLITE_DONE)
            fatal("create FaceScanTable", 0);
    });
    return instance;
}

bool FaceScanTable::is_scanned(PhotoID photo_id, const std::string &model_id) {
    SqliteStatement stmt = prepare("SELECT 1 FROM FaceScanTable WHERE photo_id=? AND model_id=?");
    stmt.bind_int64(1, photo_id.id);
    stmt.bind_text(2, model_id);
    return stmt.step() == SQLITE_ROW;
}

void FaceScanTable::mark_scanned(PhotoID photo_id, const std::string &model_id) {
    SqliteStatement stmt =
        prepare("INSERT OR REPLACE INTO FaceScanTable (photo_id, model_id, scanned_at) VALUES (?, ?, ?)");
    stmt.bind_int64(1, photo_id.id);
    stmt.bind_text(2, model_id);
    stmt.bind_int64(3, now_sec());
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("FaceScanTable.mark_scanned", res);
}

void FaceScanTable::remove_for_photo(PhotoID photo_id) {
    SqliteStatement stmt = prepare("DELETE FROM FaceScanTable WHERE photo_id=?");
    stmt.bind_int64(1, photo_id.id);
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("FaceScanTable.remove_for_photo", res);
}

void FaceScanTable::remove_all() {
    const int res = sqlite3_exec(db, "DELETE FROM FaceScanTable", nullptr, nullptr, nullptr);
    if (res != SQLITE_OK)
        throw_error("FaceScanTable.remove_all", res);
}

int32_t FaceScanTable::count() {
    SqliteStatement stmt = prepare("SELECT COUNT(*) FROM FaceScanTable");
    return stmt.step() == SQLITE_ROW ? stmt.column_int(0) : 0;
}
