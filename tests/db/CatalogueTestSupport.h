// Helpers of the catalogue tests: a fresh catalogue file per test, a record of the
// statements that reach SQLite, and a second connection of our own.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "db/DatabaseTable.h"
#include "support/ChildExit.h"
#include "support/TestSupport.h"

namespace dbtest {

// The first column of the first row of a query on the catalogue connection, or
// "NULL" for SQL NULL, or "" when there is no row.
inline std::string query(const std::string &sql) {
    sqlite3_stmt *stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(DatabaseTable::db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    std::string result;
    if (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char *text = sqlite3_column_text(stmt, 0);
        result = text ? reinterpret_cast<const char *>(text) : "NULL";
    }
    sqlite3_finalize(stmt);
    return result;
}

// Opens a fresh catalogue file in the test's temporary home; closes it afterwards.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = orvtest::make_temp_dir("catalogue");
        path_ = dir_ + "/photo.db";
        DatabaseTable::init(path_.c_str());
        ASSERT_NE(DatabaseTable::db, nullptr);
    }
    void TearDown() override {
        // A test that failed half-way through a transaction must not leave the
        // process-wide depth behind for the next one.
        while (DatabaseTable::in_transaction() > 0) {
            try {
                DatabaseTable::rollback_transaction();
            } catch (const Glib::Error &) {
            }
        }
        DatabaseTable::terminate();
    }

    // Runs SQL on the catalogue connection, failing the test when it fails.
    static void exec(const std::string &sql) {
        char *err = nullptr;
        const int res = sqlite3_exec(DatabaseTable::db, sql.c_str(), nullptr, nullptr, &err);
        ASSERT_EQ(res, SQLITE_OK) << sql << ": " << (err ? err : "");
        sqlite3_free(err);
    }
    // dbtest::query, at hand in the tests' bodies.
    static std::string query(const std::string &sql) { return dbtest::query(sql); }

    std::string dir_;
    std::string path_;
};

// Records every statement that SQLite starts on a connection, as its SQL text, with
// the bound values expanded in `expanded`.
class StatementTrace {
public:
    explicit StatementTrace(sqlite3 *db) : db_(db) {
        sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementTrace::on_trace, this);
    }
    ~StatementTrace() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    StatementTrace(const StatementTrace &) = delete;
    StatementTrace &operator=(const StatementTrace &) = delete;

    std::vector<std::string> sql;
    std::vector<std::string> expanded;
    std::vector<int> parameter_counts;

    size_t count(const std::string &text) const {
        size_t n = 0;
        for (const auto &s : sql)
            n += s == text;
        return n;
    }

private:
    static int on_trace(unsigned, void *self, void *p, void *) {
        auto *trace = static_cast<StatementTrace *>(self);
        auto *stmt = static_cast<sqlite3_stmt *>(p);
        const char *text = sqlite3_sql(stmt);
        trace->sql.emplace_back(text ? text : "");
        char *expanded = sqlite3_expanded_sql(stmt);
        trace->expanded.emplace_back(expanded ? expanded : "");
        sqlite3_free(expanded);
        trace->parameter_counts.push_back(sqlite3_bind_parameter_count(stmt));
        return 0;
    }
    sqlite3 *db_;
};

// A connection of the test's own to a catalogue file.
class SecondConnection {
public:
    explicit SecondConnection(const std::string &path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << path;
    }
    ~SecondConnection() { sqlite3_close_v2(db_); }
    SecondConnection(const SecondConnection &) = delete;
    SecondConnection &operator=(const SecondConnection &) = delete;

    int exec(const std::string &sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
    std::string query(const std::string &sql) {
        sqlite3_stmt *stmt = nullptr;
        std::string result;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            const unsigned char *text = sqlite3_column_text(stmt, 0);
            result = text ? reinterpret_cast<const char *>(text) : "NULL";
        }
        sqlite3_finalize(stmt);
        return result;
    }
    sqlite3 *get() const { return db_; }

private:
    sqlite3 *db_ = nullptr;
};

// Runs fn in a forked child (as nobody when asked) where the program is expected
// to end through the panic path, which calls exit(1). The child then leaves with
// that status and nothing else, so that the test program's static objects (the
// parent test's temporary home among them) are not torn down in the child.
inline orvtest::ChildResult run_until_panic(const std::function<void()> &fn, bool as_nobody = false) {
    auto body = [&]() -> int {
        orvtest::end_without_cleanup_on_exit();
        fn();
        return 0;
    };
    return as_nobody ? orvtest::run_as_nobody(body) : orvtest::run_in_child(body);
}

// Makes the next steps on the catalogue connection fail with SQLITE_INTERRUPT
// once SQLite has run about `after` virtual-machine steps.
inline void interrupt_after(int after) {
    static int budget;
    budget = after;
    sqlite3_progress_handler(
        DatabaseTable::db, 1, [](void *) -> int { return --budget < 0 ? 1 : 0; }, nullptr);
}

} // namespace dbtest
