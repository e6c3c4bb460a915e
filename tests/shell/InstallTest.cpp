// The resources are found from the build folder and from an installed prefix.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <string>

#include "AppDirs.h"
#include "Resources.h"
#include "support/TestSupport.h"

TEST(Install, ResourcesFromTheBuildFolder) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
    AppDirs::init(ORVANTELLO_BUILD_DIR "/orvantello");
    EXPECT_EQ(AppDirs::get_resources_dir()->get_path(), ORVANTELLO_BUILD_DIR);
    Resources::init();
    EXPECT_TRUE(Resources::get_ui("fullscreen.ui")->query_exists());
    EXPECT_TRUE(Resources::get_icon("orvantello-street.jpg", 0));
}

TEST(Install, AnInstalledPrefixHoldsProgramCoreAndResources) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
    const std::string prefix = orvtest::make_temp_dir("prefix");
    orvtest::ChildResult installed =
        orvtest::run_command("cmake --install " ORVANTELLO_BUILD_DIR " --prefix " + prefix + " 2>&1");
    ASSERT_EQ(installed.status, 0) << installed.output;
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
