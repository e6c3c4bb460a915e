// The start-up gate over catalogues written here with raw SQL as older (and
// newer) builds left them.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "CatalogueTestSupport.h"
#include "Rating.h"
#include "db/Db.h"
#include "db/EventTable.h"
#include "db/PhotoTable.h"
#include "db/VersionTable.h"
#include "photos/PhotoFileFormat.h"
#include "support/TestSupport.h"

using dbtest::query;
using dbtest::SecondConnection;

namespace {

// PhotoTable as version 5 had it once everything but the metadata flag and the
// recognised text had come.
constexpr const char PHOTO_TABLE_V5[] =
    "CREATE TABLE PhotoTable (id INTEGER PRIMARY KEY, filename TEXT UNIQUE NOT NULL, width INTEGER, height "
    "INTEGER, filesize INTEGER, timestamp INTEGER, exposure_time INTEGER, orientation INTEGER, original_orientation "
    "INTEGER, import_id INTEGER, event_id INTEGER, transformations TEXT, md5 TEXT, thumbnail_md5 TEXT, exif_md5 "
    "TEXT, time_created INTEGER, flags INTEGER DEFAULT 0, rating INTEGER DEFAULT 0, file_format INTEGER DEFAULT 0, "
    "title TEXT, backlinks TEXT, time_reimported INTEGER, editable_id INTEGER DEFAULT -1)";
// PhotoTable before any of the later columns.
constexpr const char PHOTO_TABLE_OLDEST[] =
    "CREATE TABLE PhotoTable (id INTEGER PRIMARY KEY, filename TEXT UNIQUE NOT NULL, width INTEGER, height "
    "INTEGER, filesize INTEGER, timestamp INTEGER, exposure_time INTEGER, orientation INTEGER, original_orientation "
    "INTEGER, import_id INTEGER, event_id INTEGER, transformations TEXT, md5 TEXT, thumbnail_md5 TEXT, exif_md5 "
    "TEXT, time_created INTEGER)";
// Already has its flags column, so the upgrade finds nothing to add here.
constexpr const char VIDEO_TABLE[] =
    "CREATE TABLE VideoTable (id INTEGER PRIMARY KEY, filename TEXT UNIQUE NOT NULL, width INTEGER, height INTEGER, "
    "clip_duration REAL, is_interpretable INTEGER, filesize INTEGER, timestamp INTEGER, exposure_time INTEGER, "
    "import_id INTEGER, event_id INTEGER, md5 TEXT, time_created INTEGER, rating INTEGER DEFAULT 0, title TEXT, "
    "backlinks TEXT, time_reimported INTEGER, flags INTEGER DEFAULT 0)";
// Here primary_source_id is a TEXT column without a default. The upgrade adds it to the legacy
// table as INTEGER DEFAULT 0, and catalogues of both shapes have to work.
constexpr const char EVENT_TABLE[] = "CREATE TABLE EventTable (id INTEGER PRIMARY KEY, name TEXT, primary_photo_id "
                                     "INTEGER, time_created INTEGER,primary_source_id TEXT)";
// Before key media were named by source ids.
constexpr const char EVENT_TABLE_LEGACY[] =
    "CREATE TABLE EventTable (id INTEGER PRIMARY KEY, name TEXT, primary_photo_id INTEGER, time_created INTEGER)";
// Has its reason column already and must come through an upgrade unchanged.
constexpr const char TOMBSTONE_TABLE[] = "CREATE TABLE TombstoneTable (id INTEGER PRIMARY KEY, filepath TEXT NOT "
                                         "NULL, filesize INTEGER, md5 TEXT, time_created INTEGER, reason INTEGER "
                                         "DEFAULT 0)";
// Nothing limits the table to one row; the test of the version table stores three.
constexpr const char VERSION_TABLE[] = "CREATE TABLE VersionTable (id INTEGER PRIMARY KEY, schema_version INTEGER, "
                                       "app_version TEXT, user_data TEXT NULL)";

// Tables that the upgrade itself creates. OcrLineTable is left out, because it is made on first
// use.
const std::set<std::string> ANALYSIS_TABLES = {"FaceDetectionTable", "FaceScanTable",       "PersonTable",
                                               "FaceTable",          "FaceConstraintTable", "PhotoEmbeddingTable",
                                               "LabelScanTable",     "SearchRejectionTable"};

// Builds the INSERT for one version row: stamp(5, "0.0.5") ends in VALUES (5, '0.0.5', NULL). The
// texts are not escaped, so they must hold no single quote.
std::string stamp(int version, const char *app_version, const char *user_data = nullptr) {
    std::string sql = "INSERT INTO VersionTable (schema_version, app_version, user_data) VALUES (" +
                      std::to_string(version) + ", '" + app_version + "', ";
    sql += user_data ? std::string("'") + user_data + "')" : std::string("NULL)");
    return sql;
}

// A test writes a catalogue with raw SQL, runs start() over it and then looks at the shared
// connection, which stays open. app_version_ and schema_version_ receive what the gate reports.
// For an upgraded catalogue that is the version found, such as 5, while the stored row already
// says 17.
class SchemaUpgradeTest : public ::testing::Test {
protected:
    // Makes the folder but no file, so a start without write_catalogue begins with a new
    // catalogue.
    void SetUp() override { path_ = orvtest::make_temp_dir("upgrade") + "/photo.db"; }
    void TearDown() override { db::terminate(); }

