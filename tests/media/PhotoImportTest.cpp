// Preparing files for import: which files are refused and why, the row a prepared
// file gets, the checksums the caller already has, the thumbnails, placeholders
// and the catalogue's duplicate test.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "BatchImport.h"
#include "PhotoTestSupport.h"
#include "Rating.h"
#include "ThumbnailCache.h"
#include "support/MetadataTestSupport.h"
#include "support/TestDng.h"
#include "support/TestSupport.h"

using namespace phototest;

namespace {

// Runs Photo::prepare_for_import on files made for each case and checks the result code, the log
// and the row left in the parameters. The parameters object is both input and output: it carries
// the file, the sniffer options, any checksums already known and an optional thumbnail set, and
// preparing fills its row, keywords and thumbnails. The row is to be used only after SUCCESS.
// Other checks cover placeholders, which get a row without their file being read, and the
// duplicate lookup over the checksums in PhotoTable.
const ImportID RUN(1500000000);

// Leaves out all three checksums and the thumbnail set, so preparing has to work the checksums out
// from the file.
std::shared_ptr<PhotoImportParams> params_for(const std::string &path,
                                              PhotoFileSnifferOptions options = PhotoFileSnifferOptions::GET_ALL) {
    return PhotoImportParams::create(Gio::File::create_for_path(path), RUN, options, std::nullopt, std::nullopt,
                                     std::nullopt);
}

} // namespace

// The files the import walks past: each refused for its own reason, with the
// message the user's log shows, or none where the content gives no reason.
TEST_F(PhotoTest, EachRefusedFileHasItsResultAndMessage) {
    const std::string jpeg = image("real.jpg", 40, 30);
    const std::string link = path("link.jpg");
    // The link leads to a good JPEG, so its refusal can only be due to its being a link.
    ASSERT_EQ(symlink(jpeg.c_str(), link.c_str()), 0);
    const std::string raw = path("IMG_1.CR2");
    orvtest::write_file(raw, "II*\0not really a camera file");
    const std::string text = path("notes.txt");
    orvtest::write_file(text, "just words\n");
    const std::string garbage = path("garbage.jpg");
    // The extension passes and the content does not: the same result as for the CR2 file, but
    // without a message, since that one is refused for its extension.
    orvtest::write_file(garbage, std::string(4096, 'x'));

    struct Case {
        std::string path;
        ImportResult result;
        std::string message;
    };
    const Case cases[] = {
        {link, ImportResult::NOT_A_FILE, ""},
        {raw, ImportResult::UNSUPPORTED_FORMAT, "Not importing " + raw + ": Unsupported extension"},
        {text, ImportResult::NOT_AN_IMAGE, "Not importing " + text + ": Not an image file"},
        {garbage, ImportResult::UNSUPPORTED_FORMAT, ""},
        {path("missing.jpg"), ImportResult::FILE_ERROR, ""},
        {path(""), ImportResult::NOT_A_FILE, ""},
    };
    for (const Case &c : cases) {
        orvtest::LogCapture log;
        auto params = params_for(c.path);
        EXPECT_EQ(Photo::prepare_for_import(*params), c.result) << c.path;
        if (c.message.empty()) {
            EXPECT_FALSE(log.contains("Not importing")) << log.dump();
        } else {
            EXPECT_TRUE(log.contains(c.message, G_LOG_LEVEL_MESSAGE)) << log.dump();
        }
        // A refused file leaves the row's path empty, so the result has to be looked at before the
        // row is used.
        EXPECT_TRUE(params->row.master.filepath.empty()) << c.path;
    }

    // This test goes by the name alone. The CR2 file counts as an image although import refuses
    // it, scan.TIF is accepted without existing and in capitals, and .jpg is a hidden file's name
    // with no extension.
    EXPECT_TRUE(Photo::is_file_image(Gio::File::create_for_path(raw)));
    EXPECT_TRUE(Photo::is_file_image(Gio::File::create_for_path(path("scan.TIF"))));
    EXPECT_FALSE(Photo::is_file_image(Gio::File::create_for_path(text)));
    EXPECT_FALSE(Photo::is_file_image(Gio::File::create_for_path(path(".jpg"))));
    EXPECT_FALSE(Photo::is_file_image(Gio::File::create_for_path(path("README"))));
}

