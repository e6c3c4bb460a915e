// The crop tool on a canvas over a real photo: where the rectangle starts, its
// geometry under the mouse with and without a ratio, the result it applies, its
// keys, and the tool window's constraints, pivot and custom entries.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cairomm/surface.h>

#include "Commands.h"
#include "EditingTools.h"
#include "Photo.h"
#include "media/PhotoTestSupport.h"
#include "photoview/PhotoViewTestSupport.h"
#include "support/TestSupport.h"
#include "util/Shared.h"

namespace {

using photoviewtest::RecordingCanvas;

// The scaled photo lies at (10, 20) on the page: user = active + (10, 20).
constexpr int OX = 10;
// The two offsets differ, so mixing up the axes, or adding an offset twice, changes the positions
// the tests expect.
constexpr int OY = 20;

// Fixture that drives the tool through its event handlers directly, without real mouse or keyboard
// events. Each start() puts a new canvas and a new tool in place of the old ones, so a test that
// starts twice deactivates the first tool itself. The applied_ and cancelled_ counters are not
// reset by start() and run on through a test.
class CropToolTest : public phototest::PhotoTest {
protected:
    // The private display has to exist before gtk_init_check() connects to one, and GTK before the
    // first window is made. If an assertion fails here, the test body is skipped but TearDown()
    // still runs, which is why that one checks tool_ for null.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(orvtest::start_private_display());
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
        PhotoTest::SetUp();
        container_ = std::make_unique<Gtk::Window>();
        surface_ = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 300, 200);
        ctx_ = Cairo::Context::create(surface_);
    }
    // The tool is deactivated and released while the canvas and the container window still exist;
    // those are members and go only when the fixture itself is destroyed, after this.
    void TearDown() override {
        if (tool_ && tool_->is_activated())
            tool_->deactivate();
        tool_.reset();
        PhotoTest::TearDown();
    }

    // A 400 x 200 photo shown at 200 x 100.
    void start(const std::shared_ptr<Photo> &photo, int width = 200, int height = 100) {
        // The width and height must have the shape of the oriented photo: 200 x 200 for a square
        // one, 100 x 200 for a wide one turned by 90 degrees. From y = 20 a height of 200 reaches
        // past the 200-high surface, so the tests that use it check geometry and no pixels.
        photo_ = photo;
        // A flat mid-grey without alpha, 128 in each channel, so that shading shows up as a plain
        // number in the painting test.
        auto scaled = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
        scaled->fill(0x808080ff);
        canvas_ = RecordingCanvas::create(container_.get(), photo, ctx_, Dimensions(300, 200), scaled,
                                          Gdk::Rectangle(OX, OY, width, height));
        tool_ = CropTool::create();
        // Connected before activate(), so nothing the tool emits from then on is missed. The
        // handler only stores what it is given: the command is not executed, and a test that wants
        // the photo changed runs it itself.
        tool_->signal_applied().connect([this](const std::shared_ptr<Command> &command,
                                               const Glib::RefPtr<Gdk::Pixbuf> &preview, const Dimensions &dim,
                                               bool provisional) {
            applied_command_ = command;
            applied_preview_ = preview;
            applied_dim_ = dim;
            applied_provisional_ = provisional;
            ++applied_;
        });
        tool_->signal_cancelled().connect([this] { ++cancelled_; });
        tool_->activate(canvas_);
    }
    // Press, move and release, in active coordinates.
    void drag(int from_x, int from_y, int to_x, int to_y) {
        // The press decides which part of the rectangle is taken: a corner, a side, the inside to
        // move it, or nothing. A single motion then jumps straight to the target, so limits are
        // met in one large step and not approached pixel by pixel. The release repeats the target
        // and must not change the result.
        tool_->on_left_click(from_x + OX, from_y + OY);
        tool_->on_motion(to_x + OX, to_y + OY, Gdk::ModifierType());
        tool_->on_left_released(to_x + OX, to_y + OY);
    }
    // The tests rely on the order of the rows: 0 is Unconstrained, 1 Square, 6 gives 16 : 9, 10 is
    // 4 x 6 in. and 23 Custom. A row added before one of these shifts the numbers used below.
    void select(int row) { tool_->get_crop_window()->constraint_combo.set_active(row); }
    bool press_key(guint keyval) {
        // The rest of the event is zero, so no modifier counts as held. The result tells whether
        // the tool used the key.
        GdkEventKey event{};
        event.type = GDK_KEY_PRESS;
        event.keyval = keyval;
        return tool_->on_keypress(&event);
    }
    // As a vector the four sides compare in one check, and a failure prints all of them.
    static std::vector<int> sides(const Box &box) { return {box.left, box.top, box.right, box.bottom}; }

    // Declared before the canvas, which gets it as a raw pointer: members are destroyed in reverse
    // order, so the window outlives the canvas.
    std::unique_ptr<Gtk::Window> container_;
    Cairo::RefPtr<Cairo::ImageSurface> surface_;
    Cairo::RefPtr<Cairo::Context> ctx_;
    std::shared_ptr<Photo> photo_;
    std::shared_ptr<RecordingCanvas> canvas_;
    std::shared_ptr<CropTool> tool_;
    std::shared_ptr<Command> applied_command_;
    Glib::RefPtr<Gdk::Pixbuf> applied_preview_;
    Dimensions applied_dim_;
    bool applied_provisional_ = false;
    int applied_ = 0;
    int cancelled_ = 0;
};

