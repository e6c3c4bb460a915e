// Recognising files by their bytes: the JPEG marker reader, the TIFF header, the
// PNG signature and the byte-matching helpers, then interrogation of whole files
// made by the test and of real camera and editor files.
#include <gtest/gtest.h>

#include <giomm/file.h>
#include <giomm/fileinputstream.h>
#include <glib.h>

#include <atomic>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "photos/GdkSupport.h"
#include "photos/JfifSupport.h"
#include "photos/PhotoFileSniffer.h"
#include "photos/PhotoMetadata.h"
#include "photos/PngSupport.h"
#include "photos/TiffSupport.h"
#include "support/MetadataTestSupport.h"
#include "support/TestSupport.h"

using F = PhotoFileFormat;

namespace {

Glib::RefPtr<Gio::File> bytes_file(const std::vector<uint8_t> &bytes, const std::string &name = "bytes.bin") {
    const std::string path = orvtest::make_temp_dir() + "/" + name;
    orvtest::write_file(path, std::string(bytes.begin(), bytes.end()));
    return Gio::File::create_for_path(path);
}

// Bytes this process has read through read() calls so far.
long long bytes_read_by_process() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return -1;
}

// A JPEG of noise, so that it stays large after compression.
std::string make_noise_jpeg(const std::string &path, int width, int height) {
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    std::mt19937 rng(7);
    guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x)
            pixels[y * stride + x] = static_cast<guchar>(rng());
    GError *error = nullptr;
    const gboolean ok = gdk_pixbuf_save(pixbuf, path.c_str(), "jpeg", &error, "quality", "95", nullptr);
    g_object_unref(pixbuf);
    if (!ok) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
    return path;
}

std::shared_ptr<DetectedPhotoInformation>
interrogate(const Glib::RefPtr<Gio::File> &file, PhotoFileSnifferOptions options = PhotoFileSnifferOptions::GET_ALL) {
    std::shared_ptr<PhotoFileInterrogator> interrogator = PhotoFileInterrogator::create(file, options);
    interrogator->interrogate();
    return interrogator->get_detected_photo_information();
}

} // namespace

TEST(JpegMarkerTest, Markers) {
    const struct {
        std::vector<uint8_t> bytes;
        int length;
        int marker; // -1: left untouched
        bool is_jpeg;
    } cases[] = {
        {{0xFF, 0xD8, 0x12, 0x34}, 0, 0xD8, true},      {{0xFF, 0xD8}, 0, 0xD8, true},
        {{0xFF, 0xD9, 0x00, 0x00}, 0, 0xD9, false},     {{0xFF, 0xE0, 0x00, 0x10}, 14, 0xE0, false},
        {{0xFF, 0xE1, 0x00, 0x01}, -1, 0xE1, false},    {{0xFF, 0xE1, 0x00, 0x02}, 0, 0xE1, false},
        {{0xFF, 0xC4, 0xFF, 0xFF}, 65533, 0xC4, false}, {{0x00, 0xD8}, -1, 0, false},
        {{0x89, 0x50, 0x4E, 0x47}, -1, 0, false},
    };
    for (const auto &c : cases) {
        const Glib::RefPtr<Gio::File> file = bytes_file(c.bytes);
        orvtest::LogCapture log;
        uint8_t marker = 0x77;
        const int length = jpeg::read_marker(file->read(), marker);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(marker, c.marker);
        EXPECT_EQ(jpeg::is_jpeg(file), c.is_jpeg);
        if (c.bytes == std::vector<uint8_t>{0xFF, 0xE1, 0x00, 0x01}) {
            EXPECT_TRUE(log.contains("Invalid length 1h at ofs 2Xh", G_LOG_LEVEL_DEBUG)) << log.dump();
        }
    }
    EXPECT_EQ(jpeg_marker::get_byte(JpegMarker::APP1), 0xE1);
}

// Bytes missing in the middle of a marker are GIO's early end of the stream; the
// marker is left as it was.
TEST(JpegMarkerTest, ShortFilesAreReadErrors) {
    for (const std::vector<uint8_t> &bytes :
         {std::vector<uint8_t>{}, std::vector<uint8_t>{0xFF}, std::vector<uint8_t>{0xFF, 0xE0, 0x00}}) {
        const Glib::RefPtr<Gio::File> file = bytes_file(bytes);
        uint8_t marker = 0x77;
        EXPECT_THROW(jpeg::read_marker(file->read(), marker), Gio::Error) << bytes.size();
        EXPECT_EQ(marker, 0x77);
        EXPECT_THROW(jpeg::is_jpeg(file), Gio::Error);
    }
}

