// The adjust tool on a canvas over a real photo with the main window's command
// manager: stored values in the sliders and nubs, the preview against the colour
// engine, the undo steps of sliders, Reset and Enhance, OK and Cancel, and the
// photo's other changes while the tool is open.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cairomm/surface.h>

#include "AppWindow.h"
#include "ColorTransformation.h"
#include "CommandManager.h"
#include "Commands.h"
#include "EditingTools.h"
#include "Photo.h"
#include "media/PhotoTestSupport.h"
#include "photoview/PhotoViewTestSupport.h"
#include "support/TestAppWindow.h"
#include "support/TestSupport.h"

namespace {

using photoviewtest::RecordingCanvas;

// Builds a new bundle on each call, so a test can alter one copy and still compare against an
// untouched one. In the order of sliders() the values are 4, -3, 2, -5, 7, with the nubs at 100
// and 200. The five slider values differ from each other and from zero, so a value that lands in
// the wrong slider or gets lost shows up in the comparison.
std::shared_ptr<PixelTransformationBundle> stored_bundle() {
    auto bundle = PixelTransformationBundle::create();
    bundle->set_to_identity();
    bundle->set(ExpansionTransformation::create_from_extrema(100, 200));
    bundle->set(ExposureTransformation::create(4));
    bundle->set(SaturationTransformation::create(-3));
    bundle->set(TintTransformation::create(2));
    bundle->set(TemperatureTransformation::create(-5));
    bundle->set(ShadowDetailTransformation::create(7));
    return bundle;
}

// Holds one window, its command manager and one tool on one canvas at a time. A test makes a photo
// with make_photo(), opens the tool on it with start(), then works the real widgets through
// window() and checks the sliders, the tool's adjustments, the photo and the manager's undo steps.
class AdjustToolTest : public photoviewtest::DisplayPhotoTest {
protected:
    void SetUp() override {
        // A fatal assertion in the base SetUp() only returns from that function. Without this
        // wrapper the window would still be created on a half-prepared fixture.
        ASSERT_NO_FATAL_FAILURE(DisplayPhotoTest::SetUp());
        window_.reset(orvtest::TestAppWindow::create());
        manager_ = AppWindow::get_command_manager();
        ASSERT_TRUE(manager_);
    }
    // Also runs after a test that stopped at an assertion, so the tool may be null, still active
    // or already deactivated by the test. The tool goes first while its canvas still exists, and
    // the canvas goes before the window whose raw pointer it was given.
    void TearDown() override {
        if (tool_ && tool_->is_activated())
            tool_->deactivate();
        tool_.reset();
        canvas_.reset();
        manager_.reset();
        window_.reset();
        DisplayPhotoTest::TearDown();
    }
    // The counter gives each photo of a test its own file name: p1.png, p2.png and so on.
    std::shared_ptr<Photo> make_photo(bool adjusted, int width = 120, int height = 80) {
        auto photo = add_photo(pattern("p" + std::to_string(++made_) + ".png", width, height));
        if (adjusted)
            photo->set_color_adjustments(stored_bundle());
        return photo;
    }
    // Can be called more than once in a test, but the running tool has to be deactivated first:
    // tool_ and canvas_ are replaced here, and TearDown() deactivates only the latest tool.
    void start(const std::shared_ptr<Photo> &photo) {
        tool_ = AdjustTool::create();
        Dimensions max_dim;
        Glib::RefPtr<Gdk::Pixbuf> shown = tool_->get_display_pixbuf(Scaling::for_original(), photo, max_dim);
        // The tool may offer no pixbuf of its own for display; the photo's own pixbuf at original
        // scale is shown then.
        if (!shown)
            shown = photo->get_pixbuf(Scaling::for_original());
        surface_ = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, shown->get_width(), shown->get_height());
        const Dimensions size(shown->get_width(), shown->get_height());
        canvas_ = RecordingCanvas::create(window_.get(), photo, Cairo::Context::create(surface_), size, shown,
                                          Gdk::Rectangle(0, 0, size.width, size.height));
        // Connected before activation. The handler only keeps the command and does not run it, so
        // after OK a test has to pass applied_ to the manager itself.
        tool_->signal_applied().connect([this](const std::shared_ptr<Command> &command,
                                               const Glib::RefPtr<Gdk::Pixbuf> &, const Dimensions &,
                                               bool) { applied_ = command; });
        tool_->activate(canvas_);
    }
    AdjustToolWindow &window() { return *tool_->get_adjust_window(); }
    std::vector<double> sliders() {
        return {window().exposure_slider.get_value(), window().saturation_slider.get_value(),
                window().tint_slider.get_value(), window().temperature_slider.get_value(),
                window().shadows_slider.get_value()};
    }
    std::pair<int, int> nubs() {
        return {window().histogram_manipulator.get_left_nub_position(),
                window().histogram_manipulator.get_right_nub_position()};
    }
    // The parameter is read through the concrete classes, so each cast is tried until one fits. A
    // missing transformation, or one without a single parameter such as the tone expansion, gives
    // -100, a value no test here sets on a slider.
    static float parameter(const std::shared_ptr<PixelTransformationBundle> &bundle, PixelTransformationType type) {
        auto t = bundle->get_transformation(type);
        if (auto *e = dynamic_cast<ExposureTransformation *>(t.get()))
            return e->get_parameter();
        if (auto *s = dynamic_cast<SaturationTransformation *>(t.get()))
            return s->get_parameter();
        if (auto *s = dynamic_cast<TintTransformation *>(t.get()))
            return s->get_parameter();
        if (auto *s = dynamic_cast<TemperatureTransformation *>(t.get()))
            return s->get_parameter();
        if (auto *s = dynamic_cast<ShadowDetailTransformation *>(t.get()))
            return s->get_parameter();
        return -100;
    }
    // Counts by really undoing: afterwards the whole undo stack has been taken back, and the photo
    // or sliders show the result. An undo that reports failure ends the loop and is not counted.
    int undo_steps() {
        int steps = 0;
        while (manager_->can_undo() && manager_->undo())
            ++steps;
        return steps;
    }
    // The fields not set here stay zero, the event's window included, so this suits a direct call
    // of a handler and not the GTK event queue.
    static GdkEventButton press(guint state) {
        GdkEventButton event{};
        event.type = GDK_BUTTON_PRESS;
        event.button = 1;
        event.state = state;
        return event;
    }

