// The images embedded in image files: listed from the metadata in the metadata
// library's order, described, flattened to the bytes exiftool extracts and
// decoded; previews that outlive their metadata, files without previews, bytes
// that are no image, crafted sizes and damaged files.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>
#include <vector>

#include "photos/PhotoMetadata.h"
#include "support/MetadataTestSupport.h"
#include "support/TestDng.h"
#include "support/TestSupport.h"

namespace {

std::string exiftool_binary(const std::string &path, const std::string &tag) {
    const std::string out = orvtest::make_temp_dir("extract") + "/tag.bin";
    orvtest::run_command("exiftool -b -" + tag + " '" + path + "' > '" + out + "' 2>/dev/null");
    return orvtest::read_file(out);
}

Dimensions size_of_jpeg(const std::string &bytes) {
    const std::string path = orvtest::make_temp_dir("jpeg") + "/preview.jpg";
    orvtest::write_file(path, bytes);
    const metatest::ExifToolTags tags = metatest::exiftool_read(path);
    return Dimensions(static_cast<int>(metatest::find(tags, "File:ImageWidth")->number),
                      static_cast<int>(metatest::find(tags, "File:ImageHeight")->number));
}

std::string as_text(const std::vector<guint8> &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A preview whose bytes are given.
class GivenPreview : public PhotoPreview {
public:
    explicit GivenPreview(std::vector<guint8> bytes)
        : PhotoPreview("given.bin", Dimensions(4, 4), static_cast<uint32_t>(bytes.size()), "image/jpeg", ".jpg"),
          bytes_(std::move(bytes)) {}
    std::vector<guint8> flatten() override { return bytes_; }

private:
    std::vector<guint8> bytes_;
};

} // namespace

// A DNG with an Exif thumbnail and a JPEG preview: two previews, the smaller
// first, each the bytes exiftool extracts, named by the file's base name.
TEST(PhotoPreviewTest, TwoPreviewsOfADng) {
    const std::string path = orvtest::make_temp_dir() + "/camera.dng";
    dngtest::DngLayout dng;
    dng.orientation = 6;
    dng.exif_thumbnail = dngtest::jpeg_bytes(32, 24);
    dng.preview = dngtest::jpeg_bytes(160, 120);
    dng.preview_width = 160;
    dng.preview_height = 120;
    dngtest::write_dng(path, dng);

    const std::string thumbnail = exiftool_binary(path, "ThumbnailImage");
    const std::string preview = exiftool_binary(path, "JpgFromRaw");
    ASSERT_FALSE(thumbnail.empty());
    ASSERT_FALSE(preview.empty());

    std::shared_ptr<PhotoMetadata> metadata = metatest::read(path);
    ASSERT_EQ(metadata->get_preview_count(), 2);
    const struct {
        int number;
        const std::string &bytes;
    } cases[] = {{0, thumbnail}, {1, preview}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.number);
        std::shared_ptr<PhotoPreview> p = metadata->get_preview(c.number);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->get_name(), "camera.dng");
        EXPECT_EQ(p->get_mime_type(), "image/jpeg");
        EXPECT_EQ(p->get_extension(), ".jpg");
        EXPECT_EQ(p->get_size(), c.bytes.size());
        EXPECT_EQ(p->get_pixel_dimensions(), size_of_jpeg(c.bytes));
        EXPECT_EQ(as_text(p->flatten()), c.bytes);
        Glib::RefPtr<Gdk::Pixbuf> pixbuf = p->get_pixbuf();
        ASSERT_TRUE(pixbuf);
        EXPECT_EQ(Dimensions::for_pixbuf(pixbuf), size_of_jpeg(c.bytes));
    }
    EXPECT_FALSE(metadata->get_preview(2));
    EXPECT_FALSE(metadata->get_preview(-1));
}

// An uncompressed preview comes as a TIFF, which gdk-pixbuf decodes too.
TEST(PhotoPreviewTest, UncompressedPreviewDecodes) {
    const std::string path = orvtest::make_temp_dir() + "/rgb.dng";
    dngtest::DngLayout dng;
    dng.rgb_preview.assign(16 * 12 * 3, 0x80);
    dng.rgb_preview_width = 16;
    dng.rgb_preview_height = 12;
    dngtest::write_dng(path, dng);
    std::shared_ptr<PhotoMetadata> metadata = metatest::read(path);
    ASSERT_EQ(metadata->get_preview_count(), 1);
    std::shared_ptr<PhotoPreview> preview = metadata->get_preview(0);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->get_mime_type(), "image/tiff");
    EXPECT_EQ(preview->get_pixel_dimensions(), Dimensions(16, 12));
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = preview->get_pixbuf();
    ASSERT_TRUE(pixbuf);
    EXPECT_EQ(Dimensions::for_pixbuf(pixbuf), Dimensions(16, 12));
}

// Files without previews, and metadata that has read nothing.
TEST(PhotoPreviewTest, NoPreviews) {
    const std::string png = orvtest::make_image_file(orvtest::make_temp_dir() + "/plain.png", 20, 10, "png");
    std::shared_ptr<PhotoMetadata> metadata = metatest::read(png);
    EXPECT_EQ(metadata->get_preview_count(), 0);
    EXPECT_FALSE(metadata->get_preview(0));
    std::shared_ptr<PhotoMetadata> empty = PhotoMetadata::create();
    EXPECT_EQ(empty->get_preview_count(), 0);
    EXPECT_FALSE(empty->get_preview(0));
}

