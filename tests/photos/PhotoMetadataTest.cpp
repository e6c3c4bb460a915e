// The metadata container: reading from files, buffers and APP1 segments, text
// preparation, list setters and their options, dates by domain, the Exif block
// and its thumbnail. Tags are written by exiftool (or gexiv2 itself where
// exiftool refuses a value) and what the program writes is read back by exiftool.
#include <giomm/file.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MediaMetadata.h"
#include "photos/PhotoMetadata.h"
#include "support/MetadataTestSupport.h"
#include "support/TestSupport.h"

using metatest::exiftool_read;
using metatest::exiftool_write;
using metatest::file_of;
using metatest::find;
using metatest::gexiv2_write;
using metatest::read;

namespace {

// Exercises PhotoMetadata on small images, from an empty object through reading, setting and
// writing to the Exif block and its thumbnail. The usual path is to make an image, tag it with
// exiftool_write or gexiv2_write, load it with read() and check the getters. What a setter changes
// stays in memory until write_to_file, so tests that look at the file call that before
// exiftool_read. A refused setter reports through the log, which LogCapture collects from the
// moment it is created, while a failed file read or write throws Glib::Error.
std::string read_bytes(const std::string &path) {
    return orvtest::read_file(path);
}

class PhotoMetadataTest : public metatest::BerlinTest {};

TEST_F(PhotoMetadataTest, NewObjectIsEmpty) {
    // Created before the object, so that a warning from create() or from a query on the empty
    // object would be caught too.
    orvtest::LogCapture log;
    auto metadata = PhotoMetadata::create();
    EXPECT_EQ(metadata->get_source_name(), "<uninitialized>");
    EXPECT_FALSE(metadata->has_exif());
    EXPECT_FALSE(metadata->has_xmp());
    EXPECT_FALSE(metadata->has_iptc());
    EXPECT_FALSE(metadata->get_all_tags());
    EXPECT_TRUE(metadata->flatten_exif(true).empty());
    EXPECT_FALSE(metadata->get_title());
    EXPECT_FALSE(metadata->has_tag("Exif.Image.Make"));
    EXPECT_EQ(log.lines().size(), 0u) << log.dump();
    // Comes after the log check, so whatever this failing write may log doesn't count. With
    // nothing read there is no image to write to.
    EXPECT_THROW(metadata->write_to_file(file_of(dir() + "/never.jpg")), Glib::Error);
}

TEST_F(PhotoMetadataTest, LanguageAlternativesReadAsTheirText) {
    std::string jpeg = image("langalt.jpg");
    // The plain Title is the default-language entry, and Title-de adds a second one to the same
    // tag.
    ASSERT_TRUE(exiftool_write(jpeg, {"-XMP-dc:Title=Hello", "-XMP-dc:Title-de=Hallo", "-XMP-dc:Rights=Mine"}));
    auto metadata = read(jpeg);
    // A single read gives the default entry, and get_string_multiple below gives each entry; in
    // both cases the text comes without its language marker.
    EXPECT_EQ(metadata->get_string("Xmp.dc.title"), "Hello");
    EXPECT_EQ(metadata->get_string_interpreted("Xmp.dc.title"), "Hello");
    EXPECT_EQ(metadata->get_string_multiple("Xmp.dc.title"), (std::vector<std::string>{"Hello", "Hallo"}));
    EXPECT_EQ(metadata->get_string("Xmp.dc.rights"), "Mine");
    EXPECT_EQ(metadata->get_title(), "Hello");
}

TEST_F(PhotoMetadataTest, FailedReadEmptiesButKeepsSourceName) {
    std::string jpeg = image("good.jpg");
    ASSERT_TRUE(exiftool_write(jpeg, {"-IFD0:Make=Orvantello Camera"}));
    std::string junk = dir() + "/junk.jpg";
    // The file exists but holds no image, so the read fails on the content. The missing file at
    // the end of the test covers a failure to open.
    orvtest::write_file(junk, "this is not an image at all");

    auto metadata = read(jpeg);
    ASSERT_TRUE(metadata->has_exif());
    EXPECT_EQ(metadata->get_source_name(), "good.jpg");
    EXPECT_FALSE(metadata->flatten_exif(false).empty());

    // A failed read drops the old tags and the kept Exif block, so nothing of good.jpg can pass
    // for the new file's data. The source name changes only on success and still says good.jpg.
    EXPECT_THROW(metadata->read_from_file(file_of(junk)), Glib::Error);
    EXPECT_FALSE(metadata->has_exif());
    EXPECT_FALSE(metadata->has_tag("Exif.Image.Make"));
    EXPECT_TRUE(metadata->flatten_exif(false).empty());
    EXPECT_EQ(metadata->get_source_name(), "good.jpg");

    EXPECT_THROW(metadata->read_from_file(file_of(dir() + "/missing.jpg")), Glib::Error);
}

TEST_F(PhotoMetadataTest, BufferAndApp1SegmentReads) {
    std::string jpeg = image("buffer.jpg");
    ASSERT_TRUE(exiftool_write(jpeg, {"-IFD0:Make=BufferCam", "-XMP-dc:Title=Buffered"}));
    std::string bytes = read_bytes(jpeg);
    // Points into bytes, which must stay alive and unchanged as long as data is used.
    const auto *data = reinterpret_cast<const guint8 *>(bytes.data());

    auto metadata = PhotoMetadata::create();
    // A length of 0 stands for the whole buffer, as the size in the source name shows.
    metadata->read_from_buffer(data, bytes.size(), 0);
    EXPECT_EQ(metadata->get_source_name(), "<memory buffer " + std::to_string(bytes.size()) + " bytes>");
    EXPECT_EQ(metadata->get_string("Exif.Image.Make"), "BufferCam");
    EXPECT_EQ(metadata->get_title(), "Buffered");
    EXPECT_FALSE(metadata->flatten_exif(false).empty());

    // The APP1 segment's payload, as a camera hands it over: "Exif\0\0" and the TIFF block.
    size_t marker = bytes.find(std::string("\xFF\xE1", 2));
    ASSERT_NE(marker, std::string::npos);
    // The length is stored high byte first and counts its own two bytes, so the payload starts 4
    // bytes after the marker and is 2 shorter. For the bytes 0x01 0x20 the length is 288 and the
    // payload 286. The casts keep bytes from 0x80 up from turning negative where char is signed.
    size_t segment_length =
        (static_cast<unsigned char>(bytes[marker + 2]) << 8) | static_cast<unsigned char>(bytes[marker + 3]);
    std::string segment = bytes.substr(marker + 4, segment_length - 2);
    // XMP travels in APP1 segments too, so this makes sure the first one found is the Exif one.
    ASSERT_EQ(segment.compare(0, 4, "Exif"), 0);
    // Trailing bytes after the segment that a positive length leaves out.
    std::string padded = segment + std::string(100, '\0');

    // The same object is used again, so the changed source name shows that this read has replaced
    // the one from the buffer.
    metadata->read_from_app1_segment(reinterpret_cast<const guint8 *>(segment.data()), segment.size(), 0);
    EXPECT_EQ(metadata->get_source_name(), "<app1 segment " + std::to_string(segment.size()) + " bytes>");
    EXPECT_EQ(metadata->get_string("Exif.Image.Make"), "BufferCam");
    EXPECT_FALSE(metadata->flatten_exif(false).empty());

    // With a positive length the source name gives that length, not the size of the padded buffer.
    metadata->read_from_app1_segment(reinterpret_cast<const guint8 *>(padded.data()), padded.size(),
                                     static_cast<long>(segment.size()));
    EXPECT_EQ(metadata->get_source_name(), "<app1 segment " + std::to_string(segment.size()) + " bytes>");
    EXPECT_EQ(metadata->get_string("Exif.Image.Make"), "BufferCam");

    // A length beyond the buffer is refused before anything is read.
    orvtest::LogCapture log;
    // 11 is more than the 10 bytes claimed, so the call returns with a critical message. Unlike a
    // failed file read, it leaves the object as it was: name and tags are still those of the last
    // segment read.
    metadata->read_from_buffer(data, 10, 11);
    EXPECT_TRUE(log.contains("length <= static_cast<long>(buffer_size)", G_LOG_LEVEL_CRITICAL)) << log.dump();
    EXPECT_EQ(metadata->get_source_name(), "<app1 segment " + std::to_string(segment.size()) + " bytes>");
    EXPECT_EQ(metadata->get_string("Exif.Image.Make"), "BufferCam");
}

TEST_F(PhotoMetadataTest, TextsAreCleanedOnRead) {
    std::string jpeg = image("texts.jpg");
    std::string long_text(2000, 'x');
    ASSERT_TRUE(exiftool_write(jpeg, {"-IFD0:ImageDescription=   Sunset\r\n", "-IFD0:Artist=     ",
                                      "-IFD0:Copyright=" + long_text, "-IFD0:DocumentName=two\r\nlines"}));
    auto metadata = read(jpeg);
    EXPECT_EQ(metadata->get_string("Exif.Image.ImageDescription"), "Sunset");
    // A tag holding only spaces reads just like the absent Model tag below: no value, not an empty
    // string.
    EXPECT_EQ(metadata->get_string("Exif.Image.Artist"), std::nullopt);
    EXPECT_EQ(metadata->get_string("Exif.Image.Copyright"), std::string(1024, 'x'));
    // CR and LF each turn into a space of their own, hence the two spaces.
    EXPECT_EQ(metadata->get_string("Exif.Image.DocumentName"), "two  lines");
    EXPECT_EQ(metadata->get_string("Exif.Image.Model"), std::nullopt);
    // Artist is blank and Model absent, so both are passed over and the third tag gives the text.
    EXPECT_EQ(metadata->get_first_string({"Exif.Image.Artist", "Exif.Image.Model", "Exif.Image.ImageDescription"}),
              "Sunset");
}

TEST_F(PhotoMetadataTest, MultipleValuesDropEmptiesAndLaterDuplicates) {
    std::string jpeg = image("bag.jpg");
    gexiv2_write(jpeg, {{"Xmp.dc.subject", {"a", "b", "a", ""}}, {"Iptc.Application2.Keywords", {" ", "  "}}});

    auto metadata = read(jpeg);
    // The first "a" stays in its place, the later one goes, and so does the empty text.
    EXPECT_EQ(metadata->get_string_multiple("Xmp.dc.subject"), (std::vector<std::string>{"a", "b"}));
    // When no text is left the result is no value, not an empty list. That is what lets
    // get_first_string_multiple below move on from the keywords to the subject.
    EXPECT_EQ(metadata->get_string_multiple("Iptc.Application2.Keywords"), std::nullopt);
    EXPECT_EQ(metadata->get_string_multiple("Xmp.dc.creator"), std::nullopt);
    EXPECT_EQ(metadata->get_first_string_multiple({"Iptc.Application2.Keywords", "Xmp.dc.subject"}),
              (std::vector<std::string>{"a", "b"}));
}

TEST_F(PhotoMetadataTest, SetStringMultipleSkipsEmptyTextsAndKeepsTag) {
    std::string jpeg = image("multi.jpg");
    ASSERT_TRUE(exiftool_write(jpeg, {"-XMP-dc:Subject=old"}));
    auto metadata = read(jpeg);

    orvtest::LogCapture log;
    // An empty list gives no warning, and it doesn't clear the tag either: "old" is still there at
    // the check further down.
    metadata->set_string_multiple("Xmp.dc.subject", {});
    EXPECT_EQ(log.count("Unable to set string"), 0u);
    metadata->set_string_multiple("Xmp.dc.subject", {"", "   ", "\r\n"});
    // One warning for each text that is empty once stripped, whether it held nothing, spaces or a
    // line break.
    EXPECT_EQ(log.count("Unable to set string", G_LOG_LEVEL_WARNING), 3u) << log.dump();
    // The message shows the text as it was passed in, with its three spaces, and uses the same
    // wording for blank texts as for badly encoded ones.
    EXPECT_TRUE(log.contains("Unable to set string " + std::string("   ") + " to Xmp.dc.subject: invalid UTF-8",
                             G_LOG_LEVEL_WARNING))
        << log.dump();
    // With no usable text left, the tag isn't touched at all.
    EXPECT_EQ(metadata->get_string_multiple("Xmp.dc.subject"), (std::vector<std::string>{"old"}));

    // Duplicates are written as given; reading drops them.
    log.clear();
    // Only the empty text is refused. " x " is stripped to "x", so the file ends up with x, y, x.
    metadata->set_string_multiple("Xmp.dc.subject", {" x ", "", "y", "x"});
    EXPECT_EQ(log.count("Unable to set string"), 1u);
    metadata->write_to_file(file_of(jpeg));
    EXPECT_EQ(find(exiftool_read(jpeg), "XMP-dc:Subject")->texts, (std::vector<std::string>{"x", "y", "x"}));
}

TEST_F(PhotoMetadataTest, SettersWarnAndLeaveTagsUnchanged) {
    std::string jpeg = image("setters.jpg");
    ASSERT_TRUE(exiftool_write(jpeg, {"-IFD0:Artist=Keep Me", "-ExifIFD:ExposureTime=0.004"}));
    auto metadata = read(jpeg);
    orvtest::LogCapture log;

    metadata->set_string("Exif.Image.Artist", "   ");
    EXPECT_TRUE(log.contains("Not setting tag Exif.Image.Artist to string    : invalid UTF-8", G_LOG_LEVEL_WARNING))
        << log.dump();
    metadata->set_string("Exif.Image.Artist", "\xff\xfe bad");
    // The count covers both refusals, the blank text and the one that isn't UTF-8, since the log
    // hasn't been cleared in between.
    EXPECT_EQ(log.count("Not setting tag Exif.Image.Artist"), 2u);
    EXPECT_EQ(metadata->get_string("Exif.Image.Artist"), "Keep Me");

    // The text itself is fine here, so the refusal comes from the unknown tag. The message is a
    // different one and names the source file.
    metadata->set_string("Exif.Nowhere.Nothing", "value");
    EXPECT_TRUE(log.contains("Unable to set tag Exif.Nowhere.Nothing to string value from source setters.jpg",
                             G_LOG_LEVEL_WARNING))
        << log.dump();
    metadata->set_long("Exif.Nowhere.Nothing", 42);
    EXPECT_TRUE(
        log.contains("Unable to set tag Exif.Nowhere.Nothing to long 42 from source setters.jpg", G_LOG_LEVEL_WARNING))
        << log.dump();
    // The tag exists, but a language alternative can't take a fraction.
    metadata->set_rational("Xmp.dc.title", MetadataRational(1, 2));
    EXPECT_TRUE(
        log.contains("Unable to set tag Xmp.dc.title to rational 1/2 from source setters.jpg", G_LOG_LEVEL_WARNING))
        << log.dump();
    // Both texts are usable, so there is no warning per text. The tag refuses the list as a whole,
    // which gives a single message with the count.
    metadata->set_string_multiple("Exif.Nowhere.Nothing", {"a", "b"});
    EXPECT_TRUE(log.contains("Unable to set 2 strings to tag Exif.Nowhere.Nothing from source setters.jpg",
                             G_LOG_LEVEL_WARNING))
        << log.dump();

    // Writing after all the refused calls shows that none of them damaged the two tags set at the
    // start.
    metadata->write_to_file(file_of(jpeg));
    auto tags = exiftool_read(jpeg);
    EXPECT_EQ(find(tags, "IFD0:Artist")->text(), "Keep Me");
    EXPECT_DOUBLE_EQ(find(tags, "ExifIFD:ExposureTime")->number, 0.004);
}

TEST_F(PhotoMetadataTest, TypedValuesRoundTripThroughExiftool) {
    std::string jpeg = image("typed.jpg");
    auto metadata = read(jpeg);
    // Outer spaces are stripped on setting as well, so the file holds "Maker".
    metadata->set_string("Exif.Image.Make", "  Maker  ");
    metadata->set_long("Exif.Photo.ISOSpeedRatings", 640);
    metadata->set_rational("Exif.Photo.FNumber", MetadataRational(28, 10));
    // The Exif date is written as Berlin wall-clock time without a zone, 09:30.
    metadata->set_date_time("Exif.Photo.DateTimeOriginal",
                            *MetadataDateTime::create(metatest::berlin(2010, 7, 1, 9, 30, 0)));
    // The same moment goes into XMP as UTC. Berlin is two hours ahead in July, so 09:30 becomes
    // 07:30Z.
    metadata->set_date_time("Xmp.xmp.CreateDate", *MetadataDateTime::create(metatest::berlin(2010, 7, 1, 9, 30, 0)));
    metadata->write_to_file(file_of(jpeg));

    auto tags = exiftool_read(jpeg);
    EXPECT_EQ(find(tags, "IFD0:Make")->text(), "Maker");
    EXPECT_EQ(find(tags, "ExifIFD:ISO")->number, 640);
    EXPECT_DOUBLE_EQ(find(tags, "ExifIFD:FNumber")->number, 2.8);
    EXPECT_EQ(find(tags, "ExifIFD:DateTimeOriginal")->text(), "2010:07:01 09:30:00");
    // exiftool shows XMP dates in its own colon form.
    EXPECT_EQ(find(tags, "XMP-xmp:CreateDate")->text(), "2010:07:01 07:30:00Z");

    auto back = read(jpeg);
    int64_t iso = 0;
    EXPECT_TRUE(back->get_long("Exif.Photo.ISOSpeedRatings", iso));
    EXPECT_EQ(iso, 640);
    // iso still holds 640 at this point, so the 0 checked next shows that a failed get_long resets
    // its output.
    EXPECT_FALSE(back->get_long("Exif.Photo.Flash", iso));
    EXPECT_EQ(iso, 0);
    MetadataRational r;
    EXPECT_TRUE(back->get_rational("Exif.Photo.FNumber", r));
    // The fraction comes back as it was stored, 28/10, not reduced to 14/5.
    EXPECT_EQ(r.numerator, 28);
    EXPECT_EQ(r.denominator, 10);
    // As with get_long, a failed read resets the output, here from 28/10 to 0/0.
    EXPECT_FALSE(back->get_rational("Exif.Photo.FocalLength", r));
    EXPECT_EQ(r.numerator, 0);
    EXPECT_EQ(r.denominator, 0);
    // Both dates lead back to the same timestamp, though one was stored as local time and the
    // other as UTC.
    EXPECT_EQ(back->get_date_time("Exif.Photo.DateTimeOriginal")->get_timestamp(),
              metatest::berlin(2010, 7, 1, 9, 30, 0));
    EXPECT_EQ(back->get_date_time("Xmp.xmp.CreateDate")->get_timestamp(), metatest::berlin(2010, 7, 1, 9, 30, 0));
}

TEST_F(PhotoMetadataTest, DatesByDomain) {
    std::string jpeg = image("dates.jpg");
    ASSERT_TRUE(exiftool_write(jpeg, {"-IPTC:DateCreated=2010:05:17", "-IPTC:TimeCreated=14:03:09+02:00"}));
    // This second write adds to the file; the IPTC date from the first is still there at the end
    // of the test.
    gexiv2_write(jpeg, {{"Exif.Photo.DateTimeOriginal", {"0000:00:00 00:00:00"}}});
    auto metadata = read(jpeg);
    orvtest::LogCapture log;

    // The IPTC date exists in the file, but get_date_time gives null for this domain, and without
    // a log line.
    EXPECT_EQ(metadata->get_date_time("Iptc.Application2.DateCreated"), nullptr);
    EXPECT_EQ(log.lines().size(), 0u) << log.dump();

    // An Exif date that can't be used also gives null, but with a warning that quotes the stored
    // text.
    EXPECT_EQ(metadata->get_date_time("Exif.Photo.DateTimeOriginal"), nullptr);
    EXPECT_TRUE(log.contains("Unable to read date/time Exif.Photo.DateTimeOriginal from source dates.jpg: "
                             "0000:00:00 00:00:00 is not EXIF format date/time",
                             G_LOG_LEVEL_WARNING))
        << log.dump();

    log.clear();
    auto date = MetadataDateTime::create(metatest::berlin(2011, 2, 3, 4, 5, 6));
    // Dates can't be set in the IPTC domain: the call only warns, and the file keeps 2010:05:17 as
    // checked at the end.
    metadata->set_date_time("Iptc.Application2.DateCreated", *date);
    EXPECT_TRUE(log.contains("Cannot set date/time for Iptc.Application2.DateCreated from source dates.jpg: "
                             "unsupported metadata domain METADATA_DOMAIN_IPTC",
                             G_LOG_LEVEL_WARNING))
        << log.dump();
    // A name with none of the known prefixes belongs to the unknown domain and is refused in the
    // same way.
    metadata->set_date_time("Nothing.At.All", *date);
    EXPECT_TRUE(log.contains("unsupported metadata domain METADATA_DOMAIN_UNKNOWN")) << log.dump();
    metadata->write_to_file(file_of(jpeg));
    EXPECT_EQ(find(exiftool_read(jpeg), "IPTC:DateCreated")->text(), "2010:05:17");
}

// Runs set_all_string with each option on images with and without an Exif block, then checks in
// the written file which tags got the value and which stayed away.
TEST_F(PhotoMetadataTest, SetOptionsChooseTagsByDomain) {
    // The order of a list matters: its first tag is the one that AT_LEAST_DEFAULT_DOMAIN falls
    // back on when none of the domains is present.
    const PhotoMetadata::TagList exif_xmp_xmp = {"Exif.Image.Artist", "Xmp.dc.source", "Xmp.photoshop.Credit"};
    // On a bare image, the first tag brings XMP into being, so the second XMP tag is written as
    // well, while the IPTC tag between them is left out. With exif_xmp_xmp on an Exif image no
    // fallback is needed, and only Artist is written.
    const PhotoMetadata::TagList xmp_iptc_xmp = {"Xmp.dc.source", "Iptc.Application2.Credit", "Xmp.photoshop.Credit"};
    struct Case {
        const char *name;
        bool with_exif;
        const PhotoMetadata::TagList *tags;
        PhotoMetadataSetOption option;
        std::vector<std::string> written; // exiftool keys that must hold the value
        std::vector<std::string> absent;
    } cases[] = {
        {"only-if-present, Exif image",
         true,
         &exif_xmp_xmp,
         PhotoMetadataSetOption::ONLY_IF_DOMAIN_PRESENT,
         {"IFD0:Artist"},
         {"XMP-dc:Source", "XMP-photoshop:Credit"}},
        {"only-if-present, bare image",
         false,
         &exif_xmp_xmp,
         PhotoMetadataSetOption::ONLY_IF_DOMAIN_PRESENT,
         {},
         {"IFD0:Artist", "XMP-dc:Source", "XMP-photoshop:Credit"}},
        {"at-least-default, bare image",
         false,
         &xmp_iptc_xmp,
         PhotoMetadataSetOption::AT_LEAST_DEFAULT_DOMAIN,
         {"XMP-dc:Source", "XMP-photoshop:Credit"},
         {"IPTC:Credit"}},
        {"at-least-default, Exif image",
         true,
         &exif_xmp_xmp,
         PhotoMetadataSetOption::AT_LEAST_DEFAULT_DOMAIN,
         {"IFD0:Artist"},
         {"XMP-dc:Source", "XMP-photoshop:Credit"}},
        {"all domains",
         false,
         &xmp_iptc_xmp,
         PhotoMetadataSetOption::ALL_DOMAINS,
         {"XMP-dc:Source", "IPTC:Credit", "XMP-photoshop:Credit"},
         {}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives each case a file of its own, so no tags carry over from one case to
        // the next.
        std::string jpeg = image("option" + std::to_string(n++) + ".jpg");
        if (c.with_exif) {
            // Make gives the image an Exif domain without setting a tag from the lists under test.
            ASSERT_TRUE(exiftool_write(jpeg, {"-IFD0:Make=Cam"}));
        }
        auto metadata = read(jpeg);
        metadata->set_all_string(*c.tags, "Value", c.option);
        metadata->write_to_file(file_of(jpeg));
        auto tags = exiftool_read(jpeg);
        for (const std::string &key : c.written) {
            auto value = find(tags, key);
            // Stops before the dereference below when the key is missing.
            ASSERT_TRUE(value) << key;
            EXPECT_EQ(value->text(), "Value") << key;
        }
        for (const std::string &key : c.absent)
            EXPECT_FALSE(find(tags, key)) << key;
    }

    // An empty list writes nothing, whatever the option.
    std::string jpeg = image("empty-list.jpg");
    auto metadata = read(jpeg);
    // The default-domain option normally writes the first tag, and here there is none to fall back
    // on.
    metadata->set_all_long({}, 5, PhotoMetadataSetOption::AT_LEAST_DEFAULT_DOMAIN);
    EXPECT_FALSE(metadata->get_all_tags());
}

TEST_F(PhotoMetadataTest, DomainsAndTagSets) {
    EXPECT_EQ(PhotoMetadata::get_tag_domain("Exif.Image.Make"), MetadataDomain::EXIF);
    EXPECT_EQ(PhotoMetadata::get_tag_domain("Xmp.dc.title"), MetadataDomain::XMP);
    EXPECT_EQ(PhotoMetadata::get_tag_domain("Iptc.Application2.Caption"), MetadataDomain::IPTC);
    EXPECT_EQ(PhotoMetadata::get_tag_domain("Png.Text.Title"), MetadataDomain::UNKNOWN);

    std::string jpeg = image("domains.jpg");
    ASSERT_TRUE(exiftool_write(jpeg, {"-IFD0:Make=Cam", "-IFD0:Model=One", "-XMP-dc:Source=src"}));
    auto metadata = read(jpeg);
    EXPECT_TRUE(metadata->has_domain(MetadataDomain::EXIF));
    EXPECT_TRUE(metadata->has_domain(MetadataDomain::XMP));
    EXPECT_FALSE(metadata->has_domain(MetadataDomain::IPTC));
    // The unknown domain counts as absent, and further down it can't be written and has no tags.
    EXPECT_FALSE(metadata->has_domain(MetadataDomain::UNKNOWN));
    EXPECT_TRUE(metadata->can_write_exif());
    EXPECT_TRUE(metadata->can_write_xmp());
    // Being able to write a domain depends on the file format, not on what is there: this JPEG has
    // no IPTC data yet and can still take it.
    EXPECT_TRUE(metadata->can_write_iptc());
    EXPECT_FALSE(metadata->can_write_to_domain(MetadataDomain::UNKNOWN));

    EXPECT_FALSE(metadata->get_tags(MetadataDomain::UNKNOWN));
    // A domain without tags gives no value rather than an empty set, just like the unknown domain.
    EXPECT_FALSE(metadata->get_tags(MetadataDomain::IPTC));
    auto exif = metadata->get_tags(MetadataDomain::EXIF);
    ASSERT_TRUE(exif);
    EXPECT_TRUE(exif->count("Exif.Image.Make"));
    EXPECT_TRUE(exif->count("Exif.Image.Model"));

    // Sorted by the caller's comparison: here, backwards.
    auto all = metadata->get_all_tags([](const std::string &a, const std::string &b) { return b.compare(a); });
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->count("Xmp.dc.source"));
    EXPECT_TRUE(all->count("Exif.Image.Make"));
    // The comparison swaps its arguments, so the set runs from high to low and "Xmp" comes before
    // "Exif".
    EXPECT_EQ(*all->begin(), "Xmp.dc.source");
    EXPECT_EQ(*all->rbegin() < *all->begin(), true);

    EXPECT_TRUE(PhotoMetadata::get_tag_label("Exif.Image.Make"));
    EXPECT_TRUE(PhotoMetadata::get_tag_description("Exif.Image.Make"));

    metadata->remove_tag("Exif.Image.Make");
    EXPECT_FALSE(metadata->has_tag("Exif.Image.Make"));
    // Clearing one domain leaves the others alone. Exif is still present, because Model is left
    // after Make was removed.
    metadata->clear_domain(MetadataDomain::XMP);
    EXPECT_FALSE(metadata->has_xmp());
    EXPECT_TRUE(metadata->has_exif());
    metadata->clear();
    EXPECT_FALSE(metadata->has_exif());
    // Writing the emptied object takes the tags out of the file too, instead of leaving the old
    // ones in place.
    metadata->write_to_file(file_of(jpeg));
    auto tags = exiftool_read(jpeg);
    EXPECT_FALSE(find(tags, "IFD0:Model"));
    EXPECT_FALSE(find(tags, "XMP-dc:Source"));
}

TEST_F(PhotoMetadataTest, PngDomains) {
    // An untagged PNG: each form of the Exif block must come back as an empty vector, with no
    // exception.
    std::string png = image("plain.png", 20, 10, "png");
    auto metadata = read(png);
    EXPECT_FALSE(metadata->has_exif());
    EXPECT_TRUE(metadata->flatten_exif(false).empty());
    EXPECT_TRUE(metadata->flatten_exif(true).empty());
    EXPECT_TRUE(metadata->flatten_exif_preview().empty());
}

TEST_F(PhotoMetadataTest, FlattenExifWithAndWithoutThumbnail) {
    std::string thumb = image("thumb.jpg", 32, 24);
    std::string jpeg = image("withthumb.jpg", 320, 240);
    ASSERT_TRUE(exiftool_write(jpeg, {"-IFD0:Make=Cam", "-ThumbnailImage<=" + thumb}));
    // Confirms that the thumbnail really went in; without it the size comparisons below would mean
    // nothing.
    ASSERT_TRUE(find(exiftool_read(jpeg), "IFD1:ThumbnailImage"));
    std::string thumb_bytes = read_bytes(thumb);

    auto metadata = read(jpeg);
    std::vector<guint8> with = metadata->flatten_exif(true);
    std::vector<guint8> without = metadata->flatten_exif(false);
    ASSERT_FALSE(without.empty());
    EXPECT_LT(without.size(), with.size());
    // The difference may exceed the thumbnail's own size, since the directory entries that
    // describe it can go as well.
    EXPECT_GE(with.size() - without.size(), thumb_bytes.size());
    // Both calls left the thumbnail where it was.
    EXPECT_EQ(metadata->flatten_exif(true), with);
    EXPECT_EQ(metadata->flatten_exif(false), without);
    std::vector<guint8> preview = metadata->flatten_exif_preview();
    // The preview is the embedded JPEG byte for byte, not a picture encoded again.
    EXPECT_EQ(std::string(preview.begin(), preview.end()), thumb_bytes);

    // Later changes go to gexiv2 only: the block is the one that was read.
    metadata->set_string("Exif.Image.Model", "Changed");
    EXPECT_EQ(metadata->flatten_exif(false), without);

    // Unlike a changed tag, removing the thumbnail does reach the kept block: asking for it with
    // the thumbnail now gives the same bytes as without. The rest of the block is still the one
    // that was read.
    metadata->remove_exif_thumbnail();
    EXPECT_TRUE(metadata->flatten_exif_preview().empty());
    EXPECT_EQ(metadata->flatten_exif(true), metadata->flatten_exif(false));
    EXPECT_EQ(metadata->flatten_exif(false), without);
    metadata->write_to_file(file_of(jpeg));
    auto tags = exiftool_read(jpeg);
    // The written file shows both changes, the missing thumbnail and the new Model, although the
    // kept block doesn't contain the latter.
    EXPECT_FALSE(find(tags, "IFD1:ThumbnailImage"));
    EXPECT_EQ(find(tags, "IFD0:Model")->text(), "Changed");
}

TEST_F(PhotoMetadataTest, ExifBlockIsTheOneReadEvenAfterWritingTheFile) {
    std::string jpeg = image("rewrite.jpg");
    ASSERT_TRUE(exiftool_write(jpeg, {"-IFD0:Make=Before"}));
    // Taken through a separate object, so it is an independent copy of the block as it stood
    // before the change.
    std::vector<guint8> before = read(jpeg)->flatten_exif(false);
    ASSERT_FALSE(before.empty());

    auto metadata = read(jpeg);
    metadata->set_string("Exif.Image.Make", "After, and a good deal longer");
    metadata->write_to_file(file_of(jpeg));
    // Writing doesn't refresh the kept block. Only a new read sees the changed file, as the next
    // check shows, so a caller that needs the current block has to read the file again.
    EXPECT_EQ(metadata->flatten_exif(false), before);
    EXPECT_NE(read(jpeg)->flatten_exif(false), before);
    EXPECT_EQ(find(exiftool_read(jpeg), "IFD0:Make")->text(), "After, and a good deal longer");
}

TEST_F(PhotoMetadataTest, WriteToUnwritableFileThrows) {
    std::string jpeg = image("gone.jpg");
    auto metadata = read(jpeg);
    metadata->set_string("Exif.Image.Make", "Cam");
    // The folder doesn't exist, so the failure must reach the caller as an exception and not just
    // as a log line, unlike a refused setter.
    EXPECT_THROW(metadata->write_to_file(file_of(dir() + "/no/such/dir.jpg")), Glib::Error);
}

} // namespace
