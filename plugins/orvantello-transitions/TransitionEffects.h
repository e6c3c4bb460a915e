// The three slideshow transition effects: fade, slide and crumble. The host's
// transition clock drives them on the main thread and clears the canvas to the
// background colour before every frame.
#pragma once

#include <cairomm/surface.h>

#include <memory>
#include <vector>

#include "plugins/TransitionsInterfaces.h"

namespace orvtrans {

// The outgoing picture fades out while the incoming one fades in on top.
class FadeEffect : public VespTransitionsEffect {
public:
    static std::shared_ptr<FadeEffect> create() { return std::make_shared<FadeEffect>(); }

    void get_fps(int &desired_fps, int &minimum_fps) override;
    void start(const std::shared_ptr<VespTransitionsVisuals> &visuals,
               const std::shared_ptr<VespTransitionsMotion> &motion) override;
    bool needs_clear_background() override { return true; }
    void paint(const std::shared_ptr<VespTransitionsVisuals> &visuals,
               const std::shared_ptr<VespTransitionsMotion> &motion, const Cairo::RefPtr<Cairo::Context> &ctx,
               int width, int height, int frame_number) override;
    void advance(const std::shared_ptr<VespTransitionsVisuals> &visuals,
                 const std::shared_ptr<VespTransitionsMotion> &motion, int frame_number) override;
};

// Forward (LEFT) pushes the outgoing picture out by the left edge while the
// incoming one enters from the right and stops centred; backward the other way.
class SlideEffect : public VespTransitionsEffect {
public:
    static std::shared_ptr<SlideEffect> create() { return std::make_shared<SlideEffect>(); }

    void get_fps(int &desired_fps, int &minimum_fps) override;
    void start(const std::shared_ptr<VespTransitionsVisuals> &visuals,
               const std::shared_ptr<VespTransitionsMotion> &motion) override;
    bool needs_clear_background() override { return true; }
    void paint(const std::shared_ptr<VespTransitionsVisuals> &visuals,
               const std::shared_ptr<VespTransitionsMotion> &motion, const Cairo::RefPtr<Cairo::Context> &ctx,
               int width, int height, int frame_number) override;
    void advance(const std::shared_ptr<VespTransitionsVisuals> &visuals,
                 const std::shared_ptr<VespTransitionsMotion> &motion, int frame_number) override;
};

// In the first half the outgoing picture breaks into stripes 10 pixels wide that
// fall, each with its own random acceleration; in the second half the incoming
// picture fades in. The stripes are cut once per transition, at its start.
class CrumbleEffect : public VespTransitionsEffect {
public:
    static constexpr int STRIPE_WIDTH = 10;

    static std::shared_ptr<CrumbleEffect> create() { return std::make_shared<CrumbleEffect>(); }

    void get_fps(int &desired_fps, int &minimum_fps) override;
    void start(const std::shared_ptr<VespTransitionsVisuals> &visuals,
               const std::shared_ptr<VespTransitionsMotion> &motion) override;
    bool needs_clear_background() override { return true; }
    void paint(const std::shared_ptr<VespTransitionsVisuals> &visuals,
               const std::shared_ptr<VespTransitionsMotion> &motion, const Cairo::RefPtr<Cairo::Context> &ctx,
               int width, int height, int frame_number) override;
    void advance(const std::shared_ptr<VespTransitionsVisuals> &visuals,
                 const std::shared_ptr<VespTransitionsMotion> &motion, int frame_number) override;

    int get_stripes_count() const { return stripes_count_; }

private:
    std::vector<Cairo::RefPtr<Cairo::ImageSurface>> stripes_;
    std::vector<double> accelerations_;
    int stripes_count_ = 0;
};

} // namespace orvtrans
