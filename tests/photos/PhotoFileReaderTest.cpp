// Readers and writers: the adapter's file, scaled reads at the exact size with the
// default's 10-pixel floor and the PNG reader's two-step path, and what each
// writer puts into the file.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <giomm/file.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "photos/BmpSupport.h"
#include "photos/GdkSupport.h"
#include "photos/JfifSupport.h"
#include "photos/PhotoFileAdapter.h"
#include "photos/PhotoMetadata.h"
#include "photos/PngSupport.h"
#include "support/TestSupport.h"

using F = PhotoFileFormat;

namespace {

// A reader that keeps the base class's scaled read.
class PlainReader : public PhotoFileReader {
public:
    explicit PlainReader(const std::string &path) : PhotoFileReader(path, F::PNG) {}
    std::shared_ptr<PhotoMetadata> read_metadata() override { return nullptr; }
    Glib::RefPtr<Gdk::Pixbuf> unscaled_read() override { return Gdk::Pixbuf::create_from_file(get_filepath()); }
};

Glib::RefPtr<Gdk::Pixbuf> pixbuf(int width, int height, guint32 rgb = 0x336699) {
    return Glib::wrap(orvtest::make_pixbuf(width, height, rgb));
}

// An image whose upper half is white and lower half black.
std::string make_halves_png(const std::string &path, int width, int height) {
    Glib::RefPtr<Gdk::Pixbuf> image = pixbuf(width, height, 0x000000);
    Glib::RefPtr<Gdk::Pixbuf> white = pixbuf(width, height / 2, 0xFFFFFF);
    white->copy_area(0, 0, width, height / 2, image, 0, 0);
    image->save(path, "png");
    return path;
}

guint32 pixel(const Glib::RefPtr<Gdk::Pixbuf> &image, int x, int y) {
    const guint8 *p = image->get_pixels() + y * image->get_rowstride() + x * image->get_n_channels();
    return (p[0] << 16) | (p[1] << 8) | p[2];
}

std::string exiftool_value(const std::string &path, const std::string &tag) {
    const orvtest::ChildResult result = orvtest::run_command("exiftool -s3 -n -" + tag + " '" + path + "'");
    std::string text = result.output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

TEST(PhotoFileAdapterTest, FileAndExistence) {
    const std::string dir = orvtest::make_temp_dir();
    std::shared_ptr<PhotoFileReader> reader = JfifReader::create(dir + "/a.jpg");
    const Glib::RefPtr<Gio::File> first = reader->get_file();
    EXPECT_EQ(first.operator->(), reader->get_file().operator->());
    EXPECT_EQ(first->get_path(), dir + "/a.jpg");
    EXPECT_EQ(reader->get_file_format(), F::JFIF);
    // Nothing is opened until an operation runs.
    EXPECT_FALSE(reader->file_exists());

    orvtest::make_image_file(dir + "/a.jpg", 8, 8, "jpeg");
    EXPECT_TRUE(reader->file_exists());
    ASSERT_EQ(symlink((dir + "/a.jpg").c_str(), (dir + "/link.jpg").c_str()), 0);
    EXPECT_TRUE(JfifReader::create(dir + "/link.jpg")->file_exists());
    ASSERT_EQ(symlink((dir + "/gone.jpg").c_str(), (dir + "/dangling.jpg").c_str()), 0);
    EXPECT_FALSE(JfifReader::create(dir + "/dangling.jpg")->file_exists());
    ASSERT_EQ(mkdir((dir + "/folder.jpg").c_str(), 0755), 0);
    EXPECT_FALSE(JfifReader::create(dir + "/folder.jpg")->file_exists());

    // A writer and its reader name the same file.
    std::shared_ptr<PhotoFileReader> again = reader->create_writer()->create_reader();
    EXPECT_EQ(again->get_filepath(), reader->get_filepath());
    EXPECT_EQ(again->get_file_format(), F::JFIF);
}

TEST(PhotoFileReaderTest, DefaultScaledRead) {
    const std::string path = orvtest::make_image_file(orvtest::make_temp_dir() + "/a.png", 40, 30, "png");
    PlainReader reader(path);
    EXPECT_EQ(Dimensions::for_pixbuf(reader.scaled_read(Dimensions(40, 30), Dimensions(4, 4))), Dimensions(10, 10));
    EXPECT_EQ(Dimensions::for_pixbuf(reader.scaled_read(Dimensions(40, 30), Dimensions(40, 30))), Dimensions(40, 30));
    EXPECT_EQ(Dimensions::for_pixbuf(reader.scaled_read(Dimensions(40, 30), Dimensions(25, 50))), Dimensions(25, 50));
}

// Every gdk-pixbuf reader decodes at exactly the size asked, stretched when the
// aspect ratio differs; errors of the loader are thrown.
TEST(PhotoFileReaderTest, ScaledReadsGiveTheExactSize) {
    const std::string dir = orvtest::make_temp_dir();
    for (const char *loader : {"jpeg", "png", "tiff", "bmp"}) {
        const std::string path = orvtest::make_image_file(dir + "/img." + loader, 300, 200, loader);
        const PhotoFileFormat format = photo_file_format::from_pixbuf_name(loader);
        std::shared_ptr<PhotoFileReader> reader = photo_file_format::create_reader(format, path);
        ASSERT_TRUE(reader) << loader;
        for (const Dimensions &scaled : {Dimensions(150, 100), Dimensions(37, 91), Dimensions(300, 200)})
            EXPECT_EQ(Dimensions::for_pixbuf(reader->scaled_read(Dimensions(300, 200), scaled)), scaled) << loader;
        EXPECT_EQ(Dimensions::for_pixbuf(reader->unscaled_read()), Dimensions(300, 200)) << loader;
    }
    EXPECT_THROW(JfifReader::create(dir + "/missing.jpg")->scaled_read(Dimensions(10, 10), Dimensions(5, 5)),
                 Glib::Error);
    orvtest::write_file(dir + "/text.jpg", "not an image");
    EXPECT_THROW(JfifReader::create(dir + "/text.jpg")->unscaled_read(), Glib::Error);
}

// A thumbnail of a huge PNG is decoded at 1000 pixels on the longer side of the
// size the caller gives and then scaled. With a caller's size of 10000 x 10 the
// intermediate image is one row high, so the two-step result has the same colour
// at top and bottom, while a direct decode keeps the white and black halves.
TEST(PngReaderTest, TwoStepPathForThumbnailsOfHugeImages) {
    const std::string path = make_halves_png(orvtest::make_temp_dir() + "/halves.png", 200, 200);
    std::shared_ptr<PngReader> reader = PngReader::create(path);
    const struct {
        Dimensions full;
        Dimensions scaled;
        bool two_step;
    } cases[] = {
        {Dimensions(10000, 10), Dimensions(90, 90), true},    {Dimensions(10000, 10), Dimensions(99, 300), true},
        {Dimensions(10000, 10), Dimensions(150, 99), true},   {Dimensions(9999, 10), Dimensions(90, 90), false},
        {Dimensions(10000, 10), Dimensions(100, 100), false}, {Dimensions(200, 200), Dimensions(50, 50), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.full.to_string() + " -> " + c.scaled.to_string());
        Glib::RefPtr<Gdk::Pixbuf> image = reader->scaled_read(c.full, c.scaled);
        ASSERT_TRUE(image);
        EXPECT_EQ(Dimensions::for_pixbuf(image), c.scaled);
        const guint32 top = pixel(image, c.scaled.width / 2, 0);
        const guint32 bottom = pixel(image, c.scaled.width / 2, c.scaled.height - 1);
        if (c.two_step) {
            EXPECT_EQ(top, bottom);
        } else {
            EXPECT_EQ(top, 0xFFFFFFu);
            EXPECT_EQ(bottom, 0x000000u);
        }
    }
}

TEST(PhotoFileWriterTest, JpegQualityReachesTheEncoder) {
    const std::string dir = orvtest::make_temp_dir();
    // Detail that a lower quality loses.
    Glib::RefPtr<Gdk::Pixbuf> image = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 128, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            guint8 *p = image->get_pixels() + y * image->get_rowstride() + x * 3;
            p[0] = static_cast<guint8>(x * 7 + y * 3);
            p[1] = static_cast<guint8>((x ^ y) * 5);
            p[2] = static_cast<guint8>(y * 11);
        }
    long previous = 0;
    for (JpegQuality quality : jpeg_quality::get_all()) {
        const std::string path = dir + "/q" + jpeg_quality::get_pct_text(quality) + ".jpg";
        photo_file_format::create_writer(F::JFIF, path)->write(image, quality);
        const long size = static_cast<long>(orvtest::read_file(path).size());
        EXPECT_GT(size, previous) << jpeg_quality::get_pct_text(quality);
        previous = size;
        // exiftool's estimate of the quantisation tables' quality.
        const std::string estimate = exiftool_value(path, "JPEGQualityEstimate");
        if (!estimate.empty()) {
            EXPECT_EQ(estimate, jpeg_quality::get_pct_text(quality));
        }
    }
    // The result decodes as the same image size.
    EXPECT_EQ(Dimensions::for_pixbuf(Gdk::Pixbuf::create_from_file(dir + "/q90.jpg")), Dimensions(128, 128));
}

// PNG ignores the quality and compresses at level 9: zlib records the level
// class in the top two bits of the second byte of the image data (3 for 7 to 9).
TEST(PhotoFileWriterTest, PngUsesCompressionNine) {
    const std::string dir = orvtest::make_temp_dir();
    Glib::RefPtr<Gdk::Pixbuf> image = pixbuf(64, 64);
    photo_file_format::create_writer(F::PNG, dir + "/low.png")->write(image, JpegQuality::LOW);
    photo_file_format::create_writer(F::PNG, dir + "/max.png")->write(image, JpegQuality::MAXIMUM);
    const std::string low = orvtest::read_file(dir + "/low.png");
    EXPECT_EQ(low, orvtest::read_file(dir + "/max.png"));
    const size_t idat = low.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    EXPECT_EQ(static_cast<uint8_t>(low[idat + 4]) & 0x0F, 8) << "deflate";
    EXPECT_EQ(static_cast<uint8_t>(low[idat + 5]) >> 6, 3) << "level class";
}

TEST(PhotoFileWriterTest, TiffUsesLzw) {
    const std::string path = orvtest::make_temp_dir() + "/out.tif";
    photo_file_format::create_writer(F::TIFF, path)->write(pixbuf(64, 48), JpegQuality::LOW);
    EXPECT_EQ(exiftool_value(path, "Compression"), "5");
    EXPECT_EQ(exiftool_value(path, "ImageWidth"), "64");
}

TEST(PhotoFileWriterTest, BmpWritesWithoutOptions) {
    const std::string path = orvtest::make_temp_dir() + "/out.bmp";
    photo_file_format::create_writer(F::BMP, path)->write(pixbuf(20, 10), JpegQuality::HIGH);
    EXPECT_EQ(orvtest::read_file(path).substr(0, 2), "BM");
    EXPECT_EQ(Dimensions::for_pixbuf(Gdk::Pixbuf::create_from_file(path)), Dimensions(20, 10));
    // Saving through a loader without the quality option leaves it out.
    photos::save_with_quality(pixbuf(20, 10), path + "2", "bmp", JpegQuality::HIGH);
    EXPECT_EQ(orvtest::read_file(path + "2"), orvtest::read_file(path));
}

TEST(PhotoFileWriterTest, WriteErrorsAreThrown) {
    EXPECT_THROW(
        photo_file_format::create_writer(F::JFIF, "/nonexistent/dir/a.jpg")->write(pixbuf(8, 8), JpegQuality::HIGH),
        Glib::Error);
    EXPECT_THROW(photos::save_with_quality(pixbuf(8, 8), "/nonexistent/dir/a.png", "png", JpegQuality::HIGH),
                 Glib::Error);
}

// Metadata written through a driver's metadata writer reaches the file; BMP's
// writer refuses and leaves the file alone.
TEST(PhotoFileMetadataWriterTest, WritesOrRefuses) {
    const std::string dir = orvtest::make_temp_dir();
    for (const char *loader : {"jpeg", "png", "tiff"}) {
        const std::string path = orvtest::make_image_file(dir + "/m." + loader, 16, 16, loader);
        const PhotoFileFormat format = photo_file_format::from_pixbuf_name(loader);
        std::shared_ptr<PhotoFileReader> reader = photo_file_format::create_reader(format, path);
        std::shared_ptr<PhotoMetadata> metadata = reader->read_metadata();
        ASSERT_TRUE(metadata) << loader;
        metadata->set_string("Exif.Image.Artist", "Ada Lovelace");
        reader->create_metadata_writer()->write_metadata(*metadata);
        EXPECT_EQ(exiftool_value(path, "Artist"), "Ada Lovelace") << loader;
        EXPECT_EQ(reader->read_metadata()->get_artist(), "Ada Lovelace") << loader;
    }

    const std::string bmp = orvtest::make_image_file(dir + "/m.bmp", 16, 16, "bmp");
    const std::string before = orvtest::read_file(bmp);
    std::shared_ptr<PhotoFileReader> reader = photo_file_format::create_reader(F::BMP, bmp);
    std::shared_ptr<PhotoMetadata> metadata = photo_file_format::create_metadata(F::BMP);
    metadata->set_string("Exif.Image.Artist", "Ada Lovelace");
    try {
        reader->create_metadata_writer()->write_metadata(*metadata);
        ADD_FAILURE() << "the BMP metadata writer reported success";
    } catch (const PhotoFormatError &err) {
        EXPECT_EQ(err.code(), PhotoFormatError::READ_ONLY);
        EXPECT_EQ(std::string(err.what()), "File format PHOTO_FILE_FORMAT_BMP metadata is read-only");
    }
    EXPECT_EQ(orvtest::read_file(bmp), before);
    EXPECT_FALSE(photo_file_format::can_write_metadata(F::BMP));
}

TEST(GdkSupportTest, LoaderNames) {
    EXPECT_EQ(photos::find_pixbuf_format_name({"nothing", "png"}), std::optional<std::string>("png"));
    EXPECT_EQ(photos::find_pixbuf_format_name({"nothing"}), std::nullopt);
    EXPECT_FALSE(photos::is_pixbuf_format_available({}));
    EXPECT_TRUE(photos::is_pixbuf_format_writable({"jpeg"}));
    EXPECT_FALSE(photos::is_pixbuf_format_writable({"gif"}));
    EXPECT_FALSE(photos::is_pixbuf_format_writable({"nothing"}));
    // The machine's only HEIF loader is the combined one.
    if (photos::is_pixbuf_format_available({"heif/avif"}) && !photos::is_pixbuf_format_available({"heif", "heic"})) {
        EXPECT_EQ(photos::find_pixbuf_format_name({"heif", "heic", "heif/avif"}),
                  std::optional<std::string>("heif/avif"));
    }
}
