// The thumbnailer's frame copy, fed with hand-made samples: padded rows, plane
// offsets, and buffers that hold less than their caps say.
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ThumbnailerFrame.h"
#include "support/TestSupport.h"

namespace {

using namespace thumbnailer;

GstCaps *rgba_caps(int width, int height) {
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", "width", G_TYPE_INT, width, "height",
                               G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, 25, 1, nullptr);
}

// A byte that tells pixel (x, y) and channel c apart from its neighbours.
guint8 pixel_byte(int x, int y, int c) {
    return guint8(x * 7 + y * 31 + c * 3 + 1);
}

// A buffer of `size` bytes whose frame starts at `offset` with rows `stride`
// apart; every other byte is 0xEE. With `meta`, the layout is told through a
// video meta, as decoders with padded frames do.
GstBuffer *frame_buffer(int width, int height, gsize offset, int stride, gsize size, bool meta) {
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    std::memset(map.data, 0xEE, size);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c) {
                const gsize at = offset + gsize(y) * stride + gsize(x) * 4 + c;
                if (at < size) {
                    map.data[at] = pixel_byte(x, y, c);
                }
            }
        }
    }
    gst_buffer_unmap(buffer, &map);
    if (meta) {
        gsize offsets[GST_VIDEO_MAX_PLANES] = {offset};
        gint strides[GST_VIDEO_MAX_PLANES] = {stride};
        gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_RGBA, width, height, 1,
                                       offsets, strides);
    }
    return buffer;
}

FrameCopy copy(GstCaps *caps, GstBuffer *buffer) {
    GstSample *sample = gst_sample_new(buffer, caps, nullptr, nullptr);
    FrameCopy result = copy_sample_frame(sample);
    gst_sample_unref(sample);
    if (caps != nullptr) {
        gst_caps_unref(caps);
    }
    gst_buffer_unref(buffer);
    return result;
}

// The copy needs GStreamer's core types only, not its plug-ins. Starting it with
// an empty plug-in path keeps the registry's thousands of feature names out of
// GLib's quark table, which this process (gtkmm's types as well) would
// otherwise grow past its first block; GLib drops that block on growing, and
// LeakSanitizer cannot trace it back to GLib's start-up to tell it apart.
class FrameCopyTest : public testing::Test {
protected:
    void SetUp() override {
        if (!gst_is_initialized()) {
            // Only for the start: the programs the later tests run find the
            // machine's plug-ins again.
            const std::string registry = orvtest::make_temp_dir("gst") + "/registry.bin";
            const orvtest::ScopedEnv registry_env("GST_REGISTRY_1_0", registry.c_str());
            const orvtest::ScopedEnv system_path("GST_PLUGIN_SYSTEM_PATH_1_0", "");
            const orvtest::ScopedEnv plugin_path("GST_PLUGIN_PATH_1_0", "");
            gst_init(nullptr, nullptr);
        }
    }
};

} // namespace

TEST_F(FrameCopyTest, RowsComeOutTightlyPacked) {
    const int width = 5;
    const int height = 3;
    const struct {
        const char *name;
        gsize offset;
        int stride;
        bool meta;
    } cases[] = {
        {"plain", 0, width * 4, false},
        {"padded rows", 0, width * 4 + 12, true},
        {"plane offset and padded rows", 24, width * 4 + 44, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const gsize size = c.offset + gsize(c.stride) * height;
        FrameCopy result =
            copy(rgba_caps(width, height), frame_buffer(width, height, c.offset, c.stride, size, c.meta));
        ASSERT_EQ(result.status, STATUS_OK);
        ASSERT_NE(result.pixbuf, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(result.pixbuf), width);
        EXPECT_EQ(gdk_pixbuf_get_height(result.pixbuf), height);
        EXPECT_TRUE(gdk_pixbuf_get_has_alpha(result.pixbuf));
        EXPECT_EQ(gdk_pixbuf_get_rowstride(result.pixbuf), width * 4);
        const guchar *pixels = gdk_pixbuf_read_pixels(result.pixbuf);
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int ch = 0; ch < 4; ++ch) {
                    wrong += pixels[(y * width + x) * 4 + ch] != pixel_byte(x, y, ch);
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        g_object_unref(result.pixbuf);
    }
}

TEST_F(FrameCopyTest, BufferShorterThanItsLayoutIsRefused) {
    const int width = 6;
    const int height = 4;
    const int padded = width * 4 + 8;
    const struct {
        const char *name;
        gsize offset;
        int stride;
        gsize size;
        bool meta;
    } cases[] = {
        {"plain buffer one byte short", 0, width * 4, gsize(width) * 4 * height - 1, false},
        {"plain buffer of one row", 0, width * 4, gsize(width) * 4, false},
        {"padded last row cut short", 0, padded, gsize(padded) * (height - 1) + width * 4 - 1, true},
        {"plane offset past the rows", 64, padded, gsize(padded) * height, true},
        {"stride shorter than a row", 0, width * 4 - 4, gsize(width) * 4 * height, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FrameCopy result =
            copy(rgba_caps(width, height), frame_buffer(width, height, c.offset, c.stride, c.size, c.meta));
        EXPECT_EQ(result.status, STATUS_MAP);
        EXPECT_STREQ(result.message, "Could not map snapshot buffer\n");
        EXPECT_EQ(result.pixbuf, nullptr);
    }
}

TEST_F(FrameCopyTest, CapsWithoutFormatOrSize) {
    const int size = 2 * 2 * 4;
    FrameCopy no_caps = copy(nullptr, gst_buffer_new_allocate(nullptr, size, nullptr));
    EXPECT_EQ(no_caps.status, STATUS_NO_FORMAT);
    EXPECT_STREQ(no_caps.message, "could not get snapshot format\n");

    FrameCopy no_size = copy(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", nullptr),
                             gst_buffer_new_allocate(nullptr, size, nullptr));
    EXPECT_EQ(no_size.status, STATUS_NO_DIMENSION);
    EXPECT_STREQ(no_size.message, "Could not get snapshot dimension\n");

    // Only one of the two readable leaves no frame size either.
    FrameCopy width_only =
        copy(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", "width", G_TYPE_INT, 2, nullptr),
             gst_buffer_new_allocate(nullptr, size, nullptr));
    EXPECT_EQ(width_only.status, STATUS_NO_DIMENSION);
    EXPECT_EQ(width_only.pixbuf, nullptr);
}
