// The named fields: which tags each reads, in which order, what it writes, and
// how values convert. Set-up tags come from exiftool (or gexiv2 for values
// exiftool refuses); what the program writes is read back with exiftool.
#include <gexiv2/gexiv2.h>
#include <giomm/file.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MediaMetadata.h"
#include "Orientation.h"
#include "Rating.h"
#include "photos/PhotoMetadata.h"
#include "support/MetadataTestSupport.h"
#include "support/TestSupport.h"

using metatest::berlin;
using metatest::exiftool_read;
using metatest::exiftool_write;
using metatest::file_of;
using metatest::find;
using metatest::gexiv2_write;
using metatest::read;

namespace {

// An integer tag written by gexiv2 itself, as a signed long where the tag's own
// type is too small (ISO speeds above 65535).
void gexiv2_write_long(const std::string &path, const std::string &tag, long value) {
    // Takes path, tag and value as they stand. The ASSERT macros need a function returning void,
    // and a failing one leaves only this helper, not the test that called it. That is why callers
    // read the stored number back with exiftool before relying on it.
    GExiv2Metadata *md = gexiv2_metadata_new();
    GError *error = nullptr;
    ASSERT_TRUE(gexiv2_metadata_open_path(md, path.c_str(), &error));
    ASSERT_TRUE(gexiv2_metadata_try_set_tag_long(md, tag.c_str(), value, &error)) << tag;
    // Setting the tag changes only the object in memory. The file gets the value here, so a test
    // has to call read() after this helper to see it.
    ASSERT_TRUE(gexiv2_metadata_save_file(md, path.c_str(), &error));
    g_object_unref(md);
}

// Copies the set in its own iteration order, so a custom comparator stays visible in the result.
// An absent set and an empty one both become an empty vector, so a test for absence must look at
// the optional itself.
std::vector<std::string> as_vector(const std::optional<StringSet> &set) {
    if (!set)
        return {};
    return std::vector<std::string>(set->begin(), set->end());
}

// Adds nothing to the base fixture. It gives the field tests a suite name of their own.
class PhotoMetadataFields : public metatest::BerlinTest {};

// The three dates differ, so each getter shows which tag it took. The exposure and creation dates
// both give DateTimeOriginal, while CreateDate comes back only as the digitized date and
// ModifyDate as the modification date.
TEST_F(PhotoMetadataFields, ExposureAndModificationDates) {
    std::string jpeg = image("dates.jpg");
    ASSERT_TRUE(
        exiftool_write(jpeg, {"-ExifIFD:DateTimeOriginal=2009:01:02 03:04:05", "-IFD0:ModifyDate=2010:01:01 00:00:00",
                              "-ExifIFD:CreateDate=2009:06:07 08:09:10"}));
    auto metadata = read(jpeg);
    EXPECT_EQ(metadata->get_exposure_date_time()->get_timestamp(), berlin(2009, 1, 2, 3, 4, 5));
    EXPECT_EQ(metadata->get_creation_date_time()->get_timestamp(), berlin(2009, 1, 2, 3, 4, 5));
    EXPECT_EQ(metadata->get_modification_date_time()->get_timestamp(), berlin(2010, 1, 1, 0, 0, 0));
    EXPECT_EQ(metadata->get_digitized_date_time()->get_timestamp(), berlin(2009, 6, 7, 8, 9, 10));

    // With no date tags the getters return a null pointer rather than a zero time, so callers have
    // to test the pointer before asking for a timestamp.
    std::string bare = image("undated.jpg");
    auto none = read(bare);
    EXPECT_EQ(none->get_exposure_date_time(), nullptr);
    EXPECT_EQ(none->get_modification_date_time(), nullptr);
}

// With no EXIF date present, the exposure date falls back to the XMP creation date. Berlin is at
// +02:00 in August, so 10:20:30+02:00 is the same clock time in the expected value.
TEST_F(PhotoMetadataFields, XmpCreateDateAlone) {
    std::string jpeg = image("xmpdate.jpg");
    ASSERT_TRUE(exiftool_write(jpeg, {"-XMP-xmp:CreateDate=2012-08-15T10:20:30+02:00"}));
    auto metadata = read(jpeg);
    ASSERT_TRUE(metadata->get_exposure_date_time());
    EXPECT_EQ(metadata->get_exposure_date_time()->get_timestamp(), berlin(2012, 8, 15, 10, 20, 30));
    EXPECT_EQ(metadata->get_creation_date_time()->get_timestamp(), berlin(2012, 8, 15, 10, 20, 30));
}

TEST_F(PhotoMetadataFields, UnparsableExifDateFallsToXmpWithWarning) {
    std::string jpeg = image("baddate.jpg");
    // The two tags hold different kinds of value: text that is no date in EXIF, and a valid UTC
    // time in XMP. A getter that gave up at the first tag present would return null here.
    gexiv2_write(jpeg, {{"Exif.Photo.DateTimeOriginal", {"yesterday"}},
                        {"Xmp.exif.DateTimeOriginal", {"2011-03-04T05:06:07Z"}}});
    auto metadata = read(jpeg);
    // The capture starts after read() and before the getter, because the warning is logged when
    // the field is fetched, not when the file is loaded.
    orvtest::LogCapture log;
    ASSERT_TRUE(metadata->get_exposure_date_time());
    // The XMP value is in UTC and Berlin is one hour ahead in March before summer time, so
    // 05:06:07Z becomes 06:06:07 local time.
    EXPECT_EQ(metadata->get_exposure_date_time()->get_timestamp(), berlin(2011, 3, 4, 6, 6, 7));
    EXPECT_TRUE(log.contains("Unable to read date/time Exif.Photo.DateTimeOriginal from source baddate.jpg: "
                             "yesterday is not EXIF format date/time",
                             G_LOG_LEVEL_WARNING))
        << log.dump();
}

TEST_F(PhotoMetadataFields, ExposureDateIsWrittenToAllSixTagsAndRemoved) {
    std::string jpeg = image("setdate.jpg");
    auto metadata = read(jpeg);
    // A July date makes the zone conversion visible: the three EXIF tags must show local time and
    // the three XMP tags UTC, two hours earlier.
    auto date = MetadataDateTime::create(berlin(2013, 7, 8, 20, 15, 0));
    metadata->set_exposure_date_time(date);
    metadata->write_to_file(file_of(jpeg));

    auto tags = exiftool_read(jpeg);
    // These EXIF values carry no zone, so the local clock time 20:15 is stored unchanged.
    for (const char *key : {"ExifIFD:DateTimeOriginal", "ExifIFD:CreateDate", "IFD0:ModifyDate"}) {
        ASSERT_TRUE(find(tags, key)) << key;
        EXPECT_EQ(find(tags, key)->text(), "2013:07:08 20:15:00") << key;
    }
    // The XMP values end in Z: 20:15 Berlin summer time minus two hours is 18:15 UTC.
    for (const char *key : {"XMP-exif:DateTimeOriginal", "XMP-xmp:CreateDate", "XMP-exif:DateTimeDigitized"}) {
        ASSERT_TRUE(find(tags, key)) << key;
        EXPECT_EQ(find(tags, key)->text(), "2013:07:08 18:15:00Z") << key;
    }
    EXPECT_EQ(read(jpeg)->get_exposure_date_time()->get_timestamp(), date->get_timestamp());

    auto again = read(jpeg);
    // The order of these two calls matters. IFD0:ModifyDate belongs to both fields, so clearing
    // the exposure date second would act on a tag that the modification date had just filled.
    again->set_exposure_date_time(nullptr);
    again->set_modification_date_time(MetadataDateTime::create(berlin(2014, 1, 2, 3, 4, 5)));
    again->write_to_file(file_of(jpeg));
    tags = exiftool_read(jpeg);
    // Five of the six exposure tags are gone. IFD0:ModifyDate is left out of the list because the
    // modification date has filled it again.
    for (const char *key : {"ExifIFD:DateTimeOriginal", "ExifIFD:CreateDate", "XMP-exif:DateTimeOriginal",
                            "XMP-xmp:CreateDate", "XMP-exif:DateTimeDigitized"})
        EXPECT_FALSE(find(tags, key)) << key;
    EXPECT_EQ(find(tags, "IFD0:ModifyDate")->text(), "2014:01:02 03:04:05");
    // In January Berlin is only one hour ahead, so 03:04:05 local time is written to XMP as
    // 02:04:05Z.
    EXPECT_EQ(find(tags, "XMP-tiff:DateTime")->text(), "2014:01:02 02:04:05Z");
    EXPECT_EQ(find(tags, "XMP-xmp:ModifyDate")->text(), "2014:01:02 02:04:05Z");
    // Exif.Image.DateTime is also the last exposure tag.
    EXPECT_EQ(read(jpeg)->get_exposure_date_time()->get_timestamp(), berlin(2014, 1, 2, 3, 4, 5));
}

// Width and height are taken as a pair from the same place in their tag lists. An EXIF width is
// never joined to an XMP height in these cases, since the two numbers could describe different
// images.
TEST_F(PhotoMetadataFields, PixelDimensionsPairByPosition) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::optional<Dimensions> expected;
    } cases[] = {
        {"exif wins",
         {"-ExifIFD:ExifImageWidth=640", "-ExifIFD:ExifImageHeight=480", "-XMP-exif:ExifImageWidth=1",
          "-XMP-exif:ExifImageHeight=2"},
         Dimensions(640, 480)},
        {"exif width alone", {"-ExifIFD:ExifImageWidth=640", "-XMP-exif:ExifImageHeight=2"}, std::nullopt},
        {"xmp exif pair", {"-XMP-exif:ExifImageWidth=11", "-XMP-exif:ExifImageHeight=22"}, Dimensions(11, 22)},
        {"no pair", {"-XMP-exif:ExifImageWidth=11", "-XMP-tiff:ImageHeight=22"}, std::nullopt},
    };
    // The counter gives each case a fresh file, so tags written for one case cannot satisfy the
    // next.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string jpeg = image("size" + std::to_string(n++) + ".jpg");
        ASSERT_TRUE(exiftool_write(jpeg, c.args));
        EXPECT_EQ(read(jpeg)->get_pixel_dimensions(), c.expected);
    }

    // The third pair: the XMP tiff width and height tags (not tiff's ImageLength).
    std::string tiff_pair = image("tiffpair.jpg");
    // The lone EXIF width stays in the file on purpose. It shows that an incomplete first pair
    // does not end the search, and the expected 300 x 200 has nothing of the 640 in it.
    ASSERT_TRUE(exiftool_write(tiff_pair, {"-ExifIFD:ExifImageWidth=640"}));
    gexiv2_write(tiff_pair, {{"Xmp.tiff.ImageWidth", {"300"}}, {"Xmp.tiff.ImageHeight", {"200"}}});
    EXPECT_EQ(read(tiff_pair)->get_pixel_dimensions(), Dimensions(300, 200));

    // A negative or oversized pair in a damaged file is passed over, not trusted.
    std::string damaged = image("damaged.jpg");
    // Two complete pairs are spoiled in different ways. The EXIF width is negative, and the XMP
    // width of 3000000000 is above 2147483647, the largest 32-bit signed value. Both heights are a
    // valid 10, so the widths alone cause the refusal.
    gexiv2_write_long(damaged, "Exif.Photo.PixelXDimension", -5);
    gexiv2_write_long(damaged, "Exif.Photo.PixelYDimension", 10);
    gexiv2_write_long(damaged, "Xmp.exif.PixelXDimension", 3000000000L);
    gexiv2_write_long(damaged, "Xmp.exif.PixelYDimension", 10);
    // Proves that the bad number really is in the file. Without this check the next expectation
    // would also pass if the set-up had written nothing.
    ASSERT_EQ(find(exiftool_read(damaged), "ExifIFD:ExifImageWidth")->number, -5);
    EXPECT_EQ(read(damaged)->get_pixel_dimensions(), std::nullopt);
    // A valid third pair is now added behind the two bad ones, which are still there. Bad pairs
    // are skipped one at a time and do not make the whole field unreadable.
    gexiv2_write(damaged, {{"Xmp.tiff.ImageWidth", {"30"}}, {"Xmp.tiff.ImageHeight", {"20"}}});
    EXPECT_EQ(read(damaged)->get_pixel_dimensions(), Dimensions(30, 20));

    std::string jpeg = image("setsize.jpg");
    auto metadata = read(jpeg);
    // One call fills all three pairs, so whichever pair a reader looks at first, it finds the same
    // size.
    metadata->set_pixel_dimensions(Dimensions(1234, 567));
    metadata->write_to_file(file_of(jpeg));
    auto tags = exiftool_read(jpeg);
    EXPECT_EQ(find(tags, "ExifIFD:ExifImageWidth")->number, 1234);
    EXPECT_EQ(find(tags, "ExifIFD:ExifImageHeight")->number, 567);
    EXPECT_EQ(find(tags, "XMP-exif:ExifImageWidth")->number, 1234);
    EXPECT_EQ(find(tags, "XMP-exif:ExifImageHeight")->number, 567);
    EXPECT_EQ(find(tags, "XMP-tiff:ImageWidth")->number, 1234);
    EXPECT_EQ(find(tags, "XMP-tiff:ImageHeight")->number, 567);

    metadata = read(jpeg);
    // An empty optional removes the tags instead of writing zeros.
    metadata->set_pixel_dimensions(std::nullopt);
    metadata->write_to_file(file_of(jpeg));
    tags = exiftool_read(jpeg);
    // One tag of each pair is enough here, because the read that follows would still give a size
    // if any whole valid pair had survived.
    for (const char *key : {"ExifIFD:ExifImageWidth", "XMP-exif:ExifImageHeight", "XMP-tiff:ImageWidth"})
        EXPECT_FALSE(find(tags, key)) << key;
    EXPECT_EQ(read(jpeg)->get_pixel_dimensions(), std::nullopt);
}

