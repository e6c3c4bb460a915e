/*
 * Pins the results of the image helpers to exact numbers: point and rectangle arithmetic, scaling
 * and halving, colour shifts, dimming, colour parsing and rounded-corner painting. Uniform or
 * seeded random images are built in memory, passed to one helper, and read back byte by byte
 * through pixel_at() or surface_pixel(). The death tests cover input that stops the program, which
 * happens in a child process. The colour lookups depend on whether a main window exists, so one
 * test first asserts that there is none and another creates one and checks that it is gone
 * afterwards.
 */
#include <cairomm/surface.h>
#include <gtest/gtest.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "AppWindow.h"
#include "support/TestAppWindow.h"
#include "support/TestSupport.h"
#include "util/image.h"

namespace {

Glib::RefPtr<Gdk::Pixbuf> solid(int width, int height, guint32 rgb, bool alpha = false) {
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, alpha, 8, width, height);
    // fill() takes 0xRRGGBBAA, so the colour moves up one byte and gets an opaque alpha: 0x102030
    // becomes 0x102030ff. An image without alpha ignores the last byte.
    pixbuf->fill((rgb << 8) | 0xff);
    return pixbuf;
}

const guint8 *pixel_at(const Glib::RefPtr<Gdk::Pixbuf> &p, int x, int y) {
    // Rows can be padded, so the step from row to row is the rowstride and not width times
    // channels. A pixel takes 3 bytes, or 4 with alpha.
    return p->get_pixels() + y * p->get_rowstride() + x * p->get_n_channels();
}

// ARGB32 pixel of an image surface, as 0xAARRGGBB.
guint32 surface_pixel(const Cairo::RefPtr<Cairo::ImageSurface> &surface, int x, int y) {
    // Cairo may still hold back drawing; the pixel memory is only valid to read after a flush.
    surface->flush();
    // ARGB32 is stored as a native 32-bit word, so reading the whole word gives 0xAARRGGBB on
    // either byte order. The colour parts are premultiplied by alpha.
    return *reinterpret_cast<const guint32 *>(surface->get_data() + y * surface->get_stride() + x * 4);
}

} // namespace

TEST(ImageHelpers, PointsAndRectangles) {
    // x stops short of the right edge (9 is in, 10 is out), while y takes in the bottom edge (20
    // is in, 21 is out).
    EXPECT_FALSE(coord_in_rectangle(10, 20, GdkRectangle{0, 0, 10, 20}));
    EXPECT_TRUE(coord_in_rectangle(9, 20, GdkRectangle{0, 0, 10, 20}));
    EXPECT_FALSE(coord_in_rectangle(-1, 5, GdkRectangle{0, 0, 10, 20}));
    EXPECT_FALSE(coord_in_rectangle(5, 21, GdkRectangle{0, 0, 10, 20}));

    // Halving gives 199.5 and 149.5, which would round to 200 and 150; the result is held to the
    // last pixel of the 200x150 space.
    GdkPoint p = coord_scaled_in_space(399, 299, {400, 300}, {200, 150});
    EXPECT_EQ(p.x, 199);
    EXPECT_EQ(p.y, 149);
    p = coord_scaled_in_space(101, 51, {400, 300}, {200, 150});
    EXPECT_EQ(p.x, 51); // 50.5 rounds up
    EXPECT_EQ(p.y, 26);
    p = coord_scaled_in_space(-5, 0, {400, 300}, {200, 150});
    EXPECT_EQ(p.x, -3); // no lower bound; -2.5 rounds away from zero

    // The radius follows the width ratio: 10 * 200 / 400 = 5. When the two spaces differ too much
    // in shape the answer is -1: going from 1:1 to 3:1 is refused, going to 2:1 is still accepted.
    EXPECT_EQ(radius_scaled_in_space(10, {400, 300}, {200, 150}), 5);
    EXPECT_EQ(radius_scaled_in_space(10, {100, 100}, {300, 100}), -1);
    EXPECT_EQ(radius_scaled_in_space(10, {100, 100}, {200, 100}), 20);

    // Halves go upwards here, 1.5 to 2 and -1.5 to -1, unlike coord_scaled_in_space, which takes
    // -2.5 to -3.
    p = scale_point(GdkPoint{3, -3}, 0.5);
    EXPECT_EQ(p.x, 2);
    EXPECT_EQ(p.y, -1);
    p = add_points(GdkPoint{3, -3}, GdkPoint{4, 5});
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 2);
    p = subtract_points(GdkPoint{3, -3}, GdkPoint{4, 5});
    EXPECT_EQ(p.x, -1);
    EXPECT_EQ(p.y, -8);

    // The rectangle runs from x = -5 to 495 and is cut to 0..400; its rows 10..30 already fit and
    // stay.
    GdkRectangle clamped = clamp_rectangle(GdkRectangle{-5, 10, 500, 20}, {400, 300});
    EXPECT_TRUE(rectangles_equal(clamped, GdkRectangle{0, 10, 400, 20}));
    EXPECT_FALSE(rectangles_equal(clamped, GdkRectangle{0, 10, 400, 21}));
    EXPECT_EQ(rectangle_to_string(GdkRectangle{-1, 2, 30, 40}), "-1,2 30x40");
}

