// The library window with cameras: the Cameras section at its place, a camera's
// page from its entry, scanned when shown, and the camera unplugged while shown.
#include <gtest/gtest.h>

#include "LibraryTestSupport.h"
#include "camera/Camera.h"
#include "camera/CameraTable.h"
#include "camera/ImportPage.h"
#include "import/CameraTestSupport.h"

namespace {

using librarytest::LibraryTest;
using namespace cameratest;

class CameraWindowTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // Before the window makes the table: the table asks these devices, and
        // detection goes through the test's layer.
        camera::init();
        devices_ = std::make_shared<TestDevices>();
        CameraTable::set_devices(devices_);
        card_ = orvtest::make_temp_dir("card");
        g_mkdir_with_parents((card_ + "/DCIM").c_str(), 0755);
        importtest::make_dated_jpeg(card_ + "/DCIM/IMG_0001.JPG", "2021:05:01 10:00:00");
    }

    void TearDown() override {
        camera::terminate();
        LibraryTest::TearDown();
    }

    TestLayer layer_;
    std::shared_ptr<TestDevices> devices_;
    std::string card_;
};

TEST_F(CameraWindowTest, CamerasSectionAndACameraPage) {
    with_window([&](LibraryWindow &window) {
        EXPECT_EQ(root_keys(window), (std::vector<std::string>{"library", "favorites", "events", "albums", "trash"}));
        ASSERT_TRUE(window.get_camera_branch());
        EXPECT_FALSE(window.get_camera_branch()->get_show_branch());

        // A folder named on the command line counts only with a mount around it,
        // which this machine's temporary folders lack: nothing is remembered.
        window.mounted_camera_shell_notification("file://" + card_, true);
        const std::string port_uri = "gphoto2://[disk:" + card_ + "]/";
        EXPECT_EQ(LibraryWindow::get_startup_camera_uris().count(port_uri), 0u);

        // The table's first update runs 500 ms after the window made it; an update
        // asked for before does nothing, so the case waits for that start.
        ASSERT_TRUE(orvtest::pump_until([&] { return layer_.detections >= 1; }));
        layer_.detected = {{DIRECTORY_MODEL, "disk:" + card_}};
        CameraTable::get_instance().update_camera_table();
        EXPECT_EQ(root_keys(window),
                  (std::vector<std::string>{"library", "favorites", "cameras", "events", "albums", "trash"}));
        auto camera = CameraTable::get_instance().get_for_uri(port_uri);
        ASSERT_TRUE(camera);
        auto entry = window.get_camera_branch()->get_entry_for_camera(camera);
        ASSERT_TRUE(entry);
        EXPECT_EQ(dynamic_cast<ImportPage *>(window.get_current_page()), nullptr);

        // Its entry's page scans the camera when shown.
        auto *page = dynamic_cast<ImportPage *>(entry->get_page());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->get_uri(), port_uri);
        EXPECT_EQ(page->get_page_name(), DIRECTORY_MODEL);
        window.switch_to_page(page);
        EXPECT_EQ(window.get_current_page(), page);
        EXPECT_TRUE(page->is_refreshed());
        EXPECT_EQ(page->get_view()->get_count(), 1);

        // Unplugged while shown: the section goes and the window leaves the page.
        layer_.detected.clear();
        CameraTable::get_instance().update_camera_table();
        EXPECT_EQ(root_keys(window), (std::vector<std::string>{"library", "favorites", "events", "albums", "trash"}));
        orvtest::pump_pending();
        EXPECT_NE(window.get_current_page(), page);
    });
}

} // namespace
