// Crafted and misnamed files: a metadata engine that throws, headers that claim
// huge images, and files whose name promises a format their bytes do not have.
// None of them may end the program, exhaust its memory or reach a parser that
// is not the one of the reader's format.
#include <gtest/gtest.h>

#include <giomm/file.h>
#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "photos/PhotoFileAdapter.h"
#include "photos/PhotoFileFormat.h"
#include "photos/PhotoFileSniffer.h"
#include "photos/PhotoMetadata.h"
#include "support/MetadataTestSupport.h"
#include "support/TestSupport.h"

using F = PhotoFileFormat;

namespace {

Glib::RefPtr<Gio::File> file_of(const std::string &path) {
    return Gio::File::create_for_path(path);
}

std::shared_ptr<DetectedPhotoInformation> interrogate(const std::string &path) {
    std::shared_ptr<PhotoFileInterrogator> interrogator =
        PhotoFileInterrogator::create(file_of(path), PhotoFileSnifferOptions::GET_ALL);
    interrogator->interrogate();
    return interrogator->get_detected_photo_information();
}

// Runs fn and tells what left it: "" for nothing, the domain and message of a
// Glib::Error, or "other exception" for anything else.
template <typename Fn> std::string what_escapes(Fn &&fn, GQuark *domain = nullptr) {
    try {
        fn();
        return "";
    } catch (const Glib::Error &err) {
        if (domain != nullptr)
            *domain = err.domain();
        return err.what();
    } catch (...) {
        return "other exception";
    }
}

// A real baseline JPEG whose frame header is patched to claim another size.
std::string write_claiming_jpeg(const std::string &path, int width, int height) {
    orvtest::make_image_file(path, 64, 48, "jpeg");
    std::string bytes = orvtest::read_file(path);
    const size_t sof = bytes.find(std::string("\xFF\xC0", 2));
    EXPECT_NE(sof, std::string::npos);
    if (sof == std::string::npos)
        return path;
    bytes[sof + 5] = static_cast<char>(height >> 8);
    bytes[sof + 6] = static_cast<char>(height & 0xFF);
    bytes[sof + 7] = static_cast<char>(width >> 8);
    bytes[sof + 8] = static_cast<char>(width & 0xFF);
    orvtest::write_file(path, bytes);
    return path;
}

// A JPEG whose Exif block makes the metadata engine throw a C++ exception while
// it reads the preview.
TEST(HostileFileTest, ThrowingMetadataEngineIsAFailedRead) {
    const std::string dir = orvtest::hostile_fixtures_dir();
    if (dir.empty())
        GTEST_SKIP() << "the hostile fixtures folder is not there";
    const std::string path = dir + "/overflow-exif.jpg";
    const std::string bytes = orvtest::read_file(path);

    // The pixels decode, so the file is a photo; its metadata is none.
    std::shared_ptr<DetectedPhotoInformation> info;
    EXPECT_EQ(what_escapes([&] { info = interrogate(path); }), "");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->file_format, F::JFIF);
    EXPECT_EQ(info->image_dim, Dimensions(64, 48));
    EXPECT_FALSE(info->metadata);
    EXPECT_EQ(info->md5, orvtest::md5_of(bytes));
    EXPECT_FALSE(info->exif_md5);
    EXPECT_FALSE(info->thumbnail_md5);

    // Every way in raises the metadata error and leaves the object empty.
    std::shared_ptr<PhotoFileReader> reader = photo_file_format::create_reader(F::JFIF, path);
    GQuark domain = 0;
    EXPECT_NE(what_escapes([&] { reader->read_metadata(); }, &domain), "");
    EXPECT_EQ(domain, PhotoMetadata::get_error_domain());

    const size_t marker = bytes.find(std::string("\xFF\xE1", 2));
    ASSERT_NE(marker, std::string::npos);
    const size_t segment_length =
        (static_cast<unsigned char>(bytes[marker + 2]) << 8) | static_cast<unsigned char>(bytes[marker + 3]);
    const std::string segment = bytes.substr(marker + 4, segment_length - 2);

    auto metadata = PhotoMetadata::create();
    const auto *data = reinterpret_cast<const guint8 *>(bytes.data());
    const auto *segment_data = reinterpret_cast<const guint8 *>(segment.data());
    for (const auto &open : std::vector<std::function<void()>>{
             [&] { metadata->read_from_file(file_of(path)); },
             [&] { metadata->read_from_buffer(data, bytes.size()); },
             [&] { metadata->read_from_app1_segment(segment_data, segment.size()); },
         }) {
        domain = 0;
        const std::string message = what_escapes(open, &domain);
        EXPECT_EQ(domain, PhotoMetadata::get_error_domain()) << message;
        EXPECT_NE(message.find("Overflow"), std::string::npos) << message;
        EXPECT_FALSE(metadata->has_exif());
        EXPECT_FALSE(metadata->get_all_tags());
        EXPECT_TRUE(metadata->flatten_exif_preview().empty());
        EXPECT_EQ(metadata->get_source_name(), "<uninitialized>");
    }
    EXPECT_EQ(what_escapes([&] { reader->unscaled_read(); }), "");
}

