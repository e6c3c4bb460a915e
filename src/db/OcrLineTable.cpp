#include "db/OcrLineTable.h"

#include "Debug.h"

#include <glib.h>

#include <vector>

static constexpr const char LOG_PREFIX[] = "OcrLineTable";

namespace {

std::string photo_id_text(int64_t photo_id) {
    char text[32];
    g_snprintf(text, sizeof text, "%" G_GINT64_FORMAT, static_cast<gint64>(photo_id));
    return text;
}

// The whole word as one full-text phrase: double quotes doubled, the result
// quoted, so that nothing in the word reads as query syntax.
std::string fts_phrase(const std::string &word) {
    std::string phrase = "\"";
    for (char c : word) {
        if (c == '"')
            phrase += '"';
        phrase += c;
    }
    phrase += '"';
    return phrase;
}

// Prepares a statement whose failure the caller handles itself (the full-text
// statements, which an SQLite build may not support): null on failure.
SqliteStatement soft_prepare(const char *sql) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(DatabaseTable::db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
    return SqliteStatement(stmt);
}

} // namespace

OcrLineTable::OcrLineTable() {
    set_table_name("OcrLineTable");
}

OcrLineTable *OcrLineTable::get_instance() {
    static OcrLineTable *instance = new OcrLineTable();
    instance->ensure_created([] {
        run_create("CREATE TABLE IF NOT EXISTS OcrLineTable (id INTEGER PRIMARY KEY, photo_id INTEGER NOT NULL, "
                   "line_number INTEGER NOT NULL, text TEXT NOT NULL, x REAL NOT NULL, y REAL NOT NULL, width REAL "
                   "NOT NULL, height REAL NOT NULL, confidence REAL DEFAULT 0, language TEXT)",
                   "create OcrLineTable");
        run_create("CREATE INDEX IF NOT EXISTS OcrLinePhotoIndex ON OcrLineTable (photo_id)",
                   "create OcrLinePhotoIndex");
        // The full-text index needs fts5 with the trigram tokenizer; without them
        // every search scans the lines with LIKE. The connection is opened once per
        // run, so this decides once per run.
        SqliteStatement fts = soft_prepare(
            "CREATE VIRTUAL TABLE IF NOT EXISTS OcrFtsTable USING fts5(text, photo_id UNINDEXED, tokenize='trigram')");
        instance->fts_available_ = fts && fts.step() == SQLITE_DONE;
        if (!instance->fts_available_)
            LOG_DEBUG("SQLite FTS5 trigram OCR index unavailable; using LIKE fallback");
        else if (!instance->fts_agrees_with_lines()) {
            // The searches do without it: a write lock another program holds is
            // not waited for.
            BusyWaitLimit no_wait(0);
            instance->rebuild_fts();
        }
    });
    return instance;
}

// Each full-text row has the id of its line as its rowid, so a photo's rows are
// found through the indexed photo_id of the lines: the full-text photo_id column
// cannot be indexed, and a delete by it would scan every row. They go one
// statement per row: a statement that deletes several rows of the index runs in
// a statement savepoint, whose release makes the index write its pending terms
// out as a segment of their own, apart from the one that the lines stored after
// them make at the commit, and every segment adds merge work that grows with the
// index. Runs before the lines go.
void OcrLineTable::delete_from_fts(int64_t photo_id) {
    if (!fts_available_)
        return;
    std::vector<int64_t> line_ids;
    {
        SqliteStatement lines = prepare("SELECT id FROM OcrLineTable WHERE photo_id=?");
        lines.bind_int64(1, photo_id);
        lines.each_row([&] { line_ids.push_back(lines.column_int64(0)); });
    }
    int res = SQLITE_OK;
    SqliteStatement stmt = try_prepare("DELETE FROM OcrFtsTable WHERE rowid=?", res);
    if (res != SQLITE_OK)
        return;
    for (int64_t id : line_ids) {
        if (sqlite3_bind_int64(stmt.get(), 1, id) != SQLITE_OK)
            return;
        stmt.step();
        sqlite3_reset(stmt.get());
    }
}

void OcrLineTable::delete_rows(int64_t photo_id) {
    SqliteStatement stmt = prepare("DELETE FROM OcrLineTable WHERE photo_id=?");
    stmt.bind_int64(1, photo_id);
    int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("OcrLineTable.delete_rows", res);
}