// Both sides of the scaled photo must be longer than 8. The 2 : 1 photo in an 18 x 9 viewport just
// passes with a height of 9; in 16 x 8 the height is exactly 8 and the tool is refused, although
// the width would do.
TEST_F(CropToolTest, AvailableAboveEightPixelsASide) {
    auto photo = add_photo(image("wide.jpg", 400, 200));
    struct Case {
        Dimensions viewport;
        bool available;
    };
    const Case cases[] = {
        {Dimensions(200, 100), true}, {Dimensions(18, 9), true}, {Dimensions(16, 8), false}, {Dimensions(8, 4), false}};
    for (const Case &c : cases)
        EXPECT_EQ(CropTool::is_available(photo, Scaling::for_viewport(c.viewport, false)), c.available)
            << c.viewport.to_string();
}

TEST_F(CropToolTest, StartsInsetWithoutACropAndOnTheStoredCrop) {
    auto plain = add_photo(image("plain.jpg", 400, 200));
    // Starts at a value that is neither expected result, so the check on the empty dimensions
    // proves that the call wrote to it even though it returned no pixbuf.
    Dimensions max_dim(1, 1);
    auto tool = CropTool::create();
    EXPECT_FALSE(tool->get_display_pixbuf(Scaling::for_viewport(Dimensions(200, 100), false), plain, max_dim));
    EXPECT_EQ(max_dim, Dimensions());
    start(plain);
    // 15 % of 400 x 200 is (60, 30, 340, 170), at half size:
    EXPECT_EQ(sides(tool_->get_view_crop()), (std::vector<int>{30, 15, 170, 85}));
    EXPECT_EQ(tool_->get_crop_window()->constraint_combo.get_active_row_number(), 0);
    tool_->deactivate();

    auto cropped = add_photo(image("cropped.jpg", 400, 200));
    // Sides are inclusive, so this crop is 200 x 120. At half size 299 becomes 149.5 and 159
    // becomes 79.5, which are rounded up to the 150 and 80 expected below.
    cropped->set_crop(Box(100, 40, 299, 159));
    Glib::RefPtr<Gdk::Pixbuf> whole =
        tool->get_display_pixbuf(Scaling::for_viewport(Dimensions(200, 100), false), cropped, max_dim);
    ASSERT_TRUE(whole);
    // With a stored crop the tool asks for the whole photo, not the cropped part, so the user can
    // widen the crop again; the size reported is the full 400 x 200 while the pixbuf itself is
    // scaled to the viewport.
    EXPECT_EQ(max_dim, Dimensions(400, 200));
    EXPECT_EQ(whole->get_width(), 200);
    start(cropped);
    EXPECT_EQ(sides(tool_->get_view_crop()), (std::vector<int>{50, 20, 150, 80}));
}

