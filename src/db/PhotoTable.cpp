/*
 * Stores photos as rows of one SQLite table and turns those rows into PhotoRow values and back.
 * Readers share one column list and one row reader, so a photo loads the same way singly, in bulk
 * or over a separate connection. A photo's edits live in one text column in key-file form; they
 * are parsed on reading, merged with new values or cut by group on writing, and a null or empty
 * text means no edits. Methods that take a PhotoRow write the database first and then bring the
 * row in line. Duplicating, re-importing and removing a photo also carry over or clear what the
 * face, text-recognition and search tables hold under its id.
 */
#include "db/PhotoTable.h"

#include <glibmm/keyfile.h>

#include <cinttypes>
#include <ctime>
#include <unordered_map>

#include "Debug.h"
#include "Orientation.h"
#include "Rating.h"
#include "db/FaceDetectionTable.h"
#include "db/FaceScanTable.h"
#include "db/FaceTable.h"
#include "db/LabelScanTable.h"
#include "db/OcrLineTable.h"
#include "db/PhotoEmbeddingTable.h"
#include "db/SearchRejectionTable.h"
#include "photos/PhotoFileFormat.h"
#include "util/Float32Codec.h"
#include "util/Time.h"

static constexpr const char LOG_PREFIX[] = "PhotoTable";

