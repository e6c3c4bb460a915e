/*
 * Adjusts the colours of pixbufs and works out which adjustments a photo needs. A bundle holds one
 * transformation per type, reads and writes their parameters as key-value text, and hands them to
 * a transformer. The transformer drops identities, merges neighbouring matrices and turns the rest
 * into a Plan, which it runs on each pixel as floats in 0..1, moving between RGB and HSV as the
 * steps require. This optimised chain is built on first use and discarded whenever the list of
 * transformations changes. The histograms feed the automatic enhancement, which fills a bundle,
 * and a small graph image.
 */
#include "ColorTransformation.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <typeinfo>

#include "Debug.h"
#include "util/KeyValueMap.h"

static constexpr const char LOG_PREFIX[] = "ColorTransformation";

// Pixbuf arguments are checked with GObject's wording.
#define CHECK_PIXBUF_OR_RETURN_VAL(pixbuf, val)                                                                        \
    do {                                                                                                               \
        if (G_UNLIKELY(!(pixbuf))) {                                                                                   \
            g_return_if_fail_warning(nullptr, G_STRFUNC,                                                               \
                                     "G_TYPE_CHECK_INSTANCE_TYPE (" #pixbuf ", gdk_pixbuf_get_type ())");              \
            return (val);                                                                                              \
        }                                                                                                              \
    } while (0)
#define CHECK_PIXBUF_OR_RETURN(pixbuf)                                                                                 \
    do {                                                                                                               \
        if (G_UNLIKELY(!(pixbuf))) {                                                                                   \
            g_return_if_fail_warning(nullptr, G_STRFUNC,                                                               \
                                     "G_TYPE_CHECK_INSTANCE_TYPE (" #pixbuf ", gdk_pixbuf_get_type ())");              \
            return;                                                                                                    \
        }                                                                                                              \
    } while (0)

namespace {

// 1/255 as a 32-bit float: how a byte becomes an intensity.
constexpr float INV_255 = 0.003921569f;

// NaN fails both comparisons and comes back unchanged, so this limits the range but does not
// filter bad numbers.
inline float clamp01(float v) {
    if (v > 1.0f)
        return 1.0f;
    if (v < 0.0f)
        return 0.0f;
    return v;
}

// An intensity back to a byte (or to a table level): times 255, truncated.
inline int quantize(float v) {
    // The product is formed in double, where it is exact, so float rounding cannot lift a value to
    // the next level before truncation: 0.5 gives 127.5 and then 127. INV_255 as a float lies
    // slightly above 1/255, which is why a byte multiplied by it comes back as the same byte
    // despite the truncation.
    return static_cast<int>(static_cast<double>(v) * 255.0);
}

// The table entry of a value; a value outside 0..1 takes the nearest end entry.
inline int table_level(float v) {
    return std::clamp(quantize(v), 0, 255);
}

// Hue is stored as a fraction of the full circle, not in degrees. Worked example: (1, 0, 0.5) has
// max 1 and delta 1, so h is (0 - 0.5) / 1 = -0.5, then -30 degrees, then 330 / 360 = 0.917. For
// black and for greys, hue and saturation keep the record's default values, since neither can be
// computed.
inline HSVAnalyticPixel rgb_to_hsv(float red, float green, float blue) {
    HSVAnalyticPixel out;
    float max = std::max(red, std::max(green, blue));
    float min = std::min(red, std::min(green, blue));
    out.value = max;
    // Black would divide by zero here, and the test on s below does the same job for greys, where
    // delta is zero.
    if (max != 0.0f) {
        float delta = max - min;
        float s = delta / max;
        if (s != 0.0f) {
            float h;
            // The largest channel picks the third of the circle: h runs from -1 to 1 around red, 1
            // to 3 around green and 3 to 5 around blue. On a tie the earlier test wins with the
            // same result; yellow (1, 1, 0) gives 1 from either of the first two formulas.
            if (red == max)
                h = (green - blue) / delta;
            else if (green == max)
                h = (blue - red) / delta + 2.0f;
            else
                h = (red - green) / delta + 4.0f;
            h *= 60.0f;
            float hue;
            // Only colours with red largest and blue above green go negative; a full turn brings
            // them back into 0..1.
            if (h < 0.0f) {
                hue = (h + 360.0f) / 360.0f;
            } else {
                hue = h / 360.0f;
                if (hue > 1.0f)
                    hue = 1.0f;
            }
            if (hue < 0.0f)
                hue = 0.0f;
            out.hue = hue;
            out.saturation = clamp01(s);
        }
    }
    // The clamp comes last because the saturation has to be derived from the unclamped maximum.
    out.value = clamp01(out.value);
    return out;
}

// Splits the hue circle into six sectors: i is the sector and f the position inside it, p is the
// lowest channel, and q and t are the falling and rising ones. Hue 0.5 with full saturation and
// value gives hh = 3, f = 0, q = 1, p = 0, hence (0, 1, 1), which is cyan.
inline RGBAnalyticPixel hsv_to_rgb(const HSVAnalyticPixel &hsv) {
    float s = hsv.saturation;
    float v = hsv.value;
    // A grey has no meaningful hue, so all channels equal the value and the sectors are skipped.
    if (s == 0.0f)
        return {v, v, v};
    float p = (1.0f - s) * v;
    // Hue 1.0 is the same red as hue 0, but would compute sector 6, which the switch has no case
    // for.
    if (hsv.hue * 360.0f == 360.0f)
        return {v, p, p};
    float hh = hsv.hue * 360.0f / 60.0f;
    int i = static_cast<int>(hh);
    float f = hh - static_cast<float>(i);
    float q = (1.0f - s * f) * v;
    float t = (1.0f - (1.0f - f) * s) * v;
    switch (i) {
    case 0:
        return {v, t, p};
    case 1:
        return {q, v, p};
    case 2:
        return {p, v, t};
    case 3:
        return {p, q, v};
    case 4:
        return {t, p, v};
    case 5:
        return {v, p, q};
    // A hue well above 1 ends here; 1.2, for instance, gives sector 7. Input clamped to 0..1 stays
    // within the cases above.
    default:
        LOG_ERROR("bad color hexant in HSV-to-RGB conversion");
        return {};
    }
}

// Reads the first three rows of a row-major 4x4 matrix, with the fourth column as a constant
// offset, so twelve floats are enough. Clamping the result keeps later table lookups and byte
// casts in range.
inline RGBAnalyticPixel apply_matrix(const float *m, const RGBAnalyticPixel &in) {
    return {clamp01(m[0] * in.red + m[1] * in.green + m[2] * in.blue + m[3]),
            clamp01(m[4] * in.red + m[5] * in.green + m[6] * in.blue + m[7]),
            clamp01(m[8] * in.red + m[9] * in.green + m[10] * in.blue + m[11])};
}

// Row-major: entries 0, 5 and 10 scale red, green and blue, and entries 3, 7 and 11 are their
// offsets. The constructors below edit these positions directly.
constexpr RGBTransformation::Matrix IDENTITY_MATRIX = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The colour adjustments share the range -16..16, and their constructors scale by 0.0625 or
// 0.03125 on that assumption.
float clamp_parameter(float p) {
    return std::clamp(p, -16.0f, 16.0f);
}

} // namespace

// ---- pixel records ----

RGBAnalyticPixel RGBAnalyticPixel::init_from_components(float red, float green, float blue) {
    return {clamp01(red), clamp01(green), clamp01(blue)};
}

// No clamp is needed, because the largest byte, 255, multiplies out to 1.0 as a float.
RGBAnalyticPixel RGBAnalyticPixel::init_from_quantized_components(uint8_t red, uint8_t green, uint8_t blue) {
    return {red * INV_255, green * INV_255, blue * INV_255};
}

RGBAnalyticPixel RGBAnalyticPixel::init_from_hsv(const HSVAnalyticPixel &hsv_pixel) {
    return hsv_to_rgb(hsv_pixel);
}

HSVAnalyticPixel RGBAnalyticPixel::to_hsv() const {
    return rgb_to_hsv(red, green, blue);
}

// The component must lie in 0..1. The cast keeps only the low eight bits, so 2.0 would become 510
// and then 254.
uint8_t RGBAnalyticPixel::quantized_red() const {
    return static_cast<uint8_t>(quantize(red));
}
uint8_t RGBAnalyticPixel::quantized_green() const {
    return static_cast<uint8_t>(quantize(green));
}
uint8_t RGBAnalyticPixel::quantized_blue() const {
    return static_cast<uint8_t>(quantize(blue));
}

// Compares the floats exactly, so two pixels that quantize to the same bytes can still be unequal.
bool RGBAnalyticPixel::equals(const RGBAnalyticPixel &rhs) const {
    return red == rhs.red && green == rhs.green && blue == rhs.blue;
}

// Packs the three quantized channels into 24 bits with red on top; pure red gives 255 * 65536 =
// 16711680. Pixels that compare equal share a hash, while near neighbours may share one without
// being equal.
uint32_t RGBAnalyticPixel::hash_code() const {
    return static_cast<uint32_t>(quantize(red)) * 65536u + static_cast<uint32_t>(quantize(green)) * 256u +
           static_cast<uint32_t>(quantize(blue));
}

HSVAnalyticPixel HSVAnalyticPixel::init_from_components(float hue, float saturation, float value) {
    return {clamp01(hue), clamp01(saturation), clamp01(value)};
}

// Hue byte 255 becomes 1.0, which hsv_to_rgb treats as the same red as hue byte 0.
HSVAnalyticPixel HSVAnalyticPixel::init_from_quantized_components(uint8_t hue, uint8_t saturation, uint8_t value) {
    return {hue * INV_255, saturation * INV_255, value * INV_255};
}

HSVAnalyticPixel HSVAnalyticPixel::init_from_rgb(const RGBAnalyticPixel &p) {
    return rgb_to_hsv(p.red, p.green, p.blue);
}

RGBAnalyticPixel HSVAnalyticPixel::to_rgb() const {
    return hsv_to_rgb(*this);
}

bool HSVAnalyticPixel::equals(const HSVAnalyticPixel &rhs) const {
    return hue == rhs.hue && saturation == rhs.saturation && value == rhs.value;
}

uint32_t HSVAnalyticPixel::hash_code() const {
    return static_cast<uint32_t>(quantize(hue)) * 65536u + static_cast<uint32_t>(quantize(saturation)) * 256u +
           static_cast<uint32_t>(quantize(value));
}

// ---- enumerations ----

const char *pixel_format::get_nick(PixelFormat format) {
    switch (format) {
    case PixelFormat::RGB:
        return "rgb";
    case PixelFormat::HSV:
        return "hsv";
    }
    // Reached for a value that has no case above. Leaving out a default label lets a compiler warn
    // when an enumerator is added without a nick.
    return nullptr;
}

const char *composition_mode::get_nick(CompositionMode mode) {
    switch (mode) {
    case CompositionMode::NONE:
        return "none";
    case CompositionMode::RGB_MATRIX:
        return "rgb-matrix";
    }
    return nullptr;
}

const char *pixel_transformation_type::get_nick(PixelTransformationType type) {
    switch (type) {
    case PixelTransformationType::TONE_EXPANSION:
        return "tone-expansion";
    case PixelTransformationType::SHADOWS:
        return "shadows";
    case PixelTransformationType::TEMPERATURE:
        return "temperature";
    case PixelTransformationType::TINT:
        return "tint";
    case PixelTransformationType::SATURATION:
        return "saturation";
    case PixelTransformationType::EXPOSURE:
        return "exposure";
    }
    return nullptr;
}

// ---- transformations ----

PixelTransformation::~PixelTransformation() = default;

// A fallback that only reports. A subclass whose composition mode is not NONE has to override it,
// because build_optimized_transformations calls compose_with on neighbours that share such a mode.
void PixelTransformation::compose_with(const PixelTransformation &) {
    LOG_ERROR("PixelTransformation: compose_with( ): this type of pixel transformation doesn't support composition.");
}

// Starts from the identity matrix; derived constructors then change single entries and clear
// identity_ when they do.
RGBTransformation::RGBTransformation(PixelTransformationType type)
    : PixelTransformation(type), matrix_(IDENTITY_MATRIX) {}

std::shared_ptr<RGBTransformation> RGBTransformation::create(PixelTransformationType type) {
    return std::shared_ptr<RGBTransformation>(new RGBTransformation(type));
}

void RGBTransformation::compose_with(const PixelTransformation &other) {
    if (other.get_composition_mode() != CompositionMode::RGB_MATRIX)
        LOG_ERROR("RGBTransformation: compose_with( ): 'other' transformation does not support RGB_MATRIX "
                  "composition mode");
    // A cast to a reference throws std::bad_cast if other is not an RGBTransformation; the mode
    // test above only looks at what the object reports.
    const auto &rgb_other = dynamic_cast<const RGBTransformation &>(other);
    // A separate result is needed because each entry of the product reads a whole column of the
    // old matrix_.
    Matrix product;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            float sum = 0.0f;
            for (int k = 0; k < 4; k++)
                sum += rgb_other.matrix_[i * 4 + k] * matrix_[k * 4 + j];
            product[i * 4 + j] = sum;
        }
    }
    matrix_ = product;
    // The flag is tracked, not recomputed, so two adjustments that cancel out still count as a
    // change and get run.
    identity_ = identity_ && rgb_other.identity_;
}