// Each of the first four cases sets a tag together with a later one in the order, so the result
// shows which wins. The order is object name, caption, XMP title, IPTC headline, Photoshop
// headline. Surrounding spaces are cut off, as in "  Object  ". An object name of spaces alone
// still ends the search and gives no title.
TEST_F(PhotoMetadataFields, TitleReadingOrder) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::optional<std::string> expected;
    } cases[] = {
        {"object name first", {"-IPTC:ObjectName=  Object  ", "-IPTC:Caption-Abstract=Caption"}, "Object"},
        {"caption before xmp title", {"-IPTC:Caption-Abstract=Caption", "-XMP-dc:Title=Xmp Title"}, "Caption"},
        {"xmp title", {"-XMP-dc:Title=Xmp Title", "-IPTC:Headline=Headline"}, "Xmp Title"},
        {"headline", {"-IPTC:Headline=Headline", "-XMP-photoshop:Headline=PS"}, "Headline"},
        {"photoshop headline", {"-XMP-photoshop:Headline=PS"}, "PS"},
        {"empty object name hides the rest", {"-IPTC:ObjectName=   ", "-IPTC:Caption-Abstract=Caption"}, std::nullopt},
        {"nothing", {"-IFD0:Make=Cam"}, std::nullopt},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string jpeg = image("title" + std::to_string(n++) + ".jpg");
        ASSERT_TRUE(exiftool_write(jpeg, c.args));
        EXPECT_EQ(read(jpeg)->get_title(), c.expected);
    }
}

