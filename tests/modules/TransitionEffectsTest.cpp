// The fade, slide and crumble effects painted onto cairo image surfaces and read
// back pixel by pixel, and one run of each through the host's transition clock.
#include <gtest/gtest.h>

#include <cairomm/context.h>
#include <cairomm/surface.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TransitionEffects.h"
#include "Transitions.h"
#include "slideshow/TransitionEffects.h"
#include "support/TestSupport.h"

using orvtrans::CrumbleEffect;
using orvtrans::FadeEffect;
using orvtrans::SlideEffect;

namespace {

constexpr guint8 FROM_TAG = 200;
constexpr guint8 TO_TAG = 100;
const Glib::RefPtr<Gdk::Pixbuf> NONE;

// A picture whose column k is coloured (k mod 256, k / 256, tag), so that a
// painted column tells which picture and which of its columns it shows.
Glib::RefPtr<Gdk::Pixbuf> tagged_picture(int width, int height, guint8 tag) {
    Glib::RefPtr<Gdk::Pixbuf> picture = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
    for (int y = 0; y < height; y++) {
        guint8 *row = picture->get_pixels() + y * picture->get_rowstride();
        for (int k = 0; k < width; k++) {
            row[3 * k] = static_cast<guint8>(k % 256);
            row[3 * k + 1] = static_cast<guint8>(k / 256);
            row[3 * k + 2] = tag;
        }
    }
    return picture;
}

Glib::RefPtr<Gdk::Pixbuf> solid_picture(int width, int height, guint32 rgb) {
    Glib::RefPtr<Gdk::Pixbuf> picture = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
    picture->fill(rgb << 8 | 0xff);
    return picture;
}

std::shared_ptr<VespTransitionsVisuals> visuals(const Glib::RefPtr<Gdk::Pixbuf> &from, Gdk::Rectangle from_pos,
                                                const Glib::RefPtr<Gdk::Pixbuf> &to, Gdk::Rectangle to_pos) {
    Gdk::Color black;
    black.set_rgb(0, 0, 0);
    return VespTransitionsVisuals::create(from, from_pos, to, to_pos, black);
}

Gdk::Rectangle at(int x, int y, const Glib::RefPtr<Gdk::Pixbuf> &picture) {
    return picture ? Gdk::Rectangle(x, y, picture->get_width(), picture->get_height()) : Gdk::Rectangle(x, y, 0, 0);
}

// Eight frames a run: frame n is at alpha n / 8.
std::shared_ptr<VespTransitionsMotion> eighths(VespTransitionsDirection direction = VespTransitionsDirection::LEFT) {
    return VespTransitionsMotion::create(direction, 8, 1000);
}

// An opaque black drawing area, as the clock clears it.
struct Canvas {
    Canvas(int width, int height)
        : surface(Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height)),
          ctx(Cairo::Context::create(surface)) {
        clear();
    }
    void clear() {
        ctx->save();
        ctx->set_source_rgb(0, 0, 0);
        ctx->paint();
        ctx->restore();
    }
    // 0xAARRGGBB.
    guint32 pixel(int x, int y) {
        surface->flush();
        return reinterpret_cast<const guint32 *>(surface->get_data() + y * surface->get_stride())[x];
    }
    static int red(guint32 p) { return (p >> 16) & 0xff; }
    static int green(guint32 p) { return (p >> 8) & 0xff; }
    static int blue(guint32 p) { return p & 0xff; }
    // Where the tagged picture's column 0 lies on that row, read from the first
    // column that shows it; none when it is nowhere on the row.
    std::optional<int> picture_x(int y, guint8 tag) {
        for (int x = 0; x < surface->get_width(); x++) {
            const guint32 p = pixel(x, y);
            if (blue(p) == tag)
                return x - (red(p) + 256 * green(p));
        }
        return std::nullopt;
    }
    bool is_background() {
        for (int y = 0; y < surface->get_height(); y++)
            for (int x = 0; x < surface->get_width(); x++)
                if (pixel(x, y) != 0xff000000u)
                    return false;
        return true;
    }

    Cairo::RefPtr<Cairo::ImageSurface> surface;
    Cairo::RefPtr<Cairo::Context> ctx;
};

} // namespace