namespace {

// The columns of a photo row after its id, in the order both readers select them.
constexpr const char ROW_COLUMNS[] =
    "filename, width, height, filesize, timestamp, exposure_time, orientation, original_orientation, import_id, "
    "event_id, transformations, md5, thumbnail_md5, exif_md5, time_created, flags, rating, file_format, title, "
    "backlinks, time_reimported, editable_id, metadata_dirty, ocr_text";

// The abort after GLib's own failure report lets the function keep its promise not to return,
// whatever GLib does.
[[noreturn]] void internal_check_failed(const char *file, int line, const char *func, const char *expr) {
    g_assertion_message_expr(nullptr, file, line, func, expr);
    std::abort();
}

// Unlike g_assert, this check does not go away when G_DISABLE_ASSERT is defined. The do/while form
// makes it a single statement, so it can stand in an if/else without braces.
#define INTERNAL_CHECK(cond)                                                                                           \
    do {                                                                                                               \
        if (G_UNLIKELY(!(cond)))                                                                                       \
            internal_check_failed(__FILE__, __LINE__, G_STRFUNC, #cond);                                               \
    } while (0)

// Parses a photo's stored edits. A text that does not parse must not stop every
// start of the program: the photo loads without edits and the text stays stored
// until the user edits that photo.
// While set on a thread, a text that does not parse is counted here instead of
// logged (PhotoTable::read_range).
thread_local bool *unreadable_edits_seen = nullptr;

// Turns a parse failure into a null collection, so a caller cannot tell damaged edits from absent
// ones by the result. The difference shows only in the log or, in quiet mode, in the flag.
std::shared_ptr<KeyValueMap::Collection> parse_stored_edits(int64_t photo_id, const char *text) {
    try {
        return PhotoTable::marshall_all_transformations(text);
    } catch (const Glib::Error &err) {
        // In quiet mode the flag is only ever raised here. Clearing it between rows is up to
        // whoever set the pointer.
        if (unreadable_edits_seen != nullptr) {
            *unreadable_edits_seen = true;
            return nullptr;
        }
        LOG_WARNING("Photo %" G_GINT64_FORMAT " has stored edits that cannot be read (%s), loading it without "
                    "them: %s",
                    photo_id, err.what().c_str(), text);
        return nullptr;
    }
}

// The edits parsed during one read of many rows, by their stored text: rows
// with the same text share one collection (collections of edits are never
// changed in place, only replaced), which is parsed once. Texts that do not
// parse are not kept: each such row warns on its own.
using StoredEditsCache = std::unordered_map<std::string, std::shared_ptr<KeyValueMap::Collection>>;

// Without a cache, as for a single row, the text is just parsed. With one, three rows holding the
// same text lead to one parse and three pointers to the same collection, so nobody may change a
// collection got from a row.
std::shared_ptr<KeyValueMap::Collection> read_stored_edits(int64_t photo_id, const char *text,
                                                           StoredEditsCache *cache) {
    if (cache == nullptr)
        return parse_stored_edits(photo_id, text);
    auto found = cache->find(text);
    if (found != cache->end())
        return found->second;
    std::shared_ptr<KeyValueMap::Collection> edits = parse_stored_edits(photo_id, text);
    // Leaving failures out also matters for the unreadable flag: a second row with the same
    // damaged text is parsed again and raises the flag again, where a cached null would pass for a
    // row without edits.
    if (edits)
        cache->emplace(text, edits);
    return edits;
}

// Fills a row from the row columns starting at column `first`.
void read_row(const SqliteStatement &stmt, int first, PhotoRow &row, StoredEditsCache *edits_cache = nullptr) {
    // The column number only moves forward, so these reads must follow ROW_COLUMNS exactly; a
    // column added to one needs the same place in the other. With first 0 the file name is column
    // 0 and ocr_text column 23; with the id selected in front, first is 1 and they are 1 and 24.
    int c = first;
    row.master.filepath = stmt.column_string(c++);
    const int32_t width = stmt.column_int(c++);
    const int32_t height = stmt.column_int(c++);
    row.master.dim = Dimensions(width, height);
    row.master.filesize = stmt.column_int64(c++);
    row.master.timestamp = stmt.column_int64(c++);
    row.exposure_time = stmt.column_int64(c++);
    row.orientation = static_cast<Orientation>(stmt.column_int(c++));
    row.master.original_orientation = static_cast<Orientation>(stmt.column_int(c++));
    row.import_id = ImportID(stmt.column_int64(c++));
    row.event_id = EventID(stmt.column_int64(c++));
    // Read as a raw pointer to spare a copy. SQLite keeps the text valid only until the statement
    // moves on or the column is converted, so it is used up in the next statement. The row's
    // photo_id must already be set, since a warning about the text names it.
    const unsigned char *edits = sqlite3_column_text(stmt.get(), c++);
    row.transformations =
        edits ? read_stored_edits(row.photo_id.id, reinterpret_cast<const char *>(edits), edits_cache) : nullptr;
    row.md5 = stmt.column_text(c++);
    row.thumbnail_md5 = stmt.column_text(c++);
    row.exif_md5 = stmt.column_text(c++);
    row.time_created = stmt.column_int64(c++);
    // Flags use all 64 bits while SQLite integers are signed. A value with the top bit set is
    // stored as a negative number and this cast brings the same bits back.
    row.flags = static_cast<uint64_t>(stmt.column_int64(c++));
    row.rating = rating::unserialize(stmt.column_int(c++));
    row.master.file_format = photo_file_format::unserialize(stmt.column_int(c++));
    row.title = stmt.column_text(c++);
    row.backlinks = stmt.column_text(c++);
    row.time_reimported = stmt.column_int64(c++);
    row.editable_id = BackingPhotoID(stmt.column_int64(c++));
    row.metadata_dirty = stmt.column_int(c++) != 0;
    row.ocr_text = stmt.column_text(c++);
}

// Loads a stored edits text for changing it. A text that does not parse is
// replaced by what the user does next, so it counts as no edits here.
std::unique_ptr<Glib::KeyFile> load_for_change(int64_t photo_id, const std::optional<std::string> &text) {
    // Gives back a key file in any case: an empty one for a photo without edits or with damaged
    // ones, so callers can go straight on to changing it.
    auto keyfile = std::make_unique<Glib::KeyFile>();
    if (!text)
        return keyfile;
    try {
        // Damaged is what the readers cannot read: a text that loads but holds a
        // value that cannot be read counts as well.
        PhotoTable::marshall_all_transformations(text->c_str());
        keyfile->load_from_data(*text, Glib::KEY_FILE_NONE);
    } catch (const Glib::Error &err) {
        LOG_WARNING("Photo %" G_GINT64_FORMAT " has stored edits that cannot be read (%s); they are replaced: %s",
                    photo_id, err.what().c_str(), text->c_str());
        // A load that failed part way may have left groups behind, so the change starts from a new
        // key file and not from the old object.
        keyfile = std::make_unique<Glib::KeyFile>();
    }
    return keyfile;
}

// Runs one group of analysis clean-ups. A DatabaseError ends the group and comes
// back as its message, for the caller to log before it goes on with the next.
template <typename Body> std::optional<std::string> clean_up_group(Body body) {
    // A failure skips the rest of its group, so steps belong in one group only if it is acceptable
    // that the later ones do not run. Exceptions of other types pass through to the caller.
    try {
        body();
    } catch (const DatabaseError &err) {
        return std::string(err.what());
    }
    return std::nullopt;
}

// Binds the master's width, height, file size and time stamp and the exposure
// time, in this order, to the five parameters from first on.
void bind_master_and_exposure(SqliteStatement &stmt, int first, const PhotoRow &row) {
    // Takes up five consecutive parameters, so the caller's next one is first + 5: add starts at 2
    // and goes on at 7, reimport starts at 1 and goes on at 6. The SQL must name the five columns
    // in the same order.
    stmt.bind_int(first, row.master.dim.width);
    stmt.bind_int(first + 1, row.master.dim.height);
    stmt.bind_int64(first + 2, row.master.filesize);
    stmt.bind_int64(first + 3, row.master.timestamp);
    stmt.bind_int64(first + 4, row.exposure_time);
}

} // namespace

// ---- Value types ----

uint32_t PhotoID::hash() const {
    return int64_hash(id);
}

std::string PhotoID::upgrade_photo_id_to_source_id(PhotoID photo_id) {
    char text[32];
    // The id becomes 16 hexadecimal digits padded with zeros, so ids of the same kind have the
    // same length: 26 gives thumb000000000000001a. The cast prints a negative id as its 64-bit
    // pattern, and the 21 characters with their end mark fit the buffer.
    g_snprintf(text, sizeof text, "%s%016" PRIx64, "thumb", static_cast<uint64_t>(photo_id.id));
    return text;
}

ImportID ImportID::generate() {
    // The id is the current time in whole seconds, so two calls within the same second give equal
    // ids.
    return ImportID(now_sec());
}

int ImportID::compare_func(const ImportID &a, const ImportID &b) {
    // Reduces the 64-bit difference to its sign instead of casting it to int, where a difference
    // of 4294967296 would be cut to 0 and make two different ids look equal.
    const int64_t diff = comparator(a, b);
    if (diff < 0)
        return -1;
    return diff == 0 ? 0 : 1;
}

int64_t ImportID::comparator(const ImportID &a, const ImportID &b) {
    // Wrapping subtraction, as the stored times never come near the limits.
    return static_cast<int64_t>(static_cast<uint64_t>(a.id) - static_cast<uint64_t>(b.id));
}

bool BackingPhotoState::matches_file_info(GFileInfo *info) const {
    CHECK_OR_RETURN_VAL(info != NULL, false);
    // Both attributes must have been asked for when the info was queried, since GIO answers 0 for
    // one that is not there. The modification time is compared in whole seconds.
    const int64_t size = g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_STANDARD_SIZE);
    const int64_t mtime = g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_TIME_MODIFIED);
    return size == filesize && mtime == timestamp;
}