TEST(TiffHeaderTest, Headers) {
    const struct {
        std::vector<uint8_t> bytes;
        bool tiff;
    } cases[] = {
        {{0x49, 0x49, 0x2A, 0x00}, true},  {{0x4D, 0x4D, 0x00, 0x2A}, true},
        {{0x49, 0x49, 0x00, 0x2A}, false}, {{0x4D, 0x4D, 0x2A, 0x00}, false},
        {{0x49, 0x4D, 0x2A, 0x00}, false}, {{0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00}, true},
        {{0xFF, 0xD8, 0xFF, 0xE0}, false}, {{0x00, 0x00}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(photos::is_tiff(bytes_file(c.bytes)), c.tiff) << c.bytes.size();
    // Three bytes of a header: the second value cannot be read.
    EXPECT_THROW(photos::is_tiff(bytes_file({0x49, 0x49, 0x2A})), Gio::Error);
    EXPECT_THROW(photos::is_tiff(bytes_file({0x49})), Gio::Error);
}

TEST(MagicTest, SignaturesAndBrands) {
    const std::vector<uint8_t> png{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00};
    EXPECT_TRUE(PngSniffer::is_png_file(bytes_file(png)));
    EXPECT_FALSE(PngSniffer::is_png_file(bytes_file({0x89, 0x50, 0x4E, 0x47, 0x0D})));
    EXPECT_FALSE(PngSniffer::is_png_file(bytes_file({})));

    const uint8_t bm[] = {'B', 'M'};
    EXPECT_TRUE(PhotoFileSniffer::has_magic(bytes_file({'B', 'M', 0x10}), bm, 2));
    EXPECT_TRUE(PhotoFileSniffer::has_magic(bytes_file({'B', 'M'}), bm, 2));
    EXPECT_FALSE(PhotoFileSniffer::has_magic(bytes_file({'B'}), bm, 2));
    EXPECT_FALSE(PhotoFileSniffer::has_magic(bytes_file({'B', 'A'}), bm, 2));
    // The empty magic (no pointer, no length) is at the start of every file, even
    // an empty one; comparing it once read through a null pointer.
    EXPECT_TRUE(PhotoFileSniffer::has_magic(bytes_file({0, 0, 0, 0x18, 'f', 't', 'y', 'p'}), nullptr, 0));
    EXPECT_TRUE(PhotoFileSniffer::has_magic(bytes_file({}), nullptr, 0));

    const std::vector<uint8_t> avif{0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0};
    EXPECT_TRUE(PhotoFileSniffer::is_supported_bmff_with_variants(bytes_file(avif), {"avif", "avis"}));
    EXPECT_FALSE(PhotoFileSniffer::is_supported_bmff_with_variants(bytes_file(avif), {"heic", "mif1"}));
    const std::vector<uint8_t> eleven(avif.begin(), avif.begin() + 11);
    EXPECT_FALSE(PhotoFileSniffer::is_supported_bmff_with_variants(bytes_file(eleven), {"avif"}));
    std::vector<uint8_t> moov = avif;
    moov[4] = 'm';
    EXPECT_FALSE(PhotoFileSniffer::is_supported_bmff_with_variants(bytes_file(moov), {"avif"}));
    EXPECT_THROW(PhotoFileSniffer::has_magic(Gio::File::create_for_path("/nonexistent/file"), bm, 2), Gio::Error);
}

// Content decides, never the name.
TEST(InterrogatorTest, ContentDecides) {
    const std::string dir = orvtest::make_temp_dir();
    const struct {
        const char *name;
        const char *loader; // nullptr: text
        PhotoFileFormat format;
        const char *format_name;
    } cases[] = {
        {"png-named.jpg", "png", F::PNG, "png"},     {"jpeg-named.png", "jpeg", F::JFIF, "jpeg"},
        {"tiff-named.gif", "tiff", F::TIFF, "tiff"}, {"bmp-without-extension", "bmp", F::BMP, "bmp"},
        {"text.jpg", nullptr, F::UNKNOWN, nullptr},  {"icon.png", "ico", F::UNKNOWN, nullptr},
    };
    for (const auto &c : cases) {
        const std::string path = dir + "/" + c.name;
        if (c.loader)
            orvtest::make_image_file(path, 40, 30, c.loader, 0x112233, std::string(c.loader) == "png");
        else
            orvtest::write_file(path, "This is a plain text file, not an image at all.\n");
        std::shared_ptr<DetectedPhotoInformation> detected = interrogate(Gio::File::create_for_path(path));
        if (c.format == F::UNKNOWN) {
            EXPECT_FALSE(detected) << c.name;
            continue;
        }
        ASSERT_TRUE(detected) << c.name;
        EXPECT_EQ(detected->file_format, c.format) << c.name;
        EXPECT_EQ(detected->format_name, c.format_name) << c.name;
        EXPECT_EQ(detected->image_dim, Dimensions(40, 30)) << c.name;
        EXPECT_EQ(detected->colorspace, GDK_COLORSPACE_RGB);
        // The tiff loader always delivers an alpha channel.
        EXPECT_EQ(detected->channels, std::string(c.loader) == "jpeg" || std::string(c.loader) == "bmp" ? 3 : 4)
            << c.name;
        EXPECT_EQ(detected->bits_per_channel, 8);
        EXPECT_EQ(detected->md5, orvtest::md5_of(orvtest::read_file(path))) << c.name;
    }
}

namespace {

// What a loader that finds out the type itself makes of a file fed whole: the
// loader it chose, the size announced and the pixel layout.
struct UntypedRead {
    std::string format_name;
    Dimensions dim;
    GdkColorspace colorspace = GDK_COLORSPACE_RGB;
    int channels = 0;
    int bits = 0;
};

UntypedRead read_untyped(const std::string &contents) {
    UntypedRead read;
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader *, int width, int height, gpointer data) {
                         static_cast<UntypedRead *>(data)->dim = Dimensions(width, height);
                     }),
                     &read);
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar *>(contents.data()), contents.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    if (GdkPixbufFormat *format = gdk_pixbuf_loader_get_format(loader)) {
        gchar *name = gdk_pixbuf_format_get_name(format);
        read.format_name = name;
        g_free(name);
    }
    if (GdkPixbuf *pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
        read.colorspace = gdk_pixbuf_get_colorspace(pixbuf);
        read.channels = gdk_pixbuf_get_n_channels(pixbuf);
        read.bits = gdk_pixbuf_get_bits_per_sample(pixbuf);
    }
    g_object_unref(loader);
    return read;
}

} // namespace