RGBAnalyticPixel RGBTransformation::transform_pixel_rgb(const RGBAnalyticPixel &in) const {
    return apply_matrix(matrix_.data(), in);
}

// The matrix is defined on RGB only, so HSV input makes a round trip through it.
HSVAnalyticPixel RGBTransformation::transform_pixel_hsv(const HSVAnalyticPixel &in) const {
    return transform_pixel_rgb(in.to_rgb()).to_hsv();
}

// Yields a plain RGBTransformation with the same type tag and matrix, not an object of the derived
// class. The derived parameter is gone, so a cast of the copy to, say, TintTransformation fails.
// That is enough for the transformer, which needs a matrix it may modify.
std::shared_ptr<PixelTransformation> RGBTransformation::copy() const {
    auto result = create(get_transformation_type());
    result->matrix_ = matrix_;
    result->identity_ = identity_;
    return result;
}

TintTransformation::TintTransformation(float parameter)
    : RGBTransformation(PixelTransformationType::TINT), parameter_(clamp_parameter(parameter)) {
    // Zero leaves the matrix and the flag alone, which is what lets the transformer skip an unused
    // adjustment.
    if (parameter_ != 0.0f) {
        float a = parameter_ * 0.0625f * 0.25f;
        matrix_[7] += a;
        matrix_[3] -= a * 0.5f;
        matrix_[11] -= a * 0.5f;
        identity_ = false;
    }
}

