// The editing tool framework: the canvas's coordinate conversions and painting,
// the base tool's activation and keys, and the tool window's drag flag, each in
// a private X server.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cairomm/surface.h>

#include "EditingTools.h"
#include "media/PhotoTestSupport.h"
#include "photoview/PhotoViewTestSupport.h"
#include "support/TestSupport.h"

namespace {

using photoviewtest::TestTool;

// A canvas that paints only into the cairo context it is given: create() passes a null
// Gdk::Window, and repaint() is replaced by a counter, so a repaint request leaves the surface as
// it was.
class TestCanvas : public PhotoCanvas {
public:
    static std::shared_ptr<TestCanvas> create(Gtk::Window *container, const std::shared_ptr<Photo> &photo,
                                              const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &surface_dim,
                                              const Glib::RefPtr<Gdk::Pixbuf> &scaled, const Gdk::Rectangle &position) {
        // Inherited constructors keep the access they have in PhotoCanvas, whichever section the
        // using declaration stands in, so construction goes through this helper.
        return make_shared_protected<TestCanvas>(container, Glib::RefPtr<Gdk::Window>(), photo, ctx, surface_dim,
                                                 scaled, position);
    }
    void repaint() override { ++repaints; }
    int repaints = 0;

protected:
    using PhotoCanvas::PhotoCanvas;
};

// Gives each test a 200x100 image surface that starts out white. Canvases made by canvas_for() all
// draw through the one ctx_, so what one paints is still there for the next.
class EditingToolsTest : public photoviewtest::DisplayPhotoTest {
protected:
    void SetUp() override {
        DisplayPhotoTest::SetUp();
        // A fatal assertion in the base SetUp() only leaves that function, so the failure has to
        // be checked here before going on.
        if (HasFatalFailure())
            return;
        container_ = std::make_unique<Gtk::Window>();
        surface_ = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 200, 100);
        ctx_ = Cairo::Context::create(surface_);
        ctx_->set_source_rgb(1, 1, 1);
        ctx_->paint();
    }

    // The scaled photo is a plain grey pixbuf that is handed over but not drawn here. The position
    // sets where its top left corner lies on the surface, by default (10, 20).
    std::shared_ptr<TestCanvas> canvas_for(const std::shared_ptr<Photo> &photo, int scaled_width, int scaled_height,
                                           int x = 10, int y = 20) {
        auto scaled = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, scaled_width, scaled_height);
        // 0x80 is 128 in each colour channel, the value the erase checks look for. White is 255
        // and the backdrop 0, so the three cannot be confused.
        scaled->fill(0x808080ff);
        return TestCanvas::create(container_.get(), photo, ctx_, Dimensions(200, 100), scaled,
                                  Gdk::Rectangle(x, y, scaled_width, scaled_height));
    }
    // Red, green and blue of the surface at a point.
    std::tuple<int, int, int> rgb_at(int x, int y) {
        // Cairo may hold back pending drawing, so the surface is flushed before its memory is read
        // directly.
        surface_->flush();
        // Rows are a stride apart, which may exceed width * 4. ARGB32 is a native-endian 32-bit
        // word, so on a little-endian machine the bytes run blue, green, red, alpha.
        const unsigned char *p = surface_->get_data() + y * surface_->get_stride() + x * 4;
        return {p[2], p[1], p[0]};
    }
    // The window must be realized, or there is no GdkWindow to refer to. The caller frees the
    // event with gdk_event_free(), which drops a reference on that window; hence the extra one
    // taken here.
    static GdkEvent *key_event(Gtk::Window &window, guint keyval) {
        GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
        event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
        event->key.keyval = keyval;
        event->key.send_event = TRUE;
        return event;
    }

    std::unique_ptr<Gtk::Window> container_;
    Cairo::RefPtr<Cairo::ImageSurface> surface_;
    Cairo::RefPtr<Cairo::Context> ctx_;
};

