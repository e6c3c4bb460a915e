// Orientation arithmetic: the step table, sizes, points, boxes and pixel buffers
// carried between the stored image and the image as shown.
#include <gdkmm/pixbuf.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Box.h"
#include "Dimensions.h"
#include "Orientation.h"

namespace {

using O = Orientation;

// Names pairs this list with its texts by index, so the order matters there. The other tests only
// walk through it, and they cover an orientation only if it is listed here.
const Orientation ALL[] = {O::TOP_LEFT, O::TOP_RIGHT, O::BOTTOM_RIGHT, O::BOTTOM_LEFT,
                           O::LEFT_TOP, O::RIGHT_TOP, O::RIGHT_BOTTOM, O::LEFT_BOTTOM};
// Tests that loop over this list check a step both by itself and through its opposite, so a new
// step has to be added here to be covered.
const Rotation STEPS[] = {Rotation::CLOCKWISE, Rotation::COUNTERCLOCKWISE, Rotation::MIRROR, Rotation::UPSIDE_DOWN};

// The expected results are written out rather than computed, so an error shared by all the step
// functions still shows. For example, RIGHT_TOP shows the six-pixel image below as da/eb/fc; one
// more clockwise turn gives fed/cba, which is BOTTOM_RIGHT, the cw entry of that row.
TEST(OrientationSteps, TableOfEachStep) {
    struct Row {
        Orientation from, cw, ccw, top_to_bottom, left_to_right;
    } rows[] = {
        {O::TOP_LEFT, O::RIGHT_TOP, O::LEFT_BOTTOM, O::BOTTOM_LEFT, O::TOP_RIGHT},
        {O::TOP_RIGHT, O::RIGHT_BOTTOM, O::LEFT_TOP, O::BOTTOM_RIGHT, O::TOP_LEFT},
        {O::BOTTOM_RIGHT, O::LEFT_BOTTOM, O::RIGHT_TOP, O::TOP_RIGHT, O::BOTTOM_LEFT},
        {O::BOTTOM_LEFT, O::LEFT_TOP, O::RIGHT_BOTTOM, O::TOP_LEFT, O::BOTTOM_RIGHT},
        {O::LEFT_TOP, O::TOP_RIGHT, O::BOTTOM_LEFT, O::LEFT_BOTTOM, O::RIGHT_TOP},
        {O::RIGHT_TOP, O::BOTTOM_RIGHT, O::TOP_LEFT, O::RIGHT_BOTTOM, O::LEFT_TOP},
        {O::RIGHT_BOTTOM, O::BOTTOM_LEFT, O::TOP_RIGHT, O::RIGHT_TOP, O::LEFT_BOTTOM},
        {O::LEFT_BOTTOM, O::TOP_LEFT, O::BOTTOM_RIGHT, O::LEFT_TOP, O::RIGHT_BOTTOM},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(orientation::to_string(r.from));
        EXPECT_EQ(orientation::rotate_clockwise(r.from), r.cw);
        EXPECT_EQ(orientation::rotate_counterclockwise(r.from), r.ccw);
        EXPECT_EQ(orientation::flip_top_to_bottom(r.from), r.top_to_bottom);
        EXPECT_EQ(orientation::flip_left_to_right(r.from), r.left_to_right);
        // perform has to agree with the direct functions: MIRROR is the left-to-right flip and
        // UPSIDE_DOWN the top-to-bottom flip.
        EXPECT_EQ(orientation::perform(r.from, Rotation::CLOCKWISE), r.cw);
        EXPECT_EQ(orientation::perform(r.from, Rotation::COUNTERCLOCKWISE), r.ccw);
        EXPECT_EQ(orientation::perform(r.from, Rotation::MIRROR), r.left_to_right);
        EXPECT_EQ(orientation::perform(r.from, Rotation::UPSIDE_DOWN), r.top_to_bottom);
    }
    // UPSIDE_DOWN is a flip, not a half turn: a half turn from TOP_LEFT would end at BOTTOM_RIGHT.
    EXPECT_EQ(orientation::perform(O::TOP_LEFT, Rotation::UPSIDE_DOWN), O::BOTTOM_LEFT);
}

TEST(OrientationSteps, RepeatedStepsComeBack) {
    for (Orientation o : ALL) {
        SCOPED_TRACE(orientation::to_string(o));
        Orientation cw = o, ccw = o;
        // Four quarter turns make a full circle, so both directions must end where they began,
        // from mirrored orientations too.
        for (int i = 0; i < 4; i++) {
            cw = orientation::rotate_clockwise(cw);
            ccw = orientation::rotate_counterclockwise(ccw);
        }
        EXPECT_EQ(cw, o);
        EXPECT_EQ(ccw, o);
        EXPECT_EQ(orientation::flip_left_to_right(orientation::flip_left_to_right(o)), o);
        EXPECT_EQ(orientation::flip_top_to_bottom(orientation::flip_top_to_bottom(o)), o);
        EXPECT_EQ(orientation::rotate_counterclockwise(orientation::rotate_clockwise(o)), o);
        for (Rotation r : STEPS)
            EXPECT_EQ(orientation::perform(orientation::perform(o, r), rotation::opposite(r)), o);
    }
    // The two turns undo each other, while a flip is its own opposite.
    EXPECT_EQ(rotation::opposite(Rotation::CLOCKWISE), Rotation::COUNTERCLOCKWISE);
    EXPECT_EQ(rotation::opposite(Rotation::COUNTERCLOCKWISE), Rotation::CLOCKWISE);
    EXPECT_EQ(rotation::opposite(Rotation::MIRROR), Rotation::MIRROR);
    EXPECT_EQ(rotation::opposite(Rotation::UPSIDE_DOWN), Rotation::UPSIDE_DOWN);
}

TEST(OrientationSteps, Names) {
    const char *nicks[] = {"top-left", "top-right", "bottom-right", "bottom-left",
                           "left-top", "right-top", "right-bottom", "left-bottom"};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(orientation::to_string(ALL[i]), nicks[i]);
    // Naming a value just outside 1 to 8 gives a text with the number in it. The step functions
    // instead end the program on such values, as the death tests show.
    EXPECT_EQ(orientation::to_string(static_cast<Orientation>(9)), "unknown orientation 9");
    EXPECT_EQ(orientation::to_string(static_cast<Orientation>(0)), "unknown orientation 0");
    EXPECT_EQ(static_cast<int>(Orientation::MIN), 1);
    EXPECT_EQ(static_cast<int>(Orientation::MAX), 8);
}

TEST(OrientationGeometry, DimensionsAndTheCornerOfATurnedImage) {
    Dimensions raw(4000, 3000);
    EXPECT_EQ(orientation::rotate_dimensions(O::RIGHT_TOP, raw), Dimensions(3000, 4000));
    // RIGHT_TOP sends a raw point (x, y) to (height - 1 - y, x). With height 3000, the origin
    // lands at (2999, 0), the top right corner of the 3000 x 4000 shown image.
    GdkPoint origin = orientation::rotate_point(O::RIGHT_TOP, raw, GdkPoint{0, 0});
    EXPECT_EQ(origin.x, 2999);
    EXPECT_EQ(origin.y, 0);
    for (Orientation o : ALL) {
        // Orientations 5 to 8 exchange rows and columns, so their width and height trade places; 1
        // to 4 keep the size.
        bool swapped = static_cast<int>(o) >= 5;
        Dimensions expected = swapped ? Dimensions(3000, 4000) : raw;
        EXPECT_EQ(orientation::rotate_dimensions(o, raw), expected);
        EXPECT_EQ(orientation::derotate_dimensions(o, expected), raw);
    }
}

TEST(OrientationGeometry, EveryPixelMapsInsideAndBack) {
    // Unequal sides expose a mix-up of width and height, and sides of one pixel expose an offset
    // that is wrong by one.
    const Dimensions spaces[] = {Dimensions(5, 3), Dimensions(1, 4), Dimensions(1, 1)};
    for (const Dimensions &space : spaces) {
        for (Orientation o : ALL) {
            SCOPED_TRACE(orientation::to_string(o) + " in " + space.to_string());
            Dimensions shown = orientation::rotate_dimensions(o, space);
            // One flag per shown pixel, row by row. Both images have the same number of pixels, so
            // if no two raw pixels share a target, every shown pixel is reached.
            std::vector<bool> hit(shown.width * shown.height, false);
            for (int y = 0; y < space.height; y++) {
                for (int x = 0; x < space.width; x++) {
                    GdkPoint p = orientation::rotate_point(o, space, GdkPoint{x, y});
                    // These bounds are asserted, not just expected, because the point then indexes
                    // the flag vector, which does no range check of its own.
                    ASSERT_GE(p.x, 0);
                    ASSERT_LT(p.x, shown.width);
                    ASSERT_GE(p.y, 0);
                    ASSERT_LT(p.y, shown.height);
                    EXPECT_FALSE(hit[p.y * shown.width + p.x]) << "two pixels on one";
                    hit[p.y * shown.width + p.x] = true;
                    GdkPoint back = orientation::derotate_point(o, space, p);
                    EXPECT_EQ(back.x, x);
                    EXPECT_EQ(back.y, y);
                }
            }
        }
    }
    // Outside points still map by the formulas.
    GdkPoint far = orientation::derotate_point(O::TOP_RIGHT, Dimensions(10, 10), GdkPoint{15, -3});
    // TOP_RIGHT mirrors x only: 10 - 1 - 15 = -6, and y stays -3. Unlike rotate_point,
    // derotate_point accepts a point outside the space.
    EXPECT_EQ(far.x, -6);
    EXPECT_EQ(far.y, -3);
}

TEST(OrientationGeometry, BoxesClampAndRoundTrip) {
    Dimensions space(40, 30);
    // Box edges are left, top, right and bottom, and the last two are inclusive: the whole 40 x 30
    // space is the box (0, 0, 39, 29).
    Box inside(5, 7, 20, 12);
    for (Orientation o : ALL) {
        SCOPED_TRACE(orientation::to_string(o));
        Box shown = orientation::rotate_box(o, space, inside);
        Dimensions shown_space = orientation::rotate_dimensions(o, space);
        EXPECT_EQ(shown.get_width() * shown.get_height(), inside.get_width() * inside.get_height());
        EXPECT_EQ(orientation::derotate_box(o, space, shown), inside);

        // The right edge 50 and the bottom edge 35 lie past the space. The result must equal that
        // of the box cut to 39 and 29 first, so a box that was cut can't be recovered by
        // derotate_box.
        Box beyond(30, 20, space.width + 10, space.height + 5);
        Box clamped = orientation::rotate_box(o, space, beyond);
        EXPECT_EQ(clamped, orientation::rotate_box(o, space, Box(30, 20, space.width - 1, space.height - 1)));
        EXPECT_LT(clamped.right, shown_space.width);
        EXPECT_LT(clamped.bottom, shown_space.height);
    }
    // A quarter turn clockwise carries the raw top-right corner to the bottom right.
    EXPECT_EQ(orientation::rotate_box(O::RIGHT_TOP, space, Box(30, 0, 39, 5)), Box(24, 30, 29, 39));
    // Clamping applies even where the orientation changes nothing: 50 becomes 39 across and 29
    // down.
    EXPECT_EQ(orientation::rotate_box(O::TOP_LEFT, space, Box(0, 0, 50, 50)), Box(0, 0, 39, 29));
}

// A 3 x 2 image whose six pixels are told apart by their red value:
//   a b c      (red 10, 20, 30)
//   d e f      (red 40, 50, 60)
Glib::RefPtr<Gdk::Pixbuf> six_pixels() {
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 3, 2);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) {
            // Rows may be padded, so the address uses the rowstride rather than width times
            // channels: three RGB pixels take 9 bytes, but a row can be longer.
            guint8 *p = pixbuf->get_pixels() + y * pixbuf->get_rowstride() + x * pixbuf->get_n_channels();
            // The pixel at x = 2, y = 1 gets 10 * (3 + 2 + 1) = 60, the letter f. The other
            // channels are set as well because a new pixbuf's memory is not cleared.
            p[0] = static_cast<guint8>(10 * (y * 3 + x + 1));
            p[1] = 0;
            p[2] = 255;
        }
    return pixbuf;
}

