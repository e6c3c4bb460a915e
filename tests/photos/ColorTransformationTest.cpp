/*
 * Checks pixel conversions, the tone and matrix transformations, the transformer that runs them
 * over a pixbuf, the bundle that stores one of each kind, and the histogram and auto-enhance code
 * that picks their settings. Small helpers paint known images and read back bytes, so expected
 * values can be worked out by hand. The main cross-check runs the transformer's optimised chain a
 * second time, one pixel and one virtual call at a time, and demands identical bytes. Much of the
 * rest pins edge behaviour: clamping, equal black and white points, cancellation,
 * locale-independent saving, and misuse that either ends the process or logs a critical message.
 */
#include <gdkmm/pixbuf.h>
#include <giomm/cancellable.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ColorTransformation.h"
#include "support/TestSupport.h"
#include "util/KeyValueMap.h"

namespace {

// fill() takes 0xRRGGBBAA, so the 24-bit colour moves up one byte and the low byte sets full
// opacity. For example 0x808080 becomes 0x808080ff. Without an alpha channel that last byte has no
// effect.
Glib::RefPtr<Gdk::Pixbuf> solid(int width, int height, guint32 rgb, bool alpha = false) {
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, alpha, 8, width, height);
    pixbuf->fill((rgb << 8) | 0xff);
    return pixbuf;
}

// A pixbuf whose pixels come from fn(x, y) -> 0xRRGGBB.
template <typename F> Glib::RefPtr<Gdk::Pixbuf> painted(int width, int height, bool alpha, F fn) {
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, alpha, 8, width, height);
    const int n = pixbuf->get_n_channels();
    for (int y = 0; y < height; y++) {
        // Rows are found through the rowstride, because a pixbuf may pad each row beyond width
        // times channels.
        guint8 *row = pixbuf->get_pixels() + y * pixbuf->get_rowstride();
        for (int x = 0; x < width; x++) {
            guint32 rgb = fn(x, y);
            row[x * n] = rgb >> 16;
            row[x * n + 1] = (rgb >> 8) & 0xff;
            row[x * n + 2] = rgb & 0xff;
            // The alpha pattern differs between neighbours and wraps at 256, so alpha that is
            // lost, set to a constant or shifted by a pixel shows up. At x = 40, y = 2 it is 282 &
            // 0xff = 26.
            if (alpha)
                row[x * n + 3] = static_cast<guint8>((x * 7 + y) & 0xff);
        }
    }
    return pixbuf;
}

// The generator is seeded with a fixed number and std::mt19937 has a standardised sequence, so the
// same arguments give the same picture on each run and a failure can be repeated. The low 24 bits
// of each draw become the colour.
Glib::RefPtr<Gdk::Pixbuf> noise(int width, int height, bool alpha, unsigned seed = 7) {
    std::mt19937 rng(seed);
    return painted(width, height, alpha, [&rng](int, int) { return rng() & 0xffffff; });
}

// Compares only the bytes that hold pixels and skips row padding, whose content is undefined. Size
// and channel count are taken from a, so b must have the same layout; each image still uses its
// own rowstride.
bool same_bytes(const Glib::RefPtr<Gdk::Pixbuf> &a, const Glib::RefPtr<Gdk::Pixbuf> &b) {
    const int row_bytes = a->get_width() * a->get_n_channels();
    for (int y = 0; y < a->get_height(); y++)
        if (std::memcmp(a->get_pixels() + y * a->get_rowstride(), b->get_pixels() + y * b->get_rowstride(),
                        row_bytes) != 0)
            return false;
    return true;
}

// The pointer belongs to the pixbuf and is good only while that pixbuf lives. Coordinates are not
// checked, so callers must stay inside the image.
const guint8 *pixel_at(const Glib::RefPtr<Gdk::Pixbuf> &p, int x, int y) {
    return p->get_pixels() + y * p->get_rowstride() + x * p->get_n_channels();
}

// A tolerance of 0 turns the check into exact equality, which some callers ask for when the result
// has been clamped to 0 or 1.
void expect_rgb(const RGBAnalyticPixel &p, float r, float g, float b, float tolerance = 1e-6f) {
    EXPECT_NEAR(p.red, r, tolerance);
    EXPECT_NEAR(p.green, g, tolerance);
    EXPECT_NEAR(p.blue, b, tolerance);
}

// The optimised chain applied by its plain definition: each entry through its own
// virtual operation, converting between RGB and HSV only where the form changes.
RGBAnalyticPixel apply_chain(const std::vector<std::shared_ptr<const PixelTransformation>> &chain,
                             RGBAnalyticPixel rgb) {
    // Holds a meaningful value only while in_hsv is true; the first HSV step of a run fills it
    // from rgb.
    HSVAnalyticPixel hsv;
    bool in_hsv = false;
    for (const auto &t : chain) {
        if (t->get_preferred_format() == PixelFormat::RGB) {
            if (in_hsv)
                rgb = hsv.to_rgb();
            in_hsv = false;
            rgb = t->transform_pixel_rgb(rgb);
        } else {
            // Neighbouring HSV steps pass the same hsv value on without a detour through RGB.
            // Converting between them would add rounding and could move a byte by one level.
            if (!in_hsv)
                hsv = rgb.to_hsv();
            in_hsv = true;
            hsv = t->transform_pixel_hsv(hsv);
        }
    }
    return in_hsv ? hsv.to_rgb() : rgb;
}

// Pixels of dest that differ from source run through the plain chain, or whose
// alpha is not `alpha` (the source's own when -1).
int count_differences(const std::vector<std::shared_ptr<const PixelTransformation>> &chain,
                      const Glib::RefPtr<Gdk::Pixbuf> &source, const Glib::RefPtr<Gdk::Pixbuf> &dest, int alpha = -1) {
    // This counts mismatches rather than pixels: a wrong colour adds one however many of its
    // channels differ, and a wrong alpha adds another, so a single pixel can count twice.
    int differences = 0;
    for (int y = 0; y < source->get_height(); y++) {
        for (int x = 0; x < source->get_width(); x++) {
            const guint8 *s = pixel_at(source, x, y);
            const guint8 *d = pixel_at(dest, x, y);
            // The expected colour starts from the source bytes and is turned back into bytes only
            // at the end, so no rounding to 8 bits happens between steps.
            RGBAnalyticPixel want =
                apply_chain(chain, RGBAnalyticPixel::init_from_quantized_components(s[0], s[1], s[2]));
            differences +=
                d[0] != want.quantized_red() || d[1] != want.quantized_green() || d[2] != want.quantized_blue();
            // Alpha is compared only when the source has it. The destination must then have a
            // fourth channel too, or d[3] would read the next pixel.
            if (source->get_has_alpha())
                differences += d[3] != (alpha < 0 ? s[3] : alpha);
        }
    }
    return differences;
}

} // namespace

// ---- pixels ----