    // Writes a catalogue file as another build left it.
    void write_catalogue(const std::vector<std::string> &statements) {
        // Closes on return, so the file is complete and unlocked when the program's own connection
        // opens it. A statement that fails ends this helper, not the calling test.
        SecondConnection writer(path_);
        for (const std::string &sql : statements)
            ASSERT_EQ(writer.exec(sql), SQLITE_OK) << sql << ": " << sqlite3_errmsg(writer.get());
    }

    // One start of the program over the file: the unit opens it and the gate runs.
    DbVerifyResult start() {
        // Closing first lets a test call start() several times on the same file. preconfigure has
        // to come before init, which stops the program when no file has been set.
        db::terminate();
        db::preconfigure(Gio::File::create_for_path(path_));
        db::init();
        return db::verify_database(&app_version_, &schema_version_);
    }

    static std::set<std::string> tables() {
        std::set<std::string> names;
        sqlite3_stmt *stmt = nullptr;
        // sqlite_master lists indexes as well, hence the filter on the type. The set makes the
        // comparison independent of the order of creation.
        sqlite3_prepare_v2(DatabaseTable::db, "SELECT name FROM sqlite_master WHERE type='table'", -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            names.insert(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return names;
    }

    // Column name to its declared type and default ("NULL" for none).
    static std::vector<std::string> columns(const std::string &table) {
        std::vector<std::string> result;
        sqlite3_stmt *stmt = nullptr;
        // A table that does not exist gives no rows and so an empty list.
        sqlite3_prepare_v2(DatabaseTable::db, ("PRAGMA table_info(" + table + ")").c_str(), -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // In table_info, column 1 is the name, 2 the type and 4 the default. A column without
            // a default gives a null pointer here, which must not reach the string. "rating
            // INTEGER DEFAULT 0" thus becomes "rating INTEGER 0".
            const unsigned char *dflt = sqlite3_column_text(stmt, 4);
            result.push_back(std::string(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1))) + " " +
                             reinterpret_cast<const char *>(sqlite3_column_text(stmt, 2)) + " " +
                             (dflt ? reinterpret_cast<const char *>(dflt) : "NULL"));
        }
        sqlite3_finalize(stmt);
        return result;
    }

    static std::string version_row() {
        // In SQL, joining with NULL gives NULL for the whole text, so user_data goes through
        // IFNULL. A new catalogue reads "17|0.1.0|NULL".
        return query("SELECT schema_version || '|' || app_version || '|' || IFNULL(user_data, 'NULL') FROM "
                     "VersionTable");
    }

