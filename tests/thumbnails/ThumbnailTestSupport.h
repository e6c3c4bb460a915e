// What the thumbnail suites share: one-colour images and their colour after a
// round trip through a JPEG file, and the library over a small catalogue.
#pragma once

#include <gdkmm/pixbuf.h>

#include <string>

#include "ThumbnailCache.h"
#include "media/ContainerTestSupport.h"

namespace thumbtest {

// A one-colour image (0xRRGGBB), with an alpha channel when asked.
inline Glib::RefPtr<Gdk::Pixbuf> solid(int width, int height, guint32 rgb, bool alpha = false) {
    Glib::RefPtr<Gdk::Pixbuf> pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, alpha, 8, width, height);
    pixbuf->fill((rgb << 8) | 0xff);
    return pixbuf;
}

// 'r', 'g' or 'b' for the channel that dominates the middle pixel, '?' otherwise
// (JPEG files keep no exact colours).
inline char colour_of(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf) {
    if (!pixbuf)
        return '-';
    const guint8 *p = pixbuf->get_pixels() + (pixbuf->get_height() / 2) * pixbuf->get_rowstride() +
                      (pixbuf->get_width() / 2) * pixbuf->get_n_channels();
    if (p[0] > 160 && p[1] < 96 && p[2] < 96)
        return 'r';
    if (p[1] > 160 && p[0] < 96 && p[2] < 96)
        return 'g';
    if (p[2] > 160 && p[0] < 96 && p[1] < 96)
        return 'b';
    return '?';
}

inline guint32 rgb_of(char colour) {
    return colour == 'r' ? 0xff0000 : colour == 'g' ? 0x00ff00 : 0x0000ff;
}

} // namespace thumbtest