// A JPEG's loader is chosen from its first bytes without asking GIO for every
// loader's types; what the sniff records is what a loader that finds out the
// type itself reads, with and without checksums, for files above and below the
// length the choice needs, whatever their names.
TEST(InterrogatorTest, ALoaderChosenFromTheLeadingBytesReadsAsOneThatFindsOut) {
    const std::string dir = orvtest::make_temp_dir();
    struct Case {
        std::string path;
        bool chosen_from_bytes;
    };
    const std::vector<Case> cases = {
        {make_noise_jpeg(dir + "/noise.jpg", 320, 240), true},
        {make_noise_jpeg(dir + "/noise-named.png", 97, 61), true},
        {make_noise_jpeg(dir + "/upright.jpg", 120, 400), true},
        {orvtest::make_image_file(dir + "/flat.jpg", 40, 30, "jpeg"), false},
        {orvtest::make_image_file(dir + "/flat.png", 300, 200, "png"), false},
    };
    for (const Case &c : cases) {
        const std::string contents = orvtest::read_file(c.path);
        const auto *bytes = reinterpret_cast<const guint8 *>(contents.data());
        const char *type = photos::loader_type_for_leading_bytes(bytes, contents.size());
        EXPECT_EQ(type != nullptr, c.chosen_from_bytes) << c.path << ", " << contents.size() << " bytes";
        const UntypedRead expected = read_untyped(contents);
        if (type != nullptr) {
            EXPECT_EQ(type, expected.format_name) << c.path;
        }
        for (PhotoFileSnifferOptions options : {PhotoFileSnifferOptions::NO_MD5, PhotoFileSnifferOptions::GET_ALL}) {
            std::shared_ptr<DetectedPhotoInformation> detected =
                interrogate(Gio::File::create_for_path(c.path), options);
            ASSERT_TRUE(detected) << c.path;
            EXPECT_EQ(detected->format_name, expected.format_name) << c.path;
            EXPECT_EQ(detected->image_dim, expected.dim) << c.path;
            EXPECT_EQ(detected->colorspace, expected.colorspace) << c.path;
            EXPECT_EQ(detected->channels, expected.channels) << c.path;
            EXPECT_EQ(detected->bits_per_channel, expected.bits) << c.path;
        }
    }

    // Leading bytes: too few, not a JPEG's start, or a JPEG's start before
    // anything else. Whenever a type is named, a loader that finds out the type
    // itself takes the same one.
    const std::string jpeg = orvtest::read_file(cases[0].path);
    std::vector<std::string> starts = {
        jpeg.substr(0, photos::LOADER_SNIFF_LENGTH - 1), jpeg.substr(0, photos::LOADER_SNIFF_LENGTH),
        std::string("\xff\xd8\xff", 3) + std::string(5000, 'x'), std::string("\xff\xd8\xfe", 3) + jpeg.substr(3),
        orvtest::read_file(cases[4].path) + std::string(5000, '\0')};
    for (size_t i = 0; i < starts.size(); i++) {
        const auto *bytes = reinterpret_cast<const guint8 *>(starts[i].data());
        const char *type = photos::loader_type_for_leading_bytes(bytes, starts[i].size());
        if (i == 0 || i == 3 || i == 4) {
            EXPECT_EQ(type, nullptr) << "start " << i;
        }
        if (i == 1) {
            EXPECT_STREQ(type, "jpeg");
        }
        if (type != nullptr) {
            GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
            gdk_pixbuf_loader_write(loader, bytes, photos::LOADER_SNIFF_LENGTH, nullptr);
            GdkPixbufFormat *format = gdk_pixbuf_loader_get_format(loader);
            gchar *name = format ? gdk_pixbuf_format_get_name(format) : nullptr;
            EXPECT_STREQ(name, type) << "start " << i;
            g_free(name);
            gdk_pixbuf_loader_close(loader, nullptr);
            g_object_unref(loader);
        }
    }
    EXPECT_EQ(photos::loader_type_for_leading_bytes(nullptr, 0), nullptr);
}

