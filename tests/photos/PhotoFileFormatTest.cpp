// The format registry: the supported and writeable lists for the machine's
// loaders and for a loader set of the test's own, stored values, lookups by name,
// extension changes, the MIME-type answers and the read-only errors.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <giomm/file.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "photos/GdkSupport.h"
#include "photos/PhotoFileAdapter.h"
#include "photos/PhotoFileFormat.h"
#include "photos/PhotoFileSniffer.h"
#include "photos/PhotoMetadata.h"
#include "support/TestSupport.h"

using F = PhotoFileFormat;
using Formats = std::vector<PhotoFileFormat>;

namespace {

// Turning the lists into text lets a failed comparison print format names. The order of the
// formats still counts, and an empty list gives an empty text.
std::string names(const Formats &formats) {
    std::string text;
    for (PhotoFileFormat f : formats)
        text += std::string(text.empty() ? "" : " ") + photo_file_format::get_name(f);
    return text;
}

} // namespace

// The machine has Debian's bmp, gif, webp, avif and heif/avif loaders (no JPEG
// XL loader exists for it): every optional format but JPEG XL is supported.
TEST(PhotoFileFormatListsTest, MachineLoaders) {
    // The lists checked below depend on which loaders are installed, so a missing one stops the
    // test here under its own name.
    for (const char *loader : {"bmp", "gif", "webp", "avif", "heif/avif"})
        ASSERT_TRUE(photos::is_pixbuf_format_available({loader})) << loader;
    ASSERT_FALSE(photos::is_pixbuf_format_available({"jxl"}));
    // The order is checked along with the contents. RAW is absent although it has a driver, and
    // JPEG XL is absent for want of a loader.
    EXPECT_EQ(names(photo_file_format::get_supported()),
              names({F::JFIF, F::PNG, F::TIFF, F::BMP, F::GIF, F::WEBP, F::AVIF, F::HEIF}));
    // The bmp, webp and avif loaders can save; BMP and AVIF metadata is never
    // written, HEIF is read-only, GIF the reverse of BMP.
    ASSERT_TRUE(photos::is_pixbuf_format_writable({"bmp"}));
    ASSERT_TRUE(photos::is_pixbuf_format_writable({"webp"}));
    // Both loaders are installed, and the first name in the request wins. OnlyTheHeifAvifLoader
    // covers the fallback to the second name.
    ASSERT_EQ(photos::find_pixbuf_format_name({"avif", "heif/avif"}), std::optional<std::string>("avif"));
    EXPECT_EQ(names(photo_file_format::get_image_writeable()),
              names({F::JFIF, F::PNG, F::TIFF, F::BMP, F::WEBP, F::AVIF}));
    EXPECT_EQ(names(photo_file_format::get_metadata_writeable()), names({F::JFIF, F::PNG, F::TIFF, F::GIF, F::WEBP}));
    // A format must be in both lists above to be here. BMP and AVIF drop out for their metadata
    // and GIF for its image, which leaves JPEG, PNG, TIFF and WebP.
    EXPECT_EQ(names(photo_file_format::get_writeable()), names({F::JFIF, F::PNG, F::TIFF, F::WEBP}));
    // can_write needs both halves, image and metadata. GIF fails on the image and BMP, two lines
    // down, on the metadata.
    EXPECT_FALSE(photo_file_format::can_write(F::GIF));
    EXPECT_TRUE(photo_file_format::can_write_metadata(F::GIF));
    EXPECT_FALSE(photo_file_format::can_write(F::BMP));
    EXPECT_TRUE(photo_file_format::can_write_image(F::BMP));
    EXPECT_FALSE(photo_file_format::can_write_metadata(F::HEIF));
    // This answer does not depend on a loader: JPEG XL is not supported on this machine, yet its
    // metadata counts as writeable. The metadata list above still leaves it out.
    EXPECT_TRUE(photo_file_format::can_write_metadata(F::JPEGXL));
    EXPECT_FALSE(photo_file_format::can_write_image(F::JPEGXL));

    // The types follow the supported list, not the writeable one, so GIF and HEIF are included.
    // Each format adds all its types in its own order, as the three for BMP show.
    EXPECT_EQ(
        photo_file_format::get_editable_mime_types(),
        (std::vector<std::string>{"image/jpeg", "image/png", "image/tiff", "image/bmp", "image/x-bmp", "image/x-ms-bmp",
                                  "image/gif", "image/webp", "image/avif", "image/heif", "image/heic"}));
}