TEST(AnalyticPixel, RgbToHsvTable) {
    // Each row pairs an RGB colour with its expected HSV. Hue is a fraction of a full turn, so
    // green is 1/3 and blue 2/3, and greys get hue 0 and saturation 0. In the last row the value
    // is the largest component, 0.5, and the saturation is (0.5 - 0.25) / 0.5 = 0.5.
    struct Case {
        float r, g, b;
        float h, s, v;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},        {1, 1, 1, 0, 0, 1},        {0.4f, 0.4f, 0.4f, 0, 0, 0.4f},
        {1, 0, 0, 0, 1, 1},        {0, 1, 0, 1.0f / 3, 1, 1}, {0, 0, 1, 2.0f / 3, 1, 1},
        {1, 0, 1, 5.0f / 6, 1, 1}, {1, 1, 0, 1.0f / 6, 1, 1}, {0.5f, 0.25f, 0.25f, 0, 0.5f, 0.5f},
    };
    for (const auto &c : cases) {
        // Names the failing colour in the output, which matters because failures inside expect_rgb
        // are reported at the helper's own lines.
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
        HSVAnalyticPixel hsv = HSVAnalyticPixel::init_from_rgb(RGBAnalyticPixel::init_from_components(c.r, c.g, c.b));
        EXPECT_NEAR(hsv.hue, c.h, 1e-6);
        EXPECT_NEAR(hsv.saturation, c.s, 1e-6);
        EXPECT_NEAR(hsv.value, c.v, 1e-6);
        // And back.
        expect_rgb(RGBAnalyticPixel::init_from_hsv(hsv), c.r, c.g, c.b);
    }
    // A full turn is red, like hue 0.
    expect_rgb(HSVAnalyticPixel::init_from_components(1.0f, 1.0f, 1.0f).to_rgb(), 1, 0, 0, 0);
    // Components are clamped on the way in.
    expect_rgb(RGBAnalyticPixel::init_from_components(1.5f, -0.2f, 0.3f), 1, 0, 0.3f, 0);
}

// Quantising truncates: 0.999 * 255 = 254.7 gives 254, and only a full 1.0 reaches 255. That makes
// the round trip over all bytes worth checking, since a float that came back slightly under its
// level would drop to the one below.
TEST(AnalyticPixel, Quantisation) {
    RGBAnalyticPixel p = RGBAnalyticPixel::init_from_components(0.999f, 1.0f, 0.0f);
    EXPECT_EQ(p.quantized_red(), 254);
    EXPECT_EQ(p.quantized_green(), 255);
    EXPECT_EQ(p.quantized_blue(), 0);
    RGBAnalyticPixel q = RGBAnalyticPixel::init_from_quantized_components(255, 0, 128);
    EXPECT_FLOAT_EQ(q.red, 1.0f);
    EXPECT_EQ(q.green, 0.0f);
    EXPECT_FLOAT_EQ(q.blue, 0.5019608f);
    // Red lands 16 bits up and blue in the low byte. Green is 0 here, so this value does not
    // depend on where green goes.
    EXPECT_EQ(q.hash_code(), 255u * 65536 + 128);
    // Every byte survives the trip to an intensity and back.
    for (int b = 0; b < 256; b++)
        EXPECT_EQ(RGBAnalyticPixel::init_from_quantized_components(b, b, b).quantized_red(), b);
    EXPECT_TRUE(q.equals(RGBAnalyticPixel::init_from_quantized_components(255, 0, 128)));
    EXPECT_FALSE(q.equals(p));
    EXPECT_STREQ(pixel_transformation_type::get_nick(PixelTransformationType::TONE_EXPANSION), "tone-expansion");
    EXPECT_STREQ(composition_mode::get_nick(CompositionMode::RGB_MATRIX), "rgb-matrix");
    EXPECT_STREQ(pixel_format::get_nick(PixelFormat::HSV), "hsv");
}

// ---- the four matrix kinds ----

TEST(RGBTransformations, ParameterZeroIsIdentityAndOutOfRangeIsClamped) {
    using Make = std::function<std::shared_ptr<RGBTransformation>(float)>;
    // The four kinds share one factory signature through these lambdas, so each check in the loop
    // applies to each matrix kind.
    const Make makers[] = {[](float p) { return TintTransformation::create(p); },
                           [](float p) { return TemperatureTransformation::create(p); },
                           [](float p) { return SaturationTransformation::create(p); },
                           [](float p) { return ExposureTransformation::create(p); }};
    const RGBTransformation::Matrix identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (const auto &make : makers) {
        auto zero = make(0.0f);
        EXPECT_TRUE(zero->is_identity());
        // The matrix is compared exactly, not within a tolerance, so parameter 0 has to produce
        // true zeros and ones.
        EXPECT_EQ(zero->get_matrix(), identity);
        EXPECT_FALSE(make(16.0f)->is_identity());
        EXPECT_FALSE(make(-16.0f)->is_identity());
        // The parameter range is -16 to 16. Going past it gives the same matrix as the limit, not
        // a stronger effect.
        EXPECT_EQ(make(40.0f)->get_matrix(), make(16.0f)->get_matrix());
        EXPECT_EQ(make(-40.0f)->get_matrix(), make(-16.0f)->get_matrix());
        EXPECT_EQ(make(-40.0f)->get_composition_mode(), CompositionMode::RGB_MATRIX);
        EXPECT_EQ(make(-40.0f)->get_preferred_format(), PixelFormat::RGB);
    }
    // The getter returns the clamped parameter and not the number passed in, so a saved
    // out-of-range value comes back as the limit.
    EXPECT_EQ(TintTransformation::create(40.0f)->get_parameter(), 16.0f);
    EXPECT_EQ(ExposureTransformation::create(-99.0f)->get_parameter(), -16.0f);
    EXPECT_EQ(SaturationTransformation::create(3.5f)->get_parameter(), 3.5f);
}

TEST(RGBTransformations, MatricesAtTheLimits) {
    const RGBAnalyticPixel grey{0.5f, 0.5f, 0.5f};
    expect_rgb(TintTransformation::create(16)->transform_pixel_rgb(grey), 0.375f, 0.75f, 0.375f);
    expect_rgb(TintTransformation::create(-16)->transform_pixel_rgb(grey), 0.625f, 0.25f, 0.625f);
    expect_rgb(TemperatureTransformation::create(16)->transform_pixel_rgb(grey), 0.665f, 0.665f, 0.17f);
    expect_rgb(TemperatureTransformation::create(-16)->transform_pixel_rgb(grey), 0.335f, 0.335f, 0.83f);
    // At the lower limit each output channel is the plain average of the three inputs, so pure red
    // turns into a grey of 1/3.
    expect_rgb(SaturationTransformation::create(-16)->transform_pixel_rgb({1, 0, 0}), 0.3333333f, 0.3333333f,
               0.3333333f, 0);
    auto saturated = SaturationTransformation::create(16)->get_matrix();
    EXPECT_FLOAT_EQ(saturated[0], 1.6666667f);
    EXPECT_FLOAT_EQ(saturated[1], -0.3333333f);
    // The raw result for pure red is 1.667, -0.333, -0.333, read from the matrix entries just
    // checked. Clamping brings it back to exactly 1, 0, 0.
    expect_rgb(SaturationTransformation::create(16)->transform_pixel_rgb({1, 0, 0}), 1, 0, 0);
    // Exposure scales by 1.5 at the top and by 0.5 at the bottom. Here 0.8 * 1.5 = 1.2 is clamped
    // to 1.0, while 0.5 and 0.2 stay in range.
    expect_rgb(ExposureTransformation::create(16)->transform_pixel_rgb({0.8f, 0.5f, 0.2f}), 1.0f, 0.75f, 0.3f);
    expect_rgb(ExposureTransformation::create(-16)->transform_pixel_rgb({0.8f, 0.5f, 0.2f}), 0.4f, 0.25f, 0.1f);
    // Through HSV as well.
    HSVAnalyticPixel hsv = ExposureTransformation::create(-16)->transform_pixel_hsv(HSVAnalyticPixel{0, 0, 0.8f});
    // The input is a grey of 0.8, so halving each channel halves the value.
    EXPECT_NEAR(hsv.value, 0.4f, 1e-6);
}