// An answer kept ahead of its use is the one asked afresh, for each kind of
// start and for bytes that share only the part the answer depends on; it is
// taken once, the next call asking again; and a sniff that takes a kept answer
// records what a loader that finds out the type itself reads.
TEST(InterrogatorTest, AnAnswerKeptAheadIsTheOneAskedAfresh) {
    const std::string dir = orvtest::make_temp_dir();
    const std::string path = make_noise_jpeg(dir + "/noise.jpg", 320, 240);
    const std::string jpeg = orvtest::read_file(path);
    ASSERT_GT(jpeg.size(), photos::LOADER_SNIFF_LENGTH + 100);
    std::string other_tail = jpeg;
    other_tail[photos::LOADER_SNIFF_LENGTH + 50] ^= 0x5a;
    std::string other_start = jpeg;
    other_start[photos::LOADER_SNIFF_LENGTH - 1] ^= 0x5a;
    const std::vector<std::string> starts = {
        jpeg,
        jpeg.substr(0, photos::LOADER_SNIFF_LENGTH),
        jpeg.substr(0, photos::LOADER_SNIFF_LENGTH - 1),
        std::string("\xff\xd8\xff", 3) + std::string(5000, 'x'),
        std::string("\xff\xd8\xfe", 3) + jpeg.substr(3),
        other_start,
    };
    auto ask = [](const std::string &bytes) {
        const char *type =
            photos::loader_type_for_leading_bytes(reinterpret_cast<const guint8 *>(bytes.data()), bytes.size());
        return type != nullptr ? std::optional<std::string>(type) : std::nullopt;
    };
    auto keep = [](const std::string &bytes) {
        photos::keep_loader_type_for_leading_bytes(reinterpret_cast<const guint8 *>(bytes.data()), bytes.size());
    };
    std::vector<std::optional<std::string>> fresh;
    for (const std::string &start : starts)
        fresh.push_back(ask(start));
    EXPECT_EQ(fresh[0], std::optional<std::string>("jpeg"));
    for (size_t i = 0; i < starts.size(); i++) {
        keep(starts[i]);
        EXPECT_EQ(ask(starts[i]), fresh[i]) << "start " << i << ", kept";
        EXPECT_EQ(ask(starts[i]), fresh[i]) << "start " << i << ", taken already";
    }
    // Kept for one set of bytes, asked for another that shares only the first
    // LOADER_SNIFF_LENGTH bytes, or one that differs within them.
    keep(jpeg);
    EXPECT_EQ(ask(other_tail), fresh[0]);
    keep(jpeg);
    keep(other_start);
    EXPECT_EQ(ask(other_start), fresh[5]);
    EXPECT_EQ(ask(jpeg), fresh[0]);

    const UntypedRead expected = read_untyped(jpeg);
    for (PhotoFileSnifferOptions options : {PhotoFileSnifferOptions::NO_MD5, PhotoFileSnifferOptions::GET_ALL}) {
        keep(jpeg);
        std::shared_ptr<DetectedPhotoInformation> detected = interrogate(Gio::File::create_for_path(path), options);
        ASSERT_TRUE(detected);
        EXPECT_EQ(detected->format_name, expected.format_name);
        EXPECT_EQ(detected->image_dim, expected.dim);
        EXPECT_EQ(detected->colorspace, expected.colorspace);
        EXPECT_EQ(detected->channels, expected.channels);
        EXPECT_EQ(detected->bits_per_channel, expected.bits);
    }
}

