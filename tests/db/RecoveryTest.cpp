/*
 * Drives the opening of a catalogue through damaged, empty, locked, in-memory and unopenable
 * files, and checks what is left on disk, what is logged and which message waits for the user. The
 * fixture tests work on photo.db in a temporary folder, where the suffixes carry the state: .bak
 * is the backup, .corrupt the file set aside, .damaged the mark left by a load that met damage.
 * DatabaseTable holds one static connection, so a test that plays several starts closes it before
 * it rewrites the files. A second fixture builds real photo catalogues and breaks chosen pages, so
 * that the damage shows either at the open or only at the load.
 */
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "AppWindow.h"
#include "CatalogueTestSupport.h"
#include "db/DatabaseTable.h"
#include "db/PhotoTable.h"
#include "photos/PhotoFileFormat.h"

using dbtest::SecondConnection;

namespace {

// Tests for existence alone, so a folder counts as well as a file, and an empty file as well as a
// full one.
bool exists(const std::string &path) {
    return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

// A real catalogue file holding one marker row, written by a connection of our own.
void make_catalogue(const std::string &path, const std::string &marker) {
    // The connection is a local, gone before a caller opens the same path through DatabaseTable. A
    // failed ASSERT leaves just this helper; the calling test goes on and fails at its own marker
    // check.
    SecondConnection db(path);
    ASSERT_EQ(db.exec("CREATE TABLE Marker (t TEXT)"), SQLITE_OK);
    // The marker is spliced into the SQL text, so it must not contain a single quote.
    ASSERT_EQ(db.exec("INSERT INTO Marker VALUES ('" + marker + "')"), SQLITE_OK);
}

// Reads the first marker through the shared connection that init left. A missing table and an
// empty one both give an empty string, so a comparison with a marker then fails as an ordinary
// expectation.
std::string marker_of_open_catalogue() {
    sqlite3_stmt *stmt = nullptr;
    std::string result;
    if (sqlite3_prepare_v2(DatabaseTable::db, "SELECT t FROM Marker", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        result = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    // sqlite3_finalize accepts a null statement, so a failed prepare can take this path too.
    sqlite3_finalize(stmt);
    return result;
}

// Gives each test a new folder and a catalogue path in it. Nothing is opened here, because a test
// must first lay out the files that init is to find.
class RecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = orvtest::make_temp_dir("data");
        path_ = dir_ + "/photo.db";
    }
    // The connection is static and would otherwise reach into the next test. This also runs after
    // tests whose init took place in another process, so it must cope with nothing being open.
    void TearDown() override { DatabaseTable::terminate(); }
    std::string dir_;
    std::string path_;
};

// Without a backup the damaged file is kept byte for byte under .corrupt, and init still ends with
// a connection that can be used.
TEST_F(RecoveryTest, TextFileWithoutBackupBecomesAnEmptyCatalogue) {
    // SQLite does not look at the content when it opens a file; text like this is refused once the
    // header is first read.
    orvtest::write_file(path_, "this is not a database, it is a note\n");
    orvtest::LogCapture capture;
    DatabaseTable::init(path_.c_str());

    EXPECT_EQ(orvtest::read_file(path_ + ".corrupt"), "this is not a database, it is a note\n");
    ASSERT_NE(DatabaseTable::db, nullptr);
    // A write shows that the new catalogue can be changed, not just opened.
    EXPECT_EQ(sqlite3_exec(DatabaseTable::db, "CREATE TABLE T (x)", nullptr, nullptr, nullptr), SQLITE_OK);
    // The failed restore, and what was done for the user.
    EXPECT_EQ(capture.count("", G_LOG_LEVEL_WARNING), 2u) << capture.dump();
    // The expected text stops after the colon, so the reason that follows it is left open.
    EXPECT_TRUE(capture.contains("Unable to restore " + path_ + " from " + path_ + ".bak: ", G_LOG_LEVEL_WARNING))
        << capture.dump();
    // Taking the message also clears it. It is kept in a variable here because the checks below
    // need the text more than once, and a second take must come back empty.
    const std::optional<std::string> message = DatabaseTable::take_recovery_message();
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, "The photo library was damaged and has been set aside as " + path_ +
                            ".corrupt. No usable backup was found, so an empty library was started.");
    EXPECT_TRUE(capture.contains(*message, G_LOG_LEVEL_WARNING)) << capture.dump();
    EXPECT_FALSE(DatabaseTable::take_recovery_message()) << "the message is handed out once";
}

// The backup's rows appear at the catalogue's own path while the .bak file stays where it is, so
// it is copied and not moved.
TEST_F(RecoveryTest, TextFileIsReplacedByItsBackup) {
    // The backup has to be a real database: ADamagedBackupIsNotRestored shows that a text file in
    // its place is turned down.
    make_catalogue(path_ + ".bak", "from the backup");
    orvtest::write_file(path_, "garbage");
    orvtest::LogCapture capture;
    DatabaseTable::init(path_.c_str());

    EXPECT_EQ(marker_of_open_catalogue(), "from the backup");
    EXPECT_EQ(orvtest::read_file(path_ + ".corrupt"), "garbage");
    EXPECT_TRUE(exists(path_ + ".bak")) << "the backup itself stays";
    EXPECT_FALSE(exists(path_ + ".tmp"));
    EXPECT_FALSE(exists(path_ + ".bak-wal")) << "checking the backup leaves nothing beside it";
    EXPECT_FALSE(exists(path_ + ".bak-shm"));
    // One warning, against two when no backup can be used: the "Unable to restore" line is missing
    // here.
    EXPECT_EQ(capture.count("", G_LOG_LEVEL_WARNING), 1u) << capture.dump();
    const std::optional<std::string> message = DatabaseTable::take_recovery_message();
    ASSERT_TRUE(message);
    // Just the start is compared, which leaves open how the backup is described after "backup of".
    // The log check below then needs the whole text, whatever it says.
    EXPECT_TRUE(g_str_has_prefix(message->c_str(), ("The photo library was damaged and has been set aside as " + path_ +
                                                    ".corrupt. The library was restored from its backup of ")
                                                       .c_str()))
        << *message;
    EXPECT_TRUE(capture.contains(*message, G_LOG_LEVEL_WARNING)) << capture.dump();
}

// Both files are unusable, so the outcome is that of a missing backup: an empty catalogue and a
// warning. The bad backup itself must stay unchanged.
TEST_F(RecoveryTest, ADamagedBackupIsNotRestored) {
    orvtest::write_file(path_ + ".bak", "a backup that is no database either");
    orvtest::write_file(path_, "garbage");
    orvtest::LogCapture capture;
    DatabaseTable::init(path_.c_str());

    EXPECT_EQ(orvtest::read_file(path_ + ".bak"), "a backup that is no database either");
    // sqlite_schema has a row for each table and index, so 0 means that the open catalogue holds
    // neither.
    EXPECT_EQ(dbtest::query("SELECT COUNT(*) FROM sqlite_schema"), "0") << "an empty catalogue was started";
    EXPECT_TRUE(capture.contains("Unable to restore " + path_ + " from " + path_ + ".bak: ", G_LOG_LEVEL_WARNING))
        << capture.dump();
    const std::optional<std::string> message = DatabaseTable::take_recovery_message();
    ASSERT_TRUE(message);
    EXPECT_NE(message->find("an empty library was started"), std::string::npos) << *message;
}

// SQLite finds a log by name, the catalogue's path plus "-wal". Left in place, the old log would
// lie beside the restored file as if it belonged to it. The suffix goes after .corrupt, giving
// photo.db.corrupt-wal, so that the keepsake and its log still pair up.
TEST_F(RecoveryTest, CompanionsAreKeptBesideTheKeepsake) {
    make_catalogue(path_ + ".bak", "restored");
    orvtest::write_file(path_, "garbage");
    orvtest::write_file(path_ + "-wal", "old log");
    orvtest::write_file(path_ + "-shm", "old index");
    DatabaseTable::init(path_.c_str());

    EXPECT_EQ(orvtest::read_file(path_ + ".corrupt-wal"), "old log");
    // Only existence is checked for the -shm file, as it is an index that SQLite can rebuild from
    // the log.
    EXPECT_TRUE(exists(path_ + ".corrupt-shm"));
    // The restored copy never meets the damaged file's log.
    EXPECT_EQ(marker_of_open_catalogue(), "restored");
}

TEST_F(RecoveryTest, TheLogOfADamagedCatalogueIsKeptWhole) {
    // A catalogue whose latest commit is still in its write-ahead log (which does
    // not hold page 1), and whose main file then got a damaged header.
    {
        // The inner block closes this connection before the files are read and rewritten below.
        SecondConnection db(path_);
        ASSERT_EQ(db.exec("PRAGMA journal_mode=WAL"), SQLITE_OK);
        ASSERT_EQ(db.exec("CREATE TABLE Marker (t TEXT)"), SQLITE_OK);
        // Moves the new table into the main file and empties the log, so that the INSERT is all
        // the log holds. Without this step the log would carry page 1 from the CREATE TABLE, and
        // SQLite would read the sound header from there instead of the damaged one.
        ASSERT_EQ(db.exec("PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
        ASSERT_EQ(db.exec("INSERT INTO Marker VALUES ('latest')"), SQLITE_OK);
        // Closing the last connection normally copies the log into the main file and deletes it.
        // This setting leaves the log behind, as a crash would.
        sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    std::string main_file = orvtest::read_file(path_);
    const std::string log = orvtest::read_file(path_ + "-wal");
    // Guards the set-up: with an empty log the comparison at the end would prove nothing.
    ASSERT_GT(log.size(), 0u);
    // The text has exactly 16 characters, the length of SQLite's header string, so the file keeps
    // its size and its other bytes.
    main_file.replace(0, 16, "damaged header!!");
    orvtest::write_file(path_, main_file);

    DatabaseTable::init(path_.c_str());

    // Comparing inside EXPECT_TRUE keeps the binary content of both files out of a failure
    // message.
    EXPECT_TRUE(orvtest::read_file(path_ + ".corrupt") == main_file);
    EXPECT_TRUE(orvtest::read_file(path_ + ".corrupt-wal") == log)
        << "the log with the latest commit is kept as it was";
}

// Three recoveries in a row give .corrupt, .corrupt.1 and .corrupt.2; an earlier keepsake is not
// overwritten. A companion's suffix follows the number, as in .corrupt.1-wal.
TEST_F(RecoveryTest, ASecondRecoveryKeepsTheFirstKeepsake) {
    orvtest::write_file(path_, "first damage");
    orvtest::write_file(path_ + "-wal", "first log");
    DatabaseTable::init(path_.c_str());
    DatabaseTable::terminate();

    orvtest::write_file(path_, "second damage");
    // Companions of the recovered catalogue may or may not be left after the close, so the results
    // are ignored. What matters is that the log written next is the one that the second recovery
    // finds.
    g_remove((path_ + "-wal").c_str());
    g_remove((path_ + "-shm").c_str());
    orvtest::write_file(path_ + "-wal", "second log");
    DatabaseTable::init(path_.c_str());
    DatabaseTable::terminate();

    // No log this time: the numbering has to go on from the main file alone.
    orvtest::write_file(path_, "third damage");
    DatabaseTable::init(path_.c_str());

    EXPECT_EQ(orvtest::read_file(path_ + ".corrupt"), "first damage");
    EXPECT_EQ(orvtest::read_file(path_ + ".corrupt-wal"), "first log");
    EXPECT_EQ(orvtest::read_file(path_ + ".corrupt.1"), "second damage");
    EXPECT_EQ(orvtest::read_file(path_ + ".corrupt.1-wal"), "second log");
    EXPECT_EQ(orvtest::read_file(path_ + ".corrupt.2"), "third damage");
}

TEST_F(RecoveryTest, ALockedHealthyCatalogueIsWaitedForAndLeftAlone) {
    // Written and closed before the child starts, so no SQLite connection is open across the fork.
    make_catalogue(path_, "library");
    const std::string path = path_;
    // Both connections live in the child: SQLite's lock bookkeeping must not be
    // carried across fork. The holder lets go once the open has told that it waits.
    orvtest::ChildResult child = orvtest::run_in_child([&] {
        orvtest::LogCapture capture;
        // Allocated with new because another thread has to end it while this one is still inside
        // init.
        auto *holder = new SecondConnection(path);
        // In exclusive locking mode a connection keeps its locks after the statement ends, so the
        // catalogue stays busy from this INSERT until the holder is deleted. Exit code 3 tells a
        // failed set-up from the 4 of a failed check.
        if (holder->exec("PRAGMA journal_mode=WAL") != SQLITE_OK ||
            holder->exec("PRAGMA locking_mode=EXCLUSIVE") != SQLITE_OK ||
            holder->exec("INSERT INTO Marker VALUES ('held')") != SQLITE_OK)
            return 3;
        // init blocks this thread while it waits, so the release needs a thread of its own, which
        // polls the log every 10 ms. The loop ends only when this exact text is logged; if the
        // wording in init changes, it must change here too or the child hangs.
        std::thread release([&] {
            while (!capture.contains("The photo library is in use by another program.", G_LOG_LEVEL_WARNING))
                g_usleep(10000);
            delete holder;
        });
        DatabaseTable::init(path.c_str());
        release.join();
        // The marker read is that of the first row, "library", which was stored before "held".
        const bool opened = marker_of_open_catalogue() == "library";
        // This closes the child's connection; the fixture's TearDown acts on the parent process
        // and would not reach it.
        DatabaseTable::terminate();
        // The single warning is the notice about waiting. A further one, such as a report of
        // damage, turns the result into 4.
        return opened && capture.count("", G_LOG_LEVEL_WARNING) == 1 ? 0 : 4;
    });
    EXPECT_EQ(child.status, 0) << child.output;

    EXPECT_FALSE(exists(path_ + ".corrupt"));
    EXPECT_FALSE(exists(path_ + ".corrupt-wal"));
    // Opened once the child has ended, so it sees what was committed: "library" and "held" make 2
    // rows.
    SecondConnection after(path_);
    EXPECT_EQ(after.query("SELECT COUNT(*) FROM Marker"), "2") << "the held commit is still there";
}

// ":memory:" is SQLite's name for a database without a file, so there is nothing to probe, set
// aside or restore, and nothing at all may be logged.
TEST_F(RecoveryTest, MemoryCatalogueSkipsTheFileChecks) {
    orvtest::LogCapture capture;
    DatabaseTable::init(":memory:");
    ASSERT_NE(DatabaseTable::db, nullptr);
    EXPECT_EQ(sqlite3_exec(DatabaseTable::db, "CREATE TABLE T (x)", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_TRUE(capture.lines().empty()) << capture.dump();
}

// Calls init twice with no terminate between. The marker tells which file the shared connection is
// on.
TEST_F(RecoveryTest, ReopeningClosesThePreviousConnection) {
    make_catalogue(path_, "one");
    const std::string other = dir_ + "/other.db";
    make_catalogue(other, "two");
    DatabaseTable::init(path_.c_str());
    EXPECT_EQ(marker_of_open_catalogue(), "one");
    DatabaseTable::init(other.c_str());
    EXPECT_EQ(marker_of_open_catalogue(), "two");
}

// Error code 14 is SQLITE_CANTOPEN. The panic ends the process, so init has to run inside
// EXPECT_EXIT.
TEST_F(RecoveryTest, ACatalogueThatCannotBeOpenedPanics) {
    // A folder where the file should be cannot be opened as a database.
    g_mkdir(path_.c_str(), 0700);
    // (The death test runs in a fresh process with a home of its own.)
    EXPECT_EXIT(DatabaseTable::init(path_.c_str()), testing::ExitedWithCode(1),
                "AppWindow:[0-9]+: Unable to open/create photo database /.*/photo.db: error code 14");
}

TEST_F(RecoveryTest, AReadOnlyCataloguePanics) {
    make_catalogue(path_, "read only");
    // The modes let users other than the owner pass through both folders and read the file, while
    // 0444 denies writing even to the owner. They are set after make_catalogue, which still has to
    // write.
    g_chmod(dir_.c_str(), 0755);
    g_chmod(path_.c_str(), 0444);
    g_chmod(orvtest::TempHome::current()->path().c_str(), 0711);
    const std::string path = path_;
    // The panic ends the process that meets it, so the open runs in a child and its output is
    // searched afterwards.
    orvtest::ChildResult child = dbtest::run_until_panic([&] { DatabaseTable::init(path.c_str()); }, true);
    EXPECT_EQ(child.status, 1) << child.output;
    EXPECT_NE(child.output.find("Unable to write to photo database file:\n " + path_), std::string::npos)
        << child.output;
}

// Catalogues made through the photo table, damaged where the open probe (which
// reads only the schema) does not look: the start-up load is the first to meet
// the damage.
class DamagedCatalogueTest : public RecoveryTest {
public:
    // Adds photos named prefix0.jpg, prefix1.jpg ... and closes the catalogue.
    void add_photos(const std::string &prefix, int count) {
        // Opens whatever is at the path, so a second call adds to the photos of the first.
        // make_library depends on this.
        DatabaseTable::init(path_.c_str());
        PhotoTable *table = PhotoTable::get_instance();
        DatabaseTable::begin_transaction();
        for (int i = 0; i < count; i++) {
            PhotoRow row;
            // The prefix keeps the paths of two calls apart: kept0.jpg and later0.jpg.
            row.master.filepath = "/photos/" + prefix + std::to_string(i) + ".jpg";
            row.master.filesize = 1000 + i;
            row.master.file_format = PhotoFileFormat::JFIF;
            row.master.dim = Dimensions(640, 480);
            // Long text makes the rows wider, which spreads them over more pages. The damage
            // helpers need photo rows beyond the first pages.
            row.md5 = "an md5 that takes some room in the row " + std::to_string(i);
            table->add(row);
        }
        DatabaseTable::commit_transaction();
        // The callers go on to copy or edit the file as plain bytes, so the connection must be
        // closed first.
        DatabaseTable::terminate();
    }

    // A catalogue of 3 photos kept as the backup, then 60 more in the catalogue.
    void make_library(bool with_backup) {
        // The backup is copied between the two batches, so it holds 3 photos and the catalogue 63.
        // The number of rows loaded later tells which of the two was opened.
        add_photos("kept", 3);
        if (with_backup)
            orvtest::write_file(path_ + ".bak", orvtest::read_file(path_));
        add_photos("later", 60);
        // Rows still in a log would be absent from the main file, and the damage done to its bytes
        // could miss them.
        ASSERT_FALSE(exists(path_ + "-wal")) << "the catalogue was closed cleanly";
    }

    // The number and size of a page of photo rows: the first one, or the last.
    std::pair<int64_t, int64_t> photo_page(const char *order) {
        // Returns the page number, counted from 1, and the page size in bytes.
        SecondConnection inspect(path_);
        // dbstat is a virtual table that describes the pages of the file; SQLite has it when built
        // with SQLITE_ENABLE_DBSTAT_VTAB. The leaf pages of a table hold its rows, the internal
        // ones just lead to them. The order argument is spliced in and must be ASC or DESC.
        const std::string page = inspect.query(std::string("SELECT pageno FROM dbstat WHERE name = 'PhotoTable' AND "
                                                           "pagetype = 'leaf' ORDER BY pageno ") +
                                               order + " LIMIT 1");
        const std::string size = inspect.query("PRAGMA page_size");
        // ASSERT cannot be used in a function that returns a value. An empty answer becomes 0
        // below instead of making stoll throw, and the callers' ASSERT_GT then stops the damage
        // helper.
        EXPECT_FALSE(page.empty() || size.empty());
        return {page.empty() ? 0 : std::stoll(page), size.empty() ? 0 : std::stoll(size)};
    }

    // Overwrites the header of a page that holds photo rows.
    void overwrite_photo_page() {
        const auto [page, page_size] = photo_page("ASC");
        // Page 1 holds the file header and the start of the schema, which the probe does read, so
        // damage there would be found too early for this case.
        ASSERT_GT(page, 1);
        std::string bytes = orvtest::read_file(path_);
        // Page n starts at (n - 1) * page_size: with pages of 4096 bytes, page 3 starts at 8192.
        // 0xFF is no valid page type, so SQLite reports damage when it reads the page; the file's
        // size stays the same.
        bytes.replace(static_cast<size_t>((page - 1) * page_size), 16, std::string(16, '\xFF'));
        orvtest::write_file(path_, bytes);
    }

    // Cuts the file in the middle of the page before the last page of photo
    // rows. The header then claims more pages than the file has, which the open
    // probe notices.
    void truncate_mid_page() {
        const auto [page, page_size] = photo_page("DESC");
        // Keeps page - 2 at 1 or more, so that page 1 with the header survives the cut.
        ASSERT_GT(page, 2);
        std::string bytes = orvtest::read_file(path_);
        // With page 10 and 4096 bytes a page, 8 * 4096 + 2048 = 34816 bytes are left: pages 1 to 8
        // and half of page 9.
        bytes.resize(static_cast<size_t>((page - 2) * page_size + page_size / 2));
        orvtest::write_file(path_, bytes);
    }

    // A start: open the catalogue and load the library's photos.
    std::vector<PhotoRow> start() {
        // The probe runs in init and the rows are read by get_all, so the two kinds of damage show
        // in different calls. With an overwritten page the second call does not return.
        DatabaseTable::init(path_.c_str());
        return PhotoTable::get_instance()->get_all();
    }
};

TEST_F(DamagedCatalogueTest, DamagedCataloguesAreSetAsideWithoutACrashLoop) {
    struct Case {
        const char *name;
        // A pointer to the damage helper, called on this fixture, so one loop body serves each
        // kind of damage.
        void (DamagedCatalogueTest::*damage)();
        bool with_backup;
        // Found at the open; otherwise only the load meets it.
        bool found_by_probe;
    };
    for (const Case &c :
         {Case{"overwritten page", &DamagedCatalogueTest::overwrite_photo_page, true, false},
          Case{"overwritten page, no backup", &DamagedCatalogueTest::overwrite_photo_page, false, false},
          Case{"truncated mid-page", &DamagedCatalogueTest::truncate_mid_page, true, true}}) {
        SCOPED_TRACE(c.name);
        // The cases share dir_ and path_. The connection left by the case before must be closed
        // before its folder is removed.
        DatabaseTable::terminate();
        orvtest::remove_tree(dir_);
        ASSERT_EQ(g_mkdir_with_parents(dir_.c_str(), 0700), 0);
        make_library(c.with_backup);
        (this->*c.damage)();
        // Read after the damage, as the keepsake has to match the broken file and not the sound
        // one.
        const std::string damaged = orvtest::read_file(path_);

        // Damage that passes the probe ends the first start at the load, telling why.
        if (!c.found_by_probe) {
            // This start ends the process with a signal, so it runs in a child. What passes to the
            // next start is on disk: the damaged file and its mark.
            const orvtest::ChildResult first = orvtest::run_in_child([&] {
                start();
                return 0;
            });
            EXPECT_TRUE(first.signaled) << first.output;
            // 11 is SQLITE_CORRUPT.
            EXPECT_NE(first.output.find("get_all: [11] "), std::string::npos) << first.output;
            EXPECT_NE(first.output.find("The photo library was found damaged. It will be checked at the next start, "
                                        "and set aside if the check confirms the damage."),
                      std::string::npos)
                << first.output;
            // The mark tells the next start to check the whole file, since the probe alone would
            // let it through again.
            EXPECT_TRUE(exists(path_ + ".damaged"));
            EXPECT_FALSE(exists(path_ + ".corrupt")) << "nothing is set aside before the check";
        }

        // The next start confirms the damage and sets the file aside.
        orvtest::LogCapture capture;
        // For damage that the probe finds this is the first start; for the others it is the
        // second, which acts on the mark.
        std::vector<PhotoRow> rows = start();
        EXPECT_TRUE(orvtest::read_file(path_ + ".corrupt") == damaged) << "the keepsake holds the damaged bytes";
        // 3 is the backup's count. 63 would mean that the damaged catalogue had been read, and 0
        // is the new empty one.
        EXPECT_EQ(rows.size(), c.with_backup ? 3u : 0u);
        if (c.with_backup) {
            EXPECT_EQ(rows.at(0).master.filepath, "/photos/kept0.jpg");
        }
        const std::optional<std::string> message = DatabaseTable::take_recovery_message();
        ASSERT_TRUE(message) << capture.dump();
        EXPECT_NE(message->find(path_ + ".corrupt"), std::string::npos) << *message;
        EXPECT_NE(message->find(c.with_backup ? "restored from its backup of" : "an empty library was started"),
                  std::string::npos)
            << *message;
        EXPECT_TRUE(capture.contains(*message, G_LOG_LEVEL_WARNING)) << capture.dump();
        // A mark left behind would send the restored catalogue through the check again.
        EXPECT_FALSE(exists(path_ + ".damaged"));

        // The start after it is an ordinary one.
        DatabaseTable::terminate();
        capture.clear();
        EXPECT_EQ(start().size(), rows.size());
        EXPECT_FALSE(DatabaseTable::take_recovery_message());
        EXPECT_EQ(capture.count("", G_LOG_LEVEL_WARNING), 0u) << capture.dump();
        // A second keepsake would mean that the recovered catalogue had been set aside in its
        // turn.
        EXPECT_FALSE(exists(path_ + ".corrupt.1"));
    }
}

TEST_F(DamagedCatalogueTest, AMarkOnASoundCatalogueIsDropped) {
    make_library(true);
    // A statement that met damage marks the catalogue, whatever its failure path.
    DatabaseTable::init(path_.c_str());
    // The catalogue is sound; the error code alone is enough to leave the mark.
    EXPECT_THROW(DatabaseTable::throw_error("get_row", SQLITE_CORRUPT), DatabaseError);
    DatabaseTable::terminate();
    const std::string before = orvtest::read_file(path_);

    orvtest::LogCapture capture;
    // 3 + 60 photos: the catalogue itself was loaded, not the backup of 3.
    EXPECT_EQ(start().size(), 63u);
    // Read while the catalogue is open: neither the check nor the load may change the main file.
    EXPECT_TRUE(orvtest::read_file(path_) == before) << "a healthy library is never set aside";
    EXPECT_FALSE(exists(path_ + ".corrupt"));
    EXPECT_FALSE(DatabaseTable::take_recovery_message());
    EXPECT_TRUE(capture.contains("was marked as damaged, but its check finds it sound", G_LOG_LEVEL_WARNING))
        << capture.dump();

    DatabaseTable::terminate();
    // Clears the warning about the mark, so that the count of 0 below speaks for the second start
    // alone.
    capture.clear();
    EXPECT_EQ(start().size(), 63u);
    EXPECT_EQ(capture.count("", G_LOG_LEVEL_WARNING), 0u) << "the mark is gone: " << capture.dump();
}

TEST_F(DamagedCatalogueTest, AnEmptyCatalogueFileDoesNotHideAGoodBackup) {
    make_library(true);
    // Replaces the backup of 3 photos by one of all 63, so the count below can be met just by
    // restoring it.
    orvtest::write_file(path_ + ".bak", orvtest::read_file(path_));
    // SQLite takes a file of zero bytes for a new database and reports no damage, so it is the
    // backup beside it that shows something was lost.
    orvtest::write_file(path_, "");
    orvtest::write_file(path_ + "-wal", "");
    orvtest::write_file(path_ + "-shm", "");

    EXPECT_EQ(start().size(), 63u) << "the backup's rows";
    EXPECT_TRUE(exists(path_ + ".corrupt"));
    EXPECT_EQ(orvtest::read_file(path_ + ".corrupt"), "") << "the empty file is the keepsake";
    EXPECT_TRUE(exists(path_ + ".corrupt-wal"));
    EXPECT_TRUE(exists(path_ + ".corrupt-shm"));
    const std::optional<std::string> message = DatabaseTable::take_recovery_message();
    ASSERT_TRUE(message);
    EXPECT_TRUE(g_str_has_prefix(message->c_str(), ("The photo library file was empty and has been set aside as " +
                                                    path_ + ".corrupt. The library was restored from its backup of ")
                                                       .c_str()))
        << *message;

    // Without a backup an empty file is a new catalogue, as ever.
    DatabaseTable::terminate();
    // It lies in the same folder, but there is no other.db.bak, and the backup of photo.db must
    // not be used for it.
    const std::string other = dir_ + "/other.db";
    orvtest::write_file(other, "");
    // Created after the first recovery, whose warning would otherwise be counted below.
    orvtest::LogCapture capture;
    DatabaseTable::init(other.c_str());
    EXPECT_FALSE(DatabaseTable::take_recovery_message());
    EXPECT_FALSE(exists(other + ".corrupt"));
    EXPECT_EQ(capture.count("", G_LOG_LEVEL_WARNING), 0u) << capture.dump();
}

TEST(AppWindowPanic, LogsTheMessageAndEnds) {
    // The pattern leaves the number after AppWindow open, so moving the code does not break the
    // test.
    EXPECT_EXIT(AppWindow::panic("the disk went away"), testing::ExitedWithCode(1),
                "AppWindow:[0-9]+: the disk went away");
}

TEST(AppWindowPanic, DatabaseErrorNamesTheLibrary) {
    const DatabaseError err(DatabaseError::BACKING, "(commit_transaction) [5] - database is locked");
    // The expected text is a regular expression, so the brackets are escaped: a bare [5] would
    // match the digit 5 alone.
    EXPECT_EXIT(AppWindow::database_error(err), testing::ExitedWithCode(1),
                "A fatal error occurred when accessing Orvantello's library.  Orvantello cannot continue.\n\n"
                "\\(commit_transaction\\) \\[5\\] - database is locked");
}

} // namespace
