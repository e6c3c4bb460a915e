// Titles and dates written into the photo's file, and the records refreshed
// after such a write.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "LibraryMonitor.h"
#include "MediaMetadata.h"
#include "PhotoTestSupport.h"
#include "photos/PhotoMetadata.h"
#include "support/BlacklistSupport.h"
#include "support/MetadataTestSupport.h"
#include "support/TestSupport.h"

using namespace phototest;

namespace {

// Checks that a title or date set with the persistent setters reaches both the photo's file and
// its record. Rewriting a file changes its size and checksum, so the record has to take those over
// as well. With an editable present the title goes into the editable, otherwise into the master.
// Expected sizes and checksums are worked out from the file's bytes after the write, exiftool
// reads the tags independently, and reopened photos show what was stored.
std::string md5_of_file(const std::string &path) {
    return orvtest::md5_of(orvtest::read_file(path));
}

int64_t size_of_file(const std::string &path) {
    return static_cast<int64_t>(orvtest::read_file(path).size());
}

} // namespace

TEST_F(PhotoTest, AJpegTitleReachesTheFileWithFreshChecksums) {
    PhotoRow row = add_row(image("a.jpg", 64, 48));
    auto photo = load(row.photo_id);
    photo->set_title_persistent("Harbour");

    EXPECT_EQ(metatest::find(metatest::exiftool_read(row.master.filepath), "XMP-dc:Title")->text(), "Harbour");
    EXPECT_EQ(photo->get_title(), "Harbour");
    // The title and the file's new checksum are announced as two separate changes, in this order.
    EXPECT_EQ(announced(),
              (std::vector<Words>{{"metadata:name", "indexable:keywords"}, {"metadata:exif", "metadata:md5"}}));
    // The file is on the blacklist while it is written; a hold left behind would be found here.
    EXPECT_TRUE(orvtest::finish_blacklist_releases(photo->get_file()));

    photo = reopen(row.photo_id);
    EXPECT_EQ(photo->get_title(), "Harbour");
    EXPECT_EQ(photo->get_master_md5(), md5_of_file(row.master.filepath));
    // The row was taken before the write, so its md5 is the old file's.
    EXPECT_NE(photo->get_master_md5(), row.md5);
    EXPECT_EQ(photo->get_master_filesize(), size_of_file(row.master.filepath));
}

TEST_F(PhotoTest, AnUnchangedDateIsStillWritten) {
    PhotoRow row = add_row(image("a.jpg", 64, 48));
    auto photo = load(row.photo_id);
    const int64_t when = 1300000000;
    photo->set_exposure_time_persistent(when);
    EXPECT_EQ(metatest::find(metatest::exiftool_read(row.master.filepath), "ExifIFD:DateTimeOriginal")->text(),
              MetadataDateTime::to_exif_date_time(when));

    clear_announced();
    // The trace starts after the first write and the announcements are cleared, so the one UPDATE
    // and the first announcement belong to the second call with the same value.
    dbtest::StatementTrace trace(DatabaseTable::db);
    photo->set_exposure_time_persistent(when);
    EXPECT_EQ(trace.count("UPDATE PhotoTable SET exposure_time=? WHERE id=?"), 1u);
    ASSERT_FALSE(announced().empty());
    EXPECT_EQ(announced()[0], Words{"metadata:exposure-time"});
    EXPECT_EQ(reopen(row.photo_id)->get_exposure_time(), when);
}

TEST_F(PhotoTest, AFormatWithoutMetadataChangesOnlyTheCatalogue) {
    PhotoRow row = add_row(image("a.bmp", 32, 32, "bmp"));
    const std::string before = orvtest::read_file(row.master.filepath);
    auto photo = load(row.photo_id);
    orvtest::LogCapture log;
    photo->set_title_persistent("Harbour");
    EXPECT_TRUE(log.contains("No photo file writer available for " + row.master.filepath, G_LOG_LEVEL_WARNING))
        << log.dump();
    EXPECT_EQ(orvtest::read_file(row.master.filepath), before);
    EXPECT_EQ(query("SELECT title FROM PhotoTable"), "Harbour");
    // One announcement only: no metadata:md5 follows, because the file was not written.
    EXPECT_EQ(announced(), (std::vector<Words>{{"metadata:name", "indexable:keywords"}}));

    // A failed persist returns false and leaves the state null, so there is nothing to hand to a
    // finishing call.
    std::shared_ptr<PhotoReimportMasterState> state;
    EXPECT_FALSE(photo->persist_master_metadata(*photo->get_master_metadata(), state));
    EXPECT_EQ(state, nullptr);
    // Without an editable nothing is touched.
    std::shared_ptr<PhotoReimportEditableState> editable_state;
    EXPECT_FALSE(photo->persist_editable_metadata(*PhotoMetadata::create(), editable_state));
    EXPECT_EQ(editable_state, nullptr);
    EXPECT_EQ(photo->get_editable_metadata(), nullptr);
    EXPECT_EQ(orvtest::read_file(row.master.filepath), before);
}

