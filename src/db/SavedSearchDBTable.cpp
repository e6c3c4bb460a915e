/*
 * Turns saved searches into rows and back, spreading the conditions of a search over four side
 * tables that point to the main row through search_id. Both ways of storing a search end in write,
 * which inserts the main row first because its new id is the key that the condition rows need.
 * Reading all searches collects the main rows first and then looks up the conditions of each
 * search, with one query per side table. Enumerations are stored as text through search_text,
 * except ratings, which are stored as integers. No foreign key ties the tables together, so remove
 * clears the side tables itself.
 */
#include "db/SavedSearchDBTable.h"

#include "Debug.h"

namespace {

constexpr const char LOG_PREFIX[] = "SavedSearchDBTable";

// The side tables in one list, used to create their indexes and to delete from them. A new kind of
// condition needs its table here as well as in get_instance, add_condition and
// get_conditions_for_id. The names are joined straight into SQL text, since a table name cannot be
// a bound parameter.
constexpr const char *CONDITION_TABLES[] = {"SavedSearchDBTable_Text", "SavedSearchDBTable_MediaType",
                                            "SavedSearchDBTable_Flagged", "SavedSearchDBTable_Rating"};

// Runs body inside the shared counted transaction: committed when it returns,
// rolled back when it throws (an outer transaction then decides for both).
template <typename Body> auto whole_or_nothing(Body &&body) {
    // Begun outside the try block, so that an exception from here does not roll back a transaction
    // that this call never opened.
    DatabaseTable::begin_transaction();
    try {
        // A void result cannot be held in a variable, so a body that returns nothing needs its own
        // branch; the choice is made at compile time for each body.
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            DatabaseTable::commit_transaction();
        } else {
            // The result is held while the commit runs, so the caller gets it only after the
            // commit has returned. If the commit throws, the handler below rolls back and the
            // result is dropped.
            auto result = body();
            DatabaseTable::commit_transaction();
            return result;
        }
    } catch (...) {
        DatabaseTable::rollback_transaction();
        // The bare throw passes on the caught exception with its own type, so callers can still
        // catch the DatabaseError of the step that failed.
        throw;
    }
}

// For statements that give no rows: SQLITE_DONE is the one accepted code, and even SQLITE_ROW
// counts as a failure.
void step_or_throw(SqliteStatement &stmt, const std::string &operation) {
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        DatabaseTable::throw_error(operation, res);
}

} // namespace

SavedSearchDBTable::SavedSearchDBTable() {
    // The inherited helpers delete_by_id and update_text_by_id_2 are called with an id but no
    // table name, so they depend on the name set here. The side tables need statements of their
    // own.
    set_table_name("SavedSearchDBTable");
}

