// Every preview, thumbnail and export of an adjusted photo runs the transformer:
// a 24-megapixel image through tone expansion, shadows, temperature and exposure,
// against a literal per-pixel loop of the same steps (bytes to intensities, RGB to
// HSV, the expansion lookup, the shadows lookup, HSV to RGB, the one colour matrix
// of exposure times temperature, back to bytes), written out here from the
// algorithm and run in the same process. Both must give the same bytes.
// ratio = transformer time / literal loop time (goal: at most 1.1); the Mpixel/s of
// both and of a plain memcpy of the buffer are reported beside it.
#include <benchmark/benchmark.h>
#include <gdkmm/pixbuf.h>
#include <glibmm/init.h>
#include <gtkmm/main.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "ColorTransformation.h"

namespace {

using benchsupport::seconds_of;

// At 3 bytes a pixel the image has 72 million colour bytes; both sides read the size from these
// constants.
constexpr int WIDTH = 6000;
constexpr int HEIGHT = 4000;
constexpr int BLACK = 12, WHITE = 240;
constexpr float SHADOWS = 10.0f, TEMPERATURE = 5.0f, EXPOSURE = 3.0f;

// ---- the literal loop ----

constexpr float INV_255 = 0.003921569f;

inline float clamp01(float v) {
    return v > 1.0f ? 1.0f : (v < 0.0f ? 0.0f : v);
}

struct Hsv {
    float h, s, v;
};

// Hue is a fraction of a full turn, not degrees. Black and greys leave early with hue and
// saturation 0, which also avoids dividing by a zero max or delta.
inline Hsv to_hsv(float r, float g, float b) {
    float max = std::max(r, std::max(g, b));
    float min = std::min(r, std::min(g, b));
    Hsv out{0.0f, 0.0f, max};
    if (max != 0.0f) {
        float delta = max - min;
        float s = delta / max;
        if (s != 0.0f) {
            float h = r == max ? (g - b) / delta : g == max ? (b - r) / delta + 2.0f : (r - g) / delta + 4.0f;
            h *= 60.0f;
            // Only the red branch can go negative, when blue exceeds green: r = 1, g = 0, b = 0.5
            // gives -30 degrees, which wraps to 330 / 360 = 0.917.
            float hue = h < 0.0f ? (h + 360.0f) / 360.0f : std::min(h / 360.0f, 1.0f);
            out.h = hue < 0.0f ? 0.0f : hue;
            out.s = clamp01(s);
        }
    }
    out.v = clamp01(out.v);
    return out;
}

inline void to_rgb(const Hsv &p, float &r, float &g, float &b) {
    float s = p.s, v = p.v;
    if (s == 0.0f) {
        r = g = b = v;
        return;
    }
    float pp = (1.0f - s) * v;
    // A hue of exactly 1 is red again. Without this case the sector would be 6 with f = 0, and the
    // default branch would return magenta (r = b = v).
    if (p.h * 360.0f == 360.0f) {
        r = v;
        g = b = pp;
        return;
    }
    // The hue splits into a sector of 60 degrees and the position f within it: 0.5 gives hh = 3,
    // so sector 3 with f = 0, where q equals v and the result is cyan.
    float hh = p.h * 360.0f / 60.0f;
    int i = static_cast<int>(hh);
    float f = hh - static_cast<float>(i);
    float q = (1.0f - s * f) * v;
    float t = (1.0f - (1.0f - f) * s) * v;
    switch (i) {
    case 0:
        r = v, g = t, b = pp;
        break;
    case 1:
        r = q, g = v, b = pp;
        break;
    case 2:
        r = pp, g = v, b = t;
        break;
    case 3:
        r = pp, g = q, b = v;
        break;
    case 4:
        r = t, g = pp, b = v;
        break;
    default:
        r = v, g = pp, b = q;
        break;
    }
}

// Truncates rather than rounds, so 0.5 gives 127. The result serves as a table index and as an
// output byte, so callers pass values already clamped to 0 to 1.
inline int level(float v) {
    return static_cast<int>(static_cast<double>(v) * 255.0);
}

struct Literal {
    std::array<float, 256> expansion;
    std::array<float, 256> shadows;
    std::array<float, 16> matrix;