TEST(RGBTransformations, CompositionEqualsSequentialExceptForClamping) {
    auto tint = TintTransformation::create(16);
    auto exposure = ExposureTransformation::create(-16);
    // compose_with changes the object it is called on, so the test works on a copy and leaves tint
    // usable for the sequential path.
    auto composed = std::static_pointer_cast<RGBTransformation>(tint->copy());
    // The other matrix is applied after the object's own. Tint shifts and exposure scales, so
    // swapping the two would give different numbers.
    composed->compose_with(*exposure);
    EXPECT_FALSE(composed->is_identity());
    // A composed matrix keeps the type of the object it started from, so the type alone does not
    // tell what the matrix now contains.
    EXPECT_EQ(composed->get_transformation_type(), PixelTransformationType::TINT);
    // The originals are untouched by composing a copy.
    EXPECT_EQ(tint->get_matrix(), TintTransformation::create(16)->get_matrix());

    // Both colours stay inside 0 to 1 at each stage, so clamping plays no part and the two paths
    // must agree. The first goes 0.5, 0.5, 0.5 to 0.375, 0.75, 0.375 and then to half of that.
    for (RGBAnalyticPixel p : {RGBAnalyticPixel{0.5f, 0.5f, 0.5f}, RGBAnalyticPixel{0.3f, 0.1f, 0.7f}}) {
        RGBAnalyticPixel sequential = exposure->transform_pixel_rgb(tint->transform_pixel_rgb(p));
        RGBAnalyticPixel once = composed->transform_pixel_rgb(p);
        expect_rgb(once, sequential.red, sequential.green, sequential.blue);
    }
    // Green 0.9 + 0.25 leaves the range: applied one after the other it is clamped to
    // 1 before the exposure halves it; the composed matrix clamps only at the end.
    RGBAnalyticPixel p{0.5f, 0.9f, 0.5f};
    EXPECT_NEAR(exposure->transform_pixel_rgb(tint->transform_pixel_rgb(p)).green, 0.5f, 1e-6);
    // Here the sum stays at 1.15 until the exposure halves it to 0.575. Folding matrices can
    // therefore change the colour of pixels that would clip between steps.
    EXPECT_NEAR(composed->transform_pixel_rgb(p).green, 0.575f, 1e-6);

    // Identity only when both were.
    auto a = std::static_pointer_cast<RGBTransformation>(TintTransformation::create(0)->copy());
    a->compose_with(*ExposureTransformation::create(0));
    EXPECT_TRUE(a->is_identity());
}

// Both directions are covered: a matrix that is given a tone step, and a tone step asked to
// compose at all. Each EXPECT_DEATH statement runs in a child process, so the abort does not end
// the test program.
TEST(RGBTransformationsDeathTest, ComposingWithANonMatrixIsFatal) {
    auto tint = TintTransformation::create(3);
    auto shadows = ShadowDetailTransformation::create(3);
    EXPECT_DEATH(tint->compose_with(*shadows), "'other' transformation does not support RGB_MATRIX composition mode");
    EXPECT_DEATH(shadows->compose_with(*tint), "this type of pixel transformation doesn't support composition");
}

// ---- tone transformations ----

TEST(ToneTransformations, ExpansionFromExtrema) {
    // Extrema are clamped to 0 to 255 first and then forced apart if equal. Black moves down one
    // level where it can, so 100, 100 gives 99, 100. At 0 there is no room below, so white moves
    // up to 1. 300, 300 clamps to 255, 255 and ends as 254, 255.
    struct Case {
        int black, white, want_black, want_white;
    } cases[] = {{0, 255, 0, 255},     {100, 100, 99, 100}, {0, 0, 0, 1},       {255, 255, 254, 255},
                 {300, 300, 254, 255}, {-5, 0, 0, 1},       {50, 200, 50, 200}, {-20, 400, 0, 255}};
    for (const auto &c : cases) {
        auto t = ExpansionTransformation::create_from_extrema(c.black, c.white);
        EXPECT_EQ(t->get_black_point(), c.want_black) << c.black << "," << c.white;
        EXPECT_EQ(t->get_white_point(), c.want_white) << c.black << "," << c.white;
    }
    auto identity = ExpansionTransformation::create_from_extrema(0, 255);
    EXPECT_TRUE(identity->is_identity());
    EXPECT_EQ(identity->to_string(), "{ 0, 255 }");
    // Both ends and their neighbours are included, because an error of one in a table index or in
    // the rounding would show there first.
    for (int level : {0, 1, 77, 128, 254, 255}) {
        float v = level / 255.0f;
        EXPECT_NEAR(identity->transform_pixel_hsv({0.2f, 0.3f, v}).value, v, 1e-6) << level;
    }

    auto t = ExpansionTransformation::create_from_extrema(50, 200);
    EXPECT_FALSE(t->is_identity());
    HSVAnalyticPixel out = t->transform_pixel_hsv({0.25f, 0.5f, 0.5f});
    // The value is first reduced to a level: 0.5 * 255 = 127.5 truncates to 127. That level is
    // then stretched over the 150 steps from black to white, giving 77 / 150 = 0.513.
    EXPECT_NEAR(out.value, (127 - 50) / 150.0f, 1e-5);
    EXPECT_EQ(out.hue, 0.25f);
    EXPECT_EQ(out.saturation, 0.5f);
    // Levels up to and including the black point give exactly 0, and those from the white point up
    // give exactly 1, hence the checks without tolerance.
    for (int level : {0, 25, 50})
        EXPECT_EQ(t->transform_pixel_hsv({0, 0, level / 255.0f}).value, 0.0f) << level;
    for (int level : {200, 230, 255})
        EXPECT_EQ(t->transform_pixel_hsv({0, 0, level / 255.0f}).value, 1.0f) << level;
    EXPECT_EQ(t->get_preferred_format(), PixelFormat::HSV);
    EXPECT_EQ(t->get_composition_mode(), CompositionMode::NONE);
    auto copy = std::static_pointer_cast<ExpansionTransformation>(t->copy());
    EXPECT_EQ(copy->get_black_point(), 50);
    EXPECT_EQ(copy->get_white_point(), 200);
}