// The instance is built once, even when threads make the first call together, and it is never
// deleted. IF NOT EXISTS in the statements lets them run against a catalogue that already has the
// tables.
SavedSearchDBTable *SavedSearchDBTable::get_instance() {
    static SavedSearchDBTable *instance = new SavedSearchDBTable();
    instance->ensure_created([] {
        // The UNIQUE name makes the insert in write fail when another search already has that
        // name. An INTEGER PRIMARY KEY is the rowid itself, which is why write can take the new id
        // from sqlite3_last_insert_rowid.
        run_create("CREATE TABLE IF NOT EXISTS SavedSearchDBTable (id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL, "
                   "operator TEXT NOT NULL)",
                   "create SavedSearchDBTable");
        // The text column is the one condition value that may be NULL; the other columns of the
        // side tables are NOT NULL or the key.
        run_create("CREATE TABLE IF NOT EXISTS SavedSearchDBTable_Text (id INTEGER PRIMARY KEY, search_id INTEGER NOT "
                   "NULL, search_type TEXT NOT NULL, context TEXT NOT NULL, text TEXT)",
                   "create SavedSearchDBTable_Text");
        run_create("CREATE TABLE IF NOT EXISTS SavedSearchDBTable_MediaType (id INTEGER PRIMARY KEY, search_id "
                   "INTEGER NOT NULL, search_type TEXT NOT NULL, context TEXT NOT NULL, type TEXT NOT NULL)",
                   "create SavedSearchDBTable_MediaType");
        run_create("CREATE TABLE IF NOT EXISTS SavedSearchDBTable_Flagged (id INTEGER PRIMARY KEY, search_id INTEGER "
                   "NOT NULL, search_type TEXT NOT NULL, flag_state TEXT NOT NULL)",
                   "create SavedSearchDBTable_Flagged");
        run_create("CREATE TABLE IF NOT EXISTS SavedSearchDBTable_Rating (id INTEGER PRIMARY KEY, search_id INTEGER "
                   "NOT NULL, search_type TEXT NOT NULL, rating INTEGER NOT NULL, context TEXT NOT NULL)",
                   "create SavedSearchDBTable_Rating");
        // Runs after the tables are made, because an index needs its table to exist. The first
        // pass creates SavedSearchDBTable_Text_Index. The indexes serve the look-ups and deletions
        // by search_id.
        for (const char *table : CONDITION_TABLES) {
            const std::string index = std::string(table) + "_Index";
            run_create("CREATE INDEX IF NOT EXISTS " + index + " ON " + table + "(search_id)", "create " + index);
        }
    });
    return instance;
}

// The returned row is put together from the arguments, not read back; only the id comes from the
// database. A null list stores a search without conditions, and the row then holds null as well.
SavedSearchRow SavedSearchDBTable::add(const std::string &name, SearchOperator search_operator,
                                       const std::shared_ptr<const SearchConditionList> &conditions) {
    SavedSearchRow row;
    row.search_id = write(name, search_operator, conditions.get(), "SavedSearchDBTable.add");
    row.name = name;
    row.search_operator = search_operator;
    row.conditions = conditions;
    return row;
}

SavedSearchID SavedSearchDBTable::create_from_row(const SavedSearchRow &row) {
    return write(row.name, row.search_operator, row.conditions.get(), "SavedSearchDBTable.create_from_row");
}

// Inserts the main row and then the conditions in list order. An exception from a condition also
// undoes the main row, because both run in the same transaction. A null list is accepted and adds
// no condition rows.
SavedSearchID SavedSearchDBTable::write(const std::string &name, SearchOperator search_operator,
                                        const SearchConditionList *conditions, const char *operation) {
    return whole_or_nothing([&] {
        SqliteStatement stmt = prepare("INSERT INTO SavedSearchDBTable (name, operator) VALUES (?, ?)");
        stmt.bind_text(1, name);
        stmt.bind_text(2, search_text::to_string(search_operator));
        step_or_throw(stmt, operation);
        // Must be read before the first add_condition, since each insert there moves the last
        // rowid of the connection on to its own row. If the search gets id 7, its condition rows
        // carry search_id 7, whatever their own ids are.
        const SavedSearchID search_id(sqlite3_last_insert_rowid(db));
        if (conditions) {
            for (const auto &condition : *conditions)
                add_condition(search_id, *condition);
        }
        return search_id;
    });
}

