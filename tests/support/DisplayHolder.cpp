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

} // namespace orvtest
