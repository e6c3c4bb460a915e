// Placing files in the library folder: dated folders, unique and lowered names,
// copies that appear whole (staging, no-replace moves, cut-off writes), modes,
// the blacklist around the new names, outside names and the checksum indexes.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "Config.h"
#include "ImportTestSupport.h"
#include "LibraryFiles.h"
#include "LibraryMonitor.h"
#include "db/VideoTable.h"
#include "photos/PhotoMetadata.h"
#include "support/BlacklistSupport.h"
#include "support/ContainerBytes.h"

using importtest::ImportTest;
using importtest::make_dated_jpeg;

namespace {

// Sources are made outside the library and the copies are checked by their path inside it, so
// expected values can be written as "2021/03/04/IMG_0001.JPG" wherever the library folder of the
// run lies.
class PlacementTest : public ImportTest {
protected:
    Glib::RefPtr<Gio::File> copy_of(const std::string &path) {
        return LibraryFiles::duplicate(Gio::File::create_for_path(path), {}, true);
    }
    // The prefix is tested with its slash, so a sibling folder whose name merely starts like the
    // library's does not match. A path outside the library comes back whole, which makes a
    // misplaced copy show up in the failed comparison.
    std::string rel(const Glib::RefPtr<Gio::File> &file) const {
        std::string path = file->get_path();
        return path.starts_with(library_ + "/") ? path.substr(library_.size() + 1) : path;
    }
};

TEST_F(PlacementTest, FilesLandInTheirDatedFolderUnderUniqueNames) {
    // Exif times are local: 23:30 in New York is the next day in UTC.
    orvtest::ScopedEnv tz("TZ", "America/New_York");
    // The C library may hold on to the zone it read earlier, so it has to read TZ again before any
    // Exif time is converted.
    tzset();
    struct Case {
        std::string date;
        std::vector<std::string> names; // copied one after the other
        bool lowercase;
        std::vector<std::string> expected;
    };
    // The third case fixes the folder as the UTC day: 23:30 on 9 July in New York is UTC-4, so
    // 03:30 on 10 July, and the folder is 2021/07/10. In the first two, the counter goes before
    // the extension and starts at 1 with the second copy.
    const std::vector<Case> cases = {
        {"2021:03:04 10:00:00",
         {"IMG_0001.JPG", "IMG_0001.JPG", "IMG_0001.JPG"},
         false,
         {"2021/03/04/IMG_0001.JPG", "2021/03/04/IMG_0001_1.JPG", "2021/03/04/IMG_0001_2.JPG"}},
        {"2021:06:01 10:00:00",
         {"IMG_0001.JPG", "IMG_0001.JPG", "IMG_0001.JPG"},
         true,
         {"2021/06/01/img_0001.jpg", "2021/06/01/img_0001_1.jpg", "2021/06/01/img_0001_2.jpg"}},
        {"2021:07:09 23:30:00", {"P1.jpg"}, false, {"2021/07/10/P1.jpg"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.date);
        Config::get_instance()->set_use_lowercase_filenames(c.lowercase);
        std::vector<std::string> got;
        for (const std::string &name : c.names) {
            // The sources of one case share a name, so each needs a folder of its own. As n is
            // raised here, the next line passes a different last argument for each file.
            const std::string dir = orvtest::make_temp_dir("case" + std::to_string(n++));
            got.push_back(rel(copy_of(make_dated_jpeg(dir + "/" + name, c.date, 32, 24, 0x102030 * n))));
        }
        EXPECT_EQ(got, c.expected);
    }
    // The setting lives in the shared Config instance and would carry over into later tests. A
    // failed EXPECT_EQ does not leave the function, so a mismatch above still gets here.
    Config::get_instance()->set_use_lowercase_filenames(false);
    tzset();
}

TEST_F(PlacementTest, UndatedFilesAreFiledByTheirTimes) {
    // A PNG has no creation date: its modification time files it, and a name
    // without extension takes its counter at the end.
    const std::string png = orvtest::make_image_file(src("shot.png"), 8, 8, "png");
    const std::string scan = src("scan");
    orvtest::write_file(scan, "not an image");
    // Noon leaves twelve hours on either side, so the day stays 4 March in any zone less than
    // twelve hours from UTC.
    struct utimbuf times {
        1614859200, 1614859200 // 2021-03-04 12:00 UTC
    };
    ASSERT_EQ(utime(png.c_str(), &times), 0);
    ASSERT_EQ(utime(scan.c_str(), &times), 0);
    EXPECT_EQ(rel(copy_of(png)), "2021/03/04/shot.png");
    EXPECT_EQ(rel(copy_of(scan)), "2021/03/04/scan");
    EXPECT_EQ(rel(copy_of(scan)), "2021/03/04/scan_1");

    // Videos whose container names no date, or no sound one, go by their times
    // as well, never under 1970/01/01.
    using namespace containerbytes;
    // Each container fails to give a date in its own way: no date chunk, an hour count out of all
    // range, a creation time of 0, and one of 2082844800. MP4 times count seconds from 1904, so
    // that last value is exactly 1970-01-01, which must count as no date too.
    const struct {
        const char *name;
        std::string bytes;
    } videos[] = {
        {"undated.avi", avi(chunk("JUNK", "nothing here"))},
        {"hours.avi", avi(chunk("IDIT", "2011:03:12 99999999:05:30"))},
        {"unset.mov", ftyp() + moov_dated(0)},
        {"epoch.mp4", ftyp() + moov_dated(2082844800u)},
    };
    for (const auto &video : videos) {
        const std::string path = src(video.name);
        orvtest::write_file(path, video.bytes);
        // Has to follow the write, which sets the modification time to the present.
        ASSERT_EQ(utime(path.c_str(), &times), 0);
        EXPECT_EQ(rel(copy_of(path)), std::string("2021/03/04/") + video.name);
    }

    // No metadata at all and time 0: 1970/01/01; metadata without a date and
    // time 0: today.
    bool collision = false;
    EXPECT_EQ(rel(LibraryFiles::generate_unique_file("x.png", nullptr, 0, collision)), "1970/01/01/x.png");
    EXPECT_FALSE(collision);
    const int64_t now = g_get_real_time() / G_USEC_PER_SEC;
    auto undated = PhotoMetadata::create();
    // Integer division by 86400 leaves the UTC day number, so the seconds that pass between the
    // two clock readings do not matter.
    EXPECT_EQ(LibraryFiles::choose_time(undated, 0) / 86400, now / 86400);
    EXPECT_EQ(LibraryFiles::choose_time(undated, 1614859200), 1614859200);
}

TEST_F(PlacementTest, ACopyHasItsSourcesModeAndTimesPlusOwnerWrite) {
    // Forks children, so it runs where no earlier test has opened the display.
    ORVTEST_RUN_ALONE();
    struct Case {
        mode_t mode;
        mode_t umask;
        mode_t expected;
    };
    // 0444 gains the owner's write bit and becomes 0644. 0664 under umask 027 has to stay 0664,
    // where applying the umask would give 0640, so the mode comes from the source and not from the
    // umask.
    const std::vector<Case> cases = {{0444, 022, 0644}, {0664, 027, 0664}, {0600, 077, 0600}};
    for (const Case &c : cases) {
        // The mode is printed in decimal: 0444 appears as 292, here and in the file name.
        SCOPED_TRACE(std::to_string(c.mode));
        const std::string path = make_dated_jpeg(src("m" + std::to_string(c.mode) + ".jpg"), "2021:03:04 10:00:00");
        struct utimbuf times {
            1600000000, 1600000000
        };
        ASSERT_EQ(utime(path.c_str(), &times), 0);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        // The umask belongs to the whole process, so it is changed in a child and the test process
        // keeps its own. The child reports through its output, which is searched for the expected
        // text rather than compared whole.
        const orvtest::ChildResult child = orvtest::run_in_child([&] {
            umask(c.umask);
            Glib::RefPtr<Gio::File> copy = copy_of(path);
            struct stat st {};
            if (stat(copy->get_path().c_str(), &st) != 0)
                return 2;
            // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
            std::printf("mode %o mtime %ld\n", st.st_mode & 07777, static_cast<long>(st.st_mtime));
            return 0;
        });
        EXPECT_EQ(child.status, 0) << child.output;
        char expected[64];
        std::snprintf(expected, sizeof expected, "mode %o mtime 1600000000", c.expected);
        EXPECT_NE(child.output.find(expected), std::string::npos) << child.output;
    }
}

TEST_F(PlacementTest, ACutOffCopyLeavesNeitherDestinationNorStagingFile) {
    // Forks children, so it runs where no earlier test has opened the display.
    ORVTEST_RUN_ALONE();
    const std::string path = make_dated_jpeg(src("big.jpg"), "2021:03:04 10:00:00", 800, 600);
    // The source is written and measured before the limit applies. Half its size lets the copy
    // begin and then fail part way through.
    const size_t size = orvtest::read_file(path).size();
    const orvtest::ChildResult child = orvtest::run_with_file_size_limit(size / 2, [&] {
        try {
            copy_of(path);
        } catch (const Glib::Error &err) {
            std::printf("%s\n", err.what().c_str());
            return 0;
        }
        // Reached only if the copy went through in spite of the limit; the odd status sets this
        // apart from the expected error, which returns 0.
        return 11;
    });
    EXPECT_EQ(child.status, 0) << child.output;
    EXPECT_TRUE(orvtest::names_in(lib("2021/03/04")).empty());
    // The child has ended by now, so these checks see what the failed copy really left on disk.
    EXPECT_TRUE(orvtest::names_in(lib(LibraryFiles::STAGING_DIR_NAME)).empty());

    // Start-up clears what an ended run left staged.
    orvtest::write_file(lib(std::string(LibraryFiles::STAGING_DIR_NAME) + "/1-0-half.jpg"), "half");
    LibraryFiles::clear_staging();
    EXPECT_FALSE(g_file_test(lib(LibraryFiles::STAGING_DIR_NAME).c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(PlacementTest, NamesAreBlacklistedBeforeTheyAppearAndPassedOverNamesNever) {
    const std::string dir = lib("2021/03/04");
    ASSERT_EQ(g_mkdir_with_parents(dir.c_str(), 0755), 0);
    const std::string taken = dir + "/IMG_0001.JPG";
    orvtest::write_file(taken, "someone else's");

    GFile *folder = g_file_new_for_path(dir.c_str());
    // The monitor must exist before the copy is made, or the creation of the new name would go
    // unseen.
    GFileMonitor *monitor = g_file_monitor_directory(folder, G_FILE_MONITOR_NONE, nullptr, nullptr);
    ASSERT_NE(monitor, nullptr);
    std::vector<std::pair<std::string, bool>> created;
    // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
    auto on_changed = +[](GFileMonitor *, GFile *file, GFile *, GFileMonitorEvent event, gpointer data) {
        if (event != G_FILE_MONITOR_EVENT_CREATED)
            return;
        auto *list = static_cast<std::vector<std::pair<std::string, bool>> *>(data);
        // The signal only lends the file, so wrap takes a reference of its own, which the RefPtr
        // later drops.
        Glib::RefPtr<Gio::File> wrapped = Glib::wrap(file, true);
        list->emplace_back(wrapped->get_basename(), LibraryMonitor::is_blacklisted(wrapped));
    };
    g_signal_connect(monitor, "changed", G_CALLBACK(on_changed), &created);

    Glib::RefPtr<Gio::File> copy = copy_of(make_dated_jpeg(src("IMG_0001.JPG"), "2021:03:04 10:00:00"));
    EXPECT_EQ(copy->get_basename(), "IMG_0001_1.JPG");
    // Monitor events are delivered by the main loop, so nothing reaches the list until it is run
    // here.
    EXPECT_TRUE(orvtest::pump_until([&] { return !created.empty(); }));
    EXPECT_EQ(created, (std::vector<std::pair<std::string, bool>>{{"IMG_0001_1.JPG", true}}));
    EXPECT_FALSE(LibraryMonitor::is_blacklisted(Gio::File::create_for_path(taken)));
    EXPECT_EQ(orvtest::read_file(taken), "someone else's");
    // The handler holds the address of a local list, so the monitor is let go before that list
    // goes out of scope.
    g_object_unref(monitor);
    g_object_unref(folder);
    EXPECT_TRUE(orvtest::finish_blacklist_releases(copy));
}

TEST_F(PlacementTest, OutsideNamesStayOneComponent) {
    // Staying at 0 shows that a bad name is refused before the writer is called, not after data
    // has been written.
    int written = 0;
    for (const std::string name : {"../../.bashrc", "a/b", "..", ""}) {
        SCOPED_TRACE(name);
        try {
            LibraryFiles::place_written_file(
                name, nullptr, 1614859200, [&](const Glib::RefPtr<Gio::File> &) { written++; },
                "CameraImportJob.prepare");
            ADD_FAILURE() << "placed";
        } catch (const Glib::Error &err) {
            // The fallback passed in is DECODE_ERROR, so getting FILE_ERROR proves the error
            // itself was recognised.
            EXPECT_EQ(import_result::convert_error(err, ImportResult::DECODE_ERROR), ImportResult::FILE_ERROR);
        }
        bool collision = false;
        EXPECT_THROW(LibraryFiles::generate_unique_file(name, nullptr, 1614859200, collision), Glib::Error);
    }
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(orvtest::names_in(lib("2021/03/04")).empty());
    // Joined to the staging folder, which lies directly in the library, "../../.bashrc" would come
    // out beside the library.
    EXPECT_FALSE(g_file_test((library_ + "/../.bashrc").c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(PlacementTest, AFailedWriteLeavesNothingBehind) {
    EXPECT_THROW(LibraryFiles::place_written_file(
                     "IMG_9.JPG", nullptr, 1614859200,
                     [](const Glib::RefPtr<Gio::File> &staging) {
                         orvtest::write_file(staging->get_path(), "half");
                         throw Gio::Error(Gio::Error::FAILED, "camera went away");
                     },
                     "CameraImportJob.prepare"),
                 Gio::Error);
    EXPECT_TRUE(orvtest::names_in(lib("2021/03/04")).empty());
    EXPECT_TRUE(orvtest::names_in(lib(LibraryFiles::STAGING_DIR_NAME)).empty());
}

TEST_F(PlacementTest, ChecksumLookUpsUseTheirIndexes) {
    // SQLite refuses to prepare a statement on a table that does not exist, so the video table is
    // set up first.
    VideoTable::get_instance();
    for (const auto &[sql, index] : std::vector<std::pair<std::string, std::string>>{
             {"SELECT id FROM PhotoTable WHERE md5=?", "PhotoMD5Index"},
             {"SELECT id FROM PhotoTable WHERE md5=? AND file_format=?", "PhotoMD5Index"},
             {"SELECT id FROM VideoTable WHERE md5=?", "VideoMD5Index"}}) {
        SCOPED_TRACE(sql);
        sqlite3_stmt *stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(DatabaseTable::db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &stmt, nullptr),
                  SQLITE_OK);
        std::string plan;
        // Column 3 of a query plan row is its readable detail, which names the index used. The
        // parameters can stay unbound, since the plan is only described and the query itself does
        // not run.
        while (sqlite3_step(stmt) == SQLITE_ROW)
            plan += reinterpret_cast<const char *>(sqlite3_column_text(stmt, 3)) + std::string("\n");
        sqlite3_finalize(stmt);
        EXPECT_NE(plan.find(index), std::string::npos) << plan;
    }
}

} // namespace

namespace {

bool exists(const std::string &path) {
    return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

} // namespace

// What a run that ended mid-import left on record: at the next start a recorded
// copy that no row names is deleted, and nothing else is: not a copy with its
// row, not a file the user put where a copy was, not a copy whose import ended,
// not a user's own file, and not a file outside the library that a record names.
TEST_F(PlacementTest, StartUpDeletesOnlyRecordedCopiesWithoutARow) {
    // Unlike copy_of, this passes true as a fourth argument. ORPHAN.JPG is expected to be deleted
    // below, so a copy made this way has to leave a record.
    auto import_copy = [&](const std::string &name) {
        return LibraryFiles::duplicate(Gio::File::create_for_path(make_dated_jpeg(src(name), "2021:03:04 10:00:00")),
                                       {}, true, true)
            ->get_path();
    };
    const std::string orphan = import_copy("ORPHAN.JPG");
    const std::string with_row = import_copy("ROW.JPG");
    PhotoRow row;
    row.master.filepath = with_row;
    row.master.file_format = PhotoFileFormat::JFIF;
    row.md5 = "0123456789abcdef0123456789abcdef";
    row.import_id = ImportID(1);
    ASSERT_TRUE(PhotoTable::get_instance()->add(row).is_valid());
    const std::string replaced = import_copy("REPLACED.JPG");
    // Unlinking first makes the next line create a new file instead of rewriting the copy. Even if
    // the inode number is used again, the size no longer agrees with the record.
    ASSERT_EQ(g_unlink(replaced.c_str()), 0);
    orvtest::write_file(replaced, "the user's own file where the copy was");
    const std::string finished = import_copy("FINISHED.JPG");
    // This copy has no row either, so only the dropped record keeps it from being deleted.
    LibraryFiles::forget_copy(Gio::File::create_for_path(finished));
    const std::string user = lib("2021/03/04/USER.JPG");
    orvtest::write_file(user, "the user's own file");
    const std::string outside = src("OUTSIDE.JPG");
    orvtest::write_file(outside, "not in the library");
    struct stat info = {};
    ASSERT_EQ(stat(outside.c_str(), &info), 0);
    // The record matches the outside file in device, inode, size and time, which leaves its place
    // outside the library as the only reason to spare it.
    orvtest::write_file(lib(std::string(LibraryFiles::STAGING_DIR_NAME) + "/placed-1-0"),
                        LibraryFiles::format_copy_record(
                            {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                             static_cast<int64_t>(info.st_size), static_cast<int64_t>(info.st_mtime), outside}));

    // One call handles all the cases together, so a record that is turned down must not stop the
    // others from being dealt with.
    LibraryFiles::clear_staging();
    EXPECT_FALSE(exists(orphan));
    EXPECT_TRUE(exists(with_row));
    EXPECT_EQ(orvtest::read_file(replaced), "the user's own file where the copy was");
    EXPECT_TRUE(exists(finished));
    EXPECT_EQ(orvtest::read_file(user), "the user's own file");
    EXPECT_EQ(orvtest::read_file(outside), "not in the library");
    EXPECT_FALSE(exists(lib(LibraryFiles::STAGING_DIR_NAME)));
}

TEST_F(PlacementTest, CopyRecordsReadBackOnlyAsTheyAreWritten) {
    // Only the first newline separates the numbers from the path, so a path may contain newlines
    // itself. The time is signed: -86400 is one day before 1970.
    const std::optional<LibraryFiles::CopyRecord> record =
        LibraryFiles::parse_copy_record("2049 1314530 48213 -86400\n/pictures/a\nb.jpg");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->device, 2049u);
    EXPECT_EQ(record->inode, 1314530u);
    EXPECT_EQ(record->size, 48213);
    EXPECT_EQ(record->modified, -86400);
    EXPECT_EQ(record->path, "/pictures/a\nb.jpg");
    EXPECT_EQ(LibraryFiles::format_copy_record(*record), "2049 1314530 48213 -86400\n/pictures/a\nb.jpg");
    // Each text breaks one rule: absolute path, path present, newline present, no leading zero, no
    // "-0", no negative size, device within 64 unsigned bits, size within 63 bits, single spaces,
    // no trailing space, no NUL in the path, not empty. The length 16 keeps the bytes after the
    // NUL; without it the string would end at "/a" and be a valid record.
    for (const std::string &text : std::vector<std::string>{
             "1 2 3 4\npictures/a.jpg", "1 2 3 4\n", "1 2 3 4", "01 2 3 4\n/a.jpg", "1 2 3 -0\n/a.jpg",
             "1 2 -3 4\n/a.jpg", "18446744073709551616 2 3 4\n/a.jpg", "1 2 9223372036854775808 4\n/a.jpg",
             "1  2 3 4\n/a.jpg", "1 2 3 4 \n/a.jpg", std::string("1 2 3 4\n/a\0b.jpg", 16), ""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(LibraryFiles::parse_copy_record(text).has_value());
    }
}