// A write cut off by the file size limit leaves the master as it was, nothing
// beside it, the catalogue unchanged and the file free of the blacklist.
TEST_F(PhotoTest, ACutOffWriteLeavesTheMasterAndTheCatalogue) {
    PhotoRow row = add_row(image("a.jpg", 300, 200));
    auto photo = load(row.photo_id);
    photo->set_title("Before");
    const std::string before = orvtest::read_file(row.master.filepath);
    const std::set<std::string> names = orvtest::names_in(path(""));

    // Half the file's size is too little for a complete new copy, so the write has to fail on the
    // way. The child's status tells the outcomes apart: 0 for an error with the blacklist
    // released, 12 for an error with it still held, 11 for no error.
    const orvtest::ChildResult child = orvtest::run_with_file_size_limit(before.size() / 2, [&] {
        try {
            photo->set_title_persistent("After");
        } catch (const Glib::Error &err) {
            std::printf("%s\n", err.what().c_str());
            // The failed write released its hold too.
            return orvtest::finish_blacklist_releases(photo->get_file()) ? 0 : 12;
        }
        return 11;
    });
    EXPECT_EQ(child.status, 0) << child.output;
    EXPECT_NE(child.output.find("Unable to write metadata into"), std::string::npos) << child.output;
    EXPECT_EQ(orvtest::read_file(row.master.filepath), before);
    EXPECT_EQ(orvtest::names_in(path("")), names);
    EXPECT_EQ(query("SELECT title FROM PhotoTable"), "Before");
    EXPECT_EQ(query("SELECT md5 FROM PhotoTable"), *row.md5);
}

// Written into the editable, the title must not pass the editable's size and
// checksum off as the master's: the monitor would then reimport the master and
// drop the edits.
TEST_F(PhotoTest, WritingTheEditableKeepsTheMastersRecord) {
    PhotoRow row = add_row_with_editable(image("a.jpg", 64, 48), image("a_modified.jpg", 120, 90));
    const std::string master = orvtest::read_file(row.master.filepath);
    auto photo = load(row.photo_id);
    // The crop is the witness: a reimport of the master would drop it.
    photo->set_crop(Box(1, 1, 40, 40));
    photo->set_title_persistent("Harbour");

    const std::string editable = path("a_modified.jpg");
    EXPECT_EQ(metatest::find(metatest::exiftool_read(editable), "XMP-dc:Title")->text(), "Harbour");
    EXPECT_EQ(orvtest::read_file(row.master.filepath), master);
    // The plain file size follows the editable when there is one; the master's is asked for
    // separately below.
    EXPECT_EQ(photo->get_filesize(), size_of_file(editable));

    photo = reopen(row.photo_id);
    EXPECT_EQ(photo->get_master_md5(), row.md5);
    EXPECT_EQ(photo->get_master_filesize(), row.master.filesize);
    EXPECT_EQ(photo->get_editable_filesize(), size_of_file(editable));
    // This photo's editable is the one row in the table, so the query needs no condition.
    EXPECT_EQ(query("SELECT filesize FROM BackingPhotoTable"), std::to_string(size_of_file(editable)));
    EXPECT_TRUE(photo->has_crop());
    EXPECT_EQ(photo->get_title(), "Harbour");
}

TEST_F(PhotoTest, TheEditablesMetadataIsWrittenAndPrepared) {
    PhotoRow row = add_row_with_editable(image("a.jpg", 64, 48), image("a_modified.jpg", 120, 90));
    auto photo = load(row.photo_id);
    std::shared_ptr<PhotoMetadata> metadata = photo->get_editable_metadata();
    ASSERT_NE(metadata, nullptr);
    metadata->set_title("Harbour");
    std::shared_ptr<PhotoReimportEditableState> state;
    // On success the call gives true and fills in the state, the counterpart of the false and null
    // seen for a photo without an editable.
    ASSERT_TRUE(photo->persist_editable_metadata(*metadata, state));
    EXPECT_NE(state, nullptr);
    EXPECT_EQ(metatest::find(metatest::exiftool_read(path("a_modified.jpg")), "XMP-dc:Title")->text(), "Harbour");
}
