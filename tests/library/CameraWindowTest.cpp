// The library window with cameras: the Cameras section at its place, a camera's
// page from its entry, scanned when shown, the camera unplugged while shown, the
// search bar over a camera page, and the page's menus.
#include <gtest/gtest.h>
#include <gtkmm/toggletoolbutton.h>

#include "Config.h"
#include "LibraryTestSupport.h"
#include "SearchFilterActions.h"
#include "SearchFilterToolbar.h"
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
        if (IsSkipped())
            return;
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

    // Detects the directory camera over the card and returns its page, not shown.
    ImportPage *detected_camera_page(LibraryWindow &window) {
        // The table's first update runs 500 ms after the window made it; an update
        // asked for before does nothing, so the case waits for that start.
        if (!orvtest::pump_until([&] { return layer_.detections >= 1; }))
            return nullptr;
        layer_.detected = {{DIRECTORY_MODEL, "disk:" + card_}};
        CameraTable::get_instance().update_camera_table();
        auto camera = CameraTable::get_instance().get_for_uri("gphoto2://[disk:" + card_ + "]/");
        if (!camera)
            return nullptr;
        auto entry = window.get_camera_branch()->get_entry_for_camera(camera);
        return entry ? dynamic_cast<ImportPage *>(entry->get_page()) : nullptr;
    }

    // The detected camera's page, shown.
    ImportPage *shown_camera_page(LibraryWindow &window) {
        ImportPage *page = detected_camera_page(window);
        if (page != nullptr)
            window.switch_to_page(page);
        return page != nullptr && window.get_current_page() == page ? page : nullptr;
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

// A camera the desktop has mounted, named on the command line: once the table
// finds it, it is unmounted and its page shown and scanned; a later update that
// still finds it does not open the page again.
TEST_F(CameraWindowTest, ACameraNamedAtStartUpOpensItsPageOnceFound) {
    TestMount *mount = nullptr;
    devices_->mount = make_test_mount(UnmountOutcome::SUCCEED_AND_SIGNAL, &mount);
    with_window([&](LibraryWindow &window) {
        window.mounted_camera_shell_notification("file://" + card_, true);
        const std::string port_uri = "gphoto2://[disk:" + card_ + "]/";
        EXPECT_EQ(LibraryWindow::get_startup_camera_uris().count(port_uri), 1u);
        Page *library_page = window.get_current_page();
        ASSERT_TRUE(orvtest::pump_until([&] { return layer_.detections >= 1; }));
        EXPECT_EQ(window.get_current_page(), library_page);
        EXPECT_EQ(mount->unmounts, 0);

        layer_.detected = {{DIRECTORY_MODEL, "disk:" + card_}};
        CameraTable::get_instance().update_camera_table();
        auto *page = dynamic_cast<ImportPage *>(window.get_current_page());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->get_uri(), port_uri);
        EXPECT_EQ(mount->unmounts, 1);
        ASSERT_TRUE(orvtest::pump_until([&] { return page->is_refreshed(); }));
        EXPECT_EQ(page->get_view()->get_count(), 1);

        window.switch_to_library_page();
        ASSERT_EQ(window.get_current_page(), library_page);
        CameraTable::get_instance().update_camera_table();
        orvtest::pump_pending();
        EXPECT_EQ(window.get_current_page(), library_page);
        EXPECT_EQ(mount->unmounts, 1);
    });
}

TEST_F(CameraWindowTest, TheSearchBarOverACameraPage) {
    with_window([&](LibraryWindow &window) {
        ImportPage *page = shown_camera_page(window);
        ASSERT_NE(page, nullptr);
        SearchFilterToolbar &bar = window.get_search_toolbar();
        EXPECT_TRUE(bar.get_visible());
        EXPECT_EQ(bar.get_view_filter(), page->get_search_view_filter());

        // The toggles' icons follow the camera's files: one JPEG, no video or RAW
        // file, and camera files carry no favourite flag.
        const std::shared_ptr<SearchFilterActions> &actions = window.get_search_actions();
        auto stock = [](const Glib::RefPtr<Gtk::ToggleAction> &action) {
            return action->property_stock_id().get_value().get_string();
        };
        EXPECT_EQ(stock(actions->get_photos()), "filter-photos");
        EXPECT_EQ(stock(actions->get_videos()), "filter-videos-disabled");
        EXPECT_EQ(stock(actions->get_raw()), "filter-raw-disabled");
        EXPECT_EQ(stock(actions->get_flagged()), "favorite-disabled");

        // The page's own toolbar has the window's Search Bar toggle: a click hides
        // the bar and stores the choice.
        Gtk::ToggleToolButton *toggle = nullptr;
        for (Gtk::Widget *child : page->get_toolbar()->get_children()) {
            auto *button = dynamic_cast<Gtk::ToggleToolButton *>(child);
            if (button != nullptr && gtk_activatable_get_related_action(GTK_ACTIVATABLE(button->gobj())) ==
                                         window.get_common_action("CommonDisplaySearchbar")->gobj())
                toggle = button;
        }
        ASSERT_NE(toggle, nullptr);
        EXPECT_TRUE(toggle->get_active());
        toggle->set_active(false);
        EXPECT_FALSE(bar.get_visible());
        EXPECT_FALSE(window.is_search_bar_visible());
        EXPECT_FALSE(Config::get_instance()->get_display_search_bar());
    });
}

} // namespace

TEST_F(CameraWindowTest, ACameraPagesMenusOfferItsImportsAndTheCommonItems) {
    with_window([&](LibraryWindow &window) {
        ImportPage *page = shown_camera_page(window);
        ASSERT_NE(page, nullptr);
        ASSERT_NE(window.get_current_menubar(), nullptr);
        librarytest::expect_common_menu_items(*page, true);
        const std::vector<librarytest::SeenMenuItem> items = librarytest::menu_items(*page);
        for (const char *action : {"ImportSelected", "ImportAll", "ViewTitle", "CommonFileImport"})
            EXPECT_EQ(librarytest::items_of(items, action).size(), 1u) << action;
    });
}