TEST(HostileFileTest, HugeClaimedSizeIsNotAllocated) {
    const std::string dir = orvtest::make_temp_dir();
    const std::string png = orvtest::write_claiming_png(dir + "/huge.png", 60000, 60000);
    ASSERT_LT(orvtest::read_file(png).size(), 100u);

    // In a child, so that a failure costs the child's memory and not the test
    // program's.
    const orvtest::ChildResult child = orvtest::run_in_child([&] {
        orvtest::LogCapture log;
        std::shared_ptr<DetectedPhotoInformation> info;
        const std::string escaped = what_escapes([&] { info = interrogate(png); });
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        const long resident_mb = usage.ru_maxrss / 1024;
        std::printf("resident %ld MB\n", resident_mb);
        int failures = 0;
        if (!escaped.empty()) {
            std::printf("escaped: %s\n", escaped.c_str());
            failures++;
        }
        if (info) {
            std::printf("answered a format\n");
            failures++;
        }
        if (!log.contains(png, G_LOG_LEVEL_WARNING) || !log.contains("60000 by 60000", G_LOG_LEVEL_WARNING)) {
            std::printf("no warning naming the file and the size:\n%s\n", log.dump().c_str());
            failures++;
        }
        if (resident_mb >= 1024) {
            std::printf("too much memory\n");
            failures++;
        }
        std::fflush(stdout);
        return failures;
    });
    EXPECT_EQ(child.status, 0) << child.output;

    // A JPEG claiming the same size is sniffed at an eighth, which stays within
    // bounds: it is a photo of the size its header gives.
    const std::string jpeg = write_claiming_jpeg(dir + "/panorama.jpg", 60000, 60000);
    std::shared_ptr<DetectedPhotoInformation> info = interrogate(jpeg);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->file_format, F::JFIF);
    EXPECT_EQ(info->image_dim, Dimensions(60000, 60000));
}

// A file whose bytes are of another format than its reader's never reaches the
// metadata engine through that reader.
TEST(HostileFileTest, MetadataIsReadOnlyFromFilesOfTheReadersFormat) {
    const std::string dir = orvtest::make_temp_dir();
    const std::string png = orvtest::make_image_file(dir + "/titled.png", 32, 24, "png");
    ASSERT_TRUE(metatest::exiftool_write(png, {"-XMP-dc:Title=Hidden title"}));
    const std::string renamed = dir + "/titled.jpg";
    orvtest::write_file(renamed, orvtest::read_file(png));

    // The engine itself would read it, whatever the name.
    auto unguarded = PhotoMetadata::create();
    unguarded->read_from_file(file_of(renamed));
    EXPECT_EQ(unguarded->get_title(), "Hidden title");
    EXPECT_EQ(photo_file_format::create_reader(F::PNG, renamed)->read_metadata()->get_title(), "Hidden title");

    std::vector<std::string> misnamed = {renamed};
    const std::string video = dir + "/clip.avi";
    const orvtest::ChildResult made =
        orvtest::run_command("gst-launch-1.0 -q videotestsrc num-buffers=5 ! video/x-raw,width=32,height=24 ! "
                             "jpegenc ! avimux ! filesink location='" +
                             video + "'");
    if (made.status == 0) {
        orvtest::write_file(dir + "/clip.jpg", orvtest::read_file(video));
        misnamed.push_back(dir + "/clip.jpg");
    } else {
        ADD_FAILURE() << "no video could be made: " << made.output;
    }

    for (const std::string &path : misnamed) {
        GQuark domain = 0;
        const std::string message =
            what_escapes([&] { photo_file_format::create_reader(F::JFIF, path)->read_metadata(); }, &domain);
        EXPECT_EQ(domain, PhotoMetadata::get_error_domain()) << path << ": " << message;
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find("PHOTO_FILE_FORMAT_JFIF"), std::string::npos) << message;
    }

    // An empty or missing file fails the same way, in the same domain.
    orvtest::write_file(dir + "/empty.jpg", "");
    for (const std::string &path : {dir + "/empty.jpg", dir + "/missing.jpg"}) {
        GQuark domain = 0;
        const std::string message =
            what_escapes([&] { photo_file_format::create_reader(F::JFIF, path)->read_metadata(); }, &domain);
        EXPECT_EQ(domain, PhotoMetadata::get_error_domain()) << path << ": " << message;
        EXPECT_NE(message.find(path), std::string::npos) << message;
    }
}

} // namespace