std::shared_ptr<TintTransformation> TintTransformation::create(float parameter) {
    return std::shared_ptr<TintTransformation>(new TintTransformation(parameter));
}

TemperatureTransformation::TemperatureTransformation(float parameter)
    : RGBTransformation(PixelTransformationType::TEMPERATURE), parameter_(clamp_parameter(parameter)) {
    if (parameter_ != 0.0f) {
        float a = parameter_ * 0.0625f * 0.33f;
        matrix_[11] -= a;
        matrix_[3] += a * 0.5f;
        matrix_[7] += a * 0.5f;
        identity_ = false;
    }
}

std::shared_ptr<TemperatureTransformation> TemperatureTransformation::create(float parameter) {
    return std::shared_ptr<TemperatureTransformation>(new TemperatureTransformation(parameter));
}

// The parameter maps to a factor s from 0 to 2, and o is chosen so that each row sums to s + 3 * o
// = 1, which leaves greys unchanged. At -16, s is 0 and each channel becomes the mean of the
// three; at 16, the diagonal is about 1.667 and the other entries about -0.333.
SaturationTransformation::SaturationTransformation(float parameter)
    : RGBTransformation(PixelTransformationType::SATURATION), parameter_(clamp_parameter(parameter)) {
    if (parameter_ != 0.0f) {
        float s = parameter_ * 0.0625f + 1.0f;
        float o = (1.0f - s) * 0.3333333f;
        matrix_[0] = matrix_[5] = matrix_[10] = s + o;
        matrix_[1] = matrix_[2] = matrix_[4] = matrix_[6] = matrix_[8] = matrix_[9] = o;
        identity_ = false;
    }
}

std::shared_ptr<SaturationTransformation> SaturationTransformation::create(float parameter) {
    return std::shared_ptr<SaturationTransformation>(new SaturationTransformation(parameter));
}

// Scales all three channels by the same factor: -16 gives 0.5, 0 gives 1.0 and 16 gives 1.5.
ExposureTransformation::ExposureTransformation(float parameter)
    : RGBTransformation(PixelTransformationType::EXPOSURE), parameter_(clamp_parameter(parameter)) {
    if (parameter_ != 0.0f) {
        float e = (parameter_ + 16.0f) * 0.03125f + 0.5f;
        matrix_[0] = matrix_[5] = matrix_[10] = e;
        identity_ = false;
    }
}

std::shared_ptr<ExposureTransformation> ExposureTransformation::create(float parameter) {
    return std::shared_ptr<ExposureTransformation>(new ExposureTransformation(parameter));
}

// The mirror of RGBTransformation::transform_pixel_hsv: a subclass supplies the HSV form, and RGB
// input is converted around it.
RGBAnalyticPixel HSVTransformation::transform_pixel_rgb(const RGBAnalyticPixel &in) const {
    return transform_pixel_hsv(in.to_hsv()).to_rgb();
}

// Hue and saturation pass through untouched. The value is reduced to one of 256 levels before the
// lookup, so 0.5 reads entry 127 and finer differences are lost.
HSVAnalyticPixel HSVTransformation::remap_value(const RemapTable &table, const HSVAnalyticPixel &in) {
    return {in.hue, in.saturation, clamp01(table[table_level(in.value)])};
}

// ---- tone transformations ----

std::shared_ptr<IntensityHistogram> IntensityHistogram::create(const Glib::RefPtr<const Gdk::Pixbuf> &pixbuf) {
    CHECK_PIXBUF_OR_RETURN_VAL(pixbuf, nullptr);
    auto histogram = std::shared_ptr<IntensityHistogram>(new IntensityHistogram());
    const int width = pixbuf->get_width();
    const int height = pixbuf->get_height();
    const int rowstride = pixbuf->get_rowstride();
    const int channels = pixbuf->get_n_channels();
    const guint8 *pixels = pixbuf->get_pixels();
    for (int y = 0; y < height; y++) {
        const guint8 *row = pixels + static_cast<size_t>(y) * rowstride;
        for (int x = 0; x < width; x++) {
            const guint8 *p = row + static_cast<size_t>(x) * channels;
            HSVAnalyticPixel hsv = rgb_to_hsv(p[0] * INV_255, p[1] * INV_255, p[2] * INV_255);
            // The HSV value equals the largest channel, so a pixel counts at the level of its
            // brightest channel. The clamp inside rgb_to_hsv keeps the index within 0..255.
            histogram->counts_[quantize(hsv.value)]++;
        }
    }
    const float pixel_count = static_cast<float>(width * height);
    // The running sum is in float, so the last cumulative entry may differ from 1.0 by rounding;
    // compare it with a margin, not for equality.
    float accumulator = 0.0f;
    for (int level = 0; level < 256; level++) {
        float probability = static_cast<float>(histogram->counts_[level]) / pixel_count;
        histogram->probabilities_[level] = probability;
        accumulator += probability;
        histogram->cumulative_probabilities_[level] = accumulator;
    }
    return histogram;
}

float IntensityHistogram::get_cumulative_probability(int level) const {
    ORV_ASSERT((level >= 0) && (level < 256));
    return cumulative_probabilities_[level];
}

// Limits the interval to 0.1..1, so the division cannot meet zero, and stores the factor that
// stretches it onto 0..1; an upper end of 0.5 gives a scale of 2.
HermiteGammaApproximationFunction::HermiteGammaApproximationFunction(float user_interval_upper) {
    if (user_interval_upper > 1.0f) {
        xscale_ = 1.0f;
        nonzero_interval_upper_ = 1.0f;
    } else {
        nonzero_interval_upper_ = std::max(user_interval_upper, 0.1f);
        xscale_ = 1.0f / nonzero_interval_upper_;
    }
}

// The cubic equals 6 * t * (1 - t)^2: zero at both ends of the interval, with a peak of about
// 0.889 at t = 1/3. Outside the interval the function is zero.
float HermiteGammaApproximationFunction::evaluate(float x) const {
    if (x < 0.0f || x > nonzero_interval_upper_)
        return 0.0f;
    float t = x * xscale_;
    return clamp01(6.0f * (t * t * t - 2.0f * t * t + t));
}

