// The camera table over the library's own detection code, with the detected list,
// the devices and the volumes fed by the case; and the access functions and path
// operations over the directory camera.
#include <giomm/themedicon.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>

#include "camera/CameraTable.h"
#include "camera/GPhoto.h"
#include "import/CameraTestSupport.h"
#include "photos/PhotoMetadata.h"
#include "support/ScopedConnections.h"
#include "support/TestSupport.h"

namespace {

using namespace cameratest;
using Clock = std::chrono::steady_clock;

// Cases fill layer_.detected and devices_, call update_camera_table() themselves and check the
// result straight away. They take the table through table() first, so the start-up update has
// already run over an empty list and cannot mix with theirs.
class CameraTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The camera table is made once per process, over the devices given first.
        if (orvtest::run_alone()) {
            // A skip after a failure there would still run the body here.
            ASSERT_FALSE(HasFailure()) << "failed in a process of its own";
            // The skip leaves SetUp before any devices are set, so in this process devices_ stays
            // null and the case body does not run.
            GTEST_SKIP() << "ran in a process of its own";
        }
        devices_ = std::make_shared<TestDevices>();
        CameraTable::set_devices(devices_);
    }

    // The table after its delayed start.
    CameraTable &table() {
        // The first call makes the table, so set_devices() must come before it. The wait uses
        // EXPECT because an ASSERT returns without a value and does not compile in a method that
        // returns a reference.
        auto &table = CameraTable::get_instance();
        EXPECT_TRUE(orvtest::pump_until([&] { return layer_.detections >= 1; }));
        return table;
    }

    TestLayer layer_;
    std::shared_ptr<TestDevices> devices_;
};

TEST_F(CameraTableTest, BurstOfEventsGivesOneUpdateAfterTheLast) {
    auto &t = table();
    ASSERT_EQ(layer_.detections, 1);
    // The first event goes straight to the handler, the second through the devices' signal, so the
    // case also needs the table to be connected to that signal.
    t.on_uevent("add", "1-1");
    orvtest::pump_for(std::chrono::milliseconds(300));
    // Taken before the second event, so the measured time covers the whole wait. If the first
    // event's wait ran on instead of starting again, a wait of 1000 ms would end about 700 ms
    // after this point and miss the lower bound.
    auto second = Clock::now();
    devices_->signal_uevent().emit("change", "1-1");
    ASSERT_TRUE(orvtest::pump_until([&] { return layer_.detections >= 2; }, std::chrono::seconds(20)));
    auto elapsed = Clock::now() - second;
    EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
    EXPECT_LT(elapsed, std::chrono::seconds(15));
    // Gives a surplus update time to show itself, as it would raise the count to three.
    orvtest::pump_for(std::chrono::milliseconds(200));
    EXPECT_EQ(layer_.detections, 2);
}

TEST_F(CameraTableTest, FailedAbilitiesLoadRunsNoFirstUpdate) {
    layer_.load_result = GP_ERROR;
    orvtest::LogCapture log;
    // table() is of no use here: it waits for a first detection, which must not come when the load
    // fails.
    CameraTable::get_instance();
    ASSERT_TRUE(orvtest::pump_until(
        [&] { return log.contains("Unable to initialize camera table: [-1] Unable to load camera abilities list"); }));
    // Means something only after the wait for the log message; before the load has failed the
    // count would be zero anyway.
    EXPECT_EQ(layer_.detections, 0);
}