// With a module file that names only the tiff loader, gdk-pixbuf knows its
// built-in JPEG and PNG and the tiff module: the lists are the three fixed formats.
TEST(PhotoFileFormatListsTest, OnlyTheTiffLoader) {
    // The loader set is tried in a child process, since gdk-pixbuf may already have read its
    // module list in this one. The lambda's return value comes back as the child's status, so each
    // check has its own number to show which one failed.
    const orvtest::ChildResult result = orvtest::run_with_loaders({"tiff"}, []() {
        if (!photos::is_pixbuf_format_available({"tiff"}))
            return 4;
        const Formats three{F::JFIF, F::PNG, F::TIFF};
        // Comparing the vectors directly checks order as well, so all four lists must start with
        // JPEG, then PNG, then TIFF.
        if (photo_file_format::get_supported() != three || photo_file_format::get_image_writeable() != three ||
            photo_file_format::get_metadata_writeable() != three || photo_file_format::get_writeable() != three)
            return 5;
        // The editable types shrink with the loaders too: eleven on the full machine, three here.
        if (photo_file_format::get_editable_mime_types() !=
            std::vector<std::string>{"image/jpeg", "image/png", "image/tiff"})
            return 6;
        // BMP and WebP names are no supported names now.
        if (photo_file_format::get_by_basename_extension("scan.bmp") != F::UNKNOWN ||
            photo_file_format::get_by_basename_extension("pic.webp") != F::UNKNOWN)
            return 7;
        return 0;
    });
    // This status means the loader set never took effect, so nothing was tested. It has to be
    // looked at before the comparison with 0, which would otherwise report a failure.
    if (result.status == orvtest::LOADERS_READ_BEFORE)
        GTEST_SKIP() << "gdk-pixbuf's module list was read before the case started";
    EXPECT_EQ(result.status, 0) << result.output;
}

// Without any loader module, only the three fixed formats remain.
TEST(PhotoFileFormatListsTest, NoLoaderModules) {
    const orvtest::ChildResult result = orvtest::run_with_loaders({}, []() {
        const Formats three{F::JFIF, F::PNG, F::TIFF};
        // The empty loader set must give the same three formats as the tiff set, which shows that
        // TIFF is in the list whether or not its module is named.
        return photo_file_format::get_supported() == three ? 0 : 5;
    });
    if (result.status == orvtest::LOADERS_READ_BEFORE)
        GTEST_SKIP() << "gdk-pixbuf's module list was read before the case started";
    EXPECT_EQ(result.status, 0) << result.output;
}

// The one loader "heif/avif" makes both AVIF and HEIF supported. It cannot save:
// AVIF is not image-writeable, its writer still exists and saving fails with
// gdk-pixbuf's own error.
TEST(PhotoFileFormatListsTest, OnlyTheHeifAvifLoader) {
    const std::string out = orvtest::make_temp_dir() + "/out.avif";
    // The set is chosen by the short name "heif", while the loader calls itself "heif/avif" in the
    // lookup just below.
    const orvtest::ChildResult result = orvtest::run_with_loaders({"heif"}, [&out]() {
        // "avif" is asked for first but is not there, so the search has to move on to the second
        // name.
        if (photos::find_pixbuf_format_name({"avif", "heif/avif"}) != std::optional<std::string>("heif/avif"))
            return 4;
        // One loader brings in two formats, and they keep the places they have in the full list,
        // AVIF before HEIF.
        if (photo_file_format::get_supported() != Formats{F::JFIF, F::PNG, F::TIFF, F::AVIF, F::HEIF})
            return 5;
        if (photo_file_format::get_image_writeable() != Formats{F::JFIF, F::PNG, F::TIFF})
            return 6;
        // Creating the writer does not look at whether the loader can save. A caller who wants to
        // know beforehand has to consult the image-writeable list, which leaves AVIF out here.
        std::shared_ptr<PhotoFileWriter> writer = photo_file_format::create_writer(F::AVIF, out);
        if (!writer)
            return 7;
        // Glib::wrap takes over the reference it is given, so the pixbuf needs no separate unref.
        Glib::RefPtr<Gdk::Pixbuf> pixbuf = Glib::wrap(orvtest::make_pixbuf(16, 16));
        try {
            writer->write(pixbuf, JpegQuality::HIGH);
            // Reaching this line means the save went through, which this loader must not allow.
            return 8;
        } catch (const Glib::Error &err) {
            // The domain tells a failed save from the program's own read-only refusal, which
            // carries the photo-format-error domain.
            if (err.domain() != GDK_PIXBUF_ERROR)
                return 9;
        }
        // A failed save must not leave an empty or partial file behind either.
        return g_file_test(out.c_str(), G_FILE_TEST_EXISTS) ? 10 : 0;
    });
    if (result.status == orvtest::LOADERS_READ_BEFORE)
        GTEST_SKIP() << "gdk-pixbuf's module list was read before the case started";
    EXPECT_EQ(result.status, 0) << result.output;
}

