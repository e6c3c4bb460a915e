// Installing a staged restore at start-up: the keepsake of the replaced catalogue
// with its write-ahead log, failures that keep the marker or the live catalogue,
// and a restore without a current catalogue.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "AppDirs.h"
#include "BackupTestSupport.h"

using namespace backuptest;

namespace {

// A staged restore as the staging leaves it.
void stage(const std::string &catalogue_bytes, const std::string &settings = "") {
    // With no settings given, no settings file is staged and the restore concerns the catalogue
    // alone.
    g_mkdir_with_parents(restore_dir().c_str(), 0700);
    orvtest::write_file(restore_dir() + "/photo.db", catalogue_bytes);
    if (!settings.empty())
        orvtest::write_file(restore_dir() + "/settings.ini", settings);
    // The marker makes the staged files count as a restore, so it comes after the files it
    // announces.
    orvtest::write_file(restore_dir() + "/pending", "1");
}

// The kept copies and their logs alike, in the order in which names_in gives them. One caller
// relies on the catalogue coming before its "-wal".
std::vector<std::string> keepsakes() {
    std::vector<std::string> names;
    for (const std::string &name : orvtest::names_in(data_dir() + "/data"))
        if (name.rfind("photo.db.pre-restore-", 0) == 0)
            names.push_back(name);
    return names;
}

// The live catalogue with a committed change that only its log holds: a forked
// child commits and ends without closing, as after a crash.
void make_live_catalogue_with_log() {
    const std::string path = photo_db_path();
    // WAL mode is stored in the database file, so the child's own connection below uses the log
    // without asking for it.
    ASSERT_EQ(exec_on(path, "PRAGMA journal_mode=WAL; CREATE TABLE PhotoTable (id INTEGER PRIMARY KEY);"
                            "CREATE TABLE VersionTable (schema_version INTEGER);"
                            "INSERT INTO VersionTable VALUES (17); CREATE TABLE Live (text TEXT);"),
              "");
    orvtest::ChildResult child = orvtest::run_in_child([&] {
        sqlite3 *db = nullptr;
        sqlite3_open(path.c_str(), &db);
        // With automatic checkpoints off, the commit stays in the log and is not moved into the
        // main file.
        sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0; INSERT INTO Live VALUES ('last commit')", nullptr, nullptr,
                     nullptr);
        // Ends the child without closing the database: the last connection to close would move the
        // log into the main file and delete it. The return after it is not reached and only gives
        // the lambda its result type.
        _exit(0);
        return 0;
    });
    ASSERT_EQ(child.status, 0);
    // The tests built on this mean nothing without a filled log, so its presence is checked here.
    ASSERT_TRUE(exists(path + "-wal"));
    ASSERT_GT(orvtest::read_file(path + "-wal").size(), 0u);
}

