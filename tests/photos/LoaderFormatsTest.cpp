// The formats decoded by optional gdk-pixbuf loaders: WebP, AVIF, HEIF and JPEG
// XL. Their content tests on bytes made by the test and on real files, the real
// HEIC and AVIF files interrogated with every loader and with "heif/avif" alone,
// HEIF's unturned orientation, and what their writers and metadata writers do.
#include <gtest/gtest.h>

#include <giomm/file.h>
#include <glib.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Orientation.h"
#include "photos/HeifSupport.h"
#include "photos/PhotoFileAdapter.h"
#include "photos/PhotoFileFormat.h"
#include "photos/PhotoFileSniffer.h"
#include "photos/PhotoMetadata.h"
#include "support/MetadataTestSupport.h"
#include "support/TestSupport.h"

using F = PhotoFileFormat;

namespace {

using Bytes = std::vector<uint8_t>;

Glib::RefPtr<Gio::File> bytes_file(const Bytes &bytes, const std::string &name = "bytes.bin") {
    const std::string path = orvtest::make_temp_dir() + "/" + name;
    orvtest::write_file(path, std::string(bytes.begin(), bytes.end()));
    return Gio::File::create_for_path(path);
}

Bytes ftyp(const char brand[4]) {
    Bytes bytes{0, 0, 0, 0x18, 'f', 't', 'y', 'p'};
    bytes.insert(bytes.end(), brand, brand + 4);
    bytes.insert(bytes.end(), {0, 0, 0, 0, 'm', 'i', 'f', '1', 'm', 'i', 'a', 'f'});
    return bytes;
}

bool has_signature(PhotoFileFormat format, const Glib::RefPtr<Gio::File> &file) {
    return photo_file_format::get_driver(format)->has_signature(file);
}

std::shared_ptr<DetectedPhotoInformation> interrogate(const std::string &path) {
    std::shared_ptr<PhotoFileInterrogator> interrogator =
        PhotoFileInterrogator::create(Gio::File::create_for_path(path), PhotoFileSnifferOptions::GET_ALL);
    interrogator->interrogate();
    return interrogator->get_detected_photo_information();
}

// A copy of a real file in the test's folder, or "" without the fixtures.
std::string fixture_copy(const std::string &name) {
    const std::string fixtures = orvtest::fixtures_dir();
    if (fixtures.empty())
        return "";
    const std::string path = orvtest::make_temp_dir("fixture") + "/" + name;
    orvtest::write_file(path, orvtest::read_file(fixtures + "/" + name));
    return path;
}

// A copy whose major brand (bytes 8 to 11) is "mif1".
std::string mif1_copy(const std::string &name) {
    const std::string path = fixture_copy(name);
    if (path.empty())
        return "";
    std::string bytes = orvtest::read_file(path);
    bytes.replace(8, 4, "mif1");
    orvtest::write_file(path, bytes);
    return path;
}

Dimensions exiftool_size(const std::string &path) {
    const metatest::ExifToolTags tags = metatest::exiftool_read(path);
    const auto width = metatest::find(tags, "File:ImageWidth");
    const auto height = metatest::find(tags, "File:ImageHeight");
    if (!width || !height)
        return {};
    return Dimensions(static_cast<int>(width->number), static_cast<int>(height->number));
}

// A noisy image, so that the encoder's quality shows in the file's size.
Glib::RefPtr<Gdk::Pixbuf> noise(int width, int height) {
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
    std::mt19937 rng(3);
    guint8 *pixels = pixbuf->get_pixels();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x)
            pixels[y * pixbuf->get_rowstride() + x] = static_cast<guint8>(rng());
    return pixbuf;
}

} // namespace