    std::string path_;
    std::optional<std::string> app_version_;
    // No test expects -100, so a gate that did not report a version would be noticed.
    int schema_version_ = -100;
};

// ---- New catalogues ----

TEST_F(SchemaUpgradeTest, NewCatalogueIsStampedAndHoldsOnlyTheVersionTable) {
    orvtest::LogCapture capture;
    EXPECT_EQ(start(), DbVerifyResult::OK);
    EXPECT_EQ(app_version_, std::optional<std::string>("0.1.0"));
    EXPECT_EQ(schema_version_, 17);
    // The stamp goes straight to the current version, and the log check below shows that no
    // upgrade steps were run to get there.
    EXPECT_EQ(version_row(), "17|0.1.0|NULL");
    EXPECT_EQ(query("SELECT COUNT(*) FROM VersionTable"), "1");
    // The other tables are not made at the start; a new catalogue gets them when they are first
    // used.
    EXPECT_EQ(tables(), std::set<std::string>{"VersionTable"});
    EXPECT_FALSE(capture.contains("Upgrading database")) << capture.dump();

    // The next start finds its own stamp and writes nothing.
    EXPECT_EQ(start(), DbVerifyResult::OK);
    // Still one row: the second start did not add a stamp of its own.
    EXPECT_EQ(query("SELECT COUNT(*) FROM VersionTable"), "1");
}

TEST_F(SchemaUpgradeTest, InMemoryCatalogueIsStamped) {
    // A null file asks for a catalogue in memory. start() cannot be used for this, since it
    // configures path_.
    db::preconfigure(Glib::RefPtr<Gio::File>());
    EXPECT_EQ(db::get_filename(), std::nullopt);
    db::init();
    ASSERT_NE(DatabaseTable::db, nullptr);
    int schema_version = 0;
    // The gate accepts a null pointer for an answer the caller does not want.
    EXPECT_EQ(db::verify_database(nullptr, &schema_version), DbVerifyResult::OK);
    EXPECT_EQ(schema_version, 17);
    EXPECT_EQ(version_row(), "17|0.1.0|NULL");
    EXPECT_EQ(tables(), std::set<std::string>{"VersionTable"});
}

TEST_F(SchemaUpgradeTest, FilenameIsTheConfiguredPath) {
    db::preconfigure(Gio::File::create_for_path(path_));
    // The name comes from preconfigure alone, before anything has been opened.
    EXPECT_EQ(db::get_filename(), std::optional<std::string>(path_));
}

TEST_F(SchemaUpgradeTest, InitWithoutAFileStops) {
    // init has no fallback for a call without preconfigure: its precondition fails and the process
    // aborts, which EXPECT_EXIT observes in a child.
    EXPECT_EXIT(db::init(), testing::KilledBySignal(SIGABRT), "filename != null");
}

TEST_F(SchemaUpgradeTest, UpgradeOfTheCurrentVersionStops) {
    db::preconfigure(Glib::RefPtr<Gio::File>());
    db::init();
    // An upgrade has to start strictly below the current version, and 17 is the first value that
    // breaks the rule.
    EXPECT_EXIT(db::upgrade_database(17), testing::KilledBySignal(SIGABRT), "version < DatabaseTable.SCHEMA_VERSION");
}

// ---- Catalogues that are left alone ----

TEST_F(SchemaUpgradeTest, CurrentFutureAndTooOldCataloguesAreNotTouched) {
    // The current version, one above it, and version 1, for which there is no upgrade.
    struct Case {
        int version;
        DbVerifyResult expected;
    };
    for (const Case &c : {Case{17, DbVerifyResult::OK}, Case{18, DbVerifyResult::FUTURE_VERSION},
                          Case{1, DbVerifyResult::NO_UPGRADE_AVAILABLE}}) {
        SCOPED_TRACE(c.version);
        // Each case has a file of its own; the connection to the last one is closed before path_
        // moves on.
        db::terminate();
        path_ = orvtest::make_temp_dir("untouched") + "/photo.db";
        // A photo table that lacks columns: only an upgrade would add them.
        write_catalogue({VERSION_TABLE, stamp(c.version, "0.0.7", "mine"), PHOTO_TABLE_OLDEST,
                         "INSERT INTO PhotoTable (filename) VALUES ('/p/a.jpg')"});

        orvtest::LogCapture capture;
        const DbVerifyResult result = start();
        // Counts the rows changed on this connection since it was opened. The inserts above went
        // through another connection, so any change counted here would come from the start.
        const int changes = sqlite3_total_changes(DatabaseTable::db);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(app_version_, std::optional<std::string>("0.0.7"));
        EXPECT_EQ(schema_version_, c.version);
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(version_row(), std::to_string(c.version) + "|0.0.7|mine");
        // sqlite3_total_changes does not count changes to the schema, so tables and columns are
        // compared as well.
        EXPECT_EQ(tables(), (std::set<std::string>{"VersionTable", "PhotoTable"}));
        EXPECT_FALSE(DatabaseTable::has_column("PhotoTable", "flags"));
        EXPECT_FALSE(capture.contains("Upgrading database")) << capture.dump();
        EXPECT_FALSE(capture.contains("upgrade_database")) << capture.dump();
    }
}

// ---- Upgrades ----

TEST_F(SchemaUpgradeTest, Version5GetsOnlyTheMissingColumnsAndTheAnalysisTables) {
    // The video, event and tombstone tables are complete; just the photo table lacks two columns.
    // The user data and the photo are there to show that an upgrade keeps stored values.
    write_catalogue({VERSION_TABLE, stamp(5, "0.0.5", "keep me"), PHOTO_TABLE_V5, VIDEO_TABLE, EVENT_TABLE,
                     TOMBSTONE_TABLE,
                     "INSERT INTO PhotoTable (filename, width, height, rating, title) VALUES ('/p/a.jpg', 640, 480, "
                     "3, 'Old')"});
    std::vector<std::string> photo_before, video_before, event_before, tombstone_before;
    {
        // Read the columns as written, before the gate sees the file.
        DatabaseTable::init(path_.c_str());
        // Taken through DatabaseTable::init, which opens the file without the gate; start() would
        // already have added the columns.
        photo_before = columns("PhotoTable");
        video_before = columns("VideoTable");
        event_before = columns("EventTable");
        tombstone_before = columns("TombstoneTable");
        DatabaseTable::terminate();
    }

    orvtest::LogCapture capture;
    EXPECT_EQ(start(), DbVerifyResult::OK);
    EXPECT_EQ(app_version_, std::optional<std::string>("0.0.5"));
    // The gate reports the version it found, not the one it upgraded to.
    EXPECT_EQ(schema_version_, 5);
    // The stamp is rewritten in place: version and program version change, and the user data
    // stays.
    EXPECT_EQ(version_row(), "17|0.1.0|keep me");

    std::vector<std::string> photo_expected = photo_before;
    // SQLite adds a new column at the end of the table, so the expected list is the old one plus
    // these two, in the order of the steps.
    photo_expected.push_back("metadata_dirty INTEGER 1");
    photo_expected.push_back("ocr_text TEXT NULL");
    EXPECT_EQ(columns("PhotoTable"), photo_expected);
    EXPECT_EQ(columns("VideoTable"), video_before);
    EXPECT_EQ(columns("EventTable"), event_before);
    EXPECT_EQ(columns("TombstoneTable"), tombstone_before);

    EXPECT_TRUE(capture.contains("Db:", G_LOG_LEVEL_MESSAGE));
    EXPECT_TRUE(capture.contains("Upgrading database from schema version 5 to 17", G_LOG_LEVEL_MESSAGE));
    EXPECT_TRUE(capture.contains("upgrade_database: adding metadata_dirty column to PhotoTable", G_LOG_LEVEL_MESSAGE));
    EXPECT_TRUE(capture.contains("DatabaseTable:", G_LOG_LEVEL_MESSAGE)) << "the ocr_text step logs as DatabaseTable";
    EXPECT_TRUE(capture.contains("upgrade_database: adding ocr_text column to PhotoTable", G_LOG_LEVEL_MESSAGE));
    EXPECT_TRUE(capture.contains("Database upgrade to schema version 17 successful", G_LOG_LEVEL_MESSAGE));
    // Two messages for the two missing columns: a step whose column exists logs nothing.
    EXPECT_EQ(capture.count("upgrade_database: adding"), 2u) << capture.dump();

    // The analysis tables come with the upgrade; the text lines come with first use.
    const std::set<std::string> present = tables();
    for (const std::string &name : ANALYSIS_TABLES)
        EXPECT_TRUE(present.count(name)) << name;
    EXPECT_FALSE(present.count("OcrLineTable"));

    // Existing photos and photos added later start with their metadata to write.
    EXPECT_EQ(query("SELECT metadata_dirty FROM PhotoTable WHERE filename='/p/a.jpg'"), "1");
    PhotoTable *photos = PhotoTable::get_instance();
    // The photo was inserted without an id into an empty table, so SQLite gave it 1.
    std::optional<PhotoRow> old_row = photos->get_row(PhotoID(1));
    ASSERT_TRUE(old_row);
    EXPECT_TRUE(old_row->metadata_dirty);
    EXPECT_EQ(old_row->title, std::optional<std::string>("Old"));
    PhotoRow added;
    added.master.filepath = "/p/b.jpg";
    // add also fills in photo_id of the row it is given, which the next line relies on.
    ASSERT_TRUE(photos->add(added).is_valid());
    EXPECT_TRUE(photos->get_row(added.photo_id)->metadata_dirty);

    // The next start finds the stamp and does nothing more.
    capture.clear();
    EXPECT_EQ(start(), DbVerifyResult::OK);
    // This time the stored stamp is already 17, and so is the reported version.
    EXPECT_EQ(schema_version_, 17);
    EXPECT_FALSE(capture.contains("Upgrading database")) << capture.dump();
}

TEST_F(SchemaUpgradeTest, Version5WithoutVideoOrTombstoneTableSkipsThoseSteps) {
    // Leaves out two tables whose columns the upgrade would otherwise look at.
    write_catalogue({VERSION_TABLE, stamp(5, "0.0.5"), PHOTO_TABLE_V5, EVENT_TABLE});
    orvtest::LogCapture capture;
    EXPECT_EQ(start(), DbVerifyResult::OK);
    EXPECT_EQ(version_row(), "17|0.1.0|NULL");
    // The steps for a missing table are passed over in silence. A missing photo table, by
    // contrast, makes the upgrade fail.
    EXPECT_FALSE(capture.contains("VideoTable")) << capture.dump();
    EXPECT_FALSE(capture.contains("TombstoneTable")) << capture.dump();
    // The upgrade does not create the tables it skipped.
    EXPECT_FALSE(DatabaseTable::has_table("VideoTable"));
    EXPECT_FALSE(DatabaseTable::has_table("TombstoneTable"));
}

TEST_F(SchemaUpgradeTest, OldestUpgradableCatalogueGetsEveryColumnWithItsDefault) {
    // The photo table lacks all the later columns, and the video and tombstone tables are cut down
    // to what a row needs. Each gets a row, so that the defaults can be read from old data and not
    // just from the schema. The event names its key photo by the old numeric id, 42.
    write_catalogue({VERSION_TABLE, stamp(2, "0.0.1"), PHOTO_TABLE_OLDEST, EVENT_TABLE_LEGACY,
                     "CREATE TABLE VideoTable (id INTEGER PRIMARY KEY, filename TEXT UNIQUE NOT NULL)",
                     "CREATE TABLE TombstoneTable (id INTEGER PRIMARY KEY, filepath TEXT NOT NULL)",
                     "INSERT INTO PhotoTable (id, filename, width, height) VALUES (1, '/p/a.jpg', 10, 20)",
                     "INSERT INTO VideoTable (filename) VALUES ('/v/a.avi')",
                     "INSERT INTO TombstoneTable (filepath) VALUES ('/p/gone.jpg')",
                     "INSERT INTO EventTable (id, name, primary_photo_id, time_created) VALUES (3, 'Trip', 42, 1000)"});

    orvtest::LogCapture capture;
    EXPECT_EQ(start(), DbVerifyResult::OK);
    EXPECT_EQ(version_row(), "17|0.1.0|NULL");
    // One message for each column added, over four tables. The ocr_text step is among them
    // although the message comes from another part of the program.
    for (const char *text :
         {"flags column to PhotoTable", "file_format column to PhotoTable", "title column to PhotoTable",
          "backlinks column to PhotoTable", "time_reimported column to PhotoTable", "editable_id column to PhotoTable",
          "rating column to PhotoTable", "metadata_dirty column to PhotoTable", "flags column to VideoTable",
          "primary_source_id column to EventTable", "reason column to TombstoneTable", "ocr_text column to PhotoTable"})
        EXPECT_TRUE(capture.contains(std::string("upgrade_database: adding ") + text, G_LOG_LEVEL_MESSAGE)) << text;

    // SQLite gives existing rows the default of an added column. In order, the numbers are flags
    // 0, file_format 0, editable_id -1, rating 0 and metadata_dirty 1; the columns without a
    // default read as NULL.
    EXPECT_EQ(query("SELECT flags || ',' || file_format || ',' || editable_id || ',' || rating || ',' || "
                    "metadata_dirty || ',' || IFNULL(title, 'NULL') || ',' || IFNULL(backlinks, 'NULL') || ',' || "
                    "IFNULL(time_reimported, 'NULL') || ',' || IFNULL(ocr_text, 'NULL') FROM PhotoTable"),
              "0,0,-1,0,1,NULL,NULL,NULL,NULL");
    EXPECT_EQ(query("SELECT flags FROM VideoTable"), "0");
    EXPECT_EQ(query("SELECT reason FROM TombstoneTable"), "0");

    std::optional<PhotoRow> row = PhotoTable::get_instance()->get_row(PhotoID(1));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->master.dim, Dimensions(10, 20));
    EXPECT_EQ(rating::serialize(row->rating), 0);
    // The stored -1 reads back as a default-constructed id, meaning that the photo has no editable
    // copy.
    EXPECT_EQ(row->editable_id, BackingPhotoID());
    EXPECT_TRUE(row->metadata_dirty);