TEST(RestoreTest, TheKeepsakeKeepsTheLiveLogAndTheRestoredCatalogueOpensWithoutIt) {
    make_live_catalogue_with_log();
    // Read as plain bytes before anything else opens the catalogue: opening it through SQLite and
    // closing it again may empty or remove the log.
    const std::string live_wal = orvtest::read_file(photo_db_path() + "-wal");
    stage(make_catalogue_bytes("restored"), "[orvantello]\n/apps/orvantello/x=1\n");
    // The current settings differ from the staged ones in one value, 0 against 1, so each file can
    // be recognised afterwards.
    write_settings("[orvantello]\n/apps/orvantello/x=0\n");

    orvtest::LogCapture log;
    Backup::apply_pending_restore();
    EXPECT_TRUE(log.contains("Library backup restored", G_LOG_LEVEL_MESSAGE)) << log.dump();

    const std::vector<std::string> kept = keepsakes();
    // Exactly two names: a kept shared-memory file would make three.
    ASSERT_EQ(kept.size(), 2u) << "the keepsake and its log";
    const std::string keepsake = data_dir() + "/data/" + kept[0];
    EXPECT_EQ(kept[1], kept[0] + "-wal");
    // The log is compared before the query below opens the keepsake, since SQLite may fold the log
    // into the file.
    EXPECT_EQ(orvtest::read_file(keepsake + "-wal"), live_wal);
    // This row was only ever in the log. Reading it back proves that the log was kept under the
    // name that SQLite looks for beside the keepsake.
    EXPECT_EQ(query_on(keepsake, "SELECT text FROM Live"), "last commit");

    // A log left over from the old catalogue would be taken for the restored one's, so both side
    // files have to be gone before the restored catalogue is first opened.
    EXPECT_FALSE(exists(photo_db_path() + "-wal"));
    EXPECT_FALSE(exists(photo_db_path() + "-shm"));
    EXPECT_EQ(query_on(photo_db_path(), "SELECT text FROM Marker"), "restored");
    // The restored marker alone would not show that the old tables are gone.
    EXPECT_EQ(query_on(photo_db_path(), "SELECT COUNT(*) FROM sqlite_master WHERE name='Live'"), "0");

    EXPECT_EQ(orvtest::read_file(SettingsStore::get_path()), "[orvantello]\n/apps/orvantello/x=1\n");
    // Stays false when no name has the prefix, so a missing copy fails the check just as a wrong
    // one does.
    bool settings_kept = false;
    const std::string settings_dir = Backup::get_settings_file()->get_parent()->get_path();
    for (const std::string &name : orvtest::names_in(settings_dir))
        if (name.rfind("settings.ini.pre-restore-", 0) == 0)
            settings_kept = orvtest::read_file(settings_dir + "/" + name) == "[orvantello]\n/apps/orvantello/x=0\n";
    EXPECT_TRUE(settings_kept);
    EXPECT_FALSE(exists(restore_dir()));
}

TEST(RestoreTest, WithoutACurrentCatalogueNoKeepsakeIsMade) {
    // There is no live catalogue here, so nothing is moved aside and the staged one is installed
    // directly.
    stage(make_catalogue_bytes("restored"));
    Backup::apply_pending_restore();
    EXPECT_TRUE(keepsakes().empty());
    EXPECT_EQ(query_on(photo_db_path(), "SELECT text FROM Marker"), "restored");
    EXPECT_FALSE(exists(restore_dir()));
}

TEST(RestoreTest, NoMarkerNoRestoreAndAStagedCatalogueThatFailsIsDiscarded) {
    g_mkdir_with_parents(restore_dir().c_str(), 0700);
    // Written by hand and not through stage, which would add the marker.
    orvtest::write_file(restore_dir() + "/photo.db", make_catalogue_bytes("unmarked"));
    Backup::apply_pending_restore();
    EXPECT_FALSE(exists(photo_db_path()));
    // Without the marker the staged file is neither installed nor cleared away.
    EXPECT_TRUE(exists(restore_dir() + "/photo.db"));

    // Now with the marker, but with schema 18, one above the program's 17.
    stage(make_catalogue_bytes("future", 18));
    orvtest::LogCapture log;
    Backup::apply_pending_restore();
    EXPECT_TRUE(
        log.contains("Ignoring library restore: The backup was created by a newer version", G_LOG_LEVEL_WARNING))
        << log.dump();
    EXPECT_FALSE(exists(photo_db_path()));
    // A staged catalogue that can never be accepted is removed with its marker, or each start
    // would try it again. Compare the failures below, which keep both.
    EXPECT_FALSE(exists(restore_dir()));
}

// The case folders of the unprivileged runs: the data folder reachable by nobody.
void open_the_way_for_nobody() {
    // Goes up from the data folder, /tmp/a/b then /tmp/a, and stops at /tmp or at the root. Mode
    // 0711 lets other users pass through a folder without listing it.
    std::string path = data_dir();
    while (path.size() > 1 && path != "/tmp") {
        g_chmod(path.c_str(), 0711);
        // GLib returns a new string, which is freed once path has taken its copy.
        gchar *parent = g_path_get_dirname(path.c_str());
        path = parent;
        g_free(parent);
    }
}

