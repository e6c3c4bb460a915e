#include "db/LabelScanTable.h"

#include "util/Time.h"

LabelScanTable::LabelScanTable() {
    set_table_name("LabelScanTable");
}

LabelScanTable *LabelScanTable::get_instance() {
    static LabelScanTable *instance = new LabelScanTable();
    instance->ensure_created([] {
        run_create("CREATE TABLE IF NOT EXISTS LabelScanTable (photo_id INTEGER NOT NULL, model_id TEXT NOT NULL, "
                   "scanned_at INTEGER, PRIMARY KEY (photo_id, model_id))",
                   "create LabelScanTable");
    });
    return instance;
}

bool LabelScanTable::is_scanned(PhotoID photo_id, const std::string &model_id) {
    SqliteStatement stmt = prepare("SELECT 1 FROM LabelScanTable WHERE photo_id=? AND model_id=?");
    stmt.bind_int64(1, photo_id.id);
    stmt.bind_text(2, model_id);
    return stmt.step() == SQLITE_ROW;
}

void LabelScanTable::mark_scanned(PhotoID photo_id, const std::string &model_id) {
    SqliteStatement stmt =
        prepare("INSERT OR REPLACE INTO LabelScanTable (photo_id, model_id, scanned_at) VALUES (?, ?, ?)");
    stmt.bind_int64(1, photo_id.id);
    stmt.bind_text(2, model_id);
    stmt.bind_int64(3, now_sec());
    int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("LabelScanTable.mark_scanned", res);
}

std::optional<std::string> LabelScanTable::get_latest_model_id() {
    SqliteStatement stmt = prepare("SELECT model_id FROM LabelScanTable ORDER BY scanned_at DESC LIMIT 1");
    if (stmt.step() != SQLITE_ROW)
        return std::nullopt;
    return stmt.column_string(0);
}

void LabelScanTable::remove_for_photo(PhotoID photo_id) {
    SqliteStatement stmt = prepare("DELETE FROM LabelScanTable WHERE photo_id=?");
    stmt.bind_int64(1, photo_id.id);
    int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("LabelScanTable.remove_for_photo", res);
}

void LabelScanTable::remove_all() {
    int res = sqlite3_exec(db, "DELETE FROM LabelScanTable", nullptr, nullptr, nullptr);
    if (res != SQLITE_OK)
        throw_error("LabelScanTable.remove_all", res);
}

int LabelScanTable::count() {
    SqliteStatement stmt = prepare("SELECT COUNT(*) FROM LabelScanTable");
    return stmt.step() == SQLITE_ROW ? stmt.column_int(0) : 0;
}