    // The legacy event keeps its key photo: the added column holds 0, which reads
    // as "take the old photo id".
    EXPECT_EQ(columns("EventTable").back(), "primary_source_id INTEGER 0");
    EventTable *events = EventTable::get_instance();
    // This call returns the column as it is stored, the "0" from the added default.
    EXPECT_EQ(events->get_primary_source_id(EventID(3)), std::optional<std::string>("0"));
    std::optional<EventRow> event = events->get_row(EventID(3));
    ASSERT_TRUE(event);
    // get_row, unlike the call above, replaces the 0 by a name built from the old photo id:
    // "thumb" and the id in hexadecimal, padded with zeros, where 42 is 2a.
    EXPECT_EQ(event->primary_source_id, std::optional<std::string>("thumb000000000000002a"));
    EXPECT_EQ(event->name, std::optional<std::string>("Trip"));
}

TEST_F(SchemaUpgradeTest, OtherStoredVersionsBelowTheCurrentOneAreUpgraded) {
    // 0 and -5 lie below the refused version 1 and are upgraded all the same, so the refusal is
    // not a lower bound. 16 is the last version before the current one.
    for (int version : {0, -5, 16}) {
        SCOPED_TRACE(version);
        db::terminate();
        path_ = orvtest::make_temp_dir("below") + "/photo.db";
        // The same old table stands under each stamp. Even at 16 the missing column is added,
        // because the steps look at the table and not at the version.
        write_catalogue({VERSION_TABLE, stamp(version, "old"), PHOTO_TABLE_V5, EVENT_TABLE});
        EXPECT_EQ(start(), DbVerifyResult::OK);
        EXPECT_EQ(schema_version_, version);
        EXPECT_EQ(version_row(), "17|0.1.0|NULL");
        EXPECT_TRUE(DatabaseTable::has_column("PhotoTable", "metadata_dirty"));
    }
}

