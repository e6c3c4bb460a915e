// The backup file: writing, reading its header, the parser's cases, failures that
// leave nothing behind, and staging a restore from it.
#include <giomm/memoryinputstream.h>
#include <gtest/gtest.h>

#include <regex>

#include "AppDirs.h"
#include "BackupTestSupport.h"
#include "db/PhotoTable.h"

using namespace backuptest;

namespace {

// Runs the header parser on bytes held in memory and flattens the optional error to a string, so
// that "" stands for no error.
bool parse(const std::string &bytes, std::shared_ptr<BackupManifest> &manifest, std::string &message) {
    auto memory = Gio::MemoryInputStream::create();
    // The stream takes ownership of the buffer and releases it with g_free, hence the copy made by
    // GLib's allocator. The explicit length keeps zero bytes inside the header.
    memory->add_data(g_memdup2(bytes.data(), bytes.size()), static_cast<gssize>(bytes.size()), g_free);
    Backup::ErrorMessage error;
    const bool ok = Backup::parse_header(Gio::DataInputStream::create(memory), manifest, error);
    message = error.value_or("");
    return ok;
}

// As long as a SHA-256 digest in hexadecimal, but not the digest of any content used here. That is
// enough for the header parser, which does not compare it with the content.
const std::string DIGEST(64, 'a');

TEST(BackupFileTest, RoundTripThroughTheWriterTheReaderAndTheStaging) {
    write_settings("[orvantello]\n/apps/orvantello/sharing/token=secret\n");
    std::string expected_db;
    const std::string destination = orvtest::make_temp_dir("backups") + "/library.ovb";
    {
        // The catalogue lives in this block only, so it is gone before the backup is read back and
        // staged.
        LibraryCatalogue catalogue;
        PhotoTable::get_instance();
        DatabaseTable::prepare("INSERT INTO PhotoTable (filename) VALUES ('/a.jpg')").step();
        DatabaseTable::prepare("INSERT INTO PhotoTable (filename) VALUES ('/b.jpg')").step();
        Backup::ErrorMessage error;
        ASSERT_TRUE(Backup::export_to(Gio::File::create_for_path(destination), error)) << error.value_or("");
        EXPECT_FALSE(error);
        // Read after the export and while the catalogue still exists, so these are the bytes the
        // backup should hold. The size, the digest and the staged file are all compared with them.
        expected_db = orvtest::read_file(photo_db_path());
    }
    EXPECT_FALSE(exists(destination + ".part"));
    EXPECT_EQ(mode_of(destination), 0600) << "the backup carries the settings and the catalogue";

    std::shared_ptr<BackupManifest> manifest;
    Backup::ErrorMessage error;
    // *error is evaluated only when the call fails, so the message relies on each failure setting
    // error.
    ASSERT_TRUE(Backup::read_manifest(Gio::File::create_for_path(destination), manifest, error)) << *error;
    EXPECT_EQ(manifest->app_version, "0.1.0");
    EXPECT_EQ(manifest->schema_version, 17);
    EXPECT_EQ(manifest->photo_count, 2);
    // The time must carry a numeric zone offset without a colon, such as +0200; a trailing Z would
    // not match.
    EXPECT_TRUE(std::regex_match(manifest->created, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4})")))
        << manifest->created;
    ASSERT_EQ(manifest->entries.size(), 2u);
    EXPECT_EQ(manifest->entries[0].name, "photo.db");
    EXPECT_EQ(manifest->entries[0].size, static_cast<int64_t>(expected_db.size()));
    EXPECT_EQ(manifest->entries[0].sha256, sha256_of(expected_db));
    // The settings entry is checked by name here; its content is compared after staging, against
    // the live settings file.
    EXPECT_EQ(manifest->entries[1].name, "settings.ini");

    ASSERT_TRUE(Backup::stage_restore(Gio::File::create_for_path(destination), error)) << *error;
    EXPECT_EQ(orvtest::read_file(restore_dir() + "/photo.db"), expected_db);
    EXPECT_EQ(orvtest::read_file(restore_dir() + "/settings.ini"), orvtest::read_file(SettingsStore::get_path()));
    EXPECT_EQ(orvtest::read_file(restore_dir() + "/pending"), "1");
    EXPECT_EQ(mode_of(restore_dir() + "/settings.ini"), 0600);
    EXPECT_EQ(mode_of(restore_dir() + "/photo.db"), 0600);
    // Comparing the whole set of names also proves that staging leaves no temporary file beside
    // the three it needs.
    EXPECT_EQ(orvtest::names_in(restore_dir()), (std::set<std::string>{"pending", "photo.db", "settings.ini"}));
}

// No settings are written in this test. The manifest must then leave the entry out rather than
// list an empty file.
TEST(BackupFileTest, WithoutSettingsOnlyTheCatalogueIsListed) {
    LibraryCatalogue catalogue;
    const std::string destination = orvtest::make_temp_dir("backups") + "/library.ovb";
    Backup::ErrorMessage error;
    ASSERT_TRUE(Backup::export_to(Gio::File::create_for_path(destination), error));
    std::shared_ptr<BackupManifest> manifest;
    ASSERT_TRUE(Backup::read_manifest(Gio::File::create_for_path(destination), manifest, error));
    ASSERT_EQ(manifest->entries.size(), 1u);
    EXPECT_EQ(manifest->entries[0].name, "photo.db");
}

TEST(BackupFileTest, NoCatalogueFileAndNoLocalDestinationFail) {
    Backup::ErrorMessage error;
    // This has to run before a LibraryCatalogue is created, as the error depends on there being no
    // catalogue file.
    EXPECT_FALSE(Backup::export_to(Gio::File::create_for_path(orvtest::make_temp_dir() + "/x.ovb"), error));
    EXPECT_EQ(error.value_or(""), "There is no photo catalogue to back up.");

    LibraryCatalogue catalogue;
    // The catalogue exists by now, so the refusal can only concern the destination, an http URI
    // with no local path.
    EXPECT_FALSE(Backup::export_to(Gio::File::create_for_uri("http://example.invalid/x.ovb"), error));
    EXPECT_EQ(error.value_or(""), "Destination is not a local file");
}

TEST(BackupFileTest, ASecondBackupReplacesTheFirstAndAFailedOneLeavesItAndNoPart) {
    LibraryCatalogue catalogue;
    const std::string destination = orvtest::make_temp_dir("backups") + "/library.ovb";
    Backup::ErrorMessage error;
    ASSERT_TRUE(Backup::export_to(Gio::File::create_for_path(destination), error));
    PhotoTable::get_instance();
    // The first backup was taken with no photos, so a photo_count of 1 below shows that the second
    // one took its place.
    DatabaseTable::prepare("INSERT INTO PhotoTable (filename) VALUES ('/c.jpg')").step();
    ASSERT_TRUE(Backup::export_to(Gio::File::create_for_path(destination), error));
    std::shared_ptr<BackupManifest> manifest;
    ASSERT_TRUE(Backup::read_manifest(Gio::File::create_for_path(destination), manifest, error));
    EXPECT_EQ(manifest->photo_count, 1);
    const std::string before = orvtest::read_file(destination);

    // The next backup cannot grow past a few kilobytes: its write fails half way.
    DatabaseTable::prepare("CREATE TABLE Bulk (b BLOB)").step();
    // 200000 bytes of blob push the catalogue far past the 4096 allowed to the child, so the
    // failure does not depend on how small an empty catalogue is.
    DatabaseTable::prepare("INSERT INTO Bulk VALUES (zeroblob(200000))").step();
    // Done here, before the limit applies: in the child, growing the database file itself past
    // 4096 bytes would fail too and hide the failure being tested.
    ASSERT_TRUE(DatabaseTable::checkpoint());
    // The limit binds a child process so that the test's own writes stay unaffected. Variables set
    // in the child do not come back, so the error text travels through its output and the verdict
    // through its status: 1 if the backup succeeded against expectation, 0 if it failed.
    orvtest::ChildResult child = orvtest::run_with_file_size_limit(4096, [&] {
        Backup::ErrorMessage child_error;
        if (Backup::export_to(Gio::File::create_for_path(destination), child_error))
            return 1;
        std::printf("%s\n", child_error.value_or("").c_str());
        return 0;
    });
    EXPECT_EQ(child.status, 0) << child.output;
    // This is the system's text for EFBIG, which shows that the write hit the size limit and the
    // backup did not fail for some other reason.
    EXPECT_NE(child.output.find("File too large"), std::string::npos) << child.output;
    EXPECT_EQ(orvtest::read_file(destination), before);
    EXPECT_FALSE(exists(destination + ".part"));
}

// The first line must be the magic word, a space and a version that runs to the end of the line: a
// trailing space or a carriage return is refused. Versions up to 1 pass, including 0 and an empty
// one; 2 counts as newer. An empty line has to close the header, otherwise it is incomplete.
TEST(BackupFileTest, HeaderParserCases) {
    // An entry is a name, a size and a digest split by single spaces. Only the first two spaces
    // split, so 62 times z, a space and y still make one digest of 64 characters.
    const std::string entry = "entry=photo.db 10 " + DIGEST;
    // Numbers follow C prefixes: 0x1 is version 1 and photo_count=010 is 8. An empty
    // schema_version gives 0, while x17 and the overflowing 99999999999 are errors; a bad
    // photo_count such as abc merely stays at -1. An entry may hold up to 68719476736 bytes, which
    // is 64 GiB, and one byte more is refused. A repeated schema_version takes the last value, so
    // 12 then 14 gives 14, but a repeated entry is an error. Unknown keys such as future are
    // skipped.
    struct Case {
        std::string header;
        std::string message; // "" for success
        // The expected values are compared for successful cases only. The default -1 is what the
        // manifest holds when the header lacks the field.
        int schema = -1;
        int photo_count = -1;
    } cases[] = {
        {"ORVANTELLO-BACKUP 1\nschema_version=\nphoto_count=abc\n" + entry + "\n\n", "", 0, -1},
        {"ORVANTELLO-BACKUP 2\n" + entry + "\n\n", "This backup was created by a newer version of Orvantello."},
        {"ORVANTELLO-BACKUP 0\n" + entry + "\n\n", ""},
        {"ORVANTELLO-BACKUP 0x1\nphoto_count=010\n" + entry + "\n\n", "", -1, 8},
        {"ORVANTELLO-BACKUP 1 \n" + entry + "\n\n", "This is not a Orvantello backup file."},
        {"ORVANTELLO-BACKUP 1\r\n" + entry + "\r\n\r\n", "This is not a Orvantello backup file."},
        {"ORVANTELLO-BACKUP \n" + entry + "\n\n", ""},
        {"ORVANTELLO-BACKUP\n" + entry + "\n\n", "This is not a Orvantello backup file."},
        {"OTHER 1\n" + entry + "\n\n", "This is not a Orvantello backup file."},
        {"", "This is not a Orvantello backup file."},
        {"ORVANTELLO-BACKUP 1\n" + entry + "\n", "The backup file is incomplete."},
        {"ORVANTELLO-BACKUP 1\nnoequals\n\n", "The backup file has a malformed header."},
        {"ORVANTELLO-BACKUP 1\n=value\n\n", "The backup file has a malformed header."},
        {"ORVANTELLO-BACKUP 1\nschema_version=x17\n\n", "The backup file has an invalid schema version."},
        {"ORVANTELLO-BACKUP 1\nschema_version=99999999999\n\n", "The backup file has an invalid schema version."},
        {"ORVANTELLO-BACKUP 1\nschema_version=12\nschema_version=14\nfuture=1\n" + entry + "\n\n", "", 14},
        {"ORVANTELLO-BACKUP 1\nentry=photo.db 10\n\n", "The backup file contains an unsupported entry."},
        {"ORVANTELLO-BACKUP 1\nentry=other.db 10 " + DIGEST + "\n\n", "The backup file contains an unsupported entry."},
        {"ORVANTELLO-BACKUP 1\nentry=photo.db 68719476736 " + DIGEST + "\n\n", ""},
        {"ORVANTELLO-BACKUP 1\nentry=photo.db 68719476737 " + DIGEST + "\n\n",
         "The backup file has an invalid entry size."},
        {"ORVANTELLO-BACKUP 1\nentry=photo.db -1 " + DIGEST + "\n\n", "The backup file has an invalid entry size."},
        {"ORVANTELLO-BACKUP 1\nentry=photo.db ten " + DIGEST + "\n\n", "The backup file has an invalid entry size."},
        {"ORVANTELLO-BACKUP 1\nentry=photo.db 10 abc\n\n", "The backup file has an invalid checksum."},
        {"ORVANTELLO-BACKUP 1\nentry=photo.db 10 " + std::string(62, 'z') + " y\n\n", ""},
        {"ORVANTELLO-BACKUP 1\n" + entry + "\n" + entry + "\n\n", "The backup file lists an entry twice."},
        {"ORVANTELLO-BACKUP 1\napp_version=0.1.0\n\n", "The backup file is empty."},
        {"ORVANTELLO-BACKUP 1\napp_version=\xff\xfe\n" + entry + "\n\n", "*"},
        // A zero byte inside a digest of 64 characters (once accepted, and the digest
        // then cut at the zero when lowered).
        {"ORVANTELLO-BACKUP 1\nentry=photo.db 10 " + std::string(20, 'F') + std::string(1, '\0') +
             std::string(43, 'F') + "\n\n",
         "Invalid byte sequence in conversion input"},
    };
    for (const Case &c : cases) {
        std::shared_ptr<BackupManifest> manifest;
        std::string message;
        // Content bytes follow a complete header; an incomplete one ends the input.
        const bool complete = c.message != "The backup file is incomplete.";
        // Appended to an incomplete header, the extra word would be read as one more header line,
        // and the parser would not meet the end of the input where the case needs it. For the
        // empty header, the word itself becomes the first line and fails as the wrong magic.
        const bool ok = parse(c.header + (complete ? "CONTENT" : ""), manifest, message);
        SCOPED_TRACE(c.header);
        if (c.message.empty()) {
            ASSERT_TRUE(ok) << message;
            ASSERT_TRUE(manifest);
            EXPECT_EQ(manifest->schema_version, c.schema);
            EXPECT_EQ(manifest->photo_count, c.photo_count);
            // Each successful case above lists exactly one entry.
            ASSERT_EQ(manifest->entries.size(), 1u);
        } else {
            EXPECT_FALSE(ok);
            // A refused header must leave the pointer null, so that a caller cannot pick up a
            // half-read manifest.
            EXPECT_FALSE(manifest);
            // The star accepts any message as long as there is one; the case with invalid UTF-8
            // uses it, since its wording is not fixed here.
            if (c.message == "*")
                EXPECT_FALSE(message.empty());
            else
                EXPECT_EQ(message, c.message);
        }
    }
}

TEST(BackupFileTest, TheParserLeavesTheStreamAtTheFirstContentByteAndLowersTheDigest) {
    const std::string upper(64, 'A');
    auto memory = Gio::MemoryInputStream::create();
    const std::string bytes = "ORVANTELLO-BACKUP 1\nentry=settings.ini 3 " + upper + "\n\nabc";
    memory->add_data(g_memdup2(bytes.data(), bytes.size()), static_cast<gssize>(bytes.size()), g_free);
    // This stream is buffered and may read ahead of the header, so the content has to be read
    // through it and not through memory, whose position can be further on.
    auto input = Gio::DataInputStream::create(memory);
    std::shared_ptr<BackupManifest> manifest;
    Backup::ErrorMessage error;
    ASSERT_TRUE(Backup::parse_header(input, manifest, error));
    EXPECT_EQ(manifest->entries[0].sha256, std::string(64, 'a'));
    // The buffer is zeroed and larger than the three content bytes, so what is read ends in a zero
    // for the string comparison.
    char rest[8] = {};
    EXPECT_EQ(input->read(rest, sizeof(rest)), 3);
    EXPECT_STREQ(rest, "abc");
}

TEST(BackupFileTest, StagingRefusesBadBackupsAndLeavesNoStagingFolder) {
    const std::string catalogue = make_catalogue_bytes("staged");
    const std::string dir = orvtest::make_temp_dir("backups");
    // Like a normal header but with no schema_version line, which the parser accepts and staging
    // must refuse.
    std::vector<std::string> without_schema = {"ORVANTELLO-BACKUP 1", "app_version=0.1.0"};
    std::string altered = make_backup_bytes(standard_header(), {{"photo.db", catalogue}});
    // XOR with a nonzero value always changes the byte. The file keeps its length and the header
    // stays intact, as the position lies near the end of the catalogue, so the checksum is the
    // only thing that can fail.
    altered[altered.size() - 100] ^= 0x55;
    const std::string full = make_backup_bytes(standard_header(), {{"photo.db", catalogue}});
    std::vector<std::string> future = standard_header();
    // Index 2 of the standard header is its schema line; 18 is one above the supported 17.
    future[2] = "schema_version=18";
    // Schema 18 is tried twice, once claimed by the header and once found only in the catalogue
    // under a standard header; both must give the same message. The 4096 bytes of x pass the
    // checksum, so it is the database check that has to reject them. The copy cut by 10 bytes ends
    // inside the content.
    struct Case {
        std::string bytes;
        std::string message;
    } cases[] = {
        {make_backup_bytes(without_schema, {{"photo.db", catalogue}}),
         "The backup does not contain a Orvantello schema version."},
        {make_backup_bytes(future, {{"photo.db", catalogue}}),
         "The backup was created by a newer version of Orvantello (schema 18, this version supports 17)."},
        {altered, "The backup file is damaged (checksum mismatch)."},
        {full.substr(0, full.size() - 10), "The backup file ended unexpectedly."},
        {make_backup_bytes(standard_header(), {{"settings.ini", "[orvantello]\n"}}),
         "The backup does not contain a photo catalogue."},
        {make_backup_bytes(standard_header(), {{"photo.db", std::string(4096, 'x')}}),
         "The backup's photo catalogue is damaged."},
        {make_backup_bytes(standard_header(), {{"photo.db", make_catalogue_bytes("new", 18)}}),
         "The backup was created by a newer version of Orvantello (schema 18, this version supports 17)."},
    };
    int index = 0;
    for (const Case &c : cases) {
        const std::string path = dir + "/case" + std::to_string(index++) + ".ovb";
        orvtest::write_file(path, c.bytes);
        Backup::ErrorMessage error;
        SCOPED_TRACE(c.message);
        EXPECT_FALSE(Backup::stage_restore(Gio::File::create_for_path(path), error));
        EXPECT_EQ(error.value_or(""), c.message);
        // Checked after every case, so a folder left behind is reported under the case that caused
        // it.
        EXPECT_FALSE(exists(restore_dir()));
    }
}

TEST(BackupFileTest, ValidationNamesWhatIsMissing) {
    const std::string dir = orvtest::make_temp_dir("validate");
    const std::string no_photos = dir + "/no-photos.db";
    // exec_on returns the error text, so "" means the statement worked. This file has neither
    // table, and the message expected below shows that the photo table is looked for first.
    ASSERT_EQ(exec_on(no_photos, "CREATE TABLE Other (a)"), "");
    const std::string no_version = dir + "/no-version.db";
    // VersionTable exists but has no row, so the version is missing even though its table is
    // found.
    ASSERT_EQ(exec_on(no_version, "CREATE TABLE PhotoTable (a); CREATE TABLE VersionTable (schema_version)"), "");
    Backup::ErrorMessage error;
    EXPECT_FALSE(Backup::validate_catalogue(Gio::File::create_for_path(no_photos), error));
    EXPECT_EQ(error.value_or(""), "The backup does not contain a Orvantello photo catalogue.");
    EXPECT_FALSE(Backup::validate_catalogue(Gio::File::create_for_path(no_version), error));
    EXPECT_EQ(error.value_or(""), "The backup does not contain a Orvantello schema version.");
    // SQLite's default open would create an empty database at this path and lead to a different
    // message; the missing file has to be reported as one that cannot be opened.
    EXPECT_FALSE(Backup::validate_catalogue(Gio::File::create_for_path(dir + "/missing.db"), error));
    EXPECT_EQ(error.value_or(""), "The backup's photo catalogue could not be opened.");
}

TEST(BackupFileTest, CopyReplacesWholeAndRemovesAStaleTemporaryFile) {
    const std::string dir = orvtest::make_temp_dir("copy");
    orvtest::write_file(dir + "/source", "new contents");
    orvtest::write_file(dir + "/dest", "old");
    // This is the temporary name beside the destination. A copy interrupted earlier may have left
    // it, and that must neither block the next copy nor end up in its result.
    orvtest::write_file(dir + "/dest.tmp", "stale from a crash");
    Backup::ErrorMessage error;
    ASSERT_TRUE(Backup::copy_file(Gio::File::create_for_path(dir + "/source"),
                                  Gio::File::create_for_path(dir + "/dest"), error));
    EXPECT_EQ(orvtest::read_file(dir + "/dest"), "new contents");
    EXPECT_EQ(orvtest::names_in(dir), (std::set<std::string>{"dest", "source"}));

    ASSERT_TRUE(Backup::move_file(Gio::File::create_for_path(dir + "/source"),
                                  Gio::File::create_for_path(dir + "/moved"), error));
    // Unlike the copy, the move takes the source away: "moved" stands in its place and "dest" is
    // untouched.
    EXPECT_EQ(orvtest::names_in(dir), (std::set<std::string>{"dest", "moved"}));
    // A missing source must make the move return false and set an error.
    EXPECT_FALSE(Backup::move_file(Gio::File::create_for_path(dir + "/gone"),
                                   Gio::File::create_for_path(dir + "/other"), error));
    EXPECT_TRUE(error);
}

} // namespace