// Reading text is more lenient than building from extrema. Unreadable text falls back to 0 and
// 255, a missing second number falls back to 255, and 999 is clamped to 255. Equal points are kept
// as they are, so "{ 100, 100 }" does not become 99, 100.
TEST(ToneTransformations, ExpansionFromText) {
    struct Case {
        const char *text;
        int black, white;
    } cases[] = {{"{ 0, 255 }", 0, 255},     {"{ 50, 200 }", 50, 200}, {"-", 0, 255},    {"", 0, 255},
                 {"{ 100, 100 }", 100, 100}, {"{ 12, 999 }", 12, 255}, {"{ 7 }", 7, 255}};
    for (const auto &c : cases) {
        auto t = ExpansionTransformation::create_from_string(c.text);
        EXPECT_EQ(t->get_black_point(), c.black) << c.text;
        EXPECT_EQ(t->get_white_point(), c.white) << c.text;
    }
    auto back =
        ExpansionTransformation::create_from_string(ExpansionTransformation::create_from_extrema(33, 180)->to_string());
    EXPECT_EQ(back->get_black_point(), 33);
    EXPECT_EQ(back->get_white_point(), 180);
    // Equal points stay equal and give a step, not a division by zero.
    auto step = ExpansionTransformation::create_from_string("{ 100, 100 }");
    // With both points at 100, level 100 itself still maps to 0 and the next level jumps to 1.
    EXPECT_EQ(step->transform_pixel_hsv({0, 0, 100 / 255.0f}).value, 0.0f);
    EXPECT_EQ(step->transform_pixel_hsv({0, 0, 101 / 255.0f}).value, 1.0f);
}

TEST(ToneTransformations, ShadowDetailAndHermiteBump) {
    auto full = ShadowDetailTransformation::create(32);
    // The lift is half the parameter's full strength times the bump. At 0.2 the bump is 6 * 0.2 *
    // 0.8 * 0.8 = 0.768, so the value rises by 0.384 to 0.584.
    EXPECT_NEAR(full->transform_pixel_hsv({0, 0, 0.2f}).value, 0.2f + 0.5f * 0.768f, 1e-5);
    // The curve is pinned at both ends: black and white stay put, and only the tones between them
    // are lifted.
    EXPECT_EQ(full->transform_pixel_hsv({0, 0, 0.0f}).value, 0.0f);
    EXPECT_NEAR(full->transform_pixel_hsv({0, 0, 1.0f}).value, 1.0f, 1e-6);
    EXPECT_FALSE(full->is_identity());
    EXPECT_EQ(full->get_parameter(), 32.0f);
    EXPECT_TRUE(ShadowDetailTransformation::create(0)->is_identity());
    auto negative = ShadowDetailTransformation::create(-5);
    EXPECT_FALSE(negative->is_identity());
    // A negative parameter leaves this value unchanged and yet does not count as identity, so
    // is_identity() cannot be read as a test for "has no effect".
    EXPECT_NEAR(negative->transform_pixel_hsv({0, 0, 0.2f}).value, 0.2f, 1e-6);
    EXPECT_EQ(std::static_pointer_cast<ShadowDetailTransformation>(full->copy())->get_parameter(), 32.0f);

    // The argument sets how far the bump reaches. With 0.05 it is already back to 0 at 0.2, and it
    // gives at 1/30 the same 8/9 that the wide curve gives at 1/3, so it is squeezed tenfold.
    HermiteGammaApproximationFunction narrow(0.05f);
    EXPECT_EQ(narrow.evaluate(0.2f), 0.0f);
    EXPECT_NEAR(narrow.evaluate(1.0f / 30), 8.0f / 9, 1e-5);
    HermiteGammaApproximationFunction unit(5.0f);
    // 8/9 is 6 * (1/3) * (2/3) * (2/3), the same formula that gives the 0.768 used for the shadow
    // lift. Outside 0 to 1 the function returns 0.
    EXPECT_NEAR(unit.evaluate(1.0f / 3), 8.0f / 9, 1e-5);
    EXPECT_EQ(unit.evaluate(-0.1f), 0.0f);
    EXPECT_EQ(unit.evaluate(1.1f), 0.0f);
}

TEST(ToneTransformations, HistogramOfUniformImage) {
    auto histogram = IntensityHistogram::create(solid(20, 10, 0x6e2040)); // value level 110
    EXPECT_EQ(histogram->get_count(110), 200);
    // All 200 pixels sit on one level, so the cumulative probability jumps from 0 to 1 between 109
    // and 110 and stays there.
    EXPECT_EQ(histogram->get_cumulative_probability(109), 0.0f);
    EXPECT_EQ(histogram->get_cumulative_probability(110), 1.0f);
    EXPECT_EQ(histogram->get_cumulative_probability(255), 1.0f);
    auto t = ExpansionTransformation::create(*histogram);
    // Points taken from a histogram are not forced apart or into order: for a single-level image
    // white ends up one below black. The checks that follow show that this pair still gives a
    // clean step between levels 110 and 111.
    EXPECT_EQ(t->get_black_point(), 110);
    EXPECT_EQ(t->get_white_point(), 109);
    EXPECT_EQ(t->transform_pixel_hsv({0, 0, 110 / 255.0f}).value, 0.0f);
    EXPECT_EQ(t->transform_pixel_hsv({0, 0, 111 / 255.0f}).value, 1.0f);

    auto black = ExpansionTransformation::create(*IntensityHistogram::create(solid(4, 4, 0x000000)));
    // When the only level is 0, white cannot go below it, so both points are 0.
    EXPECT_EQ(black->get_black_point(), 0);
    EXPECT_EQ(black->get_white_point(), 0);
}

TEST(ToneTransformationsDeathTest, LevelOutsideTheTableIsFatal) {
    auto histogram = IntensityHistogram::create(solid(2, 2, 0x808080));
    // The highest valid level is 255. The parentheses and the plus-like characters of the message
    // would be read as a pattern, so they are escaped.
    EXPECT_DEATH(histogram->get_cumulative_probability(256), "\\(level >= 0\\) && \\(level < 256\\)");
}

// ---- transformer ----

