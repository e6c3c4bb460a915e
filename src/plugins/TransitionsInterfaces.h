// The plug-in interface of slideshow transitions: what a transition shows
// (visuals), how it runs (motion), the descriptor a module offers per effect and
// the effect the host drives frame by frame from its transition clock.
//
// Version 0: a descriptor answers get_pluggable_interface(0, 0) with 0. Everything
// here is created, driven and dropped on the main thread.
#pragma once

#include <cairomm/context.h>
#include <gdkmm/color.h>
#include <gdkmm/pixbuf.h>
#include <gdkmm/rectangle.h>

#include <memory>

#include "plugins/CoreInterfaces.h"

// Which way a transition moves. Two names share each value.
enum class VespTransitionsDirection : int {
    LEFT = 0,
    RIGHT = 1,
    FORWARD = 0,
    BACKWARD = 1,
};

inline constexpr int VESP_TRANSITIONS_INTERFACE_VERSION = 0;

// The two pictures of one transition and where they lie on the canvas. Set once,
// when made.
class VespTransitionsVisuals {
public:
    // Either pixbuf may be null (nothing was shown before, nothing comes).
    static std::shared_ptr<VespTransitionsVisuals> create(const Glib::RefPtr<Gdk::Pixbuf> &from_pixbuf,
                                                          const Gdk::Rectangle &from_pos,
                                                          const Glib::RefPtr<Gdk::Pixbuf> &to_pixbuf,
                                                          const Gdk::Rectangle &to_pos, const Gdk::Color &bg_color);
    virtual ~VespTransitionsVisuals();

    // The outgoing picture, as it was scaled on screen, or null.
    Glib::RefPtr<Gdk::Pixbuf> get_from_pixbuf() const { return from_pixbuf_; }
    Gdk::Rectangle get_from_pos() const { return from_pos_; }
    // The incoming picture, scaled for the canvas, or null.
    Glib::RefPtr<Gdk::Pixbuf> get_to_pixbuf() const { return to_pixbuf_; }
    Gdk::Rectangle get_to_pos() const { return to_pos_; }
    // The canvas is cleared with it where no picture lies.
    Gdk::Color get_bg_color() const { return bg_color_; }

    VESP_RESERVED_SLOTS(transitions_visuals)

protected:
    VespTransitionsVisuals(const Glib::RefPtr<Gdk::Pixbuf> &from_pixbuf, const Gdk::Rectangle &from_pos,
                           const Glib::RefPtr<Gdk::Pixbuf> &to_pixbuf, const Gdk::Rectangle &to_pos,
                           const Gdk::Color &bg_color);

private:
    Glib::RefPtr<Gdk::Pixbuf> from_pixbuf_;
    Gdk::Rectangle from_pos_;
    Glib::RefPtr<Gdk::Pixbuf> to_pixbuf_;
    Gdk::Rectangle to_pos_;
    Gdk::Color bg_color_;
};

// The timing of one transition.
class VespTransitionsMotion {
public:
    static std::shared_ptr<VespTransitionsMotion> create(VespTransitionsDirection direction, int fps,
                                                         int duration_msec);
    virtual ~VespTransitionsMotion();

    VespTransitionsDirection get_direction() const { return direction_; }
    // The frames per second it runs at (the effect's desired rate).
    int get_fps() const { return fps_; }
    int get_duration_msec() const { return duration_msec_; }
    // duration / 1000 × fps, truncated.
    int get_total_frames() const;
    // 1000 / fps, truncated; 0 for an fps of 0.
    int get_tick_msec() const;
    // frame / total frames, not clamped.
    double get_alpha(int frame_number) const;

    VESP_RESERVED_SLOTS(transitions_motion)

protected:
    VespTransitionsMotion(VespTransitionsDirection direction, int fps, int duration_msec);

private:
    VespTransitionsDirection direction_;
    int fps_;
    int duration_msec_;
};

// One running effect. The host calls, in order: get_fps once after creating it;
// per transition start, then needs_clear_background and paint on every repaint and
// advance on every tick that moves to a new frame (frames count from 1: paint sees 1
// to total - 1, advance 2 to total); cancel when stopped early. The visuals and the
// motion stay the host's; an effect that keeps one keeps its own reference.
class VespTransitionsEffect {
public:
    virtual ~VespTransitionsEffect();

    // The rate it wants and the lowest at which it is worth running; a desired rate
    // of 0 means it draws nothing and is never run.
    virtual void get_fps(int &desired_fps, int &minimum_fps) {
        desired_fps = 0;
        minimum_fps = 0;
    }
    virtual void start(const std::shared_ptr<VespTransitionsVisuals> & /*visuals*/,
                       const std::shared_ptr<VespTransitionsMotion> & /*motion*/) {}
    // True when the host must fill the canvas with the background colour before
    // each paint.
    virtual bool needs_clear_background() { return false; }
    // Draws the frame into the context (whose state the host saves and restores).
    virtual void paint(const std::shared_ptr<VespTransitionsVisuals> & /*visuals*/,
                       const std::shared_ptr<VespTransitionsMotion> & /*motion*/,
                       const Cairo::RefPtr<Cairo::Context> & /*ctx*/, int /*width*/, int /*height*/,
                       int /*frame_number*/) {}
    virtual void advance(const std::shared_ptr<VespTransitionsVisuals> & /*visuals*/,
                         const std::shared_ptr<VespTransitionsMotion> & /*motion*/, int /*frame_number*/) {}
    virtual void cancel() {}

    VESP_RESERVED_SLOTS(transitions_effect)
};

// The pluggable of one effect: its id is the effect id, its name the effect's
// display name.
class VespTransitionsDescriptor : public virtual VespPluggable {
public:
    ~VespTransitionsDescriptor() override;

    // A new effect, owned by the caller. The host interface is the host's; an
    // effect that keeps it keeps its own reference.
    virtual std::shared_ptr<VespTransitionsEffect> create(const std::shared_ptr<VespHostInterface> &host) = 0;

    VESP_RESERVED_SLOTS(transitions_descriptor)
};
