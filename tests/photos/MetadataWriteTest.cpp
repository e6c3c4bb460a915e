// Writing metadata into a photo file: the file is replaced whole or not at all,
// keeps its mode and its links, and a write that cannot finish (a file size
// limit, a full disk) raises the metadata error and leaves the file as it was.
#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "photos/PhotoMetadata.h"
#include "support/MetadataTestSupport.h"
#include "support/TestSupport.h"

using metatest::exiftool_read;
using metatest::exiftool_write;
using metatest::file_of;
using metatest::find;
using metatest::read;

namespace {

mode_t mode_of(const std::string &path) {
    struct stat info {};
    EXPECT_EQ(g_stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// What a failed write must leave: the file's bytes and a folder holding nothing new.
struct Snapshot {
    std::string bytes;
    std::set<std::string> names;
};

Snapshot snapshot(const std::string &path) {
    gchar *dir = g_path_get_dirname(path.c_str());
    Snapshot result{orvtest::read_file(path), orvtest::names_in(dir)};
    g_free(dir);
    return result;
}

// Runs a metadata write that is expected to fail in a child and reports, as
// the child's status, what went wrong: 0 when the metadata error was raised and
// the file and its folder are as they were.
int expect_failed_write(const std::string &path) {
    const Snapshot before = snapshot(path);
    auto metadata = read(path);
    metadata->set_string("Exif.Image.Artist", "Somebody who will not be written");
    try {
        metadata->write_to_file(file_of(path));
        std::printf("the write reported success\n");
        return 1;
    } catch (const Glib::Error &err) {
        if (err.domain() != PhotoMetadata::get_error_domain()) {
            std::printf("another error domain: %s\n", err.what().c_str());
            return 2;
        }
        std::printf("raised: %s\n", err.what().c_str());
    } catch (...) {
        std::printf("another exception\n");
        return 3;
    }
    const Snapshot after = snapshot(path);
    if (after.bytes != before.bytes) {
        std::printf("the file changed: %zu bytes before, %zu after\n", before.bytes.size(), after.bytes.size());
        return 4;
    }
    if (after.names != before.names) {
        std::printf("something was left beside the file\n");
        return 5;
    }
    return 0;
}

class MetadataWriteTest : public metatest::BerlinTest {};

TEST_F(MetadataWriteTest, WriteReplacesTheFileAndKeepsItsModeAndLinks) {
    const std::string jpeg = image("mode.jpg", 200, 150);
    ASSERT_EQ(g_chmod(jpeg.c_str(), 0640), 0);
    const std::set<std::string> names = orvtest::names_in(dir());

    auto metadata = read(jpeg);
    metadata->set_string("Exif.Image.Artist", "Ada Lovelace");
    metadata->write_to_file(file_of(jpeg));
    EXPECT_EQ(find(exiftool_read(jpeg), "IFD0:Artist")->text(), "Ada Lovelace");
    EXPECT_EQ(mode_of(jpeg), 0640u);
    EXPECT_EQ(orvtest::names_in(dir()), names) << "nothing is left beside the file";

    // Through a link the photo it points at is written, and the link stays.
    const std::string link = dir() + "/link.jpg";
    ASSERT_EQ(symlink(jpeg.c_str(), link.c_str()), 0);
    metadata = read(link);
    metadata->set_string("Exif.Image.Artist", "Grace Hopper");
    metadata->write_to_file(file_of(link));
    EXPECT_TRUE(g_file_test(link.c_str(), G_FILE_TEST_IS_SYMLINK));
    EXPECT_EQ(find(exiftool_read(jpeg), "IFD0:Artist")->text(), "Grace Hopper");
}

// Values that shrink and grow, in JPEG, PNG and TIFF: a TIFF whose tags still
// fit is changed where it lies by the metadata engine, the others are rewritten.
TEST_F(MetadataWriteTest, WrittenValuesReachEveryFormat) {
    for (const char *format : {"jpeg", "png", "tiff"}) {
        const std::string path = image(std::string("values.") + format, 48, 32, format);
        for (const char *artist : {"A rather long name that needs room of its own", "Short", "Shorter still? no"}) {
            auto metadata = read(path);
            metadata->set_string("Exif.Image.Artist", artist);
            metadata->write_to_file(file_of(path));
            EXPECT_EQ(find(exiftool_read(path), "IFD0:Artist")->text(), artist) << format;
            EXPECT_EQ(read(path)->get_string("Exif.Image.Artist"), artist) << format;
        }
    }
}

TEST_F(MetadataWriteTest, FileSizeLimitLeavesTheFileAsItWas) {
    const std::string jpeg = image("limited.jpg", 400, 300);
    const size_t size = orvtest::read_file(jpeg).size();
    const orvtest::ChildResult child =
        orvtest::run_with_file_size_limit(size / 2, [&] { return expect_failed_write(jpeg); });
    EXPECT_EQ(child.status, 0) << child.output;
}

TEST_F(MetadataWriteTest, FullDiskLeavesTheFileAsItWas) {
    const std::string mount_point = dir() + "/small-disk";
    ASSERT_EQ(g_mkdir(mount_point.c_str(), 0700), 0);
    const std::string source = image("full.jpg", 300, 200);
    const std::string contents = orvtest::read_file(source);

    constexpr int CANNOT_MOUNT = 77;
    const orvtest::ChildResult child = orvtest::run_in_child([&] {
        // A mount of the child's own, gone with it.
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=256k") != 0)
            return CANNOT_MOUNT;
        const std::string jpeg = mount_point + "/photo.jpg";
        orvtest::write_file(jpeg, contents);
        // Fill what is left of the disk.
        FILE *filler = std::fopen((mount_point + "/filler").c_str(), "w");
        if (filler == nullptr)
            return 11;
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
        }
        std::fclose(filler);
        const int status = expect_failed_write(jpeg);
        std::fflush(stdout);
        return status;
    });
    if (child.status == CANNOT_MOUNT)
        GTEST_SKIP() << "this machine does not allow mounting a small disk";
    EXPECT_EQ(child.status, 0) << child.output;
}

} // namespace