TEST(FadeAndSlideEffects, Constants) {
    int desired = 0, minimum = 0;
    FadeEffect::create()->get_fps(desired, minimum);
    EXPECT_EQ(std::make_pair(desired, minimum), std::make_pair(30, 20));
    SlideEffect::create()->get_fps(desired, minimum);
    EXPECT_EQ(std::make_pair(desired, minimum), std::make_pair(25, 15));
    CrumbleEffect::create()->get_fps(desired, minimum);
    EXPECT_EQ(std::make_pair(desired, minimum), std::make_pair(25, 15));
    EXPECT_TRUE(FadeEffect::create()->needs_clear_background());
    EXPECT_TRUE(SlideEffect::create()->needs_clear_background());
    EXPECT_TRUE(CrumbleEffect::create()->needs_clear_background());
}

TEST(FadeAndSlideEffects, FadeOpacities) {
    struct Case {
        const char *name;
        bool from, to;
        int frame;
        // Red and blue read where only the outgoing picture lies, where both do,
        // and where only the incoming one does.
        int from_only_red, both_red, both_blue, to_only_blue;
    };
    const std::vector<Case> cases = {
        {"alpha 0", true, true, 0, 255, 255, 0, 0},
        {"alpha 0.5", true, true, 4, 128, 64, 128, 128},
        {"alpha 1", true, true, 8, 0, 0, 255, 255},
        {"no outgoing picture", false, true, 4, 0, 0, 128, 128},
        {"no incoming picture", true, false, 4, 128, 128, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Red at x 0..39, blue at x 20..59 of a 60 pixel canvas.
        Glib::RefPtr<Gdk::Pixbuf> from = c.from ? solid_picture(40, 10, 0xff0000) : Glib::RefPtr<Gdk::Pixbuf>();
        Glib::RefPtr<Gdk::Pixbuf> to = c.to ? solid_picture(40, 10, 0x0000ff) : Glib::RefPtr<Gdk::Pixbuf>();
        Canvas canvas(60, 10);
        FadeEffect::create()->paint(visuals(from, at(0, 0, from), to, at(20, 0, to)), eighths(), canvas.ctx, 60, 10,
                                    c.frame);
        EXPECT_NEAR(Canvas::red(canvas.pixel(10, 5)), c.from_only_red, 2);
        EXPECT_EQ(Canvas::blue(canvas.pixel(10, 5)), 0);
        EXPECT_NEAR(Canvas::red(canvas.pixel(30, 5)), c.both_red, 2);
        EXPECT_NEAR(Canvas::blue(canvas.pixel(30, 5)), c.both_blue, 2);
        EXPECT_EQ(Canvas::red(canvas.pixel(50, 5)), 0);
        EXPECT_NEAR(Canvas::blue(canvas.pixel(50, 5)), c.to_only_blue, 2);
    }
}

TEST(FadeAndSlideEffects, SlidePositions) {
    struct Case {
        const char *name;
        VespTransitionsDirection direction;
        int area_width;
        int from_width; // 0: none
        int from_x;
        int to_width; // 0: none
        int to_x;     // what to-pos says
        int frame;
        std::optional<int> from_at, to_at;
    };
    using D = VespTransitionsDirection;
    const std::vector<Case> cases = {
        {"left at 0.5", D::LEFT, 800, 600, 100, 600, 100, 4, -250, 450},
        {"right at 0.5", D::RIGHT, 800, 600, 100, 600, 100, 4, 450, -250},
        {"left at 0", D::LEFT, 800, 600, 100, 600, 100, 0, 100, std::nullopt},
        {"right at 0", D::RIGHT, 800, 600, 100, 600, 100, 0, 100, std::nullopt},
        {"left at 0.125 truncates towards zero", D::LEFT, 800, 600, 100, 600, 100, 1, 12, 712},
        {"right at 0.125", D::RIGHT, 800, 601, 100, 600, 100, 1, 187, -512},
        {"wider than the area", D::LEFT, 500, 0, 0, 600, 0, 8, std::nullopt, -50},
        {"odd difference", D::LEFT, 801, 0, 0, 600, 0, 8, std::nullopt, 100},
        {"centred at 1 whatever to-pos says", D::RIGHT, 800, 600, 100, 400, 7, 8, std::nullopt, 200},
        {"no outgoing picture", D::LEFT, 800, 0, 0, 600, 100, 4, std::nullopt, 450},
        {"no incoming picture", D::LEFT, 800, 600, 100, 0, 0, 4, -250, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Glib::RefPtr<Gdk::Pixbuf> from =
            c.from_width ? tagged_picture(c.from_width, 6, FROM_TAG) : Glib::RefPtr<Gdk::Pixbuf>();
        Glib::RefPtr<Gdk::Pixbuf> to = c.to_width ? tagged_picture(c.to_width, 6, TO_TAG) : Glib::RefPtr<Gdk::Pixbuf>();
        // Each picture on a row of its own, so that neither covers the other.
        Canvas canvas(c.area_width, 12);
        SlideEffect::create()->paint(visuals(from, at(c.from_x, 0, from), to, at(c.to_x, 6, to)), eighths(c.direction),
                                     canvas.ctx, c.area_width, 12, c.frame);
        EXPECT_EQ(canvas.picture_x(2, FROM_TAG), c.from_at);
        EXPECT_EQ(canvas.picture_x(8, TO_TAG), c.to_at);
        EXPECT_FALSE(canvas.picture_x(2, TO_TAG)) << "the y of each picture stays";
    }
}

TEST(FadeAndSlideEffects, WrongArgumentsDrawNothing) {
    Glib::RefPtr<Gdk::Pixbuf> picture = solid_picture(10, 10, 0xffffff);
    const auto seen = visuals(picture, at(0, 0, picture), picture, at(0, 0, picture));
    std::vector<std::shared_ptr<VespTransitionsEffect>> effects = {FadeEffect::create(), SlideEffect::create(),
                                                                   CrumbleEffect::create()};
    for (const std::shared_ptr<VespTransitionsEffect> &effect : effects) {
        orvtest::LogCapture log;
        Canvas canvas(10, 10);
        effect->start(seen, eighths());
        effect->paint(seen, eighths(), Cairo::RefPtr<Cairo::Context>(), 10, 10, 8);
        effect->paint(nullptr, eighths(), canvas.ctx, 10, 10, 8);
        effect->paint(seen, nullptr, canvas.ctx, 10, 10, 8);
        effect->advance(nullptr, eighths(), 1);
        EXPECT_EQ(log.count("", G_LOG_LEVEL_CRITICAL), 4u) << log.dump();
        EXPECT_TRUE(log.contains("ctx", G_LOG_LEVEL_CRITICAL));
        EXPECT_TRUE(canvas.is_background());
    }
}

namespace {

constexpr int H = 200;
constexpr int FROM_X = 3;
constexpr int FROM_Y = 2;

// The stripe tops of a crumble frame: how far stripe i's column has dropped, or -1
// where none of it shows.
std::vector<int> stripe_drops(Canvas &canvas, int stripes) {
    std::vector<int> drops;
    for (int i = 0; i < stripes; i++) {
        const int x = FROM_X + 10 * i;
        int drop = -1;
        for (int y = 0; y < canvas.surface->get_height() && drop < 0; y++)
            if (Canvas::blue(canvas.pixel(x, y)) == FROM_TAG)
                drop = y - FROM_Y;
        drops.push_back(drop);
    }
    return drops;
}

struct Crumble {
    Crumble()
        : from(tagged_picture(1005, H, FROM_TAG)), to(solid_picture(1005, H, 0x0000ff)),
          seen(visuals(from, at(FROM_X, FROM_Y, from), to, at(FROM_X, FROM_Y, to))), effect(CrumbleEffect::create()) {
        effect->start(seen, eighths());
    }
    // The frame painted on a cleared canvas.
    Canvas &frame(int number) {
        canvas.clear();
        effect->paint(seen, eighths(), canvas.ctx, 1010, 2 * H + 10, number);
        return canvas;
    }

    Glib::RefPtr<Gdk::Pixbuf> from, to;
    std::shared_ptr<VespTransitionsVisuals> seen;
    std::shared_ptr<CrumbleEffect> effect;
    Canvas canvas{1010, 2 * H + 10};
};

} // namespace

TEST(CrumbleEffect, StripesOfTenPixels) {
    struct Case {
        int width;
        int stripes;
    };
    for (const Case &c : std::vector<Case>{{1005, 100}, {10, 1}, {19, 1}, {9, 0}, {1, 0}}) {
        SCOPED_TRACE(c.width);
        Glib::RefPtr<Gdk::Pixbuf> from = tagged_picture(c.width, 20, FROM_TAG);
        std::shared_ptr<CrumbleEffect> effect = CrumbleEffect::create();
        EXPECT_EQ(effect->get_stripes_count(), 0);
        effect->start(visuals(from, at(0, 0, from), NONE, at(0, 0, NONE)), eighths());
        EXPECT_EQ(effect->get_stripes_count(), c.stripes);
        if (c.stripes == 0) {
            Canvas canvas(c.width, 60);
            effect->paint(visuals(from, at(0, 0, from), NONE, at(0, 0, NONE)), eighths(), canvas.ctx, c.width, 60, 1);
            EXPECT_TRUE(canvas.is_background()) << "the first half shows only the background";
        }
    }
}

TEST(CrumbleEffect, IntactAtTheStartBesideTheColumnsOfNoStripe) {
    Crumble crumble;
    Canvas &canvas = crumble.frame(0);
    for (int y : {FROM_Y, FROM_Y + H / 2, FROM_Y + H - 1})
        for (int k = 0; k < 1005; k++) {
            const guint32 p = canvas.pixel(FROM_X + k, y);
            if (k < 1000)
                ASSERT_EQ(p, 0xff000000u | guint32(k % 256) << 16 | guint32(k / 256) << 8 | FROM_TAG)
                    << "column " << k << " row " << y;
            else
                ASSERT_EQ(p, 0xff000000u) << "column " << k << " belongs to no stripe";
        }
    EXPECT_EQ(canvas.pixel(FROM_X, FROM_Y - 1), 0xff000000u);
    EXPECT_EQ(canvas.pixel(FROM_X, FROM_Y + H), 0xff000000u);
}

TEST(CrumbleEffect, StripesFallWithTheSquareOfTheTime) {
    Crumble crumble;
    const std::vector<int> at_quarter = stripe_drops(crumble.frame(2), 100);
    const std::vector<int> at_eighth = stripe_drops(crumble.frame(1), 100);
    for (int i = 0; i < 100; i++) {
        SCOPED_TRACE(i);
        // a = 0.5: H/4 for an acceleration of 0, towards H for one close to 1.
        EXPECT_GE(at_quarter[i], H / 4);
        EXPECT_LT(at_quarter[i], H);
        // a = 0.25: a quarter of that, each truncated on its own.
        EXPECT_GE(at_quarter[i], 4 * at_eighth[i]);
        EXPECT_LE(at_quarter[i], 4 * at_eighth[i] + 3);
        // The whole stripe comes down: its last row too.
        const guint32 last = crumble.canvas.pixel(FROM_X + 10 * i + 9, FROM_Y + at_eighth[i] + H - 1);
        EXPECT_EQ(Canvas::blue(last), FROM_TAG);
    }
    // Random accelerations: the stripes do not all fall alike.
    EXPECT_NE(*std::min_element(at_quarter.begin(), at_quarter.end()),
              *std::max_element(at_quarter.begin(), at_quarter.end()));

    // A new start draws new accelerations.
    crumble.effect->start(crumble.seen, eighths());
    EXPECT_NE(stripe_drops(crumble.frame(2), 100), at_quarter);
}

TEST(CrumbleEffect, TheSecondHalfFadesTheIncomingPictureIn) {
    struct Case {
        int frame;
        int blue;
    };
    Crumble crumble;
    for (const Case &c : std::vector<Case>{{4, 0}, {6, 128}, {8, 255}}) {
        SCOPED_TRACE(c.frame);
        Canvas &canvas = crumble.frame(c.frame);
        EXPECT_FALSE(canvas.picture_x(FROM_Y + 10, FROM_TAG)) << "no stripes in the second half";
        EXPECT_NEAR(Canvas::blue(canvas.pixel(500, FROM_Y + 10)), c.blue, 2);
        EXPECT_EQ(canvas.pixel(500, FROM_Y + H + 5), 0xff000000u);
    }
    // Without an incoming picture only the background.
    const auto without = visuals(crumble.from, at(FROM_X, FROM_Y, crumble.from), NONE, at(0, 0, NONE));
    crumble.canvas.clear();
    crumble.effect->paint(without, eighths(), crumble.canvas.ctx, 1010, 2 * H + 10, 6);
    EXPECT_TRUE(crumble.canvas.is_background());
}

TEST(CrumbleEffect, AStartWithoutAnOutgoingPictureLeavesNoStripes) {
    Crumble crumble;
    ASSERT_EQ(crumble.effect->get_stripes_count(), 100);
    crumble.effect->start(visuals(NONE, at(0, 0, NONE), crumble.to, at(FROM_X, FROM_Y, crumble.to)), eighths());
    EXPECT_EQ(crumble.effect->get_stripes_count(), 0);
    // Even painted with the earlier transition's visuals: nothing of its picture.
    EXPECT_TRUE(crumble.frame(2).is_background());
}

namespace {

// One clock run of the descriptor's effect over a red outgoing and a blue
// incoming picture on an 80 × 20 canvas: per painted frame, the canvas read back.
struct ClockRun {
    std::vector<std::vector<guint32>> rows; // the middle row of every painted frame
    int repaints = 0;
};

ClockRun run_clock(const std::shared_ptr<VespTransitionsDescriptor> &descriptor, int duration_msec) {
    ClockRun run;
    std::shared_ptr<TransitionClock> clock = TransitionClock::create(descriptor);
    EXPECT_TRUE(clock);
    if (!clock)
        return run;
    // The time stands still, so the rate check never cuts the run short.
    clock->set_time_source([] { return uint64_t(5000000); });
    Glib::RefPtr<Gdk::Pixbuf> from = tagged_picture(40, 20, FROM_TAG);
    Glib::RefPtr<Gdk::Pixbuf> to = solid_picture(40, 20, 0x0000ff);
    Canvas canvas(80, 20);
    clock->start(visuals(from, at(0, 0, from), to, at(20, 0, to)), VespTransitionsDirection::LEFT, duration_msec, [&] {
        run.repaints++;
        // Left over from the last frame: the clock clears it first.
        canvas.ctx->set_source_rgb(1, 1, 1);
        canvas.ctx->paint();
        if (!clock->paint(canvas.ctx, 80, 20))
            return;
        std::vector<guint32> row;
        for (int x = 0; x < 80; x++)
            row.push_back(canvas.pixel(x, 10));
        run.rows.push_back(row);
    });
    EXPECT_TRUE(orvtest::pump_until([&] { return !clock->is_ticking(); }));
    return run;
}

} // namespace

TEST(TransitionEffectsOnTheClock, OneRunOfEach) {
    const Glib::RefPtr<Gio::File> folder = Gio::File::create_for_path(orvtest::make_temp_dir("transitions"));
    orvtest::LogCapture log; // the folder holds no icon

    // Fade, 30 frames a second over 400 ms: 12 frames, 1 to 11 painted. The
    // outgoing picture's own columns fade out, the incoming one's fade in.
    ClockRun fade = run_clock(orvtrans::FadeEffectDescriptor::create(folder), 400);
    ASSERT_EQ(fade.rows.size(), 11u);
    for (size_t f = 0; f < fade.rows.size(); f++) {
        SCOPED_TRACE("fade frame " + std::to_string(f + 1));
        const double alpha = (f + 1) / 12.0;
        EXPECT_NEAR(Canvas::blue(fade.rows[f][5]), FROM_TAG * (1 - alpha), 2);
        EXPECT_NEAR(Canvas::blue(fade.rows[f][50]), 255 * alpha, 2);
    }

    // Slide, 25 frames a second: 10 frames; the incoming picture comes in from the
    // right edge towards its centred place at x 20.
    ClockRun slide = run_clock(orvtrans::SlideEffectDescriptor::create(folder), 400);
    ASSERT_EQ(slide.rows.size(), 9u);
    for (size_t f = 0; f < slide.rows.size(); f++) {
        SCOPED_TRACE("slide frame " + std::to_string(f + 1));
        const double alpha = (f + 1) / 10.0;
        const int to_x = static_cast<int>(20 * alpha + 80 * (1 - alpha));
        EXPECT_EQ(slide.rows[f][to_x], 0xff0000ffu);
        EXPECT_NE(slide.rows[f][to_x - 1], 0xff0000ffu);
    }

    // Crumble: stripes in frames 1 to 4, the incoming picture fading in from frame 5.
    ClockRun crumble = run_clock(orvtrans::CrumbleEffectDescriptor::create(folder), 400);
    ASSERT_EQ(crumble.rows.size(), 9u);
    for (size_t f = 0; f < crumble.rows.size(); f++) {
        SCOPED_TRACE("crumble frame " + std::to_string(f + 1));
        const double alpha = (f + 1) / 10.0;
        const guint32 middle = crumble.rows[f][30];
        if (alpha < 0.5) {
            EXPECT_NE(Canvas::blue(middle), 255);
        } else {
            EXPECT_EQ(Canvas::red(crumble.rows[f][5]), 0) << "the outgoing picture has gone";
            EXPECT_NEAR(Canvas::blue(middle), 255 * (alpha - 0.5) * 2, 2);
        }
    }
    // Some stripe of the first frame still shows on the middle row.
    bool stripe_seen = false;
    for (guint32 p : crumble.rows[0])
        stripe_seen = stripe_seen || Canvas::blue(p) == FROM_TAG;
    EXPECT_TRUE(stripe_seen);
}