TEST_F(PhotoMetadataFields, TitleWritingWithAndWithoutObjectName) {
    // With an IPTC object name, only that tag takes the title.
    std::string named = image("named.jpg");
    ASSERT_TRUE(exiftool_write(named, {"-IPTC:ObjectName=Old", "-IPTC:Caption-Abstract=Cap"}));
    // The object name must already be loaded when the title is set, because its presence decides
    // which tags are written. The old caption "Cap" therefore stays, and no XMP title appears.
    auto metadata = read(named);
    metadata->set_title("New Title");
    metadata->write_to_file(file_of(named));
    auto tags = exiftool_read(named);
    EXPECT_EQ(find(tags, "IPTC:ObjectName")->text(), "New Title");
    EXPECT_EQ(find(tags, "IPTC:Caption-Abstract")->text(), "Cap");
    EXPECT_FALSE(find(tags, "XMP-dc:Title"));

    // Clearing removes the title list but not the object name, so it reads back.
    metadata = read(named);
    // A caller that clears the title cannot assume that get_title() is then empty. With an object
    // name in the file, the title is still there after saving.
    metadata->set_title(std::nullopt);
    metadata->write_to_file(file_of(named));
    tags = exiftool_read(named);
    EXPECT_FALSE(find(tags, "IPTC:Caption-Abstract"));
    EXPECT_EQ(find(tags, "IPTC:ObjectName")->text(), "New Title");
    EXPECT_EQ(read(named)->get_title(), "New Title");

    // Without one, every tag of the list.
    std::string plain = image("plain.jpg");
    metadata = read(plain);
    // The spaces around the text are removed before it is stored, so all four tags hold exactly
    // "Fresh Title".
    metadata->set_title("  Fresh Title ");
    metadata->write_to_file(file_of(plain));
    tags = exiftool_read(plain);
    for (const char *key : {"IPTC:Caption-Abstract", "XMP-dc:Title", "IPTC:Headline", "XMP-photoshop:Headline"}) {
        ASSERT_TRUE(find(tags, key)) << key;
        EXPECT_EQ(find(tags, key)->text(), "Fresh Title") << key;
    }
    EXPECT_FALSE(find(tags, "IPTC:ObjectName"));
    EXPECT_EQ(read(plain)->get_title(), "Fresh Title");

    // A title of spaces is not empty: nothing is removed, each tag warns.
    metadata = read(plain);
    // The capture has to exist before set_title(), since the setter itself logs. Four warnings
    // match the four tags of the list. The object name is absent and adds none.
    orvtest::LogCapture log;
    metadata->set_title("   ");
    EXPECT_EQ(log.count("Not setting tag ", G_LOG_LEVEL_WARNING), 4u) << log.dump();
    // The four blanks before the colon are one from the message and three from the title itself.
    EXPECT_TRUE(log.contains("Not setting tag Xmp.dc.title to string    : invalid UTF-8")) << log.dump();
    EXPECT_EQ(metadata->get_title(), "Fresh Title");
    // The empty string, unlike the string of spaces, counts as clearing the title and removes the
    // tags.
    metadata->set_title("");
    metadata->write_to_file(file_of(plain));
    tags = exiftool_read(plain);
    EXPECT_FALSE(find(tags, "IPTC:Caption-Abstract"));
    EXPECT_FALSE(find(tags, "XMP-dc:Title"));
    EXPECT_EQ(read(plain)->get_title(), std::nullopt);
}

