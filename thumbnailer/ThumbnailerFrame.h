// The thumbnailer's exit statuses and its copy of a prerolled video frame.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gst/gst.h>

namespace thumbnailer {

// Exit statuses: the caller tells from them which step failed.
enum Status : int {
    STATUS_OK = 0,
    STATUS_USAGE = 1,
    STATUS_ERROR = 2,        // the pipeline cannot be built, or the PNG cannot be written
    STATUS_STATE = 3,        // pausing the pipeline, or waiting for it, failed
    STATUS_LIVE = 4,         // a live source that does not preroll
    STATUS_NO_FORMAT = 5,    // the sample carries no caps
    STATUS_NO_DIMENSION = 6, // the caps give no usable frame size
    STATUS_MAP = 7,          // the frame's buffer cannot be read whole
    STATUS_NO_SNAPSHOT = 10, // no prerolled sample, or one without a buffer
};

extern const char MESSAGE_NO_FORMAT[];
extern const char MESSAGE_NO_DIMENSION[];
extern const char MESSAGE_MAP[];

struct FrameCopy {
    int status = STATUS_OK;
    const char *message = nullptr; // for standard error when status is not STATUS_OK
    GdkPixbuf *pixbuf = nullptr;   // a new reference when status is STATUS_OK
};

// Copies the 8-bit RGBA frame of `sample` (which has a buffer) into a tightly
// packed image of the frame's width and height, with alpha. The rows are read
// through the frame's own layout (offset and stride, from its video meta when it
// has one), and a buffer that holds less than that layout needs is refused
// rather than read past its end.
FrameCopy copy_sample_frame(GstSample *sample);

} // namespace thumbnailer
