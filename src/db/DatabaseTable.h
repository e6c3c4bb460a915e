// The catalogue's one SQLite connection and the base of every catalogue table:
// opening with recovery of a damaged file, write-ahead logging, checkpoints, the
// counted process-wide transaction, the error mapping and the statements on rows
// addressed by their integer id column.
#pragma once

#include <sqlite3.h>

#include <glib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "util/Error.h"

ORV_ERROR_DOMAIN(DatabaseError, "database-error-quark", ERROR, BACKING, MEMORY, ABORT, LIMITS, TYPESPEC);

// While one lives, every statement its thread steps adds the rows it changed
// itself (not those its triggers changed) to own(), and total() is the
// connection's count of rows changed by every insert, update and delete so far,
// triggers included (sqlite3_total_changes), as it stood right after the last
// of them: both are read as the statement returns, before another thread's
// statement can run on the connection. So total() - start() == own() holds
// exactly when no row changed meanwhile but through the thread's own statements
// (alone()): neither a trigger nor another thread's statement changed one.
// Rollbacks and changes of the schema are not counted.
class OwnChanges {
public:
    OwnChanges();
    ~OwnChanges();
    OwnChanges(const OwnChanges &) = delete;
    OwnChanges &operator=(const OwnChanges &) = delete;

    int64_t start() const { return start_; }
    int64_t own() const { return own_; }
    int64_t total() const { return total_; }
    bool alone() const { return total_ - start_ == own_; }

    // The innermost one of the calling thread, or none.
    static OwnChanges *current() { return G_LIKELY(alive_.load(std::memory_order_relaxed) == 0) ? nullptr : current_; }
    // One step of a statement of the connection, counted.
    int step(sqlite3_stmt *stmt);

private:
    static thread_local OwnChanges *current_;
    // How many live on every thread: the steps of a thread without one only read
    // this, not their own thread's pointer.
    static std::atomic<int> alive_;
    OwnChanges *outer_;
    int64_t start_;
    int64_t own_ = 0;
    int64_t total_;
};

// One prepared statement, finalized when it goes. Preparing a fixed SQL text and
// binding a parameter are expected to succeed: a failure of either stops the
// program with the failed check "res == Sqlite.OK".
class SqliteStatement {
public:
    SqliteStatement() = default;
    explicit SqliteStatement(sqlite3_stmt *stmt) : stmt_(stmt) {}
    ~SqliteStatement() { finalize(); }
    SqliteStatement(SqliteStatement &&other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
    SqliteStatement &operator=(SqliteStatement &&other) noexcept;
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    sqlite3_stmt *get() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }
    void finalize();

    // Steps once; the end of a wait for a lock another program held is seen here.
    int step();
    // Steps through the rows, calling on_row while the statement stands on each;
    // the result of the last step, SQLITE_DONE when every row was read.
    template <typename OnRow> int each_row(OnRow &&on_row) {
        int res;
        while ((res = step()) == SQLITE_ROW)
            on_row();
        return res;
    }
    // Steps once: true on a row, false when there is none; any other result is
    // fatal with op.
    bool has_row(const std::string &op);
    // Runs a statement that returns no rows; any other result than SQLITE_DONE
    // raises the DatabaseError it maps to, named op.
    void step_or_throw(const std::string &op);

    void bind_int64(int pos, int64_t value);
    void bind_int(int pos, int32_t value);
    void bind_double(int pos, double value);
    // A copy of the text; a null text binds SQL NULL.
    void bind_text(int pos, const char *text);
    void bind_text(int pos, const std::string &text) { bind_text(pos, text.c_str()); }
    void bind_text(int pos, const std::optional<std::string> &text) { bind_text(pos, text ? text->c_str() : nullptr); }
    // A copy of the bytes.
    void bind_blob(int pos, const void *data, int length);
    void bind_null(int pos);

    int64_t column_int64(int col) const { return sqlite3_column_int64(stmt_, col); }
    int32_t column_int(int col) const { return sqlite3_column_int(stmt_, col); }
    double column_double(int col) const { return sqlite3_column_double(stmt_, col); }
    // The text of a column, or none for SQL NULL.
    std::optional<std::string> column_text(int col) const;
    // The text of a column, the empty text for SQL NULL.
    std::string column_string(int col) const;
    // The bytes of a column, null for SQL NULL and for no bytes; length receives
    // their count.
    const void *column_blob(int col, int *length) const;
    bool column_is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

private:
    sqlite3_stmt *stmt_ = nullptr;
};

