/*
 * Keeps the schema version, the application version and optional user data in an SQLite table.
 * set_version relies on get_version answering -1 for an empty table to choose between inserting
 * and updating, while update_version only updates. A step with an unexpected result goes to fatal
 * instead of back to the caller.
 */
#include "db/VersionTable.h"

#include <glib.h>

#include "Debug.h"

VersionTable::VersionTable() {
    set_table_name("VersionTable");
}

VersionTable *VersionTable::get_instance() {
    static VersionTable *instance = new VersionTable();
    instance->ensure_created([] {
        run_create("CREATE TABLE IF NOT EXISTS VersionTable (id INTEGER PRIMARY KEY, schema_version INTEGER, "
                   "app_version TEXT, user_data TEXT NULL)",
                   "create version table");
    });
    return instance;
}

int32_t VersionTable::get_version(std::optional<std::string> *app_version) {
    // With rows of schema version 16 and 20, the descending order and the limit of one give 20.
    SqliteStatement stmt =
        prepare("SELECT schema_version, app_version FROM VersionTable ORDER BY schema_version DESC LIMIT 1");
    const int res = stmt.step();
    if (res == SQLITE_DONE) {
        if (app_version != nullptr)
            app_version->reset();
        return -1;
    }
    if (res != SQLITE_ROW)
        fatal("get_version", res);
    if (app_version != nullptr)
        *app_version = stmt.column_text(1);
    return stmt.column_int(0);
}

void VersionTable::set_version(int32_t version, const std::string &app_version,
                               const std::optional<std::string> &user_data) {
    // Both statements take the same three parameters in the same order, so the binds below serve
    // either. Since -1 stands for an empty table, it must not be stored as a real schema version.
    SqliteStatement stmt = get_version() == -1
                               ? prepare("INSERT INTO VersionTable (schema_version, app_version, user_data) "
                                         "VALUES (?,?, ?)")
                               : prepare("UPDATE VersionTable SET schema_version=?, app_version=?, user_data=?");
    stmt.bind_int(1, version);
    stmt.bind_text(2, app_version);
    stmt.bind_text(3, user_data);
    const int res = stmt.step();
    if (res != SQLITE_DONE) {
        gchar *op = g_strdup_printf("set_version %d %s %s", version, app_version.c_str(),
                                    user_data ? user_data->c_str() : "(null)");
        // Copied so that the GLib buffer can be freed before fatal is called.
        const std::string text(op);
        g_free(op);
        fatal(text, res);
    }
}

void VersionTable::update_version(int32_t version, const std::string &app_version) {
    // On an empty table this changes nothing and still ends in SQLITE_DONE, so the stamp must have
    // been inserted by set_version first.
    SqliteStatement stmt = prepare("UPDATE VersionTable SET schema_version=?, app_version=?");
    stmt.bind_int(1, version);
    stmt.bind_text(2, app_version);
    const int res = stmt.step();
    if (res != SQLITE_DONE)
        fatal("update_version " + std::to_string(version), res);
}
