#include "VideoTestSupport.h"
#include "support/TestPaths.h"

#include <glib/gstdio.h>
#include <gst/gst.h>
#include <unistd.h>

#include <cerrno>

#include "core/Alteration.h"
#include "media/PhotoTestSupport.h"
#include "support/TestSupport.h"

namespace videotest {

namespace {

std::string quoted(const std::string &text) {
    gchar *q = g_shell_quote(text.c_str());
    std::string result(q);
    g_free(q);
    return result;
}

// The folder of the installed plug-ins.
std::string system_plugin_dir() {
    return ORVANTELLO_GST_PLUGINS_DIR;
}

} // namespace

std::vector<std::string> clip_plugins() {
    return {"coreelements", "typefindfunctions",
            "playback",     "videoconvertscale",
            "app",          "pbtypes",
            "avi",          "isomp4",
            "matroska",     "ogg",
            "jpeg",         "theora",
            "vorbis"};
}

void restrict_gstreamer(const std::vector<std::string> &plugins) {
    // One folder per set of plug-ins in the build tree, shared by the test
    // processes and outliving each test's home (the programs a test starts may
    // still read it), with the registry GStreamer keeps for that set.
    std::string names;
    for (const auto &name : plugins)
        names += name + "\n";
    gchar *digest = g_compute_checksum_for_string(G_CHECKSUM_MD5, names.c_str(), -1);
    const std::string dir = std::string(ORVANTELLO_BUILD_DIR "/tests/gst-plugin-sets/") + std::string(digest, 12);
    g_free(digest);
    const std::string plugin_dir = dir + "/plugins";
    g_mkdir_with_parents(plugin_dir.c_str(), 0755);
    for (const auto &name : plugins) {
        const std::string target = system_plugin_dir() + "/libgst" + name + ".so";
        EXPECT_TRUE(g_file_test(target.c_str(), G_FILE_TEST_EXISTS)) << target;
        const std::string link = plugin_dir + "/libgst" + name + ".so";
        if (symlink(target.c_str(), link.c_str()) != 0) {
            EXPECT_EQ(errno, EEXIST) << link;
        }
    }
    g_setenv("GST_PLUGIN_SYSTEM_PATH_1_0", plugin_dir.c_str(), TRUE);
    g_setenv("GST_PLUGIN_PATH_1_0", "", TRUE);
    g_setenv("GST_REGISTRY_1_0", (dir + "/registry.bin").c_str(), TRUE);
}

void start_gstreamer(const std::vector<std::string> &plugins) {
    // A program that runs several tests starts it once, with the first case's set.
    if (gst_is_initialized())
        return;
    restrict_gstreamer(plugins);
    gst_init(nullptr, nullptr);
}

void gst_launch(const std::string &description) {
    // The clips are made with every installed plug-in, whatever this process uses.
    const std::string command = "env -u GST_PLUGIN_SYSTEM_PATH_1_0 -u GST_PLUGIN_PATH_1_0 -u GST_REGISTRY_1_0 "
                                "gst-launch-1.0 -q " +
                                description;
    const orvtest::ChildResult result = orvtest::run_command(command);
    ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
}

std::string make_clip(const std::string &path, const std::string &encode, int width, int height, int frames, int fps) {
    gst_launch("videotestsrc pattern=smpte75 num-buffers=" + std::to_string(frames) +
               " ! video/x-raw,width=" + std::to_string(width) + ",height=" + std::to_string(height) +
               ",framerate=" + std::to_string(fps) + "/1 ! " + encode + " ! filesink location=" + quoted(path));
    return path;
}

std::string make_clip_with_audio(const std::string &path) {
    gst_launch("matroskamux name=mux ! filesink location=" + quoted(path) +
               " videotestsrc num-buffers=25 ! video/x-raw,width=64,height=48,framerate=10/1 ! jpegenc ! mux."
               " audiotestsrc num-buffers=25 samplesperbuffer=4410 ! audio/x-raw,rate=44100,channels=1 !"
               " audioconvert ! vorbisenc ! mux.");
    return path;
}

std::string make_program_folder(const std::string &thumbnailer_script) {
    const std::string folder = orvtest::make_temp_dir("program");
    g_mkdir_with_parents((folder + "/thumbnailer").c_str(), 0755);
    const std::string script = folder + "/thumbnailer/orvantello-video-thumbnailer";
    orvtest::write_file(script, thumbnailer_script);
    g_chmod(script.c_str(), 0755);
    EXPECT_EQ(symlink(ORVANTELLO_BUILD_DIR "/icons", (folder + "/icons").c_str()), 0);
    return folder;
}

std::string real_program_folder() {
    return ORVANTELLO_BUILD_DIR;
}

std::string badge_path() {
    return ORVANTELLO_BUILD_DIR "/icons/noninterpretable-video.png";
}

void VideoCatalogueTest::SetUp() {
    dbtest::CatalogueTest::SetUp();
    folder_ = orvtest::make_temp_dir("videos");
    video_global = VideoSourceCollection::create();
    video_global->signal_items_altered().connect([this](const AlterationMap &items) {
        for (const auto &[object, alteration] : items)
            announced_.push_back(phototest::words_of(*alteration));
    });
}

void VideoCatalogueTest::TearDown() {
    video_global.reset();
    dbtest::CatalogueTest::TearDown();
}

VideoRow VideoCatalogueTest::add_row(const std::string &name, uint64_t flags,
                                     const std::optional<std::string> &backlinks, const std::string &contents) {
    const std::string file = path(name);
    if (!g_file_test(file.c_str(), G_FILE_TEST_EXISTS))
        orvtest::write_file(file, contents);
    VideoRow row;
    row.filepath = file;
    row.filesize = static_cast<int64_t>(contents.size());
    row.timestamp = 1300000000;
    row.width = 64;
    row.height = 48;
    row.clip_duration = 2.5;
    row.is_interpretable = true;
    row.exposure_time = 1299938730;
    row.import_id = ImportID(1700000000);
    row.md5 = orvtest::md5_of(contents + name);
    row.title = std::string();
    VideoTable *table = VideoTable::get_instance();
    EXPECT_TRUE(table->add(row).is_valid()) << file;
    if (flags != 0)
        table->set_flags(row.video_id, flags);
    if (backlinks)
        table->update_backlinks(row.video_id, backlinks->c_str());
    return *table->get_row(row.video_id);
}

std::shared_ptr<Video> VideoCatalogueTest::load(VideoID id) {
    std::optional<VideoRow> row = VideoTable::get_instance()->get_row(id);
    EXPECT_TRUE(row.has_value());
    return row ? Video::create(*row) : nullptr;
}

std::shared_ptr<Video> VideoCatalogueTest::add_video(const std::string &name, uint64_t flags) {
    std::shared_ptr<Video> video = load(add_row(name, flags).video_id);
    if (video->is_trashed())
        video_global->add_many_to_trash({video});
    else if (video->is_offline())
        video_global->add_many_to_offline({video});
    else
        video_global->add(video);
    return video;
}

} // namespace videotest
