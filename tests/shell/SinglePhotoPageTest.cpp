// The single-photo page in a real window: placement, update reasons, views and
// transitions with the null effect.
#include "support/TestPaths.h"
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "AppDirs.h"
#include "Config.h"
#include "Page.h"
#include "Resources.h"
#include "plugins/PluginTestSupport.h"
#include "plugins/Plugins.h"
#include "slideshow/Slideshow.h"
#include "slideshow/TransitionEffects.h"
#include "support/TestAppWindow.h"
#include "support/TestSupport.h"

using orvtest::TestAppWindow;

namespace {

// Stands between the page framework and the tests: it passes both virtual calls on to
// SinglePhotoPage and keeps a trace of them, so a test can tell a new scaling from a plain
// repaint.
class PhotoPage : public SinglePhotoPage {
public:
    PhotoPage(bool scale_up) : SinglePhotoPage("photo", scale_up) {}
    std::vector<SinglePhotoPageUpdateReason> reasons;
    int paints = 0;

protected:
    void updated_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, SinglePhotoPageUpdateReason reason,
                        const Dimensions &old_dim) override {
        // The base class goes first, so a reason in the list means that its handling of the update
        // has finished.
        SinglePhotoPage::updated_pixbuf(pixbuf, reason, old_dim);
        reasons.push_back(reason);
    }
    void paint(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &dim) override {
        // Counts calls, not changes on the screen; the zoom test compares this number before and
        // after a step.
        ++paints;
        SinglePhotoPage::paint(ctx, dim);
    }
};

// The pixbuf has no alpha channel, so the last byte of the colour has no effect: 0xff0000ff is
// plain red.
Glib::RefPtr<Gdk::Pixbuf> solid(int width, int height, guint32 rgba) {
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
    pixbuf->fill(rgba);
    return pixbuf;
}

// The red, green and blue of one pixel of an ARGB32 surface.
guint32 pixel_at(const Cairo::RefPtr<Cairo::ImageSurface> &surface, int x, int y) {
    // Cairo may still hold drawing back, so the surface is flushed before its bytes are read
    // directly.
    surface->flush();
    // Rows are a stride apart, which can be more than 4 bytes times the width.
    const unsigned char *row = surface->get_data() + y * surface->get_stride();
    // An ARGB32 pixel is one 32-bit number in the machine's byte order, so it is read whole and
    // not byte by byte.
    const guint32 argb = *reinterpret_cast<const guint32 *>(row + 4 * x);
    // Drops the alpha byte: 0xff00ff00 becomes 0x00ff00, which can be compared with a plain
    // colour.
    return argb & 0xffffff;
}

// Starts the resources, the plugins and the slideshow unit for each test and takes them down
// afterwards. Tests get their pages from show_page(), which leaves the cleaning up to TearDown().
class SinglePhotoPageTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
        AppDirs::init(ORVANTELLO_BUILD_DIR "/orvantello");
        Resources::init();
        plugins::init();
        slideshow::init();
        app_.reset(TestAppWindow::create());
    }
    void TearDown() override {
        for (auto &[window, page] : shown_) {
            // The page is taken out of its window first, so that the two can be deleted one after
            // the other without the window still holding the page.
            window->remove();
            delete page;
            delete window;
        }
        // Reset by hand because the member's own destructor would run after TearDown(), when the
        // units are already gone. The units then stop in the reverse of their starting order.
        app_.reset();
        slideshow::terminate();
        plugins::terminate();
    }

    // A page alone in a window of the size, in view.
    PhotoPage *show_page(bool scale_up, int width, int height) {
        PhotoPage *page = Page::create<PhotoPage>(scale_up);
        auto *window = new Gtk::Window;
        window->set_default_size(width, height);
        window->add(*page);
        window->show_all();
        page->switched_to();
        // GTK hands out sizes from the main loop, so the viewport does not have its size right
        // after show_all(). The tests use fixed pixel positions and need the exact size. The check
        // is not fatal because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(orvtest::pump_until([&] {
            return page->get_viewport().get_allocation().get_width() == width &&
                   page->get_viewport().get_allocation().get_height() == height;
        })) << page->get_viewport().get_allocation().get_width();
        // From here on TearDown() deletes both. A test that deletes a page itself has to take the
        // pair out of the list.
        shown_.emplace_back(window, page);
        return page;
    }

    std::unique_ptr<TestAppWindow> app_;
    // Owns the windows and the pages through plain pointers.
    std::vector<std::pair<Gtk::Window *, PhotoPage *>> shown_;
};

} // namespace