// The keyword b is in both XMP and IPTC and appears once in the union, so a, b, b, c reads as a,
// b, c.
TEST_F(PhotoMetadataFields, KeywordsAreTheUnionOfXmpAndIptc) {
    std::string jpeg = image("keywords.jpg");
    ASSERT_TRUE(
        exiftool_write(jpeg, {"-XMP-dc:Subject=a", "-XMP-dc:Subject=b", "-IPTC:Keywords=b", "-IPTC:Keywords=c"}));
    auto metadata = read(jpeg);
    EXPECT_EQ(as_vector(metadata->get_keywords()), (std::vector<std::string>{"a", "b", "c"}));
    // The comparator returns a three-way number like string compare, not a bool. With y.compare(x)
    // a negative result means that x sorts after y in normal order, so the set comes out as c, b,
    // a.
    auto reversed = metadata->get_keywords([](const std::string &x, const std::string &y) { return y.compare(x); });
    EXPECT_EQ(as_vector(reversed), (std::vector<std::string>{"c", "b", "a"}));

    // An empty collection changes nothing and says nothing.
    orvtest::LogCapture log;
    // An empty collection and an absent one mean different things: this call leaves the old
    // keywords alone, while std::nullopt further down removes them.
    metadata->set_keywords(std::vector<std::string>{});
    EXPECT_EQ(log.lines().size(), 0u) << log.dump();
    EXPECT_EQ(as_vector(metadata->get_keywords()), (std::vector<std::string>{"a", "b", "c"}));

    // Setting replaces and does not add. The old a, b and c are gone from both tags, which is
    // needed because a leftover in either one would return through the union.
    metadata->set_keywords(std::vector<std::string>{"sea", "sky"});
    metadata->write_to_file(file_of(jpeg));
    auto tags = exiftool_read(jpeg);
    EXPECT_EQ(find(tags, "XMP-dc:Subject")->texts, (std::vector<std::string>{"sea", "sky"}));
    EXPECT_EQ(find(tags, "IPTC:Keywords")->texts, (std::vector<std::string>{"sea", "sky"}));

    metadata = read(jpeg);
    metadata->set_keywords(std::nullopt);
    metadata->write_to_file(file_of(jpeg));
    tags = exiftool_read(jpeg);
    EXPECT_FALSE(find(tags, "XMP-dc:Subject"));
    EXPECT_FALSE(find(tags, "IPTC:Keywords"));
    EXPECT_FALSE(read(jpeg)->get_keywords());
}