// Loading the abilities list opens every camera driver, which takes a while: the
// main loop goes on meanwhile, and the first update follows once it is loaded.
TEST_F(CameraTableTest, TheAbilitiesListLoadsWhileTheMainLoopRuns) {
    // The loop's turns, counted by a timeout that ends with the case, failed or not.
    struct Turns {
        // Atomic because the main loop raises it while the loading thread reads it in on_load.
        std::atomic<int> count{0};
        guint source = 0;
        // The source holds a pointer to count in this stack frame, so it must be gone before the
        // frame is, also when an ASSERT leaves the case early. The callback returns
        // G_SOURCE_CONTINUE each time, so the source still exists here.
        ~Turns() { g_source_remove(source); }
    } turns;
    turns.source = g_timeout_add_full(
        G_PRIORITY_HIGH, 5,
        [](gpointer data) -> gboolean {
            ++*static_cast<std::atomic<int> *>(data);
            return G_SOURCE_CONTINUE;
        },
        &turns.count, nullptr);
    // The loading thread is held until the case saw the loop turn (at most 5 s).
    auto gate = std::make_shared<std::atomic<bool>>(false);
    // on_load keeps its own copies of these shared pointers, so the flags live as long as either
    // side holds them.
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto turns_at_start = std::make_shared<std::atomic<int>>(0);
    auto turns_at_end = std::make_shared<std::atomic<int>>(0);
    std::atomic<int> *count = &turns.count;
    // The start count is stored before started is set, so once the case sees started it can rely
    // on turns_at_start.
    layer_.on_load = [=] {
        *turns_at_start = count->load();
        *started = true;
        // The deadline lets the load finish even if the case never opens the gate.
        const gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
        while (!*gate && g_get_monotonic_time() < end)
            g_usleep(1000);
        *turns_at_end = count->load();
    };
    CameraTable::get_instance();
    ASSERT_TRUE(orvtest::pump_until([&] { return started->load(); }));
    // More than three turns at 5 ms each take about 20 ms. The limit of 3 s is shorter than the
    // gate's 5 s, so a loop that stands still fails here before the gate gives way.
    EXPECT_TRUE(orvtest::pump_until([&] { return turns.count > *turns_at_start + 3; }, std::chrono::seconds(3)));
    *gate = true;
    EXPECT_TRUE(orvtest::pump_until([&] { return layer_.detections >= 1; }));
    // This check catches a load that runs on the main loop itself: on_load would then block the
    // loop until its deadline, and both counts would be equal, although the waits above could
    // still succeed afterwards.
    EXPECT_GT(turns_at_end->load(), turns_at_start->load());
    EXPECT_EQ(layer_.detections, 1);
}

// With a count of one and one USB entry, that entry wins whatever the port says: usb:004,004 gives
// usb:001,005. With a count of two, bus and device must both match an entry, and a bare "usb:" is
// skipped. An empty list gives nothing even for a count of one, and an unreadable entry is logged
// and passed over while the search goes on.
TEST(CameraTablePorts, UsbPortResolution) {
    struct Case {
        int count;
        std::vector<std::string> usb;
        std::string port;
        std::optional<std::string> full;
        const char *log;
    } cases[] = {
        {1, {"usb:001,005"}, "usb:", "usb:001,005", "full_port=usb:001,005"},
        {1, {"usb:001,005"}, "usb:004,004", "usb:001,005", "full_port=usb:001,005"},
        {2, {"usb:001,005"}, "usb:", std::nullopt, "USB ESP: Skipping usb:"},
        {2, {"usb:001,005", "usb:001,007"}, "usb:001,007", "usb:001,007", "full_port=usb:001,007"},
        {2, {"usb:001,005", "usb:002,001"}, "usb:001,007", std::nullopt, "No matching bus/device found"},
        {1, {}, "usb:001,007", std::nullopt, "No matching bus/device found"},
        {2, {"usb:001,005"}, "usb:x", std::nullopt, "USB ESP: Failed to scanf usb:x"},
        {2, {"usb:bad", "usb:001,007"}, "usb:001,007", "usb:001,007", "USB ESP: Failed to scanf usb:bad"},
    };
    for (const auto &c : cases) {
        // A new capture for each row, so a message from an earlier row cannot satisfy this one.
        orvtest::LogCapture log;
        EXPECT_EQ(CameraTable::usb_esp(c.count, c.usb, c.port), c.full) << c.port;
        EXPECT_TRUE(log.contains(c.log)) << c.port << "\n" << log.dump();
    }
}

TEST(CameraTablePorts, PortUriAndPath) {
    EXPECT_EQ(CameraTable::get_port_uri("usb:001,005"), "gphoto2://[usb:001,005]/");
    // Bus and device keep their leading zeros in the path. Ports that carry no bus and device have
    // no device path and give nullopt.
    EXPECT_EQ(CameraTable::get_port_path("usb:002,010"), "/dev/bus/usb/002/010");
    EXPECT_EQ(CameraTable::get_port_path("disk:/media/card"), std::nullopt);
    EXPECT_EQ(CameraTable::get_port_path("ptpip:"), std::nullopt);
}

