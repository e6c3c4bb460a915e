// What many screens share: icons and images from the folder "icons" of the
// resources directory.
//
// Only the badge of videos whose frames cannot be decoded stands here so far.
#pragma once

#include <gdkmm/pixbuf.h>

class Resources {
public:
    Resources() = delete;

    // The badge shown for a video whose frames cannot be decoded, loaded from
    // "noninterpretable-video.png" once and kept for the run (from any thread).
    // A badge that cannot be loaded ends the program. Callers must not change the
    // image: it is shared.
    static Glib::RefPtr<Gdk::Pixbuf> get_noninterpretable_badge_pixbuf();
};
