// Stored edits: their catalogue form (checked again in a reopened catalogue),
// the change words, snapshots and reverting, and the enhancement of a graded
// photo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ColorTransformation.h"
#include "EditingTools.h"
#include "PhotoTestSupport.h"
#include "support/TestSupport.h"

using namespace phototest;

namespace {

std::shared_ptr<PixelTransformationBundle> exposure(float amount) {
    auto bundle = PixelTransformationBundle::create();
    bundle->set_to_identity();
    bundle->set(ExposureTransformation::create(amount));
    return bundle;
}

// The stored text; group and key order are not fixed, so tests look for pairs.
std::string stored_edits() {
    return dbtest::query("SELECT transformations FROM PhotoTable");
}

} // namespace

TEST_F(PhotoTest, ACropUnderRightTopIsStoredRaw) {
    PhotoRow row = add_row(image("a.jpg", 400, 300));
    PhotoTable::get_instance()->set_orientation(row.photo_id, Orientation::RIGHT_TOP);
    auto photo = load(row.photo_id);
    EXPECT_EQ(photo->get_original_dimensions(), Dimensions(300, 400));

    photo->set_crop(Box(10, 20, 109, 219));
    EXPECT_EQ(announced(), (std::vector<Words>{{"image:crop"}}));
    // Turned back into the stored pixels: the shown x runs down the raw rows.
    for (const char *pair : {"left=20", "top=190", "right=219", "bottom=289"})
        EXPECT_NE(stored_edits().find(pair), std::string::npos) << pair << " in " << stored_edits();

    for (auto current : {photo, reopen(row.photo_id)}) {
        Box crop;
        ASSERT_TRUE(current->get_crop(crop));
        EXPECT_EQ(crop, Box(10, 20, 109, 219));
        EXPECT_EQ(current->get_dimensions(), Dimensions(100, 200));
        EXPECT_TRUE(current->has_crop());
    }
}

TEST_F(PhotoTest, RedeyeSpotsAreAppendedUnderNumberedKeys) {
    PhotoRow row = add_row(image("a.jpg", 200, 100));
    auto photo = load(row.photo_id);
    photo->add_redeye_instance(RedeyeInstance{{20, 30}, 5});
    photo->add_redeye_instance(RedeyeInstance{{150, 60}, 8});
    EXPECT_EQ(announced(), (std::vector<Words>{{"image:redeye"}, {"image:redeye"}}));

    photo = reopen(row.photo_id);
    EXPECT_TRUE(photo->has_redeye_transformations());
    for (const char *pair : {"num_points=2", "center0=(20, 30)", "radius0=5", "center1=(150, 60)", "radius1=8"})
        EXPECT_NE(stored_edits().find(pair), std::string::npos) << pair << " in " << stored_edits();

    // Spots are given as the photo is shown: cropped and turned.
    photo->set_crop(Box(100, 50, 199, 99));
    photo->set_orientation(Orientation::BOTTOM_RIGHT);
    photo->add_redeye_instance(RedeyeInstance{{10, 10}, 4});
    EXPECT_NE(stored_edits().find("center2=(189, 89)"), std::string::npos) << stored_edits();
}

TEST_F(PhotoTest, IdentityAdjustmentsDropTheGroup) {
    PhotoRow row = add_row(image("a.jpg", 64, 48));
    auto photo = load(row.photo_id);
    // A photo that never had adjustments reports the removal too.
    photo->set_color_adjustments(exposure(0.0f));
    EXPECT_EQ(announced(), (std::vector<Words>{{"image:color-adjustments"}}));
    EXPECT_FALSE(photo->has_transformations());
    EXPECT_TRUE(photo->get_color_adjustment(PixelTransformationType::EXPOSURE)->is_identity());

    clear_announced();
    photo->set_color_adjustments(exposure(0.5f));
    EXPECT_EQ(announced(), (std::vector<Words>{{"image:color-adjustments"}}));
    photo = reopen(row.photo_id);
    ASSERT_TRUE(photo->has_color_adjustments());
    auto stored = std::dynamic_pointer_cast<ExposureTransformation>(
        photo->get_color_adjustment(PixelTransformationType::EXPOSURE));
    ASSERT_NE(stored, nullptr);
    EXPECT_FLOAT_EQ(stored->get_parameter(), 0.5f);
    // A later change goes into the transformer already built.
    photo->get_pixel_transformer();
    photo->set_color_adjustments(exposure(0.25f));
    EXPECT_FLOAT_EQ(std::dynamic_pointer_cast<ExposureTransformation>(
                        photo->get_color_adjustment(PixelTransformationType::EXPOSURE))
                        ->get_parameter(),
                    0.25f);

    photo->set_color_adjustments(exposure(0.0f));
    EXPECT_FALSE(photo->has_transformations());
    EXPECT_EQ(stored_edits(), "");
    EXPECT_FALSE(reopen(row.photo_id)->has_color_adjustments());
}