TEST_F(EditingToolsTest, CoordinateConversions) {
    auto photo = add_photo(image("wide.jpg", 1000, 500));
    struct Case {
        Dimensions scaled;
        GdkPoint active;
        GdkPoint unscaled;
    };
    // The photo is 1000x500, so a width of 100 gives a factor of 10 and (10, 10) becomes (100,
    // 100). In the 400 case x is 1 * 2.5 = 2.5 and must give 3, which rounding halves to even
    // would turn into 2.
    const Case cases[] = {
        {Dimensions(100, 50), {10, 10}, {100, 100}},
        {Dimensions(100, 50), {0, 0}, {0, 0}},
        // 1000 / 400 = 2.5: a half goes upwards.
        {Dimensions(400, 200), {1, 3}, {3, 8}},
        // 1000 / 300 = 3.33...: the nearest pixel.
        {Dimensions(300, 150), {2, 1}, {7, 3}},
    };
    for (const Case &c : cases) {
        auto canvas = canvas_for(photo, c.scaled.width, c.scaled.height);
        const GdkPoint unscaled = canvas->active_to_unscaled_point(c.active);
        EXPECT_EQ(unscaled.x, c.unscaled.x) << c.scaled.to_string();
        EXPECT_EQ(unscaled.y, c.unscaled.y) << c.scaled.to_string();
    }
    auto canvas = canvas_for(photo, 100, 50, 10, 20);
    // User coordinates are those of the surface; active ones count from the photo's corner at (10,
    // 20), so (15, 25) becomes (5, 5). For a rectangle only the origin shifts and the size stays.
    const GdkPoint active = canvas->user_to_active_point(GdkPoint{15, 25});
    EXPECT_EQ(active.x, 5);
    EXPECT_EQ(active.y, 5);
    const GdkRectangle user_rect = canvas->user_to_active_rect(GdkRectangle{15, 25, 30, 20});
    EXPECT_EQ((std::vector<int>{user_rect.x, user_rect.y, user_rect.width, user_rect.height}),
              (std::vector<int>{5, 5, 30, 20}));
    // Unscaling applies to the size as well as the origin: 5 * 10 = 50.
    const GdkRectangle unscaled_rect = canvas->active_to_unscaled_rect(GdkRectangle{10, 10, 5, 5});
    EXPECT_EQ((std::vector<int>{unscaled_rect.x, unscaled_rect.y, unscaled_rect.width, unscaled_rect.height}),
              (std::vector<int>{100, 100, 50, 50}));
    // The scaling follows the 200x100 surface, not the 100x50 scaled photo.
    EXPECT_TRUE(canvas->get_scaling().equals(Scaling::for_viewport(Dimensions(200, 100), false)));
}

TEST_F(EditingToolsTest, TransparentPartsShowTheStylesBlackAndErasingRestoresThePhoto) {
    auto photo = add_photo(image("wide.jpg", 1000, 500));
    auto canvas = canvas_for(photo, 100, 50, 10, 20);
    auto clear = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 40, 20);
    clear->fill(0x00000000);
    // The pixbuf lands at the photo's position and covers x 10 to 49 and y 20 to 39. Being fully
    // transparent, it would leave the surface white by itself, so black there comes from the
    // backdrop.
    canvas->paint_pixbuf(clear);
    EXPECT_EQ(rgb_at(10, 20), std::make_tuple(0, 0, 0)) << "the backdrop under a transparent pixbuf";
    EXPECT_EQ(rgb_at(49, 39), std::make_tuple(0, 0, 0));
    EXPECT_EQ(rgb_at(50, 20), std::make_tuple(255, 255, 255)) << "outside the pixbuf";
    EXPECT_EQ(rgb_at(9, 20), std::make_tuple(255, 255, 255));

    // Erasing a line copies the scaled photo (grey) back in place.
    canvas->erase_horizontal_line(0, 0, 11);
    // A width of 11 restores ten pixels, x 10 to 19; x 20 and the row below stay black.
    EXPECT_EQ(rgb_at(10, 20), std::make_tuple(128, 128, 128));
    EXPECT_EQ(rgb_at(19, 20), std::make_tuple(128, 128, 128));
    EXPECT_EQ(rgb_at(20, 20), std::make_tuple(0, 0, 0)) << "width - 1 pixels";
    EXPECT_EQ(rgb_at(10, 21), std::make_tuple(0, 0, 0));

    // A resized pixbuf replaces the erase source and is announced.
    int announced = 0;
    canvas->signal_resized_scaled_pixbuf().connect(
        [&](const Dimensions &old_dim, const Glib::RefPtr<Gdk::Pixbuf> &, const Gdk::Rectangle &) {
            EXPECT_EQ(old_dim, Dimensions(100, 50));
            ++announced;
        });
    auto white = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 50, 25);
    white->fill(0xffffffff);
    canvas->resized_pixbuf(Dimensions(100, 50), white, Gdk::Rectangle(0, 0, 50, 25));
    // The count is read without running the main loop, so the signal has to be emitted before
    // resized_pixbuf() returns.
    EXPECT_EQ(announced, 1);
    canvas->erase_vertical_line(0, 0, 25);
    EXPECT_EQ(rgb_at(0, 0), std::make_tuple(255, 255, 255));
}

