// What many screens share: icons and images from the folder "icons" of the
// resources directory, and the program's start and stop of them.
//
// Only the badge of videos whose frames cannot be decoded stands here so far;
// the start and stop do nothing yet.
#pragma once

#include <gdkmm/pixbuf.h>

class Resources {
public:
    Resources() = delete;

    static void init();
    static void terminate();

    // The badge shown for a video whose frames cannot be decoded, loaded from
    // "noninterpretable-video.png" once and kept for the run (from any thread).
    // A badge that cannot be loaded ends the program. Callers must not change the
    // image: it is shared.
    static Glib::RefPtr<Gdk::Pixbuf> get_noninterpretable_badge_pixbuf();
};
