// A new user's first run, on a display of the test's own with openbox managing
// the windows: `orvantello --import DIR` over generated JPEGs with Exif dates and
// an undated AVI clip imports them in place with both thumbnail files and exits
// with 0; a second start without arguments opens the window over them and, closed
// with Alt+F4 through the window manager, ends with 0, leaving the files byte for
// byte as they were and a ".bak" with the same rows. Both starts (and the video
// thumbnailer they run) see only the GStreamer plug-ins the clip needs.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "BackupTestSupport.h"
#include "ProgramSupport.h"
#include "import/ImportTestSupport.h"
#include "media/VideoTestSupport.h"
#include "support/TestSupport.h"

using namespace programtest;
using backuptest::exists;
using backuptest::query_on;

namespace {

// openbox on the test's own display until the case ends.
class WindowManager {
public:
    // Under a heavy load the window manager can take long to claim the screen, or
    // end before it does: wait up to 60 s, starting it again whenever it is gone.
    WindowManager() : log_(orvtest::make_temp_dir("openbox") + "/openbox.log") {
        start();
        for (int i = 0; i < 600 && !running(); i++) {
            if (!alive())
                start();
            g_usleep(100000);
        }
    }
    ~WindowManager() { orvtest::run_command("kill " + std::to_string(pid_)); }
    static bool running() {
        return orvtest::run_command("xprop -root _NET_SUPPORTING_WM_CHECK").output.find("window id") !=
               std::string::npos;
    }
    // What the window manager's runs wrote, for a failure's message.
    std::string log() const { return orvtest::read_file(log_); }

private:
    void start() {
        pid_ = std::stoi(orvtest::run_command("openbox --sm-disable >>'" + log_ + "' 2>&1 & echo $!").output);
    }
    // A window manager that ended may linger as a zombie until it is reaped.
    bool alive() const {
        const std::string stat = orvtest::read_file("/proc/" + std::to_string(pid_) + "/stat");
        const size_t end = stat.rfind(')');
        return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
    }

    std::string log_;
    int pid_ = 0;
};

// The GStreamer set-up of both starts: only the clip's plug-ins, on a registry of
// their own (the program's environment otherwise empties the plug-in paths).
std::vector<std::string> gstreamer_env() {
    videotest::restrict_gstreamer(videotest::clip_plugins());
    std::vector<std::string> env;
    for (const char *name : {"GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_PATH_1_0", "GST_REGISTRY_1_0"})
        env.push_back(std::string(name) + "=" + g_getenv(name));
    return env;
}

// Asks the window manager to activate the window until it is the active one
// (up to 60 s: a loaded machine can be slow to manage a new window).
bool activate(Window window) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        orvtest::run_command("xdotool windowactivate " + std::to_string(window));
        for (int i = 0; i < 20; i++) {
            if (orvtest::run_command("xdotool getactivewindow").output == std::to_string(window) + "\n")
                return true;
            g_usleep(100000);
        }
    }
    return false;
}