// These numbers are stored values, so changing the order of the formats would give existing ones
// another meaning. The test pins them in both directions.
TEST(PhotoFileFormatTest, StoredValues) {
    const struct {
        int32_t stored;
        PhotoFileFormat format;
    } reads[] = {{0, F::JFIF},     {1, F::RAW},      {2, F::PNG},      {3, F::TIFF},           {9, F::JPEGXL},
                 {-1, F::UNKNOWN}, {10, F::UNKNOWN}, {11, F::UNKNOWN}, {INT32_MIN, F::UNKNOWN}};
    // Numbers outside 0 to 9 read as UNKNOWN without an error, down to INT32_MIN.
    for (const auto &c : reads)
        EXPECT_EQ(photo_file_format::unserialize(c.stored), c.format) << c.stored;
    // This loop also covers 4 to 8, which the table above leaves out: every known format must be
    // stored as its own enum number.
    for (int v = 0; v <= 9; ++v)
        EXPECT_EQ(photo_file_format::serialize(static_cast<PhotoFileFormat>(v)), v);
    // UNKNOWN is stored as -1, which the table above reads back as UNKNOWN.
    EXPECT_EQ(photo_file_format::serialize(F::UNKNOWN), -1);
}

TEST(PhotoFileFormatTest, NamesOfCamerasAndLoaders) {
    // The match is on the exact text, so "IMAGE/JPEG" is not recognised. "image/gif" is unknown
    // here although GIF has that very MIME type in its properties, so this table cannot be
    // replaced by a search through them.
    const struct {
        const char *type;
        PhotoFileFormat format;
    } gphoto[] = {{"image/jpeg", F::JFIF},   {"image/x-raw", F::UNKNOWN}, {"image/x-canon-raw", F::UNKNOWN},
                  {"image/png", F::PNG},     {"image/tiff", F::TIFF},     {"image/bmp", F::BMP},
                  {"image/gif", F::UNKNOWN}, {"IMAGE/JPEG", F::UNKNOWN},  {"", F::UNKNOWN}};
    for (const auto &c : gphoto)
        EXPECT_EQ(photo_file_format::from_gphoto_type(c.type), c.format) << c.type;

    // The combined name "heif/avif" stands for AVIF, while "heif" and "heic" alone stand for HEIF.
    // "jxl" is recognised without such a loader being installed, so this lookup does not check
    // what the machine has.
    const struct {
        const char *name;
        PhotoFileFormat format;
    } loaders[] = {{"jpeg", F::JFIF},   {"png", F::PNG},   {"tiff", F::TIFF},  {"bmp", F::BMP},
                   {"gif", F::GIF},     {"webp", F::WEBP}, {"avif", F::AVIF},  {"heif/avif", F::AVIF},
                   {"heif", F::HEIF},   {"heic", F::HEIF}, {"jxl", F::JPEGXL}, {"ico", F::UNKNOWN},
                   {"JPEG", F::UNKNOWN}};
    for (const auto &c : loaders)
        EXPECT_EQ(photo_file_format::from_pixbuf_name(c.name), c.format) << c.name;
}

