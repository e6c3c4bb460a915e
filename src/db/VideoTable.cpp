/*
 * Maps video records to rows of an SQLite table and back. Both full readers build their query from
 * one column list and decode it with read_row, so list and decoder must change together. The
 * setters each update one row by id, mostly through helpers of the base class. Failures are
 * handled in two ways: some methods raise an error through throw_error, while those whose wrong
 * answer would mislead the caller end in fatal.
 */
#include "db/VideoTable.h"

#include <cinttypes>
#include <ctime>

#include "Rating.h"
#include "util/Time.h"

namespace {

// The columns of a video row after its id, in the order both readers select them.
constexpr const char ROW_COLUMNS[] =
    "filename, width, height, clip_duration, is_interpretable, filesize, timestamp, exposure_time, import_id, "
    "event_id, md5, time_created, rating, title, backlinks, time_reimported, flags";

// Reads the columns strictly in the order of ROW_COLUMNS, starting at `first`; a column added to
// one must be added at the same place in the other. get_row passes 0, so filename is column 0 and
// flags column 16; get_all selects the id in front and passes 1, which moves flags to 17. The
// video_id is left for the caller to set.
void read_row(const SqliteStatement &stmt, int first, VideoRow &row) {
    int c = first;
    row.filepath = stmt.column_string(c++);
    row.width = stmt.column_int(c++);
    row.height = stmt.column_int(c++);
    row.clip_duration = stmt.column_double(c++);
    row.is_interpretable = stmt.column_int(c++) == 1;
    row.filesize = stmt.column_int64(c++);
    row.timestamp = stmt.column_int64(c++);
    row.exposure_time = stmt.column_int64(c++);
    row.import_id = ImportID(stmt.column_int64(c++));
    row.event_id = EventID(stmt.column_int64(c++));
    row.md5 = stmt.column_text(c++);
    row.time_created = stmt.column_int64(c++);
    row.rating = rating::unserialize(stmt.column_int(c++));
    row.title = stmt.column_text(c++);
    row.backlinks = stmt.column_text(c++);
    row.time_reimported = stmt.column_int64(c++);
    // SQLite integers are signed, so the 64 flag bits are stored through a cast, which set_flags
    // makes the other way. A value with the top bit set is negative in the table and comes back
    // unchanged here.
    row.flags = static_cast<uint64_t>(stmt.column_int64(c++));
}

} // namespace

uint32_t VideoID::hash() const {
    return PhotoID(id).hash();
}

std::string VideoID::upgrade_video_id_to_source_id(VideoID video_id) {
    // The text needs 23 bytes: six for "video-", sixteen digits and the terminator. Id 26 gives
    // "video-000000000000001a"; the cast to unsigned turns the invalid id -1 into sixteen f
    // digits.
    char text[32];
    g_snprintf(text, sizeof text, "%s-%016" PRIx64, "video", static_cast<uint64_t>(video_id.id));
    return text;
}

VideoTable::VideoTable() {
    set_table_name("VideoTable");
}

VideoTable *VideoTable::get_instance() {
    static VideoTable *instance = new VideoTable();
    instance->ensure_created([] {
        // The UNIQUE filename is what lets add detect a file that is already stored, and lets the
        // look-ups by path expect at most one row.
        run_create("CREATE TABLE IF NOT EXISTS VideoTable (id INTEGER PRIMARY KEY, filename TEXT UNIQUE NOT NULL, "
                   "width INTEGER, height INTEGER, clip_duration REAL, is_interpretable INTEGER, filesize INTEGER, "
                   "timestamp INTEGER, exposure_time INTEGER, import_id INTEGER, event_id INTEGER, md5 TEXT, "
                   "time_created INTEGER, rating INTEGER DEFAULT 0, title TEXT, backlinks TEXT, time_reimported "
                   "INTEGER, flags INTEGER DEFAULT 0 )",
                   "VideoTable constructor");
        // Serves the queries that select by event_id, in get_event_source_ids and drop_event; the
        // next index serves the duplicate search by checksum.
        run_create("CREATE INDEX IF NOT EXISTS VideoEventIDIndex ON VideoTable (event_id)", "VideoTable constructor");
        run_create("CREATE INDEX IF NOT EXISTS VideoMD5Index ON VideoTable (md5)", "VideoTable constructor");
    });
    return instance;
}