// Reading limits the number to the range from rejected to five: 7 gives FIVE and -9 gives
// REJECTED. Text counts by its leading digits, so "4 stars" is FOUR, while "abc" has none and is
// UNRATED. A number too large for 32 bits still gives FIVE. The urgency tags serve as fallbacks
// and use the same scale, so an urgency of 2 is TWO.
TEST_F(PhotoMetadataFields, RatingIsClampedAndWrittenToXmpOnly) {
    struct Case {
        std::string tag, value;
        Rating expected;
    } cases[] = {
        {"Xmp.xmp.Rating", "3", Rating::THREE},          {"Xmp.xmp.Rating", "7", Rating::FIVE},
        {"Xmp.xmp.Rating", "-1", Rating::REJECTED},      {"Xmp.xmp.Rating", "-9", Rating::REJECTED},
        {"Xmp.xmp.Rating", "abc", Rating::UNRATED},      {"Xmp.xmp.Rating", "4 stars", Rating::FOUR},
        {"Xmp.xmp.Rating", "99999999999", Rating::FIVE}, {"Iptc.Application2.Urgency", "2", Rating::TWO},
        {"Xmp.photoshop.Urgency", "8", Rating::FIVE},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag + "=" + c.value);
        std::string jpeg = image("rating" + std::to_string(n++) + ".jpg");
        gexiv2_write(jpeg, {{c.tag, {c.value}}});
        EXPECT_EQ(read(jpeg)->get_rating(), c.expected);
    }
    EXPECT_EQ(read(image("unrated.jpg"))->get_rating(), Rating::UNRATED);

    // The XMP rating wins over the urgency.
    std::string both = image("both.jpg");
    // The two values differ, 1 and 4, so the result tells which tag was used.
    gexiv2_write(both, {{"Iptc.Application2.Urgency", {"1"}}, {"Xmp.xmp.Rating", {"4"}}});
    EXPECT_EQ(read(both)->get_rating(), Rating::FOUR);

    std::string jpeg = image("setrating.jpg");
    // The urgency is set beforehand to show that writing a rating leaves it at 5. The stored
    // rating of a rejected photo is -1.
    ASSERT_TRUE(exiftool_write(jpeg, {"-IPTC:Urgency=5"}));
    auto metadata = read(jpeg);
    metadata->set_rating(Rating::REJECTED);
    metadata->write_to_file(file_of(jpeg));
    auto tags = exiftool_read(jpeg);
    EXPECT_EQ(find(tags, "XMP-xmp:Rating")->number, -1);
    EXPECT_EQ(find(tags, "IPTC:Urgency")->number, 5);
    EXPECT_FALSE(find(tags, "XMP-photoshop:Urgency"));

    metadata = read(jpeg);
    // Writing treats a value outside the enumeration differently from reading. Reading 7 gives
    // FIVE, but setting 9 stores 0, the number for an unrated photo.
    metadata->set_rating(static_cast<Rating>(9));
    metadata->write_to_file(file_of(jpeg));
    EXPECT_EQ(find(exiftool_read(jpeg), "XMP-xmp:Rating")->number, 0);
}