TEST(PixelTransformer, ChainKeepsTheStepsItMust) {
    auto expansion = ExpansionTransformation::create_from_extrema(10, 240);
    auto temperature = TemperatureTransformation::create(8);
    auto exposure = ExposureTransformation::create(4);
    auto bundle = PixelTransformationBundle::create();
    bundle->set_to_identity();
    // The steps are set out of order on purpose: the bundle hands them out in type order, so the
    // order of these calls must not matter.
    bundle->set(exposure);
    bundle->set(expansion);
    bundle->set(temperature);
    auto transformer = bundle->generate_transformer();
    auto chain = transformer->get_optimized_transformations();
    // The bundle holds six steps, and the three left at identity drop out. Temperature and
    // exposure fold into one matrix, which leaves the expansion plus that matrix.
    ASSERT_EQ(chain.size(), 2u);
    // This compares pointers: a step that is not folded is shared with the chain, not copied.
    EXPECT_EQ(chain[0], expansion);
    auto rgb = std::dynamic_pointer_cast<const RGBTransformation>(chain[1]);
    ASSERT_TRUE(rgb);
    auto expected = std::static_pointer_cast<RGBTransformation>(temperature->copy());
    expected->compose_with(*exposure);
    EXPECT_EQ(rgb->get_matrix(), expected->get_matrix());
    // The attached transformation itself was not changed by building the chain.
    EXPECT_EQ(temperature->get_matrix(), TemperatureTransformation::create(8)->get_matrix());

    // A non-matrix step ends a run of matrices; identities do not.
    auto t2 = PixelTransformer::create();
    // Tint and exposure fold into one matrix because the step between them is an identity. The
    // real shadow step ends that run, and saturation starts a new matrix, which makes three
    // entries.
    t2->attach_transformation(TintTransformation::create(3));
    t2->attach_transformation(ShadowDetailTransformation::create(0));
    t2->attach_transformation(ExposureTransformation::create(3));
    t2->attach_transformation(ShadowDetailTransformation::create(5));
    t2->attach_transformation(SaturationTransformation::create(3));
    EXPECT_EQ(t2->get_optimized_transformations().size(), 3u);
}

TEST(PixelTransformer, IdentityIsByteExactAndAlphaIsUntouched) {
    // Every value of every channel, with alpha varying.
    auto pixbuf = painted(256, 3, true, [](int x, int y) {
        // In row y, one channel rises with x while the next one falls, and the third is 0. Row 0
        // has blue = x and green = 255 - x, row 1 has green = x and red = 255 - x, row 2 has red =
        // x and blue = 255 - x. Each channel thus takes all 256 values.
        return static_cast<guint32>(x) << (8 * y) | static_cast<guint32>(255 - x) << (8 * ((y + 1) % 3));
    });
    // transform_pixbuf works in place, so the reference has to be copied before the first call.
    auto original = pixbuf->copy();
    auto empty = PixelTransformer::create();
    empty->transform_pixbuf(pixbuf);
    EXPECT_TRUE(same_bytes(pixbuf, original));

    auto bundle = PixelTransformationBundle::create();
    bundle->set_to_identity();
    EXPECT_TRUE(bundle->is_identity());
    EXPECT_EQ(bundle->get_count(), 6);
    auto identity = bundle->generate_transformer();
    // Six identity steps reduce to an empty chain, the same state as a transformer with nothing
    // attached.
    EXPECT_TRUE(identity->get_optimized_transformations().empty());
    identity->transform_pixbuf(pixbuf);
    EXPECT_TRUE(same_bytes(pixbuf, original));

    auto darker = PixelTransformer::create();
    darker->attach_transformation(ExposureTransformation::create(-16));
    darker->transform_pixbuf(pixbuf);
    for (int x = 0; x < 256; x++) {
        EXPECT_EQ(pixel_at(pixbuf, x, 1)[3], pixel_at(original, x, 1)[3]);
        // Row 1 is used because its green equals x. Exposure -16 halves it, and the extra 1 leaves
        // room for rounding. The check before it shows that this real change leaves alpha alone.
        EXPECT_LE(pixel_at(pixbuf, x, 1)[1], pixel_at(original, x, 1)[1] / 2 + 1);
    }
}

// The transformer's own fast form must give exactly what the chain's plain
// definition gives, including the folded lookup tables of neighbouring tone steps.
TEST(PixelTransformer, MatchesThePlainChainByteForByte) {
    auto source = noise(64, 48, true);
    auto bundle = PixelTransformationBundle::create();
    bundle->set(ExpansionTransformation::create_from_extrema(20, 230));
    bundle->set(ShadowDetailTransformation::create(12));
    bundle->set(TemperatureTransformation::create(-6));
    bundle->set(TintTransformation::create(5.5f));
    bundle->set(SaturationTransformation::create(9));
    bundle->set(ExposureTransformation::create(3));
    auto transformer = bundle->generate_transformer();
    auto chain = transformer->get_optimized_transformations();
    // Expansion and shadows stay separate entries, and the four matrix steps fold into the third.
    // The comparison needs this chain, since folding matrices changes results where a channel
    // would clip between them.
    ASSERT_EQ(chain.size(), 3u);

    auto dest = source->copy();
    // Clears alpha as well as colour. The later check for alpha 0 then proves that the transform
    // writes only the three colour channels of another pixbuf.
    dest->fill(0);
    transformer->transform_to_other_pixbuf(source, dest);
    EXPECT_EQ(count_differences(chain, source, dest, 0), 0);

    // Other shapes of chain: one matrix, one lookup, and lookups and matrices mixed.
    using Steps = std::vector<std::shared_ptr<PixelTransformation>>;
    // The last shape alternates matrices and lookups and ends with two expansions in a row, so it
    // covers switching between RGB and HSV as well as two neighbouring tables.
    const Steps shapes[] = {
        {SaturationTransformation::create(-7)},
        {ShadowDetailTransformation::create(20)},
        {TintTransformation::create(4), ShadowDetailTransformation::create(9), ExposureTransformation::create(-2),
         ExpansionTransformation::create_from_extrema(30, 200), ExpansionTransformation::create_from_extrema(5, 250)},
    };
    for (const auto &steps : shapes) {
        auto t = PixelTransformer::create();
        for (const auto &step : steps)
            t->attach_transformation(step);
        // The transform runs in place on a copy, so source still holds the input for the plain
        // chain, and alpha must equal the source's own.
        auto other = source->copy();
        t->transform_pixbuf(other);
        EXPECT_EQ(count_differences(t->get_optimized_transformations(), source, other), 0) << steps.size();
    }

    // The floating-point cache gives the same bytes, clamping its inputs first.
    std::vector<float> cache;
    // The cache is row by row with three floats per pixel and no alpha. The factor is 1/255, so
    // these floats stand for the same colours as the source bytes.
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++)
            for (int c = 0; c < 3; c++)
                cache.push_back(pixel_at(source, x, y)[c] * 0.003921569f);
    cache[0] = 7.0f;
    cache[1] = -3.0f;
    auto from_fp = source->copy();
    transformer->transform_from_fp(cache, from_fp);
    // 7.0 and -3.0 should act like 1.0 and 0.0. Blue was left alone and is taken from the cache as
    // it is.
    RGBAnalyticPixel first = apply_chain(chain, RGBAnalyticPixel{1.0f, 0.0f, cache[2]});
    EXPECT_EQ(pixel_at(from_fp, 0, 0)[0], first.quantized_red());
    EXPECT_EQ(pixel_at(from_fp, 0, 0)[1], first.quantized_green());
    // Only three bytes are compared because alpha differs by design: dest was cleared to 0, while
    // from_fp kept the source's. The second pixel checked lies in the last row, so a slip in the
    // row offset would show.
    EXPECT_EQ(std::memcmp(pixel_at(from_fp, 1, 0), pixel_at(dest, 1, 0), 3), 0);
    EXPECT_EQ(std::memcmp(pixel_at(from_fp, 5, 47), pixel_at(dest, 5, 47), 3), 0);
}