TEST(ImageHelpers, ScaledImagesAreNeverBelowTenPixels) {
    auto wide = solid(250, 40, 0x102030);
    // 25 is the length of the longer side: 250x40 would become 25x4, and the height is then raised
    // to 10.
    auto scaled = scale_pixbuf(wide, 25, Gdk::INTERP_BILINEAR, false);
    EXPECT_EQ(Dimensions::for_pixbuf(scaled), Dimensions(25, 10));
    // Comparing the pointers shows that the same image comes back, not an equal copy. With the
    // last argument false, a request for 500 does not enlarge the image either.
    EXPECT_EQ(scale_pixbuf(wide, 250, Gdk::INTERP_BILINEAR, false), wide);
    EXPECT_EQ(scale_pixbuf(wide, 500, Gdk::INTERP_BILINEAR, false), wide);
    EXPECT_EQ(Dimensions::for_pixbuf(scale_pixbuf(wide, 500, Gdk::INTERP_NEAREST, true)), Dimensions(500, 80));
    // An image that already is small keeps its size when it is not scaled.
    auto tiny = solid(5, 5, 0);
    EXPECT_EQ(scale_pixbuf(tiny, 5, Gdk::INTERP_NEAREST, true), tiny);

    // A named variable is needed to see the size being written back: 25x4 goes in and 25x10 comes
    // out.
    Dimensions wanted(25, 4);
    auto resized = resize_pixbuf(wide, wanted, Gdk::INTERP_NEAREST);
    EXPECT_EQ(Dimensions::for_pixbuf(resized), Dimensions(25, 10));
    EXPECT_EQ(wanted, Dimensions(25, 10)) << "the size used is handed back";
    EXPECT_EQ(Dimensions::for_pixbuf(resize_pixbuf(wide, Dimensions(3, 300), Gdk::INTERP_NEAREST)),
              Dimensions(10, 300));
    EXPECT_EQ(resize_pixbuf(wide, Dimensions(250, 40), Gdk::INTERP_NEAREST), wide);
}

// The halving gives exactly the general scaler's pixels, whether it averages the
// blocks itself (8-bit RGB of even sides, in strided rows) or hands the image on
// (odd sides, alpha, the smallest sizes), over random pixels that reach every sum
// of a block.
TEST(ImageHelpers, HalvingGivesTheBilinearScalersPixels) {
    struct Case {
        int width;
        int height;
        bool alpha;
    };
    // A fixed seed gives the same pixels in every run, so a failing size can be reproduced.
    std::mt19937 random(7);
    for (const Case &c : std::vector<Case>{{640, 480, false},
                                           {6, 4, false},
                                           {2, 2, false},
                                           {2, 6, false},
                                           {1022, 2, false},
                                           {301, 200, false},
                                           {300, 201, false},
                                           {1, 1, false},
                                           {3, 2, false},
                                           {64, 48, true},
                                           {640, 480, true}}) {
        auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, c.alpha, 8, c.width, c.height);
        const int row_bytes = c.width * pixbuf->get_n_channels();
        // Only the bytes that belong to pixels are filled; the padding at the end of a row is left
        // alone. The cast keeps the low 8 bits of each random number.
        for (int y = 0; y < c.height; y++)
            for (int i = 0; i < row_bytes; i++)
                pixbuf->get_pixels()[y * pixbuf->get_rowstride() + i] = static_cast<guint8>(random());
        // Halves round down but never reach zero, which the scaler does not accept: 301x200 gives
        // 150x100 and 1x1 stays 1x1.
        const Glib::RefPtr<Gdk::Pixbuf> expected =
            pixbuf->scale_simple(std::max(c.width / 2, 1), std::max(c.height / 2, 1), Gdk::INTERP_BILINEAR);
        const Glib::RefPtr<Gdk::Pixbuf> half = scale_to_half(pixbuf);
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + (c.alpha ? " alpha" : "");
        // These checks stop the test at once, because the row comparison below uses the size of
        // one image to read both.
        ASSERT_TRUE(half) << name;
        ASSERT_EQ(half->get_width(), expected->get_width()) << name;
        ASSERT_EQ(half->get_height(), expected->get_height()) << name;
        ASSERT_EQ(half->get_n_channels(), expected->get_n_channels()) << name;
        int differing_rows = 0;
        for (int y = 0; y < half->get_height(); y++) {
            // Comparing row by row keeps padding bytes out of the result. Counting the rows gives
            // one failure per size instead of one per pixel.
            if (std::memcmp(pixel_at(half, 0, y), pixel_at(expected, 0, y),
                            static_cast<size_t>(half->get_width() * half->get_n_channels())) != 0)
                differing_rows++;
        }
        EXPECT_EQ(differing_rows, 0) << name;
    }
}

