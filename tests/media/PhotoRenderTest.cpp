// Rendering: which file is read at which size, the order of the edits, and
// backing files that no longer match their records.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ColorTransformation.h"
#include "EditingTools.h"
#include "PhotoTestSupport.h"
#include "support/TestSupport.h"
#include "util/image.h"

using namespace phototest;

namespace {

Dimensions size_of(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf) {
    return Dimensions::for_pixbuf(pixbuf);
}

// The red and green a pattern pixel has at (x, y) of a stored image.
std::pair<int, int> pattern_at(int x, int y, int width, int height) {
    // Dividing by the last index, not the size, makes the far edges reach exactly 255. The
    // division drops the fraction: in an 800x600 pattern, (100, 200) gives 25500 / 799 = 31 and
    // 51000 / 599 = 85. A side of 1 would divide by zero.
    return {x * 255 / (width - 1), y * 255 / (height - 1)};
}

// Each channel is compared by itself and the tolerance is inclusive. Scaled or JPEG pixels need
// the leeway; an unscaled PNG read can be compared exactly.
bool near(std::pair<int, int> a, std::pair<int, int> b, int tolerance) {
    return std::abs(a.first - b.first) <= tolerance && std::abs(a.second - b.second) <= tolerance;
}

} // namespace

TEST_F(PhotoTest, ABestFitReadsReducedAndTurns) {
    PhotoRow row = add_row(pattern("large.jpg", 4000, 3000, "jpeg"));
    // The turn goes into the table before load(), so the photo has it from the start.
    PhotoTable::get_instance()->set_orientation(row.photo_id, Orientation::RIGHT_TOP);
    auto photo = load(row.photo_id);
    auto reader = RecordingReader::create(row.master.filepath, PhotoFileFormat::JFIF);
    photo->set_mimic_reader(reader);

    auto pixbuf = photo->get_pixbuf(Scaling::for_best_fit(360, false));
    // The size asked of the reader is in stored order: 4000 shrinks to 360, a factor of 0.09, and
    // 3000 to 270. The turn follows the read and swaps the sides.
    EXPECT_EQ(reader->reads, std::vector<std::string>{"360x270"});
    ASSERT_EQ(size_of(pixbuf), Dimensions(270, 360));
    // A quarter turn clockwise: the stored bottom-left corner is shown top left.
    EXPECT_TRUE(near(red_green_at(pixbuf, 0, 0), {0, 255}, 12));
    // The stored top left lands at the top right, and the stored bottom right at the bottom left.
    EXPECT_TRUE(near(red_green_at(pixbuf, 269, 0), {0, 0}, 12));
    EXPECT_TRUE(near(red_green_at(pixbuf, 0, 359), {255, 255}, 12));
    EXPECT_EQ(photo->get_dimensions(), Dimensions(3000, 4000));
}

TEST_F(PhotoTest, ACropTheScalingKeepsIsReadWhole) {
    PhotoRow row = add_row(pattern("a.png", 800, 600));
    auto photo = load(row.photo_id);
    auto reader = RecordingReader::create(row.master.filepath, PhotoFileFormat::PNG);
    photo->set_mimic_reader(reader);
    // Both edges of a Box count as inside: 199 - 100 + 1 = 100 wide and 279 - 200 + 1 = 80 high.
    // That already fits into 360, so a reduced read would lose pixels the result needs.
    photo->set_crop(Box(100, 200, 199, 279));

    auto pixbuf = photo->get_pixbuf(Scaling::for_best_fit(360, false));
    EXPECT_EQ(reader->reads, std::vector<std::string>{"unscaled"});
    ASSERT_EQ(size_of(pixbuf), Dimensions(100, 80));
    EXPECT_EQ(red_green_at(pixbuf, 0, 0), pattern_at(100, 200, 800, 600));
    EXPECT_EQ(red_green_at(pixbuf, 99, 79), pattern_at(199, 279, 800, 600));

    // The crop stays in stored pixels when the photo turns.
    photo->set_orientation(Orientation::RIGHT_TOP);
    pixbuf = photo->get_pixbuf(Scaling::for_best_fit(360, false));
    ASSERT_EQ(size_of(pixbuf), Dimensions(80, 100));
    EXPECT_EQ(red_green_at(pixbuf, 0, 0), pattern_at(100, 279, 800, 600));

    // A crop the scaling shrinks is read reduced, from the uncropped size.
    reader->reads.clear();
    // The turned crop is 80x100 and must halve to fit into 50, so the whole 800x600 is read at
    // half size too. Scaling the crop box can round, hence the leeway of one pixel.
    pixbuf = photo->get_pixbuf(Scaling::for_best_fit(50, false));
    EXPECT_EQ(reader->reads, std::vector<std::string>{"400x300"});
    EXPECT_TRUE(size_of(pixbuf).approx_equals(Dimensions(40, 50), 1)) << size_of(pixbuf).to_string();
}