// Cancelling before the call still lets one row through, since the check comes after a row is
// done. A caller that cancels must expect a partly changed pixbuf: row 0 drops from 128 to 64 and
// the rows below keep 128.
TEST(PixelTransformer, CancelledTransformStopsAfterTheFirstRow) {
    auto pixbuf = solid(8, 4, 0x808080);
    auto cancellable = Gio::Cancellable::create();
    cancellable->cancel();
    auto transformer = PixelTransformer::create();
    transformer->attach_transformation(ExposureTransformation::create(-16));
    transformer->transform_pixbuf(pixbuf, cancellable);
    EXPECT_EQ(pixel_at(pixbuf, 7, 0)[0], 64);
    EXPECT_EQ(pixel_at(pixbuf, 0, 1)[0], 128);
    EXPECT_EQ(pixel_at(pixbuf, 7, 3)[0], 128);
}

TEST(PixelTransformer, ChangesRebuildTheChain) {
    auto transformer = PixelTransformer::create();
    auto exposure = ExposureTransformation::create(-16);
    transformer->attach_transformation(exposure);
    auto pixbuf = solid(2, 2, 0x808080);
    transformer->transform_pixbuf(pixbuf);
    EXPECT_EQ(pixel_at(pixbuf, 0, 0)[0], 64);

    // Attached after a transform: included in the next one.
    auto tint = TintTransformation::create(16);
    // Attached steps run in the order they were attached, not in type order. Tint before exposure
    // would give (0.502 + 0.25) * 0.5, which is level 95 and not 127.
    transformer->attach_transformation(tint);
    EXPECT_EQ(transformer->get_optimized_transformations().size(), 1u);
    // A new image is needed because the earlier one already holds the darkened pixels.
    pixbuf = solid(2, 2, 0x808080);
    transformer->transform_pixbuf(pixbuf);
    EXPECT_EQ(pixel_at(pixbuf, 0, 0)[1], 127); // exposure first, then tint: 0.502 * 0.5 + 0.25

    auto saturation = SaturationTransformation::create(-16);
    // After the swap and the detach only saturation is left, so the chain must match its matrix
    // exactly. A chain kept from the earlier transform would still contain exposure and tint.
    transformer->replace_transformation(tint, saturation);
    transformer->detach_transformation(exposure);
    transformer->detach_transformation(ExposureTransformation::create(3)); // not attached: nothing
    auto chain = transformer->get_optimized_transformations();
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<const RGBTransformation>(chain[0])->get_matrix(), saturation->get_matrix());

    auto copy = transformer->copy();
    EXPECT_EQ(copy->get_optimized_transformations().size(), 1u);
}

// Sizes and channel counts must match before any pixel is touched. The second pair differs by one
// row, and the third has equal sizes but three channels against four.
TEST(PixelTransformerDeathTest, Misuse) {
    auto transformer = PixelTransformer::create();
    EXPECT_DEATH(transformer->replace_transformation(TintTransformation::create(1), TintTransformation::create(2)),
                 "old_trans is not present in transformation collection");
    EXPECT_DEATH(transformer->transform_to_other_pixbuf(solid(4, 4, 0), solid(4, 5, 0)),
                 "source and destination pixbufs must have the same height");
    EXPECT_DEATH(transformer->transform_to_other_pixbuf(solid(4, 4, 0), solid(4, 4, 0, true)),
                 "must have the same number of channels");
}

// ---- bundle ----

TEST(PixelTransformationBundle, SaveAndLoadUnderCommaDecimalLocale) {
    orvtest::ScopedLocale locale("de_DE.UTF-8");
    // Without the locale, numbers would be written with a point anyway and the test would prove
    // nothing, so it fails instead of passing.
    ASSERT_TRUE(locale.ok()) << "de_DE.UTF-8 is not generated";
    auto bundle = PixelTransformationBundle::create();
    bundle->set_to_identity();
    bundle->set(TintTransformation::create(5.5f));
    bundle->set(SaturationTransformation::create(-16));
    auto store = bundle->save("adjustments");
    EXPECT_EQ(store->get_group(), "adjustments");
    // Saved numbers use a point even though this locale writes a comma, and whole numbers have no
    // decimals. Each of the six kinds gets a key, including those left at identity.
    EXPECT_EQ(store->get_string("expansion"), "{ 0, 255 }");
    EXPECT_EQ(store->get_string("shadows"), "0");
    EXPECT_EQ(store->get_string("temperature"), "0");
    EXPECT_EQ(store->get_string("tint"), "5.5");
    EXPECT_EQ(store->get_string("saturation"), "-16");
    EXPECT_EQ(store->get_string("exposure"), "0");

    // Through the catalogue's key-file text and back.
    auto text = KeyValueMap::to_key_file_text({{"adjustments", store}});
    ASSERT_TRUE(text);
    auto maps = KeyValueMap::from_key_file_text(text->c_str());
    ASSERT_TRUE(maps);
    auto loaded = PixelTransformationBundle::create();
    loaded->load(*maps->at("adjustments"));
    EXPECT_EQ(loaded->get_count(), 6);
    auto tint =
        std::dynamic_pointer_cast<TintTransformation>(loaded->get_transformation(PixelTransformationType::TINT));
    ASSERT_TRUE(tint);
    // 5.5 has an exact float form, so strict equality is right here. Text read with a comma rule
    // could stop at the point and give 5.
    EXPECT_EQ(tint->get_parameter(), 5.5f);
    EXPECT_EQ(std::dynamic_pointer_cast<SaturationTransformation>(
                  loaded->get_transformation(PixelTransformationType::SATURATION))
                  ->get_parameter(),
              -16.0f);
    auto expansion = std::dynamic_pointer_cast<ExpansionTransformation>(
        loaded->get_transformation(PixelTransformationType::TONE_EXPANSION));
    EXPECT_TRUE(expansion->is_identity());
    EXPECT_FALSE(loaded->is_identity());
    // Saving again must give the same text, so repeated load and save cycles do not drift.
    EXPECT_EQ(*loaded->save("adjustments")->get_string("tint"), "5.5");
}