TEST(RestoreTest, AFailedKeepsakeCopyKeepsTheMarkerAndTheCatalogue) {
    make_live_catalogue_with_log();
    const std::string live = orvtest::read_file(photo_db_path());
    const std::string live_wal = orvtest::read_file(photo_db_path() + "-wal");
    stage(make_catalogue_bytes("restored"));
    open_the_way_for_nobody();
    g_chmod((data_dir() + "/data").c_str(), 0755); // nobody cannot write the keepsake beside it
    g_chmod(restore_dir().c_str(), 0755);
    // All three files are made readable, so that the step that fails is writing the keepsake and
    // not reading the live catalogue.
    for (const char *name : {"photo.db", "photo.db-wal", "photo.db-shm"})
        g_chmod((data_dir() + "/data/" + name).c_str(), 0644);
    g_chmod((restore_dir() + "/photo.db").c_str(), 0644);

    // The log is captured and judged in the child, whose messages the parent's own capture would
    // not see. The verdict comes back as its exit status: 0 when the warning came, 3 when it did
    // not.
    orvtest::ChildResult child = orvtest::run_as_nobody([] {
        orvtest::LogCapture log;
        Backup::apply_pending_restore();
        return log.contains("Unable to keep the current catalogue before restoring", G_LOG_LEVEL_WARNING) ? 0 : 3;
    });
    EXPECT_EQ(child.status, 0) << child.output;
    // Nothing was kept, so nothing may be replaced. Marker and staged file stay for another try.
    EXPECT_TRUE(exists(restore_dir() + "/pending"));
    EXPECT_TRUE(exists(restore_dir() + "/photo.db"));
    EXPECT_EQ(orvtest::read_file(photo_db_path()), live);
    EXPECT_EQ(orvtest::read_file(photo_db_path() + "-wal"), live_wal);
    EXPECT_TRUE(keepsakes().empty());
}

TEST(RestoreTest, AFailedMoveLeavesTheLiveCatalogueAndItsLogAsTheyWere) {
    make_live_catalogue_with_log();
    const std::string live = orvtest::read_file(photo_db_path());
    const std::string live_wal = orvtest::read_file(photo_db_path() + "-wal");
    // A staged catalogue far larger than the live one, so that only its copy meets
    // the file-size limit below.
    stage(make_catalogue_bytes("restored", 17, 2000000));
    open_the_way_for_nobody();
    // nobody owns the data folder but cannot take the staged file out of its folder,
    // so the move falls back to a copy, which the limit cuts off.
    ASSERT_EQ(chown((data_dir() + "/data").c_str(), 65534, 65534), 0);
    // The live files go to the same user as their folder, so the keepsake step can succeed and the
    // run gets as far as the install.
    for (const char *name : {"photo.db", "photo.db-wal", "photo.db-shm"})
        ASSERT_EQ(chown((data_dir() + "/data/" + name).c_str(), 65534, 65534), 0);
    // Others may read this folder but not change it: the staged file can be copied out of it but
    // not moved.
    g_chmod(restore_dir().c_str(), 0755);
    g_chmod((restore_dir() + "/photo.db").c_str(), 0644);

    orvtest::ChildResult child = orvtest::run_as_nobody([] {
        // By default a write past the limit kills the process with this signal. Ignored, the write
        // fails with an error instead, and the restore has to deal with that.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = 1000000;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 10;
        orvtest::LogCapture log;
        Backup::apply_pending_restore();
        // The other statuses tell the failures apart: 10 when the limit could not be set, 3 when
        // the keepsake was not made, 4 when the install gave no warning.
        if (!log.contains("Previous catalogue kept as", G_LOG_LEVEL_MESSAGE))
            return 3;
        return log.contains("Unable to install the restored catalogue", G_LOG_LEVEL_WARNING) ? 0 : 4;
    });
    EXPECT_EQ(child.status, 0) << child.output;
    // Files are compared as bytes first and the query comes last, because opening the catalogue
    // may change both it and its log.
    EXPECT_EQ(orvtest::read_file(photo_db_path()), live);
    EXPECT_EQ(orvtest::read_file(photo_db_path() + "-wal"), live_wal);
    EXPECT_EQ(query_on(photo_db_path(), "SELECT text FROM Live"), "last commit");
    EXPECT_TRUE(exists(restore_dir() + "/pending")) << "the next start tries again";
}

} // namespace