TEST_F(CameraTableTest, AddedOnceAndRemovedWithTheSameObject) {
    std::string folder = orvtest::make_temp_dir("card");
    auto &t = table();
    std::vector<std::shared_ptr<DiscoveredCamera>> added, removed;
    // Declared after the vectors, so it is destroyed before them: the slots write to these locals,
    // while the table lives on for the whole process.
    orvtest::ScopedConnections watching;
    watching +=
        t.signal_camera_added().connect([&](const std::shared_ptr<DiscoveredCamera> &c) { added.push_back(c); });
    watching +=
        t.signal_camera_removed().connect([&](const std::shared_ptr<DiscoveredCamera> &c) { removed.push_back(c); });

    layer_.detected = {{DIRECTORY_MODEL, "disk:" + folder}};
    t.update_camera_table();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]->uri, "gphoto2://[disk:" + folder + "]/");
    EXPECT_EQ(added[0]->display_name, DIRECTORY_MODEL);
    EXPECT_FALSE(added[0]->icon);
    EXPECT_EQ(t.get_for_uri(added[0]->uri), added[0]);
    EXPECT_EQ(t.get_count(), 1);

    // The same list again must leave the entry alone, with neither a second addition nor a removal
    // and re-addition.
    t.update_camera_table();
    EXPECT_EQ(added.size(), 1u);
    EXPECT_TRUE(removed.empty());

    layer_.detected.clear();
    t.update_camera_table();
    ASSERT_EQ(removed.size(), 1u);
    // Compares pointers, not contents, so a listener may find its camera again by the object it
    // was given on addition.
    EXPECT_EQ(removed[0], added[0]);
    EXPECT_EQ(t.get_count(), 0);
    EXPECT_EQ(t.get_for_uri(added[0]->uri), nullptr);
}

TEST_F(CameraTableTest, UnknownModelFailsTheUpdateAfterEarlierAdditions) {
    std::string folder = orvtest::make_temp_dir("card");
    auto &t = table();
    // The order matters: the known camera comes first, so it is already in the table when the
    // lookup of the second one throws. The final count of one shows that the addition is not
    // rolled back.
    layer_.detected = {{DIRECTORY_MODEL, "disk:" + folder}, {"No Such Camera 9000", "disk:/nowhere"}};
    try {
        t.update_camera_table();
        FAIL() << "no error";
    } catch (const GPhotoError &err) {
        EXPECT_EQ(err.code(), GPhotoError::LIBRARY);
        EXPECT_NE(err.what().raw().find("Unable to lookup camera model No Such Camera 9000"), std::string::npos)
            << err.what();
        // The message starts with the result code in brackets, the same form as "[-1]" in the
        // failed load.
        EXPECT_EQ(err.what().substr(0, 1), "[");
    }
    EXPECT_EQ(t.get_count(), 1);
}

// Display name and icon of a USB camera: from the volume whose uuid is the
// device's short serial, else the device's product, else its model, else the
// library's model name.
TEST_F(CameraTableTest, DisplayNameAndIconByVolumeProductAndModel) {
    auto volume_icon = Gio::ThemedIcon::create("media-flash");
    struct Case {
        // nullopt means that no device is found at the port's path. The third row has a device
        // without a serial, so the SER1 volume cannot match and the model is used.
        std::optional<CameraDevices::Device> device;
        bool volume_matches;
        std::string name;
        bool icon;
    } cases[] = {
        {CameraDevices::Device{"SER1", "Product P", "Model M"}, true, "Card Volume", true},
        {CameraDevices::Device{"SER1", "Product P", "Model M"}, false, "Product P", false},
        {CameraDevices::Device{std::nullopt, std::nullopt, "Model M"}, true, "Model M", false},
        {CameraDevices::Device{std::nullopt, std::nullopt, std::nullopt}, false, DIRECTORY_MODEL, false},
        {std::nullopt, true, DIRECTORY_MODEL, false},
    };
    auto &t = table();
    int n = 0;
    for (const auto &c : cases) {
        // Each row gets a port of its own, from usb:003,100 to usb:003,104. A port already in the
        // table would not be announced again, and camera would stay null. Starting at 100 keeps
        // the device number at three digits without padding.
        std::string port = "usb:003," + std::to_string(100 + n++);
        std::string path = *CameraTable::get_port_path(port);
        devices_->devices.clear();
        if (c.device)
            devices_->devices[path] = *c.device;
        devices_->device_files = {path};
        // The volume that does not match stands first, so taking the first volume instead of
        // comparing uuids would give the wrong name and icon.
        devices_->volumes = {{std::string("OTHER"), "Other Volume", Gio::ThemedIcon::create("drive-harddisk")},
                             {std::string(c.volume_matches ? "SER1" : "SER2"), "Card Volume", volume_icon}};
        layer_.detected = {{DIRECTORY_MODEL, port}};
        std::shared_ptr<DiscoveredCamera> camera;
        sigc::connection conn =
            t.signal_camera_added().connect([&](const std::shared_ptr<DiscoveredCamera> &c) { camera = c; });
        t.update_camera_table();
        // The slot writes to this row's camera, so it must be gone before the next row.
        conn.disconnect();
        ASSERT_TRUE(camera) << port;
        EXPECT_EQ(camera->uri, "gphoto2://[" + port + "]/");
        EXPECT_EQ(camera->display_name, c.name) << port;
        EXPECT_EQ(bool(camera->icon), c.icon) << port;
        if (c.icon) {
            EXPECT_EQ(camera->icon, Glib::RefPtr<Gio::Icon>(volume_icon));
        }
    }
}

