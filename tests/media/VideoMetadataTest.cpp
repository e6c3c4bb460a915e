// Video container metadata: QuickTime atoms and RIFF AVI chunks written byte by
// byte (sound, malformed and hostile), the camera date texts of AVI files under a
// pinned time zone, and a clip dated by exiftool.
#include <giomm/error.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "VideoMetadata.h"
#include "media/VideoTestSupport.h"
#include "support/ContainerBytes.h"
#include "support/MetadataTestSupport.h"
#include "support/TestSupport.h"

using namespace containerbytes;
using videotest::make_clip;

namespace {

// QuickTime headers count seconds from the start of 1904 and Unix time from 1970; this is the
// distance between the two. A stored 3382783530 less 2082844800 gives the Unix time 1299938730.
constexpr int64_t EPOCH_1904 = 2082844800;
// These two words can't be mistaken for a decimal timestamp, so one string comparison tells a
// refused file, an undated one and a dated one apart.
const std::string NOT_SUPPORTED = "not supported";
const std::string NO_DATE = "no date";

class VideoMetadataTest : public metatest::BerlinTest {
protected:
    // The cases of a loop pass the same name and so share one path; each relies on its write
    // replacing the bytes of the case before.
    std::string write(const std::string &name, const std::string &bytes) {
        const std::string path = dir() + "/" + name;
        orvtest::write_file(path, bytes);
        return path;
    }

    // The creation timestamp read_from_file gives, NO_DATE when it gives none, or
    // NOT_SUPPORTED with its message.
    std::string read(const std::string &path) {
        // A new object for each call, so no date can carry over from a file read earlier.
        std::shared_ptr<VideoMetadata> metadata = VideoMetadata::create();
        try {
            metadata->read_from_file(Gio::File::create_for_path(path));
        } catch (const Gio::Error &err) {
            // These checks are EXPECT because gtest's ASSERT macros return without a value, which
            // a function returning a string can't do.
            EXPECT_EQ(err.code(), Gio::Error::NOT_SUPPORTED);
            EXPECT_EQ(err.what(), "File " + path + " is not a supported video format");
            return NOT_SUPPORTED;
        }
        // Reached just when the file was accepted; the containers read through here carry no
        // title.
        EXPECT_FALSE(metadata->get_title().has_value());
        std::shared_ptr<MetadataDateTime> date = metadata->get_creation_date_time();
        return date ? std::to_string(date->get_timestamp()) : NO_DATE;
    }

    // What reading the bytes as a file of that name gives, and the debug line the
    // reader logged on its way (when one is named).
    void expect_read(const std::string &name, const std::string &bytes, const std::string &expected,
                     const char *logged) {
        // Capture starts before the read, so that it holds the lines the reader logs on its way.
        orvtest::LogCapture log;
        EXPECT_EQ(read(write(name, bytes)), expected);
        // A null text means that no log line is checked, not that none may appear.
        if (logged != nullptr) {
            EXPECT_TRUE(log.contains(logged, G_LOG_LEVEL_DEBUG)) << log.dump();
        }
    }

    // Formats a number as read() does, so that expected and actual strings compare equal.
    static std::string seconds(int64_t value) { return std::to_string(value); }
};

} // namespace