// Without a ratio a drag is limited, not refused. Width is right - left + 1, so 30 to 37 is 8 wide
// and accepted as it is, while a side dragged past its opposite stops 8 away from it, 30 to 38,
// which makes 9. A move is cut short to keep the size: from 30 to 170 only 29 of the 99 pixels to
// the right are possible, giving 59 to 199.
TEST_F(CropToolTest, FreeGeometry) {
    auto photo = add_photo(image("wide.jpg", 400, 200));
    struct Case {
        const char *what;
        int from_x, from_y, to_x, to_y;
        std::vector<int> expected;
    };
    // The rectangle starts at (30, 15, 170, 85).
    const Case cases[] = {
        {"right side past the left: 9 wide", 170, 50, 0, 50, {30, 15, 38, 85}},
        {"right side to exactly 8 wide", 170, 50, 37, 50, {30, 15, 37, 85}},
        {"bottom side above the top: 9 high", 100, 85, 100, 0, {30, 15, 170, 23}},
        {"top-left corner", 30, 15, 5, 10, {5, 10, 170, 85}},
        {"bottom-right corner beyond the image", 170, 85, 400, 300, {30, 15, 199, 99}},
        {"left side", 30, 50, 60, 50, {60, 15, 170, 85}},
        {"move against the left edge keeps the size", 100, 50, 0, 50, {0, 15, 140, 85}},
        {"move against the bottom-right corner", 100, 50, 199, 99, {59, 29, 199, 99}},
        {"a press outside changes nothing", 190, 95, 100, 50, {30, 15, 170, 85}},
    };
    for (const Case &c : cases) {
        // Started afresh for each case, as every expected rectangle is worked out from the initial
        // one and a drag would leave it changed.
        start(photo);
        drag(c.from_x, c.from_y, c.to_x, c.to_y);
        EXPECT_EQ(sides(tool_->get_view_crop()), c.expected) << c.what;
        tool_->deactivate();
    }
}

// With a ratio held, a step that cannot be carried out in full leaves the rectangle as it was,
// where a free drag would stop at the limit. Cutting only one side back would break the ratio. The
// last case, a small growth that fits, shows that the corner is really being dragged and the
// refusals are not just missed presses.
TEST_F(CropToolTest, ARatioRefusesStepsPastTheEdgesOrBelowEight) {
    auto photo = add_photo(image("square.jpg", 400, 400));
    struct Case {
        const char *what;
        int pre_move; // the square moved right first
        int dx, dy;   // then its bottom-right corner dragged
        bool refused;
    };
    const Case cases[] = {
        {"the height would push the right side past the edge", 20, 0, 100, true},
        {"smaller than 8", 0, -400, -400, true},
        {"a little larger", 0, 5, 5, false},
    };
    for (const Case &c : cases) {
        start(photo, 200, 200);
        select(1); // Square
        EXPECT_EQ(tool_->get_constraint_aspect_ratio(), 1.0f);
        Box before = tool_->get_view_crop();
        ASSERT_EQ(before.get_width(), before.get_height());
        if (c.pre_move != 0) {
            // The centre of the image lies inside the square and away from its sides, so this
            // press moves it. Nearer the right edge, the width needed by the later downward drag
            // no longer fits.
            drag(100, 100, 100 + c.pre_move, 100);
            // Read again after the move, since a refused step must leave the moved square and not
            // the first one.
            before = tool_->get_view_crop();
        }
        drag(before.right, before.bottom, before.right + c.dx, before.bottom + c.dy);
        const Box after = tool_->get_view_crop();
        if (c.refused)
            EXPECT_EQ(sides(after), sides(before)) << c.what;
        else
            EXPECT_NE(sides(after), sides(before)) << c.what;
        // Both spans leave out the inclusive + 1, so equal differences still mean equal width and
        // height.
        EXPECT_EQ(after.right - after.left, after.bottom - after.top) << c.what;
        tool_->deactivate();
    }
}

