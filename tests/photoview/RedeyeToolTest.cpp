// The red-eye tool on a canvas over a real red photo: where the circle starts,
// how it moves and grows, and Apply, which executes one correction at once on the
// main window's command manager and shows the re-rendered photo; Undo shows it
// without the correction while the tool stays open.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cairomm/surface.h>

#include "AppWindow.h"
#include "CommandManager.h"
#include "EditingTools.h"
#include "Photo.h"
#include "media/PhotoTestSupport.h"
#include "photoview/PhotoViewTestSupport.h"
#include "support/TestAppWindow.h"
#include "support/TestSupport.h"

namespace {

using photoviewtest::RecordingCanvas;

// Drives a red-eye tool with clicks, motions and buttons over a recording canvas, then checks the
// circle and the pixels of the pixbuf the tool shows. SetUp makes the window and the drawing
// surface; a test adds a photo and start() puts canvas and tool on top of them, which the
// availability test does without. The circle is in canvas coordinates and the pixel checks are in
// photo coordinates: photo pixel (x, y) lies at canvas (x + 20, y + 20).
class RedeyeToolTest : public photoviewtest::DisplayPhotoTest {
protected:
    void SetUp() override {
        // A fatal failure in the base only returns from the base's own SetUp; the macro makes this
        // one stop as well.
        ASSERT_NO_FATAL_FAILURE(DisplayPhotoTest::SetUp());
        window_.reset(orvtest::TestAppWindow::create());
        surface_ = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 240, 140);
        ctx_ = Cairo::Context::create(surface_);
    }
    void TearDown() override {
        // tool_ is null when a test never called start(), and a test may also have closed the tool
        // already.
        if (tool_ && tool_->is_activated())
            tool_->deactivate();
        tool_.reset();
        canvas_.reset();
        // The window goes after the canvas, which was created with a bare pointer to it.
        window_.reset();
        DisplayPhotoTest::TearDown();
    }
    // The photo shown at its own size (200 x 100) at (20, 20).
    void start(const std::shared_ptr<Photo> &photo) {
        Glib::RefPtr<Gdk::Pixbuf> scaled = photo->get_pixbuf(Scaling::for_original());
        canvas_ = RecordingCanvas::create(window_.get(), photo, ctx_, Dimensions(240, 140), scaled,
                                          Gdk::Rectangle(20, 20, scaled->get_width(), scaled->get_height()));
        tool_ = RedeyeTool::create();
        // Connected before activate(), so that no emission is missed. The lambda keeps the
        // arguments of the latest emission and counts them all.
        tool_->signal_applied().connect([this](const std::shared_ptr<Command> &command,
                                               const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, const Dimensions &,
                                               bool provisional) {
            closed_command_ = command;
            closed_pixbuf_ = pixbuf;
            closed_provisional_ = provisional;
            ++closed_;
        });
        tool_->activate(canvas_);
    }
    // Goes through the rowstride because rows may be padded beyond width times channels. Nothing
    // is range-checked: x and y must lie inside the pixbuf.
    static std::pair<int, int> red_green(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, int x, int y) {
        const guint8 *p = pixbuf->get_pixels() + y * pixbuf->get_rowstride() + x * pixbuf->get_n_channels();
        return {p[0], p[1]};
    }

    std::unique_ptr<orvtest::TestAppWindow> window_;
    Cairo::RefPtr<Cairo::ImageSurface> surface_;
    Cairo::RefPtr<Cairo::Context> ctx_;
    std::shared_ptr<RecordingCanvas> canvas_;
    std::shared_ptr<RedeyeTool> tool_;
    std::shared_ptr<Command> closed_command_;
    Glib::RefPtr<Gdk::Pixbuf> closed_pixbuf_;
    // Starts as true, so a false after closing can only have come from the signal.
    bool closed_provisional_ = true;
    int closed_ = 0;
};