// The image's pixels as letters, row by row, rows separated by "/".
std::string letters(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf) {
    std::string text;
    for (int y = 0; y < pixbuf->get_height(); y++) {
        if (y > 0)
            text += "/";
        for (int x = 0; x < pixbuf->get_width(); x++) {
            const guint8 *p = pixbuf->get_pixels() + y * pixbuf->get_rowstride() + x * pixbuf->get_n_channels();
            // Reverses the red values of six_pixels: 60 / 10 - 1 = 5 steps after a is f. Other
            // images would give meaningless characters.
            text += static_cast<char>('a' + p[0] / 10 - 1);
        }
    }
    return text;
}

TEST(OrientationPixbuf, AllEightOrientationsOfASixPixelImage) {
    auto raw = six_pixels();
    // The cases below rely on both helpers agreeing, so the test stops here if they don't.
    ASSERT_EQ(letters(raw), "abc/def");
    struct Case {
        Orientation o;
        const char *shown;
    } cases[] = {
        {O::TOP_LEFT, "abc/def"},      {O::TOP_RIGHT, "cba/fed"},    {O::BOTTOM_RIGHT, "fed/cba"},
        {O::BOTTOM_LEFT, "def/abc"},   {O::LEFT_TOP, "ad/be/cf"},    {O::RIGHT_TOP, "da/eb/fc"},
        {O::RIGHT_BOTTOM, "fc/eb/da"}, {O::LEFT_BOTTOM, "cf/be/ad"},
    };
    Dimensions space(3, 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(orientation::to_string(c.o));
        auto shown = orientation::rotate_pixbuf(c.o, raw);
        ASSERT_TRUE(shown);
        EXPECT_EQ(letters(shown), c.shown);
        // The point mapping agrees with the pixels.
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++) {
                GdkPoint p = orientation::rotate_point(c.o, space, GdkPoint{x, y});
                // The separator makes each text row one longer than the image is wide. For
                // RIGHT_TOP, raw (2, 1) maps to (0, 2): index 2 * 3 + 0 = 6 in da/eb/fc is f, as
                // is index 1 * 4 + 2 = 6 in abc/def.
                EXPECT_EQ(letters(shown).at(p.y * (shown->get_width() + 1) + p.x), letters(raw).at(y * 4 + x));
            }
    }
    // Turning must leave the source buffer as it was, since the same raw image serves all eight
    // cases.
    EXPECT_EQ(letters(raw), "abc/def");
}