void OcrLineTable::insert_into_fts(int64_t line_id, int64_t photo_id, const std::string &text) {
    SqliteStatement stmt = prepare("INSERT INTO OcrFtsTable (rowid, text, photo_id) VALUES (?, ?, ?)");
    stmt.bind_int64(1, line_id);
    stmt.bind_text(2, text);
    stmt.bind_text(3, photo_id_text(photo_id));
    int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("OcrLineTable.insert_into_fts", res);
}

// Whether every full-text row has the id of its line as its rowid, judged
// cheaply: the same number of rows, the same highest id, and a few lines spread
// over the ids whose full-text rows hold their photo and text. Catalogues written
// before the rowids followed the line ids fail it.
bool OcrLineTable::fts_agrees_with_lines() {
    SqliteStatement lines = prepare("SELECT COUNT(*), MIN(id), MAX(id) FROM OcrLineTable");
    SqliteStatement fts = prepare("SELECT COUNT(*), MAX(rowid) FROM OcrFtsTable");
    if (lines.step() != SQLITE_ROW || fts.step() != SQLITE_ROW)
        return false;
    const int64_t count = lines.column_int64(0);
    const int64_t min_id = lines.column_int64(1);
    const int64_t max_id = lines.column_int64(2);
    if (fts.column_int64(0) != count || fts.column_int64(1) != max_id)
        return false;
    if (count == 0)
        return true;
    SqliteStatement sample = prepare(
        "SELECT NOT EXISTS (SELECT 1 FROM OcrFtsTable f WHERE f.rowid=l.id AND f.photo_id=CAST(l.photo_id AS TEXT) "
        "AND f.text=l.text) FROM (SELECT id, photo_id, text FROM OcrLineTable WHERE id>=? ORDER BY id LIMIT 1) l");
    constexpr int SAMPLES = 8;
    for (int i = 0; i < SAMPLES; i++) {
        // min_id + (max_id - min_id) * i / (SAMPLES - 1), without overflow.
        const int64_t span = max_id - min_id;
        sample.bind_int64(1, min_id + span / (SAMPLES - 1) * i + span % (SAMPLES - 1) * i / (SAMPLES - 1));
        const int res = sample.step();
        if (res != SQLITE_ROW || sample.column_int(0) != 0)
            return false;
        sqlite3_reset(sample.get());
    }
    return true;
}

// Writes the full-text rows again from the lines, in one transaction. Should that
// fail, this connection searches the lines with LIKE rather than trust the index.
void OcrLineTable::rebuild_fts() {
    LOG_MESSAGE("Rebuilding the OCR full-text index from the text lines, which it does not match");
    begin_transaction();
    try {
        for (const char *sql : {"DELETE FROM OcrFtsTable",
                                "INSERT INTO OcrFtsTable (rowid, text, photo_id) SELECT id, text, CAST(photo_id AS "
                                "TEXT) FROM OcrLineTable"}) {
            SqliteStatement stmt = prepare(sql);
            const int res = stmt.step();
            if (res != SQLITE_DONE)
                throw_error("OcrLineTable.rebuild_fts", res);
        }
        commit_transaction();
    } catch (const DatabaseError &err) {
        fts_available_ = false;
        LOG_WARNING("Unable to rebuild the OCR full-text index; using LIKE fallback: %s", err.what().c_str());
        try {
            rollback_transaction();
        } catch (const DatabaseError &rollback_err) {
            LOG_WARNING("Unable to roll back the OCR full-text rebuild: %s", rollback_err.what().c_str());
        }
    }
}

void OcrLineTable::replace_for_photo(PhotoID photo_id, const std::vector<std::shared_ptr<OcrLineRow>> &lines) {
    // As one transaction the full-text index takes the photo's lines in one
    // segment, instead of writing (and merging) one segment per statement.
    write_as_one([&] { replace_rows(photo_id, lines); });
}