TEST_F(PhotoTest, APreparedFileFillsItsRowFromTheFileAndItsMetadata) {
    const std::string file = image("IMG_0100.jpg", 64, 48);
    // Giving Subject twice makes a list of two keywords in that order. The # lets exiftool take 6
    // as the raw value instead of a description.
    ASSERT_TRUE(metatest::exiftool_write(file, {"-XMP-dc:Title=Harbour", "-XMP-dc:Subject=boats", "-XMP-dc:Subject=sea",
                                                "-XMP:Rating=4", "-IFD0:Orientation#=6"}));
    auto params = params_for(file);
    ASSERT_EQ(Photo::prepare_for_import(*params), ImportResult::SUCCESS);

    const PhotoRow &row = params->row;
    EXPECT_TRUE(row.photo_id.is_invalid());
    EXPECT_EQ(row.master.filepath, file);
    // The size is that of the stored pixels: orientation 6 would show the image as 48x64, but it
    // is not applied here.
    EXPECT_EQ(row.master.dim, Dimensions(64, 48));
    EXPECT_EQ(row.master.filesize, static_cast<int64_t>(orvtest::read_file(file).size()));
    EXPECT_EQ(
        row.master.timestamp,
        static_cast<int64_t>(Gio::File::create_for_path(file)->query_info()->get_attribute_uint64("time::modified")));
    EXPECT_EQ(row.master.file_format, PhotoFileFormat::JFIF);
    // The tag sets both fields, so the file's own orientation and the current one start equal.
    EXPECT_EQ(row.master.original_orientation, Orientation::RIGHT_TOP);
    EXPECT_EQ(row.orientation, Orientation::RIGHT_TOP);
    // No date in the file, and none taken from the file's time.
    EXPECT_EQ(row.exposure_time, 0);
    EXPECT_EQ(row.import_id, RUN);
    EXPECT_FALSE(row.event_id.is_valid());
    EXPECT_EQ(row.transformations, nullptr);
    EXPECT_EQ(row.md5, orvtest::md5_of(orvtest::read_file(file)));
    EXPECT_TRUE(row.exif_md5.has_value());
    EXPECT_EQ(row.title, "Harbour");
    EXPECT_EQ(row.rating, Rating::FOUR);
    EXPECT_EQ(row.flags, 0u);
    EXPECT_EQ(row.time_created, 0);
    EXPECT_TRUE(row.editable_id.is_invalid());
    EXPECT_EQ(params->keywords, (std::vector<std::string>{"boats", "sea"}));

    // The same parameters are prepared a second time, and the row is filled from the file's new
    // state. The date is 1300000000 read as UTC, but the tag carries no zone, so only a value
    // other than 0 is asked for.
    ASSERT_TRUE(metatest::exiftool_write(file, {"-ExifIFD:DateTimeOriginal=2011:03:13 07:06:40"}));
    ASSERT_EQ(Photo::prepare_for_import(*params), ImportResult::SUCCESS);
    EXPECT_NE(params->row.exposure_time, 0);
}

// The loader formats installed here prepare like any other; a camera RAW file is
// never among the supported formats, however real its content.
TEST_F(PhotoTest, LoaderFormatsPrepareAndRawFilesAreRefused) {
    const std::pair<std::string, PhotoFileFormat> prepared[] = {
        {image("a.webp", 40, 30, "webp"), PhotoFileFormat::WEBP},
        {image("b.avif", 48, 32, "avif"), PhotoFileFormat::AVIF},
    };
    for (const auto &[file, format] : prepared) {
        auto params = params_for(file);
        ASSERT_EQ(Photo::prepare_for_import(*params), ImportResult::SUCCESS) << file;
        EXPECT_EQ(params->row.master.file_format, format) << file;
        EXPECT_EQ(params->row.master.dim, Dimensions::for_pixbuf(Gdk::Pixbuf::create_from_file(file))) << file;
    }

    const std::string raw = path("IMG_2.CR2");
    // The content is a DNG this time, where the earlier CR2 file held only text; both are refused
    // for the extension.
    dngtest::write_dng(raw, {});
    orvtest::LogCapture log;
    EXPECT_EQ(Photo::prepare_for_import(*params_for(raw)), ImportResult::UNSUPPORTED_FORMAT);
    EXPECT_TRUE(log.contains("Not importing " + raw + ": Unsupported extension", G_LOG_LEVEL_MESSAGE)) << log.dump();
}