// Bytes that no loader knows: none, with one warning naming the preview.
TEST(PhotoPreviewTest, BytesThatAreNoImage) {
    GivenPreview preview({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    orvtest::LogCapture log;
    EXPECT_FALSE(preview.get_pixbuf());
    EXPECT_EQ(log.count("Unable to decode thumbnail for given.bin: ", G_LOG_LEVEL_WARNING), 1u) << log.dump();
    EXPECT_EQ(log.lines().size(), 1u) << log.dump();
    GivenPreview nothing({});
    EXPECT_FALSE(nothing.get_pixbuf());
}

// The preview keeps its metadata: it decodes after the caller let go of it.
TEST(PhotoPreviewTest, PreviewOutlivesItsMetadata) {
    const std::string path = orvtest::make_temp_dir() + "/kept.dng";
    dngtest::DngLayout dng;
    dng.preview = dngtest::jpeg_bytes(80, 60);
    dng.preview_width = 80;
    dng.preview_height = 60;
    dngtest::write_dng(path, dng);
    std::shared_ptr<PhotoPreview> preview = metatest::read(path)->get_preview(0);
    ASSERT_TRUE(preview);
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = preview->get_pixbuf();
    ASSERT_TRUE(pixbuf);
    EXPECT_EQ(pixbuf->get_width(), 80);
}

// A crafted directory may declare a side that no pixel size holds: such a
// preview has the size 0 by 0, and its bytes still go to the decoder, which
// refuses them without harm.
TEST(PhotoPreviewTest, DeclaredSidesBeyondAPixelSize) {
    const struct {
        uint32_t width;
        uint32_t height;
    } cases[] = {{0xFFFFFFF0u, 12}, {16, 0x80000000u}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::string path = orvtest::make_temp_dir() + "/crafted.dng";
        dngtest::DngLayout dng;
        dng.rgb_preview.assign(16 * 12 * 3, 0x80);
        dng.rgb_preview_width = c.width;
        dng.rgb_preview_height = c.height;
        dngtest::write_dng(path, dng);
        std::shared_ptr<PhotoMetadata> metadata = metatest::read(path);
        ASSERT_EQ(metadata->get_preview_count(), 1);
        std::shared_ptr<PhotoPreview> preview = metadata->get_preview(0);
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->get_pixel_dimensions(), Dimensions(0, 0));
        EXPECT_FALSE(preview->flatten().empty());
        orvtest::LogCapture log;
        EXPECT_FALSE(preview->get_pixbuf());
        EXPECT_TRUE(log.contains("Unable to decode thumbnail for crafted.dng", G_LOG_LEVEL_WARNING)) << log.dump();
    }
}

// A preview that claims a huge picture in a few hundred bytes is refused before
// its pixels are allocated: the decoder would otherwise take some 10 GB.
TEST(PhotoPreviewTest, HugeClaimedPreviewIsNotAllocated) {
    std::vector<uint8_t> jpeg = dngtest::jpeg_bytes(64, 48);
    const std::string bytes(jpeg.begin(), jpeg.end());
    const size_t sof = bytes.find(std::string("\xFF\xC0", 2));
    ASSERT_NE(sof, std::string::npos);
    jpeg[sof + 5] = jpeg[sof + 7] = static_cast<uint8_t>(60000 >> 8);
    jpeg[sof + 6] = jpeg[sof + 8] = static_cast<uint8_t>(60000 & 0xFF);
    const std::string path = orvtest::make_temp_dir() + "/panorama.dng";
    dngtest::DngLayout dng;
    dng.preview = jpeg;
    dng.preview_width = 60000;
    dng.preview_height = 60000;
    dngtest::write_dng(path, dng);

    const orvtest::ChildResult child = orvtest::run_in_child([&path]() {
        std::shared_ptr<PhotoPreview> preview = metatest::read(path)->get_preview(0);
        if (!preview || preview->get_pixel_dimensions() != Dimensions(60000, 60000))
            return 3;
        orvtest::LogCapture log;
        if (preview->get_pixbuf())
            return 4;
        if (!log.contains("Not decoding an image of 60000 by 60000 pixels", G_LOG_LEVEL_WARNING))
            return 5;
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss < 1024 * 1024 ? 0 : 6; // kilobytes
    });
    EXPECT_EQ(child.status, 0) << child.output;
}

// The camera DNG whose previews lie past its end: none, or an error, never a
// crash.
TEST(PhotoPreviewTest, DamagedDng) {
    const std::string fixtures = orvtest::fixtures_dir();
    if (fixtures.empty())
        GTEST_SKIP() << "the real-world fixtures folder is not there";
    std::shared_ptr<PhotoMetadata> metadata = metatest::read(fixtures + "/IMG_1361.dng");
    const int count = metadata->get_preview_count();
    for (int i = 0; i < count; ++i) {
        std::shared_ptr<PhotoPreview> preview = metadata->get_preview(i);
        ASSERT_TRUE(preview);
        try {
            Glib::RefPtr<Gdk::Pixbuf> pixbuf = preview->get_pixbuf();
            if (pixbuf) {
                EXPECT_TRUE(Dimensions::for_pixbuf(pixbuf).has_area());
            }
        } catch (const Glib::Error &err) {
            EXPECT_EQ(err.domain(), PhotoMetadata::get_error_domain()) << err.what();
        }
    }
    EXPECT_FALSE(metadata->get_preview(count));
}