// The larger pull wins and the other side follows it: with (2, 6) both sides grow by 6, and with
// (6, 1) again by 6. The opposite corner stays where it is.
TEST_F(CropToolTest, SquareCornerFollowsTheDiagonal) {
    auto photo = add_photo(image("square.jpg", 400, 400));
    start(photo, 200, 200);
    select(1);
    const Box s = tool_->get_view_crop();
    // Below the diagonal through the centre and the corner the height decides.
    drag(s.right, s.bottom, s.right + 2, s.bottom + 6);
    Box after = tool_->get_view_crop();
    EXPECT_EQ(after.bottom, s.bottom + 6);
    EXPECT_EQ(after.right - after.left, after.bottom - after.top);
    EXPECT_EQ(after.left, s.left);
    EXPECT_EQ(after.top, s.top);
    // Above it the width decides.
    const Box t = after;
    // The second drag has to press on the corner where it is now; the one from before the first
    // drag is 6 pixels away on both axes.
    drag(t.right, t.bottom, t.right + 6, t.bottom + 1);
    after = tool_->get_view_crop();
    EXPECT_EQ(after.right, t.right + 6);
    EXPECT_EQ(after.right - after.left, after.bottom - after.top);
}

TEST_F(CropToolTest, TheMinimumSizeStaysOnTheImage) {
    auto photo = add_photo(image("wide.jpg", 400, 200));
    start(photo);
    select(1);
    Box s = tool_->get_view_crop();
    // Square against the right edge, then 8 pixels wide.
    drag((s.left + s.right) / 2, (s.top + s.bottom) / 2, 400, (s.top + s.bottom) / 2);
    s = tool_->get_view_crop();
    ASSERT_EQ(s.right, 199);
    // Seven to the left of the right side at 199 is 192, and 192 to 199 counts 8 pixels, the
    // smallest size allowed.
    drag(s.left, (s.top + s.bottom) / 2, s.right - 7, (s.top + s.bottom) / 2);
    s = tool_->get_view_crop();
    ASSERT_EQ(sides(s)[2] - sides(s)[0], 7);
    select(0);
    // Dropping the ratio must not change the rectangle, or the narrow shape set up for the next
    // drag would be lost.
    ASSERT_EQ(tool_->get_view_crop(), s);
    // Its right side dragged left past the left: 9 wide, shifted back inside.
    drag(s.right + 8, (s.top + s.bottom) / 2, 0, (s.top + s.bottom) / 2);
    const Box after = tool_->get_view_crop();
    // The minimum of left + 8 would put the right side at 200, one past the last column, 199. The
    // rectangle is therefore shifted to 191 to 199 and stays 9 wide. The preview is cut from the
    // 200-wide pixbuf, which has no column 200.
    EXPECT_EQ(after.right, 199);
    EXPECT_EQ(after.left, 191);
    tool_->on_crop_ok();
    ASSERT_TRUE(applied_preview_) << "the preview lies inside the scaled pixbuf";
    EXPECT_EQ(applied_preview_->get_width(), 9);
}