// True when the file has kept its size but not its time. With 1000 bytes and time 50 stored, a
// file of 1000 bytes at 60 is touched, one of 1000 at 50 matches, and one of 1200 at 60 is
// neither, so a false answer here does not mean the file is unchanged.
bool BackingPhotoState::is_touched(GFileInfo *info) const {
    CHECK_OR_RETURN_VAL(info != NULL, false);
    const int64_t size = g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_STANDARD_SIZE);
    const int64_t mtime = g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_TIME_MODIFIED);
    return size == filesize && mtime != timestamp;
}

// ---- Table ----

PhotoTable::PhotoTable() {
    set_table_name("PhotoTable");
}

PhotoTable *PhotoTable::get_instance() {
    // The one instance is created on first use and never deleted, so it stays usable while other
    // static objects are torn down at exit.
    static PhotoTable *instance = new PhotoTable();
    instance->ensure_created([] {
        // IF NOT EXISTS leaves an existing table as it is, so a column added to this text does not
        // reach a database that already has the table. filename is UNIQUE, which is what add and
        // duplicate rely on to refuse a path that is already stored.
        run_create("CREATE TABLE IF NOT EXISTS PhotoTable (id INTEGER PRIMARY KEY, filename TEXT UNIQUE NOT NULL, "
                   "width INTEGER, height INTEGER, filesize INTEGER, timestamp INTEGER, exposure_time INTEGER, "
                   "orientation INTEGER, original_orientation INTEGER, import_id INTEGER, event_id INTEGER, "
                   "transformations TEXT, md5 TEXT, thumbnail_md5 TEXT, exif_md5 TEXT, time_created INTEGER, "
                   "flags INTEGER DEFAULT 0, rating INTEGER DEFAULT 0, file_format INTEGER DEFAULT 0, title TEXT, "
                   "backlinks TEXT, time_reimported INTEGER, editable_id INTEGER DEFAULT -1, "
                   "metadata_dirty INTEGER DEFAULT 0, ocr_text TEXT)",
                   "create photo table");
        run_create("CREATE INDEX IF NOT EXISTS PhotoEventIDIndex ON PhotoTable (event_id)", "create photo table");
        run_create("CREATE INDEX IF NOT EXISTS PhotoMD5Index ON PhotoTable (md5)", "create photo table");
    });
    return instance;
}