namespace {

// The smallest GIF: one transparent pixel.
const std::vector<uint8_t> kTinyGif{'G',  'I',  'F',  '8',  '9',  'a',  0x01, 0x00, 0x01, 0x00, 0x80,
                                    0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, '!',  0xF9, 0x04,
                                    0x01, 0x00, 0x00, 0x00, 0x00, ',',  0x00, 0x00, 0x00, 0x00, 0x01,
                                    0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 'D',  0x01, 0x00, ';'};

} // namespace

// Each format's sniffer claims its own files only, whatever their names; a file
// too short for a signature is no error for the signature tests.
TEST(SnifferTest, EachClaimsItsOwn) {
    const std::string dir = orvtest::make_temp_dir();
    std::map<PhotoFileFormat, Glib::RefPtr<Gio::File>> files;
    files[F::JFIF] = Gio::File::create_for_path(orvtest::make_image_file(dir + "/j.png", 20, 10, "jpeg"));
    files[F::PNG] = Gio::File::create_for_path(orvtest::make_image_file(dir + "/p.jpg", 20, 10, "png"));
    files[F::TIFF] = Gio::File::create_for_path(orvtest::make_image_file(dir + "/t.bmp", 20, 10, "tiff"));
    files[F::BMP] = Gio::File::create_for_path(orvtest::make_image_file(dir + "/b.tif", 20, 10, "bmp"));
    files[F::GIF] = bytes_file(kTinyGif, "g.jpg");
    const Glib::RefPtr<Gio::File> five = bytes_file({'B', 'M', 'G', 'I', 'F'}, "five.png");
    for (PhotoFileFormat sniffer_format : {F::JFIF, F::PNG, F::TIFF, F::BMP, F::GIF}) {
        for (const auto &[file_format, file] : files) {
            SCOPED_TRACE(std::string(photo_file_format::get_name(sniffer_format)) + " on " + file->get_basename());
            std::shared_ptr<PhotoFileSniffer> sniffer =
                photo_file_format::create_sniffer(sniffer_format, file, PhotoFileSnifferOptions::NO_MD5);
            std::shared_ptr<DetectedPhotoInformation> detected = sniffer->sniff();
            EXPECT_EQ(static_cast<bool>(detected), sniffer_format == file_format);
            if (detected) {
                EXPECT_EQ(detected->file_format, sniffer_format);
            }
        }
        if (sniffer_format == F::PNG || sniffer_format == F::BMP || sniffer_format == F::GIF) {
            EXPECT_FALSE(
                photo_file_format::create_sniffer(sniffer_format, five, PhotoFileSnifferOptions::GET_ALL)->sniff());
        }
    }
    std::shared_ptr<DetectedPhotoInformation> gif = interrogate(files[F::GIF]);
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->file_format, F::GIF);
    EXPECT_EQ(gif->format_name, "gif");
    EXPECT_EQ(gif->image_dim, Dimensions(1, 1));
}

