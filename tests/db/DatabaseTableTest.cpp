/*
 * Drives DatabaseTable against real SQLite files and checks its promises on nested transactions,
 * lock waits, error codes, kept statements, updates by id, checkpoints and page cache size. The
 * fixture opens a fresh catalogue with one Scratch table before each of its tests; the few tests
 * without the fixture start with no connection and open their own if they need one. Results are
 * checked from several sides: through the catalogue connection, through a trace of the SQL it
 * starts, through a second connection that sees just committed work, and through the size or
 * presence of the files on disk. Calls meant to end the program run inside EXPECT_EXIT, in a child
 * process, so the connection and transaction depth of the test program stay as they were.
 */
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "CatalogueTestSupport.h"
#include "db/DatabaseTable.h"

using dbtest::CatalogueTest;
using dbtest::SecondConnection;
using dbtest::StatementTrace;

namespace {

// A plain table of the test's own, reached through the by-id operations.
class ScratchTable : public DatabaseTable {
public:
    // The by-id operations act on the table of this name and put it in their error texts, so it
    // has to match the table created in SetUp.
    ScratchTable() { set_table_name("Scratch"); }
};

class DatabaseTableTest : public CatalogueTest {
protected:
    // The base SetUp comes first because it opens the connection that exec runs on. The columns
    // serve particular tests: the UNIQUE on t gives a write that can be made to fail, and the
    // capital in Title lets the column probe show how it treats case.
    void SetUp() override {
        CatalogueTest::SetUp();
        exec("CREATE TABLE Scratch (id INTEGER PRIMARY KEY, n INTEGER, t TEXT UNIQUE, Title TEXT)");
    }
    // Reads on the catalogue connection, so rows of a transaction that is still open are counted
    // too.
    std::string scratch_count() { return query("SELECT COUNT(*) FROM Scratch"); }
};

// ---- Transactions ----

TEST_F(DatabaseTableTest, NestedTransactionSendsOneBeginAndOneCommit) {
    // Attached after SetUp, so the counts below start at zero. A count matches the whole statement
    // text, which ties this test to the exact wording DatabaseTable sends.
    StatementTrace trace(DatabaseTable::db);
    DatabaseTable::begin_transaction();
    DatabaseTable::begin_transaction();
    EXPECT_EQ(trace.count("BEGIN TRANSACTION"), 1u);
    DatabaseTable::commit_transaction();
    EXPECT_EQ(trace.count("COMMIT TRANSACTION"), 0u) << "the inner commit must not reach SQLite";
    EXPECT_EQ(DatabaseTable::in_transaction(), 1);
    DatabaseTable::commit_transaction();
    EXPECT_EQ(trace.count("BEGIN TRANSACTION"), 1u);
    EXPECT_EQ(trace.count("COMMIT TRANSACTION"), 1u);
    EXPECT_EQ(DatabaseTable::in_transaction(), 0);
}

// An inner rollback merely lowers the depth from 2 to 1 and undoes nothing. Code that rolls back a
// nested transaction must therefore pass the failure on to the outermost level, or its partial
// work is committed with the rest.
TEST_F(DatabaseTableTest, InnerRollbackIsCommittedByOuterCommit) {
    StatementTrace trace(DatabaseTable::db);
    DatabaseTable::begin_transaction();
    exec("INSERT INTO Scratch (n) VALUES (1)");
    DatabaseTable::begin_transaction();
    exec("INSERT INTO Scratch (n) VALUES (2)");
    DatabaseTable::rollback_transaction();
    DatabaseTable::commit_transaction();
    EXPECT_EQ(trace.count("ROLLBACK TRANSACTION"), 0u);
    // Another connection sees both levels' work: it was committed.
    SecondConnection other(path_);
    // Asked of a second connection on purpose: the catalogue connection would count its own rows
    // even before they were committed.
    EXPECT_EQ(other.query("SELECT COUNT(*) FROM Scratch"), "2");
}

// The mirror case: the inner commit takes the depth from 2 to 1 without saving anything, so the
// outer rollback still discards both rows.
TEST_F(DatabaseTableTest, OuterRollbackUndoesEveryLevel) {
    DatabaseTable::begin_transaction();
    exec("INSERT INTO Scratch (n) VALUES (1)");
    DatabaseTable::begin_transaction();
    exec("INSERT INTO Scratch (n) VALUES (2)");
    DatabaseTable::commit_transaction();
    DatabaseTable::rollback_transaction();
    EXPECT_EQ(DatabaseTable::in_transaction(), 0);
    EXPECT_EQ(scratch_count(), "0");
}

TEST_F(DatabaseTableTest, FailingCommitRaisesAndKeepsTheTransactionOpen) {
    exec("PRAGMA foreign_keys=ON");
    exec("CREATE TABLE Parent (id INTEGER PRIMARY KEY)");
    // A deferred reference is checked at COMMIT and not at the INSERT. That lets the row with the
    // missing parent 99 go in, and makes the commit itself the statement that fails.
    exec("CREATE TABLE Child (parent INTEGER REFERENCES Parent(id) DEFERRABLE INITIALLY DEFERRED)");
    StatementTrace trace(DatabaseTable::db);

    DatabaseTable::begin_transaction();
    exec("INSERT INTO Child (parent) VALUES (99)");
    try {
        DatabaseTable::commit_transaction();
        FAIL() << "a commit that SQLite refused was reported as done";
    } catch (const DatabaseError &err) {
        EXPECT_EQ(err.code(), DatabaseError::LIMITS);
        // The text is built as operation, SQLite result in brackets, then SQLite's own message.
        // Here 19 is SQLITE_CONSTRAINT, which maps to LIMITS.
        EXPECT_EQ(err.what(), "(commit_transaction) [19] - FOREIGN KEY constraint failed");
    }
    // A refused commit leaves the depth at 1, in step with SQLite, whose transaction is still
    // open. The caller still owes a rollback or another commit, and because the depth is 1 that
    // call does reach SQLite.
    EXPECT_EQ(DatabaseTable::in_transaction(), 1);
    EXPECT_FALSE(sqlite3_get_autocommit(DatabaseTable::db)) << "the SQLite transaction stays open";

    DatabaseTable::rollback_transaction();
    EXPECT_EQ(trace.count("ROLLBACK TRANSACTION"), 1u);
    EXPECT_EQ(DatabaseTable::in_transaction(), 0);
    EXPECT_EQ(query("SELECT COUNT(*) FROM Child"), "0");
}

TEST_F(DatabaseTableTest, CommitBlockedByAReaderRaisesBacking) {
    // With a rollback journal a reader's shared lock keeps a writer from committing.
    exec("PRAGMA journal_mode=DELETE");
    exec("INSERT INTO Scratch (n) VALUES (1)");
    // The wait for the lock is another test's subject: it is cut short here.
    sqlite3_busy_timeout(DatabaseTable::db, 50);
    // Opened after the change of journal mode, since SQLite can leave write-ahead logging only
    // while no other connection has the file open.
    SecondConnection reader(path_);
    ASSERT_EQ(reader.exec("BEGIN"), SQLITE_OK);
    // A plain BEGIN takes no lock. This first read takes the shared lock, and the open transaction
    // keeps it until the reader's COMMIT.
    ASSERT_EQ(reader.query("SELECT COUNT(*) FROM Scratch"), "1");

    DatabaseTable::begin_transaction();
    // With a rollback journal a writer may change pages in its cache beside a reader, so the
    // insert succeeds. Only the commit needs the exclusive lock, and it gets 5, SQLITE_BUSY.
    exec("INSERT INTO Scratch (n) VALUES (2)");
    try {
        DatabaseTable::commit_transaction();
        FAIL() << "expected SQLITE_BUSY";
    } catch (const DatabaseError &err) {
        EXPECT_EQ(err.code(), DatabaseError::BACKING);
        EXPECT_TRUE(g_str_has_prefix(err.what().c_str(), "(commit_transaction) [5] - ")) << err.what();
    }
    EXPECT_EQ(DatabaseTable::in_transaction(), 1);

    // Once the reader is gone, a later commit succeeds and ends the transaction.
    reader.exec("COMMIT");
    // The depth is still 1 and the inserted row still pending, so repeating the commit is enough;
    // the insert need not be done again.
    DatabaseTable::commit_transaction();
    EXPECT_EQ(DatabaseTable::in_transaction(), 0);
    EXPECT_EQ(reader.query("SELECT COUNT(*) FROM Scratch"), "2");
}

// Another program that holds the catalogue in an exclusive transaction, on a
// thread of its own, for `hold` or until released.
class ExclusiveHolder {
public:
    // Returns once the thread has either got the lock or failed to, so a test can check holds()
    // straight away and knows the lock is in place before its own write starts.
    ExclusiveHolder(const std::string &path, std::chrono::milliseconds hold)
        : thread_([this, path, hold] { run(path, hold); }) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return state_ != State::STARTING; });
    }
    // Releasing before joining matters: without it the join would sit out the rest of the hold, up
    // to ten seconds in the longest test.
    ~ExclusiveHolder() {
        release();
        thread_.join();
    }
    // False after a failed start and also once the hold has ended, so a true answer late in a test
    // proves that the lock was still held at that moment.
    bool holds() {
        std::lock_guard<std::mutex> lock(mutex_);
        return state_ == State::HOLDING;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    enum class State { STARTING, HOLDING, FAILED, DONE };

    // Takes the lock and writes a row with n = 7 as a mark that tests can look for. It then
    // publishes the outcome and waits for the hold to pass or for release(). The connection is
    // opened, used and closed on this one thread, and it sets no busy timeout of its own.
    void run(const std::string &path, std::chrono::milliseconds hold) {
        SecondConnection db(path);
        const bool held =
            db.exec("BEGIN EXCLUSIVE") == SQLITE_OK && db.exec("INSERT INTO Scratch (n) VALUES (7)") == SQLITE_OK;
        std::unique_lock<std::mutex> lock(mutex_);
        state_ = held ? State::HOLDING : State::FAILED;
        changed_.notify_all();
        // The wait gives up the mutex, which lets holds() and release() in meanwhile. The
        // predicate also covers a release that came before the wait began, which a bare wait would
        // miss.
        changed_.wait_for(lock, hold, [this] { return released_; });
        // The commit runs with the mutex held and before the state becomes DONE, so a caller that
        // sees holds() turn false after a successful start knows the commit has already been
        // attempted.
        if (held)
            db.exec("COMMIT");
        state_ = State::DONE;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::STARTING;
    bool released_ = false;
    // Declared last because members are initialised in this order: the thread uses the mutex, the
    // condition and the state as soon as it starts.
    std::thread thread_;
};

TEST_F(DatabaseTableTest, ALockHeldForAMomentIsWaitedFor) {
    ScratchTable table;
    exec("INSERT INTO Scratch (id, n) VALUES (1, 0)");
    ExclusiveHolder holder(path_, std::chrono::milliseconds(200));
    // Without this check the test could pass with no lock in the way at all.
    ASSERT_TRUE(holder.holds());
    table.update_int_by_id_2(1, "n", 5);
    EXPECT_EQ(query("SELECT n FROM Scratch WHERE id = 1"), "5");
    EXPECT_EQ(query("SELECT COUNT(*) FROM Scratch WHERE n = 7"), "1") << "the holder's own write is there too";
}

TEST_F(DatabaseTableTest, ALockHeldPastTheTimeoutIsWaitedForOnTheMainThreadAndTold) {
    ScratchTable table;
    exec("INSERT INTO Scratch (id, n) VALUES (1, 0)");
    orvtest::LogCapture capture;
    // Six seconds outlast the connection's own wait for a lock, so the update has to go through
    // the warning and wait again before it succeeds.
    ExclusiveHolder holder(path_, std::chrono::seconds(6));
    ASSERT_TRUE(holder.holds());
    const auto started = std::chrono::steady_clock::now();
    table.update_int_by_id_2(1, "n", 5);
    // The hold starts before the clock is read, so slightly less than six seconds may be measured;
    // five leaves a margin of about one.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "it waited for the holder";
    EXPECT_EQ(query("SELECT n FROM Scratch WHERE id = 1"), "5");
    EXPECT_EQ(query("SELECT COUNT(*) FROM Scratch WHERE n = 7"), "1") << "the holder's own write is there too";
    EXPECT_EQ(capture.count("The photo library is in use by another program.", G_LOG_LEVEL_WARNING), 1u)
        << capture.dump();
}

TEST_F(DatabaseTableTest, ALockHeldPastTheTimeoutFailsAWorker) {
    ScratchTable table;
    exec("INSERT INTO Scratch (id, n) VALUES (1, 0)");
    // Longer than the worker's wait, so that the write gives up while the lock is still in place
    // and does not succeed late.
    ExclusiveHolder holder(path_, std::chrono::seconds(10));
    ASSERT_TRUE(holder.holds());
    const auto started = std::chrono::steady_clock::now();
    // A worker cannot ask the user: it gives up.
    std::optional<std::string> failure;
    // The exception is caught inside the thread, because one that left the thread function would
    // end the whole program. The text is handed over in `failure`, which may be read once join()
    // has returned.
    std::thread worker([&] {
        try {
            table.update_int_by_id_2(1, "n", 5);
        } catch (const DatabaseError &err) {
            failure = err.what();
            EXPECT_EQ(err.code(), DatabaseError::BACKING);
        }
    });
    worker.join();
    ASSERT_TRUE(failure) << "a write past a held lock was reported as done";
    EXPECT_TRUE(g_str_has_prefix(failure->c_str(), "(DatabaseTable.update_int_by_id_2 Scratch.n) [5] - ")) << *failure;
    // It failed only after waiting, while the lock was still held.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    EXPECT_TRUE(holder.holds());
    holder.release();
}

TEST_F(DatabaseTableTest, CommitOrRollbackOutsideATransactionStops) {
    // The abort happens in a child, so the second check starts from depth 0 just as the first
    // does.
    EXPECT_EXIT(DatabaseTable::commit_transaction(), testing::KilledBySignal(SIGABRT), "in_transaction > 0");
    EXPECT_EXIT(DatabaseTable::rollback_transaction(), testing::KilledBySignal(SIGABRT), "in_transaction > 0");
}

// ---- Errors ----

TEST(DatabaseErrorMapping, ResultCodesMapToDomainCodes) {
    struct Case {
        int res;
        DatabaseError::Code code;
    };
    // The cases go through without a catalogue being opened by this test, so the mapping must not
    // depend on a live connection. An example of the extended codes: SQLITE_IOERR_READ is 10 + 256
    // = 266. Its low byte is SQLITE_IOERR, which gives BACKING, yet 266 itself gives ERROR.
    const Case cases[] = {
        {SQLITE_ABORT, DatabaseError::ABORT},
        {SQLITE_LOCKED, DatabaseError::ABORT},
        {SQLITE_INTERRUPT, DatabaseError::ABORT},
        {SQLITE_PERM, DatabaseError::BACKING},
        {SQLITE_BUSY, DatabaseError::BACKING},
        {SQLITE_READONLY, DatabaseError::BACKING},
        {SQLITE_IOERR, DatabaseError::BACKING},
        {SQLITE_CORRUPT, DatabaseError::BACKING},
        {SQLITE_CANTOPEN, DatabaseError::BACKING},
        {SQLITE_NOLFS, DatabaseError::BACKING},
        {SQLITE_AUTH, DatabaseError::BACKING},
        {SQLITE_FORMAT, DatabaseError::BACKING},
        {SQLITE_NOTADB, DatabaseError::BACKING},
        {SQLITE_NOMEM, DatabaseError::MEMORY},
        {SQLITE_FULL, DatabaseError::LIMITS},
        {SQLITE_EMPTY, DatabaseError::LIMITS},
        {SQLITE_TOOBIG, DatabaseError::LIMITS},
        {SQLITE_CONSTRAINT, DatabaseError::LIMITS},
        {SQLITE_RANGE, DatabaseError::LIMITS},
        {SQLITE_SCHEMA, DatabaseError::TYPESPEC},
        {SQLITE_MISMATCH, DatabaseError::TYPESPEC},
        {SQLITE_ERROR, DatabaseError::ERROR},
        {SQLITE_INTERNAL, DatabaseError::ERROR},
        {SQLITE_NOTFOUND, DatabaseError::ERROR},
        {SQLITE_PROTOCOL, DatabaseError::ERROR},
        {SQLITE_MISUSE, DatabaseError::ERROR},
        // Extended codes are not folded into their primary code.
        {SQLITE_IOERR_READ, DatabaseError::ERROR},
        {SQLITE_CONSTRAINT_UNIQUE, DatabaseError::ERROR},
    };
    for (const Case &c : cases) {
        try {
            // Expected to throw for each code in the table. ADD_FAILURE, unlike FAIL, lets the
            // loop go on, so one wrong mapping does not hide the others.
            DatabaseTable::throw_error("op", c.res);
            ADD_FAILURE() << "no error for " << c.res;
        } catch (const DatabaseError &err) {
            EXPECT_EQ(err.code(), c.code) << "result " << c.res;
            EXPECT_EQ(err.domain(), g_quark_from_string("database-error-quark"));
            EXPECT_TRUE(g_str_has_prefix(err.what().c_str(), ("(op) [" + std::to_string(c.res) + "] - ").c_str()))
                << err.what();
        }
    }
    // These three are the success answers of SQLite calls and of step, so a result may be passed
    // to throw_error without sorting them out first.
    for (int res : {SQLITE_OK, SQLITE_ROW, SQLITE_DONE})
        EXPECT_NO_THROW(DatabaseTable::throw_error("op", res)) << res;
}

TEST_F(DatabaseTableTest, ErrorMessageCarriesSQLiteText) {
    try {
        DatabaseTable::throw_error("Scratch.add", SQLITE_CONSTRAINT);
        FAIL();
    } catch (const DatabaseError &err) {
        EXPECT_TRUE(g_str_has_prefix(err.what().c_str(), "(Scratch.add) [19] - ")) << err.what();
    }
}

TEST_F(DatabaseTableTest, FatalLogsAtTheErrorLevelAndEnds) {
    // The number comes from the argument (13 is SQLITE_FULL) but the text comes from the
    // connection, whose last call succeeded; hence "not an error" beside a failing code. The
    // signal is the trap GLib raises after logging at the error level.
    EXPECT_EXIT(DatabaseTable::fatal("add_photo", SQLITE_FULL), testing::KilledBySignal(SIGTRAP),
                "DatabaseTable:[0-9]+: add_photo: \\[13\\] not an error");
}

TEST_F(DatabaseTableTest, WarningLogsAndReturns) {
    orvtest::LogCapture capture;
    DatabaseTable::warning("checkpoint", SQLITE_BUSY);
    // Checked in two pieces because a source line number stands between them, and it moves with
    // edits.
    EXPECT_TRUE(capture.contains("DatabaseTable:", G_LOG_LEVEL_WARNING));
    EXPECT_TRUE(capture.contains(": checkpoint: [5] not an error", G_LOG_LEVEL_WARNING)) << capture.dump();
}

// ---- Schema probes ----

TEST_F(DatabaseTableTest, SchemaProbes) {
    EXPECT_TRUE(DatabaseTable::has_table("Scratch"));
    EXPECT_FALSE(DatabaseTable::has_table("Nowhere"));
    EXPECT_TRUE(DatabaseTable::has_column("Scratch", "Title"));
    // SQLite itself ignores case in column names, so a false answer for "title" does not mean that
    // such a column could be added beside "Title".
    EXPECT_FALSE(DatabaseTable::has_column("Scratch", "title")) << "column names are compared case-sensitively";
    EXPECT_FALSE(DatabaseTable::has_column("Nowhere", "n"));
}

TEST_F(DatabaseTableTest, EnsureColumnAddsOnlyWhatIsMissing) {
    orvtest::LogCapture capture;
    // A missing table counts as success: nothing is added and nothing logged. False is therefore
    // left to mean that an addition was tried and failed.
    EXPECT_TRUE(DatabaseTable::ensure_column("Nowhere", "x", "INTEGER", "upgrading Nowhere"));
    EXPECT_TRUE(capture.lines().empty()) << capture.dump();

    EXPECT_TRUE(DatabaseTable::ensure_column("Scratch", "n", "INTEGER", "upgrading n"));
    EXPECT_FALSE(capture.contains("upgrading n"));

    // Inserted before the column exists, to show that older rows read the declared default once it
    // is added.
    exec("INSERT INTO Scratch (n) VALUES (1)");
    EXPECT_TRUE(DatabaseTable::ensure_column("Scratch", "flags", "INTEGER DEFAULT 7", "adding flags"));
    EXPECT_TRUE(capture.contains("adding flags", G_LOG_LEVEL_MESSAGE));
    EXPECT_EQ(query("SELECT flags FROM Scratch"), "7");
}

TEST_F(DatabaseTableTest, FailingAddColumnIsCriticalAndFalse) {
    orvtest::LogCapture capture;
    // Unlike ensure_column, this does not probe first. The duplicate reaches SQLite, which answers
    // 1, and the failure is logged and returned, not thrown.
    EXPECT_FALSE(DatabaseTable::add_column("Scratch", "n", "INTEGER"));
    EXPECT_TRUE(
        capture.contains("Unable to add column Scratch n INTEGER: (1) duplicate column name: n", G_LOG_LEVEL_CRITICAL))
        << capture.dump();
}

// ---- Kept statements ----

// A statement given back is reset and its bindings cleared, so the next prepare
// of its text gets it with nothing bound and no lock held; two holders of one
// text at once each get their own; closing the connection finalizes the kept
// ones (the write-ahead log goes with the last connection), and one still held
// then is finalized when given back, never handed to the next connection.
TEST_F(DatabaseTableTest, StatementsAreKeptPerTextWithoutBindingsOrLocksAndCloseWithTheConnection) {
    exec("INSERT INTO Scratch (id, n, t) VALUES (5, 1, 'a')");
    exec("INSERT INTO Scratch (id, n, t) VALUES (6, 2, 'b')");
    const std::string text = "SELECT n FROM Scratch WHERE id=?";
    sqlite3_stmt *first = nullptr;
    {
        // The end of this block gives the statement back while it still stands on a row with a
        // value bound, which is the state that has to be wiped before the next use.
        SqliteStatement stmt = DatabaseTable::prepare(text);
        stmt.bind_int64(1, 5);
        ASSERT_EQ(stmt.step(), SQLITE_ROW) << "left standing on its row";
        first = stmt.get();
    }
    // No reader holds a snapshot: the whole log can be copied back.
    EXPECT_TRUE(DatabaseTable::checkpoint());
    {
        // The same address shows that the statement was reused and not compiled again. While
        // `again` is alive that one is taken, so the next prepare of the text has to produce
        // another.
        SqliteStatement again = DatabaseTable::prepare(text);
        EXPECT_EQ(again.get(), first);
        EXPECT_EQ(again.step(), SQLITE_DONE) << "the id is unbound, so NULL";
        SqliteStatement other = DatabaseTable::prepare(text);
        EXPECT_NE(other.get(), first);
        other.bind_int64(1, 6);
        ASSERT_EQ(other.step(), SQLITE_ROW);
        EXPECT_EQ(other.column_int(0), 2);
    }

    // Held across terminate() on purpose. The -wal file serves as the witness, since SQLite
    // removes it when the last connection to the database closes.
    SqliteStatement held = DatabaseTable::prepare(text);
    DatabaseTable::terminate();
    EXPECT_TRUE(g_file_test((path_ + "-wal").c_str(), G_FILE_TEST_EXISTS)) << "a held statement keeps it open";
    held.finalize();
    EXPECT_FALSE(g_file_test((path_ + "-wal").c_str(), G_FILE_TEST_EXISTS)) << "closed once given back";

    DatabaseTable::init(path_.c_str());
    SqliteStatement fresh = DatabaseTable::prepare(text);
    // Shows that the new statement belongs to the new connection; one kept from before would still
    // point to the closed one.
    EXPECT_EQ(sqlite3_db_handle(fresh.get()), DatabaseTable::db);
    fresh.bind_int64(1, 5);
    ASSERT_EQ(fresh.step(), SQLITE_ROW);
    EXPECT_EQ(fresh.column_int(0), 1);
    // Given back before terminate(), or it would keep the old connection and its log alive as
    // `held` did above.
    fresh.finalize();
    DatabaseTable::terminate();
    EXPECT_FALSE(g_file_test((path_ + "-wal").c_str(), G_FILE_TEST_EXISTS)) << "kept statements closed with it";
    DatabaseTable::init(path_.c_str());
}

// A caller that handles a failed preparation itself gets SQLite's answer and an
// empty statement, the program goes on; a text that compiles is the same kept
// statement that prepare hands out.
TEST_F(DatabaseTableTest, TriedPreparationsAnswerTheirErrorAndShareTheKeptStatements) {
    // Set to the opposite of the expected answer, so that the check proves try_prepare wrote it.
    int res = SQLITE_OK;
    SqliteStatement broken = DatabaseTable::try_prepare("SELECT nothing FROM NoSuchTable", res);
    EXPECT_EQ(res, SQLITE_ERROR);
    EXPECT_EQ(broken.get(), nullptr);
    res = SQLITE_ERROR;
    DatabaseTable::try_prepare("SELECT nothing FROM NoSuchTable", res);
    EXPECT_EQ(res, SQLITE_ERROR) << "a failure is never kept";

    exec("INSERT INTO Scratch (id, n, t) VALUES (7, 3, 'c')");
    const std::string text = "SELECT n FROM Scratch WHERE id=?";
    sqlite3_stmt *tried = nullptr;
    {
        SqliteStatement stmt = DatabaseTable::try_prepare(text, res);
        ASSERT_EQ(res, SQLITE_OK);
        stmt.bind_int64(1, 7);
        ASSERT_EQ(stmt.step(), SQLITE_ROW);
        EXPECT_EQ(stmt.column_int(0), 3);
        tried = stmt.get();
    }
    // Prepared after the tried one was given back, so it gets that same statement. It is kept
    // through the last check, which is why the second try has to get one of its own.
    SqliteStatement prepared = DatabaseTable::prepare(text);
    EXPECT_EQ(prepared.get(), tried);
    EXPECT_EQ(prepared.step(), SQLITE_DONE) << "given back without its binding";
    res = SQLITE_ERROR;
    SqliteStatement second = DatabaseTable::try_prepare(text, res);
    EXPECT_EQ(res, SQLITE_OK);
    EXPECT_NE(second.get(), tried) << "one holder at a time";
}

// ---- Rows by id ----

// Threads reading the catalogue at once do not wait on each other's allocations:
// SQLite keeps no memory statistics, which it would update under one lock of the
// whole process.
TEST_F(DatabaseTableTest, SQLiteKeepsNoMemoryStatistics) {
    // Makes SQLite allocate in earnest: 200 rows, each with a title of 200 hex digits. Zeros after
    // that cannot come from an idle library.
    exec("WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s WHERE x < 200) INSERT INTO Scratch "
         "(n, Title) SELECT x, hex(randomblob(100)) FROM s");
    EXPECT_EQ(scratch_count(), "200");
    // With statistics off SQLite reports 0 however much is in use. The setting applies to the
    // whole process and can be changed only before the library is initialised, so it must come
    // before the first connection.
    EXPECT_EQ(sqlite3_memory_used(), 0);
    EXPECT_EQ(sqlite3_memory_highwater(0), 0);
}

TEST_F(DatabaseTableTest, RowsById) {
    ScratchTable table;
    EXPECT_EQ(table.get_row_count(), 0);
    exec("INSERT INTO Scratch (id, n, t) VALUES (5, 1, 'a')");
    exec("INSERT INTO Scratch (id, n, t) VALUES (6, 2, 'b')");
    EXPECT_EQ(table.get_row_count(), 2);
    EXPECT_TRUE(table.exists_by_id(5));
    EXPECT_FALSE(table.exists_by_id(7));

    SqliteStatement stmt;
    // On success the statement already stands on the row, so the columns are read without another
    // step. It stays there during the updates below; within one connection an open read does not
    // block a write.
    ASSERT_TRUE(table.select_by_id(6, "n, t", &stmt));
    EXPECT_EQ(stmt.column_int(0), 2);
    EXPECT_EQ(stmt.column_string(1), "b");
    // A null statement pointer is accepted here, for a caller that wants just the answer whether
    // the row is there.
    EXPECT_FALSE(table.select_by_id(7, "n", nullptr));

    // 2 to the 40th is 1099511627776, whose low 32 bits are all zero; a value cut to int on the
    // way would be stored as 0.
    EXPECT_TRUE(table.update_int64_by_id(5, "n", int64_t(1) << 40));
    EXPECT_TRUE(table.update_int_by_id(6, "n", -3));
    EXPECT_TRUE(table.update_text_by_id(5, "t", "line\nbreak"));
    EXPECT_EQ(query("SELECT n FROM Scratch WHERE id=5"), "1099511627776");
    EXPECT_EQ(query("SELECT n FROM Scratch WHERE id=6"), "-3");
    EXPECT_EQ(query("SELECT t FROM Scratch WHERE id=5"), "line\nbreak");

    table.delete_by_id(5);
    EXPECT_FALSE(table.exists_by_id(5));
}

TEST_F(DatabaseTableTest, MissingRowsAreNoError) {
    ScratchTable table;
    exec("INSERT INTO Scratch (id, n, t) VALUES (1, 1, 'a')");
    // A DELETE or UPDATE that matches no row is a success to SQLite. A caller that must know
    // whether the row was there has to ask with exists_by_id.
    EXPECT_NO_THROW(table.delete_by_id(42));
    EXPECT_NO_THROW(table.update_int64_by_id_2(42, "n", 9));
    EXPECT_NO_THROW(table.update_int_by_id_2(42, "n", 9));
    EXPECT_NO_THROW(table.update_text_by_id_2(42, "t", "z"));
    EXPECT_EQ(query("SELECT n || t FROM Scratch"), "1a");
}

TEST_F(DatabaseTableTest, RaisingUpdatersNameTableAndColumn) {
    ScratchTable table;
    exec("INSERT INTO Scratch (id, t) VALUES (1, 'a'), (2, 'b')");
    try {
        // Row 1 already holds 'a', so the UNIQUE on t refuses it with 19.
        table.update_text_by_id_2(2, "t", "a");
        FAIL();
    } catch (const DatabaseError &err) {
        EXPECT_EQ(err.code(), DatabaseError::LIMITS);
        EXPECT_TRUE(g_str_has_prefix(err.what().c_str(), "(DatabaseTable.update_text_by_id_2 Scratch.t) [19] - "))
            << err.what();
    }
    // The trigger gives a delete that fails on demand: RAISE(ABORT) yields 19 as well, with 'kept'
    // as the message.
    exec("CREATE TRIGGER NoDelete BEFORE DELETE ON Scratch BEGIN SELECT RAISE(ABORT, 'kept'); END");
    try {
        table.delete_by_id(1);
        FAIL();
    } catch (const DatabaseError &err) {
        EXPECT_EQ(err.what(), "(Scratch.remove) [19] - kept");
    }
}

TEST_F(DatabaseTableTest, FatalUpdaterEndsTheProgram) {
    ScratchTable table;
    exec("INSERT INTO Scratch (id, t) VALUES (1, 'a'), (2, 'b')");
    // The same clash as in the test before, but through the updater without the _2 suffix: that
    // one ends the program where the other throws a DatabaseError.
    EXPECT_EXIT(table.update_text_by_id(2, "t", "a"), testing::KilledBySignal(SIGTRAP),
                "execute_update_by_id: \\[19\\] UNIQUE constraint failed: Scratch.t");
}

TEST_F(DatabaseTableTest, NullTextIsRefused) {
    ScratchTable table;
    exec("INSERT INTO Scratch (id, t) VALUES (1, 'a')");
    orvtest::LogCapture capture;
    // Both updaters refuse null before any SQL runs: one critical message per call, hence 2, and
    // the stored text stays. The raising variant does not throw here, so a caller cannot learn of
    // the refusal from an exception.
    EXPECT_FALSE(table.update_text_by_id(1, "t", nullptr));
    table.update_text_by_id_2(1, "t", nullptr);
    EXPECT_EQ(capture.count("text != NULL", G_LOG_LEVEL_CRITICAL), 2u) << capture.dump();
    EXPECT_EQ(query("SELECT t FROM Scratch"), "a");
}

TEST_F(DatabaseTableTest, BadSqlIsAnInternalError) {
    // prepare treats SQL that does not compile as a programming error and aborts. A caller whose
    // SQL may fail to compile goes through try_prepare.
    EXPECT_EXIT(DatabaseTable::prepare("SELEKT 1"), testing::KilledBySignal(SIGABRT), "res == Sqlite.OK");
}

// ---- Checkpoint ----

TEST(DatabaseCheckpoint, WithoutAConnectionIsFalseAndSilent) {
    orvtest::LogCapture capture;
    // Relies on earlier tests having closed their catalogue, as this one opens none.
    EXPECT_FALSE(DatabaseTable::checkpoint());
    EXPECT_TRUE(capture.lines().empty()) << capture.dump();
}

TEST_F(DatabaseTableTest, CheckpointEmptiesTheLog) {
    EXPECT_EQ(query("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(query("PRAGMA synchronous"), "1") << "NORMAL";
    exec("INSERT INTO Scratch (n) VALUES (1)");
    EXPECT_GT(orvtest::read_file(path_ + "-wal").size(), 0u);
    EXPECT_TRUE(DatabaseTable::checkpoint());
    // An empty log means that it was truncated as well as copied; a checkpoint that just copies
    // the pages leaves the file at its size.
    EXPECT_EQ(orvtest::read_file(path_ + "-wal").size(), 0u);
}

TEST_F(DatabaseTableTest, CheckpointBlockedByAReaderIsNoSuccess) {
    exec("INSERT INTO Scratch (n) VALUES (1)");
    SecondConnection reader(path_);
    ASSERT_EQ(reader.exec("BEGIN"), SQLITE_OK);
    ASSERT_EQ(reader.query("SELECT COUNT(*) FROM Scratch"), "1"); // holds its snapshot
    // Written after the reader took its snapshot. The reader still needs the older state, so the
    // log cannot be emptied and the checkpoint ends with 5, SQLITE_BUSY.
    exec("INSERT INTO Scratch (n) VALUES (2)");

    orvtest::LogCapture capture;
    EXPECT_FALSE(DatabaseTable::checkpoint());
    EXPECT_TRUE(capture.contains("Unable to checkpoint database: 5", G_LOG_LEVEL_WARNING)) << capture.dump();

    reader.exec("COMMIT");
    EXPECT_TRUE(DatabaseTable::checkpoint());
}

TEST_F(DatabaseTableTest, BackgroundCheckpointsCopyTheLogOutsideTheCommits) {
    // Measures the main file and not the log. Under write-ahead logging it grows when a checkpoint
    // copies pages into it, not when a transaction commits.
    auto file_size = [&] {
        GStatBuf st;
        return g_stat(path_.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
    };
    EXPECT_EQ(query("PRAGMA wal_autocheckpoint"), "1000");
    // Empties the log first, so that growth beyond `before` comes from the inserts below.
    ASSERT_TRUE(DatabaseTable::checkpoint());
    const int64_t before = file_size();
    {
        std::shared_ptr<void> holder = DatabaseTable::checkpoint_in_background();
        ASSERT_TRUE(holder);
        std::shared_ptr<void> overlapping = DatabaseTable::checkpoint_in_background();
        ASSERT_TRUE(overlapping);
        // The commits no longer checkpoint by themselves...
        EXPECT_EQ(query("PRAGMA wal_autocheckpoint"), "0");
        // Each round is a commit of 500 rows with titles of 2000 characters, together about 6 MB
        // or some 1500 pages of 4 KiB. The growth awaited below, 4000 * 1024 bytes, is exactly
        // 1000 such pages, so a few copied pages do not satisfy it.
        for (int i = 0; i < 6; i++)
            exec("WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s WHERE x < 500) INSERT INTO Scratch "
                 "(n, Title) SELECT x, hex(randomblob(1000)) FROM s");
        // ...but once the log has grown past the 1000 pages, another thread copies
        // it into the file.
        EXPECT_TRUE(orvtest::pump_until([&] { return file_size() > before + 4000 * 1024; }, std::chrono::seconds(60)))
            << file_size();
        // One of two holders goes, and the setting must stay at 0 until the other is gone too.
        overlapping.reset();
        EXPECT_EQ(query("PRAGMA wal_autocheckpoint"), "0");
    }
    // The last holder gone, the commits checkpoint again.
    EXPECT_EQ(query("PRAGMA wal_autocheckpoint"), "1000");
    EXPECT_EQ(scratch_count(), "3000");
}

TEST_F(DatabaseTableTest, OwnChangesTellWhetherAnythingButTheThreadsStatementsChangedARow) {
    exec("INSERT INTO Scratch (id, n) VALUES (1, 0), (2, 0)");
    // Goes through DatabaseTable::prepare, whose statements are the ones counted as the thread's
    // own. The fixture's exec calls SQLite directly.
    auto update = [](const char *sql) {
        SqliteStatement stmt = DatabaseTable::prepare(sql);
        stmt.step_or_throw("update");
    };
    // `meanwhile` runs between the two updates that change a row. `own` is 2 in each case: one for
    // n = 3, one for n = 7, none for the missing id 99. In the trigger case the update to 7 also
    // inserts a row, so three rows change against two own ones, and alone() is false.
    struct Case {
        const char *what;
        std::function<void()> meanwhile;
        int64_t own;
        bool alone;
    };
    const std::vector<Case> cases = {
        {"only the thread's statements", [] {}, 2, true},
        {"a trigger's change",
         [] {
             exec("CREATE TRIGGER copy AFTER UPDATE ON Scratch WHEN NEW.n = 7 BEGIN INSERT INTO Scratch (n) VALUES "
                  "(-1); END;");
         },
         2, false},
        {"another thread's statement",
         [] {
             std::thread other([] { exec("UPDATE Scratch SET n = n + 1 WHERE id = 2"); });
             other.join();
         },
         2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what an earlier case left. Otherwise the trigger would fire in the last case
        // too, and alone() would be false for the wrong reason.
        exec("DROP TRIGGER IF EXISTS copy");
        OwnChanges changes;
        update("UPDATE Scratch SET n = 3 WHERE id = 1");
        c.meanwhile();
        // A read leaves the count as it is.
        EXPECT_EQ(query("SELECT COUNT(*) FROM Scratch WHERE id = 1"), "1");
        update("UPDATE Scratch SET n = 7 WHERE id = 1");
        // A statement that changes no row.
        update("UPDATE Scratch SET n = 0 WHERE id = 99");
        EXPECT_EQ(changes.own(), c.own);
        EXPECT_EQ(changes.alone(), c.alone);
        // total() is SQLite's running count since the connection was opened, not the count since
        // `changes` was made.
        EXPECT_EQ(changes.total(), sqlite3_total_changes64(DatabaseTable::db));
    }
}

TEST_F(DatabaseTableTest, AHeldPageCacheIsGivenBackWhenTheLastHolderGoes) {
    // The connection's own size in either unit: -KiB, or pages (4 KiB here).
    EXPECT_EQ(query("PRAGMA page_size"), "4096");
    // Both sizes are below the 16384 KiB asked for, as 300 pages are 1200 KiB, so the hold takes
    // effect. The old value must come back in the unit it was set in.
    for (const char *own : {"-2000", "300"}) {
        SCOPED_TRACE(own);
        exec(std::string("PRAGMA cache_size=") + own);
        {
            std::shared_ptr<void> holder = DatabaseTable::hold_page_cache(16384);
            ASSERT_TRUE(holder);
            EXPECT_EQ(query("PRAGMA cache_size"), "-16384");
            // A smaller overlapping hold does not shrink the cache, and the larger size outlives
            // the holder that asked for it. It goes back when the last handle is dropped.
            std::shared_ptr<void> overlapping = DatabaseTable::hold_page_cache(8192);
            ASSERT_TRUE(overlapping);
            holder.reset();
            EXPECT_EQ(query("PRAGMA cache_size"), "-16384");
        }
        EXPECT_EQ(query("PRAGMA cache_size"), own);
    }
    // A cache as large already is left as it is: 5000 pages are 20000 KiB.
    exec("PRAGMA cache_size=5000");
    // With nothing to raise the handle is empty, which callers must take as a normal answer and
    // not as a failure.
    EXPECT_FALSE(DatabaseTable::hold_page_cache(16384));
    EXPECT_EQ(query("PRAGMA cache_size"), "5000");
}

TEST(DatabaseCheckpoint, NoBackgroundCheckpointsWithoutACatalogueFile) {
    EXPECT_FALSE(DatabaseTable::checkpoint_in_background());
    // A database in memory has no file that a second connection could open to do the copying, so
    // here too the handle is empty.
    DatabaseTable::init(":memory:");
    EXPECT_FALSE(DatabaseTable::checkpoint_in_background());
    // This test has no fixture to close the connection, and later tests without a fixture count on
    // finding none open.
    DatabaseTable::terminate();
}

} // namespace