TEST_F(PhotoMetadataFields, OrientationOutOfRangeReadsAsTopLeft) {
    struct Case {
        const char *value;
        Orientation expected;
    } cases[] = {{"6", Orientation::RIGHT_TOP},
                 {"8", Orientation::LEFT_BOTTOM},
                 {"0", Orientation::TOP_LEFT},
                 {"9", Orientation::TOP_LEFT}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        std::string jpeg = image("orient" + std::to_string(n++) + ".jpg");
        // The # after the tag name makes exiftool take the value as a raw number. Without it
        // exiftool expects its descriptive text, and 0 and 9 have to reach the file as they are.
        ASSERT_TRUE(exiftool_write(jpeg, {std::string("-IFD0:Orientation#=") + c.value}));
        EXPECT_EQ(read(jpeg)->get_orientation(), c.expected);
    }
    // A missing tag gives the same answer as an invalid one, so the caller cannot tell the two
    // apart from the orientation.
    EXPECT_EQ(read(image("none.jpg"))->get_orientation(), Orientation::TOP_LEFT);

    std::string jpeg = image("setorient.jpg");
    auto metadata = read(jpeg);
    // LEFT_TOP is number 5 in EXIF. Checking the number as well as the enumerator would catch a
    // wrong mapping that reading and writing share.
    metadata->set_orientation(Orientation::LEFT_TOP);
    metadata->write_to_file(file_of(jpeg));
    EXPECT_EQ(find(exiftool_read(jpeg), "IFD0:Orientation")->number, 5);
    EXPECT_EQ(read(jpeg)->get_orientation(), Orientation::LEFT_TOP);
}