// Builds the table in three runs that share i: 0 up to and including the black point, a straight
// ramp, then 1 from the white point on. With points 51 and 204, fb is 0.2 and range 0.6, so level
// 102 becomes 0.4 / 0.6 - 0.2 / 0.6 = 0.333. If the white point is not above the black point, the
// ramp loop never runs, and the division by range is not reached.
ExpansionTransformation::ExpansionTransformation(int black_point, int white_point)
    : HSVTransformation(PixelTransformationType::TONE_EXPANSION), black_point_(black_point), white_point_(white_point) {
    const float fb = static_cast<float>(black_point_) / 255.0f;
    const float range = static_cast<float>(white_point_) / 255.0f - fb;
    int i = 0;
    for (; i <= black_point_ && i < 256; i++)
        remap_table_[i] = 0.0f;
    for (; i < white_point_ && i < 256; i++)
        remap_table_[i] = (static_cast<float>(i) / 255.0f) * (1.0f / range) - fb / range;
    for (; i < 256; i++)
        remap_table_[i] = 1.0f;
}

// Ignores the outer two percent of pixels at each end, so a few stray dark or bright pixels do not
// prevent the stretch. Black is the first level whose cumulative share reaches 0.02, and white the
// highest whose share is at most 0.98.
std::shared_ptr<ExpansionTransformation> ExpansionTransformation::create(const IntensityHistogram &histogram) {
    int black = 0;
    while (black < 255 && histogram.get_cumulative_probability(black) < 0.02f)
        black++;
    int white = 255;
    while (white > 0 && histogram.get_cumulative_probability(white) > 0.98f)
        white--;
    return std::shared_ptr<ExpansionTransformation>(new ExpansionTransformation(black, white));
}

std::shared_ptr<ExpansionTransformation> ExpansionTransformation::create_from_extrema(int black_point,
                                                                                      int white_point) {
    int black = std::clamp(black_point, 0, 255);
    int white = std::clamp(white_point, 0, 255);
    // Equal points would leave no ramp, so they are moved one level apart without leaving 0..255:
    // (0, 0) becomes 0 and 1, (255, 255) becomes 254 and 255, and (100, 100) becomes 99 and 100.
    if (black == white) {
        if (black_point < 1) {
            black = 0;
            white = 1;
        } else if (white_point > 254) {
            black = 254;
            white = 255;
        } else {
            black--;
        }
    }
    return std::shared_ptr<ExpansionTransformation>(new ExpansionTransformation(black, white));
}

std::shared_ptr<ExpansionTransformation>
ExpansionTransformation::create_from_string(const std::string &encoded_transformation) {
    std::string text = encoded_transformation;
    // Strips the decoration written by to_string, so "{ 10, 240 }" leaves just the two numbers and
    // blanks. A minus sign is blanked too, so a negative number is read as positive.
    for (char &c : text) {
        if (!g_ascii_isdigit(c) && c != '.' && c != ' ')
            c = ' ';
    }
    // Two decimal integers separated by blanks; whatever is missing keeps the
    // identity's point (the stored "-" of a photo without expansion has neither).
    long points[2] = {0, 255};
    const char *p = text.c_str();
    for (long &point : points) {
        while (*p == ' ')
            p++;
        char *end = nullptr;
        long value = std::strtol(p, &end, 10);
        // No digits could be read at this position, so this point and any after it keep their
        // defaults.
        if (end == p)
            break;
        point = value;
        p = end;
    }
    // strtol saturates on overflow instead of wrapping, so an oversized number ends up as 255
    // here.
    int black = static_cast<int>(std::clamp(points[0], 0L, 255L));
    int white = static_cast<int>(std::clamp(points[1], 0L, 255L));
    return std::shared_ptr<ExpansionTransformation>(new ExpansionTransformation(black, white));
}

HSVAnalyticPixel ExpansionTransformation::transform_pixel_hsv(const HSVAnalyticPixel &in) const {
    return remap_value(remap_table_, in);
}

// This text is the stored form; create_from_string has to be able to read whatever is written
// here.
std::string ExpansionTransformation::to_string() const {
    return "{ " + std::to_string(black_point_) + ", " + std::to_string(white_point_) + " }";
}

std::shared_ptr<PixelTransformation> ExpansionTransformation::copy() const {
    return create_from_extrema(black_point_, white_point_);
}

// Brightens dark tones most. The table formula simplifies to x + shift * y, where y is the Hermite
// bump, so black and white stay fixed. Parameter 16 gives shift 0.25, and level 85 (x = 0.333, y =
// 0.889) rises to about 0.556. Only the shift is clamped: a parameter of 32 or more gives the full
// 0.5 and a negative one gives none, while parameter_ keeps the value as passed.
ShadowDetailTransformation::ShadowDetailTransformation(float intensity)
    : HSVTransformation(PixelTransformationType::SHADOWS), parameter_(intensity) {
    const float shift = 0.5f * clamp01(parameter_ * 0.03125f);
    const HermiteGammaApproximationFunction bump(1.0f);
    for (int i = 0; i < 256; i++) {
        float x = static_cast<float>(i) / 255.0f;
        float y = bump.evaluate(x);
        remap_table_[i] = (shift + x) * y + (1.0f - y) * x;
    }
}

std::shared_ptr<ShadowDetailTransformation> ShadowDetailTransformation::create(float intensity) {
    return std::shared_ptr<ShadowDetailTransformation>(new ShadowDetailTransformation(intensity));
}

HSVAnalyticPixel ShadowDetailTransformation::transform_pixel_hsv(const HSVAnalyticPixel &in) const {
    return remap_value(remap_table_, in);
}

std::shared_ptr<PixelTransformation> ShadowDetailTransformation::copy() const {
    return create(parameter_);
}

// ---- bundle ----

std::shared_ptr<PixelTransformationBundle> PixelTransformationBundle::create() {
    return std::shared_ptr<PixelTransformationBundle>(new PixelTransformationBundle());
}

// The type is the key, so a second transformation of the same type replaces the first.
void PixelTransformationBundle::set(const std::shared_ptr<PixelTransformation> &transformation) {
    CHECK_OR_RETURN(transformation != NULL);
    map_[transformation->get_transformation_type()] = transformation;
}