// The photo table is required: the first step tries to add its flags column, and without the table
// that fails.
TEST_F(SchemaUpgradeTest, CatalogueWithoutPhotoTableFailsAndKeepsItsStamp) {
    write_catalogue({VERSION_TABLE, stamp(5, "0.0.5"), EVENT_TABLE});
    orvtest::LogCapture capture;
    EXPECT_EQ(start(), DbVerifyResult::UPGRADE_ERROR);
    EXPECT_EQ(schema_version_, 5);
    // The new stamp is not written when a step fails, so the catalogue still counts as version 5
    // at the next start.
    EXPECT_EQ(version_row(), "5|0.0.5|NULL");
    EXPECT_TRUE(capture.contains("Unable to add column PhotoTable flags INTEGER DEFAULT 0", G_LOG_LEVEL_CRITICAL))
        << capture.dump();
    EXPECT_FALSE(capture.contains("successful"));
    // Nothing after the failed step ran: no analysis tables.
    EXPECT_EQ(tables(), (std::set<std::string>{"VersionTable", "EventTable"}));
}

TEST_F(SchemaUpgradeTest, FailedStepKeepsTheStampAndTheNextStartResumes) {
    // A column spelt "Title" does not count as the title column, and SQLite then
    // refuses to add "title": the third step fails.
    write_catalogue({VERSION_TABLE, stamp(4, "0.0.4"),
                     "CREATE TABLE PhotoTable (id INTEGER PRIMARY KEY, filename TEXT UNIQUE NOT NULL, Title TEXT)",
                     "INSERT INTO PhotoTable (filename, Title) VALUES ('/p/a.jpg', 'kept')", EVENT_TABLE});

    orvtest::LogCapture capture;
    EXPECT_EQ(start(), DbVerifyResult::UPGRADE_ERROR);
    EXPECT_EQ(schema_version_, 4);
    EXPECT_EQ(version_row(), "4|0.0.4|NULL");
    // The two steps before the failure stay done. The upgrade is not undone as a whole, so a
    // repeated run must cope with a table that is partly upgraded.
    EXPECT_TRUE(DatabaseTable::has_column("PhotoTable", "flags"));
    EXPECT_TRUE(DatabaseTable::has_column("PhotoTable", "file_format"));
    // backlinks comes after title, so its step was not reached.
    EXPECT_FALSE(DatabaseTable::has_column("PhotoTable", "backlinks"));
    EXPECT_TRUE(capture.contains("Unable to add column PhotoTable title TEXT", G_LOG_LEVEL_CRITICAL)) << capture.dump();
    EXPECT_FALSE(DatabaseTable::has_table("FaceTable"));

    // The cause goes away between starts; the next start picks up at the title.
    {
        // The program's connection is closed before another one changes the table.
        db::terminate();
        SecondConnection fixer(path_);
        // SQLite ignores case in column names, so "Title" has to get a different name, not just a
        // different spelling.
        ASSERT_EQ(fixer.exec("ALTER TABLE PhotoTable RENAME COLUMN Title TO old_title"), SQLITE_OK);
    }
    capture.clear();
    EXPECT_EQ(start(), DbVerifyResult::OK);
    // Still 4: the failed start left the old stamp, and this run upgrades from it again.
    EXPECT_EQ(schema_version_, 4);
    EXPECT_EQ(version_row(), "17|0.1.0|NULL");
    // The steps that went through last time find their columns and log nothing; the work resumes
    // at title.
    EXPECT_FALSE(capture.contains("adding flags column to PhotoTable")) << capture.dump();
    EXPECT_FALSE(capture.contains("adding file_format column to PhotoTable")) << capture.dump();
    EXPECT_TRUE(capture.contains("adding title column to PhotoTable"));
    EXPECT_TRUE(capture.contains("adding ocr_text column to PhotoTable"));
    // The renamed column and its value are not touched by the upgrade.
    EXPECT_EQ(query("SELECT old_title FROM PhotoTable"), "kept");
    EXPECT_TRUE(DatabaseTable::has_table("FaceTable"));
}

