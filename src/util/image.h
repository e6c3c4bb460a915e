// Colours, pixel images, points and rectangles: parsing colour specifications,
// rounded-corner clips, scaling and dimming pixbufs, and mapping coordinates between
// an image's full size and its scaled display.
#pragma once

#include <cairomm/context.h>
#include <gdk/gdk.h>
#include <gdkmm/color.h>
#include <gdkmm/drawable.h>
#include <gdkmm/pixbuf.h>

#include <string>

#include "Dimensions.h"

// ---- colours ----

// True when GDK can parse the text (a colour name or a hexadecimal form).
bool is_color_parsable(const std::string &color_text);
// The colour that the text names, allocated in the drawable's colour map (or the
// main window's, when it has one); an unparsable text ends the program.
Gdk::Color fetch_color(const std::string &color_text, const Glib::RefPtr<Gdk::Drawable> &drawable = {});
Gdk::Color parse_color(const std::string &color_text);
void set_source_color_with_alpha(const Cairo::RefPtr<Cairo::Context> &ctx, const Gdk::Color &color, double alpha);

// ---- rounded rectangles ----

// The corner radius of a dim-sized rectangle: the shorter side divided by the
// proportion clamped to 2 ... 100.
double rounded_corner_radius(const Dimensions &dim, double radius_proportion);
// Clips to a dim-sized rectangle at origin whose corner radius is the shorter side
// divided by radius_proportion (2 to 100).
void context_rounded_corners(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &dim, const GdkPoint &origin,
                             double radius_proportion);
// The same clip, then paints the current source into it.
void draw_rounded_corners_filled(const Cairo::RefPtr<Cairo::Context> &ctx, const Dimensions &dim,
                                 const GdkPoint &origin, double radius_proportion);

// ---- pixel images ----

// The larger side fitted to scale (smaller images grow only with scale_up); the
// pixbuf itself when the size stays, else a new one of at least 10 x 10.
Glib::RefPtr<Gdk::Pixbuf> scale_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, int scale, Gdk::InterpType interp,
                                       bool scale_up);
// Scaled to the given size (raised to at least 10 x 10, the size used is written back
// into resized); the pixbuf itself when it already has that size.
Glib::RefPtr<Gdk::Pixbuf> resize_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, Dimensions &resized,
                                        Gdk::InterpType interp);
Glib::RefPtr<Gdk::Pixbuf> resize_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, const Dimensions &resized,
                                        Gdk::InterpType interp);
// Half the width and height (rounded down): the same pixels as scale_simple to that
// size with bilinear interpolation. An 8-bit RGB image of even sides, as a photo
// decodes, averages each 2 x 2 block directly, which takes a fraction of the
// general scaler's time; every other image goes through the general scaler.
Glib::RefPtr<Gdk::Pixbuf> scale_to_half(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf);
// Adds the offsets (-255..255) to every pixel in place, clamping each byte.
void shift_colors(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, int red, int green, int blue, int alpha);
// byte + shift clamped to 0..255.
guint8 shift_color_byte(int byte, int shift);
// In place: grey, and alpha lowered by 100 where there is an alpha channel.
void dim_pixbuf(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf);

// ---- points and rectangles ----

// The right edge is outside, the bottom edge inside.
bool coord_in_rectangle(int x, int y, const GdkRectangle &rect);
// The point mapped from an image of size original to size scaled.
GdkPoint coord_scaled_in_space(int x, int y, const Dimensions &original, const Dimensions &scaled);
// -1 when the two axis ratios differ by more than 1.0.
int radius_scaled_in_space(int radius, const Dimensions &original, const Dimensions &scaled);
GdkPoint scale_point(const GdkPoint &p, double factor);
GdkPoint add_points(const GdkPoint &p1, const GdkPoint &p2);
GdkPoint subtract_points(const GdkPoint &p1, const GdkPoint &p2);
bool rectangles_equal(const GdkRectangle &a, const GdkRectangle &b);
std::string rectangle_to_string(const GdkRectangle &rect);
// Each field clamped separately: x and width to 0..max.width, y and height to 0..max.height.
GdkRectangle clamp_rectangle(const GdkRectangle &rect, const Dimensions &max);