VideoID VideoTable::add(VideoRow &row) {
    const int64_t time_created = now_sec();
    // rating, backlinks, time_reimported and flags are not inserted: rating and flags take their
    // default of 0, the other two stay NULL.
    SqliteStatement stmt =
        prepare("INSERT INTO VideoTable (filename, width, height, clip_duration, is_interpretable, filesize, "
                "timestamp, exposure_time, import_id, event_id, md5, time_created, title) VALUES (?, ?, ?, ?, ?, ?, "
                "?, ?, ?, ?, ?, ?, ?)");
    stmt.bind_text(1, row.filepath);
    stmt.bind_int(2, row.width);
    stmt.bind_int(3, row.height);
    stmt.bind_double(4, row.clip_duration);
    stmt.bind_int(5, row.is_interpretable ? 1 : 0);
    stmt.bind_int64(6, row.filesize);
    stmt.bind_int64(7, row.timestamp);
    stmt.bind_int64(8, row.exposure_time);
    stmt.bind_int64(9, row.import_id.id);
    // A new video starts without an event, whatever row.event_id holds; the row is brought into
    // line after the insert.
    stmt.bind_int64(10, EventID::INVALID);
    stmt.bind_text(11, row.md5);
    stmt.bind_int64(12, time_created);
    stmt.bind_text(13, row.title);

    const int res = stmt.step();
    // Returns before any field of the row is assigned, so the caller's row is still as it was
    // passed in.
    if (res == SQLITE_CONSTRAINT)
        return VideoID();
    if (res != SQLITE_DONE)
        throw_error("VideoTable.add", res);

    // The id column is the rowid, so this is the id of the row just inserted, provided that no
    // other insert ran on the connection in between.
    row.video_id = VideoID(sqlite3_last_insert_rowid(db));
    row.event_id = EventID();
    row.time_created = time_created;
    row.flags = 0;
    return row.video_id;
}

std::optional<VideoRow> VideoTable::get_row(VideoID video_id) {
    SqliteStatement stmt = prepare(std::string("SELECT ") + ROW_COLUMNS + " FROM VideoTable WHERE id=?");
    stmt.bind_int64(1, video_id.id);
    if (stmt.step() != SQLITE_ROW)
        return std::nullopt;
    VideoRow row;
    // The query does not select the id, since the caller already knows it; the columns therefore
    // start at 0.
    row.video_id = video_id;
    read_row(stmt, 0, row);
    return row;
}

std::vector<VideoRow> VideoTable::get_all() {
    SqliteStatement stmt = prepare(std::string("SELECT id, ") + ROW_COLUMNS + " FROM VideoTable");
    std::vector<VideoRow> rows;
    const int res = stmt.each_row([&] {
        // Filled in place to spare a copy. The reference holds only for this callback, because the
        // next emplace_back may move the vector's storage.
        VideoRow &row = rows.emplace_back();
        row.video_id = VideoID(stmt.column_int64(0));
        read_row(stmt, 1, row);
    });
    // The library is loaded from this list and written back from it later, so
    // a failed read must not pass for the whole list.
    if (res != SQLITE_DONE)
        fatal("VideoTable.get_all", res);
    return rows;
}

std::vector<VideoID> VideoTable::get_videos() {
    SqliteStatement stmt = prepare("SELECT id FROM VideoTable");
    std::vector<VideoID> ids;
    const int res = stmt.each_row([&] { ids.emplace_back(stmt.column_int64(0)); });
    if (res != SQLITE_DONE)
        throw_error("VideoTable.get_videos", res);
    return ids;
}

VideoID VideoTable::get_id(const Glib::RefPtr<Gio::File> &file) {
    SqliteStatement stmt = prepare("SELECT ID FROM VideoTable WHERE filename=?");
    // A null file is looked up as an empty path instead of being dereferenced.
    stmt.bind_text(1, file ? file->get_path() : std::string());
    if (stmt.step() != SQLITE_ROW)
        return VideoID();
    return VideoID(stmt.column_int64(0));
}

bool VideoTable::is_video_stored(const Glib::RefPtr<Gio::File> &file) {
    SqliteStatement stmt = prepare("SELECT ID FROM VideoTable WHERE filename=?");
    stmt.bind_text(1, file ? file->get_path() : std::string());
    return stmt.has_row("is_video_stored");
}

// Prepares and binds the search that has_duplicate and get_duplicate_ids share; the caller steps
// it. In SQL a comparison with NULL matches no row, so a null checksum could not find a duplicate,
// and it is stopped by the assertion instead. For the same reason, stored videos without a
// checksum are not found here.
SqliteStatement VideoTable::get_duplicate_stmt(const char *md5) {
    if (G_UNLIKELY(md5 == nullptr))
        g_assertion_message_expr(nullptr, __FILE__, __LINE__, G_STRFUNC, "md5 != null");
    SqliteStatement stmt = prepare("SELECT id FROM VideoTable WHERE md5=?");
    stmt.bind_text(1, md5);
    return stmt;
}

bool VideoTable::has_duplicate(const char *md5) {
    SqliteStatement stmt = get_duplicate_stmt(md5);
    return stmt.has_row("VideoTable.has_duplicate");
}

