// The format registry: the supported and writeable lists for the machine's
// loaders and for a loader set of the test's own, stored values, lookups by name,
// extension changes, the MIME-type answers and the read-only errors.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <giomm/file.h>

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

std::string names(const Formats &formats) {
    std::string text;
    for (PhotoFileFormat f : formats)
        text += std::string(text.empty() ? "" : " ") + photo_file_format::get_name(f);
    return text;
}

std::string pkg_variable(const std::string &name) {
    std::string text = orvtest::run_command("pkg-config --variable=" + name + " gdk-pixbuf-2.0").output;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A module file of the test's own that lists only the given loader modules of
// the machine, made by gdk-pixbuf's own query program.
std::string make_module_file(const std::vector<std::string> &modules) {
    const std::string dir = orvtest::make_temp_dir("loaders");
    const std::string module_dir = pkg_variable("gdk_pixbuf_moduledir");
    std::string command = pkg_variable("gdk_pixbuf_query_loaders");
    for (const std::string &module : modules)
        command += " " + module_dir + "/libpixbufloader-" + module + ".so";
    const orvtest::ChildResult result = orvtest::run_command(command + " 2>/dev/null");
    if (result.status != 0 || result.output.find("libpixbufloader-") == std::string::npos)
        return "";
    const std::string path = dir + "/loaders.cache";
    orvtest::write_file(path, result.output);
    return path;
}

} // namespace

// The machine has Debian's bmp and gif loaders: both formats join the three that
// are always supported. The WebP, AVIF and HEIF loaders are installed too, but
// their drivers are not part of this build, so they stay out.
TEST(PhotoFileFormatListsTest, MachineLoaders) {
    ASSERT_TRUE(photos::is_pixbuf_format_available({"bmp"}));
    ASSERT_TRUE(photos::is_pixbuf_format_available({"gif"}));
    EXPECT_EQ(names(photo_file_format::get_supported()), names({F::JFIF, F::PNG, F::TIFF, F::BMP, F::GIF}));
    // The machine's bmp loader can save; its metadata cannot be written. GIF is the
    // reverse.
    ASSERT_TRUE(photos::is_pixbuf_format_writable({"bmp"}));
    EXPECT_EQ(names(photo_file_format::get_image_writeable()), names({F::JFIF, F::PNG, F::TIFF, F::BMP}));
    EXPECT_EQ(names(photo_file_format::get_metadata_writeable()), names({F::JFIF, F::PNG, F::TIFF, F::GIF}));
    EXPECT_EQ(names(photo_file_format::get_writeable()), names({F::JFIF, F::PNG, F::TIFF}));
    EXPECT_FALSE(photo_file_format::can_write(F::GIF));
    EXPECT_TRUE(photo_file_format::can_write_metadata(F::GIF));
    EXPECT_FALSE(photo_file_format::can_write(F::BMP));
    EXPECT_TRUE(photo_file_format::can_write_image(F::BMP));

    EXPECT_EQ(photo_file_format::get_editable_mime_types(),
              (std::vector<std::string>{"image/jpeg", "image/png", "image/tiff", "image/bmp", "image/x-bmp",
                                        "image/x-ms-bmp", "image/gif"}));
}

// With a module file that names only the tiff loader, gdk-pixbuf knows its
// built-in JPEG and PNG and the tiff module: the lists are the three fixed formats.
TEST(PhotoFileFormatListsTest, OnlyTheTiffLoader) {
    const std::string module_file = make_module_file({"tiff"});
    ASSERT_FALSE(module_file.empty());
    const orvtest::ChildResult result = orvtest::run_in_child([&module_file]() {
        g_setenv("GDK_PIXBUF_MODULE_FILE", module_file.c_str(), TRUE);
        if (photos::is_pixbuf_format_available({"bmp"}))
            return 3; // gdk-pixbuf read its module list before the fork
        if (!photos::is_pixbuf_format_available({"tiff"}))
            return 4;
        const Formats three{F::JFIF, F::PNG, F::TIFF};
        if (photo_file_format::get_supported() != three || photo_file_format::get_image_writeable() != three ||
            photo_file_format::get_metadata_writeable() != three || photo_file_format::get_writeable() != three)
            return 5;
        if (photo_file_format::get_editable_mime_types() !=
            std::vector<std::string>{"image/jpeg", "image/png", "image/tiff"})
            return 6;
        // A BMP name is no supported name now.
        if (photo_file_format::get_by_basename_extension("scan.bmp") != F::UNKNOWN)
            return 7;
        return 0;
    });
    if (result.status == 3)
        GTEST_SKIP() << "gdk-pixbuf's module list was read before the case started";
    EXPECT_EQ(result.status, 0) << result.output;
}

