/*
 * Gives the table tests direct SQL access through DatabaseTable::db, the connection the tables
 * themselves use, so it must be open before any helper is called. SQL errors are recorded as test
 * failures instead of being thrown. Counting and interrupting both rely on SQLite's progress
 * handler, of which a connection holds just one.
 */
#include "TableTestSupport.h"

#include "db/DatabaseTable.h"

#include <gtest/gtest.h>

namespace tabletest {

namespace {

sqlite3 *db() {
    return DatabaseTable::db;
}

} // namespace

void exec(const std::string &sql) {
    char *message = nullptr;
    int res = sqlite3_exec(db(), sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(res, SQLITE_OK) << sql << ": " << (message ? message : "");
    sqlite3_free(message);
}

namespace {

// A failed prepare, no row and a NULL first column all give nullopt. The NULL check also keeps
// query_text from building a string from a null pointer.
template <typename T, typename Read> std::optional<T> query_first(const std::string &sql, Read read) {
    sqlite3_stmt *stmt = nullptr;
    int res = sqlite3_prepare_v2(db(), sql.c_str(), -1, &stmt, nullptr);
    EXPECT_EQ(res, SQLITE_OK) << sql << ": " << sqlite3_errmsg(db());
    std::optional<T> value;
    if (res == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
        value = read(stmt);
    sqlite3_finalize(stmt);
    return value;
}

int count_callback(void *counter) noexcept {
    ++*static_cast<int *>(counter);
    return 0;
}

} // namespace

std::optional<int64_t> query_int(const std::string &sql) {
    return query_first<int64_t>(sql, [](sqlite3_stmt *stmt) { return sqlite3_column_int64(stmt, 0); });
}

std::optional<std::string> query_text(const std::string &sql) {
    return query_first<std::string>(sql, [](sqlite3_stmt *stmt) {
        return std::string(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    });
}

// Installing this handler replaces an active StepInterrupter's, and clearing it afterwards leaves
// that interrupter without effect.
int count_vm_steps(const std::string &sql) {
    int counter = 0;
    sqlite3_progress_handler(db(), 1, &count_callback, &counter);
    exec(sql);
    sqlite3_progress_handler(db(), 0, nullptr, nullptr);
    return counter;
}

StepInterrupter::StepInterrupter(int budget) : remaining_(budget) {
    sqlite3_progress_handler(db(), 1, &StepInterrupter::on_progress, this);
}

StepInterrupter::~StepInterrupter() {
    sqlite3_progress_handler(db(), 0, nullptr, nullptr);
}

int StepInterrupter::on_progress(void *self) noexcept {
    auto *interrupter = static_cast<StepInterrupter *>(self);
    // A nonzero result interrupts the statement. With a budget of 2, two callbacks pass and the
    // third stops it; later statements are then stopped at their first callback until the
    // destructor clears the handler.
    return --interrupter->remaining_ < 0 ? 1 : 0;
}

} // namespace tabletest