    Literal() {
        // The expansion stretches BLACK to WHITE over the whole range: level 126 becomes (126 -
        // 12) / 228 = 0.5, while levels up to 12 give 0 and from 240 give 1.
        const float fb = BLACK / 255.0f, range = WHITE / 255.0f - fb;
        for (int i = 0; i < 256; i++)
            expansion[i] = i <= BLACK ? 0.0f : i < WHITE ? (i / 255.0f) * (1.0f / range) - fb / range : 1.0f;
        // For SHADOWS = 10 this is 0.5 * 0.3125 = 0.15625, the most that a tone can be lifted.
        const float shift = 0.5f * clamp01(SHADOWS * 0.03125f);
        for (int i = 0; i < 256; i++) {
            float x = i / 255.0f;
            float t = x;
            // The weight 6x(1 - x)^2 is 0 at black and white and peaks at x = 1/3 with 0.889.
            // Level 85 is therefore lifted from 0.333 to about 0.472, while both ends stay put.
            float y = clamp01(6.0f * (t * t * t - 2.0f * t * t + t));
            shadows[i] = (shift + x) * y + (1.0f - y) * x;
        }
        // The matrices are row by row, with the fourth column as a constant offset. Here a =
        // 0.103125: blue loses all of it, red and green gain half each.
        std::array<float, 16> temperature = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float a = TEMPERATURE * 0.0625f * 0.33f;
        temperature[11] -= a;
        temperature[3] += a * 0.5f;
        temperature[7] += a * 0.5f;
        std::array<float, 16> exposure = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // An exposure of 0 would give a factor of 1; EXPOSURE = 3 gives 19 * 0.03125 + 0.5 =
        // 1.09375.
        exposure[0] = exposure[5] = exposure[10] = (EXPOSURE + 16.0f) * 0.03125f + 0.5f;
        // With exposure on the left, temperature acts first and its offsets are scaled too: red's
        // becomes 0.0516 * 1.09375 = 0.0564. The other order would leave the offsets unscaled and
        // change the bytes.
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) {
                float sum = 0.0f;
                for (int k = 0; k < 4; k++)
                    sum += exposure[i * 4 + k] * temperature[k * 4 + j];
                matrix[i * 4 + j] = sum;
            }
    }

    // Both buffers must share one stride and channel count. Only the first three bytes of each
    // pixel are written, so an alpha byte or row padding in dst keeps its old content.
    void run(const guint8 *src, guint8 *dst, int width, int height, int stride, int channels) const {
        const float *m = matrix.data();
        for (int y = 0; y < height; y++) {
            const guint8 *s = src + static_cast<size_t>(y) * stride;
            guint8 *d = dst + static_cast<size_t>(y) * stride;
            for (int x = 0; x < width; x++, s += channels, d += channels) {
                Hsv hsv = to_hsv(s[0] * INV_255, s[1] * INV_255, s[2] * INV_255);
                // The value is cut back to 256 levels between the two lookups: a brightest channel
                // of 126 expands to 0.5, and the shadows table is then read at 127. Merging the
                // tables or interpolating would change the output.
                hsv.v = clamp01(expansion[level(hsv.v)]);
                hsv.v = clamp01(shadows[level(hsv.v)]);
                float r, g, b;
                to_rgb(hsv, r, g, b);
                // The offsets can push a channel out of range, as a blue of 0 ends near -0.113, so
                // clamping must come before the conversion to a byte.
                float r2 = clamp01(m[0] * r + m[1] * g + m[2] * b + m[3]);
                float g2 = clamp01(m[4] * r + m[5] * g + m[6] * b + m[7]);
                float b2 = clamp01(m[8] * r + m[9] * g + m[10] * b + m[11]);
                d[0] = static_cast<guint8>(level(r2));
                d[1] = static_cast<guint8>(level(g2));
                d[2] = static_cast<guint8>(level(b2));
            }
        }
    }
};

