// The enumerations the catalogue rows hold, the source-id test of the event table,
// and the safe copy that restores a catalogue from its backup.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "BackupManager.h"
#include "MediaDataRepresentation.h"
#include "Rating.h"
#include "photos/PhotoFileFormat.h"
#include "support/TestSupport.h"

namespace {

// The two directions treat out-of-range numbers differently. Writing turns them into 0, while
// reading clamps to the nearest end: 9 is written as 0 but read as FIVE, and -7 is written as 0
// but read as REJECTED. Only -1 to 5 survive a round trip unchanged.
TEST(RatingValues, StoredFormsClamp) {
    struct Case {
        int value;
        int serialized;
        Rating unserialized;
    };
    const Case cases[] = {
        {-7, 0, Rating::REJECTED}, {-2, 0, Rating::REJECTED}, {-1, -1, Rating::REJECTED}, {0, 0, Rating::UNRATED},
        {3, 3, Rating::THREE},     {5, 5, Rating::FIVE},      {6, 0, Rating::FIVE},       {9, 0, Rating::FIVE},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rating::serialize(static_cast<Rating>(c.value)), c.serialized) << c.value;
        EXPECT_EQ(rating::unserialize(c.value), c.unserialized) << c.value;
        EXPECT_EQ(rating::is_valid(static_cast<Rating>(c.value)), c.value >= -1 && c.value <= 5) << c.value;
    }
}

// Stepping past either end returns the same rating instead of wrapping or leaving the range, and
// can_decrease and can_increase are false exactly at the end where the step has no effect.
// REJECTED lies one step below UNRATED.
TEST(RatingValues, StepsStopAtTheEnds) {
    EXPECT_EQ(rating::decrease(Rating::UNRATED), Rating::REJECTED);
    EXPECT_EQ(rating::decrease(Rating::REJECTED), Rating::REJECTED);
    EXPECT_EQ(rating::increase(Rating::REJECTED), Rating::UNRATED);
    EXPECT_EQ(rating::increase(Rating::FIVE), Rating::FIVE);
    EXPECT_EQ(rating::increase(Rating::TWO), Rating::THREE);
    EXPECT_TRUE(rating::can_decrease(Rating::UNRATED));
    EXPECT_FALSE(rating::can_decrease(Rating::REJECTED));
    EXPECT_FALSE(rating::can_increase(Rating::FIVE));
    EXPECT_TRUE(rating::can_increase(Rating::REJECTED));
}

// The numbers 0 to 9 are stored as they are, so changing a format's number would change the
// meaning of rows already written. Negative values are written as -1, and anything outside the
// range reads as UNKNOWN. A format numbered 10 would need the loop bound and the list of unknown
// values changed together.
TEST(PhotoFileFormatValues, StoredForms) {
    for (int v = 0; v <= 9; v++) {
        EXPECT_EQ(photo_file_format::serialize(static_cast<PhotoFileFormat>(v)), v);
        EXPECT_EQ(photo_file_format::unserialize(v), static_cast<PhotoFileFormat>(v));
    }
    EXPECT_EQ(photo_file_format::serialize(PhotoFileFormat::UNKNOWN), -1);
    EXPECT_EQ(photo_file_format::serialize(static_cast<PhotoFileFormat>(-3)), -1);
    for (int v : {-1, -100, 10, 11, 42})
        EXPECT_EQ(photo_file_format::unserialize(v), PhotoFileFormat::UNKNOWN) << v;
    EXPECT_EQ(photo_file_format::unserialize(1), PhotoFileFormat::RAW);
    EXPECT_STREQ(photo_file_format::get_name(PhotoFileFormat::JPEGXL), "PHOTO_FILE_FORMAT_JPEGXL");
}