class DatabaseTable {
public:
    // The schema version that this build writes.
    static constexpr int SCHEMA_VERSION = 17;

    // The one connection of the process; null before init and after terminate.
    static sqlite3 *db;

    virtual ~DatabaseTable();
    DatabaseTable(const DatabaseTable &) = delete;
    DatabaseTable &operator=(const DatabaseTable &) = delete;

    // Connection. A catalogue file that does not read as a database, or that a
    // statement found damaged (marked then, and confirmed by a full check here),
    // is set aside under the first free keepsake name with its companions, and
    // its backup restored when the backup is sound; an empty catalogue file with
    // a sound backup is restored the same way. Otherwise an empty catalogue is
    // started. A statement that meets a lock another program holds waits for it:
    // on the main thread until the lock is gone, telling the user after 3 s
    // that the library is in use (AppWindow::wait_on_library_in_use, Retry or
    // Quit); on a worker thread up to 5 s, then it fails.
    static void init(const char *filename);
    static void terminate();
    // What the last open's recovery did, for the user, once: the keepsake's name
    // and whether the backup (of which date) was restored or an empty library
    // started. None when the open recovered nothing or it was taken already.
    static std::optional<std::string> take_recovery_message();
    // Copies every committed change into the main file and empties the write-ahead
    // log. False when no connection is open, and with a warning when the checkpoint
    // failed, was blocked by a reader or writer, or did not copy the whole log.
    static bool checkpoint();
    // While a returned holder lives, commits on the connection leave the copying of
    // the write-ahead log into the catalogue file to a thread of its own, which
    // checkpoints through a connection of its own (holding up neither this
    // connection's writes nor its readers) whenever the log has grown past the
    // connection's checkpoint size: a long series of commits from the main loop
    // never waits for a checkpoint. Holders may overlap; once none is left, the
    // connection's commits checkpoint again. Null when no catalogue file is open.
    // Main thread only.
    static std::shared_ptr<void> checkpoint_in_background();
    // While a returned holder lives, the connection's page cache holds at least
    // kib kibibytes: a long series of transactions that each change more pages
    // than the usual cache holds neither writes changed pages into the log before
    // their commit nor reads its own hot pages again. Holders may overlap (the
    // first one's size holds); once none is left, the connection's own size is
    // given back. Null when no connection is open or its cache is that large
    // already. Main thread only.
    static std::shared_ptr<void> hold_page_cache(int kib);

    // Failure paths shared by every table. fatal logs "%s: [%d] %s" at the error
    // level, which ends the program. A result that says the file is damaged
    // (SQLITE_CORRUPT, SQLITE_NOTADB) marks the catalogue for a check at the next
    // open, on every failure path of this class, and fatal then says so.
    [[noreturn]] static void fatal(const std::string &op, int res);
    // Called by fatal, on the thread that met it, when the failure marked the
    // catalogue damaged; a handler that does not return takes the place of the
    // end (the start-up starts the program again, which then sets the file
    // aside). None by default.
    using DamageHandler = void (*)();
    static void set_damage_handler(DamageHandler handler);

    // Whether the main thread waits for a lock another program holds.
    static std::atomic<bool> busy_waiting;
    // Ends the main thread's wait, taking the notice away; called when a
    // statement returns.
    static void end_busy_wait();
    // While one lives, statements of its thread wait for a lock another program
    // holds at most limit_ms (0: not at all) and do not tell the user: for work
    // whose failure its caller handles.
    class BusyWaitLimit {
    public:
        explicit BusyWaitLimit(int limit_ms);
        ~BusyWaitLimit();
        BusyWaitLimit(const BusyWaitLimit &) = delete;
        BusyWaitLimit &operator=(const BusyWaitLimit &) = delete;

    private:
        int previous_ms_;
    };
    static void warning(const std::string &op, int res);
    // Raises the DatabaseError that res maps to, with the message
    // "(%s) [%d] - %s"; returns for SQLITE_OK, SQLITE_ROW and SQLITE_DONE.
    static void throw_error(const std::string &method, int res);

