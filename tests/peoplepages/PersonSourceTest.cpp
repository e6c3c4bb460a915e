// The person thumbnails: source ids, the crop around the key face checked on its
// pixels, both sizes stored and found again, and the placeholder with and
// without the theme's icon.
#include <gtest/gtest.h>

#include "PeoplePagesTestSupport.h"
#include "people/PersonSource.h"

#include <gtkmm/icontheme.h>

using namespace peoplepagestest;

namespace {

std::shared_ptr<FaceDetectionRow> face_row(int64_t id, double x, double y, double w, double h) {
    auto row = FaceDetectionRow::create();
    row->id = id;
    row->x = x;
    row->y = y;
    row->w = w;
    row->h = h;
    return row;
}

TEST(PersonSourceIdTest, NamesPersonAndKeyFace) {
    EXPECT_EQ(PeoplePersonSource::create(12, face_row(345, 0, 0, 0, 0))->get_source_id(), "person-12-face-345");
    EXPECT_EQ(PeoplePersonSource::create(12, nullptr)->get_source_id(), "person-12-face--1");
    auto source = PeoplePersonSource::create(12, nullptr);
    EXPECT_EQ(source->get_typename(), "person");
    EXPECT_EQ(source->get_instance_id(), 12);
    EXPECT_EQ(source->to_string(), "person-12-face--1");
    EXPECT_EQ(source->get_preferred_thumbnail_format(), PhotoFileFormat::JFIF);
}

TEST(PersonSourceCropTest, SquareAroundTheFace) {
    struct Case {
        const char *what;
        double x, y, w, h;
        GdkRectangle expected;
    };
    const Case cases[] = {
        // 1.7 x 96 = 163.2; centred on (396, 240).
        {"box of 0.1 x 0.2", 0.5, 0.4, 0.1, 0.2, {314, 158, 163, 163}},
        {"box at the left edge", 0.0, 0.4, 0.1, 0.2, {0, 158, 163, 163}},
        {"box larger than the preview", -0.5, -0.5, 2.0, 2.0, {120, 0, 480, 480}},
        {"box past the bottom right", 0.8, 0.8, 0.5, 0.5, {240, 0, 480, 480}},
        {"empty box", 0.5, 0.5, 0.0, 0.0, {359, 239, 1, 1}},
    };
    for (const Case &c : cases) {
        const GdkRectangle got = PeoplePersonSource::crop_square(720, 480, *face_row(1, c.x, c.y, c.w, c.h));
        EXPECT_EQ(got.x, c.expected.x) << c.what;
        EXPECT_EQ(got.y, c.expected.y) << c.what;
        EXPECT_EQ(got.width, c.expected.width) << c.what;
        EXPECT_EQ(got.height, c.expected.height) << c.what;
    }
}

TEST(PersonSourceCoverTest, ChoosesTheKeyFace) {
    auto a = face_row(3, 0, 0, 0, 0);
    auto b = face_row(5, 0, 0, 0, 0);
    auto c = face_row(7, 0, 0, 0, 0);
    a->confidence = 0.8;
    b->confidence = 0.9;
    c->confidence = 0.9;
    const FaceDetectionRows faces{a, b, c};
    EXPECT_EQ(PeoplePersonSource::choose_cover(-1, {}), nullptr);
    EXPECT_EQ(PeoplePersonSource::choose_cover(3, faces), a) << "the cover among the faces";
    EXPECT_EQ(PeoplePersonSource::choose_cover(99, faces), b) << "a cover not among them: the most confident";
    EXPECT_EQ(PeoplePersonSource::choose_cover(-1, faces), b) << "a tie: the earlier face";
}

class PersonSourceTest : public PeoplePagesTest {};

TEST_F(PersonSourceTest, CropIsTheFaceOnThePixelsAndIsStored) {
    // The face square is red on grey; the crop is 1.7 times its larger side.
    const PhotoRow photo = face_photo({{0.45, 0.4, 0.1, 0.2}});
    const std::vector<int64_t> faces = detect(photo, {{0.45, 0.4, 0.1, 0.2}});
    with_people_window([&](LibraryWindow &) {
        auto face = FaceDetectionTable::get_instance()->get(faces.at(0));
        auto source = PeoplePersonSource::create(7, face);
        Glib::RefPtr<Gdk::Pixbuf> big = source->get_thumbnail(200);
        ASSERT_TRUE(big);
        EXPECT_EQ(big->get_width(), 360);
        EXPECT_EQ(big->get_height(), 360);
        // The face is 96 x 192 of 326 at the large size: the middle is red, the
        // left and right bands and the corners grey.
        EXPECT_TRUE(near(rgb_at(big, 180, 180), 0xff0000)) << std::hex << rgb_at(big, 180, 180);
        EXPECT_TRUE(near(rgb_at(big, 10, 180), 0x808080)) << std::hex << rgb_at(big, 10, 180);
        EXPECT_TRUE(near(rgb_at(big, 350, 180), 0x808080)) << std::hex << rgb_at(big, 350, 180);
        EXPECT_TRUE(near(rgb_at(big, 180, 5), 0x808080)) << std::hex << rgb_at(big, 180, 5);

        Glib::RefPtr<Gdk::Pixbuf> small = source->get_thumbnail(128);
        ASSERT_TRUE(small);
        EXPECT_EQ(small->get_width(), 128);
        EXPECT_TRUE(near(rgb_at(small, 64, 64), 0xff0000));

        // Both sizes are files under the source id, which a new source finds
        // without the photo.
        for (ThumbnailCacheSize size : {ThumbnailCacheSize::BIG, ThumbnailCacheSize::MEDIUM})
            EXPECT_TRUE(Glib::file_test(ThumbnailCache::get_path(*source, size), Glib::FILE_TEST_EXISTS));
        ThumbnailCache::clear_memory();
        auto again = PeoplePersonSource::create(7, face);
        Glib::RefPtr<Gdk::Pixbuf> stored = ThumbnailCache::fetch(*again, 360);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(near(rgb_at(stored, 180, 180), 0xff0000));
        // Another key face is another file.
        auto other = PeoplePersonSource::create(7, face_row(faces.at(0) + 100, 0, 0, 0, 0));
        EXPECT_THROW(ThumbnailCache::fetch(*other, 360), Glib::Error);
    });
}

TEST_F(PersonSourceTest, PlaceholderWithoutFaceOrPhoto) {
    with_people_window([&](LibraryWindow &) {
        for (auto face : {std::shared_ptr<FaceDetectionRow>(), face_row(1, 0.1, 0.1, 0.1, 0.1)}) {
            // No key face, or a face whose photo is not in the library.
            if (face)
                face->photo_id = 4242;
            auto source = PeoplePersonSource::create(3, face);
            Glib::RefPtr<Gdk::Pixbuf> placeholder = source->get_thumbnail(200);
            ASSERT_TRUE(placeholder);
            EXPECT_EQ(placeholder->get_width(), 200);
            EXPECT_EQ(placeholder->get_height(), 200);
            EXPECT_EQ(rgb_at(placeholder, 0, 0), 0x404040u);
            // Never stored.
            EXPECT_FALSE(
                Glib::file_test(ThumbnailCache::get_path(*source, ThumbnailCacheSize::BIG), Glib::FILE_TEST_EXISTS));
        }
    });
}

// The bounding box of the pixels that are not the placeholder's grey.
GdkRectangle non_grey_box(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf) {
    int left = pixbuf->get_width(), top = pixbuf->get_height(), right = -1, bottom = -1;
    for (int y = 0; y < pixbuf->get_height(); y++)
        for (int x = 0; x < pixbuf->get_width(); x++) {
            const guint8 *p = pixbuf->get_pixels() + y * pixbuf->get_rowstride() + x * pixbuf->get_n_channels();
            if (rgb_at(pixbuf, x, y) != 0x404040u || p[3] != 255) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
        }
    if (right < 0)
        return GdkRectangle{0, 0, 0, 0};
    return GdkRectangle{left, top, right - left + 1, bottom - top + 1};
}

TEST_F(PersonSourceTest, PlaceholderCarriesTheIconInTheMiddle) {
    with_people_window([&](LibraryWindow &) {
        Glib::RefPtr<Gdk::Pixbuf> placeholder = PeoplePersonSource::create_placeholder(200);
        ASSERT_TRUE(placeholder);
        EXPECT_TRUE(placeholder->get_has_alpha());
        const GdkRectangle icon = non_grey_box(placeholder);
        // The icon is 120 pixels at (40, 40): what it draws lies inside.
        ASSERT_GT(icon.width, 0) << "no icon drawn";
        EXPECT_GE(icon.x, 40);
        EXPECT_GE(icon.y, 40);
        EXPECT_LE(icon.x + icon.width, 160);
        EXPECT_LE(icon.y + icon.height, 160);
        EXPECT_GT(icon.width, 60);
    });
}

class PersonSourceWithoutIconTest : public PeoplePagesTest {
protected:
    const char *icon_theme() const override { return "hicolor"; }
};

TEST_F(PersonSourceWithoutIconTest, PlaceholderIsPlainGrey) {
    with_people_window([&](LibraryWindow &) {
        // The installed themes all fall back on one that has the icon: the theme
        // is searched for in a folder of its own, whose hicolor has no icons.
        const std::string icons = orvtest::make_temp_dir("icons");
        g_mkdir_with_parents((icons + "/hicolor").c_str(), 0700);
        std::ofstream(icons + "/hicolor/index.theme") << "[Icon Theme]\nName=hicolor\nDirectories=\n";
        Gtk::IconTheme::get_default()->set_search_path(std::vector<Glib::ustring>{icons});
        Glib::RefPtr<Gdk::Pixbuf> placeholder = PeoplePersonSource::create_placeholder(200);
        ASSERT_TRUE(placeholder);
        EXPECT_EQ(non_grey_box(placeholder).width, 0);
    });
}

} // namespace