TEST_F(PhotoTest, AFitLargerThanThePhotoNeverEnlarges) {
    PhotoRow row = add_row(pattern("a.png", 200, 100));
    auto photo = load(row.photo_id);
    auto reader = RecordingReader::create(row.master.filepath, PhotoFileFormat::PNG);
    photo->set_mimic_reader(reader);
    orvtest::LogCapture log;
    // Both ways to render are checked, and each must add its own "unscaled" read to the recorder.
    EXPECT_EQ(size_of(photo->get_pixbuf(Scaling::for_best_fit(500, false))), Dimensions(200, 100));
    EXPECT_EQ(size_of(photo->create_thumbnail(500)), Dimensions(200, 100));
    EXPECT_EQ(reader->reads, (std::vector<std::string>{"unscaled", "unscaled"}));
    EXPECT_TRUE(log.lines().empty()) << log.dump();
}

TEST_F(PhotoTest, LeavingEveryEditOutGivesTheBaselineAsStored) {
    PhotoRow row = add_row_with_editable(image("a.jpg", 64, 48), pattern("a_modified.png", 90, 60));
    auto photo = load(row.photo_id);
    photo->set_crop(Box(5, 5, 24, 24));
    auto bundle = PixelTransformationBundle::create();
    // Starting from the identity leaves the exposure as the one adjustment that can alter a
    // colour.
    bundle->set_to_identity();
    bundle->set(ExposureTransformation::create(0.8f));
    photo->set_color_adjustments(bundle);
    photo->add_redeye_instance(RedeyeInstance{{10, 10}, 5});
    photo->set_orientation(Orientation::LEFT_BOTTOM);

    // The baseline here is the 90x60 editable, not the 64x48 master. An applied crop would give
    // 20x20 and an applied turn 60x90; (10, 10) is the centre of the redeye spot.
    auto stored = photo->get_pixbuf_with_options(Scaling::for_original(), PhotoException::ALL);
    ASSERT_EQ(size_of(stored), Dimensions(90, 60));
    for (auto [x, y] : {std::pair{0, 0}, {10, 10}, {89, 59}, {45, 30}})
        EXPECT_EQ(red_green_at(stored, x, y), pattern_at(x, y, 90, 60)) << x << "," << y;

    // Everything but the orientation: cropped, changed, still lying as stored.
    auto unturned = photo->get_pixbuf_with_options(Scaling::for_original(), PhotoException::ORIENTATION);
    EXPECT_EQ(size_of(unturned), Dimensions(20, 20));
    // Pixel (19, 19) of the crop is stored pixel (5 + 19, 5 + 19) = (24, 24). It must differ from
    // the pattern because the exposure has been applied.
    EXPECT_NE(red_green_at(unturned, 19, 19), pattern_at(24, 24, 90, 60));
    EXPECT_EQ(size_of(photo->get_pixbuf(Scaling::for_original())), Dimensions(20, 20));
}

TEST_F(PhotoTest, RedeyeAtTheEdgesChangesOnlyPixelsInside) {
    PhotoRow row = add_row(image("red.png", 100, 80, "png", 0xff2010));
    auto photo = load(row.photo_id);
    // The disc reaches past the left and the bottom edge.
    photo->add_redeye_instance(RedeyeInstance{{2, 77}, 10});

    auto pixbuf = photo->get_pixbuf(Scaling::for_original());
    ASSERT_EQ(size_of(pixbuf), Dimensions(100, 80));
    // Inside the disc the red becomes the mean of green and blue: (32 + 16) / 2 = 24.
    const int reduced = (0x20 + 0x10) >> 1;
    struct Expect {
        int x, y, red;
    };
    // Distance decides, and the radius itself is inside: (12, 77) and (2, 67) lie 10 from the
    // centre and change, while (13, 77) lies 11 away and (3, 67) just over 10, so they keep their
    // red.
    for (const Expect &e : {Expect{2, 77, reduced},
                            {0, 79, reduced},
                            {12, 77, reduced},
                            {13, 77, 0xff},
                            {2, 67, reduced},
                            {3, 67, 0xff},
                            {50, 40, 0xff}})
        EXPECT_EQ(red_green_at(pixbuf, e.x, e.y).first, e.red) << e.x << "," << e.y;

    // Read reduced, the spot is carried to the smaller image.
    auto small = photo->get_pixbuf(Scaling::for_best_fit(50, false));
    // At half size the centre falls near (1, 38) and the radius becomes about 5, so (25, 20) is
    // far outside.
    ASSERT_EQ(size_of(small), Dimensions(50, 40));
    EXPECT_EQ(red_green_at(small, 1, 38).first, reduced);
    EXPECT_EQ(red_green_at(small, 25, 20).first, 0xff);
}

