/*
 * Paints the frames of the three transitions with cairo. Each paint first takes its progress from
 * checked_alpha and draws nothing when that gives none; positions and opacities then follow from
 * this one value, so fade and slide carry nothing from frame to frame. Crumble does: its start
 * cuts the outgoing picture into stripes and draws a random acceleration for each, and paint reads
 * both, so start has to run before the first frame.
 */
#include "TransitionEffects.h"

#include <gdkmm/general.h>
#include <glib.h>

#include "Debug.h"

namespace orvtrans {

// ---- shared ----

void ModuleEffect::get_fps(int &desired_fps, int &minimum_fps) {
    desired_fps = desired_fps_;
    minimum_fps = minimum_fps_;
}

void ModuleEffect::start(const std::shared_ptr<VespTransitionsVisuals> &visuals,
                         const std::shared_ptr<VespTransitionsMotion> &motion) {
    CHECK_OR_RETURN(visuals != NULL);
    CHECK_OR_RETURN(motion != NULL);
}

void ModuleEffect::advance(const std::shared_ptr<VespTransitionsVisuals> &visuals,
                           const std::shared_ptr<VespTransitionsMotion> &motion, int /*frame_number*/) {
    CHECK_OR_RETURN(visuals != NULL);
    CHECK_OR_RETURN(motion != NULL);
}

// All three arguments are checked before the clock is asked, so a caller that gets a value may use
// visuals, motion and ctx without checks of its own.
std::optional<double> ModuleEffect::checked_alpha(const std::shared_ptr<VespTransitionsVisuals> &visuals,
                                                  const std::shared_ptr<VespTransitionsMotion> &motion,
                                                  const Cairo::RefPtr<Cairo::Context> &ctx, int frame_number) {
    CHECK_OR_RETURN_VAL(visuals != NULL, std::nullopt);
    CHECK_OR_RETURN_VAL(motion != NULL, std::nullopt);
    CHECK_OR_RETURN_VAL(ctx, std::nullopt);
    return motion->get_alpha(frame_number);
}

// ---- fade ----

void FadeEffect::paint(const std::shared_ptr<VespTransitionsVisuals> &visuals,
                       const std::shared_ptr<VespTransitionsMotion> &motion, const Cairo::RefPtr<Cairo::Context> &ctx,
                       int /*width*/, int /*height*/, int frame_number) {
    const std::optional<double> alpha = checked_alpha(visuals, motion, ctx, frame_number);
    if (!alpha)
        return;
    // The outgoing picture first, so that the incoming one lies on top.
    if (Glib::RefPtr<Gdk::Pixbuf> from = visuals->get_from_pixbuf()) {
        Gdk::Cairo::set_source_pixbuf(ctx, from, visuals->get_from_pos().get_x(), visuals->get_from_pos().get_y());
        // At alpha 0.5 the outgoing picture is painted at half strength and then half covered, so
        // where two opaque pictures overlap the result is half incoming, a quarter outgoing and a
        // quarter background.
        ctx->paint_with_alpha(1.0 - *alpha);
    }
    if (Glib::RefPtr<Gdk::Pixbuf> to = visuals->get_to_pixbuf()) {
        Gdk::Cairo::set_source_pixbuf(ctx, to, visuals->get_to_pos().get_x(), visuals->get_to_pos().get_y());
        ctx->paint_with_alpha(*alpha);
    }
}

// ---- slide ----

void SlideEffect::paint(const std::shared_ptr<VespTransitionsVisuals> &visuals,
                        const std::shared_ptr<VespTransitionsMotion> &motion, const Cairo::RefPtr<Cairo::Context> &ctx,
                        int width, int /*height*/, int frame_number) {
    const std::optional<double> checked = checked_alpha(visuals, motion, ctx, frame_number);
    if (!checked)
        return;
    const double alpha = *checked;
    const bool left = motion->get_direction() == VespTransitionsDirection::LEFT;
    // Whole pixels, the fraction dropped towards zero; the y of each picture stays.
    if (Glib::RefPtr<Gdk::Pixbuf> from = visuals->get_from_pixbuf()) {
        const Gdk::Rectangle pos = visuals->get_from_pos();
        // The outgoing picture ends just outside the canvas. With LEFT, a picture 600 wide that
        // rests at x 100 has the target -600, and alpha 0.5 puts it at -300 + 50 = -250.
        const int target = left ? -from->get_width() : width;
        const int x = static_cast<int>(target * alpha + pos.get_x() * (1.0 - alpha));
        Gdk::Cairo::set_source_pixbuf(ctx, from, x, pos.get_y());
        ctx->paint();
    }
    if (Glib::RefPtr<Gdk::Pixbuf> to = visuals->get_to_pixbuf()) {
        const Gdk::Rectangle pos = visuals->get_to_pos();
        // Centred across the canvas at the end, whatever to-pos says.
        const int final_x = (width - to->get_width()) / 2;
        // The incoming picture starts just outside the opposite edge. With LEFT on a canvas 800
        // wide, a picture 400 wide moves from 800 to 200 and stands at 500 when alpha is 0.5.
        const int start_x = left ? width : -to->get_width();
        const int x = static_cast<int>(final_x * alpha + start_x * (1.0 - alpha));
        Gdk::Cairo::set_source_pixbuf(ctx, to, x, pos.get_y());
        ctx->paint();
    }
}

// ---- crumble ----

void CrumbleEffect::start(const std::shared_ptr<VespTransitionsVisuals> &visuals,
                          const std::shared_ptr<VespTransitionsMotion> &motion) {
    // The base version is not called, so its checks are repeated here.
    CHECK_OR_RETURN(visuals != NULL);
    CHECK_OR_RETURN(motion != NULL);
    // Seeded anew from the system's random source on every start.
    GRand *rand = g_rand_new();
    // paint indexes both lists up to stripes_count_, so the three are reset and filled together.
    stripes_.clear();
    accelerations_.clear();
    stripes_count_ = 0;
    // Without an outgoing picture no stripes are left over from an earlier one.
    if (Glib::RefPtr<Gdk::Pixbuf> from = visuals->get_from_pixbuf()) {
        const int height = from->get_height();
        // The last width mod 10 columns belong to no stripe.
        stripes_count_ = from->get_width() / STRIPE_WIDTH;
        stripes_.reserve(stripes_count_);
        accelerations_.reserve(stripes_count_);
        for (int i = 0; i < stripes_count_; i++) {
            // No alpha: transparent parts of the picture turn black.
            Cairo::RefPtr<Cairo::ImageSurface> stripe =
                Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, STRIPE_WIDTH, height);
            Cairo::RefPtr<Cairo::Context> ctx = Cairo::Context::create(stripe);
            // Shifting the picture left brings the stripe's own columns to x 0: stripe 3 shifts by
            // -30, so columns 30 to 39 land on its surface and the rest is clipped.
            Gdk::Cairo::set_source_pixbuf(ctx, from, -STRIPE_WIDTH * i, 0);
            ctx->paint();
            stripes_.push_back(stripe);
            // From 0 up to but not including 1.
            accelerations_.push_back(g_rand_double(rand));
        }
    }
    g_rand_free(rand);
}

