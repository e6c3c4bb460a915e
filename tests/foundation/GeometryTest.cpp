/*
 * Pins down, with hand-worked numbers, the pixel arithmetic behind fitting, zooming and cropping
 * photos. Dimensions supplies the rounding and the ratio rules; Scaling wraps one such rule and
 * applies it to sizes or pixbufs; ZoomState turns a photo size, a view size and an interpolation
 * between 0 and 1 into a zoom factor and a visible rectangle; Box holds crop areas by their
 * inclusive edges. Sizes without area are run through the scaling and zoom paths too, because
 * those divide by sides. Death tests cover the preconditions that end the process instead of
 * returning an error.
 */
#include <gdkmm/pixbuf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Box.h"
#include "Dimensions.h"
#include "support/TestSupport.h"

namespace {

// Allocates RGB without alpha at 8 bits per channel. The pixels stay unset, which is enough
// because the tests look at a pixbuf's size or identity and not at its contents.
Glib::RefPtr<Gdk::Pixbuf> pixbuf_of(int width, int height) {
    return Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
}

::testing::AssertionResult same_rect(const GdkRectangle &r, int x, int y, int w, int h) {
    // GdkRectangle is a plain C struct without operator==, so the fields are compared one by one.
    if (r.x == x && r.y == y && r.width == w && r.height == h)
        return ::testing::AssertionSuccess();
    // Both rectangles go into the message, since EXPECT_TRUE alone would report just a false
    // value.
    return ::testing::AssertionFailure() << "got {" << r.x << ", " << r.y << ", " << r.width << ", " << r.height
                                         << "}, want {" << x << ", " << y << ", " << w << ", " << h << "}";
}

} // namespace

// ---- Dimensions ----