// A file whose metadata cannot be read leaves the record's keywords and gets the
// neutral values.
TEST_F(PhotoTest, AFileWithoutMetadataGetsNeutralValues) {
    const std::string dir = orvtest::hostile_fixtures_dir();
    if (dir.empty())
        GTEST_SKIP() << "no hostile fixtures";
    const std::string file = dir + "/overflow-exif.jpg";
    auto params = params_for(file);
    // Set beforehand to show that unreadable metadata leaves the list alone instead of clearing
    // it.
    params->keywords = std::vector<std::string>{"kept"};
    ASSERT_EQ(Photo::prepare_for_import(*params), ImportResult::SUCCESS);
    EXPECT_EQ(params->row.master.file_format, PhotoFileFormat::JFIF);
    EXPECT_EQ(params->row.exposure_time, 0);
    EXPECT_EQ(params->row.orientation, Orientation::TOP_LEFT);
    EXPECT_EQ(params->row.rating, Rating::UNRATED);
    EXPECT_EQ(params->row.title, std::optional<std::string>(""));
    EXPECT_EQ(params->keywords, (std::vector<std::string>{"kept"}));
}

// Checksums the caller computed are taken only as a complete set of three.
TEST_F(PhotoTest, GivenChecksumsAreTakenOnlyAllThreeTogether) {
    const std::string file = image("a.jpg", 40, 30);
    const std::string md5 = orvtest::md5_of(orvtest::read_file(file));

    auto all =
        PhotoImportParams::create(Gio::File::create_for_path(file), RUN, PhotoFileSnifferOptions::GET_ALL,
                                  std::string("exif-given"), std::string("thumb-given"), std::string("full-given"));
    ASSERT_EQ(Photo::prepare_for_import(*all), ImportResult::SUCCESS);
    // With all three given, hashing is switched off and the strings are taken over as they are:
    // none of them is a real digest.
    EXPECT_EQ(all->sniffer_options, PhotoFileSnifferOptions::NO_MD5);
    EXPECT_EQ(all->row.exif_md5, "exif-given");
    EXPECT_EQ(all->row.thumbnail_md5, "thumb-given");
    EXPECT_EQ(all->row.md5, "full-given");

    auto two = PhotoImportParams::create(Gio::File::create_for_path(file), RUN, PhotoFileSnifferOptions::GET_ALL,
                                         std::string("exif-given"), std::nullopt, std::string("full-given"));
    ASSERT_EQ(Photo::prepare_for_import(*two), ImportResult::SUCCESS);
    // One missing checksum discards the other two: the options stay as asked and the md5 is
    // computed from the file, although a full one was given.
    EXPECT_EQ(two->sniffer_options, PhotoFileSnifferOptions::GET_ALL);
    EXPECT_EQ(two->row.md5, md5);
    EXPECT_NE(two->row.exif_md5, "exif-given");
}

