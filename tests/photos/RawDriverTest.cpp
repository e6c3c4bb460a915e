// The RAW driver over DNGs made by the test: sniffing with and without
// checksums, what its reader decodes at full and half size, that the picture
// stays unturned, and that only files libraw opens reach the metadata library.
#include <gtest/gtest.h>

#include <giomm/file.h>

#include <string>

#include "Orientation.h"
#include "photos/GRaw.h"
#include "photos/PhotoFileAdapter.h"
#include "photos/PhotoFileFormat.h"
#include "photos/PhotoFileSniffer.h"
#include "photos/PhotoMetadata.h"
#include "photos/RawSupport.h"
#include "support/MetadataTestSupport.h"
#include "support/TestDng.h"
#include "support/TestSupport.h"

using F = PhotoFileFormat;

namespace {

std::shared_ptr<DetectedPhotoInformation> sniff_raw(const std::string &path, PhotoFileSnifferOptions options) {
    return photo_file_format::create_sniffer(F::RAW, Gio::File::create_for_path(path), options)->sniff();
}

std::string exiftool_thumbnail(const std::string &path) {
    const std::string out = orvtest::make_temp_dir("thumb") + "/thumb.jpg";
    orvtest::run_command("exiftool -b -ThumbnailImage '" + path + "' > '" + out + "' 2>/dev/null");
    return orvtest::read_file(out);
}

// A DNG turned by a quarter, with an Exif thumbnail.
std::string camera_dng(const std::string &dir) {
    dngtest::DngLayout dng;
    dng.width = 96;
    dng.height = 64;
    dng.orientation = 6;
    dng.exif_thumbnail = dngtest::jpeg_bytes(48, 32);
    const std::string path = dir + "/IMG_0001.DNG";
    dngtest::write_dng(path, dng);
    return path;
}

} // namespace

// Without the file's checksum the Exif and thumbnail checksums are still taken;
// the size is the decoded one, unturned.
TEST(RawSnifferTest, SniffsWithAndWithoutTheFilesChecksum) {
    const std::string path = camera_dng(orvtest::make_temp_dir());
    const std::string thumbnail = exiftool_thumbnail(path);
    ASSERT_FALSE(thumbnail.empty());

    for (PhotoFileSnifferOptions options : {PhotoFileSnifferOptions::NO_MD5, PhotoFileSnifferOptions::GET_ALL}) {
        SCOPED_TRACE(static_cast<int>(options));
        std::shared_ptr<DetectedPhotoInformation> detected = sniff_raw(path, options);
        ASSERT_TRUE(detected);
        EXPECT_EQ(detected->file_format, F::RAW);
        EXPECT_EQ(detected->format_name, std::optional<std::string>("raw"));
        EXPECT_EQ(detected->image_dim, Dimensions(96, 64));
        EXPECT_EQ(detected->colorspace, GDK_COLORSPACE_RGB);
        EXPECT_EQ(detected->channels, 3);
        EXPECT_EQ(detected->bits_per_channel, 8);
        ASSERT_TRUE(detected->metadata);
        EXPECT_EQ(detected->metadata->get_orientation(), Orientation::RIGHT_TOP);
        EXPECT_EQ(detected->thumbnail_md5, orvtest::md5_of(thumbnail));
        // The Exif checksum is that of the block the second Exif parser reads,
        // which takes no TIFF-based files: there is none.
        const std::vector<guint8> exif = detected->metadata->flatten_exif(false);
        EXPECT_EQ(detected->exif_md5.has_value(), !exif.empty());
        if (options == PhotoFileSnifferOptions::NO_MD5) {
            EXPECT_FALSE(detected->md5);
        } else {
            EXPECT_EQ(detected->md5, orvtest::md5_of(orvtest::read_file(path)));
        }
    }
}

// What libraw does not support is no RAW file and no error; the interrogator
// never offers RAW.
TEST(RawSnifferTest, OtherFilesAreNotRaw) {
    const std::string dir = orvtest::make_temp_dir();
    for (const char *format : {"jpeg", "png", "tiff"}) {
        const std::string path = orvtest::make_image_file(dir + "/x." + format, 40, 30, format);
        EXPECT_FALSE(sniff_raw(path, PhotoFileSnifferOptions::GET_ALL)) << format;
    }
    // libraw reads past the end of a short text file and says so: an error, as
    // is a missing file.
    orvtest::write_file(dir + "/text.dng", "Not a camera file at all, only some text.\n");
    for (const char *name : {"/text.dng", "/missing.dng"}) {
        try {
            sniff_raw(dir + name, PhotoFileSnifferOptions::GET_ALL);
            ADD_FAILURE() << name;
        } catch (const GRawException &err) {
            EXPECT_EQ(err.code(), GRawException::IO_ERROR) << name;
        }
    }

    std::shared_ptr<PhotoFileInterrogator> interrogator =
        PhotoFileInterrogator::create(Gio::File::create_for_path(camera_dng(dir)), PhotoFileSnifferOptions::GET_ALL);
    interrogator->interrogate();
    std::shared_ptr<DetectedPhotoInformation> detected = interrogator->get_detected_photo_information();
    if (detected) {
        EXPECT_NE(detected->file_format, F::RAW);
    }
    EXPECT_EQ(photo_file_format::get_by_basename_extension("IMG_0001.DNG"), F::UNKNOWN);
}