TEST(OrientationPixbuf, TopLeftIsTheSameBufferWithOneMoreReference) {
    auto raw = six_pixels();
    guint before = G_OBJECT(raw->gobj())->ref_count;
    auto shown = orientation::rotate_pixbuf(O::TOP_LEFT, raw);
    // No copy is made for TOP_LEFT, so writing to the pixels of one would change the other; the
    // extra reference is the one shown holds.
    EXPECT_EQ(shown->gobj(), raw->gobj());
    EXPECT_EQ(G_OBJECT(raw->gobj())->ref_count, before + 1);
}

TEST(OrientationPixbuf, StepsOnPixelsMatchStepsOnOrientations) {
    auto raw = six_pixels();
    EXPECT_EQ(letters(rotation::perform(Rotation::CLOCKWISE, raw)), "da/eb/fc");
    EXPECT_EQ(letters(rotation::perform(Rotation::COUNTERCLOCKWISE, raw)), "cf/be/ad");
    EXPECT_EQ(letters(rotation::perform(Rotation::MIRROR, raw)), "cba/fed");
    EXPECT_EQ(letters(rotation::perform(Rotation::UPSIDE_DOWN, raw)), "def/abc");
    for (Orientation o : ALL)
        for (Rotation r : STEPS) {
            SCOPED_TRACE(orientation::to_string(o) + " step " + std::to_string(static_cast<int>(r)));
            // Showing the raw image in the stepped orientation is the step applied to
            // the image as shown before.
            auto stepped = orientation::rotate_pixbuf(orientation::perform(o, r), raw);
            // For TOP_RIGHT and CLOCKWISE, cba/fed turns into fc/eb/da, which is RIGHT_BOTTOM, the
            // cw entry for TOP_RIGHT in the step table.
            auto shown_then_stepped = rotation::perform(r, orientation::rotate_pixbuf(o, raw));
            EXPECT_EQ(letters(stepped), letters(shown_then_stepped));
            EXPECT_EQ(letters(rotation::perform(rotation::opposite(r), shown_then_stepped)),
                      letters(orientation::rotate_pixbuf(o, raw)));
        }
}