TEST_F(SinglePhotoPageTest, PicturesArePlacedCentred) {
    // The viewport is 800 by 700. A 4:3 picture that may fill it becomes 800 by 600, and (700 -
    // 600) / 2 puts it at y = 50. One held to 400 by 300 sits at x = (800 - 400) / 2 = 200 and y =
    // (700 - 300) / 2 = 200. At a width of 799 the left margin of 0.5 becomes 0.
    struct Case {
        bool scale_up;
        int pixbuf_width, pixbuf_height;
        // The full size of the picture, which may be larger than the pixbuf at hand. Without
        // scale_up it is the limit: a 200 by 150 pixbuf of a 400 by 300 picture is still shown at
        // 400 by 300.
        Dimensions max_dim;
        Gdk::Rectangle expected;
    } cases[] = {
        {true, 400, 300, Dimensions(4000, 3000), Gdk::Rectangle(0, 50, 800, 600)},
        {false, 400, 300, Dimensions(4000, 3000), Gdk::Rectangle(0, 50, 800, 600)},
        {false, 200, 150, Dimensions(400, 300), Gdk::Rectangle(200, 200, 400, 300)},
        // Not narrower than the viewport: scaled proportionally.
        {false, 80, 30, Dimensions(800, 300), Gdk::Rectangle(0, 200, 800, 300)},
        // The half pixel is dropped.
        {false, 799, 100, Dimensions(799, 100), Gdk::Rectangle(0, 300, 799, 100)},
    };
    // The index is the scale_up flag, so the page that does not scale up comes first.
    PhotoPage *pages[2] = {show_page(false, 800, 700), show_page(true, 800, 700)};
    for (const Case &c : cases) {
        PhotoPage *page = pages[c.scale_up ? 1 : 0];
        page->set_pixbuf(solid(c.pixbuf_width, c.pixbuf_height, 0xff0000ff), c.max_dim);
        const Gdk::Rectangle pos = page->get_scaled_pixbuf_position();
        EXPECT_EQ(pos.get_x(), c.expected.get_x()) << c.pixbuf_width;
        EXPECT_EQ(pos.get_y(), c.expected.get_y()) << c.pixbuf_width;
        EXPECT_EQ(pos.get_width(), c.expected.get_width()) << c.pixbuf_width;
        EXPECT_EQ(pos.get_height(), c.expected.get_height()) << c.pixbuf_width;
        ASSERT_TRUE(page->get_scaled_pixbuf());
        EXPECT_EQ(page->get_scaled_pixbuf()->get_width(), c.expected.get_width());
        // One pixel in from the top left corner must count as inside, which ties the hit test to
        // the same placement.
        EXPECT_TRUE(page->is_inside_pixbuf(c.expected.get_x() + 1, c.expected.get_y() + 1));
    }
}

TEST_F(SinglePhotoPageTest, UpdateReasonsAndTheNullEffect) {
    PhotoPage *page = show_page(true, 400, 300);
    page->set_pixbuf(solid(40, 30, 0x00ff00ff), Dimensions(40, 30), Direction::FORWARD);
    // The null effect draws at once.
    EXPECT_FALSE(page->is_transition_in_progress());
    ASSERT_TRUE(page->get_surface());
    // With scale_up the 40 by 30 picture fills the 400 by 300 viewport, so the middle is green.
    EXPECT_EQ(pixel_at(page->get_surface(), 200, 150), 0x00ff00u);
    ASSERT_EQ(page->reasons.size(), 1u);
    EXPECT_EQ(page->reasons[0], SinglePhotoPageUpdateReason::NEW_PIXBUF);

    // A repaint at the same size reuses the scaled picture.
    page->repaint();
    EXPECT_EQ(page->reasons.size(), 1u);

    auto *window = static_cast<Gtk::Window *>(page->get_toplevel());
    window->resize(500, 300);
    // A resize may arrive in more than one step, so the wait accepts two or more updates and the
    // last reason is the one checked.
    ASSERT_TRUE(orvtest::pump_until([&] { return page->reasons.size() >= 2; }));
    EXPECT_EQ(page->reasons.back(), SinglePhotoPageUpdateReason::RESIZED_CANVAS);
    EXPECT_STREQ(single_photo_page_update_reason::get_nick(SinglePhotoPageUpdateReason::RESIZED_CANVAS),
                 "resized-canvas");

    // Blanking drops the picture as well as the surface, so callers must be ready for both to be
    // empty.
    page->blank_display();
    EXPECT_FALSE(page->get_unscaled_pixbuf());
    EXPECT_FALSE(page->get_surface());
}

TEST_F(SinglePhotoPageTest, APictureSetOutOfViewIsKept) {
    PhotoPage *page = show_page(true, 300, 200);
    // Out of view, set_pixbuf() just keeps the picture and does neither scaling nor painting.
    // Coming back into view has to make up for both.
    page->switching_from();
    page->set_pixbuf(solid(30, 20, 0x0000ffff), Dimensions(30, 20));
    EXPECT_TRUE(page->get_unscaled_pixbuf());
    EXPECT_FALSE(page->get_surface());
    EXPECT_FALSE(page->get_scaled_pixbuf());
    page->switched_to();
    // The surface must be there as soon as switched_to() returns, as no main loop runs in between.
    ASSERT_TRUE(page->get_surface());
    EXPECT_EQ(pixel_at(page->get_surface(), 150, 100), 0x0000ffu);
}

