// Runs the built orvantello-video-thumbnailer on videos made here with
// gst-launch-1.0 and checks its standard output, standard error and exit status.
#include "support/TestPaths.h"
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

const std::string PROGRAM = ORVANTELLO_BUILD_DIR "/thumbnailer/orvantello-video-thumbnailer";

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Starts the program with the arguments as they are (no shell in between) and
// keeps standard output and standard error apart.
ProgramRun run_thumbnailer(const std::vector<std::string> &args) {
    std::vector<gchar *> argv;
    argv.push_back(const_cast<gchar *>(PROGRAM.c_str()));
    for (const auto &arg : args) {
        argv.push_back(const_cast<gchar *>(arg.c_str()));
    }
    argv.push_back(nullptr);
    ProgramRun run;
    gchar *out = nullptr;
    gchar *err = nullptr;
    gsize out_length = 0;
    gint wait_status = 0;
    GError *error = nullptr;
    // g_spawn_sync gives standard output as text; read it through a pipe of our
    // own instead so that the PNG's zero bytes are kept.
    gint out_fd = -1;
    gint err_fd = -1;
    GPid pid = 0;
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                                  nullptr, &out_fd, &err_fd, &error)) {
        ADD_FAILURE() << "cannot start " << PROGRAM << ": " << error->message;
        g_error_free(error);
        return run;
    }
    GIOChannel *out_channel = g_io_channel_unix_new(out_fd);
    GIOChannel *err_channel = g_io_channel_unix_new(err_fd);
    g_io_channel_set_encoding(out_channel, nullptr, nullptr);
    g_io_channel_set_encoding(err_channel, nullptr, nullptr);
    g_io_channel_set_close_on_unref(out_channel, TRUE);
    g_io_channel_set_close_on_unref(err_channel, TRUE);
    // Standard error stays short, so reading standard output whole first cannot
    // block the child.
    g_io_channel_read_to_end(out_channel, &out, &out_length, nullptr);
    gsize err_length = 0;
    g_io_channel_read_to_end(err_channel, &err, &err_length, nullptr);
    g_io_channel_unref(out_channel);
    g_io_channel_unref(err_channel);
    waitpid(pid, &wait_status, 0);
    g_spawn_close_pid(pid);
    run.out.assign(out ? out : "", out_length);
    run.err.assign(err ? err : "", err_length);
    g_free(out);
    g_free(err);
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return run;
}

// Writes a 30-frame video of the 75 % colour bars through the given encoder and
// muxer; returns its path.
std::string make_video(const std::string &path, const std::string &encode, int width, int height) {
    gchar *location = g_shell_quote(path.c_str());
    const std::string command =
        "gst-launch-1.0 -q videotestsrc pattern=smpte75 num-buffers=30 ! video/x-raw,width=" + std::to_string(width) +
        ",height=" + std::to_string(height) + " ! " + encode + " ! filesink location=" + location;
    g_free(location);
    const auto result = orvtest::run_command(command);
    EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
    return path;
}

std::string make_audio(const std::string &path) {
    gchar *location = g_shell_quote(path.c_str());
    const std::string command =
        std::string("gst-launch-1.0 -q audiotestsrc num-buffers=30 ! vorbisenc ! oggmux ! filesink location=") +
        location;
    g_free(location);
    const auto result = orvtest::run_command(command);
    EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
    return path;
}

const std::string PNG_SIGNATURE("\x89PNG\r\n\x1a\n", 8);
// The image end chunk: zero length, "IEND", its CRC.
const std::string PNG_END("\0\0\0\0IEND\xae\x42\x60\x82", 12);

// Decodes standard output as one image; null when it is none.
GdkPixbuf *decode(const std::string &data) {
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar *>(data.data()), data.size(), nullptr);
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    GdkPixbuf *pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf != nullptr) {
        g_object_ref(pixbuf);
    }
    g_object_unref(loader);
    return pixbuf;
}

// The seven bars of videotestsrc's 75 % pattern, left to right.
constexpr std::array<std::array<int, 3>, 7> BARS = {
    {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0}, {191, 0, 191}, {191, 0, 0}, {0, 0, 191}}};

// Largest channel difference from the bars over every pixel that is not next to
// a bar edge (where chroma subsampling blurs), and whether alpha is opaque
// everywhere.
struct BarMatch {
    int worst = 0;
    bool opaque = true;
};

BarMatch match_bars(GdkPixbuf *pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar *pixels = gdk_pixbuf_read_pixels(pixbuf);
    BarMatch match;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guchar *p = pixels + y * stride + x * 4;
            match.opaque = match.opaque && p[3] == 255;
            const int bar = x * 7 / width;
            const double left = double(bar) * width / 7;
            const double right = double(bar + 1) * width / 7;
            if (x - left < 3 || right - x < 4) {
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                const int diff = std::abs(int(p[c]) - BARS[bar][c]);
                match.worst = std::max(match.worst, diff);
            }
        }
    }
    return match;
}

