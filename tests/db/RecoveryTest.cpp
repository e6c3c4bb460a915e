#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "AppWindow.h"
#include "CatalogueTestSupport.h"
#include "db/DatabaseTable.h"

using dbtest::SecondConnection;

namespace {

bool exists(const std::string &path) {
    return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

// A real catalogue file holding one marker row, written by a connection of our own.
void make_catalogue(const std::string &path, const std::string &marker) {
    SecondConnection db(path);
    ASSERT_EQ(db.exec("CREATE TABLE Marker (t TEXT)"), SQLITE_OK);
    ASSERT_EQ(db.exec("INSERT INTO Marker VALUES ('" + marker + "')"), SQLITE_OK);
}

std::string marker_of_open_catalogue() {
    sqlite3_stmt *stmt = nullptr;
    std::string result;
    if (sqlite3_prepare_v2(DatabaseTable::db, "SELECT t FROM Marker", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        result = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return result;
}

class RecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = orvtest::make_temp_dir("data");
        path_ = dir_ + "/photo.db";
    }
    void TearDown() override { DatabaseTable::terminate(); }
    std::string dir_;
    std::string path_;
};

TEST_F(RecoveryTest, TextFileWithoutBackupBecomesAnEmptyCatalogue) {
    orvtest::write_file(path_, "this is not a database, it is a note\n");
    orvtest::LogCapture capture;
    DatabaseTable::init(path_.c_str());

    EXPECT_EQ(orvtest::read_file(path_ + ".corrupt"), "this is not a database, it is a note\n");
    ASSERT_NE(DatabaseTable::db, nullptr);
    EXPECT_EQ(sqlite3_exec(DatabaseTable::db, "CREATE TABLE T (x)", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(capture.count("", G_LOG_LEVEL_WARNING), 1u) << capture.dump();
    EXPECT_TRUE(capture.contains("Unable to restore " + path_ + " from " + path_ + ".bak: ", G_LOG_LEVEL_WARNING))
        << capture.dump();
}

TEST_F(RecoveryTest, TextFileIsReplacedByItsBackup) {
    make_catalogue(path_ + ".bak", "from the backup");
    orvtest::write_file(path_, "garbage");
    orvtest::LogCapture capture;
    DatabaseTable::init(path_.c_str());

    EXPECT_EQ(marker_of_open_catalogue(), "from the backup");
    EXPECT_EQ(orvtest::read_file(path_ + ".corrupt"), "garbage");
    EXPECT_TRUE(exists(path_ + ".bak")) << "the backup itself stays";
    EXPECT_FALSE(exists(path_ + ".tmp"));
    EXPECT_EQ(capture.count("", G_LOG_LEVEL_WARNING), 0u) << capture.dump();
}

TEST_F(RecoveryTest, CompanionsAreKeptBesideTheKeepsake) {
    make_catalogue(path_ + ".bak", "restored");
    orvtest::write_file(path_, "garbage");
    orvtest::write_file(path_ + "-wal", "old log");
    orvtest::write_file(path_ + "-shm", "old index");
    DatabaseTable::init(path_.c_str());

    EXPECT_EQ(orvtest::read_file(path_ + ".corrupt-wal"), "old log");
    EXPECT_TRUE(exists(path_ + ".corrupt-shm"));
    // The restored copy never meets the damaged file's log.
    EXPECT_EQ(marker_of_open_catalogue(), "restored");
}

TEST_F(RecoveryTest, TheLogOfADamagedCatalogueIsKeptWhole) {
    // A catalogue whose latest commit is still in its write-ahead log (which does
    // not hold page 1), and whose main file then got a damaged header.
    {
        SecondConnection db(path_);
        ASSERT_EQ(db.exec("PRAGMA journal_mode=WAL"), SQLITE_OK);
        ASSERT_EQ(db.exec("CREATE TABLE Marker (t TEXT)"), SQLITE_OK);
        ASSERT_EQ(db.exec("PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
        ASSERT_EQ(db.exec("INSERT INTO Marker VALUES ('latest')"), SQLITE_OK);
        sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    std::string main_file = orvtest::read_file(path_);
    const std::string log = orvtest::read_file(path_ + "-wal");
    ASSERT_GT(log.size(), 0u);
    main_file.replace(0, 16, "damaged header!!");
    orvtest::write_file(path_, main_file);

    DatabaseTable::init(path_.c_str());

    EXPECT_TRUE(orvtest::read_file(path_ + ".corrupt") == main_file);
    EXPECT_TRUE(orvtest::read_file(path_ + ".corrupt-wal") == log)
        << "the log with the latest commit is kept as it was";
}

TEST_F(RecoveryTest, ASecondRecoveryKeepsTheFirstKeepsake) {
    orvtest::write_file(path_, "first damage");
    orvtest::write_file(path_ + "-wal", "first log");
    DatabaseTable::init(path_.c_str());
    DatabaseTable::terminate();

    orvtest::write_file(path_, "second damage");
    g_remove((path_ + "-wal").c_str());
    g_remove((path_ + "-shm").c_str());
    orvtest::write_file(path_ + "-wal", "second log");
    DatabaseTable::init(path_.c_str());
    DatabaseTable::terminate();

    orvtest::write_file(path_, "third damage");
    DatabaseTable::init(path_.c_str());

    EXPECT_EQ(orvtest::read_file(path_ + ".corrupt"), "first damage");
    EXPECT_EQ(orvtest::read_file(path_ + ".corrupt-wal"), "first log");
    EXPECT_EQ(orvtest::read_file(path_ + ".corrupt.1"), "second damage");
    EXPECT_EQ(orvtest::read_file(path_ + ".corrupt.1-wal"), "second log");
    EXPECT_EQ(orvtest::read_file(path_ + ".corrupt.2"), "third damage");
}

TEST_F(RecoveryTest, ALockedHealthyCatalogueIsLeftAlone) {
    make_catalogue(path_, "library");
    const std::string path = path_;
    // Both connections live in the child: SQLite's lock bookkeeping must not be
    // carried across fork.
    orvtest::ChildResult child = dbtest::run_until_panic([&] {
        auto *holder = new SecondConnection(path);
        if (holder->exec("PRAGMA journal_mode=WAL") != SQLITE_OK ||
            holder->exec("PRAGMA locking_mode=EXCLUSIVE") != SQLITE_OK ||
            holder->exec("INSERT INTO Marker VALUES ('held')") != SQLITE_OK)
            _exit(3);
        DatabaseTable::init(path.c_str());
    });
    EXPECT_EQ(child.status, 1) << child.output;
    EXPECT_NE(child.output.find("AppWindow:"), std::string::npos) << child.output;
    EXPECT_NE(child.output.find("Unable to open/create photo database " + path_ + ": error code 5"), std::string::npos)
        << child.output;

    EXPECT_FALSE(exists(path_ + ".corrupt"));
    EXPECT_FALSE(exists(path_ + ".corrupt-wal"));
    EXPECT_TRUE(exists(path_ + "-wal")) << "the holder's log must not be deleted";
    SecondConnection after(path_);
    EXPECT_EQ(after.query("SELECT COUNT(*) FROM Marker"), "2") << "the held commit is still there";
}

TEST_F(RecoveryTest, MemoryCatalogueSkipsTheFileChecks) {
    orvtest::LogCapture capture;
    DatabaseTable::init(":memory:");
    ASSERT_NE(DatabaseTable::db, nullptr);
    EXPECT_EQ(sqlite3_exec(DatabaseTable::db, "CREATE TABLE T (x)", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_TRUE(capture.lines().empty()) << capture.dump();
}

TEST_F(RecoveryTest, ReopeningClosesThePreviousConnection) {
    make_catalogue(path_, "one");
    const std::string other = dir_ + "/other.db";
    make_catalogue(other, "two");
    DatabaseTable::init(path_.c_str());
    EXPECT_EQ(marker_of_open_catalogue(), "one");
    DatabaseTable::init(other.c_str());
    EXPECT_EQ(marker_of_open_catalogue(), "two");
}

TEST_F(RecoveryTest, ACatalogueThatCannotBeOpenedPanics) {
    // A folder where the file should be cannot be opened as a database.
    g_mkdir(path_.c_str(), 0700);
    // (The death test runs in a fresh process with a home of its own.)
    EXPECT_EXIT(DatabaseTable::init(path_.c_str()), testing::ExitedWithCode(1),
                "AppWindow:[0-9]+: Unable to open/create photo database /.*/photo.db: error code 14");
}

TEST_F(RecoveryTest, AReadOnlyCataloguePanics) {
    make_catalogue(path_, "read only");
    g_chmod(dir_.c_str(), 0755);
    g_chmod(path_.c_str(), 0444);
    g_chmod(orvtest::TempHome::current()->path().c_str(), 0711);
    const std::string path = path_;
    orvtest::ChildResult child = dbtest::run_until_panic([&] { DatabaseTable::init(path.c_str()); }, true);
    EXPECT_EQ(child.status, 1) << child.output;
    EXPECT_NE(child.output.find("Unable to write to photo database file:\n " + path_), std::string::npos)
        << child.output;
}

TEST(AppWindowPanic, LogsTheMessageAndEnds) {
    EXPECT_EXIT(AppWindow::panic("the disk went away"), testing::ExitedWithCode(1),
                "AppWindow:[0-9]+: the disk went away");
}

TEST(AppWindowPanic, DatabaseErrorNamesTheLibrary) {
    const DatabaseError err(DatabaseError::BACKING, "(commit_transaction) [5] - database is locked");
    EXPECT_EXIT(AppWindow::database_error(err), testing::ExitedWithCode(1),
                "A fatal error occurred when accessing Orvantello's library.  Orvantello cannot continue.\n\n"
                "\\(commit_transaction\\) \\[5\\] - database is locked");
}

} // namespace
