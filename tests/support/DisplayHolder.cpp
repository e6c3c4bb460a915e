// Kept apart from TestSupport.cpp: Xlib's macros (None, Status, Bool) would meet
// the names of the other helpers there.
#include <X11/Xlib.h>

#include "support/TestSupport.h"

namespace orvtest {

bool hold_display(const std::string &name) {
    // Never closed: the connection is what keeps a -terminate server up.
    static Display *held = nullptr;
    if (!held)
        held = XOpenDisplay(name.c_str());
    return held != nullptr;
}

bool pointer_grabbed_on_server() {
    // A connection of its own: GDK's bookkeeping of its grabs is what this is
    // checked against.
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int status = XGrabPointer(display, DefaultRootWindow(display), False, 0, GrabModeAsync, GrabModeAsync, 0, 0,
                              CurrentTime);
    if (status == GrabSuccess)
        XUngrabPointer(display, CurrentTime);
    XCloseDisplay(display);
    return status != GrabSuccess;
}

} // namespace orvtest