TEST(PixelTransformationBundle, MissingKeysGiveIdentityAndValuesAreClamped) {
    auto empty_group = KeyValueMap::create("adjustments");
    auto bundle = PixelTransformationBundle::create();
    // A new bundle holds nothing, and that counts as identity. After loading an empty group it
    // holds six steps and is still identity, so get_count() is what tells the two states apart.
    EXPECT_TRUE(bundle->is_identity());
    EXPECT_EQ(bundle->get_transformation(PixelTransformationType::TINT), nullptr);
    bundle->load(*empty_group);
    EXPECT_EQ(bundle->get_count(), 6);
    EXPECT_TRUE(bundle->is_identity());
    auto pixbuf = noise(16, 16, false);
    auto original = pixbuf->copy();
    bundle->generate_transformer()->transform_pixbuf(pixbuf);
    EXPECT_TRUE(same_bytes(pixbuf, original));

    auto store = KeyValueMap::create("adjustments");
    store->set_string("tint", "40");
    store->set_string("expansion", "{ 30, 220 }");
    store->set_string("shadows", "7.25");
    // Loading replaces what the bundle already held, and keys absent from the store become
    // identity. Tint 40 is clamped to 16 by the transformation itself.
    bundle->load(*store);
    EXPECT_EQ(std::dynamic_pointer_cast<TintTransformation>(bundle->get_transformation(PixelTransformationType::TINT))
                  ->get_parameter(),
              16.0f);
    auto expansion = std::dynamic_pointer_cast<ExpansionTransformation>(
        bundle->get_transformation(PixelTransformationType::TONE_EXPANSION));
    EXPECT_EQ(expansion->get_black_point(), 30);
    EXPECT_EQ(expansion->get_white_point(), 220);
    EXPECT_EQ(std::dynamic_pointer_cast<ShadowDetailTransformation>(
                  bundle->get_transformation(PixelTransformationType::SHADOWS))
                  ->get_parameter(),
              7.25f);

    // Transformations come out in type order; a copy shares them.
    auto all = bundle->get_transformations();
    ASSERT_EQ(all.size(), 6u);
    // The enum values double as positions 0 to 5 in the returned list, so reordering the enum
    // changes the order in which steps are applied.
    for (size_t i = 0; i < all.size(); i++)
        EXPECT_EQ(static_cast<size_t>(all[i]->get_transformation_type()), i);
    auto copy = bundle->copy();
    EXPECT_EQ(copy->get_transformation(PixelTransformationType::TINT),
              bundle->get_transformation(PixelTransformationType::TINT));
    // Setting a step in the copy swaps only the copy's pointer. The shared tint object is not
    // modified, so the original bundle keeps 16.
    copy->set(TintTransformation::create(1));
    EXPECT_EQ(std::dynamic_pointer_cast<TintTransformation>(bundle->get_transformation(PixelTransformationType::TINT))
                  ->get_parameter(),
              16.0f);
}

// save() needs all six kinds. A bundle filled by hand must therefore go through set_to_identity()
// or load() first, or the process ends at the first missing one.
TEST(PixelTransformationBundleDeathTest, SavingAnIncompleteBundleIsFatal) {
    auto bundle = PixelTransformationBundle::create();
    bundle->set_to_identity();
    auto partial = PixelTransformationBundle::create();
    for (const auto &t : bundle->get_transformations())
        if (t->get_transformation_type() != PixelTransformationType::TINT)
            partial->set(t);
    EXPECT_DEATH(partial->save("adjustments"), "new_tint_trans != null");
}

// ---- histograms and automatic enhancement ----

TEST(RGBHistogram, UniformMidColourDrawsAnEmptyGraphic) {
    auto histogram = RGBHistogram::create(solid(40, 30, 0x5a80c8));
    // 40 * 30 = 1200 pixels share one red level. The counts are raw here; corrections affect the
    // drawing.
    EXPECT_EQ(histogram->get_red_counts()[0x5a], 1200);
    auto graphic = histogram->get_graphic();
    ASSERT_EQ(graphic->get_width(), 256);
    ASSERT_EQ(graphic->get_height(), 100);
    EXPECT_FALSE(graphic->get_has_alpha());
    // Each channel has one isolated level away from the ends, and such a spike is not drawn.
    // Corrections shows that reduction, where 9 between two zeros becomes 0. Nothing is left to
    // draw, so the background 120 covers the whole graphic, bottom row included.
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 256; x++)
            for (int c = 0; c < 3; c++)
                ASSERT_EQ(pixel_at(graphic, x, y)[c], 120) << x << "," << y;
    // The graphic is drawn once and kept: a second call returns the same object, so a caller that
    // paints on it would change what others get.
    EXPECT_EQ(histogram->get_graphic(), graphic);
}

// A lone count at level 0 is kept, while the equally lone counts of green and blue at level 100
// draw no bar.
TEST(RGBHistogram, EndCountSurvivesAndIsSpreadOverTheEndColumns) {
    // 76800 pixels with red 0: capped to 800, smoothed to 400, 92, 71, 26, 14.
    auto histogram = RGBHistogram::create(solid(320, 240, 0x006464));
    auto graphic = histogram->get_graphic();
    // The tallest count fills 98 of the 100 rows and the others scale with it: 92 * 98 / 400 =
    // 22.5 becomes 22, and 14 * 98 / 400 = 3.4 becomes 3.
    const int want_heights[] = {98, 22, 17, 6, 3}; // count * 98 / 400, truncated
    for (int x = 0; x < 5; x++) {
        const int top = want_heights[x];
        for (int y = 0; y < 100; y++) {
            const guint8 *p = pixel_at(graphic, x, y);
            // y counts down from the top, so a bar of height 22 fills rows 78 to 99 and the rows
            // above it stay background.
            if (y < 100 - top) {
                EXPECT_EQ(p[0], 120) << x << "," << y;
                EXPECT_EQ(p[1], 120) << x << "," << y;
            } else {
                // A channel's bar shows as 210 in that channel and 30 in those without a bar, so
                // red alone gives 210, 30, 30. On the bottom row all three overlap and the pixel
                // is a light grey.
                EXPECT_EQ(p[0], 210) << x << "," << y;
                // A zero height still marks the bottom row.
                EXPECT_EQ(p[1], y == 99 ? 210 : 30) << x << "," << y;
                EXPECT_EQ(p[2], y == 99 ? 210 : 30) << x << "," << y;
            }
        }
    }
    // Past the smoothed counts no channel has anything, and then not even the bottom row is
    // marked.
    for (int y = 0; y < 100; y++)
        EXPECT_EQ(pixel_at(graphic, 5, y)[0], 120);
}