TEST_F(CameraTableTest, UnreadableDeviceFileIsSkipped) {
    devices_->device_files = {"/dev/sdb1", "/dev/bus/usb/001/005"};
    orvtest::LogCapture log;
    auto &t = table();
    // The bare port resolves only because one camera is detected and one readable device file is
    // left once /dev/sdb1 is dropped, which is the single-camera shortcut of usb_esp().
    layer_.detected = {{DIRECTORY_MODEL, "usb:"}};
    t.update_camera_table();
    EXPECT_TRUE(log.contains("get_all_usb_cameras: Failed to scanf device file /dev/sdb1"));
    ASSERT_EQ(t.get_count(), 1);
    EXPECT_EQ(t.get_cameras()[0]->uri, "gphoto2://[usb:001,005]/");
}

// ---- access functions over the directory camera ----

class CameraAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        card_ = orvtest::make_temp_dir("card");
        g_mkdir_with_parents((card_ + "/DCIM/100TEST").c_str(), 0755);
        camera_ = open_directory_camera(card_);
        ASSERT_EQ(gp_camera_init(camera_.get(), context_->get_context()), GP_OK);
    }
    // Ends the session opened in SetUp while camera_ and context_ are still alive, as members are
    // destroyed after TearDown.
    void TearDown() override { gp_camera_exit(camera_.get(), context_->get_context()); }

    std::string card_;
    GCamera camera_;
    std::shared_ptr<GPContextWrapper> context_ = GPContextWrapper::create();
    TestLayer layer_;
};

TEST_F(CameraAccessTest, InfoRefusesLongNamesWithoutAnError) {
    std::string name(64, 'a');
    orvtest::write_file(card_ + "/DCIM/100TEST/" + name.substr(0, 60) + ".JPG", "x");
    CameraFileInfo info;
    // Filled with a non-zero pattern, so the comparison below proves that a refused call clears
    // the struct itself. Both sides are set byte by byte, which keeps memcmp valid over padding
    // too.
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_FALSE(gphoto::get_info(*context_, camera_.get(), "/DCIM/100TEST", name, info));
    CameraFileInfo zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
    // The slash and 255 letters make a folder of 256 characters, which is refused in the same way
    // as a name of 64.
    EXPECT_FALSE(gphoto::get_info(*context_, camera_.get(), "/" + std::string(255, 'd'), "a.jpg", info));
    // 59 letters and ".JPG" make 63 characters, the longest name that is still accepted.
    std::string name63(59, 'a');
    name63 += ".JPG";
    orvtest::write_file(card_ + "/DCIM/100TEST/" + name63, "x");
    EXPECT_TRUE(gphoto::get_info(*context_, camera_.get(), "/DCIM/100TEST", name63, info));
    EXPECT_EQ(info.file.size, 1u);
}

TEST_F(CameraAccessTest, InfoFailureCarriesCodeAndNames) {
    orvtest::write_file(card_ + "/DCIM/100TEST/A.JPG", "x");
    layer_.failing_info = {"A.JPG"};
    CameraFileInfo info;
    try {
        gphoto::get_info(*context_, camera_.get(), "/DCIM/100TEST", "A.JPG", info);
        FAIL();
    } catch (const GPhotoError &err) {
        EXPECT_EQ(err.what(),
                  Glib::ustring::compose("[%1] Error retrieving file information for /DCIM/100TEST/A.JPG: %2",
                                         GP_ERROR_IO_READ, gphoto_result_text(GP_ERROR_IO_READ)));
    }
}