TEST(ImageHelpers, ShiftingColours) {
    // Sums are held to 0..255 instead of wrapping: 260 becomes 255 and -5 becomes 0.
    EXPECT_EQ(shift_color_byte(250, 10), 255);
    EXPECT_EQ(shift_color_byte(5, -10), 0);
    EXPECT_EQ(shift_color_byte(100, 27), 127);

    auto pixbuf = solid(3, 2, 0xf00a80, true);
    // Per channel: red 240 + 20 is held at 255, green 10 - 20 at 0, blue stays 0x80, and alpha is
    // 255 - 55 = 200. Reading the last column of both rows shows that the whole width and each row
    // were reached.
    shift_colors(pixbuf, 20, -20, 0, -55);
    for (int y = 0; y < 2; y++) {
        const guint8 *p = pixel_at(pixbuf, 2, y);
        EXPECT_EQ(p[0], 255);
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(p[2], 0x80);
        EXPECT_EQ(p[3], 200);
    }
}

TEST(ImageHelpersDeathTest, ShiftOutOfRangeIsFatal) {
    auto pixbuf = solid(3, 2, 0);
    // 256 is the first value past the limit. The pattern is matched against the child's standard
    // error, so it has to follow the wording of the checked condition.
    EXPECT_DEATH(shift_colors(pixbuf, 256, 0, 0, 0), "red >= -255 && red <= 255");
}

// The saturation step works in 32-bit floats: full dimming lands just below the
// exact grey, and alpha drops by 100.
TEST(ImageHelpers, DimPixbufGivesTheFloatArithmeticsValues) {
    // The exact greys would be 255, 85 (255 / 3 for pure red), 90 and 0; each but black ends one
    // lower.
    struct Case {
        guint32 rgb;
        guint8 grey;
    } cases[] = {{0xffffff, 254}, {0xff0000, 84}, {0x5a5a5a, 89}, {0x000000, 0}};
    for (const auto &c : cases) {
        auto rgba = solid(4, 3, c.rgb, true);
        dim_pixbuf(rgba);
        auto rgb = solid(4, 3, c.rgb, false);
        dim_pixbuf(rgb);
        for (int y = 0; y < 3; y++) {
            for (int x = 0; x < 4; x++) {
                const guint8 *p = pixel_at(rgba, x, y);
                EXPECT_EQ(p[0], c.grey) << std::hex << c.rgb;
                EXPECT_EQ(p[1], c.grey) << std::hex << c.rgb;
                EXPECT_EQ(p[2], c.grey) << std::hex << c.rgb;
                EXPECT_EQ(p[3], 155);
                // Without alpha the colours must come out the same. Only three bytes are compared,
                // since the fourth belongs to the next pixel.
                EXPECT_EQ(std::memcmp(pixel_at(rgb, x, y), p, 3), 0);
            }
        }
    }
    // A faint pixel cannot go below fully transparent.
    auto faint = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 1, 1);
    // The alpha is 0x32 = 50; taking off 100 has to stop at 0 and not wrap round to 206.
    faint->fill(0x80808032);
    dim_pixbuf(faint);
    EXPECT_EQ(pixel_at(faint, 0, 0)[3], 0);
}