// Case is ignored and only the last extension counts, so archive.tar.png is a PNG. A name with no
// dot, nothing after the dot or nothing before it is unknown. The answers also depend on the
// loaders: a.jxl is unknown here because JPEG XL is not supported on this machine.
TEST(PhotoFileFormatTest, LookupByExtension) {
    const struct {
        const char *name;
        PhotoFileFormat format;
    } cases[] = {
        {"IMG_0001.JPG", F::JFIF}, {"a.jpeg", F::JFIF},      {"a.Jpe", F::JFIF},     {"archive.tar.png", F::PNG},
        {"scan.TIFF", F::TIFF},    {"scan.tif", F::TIFF},    {"old.dib", F::BMP},    {"anim.gif", F::GIF},
        {"photo.cr2", F::UNKNOWN}, {"shot.dng", F::UNKNOWN}, {"README", F::UNKNOWN}, {".jpg", F::UNKNOWN},
        {"name.", F::UNKNOWN},     {"pic.webp", F::WEBP},    {"pic.HEIC", F::HEIF},  {"x.hif", F::HEIF},
        {"a.avif", F::AVIF},       {"a.jxl", F::UNKNOWN},    {"jpg", F::UNKNOWN}};
    for (const auto &c : cases) {
        EXPECT_EQ(photo_file_format::get_by_basename_extension(c.name), c.format) << c.name;
        // Supported means exactly that the lookup found a format, so the two answers must agree
        // for each name.
        EXPECT_EQ(photo_file_format::is_basename_supported(c.name), c.format != F::UNKNOWN) << c.name;
        // Making a Gio::File from a path does not touch the disk, so the names alone decide. The
        // folder has a space in it to show that only the last part of the path matters.
        const Glib::RefPtr<Gio::File> file = Gio::File::create_for_path(std::string("/tmp/some dir/") + c.name);
        EXPECT_EQ(photo_file_format::get_by_file_extension(file), c.format) << c.name;
        EXPECT_EQ(photo_file_format::is_file_supported(file), c.format != F::UNKNOWN) << c.name;
    }
}

// Any extension the format knows is kept, even if it is not the default: shot.jpeg stays as it is
// for JPEG. Otherwise the last extension is replaced, so a.b.jpg becomes a.b.tif. A leading dot
// does not start an extension, so .hidden becomes .hidden.png, and a bare trailing dot is filled
// in.
TEST(PhotoFileFormatTest, ConvertFileExtension) {
    const struct {
        PhotoFileFormat format;
        const char *name;
        const char *converted; // nullptr: the same file
    } cases[] = {{F::JFIF, "shot.jpeg", nullptr},         {F::JFIF, "IMG.JPG", nullptr},
                 {F::JFIF, "picture.png", "picture.jpg"}, {F::PNG, "shot", "shot.png"},
                 {F::TIFF, "a.b.jpg", "a.b.tif"},         {F::PNG, ".hidden", ".hidden.png"},
                 {F::PNG, "name.", "name.png"},           {F::BMP, "x.DIB", nullptr}};
    for (const auto &c : cases) {
        const Glib::RefPtr<Gio::File> file = Gio::File::create_for_path(std::string("/data/photos/") + c.name);
        const Glib::RefPtr<Gio::File> result =
            photo_file_format::get_properties(c.format)->convert_file_extension(file);
        ASSERT_TRUE(result) << c.name;
        if (c.converted == nullptr) {
            // The pointers are compared, not the paths: when nothing has to change, the caller
            // gets back the very object it passed in.
            EXPECT_EQ(result.operator->(), file.operator->()) << c.name;
        } else {
            EXPECT_EQ(result->get_path(), std::string("/data/photos/") + c.converted) << c.name;
        }
    }
}

TEST(PhotoFileFormatTest, Properties) {
    const struct {
        PhotoFileFormat format;
        // The order matters in both lists. The first extension is the default one, used for names
        // such as export.jpg, and the first MIME type is the default type.
        std::vector<std::string> extensions;
        std::vector<std::string> mime_types;
        const char *name;
    } cases[] = {
        {F::JFIF, {"jpg", "jpeg", "jpe"}, {"image/jpeg"}, "JPEG"},
        {F::PNG, {"png"}, {"image/png"}, "PNG"},
        {F::TIFF, {"tif", "tiff"}, {"image/tiff"}, "TIFF"},
        {F::BMP, {"bmp", "dib"}, {"image/bmp", "image/x-bmp", "image/x-ms-bmp"}, "BMP"},
        {F::GIF, {"gif"}, {"image/gif"}, "GIF"},
        {F::WEBP, {"webp"}, {"image/webp"}, "WebP"},
        {F::AVIF, {"avif"}, {"image/avif"}, "AVIF"},
        {F::HEIF, {"heif", "heic", "hif"}, {"image/heif", "image/heic"}, "HEIF"},
        {F::JPEGXL, {"jxl", "jpegxl"}, {"image/jxl"}, "JPEG XL"},
    };
    for (const auto &c : cases) {
        PhotoFileFormatProperties *properties = photo_file_format::get_properties(c.format);
        ASSERT_NE(properties, nullptr);
        // One singleton, whoever asks.
        EXPECT_EQ(properties, photo_file_format::get_driver(c.format)->get_properties());
        EXPECT_EQ(properties->get_file_format(), c.format);
        // None of these formats carries a flag; RAW, tested below, has MIMIC_RECOMMENDED.
        EXPECT_EQ(properties->get_flags(), PhotoFileFormatFlags::NONE);
        EXPECT_EQ(properties->get_known_extensions(), c.extensions);
        EXPECT_EQ(properties->get_default_extension(), c.extensions.front());
        EXPECT_EQ(properties->get_mime_types(), c.mime_types);
        EXPECT_EQ(photo_file_format::get_mime_types(c.format), c.mime_types);
        EXPECT_EQ(photo_file_format::get_default_mime_type(c.format), c.mime_types.front());
        EXPECT_EQ(properties->get_user_visible_name(), c.name);
        EXPECT_EQ(photo_file_format::get_default_basename(c.format, "export"), "export." + c.extensions.front());
        // A metadata object can be made for each of these formats, JPEG XL included, with no
        // loader needed.
        EXPECT_TRUE(photo_file_format::create_metadata(c.format));
    }
    EXPECT_EQ(photo_file_format::get_system_default_format(), F::JFIF);
}