TEST(Dimensions, ScaledFitsLargerSide) {
    // The larger side becomes the scale and the other follows in proportion: 300x500 at 360 gives
    // 300 * 360 / 500 = 216 by 360. Without scale_up a size that already fits is returned
    // unchanged, as 200x100 is, while with it the same size grows to 360x180.
    struct Case {
        Dimensions in;
        int scale;
        bool scale_up;
        Dimensions want;
    } cases[] = {
        {{4000, 3000}, 360, false, {360, 270}}, {{200, 100}, 360, false, {200, 100}},
        {{200, 100}, 360, true, {360, 180}},    {{3000, 3000}, 360, false, {360, 360}},
        {{360, 10}, 360, false, {360, 10}},     {{300, 500}, 360, false, {216, 360}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.in.get_scaled(c.scale, c.scale_up), c.want) << c.in.to_string() << " -> " << c.scale;
}

TEST(Dimensions, ScaledByAxisNeverGivesZeroSide) {
    // In proportion the short side would be 1 * 10 / 1000 = 0.01, which rounds to 0, so it is
    // raised to 1.
    EXPECT_EQ(Dimensions(1000, 1).get_scaled_by_width(10), Dimensions(10, 1));
    EXPECT_EQ(Dimensions(1, 1000).get_scaled_by_height(10), Dimensions(1, 10));
    // Halves round away from zero: 3 * 50 / 100 = 1.5.
    EXPECT_EQ(Dimensions(100, 3).get_scaled_by_width(50), Dimensions(50, 2));
    // DIMENSIONS applies the scale to whichever side is larger, so the landscape size is set by
    // its width and the portrait one below by its height.
    EXPECT_EQ(Dimensions(400, 300).get_scaled_by_constraint(200, ScaleConstraint::DIMENSIONS), Dimensions(200, 150));
    EXPECT_EQ(Dimensions(300, 400).get_scaled_by_constraint(200, ScaleConstraint::DIMENSIONS), Dimensions(150, 200));
    // Width is forced to 200 although height is the larger side, and 400 * 200 / 300 = 266.67
    // rounds to 267.
    EXPECT_EQ(Dimensions(300, 400).get_scaled_by_constraint(200, ScaleConstraint::WIDTH), Dimensions(200, 267));
    EXPECT_EQ(Dimensions(300, 400).get_scaled_by_constraint(200, ScaleConstraint::HEIGHT), Dimensions(150, 200));
    // ORIGINAL ignores the scale of 200 altogether.
    EXPECT_EQ(Dimensions(300, 400).get_scaled_by_constraint(200, ScaleConstraint::ORIGINAL), Dimensions(300, 400));
}

TEST(Dimensions, ProportionalAndFillViewport) {
    // Fitting inside takes the smaller of the two ratios, here 400 / 100 = 4 rather than 400 / 50
    // = 8. It also enlarges, without needing a flag.
    EXPECT_EQ(Dimensions(100, 50).get_scaled_proportional({400, 400}), Dimensions(400, 200));
    EXPECT_EQ(Dimensions(50, 100).get_scaled_proportional({400, 400}), Dimensions(200, 400));
    // Covering takes the larger ratio, 8, so the width overshoots the viewport and the height
    // matches it exactly.
    EXPECT_EQ(Dimensions(100, 50).get_scaled_to_fill_viewport({400, 400}), Dimensions(800, 400));
    // Narrower but at least as high, and the other way round.
    EXPECT_EQ(Dimensions(100, 500).get_scaled_to_fill_viewport({400, 400}), Dimensions(400, 2000));
    // Ratios are 0.8 and 4. Using 0.8 would leave the height at 80, far short of 400, so 4 applies
    // to both sides.
    EXPECT_EQ(Dimensions(500, 100).get_scaled_to_fill_viewport({400, 400}), Dimensions(2000, 400));
    // Larger in both: shrinks by the larger ratio, still covering.
    EXPECT_EQ(Dimensions(1000, 500).get_scaled_to_fill_viewport({400, 400}), Dimensions(800, 400));
    // The pair of sizes gives ratios 200 / 800 = 0.25 and 300 / 600 = 0.5. Both sides shrink by
    // 0.25, which keeps the 4:3 shape instead of stretching to 100x150.
    EXPECT_EQ(Dimensions(400, 300).get_scaled_similar({800, 600}, {200, 300}), Dimensions(100, 75));
}

TEST(Dimensions, SmallQueries) {
    Dimensions d(40, 30);
    EXPECT_TRUE(d.has_area());
    EXPECT_FALSE(Dimensions(0, 30).has_area());
    EXPECT_EQ(d.to_string(), "40x30");
    // Each side is raised on its own to at least the given one: 40 becomes 50, while 30 already
    // exceeds 10. The shape is not kept, and with_min below behaves the same way with two plain
    // numbers.
    EXPECT_EQ(d.floor({50, 10}), Dimensions(50, 30));
    EXPECT_EQ(d.with_min(10, 35), Dimensions(40, 35));
    // The tolerance is inclusive and applies to each side: 42 and 28 are both exactly 2 away,
    // whereas 43 is 3 away and fails even though the height matches.
    EXPECT_TRUE(d.approx_equals({42, 28}, 2));
    EXPECT_FALSE(d.approx_equals({43, 30}, 2));
    // 38 plus the tolerance of 2 just reaches the longer side, 40; 37 plus 2 falls one short.
    EXPECT_TRUE(d.approx_scaled(38, 2));
    EXPECT_FALSE(d.approx_scaled(37, 2));
    EXPECT_EQ(d.major_axis(), 40);
    EXPECT_EQ(d.minor_axis(), 30);
    double wr = 0, hr = 0;
    // Ratios are target over own size, 20 / 40 and 60 / 30, and are reported separately for each
    // axis.
    d.get_scale_ratios({20, 60}, &wr, &hr);
    EXPECT_DOUBLE_EQ(wr, 0.5);
    EXPECT_DOUBLE_EQ(hr, 2.0);
    // A caller that wants one ratio may pass null for the other.
    d.get_scale_ratios({20, 60}, nullptr, &hr);
    EXPECT_DOUBLE_EQ(d.get_aspect_ratio(), 40.0 / 30.0);
    EXPECT_EQ(Dimensions::for_pixbuf(pixbuf_of(7, 9)), Dimensions(7, 9));
    GdkRectangle rect{1, 2, 30, 40};
    EXPECT_EQ(Dimensions::for_rectangle(rect), Dimensions(30, 40));
    // Everything is halved and halves round up: 11 gives 5.5 and then 6, 21 gives 11, 101 gives
    // 51. The height of 1 gives 0.5 and so stays at 1.
    EXPECT_TRUE(
        same_rect(Dimensions(400, 300).get_scaled_rectangle({200, 150}, GdkRectangle{11, 21, 101, 1}), 6, 11, 51, 1));
}

// A size without area must not give infinities, NaNs or empty results.
TEST(Dimensions, ZeroSidesScaleToFiniteResultsOfAtLeastOnePixel) {
    // Covers both sides zero and each side zero alone, since a guard on one axis would not protect
    // a division by the other.
    const Dimensions zero(0, 0), flat(100, 0), thin(0, 100);
    for (const Dimensions &d : {zero, flat, thin}) {
        SCOPED_TRACE(d.to_string());
        double wr = 0, hr = 0;
        d.get_scale_ratios({50, 50}, &wr, &hr);
        EXPECT_TRUE(std::isfinite(wr) && std::isfinite(hr));
        EXPECT_TRUE(std::isfinite(d.get_aspect_ratio()));
        // The zero size appears in each role: as the size being scaled, as the reference of
        // get_scaled_similar for an ordinary 40x30, and, in the last two entries, as the target.
        for (Dimensions r : {d.get_scaled(360, true), d.get_scaled_by_width(10), d.get_scaled_by_height(10),
                             d.get_scaled_proportional({400, 300}), d.get_scaled_to_fill_viewport({400, 300}),
                             d.get_scaled_similar(d, {200, 150}), Dimensions(40, 30).get_scaled_similar(d, {20, 20}),
                             d.get_scaled_proportional({0, 0}), d.get_scaled_to_fill_viewport({0, 0})}) {
            EXPECT_GE(r.width, 1) << r.to_string();
            EXPECT_GE(r.height, 1) << r.to_string();
        }
        // Here the reference size has no area while the rectangle does, so the ratios must be
        // finite before they multiply its sides.
        GdkRectangle rect = d.get_scaled_rectangle({20, 20}, GdkRectangle{0, 0, 5, 5});
        EXPECT_GE(rect.width, 1);
        EXPECT_GE(rect.height, 1);
    }
    // The axis that has a length still scales normally, 100 to 10; the zero side alone is replaced
    // by 1.
    EXPECT_EQ(flat.get_scaled_by_width(10), Dimensions(10, 1));
    EXPECT_EQ(thin.get_scaled_by_height(10), Dimensions(1, 10));
}

TEST(DimensionsDeathTest, NegativeSideAndBadConstraintStopTheProgram) {
    // EXPECT_DEATH runs the statement in a child process and matches its error output against a
    // regular expression, hence the escaped parentheses. A zero side is accepted by the
    // constructor; a negative one is not.
    EXPECT_DEATH(Dimensions(-1, 5), "\\(width >= 0\\) && \\(height >= 0\\)");
    EXPECT_DEATH(Dimensions(5, 5).get_scaled(0, false), "scale > 0");
    // Filling a viewport needs two sides and this call carries one number, so the constraint is
    // refused. The message prints the enumerator's number, so reordering ScaleConstraint would
    // break this line.
    EXPECT_DEATH(Dimensions(5, 5).get_scaled_by_constraint(10, ScaleConstraint::FILL_VIEWPORT), "Bad constraint: 4");
    // Scaling is stricter than Dimensions: a viewport with one zero side is a valid Dimensions but
    // not a valid target.
    EXPECT_DEATH(Scaling::for_viewport({0, 10}, false), "viewport.has_area\\(\\)");
    EXPECT_DEATH(Scaling::for_best_fit(0, false), "pixels > 0");
}

TEST(ScaleConstraint, Labels) {
    EXPECT_EQ(scale_constraint::to_string(ScaleConstraint::ORIGINAL), "Original size");
    EXPECT_EQ(scale_constraint::to_string(ScaleConstraint::DIMENSIONS), "Width or height");
    EXPECT_EQ(scale_constraint::to_string(ScaleConstraint::WIDTH), "Width");
    EXPECT_EQ(scale_constraint::to_string(ScaleConstraint::HEIGHT), "Height");
    EXPECT_EQ(scale_constraint::to_string(ScaleConstraint::FILL_VIEWPORT), "Fill Viewport");
    // The capture has to exist before the next call, which logs the warning it is asked about.
    orvtest::LogCapture capture;
    // 9 matches no enumerator. The result is an empty optional plus a warning, not an abort as
    // with a bad constraint in get_scaled_by_constraint.
    EXPECT_EQ(scale_constraint::to_string(static_cast<ScaleConstraint>(9)), std::nullopt);
    EXPECT_TRUE(capture.contains("Dimensions:", G_LOG_LEVEL_WARNING)) << capture.dump();
}

// ---- Scaling ----

TEST(Scaling, KindsAndScaledDimensions) {
    // With scaling up off, 300x200 already fits and is kept; 300x500 shrinks by 400 / 500 = 0.8 to
    // 240x400. With it on, 300x200 grows by 4 / 3, and 266.67 rounds to 267.
    Scaling viewport = Scaling::for_viewport({400, 400}, false);
    EXPECT_EQ(viewport.get_scaled_dimensions({300, 200}), Dimensions(300, 200));
    EXPECT_EQ(viewport.get_scaled_dimensions({300, 500}), Dimensions(240, 400));
    EXPECT_EQ(Scaling::for_viewport({400, 400}, true).get_scaled_dimensions({300, 200}), Dimensions(400, 267));

    // Starts at a value no result here has, so that both the filled and the cleared output can be
    // told from an untouched one.
    Dimensions out(5, 5);
    EXPECT_TRUE(viewport.is_for_viewport({300, 500}, &out));
    EXPECT_EQ(out, Dimensions(240, 400));
    // A query for another kind returns false and also resets its output, to 0x0 here and to 0
    // pixels below. Callers cannot keep a previous value in that variable across a failed query.
    EXPECT_FALSE(viewport.is_fill_viewport({300, 500}, &out));
    EXPECT_EQ(out, Dimensions(0, 0));
    int pixels = 7;
    EXPECT_FALSE(viewport.is_best_fit({300, 500}, &pixels));
    EXPECT_EQ(pixels, 0);

    // A best fit by width reports by-width dimensions, but a pixbuf is fitted by its
    // larger side whatever the constraint.
    Scaling by_width = Scaling::for_constraint(ScaleConstraint::WIDTH, 100, false);
    EXPECT_TRUE(by_width.is_best_fit({200, 400}, &pixels));
    EXPECT_EQ(pixels, 100);
    EXPECT_EQ(by_width.get_scaled_dimensions({200, 400}), Dimensions(100, 200));
    // By width the ratio would be 100 / 200 and give 100x200, as the line above shows; by the
    // larger side it is 100 / 400, giving 50x100.
    auto scaled = by_width.perform_on_pixbuf(pixbuf_of(200, 400), Gdk::INTERP_NEAREST, false);
    EXPECT_EQ(Dimensions::for_pixbuf(scaled), Dimensions(50, 100));

    Scaling fill = Scaling::to_fill_viewport({400, 400});
    EXPECT_EQ(fill.get_scaled_dimensions({100, 50}), Dimensions(800, 400));
    EXPECT_EQ(Dimensions::for_pixbuf(fill.perform_on_pixbuf(pixbuf_of(100, 50), Gdk::INTERP_NEAREST, false)),
              Dimensions(800, 400));

    auto original = pixbuf_of(30, 20);
    // Compares the pointers: an unscaled request hands back the very same pixbuf, so a caller that
    // changes the result changes its source as well.
    EXPECT_EQ(Scaling::for_original().perform_on_pixbuf(original, Gdk::INTERP_NEAREST, true), original);
    EXPECT_EQ(Scaling::for_original().get_scaled_dimensions({30, 20}), Dimensions(30, 20));
}

TEST(Scaling, TextsAndEquality) {
    EXPECT_EQ(Scaling::for_original().to_string(), "scaling: UNSCALED");
    EXPECT_EQ(Scaling::to_fill_viewport({40, 30}).to_string(), "scaling: fill viewport 40x30");
    EXPECT_EQ(Scaling::for_best_fit(360, true).to_string(), "scaling: best-fit (Width or height 360 pixels scaled up)");
    EXPECT_EQ(Scaling::for_viewport({40, 30}, false).to_string(), "scaling: viewport 40x30 (not scaled up)");
    // Two best fits with the same pixel count are equal even if one may scale up and the other may
    // not, although their results can differ for small photos. A different pixel count or viewport
    // side does make them unequal.
    EXPECT_TRUE(Scaling::for_best_fit(360, true).equals(Scaling::for_best_fit(360, false)));
    EXPECT_FALSE(Scaling::for_best_fit(360, true).equals(Scaling::for_best_fit(361, true)));
    EXPECT_FALSE(Scaling::for_viewport({40, 30}, true).equals(Scaling::for_viewport({40, 31}, true)));
}

// ---- ZoomState ----

TEST(ZoomState, FactorsAreGeometricBetweenFitAndDoubleSize) {
    // The photo would fit at twice its size, but the lowest factor is capped at 1, so fitting
    // never enlarges this small photo. The factor is min * (max / min) ^ interpolation, here 1 * 2
    // ^ 0.5 at the middle.
    ZoomState small(Dimensions(1000, 500), Dimensions(2000, 2000), 0.0);
    EXPECT_DOUBLE_EQ(small.get_min_factor(), 1.0);
    EXPECT_DOUBLE_EQ(small.get_max_factor(), 2.0);
    EXPECT_TRUE(small.is_min());
    EXPECT_TRUE(small.is_isomorphic());
    ZoomState half(Dimensions(1000, 500), Dimensions(2000, 2000), 0.5);
    EXPECT_DOUBLE_EQ(half.get_zoom_factor(), std::sqrt(2.0));
    ZoomState full(Dimensions(1000, 500), Dimensions(2000, 2000), 1.0);
    EXPECT_TRUE(full.is_max());

    // The fit factor is the smaller of 1000 / 4000 and 1000 / 3000. Reaching 100 percent means
    // solving 0.25 * 8 ^ t = 1, so t = log 4 / log 8 = 2 / 3.
    ZoomState big(Dimensions(4000, 3000), Dimensions(1000, 1000), 0.0);
    EXPECT_DOUBLE_EQ(big.get_min_factor(), 0.25);
    ZoomState iso = ZoomState::init_rescale_to_isomorphic(big);
    EXPECT_NEAR(iso.get_interpolation_factor(), 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(iso.get_zoom_factor(), 1.0, 1e-12);
    // A photo already at 100 percent at the fit zoom stays at interpolation 0.
    EXPECT_DOUBLE_EQ(ZoomState::init_rescale_to_isomorphic(small).get_interpolation_factor(), 0.0);
}

TEST(ZoomState, CentreIsClampedIntoTheZoomedPhoto) {
    // Fit factor 0.5, zoom 1.0 at interpolation 0.5: zoomed 2000 x 1000 in 1000 x 1000.
    ZoomState state(Dimensions(2000, 1000), Dimensions(1000, 1000), 0.5);
    // The centres below are in zoomed pixels and hold just for this factor, so a wrong one ends
    // the test here.
    ASSERT_DOUBLE_EQ(state.get_zoom_factor(), 1.0);
    EXPECT_EQ(state.get_zoomed_width(), 2000);
    EXPECT_EQ(state.get_zoomed_height(), 1000);
    EXPECT_EQ(state.get_viewport_center().x, 1000);
    EXPECT_EQ(state.get_viewport_center().y, 500);

    // Beyond the right edge: pulled to zw - half - 1; above the top: raised to half.
    ZoomState right = ZoomState::init_pan(state, GdkPoint{5000, 10});
    EXPECT_EQ(right.get_viewport_center().x, 2000 - 500 - 1);
    EXPECT_EQ(right.get_viewport_center().y, 500);
    // The left edge is 1499 - 500 = 999, and 999 + 1000 = 1999 stays within the zoomed width of
    // 2000.
    EXPECT_TRUE(same_rect(right.get_viewing_rectangle_wrt_content(), 999, 0, 1000, 1000));

    // A given centre is used (clamped); at interpolation 0 it is ignored.
    ZoomState given(Dimensions(2000, 1000), Dimensions(1000, 1000), 0.5, GdkPoint{700, 600});
    EXPECT_EQ(given.get_viewport_center().x, 700);
    // The zoomed height equals the view's, so the lower bound, 500, lies above the upper one, 1000
    // - 500 - 1 = 499. The outcome depends on which bound is crossed: 600 is pulled down to 499,
    // while 10 above was raised to 500.
    EXPECT_EQ(given.get_viewport_center().y, 499);
    ZoomState fit(Dimensions(2000, 1000), Dimensions(1000, 1000), 0.0, GdkPoint{700, 600});
    EXPECT_EQ(fit.get_viewport_center().x, 500);
    EXPECT_EQ(fit.get_viewport_center().y, 250);

    // Rescaling keeps the centre's place in the photo.
    ZoomState doubled = ZoomState::init_rescale(given, 1.0);
    ASSERT_DOUBLE_EQ(doubled.get_zoom_factor(), 2.0);
    EXPECT_TRUE(doubled.is_max());
    // The zoom doubles from 1 to 2, so 700 and 499 double too. The photo is now 4000x2000, and
    // both values lie inside its bounds without clamping.
    EXPECT_EQ(doubled.get_viewport_center().x, 1400);
    EXPECT_EQ(doubled.get_viewport_center().y, 998);
    EXPECT_TRUE(doubled.equals(ZoomState::init_pan(doubled, doubled.get_viewport_center())));
    EXPECT_FALSE(doubled.equals(given));
    // Back to the fit zoom: the default centre.
    ZoomState back = ZoomState::init_rescale(doubled, 0.0);
    EXPECT_EQ(back.get_viewport_center().x, 500);
    EXPECT_TRUE(back.is_default());
}

TEST(ZoomState, ViewingRectangles) {
    // The zoomed photo smaller than the view: all of it, centred on the screen.
    ZoomState small(Dimensions(300, 200), Dimensions(1000, 800), 0.0);
    // Content coordinates start at the photo's own corner, screen coordinates at the view's. The
    // margins are (1000 - 300) / 2 = 350 and (800 - 200) / 2 = 300.
    EXPECT_TRUE(same_rect(small.get_viewing_rectangle_wrt_content(), 0, 0, 300, 200));
    EXPECT_TRUE(same_rect(small.get_viewing_rectangle_wrt_screen(), 350, 300, 300, 200));

    ZoomState state(Dimensions(2000, 1000), Dimensions(1000, 1000), 0.5);
    // The centre, 1000, less half the view gives 500. On screen the origin is 0 because the zoomed
    // photo fills the view.
    EXPECT_TRUE(same_rect(state.get_viewing_rectangle_wrt_content(), 500, 0, 1000, 1000));
    EXPECT_TRUE(same_rect(state.get_viewing_rectangle_wrt_screen(), 0, 0, 1000, 1000));
    // Onto a 400 x 200 preview: the ratio is 0.2.
    EXPECT_TRUE(same_rect(state.get_viewing_rectangle_projection(pixbuf_of(400, 200)), 100, 0, 200, 200));
}

TEST(ZoomState, TextNamesModes) {
    ZoomState small(Dimensions(300, 200), Dimensions(1000, 800), 0.0);
    const std::string text = small.to_string();
    EXPECT_NE(text.find("    named modes = MIN, DEFAULT, ISOMORPHIC;\n"), std::string::npos) << text;
    // Searching backwards from position 0 can match just at the start, so this checks a prefix.
    EXPECT_EQ(text.rfind("ZoomState {\n    content dimensions = 300 x 200;\n    viewport dimensions = 1000 x 800;\n"
                         "    min factor = 1.000000;\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("    viewing rectangle = { x: 0, y: 0, width: 300, height: 200 };\n    viewport center = "
                        "(150, 100);\n}\n"),
              std::string::npos)
        << text;
    // The factor is 0.25 * 8 ^ 0.5, about 0.71: neither end of the range nor 100 percent, so no
    // mode name applies.
    ZoomState between(Dimensions(4000, 3000), Dimensions(1000, 1000), 0.5);
    EXPECT_NE(between.to_string().find("named modes = (none);"), std::string::npos);
}

// A photo or view without area has a fit factor of 1 and finite zooms and rectangles.
TEST(ZoomState, SizesWithoutAreaStayFinite) {
    for (auto [content, viewport] :
         {std::pair{Dimensions(0, 0), Dimensions(800, 600)}, std::pair{Dimensions(400, 0), Dimensions(800, 600)},
          std::pair{Dimensions(400, 300), Dimensions(0, 0)}}) {
        SCOPED_TRACE(content.to_string() + " in " + viewport.to_string());
        for (double f : {0.0, 0.5, 1.0}) {
            ZoomState state(content, viewport, f, GdkPoint{10, 10});
            EXPECT_DOUBLE_EQ(state.get_min_factor(), 1.0);
            // With a fit factor of 1 the range is 1 to 2, which reduces the zoom formula to 2 ^ f.
            EXPECT_DOUBLE_EQ(state.get_zoom_factor(), std::pow(2.0, f));
            ZoomState iso = ZoomState::init_rescale_to_isomorphic(state);
            EXPECT_DOUBLE_EQ(iso.get_zoom_factor(), 1.0);
            GdkRectangle r = state.get_viewing_rectangle_wrt_content();
            EXPECT_GE(r.width, 1);
            EXPECT_GE(r.height, 1);
            // The projection divides by the zoomed size, which may be zero here, yet it has to
            // stay within the 40 pixel wide preview.
            GdkRectangle p = state.get_viewing_rectangle_projection(pixbuf_of(40, 30));
            EXPECT_TRUE(p.x >= 0 && p.x <= 40 && p.width >= 0 && p.width <= 40) << p.x << " " << p.width;
            EXPECT_FALSE(state.to_string().empty());
        }
    }
    // A default-constructed state can be rescaled as well and uses the same range of 1 to 2.
    ZoomState defaulted;
    EXPECT_DOUBLE_EQ(ZoomState::init_rescale(defaulted, 0.5).get_zoom_factor(), std::sqrt(2.0));
}

// ---- Box ----

TEST(Box, ConstructionRuleAndConversions) {
    // Edges are inclusive and the constructor raises right and bottom to at least one past left
    // and top, so the smallest box is 2 pixels wide, not 1.
    EXPECT_EQ(Box(5, 5, 5, 5), Box(5, 5, 6, 6));
    EXPECT_EQ(Box(5, 5, 5, 5).get_width(), 2);
    EXPECT_EQ(Box(-3, 2, 10, 10), Box(0, 2, 10, 10));
    // The right edge is -5 + 10 - 1 = 4, taken from the original x. Left is raised to 0
    // afterwards, so the part off the edge is cut away rather than shifted in.
    EXPECT_EQ(Box::from_rectangle(GdkRectangle{-5, 0, 10, 10}), Box(0, 0, 4, 9));
    EXPECT_EQ(Box::from_allocation(Gdk::Rectangle(2, 3, 10, 20)), Box(2, 3, 11, 22));
    // The corners may come in either order; each axis is sorted on its own.
    EXPECT_EQ(Box::from_points(GdkPoint{30, 5}, GdkPoint{10, 25}), Box(10, 5, 30, 25));
    Box b(10, 20, 39, 59);
    EXPECT_EQ(b.get_dimensions(), Dimensions(30, 40));
    EXPECT_TRUE(same_rect(b.get_rectangle(), 10, 20, 30, 40));
    GdkPoint tl{}, br{};
    b.get_points(&tl, &br);
    EXPECT_EQ(tl.x, 10);
    EXPECT_EQ(br.y, 59);
    b.get_points(nullptr, &br);
    EXPECT_EQ(b.to_string(), "10,20 39,59 (30x40)");
    EXPECT_TRUE(b.contains(GdkPoint{39, 59}));
    EXPECT_FALSE(b.contains(GdkPoint{40, 59}));
    // Sharing the single pixel (39, 59) counts as intersecting, because both boxes include their
    // edges.
    EXPECT_TRUE(b.intersects(Box(39, 59, 100, 100)));
    EXPECT_FALSE(b.intersects(Box(40, 0, 100, 100)));
    EXPECT_TRUE(b.is_valid());
    EXPECT_TRUE(Box().is_valid());
    // Moving left by 20 puts the edges at -10 and 19, and -10 becomes 0. The width drops from 30
    // to 20, so moving back would not restore the box.
    EXPECT_EQ(b.get_offset(-20, 5), Box(0, 25, 19, 64));
    EXPECT_EQ(b.get_reduced(5), Box(15, 25, 34, 54));
    // Reducing by 20 crosses the edges, left 30 and right 19. The construction rule then puts
    // right at 31 and bottom at 41.
    EXPECT_EQ(b.get_reduced(20), Box(30, 40, 31, 41));
    EXPECT_EQ(b.get_expanded(15), Box(0, 5, 54, 74));
    // Stretches just the edges the point lies beyond: left goes to 0 and bottom to 100, while top
    // and right stay.
    EXPECT_EQ(b.rubber_band(GdkPoint{0, 100}), Box(0, 20, 39, 100));
}

TEST(Box, RotationsAndFlips) {
    const Dimensions space(100, 50);
    const Box b(0, 0, 9, 19);
    // The width given, 100, is used as the width after the turn: top 0 becomes right 100 - 0 - 1 =
    // 99, and bottom 19 becomes left 100 - 19 - 1 = 80. The old left and right become top and
    // bottom.
    EXPECT_EQ(b.rotate_clockwise(space), Box(80, 0, 99, 9));
    // Turning a box clockwise in the space, then back in the turned space, restores it.
    Box turned = Box(10, 5, 29, 14).rotate_clockwise({100, 50});
    EXPECT_EQ(turned.rotate_counterclockwise({50, 100}), Box(10, 5, 29, 14));
    // The edges swap roles as they mirror: left is 100 - 29 - 1 = 70 and right is 100 - 10 - 1 =
    // 89. The 1 comes from the inclusive edges.
    EXPECT_EQ(Box(10, 5, 29, 14).flip_left_to_right(space), Box(70, 5, 89, 14));
    EXPECT_EQ(Box(10, 5, 29, 14).flip_top_to_bottom(space), Box(10, 35, 29, 44));
    EXPECT_EQ(Box(10, 5, 29, 14).flip_left_to_right(space).flip_left_to_right(space), Box(10, 5, 29, 14));
}

TEST(Box, Scaling) {
    // Each edge is scaled by itself, so 299 gives 149.5 and then 150. The result is 101 wide, not
    // exactly half of 200.
    EXPECT_EQ(Box(100, 50, 299, 149).get_scaled_similar({400, 300}, {200, 150}), Box(50, 25, 150, 75));
    // Edges beyond the scaled space are pulled in.
    EXPECT_EQ(Box(0, 0, 399, 299).get_scaled_similar({400, 300}, {200, 150}), Box(0, 0, 199, 149));
    // In contrast, this sets the size exactly: the origin halves to 5,5 and the far edges follow
    // from it, 5 + 50 - 1 = 54 and 5 + 25 - 1 = 29.
    Box scaled = Box(10, 10, 109, 59).get_scaled({50, 25});
    EXPECT_EQ(scaled, Box(5, 5, 54, 29));
    EXPECT_EQ(scaled.get_dimensions(), Dimensions(50, 25));
}

TEST(Box, ApproxLocation) {
    const Box b(100, 100, 300, 300);
    // The grab zone lies on both sides of an edge: x = 111, 11 inside the left edge, still hits it
    // and 112 does not; likewise 311 hits the right edge from outside and 312 misses. A point near
    // two edges is a corner.
    struct Case {
        int x, y;
        BoxLocation want;
    } cases[] = {
        {100, 100, BoxLocation::TOP_LEFT},     {200, 95, BoxLocation::TOP_SIDE},
        {90, 200, BoxLocation::LEFT_SIDE},     {80, 200, BoxLocation::OUTSIDE},
        {311, 311, BoxLocation::BOTTOM_RIGHT}, {312, 200, BoxLocation::OUTSIDE},
        {295, 105, BoxLocation::TOP_RIGHT},    {111, 150, BoxLocation::LEFT_SIDE},
        {112, 150, BoxLocation::INSIDE},       {100, 300, BoxLocation::BOTTOM_LEFT},
        {200, 305, BoxLocation::BOTTOM_SIDE},  {305, 200, BoxLocation::RIGHT_SIDE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(b.approx_location(c.x, c.y), c.want)
            << "(" << c.x << ", " << c.y << ") got " << box_location::get_nick(b.approx_location(c.x, c.y));
    // In a small box the zones overlap: left wins over right, top over bottom.
    EXPECT_EQ(Box(100, 100, 110, 110).approx_location(105, 105), BoxLocation::TOP_LEFT);
}

TEST(Box, ResizedComplements) {
    const Box b(10, 20, 100, 200);
    Box h, v;
    // The flags start opposite to the expected results, so an output that is never written shows
    // up.
    bool h_enlarged = false, v_enlarged = true;
    EXPECT_EQ(b.resized_complements(Box(10, 10, 100, 200), h, h_enlarged, v, v_enlarged), BoxComplements::HORIZONTAL);
    // The top edge moved up from 20 to 10. The strip between the old and new edge spans the width,
    // and enlarged is true because the box gained it.
    EXPECT_EQ(h, Box(10, 10, 100, 20));
    EXPECT_TRUE(h_enlarged);
    EXPECT_EQ(v, Box());
    EXPECT_FALSE(v_enlarged);

    // Bottom grows to 220 while right shrinks to 80, so the two flags differ. The strips span just
    // what both boxes share, x 10 to 80 and y 20 to 200.
    EXPECT_EQ(b.resized_complements(Box(10, 20, 80, 220), h, h_enlarged, v, v_enlarged), BoxComplements::BOTH);
    EXPECT_EQ(h, Box(10, 200, 80, 220));
    EXPECT_TRUE(h_enlarged);
    EXPECT_EQ(v, Box(80, 20, 100, 200));
    EXPECT_FALSE(v_enlarged);

    EXPECT_EQ(b.resized_complements(Box(5, 20, 100, 200), h, h_enlarged, v, v_enlarged), BoxComplements::VERTICAL);
    EXPECT_EQ(v, Box(5, 20, 10, 200));
    EXPECT_TRUE(v_enlarged);
    EXPECT_EQ(b.resized_complements(b, h, h_enlarged, v, v_enlarged), BoxComplements::NONE);
    // Top and bottom both moved: only the top strip.
    EXPECT_EQ(b.resized_complements(Box(10, 30, 100, 190), h, h_enlarged, v, v_enlarged), BoxComplements::HORIZONTAL);
    // The top moved down, so the strip from 20 to 30 was lost and the flag is false.
    EXPECT_EQ(h, Box(10, 20, 100, 30));
    EXPECT_FALSE(h_enlarged);
}

TEST(Box, ShiftedComplements) {
    const Box b(10, 10, 50, 50);
    Box ht, vt, hs, vs;
    // Moved right by 5: vt is the strip just the old box covers, x 10 to 15, and vs the one just
    // the shifted box covers, x 50 to 55.
    EXPECT_EQ(b.shifted_complements(Box(15, 10, 55, 50), ht, vt, hs, vs), BoxComplements::VERTICAL);
    EXPECT_EQ(vt, Box(10, 10, 15, 50));
    EXPECT_EQ(vs, Box(50, 10, 55, 50));
    EXPECT_EQ(ht, Box());
    EXPECT_EQ(hs, Box());
    // The shifted box starts at 60, beyond the old right edge of 50. Without an overlap there are
    // no strips, and outputs left from the previous call are cleared.
    EXPECT_EQ(b.shifted_complements(Box(60, 10, 100, 50), ht, vt, hs, vs), BoxComplements::NONE);
    EXPECT_EQ(vt, Box());

    // Moved left 5 and down 10. Each strip runs the full length of its own box, so ht and vt both
    // cover the corner x 45 to 50, y 10 to 20; code that paints them touches that corner twice.
    EXPECT_EQ(b.shifted_complements(Box(5, 20, 45, 60), ht, vt, hs, vs), BoxComplements::BOTH);
    EXPECT_EQ(ht, Box(10, 10, 50, 20));
    EXPECT_EQ(hs, Box(5, 50, 45, 60));
    EXPECT_EQ(vt, Box(45, 10, 50, 50));
    EXPECT_EQ(vs, Box(5, 20, 10, 60));
}

TEST(BoxDeathTest, Assertions) {
    Box inverted;
    // The fields are set directly because the constructor would have raised right past left.
    inverted.left = 10;
    inverted.right = 5;
    EXPECT_DEATH(inverted.get_width(), "right >= left");
    EXPECT_DEATH(Box(0, 0, 10, 10).rubber_band(GdkPoint{-1, 5}), "point.x >= 0");
    Box ht, vt, hs, vs;
    // A shift must keep the size: these boxes are 11 and 12 wide.
    EXPECT_DEATH(Box(0, 0, 10, 10).shifted_complements(Box(0, 0, 11, 10), ht, vt, hs, vs),
                 "get_width\\(\\) == shifted.get_width\\(\\)");
}