TEST(ImageHelpers, ColourSpecifications) {
    EXPECT_TRUE(is_color_parsable("#ff8000"));
    EXPECT_TRUE(is_color_parsable("red"));
    EXPECT_FALSE(is_color_parsable("no such colour"));
    EXPECT_FALSE(is_color_parsable(""));
    // Without a main window nothing is allocated, the parsed colour is given.
    ASSERT_EQ(AppWindow::get_instance(), nullptr);
    Gdk::Color c = parse_color("#ff8000");
    // Each 8-bit part is repeated to fill 16 bits: 0x80 becomes 0x8080 and 0xff becomes 0xffff.
    EXPECT_EQ(c.get_red(), 0xffff);
    EXPECT_EQ(c.get_green(), 0x8080);
    EXPECT_EQ(c.get_blue(), 0);
}

// Text that is_color_parsable() refuses ends the process here, so a caller that cannot be sure of
// its text has to ask that function first.
TEST(ImageHelpersDeathTest, UnparsableColourEndsTheProgram) {
    EXPECT_DEATH(fetch_color("no such colour"), "Can't parse color no such colour");
}

namespace {} // namespace

TEST(ImageHelpers, FetchColorAllocatesInTheMainWindowsColourMap) {
    // GDK's display stays open once opened, and later tests of this program fork.
    ORVTEST_RUN_ALONE();
    if (!gtk_init_check(nullptr, nullptr))
        GTEST_SKIP() << "no display";
    {
        // The window lives only inside this block, so that the check after it sees the instance
        // cleared.
        std::unique_ptr<orvtest::TestAppWindow> main_window(orvtest::TestAppWindow::create());
        orvtest::TestAppWindow &window = *main_window;
        ASSERT_EQ(AppWindow::get_instance(), &window);
        // Not realised yet: no drawable, the parsed colour.
        EXPECT_EQ(fetch_color("blue").get_blue(), 0xffff);
        // Realising creates the GDK window, and with it the drawable whose colour map is used from
        // here on.
        gtk_widget_realize(GTK_WIDGET(window.gobj()));
        ASSERT_TRUE(window.get_window());
        Gdk::Color c = fetch_color("#102030");
        EXPECT_EQ(c.get_red(), 0x1010);
        EXPECT_EQ(c.get_green(), 0x2020);
        EXPECT_EQ(c.get_blue(), 0x3030);
        Glib::RefPtr<Gdk::Drawable> drawable = window.get_window();
        EXPECT_EQ(fetch_color("white", drawable).get_green(), 0xffff);
    }
    EXPECT_EQ(AppWindow::get_instance(), nullptr);
}

TEST(ImageHelpers, RoundedCornersClipThePaint) {
    // A new image surface starts fully transparent, so a pixel that was not painted reads 0.
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 100, 60);
    auto ctx = Cairo::Context::create(surface);
    Gdk::Color white("#ffffff");
    set_source_color_with_alpha(ctx, white, 1.0);
    // r = 60 / 4 = 15 around a 100 x 60 area at (0, 0).
    draw_rounded_corners_filled(ctx, Dimensions(100, 60), GdkPoint{0, 0}, 4.0);
    // The centre and the middles of the edges are painted, the corners are not. Pixel (2, 2) is
    // clear of the arc: even its inner corner (3, 3) is about 17 from the arc's centre (15, 15),
    // beyond the radius of 15.
    EXPECT_EQ(surface_pixel(surface, 50, 30), 0xffffffffu);
    EXPECT_EQ(surface_pixel(surface, 50, 0), 0xffffffffu);
    EXPECT_EQ(surface_pixel(surface, 0, 30), 0xffffffffu);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{99, 0}, std::pair{0, 59}, std::pair{99, 59}, std::pair{2, 2}})
        EXPECT_EQ(surface_pixel(surface, x, y), 0u) << x << "," << y;

    // The proportion is held to 2..100: 1000 acts as 100, a radius of 0.4 pixels.
    auto square = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 60, 60);
    auto ctx2 = Cairo::Context::create(square);
    set_source_color_with_alpha(ctx2, white, 0.5);
    draw_rounded_corners_filled(ctx2, Dimensions(40, 40), GdkPoint{10, 10}, 1000.0);
    EXPECT_EQ(surface_pixel(square, 5, 5), 0u);
    // The top byte is alpha; half of 255 is 127.5, so a difference of one is allowed for rounding.
    // The square covers 10 to 49, which leaves (5, 5) and (50, 50) empty.
    EXPECT_NEAR(surface_pixel(square, 11, 11) >> 24, 0x80u, 1);
    EXPECT_EQ(surface_pixel(square, 50, 50), 0u);
}
