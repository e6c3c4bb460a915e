// Helpers of the backup and restore tests: the library's catalogue opened in the
// test's data folder, hand-made backup files and digests.
#pragma once

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "AppDirs.h"
#include "BackupManager.h"
#include "Config.h"
#include "db/DatabaseTable.h"
#include "db/Db.h"
#include "support/TestSupport.h"

namespace backuptest {

inline std::string sha256_of(const std::string &bytes) {
    gchar *digest =
        g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar *>(bytes.data()), bytes.size());
    std::string result(digest);
    g_free(digest);
    return result;
}

inline std::string photo_db_path() {
    return Backup::get_photo_db_file()->get_path();
}

inline std::string data_dir() {
    return AppDirs::get_data_dir()->get_path();
}

inline std::string restore_dir() {
    return Backup::get_restore_dir()->get_path();
}

inline bool exists(const std::string &path) {
    return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

inline int mode_of(const std::string &path) {
    struct stat st {};
    if (g_stat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 0777);
}

// Runs SQL on a connection of its own; "" on success, else SQLite's message.
inline std::string exec_on(const std::string &path, const std::string &sql) {
    sqlite3 *db = nullptr;
    sqlite3_open(path.c_str(), &db);
    char *err = nullptr;
    const int res = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    std::string message = res == SQLITE_OK ? "" : (err ? err : "error");
    sqlite3_free(err);
    sqlite3_close(db);
    return message;
}

// The first column of the first row, "" when none or on failure.
inline std::string query_on(const std::string &path, const std::string &sql) {
    sqlite3 *db = nullptr;
    std::string result;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            const unsigned char *text = sqlite3_column_text(stmt, 0);
            result = text ? reinterpret_cast<const char *>(text) : "NULL";
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return result;
}

// A small catalogue of this version in rollback-journal mode (no companions), with
// a marker row, as the bytes of its file.
inline std::string make_catalogue_bytes(const std::string &marker, int schema = 17, size_t padding = 0) {
    const std::string path = orvtest::make_temp_dir("made-catalogue") + "/photo.db";
    std::string sql = "CREATE TABLE PhotoTable (id INTEGER PRIMARY KEY, filename TEXT);"
                      "CREATE TABLE VersionTable (id INTEGER PRIMARY KEY, schema_version INTEGER, app_version TEXT, "
                      "user_data TEXT);"
                      "CREATE TABLE Marker (text TEXT, padding BLOB);";
    sql += "INSERT INTO VersionTable (schema_version, app_version) VALUES (" + std::to_string(schema) + ", '0.1.0');";
    sql += "INSERT INTO Marker VALUES ('" + marker + "', zeroblob(" + std::to_string(padding) + "));";
    EXPECT_EQ(exec_on(path, sql), "");
    return orvtest::read_file(path);
}

struct Part {
    std::string name;
    std::string bytes;
};

// A backup file: the header lines (without the entries), one entry line per part
// with its true size and digest, the empty line and the parts' bytes.
inline std::string make_backup_bytes(const std::vector<std::string> &header, const std::vector<Part> &parts) {
    std::string text;
    for (const std::string &line : header)
        text += line + "\n";
    for (const Part &part : parts)
        text += "entry=" + part.name + " " + std::to_string(part.bytes.size()) + " " + sha256_of(part.bytes) + "\n";
    text += "\n";
    for (const Part &part : parts)
        text += part.bytes;
    return text;
}

inline void write_settings(const std::string &contents) {
    const std::string path = SettingsStore::get_path();
    gchar *dir = g_path_get_dirname(path.c_str());
    g_mkdir_with_parents(dir, 0700);
    g_free(dir);
    orvtest::write_file(path, contents);
}

inline std::vector<std::string> standard_header() {
    return {"ORVANTELLO-BACKUP 1", "app_version=0.1.0", "schema_version=17", "created=2026-01-02T03:04:05+0100",
            "photo_count=3"};
}

// Opens the library's catalogue in the data folder (stamped), and closes it.
class LibraryCatalogue {
public:
    LibraryCatalogue() {
        db::preconfigure(Backup::get_photo_db_file());
        db::init();
        db::verify_database();
    }
    ~LibraryCatalogue() { db::terminate(); }
};

} // namespace backuptest