// ---- The version table itself ----

TEST_F(SchemaUpgradeTest, VersionTableReadsTheHighestStampAndWritesEveryRow) {
    // The highest version, 9, is in the middle row, so reading just the first or the last row
    // would give a wrong answer. The third row has neither a program version nor user data.
    write_catalogue({VERSION_TABLE, stamp(3, "a", "u1"), stamp(9, "b", "u2"),
                     "INSERT INTO VersionTable (schema_version, app_version) VALUES (2, NULL)"});
    // Opens the file without the gate, which would take 9 for an old version and upgrade the
    // catalogue.
    DatabaseTable::init(path_.c_str());
    VersionTable *table = VersionTable::get_instance();
    std::optional<std::string> app;
    EXPECT_EQ(table->get_version(&app), 9);
    // The program version comes from the same row as the highest schema version.
    EXPECT_EQ(app, std::optional<std::string>("b"));

    // Writes the versions to all three rows and leaves the user data alone, as the next two checks
    // show.
    table->update_version(12, "c");
    EXPECT_EQ(query("SELECT COUNT(*) FROM VersionTable WHERE schema_version=12 AND app_version='c'"), "3");
    // group_concat leaves NULL values out, so IFNULL is needed to show the third row.
    EXPECT_EQ(query("SELECT group_concat(IFNULL(user_data, 'NULL'), ',') FROM VersionTable"), "u1,u2,NULL");

    // Unlike update_version, this also sets the user data, and nullopt clears it in each row.
    table->set_version(13, "d", std::nullopt);
    EXPECT_EQ(query("SELECT COUNT(*) FROM VersionTable WHERE schema_version=13 AND user_data IS NULL"), "3");

    ASSERT_EQ(sqlite3_exec(DatabaseTable::db, "DELETE FROM VersionTable", nullptr, nullptr, nullptr), SQLITE_OK);
    // An empty table gives -1, and app, which still held "b", is reset rather than left as it was.
    EXPECT_EQ(table->get_version(&app), -1);
    EXPECT_EQ(app, std::nullopt);
}

