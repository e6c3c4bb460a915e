/*
 * Stores and reads embedding vectors in SQLite, keyed by photo id and model id together. Reads
 * build their SELECT from one shared column list and turn each result row into an object through
 * one decoder, so the column order and the decoder's indexes must change together. Failed reads
 * are logged or give an empty result, while failed writes throw. A signal goes out only after its
 * write has succeeded, so listeners run when the statement is already done.
 */
#include "db/PhotoEmbeddingTable.h"

#include "Debug.h"
#include "util/Float32Codec.h"
#include "util/Time.h"

#include <glib.h>

static constexpr const char LOG_PREFIX[] = "PhotoEmbeddingTable";

namespace {

// The order matters: decode_row reads these columns by position, 0 to 4.
constexpr const char COLUMNS[] = "photo_id, model_id, dim, vector, created_at";

std::shared_ptr<PhotoEmbeddingRow> decode_row(const SqliteStatement &stmt) {
    auto row = PhotoEmbeddingRow::create();
    row->photo_id = stmt.column_int64(0);
    row->model_id = stmt.column_string(1);
    row->dim = stmt.column_int(2);
    int bytes = 0;
    const void *blob = stmt.column_blob(3, &bytes);
    // The blob must hold exactly four bytes per element: dim 3 needs 12 bytes, and 11 or 16 leave
    // the vector empty. Multiplying in 64 bits keeps a huge stored dim from overflowing the
    // product.
    if (row->dim > 0 && static_cast<int64_t>(bytes) == 4 * static_cast<int64_t>(row->dim)) {
        row->vector.resize(row->dim);
        Float32Codec::decode(static_cast<const uint8_t *>(blob), bytes, row->dim, row->vector.data(), 0);
    } else {
        LOG_WARNING("PhotoEmbeddingTable: invalid vector length %d for dim %d (photo %" G_GINT64_FORMAT ", model %s)",
                    bytes, row->dim, static_cast<gint64>(row->photo_id), row->model_id.c_str());
    }
    row->created_at = stmt.column_int64(4);
    return row;
}

// The condition becomes part of the SQL text as it is, so callers write values as ? and bind them
// afterwards.
std::string select_text(const char *condition) {
    gchar *sql = g_strdup_printf("SELECT %s FROM PhotoEmbeddingTable %s", COLUMNS, condition);
    std::string text(sql);
    g_free(sql);
    return text;
}

} // namespace

PhotoEmbeddingTable::PhotoEmbeddingTable() {
    set_table_name("PhotoEmbeddingTable");
}

PhotoEmbeddingTable *PhotoEmbeddingTable::get_instance() {
    static PhotoEmbeddingTable *instance = new PhotoEmbeddingTable();
    instance->ensure_created([] {
        run_create("CREATE TABLE IF NOT EXISTS PhotoEmbeddingTable (photo_id INTEGER NOT NULL, model_id TEXT NOT NULL, "
                   "dim INTEGER NOT NULL, vector BLOB NOT NULL, created_at INTEGER, PRIMARY KEY (photo_id, model_id))",
                   "create PhotoEmbeddingTable");
        run_create("CREATE INDEX IF NOT EXISTS PhotoEmbeddingPhotoIndex ON PhotoEmbeddingTable (photo_id)",
                   "create PhotoEmbeddingPhotoIndex");
        // The primary key starts with photo_id, so it does not serve a search by model_id alone;
        // this index does.
        run_create("CREATE INDEX IF NOT EXISTS PhotoEmbeddingModelIndex ON PhotoEmbeddingTable (model_id)",
                   "create PhotoEmbeddingModelIndex");
    });
    return instance;
}

std::shared_ptr<PhotoEmbeddingRow> PhotoEmbeddingTable::get(PhotoID photo_id, const std::string &model_id) {
    SqliteStatement stmt = prepare(select_text("WHERE photo_id=? AND model_id=?"));
    stmt.bind_int64(1, photo_id.id);
    stmt.bind_text(2, model_id);
    int res = stmt.step();
    if (res == SQLITE_ROW)
        return decode_row(stmt);
    // SQLITE_DONE here means that no row matched, which is not an error; other results are logged.
    if (res != SQLITE_DONE)
        LOG_WARNING("Unable to read the embedding of photo %" G_GINT64_FORMAT ": (%d) %s",
                    static_cast<gint64>(photo_id.id), res, sqlite3_errmsg(db));
    return nullptr;
}

