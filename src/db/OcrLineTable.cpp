#include "db/OcrLineTable.h"

#include "Debug.h"

#include <glib.h>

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
    });
    instance->set_table_name("OcrLineTable");
    return instance;
}

void OcrLineTable::delete_from_fts(int64_t photo_id) {
    if (!fts_available_)
        return;
    SqliteStatement stmt = soft_prepare("DELETE FROM OcrFtsTable WHERE photo_id=?");
    if (!stmt)
        return;
    std::string id_text = photo_id_text(photo_id);
    if (sqlite3_bind_text(stmt.get(), 1, id_text.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK)
        stmt.step();
}

void OcrLineTable::delete_rows(int64_t photo_id) {
    SqliteStatement stmt = prepare("DELETE FROM OcrLineTable WHERE photo_id=?");
    stmt.bind_int64(1, photo_id);
    int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("OcrLineTable.delete_rows", res);
}

void OcrLineTable::insert_into_fts(int64_t photo_id, const std::string &text) {
    SqliteStatement stmt = prepare("INSERT INTO OcrFtsTable (text, photo_id) VALUES (?, ?)");
    stmt.bind_text(1, text);
    stmt.bind_text(2, photo_id_text(photo_id));
    int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("OcrLineTable.insert_into_fts", res);
}

void OcrLineTable::replace_for_photo(PhotoID photo_id, const std::vector<std::shared_ptr<OcrLineRow>> &lines) {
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
            insert_into_fts(photo_id.id, line->text);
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