std::vector<VideoID> VideoTable::get_duplicate_ids(const char *md5) {
    SqliteStatement stmt = get_duplicate_stmt(md5);
    std::vector<VideoID> ids;
    const int res = stmt.each_row([&] { ids.emplace_back(stmt.column_int64(0)); });
    // Import takes an empty answer for "no duplicate": a failed look-up must
    // not pass for one.
    if (res != SQLITE_DONE)
        fatal("VideoTable.get_duplicate_ids", res);
    return ids;
}

std::vector<std::string> VideoTable::get_event_source_ids(EventID event_id) {
    SqliteStatement stmt = prepare("SELECT id FROM VideoTable WHERE event_id = ?");
    stmt.bind_int64(1, event_id.id);
    std::vector<std::string> ids;
    // Turns each row id into the text form used for sources, so id 5 is returned as
    // "video-0000000000000005". An event without videos gives an empty list.
    const int res =
        stmt.each_row([&] { ids.push_back(VideoID::upgrade_video_id_to_source_id(VideoID(stmt.column_int64(0)))); });
    if (res != SQLITE_DONE)
        fatal("get_event_source_ids", res);
    return ids;
}

// Detaches all videos of the event in one statement and keeps their rows. An event without videos
// also counts as success, and since a failure goes to fatal, the result is true whenever the
// method returns.
bool VideoTable::drop_event(EventID event_id) {
    SqliteStatement stmt = prepare("UPDATE VideoTable SET event_id = ? WHERE event_id = ?");
    stmt.bind_int64(1, EventID::INVALID);
    stmt.bind_int64(2, event_id.id);
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        fatal("VideoTable.drop_event", res);
    return true;
}

bool VideoTable::set_event(VideoID video_id, EventID event_id) {
    return update_int64_by_id(video_id.id, "event_id", event_id.id);
}

// filename is UNIQUE, so the update fails when another row already holds the new path.
void VideoTable::set_filepath(VideoID video_id, const std::string &filepath) {
    update_text_by_id_2(video_id.id, "filename", filepath.c_str());
}

// A null title is stored as an empty string, whereas add can leave the column NULL; a query for
// untitled videos has to allow for both.
void VideoTable::set_title(VideoID video_id, const char *title) {
    update_text_by_id_2(video_id.id, "title", title ? title : "");
}

// Null is stored as an empty string here too, while a video whose backlinks were never written has
// NULL.
void VideoTable::update_backlinks(VideoID video_id, const char *backlinks) {
    update_text_by_id_2(video_id.id, "backlinks", backlinks ? backlinks : "");
}

void VideoTable::set_exposure_time(VideoID video_id, int64_t time) {
    update_int64_by_id_2(video_id.id, "exposure_time", time);
}

void VideoTable::set_timestamp(VideoID video_id, int64_t timestamp) {
    update_int64_by_id_2(video_id.id, "timestamp", timestamp);
}

void VideoTable::set_rating(VideoID video_id, Rating rating) {
    update_int64_by_id_2(video_id.id, "rating", rating::serialize(rating));
}

void VideoTable::set_flags(VideoID video_id, uint64_t flags) {
    update_int64_by_id_2(video_id.id, "flags", static_cast<int64_t>(flags));
}

void VideoTable::update_is_interpretable(VideoID video_id, bool is_interpretable) {
    update_int_by_id_2(video_id.id, "is_interpretable", is_interpretable ? 1 : 0);
}

void VideoTable::set_clip_duration(VideoID video_id, double clip_duration) {
    // The id was handed over with the call, so only the new value is bound here, as parameter 1.
    SqliteStatement stmt = prepare_update_by_id(video_id.id, "clip_duration");
    stmt.bind_double(1, clip_duration);
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("VideoTable.set_clip_duration", res);
}

void VideoTable::set_frame_dimensions(VideoID video_id, int32_t width, int32_t height) {
    // One statement writes both sides, so the row cannot end up with a new width beside an old
    // height.
    SqliteStatement stmt = prepare("UPDATE VideoTable SET width=?, height=? WHERE id=?");
    stmt.bind_int(1, width);
    stmt.bind_int(2, height);
    stmt.bind_int64(3, video_id.id);
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("VideoTable.set_frame_dimensions", res);
}

// Deleting an id that has no row also ends in SQLITE_DONE and is therefore no error.
void VideoTable::remove(VideoID video_id) {
    SqliteStatement stmt = prepare("DELETE FROM VideoTable WHERE id=?");
    stmt.bind_int64(1, video_id.id);
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("VideoTable.remove", res);
}

// Deletes by path instead of id; the unique filename limits this to one row, and an unknown path
// is no error.
void VideoTable::remove_by_file(const Glib::RefPtr<Gio::File> &file) {
    SqliteStatement stmt = prepare("DELETE FROM VideoTable WHERE filename=?");
    stmt.bind_text(1, file ? file->get_path() : std::string());
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("VideoTable.remove_by_file", res);
}