TEST_F(VideoMetadataTest, QuickTimeContainers) {
    const uint32_t created = 3382783530u; // 2011-03-12 14:05:30 UTC
    const std::string dated = seconds(int64_t(created) - EPOCH_1904);
    // An atom is a 32-bit size that counts its own 8 header bytes, then a four-letter name. Size 1
    // announces a 64-bit size after the name, so that header takes 16 bytes: the "64-bit skip"
    // case says 16 + 24 and carries 24 bytes of filler. Size 0 runs to the end of the file. A
    // header holding exactly EPOCH_1904 comes to Unix time 0, which counts as no date, and
    // 253402300800 is the first second of the year 10000, just past the accepted range.
    const struct {
        const char *name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"ftyp first", ftyp() + atom("free", "") + moov_dated(created), dated},
        {"moov first", moov_dated(created), dated},
        {"moov after other atoms", atom("wide", "") + atom("mdat", std::string(40, 'x')) + moov_dated(created), dated},
        {"only the first moov", ftyp() + atom("moov", atom("trak", "")) + moov_dated(created), NO_DATE},
        {"mvhd of 1970", moov_dated(uint32_t(EPOCH_1904)), NO_DATE},
        // A writer that sets no time leaves 0 there, which names no date.
        {"mvhd time unset", moov_dated(0), NO_DATE},
        {"version 1 mvhd of 2021", ftyp() + atom("moov", mvhd_v1(3692951130u)), seconds(1610106330)},
        {"version 1 mvhd past 2106", ftyp() + atom("moov", mvhd_v1(uint64_t(EPOCH_1904) + 5000000000u)),
         seconds(5000000000)},
        {"version 1 mvhd time unset", ftyp() + atom("moov", mvhd_v1(0)), NO_DATE},
        {"version 1 mvhd past the year 9999", ftyp() + atom("moov", mvhd_v1(uint64_t(EPOCH_1904) + 253402300800u)),
         NO_DATE},
        {"version 1 mvhd of 2^64 - 1", ftyp() + atom("moov", mvhd_v1(~uint64_t(0))), NO_DATE},
        {"an 8-byte first child", ftyp() + atom("moov", atom("free", "") + mvhd(created)), NO_DATE},
        {"a 64-bit skip", ftyp() + be32(1) + "mdat" + be64(16 + 24) + std::string(24, 'x') + moov_dated(created),
         dated},
        {"a 64-bit mvhd", ftyp() + atom("moov", be32(1) + "mvhd" + be64(16 + 8) + be32(0) + be32(created)), dated},
        {"no moov", ftyp() + atom("free", std::string(8, 'x')), NO_DATE},
        {"an atom to the end first", atom_header(0, "mdat") + "anything at all", NOT_SUPPORTED},
        {"text", "These are notes, not a video.\n", NOT_SUPPORTED},
        {"empty", "", NOT_SUPPORTED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(write("clip.mov", c.bytes)), c.expected);
    }
}

TEST_F(VideoMetadataTest, AviIsRefusedAsQuickTimeAndReadAsAvi) {
    const std::string path = write("clip.avi", avi(chunk("IDIT", "2011:03:12 14:05:30")));
    orvtest::LogCapture log;
    EXPECT_FALSE(QuickTimeMetadataLoader::create(Gio::File::create_for_path(path))->is_supported());
    EXPECT_TRUE(log.contains("Error while testing for QuickTime file for " + path + ": ")) << log.dump();
    EXPECT_TRUE(AVIMetadataLoader::create(Gio::File::create_for_path(path))->is_supported());
    // The full reader must get past the QuickTime refusal to the AVI reader. The IDIT text has no
    // zone and is taken as local time: 14:05:30 in Berlin's winter is 13:05:30 UTC.
    EXPECT_EQ(read(path), seconds(metatest::berlin(2011, 3, 12, 14, 5, 30)));
}

// Malformed containers end the walk with a reading error, never the program.
TEST_F(VideoMetadataTest, MalformedQuickTimeEndsTheWalk) {
    const uint32_t created = 3382783530u;
    // The type has a name because std::vector needs one to hold it.
    struct Case {
        // An owned string, since the loops below build names from temporaries that a bare pointer
        // would outlive.
        std::string name;
        std::string bytes;
        std::string expected;
        const char *logged;
    };
    std::vector<Case> cases;
    // Sizes 0 and 1 have meanings of their own and 8 just covers the header, so 2 to 7 are the
    // 32-bit sizes that can't be valid.
    for (uint32_t size = 2; size <= 7; ++size) {
        cases.push_back({"32-bit size " + std::to_string(size) + " after ftyp",
                         ftyp() + atom_header(size, "free") + moov_dated(created), NO_DATE, "atom size is invalid"});
        // Even the name moov doesn't get a file accepted when the size before it is bad. After a
        // good ftyp the same fault only costs the date.
        cases.push_back({"32-bit size " + std::to_string(size) + " first",
                         atom_header(size, "moov") + moov_dated(created), NOT_SUPPORTED, "atom size is invalid"});
        cases.push_back({"32-bit size " + std::to_string(size) + " inside moov",
                         ftyp() + atom("moov", atom_header(size, "free") + mvhd(created)), NO_DATE,
                         "atom size is invalid"});
    }
    // A 64-bit header is 16 bytes long, so 15 is the largest size too small to cover it.
    for (uint64_t size : {uint64_t(0), uint64_t(15)}) {
        cases.push_back({"64-bit size " + std::to_string(size),
                         ftyp() + be32(1) + "mdat" + be64(size) + moov_dated(created), NO_DATE,
                         "atom size is invalid"});
    }
    cases.push_back({"a size past the end", ftyp() + atom_header(100000, "mdat") + "short", NO_DATE,
                     "Error while testing for QuickTime file: "});
    // The moov claims 100000 bytes, but its mvhd is all there and is read before the missing part
    // matters, so the date still counts.
    cases.push_back({"a moov past the end", ftyp() + atom_header(100000, "moov") + mvhd(created),
                     seconds(created - EPOCH_1904), nullptr});
    cases.push_back({"a cut header", ftyp() + be32(8) + "mo", NO_DATE, "Error while testing for QuickTime file: "});
    // The length is given because a plain literal would end at its first zero and leave an empty
    // file.
    cases.push_back({"a cut size", std::string("\0\0", 2), NOT_SUPPORTED, nullptr});
    // The atom claims 108 bytes but stops after the version and flags, just before the creation
    // time.
    cases.push_back({"a cut mvhd", ftyp() + atom("moov", be32(108) + "mvhd" + be32(0)), NO_DATE, nullptr});
    cases.push_back({"a zero in a name", ftyp() + atom_header(8, std::string("fr\0e", 4)) + moov_dated(created),
                     NO_DATE, "QuickTime atom name length is invalid for "});
    // The literal is split because a hex escape takes every hex digit that follows: written
    // together, the final e would become part of the escape.
    cases.push_back({"a DEL in a name",
                     ftyp() +
                         atom_header(8, "fr\x7f"
                                        "e") +
                         moov_dated(created),
                     NO_DATE, "Bad QuickTime atom in file "});
    cases.push_back({"a zero in the first name", atom_header(8, std::string("\0oov", 4)) + mvhd(created), NOT_SUPPORTED,
                     "QuickTime atom name length is invalid for "});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expect_read("clip.mp4", c.bytes, c.expected, c.logged);
    }
}

