// The resources are found from the build folder and from an installed prefix, and
// both the built and the installed program start a library with them.
#include "support/TestPaths.h"
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <string>

#include "AppDirs.h"
#include "Resources.h"
#include "startup/ProgramSupport.h"
#include "support/TestSupport.h"

namespace {

// The build installed into a fresh temporary prefix; returns the prefix.
std::string install_into_temp_prefix() {
    const std::string prefix = orvtest::make_temp_dir("prefix");
    orvtest::ChildResult installed =
        orvtest::run_command("cmake --install " ORVANTELLO_BUILD_DIR " --prefix " + prefix + " 2>&1");
    EXPECT_EQ(installed.status, 0) << installed.output;
    return installed.status == 0 ? prefix : "";
}

} // namespace

TEST(Install, ResourcesFromTheBuildFolder) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
    AppDirs::init(ORVANTELLO_BUILD_DIR "/orvantello");
    EXPECT_EQ(AppDirs::get_resources_dir()->get_path(), ORVANTELLO_BUILD_DIR);
    Resources::init();
    EXPECT_TRUE(Resources::get_ui("fullscreen.ui")->query_exists());
    EXPECT_TRUE(Resources::get_icon("orvantello-street.jpg", 0));
}

TEST(Install, AnInstalledPrefixHoldsProgramCoreAndResources) {
    // The program's icons are registered once per process, here from a prefix that goes with the case.
    ORVTEST_RUN_ALONE();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
    const std::string prefix = install_into_temp_prefix();
    ASSERT_NE(prefix, "");
    EXPECT_TRUE(g_file_test((prefix + "/lib/orvantello/liborvantello-core.so").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_TRUE(g_file_test((prefix + "/bin/orvantello-video-thumbnailer").c_str(), G_FILE_TEST_IS_EXECUTABLE));
    EXPECT_TRUE(g_file_test((prefix + "/share/orvantello/ui/fullscreen.ui").c_str(), G_FILE_TEST_EXISTS));
    // The installed thumbnailer finds nothing of the build folder: its run path is relative.
    orvtest::ChildResult runpath =
        orvtest::run_command("readelf -d " + prefix + "/bin/orvantello-video-thumbnailer | grep -i runpath");
    EXPECT_NE(runpath.output.find("$ORIGIN/../lib/orvantello"), std::string::npos) << runpath.output;

    // A program in the prefix's bin/ takes its resources from share/orvantello.
    AppDirs::init((prefix + "/bin/orvantello").c_str());
    EXPECT_EQ(AppDirs::get_resources_dir()->get_path(), prefix + "/share/orvantello");
    Resources::init();
    EXPECT_TRUE(Resources::get_noninterpretable_badge_pixbuf());
}

// The built program and the installed one each open a library and reach the main
// loop: the import of the empty folder ends the program from within it, so exit
// status 0 after the start-up log's last line shows the window was built from the
// resources.
TEST(Install, TheBuiltAndTheInstalledProgramReachTheirMainLoop) {
    const std::string prefix = install_into_temp_prefix();
    ASSERT_NE(prefix, "");
    for (const std::string &executable : {programtest::program_path(), prefix + "/bin/orvantello"}) {
        SCOPED_TRACE(executable);
        orvtest::remove_tree(orvtest::TempHome::current()->path() + "/.orvantello");
        const std::string import_dir = orvtest::make_temp_dir("import");
        programtest::Program program({"--import", import_dir}, {}, false, executable);
        EXPECT_EQ(program.wait(), 0) << program.all();
        const std::string output = program.all();
        EXPECT_NE(output.find("Command-line import finished: 0 imported, 0 failed"), std::string::npos) << output;
        EXPECT_NE(output.find("seconds to Gtk.main()"), std::string::npos) << output;
    }
}
