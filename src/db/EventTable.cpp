/*
 * Stores events as rows of EventTable and turns them back into EventRow values. Access starts at
 * get_instance, which makes sure the current connection has the table before handing out the one
 * shared object. Whole-row reads pass the key media columns through source_id_upgrade, so rows
 * that still name a photo id come out with a source id. Single-column reads and updates go through
 * the id-based helpers of DatabaseTable. Failures differ by path: create raises a DatabaseError,
 * while create_from_row and get_events end the program.
 */
#include "db/EventTable.h"

#include <ctime>

#include "MediaDataRepresentation.h"
#include "db/PhotoTable.h"
#include "util/Time.h"

namespace {

// The key media of a stored row. Catalogues from before key media were named by
// source ids hold the key photo's id in primary_photo_id (and 0 or nothing in
// primary_source_id); -1 there means no key media.
std::optional<std::string> source_id_upgrade(int64_t primary_photo_id, const std::optional<std::string> &source_id) {
    // A valid source id wins even when primary_photo_id is set too, so a photo id left over in an
    // old row does no harm once a source id is written. For a row holding 0 and photo id 42, the
    // source id is built from 42 instead.
    if (MediaCollectionRegistry::is_valid_source_id(source_id ? source_id->c_str() : nullptr))
        return source_id;
    if (primary_photo_id == PhotoID::INVALID)
        return std::nullopt;
    return PhotoID::upgrade_photo_id_to_source_id(PhotoID(primary_photo_id));
}

} // namespace

EventTable::EventTable() {
    set_table_name("EventTable");
}

EventTable *EventTable::get_instance() {
    static EventTable *instance = new EventTable();
    // Runs on each call, not just the first: the object outlives a closed connection, and a
    // reopened one may lead to a catalogue without the table.
    instance->ensure_created([] {
        run_create("CREATE TABLE IF NOT EXISTS EventTable (id INTEGER PRIMARY KEY, name TEXT, primary_photo_id "
                   "INTEGER, time_created INTEGER,primary_source_id TEXT)",
                   "create event table");
    });
    return instance;
}

EventRow EventTable::create(const std::string &primary_source_id) {
    // create leaves primary_photo_id NULL, which reads back as 0 and not as "no key media", so the
    // row depends on its source id from the start.
    if (G_UNLIKELY(primary_source_id.empty())) {
        g_assertion_message_expr(nullptr, __FILE__, __LINE__, G_STRFUNC,
                                 "primary_source_id != null && primary_source_id != \"\"");
    }

    const int64_t time_created = now_sec();
    SqliteStatement stmt = prepare("INSERT INTO EventTable (primary_source_id, time_created) VALUES (?, ?)");
    stmt.bind_text(1, primary_source_id);
    stmt.bind_int64(2, time_created);
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("EventTable.create", res);

    EventRow row;
    // The id column is an INTEGER PRIMARY KEY and so is the rowid itself. The value belongs to the
    // connection, so it has to be read before another insert runs there.
    row.event_id = EventID(sqlite3_last_insert_rowid(db));
    row.time_created = time_created;
    row.primary_source_id = primary_source_id;
    return row;
}

// The event_id in row is ignored: SQLite assigns a new id, and the caller must go on with the
// returned one. The creation time is kept as given.
EventID EventTable::create_from_row(const EventRow &row) {
    SqliteStatement stmt =
        prepare("INSERT INTO EventTable (name, primary_photo_id, primary_source_id, time_created) VALUES (?, ?, ?, ?)");
    stmt.bind_text(1, row.name);
    // Marks the old column as unused, so that a row without a valid source id reads back as having
    // no key media.
    stmt.bind_int64(2, PhotoID::INVALID);
    stmt.bind_text(3, row.primary_source_id);
    stmt.bind_int64(4, row.time_created);
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        fatal("Event create_from_row", res);
    return EventID(sqlite3_last_insert_rowid(db));
}

std::optional<EventRow> EventTable::get_row(EventID event_id) {
    SqliteStatement stmt =
        prepare("SELECT name, primary_photo_id, primary_source_id, time_created FROM EventTable WHERE id=?");
    stmt.bind_int64(1, event_id.id);
    // A failed step gives none as well, just like a missing row.
    if (stmt.step() != SQLITE_ROW)
        return std::nullopt;

    EventRow row;
    row.event_id = event_id;
    row.name = stmt.column_text(0);
    // rename stores a null name as empty text; here it becomes "no name" again.
    if (row.name && row.name->empty())
        row.name.reset();
    row.primary_source_id = source_id_upgrade(stmt.column_int64(1), stmt.column_text(2));
    row.time_created = stmt.column_int64(3);
    return row;
}

std::vector<EventRow> EventTable::get_events() {
    SqliteStatement stmt =
        prepare("SELECT id, name, primary_photo_id, primary_source_id, time_created FROM EventTable");
    std::vector<EventRow> rows;
    for (;;) {
        const int res = stmt.step();
        if (res == SQLITE_DONE)
            break;
        // An error part-way ends the program, so a caller never takes a partial list for the whole
        // catalogue.
        if (res != SQLITE_ROW)
            fatal("get_events", res);
        EventRow &row = rows.emplace_back();
        row.event_id = EventID(stmt.column_int64(0));
        row.name = stmt.column_text(1);
        row.primary_source_id = source_id_upgrade(stmt.column_int64(2), stmt.column_text(3));
        row.time_created = stmt.column_int64(4);
    }
    return rows;
}

std::optional<std::string> EventTable::get_name(EventID event_id) {
    SqliteStatement stmt;
    // The statement comes back already standing on the row, so the column is read without another
    // step.
    if (!select_by_id(event_id.id, "name", &stmt))
        return std::nullopt;
    std::optional<std::string> name = stmt.column_text(0);
    if (name && name->empty())
        return std::nullopt;
    return name;
}

bool EventTable::rename(EventID event_id, const char *name) {
    return update_text_by_id(event_id.id, "name", name ? name : "");
}

std::optional<std::string> EventTable::get_primary_source_id(EventID event_id) {
    SqliteStatement stmt;
    if (!select_by_id(event_id.id, "primary_source_id", &stmt))
        return std::nullopt;
    return stmt.column_text(0);
}

bool EventTable::set_primary_source_id(EventID event_id, const std::string &primary_source_id) {
    return update_text_by_id(event_id.id, "primary_source_id", primary_source_id.c_str());
}

// 0 stands for a missing event, and is also what a NULL time reads as.
int64_t EventTable::get_time_created(EventID event_id) {
    SqliteStatement stmt;
    if (!select_by_id(event_id.id, "time_created", &stmt))
        return 0;
    return stmt.column_int64(0);
}

void EventTable::remove(EventID event_id) {
    delete_by_id(event_id.id);
}