// Each format's content test claims exactly its own leading bytes; a file too
// short for a test is no error.
TEST(LoaderFormatContentTest, Table) {
    const std::string dir = orvtest::make_temp_dir("wav");
    const orvtest::ChildResult wav = orvtest::run_command(
        "gst-launch-1.0 -q audiotestsrc num-buffers=4 ! wavenc ! filesink location=" + dir + "/tone.wav");
    ASSERT_EQ(wav.status, 0) << wav.output;
    ASSERT_EQ(orvtest::read_file(dir + "/tone.wav").substr(0, 4), "RIFF");

    const Bytes webp{'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '};
    const Bytes codestream{0xFF, 0x0A, 0xFA, 0x00};
    const Bytes container{0x00, 0x00, 0x00, 0x0C, 0x4A, 0x58, 0x4C, 0x20, 0x0D, 0x0A, 0x87, 0x0A, 0, 0};
    Bytes not_container = container;
    not_container[7] = 0x21;
    const struct {
        const char *what;
        Glib::RefPtr<Gio::File> file;
        std::vector<PhotoFileFormat> claimed_by;
    } cases[] = {
        {"WebP", bytes_file(webp), {F::WEBP}},
        {"WebP's first 12 bytes", bytes_file(Bytes(webp.begin(), webp.begin() + 12)), {F::WEBP}},
        {"WebP cut to 11 bytes", bytes_file(Bytes(webp.begin(), webp.begin() + 11)), {}},
        {"a WAV file", Gio::File::create_for_path(dir + "/tone.wav"), {}},
        {"brand avif", bytes_file(ftyp("avif")), {F::AVIF}},
        {"brand avis", bytes_file(ftyp("avis")), {F::AVIF}},
        {"brand heic", bytes_file(ftyp("heic")), {F::HEIF}},
        {"brand heix", bytes_file(ftyp("heix")), {F::HEIF}},
        {"brand msf1", bytes_file(ftyp("msf1")), {F::HEIF}},
        {"brand mif1", bytes_file(ftyp("mif1")), {F::HEIF}},
        {"brand mp42", bytes_file(ftyp("mp42")), {}},
        {"a JPEG XL codestream", bytes_file(codestream), {F::JPEGXL}},
        {"a JPEG XL container", bytes_file(container), {F::JPEGXL}},
        {"00 00 00 0C 4A 58 4C 21", bytes_file(not_container), {}},
        {"one byte FF", bytes_file({0xFF}), {}},
        {"an empty file", bytes_file({}), {}},
    };
    for (const auto &c : cases) {
        for (PhotoFileFormat format : {F::WEBP, F::AVIF, F::HEIF, F::JPEGXL}) {
            const bool expected = std::find(c.claimed_by.begin(), c.claimed_by.end(), format) != c.claimed_by.end();
            EXPECT_EQ(has_signature(format, c.file), expected)
                << c.what << " by " << photo_file_format::get_name(format);
        }
    }
    // A file that is not there is GIO's error.
    EXPECT_THROW(has_signature(F::WEBP, Gio::File::create_for_path(dir + "/missing.webp")), Gio::Error);
}