TEST_F(CameraAccessTest, SaveLoadAndMetadataOfARealFile) {
    std::string path = card_ + "/DCIM/100TEST/IMG_0001.JPG";
    orvtest::make_image_file(path, 64, 48, "jpeg", 0x336699);
    // Read before the copy is made, so the saved file is compared byte for byte with the source as
    // it was.
    std::string before = orvtest::read_file(path);
    std::string dest = orvtest::make_temp_dir("dest") + "/copy.jpg";
    gphoto::save_image(*context_, camera_.get(), "/DCIM/100TEST", "IMG_0001.JPG", Gio::File::create_for_path(dest));
    EXPECT_EQ(orvtest::read_file(dest), before);
    auto image = gphoto::load_image(*context_, camera_.get(), "/DCIM/100TEST", "IMG_0001.JPG");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->get_width(), 64);
    try {
        gphoto::save_image(*context_, camera_.get(), "/DCIM/100TEST", "MISSING.JPG", Gio::File::create_for_path(dest));
        FAIL();
    } catch (const GPhotoError &err) {
        EXPECT_NE(err.what().raw().find("Error retrieving file object for /DCIM/100TEST/MISSING.JPG"),
                  std::string::npos)
            << err.what();
    }
}

TEST(CameraPreview, EffectiveLength) {
    std::vector<uint8_t> raw(100, 0);
    raw[90] = 0xFF;
    raw[91] = 0xD9;
    // The length ends just after the pair FF D9: found at 90, it gives 90 + 2 = 92.
    EXPECT_EQ(gphoto::preview_effective_length(raw, "a"), 92u);
    raw[95] = 0xFF;
    raw[96] = 0xD9;
    EXPECT_EQ(gphoto::preview_effective_length(raw, "a"), 97u); // the highest match
    std::vector<uint8_t> far(100, 0);
    far[60] = 0xFF;
    far[61] = 0xD9;
    EXPECT_EQ(gphoto::preview_effective_length(far, "a"), 100u); // outside the last 31 positions
    // A buffer of 32 bytes is returned whole without a search; otherwise the pair at 10 would give
    // 12.
    std::vector<uint8_t> small(32, 0);
    small[10] = 0xFF;
    small[11] = 0xD9;
    EXPECT_EQ(gphoto::preview_effective_length(small, "a"), 32u);
    EXPECT_EQ(gphoto::preview_effective_length({}, "a"), 0u);
}

// Trailing slashes of the base are dropped and exactly one slash joins the parts, whether or not
// the addition brings its own. A base of slashes alone counts as empty, and an empty base still
// gives a path from the root.
TEST(CameraPaths, AppendPath) {
    struct Case {
        const char *base, *addition, *joined;
    } cases[] = {
        {"/", "/DCIM", "/DCIM"},
        {"///", "/DCIM", "/DCIM"},
        {"/store/", "/DCIM", "/store/DCIM"},
        {"/store///", "/DCIM", "/store/DCIM"},
        {"/store", "DCIM", "/store/DCIM"},
        {"/store", "/DCIM", "/store/DCIM"},
        {"/store/", "DCIM", "/store/DCIM"},
        {"", "DCIM", "/DCIM"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(import_page::append_path(c.base, c.addition), c.joined) << c.base << " + " << c.addition;
}

TEST_F(CameraAccessTest, FullDirectory) {
    // 256 characters in all are refused, while 255 pass unchanged on the next line.
    EXPECT_EQ(import_page::get_fulldir(camera_.get(), "Card", 0, "/" + std::string(255, 'd')), std::nullopt);
    EXPECT_EQ(import_page::get_fulldir(camera_.get(), "Card", 0, "/" + std::string(254, 'd')),
              "/" + std::string(254, 'd'));
    // The fsid is the index into this list: 1 gives /store_b and 0 gives /store_a/, whose trailing
    // slash is not doubled.
    layer_.storage_bases = {"/store_a/", "/store_b"};
    EXPECT_EQ(import_page::get_fulldir(camera_.get(), "Card", 1, "/DCIM"), "/store_b/DCIM");
    EXPECT_EQ(import_page::get_fulldir(camera_.get(), "Card", 0, "/DCIM"), "/store_a/DCIM");
    orvtest::LogCapture log;
    // Index 2 lies past the two bases. The folder then comes back as given, with a debug message
    // and not an error.
    EXPECT_EQ(import_page::get_fulldir(camera_.get(), "Card", 2, "/DCIM"), "/DCIM");
    EXPECT_TRUE(log.contains("Unable to find base directory for Card fsid 2", G_LOG_LEVEL_DEBUG)) << log.dump();
}

} // namespace