// Interrogations on several threads at once, with the checksum's long read.
TEST(InterrogatorTest, ConcurrentRuns) {
    const std::string path = make_noise_jpeg(orvtest::make_temp_dir() + "/noise.jpg", 600, 400);
    const std::string expected = orvtest::md5_of(orvtest::read_file(path));
    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&]() {
            for (int i = 0; i < 5; ++i) {
                std::shared_ptr<DetectedPhotoInformation> detected = interrogate(Gio::File::create_for_path(path));
                if (detected && detected->file_format == F::JFIF && detected->md5 == expected &&
                    detected->image_dim == Dimensions(600, 400))
                    ++right;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(right.load(), 20);
}

TEST(InterrogatorTest, EmptyAndMissingFilesAreErrors) {
    const std::string dir = orvtest::make_temp_dir();
    orvtest::write_file(dir + "/empty.jpg", "");
    // JPEG is tried first, and reading its first marker ends early.
    try {
        interrogate(Gio::File::create_for_path(dir + "/empty.jpg"));
        ADD_FAILURE() << "an empty file is no answer";
    } catch (const Gio::Error &err) {
        EXPECT_NE(std::string(err.what()).find("end-of-stream"), std::string::npos) << err.what();
    }
    EXPECT_THROW(interrogate(Gio::File::create_for_path(dir + "/missing.jpg")), Gio::Error);
}

// A file that begins like a PNG but whose header is damaged is the loader's
// error, and no format after PNG is tried.
TEST(InterrogatorTest, DamagedPngIsTheLoadersError) {
    const std::string dir = orvtest::make_temp_dir();
    const std::string path = orvtest::make_image_file(dir + "/bad.png", 64, 64, "png");
    std::string bytes = orvtest::read_file(path);
    // The width and height of the header chunk, and enough bytes after it for the
    // loader to start decoding.
    for (size_t i = 16; i < 24; ++i)
        bytes[i] = static_cast<char>(0xA5);
    bytes.append(16384, static_cast<char>(0xA5));
    orvtest::write_file(path, bytes);
    std::shared_ptr<PhotoFileInterrogator> interrogator =
        PhotoFileInterrogator::create(Gio::File::create_for_path(path), PhotoFileSnifferOptions::GET_ALL);
    EXPECT_THROW(interrogator->interrogate(), Glib::Error);
    EXPECT_FALSE(interrogator->get_detected_photo_information());
}

// With checksums the whole file is read once and its MD5 is the file's; without
// them only the start is read and the three checksums stay empty.
TEST(InterrogatorTest, ChecksumsAndHowMuchIsRead) {
    const std::string path = make_noise_jpeg(orvtest::make_temp_dir() + "/noise.jpg", 2400, 1800);
    const std::string contents = orvtest::read_file(path);
    ASSERT_GT(contents.size(), 4u << 20);
    const Glib::RefPtr<Gio::File> file = Gio::File::create_for_path(path);

    long long before = bytes_read_by_process();
    std::shared_ptr<DetectedPhotoInformation> quick = interrogate(file, PhotoFileSnifferOptions::NO_MD5);
    const long long quick_read = bytes_read_by_process() - before;
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->file_format, F::JFIF);
    EXPECT_EQ(quick->image_dim, Dimensions(2400, 1800));
    EXPECT_FALSE(quick->md5);
    EXPECT_FALSE(quick->exif_md5);
    EXPECT_FALSE(quick->thumbnail_md5);
    EXPECT_LT(quick_read, 512 * 1024) << "bytes read without checksums";

    before = bytes_read_by_process();
    std::shared_ptr<DetectedPhotoInformation> full = interrogate(file, PhotoFileSnifferOptions::GET_ALL);
    const long long full_read = bytes_read_by_process() - before;
    ASSERT_TRUE(full);
    EXPECT_EQ(full->md5, orvtest::md5_of(contents));
    EXPECT_GE(full_read, static_cast<long long>(contents.size()));
    // Once, not once per format tried.
    EXPECT_LT(full_read, static_cast<long long>(contents.size()) * 3 / 2);
    // No Exif in a file gdk-pixbuf wrote: metadata, but no Exif checksums.
    EXPECT_TRUE(full->metadata);
    EXPECT_FALSE(full->exif_md5);
    EXPECT_FALSE(full->thumbnail_md5);
}