// The reader decodes the stored picture: not turned by the orientation, with
// the mosaic's colours where they lie.
TEST(RawReaderTest, DecodesUnturned) {
    const std::string path = camera_dng(orvtest::make_temp_dir());
    std::shared_ptr<PhotoFileReader> reader = photo_file_format::create_reader(F::RAW, path);
    EXPECT_EQ(reader->get_file_format(), F::RAW);
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = reader->unscaled_read();
    ASSERT_TRUE(pixbuf);
    EXPECT_EQ(Dimensions::for_pixbuf(pixbuf), Dimensions(96, 64));
    EXPECT_FALSE(pixbuf->get_has_alpha());
    const guint8 *top_left = pixbuf->get_pixels() + 16 * pixbuf->get_rowstride() + 20 * 3;
    EXPECT_GT(top_left[0], top_left[2]);
    EXPECT_EQ(reader->read_metadata()->get_orientation(), Orientation::RIGHT_TOP);

    Glib::RefPtr<Gdk::Pixbuf> scaled = reader->scaled_read(Dimensions(96, 64), Dimensions(30, 20));
    EXPECT_EQ(Dimensions::for_pixbuf(scaled), Dimensions(30, 20));
    Glib::RefPtr<Gdk::Pixbuf> most = reader->scaled_read(Dimensions(96, 64), Dimensions(72, 48));
    EXPECT_EQ(Dimensions::for_pixbuf(most), Dimensions(72, 48));
}

// Half size only where less than half is needed both ways.
TEST(RawReaderTest, HalfSizeTable) {
    const struct {
        Dimensions scaled;
        bool half;
    } cases[] = {{{2000, 1500}, true},
                 {{3000, 2000}, false},
                 {{2000, 3000}, false},
                 {{2999, 1999}, true},
                 {{3000, 1000}, false}};
    for (const auto &c : cases)
        EXPECT_EQ(RawReader::is_half_size(Dimensions(6000, 4000), c.scaled), c.half) << c.scaled.to_string();
}

// Only a file libraw opens reaches the metadata library through the RAW reader.
TEST(RawReaderTest, MetadataOnlyOfRawFiles) {
    const std::string dir = orvtest::make_temp_dir();
    const std::string titled = orvtest::make_image_file(dir + "/titled.jpg", 32, 24, "jpeg");
    ASSERT_TRUE(metatest::exiftool_write(titled, {"-XMP-dc:Title=Hidden title"}));
    const std::string jpeg = dir + "/renamed.dng";
    orvtest::write_file(jpeg, orvtest::read_file(titled));
    ASSERT_EQ(metatest::read(jpeg)->get_title(), std::optional<std::string>("Hidden title"));
    try {
        photo_file_format::create_reader(F::RAW, jpeg)->read_metadata();
        ADD_FAILURE() << "the JPEG's metadata was read";
    } catch (const Glib::Error &err) {
        EXPECT_EQ(err.domain(), PhotoMetadata::get_error_domain());
        EXPECT_NE(std::string(err.what()).find("it is not a file of the format PHOTO_FILE_FORMAT_RAW"),
                  std::string::npos)
            << err.what();
    }
    try {
        photo_file_format::create_reader(F::RAW, dir + "/missing.dng")->read_metadata();
        ADD_FAILURE() << "a missing file was read";
    } catch (const Glib::Error &err) {
        EXPECT_EQ(err.domain(), PhotoMetadata::get_error_domain());
        EXPECT_EQ(std::string(err.what()).rfind("Unable to read the metadata of " + dir + "/missing.dng: ", 0), 0u)
            << err.what();
    }
    EXPECT_FALSE(photo_file_format::get_driver(F::RAW)->has_signature(Gio::File::create_for_path(jpeg)));
}

// The damaged camera DNG: every call ends with an answer or a Glib::Error.
TEST(RawReaderTest, DamagedDngEndsWithAnAnswerOrAnError) {
    const std::string fixtures = orvtest::fixtures_dir();
    if (fixtures.empty())
        GTEST_SKIP() << "the real-world fixtures folder is not there";
    const std::string path = fixtures + "/IMG_1361.dng";
    try {
        std::shared_ptr<DetectedPhotoInformation> detected = sniff_raw(path, PhotoFileSnifferOptions::GET_ALL);
        if (detected) {
            EXPECT_EQ(detected->file_format, F::RAW);
        }
    } catch (const Glib::Error &) {
    }
    std::shared_ptr<PhotoFileReader> reader = photo_file_format::create_reader(F::RAW, path);
    try {
        EXPECT_TRUE(Dimensions::for_pixbuf(reader->scaled_read({4032, 3024}, {360, 270})).has_area());
    } catch (const Glib::Error &) {
    }
}