TEST_F(VideoMetadataTest, AviDatesWhereCamerasWriteThem) {
    const std::string date = "2011:03:12 14:05:30";
    const std::string expected = seconds(metatest::berlin(2011, 3, 12, 14, 5, 30));
    // The skipped part is itself made of colons, so a reader that began counting too early would
    // cut out the wrong text.
    const std::string filler(106, ':'); // colons that the Fuji reader skips
    // An nctg chunk is a run of entries, each a 16-bit tag, a 16-bit length and the data; the date
    // under tag 0x13 is 19 characters long. The entry before it must be stepped over by its
    // length, 3. For the long IDIT texts, 1000 blanks and the date come to 1019 characters and are
    // read whole, while 1500 blanks use up the limit before the date begins.
    const struct {
        const char *name;
        std::string chunks;
        std::string expected;
    } cases[] = {
        {"IDIT with newline and zero", chunk("IDIT", std::string("SAT MAR 12 14:05:30 2011\n\0", 26)), expected},
        {"IDIT in a list", list("hdrl", chunk("avih", std::string(56, '\0')) + chunk("IDIT", date)), expected},
        {"IDIT after a list", list("hdrl", chunk("avih", std::string(56, '\0'))) + chunk("IDIT", date), expected},
        {"IDIT of 1000 blanks and the date", chunk("IDIT", std::string(1000, ' ') + date), expected},
        {"IDIT of 2000 characters, cut after 1025", chunk("IDIT", std::string(1500, ' ') + date), NO_DATE},
        {"nctg with tag 0x13",
         chunk("nctg", le16(1) + le16(3) + "abc" + le16(0x13) + le16(19) + date + std::string(4, '\0')), expected},
        {"nctg without tag 0x13 ends the search",
         chunk("nctg", le16(1) + le16(3) + "abc" + le16(2) + le16(2) + "xy") + chunk("IDIT", date), NO_DATE},
        {"strd", chunk("strd", filler + "FUJIFILM\x01 " + date + ":00 and more text"), expected},
        {"strd without enough colons", chunk("strd", filler + std::string(120, 'x')), NO_DATE},
        {"no date", chunk("JUNK", "nothing here"), NO_DATE},
        {"an empty IDIT", chunk("IDIT", ""), NO_DATE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(write("clip.avi", avi(c.chunks))), c.expected);
    }
}