// The seed is fixed, so each run measures the same pixels.
Glib::RefPtr<Gdk::Pixbuf> make_photo() {
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, WIDTH, HEIGHT);
    // Smooth gradients with noise, like a photo: every tone and hue occurs.
    std::mt19937 rng(42);
    const int stride = pixbuf->get_rowstride();
    guint8 *pixels = pixbuf->get_pixels();
    for (int y = 0; y < HEIGHT; y++) {
        guint8 *row = pixels + static_cast<size_t>(y) * stride;
        for (int x = 0; x < WIDTH; x++) {
            // The cast comes before the subtraction because rng() is unsigned and would wrap below
            // 16. The noise is -16 to 15, shared by the three channels of a pixel.
            int n = static_cast<int>(rng() % 32) - 16;
            row[3 * x] = static_cast<guint8>(std::clamp(x * 255 / WIDTH + n, 0, 255));
            row[3 * x + 1] = static_cast<guint8>(std::clamp(y * 255 / HEIGHT + n, 0, 255));
            row[3 * x + 2] = static_cast<guint8>(std::clamp(((x + y) / 37) % 256 + n, 0, 255));
        }
    }
    return pixbuf;
}

void BM_TransformerAgainstLiteralLoop(benchmark::State &state) {
    Glib::init();
    Gtk::Main::init_gtkmm_internals();
    auto source = make_photo();
    auto ours = source->copy();
    auto reference = source->copy();
    // The last row counts without its padding, since a pixbuf's buffer need not extend to a full
    // stride there.
    const size_t bytes = static_cast<size_t>(source->get_rowstride()) * (HEIGHT - 1) + WIDTH * 3;

    // These settings use the same constants as Literal's constructor; a step added or changed on
    // one side needs its counterpart on the other, or the byte check below fails.
    auto bundle = PixelTransformationBundle::create();
    bundle->set_to_identity();
    bundle->set(ExpansionTransformation::create_from_extrema(BLACK, WHITE));
    bundle->set(ShadowDetailTransformation::create(SHADOWS));
    bundle->set(TemperatureTransformation::create(TEMPERATURE));
    bundle->set(ExposureTransformation::create(EXPOSURE));
    auto transformer = bundle->generate_transformer();
    const Literal literal;

    // One untimed pass of each side comes first, so a mismatch ends the benchmark before anything
    // is measured.
    transformer->transform_to_other_pixbuf(source, ours);
    literal.run(source->get_pixels(), reference->get_pixels(), WIDTH, HEIGHT, source->get_rowstride(), 3);
    if (std::memcmp(ours->get_pixels(), reference->get_pixels(), bytes) != 0) {
        state.SkipWithError("the transformer and the literal loop give different bytes");
        return;
    }

    double ours_total = 0, reference_total = 0, copy_total = 0;
    bool ours_first = true;
    for (auto _ : state) {
        auto run_ours = [&] { transformer->transform_to_other_pixbuf(source, ours); };
        auto run_reference = [&] {
            literal.run(source->get_pixels(), reference->get_pixels(), WIDTH, HEIGHT, source->get_rowstride(), 3);
        };
        double t_ours, t_reference;
        // Alternate the order so that neither side always finds the caches warm.
        if (ours_first) {
            t_ours = seconds_of(run_ours);
            t_reference = seconds_of(run_reference);
        } else {
            t_reference = seconds_of(run_reference);
            t_ours = seconds_of(run_ours);
        }
        ours_first = !ours_first;
        // The copy overwrites the transformer's output in ours, which is harmless to the timings
        // because the next pass writes that buffer anew.
        double t_copy = seconds_of([&] { std::memcpy(ours->get_pixels(), source->get_pixels(), bytes); });
        benchmark::DoNotOptimize(ours->get_pixels());
        benchmark::ClobberMemory();
        ours_total += t_ours;
        reference_total += t_reference;
        copy_total += t_copy;
        // Only the transformer's time counts towards the minimum of 3 seconds, so the real run
        // takes longer by the literal loop and the copy.
        state.SetIterationTime(t_ours);
    }
    // Each iteration handles 24 Mpixel, so 10 iterations totalling 2 seconds would report 120
    // Mpixel/s. The ratio likewise compares sums over all iterations, not best rounds.
    const double mpixels = static_cast<double>(WIDTH) * HEIGHT * state.iterations() / 1e6;
    state.counters["ratio"] = ours_total / reference_total;
    state.counters["transformer_Mpixel_per_s"] = mpixels / ours_total;
    state.counters["literal_loop_Mpixel_per_s"] = mpixels / reference_total;
    state.counters["memcpy_Mpixel_per_s"] = mpixels / copy_total;
    state.SetLabel("reference: literal per-pixel loop of expansion, shadows, temperature x exposure");
}

} // namespace

BENCHMARK(BM_TransformerAgainstLiteralLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

BENCHMARK_MAIN();