TEST(RGBHistogram, Corrections) {
    RGBHistogram::Counts b{};
    b[10] = 4;
    b[12] = 7;
    b[20] = 9;
    // An empty level between two filled ones is filled with their average: (4 + 7) / 2 = 5,
    // truncated. Level 13 has a filled neighbour on one side only and stays 0, and level 12 is not
    // empty, so it keeps its 7.
    EXPECT_EQ(RGBHistogram::correct_snap_from_quantization(b, 11), 5);
    EXPECT_EQ(RGBHistogram::correct_snap_from_quantization(b, 13), 0);
    EXPECT_EQ(RGBHistogram::correct_snap_from_quantization(b, 12), 7);
    EXPECT_EQ(RGBHistogram::correct_snap_to_quantization(b, 20), 0);
    b[19] = 9;
    b[21] = 3;
    // An inner spike is pulled to the average of its neighbours, (9 + 3) / 2 = 6. The array
    // changes between checks, so their order matters.
    EXPECT_EQ(RGBHistogram::correct_snap_to_quantization(b, 20), 6);
    b[0] = 100;
    b[1] = 10;
    // An end level has only one neighbour to compare with. 100 against 10 is cut to 10, while 100
    // against 60 is kept. At the other end 50 against 20 is cut to 20.
    EXPECT_EQ(RGBHistogram::correct_snap_to_quantization(b, 0), 10);
    b[1] = 60;
    EXPECT_EQ(RGBHistogram::correct_snap_to_quantization(b, 0), 100);
    b[255] = 50;
    b[254] = 20;
    EXPECT_EQ(RGBHistogram::correct_snap_to_quantization(b, 255), 20);
    EXPECT_EQ(RGBHistogram::correct_snap_from_quantization(b, 255), 50);
}

namespace {

// The bundle must contain a shadow step: if it were missing, the cast would give null and this
// would dereference it. expansion_of hands the possibly null pointer to its caller instead.
float shadows_of(const std::shared_ptr<PixelTransformationBundle> &bundle) {
    return std::dynamic_pointer_cast<ShadowDetailTransformation>(
               bundle->get_transformation(PixelTransformationType::SHADOWS))
        ->get_parameter();
}

std::shared_ptr<ExpansionTransformation> expansion_of(const std::shared_ptr<PixelTransformationBundle> &bundle) {
    return std::dynamic_pointer_cast<ExpansionTransformation>(
        bundle->get_transformation(PixelTransformationType::TONE_EXPANSION));
}

} // namespace

TEST(AutoEnhance, Branches) {
    // Uniform grey above 128: shadows 16, white point just below the grey.
    auto grey = AutoEnhance::create_auto_enhance_adjustments(solid(30, 20, 0xc8c8c8));
    // Stops the test here on null, since the following lines dereference the bundle.
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->get_count(), 6);
    EXPECT_FLOAT_EQ(shadows_of(grey), 16.0f);
    EXPECT_EQ(expansion_of(grey)->get_black_point(), 0);
    EXPECT_EQ(expansion_of(grey)->get_white_point(), 199);

    auto black = AutoEnhance::create_auto_enhance_adjustments(solid(30, 20, 0x000000));
    EXPECT_FLOAT_EQ(shadows_of(black), 16.0f);
    // Even for an all-black image white ends at 1 and not 0.
    EXPECT_EQ(expansion_of(black)->get_white_point(), 1);

    // Evenly over all levels: the shadow branch with about half the shadow lift.
    auto ramp = AutoEnhance::create_auto_enhance_adjustments(
        painted(256, 4, false, [](int x, int) { return static_cast<guint32>(x) * 0x010101u; }));
    EXPECT_NEAR(shadows_of(ramp), 8.0f, 0.3f);
    EXPECT_EQ(expansion_of(ramp)->get_black_point(), 0);
    EXPECT_EQ(expansion_of(ramp)->get_white_point(), 247);

    // A fifth spread over levels 5 to 128, the rest above: the histogram branch.
    auto mostly_bright = AutoEnhance::create_auto_enhance_adjustments(painted(620, 1, false, [](int x, int) {
        // The first 124 pixels take levels 5 to 128 once each. The other 496 are spread over 129
        // to 254, with x = 124 giving 129 and x = 619 giving 129 + 125 = 254.
        guint32 level = x < 124 ? 5 + x : 129 + (x - 124) * 126 / 496;
        return level * 0x010101u;
    }));
    EXPECT_EQ(shadows_of(mostly_bright), 0.0f);
    // Repeats the same level formula, so the expected points come from the histogram of an
    // identical image and not from fixed numbers. If one formula changes, the other has to follow.
    auto histogram_expansion = ExpansionTransformation::create(*IntensityHistogram::create(painted(
        620, 1, false, [](int x, int) { return (x < 124 ? 5u + x : 129u + (x - 124) * 126 / 496) * 0x010101u; })));
    EXPECT_EQ(expansion_of(mostly_bright)->get_black_point(), histogram_expansion->get_black_point());
    EXPECT_EQ(expansion_of(mostly_bright)->get_white_point(), histogram_expansion->get_white_point());
    // The darkest level in the image is 5, so a black point above it shows that the histogram cuts
    // off a small part of the dark tail.
    EXPECT_GT(expansion_of(mostly_bright)->get_black_point(), 5);
    EXPECT_LT(expansion_of(mostly_bright)->get_white_point(), 255);

    for (auto &bundle : {grey, black, ramp, mostly_bright}) {
        // save() ends the process if a kind is missing, so reaching the checks proves that each
        // branch filled the bundle. Tint and exposure are left at 0 in these four cases.
        auto store = bundle->save("adjustments"); // holds all six kinds
        EXPECT_EQ(store->get_string("tint"), "0");
        EXPECT_EQ(store->get_string("exposure"), "0");
    }
}

// A missing pixbuf gives null and a critical log message, and the program goes on, unlike the
// fatal misuse of the transformer. The capture has to exist before the calls to collect their
// messages.
TEST(AutoEnhance, MissingPixbufIsRefused) {
    orvtest::LogCapture capture;
    EXPECT_EQ(AutoEnhance::create_auto_enhance_adjustments({}), nullptr);
    EXPECT_EQ(RGBHistogram::create({}), nullptr);
    EXPECT_TRUE(capture.contains("G_TYPE_CHECK_INSTANCE_TYPE (pixbuf, gdk_pixbuf_get_type ())", G_LOG_LEVEL_CRITICAL))
        << capture.dump();
}

// A cache with fewer pixels than the destination would be read past its end.
TEST(PixelTransformer, ShortFloatCacheIsRefused) {
    auto dest = solid(4, 4, 0x102030);
    auto transformer = PixelTransformer::create();
    transformer->attach_transformation(ExposureTransformation::create(16));
    orvtest::LogCapture capture;
    // 4 * 4 pixels need 48 floats and this passes 47. The call is refused as a whole: the last
    // pixel, the one that would lack data, still has its old red value.
    transformer->transform_from_fp(std::vector<float>(4 * 4 * 3 - 1, 0.5f), dest);
    EXPECT_TRUE(capture.contains("fp_pixel_cache.size()", G_LOG_LEVEL_CRITICAL)) << capture.dump();
    EXPECT_EQ(pixel_at(dest, 3, 3)[0], 0x10);
    // Exactly 48 floats are accepted, so the size check must not demand more than the image needs.
    transformer->transform_from_fp(std::vector<float>(4 * 4 * 3, 0.5f), dest);
    EXPECT_EQ(pixel_at(dest, 3, 3)[0], 191); // 0.5 * 1.5 = 0.75
}