TEST_F(PhotoTest, AThumbnailSetGetsBothSizesTurned) {
    const std::string file = pattern("tall.jpg", 640, 480, "jpeg");
    ASSERT_TRUE(metatest::exiftool_write(file, {"-IFD0:Orientation#=6"}));
    auto thumbnails = Thumbnails::create();
    auto params = PhotoImportParams::create(Gio::File::create_for_path(file), RUN, PhotoFileSnifferOptions::GET_ALL,
                                            std::nullopt, std::nullopt, std::nullopt, thumbnails);
    ASSERT_EQ(Photo::prepare_for_import(*params), ImportResult::SUCCESS);

    Glib::RefPtr<Gdk::Pixbuf> big = thumbnails->get(ThumbnailCacheSize::BIG);
    Glib::RefPtr<Gdk::Pixbuf> small = thumbnails->get(ThumbnailCacheSize::MEDIUM);
    ASSERT_TRUE(big && small);
    // The stored 640x480 is shown as 480x640. Scaling by 360/640 gives 270x360 and by 128/640
    // gives 96x128, so each size limits the longer side.
    EXPECT_EQ(Dimensions::for_pixbuf(big), Dimensions(270, 360));
    EXPECT_EQ(Dimensions::for_pixbuf(small), Dimensions(96, 128));
    // Turned clockwise: the stored image's top-left corner is now at the top right.
    const auto [red, green] = red_green_at(big, big->get_width() - 4, 4);
    EXPECT_LT(red, 40);
    EXPECT_LT(green, 40);

    // A placeholder is never read and makes no thumbnails.
    auto placeholder = PhotoImportParams::create_placeholder(Gio::File::create_for_path(path("shown.png")), RUN);
    EXPECT_EQ(placeholder->sniffer_options, PhotoFileSnifferOptions::NO_MD5);
    EXPECT_EQ(placeholder->thumbnails, nullptr);
    // The file shown.png does not exist, and this works from the path alone. The row therefore
    // gets JFIF whatever the extension says and a size of 0x0, while title and md5 stay without a
    // value.
    Photo::create_pre_import(*placeholder);
    EXPECT_EQ(placeholder->row.master.filepath, path("shown.png"));
    EXPECT_EQ(placeholder->row.master.file_format, PhotoFileFormat::JFIF);
    EXPECT_EQ(placeholder->row.master.dim, Dimensions(0, 0));
    EXPECT_EQ(placeholder->row.import_id, RUN);
    EXPECT_FALSE(placeholder->row.title.has_value());
    EXPECT_FALSE(placeholder->row.md5.has_value());

    orvtest::LogCapture log;
    // An invalid import id is answered with a null pointer and a critical log entry, so a caller
    // has to have a valid id before it asks for parameters.
    EXPECT_EQ(PhotoImportParams::create(Gio::File::create_for_path(file), ImportID(), PhotoFileSnifferOptions::GET_ALL,
                                        std::nullopt, std::nullopt, std::nullopt),
              nullptr);
    EXPECT_TRUE(log.contains("import_id.is_valid()", G_LOG_LEVEL_CRITICAL)) << log.dump();
}

TEST_F(PhotoTest, TheDuplicateTestMatchesEitherChecksumAndTheFormat) {
    PhotoRow jpeg = add_row(image("a.jpg", 40, 30));
    PhotoRow png = add_row(image("b.png", 40, 30, "png"));
    // Both rows share the md5 and only the JPEG has this thumbnail checksum, so the queries below
    // can tell which of the two produced a match.
    exec("UPDATE PhotoTable SET md5='same', thumbnail_md5='preview' WHERE id=" + std::to_string(jpeg.photo_id.id));
    exec("UPDATE PhotoTable SET md5='same' WHERE id=" + std::to_string(png.photo_id.id));

    // UNKNOWN puts no limit on the format: the shared md5 finds both rows.
    EXPECT_TRUE(Photo::is_duplicate(std::nullopt, std::string("same"), PhotoFileFormat::UNKNOWN));
    EXPECT_EQ(Photo::get_duplicate_ids(std::nullopt, std::string("same"), PhotoFileFormat::UNKNOWN),
              (std::vector<PhotoID>{jpeg.photo_id, png.photo_id}));
    EXPECT_EQ(Photo::get_duplicate_ids(std::nullopt, std::string("same"), PhotoFileFormat::PNG),
              (std::vector<PhotoID>{png.photo_id}));
    // The thumbnail checksum is enough by itself, as no row has the md5 other. Asking for PNG then
    // fails, because the row with that thumbnail is a JPEG.
    EXPECT_TRUE(Photo::is_duplicate(std::string("preview"), std::string("other"), PhotoFileFormat::JFIF));
    EXPECT_FALSE(Photo::is_duplicate(std::string("preview"), std::nullopt, PhotoFileFormat::PNG));
    EXPECT_FALSE(Photo::is_duplicate(std::nullopt, std::string("none"), PhotoFileFormat::UNKNOWN));
}