TEST_F(PhotoTest, ASnapshotRestoresTheEditsAndBreaksOnce) {
    PhotoRow row = add_row(image("a.jpg", 200, 100));
    auto photo = load(row.photo_id);
    photo->set_crop(Box(10, 10, 59, 59));
    photo->set_color_adjustments(exposure(0.5f));
    auto state = photo->save_transformation_state();

    photo->rotate(Rotation::CLOCKWISE);
    photo->remove_all_transformations();
    EXPECT_FALSE(photo->has_transformations());

    clear_announced();
    for (int round = 0; round < 2; round++) {
        ASSERT_TRUE(photo->load_transformation_state(state));
        EXPECT_EQ(photo->get_orientation(), Orientation::TOP_LEFT);
        Box crop;
        EXPECT_TRUE(photo->get_crop(crop));
        EXPECT_EQ(crop, Box(10, 10, 59, 59));
        EXPECT_TRUE(photo->has_color_adjustments());
    }
    EXPECT_EQ(announced(), (std::vector<Words>{{"image:transformation-state"}, {"image:transformation-state"}}));

    int broken = 0;
    state->signal_broken().connect([&] { broken++; });
    EXPECT_FALSE(state->is_broken());
    photo->notify_baseline_replaced();
    photo->notify_baseline_replaced();
    EXPECT_EQ(broken, 1);
    EXPECT_TRUE(state->is_broken());

    auto again = reopen(row.photo_id);
    Box crop;
    EXPECT_TRUE(again->get_crop(crop));
    EXPECT_EQ(crop, Box(10, 10, 59, 59));
    EXPECT_TRUE(again->has_color_adjustments());
    EXPECT_EQ(again->get_orientation(), Orientation::TOP_LEFT);
}

TEST_F(PhotoTest, RevertRestoresTheOriginalOrientation) {
    PhotoRow row = add_row(image("a.jpg", 64, 48));
    PhotoTable::get_instance()->set_orientation(row.photo_id, Orientation::RIGHT_TOP);
    auto photo = load(row.photo_id);
    EXPECT_TRUE(photo->has_transformations());
    EXPECT_TRUE(photo->only_metadata_changed());
    EXPECT_TRUE(photo->has_alterations());

    photo->remove_all_transformations();
    EXPECT_EQ(announced(), (std::vector<Words>{{"image:revert"}}));
    EXPECT_EQ(photo->get_orientation(), Orientation::TOP_LEFT);
    EXPECT_FALSE(photo->has_transformations());
    EXPECT_FALSE(photo->has_alterations());
    EXPECT_EQ(reopen(row.photo_id)->get_orientation(), Orientation::TOP_LEFT);

    // Nothing left to revert announces nothing.
    clear_announced();
    load(add_row(image("b.jpg", 8, 8)).photo_id)->remove_all_transformations();
    EXPECT_TRUE(announced().empty());
}

TEST_F(PhotoTest, EnhancementNeedsTheBaseline) {
    auto photo = add_photo(pattern("a.png", 64, 48));
    EXPECT_NE(photo->get_enhance_transformations(), nullptr);
    ASSERT_EQ(std::remove(photo->get_file()->get_path().c_str()), 0);
    orvtest::LogCapture log;
    EXPECT_FALSE(photo->enhance());
    EXPECT_TRUE(log.contains("couldn't obtain pixbuf to build transform histogram", G_LOG_LEVEL_WARNING));
    EXPECT_FALSE(photo->has_color_adjustments());
}

