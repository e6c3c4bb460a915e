// Direct mode as the user starts it: `orvantello FILE` as a child process under
// the virtual display. A file that cannot be shown gives its message and status
// 1; an image opens in its window, which Escape or the window manager closes;
// an edit made with the keys is asked about and saved, and a save that cannot
// be written keeps the window. Exit statuses are checked exactly (86 is a
// sanitizer finding).
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "ProgramSupport.h"

using namespace programtest;

namespace {

std::string pictures() {
    const std::string dir = orvtest::TempHome::current()->path() + "/pics";
    g_mkdir_with_parents(dir.c_str(), 0700);
    return dir;
}

// Answers the error dialog (Return) until the program has ended; its status.
int answer_until_end(Program &program) {
    answer_dialog(
        program, [&] { return !program.running(); }, std::chrono::seconds(120));
    return program.wait();
}

void key(Window window, const std::string &keys) {
    orvtest::run_command("xdotool key --window " + std::to_string(window) + " " + keys);
}

} // namespace

TEST(DirectProgramTest, AFileThatCannotBeShownEndsWithItsMessage) {
    const std::string dir = pictures();
    orvtest::write_file(dir + "/letter.txt", "text");
    struct Case {
        std::string arg;
        std::string message;
    } cases[] = {
        {dir + "/missing.jpg", dir + "/missing.jpg does not exist."},
        {dir, dir + " is not a file."},
        {dir + "/letter.txt", "Orvantello does not support the file format of\n" + dir + "/letter.txt."},
        {dir + "/a&b.jpg", dir + "/a&b.jpg does not exist."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arg);
        Program program({c.arg}, {}, true);
        EXPECT_EQ(answer_until_end(program), 1) << program.all();
        const std::string output = program.all();
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_NE(output.find("Orvantello Photo Viewer 0.1.0"), std::string::npos) << output;
    }
}

TEST(DirectProgramTest, AnImageOpensInItsWindowAndEscapeEnds) {
    const std::string dir = pictures();
    const std::string file = orvtest::make_image_file(dir + "/photo.jpg", 64, 48, "jpeg");
    const std::string second = orvtest::make_image_file(dir + "/other.jpg", 64, 48, "jpeg");
    // A second name is not opened.
    Program program({file, second});
    EXPECT_EQ(direct_title(file), "photo.jpg (~/pics) - Orvantello");
    EXPECT_EQ(escape_direct_window(program, file), 0) << program.all();
    EXPECT_EQ(program.all().find("Photo Manager"), std::string::npos);
    // The window's size is kept.
    const std::string settings =
        orvtest::read_file(orvtest::TempHome::current()->config_dir() + "/orvantello/settings.ini");
    EXPECT_NE(settings.find("direct_width="), std::string::npos) << settings;
}