// Checks a successful run: a PNG and nothing else on standard output, of the
// video's size, with alpha, showing the bars.
void expect_frame(const ProgramRun &run, int width, int height) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_GT(run.out.size(), PNG_SIGNATURE.size() + PNG_END.size());
    EXPECT_EQ(run.out.substr(0, PNG_SIGNATURE.size()), PNG_SIGNATURE);
    EXPECT_EQ(run.out.substr(run.out.size() - PNG_END.size()), PNG_END) << "bytes after the image";
    GdkPixbuf *pixbuf = decode(run.out);
    ASSERT_NE(pixbuf, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), width);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), height);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(pixbuf), 8);
    const BarMatch match = match_bars(pixbuf);
    EXPECT_TRUE(match.opaque);
    // Lossy codecs move a colour by some levels (the JPEG path by about 13, as
    // its range is squeezed); a wrong channel order, row stride or frame would
    // move whole bars.
    EXPECT_LE(match.worst, 24);
    g_object_unref(pixbuf);
}

std::string usage() {
    return "usage: " + PROGRAM + " [filename]\n Writes video thumbnail to stdout\n";
}

} // namespace

struct ContainerCase {
    const char *name;
    const char *file;
    const char *encode;
    int width;
    int height;
};

class ThumbnailerContainer : public testing::TestWithParam<ContainerCase> {};

TEST_P(ThumbnailerContainer, WritesTheFirstFrameAsPngOnly) {
    const auto &c = GetParam();
    const std::string video = make_video(orvtest::make_temp_dir() + "/" + c.file, c.encode, c.width, c.height);
    expect_frame(run_thumbnailer({video}), c.width, c.height);
}

INSTANTIATE_TEST_SUITE_P(Containers, ThumbnailerContainer,
                         testing::Values(ContainerCase{"Avi", "clip.avi", "jpegenc ! avimux", 321, 241},
                                         ContainerCase{"Mov", "clip.mov", "jpegenc ! qtmux", 320, 240},
                                         ContainerCase{"Matroska", "clip.mkv", "vp8enc ! matroskamux", 321, 241},
                                         ContainerCase{"Ogg", "clip.ogv", "theoraenc ! oggmux", 321, 241}),
                         [](const testing::TestParamInfo<ContainerCase> &info) { return info.param.name; });

TEST(Thumbnailer, PathIsOpenedAsItStands) {
    // Quotes, exclamation marks and spaces mean something in a pipeline
    // description and to a shell; the program must open this very file.
    const std::string dir = orvtest::make_temp_dir();
    for (const std::string name : {"my \"holiday\" clip!.avi", "a ! fakesink location=b.avi", "it's here.avi"}) {
        SCOPED_TRACE(name);
        const std::string video = make_video(dir + "/" + name, "jpegenc ! avimux", 160, 120);
        expect_frame(run_thumbnailer({video}), 160, 120);
        EXPECT_FALSE(g_file_test((dir + "/b.avi").c_str(), G_FILE_TEST_EXISTS));
    }
}

TEST(Thumbnailer, ArgumentCount) {
    const std::string video = make_video(orvtest::make_temp_dir() + "/clip.avi", "jpegenc ! avimux", 160, 120);
    for (const auto &args : std::vector<std::vector<std::string>>{
             {}, {video, video}, {"--gst-disable-registry-update"}, {"--gst-debug-level=0", video, "extra"}}) {
        SCOPED_TRACE(args.size());
        const ProgramRun run = run_thumbnailer(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, usage());
        EXPECT_EQ(run.err, "");
    }
    // GStreamer's own options are taken out before the count.
    expect_frame(run_thumbnailer({"--gst-disable-registry-update", video}), 160, 120);
}

TEST(Thumbnailer, FilesWithoutAVideoFrame) {
    const std::string dir = orvtest::make_temp_dir();
    orvtest::write_file(dir + "/notes.mp4", "These are not the frames you are looking for.\n");
    const std::string audio = make_audio(dir + "/tone.ogg");
    const struct {
        std::string path;
        int status;
        std::string message;
    } cases[] = {
        {dir + "/missing.avi", 3, "Failed to play the file: couldn't set state\n"},
        {dir, 3, "Failed to play the file: couldn't set state\n"},
        {dir + "/notes.mp4", 3, "Failed to play the file: couldn't get state.\n"},
        {audio, 3, "Failed to play the file: couldn't get state.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const ProgramRun run = run_thumbnailer({c.path});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
    }
}

TEST(Thumbnailer, RunPathNamesThePrivateLibraryFolder) {
    const auto result = orvtest::run_command("readelf -d '" + PROGRAM + "'");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("$ORIGIN/../lib/orvantello"), std::string::npos) << result.output;
}

TEST(Thumbnailer, UnwritableOutputEndsWithTheSaverError) {
    // Standard output open on a folder: the frame is there, but the image
    // cannot be written; the saver's own message is passed on as it is.
    const std::string dir = orvtest::make_temp_dir();
    const std::string video = make_video(dir + "/clip.avi", "jpegenc ! avimux", 160, 120);
    gchar *program = g_shell_quote(PROGRAM.c_str());
    gchar *quoted_video = g_shell_quote(video.c_str());
    gchar *quoted_dir = g_shell_quote(dir.c_str());
    const auto result = orvtest::run_command(std::string(program) + " " + quoted_video + " 1<" + quoted_dir);
    g_free(program);
    g_free(quoted_video);
    g_free(quoted_dir);
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_NE(result.output.find("/dev/stdout"), std::string::npos) << result.output;
    EXPECT_NE(result.output.back(), '\n');
}