// A type that was never set yields null, which save relies on for its assertions.
std::shared_ptr<PixelTransformation> PixelTransformationBundle::get_transformation(PixelTransformationType type) const {
    auto it = map_.find(type);
    return it == map_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<PixelTransformation>> PixelTransformationBundle::get_transformations() const {
    std::vector<std::shared_ptr<PixelTransformation>> result;
    result.reserve(map_.size());
    for (const auto &[type, transformation] : map_)
        result.push_back(transformation);
    return result;
}

// Overwrites the entries of all six types with neutral ones, which also leaves the bundle complete
// enough for save.
void PixelTransformationBundle::set_to_identity() {
    set(ExpansionTransformation::create_from_extrema(0, 255));
    set(ShadowDetailTransformation::create(0.0f));
    set(TemperatureTransformation::create(0.0f));
    set(TintTransformation::create(0.0f));
    set(SaturationTransformation::create(0.0f));
    set(ExposureTransformation::create(0.0f));
}

// Copies the pointers, not the objects, so both bundles share their transformations. Calling set
// on one swaps only its own entry.
std::shared_ptr<PixelTransformationBundle> PixelTransformationBundle::copy() const {
    auto result = create();
    result->map_ = map_;
    return result;
}

// An empty bundle counts as identity.
bool PixelTransformationBundle::is_identity() const {
    for (const auto &[type, transformation] : map_) {
        if (!transformation->is_identity())
            return false;
    }
    return true;
}

// Requires all six types to be present; load, set_to_identity and the automatic enhancement each
// set them all. The keys and value types must stay in step with load, or stored adjustments will
// fall back to their defaults.
std::shared_ptr<KeyValueMap> PixelTransformationBundle::save(const std::string &group) const {
    auto store = KeyValueMap::create(group);

    auto new_expansion_trans =
        std::dynamic_pointer_cast<ExpansionTransformation>(get_transformation(PixelTransformationType::TONE_EXPANSION));
    ORV_ASSERT_TEXT(new_expansion_trans != nullptr, "new_expansion_trans != null");
    store->set_string("expansion", new_expansion_trans->to_string());

    auto new_shadows_trans =
        std::dynamic_pointer_cast<ShadowDetailTransformation>(get_transformation(PixelTransformationType::SHADOWS));
    ORV_ASSERT_TEXT(new_shadows_trans != nullptr, "new_shadows_trans != null");
    store->set_float("shadows", new_shadows_trans->get_parameter());

    // The parameter lives in the derived class, hence the cast. It gives null both for a missing
    // entry and for a plain RGBTransformation that merely carries the type tag, as made by
    // RGBTransformation::copy.
    auto new_temp_trans =
        std::dynamic_pointer_cast<TemperatureTransformation>(get_transformation(PixelTransformationType::TEMPERATURE));
    ORV_ASSERT_TEXT(new_temp_trans != nullptr, "new_temp_trans != null");
    store->set_float("temperature", new_temp_trans->get_parameter());

    auto new_tint_trans =
        std::dynamic_pointer_cast<TintTransformation>(get_transformation(PixelTransformationType::TINT));
    ORV_ASSERT_TEXT(new_tint_trans != nullptr, "new_tint_trans != null");
    store->set_float("tint", new_tint_trans->get_parameter());

    auto new_sat_trans =
        std::dynamic_pointer_cast<SaturationTransformation>(get_transformation(PixelTransformationType::SATURATION));
    ORV_ASSERT_TEXT(new_sat_trans != nullptr, "new_sat_trans != null");
    store->set_float("saturation", new_sat_trans->get_parameter());

    auto new_exposure_trans =
        std::dynamic_pointer_cast<ExposureTransformation>(get_transformation(PixelTransformationType::EXPOSURE));
    ORV_ASSERT_TEXT(new_exposure_trans != nullptr, "new_exposure_trans != null");
    store->set_float("exposure", new_exposure_trans->get_parameter());

    return store;
}

// A missing key gives the neutral setting: the "-" has no digits, so the expansion falls back to 0
// and 255, and the other parameters fall back to zero. Any entries already in the bundle are
// replaced.
void PixelTransformationBundle::load(const KeyValueMap &store) {
    set(ExpansionTransformation::create_from_string(store.get_string("expansion", "-").value_or("-")));
    set(ShadowDetailTransformation::create(store.get_float("shadows", 0.0f)));
    set(TemperatureTransformation::create(store.get_float("temperature", 0.0f)));
    set(TintTransformation::create(store.get_float("tint", 0.0f)));
    set(SaturationTransformation::create(store.get_float("saturation", 0.0f)));
    set(ExposureTransformation::create(store.get_float("exposure", 0.0f)));
}

// Attaches in the order in which map_ iterates, and that becomes the order of application. The
// transformer shares the objects with the bundle, but later calls to set do not reach it.
std::shared_ptr<PixelTransformer> PixelTransformationBundle::generate_transformer() const {
    auto transformer = PixelTransformer::create();
    for (const auto &[type, transformation] : map_)
        transformer->attach_transformation(transformation);
    return transformer;
}

// ---- transformer ----

// The optimised chain in a form that runs without virtual calls for the kinds this
// program has: colour matrices, and value lookup tables, where neighbouring lookups
// are folded into one table (the second lookup depends only on the first's output
// level, so the folded table gives the same value). Conversions between RGB and HSV
// happen exactly where the chain changes form.
struct PixelTransformer::Plan {
    enum class Kind { MATRIX, VALUE_TABLE, GENERIC_RGB, GENERIC_HSV };
    // The kind decides which member is valid: matrix for MATRIX, table for VALUE_TABLE, and
    // generic for the two GENERIC kinds.
    struct Step {
        Kind kind;
        std::array<float, 12> matrix{};
        HSVTransformation::RemapTable table{};
        // Not owned. It points into the chain that the transformer keeps in
        // optimized_transformations_, so the plan must not outlive that chain.
        const PixelTransformation *generic = nullptr;
        bool is_hsv() const { return kind == Kind::VALUE_TABLE || kind == Kind::GENERIC_HSV; }
    };
    std::vector<Step> steps;

    explicit Plan(const std::vector<std::shared_ptr<PixelTransformation>> &chain) {
        for (const auto &t : chain) {
            if (auto rgb = dynamic_cast<const RGBTransformation *>(t.get())) {
                Step step{Kind::MATRIX};
                // The last row of the 4x4 matrix only matters for composing, and apply_matrix does
                // not read it.
                std::copy_n(rgb->get_matrix().begin(), 12, step.matrix.begin());
                steps.push_back(step);
            } else if (t->get_preferred_format() == PixelFormat::HSV) {
                auto hsv = dynamic_cast<const HSVTransformation *>(t.get());
                // Null means either that the object is not an HSVTransformation or that it offers
                // no table; both cases fall back to a virtual call per pixel.
                const HSVTransformation::RemapTable *table = hsv ? hsv->get_value_remap_table() : nullptr;
                if (table == nullptr) {
                    Step step{Kind::GENERIC_HSV};
                    step.generic = t.get();
                    steps.push_back(step);
                } else if (!steps.empty() && steps.back().kind == Kind::VALUE_TABLE) {
                    // Each stored entry is the first lookup's output, so it is passed through the
                    // second table: an entry of 0.5 is replaced by the second table's entry 127.
                    // This is valid only because no step lies between the two lookups.
                    auto &folded = steps.back().table;
                    for (float &entry : folded)
                        entry = clamp01((*table)[table_level(entry)]);
                } else {
                    Step step{Kind::VALUE_TABLE};
                    // The entries are clamped once here, as remap_value would do per pixel, so
                    // running the step needs no further clamp.
                    for (int i = 0; i < 256; i++)
                        step.table[i] = clamp01((*table)[i]);
                    steps.push_back(step);
                }
            } else {
                Step step{Kind::GENERIC_RGB};
                step.generic = t.get();
                steps.push_back(step);
            }
        }
    }

    // Only one of rgb and hsv is current at a time, and in_hsv says which. A run of HSV steps
    // therefore converts once on entry and once on exit, without rounding through RGB in between.
    RGBAnalyticPixel apply(RGBAnalyticPixel rgb) const {
        HSVAnalyticPixel hsv;
        bool in_hsv = false;
        for (const Step &step : steps) {
            if (step.is_hsv()) {
                if (!in_hsv) {
                    hsv = rgb_to_hsv(rgb.red, rgb.green, rgb.blue);
                    in_hsv = true;
                }
                if (step.kind == Kind::VALUE_TABLE)
                    hsv.value = step.table[table_level(hsv.value)];
                else
                    hsv = step.generic->transform_pixel_hsv(hsv);
            } else {
                if (in_hsv) {
                    rgb = hsv_to_rgb(hsv);
                    in_hsv = false;
                }
                if (step.kind == Kind::MATRIX)
                    rgb = apply_matrix(step.matrix.data(), rgb);
                else
                    rgb = step.generic->transform_pixel_rgb(rgb);
            }
        }
        // A chain that ends in an HSV step still has its result in hsv.
        if (in_hsv)
            rgb = hsv_to_rgb(hsv);
        return rgb;
    }
};

namespace {

// Runs apply over every pixel of source into dest, row by row, checking the
// cancellable after each complete row; alpha bytes are neither read nor written.
template <typename Apply>
void transform_rows(const Glib::RefPtr<const Gdk::Pixbuf> &source, const Glib::RefPtr<Gdk::Pixbuf> &dest,
                    const Glib::RefPtr<Gio::Cancellable> &cancellable, Apply apply) {
    float byte_to_float[256];
    for (int b = 0; b < 256; b++)
        byte_to_float[b] = static_cast<float>(b) * INV_255;

    const int height = source->get_height();
    const int channels = source->get_n_channels();
    const int src_stride = source->get_rowstride();
    const int dest_stride = dest->get_rowstride();
    const guint8 *src_pixels = source->get_pixels();
    guint8 *dest_pixels = dest->get_pixels();
    // Covers the pixels only. A row may be padded up to its rowstride, so rows are located by
    // stride and never by adding up row_bytes.
    const size_t row_bytes = static_cast<size_t>(source->get_width()) * channels;

    for (int y = 0; y < height; y++) {
        const guint8 *src = src_pixels + static_cast<size_t>(y) * src_stride;
        guint8 *dst = dest_pixels + static_cast<size_t>(y) * dest_stride;
        for (size_t i = 0; i < row_bytes; i += channels) {
            // All three source bytes are read before any byte is written, so source and dest may
            // be the same pixbuf, as they are in transform_pixbuf.
            RGBAnalyticPixel out =
                apply(RGBAnalyticPixel{byte_to_float[src[i]], byte_to_float[src[i + 1]], byte_to_float[src[i + 2]]});
            dst[i] = static_cast<guint8>(quantize(out.red));
            dst[i + 1] = static_cast<guint8>(quantize(out.green));
            dst[i + 2] = static_cast<guint8>(quantize(out.blue));
        }
        // Cancelling leaves dest half done: rows up to this one are transformed and the rest keep
        // their earlier content.
        if (cancellable && cancellable->is_cancelled())
            return;
    }
}

} // namespace

// Constructor and destructor are defined here because Plan is complete only after its definition
// above, and a std::unique_ptr needs the complete type to delete it.
PixelTransformer::PixelTransformer() = default;
PixelTransformer::~PixelTransformer() = default;

std::shared_ptr<PixelTransformer> PixelTransformer::create() {
    return std::shared_ptr<PixelTransformer>(new PixelTransformer());
}

// Both caches must go together. The transform methods test only optimized_transformations_ and
// then dereference plan_, so one must not exist without the other.
void PixelTransformer::invalidate() {
    optimized_transformations_.reset();
    plan_.reset();
}

// The order of attachment is the order of application, and the same object may be attached more
// than once.
void PixelTransformer::attach_transformation(const std::shared_ptr<PixelTransformation> &trans) {
    CHECK_OR_RETURN(trans != NULL);
    transformations_.push_back(trans);
    invalidate();
}

// Matches by pointer, not by type or parameter, and removes the first occurrence only. An unknown
// victim leaves the list as it was and merely costs a rebuild.
void PixelTransformer::detach_transformation(const std::shared_ptr<PixelTransformation> &victim) {
    CHECK_OR_RETURN(victim != NULL);
    auto it = std::find(transformations_.begin(), transformations_.end(), victim);
    if (it != transformations_.end())
        transformations_.erase(it);
    invalidate();
}

// The new transformation takes over the old one's position, which detaching and attaching again
// would not keep.
void PixelTransformer::replace_transformation(const std::shared_ptr<PixelTransformation> &old_trans,
                                              const std::shared_ptr<PixelTransformation> &new_trans) {
    CHECK_OR_RETURN(old_trans != NULL);
    CHECK_OR_RETURN(new_trans != NULL);
    auto it = std::find(transformations_.begin(), transformations_.end(), old_trans);
    if (it == transformations_.end()) {
        LOG_ERROR("PixelTransformer: replace_transformation( ): old_trans is not present in transformation "
                  "collection");
        return;
    }
    *it = new_trans;
    invalidate();
}

// The transformation objects are shared, while the optimised chain is not carried over; the copy
// builds its own on first use.
std::shared_ptr<PixelTransformer> PixelTransformer::copy() const {
    auto result = create();
    result->transformations_ = transformations_;
    return result;
}

void PixelTransformer::build_optimized_transformations() {
    std::vector<std::shared_ptr<PixelTransformation>> chain;
    chain.reserve(transformations_.size());
    PixelTransformation *previous = nullptr;
    for (const auto &t : transformations_) {
        if (t->is_identity())
            continue;
        // compose_with modifies its target, and the attached objects may be shared with a bundle
        // or another transformer, so anything that could be merged is copied first.
        std::shared_ptr<PixelTransformation> c = t->get_composition_mode() != CompositionMode::NONE ? t->copy() : t;
        if (previous != nullptr && c->get_composition_mode() != CompositionMode::NONE &&
            c->get_composition_mode() == previous->get_composition_mode()) {
            // Merged matrices clamp once at the end instead of after each step. Red 0.9 under
            // exposure 16 and then tint 16 gives 0.9 * 1.5 - 0.125 = 1.225, clamped to 1.0; run
            // separately, it would clamp to 1.0 first and end at 0.875.
            previous->compose_with(*c);
        } else {
            chain.push_back(c);
            previous = c.get();
        }
    }
    // The plan has to be built before the move, which empties chain. Its raw pointers stay valid,
    // because the move hands over the shared pointers without touching the objects.
    plan_ = std::make_unique<Plan>(chain);
    optimized_transformations_ = std::move(chain);
}

// Returns a new vector of pointers to const, so callers can inspect the chain without changing the
// cached one.
std::vector<std::shared_ptr<const PixelTransformation>> PixelTransformer::get_optimized_transformations() {
    if (!optimized_transformations_)
        build_optimized_transformations();
    return {optimized_transformations_->begin(), optimized_transformations_->end()};
}

void PixelTransformer::transform_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf,
                                        const Glib::RefPtr<Gio::Cancellable> &cancellable) {
    transform_to_other_pixbuf(pixbuf, pixbuf, cancellable);
}

