/*
 * Stores tags, each with its members packed into the photo_id_list column as a comma-separated
 * list of source ids. Reading a row unpacks that text into a set, which drops duplicates and the
 * stored order. A whole row can be written from such a set, while write_member_list takes text
 * that is already packed.
 */
#include "db/TagTable.h"

#include "db/PhotoTable.h"
#include "util/Time.h"

#include <glib.h>

TagTable::TagTable() {
    set_table_name("TagTable");
}

TagTable *TagTable::get_instance() {
    static TagTable *instance = new TagTable();
    instance->ensure_created([] {
        run_create("CREATE TABLE IF NOT EXISTS TagTable (id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL, "
                   "photo_id_list TEXT, time_created INTEGER)",
                   "create TagTable");
    });
    return instance;
}

// Never returns null: a missing text gives an empty set. The text "12,,thumb000000000000000a"
// gives thumb000000000000000c and thumb000000000000000a, since 12 is c in hexadecimal and the
// empty piece is skipped.
std::shared_ptr<std::unordered_set<std::string>>
TagTable::unserialize_source_ids(const std::optional<std::string> &text) {
    auto result = std::make_shared<std::unordered_set<std::string>>();
    if (!text)
        return result;
    std::string_view rest(*text);
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view piece = rest.substr(0, comma);
        // Without a comma the piece is the whole remainder, and rest must be emptied explicitly:
        // npos + 1 wraps to 0, so the substr would return the same text again and the loop would
        // not end.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (piece.empty())
            continue;
        if (g_ascii_isdigit(piece.front())) {
            // A bare decimal photo id written by an older catalogue; only the
            // leading digits count, as a base-10 conversion reads them.
            std::string digits(piece);
            // Reads from the string copy because the function needs a terminating null, which a
            // view into the middle of the list does not have.
            gint64 id = g_ascii_strtoll(digits.c_str(), nullptr, 10);
            result->insert(PhotoID::upgrade_photo_id_to_source_id(PhotoID(id)));
        } else if (g_ascii_isalpha(piece.front())) {
            result->emplace(piece);
        }
        // Anything else (a blank, a sign, punctuation) is not a source id.
    }
    return result;
}

TagRow TagTable::add(const std::string &name) {
    // Taken once, so the stored row and the returned one carry the same time.
    int64_t time_created = now_sec();
    SqliteStatement stmt = prepare("INSERT INTO TagTable (name, time_created) VALUES (?, ?)");
    stmt.bind_text(1, name);
    stmt.bind_int64(2, time_created);
    int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("TagTable.add", res);

    TagRow row;
    row.tag_id = TagID(sqlite3_last_insert_rowid(db));
    row.name = name;
    row.time_created = time_created;
    return row;
}

// The id in the row is not used; the tag gets a new one, which is returned. A name already in the
// table breaks its UNIQUE constraint and throws.
TagID TagTable::create_from_row(const TagRow &row) {
    SqliteStatement stmt = prepare("INSERT INTO TagTable (name, photo_id_list, time_created) VALUES (?, ?, ?)");
    stmt.bind_text(1, row.name);
    if (row.source_id_list)
        stmt.bind_text(2, serialize_source_ids(*row.source_id_list));
    else
        stmt.bind_text(2, std::optional<std::string>());
    stmt.bind_int64(3, row.time_created);
    int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("TagTable.create_from_row", res);
    return TagID(sqlite3_last_insert_rowid(db));
}

std::optional<TagRow> TagTable::get_row(TagID tag_id) {
    SqliteStatement stmt = prepare("SELECT name, photo_id_list, time_created FROM TagTable WHERE id=?");
    stmt.bind_int64(1, tag_id.id);
    int res = stmt.step();
    if (res == SQLITE_DONE)
        return std::nullopt;
    if (res != SQLITE_ROW)
        throw_error("TagTable.get_row", res);

    TagRow row;
    row.tag_id = tag_id;
    row.name = stmt.column_string(0);
    row.source_id_list = unserialize_source_ids(stmt.column_text(1));
    row.time_created = stmt.column_int64(2);
    return row;
}

std::vector<TagRow> TagTable::get_all_rows() {
    SqliteStatement stmt = prepare("SELECT id, name, photo_id_list, time_created FROM TagTable");
    std::vector<TagRow> rows;
    int res;
    while ((res = stmt.step()) == SQLITE_ROW) {
        TagRow row;
        row.tag_id = TagID(stmt.column_int64(0));
        row.name = stmt.column_string(1);
        row.source_id_list = unserialize_source_ids(stmt.column_text(2));
        row.time_created = stmt.column_int64(3);
        rows.push_back(std::move(row));
    }
    // The loop stops on any code but SQLITE_ROW, and only SQLITE_DONE means that the table was
    // read to its end; otherwise the partial list is discarded.
    if (res != SQLITE_DONE)
        throw_error("TagTable.get_all_rows", res);
    return rows;
}

std::optional<std::string> TagTable::get_name(TagID tag_id) {
    SqliteStatement stmt;
    if (!select_by_id(tag_id.id, "name", &stmt))
        return std::nullopt;
    return stmt.column_text(0);
}

void TagTable::rename(TagID tag_id, const std::string &new_name) {
    update_text_by_id_2(tag_id.id, "name", new_name.c_str());
}

// Replaces the whole list, so the text must hold every member to be kept. An id without a tag
// changes nothing and raises no error. Failures are reported under the name
// TagTable.set_tagged_photos.
void TagTable::write_member_list(TagID tag_id, const std::string &text) {
    SqliteStatement stmt = prepare("UPDATE TagTable SET photo_id_list=? WHERE id=?");
    stmt.bind_text(1, text);
    stmt.bind_int64(2, tag_id.id);
    int res = stmt.step();
    if (res != SQLITE_DONE)
        throw_error("TagTable.set_tagged_photos", res);
}

// The member list is part of the tag's row, so it goes with the row.
void TagTable::remove(TagID tag_id) {
    delete_by_id(tag_id.id);
}
