#include "ThumbnailerFrame.h"

#include <gst/video/video.h>

#include <cstring>

namespace thumbnailer {

const char MESSAGE_NO_FORMAT[] = "could not get snapshot format\n";
const char MESSAGE_NO_DIMENSION[] = "Could not get snapshot dimension\n";
const char MESSAGE_MAP[] = "Could not map snapshot buffer\n";

namespace {

FrameCopy failure(int status, const char *message) {
    FrameCopy result;
    result.status = status;
    result.message = message;
    return result;
}

void free_pixels(guchar *pixels, gpointer) {
    g_free(pixels);
}

} // namespace

FrameCopy copy_sample_frame(GstSample *sample) {
    GstCaps *caps = gst_sample_get_caps(sample);
    if (caps == nullptr || gst_caps_get_size(caps) == 0) {
        return failure(STATUS_NO_FORMAT, MESSAGE_NO_FORMAT);
    }

    // Both fields are always read; only when neither can be read is the size
    // unknown. The frame layout below needs both.
    const GstStructure *structure = gst_caps_get_structure(caps, 0);
    int width = 0;
    int height = 0;
    const bool have_width = gst_structure_get_int(structure, "width", &width);
    const bool have_height = gst_structure_get_int(structure, "height", &height);
    if (!have_width && !have_height) {
        return failure(STATUS_NO_DIMENSION, MESSAGE_NO_DIMENSION);
    }

    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps) || GST_VIDEO_INFO_WIDTH(&info) <= 0 ||
        GST_VIDEO_INFO_HEIGHT(&info) <= 0) {
        return failure(STATUS_NO_DIMENSION, MESSAGE_NO_DIMENSION);
    }
    if (GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_RGBA) {
        return failure(STATUS_NO_FORMAT, MESSAGE_NO_FORMAT);
    }
    width = GST_VIDEO_INFO_WIDTH(&info);
    height = GST_VIDEO_INFO_HEIGHT(&info);

    // Mapping as a video frame refuses a plain buffer smaller than the caps'
    // frame size; with a video meta it takes the meta's offset and stride, which
    // are checked against the mapped memory below.
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        return failure(STATUS_MAP, MESSAGE_MAP);
    }

    const guint64 row_bytes = guint64(width) * 4;
    const auto *plane = static_cast<const guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const gint stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const auto *mapped = static_cast<const guint8 *>(frame.map[0].data);
    const gsize mapped_size = frame.map[0].size;
    bool fits = row_bytes <= G_MAXINT && plane != nullptr && mapped != nullptr && plane >= mapped &&
                gsize(plane - mapped) <= mapped_size && stride >= 0 && guint64(stride) >= row_bytes;
    if (fits) {
        const guint64 available = mapped_size - gsize(plane - mapped);
        fits = guint64(height - 1) * guint64(stride) + row_bytes <= available;
    }
    guchar *pixels = fits ? static_cast<guchar *>(g_try_malloc(gsize(row_bytes) * gsize(height))) : nullptr;
    if (pixels == nullptr) {
        gst_video_frame_unmap(&frame);
        return failure(STATUS_MAP, MESSAGE_MAP);
    }
    for (int y = 0; y < height; ++y) {
        std::memcpy(pixels + gsize(y) * row_bytes, plane + gsize(y) * gsize(stride), row_bytes);
    }
    gst_video_frame_unmap(&frame);

    FrameCopy result;
    result.pixbuf = gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, TRUE, 8, width, height, int(row_bytes),
                                             free_pixels, nullptr);
    return result;
}

} // namespace thumbnailer