TEST_F(PhotoMetadataFields, IsoExposureApertureAndCameraTexts) {
    struct IsoCase {
        const char *value;
        // The limits are inclusive: 6 and 409600 are accepted, while their neighbours 5 and 409601
        // are not.
        bool accepted;
    } iso_cases[] = {{"5", false}, {"6", true}, {"409600", true}, {"409601", false}};
    int n = 0;
    for (const IsoCase &c : iso_cases) {
        SCOPED_TRACE(c.value);
        std::string jpeg = image("iso" + std::to_string(n++) + ".jpg");
        // The two large speeds do not fit into 16 bits, so the helper stores them as a long. The
        // assertion after it confirms the number before the getter is judged.
        gexiv2_write_long(jpeg, "Exif.Photo.ISOSpeedRatings", std::stol(c.value));
        ASSERT_EQ(find(exiftool_read(jpeg), "ExifIFD:ISO")->number, std::stol(c.value));
        auto metadata = read(jpeg);
        int64_t iso = 0;
        EXPECT_EQ(metadata->get_iso(iso), c.accepted);
        // The output is filled even when get_iso() returns false: for 5 it holds 5. Callers must
        // go by the return value, not by whether the number changed.
        EXPECT_EQ(iso, std::stoll(c.value));
        EXPECT_EQ(metadata->get_iso_string().has_value(), c.accepted);
    }

    // The fraction is cut to one decimal, not rounded: 566/100 is 5.66 and shows as 5.6. A whole
    // number loses its decimal, so 8/1 is f/8, and a zero denominator gives no text at all.
    struct ApertureCase {
        const char *value;
        std::optional<std::string> plain, markup;
    } aperture_cases[] = {
        {"28/10", "f/2.8", "<i>f</i>/2.8"},
        {"8/1", "f/8", "<i>f</i>/8"},
        {"566/100", "f/5.6", "<i>f</i>/5.6"},
        {"5/0", std::nullopt, std::nullopt},
    };
    for (const ApertureCase &c : aperture_cases) {
        SCOPED_TRACE(c.value);
        std::string jpeg = image("aperture" + std::to_string(n++) + ".jpg");
        gexiv2_write(jpeg, {{"Exif.Photo.FNumber", {c.value}}});
        auto metadata = read(jpeg);
        EXPECT_EQ(metadata->get_aperture_string(false), c.plain);
        EXPECT_EQ(metadata->get_aperture_string(true), c.markup);
    }
    EXPECT_EQ(read(image("noaperture.jpg"))->get_aperture_string(), std::nullopt);

    std::string jpeg = image("camera.jpg");
    gexiv2_write(jpeg, {{"Exif.Photo.ExposureTime", {"1/250"}},
                        {"Exif.Image.Make", {"Maker"}},
                        {"Exif.Image.Model", {"Model 7"}},
                        {"Exif.Photo.Flash", {"1"}},
                        {"Exif.Photo.FocalLength", {"50/1"}},
                        {"Exif.Photo.ExposureBiasValue", {"-1/3"}},
                        {"Exif.Image.Copyright", {"Me"}},
                        {"Exif.Image.Artist", {"Artist"}},
                        {"Exif.Image.Software", {"Editor 2"}}});
    auto metadata = read(jpeg);
    // The raw getters keep the fraction as numerator and denominator, so 1/250 is compared
    // exactly, with no floating-point value in between.
    MetadataRational exposure;
    EXPECT_TRUE(metadata->get_exposure(exposure));
    EXPECT_EQ(exposure.numerator, 1);
    EXPECT_EQ(exposure.denominator, 250);
    ASSERT_TRUE(metadata->get_exposure_string());
    // Only the fraction is searched for, so the wording around it can change without breaking this
    // test. The focal length text is checked the same way.
    EXPECT_NE(metadata->get_exposure_string()->find("1/250"), std::string::npos);
    EXPECT_EQ(metadata->get_camera_make(), "Maker");
    EXPECT_EQ(metadata->get_camera_model(), "Model 7");
    int64_t flash = 0;
    EXPECT_TRUE(metadata->get_flash(flash));
    EXPECT_EQ(flash, 1);
    EXPECT_TRUE(metadata->get_flash_string());
    MetadataRational focal;
    EXPECT_TRUE(metadata->get_focal_length(focal));
    EXPECT_EQ(focal.numerator, 50);
    ASSERT_TRUE(metadata->get_focal_length_string());
    EXPECT_NE(metadata->get_focal_length_string()->find("50"), std::string::npos);
    EXPECT_TRUE(metadata->get_exposure_bias());
    EXPECT_EQ(metadata->get_copyright(), "Me");
    EXPECT_EQ(metadata->get_artist(), "Artist");
    EXPECT_EQ(metadata->get_software(), "Editor 2");

    std::string odd = image("oddexposure.jpg");
    // The raw getter and the text getter disagree on purpose here. The fraction 1/1000001 is still
    // returned as a number, but it is outside what the text getter accepts, so there is nothing to
    // display.
    gexiv2_write(odd, {{"Exif.Photo.ExposureTime", {"1/1000001"}}});
    EXPECT_TRUE(read(odd)->get_exposure(exposure));
    EXPECT_EQ(read(odd)->get_exposure_string(), std::nullopt);
}