    // Schema probes and migrations; the names are the program's own, never
    // outside input, and go into the SQL text as they are.
    static bool has_table(const std::string &table_name);
    static bool has_column(const std::string &table_name, const std::string &column_name);
    static bool add_column(const std::string &table_name, const std::string &column_name,
                           const std::string &column_constraints);
    static bool ensure_column(const std::string &table_name, const std::string &column_name,
                              const std::string &column_constraints, const std::string &upgrade_msg);

    // The counted transaction: only the outermost begin, commit and rollback reach
    // SQLite; an inner rollback undoes nothing by itself.
    static void begin_transaction();
    static void commit_transaction();
    static void rollback_transaction();
    // The nesting depth of the shared transaction (0 outside one).
    static int in_transaction();
    // Runs writes (statements each raising DatabaseError) in one transaction, for
    // speed (one commit; the full-text index takes them in one go), leaving the
    // catalogue as the same statements run one by one leave it: when one fails,
    // those before it are committed and its error is raised. Where SQLite gives up
    // the whole transaction, or the commit fails, the transaction is rolled back,
    // on_again (when given) is called, and writes runs again without one. Within a
    // caller's transaction, writes just joins it.
    static void write_as_one(const std::function<void()> &writes, const std::function<void()> &on_again = nullptr);
    // Counts the connections opened so far (0 before the first): what loads from
    // the catalogue once per connection compares it.
    static uint64_t get_connection_serial();

    // Prepares a fixed SQL text on the connection.
    static SqliteStatement prepare(const std::string &sql);
    // The same for a caller that handles a failure itself: `res` is SQLite's
    // answer, and the statement is empty unless it is SQLITE_OK.
    static SqliteStatement try_prepare(const std::string &sql, int &res);
    // One integer a fixed statement returns; false when it cannot be run or
    // returns no row (a temporary table not made on this connection yet).
    static bool try_read_integer(const std::string &sql, int64_t &value);
    // What a cache of rows read earlier compares, besides its own connection's
    // writes: data_version moves with another connection's commit, schema_version
    // with a table made again. Each runs as a statement of its own (through their
    // table-valued forms every read would compile a statement again). False when
    // either cannot be read.
    static bool read_outside_versions(int64_t &data_version, int64_t &schema_version);

    // Per-table operations on rows addressed by their id.
    const std::string &get_table_name() const { return table_name_; }
    bool exists_by_id(int64_t id);
    // Stands the statement on the row's columns (in the order of the list) and
    // hands it to the caller when out is given; false when there is no such row.
    bool select_by_id(int64_t id, const std::string &columns, SqliteStatement *out = nullptr);
    void delete_by_id(int64_t id);
    int32_t get_row_count();

    bool update_int64_by_id(int64_t id, const std::string &column, int64_t value);
    bool update_int_by_id(int64_t id, const std::string &column, int32_t value);
    bool update_text_by_id(int64_t id, const std::string &column, const char *text);
    void update_int64_by_id_2(int64_t id, const std::string &column, int64_t value);
    void update_int_by_id_2(int64_t id, const std::string &column, int32_t value);
    void update_text_by_id_2(int64_t id, const std::string &column, const char *text);

protected:
    DatabaseTable() = default;

    // Named once, when the table is made: worker threads read the name while
    // the main thread goes on using the table.
    void set_table_name(const std::string &table_name);

    // "UPDATE %s SET %s=? WHERE id=?" with the id bound to parameter 2.
    SqliteStatement prepare_update_by_id(int64_t id, const std::string &column);
    // True when the update completes; fatal "execute_update_by_id" otherwise.
    bool execute_update_by_id(SqliteStatement &stmt);

    // Runs create (the table's CREATE texts and migrations) on the first call and
    // again whenever the connection has been reopened since, so that every
    // connection holds the table before it is used.
    void ensure_created(const std::function<void()> &create);

    // Runs one CREATE text to completion; fatal with op otherwise.
    static void run_create(const std::string &sql, const std::string &op);

private:
    static void prepare_db(const char *filename);
    // Closes a damaged catalogue without folding its write-ahead log into it.
    static void close_damaged();

    std::string table_name_;
    std::mutex create_mutex_;
    uint64_t created_for_connection_ = 0;
};

inline int SqliteStatement::step() {
    OwnChanges *counting = OwnChanges::current();
    const int res = counting == nullptr ? sqlite3_step(stmt_) : counting->step(stmt_);
    if (G_UNLIKELY(DatabaseTable::busy_waiting.load(std::memory_order_relaxed)))
        DatabaseTable::end_busy_wait();
    return res;
}