void PixelTransformer::transform_to_other_pixbuf(const Glib::RefPtr<const Gdk::Pixbuf> &source,
                                                 const Glib::RefPtr<Gdk::Pixbuf> &dest,
                                                 const Glib::RefPtr<Gio::Cancellable> &cancellable) {
    CHECK_PIXBUF_OR_RETURN(source);
    CHECK_PIXBUF_OR_RETURN(dest);
    // The pixel loop takes width, height and channel count from source alone, so dest has to match
    // in all three.
    if (source->get_width() != dest->get_width())
        LOG_ERROR("PixelTransformer: source and destination pixbufs must have the same width");
    if (source->get_height() != dest->get_height())
        LOG_ERROR("PixelTransformer: source and destination pixbufs must have the same height");
    if (source->get_n_channels() != dest->get_n_channels())
        LOG_ERROR("PixelTransformer: source and destination pixbufs must have the same number of channels");

    if (!optimized_transformations_)
        build_optimized_transformations();

    const Plan &plan = *plan_;
    using Kind = Plan::Kind;
    const auto &steps = plan.steps;
    // A bundle's chain is at most one folded value table followed by one matrix; those
    // shapes get loops of their own, anything else goes step by step.
    if (steps.empty()) {
        // An empty chain still has to run, because dest may be a different pixbuf that needs the
        // source's colours.
        transform_rows(source, dest, cancellable, [](const RGBAnalyticPixel &p) { return p; });
    } else if (steps.size() == 1 && steps[0].kind == Kind::MATRIX) {
        const float *m = steps[0].matrix.data();
        transform_rows(source, dest, cancellable, [m](const RGBAnalyticPixel &p) { return apply_matrix(m, p); });
    } else if (steps.size() == 1 && steps[0].kind == Kind::VALUE_TABLE) {
        // This loop and the one for a table followed by a matrix repeat what Plan::apply does for
        // the same steps, so a change to either has to be made in both.
        const float *table = steps[0].table.data();
        transform_rows(source, dest, cancellable, [table](const RGBAnalyticPixel &p) {
            HSVAnalyticPixel hsv = rgb_to_hsv(p.red, p.green, p.blue);
            hsv.value = table[table_level(hsv.value)];
            return hsv_to_rgb(hsv);
        });
    } else if (steps.size() == 2 && steps[0].kind == Kind::VALUE_TABLE && steps[1].kind == Kind::MATRIX) {
        const float *table = steps[0].table.data();
        const float *m = steps[1].matrix.data();
        transform_rows(source, dest, cancellable, [table, m](const RGBAnalyticPixel &p) {
            HSVAnalyticPixel hsv = rgb_to_hsv(p.red, p.green, p.blue);
            hsv.value = table[table_level(hsv.value)];
            return apply_matrix(m, hsv_to_rgb(hsv));
        });
    } else {
        transform_rows(source, dest, cancellable, [&plan](const RGBAnalyticPixel &p) { return plan.apply(p); });
    }
}

