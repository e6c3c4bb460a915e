// Exporting photos: a plain copy, a full-size copy with fresh metadata, or a
// rendering with every edit; the names proposed; and a destination that is
// replaced only by a complete file, with the mode a plain write would give it.
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "Exporter.h"
#include "Orientation.h"
#include "PhotoTestSupport.h"
#include "photos/PhotoFileAdapter.h"
#include "support/MetadataTestSupport.h"
#include "support/TestSupport.h"

using namespace phototest;

namespace {

// Exports photos into the fixture's directory and judges the results by reading them back: whole
// bytes, stored pixels, or metadata through exiftool. Comparing pixels with a JPEG master
// separates a copy, which keeps them, from a fresh encoding, which does not. Exports that need a
// file size limit or another umask run in a child process, which reports by its exit status and
// printed output while the parent inspects the files. Directory listings then show whether a
// temporary file was left behind.
Glib::RefPtr<Gio::File> file_at(const std::string &path) {
    return Gio::File::create_for_path(path);
}

// The stored pixels of an image file, not turned by any orientation tag.
std::string pixels_of(const std::string &path) {
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = Gdk::Pixbuf::create_from_file(path);
    std::string bytes;
    for (int y = 0; y < pixbuf->get_height(); y++) {
        // A pixbuf row can be padded, so rows start at multiples of the rowstride and only the
        // used bytes are copied. With 3 channels and 75 pixels a row holds 225 bytes but may
        // occupy 228; the padding has no defined content and could make equal images compare
        // unequal.
        const guint8 *row = pixbuf->get_pixels() + y * pixbuf->get_rowstride();
        bytes.append(reinterpret_cast<const char *>(row), pixbuf->get_width() * pixbuf->get_n_channels());
    }
    return bytes;
}

// Gives no value both for an absent tag and for one that is not numeric, so a comparison with a
// number fails in either case.
std::optional<double> number(const std::string &path, const std::string &key) {
    std::optional<metatest::ExifToolValue> value = metatest::find(metatest::exiftool_read(path), key);
    if (!value || !value->is_number)
        return std::nullopt;
    return value->number;
}

bool has_tag(const std::string &path, const std::string &key) {
    return metatest::find(metatest::exiftool_read(path), key).has_value();
}

// The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky. A
// file that stat cannot reach gives 0, which matches none of the modes expected below.
mode_t mode_of(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

class ExportTest : public PhotoTest {
protected:
    // A JPEG with Exif and an embedded Exif thumbnail.
    std::string jpeg_with_thumbnail(const std::string &name, int width, int height) {
        const std::string master = pattern(name, width, height, "jpeg");
        const std::string thumbnail = image("thumbnail-source.jpg", 32, 24);
        // The <= form makes exiftool take the tag's value from the named file. The Make tag is a
        // marker to look for in the copies. EXPECT is used because ASSERT returns without a value,
        // which a function returning a string does not allow.
        EXPECT_TRUE(metatest::exiftool_write(master, {"-ThumbnailImage<=" + thumbnail, "-IFD0:Make=Test"}));
        g_remove(thumbnail.c_str());
        return master;
    }
};

} // namespace

TEST_F(ExportTest, ATurnedJpegKeepsItsPixelsAndGainsTheOrientation) {
    const std::string master = jpeg_with_thumbnail("IMG_0001.jpg", 320, 240);
    ASSERT_TRUE(has_tag(master, "IFD1:ThumbnailImage"));
    auto photo = add_photo(master);
    photo->rotate(Rotation::CLOCKWISE);

    const std::string copy = path("copy.jpg");
    photo->export_to_file(file_at(copy), Scaling::for_original(), JpegQuality::HIGH, PhotoFileFormat::JFIF);
    // The rotation goes into the tag alone: the 320x240 pixels are stored as before, with no
    // second lossy encoding.
    EXPECT_EQ(pixels_of(copy), pixels_of(master));
    EXPECT_EQ(number(copy, "IFD0:Orientation"), 6.0);
    EXPECT_FALSE(has_tag(copy, "IFD1:ThumbnailImage"));
    EXPECT_EQ(metatest::find(metatest::exiftool_read(copy), "IFD0:Software")->text(), "Orvantello 0.1.0");
    EXPECT_EQ(metatest::find(metatest::exiftool_read(copy), "IFD0:Make")->text(), "Test");

    // Scaled, the pixels are turned and the tag says so.
    const std::string small = path("small.jpg");
    photo->export_to_file(file_at(small), Scaling::for_best_fit(100, false), JpegQuality::HIGH, PhotoFileFormat::JFIF);
    Glib::RefPtr<Gdk::Pixbuf> rendered = Gdk::Pixbuf::create_from_file(small);
    // Turned, 320x240 becomes 240x320; fitting the longer side into 100 scales by 100/320, so 240
    // becomes 75.
    EXPECT_EQ(Dimensions::for_pixbuf(rendered), Dimensions(75, 100));
    // A 6 kept here would make viewers turn the already turned pixels once more.
    EXPECT_EQ(number(small, "IFD0:Orientation"), 1.0);
    EXPECT_EQ(number(small, "ExifIFD:ExifImageWidth"), 75.0);
    EXPECT_EQ(number(small, "ExifIFD:ExifImageHeight"), 100.0);
    EXPECT_FALSE(has_tag(small, "IFD1:ThumbnailImage"));
    // The stored top-left corner (no red, no green) is now at the top right.
    const auto [red, green] = red_green_at(rendered, rendered->get_width() - 3, 2);
    EXPECT_LT(red, 48);
    EXPECT_LT(green, 48);

    // Nothing is left beside the files.
    EXPECT_EQ(orvtest::names_in(path("")), (std::set<std::string>{"IMG_0001.jpg", "copy.jpg", "small.jpg"}));
}

// One photo, plain, gathers changes from step to step: first none, then a title, then a rotation,
// then a crop. The order matters, since the road an export takes depends on what has been set by
// then.
TEST_F(ExportTest, EachFormatTakesItsRoad) {
    // An untouched JPEG is copied as it is.
    const std::string jpeg = jpeg_with_thumbnail("plain.jpg", 64, 48);
    auto plain = add_photo(jpeg);
    // An unaltered photo at original size in its own format needs no export; the next two lines
    // change the scaling alone and the format alone, and either is enough to require one.
    EXPECT_FALSE(plain->is_export_required(Scaling::for_original(), PhotoFileFormat::JFIF));
    EXPECT_TRUE(plain->is_export_required(Scaling::for_best_fit(10, false), PhotoFileFormat::JFIF));
    EXPECT_TRUE(plain->is_export_required(Scaling::for_original(), PhotoFileFormat::PNG));
    plain->export_to_file(file_at(path("plain-copy.jpg")), Scaling::for_original(), JpegQuality::HIGH,
                          PhotoFileFormat::JFIF);
    EXPECT_EQ(orvtest::read_file(path("plain-copy.jpg")), orvtest::read_file(jpeg));

    // A title is an alteration that only a rendering carries.
    plain->set_title("Harbour");
    plain->export_to_file(file_at(path("titled.jpg")), Scaling::for_original(), JpegQuality::HIGH,
                          PhotoFileFormat::JFIF);
    EXPECT_EQ(metatest::find(metatest::exiftool_read(path("titled.jpg")), "XMP-dc:Title")->text(), "Harbour");
    EXPECT_NE(pixels_of(path("titled.jpg")), pixels_of(jpeg));

    // A full-size copy takes the extension of the copied file's format.
    plain->rotate(Rotation::UPSIDE_DOWN);
    // The title is still set, yet with the rotation the photo is now copied at full size: the
    // checks below find the title and the orientation in the metadata and the master's pixels
    // unchanged.
    plain->export_to_file(file_at(path("named.tif")), Scaling::for_original(), JpegQuality::HIGH,
                          PhotoFileFormat::JFIF);
    // The requested name is not used as it stands: named.tif comes out as named.jpg, so a caller
    // cannot count on finding the file it named.
    EXPECT_FALSE(g_file_test(path("named.tif").c_str(), G_FILE_TEST_EXISTS));
    ASSERT_NE(plain->get_orientation(), Orientation::TOP_LEFT);
    EXPECT_EQ(number(path("named.jpg"), "IFD0:Orientation"), static_cast<double>(plain->get_orientation()));
    EXPECT_EQ(metatest::find(metatest::exiftool_read(path("named.jpg")), "XMP-dc:Title")->text(), "Harbour");
    EXPECT_EQ(pixels_of(path("named.jpg")), pixels_of(jpeg));

    // A PNG is rendered and encoded again, also when nothing changed.
    const std::string png = pattern("a.png", 40, 30, "png");
    auto unaltered = add_photo(png);
    unaltered->export_to_file(file_at(path("a-copy.png")), Scaling::for_original(), JpegQuality::HIGH,
                              PhotoFileFormat::PNG);
    EXPECT_NE(orvtest::read_file(path("a-copy.png")), orvtest::read_file(png));
    EXPECT_EQ(orvtest::read_file(path("a-copy.png")).substr(1, 3), "PNG");
    EXPECT_EQ(pixels_of(path("a-copy.png")), pixels_of(png));

    // GIF cannot be written: JPEG data under the name given.
    unaltered->export_to_file(file_at(path("out.gif")), Scaling::for_original(), JpegQuality::HIGH,
                              PhotoFileFormat::GIF);
    EXPECT_EQ(orvtest::read_file(path("out.gif")).substr(0, 2), "\xff\xd8");

    // The master exactly as stored, edits and title left out.
    plain->set_crop(Box(0, 0, 9, 9));
    // The last argument outranks the rest: the fit to 10 pixels, the low quality, the PNG format,
    // the crop, the rotation and the title have no effect, and the bytes equal the master's.
    plain->export_to_file(file_at(path("direct.jpg")), Scaling::for_best_fit(10, false), JpegQuality::LOW,
                          PhotoFileFormat::PNG, true);
    EXPECT_EQ(orvtest::read_file(path("direct.jpg")), orvtest::read_file(jpeg));
}

TEST_F(ExportTest, ProposedNamesFollowTheFormat) {
    auto jpeg = add_photo(image("IMG_0002.jpeg", 20, 20));
    auto anim = add_photo(gif("anim.gif", 20, 20));
    auto scan = add_photo(image("scan", 20, 20));

    struct Case {
        std::shared_ptr<TestPhoto> photo;
        ExportFormatParameters params;
        std::string expected;
    };
    // An extension that already suits the format is kept, so .jpeg does not become .jpg; another
    // is replaced, and a name with none gets one appended. Unmodified parameters leave the name
    // alone, even without an extension.
    const Case cases[] = {
        {jpeg, ExportFormatParameters::current(), "IMG_0002.jpeg"},
        {jpeg, ExportFormatParameters::for_format(PhotoFileFormat::PNG), "IMG_0002.png"},
        {jpeg, ExportFormatParameters::unmodified(), "IMG_0002.jpeg"},
        {scan, ExportFormatParameters::current(), "scan.jpg"},
        {scan, ExportFormatParameters::unmodified(), "scan"},
        // GIF cannot be written: the system's default format instead.
        {anim, ExportFormatParameters::current(), "anim.jpg"},
        {anim, ExportFormatParameters::unmodified(), "anim.gif"},
        {anim, ExportFormatParameters::for_format(PhotoFileFormat::BMP), "anim.bmp"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.photo->get_export_basename_for_parameters(c.params), c.expected) << c.expected;
    EXPECT_EQ(jpeg->get_export_basename(PhotoFileFormat::TIFF), "IMG_0002.tif");
    EXPECT_EQ(jpeg->get_export_basename(), "IMG_0002.jpeg");
    EXPECT_EQ(anim->get_file_format(), PhotoFileFormat::GIF);

    // The threadsafe style starts the test binary anew for the death check instead of only
    // forking, which is sounder once threads may be running. The child then runs this test from
    // its start up to the dying statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(jpeg->get_export_basename_for_parameters(ExportFormatParameters::last()),
                 "get_export_basename_for_parameters: unsupported export format mode");
}

TEST_F(ExportTest, ACutOffExportLeavesTheOldDestination) {
    auto photo = add_photo(pattern("big.png", 400, 300, "png"));
    const std::string dest = path("dest.png");
    orvtest::write_file(dest, "the old export");
    const std::set<std::string> names = orvtest::names_in(path(""));

    for (const Scaling &scaling : {Scaling::for_original(), Scaling::for_best_fit(300, false)}) {
        // The limit would hit the test's own files too, so the export runs in a child. Status 0
        // means it threw Glib::Error as it should, 11 that it finished in spite of the 512 bytes.
        const orvtest::ChildResult child = orvtest::run_with_file_size_limit(512, [&] {
            try {
                photo->export_to_file(file_at(dest), scaling, JpegQuality::HIGH, PhotoFileFormat::PNG);
            } catch (const Glib::Error &err) {
                std::printf("%s\n", err.what().c_str());
                return 0;
            }
            return 11;
        });
        EXPECT_EQ(child.status, 0) << child.output;
        EXPECT_EQ(orvtest::read_file(dest), "the old export");
        EXPECT_EQ(orvtest::names_in(path("")), names);
    }

    // The same for a copy of the master.
    auto jpeg = add_photo(pattern("big.jpg", 400, 300, "jpeg"));
    const orvtest::ChildResult child = orvtest::run_with_file_size_limit(512, [&] {
        try {
            jpeg->export_to_file(file_at(dest), Scaling::for_original(), JpegQuality::HIGH, PhotoFileFormat::JFIF,
                                 true);
        } catch (const Glib::Error &) {
            return 0;
        }
        return 11;
    });
    EXPECT_EQ(child.status, 0) << child.output;
    EXPECT_EQ(orvtest::read_file(dest), "the old export");
    std::set<std::string> with_jpeg = names;
    with_jpeg.insert("big.jpg");
    EXPECT_EQ(orvtest::names_in(path("")), with_jpeg);
}

TEST_F(ExportTest, ExportedFilesGetTheModeOfAPlainWrite) {
    const std::string master = jpeg_with_thumbnail("m.jpg", 64, 48);
    // Under umask 022 a new file gets 0644, so 0640 on a copy must come from the master. Under 027
    // both ways give 0640, so the 022 round is the one that tells them apart.
    ASSERT_EQ(g_chmod(master.c_str(), 0640), 0);
    auto photo = add_photo(master);

    for (mode_t mask : {mode_t(022), mode_t(027)}) {
        const std::string dir = orvtest::make_temp_dir("modes");
        const std::string existing = dir + "/existing.jpg";
        orvtest::write_file(existing, "old");
        // 0604 fits neither mask, since 0666 gives 0644 under 022 and 0640 under 027; finding it
        // afterwards shows that the replaced file's own mode was carried over.
        ASSERT_EQ(g_chmod(existing.c_str(), 0604), 0);

        // The umask belongs to the whole process, so it is set in a child and later tests keep
        // theirs.
        const orvtest::ChildResult child = orvtest::run_in_child([&] {
            umask(mask);
            try {
                const Scaling small = Scaling::for_best_fit(20, false);
                photo->export_to_file(file_at(existing), small, JpegQuality::HIGH, PhotoFileFormat::JFIF);
                photo->export_to_file(file_at(dir + "/new.jpg"), small, JpegQuality::HIGH, PhotoFileFormat::JFIF);
                photo->export_to_file(file_at(dir + "/direct.jpg"), small, JpegQuality::HIGH, PhotoFileFormat::JFIF,
                                      true);
                photo->export_to_file(file_at(dir + "/fullsize.jpg"), Scaling::for_original(), JpegQuality::HIGH,
                                      PhotoFileFormat::JFIF);
            } catch (const Glib::Error &err) {
                std::printf("%s\n", err.what().c_str());
                return 1;
            }
            return 0;
        });
        ASSERT_EQ(child.status, 0) << child.output;
        EXPECT_EQ(mode_of(existing), 0604u) << mask;
        EXPECT_EQ(mode_of(dir + "/new.jpg"), 0666u & ~mask) << mask;
        EXPECT_EQ(mode_of(dir + "/direct.jpg"), 0640u) << mask;
        EXPECT_EQ(mode_of(dir + "/fullsize.jpg"), 0640u) << mask;
        EXPECT_EQ(orvtest::read_file(dir + "/existing.jpg").substr(0, 2), "\xff\xd8");
        EXPECT_EQ(orvtest::names_in(dir),
                  (std::set<std::string>{"existing.jpg", "new.jpg", "direct.jpg", "fullsize.jpg"}));
    }
}