TEST_F(EditingToolsTest, ActivationEscapeAndTheToolWindow) {
    auto photo = add_photo(image("wide.jpg", 1000, 500));
    container_->show();
    auto tool = TestTool::create(true);
    std::vector<std::string> events;
    tool->signal_activated().connect([&] { events.push_back("activated"); });
    tool->signal_deactivated().connect([&] { events.push_back("deactivated"); });
    tool->signal_cancelled().connect([&] { events.push_back("cancelled"); });
    EXPECT_FALSE(tool->is_activated());
    tool->activate(canvas_for(photo, 100, 50));
    EXPECT_TRUE(tool->is_activated());
    ASSERT_NE(tool->get_tool_window(), nullptr);
    EXPECT_EQ(tool->get_tool_window()->get_transient_for(), container_.get());

    // Keys on the page reach the tool through on_keypress.
    GdkEventKey other{};
    other.keyval = GDK_a;
    EXPECT_FALSE(tool->on_keypress(&other));
    GdkEventKey escape{};
    escape.keyval = GDK_Escape;
    // True means the key was handled. Escape emits the cancelled signal, while the plain letter
    // above is declined and emits nothing.
    EXPECT_TRUE(tool->on_keypress(&escape));

    // Keys typed in the tool window reach it too.
    Gtk::Window &window = *tool->get_tool_window();
    window.show();
    // key_event() needs the window's GdkWindow, which exists only once it is realized.
    ASSERT_TRUE(orvtest::pump_until([&] { return window.get_realized(); }));
    GdkEvent *event = key_event(window, GDK_Escape);
    // Delivers the event straight to the widget, so the result does not depend on keyboard focus.
    gtk_widget_event(GTK_WIDGET(window.gobj()), event);
    gdk_event_free(event);
    // One cancellation comes from on_keypress() and one from the tool window. No "deactivated"
    // appears: Escape only announces the wish to cancel, and the tool stays active until
    // deactivate() is called.
    EXPECT_EQ(events, (std::vector<std::string>{"activated", "cancelled", "cancelled"}));

    // Deactivating also gives up the tool window, so the window reference above must not be used
    // from here on.
    tool->deactivate();
    EXPECT_FALSE(tool->is_activated());
    EXPECT_EQ(events.back(), "deactivated");
    EXPECT_EQ(tool->get_tool_window(), nullptr);
}

TEST_F(EditingToolsTest, OnlyButtonOneMovesTheToolWindow) {
    container_->show();
    photoviewtest::TestToolWindow window(*container_);
    window.show();
    ASSERT_TRUE(orvtest::pump_until([&] { return window.get_realized(); }));
    // Button 3 goes first, while the flag is still clear; a flag left set by button 1 would spoil
    // the check for button 3.
    for (guint button : {3u, 1u}) {
        GdkEvent *event = gdk_event_new(GDK_BUTTON_PRESS);
        event->button.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
        event->button.button = button;
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        gtk_widget_event(GTK_WIDGET(window.gobj()), event);
        gdk_event_free(event);
        EXPECT_EQ(window.has_user_moved(), button == 1) << button;
    }
    // The move that button 1 began (emulated without a window manager) ends at the release.
    // Asked of the server: GDK may count the grab as held until its next event.
    ASSERT_EQ(orvtest::run_command("xdotool mousemove 1279 1023 mousedown 1 mouseup 1").status, 0);
    // The presses above were handed to the widget and never reached the X server, so xdotool
    // supplies a real press and release. The main loop has to run for the release to be processed
    // and the grab dropped.
    EXPECT_TRUE(orvtest::pump_until([] { return !orvtest::pointer_grabbed_on_server(); }));
}

} // namespace
