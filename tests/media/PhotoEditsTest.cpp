// Stored edits: their catalogue form (checked again in a reopened catalogue),
// the change words, snapshots and reverting.
#include <gtest/gtest.h>

#include <cstdio>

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