// The cache holds packed RGB triples in row order, with no padding and no alpha, whatever the
// layout of dest. Its values may lie outside 0..1 and are clamped before the plan sees them.
void PixelTransformer::transform_from_fp(const std::vector<float> &fp_pixel_cache,
                                         const Glib::RefPtr<Gdk::Pixbuf> &dest) {
    CHECK_PIXBUF_OR_RETURN(dest);
    const int width = dest->get_width();
    const int height = dest->get_height();
    // The cache must hold the destination's pixels; a short one would be read
    // beyond its end.
    CHECK_OR_RETURN(fp_pixel_cache.size() >= static_cast<size_t>(width) * height * 3);
    if (!optimized_transformations_)
        build_optimized_transformations();

    const int channels = dest->get_n_channels();
    const int stride = dest->get_rowstride();
    guint8 *pixels = dest->get_pixels();
    const Plan &plan = *plan_;
    // Runs on across rows, unlike dst, which is reset from the stride at the start of each row.
    size_t cache = 0;
    for (int y = 0; y < height; y++) {
        guint8 *dst = pixels + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; x++, dst += channels, cache += 3) {
            RGBAnalyticPixel out = plan.apply({clamp01(fp_pixel_cache[cache]), clamp01(fp_pixel_cache[cache + 1]),
                                               clamp01(fp_pixel_cache[cache + 2])});
            dst[0] = static_cast<guint8>(quantize(out.red));
            dst[1] = static_cast<guint8>(quantize(out.green));
            dst[2] = static_cast<guint8>(quantize(out.blue));
        }
    }
}

// ---- histograms ----

std::shared_ptr<RGBHistogram> RGBHistogram::create(const Glib::RefPtr<const Gdk::Pixbuf> &pixbuf) {
    CHECK_PIXBUF_OR_RETURN_VAL(pixbuf, nullptr);
    auto histogram = std::shared_ptr<RGBHistogram>(new RGBHistogram());
    // With 8-bit samples this is 1, and the channels are adjacent bytes. Wider samples are counted
    // by their first byte, with the offsets below scaled to match.
    const int sample_bytes = pixbuf->get_bits_per_sample() / 8;
    const int step = sample_bytes * pixbuf->get_n_channels();
    const int width = pixbuf->get_width();
    const int height = pixbuf->get_height();
    const int rowstride = pixbuf->get_rowstride();
    const guint8 *pixels = pixbuf->get_pixels();
    for (int y = 0; y < height; y++) {
        const guint8 *p = pixels + static_cast<size_t>(y) * rowstride;
        for (int x = 0; x < width; x++, p += step) {
            histogram->red_counts_[p[0]]++;
            histogram->green_counts_[p[sample_bytes]]++;
            histogram->blue_counts_[p[2 * sample_bytes]]++;
        }
    }
    return histogram;
}

// Fills the single-level gaps that stretched tones leave: counts 100, 0, 60 turn the middle into
// 80. Wider gaps stay empty, since one neighbour is zero there, and the two end levels are
// returned as they are because they lack a neighbour.
int32_t RGBHistogram::correct_snap_from_quantization(const Counts &b, int i) {
    if (i == 0 || i == 255)
        return b[i];
    if (b[i] != 0)
        return b[i];
    if (b[i - 1] > 0 && b[i + 1] > 0)
        return static_cast<int32_t>((static_cast<int64_t>(b[i - 1]) + b[i + 1]) / 2);
    return 0;
}

// Trims spikes where several levels were squeezed into one: counts 40, 200, 60 bring the middle
// down to 50, while a bucket below its neighbours' mean is kept. An end level drops to its
// neighbour only if that is non-zero and less than half as large, so 500 beside 200 becomes 200.
int32_t RGBHistogram::correct_snap_to_quantization(const Counts &b, int i) {
    if (i == 0) {
        if (b[0] > 0 && b[1] > 0 && 2 * static_cast<int64_t>(b[1]) < b[0])
            return b[1];
        return b[0];
    }
    if (i == 255) {
        if (b[255] > 0 && b[254] > 0 && 2 * static_cast<int64_t>(b[254]) < b[255])
            return b[254];
        return b[255];
    }
    if (b[i] > 0)
        return std::min<int64_t>(b[i], (static_cast<int64_t>(b[i - 1]) + b[i + 1]) / 2);
    return b[i];
}

