// The three slideshow transition effects: fade, slide and crumble. The host's
// transition clock drives them on the main thread and clears the canvas to the
// background colour before every frame.
#pragma once

#include <cairomm/surface.h>
#include <glib/gi18n-lib.h>

#include <memory>
#include <optional>
#include <vector>

#include "plugins/TransitionsInterfaces.h"

namespace orvtrans {

// What the three effects share: their frame rates, the cleared canvas, the
// argument checks, and nothing to do on advance or cancel.
class ModuleEffect : public VespTransitionsEffect {
public:
    void get_fps(int &desired_fps, int &minimum_fps) override;
    void start(const std::shared_ptr<VespTransitionsVisuals> &visuals,
               const std::shared_ptr<VespTransitionsMotion> &motion) override;
    bool needs_clear_background() override { return true; }
    void advance(const std::shared_ptr<VespTransitionsVisuals> &visuals,
                 const std::shared_ptr<VespTransitionsMotion> &motion, int frame_number) override;

protected:
    ModuleEffect(int desired_fps, int minimum_fps) : desired_fps_(desired_fps), minimum_fps_(minimum_fps) {}
    // The frame's progress, 0 at the start and 1 at the end; none (after a
    // critical) for a missing argument.
    static std::optional<double> checked_alpha(const std::shared_ptr<VespTransitionsVisuals> &visuals,
                                               const std::shared_ptr<VespTransitionsMotion> &motion,
                                               const Cairo::RefPtr<Cairo::Context> &ctx, int frame_number);

private:
    int desired_fps_;
    int minimum_fps_;
};

// The outgoing picture fades out while the incoming one fades in on top.
// Each effect names its descriptor: ID and NAME (a message id).
class FadeEffect : public ModuleEffect {
public:
    static constexpr const char ID[] = "org.mivo.orvantello.transitions.fade";
    static constexpr const char NAME[] = N_("Fade");

    FadeEffect() : ModuleEffect(30, 20) {}
    static std::shared_ptr<FadeEffect> create() { return std::make_shared<FadeEffect>(); }

    void paint(const std::shared_ptr<VespTransitionsVisuals> &visuals,
               const std::shared_ptr<VespTransitionsMotion> &motion, const Cairo::RefPtr<Cairo::Context> &ctx,
               int width, int height, int frame_number) override;
};

// Forward (LEFT) pushes the outgoing picture out by the left edge while the
// incoming one enters from the right and stops centred; backward the other way.
class SlideEffect : public ModuleEffect {
public:
    static constexpr const char ID[] = "org.mivo.orvantello.transitions.slide";
    static constexpr const char NAME[] = N_("Slide");

    SlideEffect() : ModuleEffect(25, 15) {}
    static std::shared_ptr<SlideEffect> create() { return std::make_shared<SlideEffect>(); }

    void paint(const std::shared_ptr<VespTransitionsVisuals> &visuals,
               const std::shared_ptr<VespTransitionsMotion> &motion, const Cairo::RefPtr<Cairo::Context> &ctx,
               int width, int height, int frame_number) override;
};

// In the first half the outgoing picture breaks into stripes 10 pixels wide that
// fall, each with its own random acceleration; in the second half the incoming
// picture fades in. The stripes are cut once per transition, at its start.
class CrumbleEffect : public ModuleEffect {
public:
    static constexpr const char ID[] = "org.mivo.orvantello.transitions.crumble";
    static constexpr const char NAME[] = N_("Crumble");
    static constexpr int STRIPE_WIDTH = 10;

    CrumbleEffect() : ModuleEffect(25, 15) {}
    static std::shared_ptr<CrumbleEffect> create() { return std::make_shared<CrumbleEffect>(); }

    void start(const std::shared_ptr<VespTransitionsVisuals> &visuals,
               const std::shared_ptr<VespTransitionsMotion> &motion) override;
    void paint(const std::shared_ptr<VespTransitionsVisuals> &visuals,
               const std::shared_ptr<VespTransitionsMotion> &motion, const Cairo::RefPtr<Cairo::Context> &ctx,
               int width, int height, int frame_number) override;

    int get_stripes_count() const { return stripes_count_; }

private:
    std::vector<Cairo::RefPtr<Cairo::ImageSurface>> stripes_;
    std::vector<double> accelerations_;
    int stripes_count_ = 0;
};

} // namespace orvtrans