TEST_F(RedeyeToolTest, AvailableFrom64PixelsOfTheShownPhoto) {
    auto photo = add_photo(image("eye.jpg", 400, 200));
    struct Case {
        Dimensions viewport;
        bool cropped;
        bool available;
    };
    // The shorter side decides: 400 x 200 fitted into 128 x 64 is 64 high and passes, while in 126
    // x 63 it is one pixel short.
    const Case cases[] = {
        {Dimensions(400, 200), false, true},
        {Dimensions(128, 64), false, true},
        {Dimensions(126, 63), false, false},
        // Cropped to 100 x 100: at a quarter of the photo's size the crop is 25 pixels.
        {Dimensions(400, 200), true, true},
        {Dimensions(100, 50), true, false},
    };
    for (const Case &c : cases) {
        // The crop stays on the photo for the rest of the loop, so the cropped cases have to come
        // last.
        if (c.cropped)
            photo->set_crop(Box(0, 0, 99, 99));
        EXPECT_EQ(RedeyeTool::is_available(photo, Scaling::for_viewport(c.viewport, false)), c.available)
            << c.viewport.to_string() << (c.cropped ? " cropped" : "");
    }
}

TEST_F(RedeyeToolTest, TheCircleStartsMidPhotoAndStaysOnIt) {
    auto photo = add_photo(image("eye.jpg", 200, 100, "jpeg", 0xd02020));
    start(photo);
    // The middle of the 200 x 100 photo is (100, 50), plus the offset of 20 on both axes.
    EXPECT_EQ(tool_->get_circle().center.x, 120);
    EXPECT_EQ(tool_->get_circle().center.y, 70);
    EXPECT_EQ(tool_->get_circle().radius, 10);
    RedeyeToolWindow &window = *tool_->get_redeye_window();
    EXPECT_EQ(window.size_slider.get_value(), 10);
    EXPECT_EQ(window.size_slider.get_adjustment()->get_lower(), 4);

    // The move cursor only over the circle's square.
    tool_->on_motion(125, 75, Gdk::ModifierType());
    EXPECT_TRUE(tool_->is_move_cursor());
    // 131 is 11 from the centre, just past the radius of 10.
    tool_->on_motion(131, 70, Gdk::ModifierType());
    EXPECT_FALSE(tool_->is_move_cursor());

    // A press outside the square does not grab the circle.
    tool_->on_left_click(140, 70);
    // Had the press grabbed the circle, this motion would have pulled its centre away from x 120.
    tool_->on_motion(60, 40, Gdk::ModifierType());
    tool_->on_left_released(60, 40);
    EXPECT_EQ(tool_->get_circle().center.x, 120);

    struct Case {
        int to_x, to_y;
        int x, y;
    };
    // The photo spans x 20 to 220 and y 20 to 120: the centre stays radius + 1 from both.
    const Case cases[] = {{-500, -500, 31, 31}, {900, 900, 209, 109}, {150, 80, 150, 80}};
    for (const Case &c : cases) {
        // Each drag starts where the last one ended. Pressing exactly on the centre leaves no grab
        // offset, so an unclamped drag ends at the pointer itself. With radius 10 the margin is
        // 11: 20 + 11 = 31, 220 - 11 = 209 and 120 - 11 = 109.
        const GdkPoint from = tool_->get_circle().center;
        tool_->on_left_click(from.x, from.y);
        tool_->on_motion(c.to_x, c.to_y, Gdk::ModifierType());
        tool_->on_left_released(c.to_x, c.to_y);
        EXPECT_EQ(tool_->get_circle().center.x, c.x) << c.to_x;
        EXPECT_EQ(tool_->get_circle().center.y, c.y) << c.to_y;
    }

    // Counted after the drags, so that only the slider can account for a rise.
    const int repaints = canvas_->repaints;
    window.size_slider.set_value(20);
    EXPECT_EQ(tool_->get_circle().radius, 20);
    EXPECT_GT(canvas_->repaints, repaints);
}