TEST_F(CropToolTest, ApplyingCropsInOrientedCoordinatesAndUndoRestores) {
    auto photo = add_photo(image("wide.jpg", 400, 200));
    photo->set_crop(Box(100, 40, 299, 159));
    photo->rotate(Rotation::CLOCKWISE);
    // After the quarter turn the photo reports 200 x 400, and the crop is read and written in that
    // same orientation, so every scaling in this test goes between 100 x 200 and 200 x 400.
    ASSERT_EQ(photo->get_original_dimensions(), Dimensions(200, 400));
    Box stored_before;
    ASSERT_TRUE(photo->get_crop(stored_before));
    start(photo, 100, 200);
    EXPECT_EQ(sides(tool_->get_view_crop()),
              sides(stored_before.get_scaled_similar(Dimensions(200, 400), Dimensions(100, 200))));
    const Box start_view = tool_->get_view_crop();
    const int mid_x = (start_view.left + start_view.right) / 2, mid_y = (start_view.top + start_view.bottom) / 2;
    // Moved from its middle, the rectangle keeps its size but no longer matches the stored crop,
    // so a command that merely stored the old crop again would be noticed.
    drag(mid_x, mid_y, mid_x - 5, mid_y + 7);
    const Box view = tool_->get_view_crop();
    // Applying leaves the tool active, so the second key works on the same rectangle. The counter
    // is cleared for each key, to see that each applies exactly once.
    for (guint key : {GDK_Return, GDK_KP_Enter}) {
        applied_ = 0;
        EXPECT_TRUE(press_key(key));
        EXPECT_EQ(applied_, 1);
    }
    ASSERT_TRUE(applied_command_);
    EXPECT_EQ(applied_command_->get_name(), "Crop");
    EXPECT_TRUE(applied_provisional_);
    ASSERT_TRUE(applied_preview_);
    EXPECT_EQ(applied_preview_->get_width(), view.get_width());
    EXPECT_EQ(applied_preview_->get_height(), view.get_height());
    const Box expected = view.get_scaled_similar(Dimensions(100, 200), Dimensions(200, 400));
    // The dimensions handed over are those of the full-size photo, while the preview above has the
    // size of the rectangle on the screen.
    EXPECT_EQ(applied_dim_, expected.get_dimensions());

    tool_->deactivate();
    applied_command_->execute();
    Box stored;
    ASSERT_TRUE(photo->get_crop(stored));
    EXPECT_EQ(sides(stored), sides(expected));
    // Undo has to bring back the earlier crop and not simply remove the crop, which a photo
    // without one at the start could not show.
    applied_command_->undo();
    ASSERT_TRUE(photo->get_crop(stored));
    EXPECT_EQ(sides(stored), sides(stored_before));

    start(photo, 100, 200);
    EXPECT_TRUE(press_key(GDK_Escape));
    EXPECT_EQ(cancelled_, 1);
    EXPECT_FALSE(press_key(GDK_a));
}

TEST_F(CropToolTest, APageResizeKeepsThePlaceOnThePhoto) {
    auto photo = add_photo(image("wide.jpg", 400, 200));
    start(photo);
    ASSERT_EQ(sides(tool_->get_view_crop()), (std::vector<int>{30, 15, 170, 85}));
    auto larger = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 300, 150);
    larger->fill(0x808080ff);
    // The scale goes from 200 to 300, a factor of 1.5: 15 becomes 22.5 and 85 becomes 127.5, both
    // rounded up. The photo also moves from (10, 20) to the page's origin, which must not matter,
    // as the rectangle is kept relative to the photo.
    canvas_->resized_pixbuf(Dimensions(200, 100), larger, Gdk::Rectangle(0, 0, 300, 150));
    EXPECT_EQ(sides(tool_->get_view_crop()), (std::vector<int>{45, 23, 255, 128}));
}

TEST_F(CropToolTest, PivotAndSquare) {
    auto photo = add_photo(image("square.jpg", 400, 400));
    start(photo, 200, 200);
    CropToolWindow &window = *tool_->get_crop_window();
    EXPECT_FALSE(window.pivot_button.is_sensitive()) << "Unconstrained cannot pivot";
    select(10); // 4 x 6 in.
    EXPECT_TRUE(window.pivot_button.is_sensitive());
    const Box landscape = tool_->get_view_crop();
    // Sides are whole pixels, so the ratio is met only approximately. Pivoting below swaps the
    // sides around the same centre and keeps the area, within rounding.
    EXPECT_NEAR(static_cast<double>(landscape.get_width()) / landscape.get_height(), 1.5, 0.03);
    window.pivot_button.clicked();
    EXPECT_TRUE(tool_->is_portrait());
    const Box portrait = tool_->get_view_crop();
    EXPECT_NEAR(static_cast<double>(portrait.get_width()) / portrait.get_height(), 2.0 / 3.0, 0.03);
    EXPECT_NEAR((portrait.left + portrait.right) / 2.0, (landscape.left + landscape.right) / 2.0, 1.0);
    EXPECT_NEAR((portrait.top + portrait.bottom) / 2.0, (landscape.top + landscape.bottom) / 2.0, 1.0);
    EXPECT_NEAR(portrait.get_width() * portrait.get_height(), landscape.get_width() * landscape.get_height(),
                landscape.get_width() * landscape.get_height() * 0.03);
    // Turning a square changes nothing, so the button is disabled, and the portrait setting left
    // by the pivot is cleared with it.
    select(1);
    EXPECT_FALSE(window.pivot_button.is_sensitive());
    EXPECT_FALSE(tool_->is_portrait());
}

