// The system's device look-ups of the camera table over gudev, on devices that
// umockdev's test bed makes: which USB devices are cameras, an unknown device
// file, and the device events. The look-ups only see the test
// bed inside a process that umockdev-wrapper started, so the case runs itself
// again under the wrapper and checks there.
#include <glib.h>
#include <gtest/gtest.h>
#include <umockdev.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "camera/CameraTable.h"
#include "support/TestSupport.h"

namespace {

constexpr const char CHILD_FILTER[] = "--gtest_filter=CameraDevicesUnderUmockdev.*";

// Adds a USB device with its sysfs attributes and udev properties (pairs); gives
// its sysfs path.
std::string add_usb_device(UMockdevTestbed *testbed, const char *name,
                           const std::vector<std::pair<const char *, const char *>> &attributes,
                           const std::vector<std::pair<const char *, const char *>> &properties) {
    auto flat = [](const std::vector<std::pair<const char *, const char *>> &pairs) {
        std::vector<gchar *> list;
        for (const auto &[key, value] : pairs) {
            list.push_back(const_cast<gchar *>(key));
            list.push_back(const_cast<gchar *>(value));
        }
        list.push_back(nullptr);
        return list;
    };
    std::vector<gchar *> attrs = flat(attributes), props = flat(properties);
    gchar *path = umockdev_testbed_add_devicev(testbed, "usb", name, nullptr, attrs.data(), props.data());
    std::string syspath = path ? path : "";
    g_free(path);
    return syspath;
}

// The checks themselves, inside the wrapper.
TEST(CameraDevicesUnderUmockdev, CamerasUnknownFilesAndEvents) {
    const char *preload = std::getenv("LD_PRELOAD");
    if (!preload || !std::strstr(preload, "libumockdev-preload"))
        GTEST_SKIP() << "runs under umockdev-wrapper only (CameraDevicesTest.UnderUmockdev starts it)";
    UMockdevTestbed *testbed = umockdev_testbed_new();
    ASSERT_TRUE(umockdev_in_mock_environment());
    // A camera libgphoto2 knows, one it knows without a driver, and a mouse.
    const std::string camera = add_usb_device(testbed, "1-2", {{"product", "PowerShot A70"}},
                                              {{"DEVNAME", "/dev/bus/usb/001/005"},
                                               {"ID_GPHOTO2", "1"},
                                               {"GPHOTO2_DRIVER", "PTP"},
                                               {"ID_SERIAL_SHORT", "0123ABCD"},
                                               {"ID_MODEL", "Canon_Digital_Camera"}});
    add_usb_device(testbed, "1-3", {{"product", "Half a camera"}},
                   {{"DEVNAME", "/dev/bus/usb/001/006"}, {"ID_GPHOTO2", "1"}});
    add_usb_device(testbed, "1-4", {{"product", "Mouse"}}, {{"DEVNAME", "/dev/bus/usb/001/007"}});

    auto devices = CameraDevices::create_system();
    EXPECT_EQ(devices->get_gphoto2_device_files(), std::vector<std::string>{"/dev/bus/usb/001/005"});
    // (umockdev makes no device node that gudev's look-up by device number finds,
    // so what a device file tells is checked through the tests' own devices.)
    EXPECT_FALSE(devices->query_by_device_file("/dev/bus/usb/009/009"));

    std::vector<std::pair<std::string, std::string>> events;
    devices->signal_uevent().connect(
        [&](const std::string &action, const std::string &name) { events.emplace_back(action, name); });
    umockdev_testbed_uevent(testbed, camera.c_str(), "remove");
    EXPECT_TRUE(orvtest::pump_until([&] { return !events.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(events, (std::vector<std::pair<std::string, std::string>>{{"remove", "1-2"}}));
    devices.reset();
    g_object_unref(testbed);
}

// Starts the case above under umockdev-wrapper, with AddressSanitizer told that
// the wrapper's preloaded library comes first.
TEST(CameraDevicesTest, UnderUmockdev) {
    gchar *wrapper = g_find_program_in_path("umockdev-wrapper");
    if (!wrapper)
        GTEST_SKIP() << "umockdev-wrapper is not installed";
    gchar *self = g_file_read_link("/proc/self/exe", nullptr);
    ASSERT_NE(self, nullptr);
    gchar **env = g_get_environ();
    const char *asan = g_environ_getenv(env, "ASAN_OPTIONS");
    const std::string asan_options = std::string(asan ? asan : "") + (asan ? ":" : "") + "verify_asan_link_order=0";
    env = g_environ_setenv(env, "ASAN_OPTIONS", asan_options.c_str(), TRUE);
    const gchar *argv[] = {wrapper, self, CHILD_FILTER, nullptr};
    gchar *out = nullptr, *err = nullptr;
    gint status = 0;
    GError *error = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar **>(argv), env, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                             &status, &error))
        << error->message;
    const std::string output = std::string(out) + err;
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
    g_free(out);
    g_free(err);
    g_strfreev(env);
    g_free(self);
    g_free(wrapper);
}

} // namespace
