// Metadata dates in their Exif and XMP text forms, and Exif rationals.
#include <glib.h>
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "MediaMetadata.h"
#include "support/MetadataTestSupport.h"
#include "support/TestSupport.h"

namespace {

// Berlin has daylight-saving time, so that summer and winter dates differ.
class MetadataDates : public metatest::BerlinTest {
protected:
    // Expected times are written as Berlin wall-clock fields. For example, 14:03:09 on 17 May 2010
    // is 12:03:09 UTC, two hours behind, while the same clock time in January is 13:03:09 UTC, one
    // hour behind.
    static time_t berlin(int year, int month, int day, int hour, int minute, int second) {
        return metatest::berlin(year, month, day, hour, minute, second);
    }
};

struct ExifCase {
    const char *text;
    bool valid;
    // These fields hold the date after rolling over, so month 13 of 2010 is listed as 1 January
    // 2011. Rows with valid set to false carry zeros that the loop never reads.
    int year, month, day, hour, minute, second; // the Berlin time it stands for
};

// Each text goes through both entry points, the one that returns a bool and the one that throws,
// so the two cannot drift apart on what they accept.
TEST_F(MetadataDates, ExifTextsParseAsLocalTimeOrFail) {
    const ExifCase cases[] = {
        {"2010:05:17 14:03:09", true, 2010, 5, 17, 14, 3, 9},           // summer time
        {"2010:05:17:14:03:09", true, 2010, 5, 17, 14, 3, 9},           // the colon form
        {"2010:01:17 14:03:09", true, 2010, 1, 17, 14, 3, 9},           // winter time
        {"1901:01:01 00:00:00", true, 1901, 1, 1, 0, 0, 0},             // first year accepted
        {"2010:13:01 00:00:00", true, 2011, 1, 1, 0, 0, 0},             // month 13 rolls over
        {"2010:05:00 12:00:00", true, 2010, 4, 30, 12, 0, 0},           // day 0 is the last of April
        {"2010:05:17 14:03:09.25 +02:00", true, 2010, 5, 17, 14, 3, 9}, // tail ignored
        {"2010:05:17 14:03:60", true, 2010, 5, 17, 14, 4, 0},           // second 60
        {"0000:00:00 00:00:00", false, 0, 0, 0, 0, 0, 0},
        {"1900:01:01 00:00:00", false, 0, 0, 0, 0, 0, 0},
        {"2010:00:10 10:00:00", false, 0, 0, 0, 0, 0, 0}, // month 0
        {"2010:05:-1 10:00:00", false, 0, 0, 0, 0, 0, 0}, // negative day
        {"2010:05:17 10:-1:00", false, 0, 0, 0, 0, 0, 0}, // negative minute
        {"2010-05-17 14:03:09", false, 0, 0, 0, 0, 0, 0},
        {"2010:05:17", false, 0, 0, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0, 0, 0},
    };
    for (const ExifCase &c : cases) {
        SCOPED_TRACE(c.text);
        // The odd starting value proves that a failed parse writes 0 into the argument and does
        // not just leave it alone.
        time_t timestamp = 12345;
        EXPECT_EQ(MetadataDateTime::from_exif_date_time(c.text, timestamp), c.valid);
        if (c.valid) {
            EXPECT_EQ(timestamp, berlin(c.year, c.month, c.day, c.hour, c.minute, c.second));
            EXPECT_EQ(MetadataDateTime::create_from_exif(c.text)->get_timestamp(), timestamp);
        } else {
            EXPECT_EQ(timestamp, 0);
            try {
                MetadataDateTime::create_from_exif(c.text);
                ADD_FAILURE() << "no error";
            } catch (const MetadataDateTimeError &err) {
                EXPECT_EQ(err.code(), MetadataDateTimeError::INVALID_FORMAT);
                // The message starts with the rejected text unchanged, so the empty text expects a
                // message that begins with a space.
                EXPECT_EQ(err.what(), std::string(c.text) + " is not EXIF format date/time");
                // GLib interns quark strings, so asking for the same name again gives the same
                // number. The name itself is therefore part of what callers may compare.
                EXPECT_EQ(err.domain(), g_quark_from_string("metadata-date-time-error-quark"));
            }
        }
    }
}

TEST_F(MetadataDates, ExifLabelIsLocalAndReadsBack) {
    // Either side of the autumn change, and the doubled hour itself.
    for (time_t t :
         {berlin(2010, 5, 17, 14, 3, 9), berlin(2010, 12, 24, 18, 0, 0), time_t(1288488600), time_t(1288492200)}) {
        auto date = MetadataDateTime::create(t);
        // The label has three routes, get_exif_label, to_string and the static to_exif_date_time,
        // and all three must give the same text.
        std::string label = date->get_exif_label();
        EXPECT_EQ(date->to_string(), label);
        EXPECT_EQ(MetadataDateTime::to_exif_date_time(t), label);
        time_t back = 0;
        ASSERT_TRUE(MetadataDateTime::from_exif_date_time(label, back)) << label;
        // The doubled autumn hour is ambiguous in wall-clock time; mktime may pick
        // either of its two moments.
        if (t == 1288488600 || t == 1288492200)
            EXPECT_TRUE(back == 1288488600 || back == 1288492200) << label;
        else
            EXPECT_EQ(back, t) << label;
    }
    EXPECT_EQ(MetadataDateTime::create(berlin(2010, 5, 17, 14, 3, 9))->get_exif_label(), "2010:05:17 14:03:09");
    // Moment 0 is midnight UTC, which a Berlin clock in winter shows as 01:00:00.
    EXPECT_EQ(MetadataDateTime::create(0)->get_exif_label(), "1970:01:01 01:00:00");
}

TEST_F(MetadataDates, XmpLabelsAreUtcWhateverTheZone) {
    EXPECT_EQ(MetadataDateTime::create(0)->get_xmp_label(), "1970-01-01T00:00:00Z");
    // The summer offset of two hours is taken off: 14:03:09 in Berlin becomes 12:03:09Z.
    EXPECT_EQ(MetadataDateTime::create(berlin(2010, 5, 17, 14, 3, 9))->get_xmp_label(), "2010-05-17T12:03:09Z");

    struct {
        const char *text;
        time_t expected;
    } cases[] = {
        {"2010-05-17T12:03:09Z", berlin(2010, 5, 17, 14, 3, 9)},
        {"2010-05-17T14:03:09+02:00", berlin(2010, 5, 17, 14, 3, 9)},
        {"2010-05-17T12:03:09.75Z", berlin(2010, 5, 17, 14, 3, 9)}, // fractions dropped
        {"2010-05-17T14:03:09", berlin(2010, 5, 17, 14, 3, 9)},     // no zone: local time
        {"2010-01-17T14:03:09", berlin(2010, 1, 17, 14, 3, 9)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // An explicit offset is subtracted, so 14:03:09+02:00 and 12:03:09Z are one moment. The
        // rows without a zone rely on the fixture's Berlin setting, and the January one would be
        // an hour out if the summer offset were applied all year.
        EXPECT_EQ(MetadataDateTime::create_from_xmp(c.text)->get_timestamp(), c.expected);
    }

    for (time_t t : {time_t(0), berlin(2010, 5, 17, 14, 3, 9), berlin(2031, 2, 3, 4, 5, 6)}) {
        auto date = MetadataDateTime::create(t);
        // The label names its zone and the moments are whole seconds, so each must come back
        // exactly.
        EXPECT_EQ(MetadataDateTime::create_from_xmp(date->get_xmp_label())->get_timestamp(), t);
    }
}

TEST_F(MetadataDates, BadXmpAndAnyIptcFail) {
    // The last text is a good Exif date, so the XMP parser must not fall back to the Exif form.
    // The Exif table above likewise refuses a date written with dashes.
    for (const char *text : {"not a date", "", "2010:05:17 14:03:09"}) {
        SCOPED_TRACE(text);
        try {
            MetadataDateTime::create_from_xmp(text);
            ADD_FAILURE() << "no error";
        } catch (const MetadataDateTimeError &err) {
            EXPECT_EQ(err.code(), MetadataDateTimeError::INVALID_FORMAT);
            EXPECT_EQ(err.what(), std::string(text) + " is not XMP format date/time");
        }
    }
    try {
        // Both arguments look well formed, yet the call still throws. The code is
        // UNSUPPORTED_FORMAT and not INVALID_FORMAT, so a caller can tell a kind of date that is
        // not handled from a bad text.
        MetadataDateTime::create_from_iptc("20100517", "140309+0200");
        ADD_FAILURE() << "no error";
    } catch (const MetadataDateTimeError &err) {
        EXPECT_EQ(err.code(), MetadataDateTimeError::UNSUPPORTED_FORMAT);
        // The number is pinned as well as the name, so reordering the error codes fails here.
        EXPECT_EQ(static_cast<int>(err.code()), 1);
        EXPECT_EQ(err.what(), "IPTC date/time format not currently supported");
    }
}

// Both parts must lie between 0 and 1000000, ends included. A zero denominator counts as valid, so
// a caller that divides has to check for it separately.
TEST(MetadataRationalTest, ValidityAndText) {
    struct {
        int num, den;
        bool valid;
        // An invalid rational is expected to give an empty text, not the numbers it was given.
        const char *text;
    } cases[] = {
        {1, 0, true, "1/0"},
        {1, 1000000, true, "1/1000000"},
        {1000000, 1, true, "1000000/1"},
        {0, 0, true, "0/0"},
        {1, 1000001, false, ""},
        {1000001, 1, false, ""},
        {-1, 2, false, ""},
        {1, -2, false, ""},
    };
    for (const auto &c : cases) {
        MetadataRational r;
        r.init(c.num, c.den);
        EXPECT_EQ(r.is_valid(), c.valid) << c.num << "/" << c.den;
        EXPECT_EQ(r.to_string(), c.text) << c.num << "/" << c.den;
    }
}

} // namespace