// A photo graded from a dark green foreground (96, 113, 43) to a light top, as
// a landscape under a bright sky: few pixels lie at level 128 or below, so the
// enhancement stretches the levels between the 2 % and the 98 % points of the
// baseline's HSV value histogram, and the darkest 2 % of the pixels (the bottom
// rows) go to black.
TEST_F(PhotoTest, EnhancingAGradientPhotoStretchesFromItsTwoToItsNinetyEightPercentPoints) {
    const int width = 480, height = 320;
    Glib::RefPtr<Gdk::Pixbuf> graded = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
    const int top[3] = {200, 220, 150}, bottom[3] = {96, 113, 43};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            guint8 *p = graded->get_pixels() + y * graded->get_rowstride() + x * 3;
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<guint8>(top[c] + (bottom[c] - top[c]) * y / (height - 1));
        }
    const std::string file = path("graded.jpg");
    graded->save(file, "jpeg", std::vector<Glib::ustring>{"quality"}, std::vector<Glib::ustring>{"95"});
    auto photo = add_photo(file);

    // The levels as the histogram defines them, counted here over the baseline
    // the enhancement reads: at most 360 pixels wide, no edit applied.
    Glib::RefPtr<Gdk::Pixbuf> baseline = photo->get_pixbuf_with_options(
        Scaling::for_best_fit(360, false), PhotoException::ALL, BackingFetchMode::BASELINE);
    ASSERT_EQ(baseline->get_width(), 360);
    std::vector<int> counts(256, 0);
    for (int y = 0; y < baseline->get_height(); ++y)
        for (int x = 0; x < baseline->get_width(); ++x) {
            const guint8 *p = baseline->get_pixels() + y * baseline->get_rowstride() + x * baseline->get_n_channels();
            const float value = std::max({p[0] * (1.0f / 255.0f), p[1] * (1.0f / 255.0f), p[2] * (1.0f / 255.0f)});
            counts[static_cast<int>(value * 255.0f)]++;
        }
    std::vector<float> cumulative(256);
    float sum = 0.0f;
    const float pixels = static_cast<float>(baseline->get_width() * baseline->get_height());
    for (int level = 0; level < 256; ++level)
        cumulative[level] = sum += static_cast<float>(counts[level]) / pixels;
    ASSERT_LE((cumulative[128] - cumulative[4]) * 100.0f, 40.0f) << "the histogram branch";
    int black = 0, white = 255;
    while (black < 255 && cumulative[black] < 0.02f)
        ++black;
    while (white > 0 && cumulative[white] > 0.98f)
        --white;

    std::shared_ptr<PixelTransformationBundle> bundle = photo->get_enhance_transformations();
    ASSERT_TRUE(bundle);
    auto expansion = std::dynamic_pointer_cast<ExpansionTransformation>(
        bundle->get_transformation(PixelTransformationType::TONE_EXPANSION));
    auto shadows = std::dynamic_pointer_cast<ShadowDetailTransformation>(
        bundle->get_transformation(PixelTransformationType::SHADOWS));
    ASSERT_TRUE(expansion && shadows);
    EXPECT_EQ(expansion->get_black_point(), black);
    EXPECT_EQ(expansion->get_white_point(), white);
    EXPECT_EQ(shadows->get_parameter(), 0.0f);
    // The black point lies near the foreground's own level, 113 of 255.
    EXPECT_GE(black, 110);
    EXPECT_LE(black, 118);

    // Enhanced, the bottom row is (nearly) black and the top stays light.
    ASSERT_TRUE(photo->enhance());
    Glib::RefPtr<Gdk::Pixbuf> shown = photo->get_pixbuf(Scaling::for_original());
    const guint8 *low = shown->get_pixels() + (shown->get_height() - 1) * shown->get_rowstride();
    EXPECT_LE(std::max({low[0], low[1], low[2]}), 16);
    EXPECT_GE(std::max({shown->get_pixels()[0], shown->get_pixels()[1], shown->get_pixels()[2]}), 240);
}

// The catalogue's writers end the program when a write is refused: a crop that a
// trigger refuses is never stored, and the next run renders the whole photo.
TEST_F(PhotoTest, ACropRefusedByTheCatalogueIsNotKept) {
    PhotoRow row = add_row(pattern("a.png", 120, 80));
    exec("CREATE TRIGGER no_crops BEFORE UPDATE OF transformations ON PhotoTable BEGIN SELECT RAISE(ABORT, 'full'); "
         "END");
    auto photo = load(row.photo_id);
    const orvtest::ChildResult child = dbtest::run_until_panic([&] { photo->set_crop(Box(10, 10, 49, 39)); });
    EXPECT_TRUE(child.signaled) << child.output;
    EXPECT_NE(child.output.find("execute_update_by_id"), std::string::npos) << child.output;

    photo = reopen(row.photo_id);
    EXPECT_FALSE(photo->has_crop());
    EXPECT_EQ(Dimensions::for_pixbuf(photo->get_pixbuf(Scaling::for_original())), Dimensions(120, 80));
}