TEST(DirectProgramTest, AnEditIsAskedAboutAndSavedBeforeTheEnd) {
    const std::string dir = pictures();
    const std::string file = orvtest::make_image_file(dir + "/photo.jpg", 64, 48, "jpeg");
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    Program program({file}, {}, true);
    ASSERT_TRUE(wait_for_windows(direct_title(file), 1, program)) << program.all();
    const std::string original = orvtest::read_file(file);
    // Rotated with the key, then closed by the window manager: the question
    // comes up, answered with the mnemonic of "_Save".
    for (Window window : windows_titled(direct_title(file), program.pid()))
        key(window, "bracketright");
    ASSERT_TRUE(wait_for_windows("*" + direct_title(file), 1, program)) << program.all();
    for (Window window : windows_titled("*" + direct_title(file), program.pid()))
        close_window(window);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (program.running() && std::chrono::steady_clock::now() < deadline) {
        for (Window window : windows_titled("Orvantello", program.pid()))
            key(window, "alt+s");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(program.wait(), 0) << program.all();
    EXPECT_NE(orvtest::read_file(file), original);
    EXPECT_EQ(orvtest::run_command("identify -format '%m' '" + file + "'").output, "JPEG");
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(orvtest::names_in(dir), (std::set<std::string>{"photo.jpg"}));
}

namespace {

// Sends the keys to the process's visible windows of that title until done()
// holds (a key sent before a window took its focus is lost).
bool keys_until(Program &program, const std::string &title, const std::string &keys, const std::function<bool()> &done,
                std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline && program.running()) {
        for (Window window : windows_titled(title, program.pid()))
            key(window, keys);
        for (int i = 0; i < 25; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return done();
}

// Runs the program on file through launcher (a command and its arguments before
// the program's own), rotates the photo with a key, and answers the question on
// Escape with "_Save", which fails: the error is shown and the window stays with
// its edit; "Close _without Saving" then ends the program with 0.
void save_fails_and_the_window_stays(const std::vector<std::string> &launcher, const std::vector<std::string> &env,
                                     const std::string &file) {
    std::vector<std::string> args(launcher.begin() + 1, launcher.end());
    args.push_back(program_path());
    args.push_back(file);
    Program program(args, env, false, launcher.front());
    const std::string title = direct_title(file);
    ASSERT_TRUE(wait_for_windows(title, 1, program)) << program.all();
    ASSERT_TRUE(keys_until(program, title, "bracketright",
                           [&] { return !windows_titled("*" + title, program.pid()).empty(); }));
    ASSERT_TRUE(keys_until(program, "*" + title, "Escape",
                           [&] { return !windows_titled("Orvantello", program.pid()).empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (Window window : windows_titled("Orvantello", program.pid()))
        key(window, "alt+s");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    answer_dialog(program, [&] { return windows_titled("Orvantello", program.pid()).empty(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(program.running()) << program.all();
    EXPECT_EQ(windows_titled("*" + title, program.pid()).size(), 1u);

    ASSERT_TRUE(keys_until(program, "*" + title, "Escape",
                           [&] { return !windows_titled("Orvantello", program.pid()).empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    keys_until(program, "Orvantello", "alt+w", [&] { return !program.running(); });
    EXPECT_EQ(program.wait(), 0) << program.all();
}

} // namespace

// The program as user nobody over a folder it cannot write: the save fails at
// once.
TEST(DirectProgramTest, ASaveThatCannotBeWrittenKeepsTheWindowAndTheFile) {
    const char *xauthority = g_getenv("XAUTHORITY");
    gchar *made = g_dir_make_tmp("orvantello-nobody-XXXXXX", nullptr);
    ASSERT_NE(made, nullptr);
    const std::string root = made;
    g_free(made);
    const std::string home = root + "/home", dir = root + "/pics";
    g_mkdir(home.c_str(), 0777);
    g_mkdir(dir.c_str(), 0755);
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(chmod(home.c_str(), 0777), 0);
    const std::string file = orvtest::make_image_file(dir + "/photo.jpg", 64, 48, "jpeg");
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    const std::string original = orvtest::read_file(file);
    std::vector<std::string> env = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                    "XDG_DATA_HOME=" + home + "/.local/share", "XDG_CACHE_HOME=" + home + "/.cache",
                                    // The tracer of the leak check cannot attach to a process of another user.
                                    "ASAN_OPTIONS=exitcode=86:detect_leaks=0"};
    if (xauthority != nullptr) {
        // xvfb-run's own authority file is root's alone.
        orvtest::write_file(root + "/xauthority", orvtest::read_file(xauthority));
        ASSERT_EQ(chmod((root + "/xauthority").c_str(), 0644), 0);
        env.push_back("XAUTHORITY=" + root + "/xauthority");
    }
    save_fails_and_the_window_stays({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}, env,
                                    file);
    EXPECT_EQ(orvtest::read_file(file), original);
    EXPECT_EQ(orvtest::names_in(dir), (std::set<std::string>{"photo.jpg"}));
    orvtest::remove_tree(root);
}

// The program under a file-size limit (SIGXFSZ ignored): the save fails part-way,
// and the file it was to replace stays byte for byte, alone in its folder.
TEST(DirectProgramTest, ASaveThatFailsPartWayLeavesTheOriginal) {
    const std::string dir = pictures();
    const std::string file = dir + "/photo.jpg";
    ASSERT_EQ(orvtest::run_command("convert -size 600x400 plasma:fractal -quality 95 '" + file + "'").status, 0);
    const std::string original = orvtest::read_file(file);
    ASSERT_GT(original.size(), 20000u);
    // Blocks of 1024 bytes: the program's own small files (settings) still fit.
    save_fails_and_the_window_stays({"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\""}, {}, file);
    EXPECT_EQ(orvtest::read_file(file), original);
    EXPECT_EQ(orvtest::names_in(dir), (std::set<std::string>{"photo.jpg"}));
}