void OcrLineTable::replace_rows(PhotoID photo_id, const std::vector<std::shared_ptr<OcrLineRow>> &lines) {
    delete_from_fts(photo_id.id);
    delete_rows(photo_id.id);
    int line_number = 0;
    for (const auto &line : lines) {
        CHECK_OR_RETURN(line != nullptr);
        SqliteStatement stmt =
            prepare("INSERT INTO OcrLineTable (photo_id, line_number, text, x, y, width, height, confidence, "
                    "language) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        stmt.bind_int64(1, photo_id.id);
        stmt.bind_int(2, line_number);
        stmt.bind_text(3, line->text);
        stmt.bind_double(4, line->x);
        stmt.bind_double(5, line->y);
        stmt.bind_double(6, line->width);
        stmt.bind_double(7, line->height);
        stmt.bind_double(8, line->confidence);
        stmt.bind_text(9, line->language);
        int res = stmt.step();
        if (res != SQLITE_DONE)
            throw_error("OcrLineTable.replace_for_photo", res);
        if (fts_available_)
            insert_into_fts(sqlite3_last_insert_rowid(db), photo_id.id, line->text);
        line_number++;
    }
}

void OcrLineTable::remove(PhotoID photo_id) {
    delete_from_fts(photo_id.id);
    delete_rows(photo_id.id);
}

std::vector<std::shared_ptr<OcrLineRow>> OcrLineTable::get_for_photo(PhotoID photo_id) {
    SqliteStatement stmt =
        prepare("SELECT text, x, y, width, height, confidence, language FROM OcrLineTable WHERE photo_id=? "
                "ORDER BY line_number");
    stmt.bind_int64(1, photo_id.id);
    std::vector<std::shared_ptr<OcrLineRow>> lines;
    int res;
    while ((res = stmt.step()) == SQLITE_ROW) {
        auto line = OcrLineRow::create();
        line->line_number = static_cast<int>(lines.size());
        line->text = stmt.column_string(0);
        line->x = stmt.column_double(1);
        line->y = stmt.column_double(2);
        line->width = stmt.column_double(3);
        line->height = stmt.column_double(4);
        line->confidence = stmt.column_double(5);
        line->language = stmt.column_text(6);
        lines.push_back(std::move(line));
    }
    if (res != SQLITE_DONE)
        LOG_WARNING("Unable to read the text lines of photo %" G_GINT64_FORMAT ": (%d) %s",
                    static_cast<gint64>(photo_id.id), res, sqlite3_errmsg(db));
    return lines;
}

void OcrLineTable::copy_for_photo(PhotoID source, PhotoID destination) {
    replace_for_photo(destination, get_for_photo(source));
}

void OcrLineTable::search_fts(const std::string &word, std::unordered_set<int64_t> &result, bool &use_result) {
    use_result = false;
    SqliteStatement stmt = soft_prepare("SELECT DISTINCT photo_id FROM OcrFtsTable WHERE OcrFtsTable MATCH ?");
    if (!stmt)
        return;
    std::string phrase = fts_phrase(word);
    if (sqlite3_bind_text(stmt.get(), 1, phrase.data(), static_cast<int>(phrase.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        return;
    int res;
    while ((res = stmt.step()) == SQLITE_ROW)
        result.insert(stmt.column_int64(0));
    if (res == SQLITE_DONE)
        use_result = !result.empty();
    else
        LOG_WARNING("Unable to search the text index: (%d) %s", res, sqlite3_errmsg(db));
}

void OcrLineTable::search_like(const std::string &word, std::unordered_set<int64_t> &result) {
    SqliteStatement stmt = soft_prepare("SELECT DISTINCT photo_id FROM OcrLineTable WHERE text LIKE ?");
    if (!stmt)
        return;
    // Bound, never pasted into the SQL; percent signs and underscores in the word
    // stay LIKE wildcards, as the search has always treated them.
    std::string pattern = "%" + word + "%";
    if (sqlite3_bind_text(stmt.get(), 1, pattern.data(), static_cast<int>(pattern.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        return;
    int res;
    while ((res = stmt.step()) == SQLITE_ROW)
        result.insert(stmt.column_int64(0));
    if (res != SQLITE_DONE)
        LOG_WARNING("Unable to search the text lines: (%d) %s", res, sqlite3_errmsg(db));
}

std::unordered_set<int64_t> OcrLineTable::search(const std::string &word) {
    std::unordered_set<int64_t> result;
    if (word.empty())
        return result;
    if (fts_available_ && word.size() > 2) {
        bool use_result = false;
        search_fts(word, result, use_result);
        if (use_result)
            return result;
    }
    search_like(word, result);
    return result;
}