// A loader set with the HEIF/AVIF loader only: the optional formats without a
// driver in this build are left out, as if their loaders were missing.
TEST(PhotoFileFormatListsTest, FormatsWithoutDriversStayOut) {
    const std::string module_file = make_module_file({"heif", "webp"});
    ASSERT_FALSE(module_file.empty());
    const orvtest::ChildResult result = orvtest::run_in_child([&module_file]() {
        g_setenv("GDK_PIXBUF_MODULE_FILE", module_file.c_str(), TRUE);
        if (photos::is_pixbuf_format_available({"bmp"}))
            return 3;
        if (photos::find_pixbuf_format_name({"heif", "heic", "heif/avif"}) != std::optional<std::string>("heif/avif"))
            return 4;
        return photo_file_format::get_supported() == Formats{F::JFIF, F::PNG, F::TIFF} ? 0 : 5;
    });
    if (result.status == 3)
        GTEST_SKIP() << "gdk-pixbuf's module list was read before the case started";
    EXPECT_EQ(result.status, 0) << result.output;
}

TEST(PhotoFileFormatTest, StoredValues) {
    const struct {
        int32_t stored;
        PhotoFileFormat format;
    } reads[] = {{0, F::JFIF},     {1, F::RAW},      {2, F::PNG},      {3, F::TIFF},           {9, F::JPEGXL},
                 {-1, F::UNKNOWN}, {10, F::UNKNOWN}, {11, F::UNKNOWN}, {INT32_MIN, F::UNKNOWN}};
    for (const auto &c : reads)
        EXPECT_EQ(photo_file_format::unserialize(c.stored), c.format) << c.stored;
    for (int v = 0; v <= 9; ++v)
        EXPECT_EQ(photo_file_format::serialize(static_cast<PhotoFileFormat>(v)), v);
    EXPECT_EQ(photo_file_format::serialize(F::UNKNOWN), -1);
}

TEST(PhotoFileFormatTest, NamesOfCamerasAndLoaders) {
    const struct {
        const char *type;
        PhotoFileFormat format;
    } gphoto[] = {{"image/jpeg", F::JFIF},   {"image/x-raw", F::UNKNOWN}, {"image/x-canon-raw", F::UNKNOWN},
                  {"image/png", F::PNG},     {"image/tiff", F::TIFF},     {"image/bmp", F::BMP},
                  {"image/gif", F::UNKNOWN}, {"IMAGE/JPEG", F::UNKNOWN},  {"", F::UNKNOWN}};
    for (const auto &c : gphoto)
        EXPECT_EQ(photo_file_format::from_gphoto_type(c.type), c.format) << c.type;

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

TEST(PhotoFileFormatTest, LookupByExtension) {
    const struct {
        const char *name;
        PhotoFileFormat format;
    } cases[] = {
        {"IMG_0001.JPG", F::JFIF}, {"a.jpeg", F::JFIF},      {"a.Jpe", F::JFIF},       {"archive.tar.png", F::PNG},
        {"scan.TIFF", F::TIFF},    {"scan.tif", F::TIFF},    {"old.dib", F::BMP},      {"anim.gif", F::GIF},
        {"photo.cr2", F::UNKNOWN}, {"shot.dng", F::UNKNOWN}, {"README", F::UNKNOWN},   {".jpg", F::UNKNOWN},
        {"name.", F::UNKNOWN},     {"pic.webp", F::UNKNOWN}, {"pic.heic", F::UNKNOWN}, {"jpg", F::UNKNOWN}};
    for (const auto &c : cases) {
        EXPECT_EQ(photo_file_format::get_by_basename_extension(c.name), c.format) << c.name;
        EXPECT_EQ(photo_file_format::is_basename_supported(c.name), c.format != F::UNKNOWN) << c.name;
        const Glib::RefPtr<Gio::File> file = Gio::File::create_for_path(std::string("/tmp/some dir/") + c.name);
        EXPECT_EQ(photo_file_format::get_by_file_extension(file), c.format) << c.name;
        EXPECT_EQ(photo_file_format::is_file_supported(file), c.format != F::UNKNOWN) << c.name;
    }
}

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
            EXPECT_EQ(result.operator->(), file.operator->()) << c.name;
        } else {
            EXPECT_EQ(result->get_path(), std::string("/data/photos/") + c.converted) << c.name;
        }
    }
}