// RAW has a driver but is in no list: its extensions are never recognised by
// name, its photos go through substitute files, and its MIME types are the
// external RAW editor's.
TEST(PhotoFileFormatTest, RawProperties) {
    PhotoFileFormatProperties *raw = photo_file_format::get_properties(F::RAW);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->get_file_format(), F::RAW);
    // This flag is what sets RAW apart from the formats in the table above, which all have NONE.
    EXPECT_EQ(raw->get_flags(), PhotoFileFormatFlags::MIMIC_RECOMMENDED);
    EXPECT_EQ(raw->get_default_extension(), "raw");
    EXPECT_EQ(raw->get_user_visible_name(), "RAW");
    const std::vector<std::string> extensions = raw->get_known_extensions();
    ASSERT_EQ(extensions.size(), 35u);
    EXPECT_EQ(extensions.front(), "3fr");
    EXPECT_EQ(extensions.back(), "srw");
    // The properties do recognise RAW extensions, in either case, yet LookupByExtension expects
    // shot.dng to be unknown. The lookup by name must therefore leave RAW out by itself.
    EXPECT_TRUE(raw->is_recognized_extension("DNG"));
    EXPECT_TRUE(raw->is_recognized_extension("cr2"));

    const std::vector<std::string> types = photo_file_format::get_mime_types(F::RAW);
    // The first 15 types run from image/x-dcraw to image/x-samsung-raw. The other 34 run from
    // image/x-3fr to image/x-srw, matching the first and last extension, and are one fewer than
    // the 35 extensions.
    ASSERT_EQ(types.size(), 15u + 34u);
    EXPECT_EQ(types[0], "image/x-dcraw");
    EXPECT_EQ(types[14], "image/x-samsung-raw");
    EXPECT_EQ(types[15], "image/x-3fr");
    EXPECT_EQ(types.back(), "image/x-srw");
    // A type must not be listed twice, and this one is checked by name.
    EXPECT_EQ(std::count(types.begin(), types.end(), "image/x-raw"), 1);
    EXPECT_EQ(photo_file_format::get_default_mime_type(F::RAW), "image/x-dcraw");

    for (PhotoFileFormat f : photo_file_format::get_supported())
        EXPECT_NE(f, F::RAW);
    const std::vector<std::string> editable = photo_file_format::get_editable_mime_types();
    // The editable types are built from the supported formats, so a RAW type must not slip in
    // among them.
    EXPECT_EQ(std::find(editable.begin(), editable.end(), "image/x-adobe-dng"), editable.end());
    EXPECT_FALSE(photo_file_format::can_write_image(F::RAW));
    EXPECT_FALSE(photo_file_format::can_write_metadata(F::RAW));
    // Reading RAW is open although both kinds of writing are refused. Only the making of the
    // reader is checked; nothing is read from the path.
    EXPECT_TRUE(photo_file_format::create_reader(F::RAW, "/tmp/x.dng"));
}

