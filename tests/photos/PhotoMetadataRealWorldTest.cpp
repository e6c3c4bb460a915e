// Real camera and editor files: every named field the program reads is compared
// with the value that the same field's rule gives on exiftool's raw tags.
#include <giomm/file.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Orientation.h"
#include "Rating.h"
#include "photos/PhotoMetadata.h"
#include "support/MetadataTestSupport.h"
#include "support/TestSupport.h"

using metatest::ExifToolTags;
using metatest::find;

namespace {

// Walks a fixed list of image files and reads each one present twice, once with exiftool into raw
// tags and once through PhotoMetadata. The helpers rebuild the expected values from the raw tags:
// clean() prepares texts, the two moment functions turn date texts into timestamps, and
// first_date() applies an order of preference. The test then compares these with the getters field
// by field, so a reading rule changed in the program has to be changed here too. A missing folder
// skips the test and a missing file is passed over, but at least one file must have been compared.
const char *const FIXTURES[] = {
    "DSC_3079.jpg",
    "FujiTagsDRangeAutoRating1.jpg",
    "FujiTagsDRangeStrongRating3.jpg",
    "FujiTagsSTone1HTone-1Rating5.jpg",
    "Reagan.jpg",
    "Reagan.tiff",
    "ReaganSmallPng.png",
    "1343_exif.png",
    "mini9.tif",
    "exiv2-canon-eos-20d.jpg",
    "exiv2-canon-eos-300d.jpg",
    "exiv2-canon-powershot-a520.jpg",
    "exiv2-empty.jpg",
    "exiv2-fujifilm-finepix-s2pro.jpg",
    "exiv2-kodak-dc210.jpg",
    "exiv2-nikon-d70.jpg",
    "exiv2-nikon-e990.jpg",
    "exiv2-olympus-c8080wz.jpg",
    "exiv2-sigma-d10.jpg",
    "exiv2-sony-dsc-w7.jpg",
    "exiv2.dc.dwc.i18n.jpg",
    "iptc-psAPP13-wIPTCmid.jpg",
};

// The text rule of tag reads: valid UTF-8, NFC, stripped, line breaks as
// spaces, none when empty, at most 1024 bytes (the fixtures' texts are shorter).
std::optional<std::string> clean(const std::string &text) {
    // This check has to come first: g_utf8_normalize returns null for invalid UTF-8, and a
    // std::string can't be built from null.
    if (!g_utf8_validate(text.c_str(), -1, nullptr))
        return std::nullopt;
    gchar *normal = g_utf8_normalize(text.c_str(), -1, G_NORMALIZE_NFC);
    // g_strstrip moves the text to the front of the same buffer and returns that buffer, so normal
    // is still the pointer to free, and the copy must be made before that.
    std::string result = g_strstrip(normal);
    g_free(normal);
    // The ends are already stripped, so only inner breaks are left. Each character becomes its own
    // space, so a CR LF pair gives two.
    for (char &c : result)
        if (c == '\r' || c == '\n')
            c = ' ';
    if (result.empty())
        return std::nullopt;
    return result;
}

// Gives an empty list both when the tag is absent and when none of its texts survives clean(), so
// a caller that must tell the two apart calls find() as well, as the title rule does. Order and
// duplicates are kept, which makes front() the first usable value.
std::vector<std::string> cleaned_values(const ExifToolTags &tags, const std::string &key) {
    std::vector<std::string> values;
    if (auto v = find(tags, key))
        for (const std::string &t : v->texts)
            if (auto c = clean(t))
                values.push_back(*c);
    return values;
}

// Exif text: six numbers read as Berlin wall-clock time.
std::optional<time_t> exif_moment(const std::string &text) {
    int y, mo, d, h, mi, s;
    // The second form accepts a colon between date and time. For "2010:07:01:09:30:00" the first
    // call stops after three numbers, and the second then reads all six from the start again.
    if (sscanf(text.c_str(), "%d:%d:%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6 &&
        sscanf(text.c_str(), "%d:%d:%d:%d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
        return std::nullopt;
    // "0000:00:00 00:00:00" does give six numbers, but its year 0 is turned down here, so it
    // counts as no date.
    if (y <= 1900 || mo <= 0 || d < 0 || h < 0 || mi < 0 || s < 0)
        return std::nullopt;
    return metatest::berlin(y, mo, d, h, mi, s);
}

// exiftool shows XMP dates as "YYYY:MM:DD HH:MM:SS[.ss][zone]"; back to ISO 8601
// and read by GLib's date-time parser, local time being Berlin.
std::optional<time_t> xmp_moment(const std::string &text) {
    std::string iso = text;
    // Only the first two colons belong to the date; those of the time and of a zone offset must
    // stay. "2010:07:01 07:30:00Z" becomes "2010-07-01 07:30:00Z", and the step below puts the T
    // in place of the space.
    for (int i = 0, colons = 0; i < static_cast<int>(iso.size()) && colons < 2; i++)
        if (iso[i] == ':') {
            iso[i] = '-';
            colons++;
        }
    size_t space = iso.find(' ');
    if (space != std::string::npos)
        iso[space] = 'T';
    GTimeZone *zone = g_time_zone_new_identifier("Europe/Berlin");
    // The zone passed in applies only to a text that names none; a Z or an offset in the text
    // wins. The date-time keeps its own reference, so the zone can be released at once.
    GDateTime *dt = g_date_time_new_from_iso8601(iso.c_str(), zone);
    g_time_zone_unref(zone);
    if (dt == nullptr)
        return std::nullopt;
    time_t result = static_cast<time_t>(g_date_time_to_unix(dt));
    g_date_time_unref(dt);
    return result;
}

// The first key of the list whose date parses, each key in its own text form.
std::optional<time_t> first_date(const ExifToolTags &tags, const std::vector<std::pair<std::string, bool>> &keys) {
    // An absent tag, an empty text and a date that doesn't parse all lead on to the next key, so a
    // zeroed Exif date doesn't hide a good XMP one. The bool of each pair picks the parser: true
    // for the XMP form, false for the Exif form.
    for (const auto &[key, is_xmp] : keys) {
        auto v = find(tags, key);
        if (!v)
            continue;
        auto text = clean(v->text());
        if (!text)
            continue;
        auto moment = is_xmp ? xmp_moment(*text) : exif_moment(*text);
        if (moment)
            return moment;
    }
    return std::nullopt;
}

// The raw XMP packet, to tell the tiff width and height properties apart from
// tiff:ImageLength, which exiftool also shows as XMP-tiff:ImageHeight.
std::string xmp_packet(const std::string &path) {
    // Quoting keeps a path with spaces or quote marks as one shell argument. The quoted copy is
    // freed only after the command string has been built from it.
    gchar *quoted = g_shell_quote(path.c_str());
    auto result = orvtest::run_command(std::string("exiftool -b -XMP ") + quoted + " 2>/dev/null");
    g_free(quoted);
    return result.output;
}

class RealWorldMetadata : public metatest::BerlinTest {};

TEST_F(RealWorldMetadata, NamedFieldsAgreeWithExiftool) {
    std::string fixtures = orvtest::fixtures_dir();
    if (fixtures.empty())
        GTEST_SKIP() << "the real-world fixtures folder is not there";

    int compared = 0;
    for (const char *name : FIXTURES) {
        std::string path = fixtures + "/" + name;
        if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
            continue;
        SCOPED_TRACE(name);
        ExifToolTags tags = metatest::exiftool_read(path);

        auto metadata = PhotoMetadata::create();
        metadata->read_from_file(Gio::File::create_for_path(path));
        // The source name is the bare file name, without the folder that path carries.
        EXPECT_EQ(metadata->get_source_name(), name);
        compared++;

        // Dates, in the preference order of each field.
        auto exposure = first_date(tags, {{"ExifIFD:DateTimeOriginal", false},
                                          {"XMP-exif:DateTimeOriginal", true},
                                          {"XMP-xmp:CreateDate", true},
                                          {"ExifIFD:CreateDate", false},
                                          {"XMP-exif:DateTimeDigitized", true},
                                          {"IFD0:ModifyDate", false}});
        auto got_exposure = metadata->get_exposure_date_time();
        // This has to be an ASSERT, since the lines below dereference the pointer. A failure here
        // ends the whole test, so later fixtures aren't compared.
        ASSERT_EQ(got_exposure != nullptr, exposure.has_value());
        if (exposure) {
            EXPECT_EQ(got_exposure->get_timestamp(), *exposure);
            // The creation date has no list of its own here: it must equal the exposure date.
            EXPECT_EQ(metadata->get_creation_date_time()->get_timestamp(), *exposure);
        }
        // IFD0:ModifyDate comes first here, while for the exposure date above it is the last
        // resort.
        auto modification =
            first_date(tags, {{"IFD0:ModifyDate", false}, {"XMP-tiff:DateTime", true}, {"XMP-xmp:ModifyDate", true}});
        auto got_modification = metadata->get_modification_date_time();
        ASSERT_EQ(got_modification != nullptr, modification.has_value());
        if (modification) {
            EXPECT_EQ(got_modification->get_timestamp(), *modification);
        }

        // Pixel size: the first pair of which both halves exist.
        std::optional<Dimensions> size;
        // A file without an XMP packet gives an empty string, so the search fails and tiff_height
        // is false. The last pair then gets a height key that stands for no tag, and the pair is
        // left out even if its width exists.
        bool tiff_height = xmp_packet(path).find("tiff:ImageHeight") != std::string::npos;
        const std::pair<const char *, const char *> pairs[] = {
            {"ExifIFD:ExifImageWidth", "ExifIFD:ExifImageHeight"},
            {"XMP-exif:ExifImageWidth", "XMP-exif:ExifImageHeight"},
            {"XMP-tiff:ImageWidth", tiff_height ? "XMP-tiff:ImageHeight" : "(none)"}};
        for (const auto &[w, h] : pairs) {
            // Both halves must come from the same pair; a width from Exif is not joined with a
            // height from XMP.
            auto width = find(tags, w), height = find(tags, h);
            if (width && height) {
                size = Dimensions(static_cast<int>(width->number), static_cast<int>(height->number));
                break;
            }
        }
        EXPECT_EQ(metadata->get_pixel_dimensions(), size);

        // Title: the IPTC object name when present, else the first title tag with a value.
        std::optional<std::string> title;
        // The mere presence of the object name decides the branch. If its text is blank, the title
        // stays empty and the other tags are not tried.
        if (find(tags, "IPTC:ObjectName")) {
            auto values = cleaned_values(tags, "IPTC:ObjectName");
            if (!values.empty())
                title = values.front();
        } else {
            for (const char *key :
                 {"IPTC:Caption-Abstract", "XMP-dc:Title", "IPTC:Headline", "XMP-photoshop:Headline"}) {
                auto values = cleaned_values(tags, key);
                if (!values.empty()) {
                    title = values.front();
                    break;
                }
            }
        }
        EXPECT_EQ(metadata->get_title(), title);

        // Keywords: the union of the XMP subject and the IPTC keywords.
        std::set<std::string> keywords;
        for (const char *key : {"XMP-dc:Subject", "IPTC:Keywords"})
            for (const std::string &k : cleaned_values(tags, key))
                keywords.insert(k);
        auto got_keywords = metadata->get_keywords();
        std::set<std::string> got;
        // Comparing as sets ignores order and repeats. The check on has_value() below adds that a
        // photo without keywords gives no value at all, not an empty collection.
        if (got_keywords)
            got.insert(got_keywords->begin(), got_keywords->end());
        EXPECT_EQ(got, keywords);
        EXPECT_EQ(got_keywords.has_value(), !keywords.empty());

        // Rating: the first rating or urgency tag, its leading integer clamped.
        Rating rating = Rating::UNRATED;
        for (const char *key : {"XMP-xmp:Rating", "IPTC:Urgency", "XMP-photoshop:Urgency"}) {
            auto values = cleaned_values(tags, key);
            // The first tag with a usable text settles the rating, even if that text is not a
            // number: strtol then gives 0.
            if (!values.empty()) {
                long value = strtol(values.front().c_str(), nullptr, 10);
                // Values above 5 become FIVE and negative ones REJECTED, so 7 reads as FIVE and -1
                // as REJECTED; 0 to 5 are cast as they are.
                rating = value > 5 ? Rating::FIVE : value < 0 ? Rating::REJECTED : static_cast<Rating>(value);
                break;
            }
        }
        EXPECT_EQ(metadata->get_rating(), rating);

        // Orientation: the Exif tag, else the XMP one, when within 1 to 8.
        int orientation = 1;
        for (const char *key : {"IFD0:Orientation", "XMP-tiff:Orientation"}) {
            auto v = find(tags, key);
            // A value out of range doesn't end the search: an Exif 0 lets the XMP tag decide, and
            // if neither fits, the orientation stays 1.
            if (v && v->number >= 1 && v->number <= 8) {
                orientation = static_cast<int>(v->number);
                break;
            }
        }
        EXPECT_EQ(static_cast<int>(metadata->get_orientation()), orientation);

        // Camera settings.
        int64_t iso = 0;
        auto iso_tag = find(tags, "ExifIFD:ISO");
        bool iso_ok = iso_tag && iso_tag->number >= 6 && iso_tag->number <= 409600;
        EXPECT_EQ(metadata->get_iso(iso), iso_ok);
        // The number is handed out even when it is out of range: for a tag value of 3, get_iso
        // returns false but still sets iso to 3.
        if (iso_tag) {
            EXPECT_EQ(iso, static_cast<int64_t>(iso_tag->number));
        }
        EXPECT_EQ(metadata->get_iso_string().has_value(), iso_ok);

        MetadataRational exposure_time;
        auto exposure_tag = find(tags, "ExifIFD:ExposureTime");
        EXPECT_EQ(metadata->get_exposure(exposure_time), exposure_tag.has_value());
        if (exposure_tag) {
            // Guards the division in the next check.
            ASSERT_GT(exposure_time.denominator, 0);
            // The tolerance grows with the value, as exiftool's number is a decimal and not the
            // stored fraction: for 1/250 it is 0.004 * 1e-6.
            EXPECT_NEAR(static_cast<double>(exposure_time.numerator) / exposure_time.denominator, exposure_tag->number,
                        exposure_tag->number * 1e-6);
            EXPECT_EQ(metadata->get_exposure_string().has_value(), exposure_time.is_valid());
        }

        auto fnumber = find(tags, "ExifIFD:FNumber");
        if (fnumber) {
            // Tenths are cut off, not rounded: 5.66 gives 56 and so "f/5.6". The small addend
            // keeps a product that lands just below a whole number from losing a tenth. Whole
            // stops lose the decimal: 8 gives 80 and so "f/8".
            double tenths = std::trunc(fnumber->number * 10.0 + 1e-9);
            char text[32];
            if (std::fmod(tenths, 10.0) == 0.0)
                snprintf(text, sizeof(text), "f/%.0f", tenths / 10.0);
            else
                snprintf(text, sizeof(text), "f/%.1f", tenths / 10.0);
            EXPECT_EQ(metadata->get_aperture_string(false), std::string(text));
        } else {
            EXPECT_EQ(metadata->get_aperture_string(false), std::nullopt);
        }

        auto make = cleaned_values(tags, "IFD0:Make");
        EXPECT_EQ(metadata->get_camera_make(), make.empty() ? std::nullopt : std::optional<std::string>(make.front()));
        auto model = cleaned_values(tags, "IFD0:Model");
        EXPECT_EQ(metadata->get_camera_model(),
                  model.empty() ? std::nullopt : std::optional<std::string>(model.front()));
    }
    // Without this, a folder holding none of the listed files would let the test pass with nothing
    // checked.
    EXPECT_GT(compared, 0);
}

} // namespace