void RGBHistogram::smooth_extrema(Counts &c) {
    // The low end, then the same formulas mirrored onto the high end.
    auto smooth = [](auto at) {
        // The weights sum to the divisor in each line (10, 13, 15), so a flat run stays flat.
        // Values are replaced in place and in order: at(1) already reads the smoothed at(0), so
        // reordering the lines changes the result.
        at(0) = (5 * at(0) + 3 * at(1) + 2 * at(2)) / 10;
        at(1) = (3 * at(0) + 5 * at(1) + 3 * at(2) + 2 * at(3)) / 13;
        at(2) = (2 * at(0) + 3 * at(1) + 5 * at(2) + 3 * at(3) + 2 * at(4)) / 15;
        at(3) = (2 * at(1) + 3 * at(2) + 5 * at(3) + 3 * at(4) + 2 * at(5)) / 15;
        at(4) = (2 * at(2) + 3 * at(3) + 5 * at(4) + 3 * at(5) + 2 * at(6)) / 15;
    };
    smooth([&c](int k) -> int32_t & { return c[k]; });
    smooth([&c](int k) -> int32_t & { return c[255 - k]; });
}

// The graph is drawn once and then returned from the cache, so callers share one pixbuf and
// drawing on it would change it for all of them.
Glib::RefPtr<Gdk::Pixbuf> RGBHistogram::get_graphic() {
    if (graphic_)
        return graphic_;

    if (!qualified_counts_) {
        std::array<Counts, 3> q;
        const Counts *channels[3] = {&red_counts_, &green_counts_, &blue_counts_};
        for (int c = 0; c < 3; c++) {
            for (int i = 0; i < 256; i++)
                q[c][i] = correct_snap_from_quantization(*channels[c], i);
            // The second pass needs a snapshot, because it looks at both neighbours and one of
            // them would already have been trimmed. Gaps are filled first, so that a bucket beside
            // a gap is not measured against a zero.
            Counts t = q[c];
            for (int i = 0; i < 256; i++)
                q[c][i] = correct_snap_to_quantization(t, i);
        }
        qualified_counts_ = q;
    }
    // A reference to the cached tables, so the capping and smoothing below change them in place.
    // The early return on graphic_ keeps this from being applied a second time.
    auto &q = *qualified_counts_;

    int64_t sum = 0;
    for (const auto &table : q)
        for (int32_t entry : table)
            sum += entry;
    // There are 3 * 256 = 768 buckets, so the cap is eight times the mean count, and one huge
    // bucket cannot flatten the rest of the graph. A sum of 7680 gives a cap of 80. A sum below
    // 768 gives zero through integer division, and then only the background is drawn.
    const int64_t cap = (sum / 768) * 8;
    for (auto &table : q)
        for (int32_t &entry : table)
            if (entry > cap)
                entry = static_cast<int32_t>(cap);
    for (auto &table : q)
        smooth_extrema(table);

    // One maximum for all three channels keeps their heights comparable.
    int32_t m = 0;
    for (const auto &table : q)
        for (int32_t entry : table)
            m = std::max(m, entry);

    graphic_ = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 256, 100);
    guint8 *pixels = graphic_->get_pixels();
    const int rowstride = graphic_->get_rowstride();
    const int channels = graphic_->get_n_channels();
    for (int y = 0; y < 100; y++)
        std::fill_n(pixels + static_cast<size_t>(y) * rowstride, 256 * channels, guint8(120));
    // With no counts left, the scale would divide by zero.
    if (m != 0) {
        const double scale = 98.0 / m;
        for (int i = 0; i < 256; i++) {
            const int hr = static_cast<int>(q[0][i] * scale);
            const int hg = static_cast<int>(q[1][i] * scale);
            const int hb = static_cast<int>(q[2][i] * scale);
            const int top = std::max(hr, std::max(hg, hb));
            // Row 99 is the bottom, and the tallest possible bar, 98, ends at row 2. Each pixel of
            // the column is lit per channel, 210 within that channel's own height and 30 above it,
            // so overlapping channels blend; a red height of 10 lights red in rows 89 to 99 below
            // a taller channel.
            for (int y = 99; y >= 100 - top; y--) {
                guint8 *p = pixels + static_cast<size_t>(y) * rowstride + static_cast<size_t>(i) * channels;
                p[0] = y >= 99 - hr ? 210 : 30;
                p[1] = y >= 99 - hg ? 210 : 30;
                p[2] = y >= 99 - hb ? 210 : 30;
            }
        }
    }
    return graphic_;
}

// ---- automatic enhancement ----

std::shared_ptr<PixelTransformationBundle>
AutoEnhance::create_auto_enhance_adjustments(const Glib::RefPtr<const Gdk::Pixbuf> &pixbuf) {
    CHECK_PIXBUF_OR_RETURN_VAL(pixbuf, nullptr);
    auto bundle = PixelTransformationBundle::create();
    auto histogram = IntensityHistogram::create(pixbuf);
    auto cum = [&histogram](int level) { return histogram->get_cumulative_probability(level); };

    // The percentage of pixels at levels 5 to 128, the shadows without the near-blacks.
    const float spread = (cum(128) - cum(4)) * 100.0f;
    // Halfway between the two cumulative values, so the loop below finds the median level of the
    // shadow pixels. With 0.1 at level 4 and 0.7 at level 128, the spread is 60 and the search
    // looks for 0.4.
    const float mid = (cum(4) + cum(128)) * 0.5f;
    int m = 129;
    bool found = false;
    for (int level = 4; level <= 128; level++) {
        if (cum(level) >= mid) {
            m = level;
            found = true;
            break;
        }
    }

    // Shadows are lifted if they hold more than 40 percent of the pixels or if their median lies
    // below level 50.
    if (spread > 40.0f || (found && m < 50)) {
        // The darker the median, the stronger the lift: level 4 gives 16, level 66 gives 62 / 124
        // * 16 = 8, and level 128 gives 0.
        const float intensity = static_cast<float>(128 - m) / 124.0f * 32.0f * 0.5f;
        bundle->set(ShadowDetailTransformation::create(intensity));
        int white = 1;
        for (int n = 255; n >= 0; n--) {
            // Stops at the highest level with more than three percent of the pixels above it. The
            // white point is kept at 1 or more so that it stays above the black point 0; an almost
            // entirely black image finds no such level and uses 1.
            if (1.0f - cum(n) > 0.03f) {
                white = n < 1 ? 1 : n;
                break;
            }
        }
        bundle->set(ExpansionTransformation::create_from_extrema(0, white));
    } else {
        // Without heavy shadows, both ends are stretched from the histogram and the shadow lift
        // stays neutral.
        bundle->set(ExpansionTransformation::create(*histogram));
        bundle->set(ShadowDetailTransformation::create(0.0f));
    }
    // The remaining types are set to neutral so that the bundle holds all six, which save
    // requires.
    bundle->set(TemperatureTransformation::create(0.0f));
    bundle->set(TintTransformation::create(0.0f));
    bundle->set(ExposureTransformation::create(0.0f));
    bundle->set(SaturationTransformation::create(0.0f));
    return bundle;
}