// UNKNOWN has no driver: neutral answers, and the lookup says why.
TEST(PhotoFileFormatTest, NoDriver) {
    // The capture has to exist before the lookup, or the critical message would be missed.
    orvtest::LogCapture log;
    EXPECT_EQ(photo_file_format::get_driver(F::UNKNOWN), nullptr);
    EXPECT_TRUE(log.contains("Unsupported file format PHOTO_FILE_FORMAT_UNKNOWN", G_LOG_LEVEL_CRITICAL)) << log.dump();
    EXPECT_FALSE(photo_file_format::can_write(F::UNKNOWN));
    // A missing driver gives an empty pointer and no exception, so callers have to test what they
    // get for UNKNOWN.
    EXPECT_FALSE(photo_file_format::create_reader(F::UNKNOWN, "/tmp/x"));
    EXPECT_EQ(photo_file_format::get_properties(F::UNKNOWN), nullptr);
    EXPECT_TRUE(photo_file_format::get_mime_types(F::UNKNOWN).empty());
}

// The refusal comes when the writer is asked for, before there is anything to write with.
TEST(PhotoFileFormatTest, ReadOnlyErrors) {
    const struct {
        PhotoFileFormat format;
        // This picks the call under test: true asks for a metadata writer, false for an image
        // writer. RAW is listed twice because it refuses both.
        bool metadata;
        const char *message;
    } cases[] = {{F::GIF, false, "File format PHOTO_FILE_FORMAT_GIF is read-only"},
                 {F::HEIF, false, "File format PHOTO_FILE_FORMAT_HEIF is read-only"},
                 {F::JPEGXL, false, "File format PHOTO_FILE_FORMAT_JPEGXL is read-only"},
                 {F::RAW, false, "File format PHOTO_FILE_FORMAT_RAW is read-only"},
                 {F::RAW, true, "File format PHOTO_FILE_FORMAT_RAW metadata is read-only"}};
    for (const auto &c : cases) {
        try {
            if (c.metadata)
                photo_file_format::create_metadata_writer(c.format, "/tmp/x");
            else
                photo_file_format::create_writer(c.format, "/tmp/x");
            ADD_FAILURE() << c.message;
        } catch (const PhotoFormatError &err) {
            EXPECT_EQ(err.code(), PhotoFormatError::READ_ONLY);
            EXPECT_EQ(err.domain(), g_quark_from_static_string("photo-format-error-quark"));
            EXPECT_EQ(std::string(err.what()), c.message);
        }
    }
    // A reader of a read-only format passes the same error on.
    std::shared_ptr<PhotoFileReader> reader = photo_file_format::create_reader(F::GIF, "/tmp/a.gif");
    ASSERT_TRUE(reader);
    // The reader hands the request on for its own format, so the caller sees the error that
    // create_writer threw for GIF in the table.
    EXPECT_THROW(reader->create_writer(), PhotoFormatError);
    // GIF, BMP, AVIF and HEIF have metadata writers although only GIF's and
    // HEIF's write.
    EXPECT_TRUE(reader->create_metadata_writer());
    // Having a metadata writer does not mean the format can be written. AVIF's is created here
    // without complaint and raises READ_ONLY only in write_metadata, whereas RAW already throws
    // when the writer is asked for.
    for (PhotoFileFormat f : {F::BMP, F::AVIF, F::HEIF, F::WEBP, F::JPEGXL})
        EXPECT_TRUE(photo_file_format::create_metadata_writer(f, "/tmp/a")) << photo_file_format::get_name(f);
}

TEST(JpegQualityTest, Texts) {
    EXPECT_EQ(jpeg_quality::get_all(), (std::vector<JpegQuality>{JpegQuality::LOW, JpegQuality::MEDIUM,
                                                                 JpegQuality::HIGH, JpegQuality::MAXIMUM}));
    // The bare text has no percent sign; to_string adds both the sign and the name of the level.
    EXPECT_EQ(jpeg_quality::get_pct_text(JpegQuality::LOW), "50");
    EXPECT_EQ(jpeg_quality::get_pct(JpegQuality::MAXIMUM), 100);
    EXPECT_EQ(jpeg_quality::to_string(JpegQuality::LOW), "Low (50%)");
    EXPECT_EQ(jpeg_quality::to_string(JpegQuality::MEDIUM), "Medium (75%)");
    EXPECT_EQ(jpeg_quality::to_string(JpegQuality::HIGH), "High (90%)");
    EXPECT_EQ(jpeg_quality::to_string(JpegQuality::MAXIMUM), "Maximum (100%)");
    orvtest::LogCapture log;
    // A value that is none of the four levels gives no text and a logged warning, not an
    // exception, so callers must be ready for an empty optional.
    EXPECT_EQ(jpeg_quality::to_string(static_cast<JpegQuality>(60)), std::nullopt);
    EXPECT_TRUE(log.contains("should not be reached", G_LOG_LEVEL_WARNING));
}
