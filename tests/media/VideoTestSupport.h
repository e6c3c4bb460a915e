// Helpers of the video suites: clips made with gst-launch-1.0, GStreamer started
// on a private registry with only the plug-ins a case names, container files
// assembled byte by byte, and thumbnailer stand-ins where the program looks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VideoReaderDeadlines.h"
#include "VideoSupport.h"
#include "db/CatalogueTestSupport.h"

namespace videotest {

// The plug-ins that decode the clips below in this process and in the real
// thumbnailer, by their library's name ("coreelements" for libgstcoreelements.so).
std::vector<std::string> clip_plugins();

// Makes GStreamer of this process (and of the programs it starts) see only the
// named plug-ins, through a folder of links and a registry of its own, and starts
// it. Loading every installed plug-in would fill GLib's quark table past what a
// process that also holds gtkmm's types can keep in its first block; GLib leaks
// the old block on growing, which LeakSanitizer cannot tell from a real leak.
// Call once per process, before anything starts GStreamer.
void start_gstreamer(const std::vector<std::string> &plugins);
// The same without starting it, for a process that starts it itself.
void restrict_gstreamer(const std::vector<std::string> &plugins);

// A clip written by gst-launch-1.0 with every installed plug-in. The encode
// fragment goes between the caps and the file sink ("jpegenc ! avimux").
std::string make_clip(const std::string &path, const std::string &encode, int width = 64, int height = 48,
                      int frames = 30, int fps = 30);
// A Matroska clip of 64x48 frames at 10 fps, 2.5 s long, with a Vorbis track.
std::string make_clip_with_audio(const std::string &path);
// Runs gst-launch-1.0 with the description; its plug-ins are never restricted.
void gst_launch(const std::string &description);

// Rewrites the movie header of a QuickTime file that qtmux wrote (its movie atom
// after the media data) with the creation time, counted from 1904, in the
// version 1 form with 64-bit times when asked, else in the version 0 form.
void set_movie_creation_time(const std::string &path, uint64_t creation, bool version1);
// Puts an IDIT chunk with the date text at the end of the header list of an AVI
// file that avimux wrote, where cameras put theirs.
void set_avi_date_text(const std::string &path, const std::string &text);

// A program folder for AppDirs::init (call it with folder + "/orvantello"), with
// the thumbnailer stand-in script at thumbnailer/orvantello-video-thumbnailer and
// the project's icons; gives the folder.
std::string make_program_folder(const std::string &thumbnailer_script);
// A program folder whose thumbnailer is the real one of the build.
std::string real_program_folder();
// The badge as the program loads it.
std::string badge_path();

// Deadlines within which a loaded test machine still reads its real clips.
inline constexpr VideoReaderDeadlines LONG_READER_DEADLINES = {120000, 60000};

// The video reader waits LONG_READER_DEADLINES while it lives, then the
// program's own deadlines again: cases that read real clips hold one, so that
// a busy machine does not leave their clips to be read later.
class PatientVideoReader {
public:
    PatientVideoReader() { set_video_reader_deadlines(LONG_READER_DEADLINES); }
    ~PatientVideoReader() { set_video_reader_deadlines(default_video_reader_deadlines()); }
    PatientVideoReader(const PatientVideoReader &) = delete;
    PatientVideoReader &operator=(const PatientVideoReader &) = delete;
};

// A fresh catalogue and video_global, whose announcements are recorded; rows of
// files made in the test's folder.
class VideoCatalogueTest : public dbtest::CatalogueTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string &name) const { return folder_ + "/" + name; }
    // A stored row of a file of that name (made with the contents when it is
    // missing), as an import of an interpretable 64x48 clip of 2.5 s leaves it, with
    // the flags and backlinks given.
    VideoRow add_row(const std::string &name, uint64_t flags = 0,
                     const std::optional<std::string> &backlinks = std::nullopt,
                     const std::string &contents = "stand-in video");
    // A video over the stored row of the id.
    std::shared_ptr<Video> load(VideoID id);
    // The same joined to video_global (its trash can or offline bin when flagged so).
    std::shared_ptr<Video> add_video(const std::string &name, uint64_t flags = 0);

    // The words of each announcement video_global heard ("metadata:flags", ...).
    const std::vector<std::set<std::string>> &announced() const { return announced_; }
    void clear_announced() { announced_.clear(); }

private:
    std::string folder_;
    std::vector<std::set<std::string>> announced_;
};

} // namespace videotest