// Files from the JPEG XL encoder, bare and in a container. No JPEG XL loader
// exists here, so only the content test runs.
TEST(LoaderFormatContentTest, RealJpegXLFiles) {
    const std::string dir = orvtest::make_temp_dir("jxl");
    orvtest::make_image_file(dir + "/in.png", 32, 24, "png", 0x8844CC);
    for (const char *container : {"0", "1"}) {
        const std::string out = dir + "/out" + container + ".jxl";
        const orvtest::ChildResult run = orvtest::run_command("cjxl --container=" + std::string(container) + " '" +
                                                              dir + "/in.png' '" + out + "' 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
        const std::string head = orvtest::read_file(out).substr(0, 4);
        EXPECT_EQ(head[0] == '\xFF', std::string(container) == "0") << "the encoder's output form";
        EXPECT_TRUE(has_signature(F::JPEGXL, Gio::File::create_for_path(out))) << container;
        EXPECT_FALSE(has_signature(F::HEIF, Gio::File::create_for_path(out))) << container;
    }
}

// The real HEIC and AVIF files now interrogate as their formats; the AVIF file
// with the major brand mif1 is claimed by HEIF; the camera DNG is never RAW.
TEST(LoaderFormatInterrogationTest, RealFilesWithEveryLoader) {
    const std::string heic = fixture_copy("Stonehenge.heic");
    if (heic.empty())
        GTEST_SKIP() << "the real-world fixtures folder is not there";
    const std::string avif = fixture_copy("avif_exif_xmp.avif");
    const std::string mif1 = mif1_copy("avif_exif_xmp.avif");
    const struct {
        std::string path;
        PhotoFileFormat format;
    } cases[] = {{heic, F::HEIF}, {avif, F::AVIF}, {mif1, F::HEIF}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        std::shared_ptr<DetectedPhotoInformation> detected = interrogate(c.path);
        ASSERT_TRUE(detected);
        EXPECT_EQ(detected->file_format, c.format);
        EXPECT_EQ(detected->image_dim, exiftool_size(c.path));
        EXPECT_EQ(detected->md5, orvtest::md5_of(orvtest::read_file(c.path)));
        ASSERT_TRUE(detected->metadata);
        EXPECT_TRUE(detected->metadata->has_exif());
    }
    std::shared_ptr<DetectedPhotoInformation> dng = interrogate(orvtest::fixtures_dir() + "/IMG_1361.dng");
    if (dng) {
        EXPECT_NE(dng->file_format, F::RAW);
    }
}

// With "heif/avif" the only loader, the AVIF file is still AVIF (that loader's
// name means AVIF) and the mif1 copy HEIF.
TEST(LoaderFormatInterrogationTest, RealFilesWithTheHeifAvifLoaderOnly) {
    const std::string avif = fixture_copy("avif_exif_xmp.avif");
    if (avif.empty())
        GTEST_SKIP() << "the real-world fixtures folder is not there";
    const std::string mif1 = mif1_copy("avif_exif_xmp.avif");
    const std::string heic = fixture_copy("Stonehenge.heic");
    const orvtest::ChildResult result = orvtest::run_with_loaders({"heif"}, [&]() {
        std::shared_ptr<DetectedPhotoInformation> a = interrogate(avif);
        if (!a || a->file_format != F::AVIF || a->format_name != std::optional<std::string>("heif/avif"))
            return 4;
        std::shared_ptr<DetectedPhotoInformation> m = interrogate(mif1);
        if (!m || m->file_format != F::HEIF)
            return 5;
        std::shared_ptr<DetectedPhotoInformation> h = interrogate(heic);
        return (h && h->file_format == F::HEIF) ? 0 : 6;
    });
    if (result.status == orvtest::LOADERS_READ_BEFORE)
        GTEST_SKIP() << "gdk-pixbuf's module list was read before the case started";
    EXPECT_EQ(result.status, 0) << result.output;
}

// The loader turns HEIF pixels itself: a HEIF file whose Exif orientation says 6
// reads as TOP_LEFT, sniffed and read later, while the plain metadata read sees 6.
TEST(LoaderFormatInterrogationTest, HeifOrientationIsAlwaysTopLeft) {
    const std::string heic = fixture_copy("Stonehenge.heic");
    if (heic.empty())
        GTEST_SKIP() << "the real-world fixtures folder is not there";
    ASSERT_TRUE(metatest::exiftool_write(heic, {"-n", "-Orientation=6", "-overwrite_original"}));
    ASSERT_EQ(metatest::read(heic)->get_orientation(), Orientation::RIGHT_TOP);

    std::shared_ptr<DetectedPhotoInformation> detected = interrogate(heic);
    ASSERT_TRUE(detected);
    EXPECT_EQ(detected->file_format, F::HEIF);
    ASSERT_TRUE(detected->metadata);
    EXPECT_EQ(detected->metadata->get_orientation(), Orientation::TOP_LEFT);

    std::shared_ptr<PhotoFileReader> reader = photo_file_format::create_reader(F::HEIF, heic);
    EXPECT_EQ(reader->read_metadata()->get_orientation(), Orientation::TOP_LEFT);
    // The pixels come unturned by the program: as the loader gives them.
    Glib::RefPtr<Gdk::Pixbuf> pixels = reader->unscaled_read();
    EXPECT_EQ(Dimensions::for_pixbuf(pixels), Dimensions::for_pixbuf(Gdk::Pixbuf::create_from_file(heic)));
    // The HEIF reader too sees only files that pass HEIF's test.
    std::shared_ptr<PhotoFileReader> wrong = photo_file_format::create_reader(F::HEIF, fixture_copy("Reagan.jpg"));
    EXPECT_THROW(wrong->read_metadata(), Glib::Error);
}

// AVIF saves through the "avif" loader; WebP hands the quality to its loader.
TEST(LoaderFormatWriterTest, AvifAndWebpImages) {
    const std::string dir = orvtest::make_temp_dir();
    const Glib::RefPtr<Gdk::Pixbuf> pixbuf = noise(96, 64);

    const std::string avif = dir + "/out.avif";
    photo_file_format::create_writer(F::AVIF, avif)->write(pixbuf, JpegQuality::HIGH);
    std::shared_ptr<DetectedPhotoInformation> detected = interrogate(avif);
    ASSERT_TRUE(detected);
    EXPECT_EQ(detected->file_format, F::AVIF);
    EXPECT_EQ(detected->image_dim, Dimensions(96, 64));

    const std::string low = dir + "/low.webp";
    const std::string high = dir + "/high.webp";
    photo_file_format::create_writer(F::WEBP, low)->write(pixbuf, JpegQuality::LOW);
    photo_file_format::create_writer(F::WEBP, high)->write(pixbuf, JpegQuality::MAXIMUM);
    EXPECT_LT(orvtest::read_file(low).size() * 2, orvtest::read_file(high).size());
    std::shared_ptr<DetectedPhotoInformation> webp = interrogate(low);
    ASSERT_TRUE(webp);
    EXPECT_EQ(webp->file_format, F::WEBP);
    EXPECT_EQ(photo_file_format::create_reader(F::WEBP, high)->scaled_read({96, 64}, {48, 32})->get_width(), 48);
}

// WebP's metadata is written into the file; AVIF's metadata writer refuses and
// leaves the file byte for byte.
TEST(LoaderFormatWriterTest, MetadataWriters) {
    const std::string dir = orvtest::make_temp_dir();
    const std::string webp = dir + "/titled.webp";
    photo_file_format::create_writer(F::WEBP, webp)->write(noise(32, 32), JpegQuality::HIGH);
    std::shared_ptr<PhotoMetadata> metadata = photo_file_format::create_reader(F::WEBP, webp)->read_metadata();
    metadata->set_title(std::string("Written into WebP"));
    photo_file_format::create_metadata_writer(F::WEBP, webp)->write_metadata(*metadata);
    const auto title = metatest::find(metatest::exiftool_read(webp), "XMP-dc:Title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "Written into WebP");

    const std::string avif = fixture_copy("avif_exif_xmp.avif");
    if (avif.empty())
        GTEST_SKIP() << "the real-world fixtures folder is not there";
    const std::string before = orvtest::read_file(avif);
    std::shared_ptr<PhotoMetadata> avif_metadata = photo_file_format::create_reader(F::AVIF, avif)->read_metadata();
    avif_metadata->set_title(std::string("Not written"));
    std::shared_ptr<PhotoFileMetadataWriter> writer = photo_file_format::create_metadata_writer(F::AVIF, avif);
    ASSERT_TRUE(writer);
    try {
        writer->write_metadata(*avif_metadata);
        ADD_FAILURE() << "the AVIF metadata writer wrote";
    } catch (const PhotoFormatError &err) {
        EXPECT_EQ(err.code(), PhotoFormatError::READ_ONLY);
        EXPECT_EQ(std::string(err.what()), "File format PHOTO_FILE_FORMAT_AVIF metadata is read-only");
    }
    EXPECT_EQ(orvtest::read_file(avif), before);
    EXPECT_EQ(orvtest::names_in(avif.substr(0, avif.rfind('/'))), std::set<std::string>{"avif_exif_xmp.avif"});
}