void CrumbleEffect::paint(const std::shared_ptr<VespTransitionsVisuals> &visuals,
                          const std::shared_ptr<VespTransitionsMotion> &motion,
                          const Cairo::RefPtr<Cairo::Context> &ctx, int /*width*/, int /*height*/, int frame_number) {
    const std::optional<double> checked = checked_alpha(visuals, motion, ctx, frame_number);
    if (!checked)
        return;
    const double alpha = *checked;
    if (alpha < 0.5) {
        // The fall: the drop grows with the square of the time, at least the
        // picture's height by the middle of the transition.
        const double a = alpha * 2.0;
        const Glib::RefPtr<Gdk::Pixbuf> from = visuals->get_from_pixbuf();
        // The stripes hold the pixels already; the picture is fetched here just for its height,
        // and without one the drop is 0.
        const int height = from ? from->get_height() : 0;
        const Gdk::Rectangle pos = visuals->get_from_pos();
        for (int i = 0; i < stripes_count_; i++) {
            // Equal to a * (1 + acceleration). With height 400, alpha 0.25 and acceleration 0.5, a
            // is 0.5, fall is 0.75 and the drop is 400 * 0.5625 = 225 pixels. As a nears 1 the
            // drop nears one to four heights, depending on the stripe.
            const double fall = a * accelerations_[i] + a;
            const int x = pos.get_x() + STRIPE_WIDTH * i;
            const int y = pos.get_y() + static_cast<int>(height * fall * fall);
            ctx->set_source(stripes_[i], x, y);
            ctx->paint();
        }
    } else if (Glib::RefPtr<Gdk::Pixbuf> to = visuals->get_to_pixbuf()) {
        Gdk::Cairo::set_source_pixbuf(ctx, to, visuals->get_to_pos().get_x(), visuals->get_to_pos().get_y());
        // The second half is stretched to the full range: alpha 0.5 gives opacity 0, 0.75 gives
        // 0.5 and 1 gives 1.
        ctx->paint_with_alpha((alpha - 0.5) * 2.0);
    }
}

} // namespace orvtrans