TEST_F(CropToolTest, CustomEntriesStartFromTheSeeds) {
    auto photo = add_photo(image("wide.jpg", 400, 200));
    start(photo);
    CropToolWindow &window = *tool_->get_crop_window();
    // The seeds depend on the row active before: the rectangle's size on the screen after
    // Unconstrained, 170 - 30 + 1 = 141 by 85 - 15 + 1 = 71, otherwise the numbers of the chosen
    // ratio, swapped in portrait. That is why another row is selected between the visits to
    // Custom.
    select(23);
    EXPECT_TRUE(tool_->is_custom_mode());
    // After "Unconstrained": the rectangle's own size.
    EXPECT_EQ(window.width_entry.get_text(), "141");
    EXPECT_EQ(window.height_entry.get_text(), "71");
    select(6);
    EXPECT_FALSE(tool_->is_custom_mode());
    select(23);
    EXPECT_EQ(window.width_entry.get_text(), "16");
    EXPECT_EQ(window.height_entry.get_text(), "9");
    select(6);
    window.pivot_button.clicked();
    ASSERT_TRUE(tool_->is_portrait());
    select(23);
    EXPECT_EQ(window.width_entry.get_text(), "9");
    EXPECT_EQ(window.height_entry.get_text(), "16");
}

TEST_F(CropToolTest, CustomEntriesTakeDigitsAndHoldTheRatio) {
    auto photo = add_photo(image("wide.jpg", 400, 200));
    start(photo);
    CropToolWindow &window = *tool_->get_crop_window();
    select(23);
    window.width_entry.set_text("");
    // insert_text() moves this on past what was accepted. The refused letter must leave it alone,
    // so that the 3 lands directly behind the 2.
    int position = 0;
    for (const char *typed : {"1", "2", "a", "3"})
        window.width_entry.insert_text(typed, -1, position);
    EXPECT_EQ(window.width_entry.get_text(), "123");
    window.height_entry.set_text("");
    position = 0;
    window.height_entry.insert_text("123456789012", -1, position);
    EXPECT_EQ(window.height_entry.get_text(), "123456789012");
    // 123456789012 does not fit a 32-bit int. The ratio must still come out positive and not
    // wrapped to zero or below.
    tool_->on_custom_entry_focus_out(window.height_entry); // a pasted 12-digit number
    EXPECT_GT(tool_->get_custom_ratio(), 0.0f);

    struct Case {
        const char *width, *height;
        bool height_left;
        const char *width_after, *height_after;
    };
    const Case cases[] = {
        {"2", "200", true, "2", "128"},
        {"2", "200", false, "3", "200"},
        {"0", "", false, "1", "1"},
    };
    // The entry being left is the one corrected and the other is kept. The first two cases agree
    // with a narrowest shape of 1 : 64: a width of 2 allows a height of 128, and a height of 200
    // needs 200 / 64 = 3.125, written as 3. Zero and an empty text both become 1.
    for (const Case &c : cases) {
        window.width_entry.set_text(c.width);
        window.height_entry.set_text(c.height);
        tool_->on_custom_entry_focus_out(c.height_left ? window.height_entry : window.width_entry);
        EXPECT_EQ(window.width_entry.get_text(), c.width_after) << c.width << " x " << c.height;
        EXPECT_EQ(window.height_entry.get_text(), c.height_after) << c.width << " x " << c.height;
    }
    // Leaving an unchanged entry does not refit.
    window.width_entry.set_text("4");
    window.height_entry.set_text("1");
    tool_->on_custom_entry_focus_out(window.width_entry);
    const Box fitted = tool_->get_view_crop();
    // Counted as well as the rectangle, because a needless refit could land on the same rectangle
    // and would show only as a repaint.
    const int repaints = canvas_->repaints;
    tool_->on_custom_entry_focus_out(window.height_entry);
    EXPECT_EQ(tool_->get_view_crop(), fitted);
    EXPECT_EQ(canvas_->repaints, repaints);
}