TEST_F(RedeyeToolTest, ApplyCorrectsAtOnceAndUndoShowsThePhotoAgain) {
    auto photo = add_photo(image("eye.jpg", 200, 100, "jpeg", 0xd02020));
    start(photo);
    std::shared_ptr<CommandManager> manager = AppWindow::get_command_manager();
    ASSERT_TRUE(manager);
    // Holding this reference keeps the old pixbuf alive, so its address cannot be reused and the
    // pointer comparison after Apply is meaningful.
    const Glib::RefPtr<Gdk::Pixbuf> before = tool_->get_shown_pixbuf();
    const auto red_before = red_green(before, 100, 50);

    // The main loop is not run between this click and the checks, so the whole correction has to
    // happen inside the click.
    tool_->get_redeye_window()->apply_button.clicked();
    ASSERT_TRUE(manager->can_undo());
    ASSERT_TRUE(manager->get_undo_description());
    EXPECT_EQ(manager->get_undo_description()->get_name(), "Red-eye");
    EXPECT_TRUE(photo->has_redeye_transformations());

    const Glib::RefPtr<Gdk::Pixbuf> corrected = tool_->get_shown_pixbuf();
    ASSERT_NE(corrected, before) << "re-rendered after the change";
    // The file is written with red 0xd0, which is 208, so the corrected value must fall below
    // about 168. A difference of up to 8 counts as unchanged.
    EXPECT_LT(red_green(corrected, 100, 50).first, red_before.first - 40) << "less red inside the circle";
    // The circle of radius 10 at the photo's middle (100, 50), and nowhere else.
    EXPECT_NEAR(red_green(corrected, 100, 35).first, red_before.first, 8) << "above the circle unchanged";
    // This point is 15 from the centre and the next one 7, on either side of the radius of 10.
    EXPECT_NEAR(red_green(corrected, 115, 50).first, red_before.first, 8) << "right of the circle unchanged";
    EXPECT_LT(red_green(corrected, 107, 50).first, red_before.first - 40) << "inside, near its edge";
    EXPECT_EQ(tool_->get_circle().center.x, 120) << "the circle stays";

    ASSERT_TRUE(manager->undo());
    EXPECT_TRUE(tool_->is_activated());
    EXPECT_FALSE(photo->has_redeye_transformations());
    // The shown pixbuf is fetched again, since corrected still refers to the one from before the
    // undo.
    EXPECT_NEAR(red_green(tool_->get_shown_pixbuf(), 100, 50).first, red_before.first, 8);

    tool_->get_redeye_window()->close_button.clicked();
    // The count covers the whole test, so one also means that neither Apply nor Undo emitted the
    // signal.
    EXPECT_EQ(closed_, 1);
    // Closing hands over no command: the correction was already executed by Apply.
    EXPECT_FALSE(closed_command_);
    EXPECT_EQ(closed_pixbuf_, tool_->get_shown_pixbuf());
    EXPECT_FALSE(closed_provisional_);
}

TEST_F(RedeyeToolTest, AResizeKeepsTheCircleOnThePhoto) {
    auto photo = add_photo(image("eye.jpg", 200, 100, "jpeg", 0xd02020));
    start(photo);
    // The pixels are left unset, as only the size and position matter here.
    auto half = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 100, 50);
    canvas_->resized_pixbuf(Dimensions(200, 100), half, Gdk::Rectangle(10, 30, 100, 50));
    // (120 - 20) / 2 + 10 and (70 - 20) / 2 + 30 rounded.
    EXPECT_EQ(tool_->get_circle().center.x, 60);
    EXPECT_EQ(tool_->get_circle().center.y, 55);
    // The radius is not scaled with the photo, unlike the centre.
    EXPECT_EQ(tool_->get_circle().radius, 10);
    // After a resize the tool has no shown pixbuf until it renders again, so code that asks for
    // one must expect null.
    EXPECT_FALSE(tool_->get_shown_pixbuf());
}

} // namespace