// EXPECT_DEATH runs each statement in a child process and searches its error output for the
// pattern, so rewording one of these messages in the orientation code fails the test.
TEST(OrientationDeathTest, OutOfRangeValuesEndTheProgram) {
    EXPECT_DEATH(orientation::rotate_clockwise(static_cast<Orientation>(9)), "rotate_clockwise: 9");
    EXPECT_DEATH(orientation::flip_left_to_right(static_cast<Orientation>(0)), "flip_left_to_right: 0");
    EXPECT_DEATH(orientation::perform(O::TOP_LEFT, static_cast<Rotation>(4)), "perform: 4");
    EXPECT_DEATH(orientation::rotate_dimensions(static_cast<Orientation>(12), Dimensions(2, 2)),
                 "rotate_dimensions: 12");
    EXPECT_DEATH(rotation::opposite(static_cast<Rotation>(7)), "Unknown rotation: 7");
    // Valid x runs from 0 to width - 1, so 4 is the first column outside a space 4 wide.
    EXPECT_DEATH(orientation::rotate_point(O::TOP_LEFT, Dimensions(4, 4), GdkPoint{4, 0}), "point.x < space.width");
    // A space with a zero side is refused, though points outside a valid space are not.
    EXPECT_DEATH(orientation::derotate_point(O::TOP_LEFT, Dimensions(0, 4), GdkPoint{0, 0}), "space.has_area()");
}

} // namespace
