#include "plugins/TransitionsInterfaces.h"

std::shared_ptr<VespTransitionsVisuals> VespTransitionsVisuals::create(const Glib::RefPtr<Gdk::Pixbuf> &from_pixbuf,
                                                                       const Gdk::Rectangle &from_pos,
                                                                       const Glib::RefPtr<Gdk::Pixbuf> &to_pixbuf,
                                                                       const Gdk::Rectangle &to_pos,
                                                                       const Gdk::Color &bg_color) {
    return std::shared_ptr<VespTransitionsVisuals>(
        new VespTransitionsVisuals(from_pixbuf, from_pos, to_pixbuf, to_pos, bg_color));
}

VespTransitionsVisuals::VespTransitionsVisuals(const Glib::RefPtr<Gdk::Pixbuf> &from_pixbuf,
                                               const Gdk::Rectangle &from_pos,
                                               const Glib::RefPtr<Gdk::Pixbuf> &to_pixbuf, const Gdk::Rectangle &to_pos,
                                               const Gdk::Color &bg_color)
    : from_pixbuf_(from_pixbuf), from_pos_(from_pos), to_pixbuf_(to_pixbuf), to_pos_(to_pos), bg_color_(bg_color) {}

VespTransitionsVisuals::~VespTransitionsVisuals() = default;

std::shared_ptr<VespTransitionsMotion> VespTransitionsMotion::create(VespTransitionsDirection direction, int fps,
                                                                     int duration_msec) {
    return std::shared_ptr<VespTransitionsMotion>(new VespTransitionsMotion(direction, fps, duration_msec));
}

VespTransitionsMotion::VespTransitionsMotion(VespTransitionsDirection direction, int fps, int duration_msec)
    : direction_(direction), fps_(fps), duration_msec_(duration_msec) {}

VespTransitionsMotion::~VespTransitionsMotion() = default;

int VespTransitionsMotion::get_total_frames() const {
    // Division first, then multiplication, as modules compute it too.
    return static_cast<int>(static_cast<double>(duration_msec_) / 1000.0 * static_cast<double>(fps_));
}

int VespTransitionsMotion::get_tick_msec() const {
    if (fps_ == 0)
        return 0;
    return static_cast<int>(1000.0 / static_cast<double>(fps_));
}

double VespTransitionsMotion::get_alpha(int frame_number) const {
    return static_cast<double>(frame_number) / static_cast<double>(get_total_frames());
}

VespTransitionsEffect::~VespTransitionsEffect() = default;
VespTransitionsDescriptor::~VespTransitionsDescriptor() = default;