// An id passes on its prefix alone, whatever follows or even if nothing does. The hyphen belongs
// to the video prefix, so "video0000000000000001" fails, and case matters, so "Thumb1" fails. A
// null pointer is a permitted argument and gives false.
TEST(SourceIds, OnlyThePrefixesCount) {
    EXPECT_TRUE(MediaCollectionRegistry::is_valid_source_id("thumb000000000000002a"));
    EXPECT_TRUE(MediaCollectionRegistry::is_valid_source_id("thumb"));
    EXPECT_TRUE(MediaCollectionRegistry::is_valid_source_id("video-"));
    EXPECT_TRUE(MediaCollectionRegistry::is_valid_source_id("video-whatever"));
    EXPECT_FALSE(MediaCollectionRegistry::is_valid_source_id("video0000000000000001"));
    EXPECT_FALSE(MediaCollectionRegistry::is_valid_source_id("0"));
    EXPECT_FALSE(MediaCollectionRegistry::is_valid_source_id("Thumb1"));
    EXPECT_FALSE(MediaCollectionRegistry::is_valid_source_id(""));
    EXPECT_FALSE(MediaCollectionRegistry::is_valid_source_id(nullptr));
}

// Both helpers join a bare name to dir_, so they are usable only after SetUp has filled it.
class BackupCopyTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = orvtest::make_temp_dir("copy"); }
    Glib::RefPtr<Gio::File> file(const std::string &name) { return Gio::File::create_for_path(dir_ + "/" + name); }
    bool exists(const std::string &name) { return g_file_test((dir_ + "/" + name).c_str(), G_FILE_TEST_EXISTS); }
    std::string dir_;
};

// The old contents are 28 bytes and the new ones 12, so overwriting in place without truncating
// would leave a visible tail. The error starts out filled to show that success clears it, and a
// dst.tmp that already exists must neither block the copy nor remain afterwards.
TEST_F(BackupCopyTest, ReplacesTheDestinationWholeAndDropsAStaleTemporary) {
    orvtest::write_file(dir_ + "/src", "new contents");
    orvtest::write_file(dir_ + "/dst", "old contents that are longer");
    orvtest::write_file(dir_ + "/dst.tmp", "left over from a crash");
    std::optional<std::string> error = "stale";
    EXPECT_TRUE(Backup::copy_file(file("src"), file("dst"), error));
    EXPECT_EQ(error, std::nullopt);
    EXPECT_EQ(orvtest::read_file(dir_ + "/dst"), "new contents");
    EXPECT_EQ(orvtest::read_file(dir_ + "/src"), "new contents");
    EXPECT_FALSE(exists("dst.tmp"));
}

TEST_F(BackupCopyTest, AFailedCopyLeavesTheDestinationAlone) {
    orvtest::write_file(dir_ + "/dst", "kept");
    std::optional<std::string> error;
    EXPECT_FALSE(Backup::copy_file(file("missing"), file("dst"), error));
    // This has to be an ASSERT, because the next check dereferences the optional and must not run
    // when it is empty.
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("No such file"), std::string::npos) << *error;
    EXPECT_EQ(orvtest::read_file(dir_ + "/dst"), "kept");
    EXPECT_FALSE(exists("dst.tmp"));
}

// Here the source is readable, so the copy gets as far as the final move and fails there. The
// temporary file must then be cleaned up, and the folder in the way must keep its contents.
TEST_F(BackupCopyTest, AFailedMoveRemovesTheTemporary) {
    orvtest::write_file(dir_ + "/src", "data");
    g_mkdir((dir_ + "/dst").c_str(), 0700); // a non-empty folder cannot be replaced by a file
    orvtest::write_file(dir_ + "/dst/inside", "x");
    std::optional<std::string> error;
    EXPECT_FALSE(Backup::copy_file(file("src"), file("dst"), error));
    EXPECT_EQ(error, "Unable to move the temporary file into place");
    EXPECT_FALSE(exists("dst.tmp"));
    EXPECT_TRUE(exists("dst/inside"));
}

// The source exists, so the refusal can come only from the destination. The exact message shows
// that it was turned down for not being local, not because a transfer failed.
TEST_F(BackupCopyTest, TheDestinationMustBeLocal) {
    orvtest::write_file(dir_ + "/src", "data");
    std::optional<std::string> error;
    EXPECT_FALSE(Backup::copy_file(file("src"), Gio::File::create_for_uri("http://example.invalid/x"), error));
    EXPECT_EQ(error, "Destination is not a local file");
}

} // namespace
