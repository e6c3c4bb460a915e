// The Cameras branch over the camera table, with detected cameras fed by the case.
#include <giomm/themedicon.h>
#include <gtest/gtest.h>

#include "camera/Camera.h"
#include "camera/CameraTable.h"
#include "import/CameraTestSupport.h"
#include "support/TestSupport.h"

namespace {

using namespace cameratest;

class CameraBranchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The camera table is made once per process, over the devices given first.
        if (orvtest::run_alone()) {
            // A skip after a failure there would still run the body here.
            ASSERT_FALSE(HasFailure()) << "failed in a process of its own";
            GTEST_SKIP() << "ran in a process of its own";
        }
        camera::init();
        devices_ = std::make_shared<TestDevices>();
        CameraTable::set_devices(devices_);
        CameraTable::get_instance();
        ASSERT_TRUE(orvtest::pump_until([&] { return layer_.detections >= 1; }));
    }
    void TearDown() override { camera::terminate(); }

    std::vector<std::string> names(const SidebarBranch &branch) const {
        std::vector<std::string> result;
        if (auto children = branch.get_children(branch.get_root()))
            for (const auto &entry : *children)
                result.push_back(entry->get_sidebar_name() + " " +
                                 std::dynamic_pointer_cast<CameraSidebarEntry>(entry)->get_uri());
        return result;
    }

    TestLayer layer_;
    std::shared_ptr<TestDevices> devices_;
};

TEST_F(CameraBranchTest, FollowsTheTable) {
    std::string a = orvtest::make_temp_dir("a"), b = orvtest::make_temp_dir("b");
    auto &table = CameraTable::get_instance();
    // A camera found before the branch was made.
    layer_.detected = {{DIRECTORY_MODEL, "disk:" + b}};
    table.update_camera_table();
    auto branch = CameraBranch::create();
    EXPECT_TRUE(branch->get_show_branch());
    EXPECT_TRUE(branch->is_auto_open_on_new_child());
    ASSERT_EQ(branch->get_child_count(branch->get_root()), 1);

    // Equal names are ordered by their URIs.
    layer_.detected = {{DIRECTORY_MODEL, "disk:" + b}, {DIRECTORY_MODEL, "disk:" + a}};
    table.update_camera_table();
    EXPECT_EQ(names(*branch),
              (std::vector<std::string>{std::string(DIRECTORY_MODEL) + " gphoto2://[disk:" + a + "]/",
                                        std::string(DIRECTORY_MODEL) + " gphoto2://[disk:" + b + "]/"}));
    auto camera_a = table.get_for_uri("gphoto2://[disk:" + a + "]/");
    auto entry = branch->get_entry_for_camera(camera_a);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->get_uri(), camera_a->uri);
    // Without a volume icon the entry shows the branch's shared icon.
    EXPECT_EQ(entry->get_sidebar_icon(), camera::get_cameras_icon());
    EXPECT_TRUE(camera::get_cameras_icon()->equal(Gio::ThemedIcon::create("camera-photo")));
    EXPECT_EQ(branch->get_root()->get_sidebar_name(), "Cameras");
    EXPECT_EQ(branch->get_root()->get_sidebar_tooltip(), std::nullopt);

    // Unplugged cameras leave; the branch hides without any.
    layer_.detected.clear();
    table.update_camera_table();
    EXPECT_EQ(branch->get_child_count(branch->get_root()), 0);
    EXPECT_FALSE(branch->get_show_branch());
    EXPECT_EQ(branch->get_entry_for_camera(camera_a), nullptr);
}

TEST_F(CameraBranchTest, HiddenWithoutCamerasAndShownByTheFirst) {
    auto branch = CameraBranch::create();
    EXPECT_FALSE(branch->get_show_branch());
    layer_.detected = {{DIRECTORY_MODEL, "disk:" + orvtest::make_temp_dir("a")}};
    CameraTable::get_instance().update_camera_table();
    EXPECT_TRUE(branch->get_show_branch());
    EXPECT_EQ(branch->get_child_count(branch->get_root()), 1);
}

} // namespace