TEST_F(SinglePhotoPageTest, RestoringWithNothingSavedDoesNothing) {
    PhotoPage *page = show_page(true, 300, 200);
    page->set_pixbuf(solid(30, 20, 0x0000ffff), Dimensions(30, 20));
    // Setting the picture has already painted, so the checks below compare with this count and not
    // with zero.
    const int paints = page->paints;
    page->restore_zoom_state();
    EXPECT_EQ(page->paints, paints);
    page->save_zoom_state();
    page->restore_zoom_state();
    EXPECT_EQ(page->paints, paints + 1);
    // The first restore used up the saved state, so a second one finds nothing and must not paint
    // again.
    page->restore_zoom_state();
    EXPECT_EQ(page->paints, paints + 1);
}

TEST_F(SinglePhotoPageTest, UnknownEffectFallsBackToTheNullEffect) {
    PhotoPage *page = show_page(true, 300, 200);
    // The id belongs to no effect. The 500 ms must not matter either, since the null effect put in
    // its place finishes within set_pixbuf().
    page->set_transition("no.such.effect", 500);
    page->set_pixbuf(solid(30, 20, 0xff0000ff), Dimensions(30, 20), Direction::BACKWARD);
    EXPECT_FALSE(page->is_transition_in_progress());
    EXPECT_EQ(pixel_at(page->get_surface(), 150, 100), 0xff0000u);
}

namespace {

// The fixture effect "fade", installed and enabled before the units start.
class FixtureTransitionTest : public SinglePhotoPageTest {
protected:
    void SetUp() override {
        plugintest::install("good", plugintest::user_plugins_dir(), "fade.so");
        Config::get_instance()->set_plugin_enabled(plugintest::effect_id("fade.so"), true);
        SinglePhotoPageTest::SetUp();
    }
};

} // namespace

TEST_F(FixtureTransitionTest, ATransitionRunsAndEndsOnTheCanvas) {
    plugintest::FixtureLog log;
    // At 200 by 100 the 20 by 10 pictures fill the whole canvas. The pixel at 10, 50 lies in the
    // left half, where the effect paints white, and takes the picture's colour once the transition
    // is over.
    PhotoPage *page = show_page(true, 200, 100);
    page->set_transition(plugintest::effect_id("fade.so"), 200);
    page->set_pixbuf(solid(20, 10, 0x0000ffff), Dimensions(20, 10), Direction::FORWARD);
    ASSERT_TRUE(page->is_transition_in_progress());
    // A frame of the effect reaches the surface: white on the left half.
    ASSERT_TRUE(orvtest::pump_until([&] { return !log.lines_starting("effect fade paint").empty(); }));
    EXPECT_EQ(pixel_at(page->get_surface(), 10, 50), 0xffffffu);
    ASSERT_TRUE(orvtest::pump_until([&] { return !page->is_transition_in_progress(); }));
    // At the end the picture itself is on the canvas.
    page->repaint();
    EXPECT_EQ(pixel_at(page->get_surface(), 10, 50), 0x0000ffu);

    // The first picture came from nothing; the second from the first.
    page->set_pixbuf(solid(20, 10, 0xff0000ff), Dimensions(20, 10), Direction::BACKWARD);
    // The second transition has to be over before the log is read and before TearDown() deletes
    // the page.
    ASSERT_TRUE(orvtest::pump_until([&] { return !page->is_transition_in_progress(); }));
    EXPECT_EQ(log.lines_starting("visuals fade"),
              (std::vector<std::string>{"visuals fade from none", "visuals fade from some"}));
}

TEST_F(FixtureTransitionTest, APageDestroyedMidTransitionIsCalledNoMore) {
    plugintest::FixtureLog log;
    PhotoPage *page = show_page(true, 200, 100);
    // Long enough that the transition is still under way when the page is deleted.
    page->set_transition(plugintest::effect_id("fade.so"), 2000);
    page->set_pixbuf(solid(20, 10, 0x0000ffff), Dimensions(20, 10), Direction::FORWARD);
    ASSERT_TRUE(page->is_transition_in_progress());
    // The shared pointer keeps the clock alive after the page is gone, so its state can still be
    // asked for at the end.
    std::shared_ptr<TransitionClock> clock = page->get_transition_clock();
    // The pair is copied, so both pointers stay good after pop_back(). Taking it off the list
    // keeps TearDown() from deleting the page and the window a second time.
    auto [window, shown] = shown_.back();
    shown_.pop_back();
    window->remove();
    delete shown;
    delete window;
    // The clock still held elsewhere ticks on without the page (the sanitizer
    // would see a call into it).
    orvtest::pump_for(std::chrono::milliseconds(150));
    // Just 150 of the 2000 ms have been waited for, so the clock has stopped because its page is
    // gone and not because the time ran out.
    EXPECT_FALSE(clock->is_ticking());
}