TEST_F(PhotoTest, ShownPointsMapToStoredPixels) {
    PhotoRow row = add_row(image("a.jpg", 600, 400));
    auto photo = load(row.photo_id);
    photo->set_crop(Box(100, 50, 499, 349));
    EXPECT_EQ(photo->unscaled_to_raw_point(GdkPoint{0, 0}).x, 100);
    EXPECT_EQ(photo->unscaled_to_raw_point(GdkPoint{0, 0}).y, 50);

    // Turned a quarter clockwise, the shown top left is the crop's stored bottom left.
    photo->set_orientation(Orientation::RIGHT_TOP);
    const GdkPoint corner = photo->unscaled_to_raw_point(GdkPoint{0, 0});
    EXPECT_EQ(corner.x, 100);
    EXPECT_EQ(corner.y, 349);
    // After the turn, shown y runs along stored x and shown x runs up stored y. So x is 100 + 20 =
    // 120, shown x 10 and 40 become stored y 339 and 309, and width and height change places.
    const GdkRectangle rect = photo->unscaled_to_raw_rect(GdkRectangle{10, 20, 30, 40});
    EXPECT_TRUE(rectangles_equal(rect, GdkRectangle{120, 309, 40, 30})) << rectangle_to_string(rect);
}

// A file rewritten on disk before its reimport no longer has the size its record
// and its crop were made for.
TEST_F(PhotoTest, ACroppedPhotoWhoseMasterBecameSmallerStillRenders) {
    PhotoRow row = add_row(pattern("a.png", 400, 300));
    auto photo = load(row.photo_id);
    // The spot lies inside the recorded 400x300 but wholly outside the file as it will be, so
    // applying it must cope with having no pixels to change.
    photo->add_redeye_instance(RedeyeInstance{{390, 290}, 6});
    // Writing the same name again replaces the file under the loaded photo, whose record still
    // says 400x300.
    pattern("a.png", 300, 200);

    struct Case {
        Box crop;
        Dimensions expected;
    };
    // The first crop is cut to what the file still has: columns 200 to 299 and rows 150 to 199, so
    // 100x50. The second starts at (320, 250), beyond the last pixel (299, 199), so the whole
    // image is given instead.
    for (const Case &c :
         {Case{Box(200, 150, 379, 279), Dimensions(100, 50)}, Case{Box(320, 250, 379, 279), Dimensions(300, 200)}}) {
        SCOPED_TRACE(c.crop.to_string());
        photo->set_crop(c.crop);
        orvtest::LogCapture log;
        auto pixbuf = photo->get_pixbuf(Scaling::for_original());
        EXPECT_EQ(size_of(pixbuf), c.expected);
        EXPECT_TRUE(log.contains("decoded at 300x200, not the expected 400x300", G_LOG_LEVEL_WARNING)) << log.dump();
        // The reduced path has to survive the mismatch as well.
        EXPECT_TRUE(photo->get_pixbuf(Scaling::for_best_fit(100, false)));
    }
}

TEST_F(PhotoTest, AReducedMasterReadKeepsTheMastersProportions) {
    PhotoRow row = add_row_with_editable(pattern("a.png", 800, 600), pattern("a_modified.png", 300, 300));
    auto photo = load(row.photo_id);
    photo->set_orientation(Orientation::RIGHT_TOP);
    EXPECT_EQ(photo->get_raw_dimensions(), Dimensions(300, 300));

    auto master = photo->get_master_pixbuf(Scaling::for_best_fit(200, false));
    // The master's 4:3 shape gives 200x150; scaling from the editable's square size would give
    // 200x200, and applying the turn 150x200.
    ASSERT_EQ(size_of(master), Dimensions(200, 150));
    EXPECT_TRUE(near(red_green_at(master, 199, 149), {255, 255}, 4));
    // In stored order, whatever the photo's orientation and edits.
    auto unturned = photo->get_master_pixbuf(Scaling::for_original(), false);
    ASSERT_EQ(size_of(unturned), Dimensions(800, 600));
    EXPECT_EQ(red_green_at(unturned, 799, 0), pattern_at(799, 0, 800, 600));
}