TEST(ImportRunTest, TheImportOptionImportsInPlaceAndTheNextStartShowsTheLibrary) {
    ASSERT_NO_FATAL_FAILURE(orvtest::start_private_display());
    WindowManager openbox;
    ASSERT_TRUE(WindowManager::running()) << openbox.log();
    const std::vector<std::string> env = gstreamer_env();
    const std::string dir = orvtest::make_temp_dir("pictures");
    const struct {
        const char *name;
        const char *date;
        guint32 rgb;
    } files[] = {{"red.jpg", "2021:05:01 10:00:00", 0xff0000},
                 {"green.jpg", "2021:05:03 10:00:00", 0x00ff00},
                 {"blue.jpg", "2021:05:02 10:00:00", 0x0000ff}};
    std::map<std::string, std::string> digests;
    for (const auto &file : files) {
        const std::string path = importtest::make_dated_jpeg(dir + "/" + file.name, file.date, 400, 300, file.rgb);
        digests[path] = orvtest::md5_of(orvtest::read_file(path));
    }
    const std::string clip = videotest::make_clip(dir + "/clip.avi", "jpegenc ! avimux", 64, 48, 25, 10);
    digests[clip] = orvtest::md5_of(orvtest::read_file(clip));

    Program import({"--import", dir}, env);
    ASSERT_EQ(import.wait(), 0) << import.all();
    EXPECT_NE(import.all().find("Command-line import finished: 4 imported, 0 failed"), std::string::npos)
        << import.all();
    const std::string db = data_dir() + "/data/photo.db";
    EXPECT_EQ(query_on(db, "SELECT COUNT(*) FROM PhotoTable"), "3");
    EXPECT_EQ(query_on(db, "SELECT COUNT(*) FROM PhotoTable WHERE filename LIKE '" + dir + "/%'"), "3");
    EXPECT_EQ(query_on(db, "SELECT filename FROM VideoTable"), clip);
    for (const char *scale : {"thumbs360", "thumbs128"})
        EXPECT_EQ(orvtest::names_in(data_dir() + "/thumbs/" + scale).size(), 4u) << scale;

    Program browse({}, env);
    ASSERT_TRUE(browse.wait_for_output("seconds to Gtk.main()")) << browse.all();
    ASSERT_TRUE(wait_for_windows("Orvantello", 1, browse)) << browse.all();
    // Alt+F4 as a user presses it: openbox takes it and closes the active window.
    // The key is pressed only once the window is the active one: xdotool's own
    // wait for that gives up after a while and sends the key anyway, which on a
    // loaded machine can reach no window at all.
    // On a heavily loaded machine the key has been seen to reach no window even
    // so: where the program ran on without ever being asked to close, the user's
    // press is made again. A close that was asked for must end the program.
    const Window window = windows_titled("Orvantello", browse.pid()).front();
    const std::string asked = "The main window was asked to close";
    for (int press = 0; press < 3 && browse.running() && browse.all().find(asked) == std::string::npos; press++) {
        ASSERT_TRUE(activate(window)) << openbox.log() << browse.all();
        const orvtest::ChildResult pressed = orvtest::run_command("xdotool key --clearmodifiers alt+F4");
        EXPECT_EQ(pressed.status, 0) << pressed.output;
        browse.wait_for_output(asked, std::chrono::seconds(30));
    }
    EXPECT_NE(browse.all().find(asked), std::string::npos) << browse.all() << openbox.log();
    EXPECT_EQ(browse.wait(), 0) << browse.all() << openbox.log();
    EXPECT_EQ(query_on(db, "SELECT COUNT(*) FROM PhotoTable"), "3");
    EXPECT_EQ(query_on(db + ".bak", "SELECT COUNT(*) FROM PhotoTable"), "3");
    EXPECT_EQ(query_on(db + ".bak", "SELECT COUNT(*) FROM VideoTable"), "1");
    for (const auto &[path, digest] : digests)
        EXPECT_EQ(orvtest::md5_of(orvtest::read_file(path)), digest) << path;
}

// The metadata engine keeps every XMP namespace it meets in a photo for the whole
// process; an import of a photo with a namespace of its own ends with the program,
// with nothing left behind (a leak would end it with the sanitizers' status).
TEST(ImportRunTest, APhotoWithAnXmpNamespaceOfItsOwnLeavesNothingAtTheEnd) {
    const std::string dir = orvtest::make_temp_dir("pictures");
    const std::string path = orvtest::make_image_file(dir + "/own.jpg", 64, 48, "jpeg");
    const std::string jpeg = orvtest::read_file(path);
    const std::string packet =
        "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:ourown=\"http://example.com/ourown/1.0/\" ourown:Thing=\"value\"/>"
        "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    const std::string payload = std::string("http://ns.adobe.com/xap/1.0/", 29) + packet;
    const size_t length = payload.size() + 2;
    const std::string segment =
        std::string("\xff\xe1") + static_cast<char>(length >> 8) + static_cast<char>(length & 0xff) + payload;
    orvtest::write_file(path, jpeg.substr(0, 2) + segment + jpeg.substr(2));

    Program import({"--import", dir, "--no-startup-progress"});
    ASSERT_EQ(import.wait(), 0) << import.all();
    EXPECT_NE(import.all().find("Command-line import finished: 1 imported"), std::string::npos) << import.all();
}

} // namespace
