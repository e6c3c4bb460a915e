// A transition clock painting into a real drawable of the display.
#include <gdkmm/pixmap.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>

#include "plugins/TransitionsInterfaces.h"
#include "slideshow/TransitionEffects.h"
#include "support/TestSupport.h"

namespace {

// Green over the whole drawable it is given.
class GreenEffect : public VespTransitionsEffect {
public:
    void get_fps(int &desired_fps, int &minimum_fps) override {
        desired_fps = 30;
        minimum_fps = 0;
    }
    void paint(const std::shared_ptr<VespTransitionsVisuals> &, const std::shared_ptr<VespTransitionsMotion> &,
               const Cairo::RefPtr<Cairo::Context> &ctx, int width, int height, int) override {
        ctx->set_source_rgb(0.0, 1.0, 0.0);
        ctx->rectangle(0, 0, width, height);
        ctx->fill();
    }
};

class GreenDescriptor : public VespTransitionsDescriptor {
public:
    std::string get_id() const override { return "org.example.green"; }
    std::string get_pluggable_name() const override { return "Green"; }
    std::shared_ptr<VespTransitionsEffect> create(const std::shared_ptr<VespHostInterface> &) override {
        return std::make_shared<GreenEffect>();
    }
};

} // namespace

TEST(TransitionClockDisplay, PaintsTheWholeDrawable) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
    // With no drawable to copy from, the depth has to be given. The pixmap then has no colormap of
    // its own, which is why the read-back below passes the system one.
    Glib::RefPtr<Gdk::Pixmap> pixmap = Gdk::Pixmap::create(Glib::RefPtr<Gdk::Drawable>(), 48, 32, 24);
    std::shared_ptr<TransitionClock> clock = TransitionClock::create(std::make_shared<GreenDescriptor>());

    // Before start() there is nothing to paint, and the clock reports that by returning false.
    EXPECT_FALSE(clock->paint_drawable(pixmap));
    // The effect ignores the visuals, so empty images will do. The background colour is black, so
    // green pixels can come only from the effect.
    clock->start(VespTransitionsVisuals::create({}, Gdk::Rectangle(0, 0, 48, 32), {}, Gdk::Rectangle(0, 0, 48, 32),
                                                Gdk::Color("#000000")),
                 VespTransitionsDirection::FORWARD, 1000, [] {});
    ASSERT_TRUE(clock->paint_drawable(pixmap));

    Glib::RefPtr<Gdk::Pixbuf> shot =
        Gdk::Pixbuf::create(Glib::RefPtr<Gdk::Drawable>(pixmap), Gdk::Colormap::get_system(), 0, 0, 0, 0, 48, 32);
    ASSERT_TRUE(shot);
    // Two opposite corners and the centre: a paint that was offset or too small would miss at
    // least one corner, since 47,31 is the last pixel of 48 by 32.
    for (const auto &[x, y] : {std::pair{0, 0}, std::pair{47, 31}, std::pair{24, 16}}) {
        // Rows may be padded, so the offset uses the rowstride and not width times channels. The
        // bytes at px are red, green and blue in that order.
        const guint8 *px = shot->get_pixels() + y * shot->get_rowstride() + x * shot->get_n_channels();
        EXPECT_EQ(px[0], 0) << x << "," << y;
        EXPECT_EQ(px[1], 255) << x << "," << y;
        EXPECT_EQ(px[2], 0) << x << "," << y;
    }
}