TEST_F(PhotoMetadataFields, GpsPosition) {
    std::string jpeg = image("gps.jpg");
    // The position is given as plain degrees with separate hemisphere letters. W has to turn 13.25
    // into -13.25 in the result, while N leaves 52.5 positive.
    ASSERT_TRUE(exiftool_write(jpeg, {"-GPSLatitude=52.5", "-GPSLatitudeRef=N", "-GPSLongitude=13.25",
                                      "-GPSLongitudeRef=W", "-GPSAltitude=34", "-GPSAltitudeRef=0"}));
    auto metadata = read(jpeg);
    double longitude = 0, latitude = 0, altitude = 0;
    std::optional<std::string> longitude_ref, latitude_ref;
    ASSERT_TRUE(metadata->get_gps(longitude, longitude_ref, latitude, latitude_ref, altitude));
    // The expected values come from exiftool reading the same file, so both sides start from the
    // same stored fractions. The small tolerance covers the conversion to floating point.
    auto tags = exiftool_read(jpeg);
    // exiftool gives signed degrees: west of Greenwich is negative.
    EXPECT_NEAR(longitude, find(tags, "Composite:GPSLongitude")->number, 1e-6);
    EXPECT_NEAR(latitude, find(tags, "Composite:GPSLatitude")->number, 1e-6);
    EXPECT_NEAR(altitude, find(tags, "GPS:GPSAltitude")->number, 1e-6);
    EXPECT_EQ(longitude_ref, find(tags, "GPS:GPSLongitudeRef")->text());
    EXPECT_EQ(latitude_ref, find(tags, "GPS:GPSLatitudeRef")->text());

    auto none = read(image("nogps.jpg"));
    // Both references hold something before this call: "x" here and the letter left in
    // latitude_ref by the first read. Finding both empty afterwards shows that a failed get_gps()
    // clears them and leaves no stale hemisphere.
    longitude_ref = "x";
    EXPECT_FALSE(none->get_gps(longitude, longitude_ref, latitude, latitude_ref, altitude));
    EXPECT_EQ(longitude_ref, std::nullopt);
    EXPECT_EQ(latitude_ref, std::nullopt);
}

TEST_F(PhotoMetadataFields, SoftwareTagsFollowIptcPresence) {
    std::string png = image("software.png", 16, 16, "png");
    auto metadata = read(png);
    // The first half depends on a file with no IPTC data. If the image had some, the two missing
    // IPTC tags below would prove nothing.
    ASSERT_FALSE(metadata->has_iptc());
    metadata->set_software("Orvantello", "0.1.0");
    metadata->write_to_file(file_of(png));
    auto tags = exiftool_read(png);
    EXPECT_EQ(find(tags, "IFD0:Software")->text(), "Orvantello 0.1.0");
    EXPECT_FALSE(find(tags, "IPTC:OriginatingProgram"));
    EXPECT_FALSE(find(tags, "IPTC:ProgramVersion"));

    std::string jpeg = image("software.jpg");
    // A single keyword is enough to give the file IPTC data. The same call then also writes the
    // program name and the version to separate IPTC tags, while EXIF holds both in one string
    // joined by a space.
    ASSERT_TRUE(exiftool_write(jpeg, {"-IPTC:Keywords=k"}));
    metadata = read(jpeg);
    metadata->set_software("Orvantello", "0.1.0");
    metadata->write_to_file(file_of(jpeg));
    tags = exiftool_read(jpeg);
    EXPECT_EQ(find(tags, "IFD0:Software")->text(), "Orvantello 0.1.0");
    EXPECT_EQ(find(tags, "IPTC:OriginatingProgram")->text(), "Orvantello");
    EXPECT_EQ(find(tags, "IPTC:ProgramVersion")->text(), "0.1.0");

    metadata = read(jpeg);
    // Removal clears the EXIF tag and both IPTC ones. The keyword must survive, which shows that
    // the IPTC data is not dropped as a whole.
    metadata->remove_software();
    metadata->write_to_file(file_of(jpeg));
    tags = exiftool_read(jpeg);
    EXPECT_FALSE(find(tags, "IFD0:Software"));
    EXPECT_FALSE(find(tags, "IPTC:OriginatingProgram"));
    EXPECT_FALSE(find(tags, "IPTC:ProgramVersion"));
    EXPECT_EQ(find(tags, "IPTC:Keywords")->text(), "k");
}

} // namespace