TEST(DbVerifyResultType, RegisteredWithItsNicks) {
    // The reference keeps the enum class loaded while its values are read, and is given back by
    // the unref below.
    GEnumClass *klass = static_cast<GEnumClass *>(g_type_class_ref(db_verify_result::get_type()));
    EXPECT_STREQ(g_type_name(db_verify_result::get_type()), "DbVerifyResult");
    // The numbers are the enum's values as GObject knows them; g_enum_get_value returns null for
    // one that is not registered, so each lookup here needs its value to exist.
    EXPECT_STREQ(g_enum_get_value(klass, 0)->value_nick, "ok");
    EXPECT_STREQ(g_enum_get_value(klass, 1)->value_nick, "future-version");
    EXPECT_STREQ(g_enum_get_value(klass, 2)->value_nick, "upgrade-error");
    EXPECT_STREQ(g_enum_get_value(klass, 3)->value_nick, "no-upgrade-available");
    g_type_class_unref(klass);
    // to_string gives the full constant name, while the nick above is the short form in lower case
    // with hyphens.
    EXPECT_STREQ(db_verify_result::to_string(DbVerifyResult::NO_UPGRADE_AVAILABLE),
                 "DB_VERIFY_RESULT_NO_UPGRADE_AVAILABLE");
}

} // namespace
