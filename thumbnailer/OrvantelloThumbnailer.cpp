// orvantello-video-thumbnailer FILE: decodes FILE with GStreamer and writes the
// frame it holds after a seek to the start as one PNG image to standard output.
// The exit status tells which step failed, with a short reason on standard
// error; standard output carries nothing but the image (or the usage text).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstdio>

#include "ThumbnailerFrame.h"

using namespace thumbnailer;

class OrvantelloThumbnailer {
public:
    OrvantelloThumbnailer() = delete;
    static int main(int argc, char **argv);
};

namespace {

// Everything the run makes lives until the process ends: an error exit leaves
// the pipeline as it is rather than stopping it first.
GstElement *pipeline = nullptr;
GstElement *sink = nullptr;
GstSample *sample = nullptr;
GdkPixbuf *frame = nullptr;

// The converter delivers 8-bit RGBA frames of any size and rate.
GstCaps *sink_caps() {
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", "width", GST_TYPE_INT_RANGE, 1, G_MAXINT,
                               "height", GST_TYPE_INT_RANGE, 1, G_MAXINT, "framerate", GST_TYPE_FRACTION_RANGE, 0, 1,
                               G_MAXINT, 1, nullptr);
}

int fail(int status, const char *message) {
    std::fputs(message, stderr);
    return status;
}

int fail(int status, GError *error) {
    std::fputs(error->message, stderr);
    g_error_free(error);
    return status;
}

} // namespace

int OrvantelloThumbnailer::main(int argc, char **argv) {
    gst_init(&argc, &argv);
    if (argc != 2) {
        std::printf("usage: %s [filename]\n Writes video thumbnail to stdout\n", argv[0]);
        return STATUS_USAGE;
    }

    // The path goes to the file source as a property, never into the text of a
    // pipeline description, so no character of it can change the pipeline.
    GError *error = nullptr;
    pipeline = gst_parse_launch("filesrc name=source ! decodebin ! videoconvert ! appsink name=sink", &error);
    if (error != nullptr) {
        return fail(STATUS_ERROR, error);
    }
    if (pipeline == nullptr) {
        return fail(STATUS_ERROR, "Could not build the pipeline");
    }
    GstElement *source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
    g_object_set(source, "location", argv[1], nullptr);
    gst_object_unref(source);

    sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstCaps *caps = sink_caps();
    gst_app_sink_set_caps(GST_APP_SINK(sink), caps);
    gst_caps_unref(caps);

    switch (gst_element_set_state(pipeline, GST_STATE_PAUSED)) {
    case GST_STATE_CHANGE_FAILURE:
        return fail(STATUS_STATE, "Failed to play the file: couldn't set state\n");
    case GST_STATE_CHANGE_NO_PREROLL:
        return fail(STATUS_LIVE, "Live sources not supported yet.\n");
    default:
        break;
    }
    // A wait that runs out of time goes on: pulling the preroll below blocks
    // until a frame or the end of the stream, and the caller bounds the run.
    if (gst_element_get_state(pipeline, nullptr, nullptr, 5 * GST_SECOND) == GST_STATE_CHANGE_FAILURE) {
        return fail(STATUS_STATE, "Failed to play the file: couldn't get state.\n");
    }

    // Settle on the key frame at the very start. A seek in time works for every
    // container; its result does not matter, the preroll below is what counts.
    gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0);

    sample = gst_app_sink_pull_preroll(GST_APP_SINK(sink));
    if (sample == nullptr || gst_sample_get_buffer(sample) == nullptr) {
        return fail(STATUS_NO_SNAPSHOT, "Could not make snapshot\n");
    }

    FrameCopy copy = copy_sample_frame(sample);
    if (copy.status != STATUS_OK) {
        return fail(copy.status, copy.message);
    }
    frame = copy.pixbuf;

    if (!gdk_pixbuf_save(frame, "/dev/stdout", "png", &error, nullptr)) {
        return fail(STATUS_ERROR, error);
    }

    gst_element_set_state(pipeline, GST_STATE_NULL);
    return STATUS_OK;
}

int main(int argc, char **argv) {
    return OrvantelloThumbnailer::main(argc, argv);
}