// Inserts a photo as newly imported: no event, no editable, and both orientation columns set from
// the master's original orientation, whatever row.orientation says. Columns left out of the INSERT
// take their defaults, so flags start at 0 and edits at NULL. A default PhotoID comes back, with
// the row unchanged, when a constraint such as the unique file name is broken.
PhotoID PhotoTable::add(PhotoRow &row) {
    SqliteStatement stmt =
        prepare("INSERT INTO PhotoTable (filename, width, height, filesize, timestamp, exposure_time, orientation, "
                "original_orientation, import_id, event_id, md5, thumbnail_md5, exif_md5, time_created, file_format, "
                "title, rating, editable_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const int64_t time_created = now_sec();
    const int32_t orientation = static_cast<int32_t>(row.master.original_orientation);
    stmt.bind_text(1, row.master.filepath);
    bind_master_and_exposure(stmt, 2, row);
    stmt.bind_int(7, orientation);
    stmt.bind_int(8, orientation);
    stmt.bind_int64(9, row.import_id.id);
    stmt.bind_int64(10, EventID::INVALID);
    stmt.bind_text(11, row.md5);
    stmt.bind_text(12, row.thumbnail_md5);
    stmt.bind_text(13, row.exif_md5);
    stmt.bind_int64(14, time_created);
    stmt.bind_int(15, photo_file_format::serialize(row.master.file_format));
    stmt.bind_text(16, row.title);
    stmt.bind_int(17, rating::serialize(row.rating));
    stmt.bind_int64(18, BackingPhotoID::INVALID);

    const int res = stmt.step();
    if (res != SQLITE_DONE) {
        if (res == SQLITE_CONSTRAINT)
            return PhotoID();
        fatal("add_photo", res);
    }

    // The row id belongs to the connection's latest insert, so it has to be read before anything
    // else is inserted.
    row.photo_id = PhotoID(sqlite3_last_insert_rowid(db));
    // From here on the caller's row repeats what was written, so it can be used without reading
    // the photo again.
    row.orientation = row.master.original_orientation;
    row.event_id = EventID();
    row.time_created = time_created;
    row.flags = 0;
    return row.photo_id;
}

// Anything but a row from the step gives an empty result, an unknown id included. The edits are
// parsed without a cache, as there is just one row.
std::optional<PhotoRow> PhotoTable::get_row(PhotoID photo_id) {
    SqliteStatement stmt = prepare(std::string("SELECT ") + ROW_COLUMNS + " FROM PhotoTable WHERE id=?");
    stmt.bind_int64(1, photo_id.id);
    if (stmt.step() != SQLITE_ROW)
        return std::nullopt;
    PhotoRow row;
    row.photo_id = photo_id;
    read_row(stmt, 0, row);
    return row;
}

// The clause is the bare condition without WHERE, and null selects the whole table. No order is
// asked for, so callers must not count on one. Rows with the same stored edits share one
// collection through the cache, which lasts for this call.
std::vector<PhotoRow> PhotoTable::get_all_with_clause(const char *clause) {
    std::string sql = std::string("SELECT id, ") + ROW_COLUMNS + " FROM PhotoTable";
    if (clause != nullptr)
        sql += std::string(" WHERE ") + clause;
    SqliteStatement stmt = prepare(sql);

    std::vector<PhotoRow> rows;
    StoredEditsCache edits_cache;
    const int res = stmt.each_row([&] {
        // This reference holds only for the current row, because the next emplace_back may move
        // the vector's elements.
        PhotoRow &row = rows.emplace_back();
        row.photo_id = PhotoID(stmt.column_int64(0));
        read_row(stmt, 1, row, &edits_cache);
    });
    if (res != SQLITE_DONE)
        fatal("get_all", res);
    return rows;
}

std::vector<PhotoRow> PhotoTable::get_all() {
    return get_all_with_clause(nullptr);
}

std::vector<PhotoRow> PhotoTable::get_undated() {
    return get_all_with_clause("exposure_time = 0");
}

std::optional<std::pair<int64_t, int64_t>> PhotoTable::get_id_span() {
    // Apart, each is one step down the table's tree.
    SqliteStatement lowest = prepare("SELECT MIN(id) FROM PhotoTable");
    SqliteStatement highest = prepare("SELECT MAX(id) FROM PhotoTable");
    // MIN and MAX answer with one row even for an empty table, holding NULL. So the null tests,
    // not the step results, are what detect a table without photos. With ids 3, 7 and 20 the
    // result is 3 and 20.
    if (lowest.step() != SQLITE_ROW || lowest.column_is_null(0) || highest.step() != SQLITE_ROW ||
        highest.column_is_null(0))
        return std::nullopt;
    return std::make_pair(lowest.column_int64(0), highest.column_int64(0));
}

// Reads over the connection it is given instead of the table's own, and reports failure by
// returning false. Both ends belong to the range, so neighbouring ranges must not share one: 1 to
// 100 is followed by 101 to 200. When a later step fails, on_row has already had the earlier rows,
// so a false result can come after some of them.
bool PhotoTable::read_range(sqlite3 *connection, int64_t first, int64_t last,
                            const std::function<void(PhotoRow &&row, bool edits_unreadable)> &on_row) {
    const std::string sql = std::string("SELECT id, ") + ROW_COLUMNS + " FROM PhotoTable WHERE id BETWEEN ? AND ?";
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        return false;
    SqliteStatement stmt(raw);
    if (sqlite3_bind_int64(raw, 1, first) != SQLITE_OK || sqlite3_bind_int64(raw, 2, last) != SQLITE_OK)
        return false;
    StoredEditsCache edits_cache;
    bool unreadable = false;
    // Points the thread's flag at the local variable and takes it away again on every way out,
    // also when on_row throws. Otherwise the next parse on this thread would write to a variable
    // that is gone. The variable is declared first so that it outlives this object.
    struct Quiet {
        explicit Quiet(bool *seen) { unreadable_edits_seen = seen; }
        ~Quiet() { unreadable_edits_seen = nullptr; }
    } quiet(&unreadable);
    const int res = stmt.each_row([&] {
        PhotoRow row;
        row.photo_id = PhotoID(stmt.column_int64(0));
        // One flag serves all rows, so it is cleared before each; otherwise one damaged text would
        // mark the rows after it too.
        unreadable = false;
        read_row(stmt, 1, row, &edits_cache);
        on_row(std::move(row), unreadable);
    });
    return res == SQLITE_DONE;
}

std::vector<PhotoID> PhotoTable::get_photos() {
    SqliteStatement stmt = prepare("SELECT id FROM PhotoTable");
    std::vector<PhotoID> ids;
    const int res = stmt.each_row([&] { ids.emplace_back(stmt.column_int64(0)); });
    if (res != SQLITE_DONE)
        fatal("get_photos", res);
    return ids;
}

// ---- Events ----

int PhotoTable::get_event_photo_count(EventID event_id) {
    SqliteStatement stmt = prepare("SELECT id FROM PhotoTable WHERE event_id = ?");
    stmt.bind_int64(1, event_id.id);
    int count = 0;
    const int res = stmt.each_row([&] { count++; });
    if (res != SQLITE_DONE)
        fatal("get_event_photo_count", res);
    return count;
}

std::vector<std::string> PhotoTable::get_event_source_ids(EventID event_id) {
    SqliteStatement stmt = prepare("SELECT id FROM PhotoTable WHERE event_id = ?");
    stmt.bind_int64(1, event_id.id);
    std::vector<std::string> ids;
    // Gives the event's photos as source id texts instead of numbers; an event without photos
    // gives an empty list.
    const int res =
        stmt.each_row([&] { ids.push_back(PhotoID::upgrade_photo_id_to_source_id(PhotoID(stmt.column_int64(0)))); });
    if (res != SQLITE_DONE)
        fatal("get_event_source_ids", res);
    return ids;
}

bool PhotoTable::event_has_photos(EventID event_id) {
    // LIMIT 1 lets the look-up end at the first photo, where get_event_photo_count steps through
    // them all.
    SqliteStatement stmt = prepare("SELECT id FROM PhotoTable WHERE event_id = ? LIMIT 1");
    stmt.bind_int64(1, event_id.id);
    return stmt.has_row("event_has_photos");
}

// Takes the photos out of the event but keeps them stored. An event without photos changes no row
// and still gives true.
bool PhotoTable::drop_event(EventID event_id) {
    SqliteStatement stmt = prepare("UPDATE PhotoTable SET event_id = ? WHERE event_id = ?");
    stmt.bind_int64(1, EventID::INVALID);
    stmt.bind_int64(2, event_id.id);
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        fatal("drop_event", res);
    return true;
}

bool PhotoTable::set_event(PhotoID photo_id, EventID event_id) {
    return update_int64_by_id(photo_id.id, "event_id", event_id.id);
}

// ---- Single-column setters ----

bool PhotoTable::set_title(PhotoID photo_id, const char *title) {
    // A null title is stored as empty text, not as NULL.
    return update_text_by_id(photo_id.id, "title", title ? title : "");
}

bool PhotoTable::set_ocr_text(PhotoID photo_id, const char *text) {
    return update_text_by_id(photo_id.id, "ocr_text", text ? text : "");
}

bool PhotoTable::set_exposure_time(PhotoID photo_id, int64_t time) {
    return update_int64_by_id(photo_id.id, "exposure_time", time);
}

bool PhotoTable::set_orientation(PhotoID photo_id, Orientation orientation) {
    return update_int_by_id(photo_id.id, "orientation", static_cast<int32_t>(orientation));
}

bool PhotoTable::replace_flags(PhotoID photo_id, uint64_t flags) {
    // The cast keeps the bits, and read_row casts them back, so the top flag survives although the
    // column then shows a negative number.
    return update_int64_by_id(photo_id.id, "flags", static_cast<int64_t>(flags));
}

bool PhotoTable::set_rating(PhotoID photo_id, Rating rating) {
    return update_int_by_id(photo_id.id, "rating", rating::serialize(rating));
}

void PhotoTable::set_filepath(PhotoID photo_id, const std::string &filepath) {
    // The path must not belong to another photo, because the filename column is unique.
    update_text_by_id_2(photo_id.id, "filename", filepath.c_str());
}

void PhotoTable::update_timestamp(PhotoID photo_id, int64_t timestamp) {
    update_int64_by_id_2(photo_id.id, "timestamp", timestamp);
}

void PhotoTable::update_attributes(PhotoID photo_id, int64_t timestamp, int64_t filesize) {
    // Time stamp and size go in with one statement, so the row never holds the new value of one
    // beside the old value of the other.
    SqliteStatement stmt = prepare("UPDATE PhotoTable SET timestamp=?, filesize=? WHERE id=?");
    stmt.bind_int64(1, timestamp);
    stmt.bind_int64(2, filesize);
    stmt.bind_int64(3, photo_id.id);
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("PhotoTable.update_attributes", res);
}

void PhotoTable::set_import_id(PhotoID photo_id, ImportID import_id) {
    update_int64_by_id_2(photo_id.id, "import_id", import_id.id);
}

void PhotoTable::update_backlinks(PhotoID photo_id, const char *backlinks) {
    update_text_by_id_2(photo_id.id, "backlinks", backlinks ? backlinks : "");
}

void PhotoTable::set_metadata_dirty(PhotoID photo_id, bool dirty) {
    update_int_by_id_2(photo_id.id, "metadata_dirty", dirty ? 1 : 0);
}

void PhotoTable::attach_editable(PhotoRow &row, BackingPhotoID editable_id) {
    // The database comes first, so the row takes the new id only after the update call has
    // returned.
    update_int64_by_id_2(row.photo_id.id, "editable_id", editable_id.id);
    row.editable_id = editable_id;
}

void PhotoTable::detach_editable(PhotoRow &row) {
    update_int64_by_id_2(row.photo_id.id, "editable_id", BackingPhotoID::INVALID);
    row.editable_id = BackingPhotoID();
}

// Stores the new size, time and checksums of a master file. md5 is required, while the other two
// may be null and then become empty in the row. If a constraint refuses the update, false comes
// back and the row keeps its old values.
bool PhotoTable::master_exif_updated(PhotoID photo_id, int64_t filesize, int64_t timestamp, const char *md5,
                                     const char *exif_md5, const char *thumbnail_md5, PhotoRow &row) {
    CHECK_OR_RETURN_VAL(md5 != NULL, false);
    SqliteStatement stmt = prepare(
        "UPDATE PhotoTable SET filesize = ?, timestamp = ?, md5 = ?, exif_md5 = ?,thumbnail_md5 =? WHERE id = ?");
    stmt.bind_int64(1, filesize);
    stmt.bind_int64(2, timestamp);
    stmt.bind_text(3, md5);
    stmt.bind_text(4, exif_md5);
    stmt.bind_text(5, thumbnail_md5);
    stmt.bind_int64(6, photo_id.id);
    const int res = stmt.step();
    if (res != SQLITE_DONE) {
        if (res == SQLITE_CONSTRAINT)
            return false;
        fatal("write_update_photo", res);
    }

    row.master.filesize = filesize;
    row.master.timestamp = timestamp;
    row.md5 = md5;
    row.exif_md5 = exif_md5 ? std::optional<std::string>(exif_md5) : std::nullopt;
    row.thumbnail_md5 = thumbnail_md5 ? std::optional<std::string>(thumbnail_md5) : std::nullopt;
    return true;
}

// ---- Stored edits ----

std::optional<std::string> PhotoTable::get_raw_transformations(PhotoID photo_id) {
    SqliteStatement stmt;
    if (!select_by_id(photo_id.id, "transformations", &stmt))
        return std::nullopt;
    std::optional<std::string> text = stmt.column_text(0);
    if (text && text->empty())
        return std::nullopt;
    return text;
}

bool PhotoTable::set_raw_transformations(PhotoID photo_id, const std::string &text) {
    return update_text_by_id(photo_id.id, "transformations", text.c_str());
}

// Writes orientation and edits in one statement, so a reader cannot meet the new one with the old
// other. The whole stored text is replaced; a null or empty collection stands for no edits.
bool PhotoTable::set_transformation_state(PhotoID photo_id, Orientation orientation,
                                          const KeyValueMap::Collection *transformations) {
    SqliteStatement stmt = prepare("UPDATE PhotoTable SET orientation = ?, transformations = ? WHERE id = ?");
    stmt.bind_int(1, static_cast<int32_t>(orientation));
    stmt.bind_text(2, unmarshall_all_transformations(transformations));
    stmt.bind_int64(3, photo_id.id);
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        fatal("set_transformation_state", res);
    return true;
}

// Merges one map into the stored text and leaves other groups alone. Keys already in the group but
// not in the map stay too: with left=1 and top=2 stored, a map holding only left=5 gives left=5
// and top=2. To replace a group whole, remove it first.
bool PhotoTable::set_transformation(PhotoID photo_id, const KeyValueMap &map) {
    std::unique_ptr<Glib::KeyFile> keyfile = load_for_change(photo_id.id, get_raw_transformations(photo_id));

    const std::string group = map.get_group();
    for (const std::string &key : map.get_keys())
        keyfile->set_string(group, key, map.get_string(key).value_or(""));

    const std::string text = keyfile->to_data();
    // The map must bring at least one key if the photo has no edits yet. Without one the key file
    // has no group, its text is empty and the program stops here.
    INTERNAL_CHECK(!text.empty());
    return set_raw_transformations(photo_id, text);
}

bool PhotoTable::remove_transformation(PhotoID photo_id, const std::string &object) {
    std::optional<std::string> raw = get_raw_transformations(photo_id);
    if (!raw)
        return true;

    std::unique_ptr<Glib::KeyFile> keyfile = load_for_change(photo_id.id, raw);
    // A group that is not there counts as removed, so nothing is written.
    if (!keyfile->has_group(object))
        return true;
    keyfile->remove_group(object);
    // Taking out the last group leaves an empty text, which get_raw_transformations reads as no
    // edits.
    return set_raw_transformations(photo_id, keyfile->to_data());
}

bool PhotoTable::remove_all_transformations(PhotoID photo_id) {
    // Any stored text counts, a damaged one too, so that reverting a photo clears it.
    if (!get_raw_transformations(photo_id))
        return false;
    return set_raw_transformations(photo_id, "");
}

// Turns stored text into one map per group; unmarshall_all_transformations goes the other way.
// Text that cannot be read throws a Glib::Error, which callers must catch. A null or empty text
// gives null, while a text whose groups hold no keys gives an empty collection, so callers should
// be ready for both forms of no edits.
std::shared_ptr<KeyValueMap::Collection> PhotoTable::marshall_all_transformations(const char *text) {
    // The key-file form that KeyValueMap::from_key_file_text reads, read here
    // through GKeyFile itself: library start parses every photo's edits, and the
    // C++ wrappers' copies of every group, key and value cost a third more.
    if (text == nullptr || *text == '\0')
        return nullptr;

    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> keyfile(g_key_file_new(), &g_key_file_free);
    GError *error = nullptr;
    // throw_exception takes over the GError and does not return. So error is null again before
    // each GLib call that receives it, as GLib requires.
    if (!g_key_file_load_from_data(keyfile.get(), text, -1, G_KEY_FILE_NONE, &error))
        Glib::Error::throw_exception(error);

    auto maps = std::make_shared<KeyValueMap::Collection>();
    std::unique_ptr<gchar *, decltype(&g_strfreev)> groups(g_key_file_get_groups(keyfile.get(), nullptr), &g_strfreev);
    for (gchar **group = groups.get(); *group != nullptr; group++) {
        // The holder frees the key list on each way out of the loop body, including the throws
        // below.
        std::unique_ptr<gchar *, decltype(&g_strfreev)> keys(
            g_key_file_get_keys(keyfile.get(), *group, nullptr, &error), &g_strfreev);
        if (error != nullptr)
            Glib::Error::throw_exception(error);
        // Groups without keys are dropped, in line with the writing side, where maps without keys
        // add no group.
        if (keys == nullptr || keys.get()[0] == nullptr)
            continue;
        std::shared_ptr<KeyValueMap> map = KeyValueMap::create(std::string(*group));
        for (gchar **key = keys.get(); *key != nullptr; key++) {
            // A value that cannot be read may still come back, with the error set.
            gchar *value = g_key_file_get_string(keyfile.get(), *group, *key, &error);
            if (error != nullptr) {
                // The value is a plain C string that nothing else frees, so it has to be released
                // before the throw.
                g_free(value);
                Glib::Error::throw_exception(error);
            }
            map->set_string(*key, value);
            g_free(value);
        }
        (*maps)[*group] = std::move(map);
    }
    return maps;
}

std::optional<std::string> PhotoTable::unmarshall_all_transformations(const KeyValueMap::Collection *transformations) {
    if (transformations == nullptr || transformations->empty())
        return std::nullopt;
    std::optional<std::string> text = KeyValueMap::to_key_file_text(*transformations);
    // Maps without keys add no group; a text without groups is no edits.
    if (text && text->empty())
        return std::nullopt;
    return text;
}

// ---- Duplicates ----

SqliteStatement PhotoTable::get_duplicate_stmt(const char *thumbnail_md5, const char *md5,
                                               PhotoFileFormat file_format) {
    // At least one checksum is required. With neither, the WHERE clause would have no condition to
    // start with.
    INTERNAL_CHECK(thumbnail_md5 != nullptr || md5 != nullptr);

    std::string sql = "SELECT id FROM PhotoTable WHERE ";
    // The brackets keep the format test on both checksums, because AND binds tighter than OR:
    // without them a thumbnail match of another format would count as a duplicate.
    if (thumbnail_md5 != nullptr && md5 != nullptr)
        sql += "(thumbnail_md5=? OR md5=?)";
    else if (thumbnail_md5 != nullptr)
        sql += "thumbnail_md5=?";
    else
        sql += "md5=?";
    // UNKNOWN means that photos of any format may match.
    const bool with_format = file_format != PhotoFileFormat::UNKNOWN;
    if (with_format)
        sql += " AND file_format=?";

    SqliteStatement stmt = prepare(sql);
    // Parameters are numbered by what is present, in the order the SQL was built. With md5 and a
    // format but no thumbnail checksum, md5 is parameter 1 and the format 2.
    int pos = 1;
    if (thumbnail_md5 != nullptr)
        stmt.bind_text(pos++, thumbnail_md5);
    if (md5 != nullptr)
        stmt.bind_text(pos++, md5);
    if (with_format)
        stmt.bind_int(pos++, photo_file_format::serialize(file_format));
    return stmt;
}

bool PhotoTable::has_duplicate(const char *thumbnail_md5, const char *md5, PhotoFileFormat file_format) {
    SqliteStatement stmt = get_duplicate_stmt(thumbnail_md5, md5, file_format);
    return stmt.has_row("has_duplicate");
}

std::vector<PhotoID> PhotoTable::get_duplicate_ids(const char *thumbnail_md5, const char *md5,
                                                   PhotoFileFormat file_format) {
    SqliteStatement stmt = get_duplicate_stmt(thumbnail_md5, md5, file_format);
    std::vector<PhotoID> ids;
    const int res = stmt.each_row([&] { ids.emplace_back(stmt.column_int64(0)); });
    // Import takes an empty answer for "no duplicate": a failed look-up must
    // not pass for one.
    if (res != SQLITE_DONE)
        fatal("get_duplicate_ids", res);
    return ids;
}

// ---- Duplication, re-import and removal ----

PhotoID PhotoTable::duplicate(PhotoID photo_id, const std::string &new_filename, BackingPhotoID editable_id) {
    std::optional<PhotoRow> original = get_row(photo_id);
    if (!original)
        return PhotoID();
    const PhotoRow &row = *original;

    SqliteStatement stmt =
        prepare("INSERT INTO PhotoTable (filename, width, height, filesize, timestamp, exposure_time, orientation, "
                "original_orientation, import_id, event_id, transformations, md5, thumbnail_md5, exif_md5, "
                "time_created, flags, rating, file_format, title, editable_id, ocr_text) VALUES (?, ?, ?, ?, ?, ?, "
                "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    stmt.bind_text(1, new_filename);
    bind_master_and_exposure(stmt, 2, row);
    stmt.bind_int(7, static_cast<int32_t>(row.orientation));
    stmt.bind_int(8, static_cast<int32_t>(row.master.original_orientation));
    stmt.bind_int64(9, row.import_id.id);
    stmt.bind_int64(10, row.event_id.id);
    // The edits are written out from the parsed collection, not copied as text, so a photo whose
    // stored edits cannot be read gets a copy without edits.
    stmt.bind_text(11, unmarshall_all_transformations(row.transformations.get()));
    stmt.bind_text(12, row.md5);
    stmt.bind_text(13, row.thumbnail_md5);
    stmt.bind_text(14, row.exif_md5);
    stmt.bind_int64(15, now_sec());
    stmt.bind_int64(16, static_cast<int64_t>(row.flags));
    stmt.bind_int(17, rating::serialize(row.rating));
    stmt.bind_int(18, photo_file_format::serialize(row.master.file_format));
    stmt.bind_text(19, row.title);
    stmt.bind_int64(20, editable_id.id);
    stmt.bind_text(21, row.ocr_text);

    const int res = stmt.step();
    if (res != SQLITE_DONE) {
        if (res == SQLITE_CONSTRAINT)
            return PhotoID();
        fatal("duplicate", res);
    }
    // Read before the copies below, which may insert rows of their own and so change the
    // connection's last row id.
    const PhotoID new_id(sqlite3_last_insert_rowid(db));

    // The copy is already stored at this point, so a failure here or with the faces is only logged
    // and the new id is still returned.
    try {
        OcrLineTable::get_instance()->copy_for_photo(photo_id, new_id);
    } catch (const DatabaseError &err) {
        LOG_WARNING("Unable to copy OCR lines for duplicated photo: %s", err.what().c_str());
    }
    try {
        FaceTable::get_instance()->copy_for_photo(photo_id, new_id);
    } catch (const DatabaseError &err) {
        LOG_WARNING("Unable to copy faces for duplicated photo: %s", err.what().c_str());
    }
    return new_id;
}

// Replaces the file-related columns of an existing photo, found by row.photo_id, with the values
// in the row. Event, rating, flags and edits are not touched, but the orientation goes back to the
// master's original one. ocr_text is written from the row, so the caller decides what remains of
// it.
void PhotoTable::reimport(PhotoRow &row) {
    SqliteStatement stmt =
        prepare("UPDATE PhotoTable SET width = ?, height = ?, filesize = ?, timestamp = ?, exposure_time = ?, "
                "orientation = ?, original_orientation = ?, md5 = ?, exif_md5 = ?, thumbnail_md5 = ?, file_format = "
                "?, title = ?, time_reimported = ?, ocr_text = ? WHERE id = ?");
    const int64_t time_reimported = now_sec();
    const int32_t orientation = static_cast<int32_t>(row.master.original_orientation);
    bind_master_and_exposure(stmt, 1, row);
    stmt.bind_int(6, orientation);
    stmt.bind_int(7, orientation);
    stmt.bind_text(8, row.md5);
    stmt.bind_text(9, row.exif_md5);
    stmt.bind_text(10, row.thumbnail_md5);
    stmt.bind_int(11, photo_file_format::serialize(row.master.file_format));
    stmt.bind_text(12, row.title);
    stmt.bind_int64(13, time_reimported);
    stmt.bind_text(14, row.ocr_text);
    stmt.bind_int64(15, row.photo_id.id);
    const int res = stmt.step();
    // This comes before the clean-up, so the old analysis is cleared only after the new file's
    // data has been stored.
    if (res != SQLITE_DONE)
        throw_error("PhotoTable.reimport_master", res);

    row.time_reimported = time_reimported;
    row.orientation = row.master.original_orientation;

    // The new file is analysed afresh. Each group is cleared on its own, so that
    // one failing table does not keep stale data in the others.
    const PhotoID photo_id = row.photo_id;
    if (auto err = clean_up_group([&] { OcrLineTable::get_instance()->remove(photo_id); }))
        LOG_WARNING("Unable to remove OCR lines for reimported photo: %s", err->c_str());
    if (auto err = clean_up_group([&] { FaceTable::get_instance()->remove(photo_id); }))
        LOG_WARNING("Unable to remove faces for reimported photo: %s", err->c_str());
    // Detections and their scan record go together: if the first removal fails, the scan record is
    // not removed either.
    if (auto err = clean_up_group([&] {
            FaceDetectionTable::get_instance()->remove(photo_id);
            FaceScanTable::get_instance()->remove_for_photo(photo_id);
        }))
        LOG_WARNING("Unable to remove face detections for reimported photo: %s", err->c_str());
    if (auto err = clean_up_group([&] {
            PhotoEmbeddingTable::get_instance()->remove_for_photo(photo_id);
            LabelScanTable::get_instance()->remove_for_photo(photo_id);
            SearchRejectionTable::get_instance()->remove_for_photo(photo_id);
        }))
        LOG_WARNING("Unable to remove content-search data for reimported photo: %s", err->c_str());
}

// Clears the other tables first and the photo row last. No exception is caught here, so one thrown
// on the way leaves the photo row in place and the removal can be repeated. Order and completeness
// matter because SQLite may hand out a freed id again: if photo 20 was the highest, the next photo
// can become 20 and would inherit whatever was left behind.
void PhotoTable::remove(PhotoID photo_id) {
    OcrLineTable::get_instance()->remove(photo_id);
    FaceTable::get_instance()->remove(photo_id);
    FaceDetectionTable::get_instance()->remove(photo_id);
    FaceScanTable::get_instance()->remove_for_photo(photo_id);
    PhotoEmbeddingTable::get_instance()->remove_for_photo(photo_id);
    LabelScanTable::get_instance()->remove_for_photo(photo_id);
    SearchRejectionTable::get_instance()->remove_for_photo(photo_id);
    delete_by_id(photo_id.id);
}

bool PhotoTable::is_photo_stored(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, false);
    // The path is compared as exact text with the stored name, so another spelling of the same
    // location does not match.
    SqliteStatement stmt = prepare("SELECT id FROM PhotoTable WHERE filename=?");
    stmt.bind_text(1, file->get_path());
    return stmt.has_row("is_photo_stored");
}

// Removes a photo known only by its path. Unlike remove, it logs a failed clean-up and goes on to
// delete the row. A path that is not stored also gives true, so the result tells whether the
// DELETE ran, not whether a photo was there.
bool PhotoTable::remove_by_file(const Glib::RefPtr<Gio::File> &file) {
    CHECK_OR_RETURN_VAL(file, false);
    const std::string path = file->get_path();

    // The ids are collected first because the other tables are keyed by photo id, and the path no
    // longer leads to one after the DELETE. The inner block ends the SELECT statement before the
    // rows are changed.
    std::vector<PhotoID> ids;
    {
        SqliteStatement stmt = prepare("SELECT id FROM PhotoTable WHERE filename=?");
        stmt.bind_text(1, path);
        const int res = stmt.each_row([&] { ids.emplace_back(stmt.column_int64(0)); });
        if (res != SQLITE_DONE)
            warning("remove_by_file", res);
    }

    // As filename is unique, the loop runs at most once.
    for (const PhotoID photo_id : ids) {
        if (auto err = clean_up_group([&] { OcrLineTable::get_instance()->remove(photo_id); }))
            LOG_WARNING("Unable to remove OCR lines for %s: %s", path.c_str(), err->c_str());
        // In this method the three face tables form one group, so a failure in the first leaves
        // the other two untouched, while the search data below is still cleared.
        if (auto err = clean_up_group([&] {
                FaceTable::get_instance()->remove(photo_id);
                FaceDetectionTable::get_instance()->remove(photo_id);
                FaceScanTable::get_instance()->remove_for_photo(photo_id);
            }))
            LOG_WARNING("Unable to remove faces for %s: %s", path.c_str(), err->c_str());
        if (auto err = clean_up_group([&] {
                PhotoEmbeddingTable::get_instance()->remove_for_photo(photo_id);
                LabelScanTable::get_instance()->remove_for_photo(photo_id);
                SearchRejectionTable::get_instance()->remove_for_photo(photo_id);
            }))
            LOG_WARNING("Unable to remove content-search data for %s: %s", path.c_str(), err->c_str());
    }

    SqliteStatement stmt = prepare("DELETE FROM PhotoTable WHERE filename=?");
    stmt.bind_text(1, path);
    const int res = stmt.step();
    if (res != SQLITE_DONE) {
        warning("remove", res);
        return false;
    }
    return true;
}