    std::unique_ptr<orvtest::TestAppWindow> window_;
    std::shared_ptr<CommandManager> manager_;
    Cairo::RefPtr<Cairo::ImageSurface> surface_;
    std::shared_ptr<RecordingCanvas> canvas_;
    std::shared_ptr<AdjustTool> tool_;
    // Null until OK offers a command; start() does not clear it.
    std::shared_ptr<Command> applied_;
    int made_ = 0;
};

TEST_F(AdjustToolTest, StoredValuesShowAndThePreviewIsTheEnginesOutput) {
    auto photo = make_photo(true);
    start(photo);
    EXPECT_EQ(sliders(), (std::vector<double>{4, -3, 2, -5, 7}));
    EXPECT_EQ(nubs(), std::make_pair(100, 200));
    EXPECT_FALSE(manager_->can_undo()) << "showing the stored values makes no command";

    tool_->paint(canvas_->get_default_ctx());
    // The copy only provides a destination of the right size and layout; the transformer then
    // fills it from the unadjusted canvas pixbuf.
    Glib::RefPtr<Gdk::Pixbuf> expected = canvas_->get_scaled_pixbuf()->copy();
    stored_bundle()->generate_transformer()->transform_to_other_pixbuf(canvas_->get_scaled_pixbuf(), expected);
    const Glib::RefPtr<Gdk::Pixbuf> &preview = tool_->get_preview_pixbuf();
    ASSERT_EQ(preview->get_width(), expected->get_width());
    // Counts the samples that are more than one level apart: 130 against 131 passes, 130 against
    // 132 counts. Each pixbuf is indexed with its own rowstride because the row padding may
    // differ.
    int differing = 0;
    for (int y = 0; y < preview->get_height(); ++y)
        for (int x = 0; x < preview->get_width() * preview->get_n_channels(); ++x)
            differing += std::abs(preview->get_pixels()[y * preview->get_rowstride() + x] -
                                  expected->get_pixels()[y * expected->get_rowstride() + x]) > 1;
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(window().histogram_manipulator.get_histogram());
}