TEST(PhotoFileFormatTest, Properties) {
    const struct {
        PhotoFileFormat format;
        std::vector<std::string> extensions;
        std::vector<std::string> mime_types;
        const char *name;
    } cases[] = {
        {F::JFIF, {"jpg", "jpeg", "jpe"}, {"image/jpeg"}, "JPEG"},
        {F::PNG, {"png"}, {"image/png"}, "PNG"},
        {F::TIFF, {"tif", "tiff"}, {"image/tiff"}, "TIFF"},
        {F::BMP, {"bmp", "dib"}, {"image/bmp", "image/x-bmp", "image/x-ms-bmp"}, "BMP"},
        {F::GIF, {"gif"}, {"image/gif"}, "GIF"},
    };
    for (const auto &c : cases) {
        PhotoFileFormatProperties *properties = photo_file_format::get_properties(c.format);
        ASSERT_NE(properties, nullptr);
        // One singleton, whoever asks.
        EXPECT_EQ(properties, photo_file_format::get_driver(c.format)->get_properties());
        EXPECT_EQ(properties->get_file_format(), c.format);
        EXPECT_EQ(properties->get_flags(), PhotoFileFormatFlags::NONE);
        EXPECT_EQ(properties->get_known_extensions(), c.extensions);
        EXPECT_EQ(properties->get_default_extension(), c.extensions.front());
        EXPECT_EQ(properties->get_mime_types(), c.mime_types);
        EXPECT_EQ(photo_file_format::get_mime_types(c.format), c.mime_types);
        EXPECT_EQ(photo_file_format::get_default_mime_type(c.format), c.mime_types.front());
        EXPECT_EQ(properties->get_user_visible_name(), c.name);
        EXPECT_EQ(photo_file_format::get_default_basename(c.format, "export"), "export." + c.extensions.front());
        EXPECT_TRUE(photo_file_format::create_metadata(c.format));
    }
    EXPECT_EQ(photo_file_format::get_system_default_format(), F::JFIF);
}

// The formats without a driver here answer neutrally and say why.
TEST(PhotoFileFormatTest, NoDriver) {
    for (PhotoFileFormat format : {F::UNKNOWN, F::RAW, F::WEBP}) {
        orvtest::LogCapture log;
        EXPECT_EQ(photo_file_format::get_driver(format), nullptr);
        EXPECT_TRUE(log.contains(std::string("Unsupported file format ") + photo_file_format::get_name(format),
                                 G_LOG_LEVEL_CRITICAL))
            << log.dump();
        EXPECT_FALSE(photo_file_format::can_write(format));
        EXPECT_FALSE(photo_file_format::create_reader(format, "/tmp/x"));
        EXPECT_EQ(photo_file_format::get_properties(format), nullptr);
    }
    // The RAW editor's types are asked for in the normal course: none yet, quietly.
    orvtest::LogCapture log;
    EXPECT_TRUE(photo_file_format::get_mime_types(F::RAW).empty());
    EXPECT_TRUE(log.lines().empty()) << log.dump();
}

TEST(PhotoFileFormatTest, ReadOnlyErrors) {
    const struct {
        PhotoFileFormat format;
        bool metadata;
        const char *message;
    } cases[] = {{F::GIF, false, "File format PHOTO_FILE_FORMAT_GIF is read-only"},
                 {F::RAW, true, "File format PHOTO_FILE_FORMAT_RAW metadata is read-only"}};
    for (const auto &c : cases) {
        orvtest::LogCapture log; // RAW has no driver in this build, which is logged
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
    EXPECT_THROW(reader->create_writer(), PhotoFormatError);
    // GIF and BMP have metadata writers although only GIF's writes.
    EXPECT_TRUE(reader->create_metadata_writer());
    EXPECT_TRUE(photo_file_format::create_metadata_writer(F::BMP, "/tmp/a.bmp"));
}

TEST(JpegQualityTest, Texts) {
    EXPECT_EQ(jpeg_quality::get_all(), (std::vector<JpegQuality>{JpegQuality::LOW, JpegQuality::MEDIUM,
                                                                 JpegQuality::HIGH, JpegQuality::MAXIMUM}));
    EXPECT_EQ(jpeg_quality::get_pct_text(JpegQuality::LOW), "50");
    EXPECT_EQ(jpeg_quality::get_pct(JpegQuality::MAXIMUM), 100);
    EXPECT_EQ(jpeg_quality::to_string(JpegQuality::LOW), "Low (50%)");
    EXPECT_EQ(jpeg_quality::to_string(JpegQuality::MEDIUM), "Medium (75%)");
    EXPECT_EQ(jpeg_quality::to_string(JpegQuality::HIGH), "High (90%)");
    EXPECT_EQ(jpeg_quality::to_string(JpegQuality::MAXIMUM), "Maximum (100%)");
    orvtest::LogCapture log;
    EXPECT_EQ(jpeg_quality::to_string(static_cast<JpegQuality>(60)), std::nullopt);
    EXPECT_TRUE(log.contains("should not be reached", G_LOG_LEVEL_WARNING));
}