// The class of the condition picks the table, not its search type. The search type is stored
// beside the values because one class can stand for several types, and get_conditions_for_id needs
// it to build the condition again.
void SavedSearchDBTable::add_condition(SavedSearchID search_id, const SearchCondition &condition) {
    const std::string search_type = search_text::to_string(condition.get_search_type());
    if (auto *text = dynamic_cast<const SearchConditionText *>(&condition)) {
        SqliteStatement stmt =
            prepare("INSERT INTO SavedSearchDBTable_Text (search_id, search_type, context, text) VALUES (?, ?, ?, ?)");
        stmt.bind_int64(1, search_id.id);
        stmt.bind_text(2, search_type);
        stmt.bind_text(3, search_text::to_string(text->get_context()));
        stmt.bind_text(4, text->get_text());
        step_or_throw(stmt, "SavedSearchDBTable_Text.add");
    } else if (auto *media = dynamic_cast<const SearchConditionMediaType *>(&condition)) {
        SqliteStatement stmt = prepare(
            "INSERT INTO SavedSearchDBTable_MediaType (search_id, search_type, context, type) VALUES (?, ?, ?, ?)");
        stmt.bind_int64(1, search_id.id);
        stmt.bind_text(2, search_type);
        stmt.bind_text(3, search_text::to_string(media->get_context()));
        stmt.bind_text(4, search_text::to_string(media->get_media_type()));
        step_or_throw(stmt, "SavedSearchDBTable_MediaType.add");
    } else if (auto *flagged = dynamic_cast<const SearchConditionFlagged *>(&condition)) {
        SqliteStatement stmt =
            prepare("INSERT INTO SavedSearchDBTable_Flagged (search_id, search_type, flag_state) VALUES (?, ?, ?)");
        stmt.bind_int64(1, search_id.id);
        stmt.bind_text(2, search_type);
        stmt.bind_text(3, search_text::to_string(flagged->get_state()));
        step_or_throw(stmt, "SavedSearchDBTable_Flagged.add");
    } else if (auto *rating = dynamic_cast<const SearchConditionRating *>(&condition)) {
        SqliteStatement stmt = prepare(
            "INSERT INTO SavedSearchDBTable_Rating (search_id, search_type, rating, context) VALUES (?, ?, ?, ?)");
        stmt.bind_int64(1, search_id.id);
        stmt.bind_text(2, search_type);
        // Stored as the integer from rating::serialize and read back with rating::unserialize, so
        // a change to one of the two must be matched in the other.
        stmt.bind_int(3, rating::serialize(rating->get_rating()));
        stmt.bind_text(4, search_text::to_string(rating->get_context()));
        step_or_throw(stmt, "SavedSearchDBTable_Rating.add");
    } else {
        LOG_ERROR("a condition of no stored kind");
    }
}

std::vector<SavedSearchRow> SavedSearchDBTable::get_all_rows() {
    SqliteStatement stmt = prepare("SELECT id, name, operator FROM SavedSearchDBTable");
    std::vector<SavedSearchRow> rows;
    const int res = stmt.each_row([&] {
        SavedSearchRow row;
        row.search_id = SavedSearchID(stmt.column_int64(0));
        row.name = stmt.column_string(1);
        row.search_operator = search_text::operator_from_string(stmt.column_string(2));
        rows.push_back(std::move(row));
    });
    // Any other code means that the reading stopped early. Throwing keeps a partial list from
    // being taken for all the searches.
    if (res != SQLITE_DONE)
        throw_error("SavedSearchDBTable.get_all_rows", res);
    // Done after the main query has run to its end, so the condition queries do not run inside its
    // row loop. Each search costs four more queries: 10 searches take 41 in all.
    for (SavedSearchRow &row : rows)
        row.conditions = get_conditions_for_id(row.search_id);
    return rows;
}

