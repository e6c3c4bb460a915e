// The video reader: which names are videos, preview frames from the thumbnailer
// (stand-in scripts where the program looks for it, and the real one), and clip
// lengths from GStreamer over clips made with gst-launch-1.0.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <regex>
#include <string>
#include <thread>

#include "AppDirs.h"
#include "VideoSupport.h"
#include "media/VideoTestSupport.h"
#include "support/TestSupport.h"

namespace {

using orvtest::LogCapture;

// Runs the checks in a child (AppDirs and the badge are per process); their
// failures come back in the child's output.
void in_child(const std::function<void()> &checks) {
    orvtest::ChildResult result = orvtest::run_in_child([&] {
        checks();
        // A failed check marks only the child's copy of the test result, so it has to travel back
        // as the exit status. A failing ASSERT leaves checks() early but still arrives here.
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(result.status, 0) << result.output;
}

// The thumbnailer's process id as the reader logged it, or 0.
int spawned_pid(const LogCapture &log) {
    static const std::regex pattern("Spawned thumbnailer, child pid: ([0-9]+)");
    for (const auto &line : log.lines()) {
        std::smatch match;
        if (std::regex_search(line.text, match, pattern))
            return std::stoi(match[1]);
    }
    return 0;
}

// Signal 0 delivers nothing and just asks whether the process exists. A child that has ended but
// was not waited for still exists, so ESRCH proves that the reader also reaped it. The 0 that
// spawned_pid gives for no match is turned away first: kill(0, 0) would address the caller's own
// process group and succeed.
bool process_gone(int pid) {
    return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

// Size is what tells the outcomes apart: the test frame is 40 by 30. A null on either side gives
// false.
bool same_size(const Glib::RefPtr<Gdk::Pixbuf> &a, const Glib::RefPtr<Gdk::Pixbuf> &b) {
    return a && b && a->get_width() == b->get_width() && a->get_height() == b->get_height();
}

Glib::RefPtr<Gdk::Pixbuf> badge() {
    return Gdk::Pixbuf::create_from_file(videotest::badge_path());
}

} // namespace

TEST(VideoReaderTest, VideoNamesByTheirGuessedType) {
    const struct {
        const char *name;
        bool video;
    } cases[] = {
        {"clip.MP4", true}, {"clip.mov", true},   {"clip.avi", true},     {"clip.mkv", true},
        {"clip.ogv", true}, {"photo.jpg", false}, {"noextension", false}, {"notes.txt", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VideoReader::is_supported_video_filename(c.name), c.video) << c.name;
        // The folder /x need not exist: the answer rests on the name alone, and clip.MP4 shows
        // that upper case does not matter.
        EXPECT_EQ(VideoReader::is_supported_video_file(Gio::File::create_for_path(std::string("/x/") + c.name)),
                  c.video)
            << c.name;
    }
    LogCapture log;
    // An empty file pointer is answered with false and a critical message, not with a crash. The
    // capture starts after the loop, so the message must come from this call.
    EXPECT_FALSE(VideoReader::is_supported_video_file({}));
    EXPECT_TRUE(log.contains("file", G_LOG_LEVEL_CRITICAL)) << log.dump();
}

// Each stand-in writes to standard output and ends as its row says.
TEST(VideoReaderTest, PreviewFramesFromTheThumbnailer) {
    const std::string frame_dir = orvtest::make_temp_dir("frames");
    const std::string png = orvtest::make_image_file(frame_dir + "/frame.png", 40, 30, "png", 0x00ff00);
    // The first two rows write the same PNG: status 0 gives the frame, status 2 the badge, so an
    // error status outweighs a usable image.
    const struct {
        const char *name;
        std::string script; // empty: no thumbnailer where the program looks
        bool frame;         // the stand-in's image, else the badge
        const char *logged;
    } cases[] = {
        {"png and status 0", "#!/bin/sh\ncat '" + png + "'\nexit 0\n", true, nullptr},
        {"png and status 2", "#!/bin/sh\ncat '" + png + "'\nexit 2\n", false, "Thumbnailer exited with error code: 2"},
        {"no output", "#!/bin/sh\nexit 0\n", false, "Error creating pixbuf: "},
        {"garbage", "#!/bin/sh\necho not an image\n", false, "Error creating pixbuf: "},
        {"no program", "", false, "Error spawning process: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = videotest::make_program_folder(c.script);
        if (c.script.empty())
            orvtest::remove_tree(folder + "/thumbnailer");
        const std::string video = orvtest::make_temp_dir("videos") + "/clip.avi";
        orvtest::write_file(video, "stand-in video");
        in_child([&] {
            AppDirs::init((folder + "/orvantello").c_str());
            LogCapture log;
            std::shared_ptr<VideoReader> reader = VideoReader::create(video);
            Glib::RefPtr<Gdk::Pixbuf> first = reader->read_preview_frame();
            ASSERT_TRUE(first);
            EXPECT_TRUE(same_size(first, c.frame ? Gdk::Pixbuf::create_from_file(png) : badge()));
            if (c.logged != nullptr) {
                EXPECT_TRUE(log.contains(c.logged)) << log.dump();
            }
            // Logged before the spawn is tried, so it is there in the row without a program too.
            EXPECT_TRUE(log.contains("Launching thumbnailer process: " + folder)) << log.dump();
            if (!c.script.empty()) {
                EXPECT_TRUE(process_gone(spawned_pid(log))) << log.dump();
            }
            // The second call keeps what the first gave, badge or frame, and starts
            // no child.
            log.clear();
            // Comparing the pointers, not the pictures, shows that the reader hands out the very
            // same object again.
            EXPECT_EQ(reader->read_preview_frame(), first);
            EXPECT_FALSE(log.contains("Launching thumbnailer")) << log.dump();
        });
    }
}

TEST(VideoReaderTest, MissingFileStartsNoChild) {
    const std::string folder = videotest::make_program_folder("#!/bin/sh\nexit 0\n");
    in_child([&] {
        AppDirs::init((folder + "/orvantello").c_str());
        LogCapture log;
        std::shared_ptr<VideoReader> reader = VideoReader::create(folder + "/missing.mp4");
        // A missing file gives null where an undecodable one gives the badge, and a second call
        // gives null again.
        EXPECT_FALSE(reader->read_preview_frame());
        EXPECT_FALSE(reader->read_preview_frame());
        EXPECT_FALSE(log.contains("Launching thumbnailer")) << log.dump();
        for (int i = 0; i < 2; ++i) {
            try {
                reader->read_clip_duration();
                ADD_FAILURE() << "no error";
            } catch (const VideoError &err) {
                EXPECT_EQ(err.code(), VideoError::FILE);
                EXPECT_EQ(err.what(), "video file '" + folder + "/missing.mp4' does not exist or is inaccessible");
            }
        }
    });
}

namespace {

// A thumbnailer that outlives the deadline, read from a worker thread and from the
// main thread at once; each is killed at the deadline and reaped.
struct Sleeper {
    const char *name;
    std::string script;
    bool frame; // what it wrote before the kill decodes
};

void expect_killed_at_the_deadline(const Sleeper &on_main, const std::vector<Sleeper> &on_workers,
                                   const std::string &png) {
    // Every reader runs its own script, from the same program folder: the script
    // chooses by the video's name.
    std::string dispatch = "#!/bin/sh\ncase \"$1\" in\n";
    // Index 0 is the reader on the main thread, the workers follow from 1; the same index names
    // the clip, its arm in the script and its frame. The pointers refer to the caller's arguments,
    // which outlive this call.
    std::vector<const Sleeper *> all{&on_main};
    for (const auto &s : on_workers)
        all.push_back(&s);
    const std::string videos = orvtest::make_temp_dir("videos");
    for (size_t i = 0; i < all.size(); ++i) {
        dispatch += "*/clip" + std::to_string(i) + ".avi)\n" + all[i]->script + ";;\n";
        orvtest::write_file(videos + "/clip" + std::to_string(i) + ".avi", "stand-in video");
    }
    dispatch += "esac\n";
    const std::string folder = videotest::make_program_folder(dispatch);
    in_child([&] {
        AppDirs::init((folder + "/orvantello").c_str());
        LogCapture log;
        // Sized before the threads start and not resized afterwards, so each thread writes its own
        // element without a lock.
        std::vector<Glib::RefPtr<Gdk::Pixbuf>> frames(all.size());
        std::vector<std::thread> workers;
        for (size_t i = 1; i < all.size(); ++i) {
            workers.emplace_back([&, i] {
                frames[i] = VideoReader::create(videos + "/clip" + std::to_string(i) + ".avi")->read_preview_frame();
            });
        }
        // The main thread reads while the workers do, which puts the readers' deadlines side by
        // side. The joins come before the frames and the log are examined.
        frames[0] = VideoReader::create(videos + "/clip0.avi")->read_preview_frame();
        for (auto &worker : workers)
            worker.join();

        EXPECT_EQ(log.count("Thumbnailer timer called"), all.size()) << log.dump();
        EXPECT_EQ(log.count("Killing thumbnailer process: "), all.size()) << log.dump();
        static const std::regex pattern("Spawned thumbnailer, child pid: ([0-9]+)");
        size_t spawned = 0;
        for (const auto &line : log.lines()) {
            std::smatch match;
            if (!std::regex_search(line.text, match, pattern))
                continue;
            ++spawned;
            const std::string pid = match[1];
            // Each child must be killed under its own process id; the totals above would also hold
            // if one were named twice.
            EXPECT_TRUE(log.contains("Killing thumbnailer process: " + pid)) << log.dump();
            EXPECT_TRUE(process_gone(std::stoi(pid))) << pid;
        }
        // Without this count the loop would pass on a log with no spawn lines at all.
        EXPECT_EQ(spawned, all.size());
        for (size_t i = 0; i < all.size(); ++i) {
            SCOPED_TRACE(all[i]->name);
            // What arrived before the kill is still decoded: a sleeper that first wrote the PNG
            // gives the 40 by 30 frame, the others the badge.
            EXPECT_TRUE(same_size(frames[i], all[i]->frame ? Gdk::Pixbuf::create_from_file(png) : badge()));
        }
    });
}

std::string deadline_png() {
    const std::string dir = orvtest::make_temp_dir("frames");
    return orvtest::make_image_file(dir + "/frame.png", 40, 30, "png", 0x00ff00);
}

} // namespace

TEST(VideoReaderTest, SleeperOnTheMainThreadIsKilledAtTheDeadline) {
    const std::string png = deadline_png();
    // exec replaces the shell with sleep, so the process id the reader kills is that of sleep
    // itself; a sleep started as the shell's child would live on after the kill. Its 60 seconds
    // lie beyond the deadline.
    expect_killed_at_the_deadline({"sleeper", "exec sleep 60", false},
                                  {{"closed-output sleeper", "exec >&-\nexec sleep 60", false},
                                   {"sleeper after a frame", "cat '" + png + "'\nexec sleep 60", true}},
                                  png);
}

TEST(VideoReaderTest, ClosedOutputSleeperOnTheMainThreadIsKilledAtTheDeadline) {
    const std::string png = deadline_png();
    // With its output closed the child gives end-of-file at once yet goes on living, so the end of
    // the output must not be taken for the end of the child. Here the main thread meets that case.
    expect_killed_at_the_deadline({"closed-output sleeper", "exec >&-\nexec sleep 60", false},
                                  {{"sleeper", "exec sleep 60", false}}, png);
}

namespace {

class VideoClipTest : public testing::Test {
protected:
    void SetUp() override {
        // Starts GStreamer in the test process itself, which is why the missing-element test below
        // skips when it runs after one of these.
        videotest::start_gstreamer(videotest::clip_plugins());
        AppDirs::init((videotest::real_program_folder() + "/orvantello").c_str());
        dir_ = orvtest::make_temp_dir("clips");
    }
    std::string dir_;
    videotest::PatientVideoReader patient_;
};

} // namespace

TEST_F(VideoClipTest, RealFramesAndLengths) {
    const struct {
        const char *name;
        std::string encode;
    } cases[] = {
        {"clip.avi", "jpegenc ! avimux"},
        {"clip.mov", "jpegenc ! qtmux"},
        {"clip.mkv", "jpegenc ! matroskamux"},
        {"clip.ogv", "theoraenc ! oggmux"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // 30 frames at 30 a second make one second; the 0.05 allowed below is one and a half
        // frames.
        const std::string path = videotest::make_clip(dir_ + "/" + c.name, c.encode, 64, 48, 30, 30);
        std::shared_ptr<VideoReader> reader = VideoReader::create(path);
        Glib::RefPtr<Gdk::Pixbuf> frame = reader->read_preview_frame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->get_width(), 64);
        EXPECT_EQ(frame->get_height(), 48);
        EXPECT_NEAR(reader->read_clip_duration(), 1.0, 0.05);
    }
}

TEST_F(VideoClipTest, OnlyTheVideoStreamIsFollowedAndTheLengthKeepsItsFraction) {
    const std::string path = videotest::make_clip_with_audio(dir_ + "/with-audio.mkv");
    std::shared_ptr<VideoReader> reader = VideoReader::create(path);
    const double duration = reader->read_clip_duration();
    EXPECT_NEAR(duration, 2.5, 0.05);
    // A length cut to whole seconds would be 2 and fail both checks.
    EXPECT_NE(duration, std::floor(duration));
    EXPECT_EQ(reader->read_clip_duration(), duration);
}

TEST_F(VideoClipTest, TextFileNamedAsVideoHasNoLength) {
    const std::string path = dir_ + "/notes.mp4";
    orvtest::write_file(path, "These are notes, not a video.\n");
    std::shared_ptr<VideoReader> reader = VideoReader::create(path);
    for (int i = 0; i < 2; ++i) {
        try {
            reader->read_clip_duration();
            ADD_FAILURE() << "no error";
        } catch (const VideoError &err) {
            // The file exists, so the error speaks of the contents, unlike the FILE error for a
            // missing path.
            EXPECT_EQ(err.code(), VideoError::CONTENTS);
            EXPECT_EQ(err.what(), "GStreamer couldn't extract clip duration");
        }
    }
    EXPECT_TRUE(same_size(reader->read_preview_frame(), badge()));
}

// A GStreamer without one of the pipeline's elements finds no length either.
TEST(VideoReaderTest, MissingPipelineElementGivesNoLength) {
    // The plug-in set is settled when GStreamer starts, and a child takes over a GStreamer that is
    // already running, so the shortened list would have no effect.
    if (gst_is_initialized())
        GTEST_SKIP() << "GStreamer was started by an earlier test of this process";
    const std::string clip =
        videotest::make_clip(orvtest::make_temp_dir("clips") + "/clip.avi", "jpegenc ! avimux", 64, 48, 10, 10);
    in_child([&] {
        std::vector<std::string> plugins = videotest::clip_plugins();
        plugins.erase(std::find(plugins.begin(), plugins.end(), "videoconvertscale"));
        videotest::start_gstreamer(plugins);
        std::shared_ptr<VideoReader> reader = VideoReader::create(clip);
        try {
            reader->read_clip_duration();
            ADD_FAILURE() << "no error";
        } catch (const VideoError &err) {
            EXPECT_EQ(err.code(), VideoError::CONTENTS);
        }
    });
}