TEST_F(AdjustToolTest, ControlClickSetsASliderToZero) {
    auto photo = make_photo(true);
    start(photo);
    GdkEventButton plain = press(0);
    EXPECT_FALSE(tool_->on_hscale_reset(window().exposure_slider, &plain));
    EXPECT_EQ(window().exposure_slider.get_value(), 4);
    // Control has to be the only modifier: with Shift added the press is not taken as a reset, and
    // false leaves it to the slider's normal handling.
    GdkEventButton shifted = press(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    EXPECT_FALSE(tool_->on_hscale_reset(window().exposure_slider, &shifted));
    GdkEventButton control = press(GDK_CONTROL_MASK);
    EXPECT_TRUE(tool_->on_hscale_reset(window().exposure_slider, &control));
    EXPECT_EQ(window().exposure_slider.get_value(), 0);
    EXPECT_EQ(parameter(tool_->get_adjustments(), PixelTransformationType::EXPOSURE), 0);
    EXPECT_TRUE(manager_->can_undo());
}

TEST_F(AdjustToolTest, RunsOfOneSliderAreOneStep) {
    auto photo = make_photo(true);
    start(photo);
    // Tint goes from 2 through 5 and 6 to 9, and the move of another slider ends the run. The
    // first undo therefore restores exposure 4 alone, and the second takes tint straight to 2
    // without stopping at 6 or 5.
    for (double tint : {5.0, 6.0, 9.0})
        window().tint_slider.set_value(tint);
    window().exposure_slider.set_value(-2);
    EXPECT_EQ(parameter(tool_->get_adjustments(), PixelTransformationType::TINT), 9);
    ASSERT_TRUE(manager_->undo());
    EXPECT_EQ(window().exposure_slider.get_value(), 4);
    EXPECT_EQ(window().tint_slider.get_value(), 9);
    ASSERT_TRUE(manager_->undo());
    EXPECT_EQ(window().tint_slider.get_value(), 2);
    EXPECT_EQ(parameter(tool_->get_adjustments(), PixelTransformationType::TINT), 2);
    EXPECT_FALSE(manager_->can_undo());
    ASSERT_TRUE(manager_->redo());
    EXPECT_EQ(window().tint_slider.get_value(), 9);
}

TEST_F(AdjustToolTest, ResetAndEnhanceTwiceAreOneStepEach) {
    auto photo = make_photo(true);
    start(photo);
    window().saturation_slider.set_value(8);
    window().reset_button.clicked();
    window().reset_button.clicked();
    EXPECT_EQ(sliders(), (std::vector<double>{0, 0, 0, 0, 0}));
    EXPECT_EQ(nubs(), std::make_pair(0, 255));
    ASSERT_TRUE(manager_->undo());
    // One undo covers both clicks and brings back the unsaved saturation of 8, not the stored -3.
    // The next undo takes back that slider move and empties the stack.
    EXPECT_EQ(sliders(), (std::vector<double>{4, 8, 2, -5, 7}));
    ASSERT_TRUE(manager_->undo());
    EXPECT_FALSE(manager_->can_undo());

    window().exposure_slider.set_value(12);
    EXPECT_TRUE(tool_->enhance());
    EXPECT_TRUE(tool_->enhance());
    ASSERT_TRUE(manager_->get_undo_description());
    EXPECT_EQ(manager_->get_undo_description()->get_name(), "Enhance");
    ASSERT_TRUE(manager_->undo());
    // Undo of Enhance: the photo's stored values, not those just before it.
    EXPECT_EQ(sliders(), (std::vector<double>{4, -3, 2, -5, 7}));
    EXPECT_EQ(nubs(), std::make_pair(100, 200));
    EXPECT_EQ(undo_steps(), 1) << "the exposure move";
}

TEST_F(AdjustToolTest, CancelLeavesThePhotoAndNoStepsOkLeavesAdjust) {
    auto photo = make_photo(true);
    start(photo);
    window().tint_slider.set_value(-9);
    window().reset_button.clicked();
    window().cancel_button.clicked();
    tool_->deactivate();
    // Neither undo nor redo may remain: the tool's steps are dropped, not merely undone.
    EXPECT_FALSE(manager_->can_undo());
    EXPECT_FALSE(manager_->can_redo());
    EXPECT_EQ(parameter(photo->get_color_adjustments(), PixelTransformationType::TINT), 2);

    start(photo);
    window().tint_slider.set_value(-9);
    window().shadows_slider.set_value(20);
    window().ok_button.clicked();
    ASSERT_TRUE(applied_);
    EXPECT_EQ(applied_->get_name(), "Adjust");
    tool_->deactivate();
    EXPECT_FALSE(manager_->can_undo());
    // The command enters the undo stack only here. It carries the tint and the shadows together,
    // so a single undo returns the photo to its stored values.
    manager_->execute(applied_);
    EXPECT_EQ(manager_->get_undo_description()->get_name(), "Adjust");
    EXPECT_EQ(parameter(photo->get_color_adjustments(), PixelTransformationType::TINT), -9);
    EXPECT_EQ(parameter(photo->get_color_adjustments(), PixelTransformationType::SHADOWS), 20);
    EXPECT_EQ(undo_steps(), 1);
    EXPECT_EQ(parameter(photo->get_color_adjustments(), PixelTransformationType::TINT), 2);
}

TEST_F(AdjustToolTest, OtherChangesKeepTheSlidersStoredAdjustmentsAreTaken) {
    auto photo = make_photo(true);
    start(photo);
    window().tint_slider.set_value(-9);
    // Rating and title alter the photo but not its colours, so the unsaved tint of -9 has to
    // survive these notifications.
    photo->set_rating(Rating::THREE);
    photo->set_title(std::string("Lighthouse"));
    EXPECT_EQ(window().tint_slider.get_value(), -9);
    EXPECT_EQ(parameter(tool_->get_adjustments(), PixelTransformationType::TINT), -9);

    // Tint 11 differs from both the stored 2 and the unsaved -9, so the slider shows which source
    // won.
    auto outside = stored_bundle();
    outside->set(TintTransformation::create(11));
    photo->set_color_adjustments(outside);
    EXPECT_EQ(window().tint_slider.get_value(), 11);
    EXPECT_EQ(parameter(tool_->get_adjustments(), PixelTransformationType::TINT), 11);
}

TEST_F(AdjustToolTest, UndoShowsTheNubsThatApply) {
    auto photo = make_photo(true);
    start(photo);
    RGBHistogramManipulator &histogram = window().histogram_manipulator;
    // From 100 and 200 to 10 and 30, one nub at a time as the user drags them:
    // one undo step, whose undo moves the left nub above the right one's place.
    histogram.set_left_nub_position(10);
    // Setting a position is followed by emitting the signal by hand, as a drag would. The nubs
    // pass through 10 and 200 on the way to 10 and 30.
    histogram.signal_nub_position_changed().emit();
    histogram.set_right_nub_position(30);
    histogram.signal_nub_position_changed().emit();
    ASSERT_EQ(nubs(), std::make_pair(10, 30));
    ASSERT_TRUE(manager_->undo());
    EXPECT_FALSE(manager_->can_undo());
    EXPECT_EQ(nubs(), std::make_pair(100, 200));
    // The nubs are only the display; the tool's own expansion has to return to the same black
    // point, 100.
    auto expansion = std::dynamic_pointer_cast<ExpansionTransformation>(
        tool_->get_adjustments()->get_transformation(PixelTransformationType::TONE_EXPANSION));
    ASSERT_TRUE(expansion);
    EXPECT_EQ(expansion->get_black_point(), 100);
    // Redo all the way: the nubs follow to 10 and 30 again.
    while (manager_->can_redo())
        ASSERT_TRUE(manager_->redo());
    EXPECT_EQ(nubs(), std::make_pair(10, 30));
}

TEST_F(AdjustToolTest, AOnePixelPreviewFreezesTheHistogramAndAResizeKeepsTheValues) {
    auto tiny = make_photo(false, 1, 1);
    start(tiny);
    EXPECT_TRUE(tool_->is_graph_frozen());
    tool_->paint(canvas_->get_default_ctx());
    EXPECT_FALSE(window().histogram_manipulator.get_histogram());
    // Has to come before the next start(), which replaces tool_ and canvas_.
    tool_->deactivate();

    auto photo = make_photo(true);
    start(photo);
    window().tint_slider.set_value(-9);
    // Rendered without the colour adjustments because the tool applies its own to the canvas
    // pixbuf; otherwise they would count twice. The 120 by 80 photo fits the viewport at half
    // size, 60 by 40.
    auto smaller =
        photo->get_pixbuf_with_options(Scaling::for_viewport(Dimensions(60, 40), false), PhotoException::ADJUST);
    canvas_->resized_pixbuf(Dimensions(120, 80), smaller, Gdk::Rectangle(0, 0, 60, 40));
    // The preview is checked after a paint on the resized canvas: its width follows the new
    // pixbuf, while the unsaved tint stays at -9.
    tool_->paint(canvas_->get_default_ctx());
    EXPECT_EQ(tool_->get_preview_pixbuf()->get_width(), 60);
    EXPECT_EQ(parameter(tool_->get_adjustments(), PixelTransformationType::TINT), -9);
}

} // namespace