// Appends the rows of each side table to one list, so the order of the read calls decides the
// order of the kinds. A search stored as text, rating, text comes back as text, text, rating. One
// without conditions gives an empty list, not null.
std::shared_ptr<const SearchConditionList> SavedSearchDBTable::get_conditions_for_id(SavedSearchID search_id) {
    auto conditions = std::make_shared<SearchConditionList>();
    // Holds the steps shared by the four kinds: bind the id, build a condition from each row,
    // check the final code. The column numbers inside each make function count from 0 in the
    // SELECT list of the same call, so the two must be changed together.
    auto read = [&](const char *sql, const char *operation, auto &&make) {
        SqliteStatement stmt = prepare(sql);
        stmt.bind_int64(1, search_id.id);
        const int res = stmt.each_row([&] { conditions->push_back(make(stmt)); });
        if (res != SQLITE_DONE)
            throw_error(operation, res);
    };
    read("SELECT search_type, context, text FROM SavedSearchDBTable_Text WHERE search_id=?",
         "SavedSearchDBTable_Text.get_all_rows", [](SqliteStatement &stmt) -> std::shared_ptr<const SearchCondition> {
             // The columns are passed as 0, 2, 1, because create takes the text before the context
             // while the query selects the context first.
             return SearchConditionText::create(search_text::search_type_from_string(stmt.column_string(0)),
                                                stmt.column_string(2),
                                                search_text::text_context_from_string(stmt.column_string(1)));
         });
    read("SELECT search_type, context, type FROM SavedSearchDBTable_MediaType WHERE search_id=?",
         "SavedSearchDBTable_MediaType.get_all_rows",
         [](SqliteStatement &stmt) -> std::shared_ptr<const SearchCondition> {
             return SearchConditionMediaType::create(search_text::search_type_from_string(stmt.column_string(0)),
                                                     search_text::media_type_context_from_string(stmt.column_string(1)),
                                                     search_text::media_type_from_string(stmt.column_string(2)));
         });
    read("SELECT search_type, flag_state FROM SavedSearchDBTable_Flagged WHERE search_id=?",
         "SavedSearchDBTable_Flagged.get_all_rows",
         [](SqliteStatement &stmt) -> std::shared_ptr<const SearchCondition> {
             return SearchConditionFlagged::create(search_text::search_type_from_string(stmt.column_string(0)),
                                                   search_text::flagged_state_from_string(stmt.column_string(1)));
         });
    read("SELECT search_type, rating, context FROM SavedSearchDBTable_Rating WHERE search_id=?",
         "SavedSearchDBTable_Rating.get_all_rows", [](SqliteStatement &stmt) -> std::shared_ptr<const SearchCondition> {
             return SearchConditionRating::create(search_text::search_type_from_string(stmt.column_string(0)),
                                                  rating::unserialize(stmt.column_int(1)),
                                                  search_text::rating_context_from_string(stmt.column_string(2)));
         });
    return conditions;
}

// The id is the primary key, so at most one row can match and a single step is enough. SQLITE_DONE
// on that step means that there is no such search; a code other than SQLITE_ROW is an error.
std::optional<SavedSearchRow> SavedSearchDBTable::get_row(SavedSearchID search_id) {
    SqliteStatement stmt = prepare("SELECT name, operator FROM SavedSearchDBTable WHERE id=?");
    stmt.bind_int64(1, search_id.id);
    const int res = stmt.step();
    if (res == SQLITE_DONE)
        return std::nullopt;
    if (res != SQLITE_ROW)
        throw_error("SavedSearchDBTable.get_row", res);
    // The conditions pointer stays null in this row, unlike the lists that get_all_rows fills in,
    // so a caller must not dereference it.
    SavedSearchRow row;
    row.search_id = search_id;
    row.name = stmt.column_string(0);
    row.search_operator = search_text::operator_from_string(stmt.column_string(1));
    return row;
}

// Condition rows refer to their search by id, so a new name touches the main row alone. The UNIQUE
// constraint on the column applies here too.
void SavedSearchDBTable::rename(SavedSearchID search_id, const std::string &new_name) {
    update_text_by_id_2(search_id.id, "name", new_name.c_str());
}

// Condition rows left behind could attach themselves to a later search, because SQLite may give
// out a freed id again. If search 5 has the highest id and is removed, the next insert gets 5.
void SavedSearchDBTable::remove(SavedSearchID search_id) {
    whole_or_nothing([&] {
        for (const char *table : CONDITION_TABLES) {
            SqliteStatement stmt = prepare(std::string("DELETE FROM ") + table + " WHERE search_id=?");
            stmt.bind_int64(1, search_id.id);
            step_or_throw(stmt, std::string(table) + ".remove");
        }
        // Inside the same transaction as the loop, so an exception here also brings the condition
        // rows back.
        delete_by_id(search_id.id);
    });
}
