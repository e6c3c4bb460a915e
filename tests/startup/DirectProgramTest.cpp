// Direct mode as the user starts it: `orvantello FILE` as a child process under
// the virtual display. A file that cannot be shown gives its message and status
// 1; an image opens in its window, which Escape or the window manager closes;
// an edit made with the keys is asked about and saved. Exit statuses are
// checked exactly (86 is a sanitizer finding).
#include <gtest/gtest.h>
#include <sys/stat.h>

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
    answer_dialog(program, [&] { return !program.running(); }, std::chrono::seconds(120));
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