TEST_F(VideoMetadataTest, DeepAndHostileAviLists) {
    const std::string idit = chunk("IDIT", "2011:03:12 14:05:30");
    const std::string expected = seconds(metatest::berlin(2011, 3, 12, 14, 5, 30));
    // The limit is tested on both sides: 64 levels are read, 65 are given up with a log line. A
    // walk that recursed without a limit could run out of stack on 100,000. The WAVE case holds a
    // good IDIT, so it is the form name that gets it refused.
    const struct {
        const char *name;
        std::string bytes;
        std::string expected;
        const char *logged;
    } cases[] = {
        {"an IDIT 10 levels down", avi(nested_lists(10, idit)), expected, nullptr},
        {"an IDIT 64 levels down", avi(nested_lists(64, idit)), expected, nullptr},
        {"65 nested lists", avi(nested_lists(65, idit)), NO_DATE, "nest deeper than 64 levels"},
        {"100,000 nested lists", avi(nested_lists(100000, idit)), NO_DATE, "nest deeper than 64 levels"},
        {"a chunk past the end", avi(std::string("JUNK") + le32(1000000) + "short"), NO_DATE,
         "Error while reading AVI file: "},
        {"a cut chunk header", avi(std::string("IDI")), NO_DATE, "Error while reading AVI file: "},
        {"RIFF of another form", "RIFF" + le32(16) + "WAVE" + idit, NOT_SUPPORTED, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expect_read("clip.avi", c.bytes, c.expected, c.logged);
    }
}

TEST_F(VideoMetadataTest, AviDateTexts) {
    const time_t moment = metatest::berlin(2011, 3, 12, 14, 5, 30);
    // An expected 0 means that the text is refused. Three layouts are read: weekday and month
    // names with the year last, colons throughout, and slashes with a slash after the day. The
    // last has no seconds, hence moment - 30. Out-of-range fields must be refused rather than
    // carried over as mktime does, which would turn 24:00:00 into the next day's midnight and
    // February 31 into March 3.
    const struct {
        const char *text;
        time_t expected;
    } cases[] = {
        {"SAT MAR 12 14:05:30 2011", moment},
        {"sat mar 12 14:05:30 2011", moment},
        {"2011:03:12 14:05:30", moment},
        {"2011/03/12/ 14:05", moment - 30},
        // Summer time in Berlin.
        {"2011:07:01 12:00:00", metatest::berlin(2011, 7, 1, 12, 0, 0)},
        {"2012:02:29 00:00:00", metatest::berlin(2012, 2, 29, 0, 0, 0)},
        {"", 0},
        {"SAT FOO 12 14:05:30 2011", 0},
        {"2011:03:00 14:05:30", 0},
        {"2011:13:12 14:05:30", 0},
        {"2011:00:12 14:05:30", 0},
        {"2011:02:31 14:05:30", 0},
        {"2011:02:29 14:05:30", 0},
        {"0:03:12 14:05:30", 0},
        {"65536:03:12 14:05:30", 0},
        {"2011:03:12", 0},
        {"2011/03/12 14:05", 0},
        {"SAT MAR 12 2011", 0},
        {"not a date", 0},
        // Fields beyond the clock's or a four-digit calendar's range.
        {"2011:03:12 24:00:00", 0},
        {"2011:03:12 14:60:00", 0},
        {"2011:03:12 14:05:60", 0},
        {"2011:03:12 -1:05:30", 0},
        {"2011:03:12 14:-5:30", 0},
        {"2011:03:12 14:05:-30", 0},
        {"2011:03:12 2147483647:2147483647:2147483647", 0},
        {"2011:03:12 -2147483648:00:00", 0},
        {"2011/03/12/ 99999999:05", 0},
        {"SAT MAR 12 14:05:30 13619", 0},
        {"10000:03:12 14:05:30", 0},
        {"9999:12:31 23:59:59", metatest::berlin(9999, 12, 31, 23, 59, 59)},
    };
    for (const auto &c : cases) {
        // The text is quoted in the message so that the empty case can be recognised.
        EXPECT_EQ(AVIMetadataLoader::parse_date(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST_F(VideoMetadataTest, MovDatedByExiftool) {
    const std::string path = make_clip(dir() + "/clip.mov", "jpegenc ! qtmux", 64, 48, 10, 10);
    // exiftool writes the date into a file from a real muxer, so this case doesn't rest on the
    // hand-built atoms used above.
    ASSERT_TRUE(metatest::exiftool_write(path, {"-QuickTime:CreateDate=2011:03:12 14:05:30"}));
    // The movie header's stored count, as exiftool reads it.
    const orvtest::ChildResult verbose = orvtest::run_command("exiftool -v3 '" + path + "'");
    ASSERT_EQ(verbose.status, 0) << verbose.output;
    std::smatch match;
    // The pattern isn't anchored and the first match wins, so the movie header's line has to come
    // before any tag whose name merely ends in CreateDate. The match points into verbose.output,
    // which must stay alive until the number is taken.
    ASSERT_TRUE(std::regex_search(verbose.output, match, std::regex("CreateDate = ([0-9]+)"))) << verbose.output;
    // Counts from 1904 for present-day dates exceed a signed 32-bit integer, as 3382783530 does,
    // so the number is parsed as 64 bits.
    const int64_t stored = std::stoll(match[1]);
    EXPECT_NE(stored, 0);
    // The expectation comes from the number in the file, not from the date text, so it holds
    // whichever zone exiftool took that text to be in.
    EXPECT_EQ(read(path), seconds(stored - EPOCH_1904));
}