// Both values bind to parameter 1, so a caller passes at most one of them, matching the single ?
// in its condition, or neither when there is none. Rows decoded before a failed step are still
// returned.
std::vector<std::shared_ptr<PhotoEmbeddingRow>>
PhotoEmbeddingTable::read_rows(const char *condition, const std::string *bound_text, const int64_t *bound_id) {
    SqliteStatement stmt = prepare(select_text(condition));
    if (bound_id != nullptr)
        stmt.bind_int64(1, *bound_id);
    if (bound_text != nullptr)
        stmt.bind_text(1, *bound_text);
    std::vector<std::shared_ptr<PhotoEmbeddingRow>> rows;
    const int res = stmt.each_row([&] { rows.push_back(decode_row(stmt)); });
    if (res != SQLITE_DONE)
        LOG_WARNING("Unable to read the embeddings: (%d) %s", res, sqlite3_errmsg(db));
    return rows;
}

std::vector<std::shared_ptr<PhotoEmbeddingRow>> PhotoEmbeddingTable::get_for_photo(PhotoID photo_id) {
    return read_rows("WHERE photo_id=? ORDER BY model_id", nullptr, &photo_id.id);
}

std::vector<std::shared_ptr<PhotoEmbeddingRow>>
PhotoEmbeddingTable::get_all(const std::optional<std::string> &model_id) {
    if (model_id)
        return read_rows("WHERE model_id=? ORDER BY photo_id", &*model_id, nullptr);
    return read_rows("ORDER BY photo_id, model_id", nullptr, nullptr);
}

void PhotoEmbeddingTable::replace_for_photo(PhotoID photo_id, const std::string &model_id,
                                            const std::vector<double> &vector) {
    // g_strstrip changes its argument in place, hence the copy. The trimmed text serves only the
    // blank test: "  " is refused, but " a " is stored with its spaces and is a different key from
    // "a".
    gchar *stripped = g_strstrip(g_strdup(model_id.c_str()));
    bool blank = stripped[0] == '\0';
    g_free(stripped);
    if (blank || vector.empty())
        throw DatabaseError(DatabaseError::ERROR, "PhotoEmbeddingTable.replace_for_photo: empty model or embedding");

    std::vector<uint8_t> bytes = Float32Codec::encode(vector);
    // A conflict on the photo and model pair replaces the whole row, so created_at becomes the
    // time of the latest store.
    SqliteStatement stmt =
        prepare("INSERT OR REPLACE INTO PhotoEmbeddingTable (photo_id, model_id, dim, vector, created_at) "
                "VALUES (?, ?, ?, ?, ?)");
    stmt.bind_int64(1, photo_id.id);
    stmt.bind_text(2, model_id);
    stmt.bind_int(3, static_cast<int>(vector.size()));
    stmt.bind_blob(4, bytes.data(), static_cast<int>(bytes.size()));
    stmt.bind_int64(5, now_sec());
    int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("PhotoEmbeddingTable.replace_for_photo", res);
    embedding_stored_.emit(photo_id.id, model_id);
}

// Removes the photo's rows for every model. The signal is emitted even when the photo had none.
void PhotoEmbeddingTable::remove_for_photo(PhotoID photo_id) {
    SqliteStatement stmt = prepare("DELETE FROM PhotoEmbeddingTable WHERE photo_id=?");
    stmt.bind_int64(1, photo_id.id);
    int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("PhotoEmbeddingTable.remove_for_photo", res);
    embedding_removed_.emit(photo_id.id);
}

void PhotoEmbeddingTable::remove_all() {
    // sqlite3_exec runs the statement to its end and reports SQLITE_OK, unlike step, which reports
    // SQLITE_DONE.
    int res = sqlite3_exec(db, "DELETE FROM PhotoEmbeddingTable", nullptr, nullptr, nullptr);
    if (res != SQLITE_OK)
        throw_error("PhotoEmbeddingTable.remove_all", res);
    all_embeddings_removed_.emit();
}

int PhotoEmbeddingTable::count() {
    SqliteStatement stmt = prepare("SELECT COUNT(*) FROM PhotoEmbeddingTable");
    // A failed step also gives 0, so 0 does not prove that the table is empty.
    return stmt.step() == SQLITE_ROW ? stmt.column_int(0) : 0;
}

int PhotoEmbeddingTable::count_for_model(const std::string &model_id) {
    SqliteStatement stmt = prepare("SELECT COUNT(*) FROM PhotoEmbeddingTable WHERE model_id = ?");
    stmt.bind_text(1, model_id);
    return stmt.step() == SQLITE_ROW ? stmt.column_int(0) : 0;
}