TEST_F(CropToolTest, TypedSizesInPortraitAreShownTurned) {
    auto photo = add_photo(image("square.jpg", 400, 400));
    start(photo, 200, 200);
    CropToolWindow &window = *tool_->get_crop_window();
    select(6);
    window.pivot_button.clicked();
    select(23);
    ASSERT_TRUE(tool_->is_portrait());
    // Leaving an entry just after choosing Custom keeps the 9 : 16 rectangle.
    EXPECT_EQ(window.width_entry.get_text(), "9");
    EXPECT_EQ(window.height_entry.get_text(), "16");
    // Fitting again from the seeded 9 and 16 must read them as shown, width first. Turning them
    // once more because of the portrait setting would make the rectangle wide.
    tool_->on_custom_entry_focus_out(window.width_entry);
    const Box tall = tool_->get_view_crop();
    EXPECT_NEAR(static_cast<double>(tall.get_height()) / tall.get_width(), 16.0 / 9.0, 0.05);
    // 2 x 4 typed in portrait: twice as high as wide.
    window.width_entry.set_text("2");
    window.height_entry.set_text("4");
    tool_->on_custom_entry_focus_out(window.height_entry);
    const Box crop = tool_->get_view_crop();
    // (The image's edge cuts a little off the height; the wrong reading would give 0.5.)
    EXPECT_NEAR(static_cast<double>(crop.get_height()) / crop.get_width(), 2.0, 0.1);
}

TEST_F(CropToolTest, LeavingCustomRestoresTheWindowSize) {
    auto photo = add_photo(image("wide.jpg", 400, 200));
    container_->show();
    start(photo);
    CropToolWindow &window = *tool_->get_crop_window();
    window.show_all();
    // Size changes are carried out by the main loop, so pending events are handled before the size
    // is read and after each change of row.
    orvtest::pump_pending();
    int plain_width = 0, plain_height = 0;
    window.get_size(plain_width, plain_height);
    select(23);
    orvtest::pump_pending();
    select(0);
    orvtest::pump_pending();
    EXPECT_EQ(window.plain_width, plain_width);
    EXPECT_EQ(window.plain_height, plain_height);
    // Leaving Custom takes the entry out of the window altogether; merely hidden, it would still
    // have a parent.
    EXPECT_FALSE(window.width_entry.get_parent());
}

TEST_F(CropToolTest, PaintingShadesOutsideTheRectangle) {
    auto photo = add_photo(image("wide.jpg", 400, 200));
    start(photo);
    tool_->paint(ctx_);
    // Cairo may hold back drawing; the surface must be flushed before its bytes are read directly.
    surface_->flush();
    auto rgb = [&](int x, int y) {
        // ARGB32 pixels are native 32-bit words, so on a little-endian machine the bytes run blue,
        // green, red, alpha. Rows are stepped by the stride, which may be longer than width * 4.
        const unsigned char *p = surface_->get_data() + y * surface_->get_stride() + x * 4;
        return std::make_tuple(int(p[2]), int(p[1]), int(p[0]));
    };
    EXPECT_EQ(rgb(OX + 100, OY + 50), std::make_tuple(128, 128, 128)) << "inside: the photo";
    // The point is on the photo but left of and above the rectangle, which starts at (30, 15);
    // half of 128 is 64.
    EXPECT_EQ(rgb(OX + 5, OY + 5), std::make_tuple(64, 64, 64)) << "outside: half shaded";
    EXPECT_EQ(rgb(OX + 30, OY + 50), std::make_tuple(0, 0, 0)) << "the dark outline";
    EXPECT_EQ(rgb(OX + 31, OY + 50), std::make_tuple(255, 255, 255)) << "the light lines";
    EXPECT_EQ(rgb(5, 5), std::make_tuple(0, 0, 0)) << "the page around the photo";
}

} // namespace