namespace {

// The format the rules give a real file: by its leading bytes JPEG, PNG or TIFF
// (a TIFF-based camera RAW file too, which is never RAW), or by its ISO media
// brand AVIF or HEIF, when gdk-pixbuf's loader can announce its size.
std::optional<PhotoFileFormat> expected_format(const std::string &path) {
    const std::string head = orvtest::read_file(path).substr(0, 12);
    std::optional<PhotoFileFormat> format;
    if (head.compare(0, 2, "\xFF\xD8") == 0)
        format = F::JFIF;
    else if (head.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0)
        format = F::PNG;
    else if (head.compare(0, 4, std::string("II*\0", 4)) == 0 || head.compare(0, 4, std::string("MM\0*", 4)) == 0)
        format = F::TIFF;
    else if (head.compare(4, 8, "ftypavif") == 0)
        format = F::AVIF;
    else if (head.compare(4, 8, "ftypheic") == 0)
        format = F::HEIF;
    if (format && gdk_pixbuf_get_file_info(path.c_str(), nullptr, nullptr) == nullptr)
        format.reset();
    return format;
}

} // namespace

TEST(InterrogatorTest, RealCameraAndEditorFiles) {
    const std::string fixtures = orvtest::fixtures_dir();
    if (fixtures.empty())
        GTEST_SKIP() << "the real-world fixtures folder is not there";
    GDir *dir = g_dir_open(fixtures.c_str(), 0, nullptr);
    ASSERT_NE(dir, nullptr);
    int images = 0;
    while (const char *name = g_dir_read_name(dir)) {
        const std::string base = name;
        if (base == "README.md")
            continue;
        const std::string path = fixtures + "/" + base;
        SCOPED_TRACE(base);
        std::shared_ptr<DetectedPhotoInformation> detected = interrogate(Gio::File::create_for_path(path));
        const std::optional<PhotoFileFormat> expected = expected_format(path);
        if (!expected) {
            EXPECT_FALSE(detected);
            continue;
        }
        ++images;
        ASSERT_TRUE(detected);
        EXPECT_EQ(detected->file_format, *expected);
        EXPECT_EQ(detected->md5, orvtest::md5_of(orvtest::read_file(path)));
        ASSERT_TRUE(detected->metadata);
        if (base.size() > 4 && base.substr(base.size() - 4) == ".dng")
            continue;

        // Size and checksums against exiftool's reading of the same file.
        const metatest::ExifToolTags tags = metatest::exiftool_read(path);
        const auto width = metatest::find(tags, "File:ImageWidth") ? metatest::find(tags, "File:ImageWidth")
                                                                   : metatest::find(tags, "PNG:ImageWidth");
        const auto height = metatest::find(tags, "File:ImageHeight") ? metatest::find(tags, "File:ImageHeight")
                                                                     : metatest::find(tags, "PNG:ImageHeight");
        if (width && height && width->is_number && height->is_number) {
            EXPECT_EQ(detected->image_dim,
                      Dimensions(static_cast<int>(width->number), static_cast<int>(height->number)));
        }
        const std::string thumb_path = orvtest::make_temp_dir("thumb") + "/thumb.bin";
        orvtest::run_command("exiftool -b -IFD1:ThumbnailImage '" + path + "' > '" + thumb_path + "' 2>/dev/null");
        const std::string thumb = orvtest::read_file(thumb_path);
        // exiftool extracts compressed thumbnails only.
        if (*expected == F::JFIF && !thumb.empty()) {
            EXPECT_EQ(detected->thumbnail_md5, orvtest::md5_of(thumb));
        }
        if (base == "exiv2-empty.jpg") {
            EXPECT_FALSE(detected->exif_md5);
            EXPECT_FALSE(detected->thumbnail_md5);
        }
        if (base == "exiv2-canon-eos-20d.jpg") {
            EXPECT_TRUE(detected->exif_md5);
        }
    }
    g_dir_close(dir);
    EXPECT_GT(images, 20);
}
